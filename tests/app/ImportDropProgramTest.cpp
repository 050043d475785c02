// The program itself takes a rekordbox collection dropped on its window by
// another program, as a file manager drops one: every track and every
// playlist comes in exactly once and in order, and the window answers all
// along (another program's drag hovers over it meanwhile, and the program
// answers each of its moves).

#include "interop/RekordboxXml.h"
#include "library/LibraryFile.h"
#include "support/AudioFixtures.h"
#include "support/OtherProgramsDrag.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

using namespace testsupport;

namespace
{
bool haveWhatItNeeds()
{
    return haveProgram ("Xvfb") && haveProgram ("xdotool");
}

juce::String mainWindow (const ScopedDisplay& display)
{
    juce::String found;
    runProgram (display.command ({ "xdotool", "search", "--onlyvisible", "--name", "^Brindlemix$" }), &found, 5000);
    return found.trim().upToFirstOccurrenceOf ("\n", false, false);
}

// What the library file on disk holds now; nothing while it isn't there.
tunelark::LibraryText saved (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    return tunelark::readLibraryText (file.loadFileAsString().toStdString());
}

// The mixes by name, in library order, each as its entries' track paths.
std::vector<std::pair<juce::String, juce::StringArray>> mixesOf (const tunelark::LibraryText& library)
{
    std::map<juce::String, juce::String> pathOf;
    for (const auto& track : library.tracks)
        pathOf.emplace (track.id, track.path);
    std::vector<std::pair<juce::String, juce::StringArray>> mixes;
    for (const auto& mix : library.mixes)
    {
        juce::StringArray paths;
        for (const auto& entry : mix.entries)
            paths.add (pathOf.count (entry.track) > 0 ? pathOf[entry.track] : "(no track " + entry.track + ")");
        mixes.emplace_back (mix.name, paths);
    }
    return mixes;
}
} // namespace

TEST (Program, ADroppedRekordboxCollectionComesInWholeWhileTheWindowAnswers)
{
    if (!haveWhatItNeeds())
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedDataFolder data;
    TempFolder work;

    // A collection of 1,500 files on this computer, named in the XML with
    // 40 that aren't and one named twice; every file its own (hard links of
    // one short clip).
    const auto clip = work.file ("clip.wav");
    ASSERT_TRUE (writeWav (clip, makeSines (44100.0, 4410, { 330.0 }), 44100.0));
    juce::StringArray onDisk, collectionOrder;
    std::vector<tunelark::Interop::RekordboxTrack> entries;
    const auto addEntry = [&] (const juce::String& path)
    {
        tunelark::Interop::RekordboxTrack entry;
        entry.path = path;
        entry.genre = "Genre of " + juce::File (path).getFileNameWithoutExtension();
        entries.push_back (entry);
    };
    for (int i = 0; i < 1540; ++i)
    {
        const auto file = work.file ("Music/Folder " + juce::String (i / 200) + "/Artist " + juce::String (i % 37) + " - Track " +
                                     juce::String (i) + ".wav");
        if (i % 38 != 5)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_EQ (::link (clip.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
            onDisk.add (file.getFullPathName());
            collectionOrder.add (file.getFullPathName());
        }
        addEntry (file.getFullPathName());
        if (i == 700)
            addEntry (onDisk[3]); // named twice: one track
    }
    ASSERT_EQ (onDisk.size(), 1499);

    // Twelve playlists drawn from all over it, the same file now and then
    // twice, files not on this computer among them, and one list with a file
    // of its own that the collection doesn't name; one list names only
    // missing files and makes no mix.
    const auto outsider = work.file ("Elsewhere/Only In A List.wav");
    outsider.getParentDirectory().createDirectory();
    ASSERT_EQ (::link (clip.getFullPathName().toRawUTF8(), outsider.getFullPathName().toRawUTF8()), 0);
    std::vector<tunelark::Interop::RekordboxPlaylist> playlists;
    std::vector<std::pair<juce::String, juce::StringArray>> expectedMixes;
    juce::Random random (122);
    for (int p = 0; p < 12; ++p)
    {
        tunelark::Interop::RekordboxPlaylist list;
        list.name = "Set " + juce::String (p + 1);
        juce::StringArray kept;
        if (p == 7)
        {
            list.paths.add (work.file ("Music/Never There.wav").getFullPathName());
            playlists.push_back (list);
            continue;
        }
        for (int e = 0; e < 60 + 20 * p; ++e)
        {
            const auto& entry = entries[(size_t) random.nextInt ((int) entries.size())];
            list.paths.add (entry.path);
            if (e % 17 == 3)
                list.paths.add (entry.path);
            if (p == 4 && e == 10)
                list.paths.add (outsider.getFullPathName());
        }
        for (const auto& path : list.paths)
            if (juce::File (path).existsAsFile())
                kept.add (path);
        playlists.push_back (list);
        expectedMixes.emplace_back ("rekordbox: " + list.name, kept);
    }
    collectionOrder.add (outsider.getFullPathName()); // brought in by its list, after the collection
    const auto xml = work.file ("rekordbox.xml");
    ASSERT_TRUE (xml.replaceWithText (tunelark::Interop::writeRekordboxXml (entries, playlists)));

    const auto log = work.file ("program.txt"), pidFile = work.file ("program.pid");
    ScopedProcess app;
    ASSERT_TRUE (app.process.start (
        display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_WINDOW=1440x900", "TUNELARK_SCREEN=library",
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + work.file ("no-bus").getFullPathName(), "sh", "-c",
                           "echo $$ > \"$2\"; exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName(),
                           pidFile.getFullPathName() }),
        0));
    OtherProgramsDrag drag (display.displayName());
    ASSERT_TRUE (drag.isConnected());
    juce::String window;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            window = mainWindow (display);
            return (window.isNotEmpty() && drag.reaches (window)) || !app.process.isRunning();
        },
        realTime (60000)));
    ASSERT_TRUE (app.process.isRunning()) << log.loadFileAsString();
    ASSERT_TRUE (drag.drop (window, { xml.getFullPathName() }, 720, 450, realTime (60000))) << log.loadFileAsString();

    // The window is pinged from the drop until its saved library holds the
    // whole collection and every list; a ping that goes unanswered for a
    // minute means the program no longer answers at all.
    const auto libraryJson = data.folder().getChildFile ("library.json");
    const auto allIn = [&]
    {
        const auto library = saved (libraryJson);
        return (int) library.tracks.size() >= collectionOrder.size() && library.mixes.size() >= expectedMixes.size();
    };
    ASSERT_TRUE (drag.startPinging (window, 700, 400, realTime (60000))) << "the window didn't answer after the drop";
    int answered = 1;
    auto lookedAt = juce::Time::getMillisecondCounterHiRes();
    for (auto in = false; !in;)
    {
        ASSERT_TRUE (drag.ping (realTime (60000))) << "unanswered after " << answered << " answers\n" << log.loadFileAsString();
        ++answered;
        if (juce::Time::getMillisecondCounterHiRes() - lookedAt >= 100)
        {
            in = allIn();
            lookedAt = juce::Time::getMillisecondCounterHiRes();
            ASSERT_TRUE (app.process.isRunning()) << log.loadFileAsString();
        }
        juce::Thread::sleep (10);
    }
    drag.stopPinging();

    // Quit while the analysis runs; the file then holds everything once.
    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (signalProgram (pid, SIGTERM), 0);
    ASSERT_TRUE (pumpUntil ([&] { return !app.process.isRunning(); }, realTime (60000))) << log.loadFileAsString();
    EXPECT_EQ (app.process.getExitCode(), 0u) << log.loadFileAsString();

    const auto library = saved (libraryJson);
    juce::StringArray paths;
    for (const auto& track : library.tracks)
        paths.add (track.path);
    EXPECT_EQ (paths, collectionOrder) << "every track once, in the collection's order";
    const auto mixes = mixesOf (library);
    ASSERT_EQ (mixes.size(), expectedMixes.size());
    for (size_t i = 0; i < mixes.size(); ++i)
    {
        EXPECT_EQ (mixes[i].first, expectedMixes[i].first);
        EXPECT_EQ (mixes[i].second, expectedMixes[i].second) << mixes[i].first;
    }
    for (const auto& track : library.tracks)
        if (track.path != outsider.getFullPathName())
        {
            EXPECT_EQ (track.genre, "Genre of " + juce::File (track.path).getFileNameWithoutExtension()) << track.path;
        }
}
