// Offline renders of a bank's pattern through a private pad engine, and the
// loop they put on a pad.

#include "sampler/studio/SamplerStudio.h"

#include "sampler/studio/PatternTools.h"

#include <cmath>

using namespace tunelark::sampler;

namespace
{
// Plays one bank in a temporary pad engine whose clock is the render's own sample position, so it
// runs as fast as blocks can be computed and leaves the live engine's playback alone. renderBank
// loads the bank into slot 0 and folds references to other banks' pads down to match, then returns
// either the pattern with its tail or a seamless loop. renderPatternToPad chooses a destination,
// renders a loop and saves it, and only then changes the kit. This order means a failed save
// leaves both the pads and the undo history untouched.
constexpr double renderRate = 48000.0;
constexpr int renderBlock = 512;
constexpr int renderTail = 144000; // 3 s for the last notes to ring out

bool isPadTarget (ModTargetKind kind)
{
    return kind == ModTargetKind::padPitch || kind == ModTargetKind::padCutoff || kind == ModTargetKind::padResonance ||
           kind == ModTargetKind::padPan || kind == ModTargetKind::padLevel;
}

// A target aimed at a pad of any bank, aimed at the same pad of bank 0,
// where the rendered bank plays.
int inBankZero (ModTargetKind kind, int index)
{
    // The second modulo keeps negative indices in range: 130 becomes 2 and -1 becomes 127.
    if (kind == ModTargetKind::instParam)
        return ((index % 128) + 128) % 128;
    if (isPadTarget (kind))
        return ((index % 16) + 16) % 16;
    return index;
}

std::uint64_t knobWord (const std::array<std::uint8_t, 8>& knobs)
{
    std::uint64_t word = 0;
    // Knob 0 takes the lowest byte and knob 7 the highest, so knobs 1, 2 and six zeros pack to
    // 513.
    for (int k = 0; k < 8; ++k)
        word |= (std::uint64_t) knobs[(size_t) k] << (8 * k);
    return word;
}
} // namespace

Audio SamplerStudio::renderBank (const Bank& bank, int bars, bool loop, int soloBus)
{
    // Tails that fade into subnormals would cost this thread several times over.
    const juce::ScopedNoDenormals noDenormals;
    const double bpm = kit.bpm > 0 ? kit.bpm : 120.0;
    // Two bars at 120 BPM are 8 beats of half a second, or 192000 samples.
    const auto length = (int) std::llround (bars * 4 * 60.0 / bpm * renderRate);

    std::int64_t position = 0;
    // The engine reads the clock through a reference to position, so position must outlive it, and
    // advancing it in the loop below is what moves the pattern on.
    auto engine = std::make_unique<PadEngine> ([&position] { return position; }, [] { return true; });
    engine->prepareToPlay (renderBlock, renderRate);

    // Samples are prepared at the render rate, not the device's, since this engine runs at 48000.
    for (int p = 0; p < 16; ++p)
        engine->setSample (p, makePadSample (bank.pads[(size_t) p], renderRate));

    auto mix = std::make_unique<PadEngine::MixSnapshot>();
    fillMix (*mix, { bank });
    for (int b = 0; b < 4; ++b)
    {
        auto& bus = mix->buses[(size_t) b];
        // A solo bus overrides the mutes stored in the mix; -1 leaves those mutes in force.
        if (soloBus >= 0)
            bus.mute = b != soloBus;
        // A duck keyed from a pad listens to that pad of the rendered bank.
        if (bus.duck.fromKind == 2)
            bus.duck.fromIndex = ((bus.duck.fromIndex % 16) + 16) % 16;
    }
    for (auto& mod : mix->mods)
        mod.target.index = inBankZero (mod.target.kind, mod.target.index);
    engine->setMix (*mix);
    mix.reset();

    engine->tempo = bpm;
    engine->swing = kit.swing;
    engine->masterVolume = (float) kit.volume;
    engine->bankLength[0] = bank.length;
    engine->bankMute[0] = bank.muted;
    engine->mixMute[0] = bank.mixMute;
    engine->bankSolo[0] = bank.solo;

    static const std::array<float, 64> silence{};
    for (int lane = 0; lane < 16; ++lane)
    {
        if (lane < (int) bank.automation.size())
        {
            const auto& a = bank.automation[(size_t) lane];
            engine->setPadParams (0, lane, ModTarget{ a.target, inBankZero (a.target, a.index) }, a.values.data());
        }
        else
        {
            // Lanes the bank doesn't have are set explicitly to no target, with a zeroed array in
            // place of their 64 values.
            engine->setPadParams (0, lane, ModTarget{ ModTargetKind::none, -1 }, silence.data());
        }
    }

    for (int p = 0; p < 16; ++p)
        for (int s = 0; s < PadEngine::numSteps; ++s)
        {
            const auto i = (size_t) PadEngine::index (0, p, s);
            engine->stepVelocity[i] = bank.steps[(size_t) p][(size_t) s];
            engine->stepKnobs[i] = knobWord (bank.knobLocks[(size_t) p][(size_t) s]);
            engine->setStep (0, p, s, bank.locks[(size_t) p][(size_t) s]);
        }

    engine->activeBanks = 1;
    engine->startRequest = 0;
    engine->playing = true;

    const int total = std::max (0, length) + renderTail;
    juce::AudioBuffer<float> output (2, total);
    output.clear();
    juce::AudioBuffer<float> block (2, renderBlock);
    while (position < total)
    {
        // This test is met exactly because the block size below is cut at the pattern's end. At
        // 130 BPM one bar is 88615 samples: 173 full blocks, then one of 39.
        if (position == length)
        {
            // Past the pattern's end only the sounding voices go on.
            engine->playing = false;
            engine->currentStep = -1;
        }
        auto n = (int) std::min<std::int64_t> (renderBlock, total - position);
        // Without this cut a block could run past the end with the pattern still playing and
        // trigger the first steps again.
        if (position < length)
            n = (int) std::min<std::int64_t> (n, length - position);
        block.clear();
        engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, (int) position, block, ch, 0, n);
        position += n;
    }
    engine.reset();

    Audio result;
    result.sampleRate = renderRate;
    if (!loop)
    {
        // A one-shot render keeps the whole tail, so it is three seconds longer than the pattern.
        result.buffer = std::move (output);
        return result;
    }
    if (length < 1)
        return result;
    result.buffer.setSize (2, length);
    // A tail longer than the pattern is folded only once. With 88615 samples of pattern, the first
    // 88615 of the 144000 tail samples are used and the rest is dropped.
    const int folded = std::min (length, renderTail);
    for (int ch = 0; ch < 2; ++ch)
    {
        result.buffer.copyFrom (ch, 0, output, ch, 0, length);
        // Adds what rings on after the end to the start, as it would sound when the pattern
        // repeats, so the loop point has no gap.
        result.buffer.addFrom (ch, 0, output, ch, length, folded);
    }
    return result;
}

int SamplerStudio::renderPatternToPad (int bankIndex, int bars, const juce::String& padName)
{
    if (bankIndex < 0 || bankIndex >= (int) kit.banks.size() || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return -1;

    const auto& selected = kit.banks[(size_t) currentBank].pads[(size_t) juce::jlimit (0, 15, selectedPad)];
    int target = juce::jlimit (0, 15, selectedPad);
    // The selected pad is used only when it is empty; otherwise its content stays and another pad
    // is looked for.
    if (selected.sample.isNotEmpty() || selected.instrument.has_value())
        target = findEmptyPad (kit.banks, currentBank, selectedPad);
    if (target < 0)
    {
        tell ("No empty pad in this bank: clear one or add a bank.");
        return -1;
    }

    const auto& rendered = kit.banks[(size_t) bankIndex];
    // Bars are held to 1 to 8, the tail is folded in, and -1 renders all buses under the kit's own
    // mutes.
    const auto audio = renderBank (rendered, juce::jlimit (1, 8, bars), true, -1);
    const auto fileName = saveSample (audio, padName);
    if (fileName.isEmpty())
    {
        tell ("Couldn't save the rendered pattern.");
        return -1;
    }

    pushUndo ({});

    // The render carries the bus effects already: the loop goes where they
    // aren't applied a second time when there is such a bus.
    int bus = 3;
    // Takes the first of buses 0 to 2 with no active effect; an effect that is off or of kind 0
    // doesn't count. If all three have one, bus 3 is used without being checked.
    for (int b = 0; b < 3; ++b)
    {
        bool effected = false;
        for (const auto& effect : kit.buses[(size_t) b].chain)
            effected = effected || (effect.on && effect.kind != 0);
        if (!effected)
        {
            bus = b;
            break;
        }
    }

    // Read from the rendered bank before the target pad (maybe in that bank) is reset.
    bool sampled = false;
    // The key comes from the first pad that has one, even if that pad has no steps in the pattern.
    juce::String sourceKey;
    const int steps = std::min (rendered.length, Bank::maxSteps);
    for (int p = 0; p < 16; ++p)
    {
        const auto& pad = rendered.pads[(size_t) p];
        if (sourceKey.isEmpty())
            sourceKey = pad.sourceKey;
        if (!pad.sampled || (pad.sample.isEmpty() && !pad.instrument.has_value()))
            continue;
        // Only steps inside the pattern's length count, so a sampled pad that never plays in the
        // render doesn't mark the result as sampled.
        for (int s = 0; s < steps && !sampled; ++s)
            sampled = rendered.steps[(size_t) p][(size_t) s] != 0;
    }

    auto& pad = kit.banks[(size_t) currentBank].pads[(size_t) target];
    // Starts from defaults so that no setting of the pad's earlier content carries over to the
    // loop.
    pad = Pad{};
    pad.name = padName;
    pad.sample = fileName;
    pad.mode = 2;
    pad.sync = true;
    pad.sourceBpm = kit.bpm;
    pad.bus = bus;
    pad.sampled = sampled;
    pad.sourceKey = sourceKey;

    if (currentBank < PadEngine::numBanks)
        padEngine.setSample (currentBank * 16 + target, makePadSample (pad, padEngine.deviceRate.load()));
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
    return target;
}
