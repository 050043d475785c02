// The microphones: their stored preferences as the engine gets them, the
// demonstration microphone's signal, meter and talkover, and switching the
// device's inputs on a JACK server of the test's own.

#include "decks/DecksHarness.h"
#include "support/JackServer.h"

using namespace deckstest;

class MicPrefs : public DecksTest
{
};

// Stored values out of range are clamped, written back, and reach the engine
// as one settings block per microphone.
TEST_F (MicPrefs, StoredPreferencesAreClampedWrittenBackAndPushedToTheEngine)
{
    auto& settings = state->settings();
    settings.setValue ("mic1.gateThreshold", -90.0);
    settings.setValue ("mic2.gain", 40.0);
    settings.setValue ("mic2.left", 3);
    settings.setValue ("mic2.right", 4);
    settings.setValue ("mic2.highPass", false);
    settings.setValue ("mic2.mid", 0.5);
    settings.setValue ("mic2.phones", true);
    settings.setValue ("mic.talkoverDepth", 45.0);
    settings.setValue ("mic.loopOffsetMs", -80.0);
    settings.setValue ("mic.talkover", false);
    const int version = engine().mics[1].settingsVersion.load();
    decks->loadMicPrefs();

    EXPECT_EQ (decks->mics[0].gateThreshold, -70.0f);
    EXPECT_EQ (settings.getDoubleValue ("mic1.gateThreshold"), -70.0);
    EXPECT_EQ (settings.getDoubleValue ("mic2.gain"), 24.0);
    EXPECT_EQ (settings.getDoubleValue ("mic.talkoverDepth"), 30.0);
    EXPECT_EQ (settings.getDoubleValue ("mic.loopOffsetMs"), -50.0);
    EXPECT_EQ (settings.getDoubleValue ("mic1.level"), 0.8); // defaults are written too
    EXPECT_EQ (settings.getIntValue ("mic1.left", 99), 0);
    EXPECT_FALSE (settings.containsKey ("mic1.on"));

    auto& mic2 = engine().mics[1];
    EXPECT_GT (mic2.settingsVersion.load(), version);
    EXPECT_EQ (mic2.settings.gainDb, 24.0f);
    EXPECT_EQ (mic2.settings.highPass, 0);
    EXPECT_EQ (mic2.settings.eqMid, 0.5f);
    EXPECT_EQ (mic2.settings.gate, 1);
    EXPECT_EQ (engine().mics[0].settings.gateThresholdDb, -70.0f);
    EXPECT_EQ (mic2.leftInput.load(), 3);
    EXPECT_EQ (mic2.rightInput.load(), 4);
    EXPECT_TRUE (mic2.toPhones.load());
    EXPECT_TRUE (mic2.toShow.load());
    EXPECT_FALSE (mic2.toSpeakers.load());
    EXPECT_FALSE (engine().talkoverEnabled.load());
    EXPECT_EQ (engine().talkoverDepthDb.load(), 30.0f);

    decks->setMicLevel (0, 1.5);
    EXPECT_EQ (decks->mics[0].level, 1.0);
    EXPECT_EQ (engine().mics[0].level.load(), 1.0f);
    EXPECT_EQ (settings.getDoubleValue ("mic1.level"), 1.0);
}

// An input the device can't open leaves the microphone off, saying where to choose one.
TEST_F (MicPrefs, AnInputThatCantBeOpenedLeavesTheMicrophoneOffAndSaysWhere)
{
    decks->micDevice = "No such input";
    decks->setMicOn (0, true);
    EXPECT_FALSE (engine().mics[0].on.load()); // only once the inputs are open
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shown (0).status.isNotEmpty(); }, 10000));
    EXPECT_EQ (shown (0).status, "No microphone input: choose one in Settings > General > Microphone");
    EXPECT_FALSE (decks->mics[0].on);
    EXPECT_FALSE (engine().mics[0].on.load());
}

// The demonstration microphone plays a file as MIC 1: it is on from the
// start, routed as asked, meters, ducks the decks, and is in the recording.
class DemoMicrophone : public DecksTest
{
protected:
    void SetUp() override
    {
        juce::AudioBuffer<float> voice (2, 44100);
        for (int i = 0; i < voice.getNumSamples(); ++i)
            voice.setSample (0, i, 0.5f * (float) std::sin (i * 2.0 * juce::MathConstants<double>::pi * 440.0 / 44100.0));
        voice.copyFrom (1, 0, voice, 0, 0, voice.getNumSamples());
        ASSERT_TRUE (testsupport::writeWav (temp.file ("voice.wav"), voice, 44100.0, 16));
        file = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_DEMO_MIC", temp.file ("voice.wav").getFullPathName());
        route = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_DEMO_MIC_ROUTE", "show,speakers");
        DecksTest::SetUp();
    }

    void TearDown() override
    {
        DecksTest::TearDown();
        route.reset();
        file.reset();
    }

    std::unique_ptr<testsupport::ScopedEnv> file, route;
};

TEST_F (DemoMicrophone, IsOnRoutedMeteredDucksTheDecksAndIsRecorded)
{
    EXPECT_TRUE (decks->mics[0].on);
    EXPECT_TRUE (engine().mics[0].on.load());
    EXPECT_TRUE (decks->mics[0].speakers);
    EXPECT_TRUE (decks->mics[0].show);
    EXPECT_FALSE (decks->mics[0].phones);
    EXPECT_TRUE (state->settings().getBoolValue ("mic1.speakers"));

    addTrack ("a", 30.0, 120.0, 0, 0.25f);
    plainPlayback();
    loadAndWait ("a", 0);
    playNow (0);
    decks->toggleRecording();
    for (int i = 0; i < 80; ++i)
        run();
    EXPECT_GT (engine().mics[0].meter.load(), 0.05f);
    const float duck = engine().talkoverGain.load();
    EXPECT_NEAR (20.0 * std::log10 (duck), -12.0, 1.0);

    // Off, the decks come back up and the voice leaves the master.
    decks->setMicOn (0, false);
    EXPECT_FALSE (engine().mics[0].on.load());
    testsupport::pumpFor (250); // lets the input check after switching off run
    for (int i = 0; i < 400; ++i)
        run();
    EXPECT_GT (engine().talkoverGain.load(), 0.9f);
    decks->toggleRecording();

    // The voice was in the recording while on: a 440 Hz tone over the deck's level.
    const auto audio = testsupport::readWhole (decks->recordingFile);
    ASSERT_GT (audio.getNumSamples(), 80 * 512);
    EXPECT_GT (audio.getMagnitude (0, 60 * 512, 512), 0.3f);
    EXPECT_NEAR (audio.getMagnitude (0, audio.getNumSamples() - 512, 512), 0.25f, 0.01f);

    // On again: the demonstration needs no device input.
    decks->setMicOn (0, true);
    EXPECT_TRUE (engine().mics[0].on.load());
}

TEST (MicrophonesOnJack, InputsOpenForTheMicrophonesOnAndCloseAfterTheLastGoesOff)
{
    testsupport::TempFolder temp;
    const testsupport::ScopedDataFolder data;
    const testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "JACK");
    saved.setAttribute ("audioOutputDeviceName", "system");
    saved.setAttribute ("audioDeviceRate", 44100);
    saved.setAttribute ("audioDeviceBufferSize", 512);
    saved.setAttribute ("audioDeviceOutChans", "11");
    ASSERT_TRUE (saved.writeTo (data.folder().getChildFile ("audio-device.xml")));

    AppState state;
    LiveDecks decks (state);
    decks.stopTimer(); // keeps a status line for the failure message
    auto& engine = state.engine;
    auto& manager = engine.deviceManager;
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    const auto inputs = [&]
    {
        auto* device = manager.getCurrentAudioDevice();
        return device == nullptr ? juce::BigInteger() : device->getActiveInputChannels();
    };
    EXPECT_TRUE (inputs().isZero());

    // MIC 1 on its left input alone opens that one input.
    decks.setMicOn (0, true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return engine.mics[0].on.load(); }, 30000)) << decks.decks[0].status;
    EXPECT_EQ (inputs().toInteger(), 0b01);
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, manager.getAudioDeviceSetup().outputDeviceName);

    // MIC 2 adds its own; MIC 1 going off leaves both open while MIC 2 is on.
    decks.setMicOn (1, true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return engine.mics[1].on.load(); }, 30000));
    EXPECT_EQ (inputs().toInteger(), 0b11);
    decks.setMicOn (0, false);
    EXPECT_FALSE (engine.mics[0].on.load());
    testsupport::pumpFor (400);
    EXPECT_EQ (inputs().toInteger(), 0b11);
    EXPECT_TRUE (engine.mics[1].on.load());

    // The last one off and on again before the 200 ms are up: inputs stay open.
    decks.setMicOn (1, false);
    decks.setMicOn (1, true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return engine.mics[1].on.load(); }, 30000));
    testsupport::pumpFor (400);
    EXPECT_FALSE (inputs().isZero());
    EXPECT_TRUE (engine.mics[1].on.load());

    // Off for good: the inputs stay open for 200 ms, then close.
    decks.setMicOn (1, false);
    EXPECT_FALSE (inputs().isZero());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return inputs().isZero(); }, 30000));
    EXPECT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (engine.running.load());
}
