#include "library/Library.h"
#include "library/DataFolder.h"
#include "library/LibraryFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using namespace tunelark;

namespace
{
std::vector<Track> makeTracks (int count, const juce::String& title)
{
    std::vector<Track> tracks ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        auto& t = tracks[(size_t) i];
        t.id = "track-" + juce::String (i);
        t.title = title;
        t.artist = "Artist " + juce::String (i % 40);
        t.path = "/music/" + juce::String (i) + ".mp3";
        t.bpm = 120 + i % 10;
        t.gridAnchors = { { 0, 0.1 }, { 64, 32.1 } };
        t.hotCues[0] = 1.0;
    }
    return tracks;
}

juce::String fileText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

// Files beside library.json: leftover temporaries, damaged copies.
juce::StringArray otherFiles (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (f.getFileName() != "library.json")
            names.add (f.getFileName());
    return names;
}

// What a folder holds, to the byte and the moment.
juce::String folderState (const juce::File& folder)
{
    juce::String state;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        state << f.getFileName() << ' ' << f.getSize() << ' ' << f.getLastModificationTime().toMilliseconds() << '\n';
    return state;
}

void waitForAChange (const juce::File& folder, int timeoutMs)
{
    const auto start = folderState (folder);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (folderState (folder) == start && juce::Time::getMillisecondCounter() < deadline)
        ;
}

// Collects what a failing save tells: the callback's message and standard output.
struct SaveWatch
{
    explicit SaveWatch (Library& library)
    {
        library.onSaveFailed = [this] (const juce::String& message) { messages.add (message); };
    }
    juce::StringArray messages;
};
} // namespace

TEST (LibrarySave, AWriteThatFailsMidwayLeavesTheOldFileAndIsReported)
{
    ScopedDataFolder data;
    Library library;
    library.tracks = makeTracks (3, "old");
    ASSERT_TRUE (library.save());
    const auto before = fileText (libraryFile());

    // A file-size limit makes the disk refuse the new file part-way, as a full
    // disk would; the signal it raises is turned into a plain write error.
    library.tracks = makeTracks (400, "new");
    SaveWatch watch (library);
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    limit.rlim_cur = (rlim_t) before.length() + 4096;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);

    testing::internal::CaptureStdout();
    const auto saved = library.save();
    const auto output = testing::internal::GetCapturedStdout();
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (saved);
    EXPECT_EQ (fileText (libraryFile()), before) << "the old file is untouched";
    EXPECT_TRUE (otherFiles (data.folder()).isEmpty()) << otherFiles (data.folder()).joinIntoString (", ");
    EXPECT_EQ (library.saveError(),
               "Couldn't save the library to " + libraryFile().getFullPathName() + " (is the drive read-only or full?)");
    EXPECT_EQ (watch.messages, juce::StringArray (library.saveError()));
    EXPECT_NE (output.find ("[library] save failed"), std::string::npos) << output;
    EXPECT_EQ (library.tracks.size(), 400u) << "the records in memory stay";

    // With room again the same records save, and the error clears.
    EXPECT_TRUE (library.save());
    EXPECT_TRUE (library.saveError().isEmpty());
    Library reread;
    reread.load();
    EXPECT_EQ (reread.tracks.size(), 400u);
}

TEST (LibrarySave, SavesThatCantBeWrittenAreReported)
{
    struct Row
    {
        const char* what;
        std::function<void (const juce::File& data)> spoil;
    };
    const Row table[]{
        { "the data folder is a file",
          [] (const juce::File& data)
          {
              data.deleteRecursively();
              data.replaceWithText ("in the way");
          } },
        { "library.json is a folder", [] (const juce::File& data) { data.getChildFile ("library.json").createDirectory(); } },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        TempFolder temp;
        const auto folder = temp.file ("data");
        ScopedEnv env ("TUNELARK_DATA", folder.getFullPathName());
        folder.createDirectory();
        row.spoil (folder);

        Library library;
        library.tracks = makeTracks (2, "x");
        SaveWatch watch (library);
        testing::internal::CaptureStdout();
        EXPECT_FALSE (library.save());
        const auto output = testing::internal::GetCapturedStdout();
        EXPECT_FALSE (library.saveError().isEmpty());
        EXPECT_EQ (watch.messages.size(), 1);
        EXPECT_NE (output.find ("[library] save failed"), std::string::npos);
        if (folder.isDirectory())
        {
            EXPECT_TRUE (otherFiles (folder).isEmpty()) << "no temporary file is left";
        }
    }
}

namespace
{
// A file-size limit for the scope, its signal ignored as the program ignores
// it, so that a write past it fails as a full disk's does.
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes) : oldHandler (std::signal (SIGXFSZ, SIG_IGN))
    {
        getrlimit (RLIMIT_FSIZE, &oldLimit);
        auto limit = oldLimit;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &oldLimit);
        std::signal (SIGXFSZ, oldHandler);
    }
    rlimit oldLimit{};
    void (*oldHandler) (int);
};

// Each way a drive refuses a save, for a while: a full one (a file-size limit
// stands in for it), one pulled out (the data folder gone, a file where it
// was) and library.json made something a save can't replace.
struct Refusal
{
    const char* what;
    std::function<std::shared_ptr<void> (const juce::File& data)> refuse; // refuses until the result goes
};

const Refusal refusals[]{
    { "a full drive", [] (const juce::File&) { return std::make_shared<ScopedFileSizeLimit> ((rlim_t) libraryFile().getSize() + 4096); } },
    { "a pulled drive",
      [] (const juce::File& data)
      {
          const auto aside = data.getSiblingFile (data.getFileName() + "-away");
          data.moveFileTo (aside);
          data.replaceWithText ("not a folder");
          return std::shared_ptr<void> (nullptr,
                                        [data, aside] (void*)
                                        {
                                            data.deleteFile();
                                            aside.moveFileTo (data);
                                        });
      } },
    { "library.json in the way",
      [] (const juce::File&)
      {
          const auto file = libraryFile();
          const auto aside = file.getSiblingFile ("aside.json");
          file.moveFileTo (aside);
          file.createDirectory();
          return std::shared_ptr<void> (nullptr,
                                        [file, aside] (void*)
                                        {
                                            file.deleteRecursively();
                                            aside.moveFileTo (file);
                                        });
      } },
};

int savedTrackCount()
{
    Library reread;
    reread.load();
    return (int) reread.tracks.size();
}
} // namespace

// A save that fails keeps the records in memory and is tried again: on a
// timer while it keeps failing (quietly: the user was told once), at the next
// change, and at the last flush, so that whatever changed while the drive
// refused reaches the file once it takes writes again.
TEST (LibrarySave, AFailedSaveIsTriedAgainUntilItWorks)
{
    enum class Then
    {
        waitForTheTimer,
        changeSomething,
        flushAtTheEnd
    };
    for (const auto& refusal : refusals)
        for (const auto then : { Then::waitForTheTimer, Then::changeSomething, Then::flushAtTheEnd })
        {
            SCOPED_TRACE (std::string (refusal.what) + ", then " + std::to_string ((int) then));
            ScopedDataFolder data;
            auto library = std::make_unique<Library>();
            library->saveRetryMs = then == Then::waitForTheTimer ? 50 : 60000;
            library->tracks = makeTracks (2, "old");
            ASSERT_TRUE (library->save());
            SaveWatch watch (*library);

            testing::internal::CaptureStdout();
            {
                const auto refused = refusal.refuse (data.folder());
                library->tracks = makeTracks (400, "new");
                library->saveInBackground();
                ASSERT_TRUE (pumpUntil ([&] { return watch.messages.size() == 1; }, 10000));
                EXPECT_FALSE (library->saveError().isEmpty());
                if (then == Then::waitForTheTimer)
                {
                    pumpFor (400); // several retries, all failing
                    EXPECT_EQ (watch.messages.size(), 1) << "told once, not at every retry";
                }
            }
            switch (then)
            {
                case Then::waitForTheTimer: EXPECT_TRUE (pumpUntil ([&] { return library->saveError().isEmpty(); }, 10000)); break;
                case Then::changeSomething:
                    library->tracks[0].title = "edited";
                    library->saveInBackground();
                    EXPECT_TRUE (pumpUntil ([&] { return library->saveError().isEmpty(); }, 10000));
                    break;
                case Then::flushAtTheEnd: library.reset(); break;
            }
            const auto output = testing::internal::GetCapturedStdout();
            EXPECT_EQ (savedTrackCount(), 400) << output;
            EXPECT_EQ (watch.messages.size(), 1);
        }
}

TEST (LibrarySave, AProcessKilledWhileSavingLeavesAWholeFile)
{
    ScopedDataFolder data;
    constexpr int baseCount = 1500;
    Library library;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    library.tracks = makeTracks (baseCount, "start");
    ASSERT_TRUE (library.save());
    // The random kills are spread over a few saves' time, however fast this build saves.
    const auto saveMs = juce::Time::getMillisecondCounterHiRes() - started;

    // Every save writes a library that vouches for itself: all titles name the
    // save, and the number of tracks follows from it.
    const auto countFor = [] (int save) { return baseCount + (save % 7) * 10; };
    juce::Random random (42);
    int newestSeen = 0;
    for (int round = 0; round < 12; ++round)
    {
        const auto child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;
            for (int save = 1; juce::Time::getMillisecondCounter() < deadline; ++save)
            {
                library.tracks = makeTracks (countFor (save), juce::String (round * 100000 + save));
                library.save();
            }
            _exit (0);
        }

        // Half the kills land at a random moment, half the instant the folder
        // shows a write under way, so some surely hit the file mid-write.
        if (round % 2 == 0)
            juce::Thread::sleep (juce::jmax (30, (int) (saveMs * (0.5 + 4 * random.nextDouble()))));
        else
            waitForAChange (data.folder(), 5000);
        ASSERT_EQ (kill (child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFSIGNALED (status)) << "the child was still saving when it was killed";

        juce::var parsed;
        const auto text = fileText (libraryFile());
        ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk()) << "round " << round;
        const auto* tracks = parsed["tracks"].getArray();
        ASSERT_NE (tracks, nullptr);
        const auto title = tracks->getFirst()["title"].toString();
        for (const auto& t : *tracks)
            ASSERT_EQ (t["title"].toString(), title);
        if (title != "start")
        {
            const auto save = title.getIntValue() % 100000;
            EXPECT_EQ (tracks->size(), countFor (save));
            newestSeen = std::max (newestSeen, title.getIntValue());
        }
    }
    EXPECT_GT (newestSeen, 0) << "some saves finished before the kills";

    // Temporaries left by the killed saves don't get in the way of the next start.
    Library reread;
    reread.load();
    EXPECT_TRUE (reread.loadNotice().isEmpty());
    EXPECT_GE (reread.tracks.size(), (size_t) baseCount);
}

TEST (LibraryLoad, ADamagedFileIsKeptAndReported)
{
    struct Row
    {
        const char* what;
        std::function<juce::String (const juce::String& goodText)> damage;
        size_t tracks, mixes;
        juce::String notice; // with %NAME% for the kept file's name
        const char* keptAs = "library (damaged ";
    };
    const Row table[]{
        { "cut off in the third track", [] (const juce::String& good) { return good.substring (0, good.indexOf ("track-2") + 3); }, 2, 0,
          "The library file was damaged. It was kept as \"%NAME%\" in the data folder, and the 2 tracks and 0 mixes that "
          "could still be read were loaded." },
        { "one track spoilt", [] (const juce::String& good) { return good.replaceFirstOccurrenceOf ("\"title\":", "\"title\""); }, 2, 1,
          "The library file was damaged. It was kept as \"%NAME%\" in the data folder, and the 2 tracks and 1 mix that "
          "could still be read were loaded." },
        { "not JSON", [] (const juce::String&) { return juce::String ("\x01\x02 binary rubbish"); }, 0, 0,
          "The library file was damaged and nothing in it could be read. It was kept as \"%NAME%\" in the data folder." },
        // Valid JSON of a shape this program doesn't write is no empty library.
        { "tracks an object",
          [] (const juce::String&)
          { return juce::String (R"({"version": 1, "tracks": {"a": {"id": "a"}, "b": {"id": "b"}}, "mixes": []})"); },
          0, 0, "The library file was damaged and nothing in it could be read. It was kept as \"%NAME%\" in the data folder." },
        { "mixes a text",
          [] (const juce::String& good) { return good.replaceFirstOccurrenceOf ("\"mixes\": [", "\"mixes\": \"none\", \"x\": ["); }, 3, 0,
          "The library file was damaged. It was kept as \"%NAME%\" in the data folder, and the 3 tracks and 0 mixes that "
          "could still be read were loaded." },
        // Not damaged: whole, only not understood here.
        { "a newer version", [] (const juce::String& good) { return good.replaceFirstOccurrenceOf ("\"version\": 1", "\"version\": 2"); },
          3, 1,
          "The library file was written by a newer version of Brindlemix, which this version can't fully read. It was set aside "
          "unchanged as \"%NAME%\" in the data folder, and the 3 tracks and 1 mix this version could read were loaded.",
          "library (from a newer version " },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        ScopedDataFolder data;
        {
            Library library;
            library.tracks = makeTracks (3, "t");
            library.mixes.resize (1);
            library.mixes[0].id = "mix";
            ASSERT_TRUE (library.save());
        }
        const auto damaged = row.damage (fileText (libraryFile()));
        ASSERT_NE (damaged, fileText (libraryFile()));
        libraryFile().replaceWithText (damaged, false, false, nullptr);

        Library library;
        testing::internal::CaptureStdout();
        library.load();
        const auto output = testing::internal::GetCapturedStdout();
        EXPECT_EQ (library.tracks.size(), row.tracks);
        EXPECT_EQ (library.mixes.size(), row.mixes);

        // The damaged file is kept whole under a dated name and named to the user.
        const auto others = otherFiles (data.folder());
        ASSERT_EQ (others.size(), 1) << others.joinIntoString (", ");
        EXPECT_TRUE (others[0].startsWith (row.keptAs)) << others[0];
        EXPECT_EQ (fileText (data.folder().getChildFile (others[0])), damaged);
        EXPECT_EQ (library.loadNotice(), row.notice.replace ("%NAME%", others[0]));
        EXPECT_NE (output.find ("[library]"), std::string::npos);

        // What was recovered is already a whole file again: the next start is quiet.
        Library next;
        next.load();
        EXPECT_TRUE (next.loadNotice().isEmpty());
        EXPECT_EQ (next.tracks.size(), row.tracks);
        EXPECT_EQ (next.mixes.size(), row.mixes);
    }
}

// A track whose analysis was under way when the program ended (its reader
// crashed it, say) is failed with the reason at the next start, not analysed
// again until the user asks; another running program's analyses are its own.
TEST (LibraryLoad, AnAnalysisCutOffByTheProgramsEndIsNotTriedAgainOnItsOwn)
{
    ScopedDataFolder data;
    {
        Library library;
        library.tracks = makeTracks (3, "t");
        for (auto& t : library.tracks)
            t.analysis = AnalysisState::pending;
        library.tracks[2].analysis = AnalysisState::done;
        ASSERT_TRUE (library.save());
    }
    // What a process that died while analysing track-0 and track-2 left.
    const auto left = data.folder().getChildFile ("Analysing 4194999-1.txt");
    ASSERT_TRUE (left.replaceWithText ("track-0\ntrack-2\n"));
    // And a running program analysing track-1 right now.
    AnalysisJournal running (data.folder());
    running.begin ("track-1");

    {
        Library library;
        testing::internal::CaptureStdout();
        library.load();
        const auto output = testing::internal::GetCapturedStdout();
        ASSERT_EQ (library.tracks.size(), 3u);
        EXPECT_EQ (library.tracks[0].analysis, AnalysisState::failed);
        EXPECT_TRUE (library.tracks[0].analysisProblem.contains ("Re-analyse")) << library.tracks[0].analysisProblem;
        EXPECT_NE (output.find ("\"t\" (/music/0.mp3) was being analysed when the program ended"), std::string::npos) << output;
        EXPECT_EQ (library.tracks[1].analysis, AnalysisState::pending);
        EXPECT_EQ (library.tracks[2].analysis, AnalysisState::done) << "a finished analysis stands";
        EXPECT_TRUE (library.tracks[2].analysisProblem.isEmpty());
        EXPECT_FALSE (left.exists());
        EXPECT_EQ (data.folder().findChildFiles (juce::File::findFiles, false, "Analysing *.txt").size(), 1);
    }

    // Stored: the next start shows the same, and asking again clears it.
    Library next;
    next.load();
    EXPECT_EQ (next.tracks[0].analysis, AnalysisState::failed);
    EXPECT_FALSE (next.tracks[0].analysisProblem.isEmpty());
    next.reanalyse ("track-0");
    EXPECT_TRUE (next.tracks[0].analysisProblem.isEmpty());
}

// A temporary copy of library.json that no save holds is what a crash left,
// however young; one a save holds is another instance's, being written.
TEST (LibraryLoad, TemporaryCopiesAreTidiedByWhetherASaveHoldsThem)
{
    ScopedDataFolder data;
    const auto left = data.folder().getChildFile ("library_temp1a2b3c.json");
    const auto writing = data.folder().getChildFile ("library_temp4d5e6f.json");
    ASSERT_TRUE (left.replaceWithText ("{\"version\": 1, \"tra"));
    const auto held = holdTemporaryFile (writing);
    ASSERT_GE (held, 0);
    EXPECT_EQ (removeUnheldTemporaryFiles (libraryFile()), 1);
    EXPECT_FALSE (left.exists());
    EXPECT_TRUE (writing.exists());
    ::close (held);
    EXPECT_EQ (removeUnheldTemporaryFiles (libraryFile()), 1);
    EXPECT_FALSE (writing.exists());
}

// Numbers of more digits than the framework's reader holds are read as the
// largest they may be, the same by either reader, never wrapped.
TEST (LibraryLoad, NumbersTooLongToHoldAreHeldAtTheirLargest)
{
    const std::string text = R"({"version": 1, "tracks": [{"id": "a", "duration": 123456789012345678901, "year": 99999999999999999999,
                              "firstBeat": 1e99999999999, "rating": -12345678901234567890, "energy": 1e-99999999999}]})";
    for (const auto& read : { readLibraryText (text), readLibraryTextByFramework (text) })
    {
        ASSERT_EQ (read.tracks.size(), 1u);
        const auto& t = read.tracks[0];
        EXPECT_GT (t.duration, 1e17);
        EXPECT_EQ (t.rating, 0);
        EXPECT_EQ (t.year, std::numeric_limits<int>::max());
        EXPECT_EQ (t.firstBeat, 0.0) << "a number beyond a double's range is no number: read as missing";
        EXPECT_EQ (t.energy, 0.0);
        EXPECT_FALSE (read.damaged);
    }
}

TEST (LibraryLoad, NumbersThatArentFiniteReadAsMissing)
{
    const std::string text = R"({"version": 1, "tracks": [{"id": "a", "duration": 1e400, "bpm": -1e400, "energy": 1e400,
                              "cuePoint": 1e400, "hotCues": [1e400, 2], "gridAnchors": [[0, 1e400], [4, 2]]}]})";
    for (const auto& read : { readLibraryText (text), readLibraryTextByFramework (text) })
    {
        ASSERT_EQ (read.tracks.size(), 1u);
        const auto& t = read.tracks[0];
        EXPECT_EQ (t.duration, 0.0);
        EXPECT_EQ (formatDuration (t.duration), "0:00");
        EXPECT_FALSE (t.bpm.has_value());
        EXPECT_EQ (t.energy, 0.5);
        EXPECT_FALSE (t.cuePoint.has_value());
        EXPECT_FALSE (t.hotCues[0].has_value());
        EXPECT_EQ (t.hotCues[1], 2.0);
        ASSERT_EQ (t.gridAnchors.size(), 1u);
    }
}

TEST (LibraryLoad, ANewerVersionsFileIsSetAsideUnchangedAndSaidSo)
{
    ScopedDataFolder data;
    const juce::String text = R"({"version": 7, "tracks": [{"id": "a", "title": "Kept"}], "mixes": []})";
    ASSERT_TRUE (libraryFile().replaceWithText (text));
    Library library;
    library.load();
    EXPECT_TRUE (library.loadNotice().contains ("written by a newer version of Brindlemix")) << library.loadNotice();
    EXPECT_TRUE (library.loadNotice().contains ("set aside unchanged")) << library.loadNotice();
    EXPECT_FALSE (library.loadNotice().contains ("damaged")) << library.loadNotice();
    bool keptWhole = false;
    for (const auto& f : data.folder().findChildFiles (juce::File::findFiles, false, "library (*"))
        keptWhole = keptWhole || f.loadFileAsString() == text;
    EXPECT_TRUE (keptWhole);
}

TEST (LibraryLoad, AMissingOrEmptyFileIsAnEmptyLibraryWithoutANotice)
{
    ScopedDataFolder data;
    for (const char* text : { (const char*) nullptr, "", "  \r\n" })
    {
        libraryFile().deleteFile();
        if (text != nullptr)
            libraryFile().replaceWithText (text);
        Library library;
        library.load();
        EXPECT_TRUE (library.tracks.empty());
        EXPECT_TRUE (library.loadNotice().isEmpty());
        EXPECT_TRUE (otherFiles (data.folder()).isEmpty());
    }
}

TEST (LibraryLoad, TrackIdsThatCantNameAFileGetFreshOnesAndMixesFollow)
{
    ScopedDataFolder data;
    libraryFile().replaceWithText (R"({
        "version": 1,
        "tracks": [
            {"id": "../../outside", "title": "a", "path": "/m/a.mp3"},
            {"id": "good-id", "title": "b", "path": "/m/b.mp3"},
            {"id": "x/y", "title": "c", "path": "/m/c.mp3"},
            {"id": "../../outside", "title": "d", "path": "/m/d.mp3"},
            {"title": "no id", "path": "/m/e.mp3"}
        ],
        "mixes": [{"id": "m", "entries": [{"id": "1", "track": "x/y"}, {"id": "2", "track": "../../outside"},
                                          {"id": "3", "track": "good-id"}, {"id": "4", "track": "gone"}]}]
    })");

    Library library;
    library.load();
    ASSERT_EQ (library.tracks.size(), 5u);
    for (const auto& t : library.tracks)
    {
        EXPECT_TRUE (isSafeFileNameComponent (t.id)) << t.id;
        EXPECT_TRUE (waveformFile (t.id).isAChildOf (data.folder()));
    }
    const auto& tracks = library.tracks;
    EXPECT_EQ (tracks[1].id, "good-id");
    EXPECT_EQ (tracks[0].id.length(), 36);
    EXPECT_EQ (tracks[0].id, tracks[0].id.toUpperCase());
    EXPECT_EQ (tracks[3].id, tracks[0].id) << "tracks that shared an id still do";
    EXPECT_NE (tracks[2].id, tracks[0].id);
    EXPECT_NE (tracks[4].id, tracks[0].id);

    const auto& entries = library.mixes[0].entries;
    EXPECT_EQ (entries[0].track, tracks[2].id);
    EXPECT_EQ (entries[1].track, tracks[0].id);
    EXPECT_EQ (entries[2].track, "good-id");
    EXPECT_EQ (entries[3].track, "gone");

    // The new ids are saved at once, so they stay the same from now on.
    Library next;
    next.load();
    ASSERT_EQ (next.tracks.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (next.tracks[i].id, tracks[i].id);
    EXPECT_EQ (next.mixes[0].entries[1].track, tracks[0].id);
}

// findTrack answers from an index by id: whatever happens to the list, it
// must give what a search from the front would.
TEST (Library, FindsTracksThroughEveryChangeOfTheList)
{
    ScopedDataFolder data;
    TempFolder music;
    ASSERT_TRUE (music.file ("new.wav").replaceWithText ("not really audio"));

    Library library;
    library.tracks = makeTracks (6, "t");
    library.tracks[4].id = "track-1"; // two tracks with one id: the first counts

    const auto expectFound = [&library] (const char* step)
    {
        juce::StringArray ids{ "nope", "renamed", "track-0", "track-5" };
        for (const auto& t : library.tracks)
            ids.addIfNotAlreadyThere (t.id);
        for (const auto& id : ids)
        {
            const Track* first = nullptr;
            for (const auto& t : library.tracks)
                if (t.id == id)
                {
                    first = &t;
                    break;
                }
            EXPECT_EQ (library.findTrack (id), first) << step << ": " << id;
        }
    };

    const std::pair<const char*, std::function<void()>> steps[]{
        { "made", [] {} },
        { "renamed in place", [&] { library.tracks[2].id = "renamed"; } },
        { "renamed back", [&] { library.tracks[2].id = "track-2"; } },
        { "removed",
          [&] {
              library.removeTracks ({ "track-0", "track-3" });
          } },
        { "imported", [&] { library.importFiles ({ music.file ("new.wav") }); } },
        { "added at the end, one with an id already there",
          [&]
          {
              auto more = makeTracks (3, "end");
              more[0].id = "end-0";
              more[1].id = library.tracks[1].id;
              more[2].id = "end-2";
              library.tracks.insert (library.tracks.end(), more.begin(), more.end());
          } },
        { "one removed and two added at the end",
          [&]
          {
              library.tracks.erase (library.tracks.begin() + 1);
              auto more = makeTracks (2, "tail");
              more[0].id = "tail-0";
              more[1].id = "tail-1";
              library.tracks.insert (library.tracks.end(), more.begin(), more.end());
          } },
        { "inserted at the front", [&] { library.tracks.insert (library.tracks.begin(), makeTracks (1, "front")[0]); } },
        { "replaced by an older copy of the same length", [&] { library.tracks = makeTracks ((int) library.tracks.size(), "old"); } },
        { "emptied", [&] { library.tracks.clear(); } },
    };
    for (const auto& [step, change] : steps)
    {
        expectFound (step); // the index is made or checked here
        change();
        expectFound (step);
    }
}

TEST (Library, FindsRecordsAndIndexesPaths)
{
    Library library;
    library.tracks = makeTracks (3, "t");
    library.tracks[2].path = library.tracks[0].path; // a later track with the same file wins
    library.mixes.resize (2);
    library.mixes[1].id = "second";

    EXPECT_EQ (library.findTrack ("track-1"), &library.tracks[1]);
    EXPECT_EQ (library.findTrack ("nope"), nullptr);
    EXPECT_EQ (library.findMix ("second"), &library.mixes[1]);

    library.rebuildPathIndex();
    EXPECT_EQ (pathindex::lookup (juce::File ("/music/0.mp3")), juce::String ("track-2"));
    EXPECT_EQ (pathindex::lookup (juce::File ("/music/1.mp3")), juce::String ("track-1"));
}
