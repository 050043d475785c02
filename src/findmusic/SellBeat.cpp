/*
 * Turns the sampler's current bank into a beat for sale and uploads it. show opens a modal window,
 * whose result goes to Window::finish; that checks the entries, asks for a sign-in if there is no
 * token, has prepareFiles render everything into a temporary folder and starts a Job. The Job
 * uploads on its own thread, and its threadComplete removes the folder and shows the message that
 * ending picks. The list of running jobs belongs to the message thread, and endSales empties it by
 * cancelling and waiting for each one. Dialogs and events pass through replaceable functions in
 * detail, and an empty one drops the call.
 */
#include "findmusic/SellBeat.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "interop/ExportJob.h"
#include "library/DataFolder.h"
#include "online/OnlineMusic.h"
#include "online/StoreAccount.h"
#include "platform/Launcher.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/ErrorBox.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SellBeat
{
namespace
{
    using tunelark::sampler::Audio;
    using tunelark::sampler::Bank;

    // A peak of 0.0001 is about -80 dB below full scale.
    constexpr float silentBelow = 0.0001f;

    juce::String siteHost()
    {
        return juce::URL (Theme::siteUrl).getDomain();
    }

    // An empty buffer counts as silent. So does one JUCE still marks as cleared, which saves the
    // scan. Otherwise the loudest channel decides, so sound in one channel is enough.
    bool isSilent (const Audio& audio)
    {
        const auto& buffer = audio.buffer;
        if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0 || buffer.hasBeenCleared())
            return true;
        float peak = 0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
        return peak < silentBelow;
    }

    // Returns null when the index is outside the kit's banks, so callers must test it. The pointer
    // leads into the studio's own kit and shouldn't be kept while banks are added or removed.
    const Bank* currentBankOf (const SamplerStudio& studio)
    {
        const auto index = studio.currentBank;
        if (index < 0 || index >= (int) studio.kit.banks.size())
            return nullptr;
        return &studio.kit.banks[(size_t) index];
    }

    // Clamped so that a length outside the range can't carry padHasSteps past maxSteps.
    int usedSteps (const Bank& bank)
    {
        return juce::jlimit (0, Bank::maxSteps, bank.length);
    }

    bool padSounds (const tunelark::sampler::Pad& pad)
    {
        return pad.sample.isNotEmpty() || pad.instrument.has_value();
    }

    // Steps beyond the bank's length don't count: with a length of 16, a hit stored at index 20 is
    // not seen.
    bool padHasSteps (const Bank& bank, int pad)
    {
        const auto& row = bank.steps[(size_t) pad];
        return std::any_of (row.begin(), row.begin() + usedSteps (bank), [] (std::uint8_t v) { return v != 0; });
    }

    // The file a name becomes inside the sale's folder: one legal file-name
    // component, never anything outside it.
    juce::File inside (const juce::File& folder, const juce::String& fileName)
    {
        // getChildFile follows ".." and absolute paths, so the parent is compared afterwards. A
        // name like "../x" gives an empty File, which the callers treat as a failed write.
        const auto file = folder.getChildFile (fileName);
        return fileName.isNotEmpty() && file.getParentDirectory() == folder ? file : juce::File();
    }

    // The first of name, "name 2", "name 3"... before extension that no earlier
    // file of the sale took (compared ignoring case, as the buyer's system may).
    juce::String claim (const juce::String& base, const juce::String& extension, juce::StringArray& taken)
    {
        // With "Beat - Drums.wav" taken, "Beat - drums" becomes "Beat - drums 2.wav". The number
        // goes before the extension, and the order of the calls decides who keeps the plain name.
        auto name = base + extension;
        for (int n = 2; taken.contains (name, true); ++n)
            name = base + " " + juce::String (n) + extension;
        taken.add (name);
        return name;
    }

    juce::String stemBase (const juce::String& title, const juce::String& busName)
    {
        return tunelark::legalFileName (title + " - " + busName);
    }

    // Bounds are in cents: 199 is "1to2", 200 and 500 are both "2to5", and 501 is "over5".
    juce::String priceBand (int leaseCents)
    {
        if (leaseCents < 1)
            return "free";
        if (leaseCents < 100)
            return "under1";
        if (leaseCents < 200)
            return "1to2";
        if (leaseCents <= 500)
            return "2to5";
        return "over5";
    }

    void tell (const detail::Box& box)
    {
        if (detail::showBox)
            detail::showBox (box);
    }

    void tellError (const juce::String& message)
    {
        detail::Box box;
        box.title = "Something went wrong";
        box.message = message;
        box.error = true;
        tell (box);
    }

    void report (const juce::String& name, const juce::NamedValueSet& params)
    {
        if (detail::sendEvent)
            detail::sendEvent (name, params);
    }

    //==========================================================================
    // The upload behind a progress window. A cancel never kills its thread:
    // the sale's requests stop at the cancel and the job waits for that.
    class Job;
    // Holds plain pointers, so a job has to take itself out before it is deleted.
    std::vector<Job*> running; // message thread

    class Job : public tunelark::Interop::ExportJob
    {
    public:
        Job (const juce::String& storeToken, const beatsell::Listing& offer, const beatsell::Files& saleFiles, const juce::File& saleFolder,
             juce::Component* parent)
            : ExportJob ("Selling your beat", parent), token (storeToken), listing (offer), files (saleFiles), folder (saleFolder)
        {
            // Listed before the thread is launched, so endSales can find the job from the start.
            running.push_back (this);
        }

        ~Job() override
        {
            // The thread uses this object's members, so it must have ended before they are
            // destroyed. The wait has no time limit. Calling forget again after threadComplete or
            // abandon does nothing.
            forget();
            signalThreadShouldExit();
            waitForThreadToExit (-1);
        }

        void run() override
        {
            // Runs on the job's thread. The first callback passes on the status text and progress,
            // the second lets the sale notice a cancel. result is written here and read in
            // threadComplete, once the thread is done.
            result = beatsell::sell (
                token, listing, files,
                [this] (const juce::String& text, double fraction)
                {
                    setStatus (text);
                    setShare (fraction);
                },
                [this] { return threadShouldExit(); });
        }

        void threadComplete (bool userPressedCancel) override
        {
            // Taken off the list first. If endSales ran while the job was still listed, abandon
            // would delete it a second time on top of the deleteLater below.
            forget();
            // By the time saleEnded is called the folder is gone; the File it receives only tells
            // which one it was.
            folder.deleteRecursively();
            if (detail::saleEnded)
                detail::saleEnded (result, folder);
            // An empty File means that part was not made, either because it wasn't asked for or,
            // for stems, because every bus was silent.
            const auto end = ending (userPressedCancel, result, listing, files.stems != juce::File(), files.project != juce::File());
            if (end.submitted)
                report ("beat_submit", end.event);
            detail::Box box;
            box.title = end.title;
            box.message = end.message;
            box.error = end.error;
            box.link = end.link;
            tell (box);
            deleteLater();
        }

        // Quitting: the sale is cancelled and waited for, its folder removed,
        // and the job goes without reporting anything.
        void abandon()
        {
            forget();
            // The order matters: the upload may still be reading from the folder, so its thread
            // has to end before the files go. Nothing may touch the job after the delete.
            signalThreadShouldExit();
            waitForThreadToExit (-1);
            folder.deleteRecursively();
            delete this;
        }

    private:
        void forget() { running.erase (std::remove (running.begin(), running.end(), this), running.end()); }

        // Constant copies, so the upload thread can read them without a lock while the window that
        // made them is already gone.
        const juce::String token;
        const beatsell::Listing listing;
        const beatsell::Files files;
        const juce::File folder;
        beatsell::Result result;
    };
} // namespace

namespace detail
{
    std::function<void (const Box&)> showBox = [] (const Box& box)
    {
        // An error shows its message alone; title and link are used only for the other boxes.
        if (box.error)
        {
            showError (box.message);
            return;
        }
        auto options =
            juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon).withTitle (box.title).withMessage (box.message);
        if (box.link.isEmpty())
        {
            tunelark::showBox (options.withButton ("OK"));
            return;
        }
        // The link is captured by value because the box it came from may be gone when a button is
        // pressed. Only the result 1 opens it.
        tunelark::showBox (options.withButton ("Open the website").withButton ("Not now"),
                           [link = box.link] (int result)
                           {
                               if (result == 1)
                                   tunelark::Launcher::openLink (link);
                           });
    };

    std::function<void (const juce::String&, const juce::NamedValueSet&)> sendEvent =
        [] (const juce::String& name, const juce::NamedValueSet& params)
    {
        // Asked for every event, so switching analytics off takes effect at once.
        if (Analytics::isEnabled())
            Analytics::send (name, params);
    };

    // Empty until someone sets it, which is why threadComplete tests it first.
    std::function<void (const beatsell::Result&, const juce::File&)> saleEnded;

    int runningSales()
    {
        // Counts from a job's creation until it ends or is abandoned. The rendering before that is
        // not included.
        return (int) running.size();
    }
} // namespace detail

void endSales()
{
    // Each abandon removes its own entry, so the loop takes the last one until none is left
    // instead of walking a list that changes under it. It blocks until every upload thread has
    // stopped.
    while (!running.empty())
        running.back()->abandon();
}

//==============================================================================
int parseCents (const juce::String& text)
{
    // Dollar signs, spaces and commas are dropped, the comma being a thousands mark: "$1,999.50"
    // gives 199950. Empty text and text that doesn't start with a number both give 0, which finish
    // relies on to spot a mistyped lease price.
    const auto rest = text.trim().removeCharacters ("$, ");
    if (rest.isEmpty())
        return 0;
    // Rounded, not cut: 19.99 times 100 comes out just under 1999 in floating point and would lose
    // a cent.
    return juce::roundToInt (rest.getDoubleValue() * 100.0);
}

int leasePayoutCents (int priceCents)
{
    // For 1999 cents the card fee is 57.97 + 30, rounded to 88. That leaves 1911, the 10% share is
    // 191 and the payout 1720. A price smaller than the fee pays 0, never less.
    const auto fee = (int) std::round (priceCents * 0.029 + 30.0);
    const auto net = std::max (0, priceCents - fee);
    return net - (int) std::round (net * 0.1);
}

juce::String payoutText (bool paid, const juce::String& leaseText, bool signedIn, const juce::String& email)
{
    // Only the payout estimate depends on the lease being paid; the other two sentences follow in
    // both cases. The price is parsed from the text as typed, so an unreadable one counts as a
    // payout of 0.
    juce::String text;
    if (paid)
        text << "You get about " << tunelark::OnlineMusic::priceText (leasePayoutCents (parseCents (leaseText)))
             << " per lease after card fees and Brindlemix's 10%. ";
    text << "Paid beats need payouts set up on " << siteHost() << ". ";
    text << (signedIn ? "Selling as " + email + "." : juce::String ("You'll sign in first."));
    return text;
}

LengthOptions lengthOptions (int patternSteps, bool bankValid, double bpm)
{
    // Offers the pattern repeated 1, 2, 4, 8 and 16 times. A 32-step pattern at 120 bpm is 2 bars
    // of 2 seconds each, so the choices run from 2 to 32 bars, and "16 bars (0:32)" is preselected
    // as the first to reach 30 seconds.
    LengthOptions options;
    // Sixteen steps make a bar and a started bar counts as whole: 20 steps give 2 bars. A length
    // of 0, or no valid bank, gives 1.
    const auto barsOfPattern = bankValid ? std::max (1, (patternSteps + 15) / 16) : 1;
    // The floor keeps a zero or tiny tempo out of the division below.
    const auto tempo = std::max (bpm, 40.0);
    int firstLongEnough = -1;
    for (const auto multiple : { 1, 2, 4, 8, 16 })
    {
        const auto bars = barsOfPattern * multiple;
        if (bars > 128)
            continue;
        // Four beats of 60 seconds each, divided by the tempo, is one bar.
        const auto seconds = bars * 240.0 / tempo;
        const auto rounded = (int) std::round (seconds);
        options.texts.add (juce::String (bars) + (bars == 1 ? " bar" : " bars") + " (" + juce::String (rounded / 60) + ":" +
                           juce::String (rounded % 60).paddedLeft ('0', 2) + ")");
        options.bars.add (bars);
        // Compares the exact length, not the rounded one: 29.7 seconds is shown as 0:30 but isn't
        // picked. When no choice is long enough, the last and longest is selected.
        if (firstLongEnough < 0 && seconds >= 30.0)
            firstLongEnough = options.bars.size() - 1;
    }
    options.selected = firstLongEnough >= 0 ? firstLongEnough : options.bars.size() - 1;
    return options;
}

SampledBox sampledBox (const SamplerStudio& studio)
{
    juce::StringArray names;
    if (const auto* bank = currentBankOf (studio))
        for (int p = 0; p < Bank::numPads; ++p)
        {
            const auto& pad = bank->pads[(size_t) p];
            // A sampled pad is named only if it has something to play and a step within the
            // pattern; recordings that sit unused in the bank don't tick the box.
            if (pad.sampled && padSounds (pad) && padHasSteps (*bank, p))
                names.add (pad.name.isNotEmpty() ? pad.name : "Pad " + juce::String (p + 1));
        }
    if (names.isEmpty())
        return { "It uses sounds I sampled myself, and I hold the rights to them", false };
    // The joined names are cut to 60 characters so that a bank full of samples can't stretch the
    // label without end.
    return { "Sampled sounds (" + names.joinIntoString (", ").substring (0, 60) + "): I hold the rights to them", true };
}

juce::StringArray stemNames (const juce::String& title, const juce::StringArray& busNames)
{
    // claim adds each name to taken, so that list is the result, in the order of the buses.
    juce::StringArray taken;
    for (const auto& bus : busNames)
        claim (stemBase (title, bus), ".wav", taken);
    return taken;
}

//==============================================================================
bool writeCover (const Audio& beat, const juce::File& file, const juce::String& title, const juce::String& producer)
{
    juce::FileOutputStream out (file, 16384);
    if (out.getStatus().failed() || !out.openedOk())
        return false;
    // JUCE opens an existing file with the position at its end. Going back and truncating makes a
    // second drawing, with another producer name for instance, replace the first instead of
    // following it.
    out.setPosition (0);
    out.truncate();

    constexpr int size = 1400;
    juce::Image image (juce::Image::RGB, size, size, true);
    {
        // The block ends the Graphics object before the image is encoded.
        juce::Graphics g (image);
        g.setGradientFill (
            juce::ColourGradient (juce::Colour (0xff25272b), 0, 0, juce::Colour (0xff101113), (float) size, (float) size, false));
        g.fillAll();

        const auto& buffer = beat.buffer;
        // Without channels there is nothing to read, and the cover is drawn without a waveform.
        const int n = buffer.getNumChannels() > 0 ? buffer.getNumSamples() : 0;
        if (n > 0)
        {
            // 280 bars at 5 pixels each fill the 1400 pixels of width.
            constexpr int slices = 280;
            std::vector<float> levels ((size_t) slices, 0.0f);
            float loudest = 0;
            if (!buffer.hasBeenCleared())
                for (int i = 0; i < slices; ++i)
                {
                    // Multiplied in 64 bits, since 279 times ten million samples is more than an
                    // int can hold.
                    const auto from = (int) ((juce::int64) i * n / slices);
                    // Each slice covers at least one sample. With 100 samples, slice 0 would
                    // otherwise run from 0 to 0 and have no minimum or maximum.
                    const auto to = std::max (from + 1, (int) ((juce::int64) (i + 1) * n / slices));
                    const auto range =
                        juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (0) + from, std::min (to, n) - from);
                    // The first channel stands for the whole beat, and the larger swing of either
                    // sign counts.
                    levels[(size_t) i] = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
                    loudest = std::max (loudest, levels[(size_t) i]);
                }
            g.setColour (juce::Colour (0xe6ff713b));
            for (int i = 0; i < slices; ++i)
            {
                // Scaled to the loudest slice, so a quiet beat fills the same height. The bars are
                // mirrored around y = 980: the loudest reaches from 742 to 1218, and a silent one
                // stays a 4-pixel dash.
                auto h = loudest > 0 ? levels[(size_t) i] / loudest * 238.0f : 0.0f;
                h = std::max (h, 2.0f);
                g.fillRoundedRectangle (5.0f * (float) i + 0.75f, 980.0f - h, 3.5f, 2.0f * h, 1.5f);
            }
        }

        g.setColour (juce::Colour (0xffe53935));
        g.drawEllipse (110, 110, 120, 120, 14);
        g.fillEllipse (155, 155, 30, 30);

        g.setColour (juce::Colour (0xfff2f3f5));
        g.setFont (Theme::font (112, 3));
        tunelark::drawFittedText (g, title, { 110, 290, 1180, 250 }, juce::Justification::topLeft, 2, 0.6f);

        g.setColour (juce::Colour (0xffa0a3aa));
        g.setFont (Theme::font (54, 0));
        g.drawFittedText ("Prod. " + producer, { 110, 560, 1180, 70 }, juce::Justification::left, 1, 0.0f);
    }

    juce::PNGImageFormat png;
    if (!png.writeImageToStream (image, out))
        return false;
    // Writes are buffered, so a full disk may show only after the flush; the status is read after
    // it.
    out.flush();
    return !out.getStatus().failed();
}

//==============================================================================
Prepared prepareFiles (SamplerStudio& studio, const juce::String& title, int bars, bool stems, bool project, const juce::File& folder)
{
    Prepared prepared;
    // Every way out with a problem goes through here. It deletes the whole folder and returns a
    // result holding nothing but the message, so the caller has nothing to tidy up. The folder
    // must therefore belong to this sale alone.
    const auto fail = [&] (const juce::String& problem)
    {
        folder.deleteRecursively();
        prepared = {};
        prepared.problem = problem;
        return prepared;
    };

    const auto* bank = currentBankOf (studio);
    if (bank == nullptr)
        return fail ("Pick a bank with a pattern.");
    // Looks for one pad that has both a sound and a step before anything is created or rendered.
    bool programmed = false;
    for (int p = 0; p < Bank::numPads && !programmed; ++p)
        programmed = padSounds (bank->pads[(size_t) p]) && padHasSteps (*bank, p);
    if (!programmed)
        return fail ("This bank's pattern is empty: program some steps first.");

    folder.createDirectory();
    // The last argument picks the bus: -1 gives the whole mix, and the stems below pass 0 to 3.
    const auto mix = studio.renderBank (*bank, bars, false, -1);
    // A pattern with steps can still come out silent, so the rendered audio is checked too.
    if (isSilent (mix))
        return fail ("The pattern renders silent: check the pads' levels and mutes.");
    prepared.files.beat = folder.getChildFile ("Beat.wav");
    if (!tunelark::sampler::writeWav (prepared.files.beat, mix.buffer, 48000))
        return fail ("Couldn't write the beat's WAV.");

    if (stems)
    {
        juce::StringArray taken;
        juce::Array<juce::File> written;
        for (int bus = 0; bus < 4; ++bus)
        {
            // Each bus is rendered by itself over the same bars as the mix. Silent ones are
            // skipped, and if all of them are, files.stems stays empty and the sale goes on
            // without stems.
            const auto alone = studio.renderBank (*bank, bars, false, bus);
            if (isSilent (alone))
                continue;
            auto busName = studio.kit.buses[(size_t) bus].name;
            if (busName.isEmpty())
                busName = "Bus " + juce::String (bus + 1);
            const auto file = inside (folder, claim (stemBase (title, busName), ".wav", taken));
            if (file == juce::File() || !tunelark::sampler::writeWav (file, alone.buffer, 48000))
                return fail ("Couldn't write the " + busName + " stem.");
            written.add (file);
        }
        if (!written.isEmpty())
        {
            const auto zipFile = inside (folder, claim (tunelark::legalFileName (title + " stems"), ".zip", taken));
            // Gathered in one lambda so that each step that fails leads to the same message and
            // clean-up.
            const auto zipped = [&]
            {
                // An old file is removed first, because the output stream would add to its end.
                if (zipFile == juce::File() || (zipFile.exists() && !zipFile.deleteFile()))
                    return false;
                juce::ZipFile::Builder zip;
                // Level 0 stores the WAVs without compression, and the bare file name as path puts
                // them at the top of the zip.
                for (const auto& stem : written)
                    zip.addFile (stem, 0, stem.getFileName());
                juce::FileOutputStream out (zipFile, 16384);
                if (!out.openedOk() || !zip.writeToStream (out, nullptr))
                    return false;
                out.flush();
                return !out.getStatus().failed();
            }();
            if (!zipped)
                return fail ("Couldn't zip the stems.");
            prepared.files.stems = zipFile;
        }
    }

    if (project)
    {
        const auto file = inside (folder, tunelark::legalFileName (title) + ".qvlxkit");
        // writeKitPackage answers with a problem text; empty means the package was written.
        const auto problem =
            file == juce::File() ? juce::String ("Couldn't write the Pads project.") : studio.writeKitPackage (file, title);
        if (problem.isNotEmpty())
            return fail (problem);
        prepared.files.project = file;
    }

    prepared.files.cover = folder.getChildFile ("Cover.png");
    // The cover's waveform comes from the WAV just written. The audio is shared with drawCover,
    // which runs after this function has returned and so must own all it needs.
    prepared.beat = std::make_shared<Audio> (tunelark::sampler::decodeAudio (prepared.files.beat, 0, 700, 700));
    // Nothing is drawn yet: files.cover is only a path until this is called with the producer's
    // name.
    prepared.files.drawCover = [beat = prepared.beat, cover = prepared.files.cover, title] (const juce::String& producer)
    { return writeCover (*beat, cover, title, producer); };
    return prepared;
}

//==============================================================================
Ending ending (bool cancelled, const beatsell::Result& result, const beatsell::Listing& listing, bool stemsMade, bool projectMade)
{
    Ending end;
    // Success is decided before the cancel: if the sale went through although Cancel was pressed,
    // the user is told it was sent. A missing profile or payout setup comes before the general
    // failure because it has a page to open.
    if (!result.ok && cancelled)
    {
        end.title = "Not sent";
        end.message = "Selling was cancelled. Anything already uploaded is saved as a draft under My tracks on the website.";
    }
    else if (!result.ok && result.needs.isNotEmpty())
    {
        // Any need other than "artist" leads to the payouts page.
        const auto artist = result.needs == "artist";
        end.title = artist ? "Create your artist profile" : "Set up payouts";
        end.message = result.message;
        end.link = Theme::siteUrl + (artist ? "/artist" : "/artist/payouts");
    }
    else if (!result.ok)
    {
        end.title = "Something went wrong";
        end.error = true;
        end.message = result.message.isNotEmpty() ? result.message : juce::String ("The beat couldn't be sent. Please try again.");
    }
    else
    {
        // Only this branch sets submitted, and threadComplete sends the event only when it is set.
        end.submitted = true;
        end.event.set ("price_band", priceBand (listing.priceCents));
        end.event.set ("exclusive", listing.exclusivePriceCents > 0);
        end.event.set ("stems", stemsMade);
        end.event.set ("project", projectMade);
        end.title = "Sent for review";
        end.message = result.message + " You'll find it under My tracks on " + siteHost() + ".";
    }
    return end;
}

//==============================================================================
namespace detail
{
    Window::Window (AppState& state)
        : juce::AlertWindow ("Sell this beat", {}, juce::MessageBoxIconType::NoIcon, tunelark::boxHost()), app (state),
          studio (&state.samplerStudio()),
          genreSlugs ({ "house",    "deep-house",     "melodic-house", "progressive-house", "tech-house", "afro-house",
                        "techno",   "melodic-techno", "trance",        "drum-and-bass",     "dubstep",    "garage",
                        "breaks",   "disco",          "hip-hop",       "r-and-b",           "pop",        "latin",
                        "amapiano", "ambient",        "other" })
    {
        auto& settings = app.settings();
        // The letter is held between A and Z, so an index of -1 reads as A.
        const auto bankLetter = juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, studio->currentBank)));
        addTextBlock ("Bank " + bankLetter +
                      "'s pattern goes to the Brindlemix Store as a beat. People preview 30 seconds, then lease it to use in their songs, "
                      "or buy the exclusive rights. We review every beat, usually within a day.");

        const auto defaultTitle = studio->sessionName.isNotEmpty() ? studio->sessionName : juce::String ("New beat");
        addTextEditor ("title", settings.getValue ("sell.lastTitle", defaultTitle), "Title");

        juce::StringArray genres;
        // Added in the order of genreSlugs, because finish turns the selected index back into a
        // slug.
        for (const auto& slug : genreSlugs)
            genres.add (tunelark::OnlineMusic::genreName (slug));
        addComboBox ("genre", genres, "Genre");
        // A saved genre that is no longer in the list gives -1, which falls back to the first one.
        getComboBoxComponent ("genre")->setSelectedItemIndex (
            std::max (0, genreSlugs.indexOf (settings.getValue ("sell.genre", "hip-hop"))), juce::dontSendNotification);

        const auto* bank = currentBankOf (*studio);
        const auto lengths = lengthOptions (bank != nullptr ? bank->length : 16, bank != nullptr, studio->kit.bpm);
        // Runs parallel to the entries of the length box; finish looks the bars up by the selected
        // index.
        barOptions = lengths.bars;
        addComboBox ("length", lengths.texts, "Length");
        getComboBoxComponent ("length")->setSelectedItemIndex (lengths.selected, juce::dontSendNotification);

        addComboBox ("price", { "Free beat", "Paid lease" }, "Lease");
        getComboBoxComponent ("price")->setSelectedItemIndex (settings.getBoolValue ("sell.paid", true) ? 1 : 0,
                                                              juce::dontSendNotification);
        getComboBoxComponent ("price")->addListener (this);

        addTextEditor ("lease", settings.getValue ("sell.lease", "19.99"), "Lease price (USD, $0.99 to $50)");
        addTextEditor ("exclusive", settings.getValue ("sell.exclusive"), "Exclusive price (USD, $50 to $2,000; empty for none)");

        stemsBox.setButtonText ("Include the stems (a WAV per bus)");
        stemsBox.setToggleState (settings.getBoolValue ("sell.stems", true), juce::dontSendNotification);
        projectBox.setButtonText ("Include the Pads project, so buyers can open and change it");
        projectBox.setToggleState (settings.getBoolValue ("sell.project", false), juce::dontSendNotification);
        const auto sampled = SellBeat::sampledBox (*studio);
        sampledBox.setButtonText (sampled.text);
        sampledBox.setToggleState (sampled.ticked, juce::dontSendNotification);
        // Unlike the boxes above, this one is neither saved nor ticked beforehand, so it has to be
        // confirmed for every sale.
        confirmBox.setButtonText ("The beat is mine to sell, and I agree to the Store terms");
        for (auto* box : { &stemsBox, &projectBox, &sampledBox, &confirmBox })
        {
            box->setSize (520, 24);
            box->addListener (this);
            // The alert window doesn't take ownership of custom components, which is why these are
            // members of this class.
            addCustomComponent (box);
        }

        note.setSize (520, 44);
        note.setJustificationType (juce::Justification::topLeft);
        note.setFont (juce::Font (13.0f));
        note.setMinimumHorizontalScale (1.0f); // wraps onto its three lines instead of squeezing into one
        addCustomComponent (&note);

        // These numbers are what finish receives: 1 goes ahead, anything else ends there.
        addButton ("Sell", 1, juce::KeyPress (juce::KeyPress::returnKey));
        addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // Comes last because it looks up the price box and the lease editor by name, and both must
        // exist.
        updateNote();
    }

    Window::~Window()
    {
        if (auto* price = getComboBoxComponent ("price"))
            price->removeListener (this);
    }

    void Window::updateNote()
    {
        const auto paid = getComboBoxComponent ("price")->getSelectedItemIndex() == 1;
        // For a free beat the lease price is greyed out but keeps its text, which finish still
        // saves for the next time.
        getTextEditor ("lease")->setEnabled (paid);
        note.setText (
            payoutText (paid, getTextEditorContents ("lease"), app.storeAccount().isSignedIn(), app.settings().getValue ("storeEmail")),
            juce::dontSendNotification);
        note.setColour (juce::Label::textColourId, juce::Colour (0xffa0a3aa));
    }

    void Window::finish (int result, juce::Component* parent)
    {
        if (result != 1)
            return;

        const auto paid = getComboBoxComponent ("price")->getSelectedItemIndex() == 1;
        beatsell::Listing listing;
        listing.title = getTextEditorContents ("title").trim();
        const auto genreIndex = getComboBoxComponent ("genre")->getSelectedItemIndex();
        listing.genre = genreIndex >= 0 && genreIndex < genreSlugs.size() ? genreSlugs[genreIndex] : juce::String();
        listing.bpm = studio->kit.bpm;
        // A free beat is 0 whatever the disabled field says. The exclusive price is read either
        // way.
        listing.priceCents = paid ? parseCents (getTextEditorContents ("lease")) : 0;
        listing.exclusivePriceCents = parseCents (getTextEditorContents ("exclusive"));
        listing.sampledSounds = sampledBox.getToggleState();

        auto& settings = app.settings();
        // Saved before the checks: show deletes the window after this call, so a refused entry
        // would otherwise have to be typed again.
        settings.setValue ("sell.lastTitle", listing.title);
        settings.setValue ("sell.genre", listing.genre);
        settings.setValue ("sell.paid", paid);
        settings.setValue ("sell.lease", getTextEditorContents ("lease"));
        settings.setValue ("sell.exclusive", getTextEditorContents ("exclusive"));
        settings.setValue ("sell.stems", stemsBox.getToggleState());
        settings.setValue ("sell.project", projectBox.getToggleState());

        // A paid lease whose price reads as nothing is a mistyped price, not
        // a free beat: it is refused where the lease price is checked, after
        // the title and the genre.
        auto problem = beatsell::check (listing);
        // With "abc" as a paid price parseCents gives 0. Only the copy gets -1 for the check; the
        // listing itself is left as it is.
        if (paid && listing.priceCents == 0)
        {
            auto mistyped = listing;
            mistyped.priceCents = -1;
            problem = beatsell::check (mistyped);
        }
        if (problem.isNotEmpty())
            return tellError (problem);
        if (!confirmBox.getToggleState())
            return tellError ("Confirm the beat is yours to sell (the last box), then choose Sell again.");

        auto& account = app.storeAccount();
        const auto token = account.token();
        if (token.isEmpty())
        {
            // The sale stops here and isn't resumed after the sign-in; the entries saved above
            // fill the window when it is opened again.
            account.signInWithBrowser();
            Box box;
            box.title = "Sign in first";
            box.message = "Your browser opened to sign in to your Brindlemix account. When it's done, choose Sell this beat again.";
            return tell (box);
        }

        // A folder of its own: everything in it goes when the sale ends.
        juce::File folder;
        // Drawn again until the name is free, because the folder is later deleted with all its
        // contents.
        do
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("Brindlemix beat " + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        while (folder.exists());
        // No selection is treated as the first entry, and the index is checked against barOptions
        // before use.
        const auto lengthIndex = std::max (0, getComboBoxComponent ("length")->getSelectedItemIndex());
        const auto bars = lengthIndex < barOptions.size() ? barOptions[lengthIndex] : 0;
        // Rendering finishes before the job exists, so the upload thread works from the files and
        // copies and never from the studio's kit.
        const auto prepared = prepareFiles (*studio, listing.title, bars, stemsBox.getToggleState(), projectBox.getToggleState(), folder);
        if (prepared.problem.isNotEmpty())
            return tellError (prepared.problem);

        // Nobody here keeps the pointer: the job is reachable through running and deletes itself
        // when it ends.
        auto* job = new Job (token, listing, prepared.files, folder, parent);
        job->launchThread();
    }
} // namespace detail

void show (AppState& app, juce::Component* parent)
{
    report ("beat_sell_open", {});
    auto* window = new detail::Window (app);
    // The parent may be closed while the window is open; finish then gets null.
    juce::Component::SafePointer<juce::Component> safeParent (parent);
    // Returns at once; the answer arrives in the callback. The final false leaves deleting the
    // window to that callback.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [window, safeParent] (int result)
                                 {
                                     window->finish (result, safeParent.getComponent());
                                     // finish reads the window's fields, so it comes first. The
                                     // delete waits for a later message because the window is
                                     // still closing its modal state here.
                                     juce::MessageManager::callAsync ([window] { delete window; });
                                 }),
                             false);
}
} // namespace SellBeat
