#include "library/DownloadsWatcher.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace tunelark;

namespace
{
// A library, its settings and a watched folder, with the watcher driven one
// check at a time (the message loop is never run, so its timer never fires).
struct Watched
{
    explicit Watched (bool enabled = true)
    {
        settings.setValue ("watchFolderEnabled", enabled);
        settings.setValue ("watchFolderPath", downloads.folder().getFullPathName());
        watcher = std::make_unique<DownloadsWatcher> (library, settings);
    }

    juce::File file (const juce::String& name) const { return downloads.file (name); }

    // Adds bytes to a file, as a download in progress does.
    void grow (const juce::String& name, int bytes = 1000) const
    {
        juce::FileOutputStream out (file (name));
        ASSERT_TRUE (out.openedOk());
        for (int i = 0; i < bytes; ++i)
            out.writeByte ((char) i);
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            watcher->timerCallback();
    }

    Track* track (const juce::String& name)
    {
        for (auto& t : library.tracks)
            if (t.path == file (name).getFullPathName())
                return &t;
        return nullptr;
    }

    // Marks a track's analysis finished, as the analysis job would, so that a
    // new analysis shows.
    void analysed (const juce::String& name)
    {
        ASSERT_NE (track (name), nullptr) << name;
        track (name)->analysis = AnalysisState::done;
    }

    // The analysis it had no longer stands: it is pending or running again.
    bool analysisRedone (const juce::String& name)
    {
        auto* t = track (name);
        return t != nullptr && t->analysis != AnalysisState::done;
    }

    ScopedDataFolder data;
    TempFolder downloads;
    Library library;
    juce::PropertySet settings;
    std::unique_ptr<DownloadsWatcher> watcher;
};
} // namespace

TEST (DownloadsWatcher, ImportsANewMusicFileOnceItsSizeHoldsStill)
{
    Watched w (false);
    w.grow ("already there.mp3");
    w.watcher->setEnabled (true);
    ASSERT_TRUE (w.watcher->isWatching());
    w.watcher->stopTimer(); // checks are made by hand here, also while the loop runs below

    struct : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } changes;
    w.watcher->addChangeListener (&changes);
    pumpFor (20);
    changes.count = 0;

    w.grow ("Artist - Title.mp3");
    w.grow ("song.mp3.part");
    w.grow (".hidden.mp3");
    w.grow ("notes.txt");
    ASSERT_TRUE (w.downloads.file ("sub").createDirectory());
    w.grow ("sub/deep.mp3");

    w.tick();
    EXPECT_EQ (w.track ("Artist - Title.mp3"), nullptr) << "its size is known only once";
    w.tick();
    auto* track = w.track ("Artist - Title.mp3");
    ASSERT_NE (track, nullptr) << "the same size twice in a row: imported";
    EXPECT_EQ (track->title, "Title");
    EXPECT_EQ (track->sourceURL, w.file ("Artist - Title.mp3").getFullPathName());
    EXPECT_TRUE (pumpUntil ([&] { return changes.count > 0; }, 5000)) << "screens hear of it";
    w.watcher->removeChangeListener (&changes);

    // A file that was there when watching started is left alone, even when it changes.
    w.grow ("already there.mp3");
    w.tick (3);
    EXPECT_EQ (w.library.tracks.size(), 1u) << "nothing else in the folder is music to import";

    // A file the user already added comes in once, and gets its source.
    w.library.importFiles ({ w.file ("known.flac") }); // not there yet: nothing happens
    w.grow ("known.flac");
    w.library.importFiles ({ w.file ("known.flac") });
    ASSERT_NE (w.track ("known.flac"), nullptr);
    EXPECT_TRUE (w.track ("known.flac")->sourceURL.isEmpty());
    w.tick (2);
    EXPECT_EQ (w.library.tracks.size(), 2u);
    EXPECT_EQ (w.track ("known.flac")->sourceURL, w.file ("known.flac").getFullPathName());
    EXPECT_EQ (w.watcher->recent.joinIntoString ("|"), "known|Title") << "newest first";

    // Saved for the next start.
    ASSERT_TRUE (w.library.flushSaves());
    Library reread;
    reread.load();
    EXPECT_EQ (reread.tracks.size(), 2u);
}

TEST (DownloadsWatcher, AFileThatKeepsChangingIsImportedAtItsFortiethCheckAndAnalysedAgainOnceItStops)
{
    for (const auto growing : { true, false })
    {
        Watched w;
        w.grow ("long.wav", growing ? 1000 : 0);
        for (int check = 1; check < 40; ++check)
        {
            w.tick();
            ASSERT_EQ (w.track ("long.wav"), nullptr) << "check " << check;
            if (growing)
                w.grow ("long.wav");
        }
        w.tick();
        ASSERT_NE (w.track ("long.wav"), nullptr) << "imported anyway at the 40th check";
        if (!growing)
            continue;

        // It goes on growing while the cut-off file is analysed. Analysing
        // it again now would only read another cut-off file.
        const auto started = w.library.analysesRunning;
        for (int i = 0; i < 5; ++i)
        {
            w.grow ("long.wav");
            w.tick();
            EXPECT_EQ (w.library.analysesRunning, started) << "still changing, tick " << i;
        }

        // That analysis ends, and the file stops changing: it is analysed again, whole.
        w.analysed ("long.wav");
        w.tick();
        EXPECT_TRUE (w.analysisRedone ("long.wav"));

        w.analysed ("long.wav");
        w.tick (DownloadsWatcher::followTicks + 2);
        EXPECT_FALSE (w.analysisRedone ("long.wav")) << "once";
    }
}

TEST (DownloadsWatcher, ADownloadThatResumesAfterItsImportLosesItsAnalysisUntilItIsAnalysedAgain)
{
    Watched w;
    w.grow ("paused.mp3");
    w.tick (2);
    ASSERT_NE (w.track ("paused.mp3"), nullptr);
    w.analysed ("paused.mp3");
    w.tick (3);
    EXPECT_FALSE (w.analysisRedone ("paused.mp3"));

    // More of it arrives: the analysis of the cut-off file no longer counts,
    // on disk too, so a start after quitting now analyses it again.
    w.grow ("paused.mp3");
    w.tick();
    EXPECT_EQ (w.track ("paused.mp3")->analysis, AnalysisState::pending);
    ASSERT_TRUE (w.library.flushSaves());
    {
        Library reread;
        reread.load();
        ASSERT_EQ (reread.tracks.size(), 1u);
        EXPECT_EQ (reread.tracks[0].analysis, AnalysisState::pending);
    }
    w.tick();
    EXPECT_TRUE (w.analysisRedone ("paused.mp3"));

    // Rewritten with the same size: the time stamp tells.
    w.analysed ("paused.mp3");
    const auto file = w.file ("paused.mp3");
    ASSERT_TRUE (file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    w.tick();
    EXPECT_TRUE (w.analysisRedone ("paused.mp3"));

    // A file left alone long enough is no longer followed.
    w.tick();
    w.analysed ("paused.mp3");
    w.tick (DownloadsWatcher::followTicks);
    w.grow ("paused.mp3");
    w.tick (2);
    EXPECT_FALSE (w.analysisRedone ("paused.mp3"));
}

TEST (DownloadsWatcher, AFileRemovedWhileWaitingIsNotImported)
{
    Watched w;
    w.grow ("gone.mp3");
    w.tick();
    ASSERT_TRUE (w.file ("gone.mp3").deleteFile());
    w.tick (3);
    EXPECT_TRUE (w.library.tracks.empty());

    // Not remembered as seen: a file of that name later is taken up.
    w.grow ("gone.mp3");
    w.tick (2);
    EXPECT_NE (w.track ("gone.mp3"), nullptr);

    // A file removed after its import is simply no longer followed.
    ASSERT_TRUE (w.file ("gone.mp3").deleteFile());
    w.tick (2);
    EXPECT_EQ (w.library.tracks.size(), 1u);
}

TEST (DownloadsWatcher, RemembersTheNamesItHasSeenUntilItRestarts)
{
    Watched w;
    w.grow ("a.mp3");
    w.tick (2);
    ASSERT_NE (w.track ("a.mp3"), nullptr);

    // Removed from the library and downloaded again under its name: not imported again.
    w.library.removeTracks ({ w.track ("a.mp3")->id });
    ASSERT_TRUE (w.file ("a.mp3").deleteFile());
    w.tick();
    w.grow ("a.mp3", 3000);
    w.tick (3);
    EXPECT_EQ (w.track ("a.mp3"), nullptr);

    // Switching off and on takes whatever is there as seen.
    w.watcher->setEnabled (false);
    EXPECT_FALSE (w.watcher->isWatching());
    EXPECT_FALSE (w.settings.getBoolValue ("watchFolderEnabled", true));
    w.grow ("b.mp3");
    w.watcher->setEnabled (true);
    EXPECT_TRUE (w.settings.getBoolValue ("watchFolderEnabled", false));
    w.tick (3);
    EXPECT_EQ (w.track ("b.mp3"), nullptr);

    // A restart while a.mp3 is gone forgets it.
    ASSERT_TRUE (w.file ("a.mp3").deleteFile());
    w.watcher->setEnabled (true);
    w.grow ("a.mp3");
    w.tick (2);
    EXPECT_NE (w.track ("a.mp3"), nullptr);
}

TEST (DownloadsWatcher, TakesItsFolderAndSwitchFromTheSettings)
{
    const auto defaultFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    ScopedDataFolder data;
    Library library;
    for (const auto* path : { "", "relative/folder" })
    {
        juce::PropertySet settings;
        settings.setValue ("watchFolderPath", path);
        DownloadsWatcher watcher (library, settings);
        EXPECT_EQ (watcher.getFolder(), defaultFolder) << path;
        EXPECT_FALSE (watcher.isWatching()) << "off unless switched on";
    }

    TempFolder other;
    juce::PropertySet settings;
    settings.setValue ("watchFolderEnabled", true);
    settings.setValue ("watchFolderPath", other.file ("not yet").getFullPathName());
    DownloadsWatcher watcher (library, settings);
    EXPECT_EQ (watcher.getFolder(), other.file ("not yet"));
    EXPECT_FALSE (watcher.isWatching()) << "switched on, but the folder doesn't exist";
    EXPECT_TRUE (watcher.isEnabled()) << "the choice stands all the same";

    ASSERT_TRUE (other.file ("not yet").createDirectory());
    EXPECT_FALSE (watcher.isWatching()) << "a folder made later waits for the next switch";
    watcher.setFolder (other.folder());
    EXPECT_FALSE (watcher.isWatching()) << "setting the folder restarts only a running watcher";
    EXPECT_EQ (settings.getValue ("watchFolderPath"), other.folder().getFullPathName());
    watcher.setEnabled (true);
    EXPECT_TRUE (watcher.isWatching());
    watcher.setFolder (other.file ("not yet"));
    EXPECT_TRUE (watcher.isWatching());
}

// Music saved under names another system wrote in its own encoding (an old
// archive unpacked into Downloads) can't be imported: the user is told once,
// in one list for those that came together, with U+FFFD where the bytes
// aren't text; the rest of the folder comes in as ever.
TEST (DownloadsWatcher, NamesThatArentUtf8AreToldOnceAndTheRestComesIn)
{
    Watched w (false);
    std::vector<juce::StringArray> told;
    w.library.onImportLeftOut = [&] (const juce::StringArray& paths) { told.push_back (paths); };
    ASSERT_TRUE (w.downloads.writeBytesNamed ("Already \xe9t\xe9.mp3", "x")); // there before: left alone
    w.watcher->setEnabled (true);
    ASSERT_TRUE (w.watcher->isWatching());
    w.watcher->stopTimer();

    const juce::String replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    // The paths as told: "?" stands for U+FFFD.
    const auto shown = [&] (std::initializer_list<const char*> names)
    {
        juce::StringArray paths;
        for (const auto* name : names)
            paths.add (w.file (juce::String (name).replace ("?", replacement)).getFullPathName());
        return paths;
    };
    // Latin-1 "à " (which the framework's listing reads as the end of the name).
    ASSERT_TRUE (w.downloads.writeBytesNamed ("\xe0 la plage.flac", "x"));
    ASSERT_TRUE (w.downloads.writeBytesNamed ("Caf\xe9 del Mar.mp3", "x"));
    ASSERT_TRUE (w.downloads.writeBytesNamed ("Pochette \xe9t\xe9.jpg", "x")); // not music: nothing to say
    ASSERT_TRUE (w.downloads.writeBytesNamed (".cach\xe9.mp3", "x"));          // hidden: passed over
    w.grow ("Fine.mp3");
    w.tick();
    ASSERT_TRUE (w.downloads.writeBytesNamed ("\x93Quoted\x94 Mix.wav", "x")); // CP1252's quotes, a moment later
    w.tick();
    EXPECT_NE (w.track ("Fine.mp3"), nullptr);
    EXPECT_TRUE (told.empty()) << "more are still arriving";

    w.tick();
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0], shown ({ "Caf? del Mar.mp3", "? la plage.flac", "?Quoted? Mix.wav" })) << told[0].joinIntoString ("\n");
    w.tick (5);
    EXPECT_EQ (told.size(), 1u) << "told once";
    EXPECT_EQ (w.library.tracks.size(), 1u);

    // One that comes later is told of by itself.
    ASSERT_TRUE (w.downloads.writeBytesNamed ("Gr\xfc\xdf Gott.ogg", "x"));
    w.tick (3);
    ASSERT_EQ (told.size(), 2u);
    EXPECT_EQ (told[1], shown ({ "Gr?? Gott.ogg" }));
    EXPECT_EQ (w.library.tracks.size(), 1u);
}
