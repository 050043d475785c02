// Recording the master and the pads into groove phrases, with the deck
// engine's device callback driven by hand and deck A playing a click on every bar.

#include "ClickDeckRig.h"
#include "engine/Deck.h"
#include "sampler/studio/GroovePhrases.h"
#include "support/AudioFixtures.h"
#include "support/FakeAudioDevice.h"

#include <cmath>

using namespace groovetest;

namespace
{
// Arms recordings through groovephrases and checks both what is armed and what gets stored. The
// tests look at the capture's start right after arming, call run() until the capture is done, then
// call timerCallback() once, which turns the recorded audio into a phrase and its file. That order
// matters: lastPhrase() returns null until a phrase has been stored, so it is asked for only after
// the timer call.
class GrooveRecording : public ClickDeckTest
{
protected:
    const tunelark::sampler::Phrase* lastPhrase() const
    {
        return studio->groove.phrases.empty() ? nullptr : &studio->groove.phrases.back();
    }
};
} // namespace

TEST_F (GrooveRecording, TheMasterStartsOnTheDecksNextBar)
{
    auto& s = *studio;
    const auto t = playFrom (3.97);
    ASSERT_TRUE (groovephrases::recordMaster (s, 0));
    ASSERT_NE (s.captureA.current, nullptr);
    const auto* capture = s.captureA.current.get();
    // Converts the capture's start from device samples to a deck position. From 3.97 s at tempo
    // ratio 1, a start 0.03 s later, or 1323 samples at 44100 Hz, lands on 4.0, a bar line at 120
    // BPM. Half a sample is allowed for rounding.
    EXPECT_NEAR (t.position + (double) (capture->start - t.sampleTime) / rate * t.tempoRatio, 4.0, 0.5 / rate);
    EXPECT_EQ (capture->length, (std::int32_t) std::llround (4 * 60.0 / 120 * rate));
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Master");
    EXPECT_EQ (s.pendingCapture.toGroove, 1);
    EXPECT_TRUE (s.recordingStatus().startsWith ("Waiting for the next bar to record the master"));

    // Bounded, so that a capture that never fills fails the assertion below instead of hanging the
    // test.
    for (int i = 0; i < 400 && !s.captureA.isDone(); ++i)
        run();
    ASSERT_TRUE (s.captureA.isDone());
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
    EXPECT_LT (std::abs (audio.getSample (0, 500)), 1e-4f);
}

TEST_F (GrooveRecording, ThePadsWithThePatternStoppedStart512SamplesOn)
{
    auto& s = *studio;
    s.padEngine.playing = false;
    const auto now = (std::int64_t) state->engine.sampleCounter.load();
    ASSERT_TRUE (groovephrases::recordPads (s, 0));
    ASSERT_NE (s.padEngine.capture.current, nullptr);
    EXPECT_EQ (s.padEngine.capture.current->start, now + 512);
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Pads A");

    // Arming again replaces the pending recording: only the newest remains.
    ASSERT_TRUE (groovephrases::recordPads (s, 1));
    EXPECT_EQ (s.pendingCapture.bars, 2);

    // Two bars are pending now, so twice as many blocks are allowed as for the one bar above.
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
