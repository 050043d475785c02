// Sampling deck A's output onto a pad from its next bar line, with the deck
// engine's device callback driven by hand and a click on every bar.

#include "ClickDeckRig.h"
#include "decks/LiveDecks.h"
#include "engine/Deck.h"
#include "support/AudioFixtures.h"
#include "support/FakeAudioDevice.h"
#include "support/RealtimeGuard.h"

#include <cmath>

using namespace groovetest;

namespace
{
constexpr double rate = 44100;

class DeckSampling : public ClickDeckTest
{
protected:
    // The track time at which the armed capture A begins.
    double captureTrackTime (const Deck::Transport& t)
    {
        // The transport pairs a track position with the engine sample it held at, so the samples
        // from there to the capture's start, turned into seconds and scaled by the speed, lead to
        // its track time: 1323 samples after 3.97 s at speed 1 is 4.0. Without a capture it
        // returns -1, which no bar line matches.
        const auto* capture = studio->captureA.current.get();
        return capture == nullptr ? -1.0 : t.position + (double) (capture->start - t.sampleTime) / rate * t.tempoRatio;
    }
};
} // namespace

// Bars are 2 s long. 0.03 beats before 4.0 s is 15 ms, too close, so the capture waits for 6.0;
// 0.06 beats is 30 ms, and 4.0 still counts.
TEST_F (DeckSampling, CapturesStartOnTheNextBarLineAtLeastAFewHundredthsAway)
{
    auto& s = *studio;
    s.sampleFromDeck (0, 1);
    EXPECT_EQ (messages, juce::StringArray ({ "Play a deck first: sampling starts on its next bar." }));

    struct Case
    {
        double beatsBefore, barLine; // seconds of the bar line it starts on
    };
    for (const auto c : { Case{ 0.03, 6.0 }, Case{ 0.06, 4.0 } })
    {
        const auto t = playFrom (4.0 - c.beatsBefore * 0.5);
        ASSERT_NEAR (t.position, 4.0 - c.beatsBefore * 0.5, 1e-9);
        s.sampleFromDeck (0, 1);
        EXPECT_NEAR (captureTrackTime (t), c.barLine, 1.0 / rate) << c.beatsBefore;
        // One block is about 12 ms, so the capture for 6.0 never begins, and the next round's
        // request takes its place.
        state->engine.decks[0]->stop();
        run();
    }
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Sampled 1 bar");
}

// The length is in output time: sixteen beats at 120 x 1.1 = 132 BPM last 7.27 s, or 320727
// samples, where the track's own tempo would give 352800.
TEST_F (DeckSampling, FourBarsAtSpeedOnePointOneLastSixteenBeatsOf132Bpm)
{
    auto& s = *studio;
    state->engine.decks[0]->tempoRatio = 1.1;
    playFrom (1.0);
    ASSERT_TRUE (s.deckTempo().has_value());
    EXPECT_NEAR (*s.deckTempo(), 132.0, 1e-9);
    s.sampleFromDeck (3, 4);
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Sampled 4 bars");
    ASSERT_NE (s.captureA.current, nullptr);
    EXPECT_EQ (s.captureA.current->length, (std::int32_t) std::llround (4 * 4 * 60.0 / 132.0 * rate));
}

TEST_F (DeckSampling, TheSampledPadStartsWithItsBarsClick)
{
    auto& s = *studio;
    playFrom (3.97);
    s.sampleFromDeck (5, 1);
    ASSERT_NE (s.captureA.current, nullptr);
    EXPECT_TRUE (s.recordingStatus().startsWith ("Waiting for the next bar to record the master"));
    // The wait and the bar come to 1323 + 88200 samples, about 175 callbacks; the bound of 400
    // ends the loop if the capture never finishes.
    for (int i = 0; i < 400 && !s.captureA.isDone(); ++i)
        run();
    ASSERT_TRUE (s.captureA.isDone());
    // Called by hand: the finished capture becomes a pad here, and its pending label goes.
    s.timerCallback();
    EXPECT_FALSE (s.pendingCapture.label.has_value());

    const auto& pad = s.kit.banks[0].pads[5];
    EXPECT_EQ (pad.name, "Sampled 1 bar");
    EXPECT_EQ (pad.sourceBpm, 120.0);
    const auto file = tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples").getChildFile (pad.sample);
    ASSERT_TRUE (file.existsAsFile());
    if (testsupport::haveProgram ("soxi"))
    {
        juce::String out;
        ASSERT_TRUE (testsupport::runProgram ({ "soxi", "-r", file.getFullPathName() }, &out));
        EXPECT_EQ (out.trim(), "44100");
        ASSERT_TRUE (testsupport::runProgram ({ "soxi", "-s", file.getFullPathName() }, &out));
        EXPECT_EQ (out.trim(), "88200");
    }
    double readRate = 0;
    const auto audio = testsupport::readWhole (file, &readRate);
    ASSERT_GT (audio.getNumSamples(), 1000);
    EXPECT_GT (std::abs (audio.getSample (0, 0)), 0.05f);   // the click, from the first sample
    EXPECT_LT (std::abs (audio.getSample (0, 500)), 1e-4f); // and then the quiet bar
}

TEST_F (DeckSampling, MatchKeyTurnsThePadToTheDecksKey)
{
    auto& s = *studio;
    s.matchKey (0);
    EXPECT_EQ (messages, juce::StringArray ({ "Play a deck with a detected key first." }));
    messages.clear();

    LiveDecks decks (*state);
    tunelark::Track track;
    track.id = "t1";
    track.title = "Clicks";
    state->library.tracks.push_back (track);
    // The deck's key is found through this id in the library's tracks, which is why changing the
    // library entry below is enough.
    decks.decks[0].trackId = "t1";
    playFrom (1.0);

    s.matchKey (0);
    EXPECT_EQ (messages, juce::StringArray ({ "Play a deck with a detected key first." })); // no key detected
    state->library.tracks.back().key = "8B";
    s.matchKey (0);
    EXPECT_EQ (messages.size(), 2);
    EXPECT_EQ (messages[1], "This pad's key isn't known (only sounds from your library have one).");

    struct Case
    {
        // Pitch goes in semitones from tonic to tonic, by the shorter way. 9B is G major: five
        // down rather than seven up. 2B is F sharp major, six either way, and down wins. 8A is A
        // minor, three below C.
        const char* deckKey; // the pad is in C major (8B)
        double pitch;
    };
    for (const auto c : { Case{ "9B", -5 }, Case{ "2B", -6 }, Case{ "8B", 0 }, Case{ "8A", -3 } })
    {
        s.kit.banks[0].pads[0].sourceKey = "8B";
        s.kit.banks[0].pads[0].pitch = 0;
        state->library.tracks.back().key = c.deckKey;
        s.matchKey (0);
        EXPECT_EQ (s.kit.banks[0].pads[0].pitch, c.pitch) << c.deckKey;
    }
    s.kit.banks[0].pads[0].pitch = 2;
    s.kit.banks[0].pads[0].sourceKey = "13X"; // not a key: nothing, not a word
    s.matchKey (0);
    EXPECT_EQ (s.kit.banks[0].pads[0].pitch, 2);
    EXPECT_EQ (messages.size(), 2);
}

namespace
{
// The same hand-driven device with microphone 1 fed from a file.
class OfflineMicTake : public groovetest::HandDrivenStudioTest
{
protected:
    // The file is written before the variable names it, and both are in place before the studio
    // and the device start. Eight seconds outlast the 4.2 s that the test below plays.
    void SetUp() override
    {
        const auto voice = temp.file ("voice.wav");
        ASSERT_TRUE (testsupport::writeWav (voice, testsupport::makeSines (rate, (int) rate * 8, { 441.0 }, 0.5f), rate));
        demoMic = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_DEMO_MIC", voice.getFullPathName());
        StudioTest::SetUp();
        startDevice();
    }

    void TearDown() override
    {
        HandDrivenStudioTest::TearDown();
        demoMic.reset();
    }

    std::unique_ptr<testsupport::ScopedEnv> demoMic;
};
} // namespace

TEST_F (OfflineMicTake, MonitoringAndATakeCostTheAudioThreadNoHeapAndNoLocks)
{
    auto& s = *studio;
    state->engine.mics[0].on = true;
    const int loop = (int) std::llround (2.0 * rate);
    s.setGrooveBars (1);
    s.armedTrack = 0;
    s.editTrack (0, [] (tunelark::sampler::GrooveTrack& t) { t.monitor = true; });
    s.startGroove();

    auto take = std::make_unique<tunelark::sampler::GrooveTake>();
    // Read only after startGroove, so that the take begins where the groove does.
    take->start = s.grooveEngine.startRequest.load();
    take->passLength = loop;
    take->passSamples = loop;
    take->passes = 2;
    // Room for both passes, 2 x 88200 frames, is set aside here, so the callbacks have no need to
    // allocate it.
    take->buffer.setSize (2, 2 * loop);
    take->buffer.clear();
    s.takeContext = {};
    s.takeContext.track = 0;
    s.takeContext.loop = true;
    s.grooveEngine.setTake (std::move (take));

    // Counting starts after the set-up, which allocates on this same thread.
    rtguard::reset();
    // The extra 8192 frames carry the callbacks past the end of the second pass.
    for (int done = 0; done < 2 * loop + 8192; done += 512)
        run();
    const auto c = rtguard::counts();
    EXPECT_EQ (c.allocations, 0) << "allocation on the audio thread from " << rtguard::lastCaller();
    EXPECT_EQ (c.frees, 0) << "free on the audio thread from " << rtguard::lastCaller();
    EXPECT_EQ (c.locks, 0) << "lock on the audio thread from " << rtguard::lastCaller();

    // The monitored input was heard on the lane, and both passes were kept.
    float peak = 0;
    // The buffer holds the last callback only, so this shows the monitoring still running after
    // the take's two passes.
    for (auto v : out[0])
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.01f);
    // The timer collects the finished take and makes one phrase of each pass.
    s.timerCallback();
    EXPECT_FALSE (s.grooveTakeExists());
    ASSERT_EQ (s.groove.phrases.size(), 2u);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
}
