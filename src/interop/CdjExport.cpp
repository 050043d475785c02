/*
 * Copies the stems of split tracks, and the full tracks when asked, into one folder per track and
 * describes the copies in a rekordbox XML. The dialog saves its choices and passes them with the
 * track ids to exportTo, which gives a Job its own copies of the tracks and starts it. The job's
 * run writes on its own thread and leaves entries, playlists, counters and error text in the job's
 * fields. threadComplete reads them once run has ended, shows a summary or an error box, and
 * deletes the job.
 */
#include "interop/CdjExport.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "interop/ExportDrives.h"
#include "interop/ExportFiles.h"
#include "interop/ExportJob.h"
#include "interop/FileNames.h"
#include "interop/RekordboxXml.h"
#include "interop/StemReadiness.h"
#include "library/DataFolder.h"
#include "ui/ErrorBox.h"

#include <cstdio>

namespace CdjExport
{
namespace
{
    using tunelark::StemKind;
    using tunelark::Interop::RekordboxPlaylist;
    using tunelark::Interop::RekordboxTrack;

    const juce::String rootName ("Tunelark Stems");
    const juce::String xmlName ("Tunelark stems.xml");
    const juce::String playlistPrefix ("Tunelark stems / ");
    const juce::String notSplit ("None of these tracks are split into stems yet. Split them first, then export.");

    // The position of each item is the value of Options::format, which run and writeStem test by
    // number and which is saved as cdj.format. Reordering them would change what a saved choice
    // selects.
    const char* const formatItems[]{ "WAV 24-bit (CDJ-3000, CDJ-2000NXS2, XDJ-XZ)", "WAV 16-bit (older CDJs and XDJs)", "AIFF 24-bit" };

    using tunelark::Interop::countOf;
    using tunelark::Interop::stemLabel;

    // The library's copies of the ids that name tracks with stems, in order.
    std::vector<tunelark::Track> tracksWithStems (AppState& app, const juce::StringArray& trackIds)
    {
        // Copies rather than pointers, because the job's thread works on them after this returns.
        // An id given twice stays twice.
        std::vector<tunelark::Track> tracks;
        for (const auto& id : trackIds)
            if (const auto* track = app.library.findTrack (id); track != nullptr && !tunelark::availableStemKinds (id).empty())
                tracks.push_back (*track);
        return tracks;
    }

    //==============================================================================
    class Job final : public tunelark::Interop::ExportJob
    {
    public:
        Job (std::vector<tunelark::Track> tracksToExport, const Options& chosen, juce::Component* parent)
            : ExportJob ("Exporting stems for CDJ", parent), tracks (std::move (tracksToExport)), options (chosen),
              root (chosen.dest.getChildFile (rootName))
        {
        }

        void run() override;
        void threadComplete (bool userPressedCancel) override;

    private:
        // What writeStem needs of the track being exported.
        struct TrackWrite
        {
            // A reference into the job's tracks, and playlist below is one to a local of run's
            // loop, so a TrackWrite must not outlive its turn of that loop.
            const tunelark::Track& track;
            juce::File folder;
            juce::String folderName;
            RekordboxPlaylist& playlist;
        };

        // Returns false on cancel as well as on failure; only a failure sets fileError, so the
        // caller has to ask threadShouldExit to tell them apart.
        bool writeStem (TrackWrite& write, const juce::File& source, const juce::String& label);
        void leaveOut (const tunelark::Track& track, const juce::String& reason)
        {
            std::printf ("[cdj] left out %s: %s\n", track.id.toRawUTF8(), reason.toRawUTF8());
            std::fflush (stdout);
            leftOut.add (track.artist.isNotEmpty() && track.artist != "Unknown artist" ? track.artist + " - " + track.title : track.title);
            leftOutReasons.add (reason);
        }
        // The maximum keeps an empty plan from dividing by zero. Three files done and half of a
        // fourth, out of 10, come in as 3.5 and give 0.35.
        void setProgressOf (double filesDone) { setShare (filesDone / std::max (totalFiles, 1)); }

        std::vector<tunelark::Track> tracks;
        Options options;
        juce::File root;
        std::vector<RekordboxTrack> entries;
        std::vector<RekordboxPlaylist> playlists;
        int tracksDone = 0;
        // Set only when the export as a whole fails; a cancel leaves it empty, so no box follows.
        juce::String error;
        bool finished = false;
        juce::String fileError;                    // why the last file couldn't be written
        juce::StringArray leftOut, leftOutReasons; // the tracks left out, by name, and why

        juce::String extension;
        int filesWritten = 0, totalFiles = 0;
    };

    void Job::run()
    {
        extension = options.format == 2 ? ".aif" : ".wav";

        // Each track's stems as they are now; a stem that goes missing
        // before its turn fails the export rather than quietly shrinking it.
        std::vector<std::vector<StemKind>> kinds;
        for (const auto& track : tracks)
        {
            // kinds runs parallel to tracks, so kinds[t] belongs to tracks[t]. A track with four
            // stems and the full file asked for adds 5 to the total.
            kinds.push_back (tunelark::availableStemKinds (track.id));
            totalFiles += (int) kinds.back().size() + (options.full ? 1 : 0);
        }

        // Folder names taken so far; the same track twice shares its folder.
        tunelark::Interop::NameClaims folders;
        const auto utf16 = tunelark::namesCountUtf16 (options.dest);

        for (size_t t = 0; t < tracks.size(); ++t)
        {
            if (threadShouldExit())
                return;
            const auto& track = tracks[t];

            const auto base = folderName (track.artist, track.title, utf16);
            const auto numbered = [&base, utf16] (int n)
            {
                // With a room of 226 units, " (2)" takes 4 and leaves 222 for the base, so a
                // numbered name is no longer than an unnumbered one may be.
                const auto suffix = " (" + juce::String (n) + ")";
                const auto room = folderNameRoom - (int) suffix.length(); // the suffix is ASCII either way
                return tunelark::Interop::cutName (base, room, utf16).trimEnd() + suffix;
            };
            const auto name = folders.claim (base, numbered, track.id);

            // A track that can't be written is left out and named at the
            // end; the others and the XML are still written.
            const auto folder = root.getChildFile (name);
            // The parent check refuses a name that resolves to anywhere but directly inside root.
            // createDirectory makes root too when needed and succeeds on a folder that already
            // exists, so exporting again to the same place works.
            if (folder.getParentDirectory() != root || !folder.createDirectory().wasOk())
            {
                leaveOut (track, "Couldn't create " + folder.getFullPathName());
                continue;
            }

            RekordboxPlaylist playlist;
            playlist.name = playlistPrefix + name;
            TrackWrite write{ track, folder, name, playlist };

            const auto entriesBefore = entries.size();
            auto written = true;
            for (const auto kind : kinds[t])
                if (written && !writeStem (write, tunelark::stemFileFor (track.id, kind), stemLabel (kind)))
                    written = false;
            if (written && options.full && !writeStem (write, juce::File (track.path), "Full"))
                written = false;
            // Asked before written is looked at: a cancel also makes writeStem return false, and
            // the track would otherwise be listed as left out for a file that never failed.
            if (threadShouldExit())
                return;
            if (!written)
            {
                // Its files written so far stay, but the XML doesn't offer half a track.
                entries.resize (entriesBefore);
                leaveOut (track, fileError);
                continue;
            }

            playlists.push_back (std::move (playlist));
            ++tracksDone;
        }

        // With no track exported there is nothing to describe, so no XML is written and the first
        // track's reason stands for them all in the error box.
        if (tracksDone == 0 && !leftOutReasons.isEmpty())
        {
            error = leftOutReasons[0];
            return;
        }

        if (options.xml)
        {
            setStatus ("rekordbox XML");
            // Line feeds alone, UTF-8 without a byte-order mark.
            const auto text = tunelark::Interop::writeRekordboxXml (entries, playlists).removeCharacters ("\r");
            if (!tunelark::Interop::writeTextFile (root.getChildFile (xmlName), text))
            {
                error = "Couldn't write the rekordbox XML in " + root.getFullPathName();
                return;
            }
        }

        finished = true;
    }

    // Writes one audio file and, only on success, adds its XML entry and playlist path. The full
    // track goes through here too, with the label "Full".
    bool Job::writeStem (TrackWrite& write, const juce::File& source, const juce::String& label)
    {
        if (threadShouldExit())
            return false;

        const auto destination = write.folder.getChildFile (write.folderName + " [" + label + "]" + extension);
        setStatus (destination.getFileName() + "  (" + juce::String (filesWritten + 1) + " of " + juce::String (totalFiles) + ")");

        const auto title = write.track.title + " [" + label + "]";
        tunelark::Interop::AudioCopyFormat format;
        format.aiff = options.format == 2;
        format.bits = options.format == 1 ? 16 : 24;
        // These are RIFF INFO fields, which belong to WAV files, so an AIFF is written with no
        // tags set here.
        if (!format.aiff)
        {
            format.tags.set (juce::WavAudioFormat::riffInfoTitle, title);
            format.tags.set (juce::WavAudioFormat::riffInfoArtist, write.track.artist);
            format.tags.set (juce::WavAudioFormat::riffInfoSoftware, "Tunelark");
        }
        const auto result = tunelark::Interop::writeAudioCopy (
            source, destination, format, [this] { return threadShouldExit(); },
            [this] (double share) { setProgressOf (filesWritten + share); });
        if (result != tunelark::Interop::AudioCopyResult::written)
        {
            if (result == tunelark::Interop::AudioCopyResult::failed)
                fileError = "Couldn't write " + destination.getFullPathName();
            return false;
        }

        // Starts from the track's own data, so grid and cues carry over, and replaces just the
        // path and title.
        RekordboxTrack entry (write.track);
        entry.path = destination.getFullPathName();
        entry.title = title;
        entries.push_back (std::move (entry));
        write.playlist.paths.add (destination.getFullPathName());

        ++filesWritten;
        setProgressOf (filesWritten);
        return true;
    }

    // A cancel shows nothing, a failure shows the error box and a finished run shows the summary.
    // The worker has ended by now, so its fields can be read without a lock.
    void Job::threadComplete (bool userPressedCancel)
    {
        if (!userPressedCancel && !finished && error.isNotEmpty())
            showError (error);

        if (!userPressedCancel && finished)
        {
            // Taken from entries and not from filesWritten, which also counts files of tracks that
            // were left out later.
            const auto files = (int) entries.size();
            if (Analytics::isEnabled())
            {
                juce::NamedValueSet params;
                params.set ("tracks", tracksDone);
                params.set ("files", files);
                params.set ("xml", options.xml ? 1 : 0);
                Analytics::send ("cdj_export", params);
            }
            std::printf ("[cdj] %d tracks, %d files -> %s\n", tracksDone, files, root.getFullPathName().toRawUTF8());
            std::fflush (stdout);

            auto text =
                countOf (tracksDone, " track", " tracks") + " (" + juce::String (files) + " files) are in " + root.getFullPathName() + ".";
            if (!leftOut.isEmpty())
                text << "\n\n"
                     << countOf (leftOut.size(),
                                 " track couldn't be written and was left out: ", " tracks couldn't be written and were left out: ")
                     << leftOut.joinIntoString (", ") << ".";
            text << "\n\nOn a CDJ: browse the USB's folders and load a stem on each deck.";
            if (options.xml)
                text << "\n\nWith rekordbox: File > Import > rekordbox xml (or Preferences > Advanced > rekordbox xml), pick \"" << xmlName
                     << "\", then export the \"Tunelark stems\" playlists to the USB. Every stem keeps the track's beat grid and hot "
                        "cues, so Beat Sync keeps them together.";

            tunelark::Interop::showExportResult ("Stems exported for CDJ", text, root);
        }

        // Reached whatever the outcome; exportTo keeps no pointer, so the job has to free itself.
        deleteLater();
    }

    //==============================================================================
    class Window final : public tunelark::Interop::ExportDialog
    {
    public:
        Window (AppState& state, const juce::StringArray& ready) : ExportDialog ("Export stems for CDJ", state, ready) {}

        void finish (int result, juce::Component* parent);

        // The alert window shows custom components without owning them, so the toggles are members
        // and live as long as it does.
        juce::ToggleButton fullToggle{ "Also the full track" };
        juce::ToggleButton xmlToggle{ "rekordbox XML with beat grids and hot cues (a playlist per track)" };
    };

    void Window::finish (int result, juce::Component* parent)
    {
        // 1 is the Export button's value; Cancel and Escape give 0 and leave the settings
        // untouched.
        if (result != 1)
            return;

        auto& settings = app->settings();
        Options options;
        // The index is -1 when nothing is selected, which the limit turns into 0, WAV 24-bit.
        options.format = juce::jlimit (0, 2, getComboBoxComponent ("format")->getSelectedItemIndex());
        options.full = fullToggle.getToggleState();
        options.xml = xmlToggle.getToggleState();
        // Saved before a destination is chosen, so the choices are kept even if no export follows.
        settings.setValue ("cdj.format", options.format);
        settings.setValue ("cdj.full", options.full);
        settings.setValue ("cdj.xml", options.xml);

        // Turns null if the parent is deleted while a destination is being picked, so the callback
        // never passes on a dangling pointer.
        juce::Component::SafePointer<juce::Component> safeParent (parent);
        // The callback holds its own copies of the ids and options and doesn't capture the window,
        // so it doesn't depend on the window still existing. It is mutable because dest is filled
        // into its own copy.
        tunelark::Interop::exportToChoice (*this, drives, settings, "cdj.", "Export stems for CDJ to",
                                           [state = app, ids = trackIds, options, safeParent] (const juce::File& dest) mutable
                                           {
                                               options.dest = dest;
                                               exportTo (*state, ids, options, safeParent.getComponent());
                                           });
    }
} // namespace

// Two limits apply: 120 characters, then folderNameRoom in the drive's units. 120 characters of
// three UTF-8 bytes each would take 360 bytes, so they are cut again to 226 or less. Artist "A/B"
// and title "Mix?" leave the character loop as "A-B - Mix-".
juce::String folderName (const juce::String& artist, const juce::String& title, bool utf16)
{
    auto name = artist.isNotEmpty() && artist != "Unknown artist" ? artist + " - " + title : title;

    // The reserved characters and control characters become dashes, so the
    // name stays one component of the folder it is put in.
    juce::String cleaned;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // 0x80 to 0x9f is the second block of control characters; c is a whole code point, so
        // other non-ASCII letters pass unchanged.
        const auto reserved = c < 32 || c == 127 || (c >= 0x80 && c < 0xa0) || juce::String ("\\/:*?\"<>|").containsChar (c);
        cleaned += reserved ? (juce::juce_wchar) '-' : c;
    }
    // Cut first, then trimmed: FAT drops a trailing space or dot, and the
    // XML's locations would name a folder that isn't there.
    name = tunelark::Interop::cutName (tunelark::legalFileName (cleaned).trim().substring (0, 120), folderNameRoom, utf16);
    // Loops because removing one character can expose another: "Mix . ." ends as "Mix".
    while (name.endsWithChar ('.') || name.endsWithChar (' '))
        name = name.dropLastCharacters (1);
    return name.isEmpty() ? juce::String ("Untitled") : name;
}

void exportTo (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent)
{
    auto tracks = tracksWithStems (app, trackIds);
    if (tracks.empty())
    {
        showError (notSplit);
        return;
    }
    auto chosen = options;
    chosen.format = juce::jlimit (0, 2, chosen.format);
    auto* job = new Job (std::move (tracks), chosen, parent); // deletes itself when done
    job->launchThread();
}

void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent)
{
    const auto found = tunelark::Interop::queueUnsplit (app, trackIds);
    const auto& ready = found.ready;
    const auto& unsplit = found.unsplit;
    const auto stems = found.stems;
    const auto splitting = found.splitting;
    const auto& modelMissing = found.modelMissing;
    if (ready.isEmpty())
    {
        showError (tunelark::Interop::nothingSplitText (found, notSplit));
        return;
    }

    auto* window = new Window (app, ready);
    // The middle dot is two bytes of UTF-8, so it has to go through fromUTF8; a plain char string
    // is read as ASCII.
    auto text = countOf (ready.size(), " track", " tracks") + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (stems) + " stems";
    if (!unsplit.isEmpty())
    {
        text << "\n" << countOf (unsplit.size(), " selected track isn't", " selected tracks aren't");
        if (splitting)
            text << " split yet: they're splitting now; export them again when they're ready.";
        else if (modelMissing.isNotEmpty())
            text << " split yet. " << modelMissing;
        else
            text << " split yet.";
    }
    window->addTextBlock (text);

    auto& settings = app.settings();
    // Kept in the window because finish needs the list the box was built from when it passes the
    // choice on.
    window->drives = tunelark::exportDriveList();
    tunelark::Interop::addDestinationBox (*window, window->drives, "USB: ", settings.getValue ("cdj.lastDrive"));

    window->addComboBox ("format", { formatItems[0], formatItems[1], formatItems[2] }, "Format");
    window->getComboBoxComponent ("format")->setSelectedItemIndex (juce::jlimit (0, 2, settings.getIntValue ("cdj.format", 0)),
                                                                   juce::dontSendNotification);

    window->fullToggle.setToggleState (settings.getBoolValue ("cdj.full", true), juce::dontSendNotification);
    window->xmlToggle.setToggleState (settings.getBoolValue ("cdj.xml", true), juce::dontSendNotification);
    for (auto* toggle : { &window->fullToggle, &window->xmlToggle })
    {
        toggle->setName ({}); // the box would print a named component's name above it
        toggle->setSize (460, 24);
        window->addCustomComponent (toggle);
    }

    window->addButton ("Export", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    tunelark::Interop::showModally (window, parent);
}
} // namespace CdjExport
