// The export sheet over the mix editor: its rows and size, the file it
// writes, the summary line, failures, cancelling, keys and the upload hand-off.

#include "mixeditor/MixEditorHarness.h"

#include "library/DataFolder.h"
#include "mixeditor/ExportDialog.h"

#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace mixtest;

namespace
{
// The expected texts hold the middle dot as its two UTF-8 bytes, 0xC2 0xB7. juce::String's plain
// char constructor takes ASCII, so the bytes go through CharPointer_UTF8 to arrive as one
// character.
juce::String u8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Puts a file at each of the four stem paths of a track. They hold the word "stem" and no audio,
// so a test using them can check that stems are found, offered and written out, but not how they
// sound.
void writeStems (const juce::String& trackId)
{
    for (auto kind : { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass, tunelark::StemKind::other })
    {
        const auto file = tunelark::stemFileFor (trackId, kind);
        // The folder has to exist first: replaceWithText doesn't create missing parents.
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("stem");
    }
}

// Stand-ins of the desktop's programs, first on PATH: each writes its
// arguments as one line to its own log.
struct DesktopStandIns
{
    // temp is declared before path, so its folder exists when the new PATH is built from it. The
    // old PATH stays behind the colon, so sh and other real programs are still found; only the
    // names in bin are shadowed.
    DesktopStandIns() : path ("PATH", temp.file ("bin").getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        temp.file ("bin").createDirectory();
        for (const auto* name : { "xdg-open", "dbus-send", "gdbus" })
        {
            const auto script = temp.file ("bin").getChildFile (name);
            // The last argument asks for plain "\n" line ends. JUCE's default is "\r\n", and with
            // that the kernel would look for an interpreter called "/bin/sh\r" and the script
            // wouldn't start. ">>" appends, so repeated calls add up in the log.
            script.replaceWithText ("#!/bin/sh\necho \"$@\" >> '" + log (name).getFullPathName() + "'\nexit 0\n", false, false, "\n");
            script.setExecutePermission (true);
        }
    }
    juce::File log (const juce::String& name) const { return temp.file (juce::String (name) + ".log"); }
    // One line per call, with the arguments joined by spaces. A program that was never called has
    // no log, which loads as an empty string and gives an empty array, so tests can poll size()
    // from the start.
    juce::StringArray calls (const juce::String& name) const
    {
        auto lines = juce::StringArray::fromLines (log (name).loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    // Keep this order: path is initialised from temp, and is destroyed before it.
    testsupport::TempFolder temp;
    testsupport::ScopedEnv path;
};

// The file dialog replaced for the scope by one that hands back a file, or
// keeps the callback for the test to answer.
struct ScriptedChoice
{
    // Both hooks are static members of ExportDialog and capture this, so the object must stay
    // where it is while they are set. They answer inside the call, so with an answer set,
    // ExportDialog::start() has the file by the time it returns.
    ScriptedChoice()
    {
        ExportDialog::chooseFile = [this] (const juce::String&, const juce::File& proposed, const juce::String& pattern,
                                           std::function<void (const juce::File&)> chosen)
        {
            proposedFile = proposed;
            proposedPattern = pattern;
            // A default File means no answer yet: the callback is kept in pending, as if the
            // chooser were still open, and the test calls it after changing something underneath.
            if (answer != juce::File())
                chosen (answer);
            else
                pending = std::move (chosen);
        };
        ExportDialog::confirmReplace = [this] (const juce::File& existing, std::function<void (bool)> reply)
        {
            // Paths pile up over the whole test, so comparing asked with a single path also proves
            // that no earlier export asked.
            asked.add (existing.getFullPathName());
            reply (replace);
        };
    }
    ~ScriptedChoice()
    {
        // Left set, the hooks would point at a destroyed object when the next sheet opens.
        ExportDialog::chooseFile = nullptr;
        ExportDialog::confirmReplace = nullptr;
    }

    juce::File answer, proposedFile;
    juce::String proposedPattern;
    std::function<void (const juce::File&)> pending;
    juce::StringArray asked;
    // Refuses to overwrite unless a test says otherwise.
    bool replace = false;
};
} // namespace

class ExportSheet : public MixEditorTest
{
protected:
    void SetUp() override
    {
        MixEditorTest::SetUp();
        // Menus and progress windows go on the display, where there is one.
        testsupport::processDisplay();
    }

    // The sheet over a screen-sized host, as the editor opens it.
    ExportDialog& open (const juce::String& entryId = {})
    {
        host.setSize (1440, 900);
        // The sheet is opened for inner but looked up among the children of host, so inner needs
        // host as its parent before show() runs. Opening again in the same test is fine: adding a
        // child to the parent it already has changes nothing.
        host.addAndMakeVisible (inner);
        inner.setBounds (host.getLocalBounds());
        ExportDialog::show (controller(), inner, entryId);
        return dialog();
    }

    // Looks at direct children of host only. Null means no sheet is open, which the closing tests
    // wait for; deleting the result closes a sheet at once, since a component leaves its parent
    // when destroyed.
    ExportSheetOverlay* overlay()
    {
        for (auto* child : host.getChildren())
            if (auto* o = dynamic_cast<ExportSheetOverlay*> (child))
                return o;
        return nullptr;
    }

    // Needs an open sheet: overlay() is dereferenced without a check.
    ExportDialog& dialog() { return overlay()->dialog; }

    // All three must hold together. The thread can have ended before the message loop has handed
    // its result to the sheet, so the loop is pumped until progress is back below zero and there
    // is a status to read. Failed exports end the wait too; callers check failed themselves.
    bool waitForExport (ExportDialog& d)
    {
        return testsupport::pumpUntil ([&] { return !d.isThreadRunning() && d.progress.load() < 0 && d.status.isNotEmpty(); }, 120000);
    }

    // A short track of real audio, in the library with a tempo.
    void addAudioTrack (const juce::String& id, double seconds = 4)
    {
        // The track goes in first because its entry supplies the path the audio is written to. The
        // length given here and the length of the audio must agree, as an export refuses a track
        // whose file differs: 4 seconds are 176400 frames at 44100 Hz.
        addTrack (id, seconds, 120.0);
        testsupport::writeWav (juce::File (library().findTrack (id)->path),
                               testsupport::makeSines (44100, (int) (44100 * seconds), { 220, 330 }, 0.2f), 44100);
    }

    // Names of files and folders directly inside, hidden ones included, so a leftover with a
    // leading dot shows up as well. Sorted, as the order a directory is read in isn't fixed.
    juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray out;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            out.add (f.getFileName());
        out.sort (false);
        return out;
    }

    DesktopStandIns desktop;
    ScriptedChoice choice;
    juce::Component host, inner;
};

TEST_F (ExportSheet, RowsSizeAndHints)
{
    // No mix at all.
    {
        auto& d = open();
        EXPECT_EQ (d.mixChoice.getNumItems(), 0);
        EXPECT_FALSE (d.exportButton.isEnabled());
        EXPECT_EQ (d.getHeight(), ExportDialog::shortHeight);
        EXPECT_EQ (d.getBounds().getCentre(), host.getLocalBounds().getCentre());
        // Removes the sheet from host, so the next open() and overlay() can't pick up this one.
        delete overlay();
    }

    addTrack ("A", 60);
    addTrack ("S", 60);
    writeStems ("S");
    addMix ("Empty", {});
    addMix ("Plain", { "A" });
    auto& withStems = addMix ("With stems", { "A", "S" });
    // The mixes are, in order, "Empty", "Plain" and "With stems". Items are indexed from 0 but
    // their ids run from 1, so the open mix "Plain" is item 1 with id 2.
    const auto plainId = library().mixes[1].id;
    state->openMixId = plainId;

    auto& d = open();
    EXPECT_EQ (d.mixChoice.getItemText (0), "Empty (0 tracks)");
    EXPECT_EQ (d.mixChoice.getItemText (1), "Plain (1 tracks)");
    EXPECT_EQ (d.mixChoice.getSelectedId(), 2);
    EXPECT_EQ (d.formatChoice.getText(), "WAV (24-bit)");
    EXPECT_EQ (d.rateChoice.getText(), "44.1 kHz");
    EXPECT_TRUE (d.normaliseSwitch.getToggleState());
    EXPECT_TRUE (d.tracklistSwitch.getToggleState());
    EXPECT_FALSE (d.stemsSwitch.isVisible());
    EXPECT_TRUE (d.exportButton.isEnabled());
    // Kept from before the sheet grows, to compare with after each change of height.
    const auto centre = d.getBounds().getCentre();

    // A mix with stems grows the sheet about its centre; back again hides the row and turns it off.
    d.mixChoice.setSelectedId (3, juce::sendNotificationSync);
    // The synchronous notification has run the sheet's handler by now, so the new mix and layout
    // can be checked without pumping messages.
    EXPECT_EQ (d.mixId, withStems.id);
    EXPECT_TRUE (d.stemsSwitch.isVisible());
    EXPECT_EQ (d.getHeight(), ExportDialog::tallHeight);
    EXPECT_EQ (d.getWidth(), ExportDialog::width);
    EXPECT_EQ (d.getBounds().getCentre(), centre);
    // Turned on while visible, so that the switch being off after the change of mix shows it was
    // cleared and not merely hidden.
    d.stemsSwitch.setToggleState (true, juce::dontSendNotification);
    d.mixChoice.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (d.stemsSwitch.isVisible());
    EXPECT_FALSE (d.stemsSwitch.getToggleState());
    EXPECT_EQ (d.getHeight(), ExportDialog::shortHeight);
    EXPECT_EQ (d.getBounds().getCentre(), centre);

    // An empty mix can't be exported.
    d.mixChoice.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (d.exportButton.isEnabled());
    delete overlay();

    // One entry alone; an entry no longer in the mix reads "Track" and can't go.
    state->openMixId = withStems.id;
    // Entry 1 is track "S", the one with stem files, so the stems row is there for a single entry
    // too.
    auto& one = open (withStems.entries[1].id);
    EXPECT_EQ (one.mixChoice.getText(), "Track S");
    EXPECT_TRUE (one.stemsSwitch.isVisible());
    delete overlay();
    auto& gone = open ("no such entry");
    EXPECT_EQ (gone.mixChoice.getText(), "Track");
    EXPECT_FALSE (gone.exportButton.isEnabled());
    delete overlay();
}

TEST_F (ExportSheet, ExportsWithEverySideOutputAndSaysSoInFiveParts)
{
    // 12 stem sources, 3 of them with stems.
    juce::StringArray ids;
    for (int i = 0; i < 12; ++i)
    {
        const auto id = "T" + juce::String (i);
        addAudioTrack (id, 1.0);
        // True for 1, 5 and 9. Their places in the mix count from 1, which is why the stem folders
        // checked below are "02 Track T1", "06 Track T5" and "10 Track T9".
        if (i % 4 == 1)
            writeStems (id);
        ids.add (id);
    }
    addMix ("Friday", ids);

    auto& d = open();
    EXPECT_TRUE (d.stemsSwitch.isVisible());
    d.stemsSwitch.setToggleState (true, juce::dontSendNotification);
    d.playlistsSwitch.setToggleState (true, juce::dontSendNotification);
    d.formatChoice.setSelectedId (4, juce::sendNotificationSync); // AAC
    testsupport::TempFolder out;
    // Ends in .wav although AAC is chosen: the sheet swaps the extension, so everything below is
    // named after "set.m4a".
    choice.answer = out.file ("set.wav");
    d.start();
    EXPECT_EQ (choice.proposedFile, juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Friday.m4a"));
    EXPECT_EQ (choice.proposedPattern, "*.m4a");
    // One-second tracks render fast, so the export may already be over here; either state shows
    // that it began.
    EXPECT_TRUE (d.isThreadRunning() || d.finished.load());
    EXPECT_FALSE (d.formatChoice.isEnabled()) << "the choices stay as they were while it runs";
    ASSERT_TRUE (waitForExport (d));

    EXPECT_FALSE (d.failed) << d.status;
    // The status joins its parts with middle dots. In order they are the saved name, the length,
    // the loudness, the stems and the playlists.
    const auto parts = juce::StringArray::fromTokens (d.status, u8 ("\xc2\xb7"), "");
    ASSERT_EQ (parts.size(), 5) << d.status;
    EXPECT_EQ (parts[0].trim(), "Saved set.m4a");
    EXPECT_TRUE (parts[1].trim().containsOnly ("0123456789:")) << parts[1];
    // The file's loudness after the gain, normalised by default.
    const auto loudness = parts[2].trim();
    EXPECT_TRUE (loudness.contains (" LUFS, true peak ") && loudness.endsWith (" dBTP")) << loudness;
    // getDoubleValue reads the number at the start and stops at the first character that isn't
    // part of one, so " dBTP" after the peak does no harm.
    const auto saidLufs = loudness.upToFirstOccurrenceOf (" LUFS", false, false).getDoubleValue();
    const auto saidPeak = loudness.fromFirstOccurrenceOf ("peak ", false, false).getDoubleValue();
    EXPECT_NEAR (saidLufs, -14, 0.25) << loudness;
    EXPECT_LE (saidPeak, -1.0) << loudness;
    // The figures are the file's own, as a player decodes it.
    const auto decoded = MixExporter::measureFile (out.file ("set.m4a"));
    ASSERT_TRUE (decoded.has_value());
    EXPECT_NEAR (saidLufs, decoded->lufs, 0.1) << loudness;
    EXPECT_NEAR (saidPeak, decoded->truePeakDb, 0.1) << loudness;
    EXPECT_EQ (parts[3].trim(), "stems of 3 tracks");
    EXPECT_EQ (parts[4].trim(), "rekordbox XML and M3U8 saved");
    EXPECT_EQ (d.cancelButton.getButtonText(), "Done");
    EXPECT_TRUE (d.formatChoice.isEnabled());
    // "set stems" comes first because a space sorts before a dot.
    EXPECT_EQ (filesIn (out.folder()), juce::StringArray ({ "set stems", "set.cue", "set.m3u8", "set.m4a", "set.txt", "set.xml" }));
    EXPECT_EQ (filesIn (out.file ("set stems")), juce::StringArray ({ "02 Track T1", "06 Track T5", "10 Track T9" }));

    // The file manager was asked to show the file; no browser was opened.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return desktop.calls ("dbus-send").size() + desktop.calls ("xdg-open").size() > 0; }, 5000));
    const auto shown = desktop.calls ("dbus-send").joinIntoString ("\n") + desktop.calls ("xdg-open").joinIntoString ("\n");
    EXPECT_TRUE (shown.contains ("set.m4a")) << shown;
    EXPECT_FALSE (shown.contains ("http")) << shown;

    // "set.wav" chosen for AAC never replaces an existing "set.m4a" unasked.
    choice.replace = false;
    const auto before = out.file ("set.m4a").getLastModificationTime();
    // The chooser hands back "set.wav" again, which becomes the "set.m4a" saved above. With
    // replace false, start() must return without a thread and with the file untouched.
    d.start();
    EXPECT_EQ (choice.asked, juce::StringArray (out.file ("set.m4a").getFullPathName()));
    EXPECT_FALSE (d.isThreadRunning());
    EXPECT_EQ (out.file ("set.m4a").getLastModificationTime(), before);
    delete overlay();
}

TEST_F (ExportSheet, UploadHandOffOpensBothPagesAndCopiesTheDescription)
{
    juce::String noDisplay;
    // The clipboard half needs an X display to own a selection and xclip to read it from outside;
    // without either the test is skipped and not failed.
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    if (!testsupport::haveProgram ("xclip"))
        GTEST_SKIP() << "needs xclip (tools/setup installs it)";
    addAudioTrack ("A", 2.0);
    addMix ("Sunday", { "A" });
    auto& d = open();
    d.mixcloudSwitch.setToggleState (true, juce::dontSendNotification);
    d.soundCloudSwitch.setToggleState (true, juce::dontSendNotification);
    testsupport::TempFolder out;
    choice.answer = out.file ("sunday.wav");
    d.start();
    ASSERT_TRUE (waitForExport (d));
    EXPECT_TRUE (d.status.contains ("Mixcloud is open: drag the file in and paste the copied description")) << d.status;
    EXPECT_TRUE (d.status.contains ("SoundCloud is open: drag the file in and paste the copied description")) << d.status;

    // Two separate launches, whose log lines can come in either order, so the addresses are looked
    // up by content. StringArray::contains compares whole lines: the page address has to be the
    // one argument passed.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return desktop.calls ("xdg-open").size() >= 2; }, 5000));
    const auto opened = desktop.calls ("xdg-open");
    EXPECT_TRUE (opened.contains ("https://www.mixcloud.com/upload/")) << opened.joinIntoString ("|");
    EXPECT_TRUE (opened.contains ("https://soundcloud.com/upload")) << opened.joinIntoString ("|");

    // The clipboard answers other programs while the message loop runs.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), ExportDialog::uploadDescription (d.job));
    testsupport::ScopedProcess xclip;
    ASSERT_TRUE (xclip.process.start (juce::StringArray ({ "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING" })));
    // xclip gets its text from this process, which has to pump messages to supply it. Reading the
    // output first would block this thread while xclip waits for it.
    testsupport::pumpUntil ([&] { return !xclip.process.isRunning(); }, 5000);
    EXPECT_EQ (xclip.process.readAllProcessOutput(), ExportDialog::uploadDescription (d.job));
    delete overlay();
}

TEST (ExportSummary, SaysTheLoudnessAfterTheGain)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // Figures are printed to one decimal, so -14.06 reads -14.1. With a target of -14, the -14.9
    // case is 0.9 short and gets no remark, while -16.3 is 2.3 short and gets the sentence about
    // peaks. Infinite negative loudness is silence and prints no numbers.
    struct Case
    {
        double lufs, peakDb;
        bool normalise;
        const char* text;
    } cases[] = {
        { -14.06, -1.0, true, "-14.1 LUFS, true peak -1.0 dBTP" },
        { -14.9, -1.0, true, "-14.9 LUFS, true peak -1.0 dBTP" }, // within 1 LU of the target: nothing more to say
        { -16.3, -1.0, true, "-16.3 LUFS, true peak -1.0 dBTP \xc2\xb7 Kept at -16.3 LUFS so its peaks stay under -1 dBTP." },
        { -19.5, -6.2, false, "-19.5 LUFS, true peak -6.2 dBTP" }, // not normalised: no target to fall short of
        { -inf, -inf, true, "silent" },
    };
    for (const auto& c : cases)
    {
        MixExporter::Result result;
        result.outputLufs = c.lufs;
        result.outputPeakDb = c.peakDb;
        MixExporter::Options options;
        options.normalise = c.normalise;
        options.targetLufs = -14;
        // c.text goes through u8 because one case contains the middle dot.
        EXPECT_EQ (ExportDialog::loudnessSummary (result, options), u8 (c.text));
    }
}

// A track whose audio isn't what the mix takes it to be stops the export
// before anything is written, and the sheet names it: a file gone, another
// (longer) song in its place, a stem of a split track deleted.
TEST_F (ExportSheet, ATrackThatIsntWhatWasAnalysedIsNamedAndNothingIsWritten)
{
    struct Case
    {
        const char* name;
        // Run on the library's own track once its audio is written and it is in the mix, so each
        // case starts from a track that would export and spoils one thing.
        std::function<void (tunelark::Track& b)> change;
        const char* status;
    } cases[] = {
        { "file gone", [] (tunelark::Track& b) { ASSERT_TRUE (juce::File (b.path).deleteFile()); },
          "Can't export: 'Track B' is missing. Relink or remove it." },
        { "a longer song in its place",
          [] (tunelark::Track& b)
          { ASSERT_TRUE (testsupport::writeWav (juce::File (b.path), testsupport::makeSines (44100, 44100 * 7, { 440 }, 0.2f), 44100)); },
          "Can't export: 'Track B' has changed since it was analysed. Re-analyse or remove it." },
        { "the same length, another song",
          [] (tunelark::Track& b)
          {
              // Takes the stamp of the present file as the analysed one, then writes a tone of
              // equal length over it. Size and duration still match, which leaves the modification
              // time as the difference to notice. It is set 3600 * 1000 ms, one hour, ahead, since
              // a rewrite this soon might otherwise carry nearly the same time.
              const juce::File file (b.path);
              const auto analysed = *tunelark::fileStampOf (file);
              b.fileSize = analysed.size;
              b.fileModified = analysed.modified;
              ASSERT_TRUE (testsupport::writeWav (file, testsupport::makeSines (44100, 44100 * 2, { 523 }, 0.2f), 44100));
              ASSERT_TRUE (file.setLastModificationTime (juce::Time (analysed.modified + 3600 * 1000)));
          },
          "Can't export: 'Track B' has changed since it was analysed. Re-analyse or remove it." },
        { "a stem deleted",
          [] (tunelark::Track& b)
          {
              // The status and count make the track one that is split into four stems; a track
              // never split wouldn't miss any. Deleting the drums afterwards leaves the other
              // three in place, so the message has to single out the right one.
              writeStems (b.id);
              b.stemStatus = tunelark::StemStatus::ready;
              b.stemCount = 4;
              ASSERT_TRUE (tunelark::stemFileFor (b.id, tunelark::StemKind::drums).deleteFile());
          },
          "Can't export: 'Track B' is missing its drums stem. Split again or remove it." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case uses the ids "A" and "B" again, so the library is emptied to keep findTrack
        // and the sheet's first mix from meeting those of the case before.
        library().tracks.clear();
        library().mixes.clear();
        addAudioTrack ("A", 2.0);
        addAudioTrack ("B", 2.0);
        addMix ("Set", { "A", "B" });
        c.change (*library().findTrack ("B"));
        auto& d = open();
        testsupport::TempFolder out;
        choice.answer = out.file ("set.wav");
        d.start();
        ASSERT_TRUE (waitForExport (d));
        EXPECT_TRUE (d.failed);
        EXPECT_EQ (d.status, c.status);
        EXPECT_EQ (filesIn (out.folder()), juce::StringArray());
        delete overlay();
        // Stem files lie in a folder found by track id, which clearing the library doesn't touch;
        // left there, they would turn up for a later track "B".
        tunelark::stemFolderFor ("B").deleteRecursively();
    }
}

// What a quit does to a sheet whose export runs (the screens go while the
// message loop no longer runs what the sheet would post): the export stops
// and nothing of it is left, beside the file or in the temporary folder;
// what was there before stays.
TEST_F (ExportSheet, AQuitMidExportLeavesNothingButWhatWasThere)
{
    // Two minutes of audio in all, so that the render is still going when the wait below sees it
    // pass 5 %.
    addAudioTrack ("A", 60.0);
    addAudioTrack ("B", 60.0);
    addMix ("Long", { "A", "B" });
    for (const auto* extension : { "wav", "m4a" })
    {
        SCOPED_TRACE (extension);
        testsupport::TempFolder out, temporary;
        // Temporary files go to a folder made for this pass, so anything found there later came
        // from this export. Declared after temporary, it is destroyed before the folder it names.
        const testsupport::ScopedEnv tmpdir ("TMPDIR", temporary.folder().getFullPathName());
        ASSERT_TRUE (out.file ("older.wav").replaceWithText ("an older export"));
        auto& screen = makeScreen();
        host.setSize (1440, 900);
        host.addAndMakeVisible (screen);
        // The screen sets this callback; calling it opens the sheet the way the editor does, tied
        // to the screen's life.
        ASSERT_TRUE (state->exportMix != nullptr);
        state->exportMix();
        ASSERT_NE (overlay(), nullptr);
        auto& d = dialog();
        d.formatChoice.setSelectedId (juce::String (extension) == "m4a" ? 4 : 1, juce::sendNotificationSync);
        choice.answer = out.file (juce::String ("Netlabel Night.") + extension);
        d.start();
        // Stops the export in the middle of rendering: before that there might be no partial file
        // whose removal could be checked.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return d.progress.load() > 0.05; }, 30000));

        screen.setVisible (false);
        // this-> is needed because the local reference hides the fixture's member, which owns the
        // screen. No messages are pumped between here and the checks, so the thread must be
        // stopped and its files removed within this call.
        this->screen.reset();
        EXPECT_EQ (overlay(), nullptr) << "the sheet went with the screen";
        EXPECT_EQ (filesIn (out.folder()), juce::StringArray ("older.wav"));
        EXPECT_EQ (out.file ("older.wav").loadFileAsString(), "an older export");
        EXPECT_TRUE (temporary.folder().findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty())
            << "a temporary file of the cut-off export is left";
        testsupport::pumpFor (100); // whatever the sheet posted finds it gone
    }
}

TEST_F (ExportSheet, FailuresShowInRed)
{
    addAudioTrack ("A", 3.0);
    addMix ("Set", { "A" });
    auto& d = open();
    testsupport::TempFolder out;
    // An ordinary file in the place of a folder: creating anything beneath it fails, whatever the
    // user's permissions.
    out.file ("a file").replaceWithText ("not a folder");

    // Output under a file.
    choice.answer = out.file ("a file").getChildFile ("set.wav");
    d.start();
    ASSERT_TRUE (waitForExport (d));
    EXPECT_TRUE (d.failed);
    EXPECT_TRUE (d.status.startsWith ("Couldn't")) << d.status;
    EXPECT_EQ (d.cancelButton.getButtonText(), "Cancel");
    EXPECT_TRUE (d.exportButton.isEnabled()) << "the sheet stays usable";

    // A disk that fills up.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Lowers the soft limit alone, so the old value can be put back without privileges. The
    // 3-second WAV can't fit in 100000 bytes: 132300 frames of 3-byte samples are 396900 bytes
    // even for one channel.
    limit.rlim_cur = 100000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
    choice.answer = out.file ("full.wav");
    d.start();
    const auto done = waitForExport (d);
    // The limit and the handler apply to the whole process, so both are restored before any
    // assertion can leave the test.
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);
    ASSERT_TRUE (done);
    EXPECT_TRUE (d.failed);
    EXPECT_TRUE (d.status.startsWith ("Couldn't")) << d.status;
    EXPECT_EQ (filesIn (out.folder()), juce::StringArray ("a file")) << "no partial output or side file";

    // The picture of a failure: the warning in red.
    const auto image = d.createComponentSnapshot (d.getLocalBounds());
    const auto strip = d.statusArea;
    bool red = false;
    for (int x = strip.getX(); x < strip.getX() + 16 && !red; ++x)
        for (int y = strip.getY(); y < strip.getBottom() && !red; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            red = c.getRed() > 200 && c.getGreen() < 90 && c.getBlue() < 90;
        }
    EXPECT_TRUE (red);
    delete overlay();
}

TEST_F (ExportSheet, ATracklistThatCouldntBeSavedIsReported)
{
    addAudioTrack ("A", 2.0);
    addMix ("Set", { "A" });
    auto& d = open();
    testsupport::TempFolder out;
    // A folder already has the cue sheet's name, so that one file can't be written while the audio
    // beside it can.
    out.file ("set.cue").createDirectory(); // nothing can be written there
    choice.answer = out.file ("set.wav");
    d.start();
    ASSERT_TRUE (waitForExport (d));
    EXPECT_FALSE (d.failed) << "the audio is saved";
    EXPECT_TRUE (d.status.startsWith ("Saved set.wav")) << d.status;
    EXPECT_TRUE (d.status.endsWith (u8 (" \xc2\xb7 couldn't save the tracklist"))) << d.status;
    delete overlay();
}

TEST_F (ExportSheet, TheMixDeletedWhileTheChooserIsOpenExportsNothing)
{
    addAudioTrack ("A", 2.0);
    addMix ("Set", { "A" });
    auto& d = open();
    // No answer is set, so the chooser stays open: start() returns with the callback in pending
    // and nothing running.
    d.start();
    ASSERT_TRUE (choice.pending != nullptr);
    library().mixes.clear();
    testsupport::TempFolder out;
    // The mix is looked for again only when the file arrives, so the sheet has to notice here that
    // it has gone. Progress below zero afterwards means it is idle, not stuck in a started state.
    choice.pending (out.file ("set.wav"));
    EXPECT_FALSE (d.isThreadRunning());
    EXPECT_LT (d.progress.load(), 0.0);
    EXPECT_TRUE (filesIn (out.folder()).isEmpty());
    d.refresh();
    EXPECT_FALSE (d.exportButton.isEnabled());
    delete overlay();

    // One track whose entry left the mix while the chooser was open: no file of silence.
    auto& mix = addMix ("Again", { "A" });
    auto& one = open (mix.entries[0].id);
    one.start();
    ASSERT_TRUE (choice.pending != nullptr);
    // This time the mix itself stays, and just the entry the sheet was opened for is missing.
    mix.entries.clear();
    choice.pending (out.file ("one.wav"));
    EXPECT_FALSE (one.isThreadRunning());
    EXPECT_TRUE (filesIn (out.folder()).isEmpty());
    delete overlay();
}

TEST_F (ExportSheet, ClosingMidRenderLeavesNothingBehind)
{
    addAudioTrack ("A", 60.0);
    addAudioTrack ("B", 60.0);
    // Without a track that has stems the sheet hides that row; with them, audio, stems and
    // playlists are all asked for when the export is cut off.
    writeStems ("A");
    addMix ("Long", { "A", "B" });
    auto& d = open();
    d.stemsSwitch.setToggleState (true, juce::dontSendNotification);
    d.playlistsSwitch.setToggleState (true, juce::dontSendNotification);
    d.formatChoice.setSelectedId (3, juce::sendNotificationSync); // FLAC
    testsupport::TempFolder out;
    choice.answer = out.file ("long.flac");
    d.start();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return d.progress.load() > 0.02; }, 30000));
    // Unlike deleting the overlay, close() may leave the sheet up until the render has stopped, so
    // messages are pumped until it has gone.
    d.close();
    testsupport::pumpUntil ([&] { return overlay() == nullptr; }, 30000);
    EXPECT_EQ (overlay(), nullptr);
    EXPECT_TRUE (filesIn (out.folder()).isEmpty()) << filesIn (out.folder()).joinIntoString ("|");
}

TEST_F (ExportSheet, EscapeClosesAndNoKeyGetsThrough)
{
    addTrack ("A", 60);
    addMix ("Set", { "A" });
    open();
    auto* o = overlay();
    // Returning true marks the key as used, so JUCE doesn't offer it to parent components. Space
    // and letters do nothing in the sheet but must not reach the editor's shortcuts.
    EXPECT_TRUE (o->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (o->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (o->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    // Gives a close that was posted time to happen. The assertion that follows also guards o, a
    // plain pointer that would dangle if the sheet had gone.
    testsupport::pumpFor (50);
    ASSERT_NE (overlay(), nullptr) << "Shift+Escape leaves it open";
    EXPECT_TRUE (o->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return overlay() == nullptr; }, 2000));
}

TEST_F (ExportSheet, TheEditorsExportButtonOpensTheSheet)
{
    addTrack ("A", 60);
    addMix ("Set", { "A" });
    auto& screen = makeScreen();
    host.setSize (1440, 900);
    host.addAndMakeVisible (screen);
    ASSERT_TRUE (state->exportMix != nullptr);
    state->exportMix();
    ASSERT_NE (overlay(), nullptr);
    // No entry id: the button exports the whole mix and not a single track.
    EXPECT_TRUE (dialog().entryId.isEmpty());
    EXPECT_EQ (overlay()->getBounds(), host.getLocalBounds());
    delete overlay();
    // Taken out of host before the fixture's pointer destroys it. The callback must be empty
    // afterwards, or a later call would reach into a screen that no longer exists.
    host.removeChildComponent (&screen);
    this->screen.reset();
    EXPECT_TRUE (state->exportMix == nullptr);
}
