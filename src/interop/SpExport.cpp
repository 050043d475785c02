/*
 * Exports the stems of chosen tracks as WAV files laid out for one of three samplers. show builds
 * the dialog; its finish turns the controls into Options and, once a destination is chosen, calls
 * exportTo, which plans the files, checks the plan and starts a Job. Everything is named and
 * placed in the Plan before a byte is written: the Job then only works through it and prints the
 * read-me from it. The model index runs through all of this, picking the row in models, the folder
 * layout and the texts.
 */
#include "interop/SpExport.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "interop/ExportDrives.h"
#include "interop/ExportFiles.h"
#include "interop/ExportJob.h"
#include "interop/FileNames.h"
#include "interop/ImportedFiles.h"
#include "interop/StemReadiness.h"
#include "library/BeatGrid.h"
#include "library/DataFolder.h"
#include "library/FolderEntries.h"
#include "ui/ErrorBox.h"
#include "ui/Theme.h"

#include <cmath>
#include <cstdio>

namespace SpExport
{
// The row order is the model index used by the switches and comparisons below and by the "Sampler"
// list in show, so a new or moved row means changing those too. Zeros switch a rule off: the
// SP-808 has no pads per bank, so its files get no pad, and no largest file count, so
// exportProblem doesn't limit it.
const Model models[3]{
    { 0, "mk2", "SP-404MK2", 48000, 16, 16, 10, 0, 23, "IMPORT" },
    { 1, "sx", "SP-404SX / SP-404A", 44100, 16, 12, 10, 120, 23, "ROLAND/IMPORT" },
    { 2, "808", "SP-808 / SP-808EX", 44100, 16, 0, 0, 0, 60, "Brindlemix for SP-808" },
};

const Model& modelAt (int index)
{
    // Anything outside 0 to 2, such as the -1 of a list with nothing selected, gives the first
    // row.
    return models[index >= 0 && index <= 2 ? index : 0];
}

namespace
{
    using tunelark::Interop::countOf;
    using tunelark::Interop::samplerFileName;

    // Runs parallel to lengthItems: the index selected in the "Length" list picks the number of
    // bars here, and 0 bars means the whole track.
    const double barsOfLength[]{ 0, 1, 2, 4, 8, 16, 32 };
    const char* const lengthItems[]{ "Whole tracks", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars", "32 bars" };
    const char* const splittingNow = "These tracks aren't split into stems yet. They're splitting now: export them when they're ready.";

    juce::String trackNameOf (const tunelark::Track& track)
    {
        // An artist that is empty or exactly "Unknown artist" is left out, so the name is then the
        // title alone.
        return track.artist.isNotEmpty() && track.artist != "Unknown artist" ? track.artist + " - " + track.title : track.title;
    }

    // The instructions in the read-me. Each text ends with the heading of the file list, which
    // readmeText appends straight after it.
    const char* loadingText (int model)
    {
        switch (model)
        {
            case 0:
                return "Loading them (SP-404MK2 Reference Manual, \"Importing samples\"):\n"
                       "1. Use a card formatted on the SP-404MK2. The files are in the IMPORT folder at the card's root, a folder per track.\n"
                       "2. On the unit: hold SHIFT and press pad 13, choose IMPORT > IMPORT from SD-CARD > SAMPLE.\n"
                       "3. Choose the bank and pad below, open the track's folder with the VALUE knob and press it on the file.\n"
                       "   SHIFT + VALUE selects several files at once.\n\n"
                       "Suggested pads (each track on consecutive pads of one bank):\n";
            case 1:
                return "Loading them (SP-404SX Owner's Manual and SP-404A Reference Manual, \"Importing WAVE Files\"):\n"
                       "1. Use a card formatted on the unit. The files are in its /ROLAND/IMPORT folder.\n"
                       "2. On the unit: FUNC (SP-404SX) or SHIFT (SP-404A) + pad 3 (IMPORT), choose bank A, press pad 1, press REC.\n"
                       "3. The files load in name order from that pad, overwriting what's there, and leave the IMPORT folder.\n"
                       "   Roland's manual doesn't say whether an import carries on into the next bank after pad 12: if it\n"
                       "   stops there, import the rest from the next bank's pad 1.\n\n"
                       "Pads (when you start from A-1):\n";
            case 2:
                return "The SP-808 and SP-808EX can't load files from a computer: they record to Zip disks in Roland's own format.\n"
                       "Play these files into the unit and sample them: from a computer or an audio CD\n"
                       "into the LINE or AUX inputs, or digitally with the OP1 / OP2 expansion's S/PDIF input on a disk formatted at\n"
                       "44.1 kHz. A track's stems all start at the same moment, so sample each from the start of its file.\n\n"
                       "Files:\n";
            default: return "";
        }
    }

    // The short form of the instructions, for the box shown after an export.
    const char* resultLoadingText (int model)
    {
        switch (model)
        {
            case 0:
                return "On the SP-404MK2: SHIFT + pad 13 > IMPORT > IMPORT from SD-CARD > SAMPLE, pick the pad, open the track's folder and "
                       "choose the file (SHIFT + VALUE picks several).";
            case 1:
                return "On the SP-404SX (FUNC + pad 3) or SP-404A (SHIFT + pad 3): choose bank A, press pad 1, then REC. The files load in "
                       "order from that pad and leave the IMPORT folder.";
            case 2: return "The SP-808 can't load files: play these into its inputs and sample them (see the read-me).";
            default: return "";
        }
    }

    // A text padded on the right with spaces to a width, never cut.
    juce::String padRight (const juce::String& text, int width)
    {
        // "Full" padded to 8 gets four spaces; for a text longer than the width the max turns the
        // negative count into none.
        return text + juce::String::repeatedString (" ", std::max (0, width - text.length()));
    }

    //==============================================================================
    class Job final : public tunelark::Interop::ExportJob
    {
    public:
        // Takes over the tracks and the plan by move and copies the options, so the running job
        // doesn't depend on the dialog or on the caller's variables.
        Job (std::vector<tunelark::Track> toExport, const Options& chosen, Plan planned, juce::Component* parent)
            : ExportJob ("Exporting stems for SP sampler", parent), tracks (std::move (toExport)), options (chosen),
              plan (std::move (planned))
        {
        }

        void run() override;
        void threadComplete (bool userPressedCancel) override;

    private:
        bool writeFile (const Source& source, const juce::File& target);

        std::vector<tunelark::Track> tracks;
        Options options;
        // files[i] says where a file goes and sources[i] what goes into it: the two lists must
        // keep the same length and order.
        Plan plan;
        // run leaves its outcome in these three members and threadComplete reports it. A cancelled
        // run sets neither error nor finished.
        juce::String error;
        int written = 0;
        bool finished = false;
    };

    void Job::run()
    {
        const auto n = (int) plan.files.size();
        for (int i = 0; i < n; ++i)
        {
            if (threadShouldExit())
                return; // a file begun is finished first
            const auto& file = plan.files[(size_t) i];
            const auto folder = options.dest.getChildFile (file.folder);
            // The folder has to lie below the destination, so a name that led elsewhere, or an
            // empty one that meant the destination itself, ends the export. Creating a folder that
            // already exists succeeds, which lets the files of one track share theirs.
            if (!folder.isAChildOf (options.dest) || !folder.createDirectory().wasOk())
            {
                error = "Couldn't create " + folder.getFullPathName() + " (is the card locked or full?)";
                return;
            }
            const auto target = folder.getChildFile (file.fileName);
            setStatus (file.fileName + "  (" + juce::String (i + 1) + " of " + juce::String (n) + ")");
            // The first file that fails ends the export; those written before it stay on the card.
            if (!writeFile (plan.sources[(size_t) i], target))
            {
                error = "Couldn't write " + target.getFullPathName() + " from " + plan.sources[(size_t) i].file.getFullPathName();
                return;
            }
            ++written;
            setShare ((double) (i + 1) / std::max (n, 1));
        }
        // A cancel during the last file is caught here: the files are there, but no read-me is
        // written and the export doesn't count as finished.
        if (threadShouldExit())
            return;

        // Unchecked: the files are what matters, the read-me only lists them.
        tunelark::Interop::writeTextFile (options.dest.getChildFile (readmeName (options.model)),
                                          readmeText (plan, options).replace ("\n", "\r\n"));
        // Set only after the whole plan has been written, so threadComplete shows either an error
        // or the result, not both.
        finished = true;
    }

    bool Job::writeFile (const Source& source, const juce::File& target)
    {
        // The reader is opened per file and released on return, so one source at a time is open.
        // One that can't be opened or has no sample rate counts as a failed write.
        const auto reader = tunelark::Interop::openAudio (source.file);
        if (reader == nullptr || reader->sampleRate <= 0)
            return false;
        const auto conversion = wavFor (*reader, source, options.model);
        // A range that rounds to no frames is a failure too, instead of leaving a WAV without
        // sound.
        return conversion.frames >= 1 && tunelark::Interop::writeWav (*reader, target, conversion);
    }

    void Job::threadComplete (bool userPressedCancel)
    {
        // After a cancel there is nothing to report, but the job must still reach deleteLater at
        // the end.
        if (!userPressedCancel)
        {
            if (error.isNotEmpty())
                showError (error);
            if (finished)
            {
                const auto& model = modelAt (options.model);
                const auto t = (int) tracks.size();
                // Sends the model, counts and chosen options, no titles or paths.
                if (Analytics::isEnabled())
                {
                    juce::NamedValueSet params;
                    params.set ("model", juce::String (model.key));
                    params.set ("tracks", t);
                    params.set ("files", written);
                    params.set ("bars", (int) options.bars);
                    params.set ("full", options.full ? 1 : 0);
                    Analytics::send ("sp_export", params);
                }
                std::printf ("[sp] %s: %d tracks, %d files, %s -> %s\n", model.key, t, written, rangeText (options).toRawUTF8(),
                             options.dest.getFullPathName().toRawUTF8());
                std::fflush (stdout);

                const auto folder = options.dest.getChildFile (model.folder);
                auto text = juce::String (written) + " files for the " + model.label + " are in " + folder.getFullPathName() + ", with \"" +
                            readmeName (options.model) + "\" listing what goes on which pad.\n\n" + resultLoadingText (options.model);
                // Can only be above zero when a length in bars was chosen: rangeOf doesn't count
                // tracks that were meant to go whole.
                if (plan.wholeTracks > 0)
                    text << "\n\n"
                         << countOf (plan.wholeTracks, " track has", " tracks have")
                         << " no beat grid (or is shorter than that), so it went whole.";
                // The SP-808 doesn't read these files from a card, so it gets no such reminder.
                if (options.model != 2)
                    text << "\n\nEject the card before you take it out.";
                tunelark::Interop::showExportResult ("Exported for SP sampler", text, folder);
            }
        }
        // Reached on success, failure and cancel alike. exportTo keeps no pointer to the job, so
        // nobody else would free it.
        deleteLater();
    }

    //==============================================================================
    class Window final : public tunelark::Interop::ExportDialog
    {
    public:
        Window (AppState& state, const juce::StringArray& ids) : ExportDialog ("Export stems for SP sampler", state, ids) {}

        // Brings the note and the "from" box in line with the selected sampler, card and length.
        void checkCard();
        void finish (int result, juce::Component* parent);

        juce::Label note;
        juce::ToggleButton fullToggle{ "Also the full track (on the pad after its stems)" };

        // Sampler, card and length all change what checkCard shows, so a change in whichever list
        // runs the same update.
        void comboBoxChanged (juce::ComboBox*) override { checkCard(); }
    };

    void Window::checkCard()
    {
        const auto length = getComboBoxComponent ("length")->getSelectedItemIndex();
        const auto shown = cardNote (getComboBoxComponent ("mode")->getSelectedItemIndex(), tunelark::Interop::chosenDrive (*this, drives), length);
        // Index 0 is "Whole tracks", for which a first bar has no meaning. The null check allows a
        // call before the box has been added.
        if (auto* from = getTextEditor ("from"))
            from->setEnabled (length > 0);
        note.setText (shown.text, juce::dontSendNotification);
        note.setColour (juce::Label::textColourId, shown.colour);
    }

    void Window::finish (int result, juce::Component* parent)
    {
        // 1 is the value show gives the "Export" button; Cancel gives 0.
        if (result != 1)
            return;

        Options options;
        options.model = getComboBoxComponent ("mode")->getSelectedItemIndex();
        const auto length = getComboBoxComponent ("length")->getSelectedItemIndex();
        // The limit keeps the index inside the array: with nothing selected, -1 becomes 0 and the
        // tracks go whole.
        options.bars = barsOfLength[juce::jlimit (0, 6, length)];
        options.fromBar = parseFromBar (getTextEditorContents ("from"));
        options.full = fullToggle.getToggleState();

        // The choices are stored before a destination is asked for, so they are remembered even if
        // no export follows.
        auto& settings = app->settings();
        // Stored by key, not by index; show finds the row again by comparing keys.
        settings.setValue ("sp.model", juce::String (modelAt (options.model).key));
        settings.setValue ("sp.length", length);
        settings.setValue ("sp.fromBar", (int) options.fromBar);
        settings.setValue ("sp.full", options.full);

        // The parent may be gone by the time a destination is chosen; the safe pointer then yields
        // null instead of a dangling pointer.
        juce::Component::SafePointer<juce::Component> safeParent (parent);
        tunelark::Interop::exportToChoice (*this, drives, settings, "sp.", "Export stems for SP sampler to",
                                           [state = app, ids = trackIds, options, safeParent] (const juce::File& dest) mutable
                                           {
                                               // The destination is the one option still open. It
                                               // goes into the lambda's own copy of options, hence
                                               // the mutable.
                                               options.dest = dest;
                                               exportTo (*state, ids, options, safeParent.getComponent());
                                           });
    }
} // namespace

// Works out which part of the source to read and the format to write it in, without reading any
// audio.
tunelark::Interop::WavConversion wavFor (const juce::AudioFormatReader& reader, const Source& source, int modelIndex)
{
    const auto& model = modelAt (modelIndex);
    tunelark::Interop::WavConversion conversion;
    // Checked before the division below; the caller gets a default conversion back.
    if (reader.sampleRate <= 0)
        return conversion;
    const auto start = source.ranged ? source.start : 0.0;
    const auto end = source.ranged ? source.end : (double) reader.lengthInSamples / reader.sampleRate;
    conversion.rate = model.sampleRate;
    conversion.bits = model.bits;
    // startFrame counts frames of the source, frames those of the output. For seconds 2 to 4 of a
    // 44.1 kHz file going to the SP-404MK2, startFrame is 88200 and frames is 96000.
    conversion.startFrame = (juce::int64) std::round (reader.sampleRate * start);
    conversion.frames = std::max<juce::int64> (0, (juce::int64) std::round ((end - start) * model.sampleRate));
    // Rates less than half a hertz apart count as equal, since the reader's rate is a double.
    conversion.straight = std::abs (reader.sampleRate - model.sampleRate) < 0.5;
    // RIFF INFO tags: title, artist and software.
    conversion.tags.set ("INAM", tunelark::Interop::toAscii (source.label));
    conversion.tags.set ("IART", tunelark::Interop::toAscii (source.artist));
    conversion.tags.set ("ISFT", "Brindlemix");
    return conversion;
}

// Turns the chosen bars into seconds on the track's beat grid. A track that can't supply them
// comes back unranged and adds one to wholeTracks, so call this once per track, not once per file.
Range rangeOf (const tunelark::Track& track, const Options& options, int& wholeTracks)
{
    if (options.bars <= 0)
        return {};
    const auto grid = track.beatGrid();
    if (!grid.has_value() || grid->bpm <= 0)
    {
        ++wholeTracks;
        return {};
    }
    // Bars count from 1 and have four beats: 4 bars from bar 5 run from beat 16 to beat 32.
    const auto startBeat = std::max (options.fromBar - 1, 0.0) * 4;
    const auto endBeat = startBeat + options.bars * 4;
    // The grid may place beats before the start or after the end of the audio, so both ends are
    // cut to the track.
    const auto start = std::max (grid->timeAt (startBeat), 0.0);
    const auto end = std::min (grid->timeAt (endBeat), track.duration);
    // Less than a tenth of a second left, or a start beyond the end, is no usable loop: the whole
    // track goes instead.
    if (start >= track.duration || end - start < 0.1)
    {
        ++wholeTracks;
        return {};
    }
    return { true, start, end };
}

// Plans in two passes. The first collects sources and sizes for every track; the second gives
// names, folders and pads, because the width of the file numbers depends on the total. stemsOf is
// passed in, so the planning itself doesn't decide which stems exist.
Plan planExport (const std::vector<tunelark::Track>& tracks, const Options& options, const StemsOf& stemsOf)
{
    const auto& model = modelAt (options.model);
    Plan plan;
    // How many entries of plan.files belong to each track, in track order; the second pass uses it
    // to find where a track ends.
    std::vector<int> filesOfTrack;
    for (const auto& track : tracks)
    {
        // One range for all files of the track, so that its stems and the full track stay aligned.
        const auto range = rangeOf (track, options, plan.wholeTracks);
        juce::StringArray padNames;
        std::vector<juce::File> files;
        for (const auto kind : stemsOf (track.id))
        {
            padNames.add (tunelark::Interop::stemLabel (kind));
            files.push_back (tunelark::stemFileFor (track.id, kind));
        }
        // Added last, which puts the full track on the pad after its stems.
        if (options.full)
        {
            padNames.add ("Full");
            files.push_back (juce::File (track.path));
        }
        for (int p = 0; p < padNames.size(); ++p)
        {
            Source source;
            source.file = files[(size_t) p];
            source.label = padNames[p] == "Full" ? track.title : track.title + " [" + padNames[p] + "]";
            source.artist = track.artist;
            source.ranged = range.ranged;
            source.start = range.start;
            source.end = range.end;
            plan.sources.push_back (source);

            const auto length = std::max (0.0, range.ranged ? range.end - range.start : track.duration);
            // Two channels plus 1024 bytes of allowance per file: 10 seconds at 48 kHz and 16 bits
            // come to 2 * 480000 * 2 + 1024 = 1921024.
            plan.bytesNeeded += (juce::int64) (model.bits / 8) * (juce::int64) (model.sampleRate * length) * 2 + 1024;

            PlannedFile file;
            file.trackName = trackNameOf (track);
            file.padName = padNames[p];
            plan.files.push_back (file);
        }
        filesOfTrack.push_back (padNames.size());
    }

    const auto n = (int) plan.files.size();
    // At least three digits, more from 1000 files on.
    const auto width = std::max (3, juce::String (n).length());
    tunelark::Interop::NameClaims folders; // a folder per track: none shared by two tracks
    // bank counts from 0 and pad from 1. These and number run on across tracks, as does at, the
    // position in plan.files.
    int bank = 0, pad = 1, number = 1;
    size_t at = 0;
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const auto& title = tracks[t].title;
        const auto count = filesOfTrack[t];
        juce::String trackFolder;
        if (options.model == 0 || options.model == 2)
        {
            // The track folder's name limit: 32 for the SP-404MK2, 60 for the SP-808. The SP-404SX
            // takes its files in one folder, so trackFolder stays empty for it.
            const auto limit = options.model == 0 ? 32 : 60;
            const auto cleaned = samplerFileName (trackNameOf (tracks[t]), limit);
            // The lambda supplies the numbered alternatives for a name that is already claimed;
            // they pass through samplerFileName again so that they obey the same limit.
            trackFolder = juce::String (model.folder) + "/" +
                          folders.claim (cleaned, [&] (int k) { return samplerFileName (tunelark::Interop::numberedName (cleaned, k, limit), limit); });
        }
        // Moves a track that would run over the end of a bank to the next one. With 5 files each,
        // three tracks fill pads 1 to 15; the fourth would need pads 16 to 20, so it starts at pad
        // 1 of the next bank. At pad 1 nothing is skipped, as a track bigger than a bank wouldn't
        // fit the next one either.
        if (options.model == 0 && pad >= 2 && pad + count - 1 > model.padsPerBank)
        {
            ++bank;
            pad = 1;
        }

        for (int i = 1; i <= count; ++i, ++at, ++number)
        {
            auto& file = plan.files[at];
            if (options.model == 1)
            {
                file.folder = model.folder;
                // This unit loads in name order, so the running number leads and is padded with
                // zeros: "009" sorts before "010", where "10" would sort before "9". Names
                // therefore follow the pad order given below.
                file.fileName = samplerFileName (juce::String (number).paddedLeft ('0', width) + " " + file.padName + " " + title, 23);
            }
            else if (options.model == 2)
            {
                file.folder = trackFolder;
                // The track's name is already in the folder, so the file needs only its number and
                // pad name.
                file.fileName = samplerFileName (juce::String (i) + " " + file.padName, 60);
            }
            else
            {
                file.folder = trackFolder;
                file.fileName = samplerFileName (juce::String (i) + " " + file.padName + " " + title, 23);
            }
            // Added after the shortening, so the ending can't be cut off.
            file.fileName += ".wav";

            if (model.padsPerBank > 0)
            {
                // Files beyond the last bank are still exported but get no bank or pad; readmeText
                // lists them without one.
                if (bank < model.banks)
                {
                    file.bank = bank;
                    file.pad = pad;
                }
                if (pad >= model.padsPerBank)
                {
                    ++bank;
                    pad = 1;
                }
                else
                    ++pad;
            }
        }
    }
    return plan;
}

// Returns the reason not to export, or an empty text if there is none. The file count is checked
// before the room on the card.
juce::String exportProblem (const Plan& plan, const Options& options, juce::int64 freeBytes)
{
    const auto& model = modelAt (options.model);
    const auto n = (int) plan.files.size();
    if (model.maxFiles > 0 && n > model.maxFiles)
        return "The " + juce::String (model.label) + " imports at most " + juce::String (model.maxFiles) + " files at once, and this export makes " +
               juce::String (n) + ". Export fewer tracks, or leave out the full track.";
    return tunelark::Interop::roomProblem (options.dest, plan.bytesNeeded, freeBytes);
}

juce::String rangeText (const Options& options)
{
    // 0 bars is the "Whole tracks" choice, the same test as in rangeOf.
    if (options.bars <= 0)
        return "whole tracks";
    const auto b = (int) options.bars;
    return juce::String (b) + (b == 1 ? " bar" : " bars") + " from bar " + juce::String ((int) options.fromBar);
}

juce::String readmeName (int model)
{
    switch (model)
    {
        case 0: return "Brindlemix SP-404MK2 pads.txt";
        case 1: return "Brindlemix SP-404SX pads.txt";
        case 2: return "Brindlemix SP-808 files.txt";
        default: return "Brindlemix pads.txt";
    }
}

juce::String readmeText (const Plan& plan, const Options& options)
{
    const auto& model = modelAt (options.model);
    juce::String text;
    text << "Stems for the Roland " << model.label << ", made by Brindlemix (" << Theme::siteUrl << ")\n";
    text << "Brindlemix isn't affiliated with or endorsed by Roland. Product names belong to their owners.\n\n";
    // Only 48 and 44.1 kHz occur in models, so one threshold between them picks the text.
    text << "Files: " << (int) plan.files.size() << ", " << rangeText (options) << ", 16-bit " << (model.sampleRate > 46000 ? "48" : "44.1")
         << " kHz stereo WAV.\n\n";
    text << loadingText (options.model);

    juce::String heading;
    bool unplaced = false;
    for (const auto& file : plan.files)
    {
        // A track's files stand together in the plan, so a heading is due whenever the name
        // changes.
        if (file.trackName != heading)
        {
            text << "\n" << file.trackName << "\n";
            heading = file.trackName;
        }
        // Bank 1, pad 3 prints as "B-3", padded to 6 so that the columns line up.
        const auto padLabel =
            file.bank >= 0 ? padRight (juce::String::charToString ((juce::juce_wchar) ('A' + file.bank)) + "-" + juce::String (file.pad), 6)
                           : juce::String();
        unplaced = unplaced || file.bank < 0;
        text << "  " << padLabel << padRight (file.padName, 8) << file.folder << "/" << file.fileName << "\n";
    }
    // SP-808 files never have a pad; without the first test its read-me would always end with this
    // line.
    if (model.padsPerBank > 0 && unplaced)
        text << "\nMore files than one project's " << model.banks << " banks hold: those without a pad go in another project.\n";
    return text;
}

// Reads the leading whole number and ignores what follows it: "12abc" gives 12. Text without a
// number, zero and negative numbers give 1.
int parseFromBar (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    juce::int64 value = 0;
    // Stops taking digits once the value reaches 1000000000, so it stays below ten times that and
    // can't overflow the 64-bit integer however long the text is.
    while (!p.isEmpty() && juce::CharacterFunctions::isDigit (*p) && value < 1000000000)
        value = value * 10 + (p.getAndAdvance() - '0');
    if (negative)
        value = -value;
    return (int) juce::jlimit<juce::int64> (1, 1000000000, value);
}

// The text and colour under the card list. For the SP-404SX it also looks at the card itself; a
// warning then replaces the usual text.
CardNote cardNote (int model, const std::optional<juce::File>& card, int lengthIndex)
{
    CardNote shown{ {}, Theme::textDim };
    if (model == 0)
        shown.text = "16-bit 48 kHz WAV in the card's IMPORT folder, a folder per track. Use a card formatted on the SP-404MK2, then import "
                     "them onto pads (SHIFT + pad 13 > IMPORT).";
    else if (model == 1)
    {
        shown.text = "16-bit 44.1 kHz WAV in the card's /ROLAND/IMPORT folder, numbered in pad order (at most 120 files). Use a card "
                     "formatted on the unit; the import fills pads from the one you pick.";
        if (card.has_value())
        {
            const auto roland = card->getChildFile ("ROLAND");
            bool audioThere = false;
            // FAT keeps the case it was given, so any case of an ending
            // counts; a name in another encoding is a file there all the same.
            tunelark::forEachEntry (roland.getChildFile ("IMPORT"),
                                    [&audioThere] (const tunelark::FolderEntry& entry)
                                    {
                                        if (!entry.isFolder)
                                            for (const auto* ending : { ".wav", ".aif", ".aiff" })
                                                audioThere = audioThere ||
                                                             juce::File (entry.shownPath()).getFileExtension().equalsIgnoreCase (ending);
                                        // One audio file is enough for the warning, so this turns
                                        // false as soon as one is found.
                                        return !audioThere;
                                    });
            // Tested first: without ROLAND there can be no IMPORT folder to warn about.
            if (!roland.isDirectory())
            {
                shown.text = "This card has no ROLAND folder: format it on the SP-404SX / SP-404A first, or the unit won't find the files.";
                shown.colour = Theme::warning;
            }
            else if (audioThere)
            {
                shown.text = "The card's /ROLAND/IMPORT folder already holds files: the unit imports those too, in name order.";
                shown.colour = Theme::warning;
            }
        }
    }
    else if (model == 2)
        shown.text = "The SP-808 and SP-808EX record to Zip disks in Roland's own format and can't load files. You get 16-bit 44.1 kHz WAVs "
                     "(CD quality) to play into its inputs and sample.";
    // Comes after the choices above because they assign the text and would wipe out anything added
    // earlier.
    if (lengthIndex > 0)
        shown.text << " Loops start on the bar you pick, from each track's beat grid.";
    return shown;
}

// Looks the tracks up again by id, since they may have changed while the dialog was open. Those no
// longer in the library, without stems or without a regular file are left out; only when none
// remain is there a message.
void exportTo (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent)
{
    std::vector<tunelark::Track> tracks;
    for (const auto& id : trackIds)
        if (const auto* track = app.library.findTrack (id);
            track != nullptr && !tunelark::availableStemKinds (id).empty() && tunelark::Interop::isRegularFile (juce::File (track->path)))
            tracks.push_back (*track);
    if (tracks.empty())
    {
        showError ("None of these tracks are split into stems yet. Split them first, then export.");
        return;
    }

    // Has to come before the tracks are moved into the job below.
    auto plan = planExport (tracks, options, tunelark::availableStemKinds);
    if (const auto problem = exportProblem (plan, options, tunelark::Interop::bytesFreeAt (options.dest)); problem.isNotEmpty())
    {
        showError (problem);
        return;
    }
    auto* job = new Job (std::move (tracks), options, std::move (plan), parent); // deletes itself when done
    job->launchThread();
}

void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent)
{
    const auto found = tunelark::Interop::queueUnsplit (app, trackIds);
    // Nothing can be exported yet, so the box says why instead of opening a dialog without tracks.
    if (found.ready.isEmpty())
    {
        showError (tunelark::Interop::nothingSplitText (found, splittingNow));
        return;
    }

    // The window gets only the ids that are ready; the others are just counted in the message.
    auto* window = new Window (app, found.ready);
    auto text = countOf (found.ready.size(), " split track", " split tracks") +
                ": each stem and the full track on consecutive pads, with a read-me that lists them.";
    if (const auto m = found.unsplit.size(); m > 0)
    {
        text << "\n" << m;
        // A modelMissing text takes the place of "splitting now", which wouldn't hold in that
        // case.
        if (found.modelMissing.isNotEmpty())
            text << (m == 1 ? " track isn't split yet. " : " tracks aren't split yet. ") << found.modelMissing;
        else
            text << (m == 1 ? " track isn't split yet: it's splitting now." : " tracks aren't split yet: they're splitting now.");
    }
    window->setMessage (text);

    auto& settings = app.settings();
    // Same order as models, because finish uses the selected index as the model index.
    juce::StringArray modes{ "SP-404MK2 (SD card IMPORT folder, 48 kHz)", "SP-404SX / SP-404A (SD card /ROLAND/IMPORT, 44.1 kHz)",
                             "SP-808 / SP-808EX (files to sample in, 44.1 kHz)" };
    window->addComboBox ("mode", modes, "Sampler");
    auto* mode = window->getComboBoxComponent ("mode");
    mode->setTitle ("Sampler");
    const auto storedModel = settings.getValue ("sp.model", "mk2");
    // Stays 0, the SP-404MK2, if the stored key matches no row.
    int modelIndex = 0;
    for (int i = 0; i < 3; ++i)
        if (storedModel == models[i].key)
            modelIndex = i;
    mode->setSelectedItemIndex (modelIndex, juce::dontSendNotification);
    window->listenTo (*mode);

    // Filled before the destination box, which is built from this list; checkCard and finish look
    // the chosen drive up in it later.
    window->drives = tunelark::exportDriveList();
    auto& dest = tunelark::Interop::addDestinationBox (*window, window->drives, "Card: ", settings.getValue ("sp.lastDrive"));
    dest.setTitle ("Save to");
    window->listenTo (dest);

    tunelark::Interop::addNote (*window, window->note, 480, 66);

    window->addComboBox ("length", juce::StringArray (lengthItems, 7), "Length");
    auto* length = window->getComboBoxComponent ("length");
    length->setTitle ("Length");
    // A stored index outside the list is brought back into it.
    length->setSelectedItemIndex (juce::jlimit (0, 6, settings.getIntValue ("sp.length", 0)), juce::dontSendNotification);
    window->listenTo (*length);

    // The stored bar is at least 1 when shown; what is typed over it goes through parseFromBar in
    // finish.
    window->addTextEditor ("from", juce::String (std::max (1, settings.getIntValue ("sp.fromBar", 1))), "From bar (on the beat grid)");
    window->getTextEditor ("from")->setTitle ("From bar");

    window->fullToggle.setToggleState (settings.getBoolValue ("sp.full", true), juce::dontSendNotification);
    window->fullToggle.setName ({}); // the box would print a named component's name above it
    window->fullToggle.setSize (480, 24);
    window->addCustomComponent (&window->fullToggle);

    window->addButton ("Export", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The selections above were made without notifications, so the first note has to be set by
    // hand, once all the controls it reads exist.
    window->checkCard();

    tunelark::Interop::showModally (window, parent);
}
} // namespace SpExport
