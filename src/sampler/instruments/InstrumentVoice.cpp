/*
 * Synthesises one note of an instrument pad, sample by sample, and adds it to the caller's buffer.
 * start sets a voice up, release and retarget change it while it sounds, and render passes each
 * block to the function for its engine: one each for Bass, Poly, FM and Wave, and a shared one for
 * percussion. Phases, decay levels, filter memory and the voice's own clock live in the object, so
 * a note runs on across blocks. Once finished is set, render adds nothing more.
 */
#include "InstrumentVoice.h"

#include <algorithm>
#include <cmath>

namespace tunelark::sampler
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    forcedinline double frac (double x) noexcept
    {
        // Rounds towards minus infinity, so negative phases wrap as well: -0.25 gives 0.75.
        return x - std::floor (x);
    }
    double clamp01 (double v) noexcept { return std::min (1.0, std::max (0.0, v)); }
    // The time in which a level falls to 1/e, about 37 %, turned into a factor for one sample. The
    // floor keeps a zero time from dividing by zero; fixedDecay has none and is called with
    // positive constants.
    double decayFactor (double dt, double seconds) noexcept { return std::exp (-dt / std::max (seconds, 0.0001)); }
    double fixedDecay (double dt, double seconds) noexcept { return std::exp (-dt / seconds); }

    double filterCoefficient (double fc, double sampleRate) noexcept
    {
        // The step size of a one-pole low-pass. The cap at 0.45 of the sample rate keeps it at
        // about 0.94 or less, so a filter stage doesn't overshoot its input.
        return 1.0 - std::exp (-twoPi * std::min (fc, 0.45 * sampleRate) / sampleRate);
    }

    // The per-sample helpers are inlined into the render loops (the public
    // polyBlep and basicWave below are the same code, for other callers).
    forcedinline double blep (double t, double d) noexcept
    {
        // t is the phase in 0..1 and d its step per sample. The curve is non-zero within one step
        // either side of the wrap, where it rounds off the jump that would otherwise alias. A step
        // of 0 has no such zone and would divide by zero.
        if (d <= 0.0)
            return 0.0;
        if (t < d)
        {
            const double x = t / d;
            return 2.0 * x - x * x - 1.0;
        }
        if (t > 1.0 - d)
        {
            const double x = (t - 1.0) / d;
            return x * x + 2.0 * x + 1.0;
        }
        return 0.0;
    }

    forcedinline double saw (double p, double d) noexcept
    {
        // At the wrap the raw saw jumps from 1 to -1, and the correction is 1 just before it and
        // -1 just after, so both sides meet at 0.
        return 2.0 * p - 1.0 - blep (p, d);
    }
    forcedinline double square (double p, double d) noexcept
    {
        // Two jumps in each cycle: the rise at phase 0 adds the correction, and the fall at 0.5
        // subtracts it, found by shifting the phase half a cycle.
        return (p < 0.5 ? 1.0 : -1.0) + blep (p, d) - blep (frac (p + 0.5), d);
    }
    forcedinline double wave (int kind, double p, double d) noexcept
    {
        if (kind == 0)
            return saw (p, d);
        if (kind == 1)
            return square (p, d);
        // The triangle runs from -1 at phase 0 to 1 at 0.5 and back. It has no jump, so it needs
        // no correction.
        return 1.0 - 4.0 * std::abs (p - 0.5);
    }
    double squareRaw (double p) noexcept { return p < 0.5 ? 1.0 : -1.0; }

    // The pole of a one-pole DC blocker with its corner at 5 Hz: low enough
    // that a low square keeps its shape, quick enough to settle within a beat.
    double dcPole (double sampleRate) noexcept
    {
        return std::exp (-twoPi * 5.0 / sampleRate);
    }
} // namespace

double noteFrequency (double note) noexcept
{
    // Note 69 is 440 Hz and 12 notes double it, so 57 gives 220 Hz. Fractions of a note work too.
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

double polyBlep (double t, double d) noexcept
{
    return blep (t, d);
}

double basicWave (int kind, double p, double d) noexcept
{
    return wave (kind, p, d);
}

InstrumentVoice InstrumentVoice::start (InstrumentEngine engine, const std::array<float, 8>& values, double sampleRate,
                                        double noteNumber, float velocity, std::uint32_t noiseSeed)
{
    // The sample rate must be above 0, since the renderers divide by it.
    InstrumentVoice v;
    v.engine = engine;
    v.values = values;
    v.sampleRate = sampleRate;
    v.note = noteNumber;
    v.frequency = noteFrequency (noteNumber);
    // Starting the glide at its target makes the first note sound at pitch at once; a slide needs
    // a later retarget.
    v.glideFrequency = v.frequency;
    v.velocity = std::min (1.0f, std::max (0.0f, velocity));
    v.noiseState = noiseSeed;
    return v;
}

void InstrumentVoice::release() noexcept
{
    // A second release must not move releaseTime, or the fade would start again from the top.
    if (released)
        return;
    released = true;
    releaseTime = time;
}

void InstrumentVoice::retarget (double noteNumber, float newVelocity) noexcept
{
    // Phases, filter memory and decay levels stay as they are, so the note changes without a
    // restart. glideFrequency stays too: the Bass slides from its present pitch, while the other
    // engines jump.
    note = noteNumber;
    frequency = noteFrequency (noteNumber);
    velocity = std::min (1.0f, std::max (0.0f, newVelocity));
    // A voice still held keeps its clock and gets no new attack; a released one goes back to time
    // 0 and fades in again. finished isn't cleared, so a voice that has ended stays silent.
    if (released)
    {
        released = false;
        releaseTime = -1.0;
        time = 0.0;
    }
}

float InstrumentVoice::nextNoise() noexcept
{
    // A zero state would stay zero for ever and play a constant -1.
    std::uint32_t s = noiseState == 0 ? 1u : noiseState;
    // These shifts never turn a non-zero state into zero. The same seed gives the same noise each
    // time.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    noiseState = s;
    // Maps the 32-bit state onto -1..1.
    return (float) ((double) s / 4294967295.0 * 2.0 - 1.0);
}

forcedinline double InstrumentVoice::ladder (double x, double c) noexcept
{
    double input = x;
    // Four one-pole low-passes in a row, each fed with the one before. Resonance is made by the
    // callers, which subtract part of stage[3], still holding the previous sample's output, from
    // the input.
    for (int j = 0; j < 4; ++j)
    {
        stage[(size_t) j] = stage[(size_t) j] + (input - stage[(size_t) j]) * c;
        input = stage[(size_t) j];
    }
    return stage[3];
}

// A driven, resonant Bass and a fed-back FM modulator give a lopsided wave
// whose offset would eat headroom and land in printed samples.
forcedinline double InstrumentVoice::blockDc (double x, double r) noexcept
{
    // A constant input cancels in the difference, and what is left dies away by the factor r. The
    // old dcInput has to be read here before the next line replaces it.
    dcOutput = x - dcInput + r * dcOutput;
    dcInput = x;
    return dcOutput;
}

forcedinline double InstrumentVoice::envelope (double attack, double releaseValue) noexcept
{
    // The release lasts from 0.02 s at knob 0 to 3.02 s at knob 1.
    const double r = std::max (releaseValue * 3.0 + 0.02, 0.003);
    // A negative releaseTime means the note is still held.
    if (releaseTime < 0.0)
        return attack > 0.0 ? std::min (time / attack, 1.0) : 1.0;
    // The fade starts from the level the attack had reached: with a 1 s attack, a note released
    // after 0.25 s fades from 0.25 instead of leaping to full level.
    const double reached = attack > 0.0 ? std::min (releaseTime / attack, 1.0) : 1.0;
    const double env = std::max (0.0, 1.0 - (time - releaseTime) / r) * reached;
    // Tested as a float because the renderers multiply by the float value. They look at finished
    // after writing the sample and then stop.
    if ((float) env <= 0.0f)
        finished = true;
    return env;
}

void InstrumentVoice::render (float* out, std::int32_t count) noexcept
{
    if (finished)
        return;
    if (count > 0)
    {
        switch (engine)
        {
            case engineBass: renderBass (out, count); break;
            case enginePoly: renderPoly (out, count); break;
            case engineFm: renderFm (out, count); break;
            case engineWave: renderWave (out, count); break;
            default:
                if (engine > engineWave && engine < engineCount)
                    renderPercussion (out, count);
                break;
        }
    }
    // An upper limit on a voice's life. Percussion counts from its start, or from its release if
    // it had one; a melodic voice counts from its release, so a held note may last any length.
    if ((engine > engineWave || releaseTime >= 0.0) && time - std::max (releaseTime, 0.0) > 30.0)
        finished = true;
}

void InstrumentVoice::renderBass (float* out, int count) noexcept
{
    const double dt = 1.0 / sampleRate;
    const double wave = values[0], cutoff = values[1], reso = values[2], envAmount = values[3];
    const double decay = values[4], drive = values[5], glide = values[6];
    // Compared in floats so that every knob value up to 0.004 still jumps.
    const double g = values[6] * 0.25f > 0.001f ? 1.0 - std::exp (-dt / (glide * 0.25)) : 1.0;
    const double kd = decayFactor (dt, decay * 0.8 + 0.05);
    // The knob spans 60 to 6000 Hz exponentially; the default 0.35 gives about 300 Hz.
    const double base = 60.0 * std::pow (100.0, clamp01 (cutoff));
    const double dc = dcPole (sampleRate);
    for (int i = 0; i < count; ++i)
    {
        glideFrequency += (frequency - glideFrequency) * g;
        const double d = glideFrequency * dt;
        phase[0] = frac (phase[0] + d);
        const double osc = wave < 0.5 ? saw (phase[0], d) : square (phase[0], d);
        level[0] *= kd;
        const double e = level[0];
        double c = cutoffCoefficient;
        // Saves a pow and an exp on most samples. i starts at 0 in each call, so the first sample
        // of a block always refreshes the value; a negative one counts as not yet computed.
        if (i % 8 == 0 || cutoffCoefficient < 0.0)
        {
            // The envelope opens the filter by up to 5 octaves. At level 1 and the default amount
            // 0.5 that is 2.5 octaves, from about 300 to 1700 Hz.
            const double fc = base * std::pow (2.0, e * envAmount * 5.0);
            c = filterCoefficient (fc, sampleRate);
            cutoffCoefficient = c;
        }
        // The blocker sits before the amplitude, which so shapes what it lets through and nothing else.
        const double y = blockDc (ladder (std::tanh (osc * (drive * 4.0 + 1.0) - reso * 3.9 * stage[3]), c), dc);
        double a;
        if (releaseTime < 0.0)
            a = std::min (time / 0.003, 1.0);
        else
        {
            // Fades out in 80 ms, from wherever the 3 ms attack had got to.
            a = std::max (0.0, 1.0 - (time - releaseTime) / 0.08) * std::min (releaseTime / 0.003, 1.0);
            if ((float) a <= 0.0f)
                finished = true;
        }
        out[i] = out[i] + (float) (y * (double) (float) a * outputLevel);
        time += dt;
        // The rest of the buffer is left untouched, so other sounds already mixed there remain.
        if (finished)
            return;
    }
}

void InstrumentVoice::renderPoly (float* out, int count) noexcept
{
    const double dt = 1.0 / sampleRate;
    // The knob picks saw below 0.34, square below 0.67 and triangle above that.
    const int kind = values[0] < 0.34f ? 0 : (values[0] < 0.67f ? 1 : 2);
    // 100 to 12000 Hz. Nothing moves this filter during a note, so one value serves the whole
    // block.
    const double c = filterCoefficient (100.0 * std::pow (120.0, clamp01 (values[2])), sampleRate);
    // Each oscillator is shifted by up to 2 %, one down and one up. At 440 Hz the default 0.25
    // gives 437.8 and 442.2 Hz, which beat against each other.
    const double r = (double) values[1] * 0.02;
    const double reso = values[3], attack = (double) values[4] * 2.0, rel = values[5];
    const double dc = dcPole (sampleRate);
    for (int i = 0; i < count; ++i)
    {
        const double d1 = frequency * (1.0 - r) * dt, d2 = frequency * (1.0 + r) * dt;
        phase[0] = frac (phase[0] + d1);
        phase[1] = frac (phase[1] + d2);
        const double o = (wave (kind, phase[0], d1) + wave (kind, phase[1], d2)) * 0.5;
        const double y = blockDc (ladder (std::tanh (o - reso * 3.9 * stage[3]), c), dc);
        out[i] = out[i] + (float) (y * (double) (float) envelope (attack, rel) * outputLevel);
        time += dt;
        if (finished)
            return;
    }
}

void InstrumentVoice::renderFm (float* out, int count) noexcept
{
    const double dt = 1.0 / sampleRate;
    const float m = std::round (values[0] * 15.0f);
    // The ratio moves in steps of 0.5 from 0.5 to 8. The default knob 0.2 gives m = 3 and so a
    // ratio of 2.
    const double q = 0.5 + 0.5 * (double) m;
    const double ki = decayFactor (dt, (double) values[2] * 2.0 + 0.02);
    const double index = values[1], fb = values[3], attack = (double) values[4] * 1.5, rel = values[5];
    const double dc = dcPole (sampleRate);
    for (int i = 0; i < count; ++i)
    {
        // This level scales the modulation, not the loudness, so the tone gets plainer while the
        // envelope holds the note.
        level[0] *= ki;
        const double u = level[0];
        phase[1] = frac (phase[1] + frequency * q * dt);
        // The modulator bends its own phase with its previous output, so feedback is stored only
        // after it has been used.
        const double mod = std::sin (twoPi * phase[1] + fb * 2.5 * feedback);
        feedback = mod;
        phase[0] = frac (phase[0] + frequency * dt);
        const double car = blockDc (std::sin (twoPi * phase[0] + index * 8.0 * u * mod), dc);
        out[i] = out[i] + (float) ((double) (float) envelope (attack, rel) * car * 0.8 * outputLevel);
        time += dt;
        if (finished)
            return;
    }
}

void InstrumentVoice::renderWave (float* out, int count) noexcept
{
    const double dt = 1.0 / sampleRate;
    const double kp = std::exp (-dt / 0.4);
    const double c = filterCoefficient (150.0 * std::pow (106.66666666666667, clamp01 (values[2])), sampleRate);
    const double position = values[0], posEnv = values[1], attack = (double) values[3] * 2.0, rel = values[4];
    const double dc = dcPole (sampleRate);
    for (int i = 0; i < count; ++i)
    {
        const double d = frequency * dt;
        phase[0] = frac (phase[0] + d);
        const double p = phase[0];
        level[0] *= kp;
        // The envelope pushes the position towards 1 and lets it sink back. With both knobs at 0.3
        // and level 1 it is 0.3 + 0.7 * 0.3 = 0.51, so morph is 1.53: about halfway from saw to
        // square.
        const double pos = position + (1.0 - position) * posEnv * level[0];
        const double morph = pos < 0.0 ? 0.0 : 3.0 * std::min (pos, 1.0);
        // Capped at 2 so that a morph of exactly 3 becomes j = 2 with f = 1, and shape is never
        // asked for a number above 3.
        const int j = std::min ((int) std::floor (morph), 2);
        const double f = morph - j;
        // Only the two shapes the morph lies between are made.
        const auto shape = [p, d] (int which)
        {
            switch (which)
            {
                case 0: return std::sin (twoPi * p);
                case 1: return saw (p, d);
                case 2: return square (p, d);
                // A narrow pulse whose low part is set so that the mean over a cycle is close to
                // 0: 0.15 - 0.85 * 0.176 is about 0.0004.
                default: return p < 0.15 ? 1.0 : -0.176;
            }
        };
        const double from = shape (j), to = shape (j + 1);
        const double w = from + (to - from) * f;
        const double y = blockDc (ladder (std::tanh (w - 0.39 * stage[3]), c), dc);
        out[i] = out[i] + (float) (y * (double) (float) envelope (attack, rel) * outputLevel);
        time += dt;
        if (finished)
            return;
    }
}

void InstrumentVoice::renderPercussion (float* out, int count) noexcept
{
    const double dt = 1.0 / sampleRate;
    // Note 48 plays the knob's own pitch and 60 twice that. The Mallet follows the note's
    // frequency instead, and the Clap has no pitch.
    const double ratio = std::pow (2.0, (note - 48.0) / 12.0);
    const double v0 = values[0], v1 = values[1], v2 = values[2], v3 = values[3], v4 = values[4];

    // Per-call constants: decay factors, frequencies and the end time.
    double k[6] = { 1, 1, 1, 1, 1, 1 };
    double f[6] = { 0, 0, 0, 0, 0, 0 };
    double end = 0.0, a = 0.0, b = 0.0, h = 0.0;
    switch (engine)
    {
        case engineMallet:
        {
            // The higher partials die away sooner than the fundamental, each by its own divisor of
            // t.
            const double t = v2 * 2.5 + 0.08;
            k[0] = decayFactor (dt, t);
            k[1] = decayFactor (dt, t / 2.5);
            k[2] = decayFactor (dt, t / 4.0);
            k[3] = decayFactor (dt, t / 5.5);
            k[4] = fixedDecay (dt, 0.002);
            f[0] = frequency;
            // The material knob slides the overtones from 3.93, 9.54 and 13 times the fundamental
            // to 2.76, 5.4 and 8.93 times.
            f[1] = frequency * (3.93 + (2.76 - 3.93) * v0);
            f[2] = frequency * (9.54 + (5.4 - 9.54) * v0);
            f[3] = frequency * (13.0 + (8.93 - 13.0) * v0);
            b = v1 * 0.8 + 0.15;
            end = 6.0 * t;
            break;
        }
        case enginePerc:
        {
            const double d = v2 * 0.5 + 0.02;
            k[0] = fixedDecay (dt, 0.02);
            k[1] = decayFactor (dt, d);
            f[0] = 120.0 * std::pow (10.0, clamp01 (v0)) * ratio;
            // After seven time constants the level is down to about 0.0009, so the cut can hardly
            // be heard.
            end = 7.0 * d;
            break;
        }
        case engineKick:
        {
            const double d = v2 * 1.2 + 0.08;
            k[0] = fixedDecay (dt, 0.025);
            k[1] = decayFactor (dt, d);
            k[2] = fixedDecay (dt, 0.0015);
            // 32 to 90 Hz at note 48.
            f[0] = 32.0 * std::pow (2.8125, clamp01 (v0)) * ratio;
            b = v4 * 5.0 + 1.0;
            end = 7.0 * d;
            break;
        }
        case engineSnare:
        {
            const double t = v0 * 0.8 + 0.7, d = v2 * 0.4 + 0.06;
            k[0] = fixedDecay (dt, 0.06);
            k[1] = decayFactor (dt, d);
            f[0] = 180.0 * t * ratio;
            f[1] = 330.0 * t * ratio;
            a = v3 * 0.6 + 0.05;
            end = 7.0 * d;
            break;
        }
        case engineClap:
        {
            // At the default 0.5 the spacing is 12 ms: bursts at 0, 12 and 24 ms, then the tail
            // from 36 ms, which is why the end adds three spacings.
            a = v0 * 0.012 + 0.006; // burst spacing
            const double d = v1 * 0.4 + 0.05;
            b = d;
            h = v2 * 0.25 + 0.1;
            end = 7.0 * d + 3.0 * a;
            break;
        }
        case engineHats:
        {
            // The open setting multiplies the decay by up to 7, so the same knob reaches 0.14 s
            // closed and 0.98 s open.
            const double d = (v2 * 6.0 + 1.0) * (v0 * 0.12 + 0.02);
            const double base = 40.0 * (v1 * 6.0 + 6.0) * ratio;
            const double mult[6] = { 2.0, 3.0, 4.16, 5.43, 6.79, 8.21 };
            for (int j = 0; j < 6; ++j)
                f[j] = base * mult[j];
            k[0] = decayFactor (dt, d);
            a = 1.0 - (v1 * 0.3 + 0.6);
            end = 7.0 * d;
            break;
        }
        case engineRim:
        {
            const double d = v1 * 0.05 + 0.008;
            f[0] = 800.0 * std::pow (3.125, clamp01 (v0)) * ratio;
            k[0] = decayFactor (dt, d);
            k[1] = fixedDecay (dt, 0.002);
            end = 8.0 * d;
            break;
        }
        case engineTom:
        {
            const double d = v1 * 0.8 + 0.08;
            f[0] = 60.0 * std::pow (5.333333333333333, clamp01 (v0)) * ratio;
            k[0] = fixedDecay (dt, 0.05);
            k[1] = decayFactor (dt, d);
            k[2] = fixedDecay (dt, 0.004);
            end = 7.0 * d;
            break;
        }
        case engineBell:
        {
            const double base = 200.0 * std::pow (2.0, 3.0 * clamp01 (v0)) * ratio;
            const double t = v1 * 3.0 + 0.2;
            const double mult[5] = { 1.0, 2.4, 3.9, 5.4, 6.8 };
            for (int j = 0; j < 5; ++j)
            {
                f[j] = base * mult[j];
                // Each partial decays faster than the one below it: with t = 2 s the times are 2,
                // 1, 0.67, 0.5 and 0.4 s.
                k[j] = decayFactor (dt, t / (j + 1));
            }
            h = v2 * 0.7 + 0.2;
            end = 6.0 * t;
            break;
        }
        default: return;
    }

    // Moves one oscillator on by a sample. Each partial needs a phase slot of its own, and calling
    // this twice for a slot within a sample would double its pitch.
    auto advance = [this, dt] (int j, double hz) noexcept {
        phase[(size_t) j] = frac (phase[(size_t) j] + hz * dt);
        return std::sin (twoPi * phase[(size_t) j]);
    };

    for (int i = 0; i < count; ++i)
    {
        // One noise value is drawn per sample, whatever the block size, so splitting a render
        // differently doesn't change the noise.
        const double n = engine == engineBell ? 0.0 : (double) nextNoise();
        double s = 0.0;
        switch (engine)
        {
            case engineMallet:
            {
                for (int j = 0; j < 5; ++j)
                    level[(size_t) j] *= k[j];
                const double s1 = advance (0, f[0]), s2 = advance (1, f[1]), s3 = advance (2, f[2]), s4 = advance (3, f[3]);
                // Overtones enter as rising powers of the brightness, so a low setting weakens the
                // highest most. Noise adds the short knock of the stroke.
                s = 0.6 * (s1 * level[0] + b / 1.3 * s2 * level[1] + b * b / 1.6 * s3 * level[2] + b * b * b / 1.9 * s4 * level[3])
                    + n * v3 * level[4] * 0.5;
                break;
            }
            case enginePerc:
            {
                level[0] *= k[0];
                level[1] *= k[1];
                // The pitch starts high and drops as level[0] dies within some 20 ms; the Kick and
                // Tom below sweep in the same way.
                const double sine = advance (0, f[0] * (1.0 + 2.0 * v3 * level[0]));
                noiseFilter[1] += (n - noiseFilter[1]) * 0.3;
                // Subtracting the low-passed noise leaves its high part, which is crossfaded with
                // the sine by the noise knob.
                s = (sine * (1.0 - v1) + (n - noiseFilter[1]) * v1) * level[1];
                break;
            }
            case engineKick:
            {
                level[0] *= k[0];
                level[1] *= k[1];
                level[2] *= k[2];
                const double sine = advance (0, f[0] * (1.0 + 6.0 * v1 * level[0]));
                // Dividing by tanh(b) keeps an input of 1 at 1 for any drive, so the knob adds
                // distortion more than level. b is at least 1, so the divisor isn't 0.
                s = std::tanh ((sine * level[1] + n * v3 * level[2] * 0.6) * b) / std::tanh (b);
                break;
            }
            case engineSnare:
            {
                level[0] *= k[0];
                level[1] *= k[1];
                const double s1 = advance (0, f[0]), s2 = advance (1, f[1]);
                noiseFilter[0] += (n - noiseFilter[0]) * a;
                const double body = (s2 * 0.6 + s1) * level[0];
                // A 0.3 share of the drum body remains even with the snappy knob full up, where
                // the rest of the sound is noise.
                s = 0.3 * body + (1.0 - v1) * 0.8 * body + v1 * (n - noiseFilter[0]) * level[1];
                break;
            }
            case engineClap:
            {
                const double t = time;
                double g = 0.0;
                for (int burst = 0; burst < 3; ++burst)
                {
                    const double since = t - burst * a;
                    // Past 50 ms a burst has decayed over 12 time constants and can be skipped.
                    if (since >= 0.0 && since < 0.05)
                        g = std::max (g, std::exp (-since / 0.004));
                }
                const double tail = t > 3.0 * a ? 0.8 * std::exp (-(t - 3.0 * a) / b) : 0.0;
                noiseFilter[1] += (n - noiseFilter[1]) * h;
                noiseFilter[2] += (noiseFilter[1] - noiseFilter[2]) * h;
                // The difference of two low-passes leaves a middle band. The louder of tail and
                // burst is taken, not their sum, so overlaps don't swell.
                s = (noiseFilter[1] - noiseFilter[2]) * 3.0 * std::max (tail, g);
                break;
            }
            case engineHats:
            {
                double sum = 0.0;
                for (int j = 0; j < 6; ++j)
                {
                    phase[(size_t) j] = frac (phase[(size_t) j] + f[j] * dt);
                    sum += squareRaw (phase[(size_t) j]);
                }
                const double x = n * 0.5 + sum / 6.0;
                // The output is the input less its low-passed part, and the same difference then
                // moves the filter on, so this order matters.
                const double y = x - noiseFilter[0];
                noiseFilter[0] += a * y;
                level[0] *= k[0];
                s = y * level[0];
                break;
            }
            case engineRim:
            {
                level[0] *= k[0];
                level[1] *= k[1];
                s = (advance (0, f[0]) + n * 0.4 * level[1]) * level[0];
                break;
            }
            case engineTom:
            {
                level[0] *= k[0];
                level[1] *= k[1];
                level[2] *= k[2];
                const double sine = advance (0, f[0] * (1.0 + 0.8 * v2 * level[0]));
                s = sine * level[1] + n * 0.15 * level[2];
                break;
            }
            case engineBell:
            {
                double sum = 0.0, weight = 1.0;
                for (int j = 0; j < 5; ++j)
                {
                    level[(size_t) j] *= k[j];
                    sum += weight * advance (j, f[j]) * level[(size_t) j];
                    // Each partial is weaker than the last by h; at brightness 0.5, h is 0.55 and
                    // the weights run 1, 0.55, 0.30 and so on.
                    weight *= h;
                }
                s = 0.5 * sum;
                break;
            }
            default: break;
        }
        out[i] = out[i] + (float) (s * outputLevel);
        // The sample is already written by now; the voice then counts itself done without waiting
        // for a release.
        if (time > end)
            finished = true;
        time += dt;
        if (finished)
            return;
    }
}
} // namespace tunelark::sampler
