// A pad printed through its bus's effect chain and EQ onto a free pad, with
// private processors, so the live engine plays on untouched until the new
// pad is handed over.

#include "sampler/studio/SamplerStudio.h"

#include "sampler/engine/PadEngineBus.h"
#include "sampler/studio/PatternTools.h"

#include <cmath>

using namespace tunelark::sampler;

namespace
{
// Effects that ring on or move in time get a tail rendered after the slice.
bool ringsOn (int kind)
{
    return kind == 1 || kind == 4 || kind == 5 || kind == 7 || kind == 8 || kind == 9 || kind == 10;
}

bool playsEffect (const Effect& e)
{
    return e.on && e.kind != 0;
}

bool addsEffects (const Bus& bus)
{
    // Looks at the chain only: a bus with nothing but EQ settings counts as adding no effects.
    for (const auto& e : bus.chain)
        if (playsEffect (e))
            return true;
    return false;
}
} // namespace

void SamplerStudio::resampleThroughChain (int padIndex)
{
    // Echo and reverb tails fade into subnormals, which this thread would not flush.
    const juce::ScopedNoDenormals noDenormals;
    if (padIndex < 0 || padIndex > 15 || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    auto& pads = kit.banks[(size_t) currentBank].pads;
    // A copy, so the settings read further down don't depend on later changes to the kit.
    const Pad source = pads[(size_t) padIndex];
    const auto* audio = source.sample.isEmpty() ? nullptr : loadSample (source.sample);
    if (audio == nullptr || audio->buffer.getNumSamples() < 1)
    {
        tell ("Load a sound on this pad first.");
        return;
    }

    // The selected pad is used if it has neither sample nor instrument; otherwise an empty pad is
    // looked for in this bank. Resampling pad 3 with an empty pad 7 selected therefore prints onto
    // pad 7.
    const int selected = juce::jlimit (0, 15, selectedPad);
    int destination = selected;
    if (pads[(size_t) selected].sample.isNotEmpty() || pads[(size_t) selected].instrument.has_value())
        destination = findEmptyPad (kit.banks, currentBank, selected);
    if (destination < 0)
    {
        tell ("No empty pad in this bank: clear one or add a bank.");
        return;
    }

    const auto& bus = kit.buses[(size_t) juce::jlimit (0, 3, source.bus)];
    const double sourceRate = audio->sampleRate;
    const double rate = sourceRate > 0 ? sourceRate : 44100.0;

    // Start, end and reverse are baked into the audio here. The length is kept to at least 1, so
    // an empty slice still gives a valid buffer.
    const auto slice = sliceAudio (audio->buffer, source.start, source.end, source.reverse);
    const int n = std::max (1, slice.getNumSamples());
    bool tail = false;
    for (const auto& e : bus.chain)
        tail = tail || (playsEffect (e) && ringsOn (e.kind));
    // Four seconds of room, or 192000 samples at 48 kHz; the unused part is trimmed after
    // processing.
    const int t = tail ? (int) (4.0 * rate) : 0;

    juce::AudioBuffer<float> work (2, n + t);
    work.clear();
    // A mono slice is copied to both sides, as the source channel is capped at the last one there
    // is.
    for (int ch = 0; ch < 2 && slice.getNumChannels() > 0; ++ch)
        work.copyFrom (ch, 0, slice, std::min (ch, slice.getNumChannels() - 1), 0, slice.getNumSamples());

    // Prepared at the sample's own rate, not the device's, because the audio is processed and
    // saved without conversion.
    std::array<PadEngine::BusEffectSlot, 3> slots;
    for (auto& slot : slots)
        slot.prepare (rate);
    PadEngine::BusEqualiser eq;
    eq.prepare (rate);

    auto* left = work.getWritePointer (0);
    auto* right = work.getWritePointer (1);
    for (int o = 0; o < work.getNumSamples(); o += 512)
    {
        const int block = std::min (512, work.getNumSamples() - o);
        // Beats are counted from the start of the slice, not from the live transport: at 120 bpm
        // and 48 kHz, sample 192000 is beat 8. The slots keep their state from block to block, so
        // blocks must run in order.
        const double beat = o * kit.bpm / 60.0 / rate;
        for (int s = 0; s < 3; ++s)
            if (playsEffect (bus.chain[(size_t) s]))
                slots[(size_t) s].process (left + o, right + o, block, bus.chain[(size_t) s], kit.bpm, beat);
        eq.process (left + o, right + o, block, bus, 0, 0, 0);
    }

    // The tail is cut where both channels stay under -70 dBFS to the end.
    constexpr float quiet = 0.00031622776f;
    // Trimming stops at n, so a slice that itself ends quietly keeps its full length.
    int m = work.getNumSamples();
    while (m > n && std::abs (left[m - 1]) < quiet && std::abs (right[m - 1]) < quiet)
        --m;
    // The fade-out lasts 5 ms, or 240 samples at 48 kHz, but at most a quarter of the sound: 400
    // samples get a fade of 100. It runs backwards from a last sample of zero. Under 4 samples f
    // is 0 and the loop is skipped, so nothing divides by zero.
    const int f = std::min ((int) (rate * 0.005), m / 4);
    for (int k = 0; k < f; ++k)
    {
        const float g = (float) k / (float) f;
        left[m - 1 - k] *= g;
        right[m - 1 - k] *= g;
    }

    Audio result;
    result.sampleRate = sourceRate;
    result.buffer.setSize (2, std::max (m, 1));
    for (int ch = 0; ch < 2; ++ch)
        result.buffer.copyFrom (ch, 0, work, ch, 0, std::max (m, 1));

    const auto name = source.name + " (" + bus.name + ")";
    // Saved before the undo step, so a failed write leaves the kit as it was.
    const auto fileName = saveSample (result, name);
    if (fileName.isEmpty())
    {
        tell ("Couldn't save the resampled sound.");
        return;
    }

    pushUndo ({});

    // The first bus without active effects is chosen, so the printed chain isn't applied a second
    // time. If all four have effects, the pad stays on the source's bus.
    int newBus = juce::jlimit (0, 3, source.bus);
    for (int b = 0; b < 4; ++b)
        if (!addsEffects (kit.buses[(size_t) b]))
        {
            newBus = b;
            break;
        }

    auto& pad = pads[(size_t) destination];
    // Resetting the pad first returns start, end and reverse to their defaults, since the new file
    // already has them applied. Pitch, gain and pan were not rendered, so they are carried over as
    // settings.
    pad = Pad{};
    pad.name = name;
    pad.sample = fileName;
    pad.bus = newBus;
    pad.mode = source.mode;
    pad.pitch = source.pitch;
    pad.gain = source.gain;
    pad.choke = source.choke;
    pad.pan = source.pan;
    pad.sourceKey = source.sourceKey;
    pad.sampled = source.sampled;

    // Engine slots run 16 to a bank: bank 2, pad 5 is slot 37. A bank beyond the engine's range
    // changes in the kit only.
    if (currentBank < PadEngine::numBanks)
        padEngine.setSample (currentBank * 16 + destination, makePadSample (pad, padEngine.deviceRate.load()));
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();

    selectedPad = std::min (destination, 15);
    // One bit per pad, so the hold moves with the selection: pad index 5 gives a mask of 32, and
    // no hold gives 0.
    padEngine.soloHold = (std::uint16_t) (soloHold ? 1u << (unsigned) selectedPad : 0u);
    sendChangeMessage();

    logFeature ("resample_chain");
    if (showNotice)
        showNotice ("Resampled", "Pad " + juce::String (padIndex + 1) + " through " + bus.name + "'s chain is on pad " +
                                     juce::String (destination + 1) + ".");
}
