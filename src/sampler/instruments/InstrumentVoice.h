#pragma once

#include "InstrumentEngines.h"

#include <array>
#include <cstdint>

namespace tunelark::sampler
{
// One sounding note of a built-in instrument: a plain record the owner fills,
// rewrites between blocks and drops once `finished` is set. `render` runs on
// the audio thread: it touches only the record and the output buffer.
struct InstrumentVoice
{
    // Every engine's signal is scaled by this on its way out: the loudest
    // preset (an open hat played high) stays under full scale, and one
    // factor for all keeps the engines' balance with one another.
    static constexpr double outputLevel = 0.5;

    InstrumentEngine engine = engineBass;
    std::array<float, 8> values {};
    double sampleRate = 48000.0;
    double time = 0.0;
    double frequency = 130.8127826502993;
    double note = 48.0;
    double glideFrequency = 130.8127826502993;
    float velocity = 1.0f;
    double releaseTime = -1.0;
    bool released = false;
    bool finished = false;
    std::uint32_t noiseState = 12345;
    std::array<double, 8> phase {};
    std::array<double, 6> level { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    std::array<double, 4> stage {};
    std::array<double, 3> noiseFilter {};
    double feedback = 0.0;
    double cutoffCoefficient = -1.0;
    // The DC blocker of Bass and FM: its last input and output.
    double dcInput = 0.0, dcOutput = 0.0;

    // A fresh note at `noteNumber`, every state at its start.
    static InstrumentVoice start (InstrumentEngine engine, const std::array<float, 8>& values, double sampleRate,
                                  double noteNumber, float velocity, std::uint32_t noiseSeed);

    // Adds the next samples of the note to out[0..count-1]; never clears out.
    void render (float* out, std::int32_t count) noexcept;

    // The owner's release, once: melodic engines fade, percussion ignores it.
    void release() noexcept;

    // A new note on a sounding Bass voice: it glides there, its filter
    // envelope carries on, and a released voice starts its attack again.
    void retarget (double noteNumber, float velocity) noexcept;


private:
    float nextNoise() noexcept;
    void renderBass (float* out, int count) noexcept;
    void renderPoly (float* out, int count) noexcept;
    void renderFm (float* out, int count) noexcept;
    void renderWave (float* out, int count) noexcept;
    void renderPercussion (float* out, int count) noexcept;
    inline double envelope (double attack, double releaseValue) noexcept;
    inline double ladder (double x, double c) noexcept;
    inline double blockDc (double x, double r) noexcept;
};

double noteFrequency (double note) noexcept;

// The band-limited waves the melodic engines share: 0 saw, 1 square, other triangle.
double polyBlep (double t, double d) noexcept;
double basicWave (int kind, double p, double d) noexcept;
} // namespace tunelark::sampler
