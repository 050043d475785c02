/*
 * Puts tracks on a drive for older Denon players: MP3s are copied with their tags, other formats
 * and stems become 16-bit WAV. The dialog saves its choices and hands them to exportTo, which
 * checks the tracks and the free room and starts a Job. planFiles decides every source and
 * destination before anything is written, and the job works through that list in order on its own
 * thread. Its counters, skipped list and error text are read by threadComplete after run has
 * ended. The planning and checking functions get the stem lookup as an argument, so they need
 * neither the job nor the dialog.
 */
#include "interop/DenonExport.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "interop/ExportDrives.h"
#include "interop/ExportFiles.h"
#include "interop/ExportJob.h"
#include "interop/FileNames.h"
#include "interop/ImportedFiles.h"
#include "library/DataFolder.h"
#include "ui/ErrorBox.h"
#include "ui/Theme.h"

#include <cstdio>

namespace DenonExport
{
namespace
{
    using tunelark::StemKind;
    using tunelark::Interop::countOf;

    constexpr int maxTracks = 50000;

    // Goes by the extension alone, in either case: "a.MP3" counts, and the contents aren't looked
    // at.
    bool isMp3 (const juce::String& path)
    {
        return juce::File (path).getFileExtension().equalsIgnoreCase (".mp3");
    }

    juce::String exportFolderName (const Options& options)
    {
        return tunelark::Interop::playerFileName (options.folder, 40);
    }

    // 3 digits up to 999 tracks, then as many as the count has.
    int numberWidth (int tracks)
    {
        // 12 tracks give 3 digits and 1000 give 4, so the numbers of one export have equal length
        // and sort in order.
        return std::max (3, juce::String (tracks).length());
    }

    // Whether a track's file opens as audio that holds something, as the export will read it.
    bool readable (const juce::File& source)
    {
        // A file that opens but reports no samples or no sample rate counts as unreadable too.
        const auto reader = tunelark::Interop::openAudio (source);
        return reader != nullptr && reader->sampleRate > 0 && reader->lengthInSamples > 0;
    }

    // Serves both the file names and the list of skipped tracks. The 60 covers neither the number
    // prefix nor a stem's label, which planFiles adds around it.
    juce::String trackBase (const tunelark::Track& track)
    {
        const auto name = track.artist.isNotEmpty() && track.artist != "Unknown artist" ? track.artist + " - " + track.title : track.title;
        return tunelark::Interop::playerFileName (name, 60);
    }

    //==============================================================================
    class Job final : public tunelark::Interop::ExportJob
    {
    public:
        Job (std::vector<tunelark::Track> toExport, const Options& chosen, juce::Component* parent)
            : ExportJob ("Exporting for Denon player", parent), tracks (std::move (toExport)), options (chosen),
              folderName (exportFolderName (chosen))
        {
        }

        void run() override;
        void threadComplete (bool userPressedCancel) override;

    private:
        // PlannedFile::track indexes this list, so it has to stay as planFiles saw it.
        std::vector<tunelark::Track> tracks;
        Options options;
        juce::String folderName;
        juce::String error;
        juce::StringArray skipped; // tracks whose file couldn't be read, as the summary lists them
        int fileCount = 0, mp3Count = 0, wavCount = 0, stemFileCount = 0;
        bool finished = false;
    };

    void Job::run()
    {
        const auto files = planFiles (tracks, options, tunelark::availableStemKinds);
        const auto total = (int) files.size();
        // Counts skipped files as well as written ones, so the bar reaches the end either way.
        int done = 0;
        // One flag per track. planFiles lists a track's own file ahead of its stems, so the flag
        // is settled before the stems come up; in another order they would be copied before the
        // track was found unreadable.
        std::vector<bool> unreadable (tracks.size(), false);
        for (const auto& file : files)
        {
            // Asked before each track and each stem; a file begun is finished.
            if (threadShouldExit())
                return;

            // A track whose file can't be read is left out with its stems and
            // the rest go on; the summary lists it. A file that can't be
            // written still stops the export: the drive is the trouble then.
            if (!file.stem && !readable (file.source))
            {
                unreadable[file.track] = true;
                const auto& track = tracks[file.track];
                skipped.add (trackBase (track) + " (" + file.source.getFullPathName() + ")");
            }
            if (unreadable[file.track])
            {
                setShare ((double) ++done / std::max (1, total));
                continue;
            }

            const auto folder = file.destination.getParentDirectory();
            if (!folder.createDirectory().wasOk())
            {
                error = "Couldn't create " + folder.getFullPathName() + (file.stem ? "" : " (is the drive read-only or full?)");
                return;
            }
            setStatus (file.destination.getFileName() + "  (" + juce::String (done + 1) + " of " + juce::String (total) + ")");

            if (file.mp3 ? copyMp3WithTags (file.source, file.destination, tagsFor (tracks[file.track]))
                         : toWav16 (file.source, file.destination, file.title, file.artist))
            {
                ++fileCount;
                // The conditional picks the counter that the increment then changes; stem is
                // tested first, so a stem never counts as a track's WAV.
                ++(file.stem ? stemFileCount : file.mp3 ? mp3Count : wavCount);
            }
            else
            {
                error = "Couldn't write " + file.destination.getFullPathName() +
                        (file.stem ? juce::String() : " from " + file.source.getFullPathName());
                return;
            }
            setShare ((double) ++done / std::max (1, total));
        }
        finished = true;
    }

    void Job::threadComplete (bool userPressedCancel)
    {
        if (!userPressedCancel && !finished && error.isNotEmpty())
            showError (error);

        if (!userPressedCancel && finished)
        {
            // Only a track's own file adds to skipped, so it holds one line per track: 12 tracks
            // with 2 skipped are reported as 10.
            const auto t = (int) tracks.size() - skipped.size();
            if (Analytics::isEnabled())
            {
                juce::NamedValueSet params;
                params.set ("tracks", t);
                params.set ("files", fileCount);
                params.set ("mp3", mp3Count);
                params.set ("wav", wavCount);
                params.set ("stems", stemFileCount);
                Analytics::send ("denon_export", params);
            }
            std::printf ("[denon] %d tracks, %d files (%d MP3, %d WAV, %d stems) -> %s\n", t, fileCount, mp3Count, wavCount,
                         stemFileCount, options.dest.getChildFile (folderName).getFullPathName().toRawUTF8());
            std::fflush (stdout);

            const auto shown = options.dest.getChildFile (tunelark::Interop::folderNamesFor (folderName, t)[0]);
            // The sentence stays open here: the stems may extend it, and the part that follows
            // begins with the full stop.
            auto text = countOf (t, " track is", " tracks are") + " in the \"" + folderName + "\" folder on " + options.dest.getFullPathName();
            if (stemFileCount > 0)
                text << ", with " << stemFileCount << " stems in \"" << folderName << " Stems\"";
            if (!skipped.isEmpty())
                text << ".\n\n" << countOf (skipped.size(), " track was", " tracks were") << " skipped because "
                     << (skipped.size() == 1 ? "its file" : "their files") << " couldn't be read:\n" << skipped.joinIntoString ("\n");
            text << ".\n\nOn the player: browse the drive's folders and load a track. To search by BPM, artist or genre, build the "
                    "database on the player (DB Create on the DN-S1200, DN-S3700 and HS5500): it reads the BPM, key and genre Brindlemix "
                    "wrote into each MP3's tags. Eject the drive before unplugging it.";
            tunelark::Interop::showExportResult ("Exported for Denon player", text, shown);
        }
        // Runs after a cancel, an error or a success alike, since exportTo keeps no pointer to the
        // job.
        deleteLater();
    }

    //==============================================================================
    class Window final : public tunelark::Interop::ExportDialog
    {
    public:
        Window (AppState& state, const juce::StringArray& ids) : ExportDialog ("Export for Denon player", state, ids) {}

        void checkFat();
        void finish (int result, juce::Component* parent);

        juce::Label note;
        juce::ToggleButton stemsToggle, numberedToggle;

        void comboBoxChanged (juce::ComboBox*) override { checkFat(); }
    };

    // Sets the note for the selected destination. It only informs: exportTo doesn't look at the
    // file system again.
    void Window::checkFat()
    {
        const auto drive = tunelark::Interop::chosenDrive (*this, drives);
        if (!drive.has_value())
        {
            note.setText ("Pick a folder to copy to a drive later.", juce::dontSendNotification);
            return;
        }
        const auto shown = driveNote (tunelark::driveFileSystem (*drive));
        note.setText (shown.text, juce::dontSendNotification);
        note.setColour (juce::Label::textColourId, shown.colour);
    }

    void Window::finish (int result, juce::Component* parent)
    {
        if (result != 1)
            return;

        Options options;
        options.folder = getTextEditorContents ("folder").trim();
        // A name of only spaces is empty after the trim and would leave the export without a
        // folder name, so the default steps in.
        if (options.folder.isEmpty())
            options.folder = "Tunelark";
        options.stems = stemsToggle.getToggleState();
        options.numbered = numberedToggle.getToggleState();
        auto& settings = app->settings();
        settings.setValue ("denon.folder", options.folder);
        settings.setValue ("denon.stems", options.stems);
        settings.setValue ("denon.numbered", options.numbered);

        // Becomes null if the parent goes away before the destination is picked. Otherwise the
        // callback holds the app pointer and copies of the ids and options, not the window.
        juce::Component::SafePointer<juce::Component> safeParent (parent);
        tunelark::Interop::exportToChoice (*this, drives, settings, "denon.", "Export for Denon player to",
                                           [state = app, ids = trackIds, options, safeParent] (const juce::File& dest) mutable
                                           {
                                               options.dest = dest;
                                               exportTo (*state, ids, options, safeParent.getComponent());
                                           });
    }
} // namespace

// Writes nothing: it only builds the list, each track's own file followed directly by its stems,
// which the job relies on. Names are settled here so that a track and its stems share one prefix
// and base.
std::vector<PlannedFile> planFiles (const std::vector<tunelark::Track>& tracks, const Options& options, const StemsOf& stemsOf)
{
    const auto folderName = exportFolderName (options);
    const auto t = (int) tracks.size();
    const auto width = numberWidth (t);

    // Stems are gathered ahead of the main loop because the stem folders' names depend on how many
    // there are in total.
    std::vector<std::vector<StemKind>> stems;
    int stemTotal = 0;
    for (const auto& track : tracks)
    {
        stems.push_back (options.stems ? stemsOf (track.id) : std::vector<StemKind>());
        stemTotal += (int) stems.back().size();
    }
    const auto mainFolders = tunelark::Interop::folderNamesFor (folderName, t);
    const auto stemFolders = tunelark::Interop::folderNamesFor (folderName + " Stems", stemTotal);

    std::vector<PlannedFile> files;
    tunelark::Interop::NameClaims names;
    // Runs on across all tracks, because stem folders fill up by stem count, not track by track.
    int s = 0;
    for (int i = 0; i < t; ++i)
    {
        const auto& track = tracks[(size_t) i];
        // The first of 12 tracks gets "001 ", the first of 1000 gets "0001 "; the space is part of
        // the prefix.
        const auto prefix = options.numbered ? juce::String (i + 1).paddedLeft ('0', width) + " " : juce::String();
        auto base = trackBase (track);
        if (!options.numbered) // numbers keep names apart; without them, the same-name rule does
            base = names.claim (base, [&base] (int n) { return tunelark::Interop::numberedName (base, n, 60); });

        PlannedFile file;
        file.source = juce::File (track.path);
        file.mp3 = isMp3 (track.path);
        // Whole division puts 999 tracks in a folder: indexes 0 to 998 go to the first, 999 starts
        // the second.
        file.destination = options.dest.getChildFile (mainFolders[i / 999]).getChildFile (prefix + base + (file.mp3 ? ".mp3" : ".wav"));
        file.title = track.title;
        file.artist = track.artist;
        file.track = (size_t) i;
        files.push_back (file);

        for (const auto kind : stems[(size_t) i])
        {
            const auto label = tunelark::Interop::stemLabel (kind);
            PlannedFile stem;
            stem.source = tunelark::stemFileFor (track.id, kind);
            stem.destination = options.dest.getChildFile (stemFolders[s++ / 999]).getChildFile (prefix + base + " [" + label + "].wav");
            stem.title = track.title + " [" + label + "]";
            stem.artist = track.artist;
            stem.stem = true;
            stem.track = (size_t) i;
            files.push_back (stem);
        }
    }
    return files;
}

juce::int64 estimateBytes (const std::vector<tunelark::Track>& tracks, bool stems, const StemsOf& stemsOf)
{
    juce::int64 bytes = 0;
    for (const auto& track : tracks)
    {
        // 44100 samples x 2 channels x 2 bytes are 176400 a second, so 180 seconds give 31,752,000
        // bytes.
        const auto wavBytes = (juce::int64) (track.duration * 176400); // 16-bit stereo at 44100 Hz
        // An MP3 counts with its real size, as it isn't converted; the limit keeps a negative size
        // from lowering the sum.
        bytes += isMp3 (track.path) ? std::max<juce::int64> (0, juce::File (track.path).getSize()) : wavBytes;
        bytes += 4096;
        // A stem is taken to be as long as its track and always WAV, even when the track is an
        // MP3: four stems of 180 seconds add 127,008,000 bytes.
        if (stems)
            bytes += (juce::int64) stemsOf (track.id).size() * wavBytes;
    }
    return bytes;
}

// Returns the first problem found, or what roomProblem says when there are tracks and not too
// many; an empty text lets exportTo go on.
juce::String exportProblem (const std::vector<tunelark::Track>& tracks, const Options& options, juce::int64 freeBytes,
                            const StemsOf& stemsOf)
{
    if (tracks.empty())
        return "None of these tracks' files can be found.";
    if ((int) tracks.size() > maxTracks)
        return "The players read at most 50,000 files on one drive.";
    return tunelark::Interop::roomProblem (options.dest, estimateBytes (tracks, options.stems, stemsOf), freeBytes);
}

DriveNote driveNote (const juce::String& fileSystem)
{
    // The names have to match exactly. Anything else, exFAT included, gets the warning, and a
    // system with an empty name reads "not FAT".
    if (fileSystem == "FAT" || fileSystem == "FAT12" || fileSystem == "FAT16" || fileSystem == "FAT32")
        return { "This drive is FAT32: the players can read it.", Theme::success };
    return { "This drive is " + (fileSystem.isNotEmpty() ? fileSystem : juce::String ("not FAT")) +
                 ". The players only read FAT32 (or FAT16): format it as FAT32 (MS-DOS FAT) first, or they won't see the files.",
             Theme::warning };
}

void exportTo (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent)
{
    std::vector<tunelark::Track> tracks;
    // A track whose file is missing is dropped here together with its stems; only when none is
    // left does the user get a message about it.
    for (const auto& id : trackIds)
        if (const auto* track = app.library.findTrack (id); track != nullptr && tunelark::Interop::isRegularFile (juce::File (track->path)))
            tracks.push_back (*track);

    if (const auto problem = exportProblem (tracks, options, tunelark::Interop::bytesFreeAt (options.dest), tunelark::availableStemKinds);
        problem.isNotEmpty())
    {
        showError (problem);
        return;
    }
    auto* job = new Job (std::move (tracks), options, parent); // deletes itself when done
    job->launchThread();
}

void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent)
{
    juce::StringArray found;
    for (const auto& id : trackIds)
        if (app.library.findTrack (id) != nullptr)
            found.add (id);
    if (found.isEmpty())
    {
        showError ("Nothing to export.");
        return;
    }

    auto* window = new Window (app, found);
    const auto n = found.size();
    int mp3 = 0, withStems = 0;
    for (const auto& id : found)
    {
        // The pointer needs no check, as found holds only ids the library has just returned a
        // track for.
        mp3 += isMp3 (app.library.findTrack (id)->path) ? 1 : 0;
        withStems += tunelark::availableStemKinds (id).empty() ? 0 : 1;
    }
    auto text = countOf (n, " track", " tracks") + " for older Denon DJ players (DN-S1200, DN-S3700, HS5500, DN-HC5000, DN-HD2500...).\n";
    if (mp3 > 0)
        text << "MP3s are copied as they are, with their BPM, key and genre in the tags. ";
    if (n - mp3 > 0)
        text << countOf (n - mp3, " track isn't MP3: it becomes", " tracks aren't MP3: they become") << " 16-bit WAV (the players read MP3 and WAV).";
    window->setMessage (text);

    auto& settings = app.settings();
    window->drives = tunelark::exportDriveList();
    window->listenTo (tunelark::Interop::addDestinationBox (*window, window->drives, "USB: ", settings.getValue ("denon.lastDrive")));

    tunelark::Interop::addNote (*window, window->note, 460, 36);
    // Called once by hand, because the listener reacts only to later changes; drives and the
    // destination box have to be in place by now.
    window->checkFat();

    window->addTextEditor ("folder", settings.getValue ("denon.folder", "Tunelark"), "Folder on the drive");

    window->stemsToggle.setButtonText ("Also the stems of split tracks (" + juce::String (withStems) + "), as WAV in a \"Stems\" folder");
    // A saved yes counts only when some track has stems; otherwise the box is unticked and
    // disabled.
    window->stemsToggle.setToggleState (withStems >= 1 && settings.getBoolValue ("denon.stems", false), juce::dontSendNotification);
    window->stemsToggle.setEnabled (withStems > 0);
    window->numberedToggle.setButtonText ("Number the files (001, 002...) so the player lists them in this order");
    window->numberedToggle.setToggleState (settings.getBoolValue ("denon.numbered", true), juce::dontSendNotification);
    for (auto* toggle : { &window->stemsToggle, &window->numberedToggle })
    {
        toggle->setSize (460, 24);
        window->addCustomComponent (toggle);
    }

    window->addButton ("Export", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    tunelark::Interop::showModally (window, parent);
}
} // namespace DenonExport
