// Recording the master and the pads into groove phrases, with the deck
// engine's device callback driven by hand and deck A playing a click on every bar.

#include "GrooveStudioRig.h"
#include "engine/Deck.h"
#include "sampler/GroovePhrases.h"
#include "support/AudioFixtures.h"
#include "support/FakeAudioDevice.h"

#include <cmath>

using namespace groovetest;

namespace
{
// Frames per second for the clicks, the fake device and the expected positions alike, so frame
// counts compare without conversion.
constexpr double rate = 44100;

class GrooveRecording : public StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        // The fixture calls the engine's callback itself. An open device would call it from its
        // own thread as well, so the test is skipped then.
        if (state->engine.deviceManager.getCurrentAudioDevice() != nullptr)
            GTEST_SKIP() << "a real audio device is open";
        out.assign (2, std::vector<float> (512));
        // run() hands these raw pointers to every callback, so the vectors in out must keep their
        // size from here on.
        pointers = { out[0].data(), out[1].data() };
        state->engine.audioDeviceAboutToStart (&device);
        started = true;

        // 120 BPM: a bar every 2 s, each beginning with a short click.
        const int frames = (int) (20 * rate);
        juce::AudioBuffer<float> clicks (2, frames);
        clicks.clear();
        // At 44100 Hz a bar is 88200 frames, so ten clicks begin at 0, 88200, 176400 and so on up
        // to 793800.
        for (int bar = 0; bar * 2 * rate < frames; ++bar)
            for (int i = 0; i < 64; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    clicks.setSample (ch, (int) (bar * 2 * rate) + i, 0.8f);
        const auto track = temp.file ("clicks.wav");
        ASSERT_TRUE (testsupport::writeWav (track, clicks, rate, 32));
        tunelark::BeatGrid grid;
        grid.bpm = 120;
        auto& deck = *state->engine.decks[0];
        ASSERT_TRUE (deck.load (track, std::nullopt, grid));
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        // Waits, for at most 20 s, until the decoded frame count reaches the track's length, so
        // that playback finds the clicks already decoded.
        while (!(deck.media != nullptr && deck.media->ready && deck.media->decodedFrames.load() == deck.media->length.load()) &&
               juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (2);
        run();
    }

    void TearDown() override
    {
        // GoogleTest also calls TearDown after SetUp has skipped, when the engine was never
        // started by this fixture.
        if (started)
            state->engine.audioDeviceStopped();
        StudioTest::TearDown();
    }

    // Renders one block into out, with no input channels. n may not exceed 512, the size of each
    // channel's vector.
    void run (int n = 512)
    {
        const juce::AudioIODeviceCallbackContext context{};
        state->engine.audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), 2, n, context);
    }

    // Deck A playing from this track time, its transport published.
    Deck::Transport playFrom (double seconds)
    {
        auto& deck = *state->engine.decks[0];
        deck.seek (seconds - 512 / rate); // the transport is published a block after the seek
        deck.play();
        run();
        run();
        return deck.readTransport().value_or (Deck::Transport{});
    }

    // Null when there are no phrases. The pointer leads into the vector, so it holds only until
    // phrases changes.
    const tunelark::sampler::Phrase* lastPhrase() const
    {
        return studio->groove.phrases.empty() ? nullptr : &studio->groove.phrases.back();
    }

    testsupport::TempFolder temp;
    testsupport::FakeAudioDevice device{ rate, 2, 0 };
    std::vector<std::vector<float>> out;
    std::vector<float*> pointers;
    bool started = false;
};
} // namespace

TEST_F (GrooveRecording, TheMasterStartsOnTheDecksNextBar)
{
    auto& s = *studio;
    // 3.97 s is 0.03 s, or 1323 frames, short of the bar at 4 s, so the recording has a real wait
    // before it.
    const auto t = playFrom (3.97);
    ASSERT_TRUE (groovephrases::recordMaster (s, 0));
    ASSERT_NE (s.captureA.current, nullptr);
    const auto* capture = s.captureA.current.get();
    // Turns the capture's start on the engine's sample clock into deck time: frames since the
    // published transport, divided by the rate and scaled by the tempo ratio. It must land on 4.0
    // s to within half a sample.
    EXPECT_NEAR (t.position + (double) (capture->start - t.sampleTime) / rate * t.tempoRatio, 4.0, 0.5 / rate);
    // One bar is 4 beats of 0.5 s, which is 88200 frames.
    EXPECT_EQ (capture->length, (std::int32_t) std::llround (4 * 60.0 / 120 * rate));
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Master");
    EXPECT_EQ (s.pendingCapture.toGroove, 1);
    EXPECT_TRUE (s.recordingStatus().startsWith ("Waiting for the next bar to record the master"));

    // 400 blocks are 204800 frames, while the wait and the bar together need about 89500.
    for (int i = 0; i < 400 && !s.captureA.isDone(); ++i)
        run();
    ASSERT_TRUE (s.captureA.isDone());
    // The phrase appears only once the studio's timer has run, so the test calls it by hand.
    s.timerCallback();
    EXPECT_FALSE (s.pendingCapture.label.has_value());

    const auto* phrase = lastPhrase();
    ASSERT_NE (phrase, nullptr);
    EXPECT_EQ (phrase->name, "Master");
    EXPECT_EQ (phrase->bars, 1);
    EXPECT_NEAR (phrase->bpm, 120.0, 1e-9);
    EXPECT_EQ (s.selectedPhrase, phrase->id);
    const auto audio = testsupport::readWhole (phrasesFolder().getChildFile (phrase->file));
    ASSERT_GT (audio.getNumSamples(), 1000);
    EXPECT_GT (std::abs (audio.getSample (0, 0)), 0.05f) << "the bar's click is the phrase's first sample";
    // Frame 500 lies past the 64-frame click, so it must be almost silent.
    EXPECT_LT (std::abs (audio.getSample (0, 500)), 1e-4f);
}

TEST_F (GrooveRecording, ThePadsWithThePatternStoppedStart512SamplesOn)
{
    auto& s = *studio;
    s.padEngine.playing = false;
    // No block runs between this reading and recordPads, so the counter still has this value when
    // the start is chosen.
    const auto now = (std::int64_t) state->engine.sampleCounter.load();
    ASSERT_TRUE (groovephrases::recordPads (s, 0));
    ASSERT_NE (s.padEngine.capture.current, nullptr);
    EXPECT_EQ (s.padEngine.capture.current->start, now + 512);
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Pads A");

    // Arming again replaces the pending recording: only the newest remains.
    ASSERT_TRUE (groovephrases::recordPads (s, 1));
    // Index 1 asks for two bars, where index 0 gave one in the master test.
    EXPECT_EQ (s.pendingCapture.bars, 2);

    for (int i = 0; i < 800 && !s.padEngine.capture.isDone(); ++i)
        run();
    ASSERT_TRUE (s.padEngine.capture.isDone());
    s.timerCallback();
    const auto* phrase = lastPhrase();
    ASSERT_NE (phrase, nullptr);
    EXPECT_EQ (phrase->name, "Pads A");
    EXPECT_EQ (phrase->bars, 2);
    EXPECT_TRUE (phrasesFolder().getChildFile (phrase->file).existsAsFile());
}
