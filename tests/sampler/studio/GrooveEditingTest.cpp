// Editing the groove through the studio: clips, lanes, length, master, undo.

#include "GrooveStudioRig.h"

using namespace groovetest;
using tunelark::sampler::Clip;
using tunelark::sampler::GrooveTrack;

namespace
{
class GrooveEditing : public StudioTest
{
protected:
    const Clip* clipAt (int lane, int bar) { return studio->groove.clipAt (lane, bar); }
    // An identity only, for comparing: the same address means the engine still plays the
    // arrangement it had, a different one that the groove was rebuilt.
    const void* liveArrangement() { return studio->grooveEngine.current.load(); }
};
} // namespace

TEST_F (GrooveEditing, PlacingARemovingClipsTouchOnlyWhatTheyName)
{
    auto& s = *studio;
    addPhrase ("aaaaaaaaaaaa", 8);
    // Called for its effect: what has piled up so far is dropped, so the next reading covers only
    // what follows.
    pendingChanges();

    // An id no phrase has: nothing at all.
    s.placePhrase (0, "nope", 0);
    EXPECT_TRUE (s.grooveUndo.empty());
    EXPECT_EQ (pendingChanges(), 0);

    // The phrase's bars, cut at the groove's end.
    s.placePhrase (0, "aaaaaaaaaaaa", 12);
    // The groove has 16 bars, so of the phrase's eight only the four for bars 12..15 fit.
    ASSERT_NE (clipAt (0, 12), nullptr);
    EXPECT_EQ (clipAt (0, 12)->bars, 4);
    s.placePhrase (0, "aaaaaaaaaaaa", 0);
    EXPECT_EQ (s.groove.tracks[0].clips.size(), 2u);
    EXPECT_EQ (s.grooveUndo.size(), 2u); // two placements, two steps
    EXPECT_GT (pendingChanges(), 0);

    s.removeClipAt (0, 10); // no clip covers bar 10
    EXPECT_EQ (s.groove.tracks[0].clips.size(), 2u);
    s.removeClipAt (9, 0); // no such lane
    // Neither removal found a clip, so neither left an undo step.
    EXPECT_EQ (s.grooveUndo.size(), 2u);

    s.removeClipAt (0, 5); // inside the first clip
    ASSERT_EQ (s.groove.tracks[0].clips.size(), 1u);
    EXPECT_EQ (s.groove.tracks[0].clips[0].bar, 12);
    EXPECT_TRUE (s.missingPhrases.empty());
}

// An edit runs first and the clamps follow in a fixed order, trim start before trim end and fade
// in before fade out, so the second of each pair gets what the first leaves. The clip is cut to
// two bars, 8 beats, to tell its limit from the phrase's 16. Trim and offset stop a quarter of a
// beat short: 8 - 0.25 = 7.75 and 16 - 0.25 = 15.75.
TEST_F (GrooveEditing, ClipEditsAreClampedByTheClipAndItsPhrase)
{
    auto& s = *studio;
    addPhrase ("bbbbbbbbbbbb", 4);
    s.placePhrase (1, "bbbbbbbbbbbb", 0);
    s.editClip (1, 0, [] (Clip& c) { c.bars = 2; });
    ASSERT_EQ (clipAt (1, 0)->bars, 2);

    struct Case
    {
        const char* what;
        std::function<void (Clip&)> edit;
        std::function<double (const Clip&)> read;
        double expected;
    };
    const Case cases[]{
        { "trim start past the clip", [] (Clip& c) { c.trimStart = 100; }, [] (const Clip& c) { return c.trimStart; }, 7.75 },
        { "trim end after that trim", [] (Clip& c) { c.trimStart = c.trimEnd = 100; }, [] (const Clip& c) { return c.trimEnd; }, 0.0 },
        { "negative trim", [] (Clip& c) { c.trimStart = -3; }, [] (const Clip& c) { return c.trimStart; }, 0.0 },
        { "gain below -24", [] (Clip& c) { c.gainDb = -30; }, [] (const Clip& c) { return c.gainDb; }, -24.0 },
        { "gain above 12", [] (Clip& c) { c.gainDb = 20; }, [] (const Clip& c) { return c.gainDb; }, 12.0 },
        { "cents", [] (Clip& c) { c.cents = 80; }, [] (const Clip& c) { return (double) c.cents; }, 50.0 },
        { "semitones", [] (Clip& c) { c.semitones = -30; }, [] (const Clip& c) { return (double) c.semitones; }, -24.0 },
        // The phrase's 16 beats limit the offset, not the clip's 8.
        { "offset", [] (Clip& c) { c.offset = 100; }, [] (const Clip& c) { return c.offset; }, 15.75 },
        { "fade in within what is left", [] (Clip& c) { c.fadeIn = 50; }, [] (const Clip& c) { return c.fadeIn; }, 8.0 },
        { "fade out after the fade in", [] (Clip& c) { c.fadeIn = c.fadeOut = 50; }, [] (const Clip& c) { return c.fadeOut; }, 0.0 },
    };
    for (const auto& c : cases)
    {
        // An edit of its own, because trims left over from an earlier row would shorten the room
        // for the fades. Gain, pitch and offset carry over, and the offset of 15.75 doesn't reduce
        // the 8 beats a fade may take.
        s.editClip (1, 0, [] (Clip& clip) { clip.trimStart = clip.trimEnd = clip.fadeIn = clip.fadeOut = 0; });
        s.editClip (1, 0, c.edit);
        EXPECT_EQ (c.read (*clipAt (1, 0)), c.expected) << c.what;
    }
}

TEST_F (GrooveEditing, AnEditThatChangesNothingKeepsItsUndoPointButNothingElse)
{
    auto& s = *studio;
    addPhrase ("cccccccccccc", 2);
    s.placePhrase (0, "cccccccccccc", 0);
    pendingChanges();
    s.dirty = false;
    const auto* before = liveArrangement();
    const auto points = s.grooveUndo.size();

    // Past the one-second window in which equal labels merge, so the edit gets a point of its own.
    ms += 5000;
    // Bar 1 is inside the clip from bar 0, and 0 dB is the gain it already has.
    s.editClip (0, 1, [] (Clip& c) { c.gainDb = 0; });
    EXPECT_EQ (liveArrangement(), before); // not rebuilt
    EXPECT_FALSE (s.dirty);
    EXPECT_EQ (pendingChanges(), 0);
    EXPECT_EQ (s.grooveUndo.size(), points + 1);

    // That point is still a step of its own.
    s.undoGroove();
    // The first undo steps back to an identical groove; only the second takes the clip out.
    EXPECT_EQ (s.groove.tracks[0].clips.size(), 1u);
    s.undoGroove();
    EXPECT_TRUE (s.groove.tracks[0].clips.empty());
}

// Mute, pan and solo end up in one pair of gains per lane, held beside the arrangement. Pan lowers
// only the far side: at volume 0.8, a pan of 0.5 to the right leaves 0.8 on the right and 0.8 x
// 0.5 = 0.4 on the left.
TEST_F (GrooveEditing, MixOnlyLaneEditsReachTheEngineWithoutARebuild)
{
    auto& s = *studio;
    addPhrase ("dddddddddddd", 2);
    s.placePhrase (0, "dddddddddddd", 0);
    const auto* arrangement = liveArrangement();
    const auto gains = [&] (int lane) {
        return std::pair<float, float> (s.grooveEngine.laneGainLeft[(size_t) lane].load(),
                                        s.grooveEngine.laneGainRight[(size_t) lane].load());
    };

    s.editTrack (0, [] (GrooveTrack& t) { t.mute = true; });
    EXPECT_EQ (liveArrangement(), arrangement);
    EXPECT_EQ (gains (0), std::make_pair (0.0f, 0.0f));

    // Rebuilt for another lane's clip, the muted lane stays silent.
    s.placePhrase (1, "dddddddddddd", 0);
    EXPECT_NE (liveArrangement(), arrangement);
    EXPECT_EQ (gains (0), std::make_pair (0.0f, 0.0f));
    EXPECT_FLOAT_EQ (gains (1).first, 0.8f);

    struct Case
    {
        const char* what;
        int lane;
        std::function<void (GrooveTrack&)> edit;
        float left, right; // lane 0's gains afterwards
    };
    // Each row builds on the one before: the first lifts the mute set above, and the third finds
    // lane 0 unmuted, so its silence on the left comes from the solo alone.
    const Case cases[]{
        { "pan right at 0.8", 0, [] (GrooveTrack& t) { t.mute = false, t.pan = 0.5; }, 0.4f, 0.8f },
        { "pan left", 0, [] (GrooveTrack& t) { t.pan = -1; }, 0.8f, 0.0f },
        { "another lane soloed, whatever the mute", 2, [] (GrooveTrack& t) { t.solo = true; }, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        s.editTrack (c.lane, c.edit);
        EXPECT_FLOAT_EQ (gains (0).first, c.left) << c.what;
        EXPECT_FLOAT_EQ (gains (0).second, c.right) << c.what;
    }
    EXPECT_FLOAT_EQ (gains (2).first, 0.8f); // the soloed lane itself

    // Clearing a lane changes its clips: that one rebuilds.
    const auto* beforeClear = liveArrangement();
    s.editTrack (1, [] (GrooveTrack& t) { t.clips.clear(); });
    EXPECT_NE (liveArrangement(), beforeClear);
}

TEST_F (GrooveEditing, MonitoringTheArmedLaneAsksForTheMicrophone)
{
    auto& s = *studio;
    s.armedTrack = 1;
    // Lane 0 isn't the armed one, so its monitor switch publishes no lane and asks for nothing.
    s.editTrack (0, [] (GrooveTrack& t) { t.monitor = true; });
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (s.grooveEngine.monitorLane.load(), -1);

    s.editTrack (1, [] (GrooveTrack& t) { t.monitor = true, t.input = 1, t.stereo = true; });
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Turn on MIC 1"));
    // The lane is published even though the user is still being asked to turn the microphone on.
    EXPECT_EQ (s.grooveEngine.monitorLane.load(), 1);
    EXPECT_EQ (s.grooveEngine.monitorSource.load(), 1);
    EXPECT_TRUE (s.grooveEngine.monitorStereo.load());
}

TEST_F (GrooveEditing, TheLoopLengthIsClampedAndShorteningCutsTheClips)
{
    auto& s = *studio;
    addPhrase ("eeeeeeeeeeee", 4);
    s.placePhrase (0, "eeeeeeeeeeee", 6); // bars 6..9
    s.placePhrase (1, "eeeeeeeeeeee", 8); // bars 8..11
    s.placePhrase (1, "eeeeeeeeeeee", 0);

    // Eight bars leave 0..7: the clip at 6 keeps two bars, the one at 8 starts past the end and is
    // removed, and the one at 0 fits.
    s.setGrooveBars (8);
    EXPECT_EQ (s.groove.bars, 8);
    ASSERT_EQ (s.groove.tracks[0].clips.size(), 1u);
    EXPECT_EQ (s.groove.tracks[0].clips[0].bars, 2);
    ASSERT_EQ (s.groove.tracks[1].clips.size(), 1u);
    EXPECT_EQ (s.groove.tracks[1].clips[0].bar, 0);

    s.setGrooveBars (0);
    EXPECT_EQ (s.groove.bars, 1);
    s.setGrooveBars (300);
    EXPECT_EQ (s.groove.bars, 256);
    EXPECT_EQ (s.grooveEngine.current.load()->length, std::llround (256 * 2.0 * 44100));
}

TEST_F (GrooveEditing, MasterVolumeIsClampedAndADragIsOneStep)
{
    auto& s = *studio;
    s.setGrooveVolume (1.5);
    EXPECT_EQ (s.groove.masterVolume, 1.0);
    EXPECT_EQ (s.grooveEngine.masterVolume.load(), 1.0f);
    for (int i = 0; i < 20; ++i)
    {
        // Each call comes 500 ms after the last, within the merge window, though the whole drag
        // takes 10 s: the window runs from the previous push, not the first. The one point holds
        // 0.85, the volume from before the call with 1.5.
        ms += 500;
        s.setGrooveVolume (0.05 * i);
    }
    EXPECT_EQ (s.grooveUndo.size(), 1u);
    s.undoGroove();
    EXPECT_EQ (s.groove.masterVolume, 0.85);
}

// A push is compared with the latest label only, so returning to an earlier one starts a new step.
// The history holds twelve points, and a thirteenth pushes one out.
TEST_F (GrooveEditing, SameLabelsMergeWithinASecondOnly)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::String, juce::uint32>> pushes; // label, ms after the previous push
        size_t points;
    };
    const Case cases[]{
        { "999 ms apart", { { "master", 0 }, { "master", 999 } }, 1 },
        { "1000 ms apart", { { "master", 0 }, { "master", 1000 } }, 2 },
        { "empty labels never merge", { { "", 0 }, { "", 1 } }, 2 },
        { "alternating clips", { { "clip 0:0", 0 }, { "clip 0:4", 10 }, { "clip 0:0", 10 } }, 3 },
        { "thirteen steps keep twelve", std::vector<std::pair<juce::String, juce::uint32>> (13, { "", 5 }), 12 },
    };
    for (const auto& c : cases)
    {
        auto& s = *studio;
        s.grooveUndo.clear();
        // The last label is held apart from the points, so it has to be reset as well.
        s.lastGrooveUndoLabel = "none";
        for (const auto& [label, gap] : c.pushes)
        {
            ms += gap;
            s.pushGrooveUndo (label);
        }
        EXPECT_EQ (s.grooveUndo.size(), c.points) << c.what;
        ms += 5000;
    }
}

TEST_F (GrooveEditing, UndoAndRedoWalkTheStepsAndRefuseDuringATake)
{
    auto& s = *studio;
    pendingChanges();
    s.undoGroove();
    s.redoGroove();
    EXPECT_EQ (pendingChanges(), 0);

    // 13 edits: 12 undos reach the state after the first; a 13th does nothing.
    for (int i = 1; i <= 13; ++i)
        s.setGrooveBars (i);
    for (int i = 0; i < 13; ++i)
        s.undoGroove();
    // The groove began at 16 bars, but that point was the oldest of thirteen and fell out, so 1 is
    // as far back as undo goes.
    EXPECT_EQ (s.groove.bars, 1);
    s.redoGroove();
    s.redoGroove();
    EXPECT_EQ (s.groove.bars, 3);

    // An armed take holds both directions.
    s.grooveEngine.takeSlot.owned = std::make_unique<tunelark::sampler::GrooveTake>();
    s.undoGroove();
    s.redoGroove();
    EXPECT_EQ (s.groove.bars, 3);
    s.grooveEngine.takeSlot.owned.reset();
    s.undoGroove();
    EXPECT_EQ (s.groove.bars, 2);
}

TEST_F (GrooveEditing, UndoDropsSelectionsAndTheArmedLaneItTakesAway)
{
    auto& s = *studio;
    addPhrase ("ffffffffffff", 2);
    // The point is pushed before the change, since it keeps the groove as it is at that moment;
    // the lane added next is what undo will take away.
    s.pushGrooveUndo ({});
    s.groove.tracks.push_back ({});
    s.groove.tracks.back().name = "Track 5";
    s.groove.tracks.back().monitor = true;
    s.groove.tracks[4].clips.push_back ({ "ffffffffffff", 0, 2 });
    s.armedTrack = 4;
    // The fields above were set directly, so the engine learns of the monitored lane only through
    // this call.
    s.publishMonitoring();
    EXPECT_EQ (s.grooveEngine.monitorLane.load(), 4);
    s.selectedClipTrack = 4;
    s.selectedClipBar = 1;
    s.selectedPhrase = "ffffffffffff";

    s.undoGroove();
    EXPECT_EQ (s.groove.tracks.size(), 4u);
    EXPECT_EQ (s.armedTrack, -1);
    EXPECT_EQ (s.grooveEngine.monitorLane.load(), -1);
    EXPECT_EQ (s.selectedClipTrack, -1);
    EXPECT_EQ (s.selectedPhrase, "ffffffffffff"); // the phrase was there before
    // Two points, one with the phrase and one after its removal: the first undo lands on the
    // emptied list, the second brings the phrase back, and the redo empties the list again, which
    // leaves no phrase to select.
    s.pushGrooveUndo ({});
    s.groove.phrases.clear();
    s.pushGrooveUndo ({});
    s.undoGroove();
    s.undoGroove();
    EXPECT_EQ (s.groove.phrases.size(), 1u);
    s.redoGroove();
    EXPECT_TRUE (s.groove.phrases.empty());
    EXPECT_TRUE (s.selectedPhrase.isEmpty());
}
