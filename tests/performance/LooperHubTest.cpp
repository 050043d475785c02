// The hub's looper on the live decks: when a take starts and how long it
// lasts, which deck it follows, what it refuses, what the real taps record,
// the hub's own life and the demonstration.

#include "performance/HubHarness.h"

#include "library/Library.h"

#include <gtest/gtest.h>

using hubtest::HubTest;
using zimo::Looper;

namespace
{
const char* const playADeckFirst = "Play a deck first. The looper records in time with the playing deck.";

// A one-sample click on every beat of a 120 BPM track at 44.1 kHz (every
// 22050 frames), over a quiet bed on the left only. With the loop's copy on
// top (at 0.9) it stays below the speakers' and the recording's ceiling.
float clicks (int frame, int channel)
{
    if (channel == 1)
        return 0.0f;
    return frame % 22050 == 0 ? deckstest::step (14000) : deckstest::step (300);
}
} // namespace

TEST_F (HubTest, RecordsWholeBarsFromTheNextBeatAtTheDecksTempo)
{
    struct Case
    {
        double position, bpm, pitch;
        int bars;
        juce::int64 delay; // device samples from the published position to the take's start
        double seconds;
    } const cases[]{
        { 10.26, 120, 0, 4, 10584, 8.0 },              // beat 20.52: beat 21 at 10.5 s
        { 10.48, 120, 0, 4, 22932, 8.0 },              // 0.04 beats before 21: beat 22 at 11 s
        { 10.26, 128, 5, 4, 2205, 960.0 / 134.4 },     // at rate 1.05: 7.142857 s
        { 3.0, 120, 0, 1, 22050, 2.0 },                // on a beat: the next one
        { 0.0, 90, 0, 2, 29400, 2 * 4 * 60.0 / 90.0 }, // from the very start
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (n);
        if (screen != nullptr)
            screen.reset();
        build();
        const auto id = juce::String ("t") + juce::String (n++);
        addTrack (id, 30.0, c.bpm, 0.0);
        loadPlain (id, 0);
        live().setPitch (0, c.pitch);
        playFrom (0, c.position);
        const auto t = deck (0).readTransport();
        ASSERT_TRUE (t.has_value());
        ASSERT_NEAR (t->position, c.position, 1e-9);
        ASSERT_NEAR (t->tempoRatio, 1.0 + c.pitch / 100.0, 1e-12);

        hub().looperBars = c.bars;
        hub().recordLoop();
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("; ");
        EXPECT_EQ (looper().state, Looper::armed);
        EXPECT_EQ (looper().takeStart - t->sampleTime, c.delay);
        EXPECT_NEAR (looper().loopSeconds, c.seconds, 1e-9);
        ASSERT_TRUE (looper().masterCapture.isArmed());
        EXPECT_EQ (looper().masterCapture.current->start, looper().takeStart);
        EXPECT_EQ (looper().masterCapture.length(), (int) std::llround (c.seconds * 44100.0));
        EXPECT_FALSE (looper().micCapture.isArmed()) << "the master only";
    }
}

TEST_F (HubTest, FollowsTheDeckTheCrossfaderLeansToAndRefusesWithoutABeat)
{
    build();
    addTrack ("a", 30.0, 120.0);
    addTrack ("b", 30.0, 100.0);
    addTrack ("plain", 30.0); // no tempo
    loadPlain ("a", 0);
    loadPlain ("b", 1);

    // Nothing plays.
    hub().recordLoop();
    EXPECT_EQ (messages, juce::StringArray (playADeckFirst));
    EXPECT_EQ (looper().state, Looper::empty);

    playFrom (0, 10.26);
    playFrom (1, 5.0);
    const auto loopFor = [&] (double crossfader)
    {
        live().crossfader = crossfader;
        hub().recordLoop();
        return looper().loopSeconds;
    };
    EXPECT_DOUBLE_EQ (loopFor (0.0), 8.0) << "in the middle: deck A";
    EXPECT_DOUBLE_EQ (loopFor (0.01), 4 * 4 * 60.0 / 100.0) << "towards B";
    EXPECT_DOUBLE_EQ (loopFor (-1.0), 8.0);

    // A deck whose track has no tempo doesn't count.
    looper().clear();
    deck (0).stop();
    deck (1).stop();
    run();
    loadPlain ("plain", 0);
    playFrom (0, 2.0);
    messages.clear();
    hub().recordLoop();
    EXPECT_EQ (messages, juce::StringArray (playADeckFirst));
    EXPECT_EQ (looper().state, Looper::empty);
}

TEST_F (HubTest, AMicrophoneSourceNeedsAMicOnAndWaitsForTheDeviceLatencies)
{
    build();
    addTrack ("a", 30.0, 120.0);
    loadPlain ("a", 0);
    playFrom (0, 10.26);

    for (int source : { 1, 2 })
    {
        messages.clear();
        looper().source = source;
        hub().recordLoop();
        EXPECT_EQ (messages, juce::StringArray ("Turn on a MIC first: the looper is set to record the microphone."));
        EXPECT_EQ (looper().state, Looper::empty);
    }

    // Microphone 2 is enough; the offset setting delays the microphone's capture.
    live().mics[1].on = true;
    live().micLoopOffsetMs = 20;
    looper().source = 2;
    messages.clear();
    hub().recordLoop();
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("; ");
    ASSERT_TRUE (looper().micCapture.isArmed());
    EXPECT_EQ (looper().micCapture.current->start, looper().takeStart + 882 + DeckEngine::masterLatency)
        << "20 ms and the speakers' limiter, no device latency";
    EXPECT_EQ (looper().masterCapture.current->start, looper().takeStart);

    // An offset that comes out negative starts the microphone with the master.
    live().micLoopOffsetMs = -30;
    hub().recordLoop();
    EXPECT_EQ (looper().micCapture.current->start, looper().takeStart);
}

TEST_F (HubTest, TheSourceSettingIsReadClampedAndCycled)
{
    const std::pair<const char*, int> cases[]{ { "7", 2 }, { "-1", 0 }, { "text", 0 }, { "1", 1 }, { "2", 2 } };
    for (const auto& [stored, source] : cases)
    {
        screen.reset();
        state->settings().setValue ("zimo.looperSource", stored);
        build();
        EXPECT_EQ (looper().source, source) << stored;
    }
    for (int expected : { 0, 1, 2, 0 })
    {
        hub().cycleLooperSource();
        EXPECT_EQ (looper().source, expected);
        EXPECT_EQ (state->settings().getIntValue ("zimo.looperSource", -5), expected);
    }
}

TEST_F (HubTest, TheRealTapsRecordTheMasterFromTheBeatAndTheLoopPlaysOnTheBeats)
{
    build();
    addSignalTrack ("a", 30.0, 120.0, clicks);
    loadPlain ("a", 0);
    playFrom (0, 3.1);

    // What the master bus carries, by device position, through a tap of our own
    // (the recording bus is the master while no microphone is on).
    constexpr int span = 44100 * 12;
    std::vector<float> heard ((size_t) span, -9.0f);
    const auto first = engine().sampleCounter.load();
    engine().setTap (1,
                     [&] (const juce::AudioBuffer<float>& bus, juce::int64 position)
                     {
                         for (int i = 0; i < bus.getNumSamples(); ++i)
                             if (const auto at = position + i - first; at >= 0 && at < span)
                                 heard[(size_t) at] = bus.getSample (0, i);
                     });

    hub().looperBars = 1;
    hub().recordLoop();
    const auto start = looper().takeStart;
    ASSERT_TRUE (runUntil ([&] { return looper().state == Looper::playing; }));
    const auto& loop = *looper().loop;
    ASSERT_EQ (loop.getNumSamples(), 88200);
    EXPECT_EQ (looper().loopOrigin.load(), start + 88200);
    for (int i = 0; i < loop.getNumSamples(); ++i)
        ASSERT_EQ (loop.getSample (0, i), heard[(size_t) (start + i - first)]) << "sample " << i;
    // The take began on a beat: its clicks sit every 22050 samples from sample 0.
    for (int i = 0; i < loop.getNumSamples(); ++i)
        ASSERT_EQ (loop.getSample (0, i) > 0.4f, i % 22050 == 0) << "sample " << i;

    // Played back, the loop's clicks fall on the deck's own, to the sample.
    const auto played = looper().loopOrigin.load() + 44100;
    ASSERT_TRUE (runUntil ([&] { return engine().sampleCounter.load() > played + 88200; }));
    const float click = deckstest::step (14000), bed = deckstest::step (300);
    for (juce::int64 p = played; p < played + 88200; ++p)
    {
        const auto v = heard[(size_t) (p - first)];
        const bool deckClick = std::abs (v - click - 0.9f * click) < 1e-4f;
        const bool both = std::abs (v - bed - 0.9f * bed) < 1e-4f;
        ASSERT_TRUE (deckClick || both) << "position " << p << " holds " << v;
    }

    // A layer while the deck is stopped adds only silence: the loop's own
    // playback is taken out of what the capture hears.
    auto before = loop;
    deck (0).stop();
    run();
    hub().overdubLoop();
    ASSERT_TRUE (looper().overdubPending);
    ASSERT_TRUE (runUntil ([&] { return !looper().overdubPending; }));
    EXPECT_EQ (looper().layerCount, 1);
    for (int i = 0; i < before.getNumSamples(); ++i)
        ASSERT_NEAR (looper().loop->getSample (0, i), before.getSample (0, i), 1e-6) << i;

    // Undo and clear while the audio keeps running.
    looper().undoLayer();
    run();
    EXPECT_EQ (looper().layerCount, 0);
    looper().clear();
    run();
    hub().timerCallback();
    run();
    EXPECT_EQ (looper().state, Looper::empty);
    engine().setTap (1, {});
}

TEST_F (HubTest, ALayerWhoseSumPeaksPastPoint99IsScaledToIt)
{
    // Steady tracks: their loop plus a layer of the same peaks at twice the level.
    struct Case
    {
        int step;
        bool scaled;
    } const cases[]{ { 16218, false }, { 32440, true } }; // 0.4949 + 0.4949 stays; 0.99 + 0.99 is halved
    int n = 0;
    for (const auto& c : cases)
    {
        if (screen != nullptr)
            screen.reset();
        build();
        const auto id = juce::String ("s") + juce::String (n++);
        addSignalTrack (id, 30.0, 120.0, [c] (int, int) { return deckstest::step (c.step); });
        loadPlain (id, 0);
        playFrom (0, 2.0);
        hub().looperBars = 1;
        hub().recordLoop();
        ASSERT_TRUE (runUntil ([&] { return looper().state == Looper::playing; }));
        const float level = looper().loop->getSample (0, 1000);
        ASSERT_NEAR (level, c.step / 32767.0, 1e-6);
        hub().overdubLoop();
        ASSERT_TRUE (runUntil ([&] { return !looper().overdubPending; }));
        const float merged = looper().loop->getMagnitude (0, looper().loopLength());
        if (c.scaled)
            EXPECT_FLOAT_EQ (merged, 0.99f) << "the sum " << 2 * level << " halved";
        else
            EXPECT_NEAR (merged, 2 * level, 1e-5) << "untouched";
    }
}

TEST_F (HubTest, ALoopTooLongToHoldIsRefusedAndTheLoopStays)
{
    build();
    addTrack ("a", 30.0, 120.0);
    loadPlain ("a", 0);
    playFrom (0, 2.0);
    hub().looperBars = 1;
    hub().recordLoop();
    ASSERT_TRUE (runUntil ([&] { return looper().state == Looper::playing; }));
    auto* loop = looper().loop.get();

    // A huge bar count, then a deck crawling at a tiny rate.
    hub().looperBars = 100000000;
    hub().recordLoop();
    deck (0).tempoRatio = 1.0e-7;
    run();
    hub().looperBars = 4;
    hub().recordLoop();
    ASSERT_EQ (messages.size(), 2) << messages.joinIntoString ("; ");
    EXPECT_TRUE (messages[0].startsWith ("Can't record 100000000 bars at the deck's tempo: the loop would last 55555:33:20, more than"))
        << messages[0];
    EXPECT_TRUE (messages[1].endsWith ("Choose fewer bars; the loop you have stays.")) << messages[1];
    EXPECT_EQ (looper().state, Looper::playing);
    EXPECT_EQ (looper().loop.get(), loop);
    EXPECT_EQ (looper().playingLoop.load(), loop);
    EXPECT_FALSE (looper().masterCapture.isArmed());
}

TEST_F (HubTest, TheHubComesAndGoesWithTheDeviceRunningOrStopped)
{
    for (bool running : { true, false })
    {
        if (!running)
            engine().audioDeviceStopped();
        build();
        EXPECT_EQ (TunelarkZimo::instance, &hub());
        EXPECT_NE (engine().liveTaps[0].load(), nullptr);
        EXPECT_NE (engine().liveMicTaps[0].load(), nullptr);
        EXPECT_TRUE (engine().addedSources.contains (&looper()));
        EXPECT_EQ (screen->mixer.looperStrip.get(), TunelarkZimo::looperStripRef.getComponent());

        bool early = false, late = false;
        hub().post ([&] { early = true; });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return early; }, 2000));
        hub().post ([&] { late = true; });

        auto* added = &looper();
        screen->addOns.reset();
        EXPECT_EQ (TunelarkZimo::instance, nullptr);
        EXPECT_EQ (engine().liveTaps[0].load(), nullptr);
        EXPECT_EQ (engine().liveMicTaps[0].load(), nullptr);
        EXPECT_FALSE (engine().addedSources.contains (added));
        EXPECT_EQ (screen->mixer.looperStrip, nullptr);
        EXPECT_EQ (TunelarkZimo::looperStripRef.getComponent(), nullptr);
        testsupport::pumpFor (50);
        EXPECT_FALSE (late) << "posted before the hub went, it never runs";
        run();
        screen.reset();
    }
    engine().audioDeviceAboutToStart (&device);
}

TEST_F (HubTest, TheDemonstrationRecordsTheBarsItIsGiven)
{
    struct Case
    {
        const char* value;
        const char* line;   // the record line, or none
        const char* length; // the loop's length once it plays, or none
    } const cases[]{ { "2", "looper record 2 bar(s): waiting", "len 4.000" },
                     { "3 bars", "looper record 3 bar(s): waiting", "len 6.000" },
                     { "text", nullptr, nullptr },
                     { "0", nullptr, nullptr },
                     { "99999999999", "looper record 2147483647 bar(s): empty", nullptr } };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const testsupport::ScopedEnv env ("TUNELARK_DEMO_LOOPER", c.value);
        if (screen != nullptr)
            screen.reset();
        build();
        const auto id = juce::String ("d") + juce::String (n++);
        addTrack (id, 30.0, 120.0);
        loadPlain (id, 0);

        // A tick every 1/8 s, with as much audio between.
        testing::internal::CaptureStdout();
        for (int i = 0; i < 160; ++i)
        {
            demoSeconds += 0.125;
            hub().timerCallback();
            for (int k = 0; k < 11; ++k)
                run();
            live().timerCallback();
        }
        const juce::String out (testing::internal::GetCapturedStdout());
        EXPECT_EQ (out.contains ("looper record"), c.line != nullptr) << out;
        if (c.line != nullptr)
        {
            EXPECT_TRUE (out.contains (juce::String ("[zimo] ") + c.line)) << out;
        }
        const bool records = c.length != nullptr;
        EXPECT_EQ (out.contains ("| looper recording"), records) << out;
        EXPECT_EQ (out.contains ("| looper playing"), records) << out;
        if (records)
        {
            EXPECT_TRUE (out.contains (c.length)) << out;
        }
        EXPECT_EQ (live().decks[0].playing, c.line != nullptr) << "deck A started for the loop";

        // Twice a second until 10 s after the start; the record came before 2 s.
        int lines = 0;
        for (const auto& line : juce::StringArray::fromLines (out))
            if (line.startsWith ("[zimo] t ") && line.contains (" | deck A lvl "))
                ++lines;
        EXPECT_GE (lines, 16);
        EXPECT_LE (lines, 21);
    }

    // Without the variable the first tick switches the demonstration off.
    screen.reset();
    build();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 30; ++i)
    {
        demoSeconds += 0.5;
        hub().timerCallback();
    }
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ (hub().demoStep, -1);
}
