/*
 * Generates one raw oscillator sample per call from a phase the caller keeps, and turns note and
 * grid numbers into display text. The saw and square are smoothed around their jumps by a small
 * correction, and the triangle is built by summing that square.
 */
#include "Oscillator.h"

#include <cmath>

namespace tunelark::sampler
{
namespace
{
    // Correction for a jump at phase 0, where t is the phase and d its step per sample. It runs
    // from -1 back to 0 just after the jump and from 0 up to 1 just before it.
    double blep (double t, double d) noexcept
    {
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
} // namespace

double oscillatorSample (OscillatorState* state, std::uint32_t wave, double d, std::uint64_t* noise) noexcept
{
    const double p = state->phase;
    double sample = 0.0;
    switch (wave)
    {
        case 0: sample = std::sin (2.0 * 3.14159265358979323846 * p); break;
        case 1:
        case 3:
        {
            // The half-turn shift puts the falling edge at phase 0.5 where the correction expects
            // it.
            const double q = (p < 0.5 ? 1.0 : -1.0) + blep (p, d) - blep (std::fmod (p + 0.5, 1.0), d);
            if (wave == 3)
                sample = q;
            else
            {
                // The band-limited square integrated with a small leak that centres it.
                const double y = 4.0 * d * q + (1.0 - 0.01 * d) * state->integrator;
                state->integrator = y;
                sample = y;
            }
            break;
        }
        case 2: sample = 2.0 * p - 1.0 - blep (p, d); break;
        case 4:
        {
            const std::uint64_t s = (*noise * 25214903917ull + 11ull) & ((1ull << 48) - 1);
            *noise = s;
            sample = (double) (std::uint32_t) (s >> 16) / 4294967296.0 * 2.0 - 1.0;
            break;
        }
        default: break;
    }
    state->phase += d;
    // One subtraction is enough only while d stays at 1 or below.
    if (state->phase >= 1.0)
        state->phase -= 1.0;
    return sample;
}

// Note 60 gives C4; a note must not be negative, because its remainder indexes the table.
juce::String noteName (std::int32_t note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

juce::String quantiseName (std::int32_t index)
{
    switch (index)
    {
        case 1: return "1/16";
        case 2: return "1/8";
        case 3: return "1/32";
        case 4: return "1/16T";
        default: return "Off";
    }
}
} // namespace tunelark::sampler
