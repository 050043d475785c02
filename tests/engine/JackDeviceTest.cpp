// The engine on a real device: a JACK server of its own on the dummy driver.

#include "engine/EngineHarness.h"

#include "support/CapturedStdout.h"
#include "support/JackServer.h"

#include <csignal>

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

// Another program's client on the same server stopped (SIGSTOP): the server
// answers a closing client only once its client timeout has passed, here
// 20 s (4 s with jackd's default). The engine's end, which the quit waits for, waits for the close no
// longer than its own bound; the device closes on its own once the server
// answers again.
TEST (EngineDevice, ClosingADeviceThatDoesNotAnswerIsBounded)
{
    if (!testsupport::haveProgram ("jack_metro"))
        GTEST_SKIP() << "needs jack_metro (jackd2's example clients; tools/setup installs jackd2)";
    testsupport::TempFolder temp;
    const testsupport::ScopedDataFolder data;
    const ScopedJackServer jack (512, { "-t", "20000" });
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));

    testsupport::HelperProcess other;
    ASSERT_TRUE (other.start ({ "jack_metro", "-b", "120" }, 0));
    const auto hasOther = [&]
    {
        juce::String ports;
        testsupport::runProgram ({ "jack_lsp" }, &ports, 5000);
        return ports.contains ("metro:");
    };
    ASSERT_TRUE (testsupport::pumpUntil (hasOther, 20000));

    auto engine = std::make_unique<DeckEngine>();
    auto* device = engine->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->getTypeName(), "JACK");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return engine->callbackCounter.load() > 10; }, 10000));

    ASSERT_TRUE (other.sendSignal (SIGSTOP));
    // Stopped once the kernel says so; the server's next cycle then waits on it.
    const auto state = [&]
    {
        const auto stat = juce::File ("/proc/" + juce::String (other.getPID()) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (")", false, false).trim().substring (0, 1);
    };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return state() == "T"; }, 10000)) << state();

    // The engine's words are caught only while it ends: a failure said with
    // stdout still caught would be lost with them.
    juce::String said;
    double took = 0.0;
    {
        testsupport::CapturedStdout out (temp.file ("out.txt"));
        const auto before = juce::Time::getMillisecondCounterHiRes();
        engine.reset();
        took = juce::Time::getMillisecondCounterHiRes() - before;
        said = out.text();
    }
    EXPECT_LT (took, testsupport::realTime (DeckEngine::deviceCloseTimeoutMs + 3000.0)) << said;
    EXPECT_TRUE (said.contains ("the audio device didn't close within")) << said;

    // Going on, the server answers the close, and nothing of the engine is touched.
    // jack_metro closes its client on SIGTERM, which can wait out the server's
    // 20 s client timeout while the server still waits on the engine's close:
    // it is killed instead, which the server sees at once.
    ASSERT_TRUE (other.sendSignal (SIGCONT));
    other.sendSignal (SIGKILL);
    ASSERT_TRUE (other.waitForProcessToFinish (10000));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return !jack.hasClientPorts(); }, 30000));
}
