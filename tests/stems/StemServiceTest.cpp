// The stem service around the split itself: what gets queued and in which
// order, cancelling, removed tracks, the start-up check against the disk,
// the stem lookup, the demonstration and shutting down mid-split. Splits are
// held open on the worker so the test decides when one ends.

#include "stems/StemFilesLookup.h"
#include "stems/StemFolders.h"
#include "stems/StemsFixture.h"

#include <thread>

using namespace stemstest;
using testsupport::pumpUntil;
using testsupport::SplitHold;

namespace
{
// Groups the three stem fields so that one EXPECT_EQ covers them all and a failure shows the whole
// state. Progress is compared exactly, which works because the expected values here are 0.0 and
// 1.0, both stored without rounding.
struct TrackState
{
    StemStatus status;
    double progress;
    int count;
    bool operator== (const TrackState& o) const { return status == o.status && progress == o.progress && count == o.count; }
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of TrackState. Without it a mismatch would be printed as raw bytes.
std::ostream& operator<< (std::ostream& out, const TrackState& s)
{
    return out << "{status " << (int) s.status << ", progress " << s.progress << ", count " << s.count << "}";
}

// Copies the values out, so a state taken earlier doesn't follow later changes to the track.
TrackState stateOf (const tunelark::Track& t)
{
    return { t.stemStatus, t.stemProgress, t.stemCount };
}
} // namespace

TEST_F (StemsTest, TheWorkerTakesTracksInTheOrderTheyWereAskedFor)
{
    add ("A");
    add ("B");
    add ("C");
    start();
    // The hold has to be in place before the first split call, or the worker could run a track
    // before the test has control of it.
    SplitHold hold (*service);

    service->split ({ "A", "B" }, 6, false);
    // Waiting here puts A on the worker with B still queued, so C joins a queue that is already in
    // use. It has to come after B, not merely after the running track.
    ASSERT_TRUE (hold.waitForStarts (1, 5000));
    service->split ({ "C" }, 4, false);
    // After the release the held split ends and the two queued ones follow without being released
    // one by one, so three starts are expected in all.
    hold.release();
    ASSERT_TRUE (hold.waitForStarts (3, 5000));

    EXPECT_EQ (hold.started(), juce::StringArray ({ "A", "B", "C" }));
    // The count belongs to the queued track and not to the service: A and B keep the 6 of their
    // call although C was asked for with 4 before B began.
    EXPECT_EQ (hold.counts(), juce::Array<int> ({ 6, 6, 4 }));
    EXPECT_EQ (hold.files()[2], models.file ("C.wav").getFullPathName()) << "the file recorded when it was queued";

    // The split's end returns each track to what its files say (none here).
    ASSERT_TRUE (pumpUntil ([&] { return service->queueState().current.isEmpty() && track ("C").stemStatus == StemStatus::notSplit; }, 5000));
    for (auto* id : { "A", "B", "C" })
        EXPECT_EQ (stateOf (track (id)), (TrackState{ StemStatus::notSplit, 0.0, 0 })) << id;
}

TEST_F (StemsTest, WhatASplitQueues)
{
    // The track's status, count and files agree from the outset, so start() finds nothing to
    // correct or save. The check further down that no library file exists depends on this.
    add ("ready", StemStatus::ready).stemCount = 4;
    writeStems ("ready", 4);
    add ("current");
    add ("queued");
    add ("fresh");
    start();
    SplitHold hold (*service);
    ChangeCounter changes (library);

    // Held on the worker through all the steps below, so that nothing leaves the queue while its
    // length is being compared.
    service->split ({ "current" }, 6, false);
    ASSERT_TRUE (hold.waitForStarts (1, 5000));
    service->split ({ "queued" }, 6, false);

    // The steps run against one service and build on each other: each queuedAfter holds what the
    // earlier steps left plus what this one adds. A step moved or inserted changes the lists of
    // those after it.
    const struct
    {
        const char* what;
        juce::StringArray ids;
        int count;
        bool again;
        juce::StringArray queuedAfter; // ids now waiting, by their counts below
    } steps[]{
        { "a ready track is left alone", { "ready" }, 4, false, { "queued" } },
        { "unless asked again", { "ready" }, 4, true, { "queued", "ready" } },
        { "the track being split stays as it is", { "current" }, 4, true, { "queued", "ready" } },
        { "a waiting track keeps its place and first count", { "queued" }, 4, true, { "queued", "ready" } },
        { "an id twice in one call comes in once; unknown ids are passed over", { "fresh", "nobody", "fresh" }, 4, false,
          { "queued", "ready", "fresh" } },
    };
    for (const auto& step : steps)
    {
        service->split (step.ids, step.count, step.again);
        // The track on the worker isn't counted as waiting. After the first step the answer is 1,
        // for "queued", while "current" is being split.
        EXPECT_EQ (service->queueState().waiting, step.queuedAfter.size()) << step.what;
        // The size and the membership together fix which ids wait but not their order. The order
        // is checked at the end, by what the worker started.
        for (const auto& id : step.queuedAfter)
            EXPECT_TRUE (service->isSplitting (id)) << step.what << ": " << id;
    }

    EXPECT_EQ (service->currentTrackId(), "current");
    EXPECT_EQ (service->queueState().current, "current");
    EXPECT_EQ (service->stemCountFor ("current"), 6);
    EXPECT_EQ (service->stemCountFor ("queued"), 6) << "the first count stays";
    // The first step asked for this track with 4 but queued nothing, so this 4 comes from the
    // second step, which asked again.
    EXPECT_EQ (service->stemCountFor ("ready"), 4);
    EXPECT_EQ (service->stemCountFor ("nobody"), 0);
    EXPECT_FALSE (service->isSplitting ("nobody"));
    EXPECT_FALSE (service->isSplitting (""));
    EXPECT_EQ (stateOf (track ("ready")), (TrackState{ StemStatus::splitting, 0.0, 4 }));
    // Change messages are delivered by the message loop and not inside split(), so the count can't
    // rise until the loop is pumped.
    EXPECT_TRUE (pumpUntil ([&] { return changes.count > 0; }, 1000));
    EXPECT_FALSE (tunelark::libraryFile().exists()) << "the splitting state is never saved";

    // Idle once every split has ended.
    hold.release();
    ASSERT_TRUE (hold.waitForStarts (4, 5000));
    // Confirms the queue order that the steps couldn't see: "queued" kept its place ahead of
    // "ready" though it was asked for again later.
    EXPECT_EQ (hold.started(), juce::StringArray ({ "current", "queued", "ready", "fresh" }));
    ASSERT_TRUE (pumpUntil ([&] { return service->currentTrackId().isEmpty(); }, 5000));
    // The count is known just while a track is queued or being split; afterwards it reads 0, the
    // same as for an unknown id.
    EXPECT_EQ (service->stemCountFor ("current"), 0);
}

TEST_F (StemsTest, WithoutTheModelNothingIsQueuedAndTheMessageSaysWhereItGoes)
{
    add ("A");
    start();
    const auto dataModels = data.folder().getChildFile ("Models").getFullPathName();
    // Words a DJ can act on: no developer's command.
    const juce::String readme = " The model doesn't come with Brindlemix; the \"Stem models\" section of its README says where to get it.";
    // Each row takes away one model and gives the full message. In the last row the variable names
    // elsewhere/mine.onnx, and both the file name and the folder in the text come from that path
    // instead of the defaults.
    const struct
    {
        const char* variable; // cleared, or pointed at a missing file
        const char* missingFile;
        int count;
        juce::String message;
    } cases[]{
        { "TUNELARK_STEM_MODEL", nullptr, 4,
          "Splitting needs the stem separation model, which isn't installed. Copy the model file htdemucs.onnx into the folder " +
              dataModels + ", then split the track again." + readme },
        { "TUNELARK_STEM_MODEL_6S", nullptr, 6,
          "Six stems need the 6-stem separation model, which isn't installed. Copy the model file htdemucs_6s.onnx into the folder " +
              dataModels + ", then split the track again." + readme + " Or choose 4 stems in Settings > General > Stem separation." },
        { "TUNELARK_STEM_MODEL", "elsewhere/mine.onnx", 4,
          "Splitting needs the stem separation model, which isn't installed. Copy the model file mine.onnx into the folder " +
              models.file ("elsewhere").getFullPathName() + ", then split the track again." + readme },
    };
    // A refused split opens a message box, so the loop can't run without a display.
    if (!openDisplay())
        GTEST_SKIP() << "needs Xvfb (tools/setup installs it)";
    for (const auto& c : cases)
    {
        // Lives for one pass of the loop. The split into 4 that is accepted at the end relies on
        // the model variable being back to its earlier value by then.
        testsupport::ScopedEnv env (c.variable, c.missingFile != nullptr ? models.file (c.missingFile).getFullPathName() : juce::String());
        // The same text is expected from checkModel and, below, from the box, so the two can't
        // drift apart.
        EXPECT_EQ (StemService::checkModel (c.count), c.message);

        service->split ({ "A" }, c.count, true);
        EXPECT_FALSE (service->isSplitting ("A"));
        EXPECT_EQ (track ("A").stemStatus, StemStatus::notSplit);
        EXPECT_EQ (takeStemBoxes (1), juce::StringArray (c.message));
    }

    // The other model's absence doesn't matter.
    testsupport::ScopedEnv noSix ("TUNELARK_STEM_MODEL_6S", {});
    // Keeps the accepted split on hold in place of running it on the model.
    SplitHold hold (*service);
    service->split ({ "A" }, 4, false);
    EXPECT_TRUE (service->isSplitting ("A"));
}

// Covers both kinds of cancel: waiting tracks leave the queue and get their state back at once,
// while the track on the worker has to wait for its split to end.
TEST_F (StemsTest, CancelReturnsTracksToWhatTheirFilesSay)
{
    add ("current");
    add ("old", StemStatus::ready);
    // Six stems lie on disk while the split below asks for 4. After the cancel the count must be 6
    // again, which shows that it's read from the files and not left over from the request.
    writeStems ("old", 6);
    add ("new");
    start();
    SplitHold hold (*service);
    ChangeCounter changes (library);

    service->split ({ "current" }, 4, false);
    ASSERT_TRUE (hold.waitForStarts (1, 5000));
    service->split ({ "old", "new" }, 4, true);
    ASSERT_EQ (service->queueState().waiting, 2);

    // An unknown id among the others must neither fail nor keep the rest from being cancelled.
    service->cancel ({ "old", "new", "nobody" });
    EXPECT_EQ (service->queueState().waiting, 0);
    EXPECT_EQ (stateOf (track ("old")), (TrackState{ StemStatus::ready, 1.0, 6 }));
    EXPECT_EQ (stateOf (track ("new")), (TrackState{ StemStatus::notSplit, 0.0, 0 }));
    EXPECT_FALSE (service->isSplitting ("old"));

    // The track being split stays splitting until its split lets go.
    service->cancel ({ "current" });
    EXPECT_EQ (track ("current").stemStatus, StemStatus::splitting);
    // The hold is not released here, so a finished split can come from nothing but the cancel
    // reaching the worker.
    ASSERT_TRUE (pumpUntil ([&] { return hold.finished() == 1; }, 2000)) << "the split saw the cancel";
    // The worker finishing and the track's state being updated are two steps, the second through
    // the message loop. Checking the state straight after the first wait would be a race.
    ASSERT_TRUE (pumpUntil ([&] { return !service->isSplitting ("current") && track ("current").stemStatus == StemStatus::notSplit; },
                            5000));
    // A lower bound, since JUCE may merge several change messages into one callback and the exact
    // number depends on timing.
    EXPECT_GE (changes.count, 2);
    EXPECT_EQ (hold.started(), juce::StringArray ({ "current" })) << "cancelled tracks never reach the worker";
}

TEST_F (StemsTest, RemovedTracksLeaveNoStemsBehind)
{
    add ("current", StemStatus::ready);
    writeStems ("current", 4);
    add ("waiting", StemStatus::ready);
    writeStems ("waiting", 4);
    // Ids that are dangerous as folder names: joined to the stems folder as a path, ".." would
    // name its parent and the empty id the stems folder itself. Removing these tracks must delete
    // neither.
    add ("..");
    add ("");
    start();

    // Things beside the stem folders that no removal may touch.
    const auto keep = data.folder().getChildFile ("Models").getChildFile ("keep.onnx");
    keep.getParentDirectory().createDirectory();
    keep.replaceWithText ("x");
    const auto keepStems = tunelark::stemsFolder().getChildFile ("other").getChildFile ("vocals.flac");
    keepStems.getParentDirectory().createDirectory();
    keepStems.replaceWithText ("x");

    SplitHold hold (*service);
    // The split being removed has begun writing its work folder.
    hold.setWhileHeld (
        [] (const juce::String& id)
        {
            const auto work = tunelark::stemWorkFolderFor (id);
            work.createDirectory();
            work.getChildFile ("drums.flac").replaceWithText ("partial");
        });
    service->split ({ "current", "waiting" }, 4, true);
    ASSERT_TRUE (hold.waitForStarts (1, 5000));
    ASSERT_TRUE (tunelark::stemWorkFolderFor ("current").isDirectory());

    // The waiting track isn't in the worker's hands, so its folder can go inside this call, with
    // no pumping before the check.
    library.removeTracks ({ "waiting", "..", "" });
    EXPECT_FALSE (tunelark::stemFolderFor ("waiting").exists()) << "deleted at once";
    EXPECT_FALSE (service->isSplitting ("waiting"));
    EXPECT_TRUE (keep.existsAsFile());
    EXPECT_TRUE (keepStems.existsAsFile());
    EXPECT_TRUE (tunelark::stemsFolder().isDirectory());

    testing::internal::CaptureStdout();
    // Has to come before the removal. Otherwise the stop that the removal asks for would end the
    // split, and there would be no moment at which to see the folders still kept.
    hold.holdThroughStops();
    library.removeTracks ({ "current" });
    EXPECT_TRUE (tunelark::stemFolderFor ("current").isDirectory()) << "kept while the worker still has it";
    EXPECT_TRUE (tunelark::stemWorkFolderFor ("current").isDirectory());
    hold.release();
    // The folders of the running track are deleted once its split has let go, so the checks below
    // have to wait until the worker is idle. The printed line is captured up to the same point.
    ASSERT_TRUE (pumpUntil ([&] { return service->currentTrackId().isEmpty(); }, 5000));
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ (printed, "[stems] cancelled the split of a removed track and deleted its stems\n");
    EXPECT_FALSE (tunelark::stemFolderFor ("current").exists());
    EXPECT_FALSE (tunelark::stemWorkFolderFor ("current").exists());
    EXPECT_TRUE (keep.existsAsFile());
    EXPECT_TRUE (keepStems.existsAsFile());
    EXPECT_EQ (hold.started(), juce::StringArray ({ "current" }));
    EXPECT_EQ (tunelark::pathindex::lookup (models.file ("current.wav")), std::nullopt) << "the index forgets removed tracks";
}

TEST_F (StemsTest, StartUpBringsEveryTrackInLineWithItsFiles)
{
    // Stored status against what lies on disk. A full set makes a track ready whatever was stored;
    // with no set, ready and splitting fall back to notSplit, while failed is kept so that the
    // user still sees it.
    const struct
    {
        // Serves as the track's id, its folder name and the label of a failure.
        const char* id;
        StemStatus stored;
        int onDisk;
        TrackState expected;
    } cases[]{
        { "ready, folder deleted", StemStatus::ready, 0, { StemStatus::notSplit, 0.0, 0 } },
        { "failed, no stems", StemStatus::failed, 0, { StemStatus::failed, 0.0, 0 } },
        { "failed, stems after all", StemStatus::failed, 4, { StemStatus::ready, 1.0, 4 } },
        { "never split, stems found", StemStatus::notSplit, 6, { StemStatus::ready, 1.0, 6 } },
        { "ready with six", StemStatus::ready, 6, { StemStatus::ready, 1.0, 6 } },
        { "splitting when quit", StemStatus::splitting, 0, { StemStatus::notSplit, 0.0, 0 } },
    };
    for (const auto& c : cases)
    {
        add (c.id, c.stored);
        if (c.onDisk > 0)
            writeStems (c.id, c.onDisk);
    }
    // An incomplete set is no set.
    add ("three stems");
    writeStems ("three stems", 4);
    // Deleting one of the four files leaves vocals, drums and other. The set must count as absent,
    // not as a smaller one.
    tunelark::stemFileFor ("three stems", tunelark::StemKind::bass).deleteFile();

    // Tracks and files have to be laid out before this call, since the comparison with the disk is
    // made as the service starts.
    start();
    for (const auto& c : cases)
        EXPECT_EQ (stateOf (track (c.id)), c.expected) << c.id;
    EXPECT_EQ (stateOf (track ("three stems")), (TrackState{ StemStatus::notSplit, 0.0, 0 }));

    // A second library loaded from the file shows what was saved, which the one in memory can't
    // tell.
    tunelark::Library reread;
    reread.load();
    ASSERT_EQ (reread.tracks.size(), library.tracks.size()) << "saved, since states changed";
    EXPECT_EQ (reread.findTrack ("ready, folder deleted")->stemStatus, StemStatus::notSplit);
}

TEST_F (StemsTest, AStartUpWithNothingToChangeSavesNothing)
{
    add ("ready", StemStatus::ready);
    writeStems ("ready", 4);
    add ("plain");
    // As loaded: the file keeps the status, not the count, so finding four
    // stems on disk is no change to save.
    EXPECT_EQ (track ("ready").stemCount, 0);
    track ("ready").stemProgress = 0.5; // a progress alone is no change
    start();
    // The check did correct the progress from 0.5 to 1.0 and the count from 0 to 4 in memory, yet
    // no file may appear, because the status stayed ready.
    EXPECT_EQ (stateOf (track ("ready")), (TrackState{ StemStatus::ready, 1.0, 4 }));
    EXPECT_FALSE (tunelark::libraryFile().exists());
}

TEST_F (StemsTest, TheLookupAnswersOnAnyThreadFromTheIndexAndTheDisk)
{
    add ("split", StemStatus::ready);
    writeStems ("split", 6);
    add ("plain");
    start();
    ASSERT_TRUE ((bool) tunelark::stemFilesLookup);

    using Answer = std::optional<std::vector<tunelark::StemFile>>;
    // Asks from a new thread each time, so an answer that depended on the message thread would
    // show up here. The join comes before the return, so the answer is complete when it's read.
    const auto askElsewhere = [] (const juce::File& file)
    {
        Answer answer;
        std::thread ([&] { answer = tunelark::stemFilesLookup (file); }).join();
        return answer;
    };

    // The first round asks with the service alive, the second after it has been destroyed, and
    // both must answer alike.
    for (int round = 0; round < 2; ++round)
    {
        const auto split = askElsewhere (models.file ("split.wav"));
        ASSERT_TRUE (split.has_value());
        ASSERT_EQ (split->size(), 6u);
        // The order in which callers get the stems is fixed, with guitar and piano between bass
        // and other.
        const tunelark::StemKind order[]{ tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                          tunelark::StemKind::guitar, tunelark::StemKind::piano, tunelark::StemKind::other };
        for (size_t i = 0; i < 6; ++i)
        {
            EXPECT_EQ ((*split)[i].kind, order[i]);
            EXPECT_EQ ((*split)[i].file, tunelark::stemFileFor ("split", order[i]));
        }
        // Two ways to have no answer: a track in the library without stems, and a file the library
        // doesn't know.
        EXPECT_FALSE (askElsewhere (models.file ("plain.wav")).has_value());
        EXPECT_FALSE (askElsewhere (models.file ("unknown.wav")).has_value());

        // It stays filled once the service has gone.
        service.reset();
    }
}

TEST_F (StemsTest, TheDemonstrationWaitsForTheAnalysesThenSplitsOnce)
{
    testsupport::ScopedEnv demo ("TUNELARK_DEMO_SPLIT", "2");
    testsupport::ScopedEnv stems ("TUNELARK_DEMO_SPLIT_STEMS", "4");
    // Comes first in the library, so a demonstration that didn't pass it over would take "done"
    // and A. The two it must take are A and B, with C beyond the limit.
    add ("done", StemStatus::ready);
    writeStems ("done", 4); // already has what the demonstration asks for
    add ("A");
    add ("B");
    add ("C");
    // Keeps the demonstration back until the hold below is in place, which needs the service to
    // exist first.
    library.analysesRunning = 1;

    testing::internal::CaptureStdout();
    start();
    SplitHold hold (*service);
    testsupport::pumpFor (200);
    EXPECT_EQ (service->queueState().waiting, 0) << "analyses still running";
    EXPECT_TRUE (service->currentTrackId().isEmpty());

    library.analysesRunning = 0;
    library.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return hold.started().size() == 1; }, 5000));
    EXPECT_EQ (service->queueState().waiting, 1);
    // A second change with no analyses running meets the same conditions as the first. It must not
    // start the demonstration again, which would print a second line.
    library.sendChangeMessage();
    testsupport::pumpFor (100);
    const auto printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ (printed, "TUNELARK_DEMO_SPLIT: splitting 2 track(s) into 4 stems on CPU\n") << "once only";
    EXPECT_EQ (service->queueState().waiting, 1);
    EXPECT_EQ (hold.started(), juce::StringArray ({ "A" }));
    EXPECT_EQ (service->stemCountFor ("B"), 4);
    EXPECT_FALSE (service->isSplitting ("C"));
}

TEST_F (StemsTest, TheDemonstrationRemovesTheTrackBeingSplit)
{
    testsupport::ScopedEnv demo ("TUNELARK_DEMO_SPLIT", "1");
    testsupport::ScopedEnv remove ("TUNELARK_DEMO_SPLIT_REMOVE", "0.2");
    add ("A", StemStatus::ready);
    // No stem count is set for the demonstration here, and it then asks for 6, as the printed line
    // says. A track with 4 stems therefore still qualifies.
    writeStems ("A", 4); // split again into six

    testing::internal::CaptureStdout();
    start();
    SplitHold hold (*service);
    hold.setWhileHeld ([] (const juce::String& id) { tunelark::stemWorkFolderFor (id).createDirectory(); });
    // No change message comes: the service asks itself once.
    ASSERT_TRUE (pumpUntil ([&] { return library.tracks.empty(); }, 5000));
    ASSERT_TRUE (pumpUntil ([&] { return service->currentTrackId().isEmpty(); }, 5000));
    // The last printed line comes 3 s after the split has ended, so this waits those 3000 ms and
    // 300 more.
    testsupport::pumpFor (3300);
    const auto printed = juce::String (testing::internal::GetCapturedStdout());

    EXPECT_EQ (printed, "TUNELARK_DEMO_SPLIT: splitting 1 track(s) into 6 stems on CPU\n"
                        "[stems] removing A from the library while it's being split\n"
                        "[stems] cancelled the split of a removed track and deleted its stems\n"
                        "[stems] 3 s later: stem folder deleted, partial folder deleted\n");
}

TEST_F (StemsTest, DestroyingMidSplitReturnsPromptlyAndPostsNothing)
{
    add ("A");
    add ("B");
    start();
    SplitHold hold (*service);
    ChangeCounter changes (library);
    service->split ({ "A", "B" }, 4, false);
    ASSERT_TRUE (hold.waitForStarts (1, 5000));
    // Lets the announcements of the split's start arrive before they're counted. One still on its
    // way would later look like a message from the destroyed service.
    testsupport::pumpFor (50);
    const int announced = changes.count;

    const auto before = juce::Time::getMillisecondCounterHiRes();
    // Nothing releases the hold, so the destructor itself has to stop the split and wait for the
    // worker. The finished count of 1 below confirms that it did.
    service.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0);
    EXPECT_EQ (hold.finished(), 1);

    testsupport::pumpFor (200);
    EXPECT_EQ (changes.count, announced) << "the ended split's update was dropped";
    EXPECT_EQ (track ("A").stemStatus, StemStatus::splitting) << "left as it was; the state isn't stored";
    EXPECT_EQ (hold.started(), juce::StringArray ({ "A" }));
    // The library outlives the service, so a callback left behind would call into a destroyed
    // object at the next removal.
    EXPECT_TRUE (library.onTracksRemoved == nullptr);
}
