/*
 * Checks a beat's sale from the small helpers up to a whole sale. The first tests call the pure
 * parts with tables of inputs: prices, lengths, stem names, the cover's pixels, and the closing
 * box with its event. The SellBeatStudio fixture then builds a real AppState on a small kit, with
 * one local server as the store and another as the upload address. Its tests fill in the dialog,
 * call finish (1, nullptr) as Sell does, and pump the message loop until the replaced hooks have
 * recorded the result. Those hooks are globals, so TearDown must put them back, and they may only
 * run while the fixture exists.
 */
#include "findmusic/SellBeat.h"

#include "app/AppState.h"
#include "online/FakeStore.h"
#include "online/StoreAccount.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>

using namespace storetest;
using testsupport::pumpUntil;
using testsupport::TempFolder;

namespace
{
// The cover as written, read back.
juce::Image coverOf (const tunelark::sampler::Audio& beat, const TempFolder& folder)
{
    // Each call uses the same file name, so a test that draws several covers in one folder keeps
    // the returned image and not the file.
    const auto file = folder.file ("Cover.png");
    EXPECT_TRUE (SellBeat::writeCover (beat, file, "Night Bus", "Lark"));
    return juce::ImageFileFormat::loadFrom (file);
}

// The ranges leave room for small colour differences but keep the mark out: its colour 0xffe53935
// has green 57, below the 80 asked for here, so it doesn't count as a bar.
bool isBar (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 80 && c.getGreen() < 140 && c.getBlue() < 100;
}

// The top and bottom rows of the bar of slice i, read down its middle column.
std::pair<int, int> barRows (const juce::Image& image, int slice)
{
    // 280 slices over 1400 pixels are 5 pixels each. Slice 10 covers columns 50 to 54 and is read
    // at 52, away from its neighbours' edges.
    const auto x = 5 * slice + 2;
    int top = -1, bottom = -1;
    // The scan starts at row 600, so what is drawn higher up can't be taken for a bar. Both
    // results stay -1 when the column has no bar. A gap inside a bar would go unnoticed, since
    // only the first and last matching rows are kept.
    for (int y = 600; y < 1400; ++y)
        if (isBar (image.getPixelAt (x, y)))
        {
            top = top < 0 ? y : top;
            bottom = y;
        }
    return { top, bottom };
}
} // namespace

TEST (SellBeatForm, PricesPayoutsAndLengths)
{
    // Spaces and the dollar and thousands signs don't count, text after a leading number is
    // ignored, and text without a number is 0, the same as free. "0.994" is 99.4 cents and gives
    // 99.
    const std::pair<const char*, int> prices[]{ { "19.99", 1999 }, { "$2,000", 200000 }, { " $ 1 999.5 ", 199950 }, { "", 0 },
                                                { "abc", 0 },      { "0.994", 99 },      { "12abc", 1200 },         { "$", 0 } };
    for (const auto& [text, cents] : prices)
        EXPECT_EQ (SellBeat::parseCents (text), cents) << text;

    // The card fee is 2.9% + 30 cents, then the store keeps 10% of the rest.
    const std::pair<int, int> payouts[]{ { 1999, 1720 }, { 99, 59 }, { 5000, 4342 }, { 20, 0 }, { 0, 0 } };
    // The amounts fit whole cents at each step. For 1999 the fee is 57.97 + 30, so 88; of the 1911
    // left the store keeps 191, which leaves 1720. For 99 the fee is 33 and the store's part of 66
    // is 7, so 59, where rounding only at the end would give 60. At 20 cents the fee is more than
    // the price, and the payout stops at 0.
    for (const auto& [price, payout] : payouts)
        EXPECT_EQ (SellBeat::leasePayoutCents (price), payout) << price;

    // One call of lengthOptions and what it must give: the entries joined with "|" and the
    // zero-based index of the one chosen at first.
    struct Lengths
    {
        int steps;
        bool valid;
        double bpm;
        const char* texts;
        int selected;
    };
    // A bar is four beats, so at 120 bpm it lasts 2 seconds. The chosen entry is the first that
    // lasts at least 30 seconds: at 200 bpm 24 bars are 28.8 seconds, shown as 0:29 but still too
    // short, so 48 bars are chosen. The entries double from the pattern's own length, 64 steps
    // being 4 bars. With the valid flag off the step count is ignored and the list starts at 1
    // bar.
    const Lengths lengths[]{
        { 16, true, 120, "1 bar (0:02)|2 bars (0:04)|4 bars (0:08)|8 bars (0:16)|16 bars (0:32)", 4 },
        { 16, true, 30, "1 bar (0:06)|2 bars (0:12)|4 bars (0:24)|8 bars (0:48)|16 bars (1:36)", 3 },
        { 64, true, 120, "4 bars (0:08)|8 bars (0:16)|16 bars (0:32)|32 bars (1:04)|64 bars (2:08)", 2 },
        { 48, true, 200, "3 bars (0:04)|6 bars (0:07)|12 bars (0:14)|24 bars (0:29)|48 bars (0:58)", 4 },
        { 64, false, 120, "1 bar (0:02)|2 bars (0:04)|4 bars (0:08)|8 bars (0:16)|16 bars (0:32)", 4 },
        { 16, true, 300, "1 bar (0:01)|2 bars (0:02)|4 bars (0:03)|8 bars (0:06)|16 bars (0:13)", 4 }, // none reaches 30 s
    };
    for (const auto& l : lengths)
    {
        const auto options = SellBeat::lengthOptions (l.steps, l.valid, l.bpm);
        EXPECT_EQ (options.texts.joinIntoString ("|"), l.texts) << l.steps << " steps at " << l.bpm;
        EXPECT_EQ (options.selected, l.selected) << l.steps << " steps at " << l.bpm;
        // The two lists run in parallel: the index chosen in the texts also picks the number of
        // bars, so a difference in size would pair a text with the wrong length.
        ASSERT_EQ (options.bars.size(), options.texts.size());
        for (auto bars : options.bars)
            EXPECT_LE (bars, 128);
    }

    // The host is taken from the theme's address, so the expected sentences follow it when the
    // site changes.
    const juce::String host = juce::URL (Theme::siteUrl).getDomain();
    EXPECT_EQ (SellBeat::payoutText (true, "19.99", true, "dj@example.com"),
               "You get about $17.20 per lease after card fees and Brindlemix's 10%. Paid beats need payouts set up on " + host +
                   ". Selling as dj@example.com.");
    EXPECT_EQ (SellBeat::payoutText (false, "19.99", false, ""), "Paid beats need payouts set up on " + host + ". You'll sign in first.");
    EXPECT_TRUE (SellBeat::payoutText (true, "", false, "").startsWith ("You get about Free per lease"));
}

TEST (SellBeatForm, StemNamesAreLegalAndNeverTheSame)
{
    // Characters that file names can't hold are dropped, which also takes the slash out of
    // "../Vox" and leaves a plain name. Names are compared without regard to case, because "Drums"
    // and "drums" are one file on some file systems; the third one gets the number 3 but keeps its
    // own spelling.
    const auto names = SellBeat::stemNames ("Night: Bus/2", { "Drums", "Drums", "drums", "../Vox", "Bass" });
    EXPECT_EQ (names.joinIntoString ("|"),
               "Night Bus2 - Drums.wav|Night Bus2 - Drums 2.wav|Night Bus2 - drums 3.wav|Night Bus2 - ..Vox.wav|Night Bus2 - Bass.wav");
}

TEST (SellBeatCover, SilenceAHitAndAFileThatCantBeOpened)
{
    TempFolder folder;
    tunelark::sampler::Audio beat;
    beat.sampleRate = 48000;
    // 100 samples for each of the 280 slices, so the sample at 100 * slice + n belongs to that
    // slice for n from 0 to 99.
    beat.buffer.setSize (2, 280 * 100);

    beat.buffer.clear(); // flagged as clear
    auto silent = coverOf (beat, folder);
    ASSERT_TRUE (silent.isValid());
    EXPECT_EQ (silent.getWidth(), 1400);
    EXPECT_EQ (silent.getHeight(), 1400);
    EXPECT_FALSE (silent.hasAlphaChannel());
    for (int slice = 0; slice < 280; ++slice)
        EXPECT_EQ (barRows (silent, slice), std::make_pair (978, 981)) << slice; // 4 high on 980

    // Zeros written by hand (not flagged) draw the same.
    beat.buffer.setSample (0, 0, 0.0f);
    EXPECT_EQ (barRows (coverOf (beat, folder), 139), std::make_pair (978, 981));

    // Heights are relative to the loudest sample, whatever its sign: -0.8 gets the full 476 rows,
    // 742 to 1217, and 0.4 gets half, 238 rows. Both samples lie inside their slices, at 1037 and
    // 20005, so slice 11 must keep the smallest bar.
    beat.buffer.setSample (0, 10 * 100 + 37, -0.8f); // one loud hit, the other half as loud
    beat.buffer.setSample (0, 200 * 100 + 5, 0.4f);
    const auto hit = coverOf (beat, folder);
    EXPECT_EQ (barRows (hit, 10), std::make_pair (742, 1217));  // 476 high
    EXPECT_EQ (barRows (hit, 200), std::make_pair (861, 1098)); // 238
    EXPECT_EQ (barRows (hit, 11), std::make_pair (978, 981));
    // The mark's centre, and the waveform's place free of it.
    EXPECT_EQ (hit.getPixelAt (170, 170), juce::Colour (0xffe53935));

    // Audio without samples and a path in a folder that this test doesn't make: the call has to
    // report failure by its return value and leave no file.
    tunelark::sampler::Audio none;
    const auto gone = folder.file ("removed/Cover.png");
    EXPECT_FALSE (SellBeat::writeCover (none, gone, "Night Bus", ""));
    EXPECT_FALSE (gone.exists());
}

// Goes through the outcomes first with a fixed listing, then through the event's fields with
// changing prices. Nothing is sent or shown here, since ending only works out the box and the
// event.
TEST (SellBeatEnding, EachOutcomeHasItsBoxAndEvent)
{
    const auto resultOf = [] (bool ok, const juce::String& message, const juce::String& needs)
    {
        beatsell::Result r;
        r.ok = ok;
        r.message = message;
        r.needs = needs;
        return r;
    };
    beatsell::Listing listing;
    listing.priceCents = 1999;
    const juce::String host = juce::URL (Theme::siteUrl).getDomain();
    const juce::String sent = "Sent for review. We usually review within a day and email you when it's live.";

    struct Case
    {
        bool cancelled;
        beatsell::Result result;
        const char* title;
        juce::String message;
        bool error;
        juce::String link;
    };
    // The order of the decisions shows in the pairs. A sale that was sent counts as sent even when
    // Cancel came too late, as in the last case. A result that needs something gets a title and a
    // link of its own and isn't marked as an error. A failure without a message gets a general
    // sentence, so the box isn't empty.
    const Case cases[]{
        { true, resultOf (false, "", ""), "Not sent",
          "Selling was cancelled. Anything already uploaded is saved as a draft under My tracks on the website.", false, "" },
        { false, resultOf (false, "Make a profile.", "artist"), "Create your artist profile", "Make a profile.", false,
          Theme::siteUrl + "/artist" },
        { false, resultOf (false, "Set payouts up.", "payouts"), "Set up payouts", "Set payouts up.", false,
          Theme::siteUrl + "/artist/payouts" },
        { false, resultOf (false, "The upload of Beat.wav didn't go through (403).", ""), "Something went wrong",
          "The upload of Beat.wav didn't go through (403).", true, "" },
        { false, resultOf (false, "", ""), "Something went wrong", "The beat couldn't be sent. Please try again.", true, "" },
        { false, resultOf (true, sent, ""), "Sent for review", sent + " You'll find it under My tracks on " + host + ".", false, "" },
        { true, resultOf (true, sent, ""), "Sent for review", sent + " You'll find it under My tracks on " + host + ".", false, "" },
    };
    for (const auto& c : cases)
    {
        const auto end = SellBeat::ending (c.cancelled, c.result, listing, true, false);
        EXPECT_EQ (end.title, c.title) << c.result.message;
        EXPECT_EQ (end.message, c.message);
        EXPECT_EQ (end.error, c.error) << c.title;
        EXPECT_EQ (end.link, c.link) << c.title;
        EXPECT_EQ (end.submitted, c.result.ok) << c.title;
    }

    // The event tells the price band, the exclusive offer and which files went.
    const std::pair<int, const char*> bands[]{ { 0, "free" },   { 99, "under1" }, { 100, "1to2" }, { 199, "1to2" },
                                               { 200, "2to5" }, { 500, "2to5" },  { 501, "over5" } };
    // The prices sit on both sides of the bands' edges: 99 and 100, 199 and 200, 500 and 501
    // cents.
    for (const auto& [lease, band] : bands)
    {
        listing.priceCents = lease;
        // Each of the three flags is true at a different price: exclusive at 501, stems at 0 and
        // project at 99. Two flags swapped on the way to the event would therefore fail the
        // checks.
        listing.exclusivePriceCents = lease == 501 ? 9900 : 0;
        const auto end = SellBeat::ending (false, resultOf (true, sent, ""), listing, lease == 0, lease == 99);
        EXPECT_EQ (end.event["price_band"].toString(), band);
        EXPECT_EQ ((bool) end.event["exclusive"], lease == 501) << band;
        EXPECT_EQ ((bool) end.event["stems"], lease == 0) << band;
        EXPECT_EQ ((bool) end.event["project"], lease == 99) << band;
    }
}

namespace
{
// A short decaying tone, as a pad's sound.
tunelark::sampler::Audio tone (double hz)
{
    tunelark::sampler::Audio audio;
    audio.sampleRate = 48000;
    // 9600 samples at 48000 are 0.2 seconds. The level falls by a factor of e every 2400 samples,
    // so the tone ends at about 2% of its start, without a loud cut.
    audio.buffer.setSize (2, 9600);
    for (int i = 0; i < 9600; ++i)
    {
        const auto v = (float) (0.7 * std::exp (-i / 2400.0) * std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0));
        audio.buffer.setSample (0, i, v);
        audio.buffer.setSample (1, i, v);
    }
    return audio;
}

// A part of a multipart body: the bytes of the part named "file".
juce::MemoryBlock filePart (const LocalHttpServer::Request& request, juce::String* fileName)
{
    // In the body each boundary has two more dashes in front than in the Content-Type header, and
    // the value there may be in quotes.
    const auto boundary = "--" + request.headers["Content-Type"].fromFirstOccurrenceOf ("boundary=", false, true).unquoted();
    const auto* bytes = static_cast<const char*> (request.body.getData());
    // Made with the length, since the uploaded bytes can hold zeros, which would end a string made
    // from the pointer alone.
    const std::string body (bytes, request.body.getSize());
    const auto part = body.find ("name=\"file\"");
    if (part == std::string::npos)
        return {};
    // The 10 skips filename=" itself, so the name starts right after the opening quote.
    const auto nameAt = body.find ("filename=\"", part) + 10;
    *fileName = juce::String (body.substr (nameAt, body.find ('"', nameAt) - nameAt));
    // An empty line ends the part's headers. The line break before the next boundary belongs to
    // the boundary and not to the file, so it is searched for together with it and left out;
    // otherwise each file would be two bytes too long.
    const auto start = body.find ("\r\n\r\n", part) + 4;
    const auto end = body.find ("\r\n" + boundary.toStdString(), start);
    return juce::MemoryBlock (bytes + start, end - start);
}

// The studio of an application over a data folder of its own with a bank A
// of two sounding pads on two buses and a pad without a sound, a store that
// takes sales, and the dialog's boxes and events caught.
class SellBeatStudio : public ::testing::Test
{
protected:
    // The order of these members matters, as they are made from top to bottom and destroyed in
    // reverse. The data folder must be there before an AppState is made, and tmpEnv needs tmp,
    // which needs work.
    testsupport::ScopedDataFolder data;
    TempFolder work;
    // The sales' folders go into a temporary folder of this test's own.
    const juce::File tmp = [this]
    {
        const auto f = work.file ("tmp");
        f.createDirectory();
        return f;
    }();
    testsupport::ScopedEnv tmpEnv{ "TMPDIR", tmp.getFullPathName() };
    FakeStore store;
    std::atomic<int> uploadStatus{ 204 };
    // Shared between the test and the upload server's handler, which waits while the test goes on
    // pumping messages, so they are atomic. holdTheBeat must be set before the sale starts; the
    // other two tell how far the held request has come.
    std::atomic<bool> holdTheBeat{ false }, heldArrived{ false }, heldAnswered{ false };
    juce::WaitableEvent release;
    // Declared after the flags and the event its handler uses, so it is destroyed before them.
    // Only the request with Beat.wav can be held, and for 30 seconds at most, so a test that fails
    // early can't block for good.
    LocalHttpServer uploads{ LocalHttpServer::Handler (
        [this] (const LocalHttpServer::Request& request)
        {
            if (holdTheBeat && request.body.toString().contains ("filename=\"Beat.wav\""))
            {
                heldArrived = true;
                release.wait (30000);
                heldAnswered = true;
            }
            return json (uploadStatus.load(), "");
        }) };
    std::unique_ptr<AppState> app;
    // Belongs to app, so it must not be used once app has been reset.
    SamplerStudio* studio = nullptr;
    std::vector<SellBeat::detail::Box> boxes;
    std::vector<std::pair<juce::String, juce::NamedValueSet>> events;
    std::vector<std::pair<beatsell::Result, juce::File>> ended;
    std::vector<juce::String> opened;
    // These copies are taken while the fixture is constructed, before SetUp puts its own hooks in
    // place. TearDown also runs after a skip in SetUp and then just puts the same functions back.
    decltype (SellBeat::detail::showBox) keptShowBox = SellBeat::detail::showBox;
    decltype (SellBeat::detail::sendEvent) keptSendEvent = SellBeat::detail::sendEvent;

    void SetUp() override
    {
        // The dialog and the progress window are windows: they need a display.
        juce::String noDisplay;
        if (testsupport::processDisplay (&noDisplay).isEmpty())
            GTEST_SKIP() << noDisplay;
        // Without an application object JUCE keeps Xlib's fatal error handler.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        SellBeat::detail::showBox = [this] (const SellBeat::detail::Box& box) { boxes.push_back (box); };
        SellBeat::detail::sendEvent = [this] (const juce::String& name, const juce::NamedValueSet& params)
        { events.emplace_back (name, params); };
        SellBeat::detail::saleEnded = [this] (const beatsell::Result& result, const juce::File& folder)
        { ended.emplace_back (result, folder); };

        app = std::make_unique<AppState>();
        // Replaces the account that the state came with. The UUID makes the name differ from test
        // to test, so no sign-in is carried over from another run.
        app->store = std::make_unique<StoreAccount> (app->settings(), "test." + juce::Uuid().toDashedString());
        // Records the address and reports success, so signing in opens no real browser.
        app->store->openBrowser = [this] (const juce::URL& url)
        {
            opened.push_back (url.toString (true));
            return true;
        };
        studio = &app->samplerStudio();
        auto& bank = studio->kit.banks[0];
        const std::tuple<const char*, double, int> pads[]{ { "Kick", 60, 0 }, { "Bass", 110, 1 } };
        for (int p = 0; p < 2; ++p)
        {
            auto& pad = bank.pads[(size_t) p];
            pad.name = std::get<0> (pads[p]);
            pad.sample = studio->saveSample (tone (std::get<1> (pads[p])), pad.name);
            pad.bus = std::get<2> (pads[p]);
            ASSERT_TRUE (pad.sample.isNotEmpty());
            // Pad 0 plays on steps 0, 4, 8 and 12, pad 1 on 2, 6, 10 and 14, so both buses have
            // sound within the first bar.
            for (int s = p * 2; s < 16; s += 4)
                bank.steps[(size_t) p][(size_t) s] = 100;
        }
        bank.pads[0].sampled = true;
        // This pad is marked as sampled and has a step, but no sound. It must be left out of the
        // dialog's list of sampled sounds and must not save a pattern from counting as empty.
        bank.pads[2].name = "Empty";
        bank.pads[2].sampled = true;
        bank.steps[2][1] = 100;
        studio->kit.bpm = 120;

        store.on ("GET /me/library", json (200, R"({"items": []})"));
        store.on ("GET /me", json (200, R"({"artist": {"name": "Lark", "payouts": {"status": "ready"}}})"));
        store.on ("POST /artist/tracks", json (201, R"({"id": "trk-1", "page_url": "https://store.example/b/trk-1"})"));
        // The id trk-1 from the answer above joins the routes of one sale, and this answer sends
        // the files on to the uploads server, where the tests can hold or read them.
        store.on ("POST /artist/tracks/trk-1/upload-url",
                  json (200, R"({"url": ")" + uploads.url ("/bucket") + R"(", "fields": {"key": "up/1"}, "key": "up/1"})"));
        store.on ("POST /artist/tracks/trk-1/uploaded", json (200, "{}"));
        store.on ("GET /artist/tracks/trk-1", json (200, R"({"state": "ready"})"));
        store.on ("POST /artist/tracks/trk-1/submit", json (200, "{}"));
        store.on ("DELETE /artist/tracks/trk-1", json (204, ""));
    }

    void TearDown() override
    {
        // The held handler is let go first, so it doesn't sit out its 30 seconds. The state is
        // reset while the hooks are still this fixture's, and only then do the globals go back: a
        // hook left behind would point to a destroyed object.
        release.signal();
        app.reset();
        SellBeat::detail::showBox = keptShowBox;
        SellBeat::detail::sendEvent = keptSendEvent;
        SellBeat::detail::saleEnded = nullptr;
    }

    // Hands the account a token directly instead of going through the browser, then waits until
    // the library has been loaded from the fake store. A failed ASSERT here ends only this
    // function, and the calling test goes on.
    void signIn()
    {
        app->store->completeSignIn (juce::JSON::parse (R"({"token": "tok-s", "user": {"email": "dj@example.com"}})"), "email");
        ASSERT_TRUE (pumpUntil ([&] { return app->store->libraryLoaded; }, 5000));
    }

    // The dialog as the user leaves it before choosing Sell.
    std::unique_ptr<SellBeat::detail::Window> form (const juce::String& title = "Night Bus")
    {
        auto window = std::make_unique<SellBeat::detail::Window> (*app);
        window->getTextEditor ("title")->setText (title);
        // Without this tick finish would stop at the question whether the beat is the user's to
        // sell. The other fields keep what the dialog opened with.
        window->confirmBox.setToggleState (true, juce::dontSendNotification);
        return window;
    }

    // TMPDIR points to tmp, so only sales of this test can be counted.
    int saleFolders() const { return tmp.getNumberOfChildFiles (juce::File::findDirectories, "Brindlemix beat *"); }
};
} // namespace

TEST_F (SellBeatStudio, TheFormOpensOnTheKitAndTheLastChoices)
{
    // The title is read when a window is made: the first one keeps "New beat" after the session
    // gets a name, and a second one shows that name.
    studio->sessionName = {};
    auto window = std::make_unique<SellBeat::detail::Window> (*app);
    EXPECT_EQ (window->getTextEditorContents ("title"), "New beat");
    studio->sessionName = "Late Night";
    EXPECT_EQ (SellBeat::detail::Window (*app).getTextEditorContents ("title"), "Late Night");
    EXPECT_EQ (window->getComboBoxComponent ("genre")->getText(), "Hip-Hop");
    EXPECT_EQ (window->getComboBoxComponent ("length")->getText(), "16 bars (0:32)");
    EXPECT_EQ (window->getComboBoxComponent ("price")->getText(), "Paid lease");
    EXPECT_EQ (window->getTextEditorContents ("lease"), "19.99");
    EXPECT_TRUE (window->stemsBox.getToggleState());
    EXPECT_FALSE (window->projectBox.getToggleState());
    // Only pads with a sound and steps count as sampled sounds.
    EXPECT_EQ (window->sampledBox.getButtonText(), "Sampled sounds (Kick): I hold the rights to them");
    EXPECT_TRUE (window->sampledBox.getToggleState());
    EXPECT_TRUE (window->note.getText().startsWith ("You get about $17.20 per lease")) << window->note.getText();
    EXPECT_TRUE (window->note.getText().endsWith ("You'll sign in first."));

    // Free: no payout sentence, and the lease field is off.
    window->getComboBoxComponent ("price")->setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_TRUE (window->note.getText().startsWith ("Paid beats need payouts")) << window->note.getText();
    EXPECT_FALSE (window->getTextEditor ("lease")->isEnabled());

    // What a stopped sale kept comes back.
    window->getTextEditor ("title")->setText ("  Night Bus ");
    window->getComboBoxComponent ("genre")->setSelectedItemIndex (11);
    window->getTextEditor ("exclusive")->setText ("$300");
    window->projectBox.setToggleState (true, juce::dontSendNotification);
    // Nobody is signed in, so the sale stops at the sign-in. The choices must have been saved
    // before that, with the title trimmed, since the user has to choose Sell again afterwards and
    // finds them in the next window.
    window->finish (1, nullptr);
    window = std::make_unique<SellBeat::detail::Window> (*app);
    EXPECT_EQ (window->getTextEditorContents ("title"), "Night Bus");
    EXPECT_EQ (window->getComboBoxComponent ("genre")->getText(), "Garage");
    EXPECT_EQ (window->getComboBoxComponent ("price")->getText(), "Free beat");
    EXPECT_EQ (window->getTextEditorContents ("exclusive"), "$300");
    EXPECT_TRUE (window->projectBox.getToggleState());

    // The only sampled pad left has no sound, so the text turns general and the box opens without
    // a tick: the user has to state it.
    studio->kit.banks[0].pads[0].sampled = false;
    window = std::make_unique<SellBeat::detail::Window> (*app);
    EXPECT_EQ (window->sampledBox.getButtonText(), "It uses sounds I sampled myself, and I hold the rights to them");
    EXPECT_FALSE (window->sampledBox.getToggleState());
}

TEST_F (SellBeatStudio, RefusalsComeInOrderAndLeaveNoFolder)
{
    const juce::String lease = "The lease price is free or $0.99 to $50.";
    const juce::String empty = "This bank's pattern is empty: program some steps first.";
    using Change = std::function<void (SellBeat::detail::Window&)>;
    // The pointers are copied into the returned function, which is fine because the callers pass
    // string literals.
    const auto text = [] (const char* field, const char* value) -> Change
    { return [=] (SellBeat::detail::Window& w) { w.getTextEditor (field)->setText (value); }; };
    // Clears the two pads with sound and leaves the step on pad 2, so the pattern still has a step
    // but nothing that can be heard.
    const auto noSteps = [this]
    {
        studio->kit.banks[0].steps[0].fill (0);
        studio->kit.banks[0].steps[1].fill (0);
    };
    struct Case
    {
        const char* what;
        Change change;
        std::function<void()> kit;
        bool signedIn;
        juce::String box;
    };
    // Some cases break two rules at once to fix the order of the checks: without a genre and
    // without a price, the genre is asked for first. An exclusive price of 50 is allowed by itself
    // but refused beside a lease of 50, so equal prices aren't enough.
    const Case cases[]{
        { "no title", text ("title", "   "), {}, true, "Give the beat a title (up to 120 characters)." },
        { "no genre before the price",
          [] (auto& w)
          {
              w.getComboBoxComponent ("genre")->setSelectedItemIndex (-1);
              w.getTextEditor ("lease")->setText ("");
          },
          {},
          true,
          "Pick a genre." },
        { "paid lease left empty", text ("lease", ""), {}, true, lease },
        { "paid lease not a number", text ("lease", "abc"), {}, true, lease },
        { "lease too low", text ("lease", "0.5"), {}, true, lease },
        { "exclusive too low", text ("exclusive", "49"), {}, true, "The exclusive price is $50 to $2,000." },
        { "exclusive not above the lease",
          [] (auto& w)
          {
              w.getTextEditor ("lease")->setText ("50");
              w.getTextEditor ("exclusive")->setText ("50");
          },
          {},
          true,
          "Make the exclusive price higher than the lease." },
        { "not confirmed",
          [] (auto& w) { w.confirmBox.setToggleState (false, juce::dontSendNotification); },
          {},
          true,
          "Confirm the beat is yours to sell (the last box), then choose Sell again." },
        { "signed out",
          {},
          {},
          false,
          "Your browser opened to sign in to your Brindlemix account. When it's done, choose Sell this beat again." },
        // A free beat with an empty lease field passes the price test.
        { "free, empty lease",
          [] (auto& w)
          {
              w.getComboBoxComponent ("price")->setSelectedItemIndex (0);
              w.getTextEditor ("lease")->setText ("");
          },
          [&] { noSteps(); }, true, empty },
        { "steps only on a pad without a sound", {}, [&] { noSteps(); }, true, empty },
        { "no such bank", {}, [this] { studio->currentBank = 7; }, true, "Pick a bank with a pattern." },
        { "muted",
          {},
          [this] { studio->kit.banks[0].muted = 0xffff; },
          true,
          "The pattern renders silent: check the pads' levels and mutes." },
    };
    const auto folders = saleFolders();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases change the one studio, so its kit and bank are copied here and put back at the
        // end of each round.
        const auto kept = studio->kit;
        const auto bank = studio->currentBank;
        if (c.signedIn && !app->store->isSignedIn())
            signIn();
        if (!c.signedIn)
            app->store->signOut();
        if (c.kit)
            c.kit();
        // finish saves the choices even when it refuses. Without this the next form would open
        // with the last case's bad values and might stop at the wrong message.
        for (const auto* key :
             { "sell.lastTitle", "sell.genre", "sell.paid", "sell.lease", "sell.exclusive", "sell.stems", "sell.project" })
            app->settings().removeValue (key);
        auto window = form();
        if (c.change)
            c.change (*window);
        boxes.clear();
        window->finish (1, nullptr);
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].message, c.box);
        // The sign-in message is the only one here that isn't an error, and it belongs to the only
        // case that is signed out.
        EXPECT_EQ (boxes[0].error, c.signedIn);
        EXPECT_EQ (SellBeat::detail::runningSales(), 0);
        studio->kit = kept;
        studio->currentBank = bank;
    }
    EXPECT_EQ (opened.size(), 1u) << "the browser opens for the sign-in only";
    EXPECT_EQ (saleFolders(), folders);
    EXPECT_TRUE (store.received ("POST /artist/tracks").empty());

    // Cancel does nothing at all.
    boxes.clear();
    form()->finish (0, nullptr);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (SellBeatStudio, TheFilesOfASaleStayInsideItsFolder)
{
    studio->kit.buses[1].name = "Drums"; // both buses of one name
    const auto folder = work.file ("sale");
    const auto prepared = SellBeat::prepareFiles (*studio, "../Night: Bus", 2, true, true, folder);
    ASSERT_TRUE (prepared.problem.isEmpty()) << prepared.problem;
    EXPECT_EQ (prepared.files.beat, folder.getChildFile ("Beat.wav"));
    EXPECT_EQ (prepared.files.stems, folder.getChildFile ("..Night Bus stems.zip"));
    EXPECT_EQ (prepared.files.project, folder.getChildFile ("..Night Bus.qvlxkit"));
    EXPECT_EQ (prepared.files.cover, folder.getChildFile ("Cover.png"));
    EXPECT_FALSE (prepared.files.cover.exists()) << "drawn by the sale, on its thread";
    juce::ZipFile zip (prepared.files.stems);
    ASSERT_EQ (zip.getNumEntries(), 2);
    EXPECT_EQ (zip.getEntry (0)->filename, "..Night Bus - Drums.wav");
    EXPECT_EQ (zip.getEntry (1)->filename, "..Night Bus - Drums 2.wav");
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        EXPECT_EQ (file.getParentDirectory(), folder) << file.getFullPathName();
    // The two are the fixture's own "tmp" and this sale's folder. A title with "../" that got
    // through would show up as a third.
    EXPECT_EQ (work.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "nothing beside the sale's folder";

    ASSERT_TRUE (prepared.files.drawCover ("Lark"));
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (prepared.files.cover).isValid());

    // A stem that can't be written stops the sale and takes the folder with it.
    const auto blocked = work.file ("blocked");
    // create makes the missing parent folders too, so the stem's own name becomes a folder with a
    // file in it, and no file can be written there.
    blocked.getChildFile ("Night - Drums.wav").getChildFile ("in the way").create();
    const auto failed = SellBeat::prepareFiles (*studio, "Night", 2, true, false, blocked);
    EXPECT_EQ (failed.problem, "Couldn't write the Drums stem.");
    EXPECT_FALSE (blocked.exists());
}

TEST_F (SellBeatStudio, ASaleSendsWhatTheBankMade)
{
    for (const auto* program : { "soxi", "zipinfo", "unzip", "pngcheck" })
        if (!testsupport::haveProgram (program))
            GTEST_SKIP() << "needs " << program << " (tools/setup installs it)";
    // A third sound on bus 3, with bus 2 left without pads: the zip must skip the silent bus, and
    // the slash in the bus name must not become a folder inside it.
    studio->kit.banks[0].pads[3].name = "Vox chop";
    studio->kit.banks[0].pads[3].sample = studio->saveSample (tone (440), "Vox");
    studio->kit.banks[0].pads[3].bus = 3;
    studio->kit.banks[0].steps[3][6] = 90;
    studio->kit.buses[3].name = "Vox/Lead";
    signIn();
    auto window = form ("Night Bus");
    window->getComboBoxComponent ("length")->setSelectedItemIndex (0); // 1 bar
    window->projectBox.setToggleState (true, juce::dontSendNotification);
    window->finish (1, nullptr);
    ASSERT_TRUE (boxes.empty()) << boxes[0].message;
    // finish returns while the sale is still running, so it counts as running here and its result
    // comes only through pumping. The window's settings have been read by then.
    ASSERT_EQ (SellBeat::detail::runningSales(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return !ended.empty(); }, 60000));
    ASSERT_TRUE (pumpUntil ([&] { return !boxes.empty(); }, 5000));

    EXPECT_TRUE (ended[0].first.ok) << ended[0].first.message;
    EXPECT_FALSE (ended[0].second.exists()) << "the sale's folder goes";
    EXPECT_EQ (boxes[0].title, "Sent for review");
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].first, "beat_submit");
    // The form's lease was left at 19.99, which is 1999 cents and so above the last edge at 500.
    EXPECT_EQ (events[0].second["price_band"].toString(), "over5");
    EXPECT_TRUE ((bool) events[0].second["stems"]);
    EXPECT_TRUE ((bool) events[0].second["project"]);
    EXPECT_FALSE ((bool) events[0].second["exclusive"]);
    EXPECT_EQ (SellBeat::detail::runningSales(), 0);

    // What reached the upload address, kept as files and read by other programs.
    std::map<juce::String, juce::File> sent;
    for (const auto& request : uploads.received())
    {
        juce::String name;
        const auto bytes = filePart (request, &name);
        const auto file = work.file ("sent").getChildFile (name);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        sent[name] = file;
    }
    // The files are kept by name, so this is the beat, the stems, the project and the cover, each
    // under a name of its own; two uploads of one name would count as one.
    ASSERT_EQ (sent.size(), 4u);
    const auto run = [] (const juce::StringArray& args)
    {
        juce::String out;
        EXPECT_TRUE (testsupport::runProgram (args, &out)) << args.joinIntoString (" ") << "\n" << out;
        return out;
    };
    EXPECT_EQ (run ({ "soxi", "-r", sent["Beat.wav"].getFullPathName() }).trim(), "48000");
    EXPECT_EQ (run ({ "soxi", "-c", sent["Beat.wav"].getFullPathName() }).trim(), "2");

    const auto stems = sent["Night Bus stems.zip"].getFullPathName();
    run ({ "unzip", "-t", stems });
    const auto listing = run ({ "zipinfo", stems });
    const auto entries = run ({ "zipinfo", "-1", stems });
    // The entries come in the order of the buses, 0, 1 and 3.
    EXPECT_EQ (entries.trim(), "Night Bus - Drums.wav\nNight Bus - Bass.wav\nNight Bus - VoxLead.wav") << listing;
    // zipinfo prints "stor" for an entry that is kept without compression, which each of the three
    // stems has to be.
    int stored = 0;
    for (const auto& line : juce::StringArray::fromLines (listing))
        stored += line.endsWith (".wav") && line.contains (" stor ") ? 1 : 0;
    EXPECT_EQ (stored, 3) << listing;

    const auto project = sent["Night Bus.qvlxkit"].getFullPathName();
    run ({ "unzip", "-t", project });
    EXPECT_TRUE (run ({ "zipinfo", "-1", project }).startsWith ("package.json\n"));

    const auto cover = run ({ "pngcheck", "-v", sent["Cover.png"].getFullPathName() });
    EXPECT_TRUE (cover.contains ("1400 x 1400 image, 24-bit RGB, non-interlaced")) << cover;
    EXPECT_TRUE (cover.contains ("No errors detected")) << cover;
}

TEST_F (SellBeatStudio, CancelEndsTheSaleWithoutWaitingForAHeldUpload)
{
    holdTheBeat = true;
    signIn();
    form()->finish (1, nullptr);
    // Waits until the beat's upload is held, so Cancel comes in the middle of a transfer and not
    // before it.
    ASSERT_TRUE (pumpUntil ([&] { return heldArrived.load(); }, 60000));

    juce::TextButton* cancel = nullptr;
    // The progress window isn't handed to the test, so it is looked up among the desktop's windows
    // by its name and the button by its text. The loop ends once the button is found.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && cancel == nullptr; ++i)
        if (auto* window = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i));
            window != nullptr && window->getName() == "Selling your beat")
            for (auto* child : window->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Cancel")
                    cancel = button;
    ASSERT_NE (cancel, nullptr);
    // The click is only posted here and is handled when the next wait pumps messages.
    cancel->triggerClick();

    // The sale ends while the transfer is still held: it didn't wait for it.
    ASSERT_TRUE (pumpUntil ([&] { return !ended.empty(); }, 25000));
    // The wait above gives up after 25 seconds, before the server lets the upload go at 30, so a
    // sale that waited for the transfer could not pass by running into that limit.
    EXPECT_FALSE (heldAnswered.load()) << "the job waited for the held upload";
    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return !boxes.empty(); }, 5000));
    EXPECT_EQ (boxes[0].title, "Not sent");
    EXPECT_FALSE (ended[0].first.ok);
    EXPECT_FALSE (ended[0].second.exists());
    EXPECT_TRUE (events.empty());
    EXPECT_TRUE (store.received ("POST /artist/tracks/trk-1/submit").empty());
}

TEST_F (SellBeatStudio, QuittingMidSaleCancelsAndWaits)
{
    holdTheBeat = true;
    signIn();
    const auto folders = saleFolders();
    form()->finish (1, nullptr);
    // The folder is made inside finish, so it can be counted without pumping. It is compared with
    // the count from before, and must be gone again after the quit.
    EXPECT_EQ (saleFolders(), folders + 1);
    ASSERT_TRUE (pumpUntil ([&] { return heldArrived.load(); }, 60000));

    // The reset has to cancel the sale and wait for its job, so the checks right after it need no
    // pumping. The server still holds the upload at this point; TearDown lets it go, and its own
    // reset then finds no state left.
    app.reset(); // as the program does when it quits
    EXPECT_FALSE (heldAnswered.load()) << "the quit waited for the held upload";
    EXPECT_EQ (SellBeat::detail::runningSales(), 0);
    EXPECT_EQ (saleFolders(), folders);
    // Gives messages that the sale may have posted before the reset a chance to run; one that
    // still reached the hooks would show up in ended or boxes.
    testsupport::pumpFor (300);
    EXPECT_TRUE (ended.empty()) << "nothing of the sale runs after the state is gone";
    EXPECT_TRUE (boxes.empty());
}
