// "Make texture": the selected pad's sample turned into a granular sound on
// the next empty pad.

#include "sampler/pages/GeneratePageTexture.h"

#include "sampler/generators/GenVocabulary.h"
#include "sampler/pages/GeneratePage.h"
#include "sampler/studio/PatternTools.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"

#include <cmath>

using namespace tunelark::sampler;

namespace samplerui
{
// Builds a granular sound from the selected pad's sample. makeTexture reads the boxes, draws a
// seed and cuts the pad's slice; scheduleTextureGrains turns settings and seed into a list of
// grains, and renderTexture mixes them into a stereo buffer, which is saved and put on a pad. All
// random choices are made in the scheduler, so rendering the same grains from the same source
// repeats the same texture. The order of the draws is part of the result: moving one changes what
// a seed produces.
std::vector<TextureGrain> scheduleTextureGrains (const TextureSettings& s, std::uint64_t seed)
{
    const double base = juce::jlimit (0.01, 0.5, s.grainMs / 1000.0);
    // Rates are held between 1 and 100 grains a second, which keeps the interval between 0.01 and
    // 1 second and the loop below moving forward. A rate of 20 gives 0.05.
    const double interval = s.grainsPerSecond < 1 ? 1.0 : 1.0 / std::min (s.grainsPerSecond, 100.0);
    const double positionFraction = s.position / 100.0;
    const double sprayFraction = s.spray / 100.0;

    GenRandom random{ seed };
    std::vector<TextureGrain> grains;
    for (double t = 0; t < s.length;)
    {
        TextureGrain g;
        // The length varies by a quarter either way: 80 ms gives 60 to 100 ms.
        g.duration = base * (0.75 + 0.5 * random.uniform());
        const double offset = 2 * random.uniform() - 1;
        // The pitch draw exists only with a pitch range, which shifts every later draw.
        g.pitch = s.pitch > 0 ? (2 * random.uniform() - 1) * s.pitch : 0.0;
        g.pan = (2 * random.uniform() - 1) * 0.5;
        g.gain = 0.6 + 0.4 * random.uniform();
        // A grain that would run past the end is shortened: one starting at 3.97 of 4 seconds
        // keeps 0.03.
        if (t + g.duration > s.length)
            g.duration = s.length - t;
        // Grains of 5 ms or less are dropped, but their random draws are already spent, so the
        // later grains don't depend on this test.
        if (g.duration > 0.005)
        {
            g.start = t;
            // Half the spray goes to either side: position 50 with spray 10 gives 0.45 to 0.55 of
            // the slice.
            g.position = juce::jlimit (0.0, 1.0, positionFraction + offset * sprayFraction * 0.5);
            grains.push_back (g);
        }
        // The step is 0.5 to 1.5 intervals, so the grain rate is an average. At 20 a second,
        // starts lie 25 to 75 ms apart.
        t += interval * (0.5 + random.uniform());
    }
    return grains;
}

juce::AudioBuffer<float> renderTexture (const juce::AudioBuffer<float>& source, double rate, const TextureSettings& s,
                                        const std::vector<TextureGrain>& grains)
{
    // Grain windows taper into subnormals, which this thread would not flush.
    const juce::ScopedNoDenormals noDenormals;
    const int total = s.length > 0 ? (int) (rate * s.length) : 0;
    juce::AudioBuffer<float> out (2, std::max (total, 0));
    out.clear();
    const int n = source.getNumSamples();
    // An empty source still gives a buffer of the full length, filled with silence.
    if (n < 1 || source.getNumChannels() < 1)
        return out;
    const float* src0 = source.getReadPointer (0);
    // A mono source is read for both sides.
    const float* src1 = source.getReadPointer (std::min (1, source.getNumChannels() - 1));
    float* left = out.getWritePointer (0);
    float* right = out.getWritePointer (1);

    bool wrote = false;
    for (const auto& g : grains)
    {
        const int frames = (int) (g.duration * rate);
        if (frames <= 0)
            continue;
        const int s0 = (int) (g.start * rate);
        if (s0 >= total)
            continue;
        // Pitch changes the reading speed: +12 semitones reads 2 source frames per output frame,
        // -12 reads half a frame. The grain's length in the output stays the same.
        const double ratio = std::pow (2.0, g.pitch / 12.0);
        const float gain = (float) g.gain;
        // Equal-power panning: the squares of the two gains add up to 1. Pan 0 gives about 0.707
        // each, pan 0.5 gives 0.5 left and 0.866 right.
        const float gainLeft = (float) std::sqrt ((1 - g.pan) * 0.5);
        const float gainRight = (float) std::sqrt ((1 + g.pan) * 0.5);
        double p = n < 2 ? 0.0 : g.position * (n - 1);
        // Dividing by frames - 1 brings the window back to zero on the last frame. The floor of 1
        // avoids a division by zero for a one-frame grain.
        const float d = (float) (frames >= 3 ? frames - 1 : 1);

        for (int i = 0; i < frames && s0 + i < total; ++i)
        {
            const int k = (int) p;
            // Interpolation needs the next frame too, so a grain stops where the source runs out.
            // A grain at position 1 starts on the last frame and adds nothing.
            if (k + 1 >= n)
                break;
            const float f = (float) (p - k);
            const float w = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / d);
            const float vl = src0[k] + (src0[k + 1] - src0[k]) * f;
            const float vr = src1[k] + (src1[k + 1] - src1[k]) * f;
            left[s0 + i] += gain * (vl * w) * gainLeft;
            right[s0 + i] += gain * (vr * w) * gainRight;
            wrote = true;
            p += ratio;
        }
    }

    if (wrote)
    {
        // Overlapping grains can add up past full scale, so the level is set after mixing: a peak
        // of 2.0 is scaled by 0.445. One factor for both channels keeps the stereo balance.
        const float peak = std::max (out.getMagnitude (0, 0, total), out.getMagnitude (1, 0, total));
        if (peak > 0)
            out.applyGain (0.89f / peak);
    }
    return out;
}

void GeneratePage::makeTexture()
{
    const TextureSettings settings{ grainBox.value, grainRateBox.value, positionBox.value, sprayBox.value, pitchBox.value, lengthBox.value };
    // Drawn at every press, also one that stops with an error, so each press is a new texture.
    const auto seed = drawSeed();

    const auto tellError = [] (const juce::String& text)
    {
        if (SamplerStudio::showMessage)
            SamplerStudio::showMessage (text);
    };
    if (studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size())
        return;
    const int bankIndex = studio.currentBank;
    const int selected = juce::jlimit (0, 15, studio.selectedPad);
    // A copy, so the name, bus and flags read further down don't depend on later changes to the
    // kit.
    const Pad source = studio.kit.banks[(size_t) bankIndex].pads[(size_t) selected];

    const Audio* audio = source.sample.isEmpty() ? nullptr : studio.loadSample (source.sample);
    // A pad with only an instrument ends here too, since there is no sample to read grains from.
    if (audio == nullptr || audio->buffer.getNumSamples() < 1 || audio->buffer.getNumChannels() < 1)
    {
        tellError ("Load a sound on this pad first.");
        return;
    }

    const auto isEmpty = [] (const Pad& p) { return p.sample.isEmpty() && !p.instrument.has_value(); };
    const int target = isEmpty (source) ? selected : findEmptyPad (studio.kit.banks, bankIndex, selected);
    if (target < 0)
    {
        tellError ("No empty pad in this bank: clear one or add a bank.");
        return;
    }

    const double rate = audio->sampleRate;
    // The pad's start, end and reverse are applied first, so the position setting is a percentage
    // of the slice, not of the whole file.
    const auto slice = sliceAudio (audio->buffer, source.start, source.end, source.reverse);
    const auto grains = settings.length > 0 ? scheduleTextureGrains (settings, seed) : std::vector<TextureGrain>{};
    Audio texture;
    texture.buffer = renderTexture (slice, rate, settings, grains);
    texture.sampleRate = rate;

    const auto name = source.name + " texture";
    const auto file = studio.saveSample (texture, name);
    // Saved before the undo entry and the pad change, so a failure leaves the kit as it was.
    if (file.isEmpty())
    {
        tellError ("Couldn't save the texture.");
        return;
    }

    studio.pushUndo ({});
    auto& pad = studio.kit.banks[(size_t) bankIndex].pads[(size_t) target];
    // Resetting first clears settings left on the empty pad; then only the bus, source key and
    // sampled flag are carried over from the source.
    pad = Pad{};
    pad.name = name;
    pad.sample = file;
    pad.mode = 1; // plays while held
    pad.bus = source.bus;
    pad.sourceKey = source.sourceKey;
    pad.sampled = source.sampled;
    if (bankIndex < PadEngine::numBanks)
        studio.padEngine.setSample (bankIndex * 16 + target, studio.makePadSample (pad, studio.padEngine.deviceRate.load()));
    studio.pushMixToEngine();
    studio.dirty = true;
    studio.sendChangeMessage();

    // The new pad becomes the selected one, and the engine's solo mask is rebuilt to match it.
    studio.selectedPad = juce::jlimit (0, 15, target);
    studio.padEngine.soloHold = (std::uint16_t) (studio.soloHold ? 1u << studio.selectedPad : 0u);
    studio.sendChangeMessage();

    sendStudioUsage ("pads_generate", { { "mode", "texture" }, { "style", "-" }, { "bars", 0 } });
    if (SamplerStudio::showNotice)
        SamplerStudio::showNotice ("Texture", "The texture of pad " + juce::String (selected + 1) + " is on pad " + juce::String (target + 1) + ".");
}
} // namespace samplerui
