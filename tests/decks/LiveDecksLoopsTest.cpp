// Beat loops, manual loops, reloop, slip and beat jumps.

#include "decks/DecksHarness.h"

using namespace deckstest;

class DeckLoops : public DecksTest
{
protected:
    // A 120 BPM track (0.5 s beats from 0) playing on deck A from `at` seconds.
    void playAt (double at, double seconds = 60.0, std::optional<double> bpm = 120.0)
    {
        addTrack ("t", seconds, bpm, 0.0);
        loadAndWait ("t", 0);
        plainPlayback();
        deck (0).seek (at);
        playNow (0);
    }
};

TEST_F (DeckLoops, AQuantisedBeatLoopStartsOnTheBeatAtOrJustAfterThePosition)
{
    addTrack ("t", 60.0, 120.0, 0.0);
    loadAndWait ("t", 0);
    struct Case
    {
        double beat, startBeat;
    };
    for (const auto c : { Case{ 6.985, 7 }, Case{ 6.97, 6 }, Case{ 7.0, 7 }, Case{ 0.5, 0 } })
    {
        decks->exitLoop (0);
        deck (0).seek (c.beat / 2);
        decks->toggleLoop (0, 4);
        EXPECT_NEAR (shown (0).loopStart, c.startBeat / 2, 1e-9) << c.beat;
        ASSERT_TRUE (shown (0).lastLoop.has_value());
        EXPECT_NEAR (shown (0).lastLoop->second, (c.startBeat + 4) / 2, 1e-9) << c.beat;
        EXPECT_FALSE (shown (0).loopEndSet);
        run();
        EXPECT_NEAR (deck (0).loopStartSeconds, c.startBeat / 2, 1e-9);
        EXPECT_NEAR (deck (0).loopEndSeconds, (c.startBeat + 4) / 2, 1e-9);
    }
}

// Loop 4 twice: the second press leaves the loop, and with slip on the track
// carries on from where it would have been.
TEST_F (DeckLoops, LeavingASlippedLoopReturnsWhereTheTrackWouldBe)
{
    playAt (10.0);
    decks->toggleSlip (0);
    EXPECT_EQ (shown (0).status, "Slip on: leaving a loop returns to where the track would be");
    decks->toggleLoop (0, 4);
    ASSERT_TRUE (shown (0).slipActive);
    EXPECT_DOUBLE_EQ (shown (0).slipPosition, 10.0);
    for (int i = 0; i < 10; ++i)
        run();
    hiRes += 3000; // three seconds later
    decks->toggleLoop (0, 4);
    EXPECT_FALSE (shown (0).loopActive);
    EXPECT_FALSE (shown (0).slipActive);
    EXPECT_NEAR (deck (0).shownPosition(), 13.0, 1e-9);
    run();
    EXPECT_LT (deck (0).loopStartSeconds, 0.0);

    // Near the end the return stops 50 ms short of it.
    deck (0).seek (55.0);
    run();
    decks->toggleLoop (0, 2);
    hiRes += 20000;
    decks->exitLoop (0);
    EXPECT_NEAR (deck (0).shownPosition(), 60.0 - 0.05, 1e-9);

    // Slip switched off while looping: leaving stays where the loop left off.
    deck (0).seek (20.0);
    run();
    decks->toggleLoop (0, 4);
    decks->toggleSlip (0);
    EXPECT_EQ (shown (0).status, "Slip off");
    EXPECT_FALSE (shown (0).slipActive);
    run();
    const auto posted = deck (0).postedCount.load();
    decks->exitLoop (0);
    EXPECT_EQ (deck (0).postedCount.load(), posted + 1); // the clear alone, no seek
}

TEST_F (DeckLoops, ABeatLoopReplacesAPadLoopOrOneOfAnotherLength)
{
    playAt (10.0);
    track ("t").hotCues[0] = 10.0;
    shown (0).hotCues[0] = 10.0;
    shown (0).hotCueLoops[0] = 4.0;
    decks->hotCue (0, 0);
    ASSERT_TRUE (shown (0).loopEndSet);
    ASSERT_EQ (shown (0).loopBeats, std::optional<int> (4));

    decks->toggleLoop (0, 4); // not the same loop: a new beat loop from the position
    EXPECT_TRUE (shown (0).loopActive);
    EXPECT_FALSE (shown (0).loopEndSet);
    decks->toggleLoop (0, 8);
    EXPECT_TRUE (shown (0).loopActive);
    EXPECT_EQ (shown (0).loopBeats, std::optional<int> (8));
    decks->toggleLoop (0, 8);
    EXPECT_FALSE (shown (0).loopActive);
}

TEST_F (DeckLoops, LoopOutClosesTheArmedLoopOrRefusesOneTooShort)
{
    playAt (10.0, 60.0, std::nullopt);
    decks->loopIn (0);
    EXPECT_EQ (shown (0).status, "Loop in: press Loop out to close the loop");
    deck (0).seek (10.005);
    decks->loopOut (0);
    EXPECT_EQ (shown (0).status, "Loop out has to come after Loop in");
    EXPECT_TRUE (shown (0).loopIn.has_value());
    EXPECT_FALSE (shown (0).loopActive);

    deck (0).seek (11.0);
    decks->loopOut (0);
    EXPECT_TRUE (shown (0).loopActive);
    EXPECT_TRUE (shown (0).loopEndSet);
    EXPECT_FALSE (shown (0).loopBeats.has_value());
    EXPECT_FALSE (shown (0).loopIn.has_value());
    EXPECT_NEAR (shown (0).loopStart, 10.0, 1e-9);
    EXPECT_NEAR (shown (0).loopEnd, 11.0, 1e-9);

    // Without an armed loop-in, loop out leaves the running loop.
    decks->loopOut (0);
    EXPECT_FALSE (shown (0).loopActive);

    // Reloop restores the last loop and goes to its start; the next press leaves it.
    deck (0).seek (30.0);
    decks->reloop (0);
    EXPECT_TRUE (shown (0).loopActive);
    EXPECT_NEAR (deck (0).shownPosition(), 10.0, 1e-9);
    run();
    EXPECT_NEAR (deck (0).loopStartSeconds, 10.0, 1e-9);
    EXPECT_NEAR (deck (0).loopEndSeconds, 11.0, 1e-9);
    decks->reloop (0);
    EXPECT_FALSE (shown (0).loopActive);
}

TEST_F (DeckLoops, AQuantisedLoopOutOnTheLoopInBeatMakesAOneBeatLoop)
{
    playAt (10.1); // beat 20.2
    decks->loopIn (0);
    EXPECT_EQ (shown (0).loopIn, std::optional<double> (10.0));
    deck (0).seek (10.2);
    decks->loopOut (0);
    EXPECT_NEAR (shown (0).loopEnd, 10.5, 1e-9);
    EXPECT_EQ (shown (0).loopBeats, std::optional<int> (1));

    // Reloop with no loop ever made does nothing.
    decks->exitLoop (1);
    const auto posted = deck (1).postedCount.load();
    decks->reloop (1);
    EXPECT_EQ (deck (1).postedCount.load(), posted);
}

TEST_F (DeckLoops, BeatJumpsMoveByBeatsAndAreRefusedBeyondTheTrack)
{
    playAt (1.0, 10.0); // a 10 s track, 20 beats
    decks->beatJump (0, -4);
    EXPECT_NEAR (deck (0).shownPosition(), 1.0, 1e-9); // would land at -1 s
    deck (0).seek (9.5);
    decks->beatJump (0, 4);
    EXPECT_NEAR (deck (0).shownPosition(), 9.5, 1e-9); // would pass the end
    decks->beatJump (0, -16);
    EXPECT_NEAR (deck (0).shownPosition(), 1.5, 1e-9);
    EXPECT_NEAR (shown (0).position, 1.5, 1e-9);

    // With a 4-beat loop running, the loop moves with the jump and the deck lands inside it.
    run();
    decks->toggleLoop (0, 4); // beats 3..7
    decks->beatJump (0, 4);
    EXPECT_NEAR (shown (0).loopStart, 3.5, 1e-9);
    EXPECT_NEAR (deck (0).shownPosition(), 3.5, 1e-9);
    run();
    EXPECT_NEAR (deck (0).loopStartSeconds, 3.5, 1e-9);
    EXPECT_NEAR (deck (0).loopEndSeconds, 5.5, 1e-9);
    EXPECT_NEAR (deck (0).publishedPosition.load(), 3.5, 1e-9);
}

// Without a tempo a beat counts 0.5 s, for the loop's end as for the jump.
TEST_F (DeckLoops, WithoutATempoAnEightBeatLoopStaysEightBeatsAcrossAJump)
{
    playAt (2.0, 20.0, std::nullopt);
    decks->toggleLoop (0, 8);
    run();
    EXPECT_NEAR (deck (0).loopEndSeconds, 6.0, 1e-9);
    decks->beatJump (0, 2);
    EXPECT_NEAR (shown (0).loopStart, 3.0, 1e-9);
    run();
    EXPECT_NEAR (deck (0).loopStartSeconds, 3.0, 1e-9);
    EXPECT_NEAR (deck (0).loopEndSeconds, 7.0, 1e-9);
}
