// One deck following the other: beat phase and the sync computation.

#include "engine/EngineHarness.h"

using namespace enginetest;

// Offsets are the leader's phase minus the follower's, wrapped to the nearer side. For 10.9 and
// 3.1 that is 0.9 - 0.1 = 0.8 beats, wrapped to -0.2, or -0.1 s. For 10.2 and 3.9 it is -0.7,
// wrapped to 0.3, or 0.15 s.
TEST (BeatPhase, MovesTheFollowerByLessThanHalfABeat)
{
    const tunelark::BeatGrid grid{ 120, 0, {} }; // 0.5 s beats
    struct Case
    {
        double leaderBeat, followerBeat, seconds;
    };
    for (const auto c : { Case{ 10.9, 3.1, -0.1 }, Case{ 10.2, 3.9, 0.15 }, Case{ 4.25, 7.25, 0.0 }, Case{ 2.0, 5.6, 0.2 } })
        EXPECT_NEAR (tunelark::beatPhaseOffset (grid, grid.timeAt (c.leaderBeat), grid, grid.timeAt (c.followerBeat)), c.seconds, 1e-9)
            << c.leaderBeat << " and " << c.followerBeat;

    // The follower's own beat length scales the move.
    const tunelark::BeatGrid slow{ 60, 0, {} };
    // The same -0.2 beats, but at 60 BPM a beat lasts a whole second.
    EXPECT_NEAR (tunelark::beatPhaseOffset (grid, grid.timeAt (10.9), slow, slow.timeAt (3.1)), -0.2, 1e-9);
}

class DeckSync : public EngineTest
{
};

// No callback runs here: computeSync works from the grids and tempo settings alone. Its arguments
// are the follower, the leader and the tempo range in percent.
TEST_F (DeckSync, MatchesTheLeadersAudibleTempoWithinTheRange)
{
    DeckEngine engine (DeckEngine::AudioDevice::none);
    auto& follower = *engine.decks[0];
    auto& leader = *engine.decks[1];

    follower.tempoRatio = 1.1;
    follower.uiTempoRatio = 1.1;
    // Both decks need a grid. Until then nothing is returned and the follower's tempo stays as it
    // was.
    EXPECT_FALSE (engine.computeSync (0, 1, 16).has_value());
    EXPECT_EQ (follower.tempoRatio.load(), 1.1);

    follower.setBeatGrid (tunelark::BeatGrid{ 70, 0, {} });
    EXPECT_FALSE (engine.computeSync (0, 1, 16).has_value());
    leader.setBeatGrid (tunelark::BeatGrid{ 100, 0, {} });
    leader.uiTempoRatio = 1.28; // sounds at 128

    const auto posted = follower.postedCount.load();
    const auto wide = engine.computeSync (0, 1, 16);
    ASSERT_TRUE (wide.has_value());
    EXPECT_TRUE (wide->halfOrDouble);
    // 128 / 70 is about 1.83, far outside 16 percent, so half the leader's tempo is matched: 64 /
    // 70 is about 0.914.
    EXPECT_NEAR (wide->rate, 64.0 / 70.0, 1e-9);
    EXPECT_NEAR (follower.tempoRatio.load(), 64.0 / 70.0, 1e-9);
    EXPECT_EQ (follower.uiTempoRatio, follower.tempoRatio.load());
    EXPECT_EQ (follower.postedCount.load(), posted); // neither plays: no phase move

    const auto narrow = engine.computeSync (0, 1, 8);
    ASSERT_TRUE (narrow.has_value());
    // 0.914 lies below the 8 percent limit, so the rate is held at 0.92 and reported as out of
    // range.
    EXPECT_NEAR (narrow->rate, 0.92, 1e-9);
    EXPECT_FALSE (narrow->withinRange);
}

TEST_F (DeckSync, PutsAPlayingFollowerOnTheLeadersBeats)
{
    OfflineEngine host;
    auto& follower = host.deck (0);
    auto& leader = host.deck (1);
    const tunelark::BeatGrid grid{ 120, 0, {} };
    host.loadAndWait (0, writeLevelTrack (temp.file ("f.wav"), 3.0, 0.1f), std::nullopt, grid);
    host.loadAndWait (1, writeLevelTrack (temp.file ("l.wav"), 3.0, 0.1f), std::nullopt, grid);
    follower.keyLock = leader.keyLock = false;

    // Only the leader plays: the tempo is matched, nothing is posted.
    leader.play();
    host.run (512);
    auto posted = follower.postedCount.load();
    ASSERT_TRUE (host.engine.computeSync (0, 1, 16).has_value());
    EXPECT_EQ (follower.postedCount.load(), posted);

    // Both play, the follower a fifth of a beat ahead: it is moved back by it.
    follower.seek (0.1 + 512 / 44100.0);
    follower.play();
    host.run (512);
    // Read again after the seek and play, so that only the command from computeSync is counted.
    posted = follower.postedCount.load();
    ASSERT_TRUE (host.engine.computeSync (0, 1, 16).has_value());
    EXPECT_EQ (follower.postedCount.load(), posted + 1);
    host.run (512);
    // The move back by 0.1 s is carried out before this callback publishes, so both decks show
    // frame 1024, about 0.0232 s.
    EXPECT_NEAR (follower.publishedPosition.load(), leader.publishedPosition.load(), 1e-9);
}
