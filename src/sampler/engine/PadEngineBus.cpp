/*
 * Works on a bus's stereo audio in place, through effect slots and an equaliser that carry their
 * state from one block to the next. A slot's process() clears that state when the requested kind
 * differs from the one it belongs to, clamps the settings and hands the block to one kind's
 * routine. Those routines share fields, so the delay lines, phases, one-pole states and envelope
 * mean different things under different kinds. prepare() comes before process(), since it sizes
 * the delay lines from the sample rate. The equaliser compares its settings with the set it last
 * used, remakes its coefficients on a difference and runs the stages in use in series.
 */
#include "sampler/engine/PadEngineBus.h"

#include <algorithm>
#include <cmath>

namespace tunelark::sampler
{
namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // The dry input x moved towards the processed y by the mix m; written so
    // that m = 0 gives x and m = 1 gives y exactly.
    float blend (float x, float y, float m)
    {
        // The shorter x + (y - x) * m could miss y by a rounding error at m = 1.
        return x * (1.0f - m) + y * m;
    }

    // Brings a phase back into 0..1 once it reaches 1, so 1.25 becomes 0.25. A negative p is
    // returned as it is; the phases here start at 0 and only grow.
    double wrapPhase (double p)
    {
        return p >= 1.0 ? p - std::floor (p) : p;
    }
} // namespace

//==============================================================================
void PadEngine::BusEffectSlot::prepare (double rate)
{
    // The rate is a divisor in nearly every routine below, so it must be above zero from here on.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    // At 44100 Hz this is 110250 samples. The longest echo or stutter slice, 2 beats at 40 bpm,
    // would take 3 s, so those routines clamp their lengths to the line.
    const auto lineLength = (size_t) (2.5 * sampleRate);
    delayLeft.assign (lineLength, 0.0f);
    delayRight.assign (lineLength, 0.0f);
    reverbUnit.setSampleRate (sampleRate);
    // Runs last because a lower rate makes the lines shorter, and a write index left from the
    // longer ones could point past their end.
    reset();
}

void PadEngine::BusEffectSlot::reset()
{
    std::fill (std::begin (filterState), std::end (filterState), 0.0f);
    std::fill (std::begin (smoothing), std::end (smoothing), 0.0f);
    // The gate uses this as its gain, so after a reset it opens from silence with a short glide.
    envelope = 0.0f;
    phase[0] = phase[1] = 0.0;
    for (auto& channel : allpass)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
    std::fill (std::begin (phaserFeedback), std::end (phaserFeedback), 0.0f);
    std::fill (std::begin (phaserCoefficient), std::end (phaserCoefficient), 0.0f);
    // Zero makes the phaser work out its coefficients on its very first sample; the zeros stored
    // above are never used for sound.
    phaserCountdown = 0;
    std::fill (std::begin (held), std::end (held), 0.0f);
    // Zero makes the crusher capture a fresh sample at once instead of repeating the cleared one.
    holdCounter = 0;
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    writeIndex = 0;
    reverbUnit.reset();
}

void PadEngine::BusEffectSlot::process (float* left, float* right, int numSamples, const Effect& effect, double bpm, double beatPosition)
{
    // Stands before the early return below, so a change of kind clears the state even when the
    // block is empty or the effect is off.
    if (effect.kind != currentKind)
    {
        reset();
        currentKind = effect.kind;
    }
    // Kinds outside 1..10 leave the audio untouched, as do missing channels and an effect that is
    // off.
    if (numSamples < 1 || left == nullptr || right == nullptr || !effect.on || effect.kind < filter || effect.kind > reverb)
        return;
    // The tempo divides in the echo and stutter lengths; the lower bound also limits how long
    // those lengths can get.
    bpm = std::clamp (bpm, 40.0, 250.0);
    // The routines rely on a, t and m lying in 0..1: their frequency ranges, table indices and
    // feedback limits all follow from it.
    const auto a = (float) std::clamp (effect.amount, 0.0, 1.0);
    const auto t = (float) std::clamp (effect.tone, 0.0, 1.0);
    const auto m = (float) std::clamp (effect.mix, 0.0, 1.0);
    switch (effect.kind)
    {
        case filter: processFilter (left, right, numSamples, a, t, m); break;
        case drive: processDrive (left, right, numSamples, a, t, m); break;
        case compressor: processCompressor (left, right, numSamples, a, t, m); break;
        case chorus: processChorus (left, right, numSamples, a, t, m); break;
        case phaser: processPhaser (left, right, numSamples, a, t, m); break;
        case crush: processCrush (left, right, numSamples, a, t, m); break;
        case wobble: processWobble (left, right, numSamples, a, t, m); break;
        case stutter: processStutter (left, right, numSamples, a, t, m, bpm, beatPosition); break;
        case echo: processEcho (left, right, numSamples, a, t, m, bpm); break;
        case reverb: processReverb (left, right, numSamples, a, t, m); break;
        default: break;
    }
}

// With a line of 100 samples, writeIndex 3 and a delay of 5.25, the position is -2.25, wraps to
// 97.75, and the result lies three quarters of the way from line[97] to line[98].
float PadEngine::BusEffectSlot::readBehind (const float* line, double delay) const
{
    // The left line's length stands for both, as prepare() gives the two lines the same size.
    const int length = (int) delayLeft.size();
    double position = writeIndex - delay;
    // With an empty line this would never end, so the callers return early when the line has fewer
    // than 2 samples.
    while (position < 0.0)
        position += length;
    // A tiny negative position plus the length can round to the length itself, which the next test
    // folds back to index 0.
    auto first = (int) position;
    if (first >= length)
        first -= length;
    const auto fraction = (float) (position - std::floor (position));
    const int second = first + 1 < length ? first + 1 : 0;
    return line[first] + (line[second] - line[first]) * fraction;
}

// Both channels share one write index, so this is called once per sample, after left and right
// have both been written and read.
void PadEngine::BusEffectSlot::advanceWrite()
{
    if (++writeIndex >= (int) delayLeft.size())
        writeIndex = 0;
}

// The amount is a two-way control around 0.5: below it a low-pass closes from 20 kHz to 200 Hz,
// above it a high-pass opens from 20 Hz to 8 kHz. The filter is a state-variable one with two
// integrators per channel, whose states persist between blocks.
void PadEngine::BusEffectSlot::processFilter (float* left, float* right, int numSamples, float a, float t, float m)
{
    // A small dead zone around the middle where the audio passes unchanged.
    if (std::abs (a - 0.5f) < 0.02f)
        return;
    const bool lowPass = a < 0.5f;
    // An amount of 0.25 gives 20000 * 0.01^0.5 = 2000 Hz low-pass, and 0.75 gives 20 * 400^0.5 =
    // 400 Hz high-pass.
    double fc = lowPass ? 20000.0 * std::pow (0.01, 2.0 * (0.5 - a)) : 20.0 * std::pow (400.0, 2.0 * (a - 0.5));
    // The tangent below grows without bound towards half the sample rate; this limit keeps g
    // finite at low rates.
    fc = std::min (fc, 0.45 * sampleRate);
    // The tone sets the resonance, from 0.6 at 0 to about 8 at 1.
    const double q = 0.6 * std::pow (13.33, (double) t);
    const double g = std::tan (pi * fc / sampleRate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* data = channels[ch];
        double z1 = filterState[ch * 2], z2 = filterState[ch * 2 + 1];
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = data[i];
            const double t3 = x - z2;
            const double t1 = a1 * z1 + a2 * t3;
            const double t2 = z2 + a2 * z1 + a3 * t3;
            // t1 is the band-pass and t2 the low-pass output; each integrator moves to twice its
            // output less its old state, the trapezoidal rule.
            z1 = 2.0 * t1 - z1;
            z2 = 2.0 * t2 - z2;
            // The high-pass is what remains of the input once the scaled band-pass and the
            // low-pass are taken away.
            const auto y = (float) (lowPass ? t2 : x - k * t1 - t2);
            data[i] = blend (data[i], y, m);
        }
        filterState[ch * 2] = (float) z1;
        filterState[ch * 2 + 1] = (float) z2;
    }
}

void PadEngine::BusEffectSlot::processDrive (float* left, float* right, int numSamples, float a, float t, float m)
{
    // The gain runs from 1 to about 31.6, which is 0 to 30 dB.
    const auto gain = (float) std::pow (10.0, 1.5 * a);
    // Scales the curve so that an input of 0.5 leaves the shaper at 0.5 whatever the gain; quieter
    // parts come up and louder ones are held down.
    const float norm = 0.5f / std::tanh (0.5f * gain);
    // One-pole low-pass after the shaper, with its corner going from 1 kHz at tone 0 to 18 kHz at
    // tone 1.
    const auto smooth = (float) (1.0 - std::exp (-twoPi * 1000.0 * std::pow (18.0, (double) t) / sampleRate));
    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* data = channels[ch];
        float s = smoothing[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            const float shaped = norm * std::tanh (gain * data[i]);
            s += (shaped - s) * smooth;
            data[i] = blend (data[i], s, m);
        }
        smoothing[ch] = s;
    }
}

// More amount lowers the threshold from -6 to -36 dB and raises the ratio from 2 to 8 together. At
// amount 0 the slope is 0.5 and the makeup 1.5 dB, so a 0 dB level is reduced by 3 dB and leaves
// at -1.5 dB.
void PadEngine::BusEffectSlot::processCompressor (float* left, float* right, int numSamples, float a, float t, float m)
{
    const double threshold = -30.0 * a - 6.0;
    const double slope = 1.0 - 1.0 / (6.0 * a + 2.0);
    // Gives back half of the reduction that a 0 dB level would get; at full amount that is 15.75
    // dB.
    const double makeup = -0.5 * slope * threshold;
    const auto attack = (float) std::exp (-1.0 / (0.005 * sampleRate));
    // The tone sets the release time constant, 30 ms to 600 ms; the attack is fixed at 5 ms.
    const auto release = (float) std::exp (-1.0 / ((0.57 * t + 0.03) * sampleRate));
    for (int i = 0; i < numSamples; ++i)
    {
        // The louder side drives one gain for both, so compression does not shift the stereo
        // image.
        const float p = std::max (std::abs (left[i]), std::abs (right[i]));
        const float c = p > envelope ? attack : release;
        envelope = envelope * c + (1.0f - c) * p;
        // The floor keeps log10 away from zero during silence.
        const double level = envelope <= 1e-9f ? -180.0 : 20.0 * std::log10 ((double) envelope);
        const double reduction = level > threshold ? (level - threshold) * slope : 0.0;
        const auto gain = (float) std::pow (10.0, (makeup - reduction) / 20.0);
        left[i] = blend (left[i], left[i] * gain, m);
        right[i] = blend (right[i], right[i] * gain, m);
    }
}

// Each channel is mixed with a copy of itself read at a swinging delay of 12 ms up to between 13
// and 20 ms, depending on the amount. The tone sets the swing rate, 0.1 to 5 Hz.
void PadEngine::BusEffectSlot::processChorus (float* left, float* right, int numSamples, float a, float t, float m)
{
    if (delayLeft.size() < 2)
        return;
    const double step = 0.1 * std::pow (50.0, (double) t) / sampleRate;
    const double depthMs = (7.0 * a + 1.0) / 2.0;
    const double perMs = sampleRate / 1000.0;
    for (int i = 0; i < numSamples; ++i)
    {
        // The input is stored before the output overwrites it, so the line holds dry sound only
        // and nothing feeds back.
        delayLeft[(size_t) writeIndex] = left[i];
        delayRight[(size_t) writeIndex] = right[i];
        const double delayL = (12.0 + (std::sin (twoPi * phase[0]) + 1.0) * depthMs) * perMs;
        // The right side runs a quarter cycle ahead, which makes the two delays differ and widens
        // the sound.
        const double delayR = (12.0 + (std::sin (twoPi * (phase[0] + 0.25)) + 1.0) * depthMs) * perMs;
        left[i] = blend (left[i], readBehind (delayLeft.data(), delayL), m);
        right[i] = blend (right[i], readBehind (delayRight.data(), delayR), m);
        phase[0] = wrapPhase (phase[0] + step);
        advanceWrite();
    }
}

// Four first-order all-pass stages per channel sweep together from 250 Hz up to between about 1
// and 6.3 kHz, at 0.05 to 4 Hz.
void PadEngine::BusEffectSlot::processPhaser (float* left, float* right, int numSamples, float a, float t, float m)
{
    const double step = 0.05 * std::pow (80.0, (double) t) / sampleRate;
    const double span = std::pow (10.0, 0.8 * a + 0.6);
    const float feedback = 0.7f * a;
    float* channels[2] = { left, right };
    for (int i = 0; i < numSamples; ++i)
    {
        // The tangent is costly, so the coefficients are renewed every 8 samples. The countdown is
        // a member, so that spacing holds across block borders.
        if (phaserCountdown <= 0)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const double offset = ch == 0 ? 0.0 : 0.15;
                const double sweep = (std::sin (twoPi * (phase[0] + offset)) + 1.0) / 2.0;
                const double fc = std::min (0.45 * sampleRate, 250.0 * std::pow (span, sweep));
                const double w = std::tan (pi * fc / sampleRate);
                phaserCoefficient[ch] = (float) ((w - 1.0) / (w + 1.0));
            }
            phaserCountdown = 8;
        }
        --phaserCountdown;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = channels[ch][i];
            const float c = phaserCoefficient[ch];
            // Feeds back the last stage's output from the previous sample; the factor is at most
            // 0.7, so the loop dies away.
            float in = x + feedback * phaserFeedback[ch];
            for (auto& state : allpass[ch])
            {
                const float out = c * in + state;
                state = in - c * out;
                in = out;
            }
            phaserFeedback[ch] = in;
            // Even at full mix half of the dry sound stays, because the notches come from the sum
            // of the dry and the phase-shifted signal.
            channels[ch][i] = x * (1.0f - 0.5f * m) + in * 0.5f * m;
        }
        phase[0] = wrapPhase (phase[0] + step);
    }
}

void PadEngine::BusEffectSlot::processCrush (float* left, float* right, int numSamples, float a, float t, float m)
{
    // The number of steps per unit falls from 65536 to 16. At 16, an input of 0.30 becomes
    // round(4.8) / 16 = 0.3125.
    const auto q = (float) std::pow (2.0, 16.0 - 12.0 * a);
    // A captured value lasts hold + 1 samples: with hold 3 it is captured once and repeated three
    // times. Zero captures every sample.
    const auto hold = (int) (15.0f * t);
    for (int i = 0; i < numSamples; ++i)
    {
        if (holdCounter < 1)
        {
            held[0] = std::round (left[i] * q) / q;
            held[1] = std::round (right[i] * q) / q;
            holdCounter = hold;
        }
        else
        {
            --holdCounter;
        }
        left[i] = blend (left[i], held[0], m);
        right[i] = blend (right[i], held[1], m);
    }
}

void PadEngine::BusEffectSlot::processWobble (float* left, float* right, int numSamples, float a, float t, float m)
{
    if (delayLeft.size() < 2)
        return;
    const double wowStep = 0.3 * std::pow (2.0, 3.0 * t) / sampleRate;
    const double flutterStep = 6.5 / sampleRate;
    const auto tone = (float) std::exp (-twoPi * 9000.0 / sampleRate);
    const double perMs = sampleRate / 1000.0;
    float* channels[2] = { left, right };
    const float* lines[2] = { delayLeft.data(), delayRight.data() };
    for (int i = 0; i < numSamples; ++i)
    {
        delayLeft[(size_t) writeIndex] = left[i];
        delayRight[(size_t) writeIndex] = right[i];
        // The delay is 6 ms, plus a slow swing of 0 to 3 ms and a fast one of 0.3 ms either way at
        // full amount. Both sides share it, so the pitch drifts together.
        const double delay = perMs * ((std::sin (twoPi * phase[0]) + 1.0) * 1.5 * a + 6.0 + 0.3 * a * std::sin (twoPi * phase[1]));
        for (int ch = 0; ch < 2; ++ch)
        {
            // The divisor is tanh(1.3), so a full-scale sample comes out of the saturation at full
            // scale.
            const float z = std::tanh (1.3f * readBehind (lines[ch], delay)) / 0.8617231f;
            // Here the coefficient weighs the old state, unlike in the drive, where it weighs the
            // new input.
            smoothing[ch] = z + (smoothing[ch] - z) * tone;
            channels[ch][i] = blend (channels[ch][i], smoothing[ch], m);
        }
        phase[0] = wrapPhase (phase[0] + wowStep);
        phase[1] = wrapPhase (phase[1] + flutterStep);
        advanceWrite();
    }
}

// Up to amount 0.5 this is a gate on the beat; above it, one slice of each group is recorded into
// the delay line and the following slices replay it. Both take their place from beatPosition and
// keep no counter, so they stay on the beat when the position jumps.
void PadEngine::BusEffectSlot::processStutter (float* left, float* right, int numSamples, float a, float t, float m, double bpm,
                                               double beatPosition)
{
    const int line = (int) delayLeft.size();
    if (line < 2)
        return;
    static constexpr double lengths[] = { 0.125, 0.25, 0.5, 1.0, 2.0 };
    // A tone of 1 gives index 5, which the clamp brings back to the last entry.
    const double beats = lengths[std::clamp ((int) (5.0f * t), 0, 4)];
    // One beat at 120 bpm and 44100 Hz is 22050 samples.
    const int slice = std::clamp ((int) (beats * 60.0 / bpm * sampleRate), 1, line - 1);
    const double beatsPerSample = bpm / 60.0 / sampleRate;
    if (a <= 0.5f)
    {
        // The closed gain falls from 1 at amount 0 to 0 at 0.5; an amount of 0.25 halves the
        // second part of each slice.
        const float low = 1.0f - std::min (2.0f * a, 1.0f);
        // A 2 ms glide between open and closed avoids clicks at the gate's edges.
        const auto glide = (float) std::exp (-1.0 / (0.002 * sampleRate));
        for (int i = 0; i < numSamples; ++i)
        {
            const double u = (beatPosition + beatsPerSample * i) / beats;
            const float target = u - std::floor (u) < 0.5 ? 1.0f : low;
            envelope = target + (envelope - target) * glide;
            left[i] = blend (left[i], left[i] * envelope, m);
            right[i] = blend (right[i], right[i] * envelope, m);
        }
        return;
    }
    // The group length in slices. Amount 0.75 gives lround(3.5) + 1 = 5, one live slice and four
    // replays; full amount gives 8.
    const auto repeats = (long long) std::lround ((a - 0.5f) * 14.0f) + 1;
    const double fadeSamples = 0.002 * sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        const double u = (beatPosition + beatsPerSample * i) / beats;
        const double whole = std::floor (u);
        const double f = u - whole;
        // The slice is stored from index 0 of the line at a place derived from the beat, so the
        // write index plays no part here.
        const int j = std::clamp ((int) (f * slice), 0, slice - 1);
        // The remainder of a negative slice number is negative, so it is shifted back into
        // 0..repeats - 1.
        auto period = (long long) whole % repeats;
        if (period < 0)
            period += repeats;
        if (period == 0)
        {
            delayLeft[(size_t) j] = left[i];
            delayRight[(size_t) j] = right[i];
            continue;
        }
        // Distance in samples to the nearer edge of the slice over 2 ms, so each replay fades in
        // and out instead of clicking.
        const auto fade = (float) std::min (1.0, std::min (f, 1.0 - f) * slice / fadeSamples);
        left[i] = blend (left[i], delayLeft[(size_t) j] * fade, m);
        right[i] = blend (right[i], delayRight[(size_t) j] * fade, m);
    }
}

// The delay is a whole number of samples, so it needs no interpolation. The read comes before the
// write, and as the delay is at least 1 and below the line's length, the two never touch the same
// sample.
void PadEngine::BusEffectSlot::processEcho (float* left, float* right, int numSamples, float a, float t, float m, double bpm)
{
    const int line = (int) delayLeft.size();
    if (line < 2)
        return;
    static constexpr double lengths[] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };
    const double beats = lengths[std::clamp ((int) (6.0f * t), 0, 5)];
    const int delay = std::clamp ((int) (beats * 60.0 / bpm * sampleRate), 1, line - 1);
    const float feedback = 0.9f * a;
    float* channels[2] = { left, right };
    float* lines[2] = { delayLeft.data(), delayRight.data() };
    for (int i = 0; i < numSamples; ++i)
    {
        int readIndex = writeIndex - delay;
        if (readIndex < 0)
            readIndex += line;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = channels[ch][i];
            const float z = lines[ch][readIndex];
            // The low-pass sits in the feedback path only: the first echo is heard as recorded and
            // each further one is duller.
            smoothing[ch] += (z - smoothing[ch]) * 0.35f;
            lines[ch][writeIndex] = x + feedback * smoothing[ch];
            // The dry sound stays at full level and the mix only sets how loud the echoes are.
            channels[ch][i] = x + z * m;
        }
        advanceWrite();
    }
}

void PadEngine::BusEffectSlot::processReverb (float* left, float* right, int numSamples, float a, float t, float m)
{
    juce::Reverb::Parameters p;
    // The room size stays within 0.45 to 0.95, and full mix still keeps 0.7 of the dry level.
    p.roomSize = 0.5f * a + 0.45f;
    p.damping = t;
    p.wetLevel = 0.55f * m;
    p.dryLevel = 1.0f - 0.3f * m;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    reverbUnit.setParameters (p);
    reverbUnit.processStereo (left, right, numSamples);
}

//==============================================================================
void PadEngine::BusEqualiser::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    // Values that no setting can match, as the gains are clamped to 24 dB either way; they force
    // new coefficients on the next block that is not flat.
    const double fresh[6] = { -1, -1, 99, 99, -1, 99 };
    std::copy (std::begin (fresh), std::end (fresh), std::begin (cached));
    for (auto& channel : stages)
        for (auto& stage : channel)
            stage = {};
    updates = 0;
}

void PadEngine::BusEqualiser::process (float* left, float* right, int numSamples, const Bus& bus, double lowOffset, double midOffset,
                                       double highOffset)
{
    if (numSamples < 1 || left == nullptr || right == nullptr)
        return;
    const double low = std::clamp (bus.low + lowOffset, -24.0, 24.0);
    const double mid = std::clamp (bus.mid + midOffset, -24.0, 24.0);
    const double high = std::clamp (bus.high + highOffset, -24.0, 24.0);
    // Within half a hertz of 20 Hz, or 1 Hz of 20 kHz, a cut counts as off.
    const bool cutLow = bus.lowCut > 20.5;
    const bool cutHigh = bus.highCut < 19999.0;
    if (!cutLow && !cutHigh && low == 0.0 && mid == 0.0 && high == 0.0)
        return;

    const double settings[6] = { bus.lowCut, bus.highCut, low, mid, bus.midHz, high };
    // An exact comparison is enough: unchanged settings give identical numbers, and any movement
    // at all should reach the filters.
    if (!std::equal (std::begin (settings), std::end (settings), std::begin (cached)))
    {
        makeCoefficients (bus.lowCut, bus.highCut, low, mid, bus.midHz, high);
        std::copy (std::begin (settings), std::end (settings), std::begin (cached));
    }

    // The entries stand in the order of Stage. A stage at 0 dB or with its cut off is skipped and
    // keeps its states as they are.
    const bool on[stageCount] = { cutLow, low != 0.0, mid != 0.0, high != 0.0, cutHigh };
    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* data = channels[ch];
        auto& chain = stages[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            float x = data[i];
            for (int s = 0; s < stageCount; ++s)
                if (on[s])
                    x = chain[s].run (x);
            data[i] = x;
        }
    }
}

// Makes all five stages for both channels at once, including those not in use, and leaves the
// filters' states alone so that a moving control does not cut the sound.
void PadEngine::BusEqualiser::makeCoefficients (double lowCut, double highCut, double low, double mid, double midHz, double high)
{
    struct Coefficients
    {
        // The lambdas below fill this by position, so the order of the fields matters.
        double b0, b1, b2, a0, a1, a2;
    };
    const auto cutFrequency = [this] (double cut) { return cut < 20.0 ? 20.0 : std::min (cut, 0.45 * sampleRate); };
    const auto pass = [this] (double fc, bool highPass)
    {
        const double w = twoPi * fc / sampleRate;
        // Dividing by 1.414 corresponds to a Q of about 0.707, a flat pass band with no bump at
        // the corner.
        const double cosw = std::cos (w), alpha = std::sin (w) / 1.414;
        const double b0 = highPass ? (1.0 + cosw) / 2.0 : (1.0 - cosw) / 2.0;
        const double b1 = highPass ? -(1.0 + cosw) : 1.0 - cosw;
        return Coefficients{ b0, b1, b0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha };
    };
    const auto shelf = [this] (double fc, double dB, bool highShelf)
    {
        // The square root of the linear gain: 12 dB gives about 2, and the shelf reaches A
        // squared, about 4.
        const double A = std::pow (10.0, dB / 40.0);
        const double w = twoPi * fc / sampleRate;
        const double cosw = std::cos (w);
        const double root = std::sqrt (A) * std::sin (w) * std::sqrt (2.0); // 2 sqrt(A) alpha at shelf slope 1
        // The two shelves differ only in the signs of the cosine terms, so one formula serves
        // both.
        const double sign = highShelf ? -1.0 : 1.0;
        return Coefficients{ A * ((A + 1.0) - sign * (A - 1.0) * cosw + root),    sign * 2.0 * A * ((A - 1.0) - sign * (A + 1.0) * cosw),
                             A * ((A + 1.0) - sign * (A - 1.0) * cosw - root),    (A + 1.0) + sign * (A - 1.0) * cosw + root,
                             -sign * 2.0 * ((A - 1.0) + sign * (A + 1.0) * cosw), (A + 1.0) + sign * (A - 1.0) * cosw - root };
    };
    const auto peakAt = [this] (double fc, double dB)
    {
        const double A = std::pow (10.0, dB / 40.0);
        const double w = twoPi * fc / sampleRate;
        const double cosw = std::cos (w), alpha = std::sin (w) / 1.8;
        return Coefficients{ 1.0 + alpha * A, -2.0 * cosw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosw, 1.0 - alpha / A };
    };

    // The order must match Stage, since s indexes both this array and the chain.
    const Coefficients made[stageCount] = { pass (cutFrequency (lowCut), true), shelf (120.0, low, false),
                                            peakAt (std::clamp (midHz, 200.0, 5000.0), mid),
                                            shelf (std::min (0.4 * sampleRate, 8000.0), high, true), pass (cutFrequency (highCut), false) };
    for (auto& chain : stages)
        for (int s = 0; s < stageCount; ++s)
        {
            // Dividing by a0 here spares the per-sample code a division.
            const auto& c = made[s];
            chain[s].b0 = c.b0 / c.a0;
            chain[s].b1 = c.b1 / c.a0;
            chain[s].b2 = c.b2 / c.a0;
            chain[s].a1 = c.a1 / c.a0;
            chain[s].a2 = c.a2 / c.a0;
        }
    ++updates;
}
} // namespace tunelark::sampler
