// Takes armed from the groove screen on a real device: a JACK server of the
// test's own on the dummy driver, microphone 1 fed with a click on every beat.

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "library/DataFolder.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;

namespace
{
constexpr int rate = 44100;
constexpr int beat = rate / 4; // 240 BPM: a bar a second

juce::String soxi (const char* flag, const juce::File& file)
{
    juce::String out;
    EXPECT_TRUE (testsupport::runProgram ({ "soxi", flag, file.getFullPathName() }, &out));
    return out.trim();
}

// Where each click starts: the first loud sample after a quiet stretch.
std::vector<int> clickOnsets (const juce::AudioBuffer<float>& audio)
{
    std::vector<int> onsets;
    const float* x = audio.getReadPointer (0);
    int quiet = beat;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (std::abs (x[i]) > 0.05f)
        {
            if (quiet >= beat / 2)
                onsets.push_back (i);
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return onsets;
}

const Phrase* phraseOfClip (const Groove& groove, int lane, int bar)
{
    const auto* clip = groove.clipAt (lane, bar);
    if (clip == nullptr)
        return nullptr;
    for (const auto& p : groove.phrases)
        if (p.id == clip->phrase)
            return &p;
    return nullptr;
}
} // namespace

TEST (GrooveScreenOnJack, NextBarTakesLandOnTheBarsShiftedByTheLatencyAndRecordingsGoToTheLibrary)
{
    if (!testsupport::haveProgram ("jackd") || !testsupport::haveProgram ("sox") || !testsupport::haveProgram ("soxi"))
        GTEST_SKIP() << "needs jackd, sox and soxi (tools/setup installs them)";
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder temp;

    // Four bars of 240 BPM: a 20-sample click at the start of every beat.
    const auto clicks = temp.file ("clicks.wav");
    ASSERT_TRUE (testsupport::runProgram ({ "sox",
                                            "-r",
                                            juce::String (rate),
                                            "-n",
                                            "-r",
                                            juce::String (rate),
                                            "-c",
                                            "1",
                                            "-b",
                                            "16",
                                            clicks.getFullPathName(),
                                            "synth",
                                            "20s",
                                            "square",
                                            "1000",
                                            "gain",
                                            "-3",
                                            "pad",
                                            "0",
                                            juce::String (beat - 20) + "s",
                                            "repeat",
                                            "15" }));
    ASSERT_EQ (soxi ("-s", clicks), juce::String (16 * beat));
    testsupport::ScopedEnv demoMic ("TUNELARK_DEMO_MIC", clicks.getFullPathName());
    testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));
    juce::StringArray messages, notices;
    const auto savedMessage = SamplerStudio::showMessage;
    const auto savedNotice = SamplerStudio::showNotice;
    SamplerStudio::showMessage = [&messages] (const juce::String& m) { messages.add (m); };
    SamplerStudio::showNotice = [&notices] (const juce::String&, const juce::String& m) { notices.add (m); };

    {
        AppState state;
        auto* device = state.engine.deviceManager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        ASSERT_EQ ((int) device->getCurrentSampleRate(), rate);
        LiveDecks decks (state);
        auto& studio = state.samplerStudio();
        ASSERT_EQ ((int) studio.grooveEngine.sampleRate.load(), rate);
        GrooveScreen screen (state);
        screen.setBounds (0, 0, 1440, 900);

        // Four bars at 240 BPM; a recording lane, armed by adding it.
        screen.barsChoice.buttons[0]->onClick();
        screen.tempoBox.onChange (240);
        screen.addRecordingLane();
        const int lane = studio.armedTrack;
        ASSERT_EQ (lane, 4);
        // The device's latencies and the speakers' limiter.
        const auto deviceLatency =
            (std::int64_t) device->getInputLatencyInSamples() + device->getOutputLatencyInSamples() + DeckEngine::masterLatency;

        // Each take (NEXT BAR, no loop) runs to the groove's end; the first starts the groove.
        std::vector<int> phases;
        for (const double offsetMs : { 0.0, 10.0 })
        {
            decks.micLoopOffsetMs = offsetMs;
            EXPECT_EQ (screen.takeLatency(), std::llround (offsetMs * rate / 1000) + deviceLatency);
            screen.takePressed();
            ASSERT_TRUE (studio.grooveTakeExists()) << messages.joinIntoString ("\n");
            const int bar = studio.takeContext.bar;
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return !studio.grooveTakeExists(); }, 30000));
            ASSERT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");

            const auto* phrase = phraseOfClip (studio.groove, lane, bar);
            ASSERT_NE (phrase, nullptr) << "no clip at bar " << bar;
            EXPECT_EQ (studio.groove.clipAt (lane, bar)->bar, bar);
            const auto file = tunelark::appDataFolder().getChildFile ("Groove/Phrases").getChildFile (phrase->file);
            EXPECT_EQ (soxi ("-b", file), "24");
            EXPECT_EQ (soxi ("-c", file), "2");
            EXPECT_EQ (soxi ("-r", file), juce::String (rate));
            EXPECT_EQ (soxi ("-s", file), juce::String ((4 - bar) * rate));

            // A click on every beat, one beat apart throughout.
            const auto onsets = clickOnsets (testsupport::readWhole (file));
            ASSERT_GE ((int) onsets.size(), 4 * (4 - bar) - 1) << phrase->file;
            for (size_t i = 2; i < onsets.size(); ++i) // the first may sit in the take's fade-in
                EXPECT_EQ (onsets[i] - onsets[i - 1], beat) << i;
            // Where they sit against the groove's beats.
            phases.push_back ((onsets[1] + bar * rate) % beat);
        }
        // The later take heard its input 10 ms later, and so wrote it 441 samples earlier.
        EXPECT_EQ (((phases[0] - phases[1]) % beat + beat) % beat, 441);

        // Record, then stop: the groove's recording goes into the library.
        const auto tracksBefore = state.library.tracks.size();
        screen.recordButton.onClick();
        ASSERT_TRUE (studio.isRecording (true));
        screen.timerCallback();
        EXPECT_EQ (screen.recordButton.label, "Stop recording");
        testsupport::pumpFor (1500);
        screen.recordButton.onClick();
        EXPECT_FALSE (studio.isRecording (true));
        const auto recorded = studio.recordingFiles[1];
        ASSERT_TRUE (recorded.existsAsFile());
        EXPECT_EQ (recorded.getFileExtension(), ".wav");
        ASSERT_EQ (state.library.tracks.size(), tracksBefore + 1);
        EXPECT_EQ (juce::File (state.library.tracks.back().path), recorded);
        EXPECT_GT (soxi ("-s", recorded).getIntValue(), rate / 2);
        studio.stopGroove();
    }
    SamplerStudio::showMessage = savedMessage;
    SamplerStudio::showNotice = savedNotice;
}
