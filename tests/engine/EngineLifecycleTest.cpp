// The engine's life: device start, channel maps, the environment switches,
// the automatic re-open and destruction while a track decodes.

#include "engine/EngineHarness.h"

using namespace enginetest;

namespace
{
// A device type with one output device that can be switched off.
class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType() : juce::AudioIODeviceType ("Fake") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        // The condition groups as (inputs wanted or not available), so inputs are never listed and
        // the one output disappears from the list as soon as available is false.
        return wantInputNames || !available ? juce::StringArray() : juce::StringArray ("Fake out");
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return d != nullptr && !asInput ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    // The caller takes ownership of the returned device. Null makes an open fail even if the name
    // was listed earlier, which is how a lost device is played here.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return available ? new testsupport::FakeAudioDevice (48000) : nullptr;
    }
    // Read afresh on each call, so the test can switch the device off and on while the device
    // manager owns this type.
    bool available = true;
};
} // namespace

class EngineLifecycle : public EngineTest
{
};

TEST_F (EngineLifecycle, ChannelMapsCountTheActiveChannels)
{
    DeckEngine engine (DeckEngine::AudioDevice::none);
    testsupport::FakeAudioDevice device (48000, 0, 0);
    for (int ch : { 0, 1, 4, 5 })
        device.outputChannels.setBit (ch);
    device.inputChannels.setBit (3);
    engine.audioDeviceAboutToStart (&device);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (engine.sampleRate.load(), 48000.0);
    // Active channels are numbered in order, without gaps, and inactive ones get -1. Outputs 0, 1,
    // 4 and 5 are open, so channel 4 maps to 2 and channel 5 to 3. Input 3 is the sole open input
    // and maps to 0.
    for (int ch = 0; ch < DeckEngine::maxChannels; ++ch)
    {
        const int expected = ch == 0 ? 0 : ch == 1 ? 1 : ch == 4 ? 2 : ch == 5 ? 3 : -1;
        EXPECT_EQ (engine.outputChannelMap[(size_t) ch], expected) << ch;
        EXPECT_EQ (engine.inputChannelMap[(size_t) ch], ch == 3 ? 0 : -1) << ch;
    }
    EXPECT_EQ (engine.decks[0]->deviceSampleRate, 48000.0);
    EXPECT_EQ (engine.mics[1].sampleRate, 48000.0);
    engine.audioDeviceStopped();
    EXPECT_FALSE (engine.running.load());
}

TEST_F (EngineLifecycle, SilentMutesTheOutputsOnlyWhenExactlyOne)
{
    struct Case
    {
        const char* value;
        bool silent;
    };
    for (const auto c : { Case{ "1", true }, Case{ "true", false }, Case{ "", false } })
    {
        // Set before the engine is built and, being declared first, undone after the engine is
        // gone.
        const testsupport::ScopedEnv env ("TUNELARK_SILENT", c.value);
        OfflineEngine host (44100, 4);
        host.engine.cueChannel = 2;
        // The third output has to carry sound in the two cases that aren't silent, or its check
        // couldn't tell muting from an unused channel.
        host.engine.cueOn[0] = true;
        auto& deck = host.deck (0);
        host.loadAndWait (0, writeLevelTrack (temp.file ("level.wav"), 1.0, 0.5f));
        deck.keyLock = false;
        float tapped = 0;
        // Each call overwrites the value, so tapped ends up as the peak of the last chunk and not
        // of the whole run.
        host.engine.setTap (1, [&] (const juce::AudioBuffer<float>& b, juce::int64) { tapped = b.getMagnitude (0, b.getNumSamples()); });
        deck.play();
        host.run (512);
        host.run (512);
        EXPECT_EQ (host.engine.silent, c.silent) << c.value;
        EXPECT_EQ (host.out[0][100] == 0.0f, c.silent) << c.value;
        EXPECT_EQ (host.out[2][100] == 0.0f, c.silent) << c.value;
        EXPECT_GT (tapped, 0.4f) << c.value; // taps and meters run whatever
        EXPECT_GT (deck.meterLevel.load(), 0.4f) << c.value;
        // The tap writes to tapped, which is destroyed before host, so it has to be removed while
        // both still exist.
        host.engine.setTap (1, {});
    }
}

TEST_F (EngineLifecycle, DemoMicReadsTheWholeFileOrNothing)
{
    // Half a second comes to the 22050 frames expected below, at 44100 per second.
    const auto file = writeSineTrack (temp.file ("voice.wav"), 0.5);
    {
        const testsupport::ScopedEnv env ("TUNELARK_DEMO_MIC", file.getFullPathName());
        DeckEngine engine (DeckEngine::AudioDevice::none);
        EXPECT_EQ (engine.demoMicBuffer.getNumChannels(), 2);
        EXPECT_EQ (engine.demoMicBuffer.getNumSamples(), 22050);
        EXPECT_GT (engine.demoMicBuffer.getMagnitude (0, 0, 22050), 0.4f);
    }
    // The file exists but can't be decoded. The buffer has to stay empty instead of holding part
    // of something.
    temp.file ("not-audio.wav").replaceWithText ("hello");
    const testsupport::ScopedEnv env ("TUNELARK_DEMO_MIC", temp.file ("not-audio.wav").getFullPathName());
    DeckEngine engine (DeckEngine::AudioDevice::none);
    EXPECT_EQ (engine.demoMicBuffer.getNumSamples(), 0);
}

TEST_F (EngineLifecycle, ReopensTheDefaultDeviceOnceWhenTheDeviceIsLost)
{
    const testsupport::ScopedDataFolder data;
    DeckEngine engine (DeckEngine::AudioDevice::none);
    auto type = std::make_unique<FakeDeviceType>();
    // The device manager becomes the owner. This plain pointer stays valid for as long as the
    // engine's manager keeps the type.
    auto* fake = type.get();
    engine.deviceManager.addAudioDeviceType (std::move (type));

    // No device: one re-open is posted, and a second message adds nothing.
    fake->available = false;
    // Called directly instead of through the message loop, so the flag can be checked before any
    // posted re-open has had a chance to run.
    engine.changeListenerCallback (&engine.deviceManager);
    EXPECT_TRUE (engine.reopenPending);
    engine.changeListenerCallback (&engine.deviceManager);
    EXPECT_TRUE (engine.reopenPending);
    // Long enough for the posted attempt to run and find nothing. The flag stays set after that
    // failure, so further messages still don't post another attempt.
    testsupport::pumpFor (100);
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (engine.reopenPending);

    // The first message that finds a device open clears it.
    fake->available = true;
    // Asks for no inputs, up to 8 outputs, no saved state and the default device as fallback. The
    // manager reports the change through the message loop, so the flag drops only while messages
    // are pumped.
    engine.deviceManager.initialise (0, 8, nullptr, true);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !engine.reopenPending; }, 5000));
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);

    // Lost again: this time the posted re-open finds the default device.
    engine.deviceManager.closeAudioDevice();
    engine.changeListenerCallback (&engine.deviceManager);
    EXPECT_TRUE (engine.reopenPending);
    // Two waits, because the device opens first and the flag is cleared by a later change message
    // that finds it open.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return engine.deviceManager.getCurrentAudioDevice() != nullptr; }, 5000));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !engine.reopenPending; }, 5000));
}

TEST_F (EngineLifecycle, DestroyingWhileATrackDecodesEndsQuickly)
{
    const auto file = writeSineTrack (temp.file ("long.wav"), 60.0);
    const auto t0 = juce::Time::getMillisecondCounter();
    {
        DeckEngine engine (DeckEngine::AudioDevice::none);
        ASSERT_TRUE (engine.decks[0]->load (file, std::nullopt, std::nullopt));
        ASSERT_TRUE (engine.decks[1]->load (file, std::nullopt, std::nullopt));
        // Gives decoding time to start. Nothing waits for the 60 s tracks to finish, so the
        // destructor at the end of this scope has to stop work on two decks.
        juce::Thread::sleep (20);
    }
    // The time covers construction, both loads and the destructor. The subtraction is unsigned, so
    // it stays right if the millisecond counter wraps in between.
    EXPECT_LT (juce::Time::getMillisecondCounter() - t0, 4000u);
}
