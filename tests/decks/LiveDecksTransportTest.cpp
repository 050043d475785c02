// Play, cue, set cue and hot cues.

#include "decks/DecksHarness.h"

using namespace deckstest;

class DeckTransport : public DecksTest
{
protected:
    // A 120 BPM track (0.5 s beats from 0) playing on deck A from `at` seconds.
    void playGridTrackAt (double at)
    {
        addTrack ("t", 60.0, 120.0, 0.0);
        loadAndWait ("t", 0);
        plainPlayback();
        deck (0).seek (at);
        playNow (0);
    }
};

TEST_F (DeckTransport, PlayStartsAStoppedDeckWithMediaAndOnlyCancelsAnArmedStart)
{
    decks->togglePlay (0); // no track: nothing
    EXPECT_EQ (deck (0).postedCount.load(), 0u);

    addTrack ("t", 10.0, 120.0);
    addTrack ("u", 10.0, 120.0);
    shown (0).trackId = "t"; // on the deck, but no media was ever loaded
    decks->togglePlay (0);
    EXPECT_EQ (deck (0).postedCount.load(), 0u);
    EXPECT_FALSE (shown (0).playing);

    loadAndWait ("t", 0);
    loadAndWait ("u", 1);
    playNow (1);
    decks->startOnNextBeat (0, false);
    ASSERT_TRUE (shown (0).startPending);
    decks->togglePlay (0);
    EXPECT_FALSE (shown (0).startPending);
    EXPECT_FALSE (deck (0).shownPlaying());
    for (int i = 0; i < 100; ++i)
        run();
    EXPECT_FALSE (deck (0).publishedPlaying.load());

    // A sync-locked deck that starts is phase-aligned 80 ms later.
    shown (0).syncLock = true;
    decks->togglePlay (0);
    EXPECT_TRUE (shown (0).playing);
    EXPECT_EQ (decks->phaseSyncDueMs[0], ms + 80);
}

TEST_F (DeckTransport, CueGoesToTheCuePointElseTheFirstBeat)
{
    struct Case
    {
        std::optional<double> bpm;
        std::optional<double> cuePoint;
        double expected;
    };
    int n = 0;
    for (const auto c : { Case{ 120.0, 3.2, 3.2 }, Case{ 120.0, std::nullopt, 0.35 }, Case{ std::nullopt, std::nullopt, 0.0 } })
    {
        const auto id = "c" + juce::String (n++);
        addTrack (id, 10.0, c.bpm, 0.35).cuePoint = c.cuePoint;
        loadAndWait (id, 0);
        deck (0).seek (5.0);
        run();
        EXPECT_DOUBLE_EQ (decks->cuePoint (0), c.expected) << id;
        decks->cue (0);
        EXPECT_DOUBLE_EQ (shown (0).position, c.expected) << id;
        run();
        EXPECT_NEAR (deck (0).publishedPosition.load(), c.expected, 1e-9) << id;
        EXPECT_FALSE (deck (0).shownPlaying());
    }
    shown (1).trackId = "gone";
    EXPECT_EQ (decks->cuePoint (1), 0.0);
}

// On a playing quantised deck the cue lands on the beat nearest the cue
// point, at the deck's own fraction of a beat.
TEST_F (DeckTransport, CueOnAPlayingDeckKeepsThePhaseAndLeavesALoop)
{
    playGridTrackAt (10.15);    // beat 20.3
    track ("t").cuePoint = 2.1; // beat 4.2, nearest beat 4
    decks->cue (0);
    EXPECT_NEAR (shown (0).position, 2.15, 1e-9); // beat 4.3
    EXPECT_TRUE (deck (0).shownPlaying());

    decks->quantize = false;
    decks->cue (0);
    EXPECT_NEAR (shown (0).position, 2.1, 1e-9);

    // Inside a slipped loop: the loop ends and there is no slip return.
    run();
    decks->toggleSlip (0);
    decks->toggleLoop (0, 4);
    ASSERT_TRUE (shown (0).slipActive);
    run();
    decks->cue (0);
    EXPECT_FALSE (shown (0).loopActive);
    EXPECT_FALSE (shown (0).loopBeats.has_value());
    EXPECT_FALSE (shown (0).slipActive);
    run();
    EXPECT_LT (deck (0).loopStartSeconds, 0.0);
    EXPECT_NEAR (deck (0).publishedPosition.load(), 2.1, 1e-9);
}

TEST_F (DeckTransport, SetCueStoresThePositionAndShowsIt)
{
    addTrack ("t", 1.0);
    shown (0).trackId = "t"; // no media: seeks aren't held to the file's length
    struct Case
    {
        double at;
        const char* shownText;
    };
    for (const auto c : { Case{ 83.47, "1:23.4" }, Case{ 59.96, "0:59.9" }, Case{ 600.0, "10:00.0" }, Case{ 0.0, "0:00.0" } })
    {
        deck (0).seek (c.at);
        decks->setCue (0);
        EXPECT_EQ (shown (0).status, juce::String ("Cue set at ") + c.shownText);
        EXPECT_DOUBLE_EQ (*track ("t").cuePoint, c.at);
    }
    ASSERT_TRUE (state->library.flushSaves());
    tunelark::Library reread;
    reread.load();
    ASSERT_NE (reread.findTrack ("t"), nullptr);
    EXPECT_EQ (reread.findTrack ("t")->cuePoint, std::optional<double> (0.0));
}

TEST_F (DeckTransport, AnEmptyPadTakesThePositionOrTheRunningLoop)
{
    playGridTrackAt (3.13); // beat 6.26
    decks->hotCue (0, 0);
    EXPECT_EQ (shown (0).hotCues[0], std::optional<double> (3.0)); // snapped to beat 6
    EXPECT_FALSE (shown (0).hotCueLoops[0].has_value());
    EXPECT_EQ (track ("t").hotCues[0], std::optional<double> (3.0));

    // A 4-beat loop pressed onto pad 3 keeps its start and its length.
    decks->toggleLoop (0, 4);
    const double loopStart = shown (0).loopStart;
    decks->hotCue (0, 2);
    EXPECT_EQ (shown (0).status, "Loop saved on pad 3");
    EXPECT_EQ (shown (0).hotCues[2], std::optional<double> (loopStart));
    EXPECT_EQ (shown (0).hotCueLoops[2], std::optional<double> (4.0));
    EXPECT_EQ (track ("t").hotCueLoops[2], std::optional<double> (4.0));

    // A manual loop of 1.9 beats goes on a pad as 2 beats.
    decks->exitLoop (0);
    decks->quantize = false;
    deck (0).seek (20.0);
    decks->loopIn (0);
    deck (0).seek (20.95);
    decks->loopOut (0);
    decks->hotCue (0, 5);
    EXPECT_EQ (shown (0).hotCueLoops[5], std::optional<double> (2.0));

    decks->clearHotCue (0, 5);
    EXPECT_FALSE (shown (0).hotCues[5].has_value());
    EXPECT_FALSE (track ("t").hotCueLoops[5].has_value());
}

TEST_F (DeckTransport, APadLoopWithoutATempoCountsHalfSecondBeats)
{
    addTrack ("plain", 20.0);
    loadAndWait ("plain", 0);
    playNow (0);
    deck (0).seek (5.0);
    decks->loopIn (0);
    deck (0).seek (6.3);
    decks->loopOut (0);
    decks->hotCue (0, 1);
    EXPECT_EQ (shown (0).hotCues[1], std::optional<double> (5.0));
    EXPECT_NEAR (*shown (0).hotCueLoops[1], 2.6, 1e-9);

    // Pressed again later it starts a 1.3 s loop from its time.
    decks->exitLoop (0);
    deck (0).seek (12.0);
    decks->hotCue (0, 1);
    EXPECT_TRUE (shown (0).loopActive);
    EXPECT_TRUE (shown (0).loopEndSet);
    EXPECT_NEAR (shown (0).loopEnd, 6.3, 1e-9);
    EXPECT_EQ (shown (0).loopBeats, std::optional<int> (3)); // lround (2.6)
    run();
    EXPECT_NEAR (deck (0).loopStartSeconds, 5.0, 1e-9);
    EXPECT_NEAR (deck (0).loopEndSeconds, 6.3, 1e-9);
}

TEST_F (DeckTransport, ASetPadJumpsExactlyWhenStoppedAndInPhaseWhenPlaying)
{
    addTrack ("t", 60.0, 120.0, 0.0);
    track ("t").hotCues[3] = 7.1;     // beat 14.2
    track ("t").hotCueLoops[3] = 4.0; // a 4-beat loop from 7.1
    loadAndWait ("t", 0);

    deck (0).seek (1.0);
    decks->hotCue (0, 3);
    EXPECT_NEAR (deck (0).shownPosition(), 7.1, 1e-9);
    EXPECT_NEAR (shown (0).loopEnd, 9.1, 1e-9);
    ASSERT_TRUE (shown (0).lastLoop.has_value());
    EXPECT_NEAR (shown (0).lastLoop->first, 7.1, 1e-9);
    EXPECT_NEAR (shown (0).lastLoop->second, 9.1, 1e-9);
    EXPECT_FALSE (track ("t").cuePoint.has_value()); // a jump saves nothing

    decks->exitLoop (0);
    plainPlayback();
    deck (0).seek (20.35); // beat 40.7
    playNow (0);
    decks->toggleSlip (0);
    decks->hotCue (0, 3);
    // The jump keeps the deck's fraction of a beat; the loop starts at the pad's time.
    const double phase = std::fmod (deck (0).publishedPosition.load() * 2, 1.0);
    EXPECT_NEAR (deck (0).shownPosition(), (14 + phase) / 2, 1e-9);
    EXPECT_NEAR (shown (0).loopStart, 7.1, 1e-9);
    EXPECT_TRUE (shown (0).slipActive);
    EXPECT_NEAR (shown (0).slipPosition, (14 + phase) / 2, 1e-9);
}
