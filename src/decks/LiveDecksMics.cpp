// The two microphones: their preferences in the settings file, the device
// inputs they need, switching them on and off, and the demonstration hooks.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "engine/DeckEngine.h"

#include <cmath>
#include <cstdio>

namespace
{
// Keeps the settings of two microphones in step between the settings file, the controller's mics
// and the engine's channels, and opens the device inputs they need. loadMicPrefs reads and limits
// the values, and saveMicPrefs writes them to both the file and the engine. setMicOn puts off
// switching on to micSwitchedOn, which has applyMicInputs open the device before the engine's
// microphone goes on, and takes everything back if that fails. Keys count from 1 while indexes
// count from 0: index 1 gives "mic2.level".
juce::String micKey (int mic, const char* name)
{
    return "mic" + juce::String (mic + 1) + "." + name;
}

// The demonstration trace: a line every 500 ms, for 30 seconds. A timer of
// the controller's own, so none is left waiting when the controller goes.
class MicTrace : public juce::Timer
{
public:
    explicit MicTrace (LiveDecks& owner) : decks (owner) { startTimer (500); }

    void timerCallback() override
    {
        ++line;
        const auto& mic = decks.engine.mics[0];
        const float gain = decks.engine.talkoverGain.load();
        // The on flag is the controller's, while the meter and the talkover gain come from the
        // engine.
        std::printf ("[mic] t %.1f on %d meter %.3f talkover %.1f dB\n", line * 0.5, decks.mics[0].on ? 1 : 0, (double) mic.meter.load(),
                     gain <= 1e-9f ? -180.0 : 20.0 * std::log10 ((double) gain));
        std::fflush (stdout);
        if (line >= 60)
            stopTimer();
    }

private:
    LiveDecks& decks;
    int line = 0;
};
} // namespace

void LiveDecks::loadMicPrefs()
{
    auto& s = appState.settings();
    micDevice = s.getValue ("mic.device", {});
    talkover = s.getBoolValue ("mic.talkover", true);
    // Limits a value changed outside the program: a depth of 50 in the file becomes 30.
    talkoverDepth = juce::jlimit (3.0, 30.0, s.getDoubleValue ("mic.talkoverDepth", 12.0));
    showMic2 = s.getBoolValue ("mic.showMic2", false);
    micLoopOffsetMs = juce::jlimit (-50.0, 50.0, s.getDoubleValue ("mic.loopOffsetMs", 0.0));

    for (int m = 0; m < 2; ++m)
    {
        auto& mic = mics[(size_t) m];
        // The switch isn't among the saved settings, so both microphones are off after loading.
        mic.on = false;
        mic.level = juce::jlimit (0.0, 1.0, s.getDoubleValue (micKey (m, "level"), 0.8));
        // By default the first microphone takes input 0 and the second input 1. A right input of
        // -1 means there is none, and applyMicInputs skips it.
        mic.left = s.getIntValue (micKey (m, "left"), m);
        mic.right = s.getIntValue (micKey (m, "right"), -1);
        mic.speakers = s.getBoolValue (micKey (m, "speakers"), false);
        mic.show = s.getBoolValue (micKey (m, "show"), true);
        mic.phones = s.getBoolValue (micKey (m, "phones"), false);
        mic.gain = (float) juce::jlimit (-12.0, 24.0, s.getDoubleValue (micKey (m, "gain"), 0.0));
        mic.highPass = s.getBoolValue (micKey (m, "highPass"), true);
        mic.low = (float) s.getDoubleValue (micKey (m, "low"), 0.0);
        mic.mid = (float) s.getDoubleValue (micKey (m, "mid"), 0.0);
        mic.high = (float) s.getDoubleValue (micKey (m, "high"), 0.0);
        mic.gate = s.getBoolValue (micKey (m, "gate"), true);
        mic.gateThreshold = (float) juce::jlimit (-70.0, -20.0, s.getDoubleValue (micKey (m, "gateThreshold"), -50.0));
        mic.compressor = s.getBoolValue (micKey (m, "compressor"), true);
    }

    // Loading only fills the controller's copy. This call hands the values to the engine and
    // writes the limited ones back to the file.
    saveMicPrefs();

    // Comes last, because the demonstration may replace the routing just loaded.
    if (tunelark::getEnv ("TUNELARK_DEMO_MIC").isNotEmpty())
        startMicDemo();
}

void LiveDecks::saveMicPrefs()
{
    auto& s = appState.settings();
    s.setValue ("mic.device", micDevice);
    s.setValue ("mic.talkover", talkover);
    s.setValue ("mic.talkoverDepth", talkoverDepth);
    s.setValue ("mic.showMic2", showMic2);
    s.setValue ("mic.loopOffsetMs", micLoopOffsetMs);

    for (int m = 0; m < 2; ++m)
    {
        const auto& mic = mics[(size_t) m];
        s.setValue (micKey (m, "level"), mic.level);
        s.setValue (micKey (m, "left"), mic.left);
        s.setValue (micKey (m, "right"), mic.right);
        s.setValue (micKey (m, "speakers"), mic.speakers);
        s.setValue (micKey (m, "show"), mic.show);
        s.setValue (micKey (m, "phones"), mic.phones);
        s.setValue (micKey (m, "gain"), (double) mic.gain);
        s.setValue (micKey (m, "highPass"), mic.highPass);
        s.setValue (micKey (m, "low"), (double) mic.low);
        s.setValue (micKey (m, "mid"), (double) mic.mid);
        s.setValue (micKey (m, "high"), (double) mic.high);
        s.setValue (micKey (m, "gate"), mic.gate);
        s.setValue (micKey (m, "gateThreshold"), (double) mic.gateThreshold);
        s.setValue (micKey (m, "compressor"), mic.compressor);

        // The single values are atomics and can be changed one by one. The sound settings below
        // belong together and go over as one block.
        auto& channel = engine.mics[(size_t) m];
        channel.leftInput.exchange (mic.left);
        channel.rightInput.exchange (mic.right);
        channel.level.exchange ((float) juce::jlimit (0.0, 1.0, mic.level));
        {
            // The block is filled in before the lock is taken, so the spin lock is held just for
            // one copy.
            DeckEngine::MicSettings block;
            block.gainDb = mic.gain;
            block.highPass = mic.highPass ? 1 : 0;
            block.eqLow = mic.low;
            block.eqMid = mic.mid;
            block.eqHigh = mic.high;
            block.gate = mic.gate ? 1 : 0;
            block.gateThresholdDb = mic.gateThreshold;
            block.compressor = mic.compressor ? 1 : 0;
            const juce::SpinLock::ScopedLockType lock (channel.settingsLock);
            channel.settings = block;
        }
        // Counted up after the block is in place, so a reader that sees the new number finds the
        // new settings.
        channel.settingsVersion.fetch_add (1);
        channel.toSpeakers.exchange (mic.speakers);
        channel.toShow.exchange (mic.show);
        channel.toPhones.exchange (mic.phones);
    }

    engine.talkoverEnabled.exchange (talkover);
    engine.talkoverDepthDb.exchange ((float) talkoverDepth);
}

// Returns whether the inputs needed are open. With both microphones off none are needed, so
// closing them counts as success.
bool LiveDecks::applyMicInputs()
{
    if (!mics[0].on && !mics[1].on)
    {
        engine.closeMicInputs();
        return true;
    }

    // Collects the inputs of the microphones that are on. Inputs 0 and -1 for one and 1 and -1 for
    // the other open channels 0 and 1. Sharing an input is fine, since a bit is set only once.
    juce::BigInteger channels;
    for (const auto& mic : mics)
    {
        if (!mic.on)
            continue;
        for (const int c : { mic.left, mic.right })
            if (c >= 0 && c < DeckEngine::maxChannels)
                channels.setBit (c);
    }

    auto setup = engine.deviceManager.getAudioDeviceSetup();
    // With no microphone device chosen, the input is looked for under the output device's name.
    setup.inputDeviceName = micDevice.isNotEmpty() ? micDevice : setup.outputDeviceName;
    // With this left on, JUCE would open its default inputs and ignore the channels set below.
    setup.useDefaultInputChannels = false;
    setup.inputChannels = channels;
    const auto error = engine.deviceManager.setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty())
        std::printf ("[decks] microphone inputs: %s\n", error.toRawUTF8());

    auto* device = engine.deviceManager.getCurrentAudioDevice();
    // The setup can succeed without an input becoming active, and that counts as a failure too.
    const bool result = error.isEmpty() && device != nullptr && device->getActiveInputChannels().countNumberOfSetBits() > 0;
    saveMicPrefs();
    return result;
}

void LiveDecks::setMicOn (int m, bool on)
{
    if (m < 0 || m > 1)
        return;
    auto& mic = mics[(size_t) m];
    if (mic.on == on)
        return;

    if (on)
    {
        if (m == 0 && tunelark::getEnv ("TUNELARK_DEMO_MIC").isNotEmpty())
        {
            // The demonstration file plays as MIC 1 without any device input.
            mic.on = true;
            engine.mics[0].on = true;
            micOnSinceMs[0] = clock.milliseconds();
            return;
        }
        // Opening inputs restarts the device; not from inside a caller's own callback.
        juce::MessageManager::callAsync (
            [this, m, guard = std::weak_ptr<std::atomic<bool>> (alive)]
            {
                const auto flag = guard.lock();
                if (flag != nullptr && flag->load())
                    micSwitchedOn (m);
            });
        return;
    }

    mic.on = false;
    // The engine's microphone goes off right away; only closing the device waits.
    engine.mics[(size_t) m].on = false;
    if (!mics[0].on && !mics[1].on)
    {
        // A quick switch to the other microphone doesn't close and reopen the device.
        callAfter (200,
                   [this]
                   {
                       if (!mics[0].on && !mics[1].on)
                           engine.closeMicInputs();
                   });
    }
    juce::NamedValueSet params;
    // Whole minutes: 150000 ms gives 2.
    params.set ("minutes", (int) ((clock.milliseconds() - micOnSinceMs[(size_t) m]) / 60000u));
    sendEvent ("mic_off", params);
}

void LiveDecks::micSwitchedOn (int m)
{
    auto& mic = mics[(size_t) m];
    // Has to be set before applyMicInputs, which opens inputs only for microphones that are on.
    mic.on = true;
    const bool opened = applyMicInputs();
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (opened && device != nullptr && !device->getInputChannelNames().isEmpty())
    {
        // The engine's microphone goes on only after the device has opened with inputs.
        engine.mics[(size_t) m].on = true;
        micOnSinceMs[(size_t) m] = clock.milliseconds();
        juce::NamedValueSet params;
        params.set ("mic", m + 1);
        params.set ("speakers", mic.speakers ? 1 : 0);
        params.set ("talkover", talkover ? 1 : 0);
        sendEvent ("mic_on", params);
        return;
    }

    // Takes the switch back first, so the second applyMicInputs sets up the device for the other
    // microphone alone, or closes the inputs if that one is off.
    mic.on = false;
    engine.mics[(size_t) m].on = false;
    applyMicInputs();
    setStatus (0, "No microphone input: choose one in Settings > General > Microphone");
}

void LiveDecks::setMicLevel (int m, double level)
{
    if (m < 0 || m > 1)
        return;
    auto& mic = mics[(size_t) m];
    mic.level = juce::jlimit (0.0, 1.0, level);
    // Passes on this one value directly instead of through saveMicPrefs, which would rewrite the
    // settings of both microphones.
    engine.mics[(size_t) m].level.exchange ((float) mic.level);
    appState.settings().setValue (micKey (m, "level"), mic.level);
}

void LiveDecks::startMicDemo()
{
    // Only the exact value "1" leaves the microphone off.
    if (tunelark::getEnv ("TUNELARK_DEMO_MIC_OFF") != "1")
    {
        mics[0].on = true;
        engine.mics[0].on = true;
    }

    const auto route = tunelark::getEnv ("TUNELARK_DEMO_MIC_ROUTE");
    if (route.isNotEmpty())
    {
        // The variable replaces all three routes: "speakers phones" also turns the show route off.
        // It is saved like a choice made by hand, and without the variable the loaded routes stay.
        mics[0].speakers = route.contains ("speakers");
        mics[0].show = route.contains ("show");
        mics[0].phones = route.contains ("phones");
        saveMicPrefs();
    }

    micTrace = std::make_unique<MicTrace> (*this);

    const double seconds = tunelark::getEnv ("TUNELARK_DEMO_MIC_RECORD").getDoubleValue();
    // An unset variable or one without a number gives 0, and nothing is recorded.
    if (seconds > 0)
    {
        callAfter (1000,
                   [this]
                   {
                       if (!isRecording())
                           toggleRecording();
                   });
        // Counted from now, as the start is: for 5 s of recording, it starts after 1000 ms and
        // stops after 6000 ms.
        callAfter ((int) std::lround (seconds * 1000.0) + 1000,
                   [this]
                   {
                       // The recording may have been stopped in the meantime, and toggling it then
                       // would start a new one.
                       if (isRecording())
                       {
                           toggleRecording();
                           std::printf ("[mic] recorded %s\n", recordingFile.getFullPathName().toRawUTF8());
                           std::fflush (stdout);
                       }
                   });
    }
}
