// The engine's structure and life: construction, the audio device's start,
// stop and changes, the saved device state and the recorder's detaching.

#include "engine/DeckEngine.h"

#include "app/Env.h"
#include "library/DataFolder.h"
#include "library/FormatManager.h"

#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
// One path for both the reading at start-up and the writing in saveDeviceState, so a choice saved
// in one run is found by the next.
juce::File deviceStateFile()
{
    return tunelark::appDataFolder().getChildFile ("audio-device.xml");
}

// The audio callback gets the open channels packed together, so this maps a device channel to its
// place among them, or to -1 when it is closed. With channels 0, 2 and 3 open, map[0] is 0, map[2]
// is 1 and map[3] is 2.
void fillChannelMap (std::array<int, DeckEngine::maxChannels>& map, const juce::BigInteger& active)
{
    map.fill (-1);
    int next = 0;
    for (int i = 0; i < DeckEngine::maxChannels; ++i)
        if (active[i])
            map[(size_t) i] = next++;
}
} // namespace

DeckEngine::MicChannel::MicChannel()
{
    buffer.setSize (2, chunkSize);
    buffer.clear();
}

DeckEngine::DeckEngine() : DeckEngine (AudioDevice::open) {}

DeckEngine::DeckEngine (AudioDevice device)
{
    reopenPending = false;
    // The engine holds the only strong reference; deviceChanged gives its posted call a weak one,
    // which expires with the engine.
    alive = std::make_shared<bool> (true);

    inputTapBuffer.setSize (2, chunkSize);
    inputTapBuffer.clear();
    inputChannelMap.fill (-1);
    outputChannelMap.fill (-1);
    for (auto* bus : { &deckBus, &masterBus, &cueBus, &headphoneSourceBus, &sourceBus, &micBus, &micSpeakersBus, &micShowBus, &micPhonesBus,
                       &recordBus })
    {
        bus->setSize (2, chunkSize);
        bus->clear();
    }
    masterLimiter.prepare (44100.0, masterLatency - 1, MixLimiter::Detect::truePeak);
    recordLimiter.prepare (44100.0, masterLatency - 1, MixLimiter::Detect::truePeak);
    recordLimiter.setCeiling (MixLimiter::truePeakCeilingLevel);

    decks[0] = std::make_unique<Deck> (0, *this);
    decks[1] = std::make_unique<Deck> (1, *this);

    silent = tunelark::getEnv ("TUNELARK_SILENT") == "1";

    const auto demoMic = tunelark::getEnv ("TUNELARK_DEMO_MIC");
    if (demoMic.isNotEmpty())
    {
        // A relative path counts from the working directory, while getChildFile takes an absolute
        // path as it stands.
        const auto demoFile = juce::File::getCurrentWorkingDirectory().getChildFile (demoMic);
        if (std::unique_ptr<juce::AudioFormatReader> reader{ tunelark::sharedFormatManager().createReaderFor (demoFile) })
        {
            const auto length = reader->lengthInSamples;
            // The buffer's length is an int, so longer files are left out. An empty buffer also
            // means "no demo" to renderMicrophones, which then uses the real input.
            if (length > 0 && length < std::numeric_limits<int>::max())
            {
                demoMicBuffer.setSize (2, (int) length);
                demoMicBuffer.clear();
                // With both channel flags true, a mono file fills both sides of the buffer.
                reader->read (&demoMicBuffer, 0, (int) length, 0, true, true);
            }
        }
        else
        {
            std::printf ("[decks] the demo microphone file %s can't be read; microphone 1 stays on its input\n", demoMic.toRawUTF8());
        }
    }

    if (device == AudioDevice::open)
    {
        // The microphones' inputs are never reopened at start-up; a state
        // without an output device means the default device.
        std::unique_ptr<juce::XmlElement> saved;
        if (deviceStateFile().existsAsFile())
            saved = juce::parseXML (deviceStateFile());
        if (saved != nullptr)
        {
            saved->removeAttribute ("audioInputDeviceName");
            saved->removeAttribute ("audioDeviceInChans");
            if (saved->getStringAttribute ("audioOutputDeviceName").isEmpty())
                saved.reset();
        }
        // No inputs and up to eight outputs. The true allows a fallback to a default device, so an
        // empty error doesn't prove that the saved device opened; hence the check of the type
        // below.
        auto error = deviceManager.initialise (0, 8, saved.get(), true, {}, nullptr);
        // A busy JACK server can refuse a client for a moment; the saved device
        // is worth two more tries before the program comes up on another one.
        const auto savedType = saved != nullptr ? saved->getStringAttribute ("deviceType") : juce::String();
        const auto isOpenOn = [this] (const juce::String& type)
        {
            const auto* open = deviceManager.getCurrentAudioDevice();
            return open != nullptr && open->getTypeName() == type;
        };
        // Without a saved type there is nothing to insist on and the loop is skipped. Otherwise
        // each try sleeps 250 ms, so a type that stays away delays start-up by at least half a
        // second.
        for (int attempt = 0; attempt < 2 && savedType.isNotEmpty() && !isOpenOn (savedType); ++attempt)
        {
            juce::Thread::sleep (250);
            // Only the saved type is scanned again, so that the next initialise looks for the
            // device in a fresh list.
            for (auto* type : deviceManager.getAvailableDeviceTypes())
                if (type->getTypeName() == savedType)
                    type->scanForDevices();
            error = deviceManager.initialise (0, 8, saved.get(), true, {}, nullptr);
        }
        if (error.isNotEmpty())
            std::printf ("[decks] audio device: %s\n", error.toRawUTF8());
        lastDeviceError = error;
        opensDevice = true;
        // Must come after the decks, buses and limiters are set up: with a device already open,
        // JUCE calls audioDeviceAboutToStart from inside this call.
        deviceManager.addAudioCallback (this);
    }
    deviceManager.addChangeListener (this);

    for (auto& deck : decks)
        deck->crossfadeGain = 1.0f;
}

DeckEngine::~DeckEngine()
{
    stopRecording();
    // Asked, then waited for: a block being written is finished, never cut off.
    recorderThread.stopThread (-1);
    // Both registrations go before the close, so closing can't start a reopening through
    // changeListenerCallback, and a device that is slow to close no longer calls into an engine
    // being destroyed.
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    // Whoever drove the callback without a device has stopped by now.
    running = false;

    // A JACK server held up by a stopped client doesn't answer a closing
    // client for seconds (as long as its client timeout): the close gets as
    // long as the other quit waits. A device still closing then is handed to
    // the closing thread, which deletes its manager once the close returns,
    // or the program's end comes first.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        enum : int
        {
            closing,
            closed,
            leftBehind
        };
        // Shared by both sides, because either may finish last. The thread captures this and the
        // bare manager pointer, never the engine, which may be gone by then.
        auto state = std::make_shared<std::atomic<int>> (closing);
        std::thread (
            [manager = ownedDeviceManager.get(), state]
            {
                manager->closeAudioDevice();
                if (state->exchange (closed) == leftBehind)
                    delete manager;
            })
            .detach();
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + deviceCloseTimeoutMs;
        while (state->load() == closing && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::sleep (2);
        auto expected = (int) closing;
        // Whoever changes the state first decides who deletes the manager. If the thread has set
        // closed, this exchange fails and the engine's own pointer deletes it. If this one
        // succeeds, the thread later reads leftBehind and deletes it itself. From then on
        // deviceManager must not be touched here.
        if (state->compare_exchange_strong (expected, leftBehind))
        {
            std::printf ("[decks] the audio device didn't close within %d ms; it is left to close on its own\n", deviceCloseTimeoutMs);
            std::fflush (stdout);
            ownedDeviceManager.release(); // the closing thread deletes it
        }
    }

    // The flags go up before the pool is emptied, so that the wait of up to 4000 ms isn't spent
    // with them still down.
    for (auto& deck : decks)
        for (auto& media : deck->liveMedia)
            media->cancel = true;
    decodePool.removeAllJobs (true, 4000);
    // No marks are checked: the callback is off the device by now, so what was deferred can be
    // freed at once.
    deferred.clear();
}

//==============================================================================
void DeckEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The raw rate is stored, but what is prepared below gets a fallback when the device reports
    // none: 44100 for decks and limiters, 48000 for microphones.
    const double rate = device->getCurrentSampleRate();
    sampleRate = rate;
    blockSize = device->getCurrentBufferSizeSamples();

    fillChannelMap (outputChannelMap, device->getActiveOutputChannels());
    const auto activeInputs = device->getActiveInputChannels();
    fillChannelMap (inputChannelMap, activeInputs);
    numDeviceInputs = activeInputs.countNumberOfSetBits();

    for (auto& deck : decks)
        deck->prepare (rate > 0 ? rate : 44100.0);
    masterLimiter.prepare (rate > 0 ? rate : 44100.0, masterLatency - 1, MixLimiter::Detect::truePeak);
    recordLimiter.prepare (rate > 0 ? rate : 44100.0, masterLatency - 1, MixLimiter::Detect::truePeak);
    recordLimiter.setCeiling (MixLimiter::truePeakCeilingLevel);

    for (auto& mic : mics)
    {
        mic.sampleRate = rate > 0 ? rate : 48000.0;
        mic.filtersDirty = true;
        // Filter memory from the last run would otherwise ring into the first samples of this one.
        for (auto& f : mic.filters)
            f.z1 = f.z2 = 0;
        mic.gateEnvelope = 0;
        mic.gateGain = 1;
        mic.compEnvelope = 0;
        mic.limiterGain = 1;
        mic.blockPeak = 0;
        mic.gateHold = 0;
        // settingsVersion starts at 1, so 0 makes the next renderMicrophones fetch the settings
        // afresh.
        mic.appliedVersion = 0;
        mic.lastLevel = 0;
    }
    talkoverRate = rate;

    // Sources and inserts are prepared for chunkSize, not the device's buffer size, because
    // rendering goes in chunks of at most 512 samples.
    for (auto* source : addedSources)
        source->prepareToPlay (chunkSize, rate);
    for (auto& insert : inserts)
    {
        if (insert != nullptr)
        {
            insert->processor->setRateAndBufferSizeDetails (rate, chunkSize);
            insert->processor->prepareToPlay (rate, chunkSize);
        }
    }
    // Set last, so that running isn't seen as true before everything above is prepared.
    running = true;
}

// A device reporting 512 frames gives 512 + 48 = 560; without a device the limiter's 48 remain.
int DeckEngine::outputLatency() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return (device != nullptr ? device->getOutputLatencyInSamples() : 0) + masterLatency;
}

void DeckEngine::audioDeviceStopped()
{
    // The sources stay in addedSources, so the next start prepares them again.
    running = false;
    for (auto* source : addedSources)
        source->releaseResources();
}

// The text isn't kept; outputProblem shows the error of the last initialise instead.
void DeckEngine::audioDeviceError (const juce::String&) {}

// Runs on any change of the device manager, and also uses the occasion to free deferred objects.
// After a loss, reopenPending lets one reopening through; if that fails, further messages find the
// flag set and do nothing, so a missing device causes no endless retries.
void DeckEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    purgeDeferred();
    if (deviceManager.getCurrentAudioDevice() != nullptr)
    {
        reopenPending = false;
        saveDeviceState();
    }
    else if (!reopenPending)
    {
        reopenPending = true;
        deviceChanged();
    }
}

juce::String DeckEngine::outputProblem() const
{
    if (!opensDevice || deviceManager.getCurrentAudioDevice() != nullptr)
        return {};
    return lastDeviceError.isEmpty() ? juce::String (noOutputSentence)
                                     : juce::String (noOutputSentence) + " (" + lastDeviceError.trim() + ")";
}

void DeckEngine::deviceChanged()
{
    // One try at the default device per loss; a later change message that
    // finds a device open arms the next one.
    juce::MessageManager::callAsync (
        [this, guard = std::weak_ptr<bool> (alive)]
        {
            // The guard is tested first because the engine may have been destroyed since the call
            // was posted; only then may a member be read. A device opened in the meantime is left
            // alone.
            if (guard.expired() || deviceManager.getCurrentAudioDevice() != nullptr)
                return;
            // Null state asks for the default device rather than the saved one, and zero inputs
            // keep the microphones closed.
            lastDeviceError = deviceManager.initialise (0, 8, nullptr, true, {}, nullptr);
        });
}

void DeckEngine::saveDeviceState()
{
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        return;
    // Null while no setup has been chosen explicitly; the file then stays as it was.
    if (const auto state = deviceManager.createStateXml())
        if (!state->writeTo (deviceStateFile()))
            std::printf ("[decks] couldn't write %s\n", deviceStateFile().getFullPathName().toRawUTF8());
}

void DeckEngine::stopRecording()
{
    if (liveRecorder.load() == nullptr)
        return;
    // Unpublished before the wait, so no later callback can pick the writer up and only those
    // already running matter.
    liveRecorder.exchange (nullptr);
    juce::uint64 mark = 0;
    const bool unused = handOverWait (mark);
    auto writer = std::move (recorder);
    // If no callback can still hold the writer, it is destroyed when this function returns.
    // Otherwise it moves to the deferred list with the mark that has to be reached before it may
    // be freed.
    if (!unused && writer != nullptr)
    {
        Deferred later;
        later.writer = std::move (writer);
        later.mustComplete = mark;
        deferred.push_back (std::move (later));
    }
}
