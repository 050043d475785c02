#pragma once

// Studios whose deck engine's device callback is driven by hand; the click
// rig has deck A loaded with a 20 s track at 120 BPM that clicks on every bar.

#include "GrooveStudioRig.h"
#include "engine/Deck.h"
#include "support/AudioFixtures.h"
#include "support/FakeAudioDevice.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace groovetest
{
// A studio whose deck engine's device callback the test drives by hand.
class HandDrivenStudioTest : public StudioTest
{
protected:
    static constexpr double rate = 44100;

    // Starts the hand-driven device; the test is skipped while a real one is open.
    void startDevice()
    {
        if (state->engine.deviceManager.getCurrentAudioDevice() != nullptr)
            GTEST_SKIP() << "a real audio device is open";
        out.assign (2, std::vector<float> (512));
        pointers = { out[0].data(), out[1].data() };
        state->engine.audioDeviceAboutToStart (&device);
        started = true;
    }

    void TearDown() override
    {
        if (started)
            state->engine.audioDeviceStopped();
        StudioTest::TearDown();
    }

    // One device callback of n frames, on a thread marked as the audio thread.
    void run (int n = 512)
    {
        const juce::AudioIODeviceCallbackContext context{};
        const rtguard::AudioThreadScope audioThread;
        state->engine.audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), 2, n, context);
    }

    testsupport::TempFolder temp;
    testsupport::FakeAudioDevice device{ rate, 2, 0 };
    std::vector<std::vector<float>> out;
    std::vector<float*> pointers;
    bool started = false;
};

class ClickDeckTest : public HandDrivenStudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        startDevice();
        if (IsSkipped())
            return;

        // 120 BPM: a bar every 2 s, each beginning with a short click.
        const auto track = temp.file ("clicks.wav");
        ASSERT_TRUE (testsupport::writeWav (track, testsupport::makeBarClicks (rate, (int) (20 * rate)), rate, 32));
        tunelark::BeatGrid grid;
        grid.bpm = 120;
        grid.firstBeat = 0;
        auto& deck = *state->engine.decks[0];
        ASSERT_TRUE (deck.load (track, std::nullopt, grid));
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (!(deck.media != nullptr && deck.media->ready && deck.media->decodedFrames.load() == deck.media->length.load()) &&
               juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (2);
        run();
    }

    // Deck A playing from this track time, its transport published.
    Deck::Transport playFrom (double seconds)
    {
        auto& deck = *state->engine.decks[0];
        // The transport is published a block after the seek: start that much earlier.
        deck.seek (seconds - 512 / rate);
        deck.play();
        run();
        run();
        const auto t = deck.readTransport();
        EXPECT_TRUE (t.has_value());
        return t.value_or (Deck::Transport{});
    }
};
} // namespace groovetest
