// Handing sources, taps and inserts to the audio thread and taking them back.
//
// The audio thread reaches each of them through an atomic pointer. The
// message thread swaps the pointer, then waits until every callback that
// began before the swap has ended: from then on nothing on the audio thread
// can hold the old object. If a callback is still running after 300 ms (the
// device is stuck inside it), what the engine owns is kept and freed later,
// when that callback has ended or the device has stopped; what the caller
// owns (a source, a plug-in) is waited for, since the caller frees it as soon
// as we return.

#include "engine/DeckEngine.h"

#include <cstdio>

bool DeckEngine::isUnused (juce::uint64 mustComplete) const
{
    return !running.load() || callbackCounter.load() >= mustComplete;
}

bool DeckEngine::handOverWait (juce::uint64& mustComplete)
{
    // Read after the new pointer was published: callbacks numbered above this
    // began later and can only see the new one.
    mustComplete = callbackStarts.load();
    const auto t0 = juce::Time::getMillisecondCounter();
    while (!isUnused (mustComplete))
    {
        if (juce::Time::getMillisecondCounter() - t0 >= 300)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

bool DeckEngine::waitForCallbacks()
{
    juce::uint64 mark = 0;
    return handOverWait (mark);
}

void DeckEngine::purgeDeferred()
{
    deferred.erase (std::remove_if (deferred.begin(), deferred.end(), [this] (const Deferred& d) { return isUnused (d.mustComplete); }),
                    deferred.end());
}

void DeckEngine::waitUntilUnused()
{
    juce::uint64 mark = 0;
    if (handOverWait (mark))
        return;
    std::printf ("[decks] the audio device is stuck in a callback; waiting for it before letting go\n");
    while (!isUnused (mark))
        juce::Thread::sleep (1);
}

bool DeckEngine::addSource (juce::AudioSource* source)
{
    purgeDeferred();
    if (source == nullptr)
        return false;
    if (addedSources.contains (source))
        return true;

    SourceSlot* free = nullptr;
    for (auto& slot : sourceSlots)
    {
        if (slot.source.load() == nullptr)
        {
            free = &slot;
            break;
        }
    }
    if (free == nullptr)
    {
        std::printf ("[decks] all %d source slots are taken; a source was not added\n", sourceSlotCount);
        return false;
    }
    if (running)
        source->prepareToPlay (chunkSize, sampleRate.load());
    free->headphonesOnly = false;
    free->source = source;
    addedSources.add (source);
    return true;
}

void DeckEngine::removeSource (juce::AudioSource* source)
{
    purgeDeferred();
    if (source == nullptr || !addedSources.contains (source))
        return;
    for (auto& slot : sourceSlots)
    {
        juce::AudioSource* expected = source;
        slot.source.compare_exchange_strong (expected, nullptr);
    }
    addedSources.removeFirstMatchingValue (source);
    waitUntilUnused();
    source->releaseResources();
}

void DeckEngine::setSourceHeadphonesOnly (juce::AudioSource* source, bool headphonesOnly)
{
    if (source == nullptr)
        return;
    for (auto& slot : sourceSlots)
        if (slot.source.load() == source)
            slot.headphonesOnly = headphonesOnly;
}

bool DeckEngine::setInsert (int deck, juce::AudioProcessor* processor, juce::uint64* mark)
{
    purgeDeferred();
    if (deck < 0 || deck > 1)
        return true;

    std::unique_ptr<Insert> fresh;
    if (processor != nullptr)
    {
        fresh = std::make_unique<Insert>();
        fresh->processor = processor;
        const int channels = juce::jmax (2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        fresh->buffer.setSize (channels, chunkSize);
        fresh->buffer.clear();
        fresh->midi.ensureSize (256);
        const auto rate = sampleRate.load();
        processor->setRateAndBufferSizeDetails (rate, chunkSize);
        processor->prepareToPlay (rate, chunkSize);
    }
    liveInserts[(size_t) deck].exchange (fresh.get());
    if (mark == nullptr)
    {
        // The old processor is its owner's, who may delete it once we return.
        waitUntilUnused();
        inserts[(size_t) deck] = std::move (fresh);
        return true;
    }
    const bool unused = handOverWait (*mark);
    auto old = std::move (inserts[(size_t) deck]);
    inserts[(size_t) deck] = std::move (fresh);
    if (!unused && old != nullptr)
    {
        std::printf ("[decks] the audio thread is still inside deck %c's insert\n", deck == 0 ? 'A' : 'B');
        Deferred later;
        later.insert = std::move (old);
        later.mustComplete = *mark;
        deferred.push_back (std::move (later));
    }
    return unused;
}

void DeckEngine::swapTap (std::atomic<Tap*>& live, std::unique_ptr<Tap>& owner, Tap tap)
{
    purgeDeferred();
    std::unique_ptr<Tap> fresh;
    if (tap)
        fresh = std::make_unique<Tap> (std::move (tap));
    live.exchange (fresh.get());
    juce::uint64 mark = 0;
    const bool unused = handOverWait (mark);
    auto old = std::move (owner);
    owner = std::move (fresh);
    if (!unused && old != nullptr)
    {
        Deferred later;
        later.tap = std::move (old);
        later.mustComplete = mark;
        deferred.push_back (std::move (later));
    }
}

void DeckEngine::setTap (int slot, Tap tap)
{
    if (slot >= 0 && slot < tapSlotCount)
        swapTap (liveTaps[(size_t) slot], taps[(size_t) slot], std::move (tap));
}

void DeckEngine::setMicTap (int slot, Tap tap)
{
    if (slot >= 0 && slot < micTapSlotCount)
        swapTap (liveMicTaps[(size_t) slot], micTaps[(size_t) slot], std::move (tap));
}

void DeckEngine::setInputTap (Tap tap)
{
    swapTap (liveInputTap, inputTap, std::move (tap));
}

void DeckEngine::closeMicInputs()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    if (setup.inputChannels.countNumberOfSetBits() == 0 && setup.inputDeviceName.isEmpty())
        return;
    for (auto& mic : mics)
        mic.on = false;
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.inputDeviceName = {};
    deviceManager.setAudioDeviceSetup (setup, true);
}
