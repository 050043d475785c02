// The mix editor's controller over the program's real library: which mix it
// works on, new mixes, adding tracks, splitting and repeating entries,
// aligning a drop on a track the program analysed itself, zoom to fit, and
// drag previews that never reach the file.

#include "mixeditor/MixEditorHarness.h"

using namespace mixtest;

namespace
{
// The cast only turns the int index into the vector's own index type; there is no bounds check, so
// a test asserts the entry count first. The result refers into the vector and dangles once an
// insert makes the entries reallocate.
const tunelark::MixEntry& entryOf (const tunelark::Mix& mix, int i)
{
    return mix.entries[(size_t) i];
}
} // namespace

TEST_F (MixEditorTest, TheFirstMixServesWhenTheOpenMixIsGone)
{
    addTrack ("t", 60);
    // Adding B may move A: it is found again through the library.
    addMix ("A", { "t" });
    addMix ("B", {});
    const auto& a = library().mixes.front();
    auto& c = controller();

    // An open id that names no mix must fall back to the first mix, and findMix and entryIndex
    // follow the same rule for the mix id they are given.
    state->openMixId = "deleted";
    EXPECT_EQ (c.currentMix(), &library().mixes.front());
    EXPECT_EQ (c.findMix ("nothing"), &library().mixes.front());
    EXPECT_EQ (c.entryIndex ("deleted", a.entries[0].id), 0);
    // The edit goes to the fallback mix as well: A grows from one entry to two and B stays empty.
    c.addTracks ({ "t" });
    EXPECT_EQ (library().mixes[0].entries.size(), 2u);
    EXPECT_TRUE (library().mixes[1].entries.empty());

    // Ids that name nothing do nothing.
    EXPECT_EQ (c.entryIndex ("deleted", "no entry"), -1);
    EXPECT_TRUE (c.splitEntry ("no entry", 4).isEmpty());
    EXPECT_FALSE (c.alignDrop ("no entry"));
    // An unknown entry still gets a list of four stems rather than an empty one, so a caller can
    // lay out lanes without checking the id first.
    EXPECT_EQ (c.stemsOfEntry ("deleted", "no entry").size(), 4u);
}

TEST_F (MixEditorTest, WithoutAMixNothingChangesButAddingMakesOne)
{
    addTrack ("t", 60, 127.74);
    auto& c = controller();
    EXPECT_EQ (c.currentMix(), nullptr);
    EXPECT_EQ (c.entryIndex ({}, "x"), -1);

    const auto empty = c.buildTimeline();
    EXPECT_TRUE (empty.clips.empty());
    EXPECT_DOUBLE_EQ (empty.masterBpm, 124.0);
    // With no clips the bar and time conversions still run on the 124 BPM default, so neither may
    // divide by a zero tempo or read a missing clip.
    EXPECT_TRUE (std::isfinite (empty.timeAtBar (10)) && std::isfinite (empty.barAtTime (10)));
    // With nothing to fit, the zoom has to stay at its starting 14 pixels per bar.
    c.zoomToFit();
    EXPECT_DOUBLE_EQ (c.pixelsPerBar, 14.0);

    // Adding tracks with no mix at all creates one, opens it and then adds to it, so the caller
    // need not call newMix first.
    c.addTracks ({ "t" });
    ASSERT_EQ (library().mixes.size(), 1u);
    EXPECT_EQ (library().mixes[0].name, "Mix 1");
    EXPECT_EQ (state->openMixId, library().mixes[0].id);
    EXPECT_EQ (library().mixes[0].entries.size(), 1u);
}

TEST_F (MixEditorTest, ANewMixIsNumberedAfterTheMixesAndOpened)
{
    addMix ("A", {});
    addMix ("B", {});
    auto& c = controller();
    c.selectEntry ("e");
    c.expandedEntries.insert ("e");
    // Selection, expansion and lane choices are all filled in for one entry, because newMix treats
    // them differently: the first two are cleared and the lane choices stay.
    c.automationLanes["e"] = { 2 };
    int changed = 0;
    c.onMixChanged = [&] { ++changed; };

    c.newMix();
    ASSERT_EQ (library().mixes.size(), 3u);
    // The number is the count of mixes after the new one is added: two exist, so this is Mix 3.
    EXPECT_EQ (library().mixes[2].name, "Mix 3");
    EXPECT_DOUBLE_EQ (library().mixes[2].masterBPM, 124.0);
    EXPECT_EQ (state->openMixId, library().mixes[2].id);
    EXPECT_EQ (c.currentMix(), &library().mixes[2]);
    EXPECT_TRUE (c.selectedEntry.isEmpty() && c.expandedEntries.empty());
    EXPECT_EQ (c.automationLanes.size(), 1u);
    EXPECT_EQ (changed, 1);
}

TEST_F (MixEditorTest, TheFirstTrackSetsTheTempoToTheNearestHalf)
{
    addTrack ("a", 60, 127.74);
    addTrack ("b", 60, 100.0);
    addTrack ("none", 60, std::nullopt);
    auto& mix = addMix ("A", {});
    auto& c = controller();

    // An id that names no track is skipped and does not use up the place of the first track, so
    // "a" still sets the tempo.
    c.addTracks ({ "missing", "a" });
    EXPECT_EQ (mix.entries.size(), 1u);
    // 127.74 doubled is 255.48, which rounds to 255, and half of that is 127.5.
    EXPECT_DOUBLE_EQ (mix.masterBPM, 127.5);
    // The mix already has an entry, so the 100 BPM of this track must not touch the master tempo.
    c.addTracks ({ "b" });
    EXPECT_DOUBLE_EQ (mix.masterBPM, 127.5);
    EXPECT_EQ (entryOf (mix, 1).track, "b");

    // A first track without a tempo leaves the mix's own.
    auto& other = addMix ("B", {});
    c.addTracks ({ "none" });
    EXPECT_DOUBLE_EQ (other.masterBPM, 124.0);
}

TEST_F (MixEditorTest, SplitsKeepHalfABarInsideTheCues)
{
    addTrack ("t", 240);
    auto& mix = addMix ("A", { "t" });
    auto& c = controller();
    // The transition, the stem gain and the offset get values of their own, so that the checks
    // below can tell what the second piece copies from what it starts afresh.
    mix.entries[0].transition = tunelark::TransitionSpec (tunelark::TransitionSpec::blend, 8);
    mix.entries[0].stemGains[tunelark::StemKind::drums] = 0.5;
    mix.entries[0].offsetBars = 3;

    // A split needs strictly more than half a bar on each side that has a cue: with a cue-in at
    // 16, bar 16.5 is refused and 16.6 accepted. A side without a cue sets no limit, so even bar
    // -40 splits.
    struct Case
    {
        std::optional<double> cueIn, cueOut;
        double bar;
        bool splits;
    } cases[]{
        { 16.0, std::nullopt, 16.0, false }, { 16.0, std::nullopt, 16.5, false }, { 16.0, std::nullopt, 16.6, true },
        { std::nullopt, 32.0, 31.5, false }, { std::nullopt, 32.0, 31.4, true },  { std::nullopt, std::nullopt, -40.0, true },
    };
    for (const auto& k : cases)
    {
        // Drops the piece that the previous case split off; the first entry stays and gets its
        // cues anew, since a split changed its cue-out.
        mix.entries.resize (1);
        mix.entries[0].cueIn = k.cueIn;
        mix.entries[0].cueOut = k.cueOut;
        const auto second = c.splitEntry (mix.entries[0].id, k.bar);
        SCOPED_TRACE (k.bar);
        ASSERT_EQ (second.isNotEmpty(), k.splits);
        if (!k.splits)
        {
            EXPECT_EQ (mix.entries.size(), 1u);
            EXPECT_EQ (mix.entries[0].cueOut, k.cueOut);
            continue;
        }
        ASSERT_EQ (mix.entries.size(), 2u);
        // Both references are taken after the split, because inserting the second piece may move
        // the entries.
        const auto& first = entryOf (mix, 0);
        const auto& piece = entryOf (mix, 1);
        EXPECT_EQ (piece.id, second);
        EXPECT_NE (piece.id, first.id);
        EXPECT_EQ (first.cueIn, k.cueIn);
        EXPECT_EQ (first.cueOut, k.bar);
        EXPECT_EQ (first.offsetBars, 3);
        EXPECT_EQ (piece.cueIn, k.bar);
        EXPECT_EQ (piece.cueOut, k.cueOut);
        // A joined piece with offset 0 starts where the first ends. The offset of 3 stays on the
        // first piece alone; copying it would move the second one away from the cut.
        EXPECT_TRUE (piece.joined);
        EXPECT_EQ (piece.offsetBars, 0);
        EXPECT_EQ (piece.track, "t");
        EXPECT_EQ (piece.transition.bars, 8);
        EXPECT_EQ (piece.stemGains, first.stemGains);
    }
}

TEST_F (MixEditorTest, PlayTwiceRepeatsAStretchWithoutAGap)
{
    addTrack ("a", 240);
    addTrack ("t", 240);
    auto& mix = addMix ("A", { "a", "t" });
    // The stretch starts at bar 8 and is 4 bars long, so the entry is cut at 8 and 12 and the
    // middle piece is doubled. One entry becomes four, and with "a" in front the mix has five.
    controller().playTwice (mix.entries[1].id, 8, 4);

    ASSERT_EQ (mix.entries.size(), 5u);
    const std::optional<double> none;
    const struct
    {
        std::optional<double> cueIn, cueOut;
        bool joined;
    } expected[]{ { none, 8.0, false }, { 8.0, 12.0, true }, { 8.0, 12.0, true }, { 12.0, none, true } };
    juce::StringArray ids;
    for (int i = 0; i < 4; ++i)
    {
        const auto& e = entryOf (mix, i + 1);
        SCOPED_TRACE (i);
        EXPECT_EQ (e.track, "t");
        EXPECT_EQ (e.cueIn, expected[i].cueIn);
        EXPECT_EQ (e.cueOut, expected[i].cueOut);
        EXPECT_EQ (e.joined, expected[i].joined);
        // Adding only unseen ids makes the final count a test of uniqueness: four pieces must give
        // four ids, or lookups by id would find the wrong one.
        ids.addIfNotAlreadyThere (e.id);
    }
    EXPECT_EQ (ids.size(), 4);

    // The timeline plays bars 8 to 12 twice, one piece right after the other.
    const auto timeline = controller().buildTimeline();
    ASSERT_EQ (timeline.clips.size(), 5u);
    // Clips follow the entries, so clip 2 is the first pass over bars 8 to 12 and clip 3 the
    // second.
    EXPECT_NEAR (timeline.clips[2].toBar - timeline.clips[2].fromBar, 4.0, 1e-9);
    EXPECT_NEAR (timeline.clips[3].fromBar, timeline.clips[2].toBar, 1e-9);
    EXPECT_NEAR (timeline.clips[4].fromBar, timeline.clips[3].toBar, 1e-9);
}

// A sox-made track of loud and quiet 8-bar phrases at 128 BPM, analysed by
// the program: its drop follows the breakdown at bar 16.
TEST_F (MixEditorTest, AlignDropPutsTheDropAtTheEndOfTheIncomingTransition)
{
    // Each letter is one 8-bar phrase, L loud and Q quiet. LQLQ is quiet from bar 8 to 16 and loud
    // again at 16, while LLLL has no breakdown to find.
    const auto dropFile = soxPhrases (temp.file ("drop.wav"), 128, "LQLQ");
    const auto flatFile = soxPhrases (temp.file ("flat.wav"), 128, "LLLL");
    if (!dropFile.existsAsFile() || !flatFile.existsAsFile())
        GTEST_SKIP() << "needs sox (tools/setup installs it)";
    ASSERT_TRUE (importAndAnalyse ({ dropFile, flatFile }));
    auto* drop = trackAt (dropFile);
    auto* flat = trackAt (flatFile);
    ASSERT_TRUE (drop != nullptr && drop->bpm.has_value() && flat != nullptr);
    ASSERT_NEAR (*drop->bpm, 128.0, 0.5);
    // The ids are copied out here because the next addTrack may move the tracks and leave both
    // pointers dangling.
    const auto dropId = drop->id, flatId = flat->id;
    addTrack ("silent", 60, std::nullopt);

    auto& mix = addMix ("A", { flatId, dropId, flatId, "silent" });
    auto& c = controller();
    const auto secondId = mix.entries[1].id;
    // The offset and the joined flag are set so that the test can see alignDrop clear them; either
    // would shift the clip away from the aligned place.
    mix.entries[1].offsetBars = 5;
    mix.entries[1].joined = true;
    // Reads the entry again on each call instead of holding a reference across the edits.
    const auto second = [&]() -> const tunelark::MixEntry& { return mix.entries[1]; };

    EXPECT_FALSE (c.alignDrop (mix.entries[0].id)) << "nothing mixes into the first entry";
    EXPECT_FALSE (mix.entries[0].cueIn.has_value());
    EXPECT_FALSE (c.alignDrop (mix.entries[2].id)) << "a track without a breakdown has no drop";
    EXPECT_FALSE (c.alignDrop (mix.entries[3].id)) << "a track without a tempo";

    // The cue-in is the drop bar less the length of the incoming transition, which is stored on
    // the entry before: 16 - 4 = 12 and 16 - 16 = 0. For 32 bars the result would be -16 and is
    // held at 0.
    for (const auto& [incoming, cueIn] : { std::pair (4, 12.0), std::pair (16, 0.0), std::pair (32, 0.0) })
    {
        mix.entries[0].transition.bars = incoming;
        EXPECT_TRUE (c.alignDrop (secondId));
        EXPECT_EQ (second().cueIn, cueIn) << incoming << " bars in";
        EXPECT_EQ (second().offsetBars, 0);
        EXPECT_FALSE (second().joined);
    }

    // The drop lands where the transition ends.
    mix.entries[0].transition.bars = 8;
    ASSERT_TRUE (c.alignDrop (secondId));
    const auto timeline = c.buildTimeline();
    const auto& clip = timeline.clips[1];
    EXPECT_NEAR (timeline.transitions[0].startBar + 8, clip.firstBeatBar + 16, 1e-9);

    // A grid whose anchors, set on the beats by hand, keep 128 BPM while its
    // tempo says 120: past the last anchor the beats follow the anchors, so the
    // drop is still bar 16 (counting 120-BPM beats from the first would say 15).
    auto& anchored = *library().findTrack (dropId);
    anchored.bpm = 120.0;
    // Each anchor pairs a beat number with its time in seconds. The two lie 16 beats and 7.5 s
    // apart, which is 128 BPM; the drop 30 s after the first beat is then beat 64, or bar 16.
    anchored.gridAnchors = { { 16.0, anchored.firstBeat + 16 * 60 / 128.0 }, { 32.0, anchored.firstBeat + 32 * 60 / 128.0 } };
    ASSERT_TRUE (c.alignDrop (secondId));
    // The incoming transition is still 8 bars, so the cue-in is 16 - 8 = 8; a drop counted at bar
    // 15 would give 7.
    EXPECT_EQ (second().cueIn, 8.0);
}

TEST_F (MixEditorTest, ZoomToFitFitsTheWholeMixWithinTheZoomLimits)
{
    auto& c = controller();
    c.viewWidth = 800;
    int changes = 0;
    c.onChange = [&] { ++changes; };
    // At 120 BPM a bar lasts 2 s, hence the track length of bars * 2. The fit uses 776 of the 800
    // pixels: 776 / 97 = 8, while 3 bars would ask for about 259 and 2000 bars for 0.388, so these
    // are held at 60 and 0.4.
    for (const auto& [bars, zoom] : { std::pair (97.0, 8.0), std::pair (3.0, 60.0), std::pair (2000.0, 0.4) })
    {
        library().mixes.clear();
        library().tracks.clear();
        addTrack ("t", bars * 2, 120.0);
        addMix ("A", { "t" });
        c.zoomToFit();
        EXPECT_DOUBLE_EQ (c.pixelsPerBar, zoom) << bars << " bars";
    }
    // One notification for each zoomToFit call, also when the zoom ends at a limit.
    EXPECT_EQ (changes, 3);

    // A mix moved to start before bar 0 is fitted from where it starts.
    library().mixes.front().entries.front().cueIn = 3.0;
    library().tracks.front().duration = 100 * 2;
    c.zoomToFit();
    const auto timeline = c.buildTimeline();
    EXPECT_DOUBLE_EQ (timeline.originBar, -3.0);
    // The mix now runs from bar -3 to 97, 100 bars in all. A fit measured from bar 0 would count
    // 97 and give 8 pixels again.
    EXPECT_DOUBLE_EQ (c.pixelsPerBar, 776.0 / 100);
}

TEST_F (MixEditorTest, ADragPreviewShowsInTheTimelineButNeverReachesTheFile)
{
    addTrack ("a", 120);
    addTrack ("b", 120);
    auto& mix = addMix ("A", { "a", "b" });
    auto& c = controller();
    // Saves the mix before the drag, so that a file with the undragged values exists.
    c.commit();
    ASSERT_TRUE (library().flushSaves());

    const auto before = c.buildTimeline();
    // The previews are plain optional fields on the controller. buildTimeline applies them while
    // they are set, and the entries themselves keep their values.
    c.offsetDrag = MixEditorController::OffsetDrag{ mix.entries[1].id, 4 };
    c.barsDrag = MixEditorController::BarsDrag{ mix.entries[0].id, 8 };
    const auto during = c.buildTimeline();
    EXPECT_NEAR (during.transitions[0].startBar - before.transitions[0].startBar, 8 + 4, 1e-9)
        << "the transition starts 8 bars later, shorter by 8, and the clip comes in 4 bars later still";
    EXPECT_EQ (during.transitions[0].bars, 8);
    EXPECT_EQ (mix.entries[1].offsetBars, 0);
    EXPECT_EQ (mix.entries[0].transition.bars, 16);

    // An edit made during the drag saves the stored values, not the preview.
    c.commit();
    ASSERT_TRUE (library().flushSaves());
    // A second library loads from disk, so it shows what was saved and not what the first one
    // holds in memory.
    tunelark::Library reread;
    reread.load();
    ASSERT_EQ (reread.mixes.size(), 1u);
    EXPECT_EQ (reread.mixes[0].entries[1].offsetBars, 0);
    EXPECT_EQ (reread.mixes[0].entries[0].transition.bars, 16);

    c.offsetDrag.reset();
    c.barsDrag.reset();
    // Clearing both previews must bring back exactly the earlier timeline, with nothing of the
    // drag left behind.
    EXPECT_DOUBLE_EQ (c.buildTimeline().transitions[0].startBar, before.transitions[0].startBar);
}
