// The engine on a real device: a JACK server of its own on the dummy driver.

#include "engine/EngineHarness.h"

#include "support/JackServer.h"

using namespace enginetest;
using testsupport::ScopedJackServer;

TEST (EngineDevice, OpensTheSavedJackDeviceWithoutItsInputsAndPlaysThroughIt)
{
    testsupport::TempFolder temp;
    const testsupport::ScopedDataFolder data;
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    // A saved state that names inputs too: they must not be opened.
    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "JACK");
    saved.setAttribute ("audioOutputDeviceName", "system");
    saved.setAttribute ("audioInputDeviceName", "system");
    saved.setAttribute ("audioDeviceRate", 44100);
    saved.setAttribute ("audioDeviceBufferSize", 512);
    saved.setAttribute ("audioDeviceInChans", "11");
    saved.setAttribute ("audioDeviceOutChans", "11");
    const auto stateFile = data.folder().getChildFile ("audio-device.xml");
    ASSERT_TRUE (saved.writeTo (stateFile));

    DeckEngine engine;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_TRUE (engine.running.load());
    EXPECT_EQ (engine.sampleRate.load(), 44100.0);

    // The callback runs, and the device state is written back without inputs.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return engine.callbackCounter.load() > 10; }, 10000));
    stateFile.deleteFile();
    engine.saveDeviceState();
    const auto written = juce::parseXML (stateFile);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (written->getStringAttribute ("audioOutputDeviceName"), "system");
    EXPECT_TRUE (written->getStringAttribute ("audioInputDeviceName").isEmpty());
    EXPECT_FALSE (written->hasAttribute ("audioDeviceInChans"));

    // A loaded sine reaches the master, read through a block tap.
    std::atomic<float> peak{ 0 };
    std::atomic<int> taps{ 0 };
    engine.setTap (0,
                   [&] (const juce::AudioBuffer<float>& bus, juce::int64)
                   {
                       peak = std::max (peak.load(), bus.getMagnitude (0, bus.getNumSamples()));
                       ++taps;
                   });
    auto& deck = *engine.decks[0];
    ASSERT_TRUE (deck.load (writeSineTrack (temp.file ("sine.wav"), 2.0), std::nullopt, std::nullopt));
    ASSERT_TRUE (waitDecoded (deck));
    deck.keyLock = false;
    deck.play();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return peak.load() > 0.3f; }, 10000))
        << "peak " << peak.load() << " over " << taps.load() << " chunks";
    EXPECT_TRUE (deck.readTransport().has_value());
    engine.setTap (0, {});
}
