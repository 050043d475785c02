// The looper on a real device: a JACK server of its own on the dummy driver
// with 2048-frame periods, so the message thread arms takes while the device
// runs whole periods ahead of it. Microphone 1 plays a noise file.

#include "app/AppState.h"
#include "decks/DecksHarness.h"
#include "decks/LiveDecksScreen.h"
#include "performance/TunelarkZimo.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::pumpUntil;
using zimo::Looper;

namespace
{
constexpr int period = 2048;
constexpr int span = 44100 * 40; // what the test's own taps keep, from when they start

// For every loop sample, which stretch of the device timeline it matches:
// 0 (the one the loop's phase names), or one loop length before or after.
// Samples of another stretch must form one run at the loop's start or end,
// shorter than a few periods (a busy message thread arms a little later).
// The signals are noise, so a sample off matches nothing. Empty, after a
// failure, when it isn't so.
std::vector<juce::int64> cycleOf (int L, const std::function<bool (int, juce::int64)>& matches)
{
    std::vector<juce::int64> shifts ((size_t) L);
    int others = 0;
    for (int i = 0; i < L; ++i)
    {
        bool found = false;
        for (const juce::int64 c : { (juce::int64) 0, (juce::int64) -L, (juce::int64) L })
            if (matches (i, c))
            {
                shifts[(size_t) i] = c;
                found = true;
                others += c != 0 ? 1 : 0;
                break;
            }
        if (!found)
        {
            ADD_FAILURE() << "sample " << i << " matches no stretch";
            return {};
        }
    }
    EXPECT_LT (others, 4 * period);
    const bool atStart = others > 0 && shifts[0] != 0;
    for (int i = 0; i < L; ++i)
    {
        const bool inRun = atStart ? i < others : i >= L - others;
        if ((shifts[(size_t) i] != 0) != inRun)
        {
            ADD_FAILURE() << "sample " << i << " is out of its stretch";
            return {};
        }
    }
    return shifts;
}

// A bus as the engine hands it to taps, kept by device position.
struct BusRecord
{
    BusRecord() : left ((size_t) span, 0.0f), right ((size_t) span, 0.0f) {}

    void take (const juce::AudioBuffer<float>& bus, juce::int64 position)
    {
        auto origin = first.load();
        if (origin < 0)
        {
            first = position;
            origin = position;
        }
        for (int i = 0; i < bus.getNumSamples(); ++i)
            if (const auto at = position + i - origin; at >= 0 && at < span)
            {
                left[(size_t) at] = bus.getSample (0, i);
                right[(size_t) at] = bus.getSample (1, i);
            }
        last = position + bus.getNumSamples();
    }

    float at (int channel, juce::int64 position) const
    {
        const auto i = position - first.load();
        EXPECT_TRUE (i >= 0 && i < span) << position;
        return i >= 0 && i < span ? (channel == 0 ? left : right)[(size_t) i] : 0.0f;
    }

    std::atomic<juce::int64> first{ -1 }, last{ -1 };
    std::vector<float> left, right;
};

class JackLooper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::haveProgram ("jackd"))
            GTEST_SKIP() << "needs jackd (tools/setup installs it)";
        jack = std::make_unique<testsupport::ScopedJackServer> (period);
        ASSERT_TRUE (jack->isUp()) << jack->whyNot();

        ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder(), period));

        // Noise on both sides, different on each, so a shift of one sample shows.
        juce::Random random (17);
        const auto voice = deckstest::writeTrack (
            temp.file ("voice.wav"), 20.0, [&] (int) { return 0.12f * (random.nextFloat() - 0.5f); },
            [&] (int) { return 0.12f * (random.nextFloat() - 0.5f); });
        micFile = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_DEMO_MIC", voice.getFullPathName());
        micRoute = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_DEMO_MIC_ROUTE", "phones"); // not in the master

        state = std::make_unique<AppState>();
        auto* dev = state->engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (dev, nullptr);
        ASSERT_EQ (dev->getTypeName(), "JACK");
        ASSERT_EQ (dev->getCurrentBufferSizeSamples(), period);

        // A 120 BPM track: a click on every beat over a quiet bed, on the left only.
        tunelark::Track t;
        t.id = "a";
        t.title = "Clicks";
        t.path = deckstest::writeTrack (
                     temp.file ("a.wav"), 40.0, [] (int i) { return i % 22050 < 40 ? 0.2f : 0.02f; }, [] (int) { return 0.0f; })
                     .getFullPathName();
        t.duration = 40.0;
        t.bpm = 120.0;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed;
        state->library.tracks.push_back (t);

        screen = std::make_unique<LiveDecksScreen> (*state);
        hub().showMessage = [this] (const juce::String& m) { messages.add (m); };
        ASSERT_TRUE (live().mics[0].on) << "the demonstration microphone is on";
    }

    void TearDown() override
    {
        if (state != nullptr)
        {
            state->engine.setTap (1, {});
            state->engine.setMicTap (1, {});
        }
        screen.reset();
        state.reset();
    }

    TunelarkZimo& hub() { return *screen->addOns; }
    Looper& looper() { return hub().looper; }
    LiveDecks& live() { return screen->decks; }

    void playTrack()
    {
        live().load ("a", 0);
        auto& deck = *state->engine.decks[0];
        ASSERT_TRUE (pumpUntil ([&] { return deck.media != nullptr && deck.media->isPlayable(); }, 20000));
        auto& s = live().decks[0];
        s.keyLock = false;
        s.volume = 1.0;
        live().pushChannel (0);
        live().togglePlay (0);
        ASSERT_TRUE (pumpUntil ([&] { return deck.readTransport().has_value(); }, 5000));
        testsupport::pumpFor (500);
    }

    // The delay the looper gives the microphone capture on this device: the
    // offset setting, the device's latencies and the speakers' limiter.
    juce::int64 micOffset()
    {
        auto* dev = state->engine.deviceManager.getCurrentAudioDevice();
        return std::llround (live().micLoopOffsetMs * 44100.0 / 1000.0) + dev->getOutputLatencyInSamples() +
               dev->getInputLatencyInSamples() + DeckEngine::masterLatency;
    }

    testsupport::ScopedDataFolder data;
    testsupport::TempFolder temp;
    std::unique_ptr<testsupport::ScopedJackServer> jack;
    std::unique_ptr<testsupport::ScopedEnv> micFile, micRoute;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LiveDecksScreen> screen;
    juce::StringArray messages;
    // What the taps write into: kept past the test body, until TearDown has
    // taken the taps away from the running engine.
    std::unique_ptr<BusRecord> records[2];
};
} // namespace

TEST_F (JackLooper, AMicrophoneTakeAndALayerLandToTheSample)
{
    auto& master = records[0] = std::make_unique<BusRecord>();
    auto& mic = records[1] = std::make_unique<BusRecord>();
    auto& engine = state->engine;
    // The recording bus is the master here: the microphone isn't routed to it.
    engine.setTap (1, [m = master.get()] (const juce::AudioBuffer<float>& bus, juce::int64 position) { m->take (bus, position); });
    engine.setMicTap (1, [m = mic.get()] (const juce::AudioBuffer<float>& bus, juce::int64 position) { m->take (bus, position); });
    playTrack();

    live().micLoopOffsetMs = 7;
    const auto offset = micOffset();
    looper().source = 2;
    hub().looperBars = 1;
    hub().recordLoop();
    ASSERT_TRUE (messages.isEmpty()) << messages.joinIntoString ("; ");
    const auto armedFor = looper().takeStart;
    ASSERT_TRUE (pumpUntil ([&] { return looper().state == Looper::playing; }, 15000));
    const int L = looper().loopLength();
    ASSERT_EQ (L, 88200);

    // The loop starts where the master capture really began (on this device it
    // may be a period after the beat it was armed for), and the microphone
    // take sits the offset behind it.
    const auto began = looper().loopOrigin.load() - L;
    EXPECT_GE (began, armedFor);
    EXPECT_LT (began, armedFor + 4 * period);
    std::printf ("[test] armed for %lld, began %lld, microphone offset %lld (latencies out %d, in %d)\n", (long long) armedFor,
                 (long long) began, (long long) offset, engine.deviceManager.getCurrentAudioDevice()->getOutputLatencyInSamples(),
                 engine.deviceManager.getCurrentAudioDevice()->getInputLatencyInSamples());
    ASSERT_TRUE (pumpUntil ([&] { return mic->last.load() > began + offset + 2 * L && master->last.load() > began + 2 * L; }, 8000));
    auto first = *looper().loop;
    const auto firstOrigin = began;
    {
        // The microphone take covers one loop's length of its own, from where
        // its capture began: turned into place, its stretch joins the loop's
        // end to its start, so part of it may come from one loop earlier.
        const auto shifts = cycleOf (L, [&] (int i, juce::int64 c)
                                     { return std::abs (first.getSample (1, i) - mic->at (1, firstOrigin + offset + i + c)) < 1e-6f; });
        ASSERT_EQ ((int) shifts.size(), L);
        for (int i = 0; i < L; ++i)
            ASSERT_NEAR (first.getSample (0, i),
                         master->at (0, firstOrigin + i) + mic->at (0, firstOrigin + offset + i + shifts[(size_t) i]), 1e-6)
                << "sample " << i;
    }

    // A layer: from a loop start, the microphone the same offset behind, the
    // loop's own playback taken out of the master.
    hub().overdubLoop();
    ASSERT_TRUE (looper().overdubPending);
    const auto layerStart = looper().masterCapture.current->start;
    EXPECT_EQ ((layerStart - looper().loopOrigin.load()) % L, 0) << "on a loop start";
    ASSERT_TRUE (pumpUntil ([&] { return !looper().overdubPending; }, 15000));
    ASSERT_EQ (looper().layerCount, 1);
    ASSERT_TRUE (
        pumpUntil ([&] { return mic->last.load() > layerStart + offset + 2 * L && master->last.load() > layerStart + 2 * L; }, 8000));
    const auto& merged = *looper().loop;
    const auto micShifts = cycleOf (
        L, [&] (int i, juce::int64 c)
        { return std::abs (merged.getSample (1, i) - first.getSample (1, i) - mic->at (1, layerStart + offset + i + c)) < 1e-5f; });
    ASSERT_EQ ((int) micShifts.size(), L);
    const auto masterShifts = cycleOf (L,
                                       [&] (int i, juce::int64 c)
                                       {
                                           const auto deckPart = master->at (0, layerStart + i + c) - 0.9f * first.getSample (0, i);
                                           const auto micPart = mic->at (0, layerStart + offset + i + micShifts[(size_t) i]);
                                           return std::abs (merged.getSample (0, i) - first.getSample (0, i) - deckPart - micPart) < 1e-5f;
                                       });
    ASSERT_EQ ((int) masterShifts.size(), L);
}

TEST_F (JackLooper, TheHubGoesWhileTheLoopPlays)
{
    playTrack();
    hub().looperBars = 1;
    hub().recordLoop();
    ASSERT_TRUE (pumpUntil ([&] { return looper().state == Looper::playing; }, 15000));
    hub().overdubLoop();
    ASSERT_TRUE (looper().overdubPending);
    testsupport::pumpFor (300);

    auto* added = &looper();
    auto& engine = state->engine;
    ASSERT_TRUE (engine.running.load());
    screen->addOns.reset();
    EXPECT_EQ (engine.liveTaps[0].load(), nullptr);
    EXPECT_EQ (engine.liveMicTaps[0].load(), nullptr);
    EXPECT_FALSE (engine.addedSources.contains (added));
    EXPECT_EQ (TunelarkZimo::instance, nullptr);
    const auto callbacks = engine.callbackCounter.load();
    EXPECT_TRUE (pumpUntil ([&] { return engine.callbackCounter.load() > callbacks + 3; }, 5000)) << "the device plays on";
}
