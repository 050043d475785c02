// The library preview on the engine's offline harness: what it plays, where
// it is heard, and when it stops.

#include "libraryui/PreviewPlayer.h"
#include "engine/EngineHarness.h"

#include <cmath>

using namespace enginetest;

namespace
{
// Sums in double so that long blocks keep their precision. An empty block gives 0 instead of a
// division by zero.
float rms (const std::vector<float>& v)
{
    double sum = 0;
    for (auto x : v)
        sum += (double) x * x;
    return v.empty() ? 0.0f : (float) std::sqrt (sum / (double) v.size());
}

// What the speakers give out once the engine's limiter has let go of what it still held.
std::vector<float> pastTheDelay (std::vector<float> v)
{
    // The block must hold at least this many samples, or the erase would run past its end.
    v.erase (v.begin(), v.begin() + enginetest::latency);
    return v;
}

class PreviewTest : public EngineTest
{
protected:
    PreviewTest() : offline (44100.0, 4) {}

    // Waits until the read-ahead thread has decoded this much from the current place.
    // Paused meanwhile, the callbacks run only to drop what an earlier place
    // left behind.
    bool waitReady (int frames = 4096)
    {
        // Pausing keeps the wait from using up frames, so a test can still work out the exact
        // position afterwards. pause and resume called here do not reach the change count: play, a
        // wait and stop together count 2 in the test of stopping.
        const bool wasPlaying = player->isPlaying();
        player->pause();
        bool ready = false;
        // Gives up after 10 s and returns false, which the callers assert on, so a stalled reader
        // fails the test instead of hanging it.
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (!ready && juce::Time::getMillisecondCounter() < end)
        {
            ready = player->getTransport().framesReady() >= frames;
            if (!ready)
            {
                offline.run (512);
                juce::Thread::sleep (1);
            }
        }
        if (wasPlaying)
            player->resume();
        return ready;
    }

    void SetUp() override
    {
        EngineTest::SetUp();
        player = std::make_unique<PreviewPlayer> (offline.engine);
        player->onChange = [this] { ++changes; };
        track = writeSineTrack (temp.file ("a.wav"), 2.0);
        other = writeSineTrack (temp.file ("b.wav"), 2.0, 44100.0, 0.5f, 300.0, 300.0);
    }

    void TearDown() override
    {
        // The player goes before the base class tears down, while the engine it is registered with
        // still exists.
        player.reset();
        EngineTest::TearDown();
    }

    // Declared before the player, so that it is also destroyed after it.
    OfflineEngine offline;
    std::unique_ptr<PreviewPlayer> player;
    juce::File track, other;
    int changes = 0;
};
} // namespace

TEST_F (PreviewTest, PlaysOnTheMasterOrOnlyInTheHeadphones)
{
    // Channels count from 0: outputs 0 and 1 are the master, 2 and 3 the headphones.
    offline.engine.cueChannel = 2;
    // At 0 the master does not reach the headphones; the first case needs this, as it expects
    // exact silence on channels 2 and 3.
    offline.engine.cueMix = 0.0f;
    offline.engine.cueVolume = 1.0f;

    struct Case
    {
        bool headphonesOnly;
        bool heardOnMaster;
    };
    for (const auto c : { Case{ false, true }, Case{ true, false } })
    {
        SCOPED_TRACE (c.headphonesOnly ? "headphones only" : "master");
        offline.engine.setSourceHeadphonesOnly (&player->audioSource(), c.headphonesOnly);
        player->play ("t1", track, 0.0);
        ASSERT_TRUE (waitReady());
        offline.run (512);
        for (int ch = 0; ch < 4; ++ch)
        {
            const bool masterChannel = ch < 2;
            const std::vector<float> out (offline.out[(size_t) ch].begin(), offline.out[(size_t) ch].begin() + 512);
            // True for the channels that should sound: 0 and 1 in the first case, 2 and 3 in the
            // second, where both sides are false.
            if (masterChannel == c.heardOnMaster)
                EXPECT_GT (rms (out), 0.1f) << "channel " << ch;
            else
                EXPECT_EQ (rms (out), 0.0f) << "channel " << ch;
        }
    }
}

TEST_F (PreviewTest, PlaysAfterPlayAndIsSilentAfterStop)
{
    player->play ("t1", track, 0.0);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (player->isPlaying());
    EXPECT_EQ (player->currentTrackId(), "t1");
    ASSERT_TRUE (waitReady());
    EXPECT_GT (rms (offline.runFor (2048)), 0.2f);
    // Exact to the frame because waitReady paused the player: the 2048 frames just run are the
    // first ones played.
    EXPECT_NEAR (player->positionSeconds(), 2048.0 / 44100.0, 1e-9);

    player->stop();
    EXPECT_EQ (changes, 2);
    EXPECT_FALSE (player->isPlaying());
    EXPECT_FALSE (player->hasSource());
    EXPECT_TRUE (player->currentTrackId().isEmpty());
    EXPECT_EQ (rms (pastTheDelay (offline.runFor (2048))), 0.0f);

    player->stop(); // nothing open: still tells the views
    EXPECT_EQ (changes, 3);
}

TEST_F (PreviewTest, StartFractionIsClampedAndAPlayOnTheOpenTrackSeeks)
{
    struct Case
    {
        double fraction, seconds;
    };
    // On a 2 s file 0.25 is 0.5 s, and 1.5 clamps to the end at 2.0 s. The first case opens the
    // file, the others seek in the open one, so both ways clamp.
    for (const auto c : { Case{ -0.2, 0.0 }, Case{ 0.25, 0.5 }, Case{ 1.5, 2.0 } })
    {
        SCOPED_TRACE (c.fraction);
        player->play ("t1", track, c.fraction);
        EXPECT_NEAR (player->positionSeconds(), c.seconds, 1e-6);
    }

    // Paused at one place, a play of the same track resumes from the new fraction.
    player->play ("t1", track, 0.0);
    ASSERT_TRUE (waitReady());
    // Moves the position off 0 first, so that the 1.0 s found later can come from the new fraction
    // alone.
    offline.runFor (4096);
    player->pause();
    player->play ("t1", track, 0.5);
    EXPECT_TRUE (player->isPlaying());
    EXPECT_NEAR (player->positionSeconds(), 1.0, 1e-6);
    ASSERT_TRUE (waitReady());
    offline.runFor (512);
    EXPECT_NEAR (player->positionSeconds(), 1.0 + 512.0 / 44100.0, 1e-6);
}

TEST_F (PreviewTest, StopsByItselfAtTheEndOfTheFile)
{
    // A file at half the device rate plays for its own length at the device rate.
    const auto slow = writeSineTrack (temp.file ("slow.wav"), 0.5, 22050.0);
    player->play ("slow", slow, 0.0);
    EXPECT_NEAR (player->lengthSeconds(), 0.5, 1e-9);
    // Frames count at the device rate: 0.5 s is 22050 of them although the file holds 11025. The
    // whole file is ready before the run.
    ASSERT_TRUE (waitReady (22050));
    const auto heard = offline.runFor (44100);
    EXPECT_FALSE (player->isPlaying());
    EXPECT_TRUE (player->hasSource()); // paused at the end, not closed
    EXPECT_NEAR (player->positionSeconds(), 0.5, 1e-6);
    // The sound should fill the first 22050 of the 44100 frames. Both ranges stay clear of its
    // edges, where the level changes.
    EXPECT_GT (rms ({ heard.begin() + 1000, heard.begin() + 21000 }), 0.2f);
    EXPECT_EQ (rms ({ heard.begin() + 22100, heard.end() }), 0.0f);

    // Playing on from the end starts there again and stops at once.
    player->play ("slow", slow, 1.0);
    EXPECT_TRUE (player->isPlaying());
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    // play reports playing at once, and the stop comes from a later callback, so blocks are run
    // until it arrives or 10 s have passed.
    while (player->isPlaying() && juce::Time::getMillisecondCounter() < end)
    {
        EXPECT_EQ (rms (offline.runFor (512)), 0.0f);
        juce::Thread::sleep (1);
    }
    EXPECT_FALSE (player->isPlaying());
    EXPECT_NEAR (player->positionSeconds(), 0.5, 1e-6);
}

TEST_F (PreviewTest, ToggleTwicePausesAndResumesInPlace)
{
    player->play ("t1", track, 0.0);
    ASSERT_TRUE (waitReady());
    offline.runFor (1024);
    changes = 0;

    player->toggle ("t1", track);
    EXPECT_FALSE (player->isPlaying());
    const double paused = player->positionSeconds();
    EXPECT_EQ (rms (pastTheDelay (offline.runFor (1024))), 0.0f);
    EXPECT_EQ (player->positionSeconds(), paused);

    player->toggle ("t1", track);
    EXPECT_TRUE (player->isPlaying());
    EXPECT_EQ (changes, 2);
    // No new wait is needed: the 1024 frames before the pause and these 1024 lie within the 4096
    // that were ready at the start.
    EXPECT_GT (rms (offline.runFor (1024)), 0.2f);
    EXPECT_NEAR (player->positionSeconds(), paused + 1024.0 / 44100.0, 1e-9);

    // Toggling another track replaces the open one.
    player->toggle ("t2", other);
    EXPECT_EQ (player->currentTrackId(), "t2");
    EXPECT_TRUE (player->isPlaying());
    EXPECT_NEAR (player->positionSeconds(), 0.0, 1e-9);
}

TEST_F (PreviewTest, AnUnreadableFileStopsWhatPlayedAndLeavesNothingOpen)
{
    player->play ("t1", track, 0.0);
    ASSERT_TRUE (waitReady());
    changes = 0;

    const auto junk = temp.file ("junk.mp3");
    ASSERT_TRUE (junk.replaceWithText ("not audio at all"));
    for (const auto& file : { junk, temp.file ("missing.wav") })
    {
        SCOPED_TRACE (file.getFileName());
        player->play ("bad", file, 0.0);
        EXPECT_FALSE (player->isPlaying());
        EXPECT_FALSE (player->hasSource());
        EXPECT_TRUE (player->currentTrackId().isEmpty());
        // The delay needs no trimming here, as the good track was never run through the engine and
        // the limiter holds nothing of it.
        EXPECT_EQ (rms (offline.runFor (2048)), 0.0f);
        // Reopens the good track so that the next bad file has something to stop as well.
        player->play ("t1", track, 0.0);
    }
    // Each of the two rounds counts 2: the failed play tells the views too, and so does the play
    // that follows.
    EXPECT_EQ (changes, 4);
}

TEST_F (PreviewTest, DestroyedWhilePlayingLeavesTheEngine)
{
    player->play ("t1", track, 0.0);
    ASSERT_TRUE (waitReady());
    offline.runFor (512);
    player.reset();
    // A slot that kept its pointer would have the next callback read from a destroyed player.
    for (auto& slot : offline.engine.sourceSlots)
        EXPECT_EQ (slot.source.load(), nullptr);
    EXPECT_EQ (rms (pastTheDelay (offline.runFor (1024))), 0.0f);
}
