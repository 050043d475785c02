/*
 * Turns a patch of numbers into a finished stereo note, and holds the eight preset patches.
 * renderSynthNote ties the steps together: renderSynthVoice computes mono samples one by one,
 * finishSynthVoice levels and fades them in place, and the result goes to two channels. The
 * voice's running state lives in locals of the render, so a note starts from the same point
 * whatever was rendered before. The two key functions at the end label a note or a preset and
 * touch no audio.
 */
#include "sampler/pages/SynthSound.h"

#include "sampler/instruments/Oscillator.h"

#include <algorithm>
#include <cmath>

namespace samplerui
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // The arguments run in SynthPatch's field order, which is also the column order of the preset
    // table. Two swapped doubles would still compile, so keep all three in step.
    SynthPatch patchOf (int w1, int w2, double lvl, double det, double fine, double sub, double cut, double res, double env, double aA,
                        double aD, double aS, double aR, double fA, double fD, double fS, double fR, double drive, int note, double length)
    {
        SynthPatch p;
        p.osc1Wave = w1;
        p.osc2Wave = w2;
        p.osc2Level = lvl;
        p.detune = det;
        p.fine = fine;
        p.sub = sub;
        p.cutoff = cut;
        p.resonance = res;
        p.envAmount = env;
        p.ampAttack = aA;
        p.ampDecay = aD;
        p.ampSustain = aS;
        p.ampRelease = aR;
        p.filterAttack = fA;
        p.filterDecay = fD;
        p.filterSustain = fS;
        p.filterRelease = fR;
        p.drive = drive;
        p.note = note;
        p.length = length;
        return p;
    }

    double clampTo (double v, double lo, double hi)
    {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    // Linear attack, decay to sustain while held; from the gate on, the level
    // reached then falls to 0 over the release.
    double envelope (double t, double a, double d, double s, double r, double gate)
    {
        // Neither division can meet a zero: at / a is reached only while at < a, and the decay
        // only while at - a < d. With a 0.003, d 0.4 and s 0.8, the level at 0.203 s is 1 - 0.2 *
        // 0.2 / 0.4 = 0.9.
        const auto held = [a, d, s] (double at)
        {
            if (at < a)
                return at / a;
            if (at - a < d)
                return 1.0 - (1.0 - s) * (at - a) / d;
            return s;
        };
        if (t < gate)
            return held (t);
        // Starting from held (gate) rather than from the sustain avoids a jump when the gate ends
        // during attack or decay. With a 0.6 s attack and a 0.2 s gate, the release falls from
        // 1/3.
        if (r > 0)
            return held (gate) * std::max (0.0, 1.0 - (t - gate) / r);
        return 0.0;
    }
} // namespace

// clang-format off
const std::array<SynthPreset, 8> synthPresets{ {
    { "Bass",      patchOf (2, 3, 0.4,  0,  -6, 0.6,  380,  0.35, 0.45, 0.003, 0.4, 0.8,  0.12, 0.002, 0.22, 0.15, 0.12, 0.35, 36, 0.8) },
    { "Sub bass",  patchOf (0, 1, 0.15, 0,   0, 0.3,  300,  0.05, 0.1,  0.004, 0.6, 0.9,  0.2,  0.002, 0.25, 0.2,  0.3,  0.15, 36, 1.2) },
    { "Lead",      patchOf (2, 2, 0.7,  0,  12, 0.1,  1800, 0.45, 0.35, 0.01,  0.3, 0.75, 0.25, 0.01,  0.35, 0.4,  0.3,  0.3,  60, 1.2) },
    { "Pluck",     patchOf (3, 2, 0.5,  12,  3, 0,    500,  0.3,  0.8,  0.001, 0.35, 0,   0.2,  0.001, 0.18, 0,    0.15, 0.1,  60, 0.5) },
    { "Pad",       patchOf (2, 2, 0.9,  0,  18, 0.2,  900,  0.2,  0.25, 0.6,   1.0, 0.85, 1.2,  1.2,   1.5,  0.6,  1.2,  0.05, 60, 3.0) },
    { "Keys",      patchOf (1, 0, 0.5,  12,  0, 0.1,  2500, 0.1,  0.3,  0.002, 1.2, 0.3,  0.4,  0.002, 0.6,  0.3,  0.4,  0.05, 60, 1.5) },
    { "Brass",     patchOf (2, 2, 0.6,  0,   8, 0.15, 700,  0.25, 0.6,  0.06,  0.4, 0.8,  0.25, 0.08,  0.4,  0.5,  0.25, 0.25, 55, 1.2) },
    { "Noise hit", patchOf (4, 0, 0.3,  0,   7, 0,    3000, 0.5,  0.6,  0.001, 0.25, 0,   0.1,  0.001, 0.15, 0,    0.1,  0.2,  60, 0.3) },
} };
// clang-format on

juce::AudioBuffer<float> renderSynthVoice (const SynthPatch& p)
{
    // Decaying envelopes and filter states reach subnormals on this thread otherwise.
    const juce::ScopedNoDenormals noDenormals;
    // The clamps on length and release keep the buffer between 9600 and 864000 samples.
    const double gate = clampTo (p.length, 0.2, 8.0);
    // Rounded up, less a hair so that 0.92 s does not become one sample more
    // through the binary sum of 0.12 and 0.8.
    const auto total = (int) std::ceil ((clampTo (p.ampRelease, 0.0, 10.0) + gate) * synthRate - 1.0e-6);

    // MIDI note 69 is 440 Hz, so note 36 gives about 65.4 Hz and the sub, an octave lower, 32.7
    // Hz.
    const double f1 = 440.0 * std::pow (2.0, (p.note - 69) / 12.0);
    const double f2 = f1 * std::pow (2.0, (clampTo (p.detune, -24.0, 24.0) + clampTo (p.fine, -50.0, 50.0) / 100.0) / 12.0);
    const double fSub = f1 / 2.0;

    const double a2 = clampTo (p.osc2Level, 0.0, 1.0);
    const double as = clampTo (p.sub, 0.0, 1.0);
    // Dividing by the sum of the levels keeps the mix within the range of its sources. For the
    // Bass preset it is 1 + 0.4 + 0.6 = 2.
    const double norm = 1.0 + a2 + as;
    // Stays below 4, the feedback at which a linear four-pole ladder starts to oscillate by
    // itself.
    const double k = 3.9 * clampTo (p.resonance, 0.0, 1.0);
    const double g = p.drive < 0 ? 1.0 : 1.0 + 6.0 * clampTo (p.drive, 0.0, 1.0);
    // The cutoff follows the note, doubling per octave from a factor of 1 at note 48. The Bass
    // preset, at note 36, halves its 380 Hz to 190 Hz.
    const double kt = std::pow (2.0, (p.note - 48) / 12.0);
    const double cutoff = clampTo (p.cutoff, 20.0, 20000.0);
    const double envAmount = clampTo (p.envAmount, -1.0, 1.0);

    tunelark::sampler::OscillatorState osc1, osc2;
    double subPhase = 0;
    // The fixed seed makes noise repeat from call to call. Both oscillators are handed this one
    // state, osc1 first.
    std::uint64_t noise = 1;
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0;

    juce::AudioBuffer<float> out (1, total);
    auto* samples = out.getWritePointer (0);
    for (int n = 0; n < total; ++n)
    {
        const double t = n / synthRate;
        const double o1 = tunelark::sampler::oscillatorSample (&osc1, (std::uint32_t) p.osc1Wave, f1 / synthRate, &noise);
        const double o2 = tunelark::sampler::oscillatorSample (&osc2, (std::uint32_t) p.osc2Wave, f2 / synthRate, &noise);
        const double u = std::sin (twoPi * subPhase);
        subPhase += fSub / synthRate;
        if (subPhase >= 1.0)
            subPhase -= 1.0;

        const double ef = envelope (t, p.filterAttack, p.filterDecay, p.filterSustain, p.filterRelease, gate);
        // At full envelope the Bass preset opens by 6 * 0.45 = 2.7 octaves, from 190 Hz to about
        // 1235 Hz. The upper limit stays under the 24 kHz Nyquist frequency.
        const double fc = clampTo (cutoff * kt * std::pow (2.0, 6.0 * envAmount * ef), 20.0, 21600.0);
        const double alpha = 1.0 - std::exp (-twoPi * fc / synthRate);
        // s4 is still the previous sample's output here, which closes the feedback loop with one
        // sample of delay. tanh bounds the filter's input however high drive and resonance go.
        const double x = std::tanh (((o1 + a2 * o2 + as * u) / norm) * g - k * s4);
        const double ea = envelope (t, p.ampAttack, p.ampDecay, p.ampSustain, p.ampRelease, gate);

        // Each stage takes the value just computed by the one before, so the order of these lines
        // is part of the sound.
        s1 += alpha * (x - s1);
        s2 += alpha * (s1 - s2);
        s3 += alpha * (s2 - s3);
        s4 += alpha * (s3 - s4);
        samples[n] = (float) (ea * s4);
    }
    return out;
}

void finishSynthVoice (juce::AudioBuffer<float>& mono)
{
    const int total = mono.getNumSamples();
    if (mono.getNumChannels() < 1 || total < 1)
        return;
    auto* samples = mono.getWritePointer (0);

    float peak = 0;
    for (int n = 0; n < total; ++n)
        peak = std::max (peak, std::abs (samples[n]));
    // A voice this quiet counts as silent; scaling it would divide by zero or blow up rounding
    // noise.
    if (peak > 0.000001f)
    {
        const float gain = 0.891f / peak;
        for (int n = 0; n < total; ++n)
            samples[n] *= gain;
    }

    // A buffer shorter than 240 samples is ramped over its whole length. The last factor is 1 / m,
    // not quite 0, and a peak inside the ramp ends below 0.891.
    const int m = std::min (total, 240);
    for (int j = 0; j < m; ++j)
        samples[total - m + j] = (float) (samples[total - m + j] * (1.0 - (double) j / m));
}

tunelark::sampler::Audio renderSynthNote (const SynthPatch& patch)
{
    auto mono = renderSynthVoice (patch);
    finishSynthVoice (mono);
    tunelark::sampler::Audio audio;
    audio.sampleRate = synthRate;
    audio.buffer.setSize (2, mono.getNumSamples());
    audio.buffer.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    audio.buffer.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    return audio;
}

juce::String synthSourceKey (int note)
{
    static const char* const keys[] = { "8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B" };
    // The double modulo keeps the index in 0..11 for negative notes too: -1 gives 11, and 55 gives
    // 7, "9B".
    return keys[((note % 12) + 12) % 12];
}

juce::String synthPresetKey (int preset)
{
    return juce::String (synthPresets[(size_t) juce::jlimit (0, 7, preset)].name).toLowerCase().replaceCharacter (' ', '_');
}
} // namespace samplerui
