// The device callback and the block renderer: where the decks, microphones,
// extra sources, recorder, taps and device outputs meet. Runs on the audio
// thread; it allocates, locks and waits for nothing.

#include "engine/DeckEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sample i of n is multiplied by from + i * (to - from) / n.
void ramp (float* left, float* right, int n, float from, float to)
{
    // The last sample gets to - step rather than to, so a next block that starts from to carries
    // on smoothly. From 0 to 1 over 4 samples gives 0, 0.25, 0.5 and 0.75, and the next block
    // opens at 1. n must be above 0.
    const float step = (to - from) / (float) n;
    for (int i = 0; i < n; ++i)
    {
        const float g = from + step * (float) i;
        left[i] *= g;
        right[i] *= g;
    }
}

float peakOf (const float* data, int n)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}
} // namespace

void DeckEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;
    // Counted before a tap, source or insert pointer is loaded; callbackCounter follows as the
    // last step. handOverWait reads this count after a swap and waits for callbackCounter to reach
    // it, so moving either increment inward could let an object be freed while in use.
    callbackStarts.fetch_add (1);

    const auto t0 = sampleCounter.load();
    for (auto& deck : decks)
    {
        deck->drainCommands();
        deck->publishTransport (t0);
    }
    // Insert buffers hold chunkSize samples, so a longer device block is cut up. With a chunkSize
    // of 512, 1200 samples would render as 512, 512 and 176.
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        renderBlock (outputs, numOutputs, inputs, numInputs, offset, std::min (chunkSize, numSamples - offset));

    sampleCounter.fetch_add (numSamples);
    callbackCounter.fetch_add (1);
}

void DeckEngine::callTap (std::atomic<Tap*>& slot, juce::AudioBuffer<float>& bus, int n, juce::int64 position)
{
    // One load serves both the test and the call, so a swap in between can't turn the pointer
    // null. The view below shares the bus's memory: what a tap writes there reaches the later
    // steps.
    Tap* tap = slot.load();
    if (tap == nullptr || !*tap)
        return;
    float* channels[2] = { bus.getWritePointer (0), bus.getWritePointer (1) };
    const juce::AudioBuffer<float> view (channels, 2, n);
    (*tap) (view, position);
}

void DeckEngine::renderBlock (float* const* outputs, int numOutputs, const float* const* inputs, int numInputs, int offset, int n)
{
    const auto position = sampleCounter.load() + offset;
    chunkPosition = position;
    for (auto* bus : { &masterBus, &cueBus, &headphoneSourceBus })
        bus->clear (0, n);

    // Synced starts: a deck armed to start when its partner reaches a point.
    const double rate = sampleRate.load();
    // Runs before either deck renders, so partner.position still belongs to the chunk's first
    // sample and f counts from there. An idle partner leaves syncPending set, and the test is made
    // again next chunk.
    for (auto& deckPtr : decks)
    {
        Deck& deck = *deckPtr;
        if (!deck.syncPending || deck.syncPartner < 0 || deck.syncPartner > 1)
            continue;
        const Deck& partner = *decks[(size_t) deck.syncPartner];
        if (partner.playMedia == nullptr || !partner.playMedia->isPlayable() || !partner.playing)
            continue;
        const double partnerRate = partner.playMedia->sampleRate.load();
        // Frames left to the partner's point, divided by the frames it plays per device sample.
        // With 441 frames left, a 44100 Hz file, tempo 1 and a 48000 Hz device, that is 441 /
        // 0.91875 = 480 samples. The negated test below also keeps waiting if f is NaN.
        const double f = (partnerRate * deck.syncPartnerPosition - partner.position) / (partner.tempoRatio.load() * partnerRate / rate);
        if (!(f < n))
            continue;
        double start = deck.syncStartPosition;
        if (f < 0)
            start -= f / rate * deck.tempoRatio.load(); // the moment has passed: start that much further in
        deck.pendingSeek = std::max (start, 0.0);
        deck.hasPendingSeek = true;
        deck.playing = true;
        deck.discontinuity = true;
        // Rounded up so the deck doesn't start early: 479.2 becomes 480. If f is 511.5 in a chunk
        // of 512, the offset equals n; renderPlayback then plays nothing here and starts at the
        // next chunk's first sample.
        deck.startOffset = f > 0 ? (std::int32_t) std::ceil (f) : 0;
        deck.syncPending = false;
        if (deck.playMedia != nullptr && deck.playMedia->ready.load (std::memory_order_acquire))
        {
            deck.position = deck.pendingSeek * deck.playMedia->sampleRate.load();
            deck.hasPendingSeek = false;
        }
    }

    renderDeck (0, n);
    renderDeck (1, n);

    for (auto* bus : { &micBus, &micSpeakersBus, &micShowBus, &micPhonesBus })
        bus->clear (0, n);
    renderMicrophones (inputs, numInputs, offset, n);
    applyTalkover (n);

    // Extra sources, never ducked.
    for (auto& slot : sourceSlots)
    {
        juce::AudioSource* source = slot.source.load();
        if (source == nullptr)
            continue;
        // Cleared for each source, so one that writes nothing adds silence and not the previous
        // source's audio.
        sourceBus.clear (0, n);
        const juce::AudioSourceChannelInfo info (&sourceBus, 0, n);
        source->getNextAudioBlock (info);
        auto& target = slot.headphonesOnly.load() ? headphoneSourceBus : masterBus;
        target.addFrom (0, 0, sourceBus, 0, 0, n);
        target.addFrom (1, 0, sourceBus, 1, 0, n);
    }

    // What the recorder and taps 1 to 3 hear, its true peak held under -1 dBTP: decks,
    // pads and looper together easily pass full scale.
    for (int ch = 0; ch < 2; ++ch)
    {
        // Copied before the speaker microphones, master gain and speaker limiter are applied, so
        // turning the master down or silencing it doesn't change the recording.
        recordBus.copyFrom (ch, 0, masterBus, ch, 0, n);
        recordBus.addFrom (ch, 0, micShowBus, ch, 0, n);
    }
    recordLimiter.process (recordBus, n);
    // A writer made for another rate gets nothing: its file's header would
    // lie about the audio. The controller moves the set on to a new file.
    if (auto* writer = liveRecorder.load(); writer != nullptr && writer->getSampleRate() == sampleRate.load())
    {
        const float* channels[2] = { recordBus.getReadPointer (0), recordBus.getReadPointer (1) };
        if (writer->write (channels, n))
            recordedSamples.fetch_add (n);
    }

    for (auto& tap : liveMicTaps)
        callTap (tap, micBus, n, position);

    if (liveInputTap.load() != nullptr)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            // A single input feeds both channels, since min (1, 0) is 0; with no inputs the index
            // is -1 and the tap gets silence.
            const int from = std::min (ch, numInputs - 1);
            if (from >= 0 && inputs != nullptr && inputs[from] != nullptr)
                inputTapBuffer.copyFrom (ch, 0, inputs[from] + offset, n);
            else
                juce::FloatVectorOperations::clear (inputTapBuffer.getWritePointer (ch), n);
        }
        callTap (liveInputTap, inputTapBuffer, n, position);
    }

    callTap (liveTaps[0], masterBus, n, position);
    for (size_t i = 1; i < liveTaps.size(); ++i)
        callTap (liveTaps[i], recordBus, n, position - masterLatency); // the limiter's delay

    // Headphones: a pair of device outputs from channel 2 up.
    int phonesLeft = -1, phonesRight = -1;
    const int cue = cueChannel.load();
    if (cue >= 2 && cue <= 62)
    {
        const int l = outputChannelMap[(size_t) cue];
        if (l >= 0 && l < numOutputs)
        {
            phonesLeft = l;
            const int r = outputChannelMap[(size_t) cue + 1];
            phonesRight = r < numOutputs ? r : -1;
            const float v = silent ? 0.0f : cueVolume.load();
            const float m = cueMix.load();
            const int pair[2] = { phonesLeft, phonesRight };
            for (int ch = 0; ch < 2; ++ch)
            {
                if (pair[ch] < 0)
                    continue;
                float* out = outputs[pair[ch]] + offset;
                const float* cueData = cueBus.getReadPointer (ch);
                const float* sources = headphoneSourceBus.getReadPointer (ch);
                const float* master = masterBus.getReadPointer (ch);
                const float* mic = micPhonesBus.getReadPointer (ch);
                // m blends from cue and headphone sources to the master, while the microphone
                // stays outside the blend. Cue 0.4, master 0.8 and m 0.25 give 0.3 + 0.2 = 0.5
                // before the volume.
                for (int i = 0; i < n; ++i)
                    out[i] = ((cueData[i] + sources[i]) * (1.0f - m) + master[i] * m + mic[i]) * v;
            }
        }
    }

    // Added only now because the headphones and recorder have already read masterBus. Any earlier,
    // they would carry the microphones twice, on top of micPhonesBus and micShowBus.
    masterBus.addFrom (0, 0, micSpeakersBus, 0, 0, n);
    masterBus.addFrom (1, 0, micSpeakersBus, 1, 0, n);

    // The speakers never pass -1 dBTP, between the samples too, whatever the master gain.
    const float g = silent ? 0.0f : masterGain.load();
    if (g != 1.0f)
        masterBus.applyGain (0, n, g);
    masterLimiter.process (masterBus, n);
    const float* masterLeft = masterBus.getReadPointer (0);
    const float* masterRight = masterBus.getReadPointer (1);
    for (int i = 0; i < numOutputs; ++i)
    {
        if (i == phonesLeft || i == phonesRight || outputs[i] == nullptr)
            continue;
        float* out = outputs[i] + offset;
        if (numOutputs == 1)
            for (int k = 0; k < n; ++k)
                out[k] = (masterLeft[k] + masterRight[k]) / 2.0f;
        else if (i < 2)
            juce::FloatVectorOperations::copy (out, i == 0 ? masterLeft : masterRight, n);
        else
            juce::FloatVectorOperations::clear (out, n);
    }
}

// Both decks share deckBus, so each must be mixed into the cue and master buses before the next
// one renders.
void DeckEngine::renderDeck (int index, int n)
{
    Deck& deck = *decks[(size_t) index];
    float* left = deckBus.getWritePointer (0);
    float* right = deckBus.getWritePointer (1);

    deck.renderPlayback (left, right, n);
    deck.renderEffects (left, right, n);

    // setInsert gives the buffer at least two channels. Those beyond the stereo pair are cleared
    // because the processor may have left its last output there, and the view limits it to n of
    // the chunkSize samples.
    if (Insert* insert = liveInserts[(size_t) index].load())
    {
        auto& buffer = insert->buffer;
        const int channels = buffer.getNumChannels();
        buffer.copyFrom (0, 0, left, n);
        buffer.copyFrom (1, 0, right, n);
        for (int ch = 2; ch < channels; ++ch)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);
        insert->midi.clear();
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
        insert->processor->processBlock (view, insert->midi);
        juce::FloatVectorOperations::copy (left, buffer.getReadPointer (0), n);
        juce::FloatVectorOperations::copy (right, buffer.getReadPointer (1), n);
    }

    const float trim = deck.trimGain.load();
    // The ramp also applies a steady gain, so it is skipped only when the trim was and still is 1;
    // a constant 0.5 has to be multiplied in.
    if (!(deck.lastTrim == 1.0f && trim == 1.0f))
        ramp (left, right, n, deck.lastTrim, trim);
    deck.lastTrim = trim;

    // Taken after the trim and before the fader, so a deck can be heard in the headphones with its
    // fader down.
    if (cueOn[(size_t) index].load())
    {
        cueBus.addFrom (0, 0, left, n);
        cueBus.addFrom (1, 0, right, n);
    }

    const float fader = deck.fader.load() * deck.crossfadeGain.load();
    ramp (left, right, n, deck.lastFader, fader);
    deck.lastFader = fader;

    const float peak = std::max (peakOf (left, n), peakOf (right, n));
    // The hold falls by a factor of 0.85 per 1024 samples whatever the chunk size: two chunks of
    // 512 multiply it by about 0.922 each.
    deck.meterHold = std::max (deck.meterHold * std::pow (0.85f, (float) n / 1024.0f), peak);
    deck.meterLevel = deck.meterHold;

    masterBus.addFrom (0, 0, left, n);
    masterBus.addFrom (1, 0, right, n);
}
