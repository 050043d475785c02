#pragma once

// Signals made for the analysis tests: click tracks on known beat times,
// chords and scales, level steps.

#include "library/AnalysisSignal.h"
#include "library/TempoDetection.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <vector>

namespace analysisfixtures
{
constexpr double rate = 44100.0;

// Beat times of a steady tempo from `first` on, up to `seconds`.
inline std::vector<double> steadyBeats (double bpm, double first, double seconds)
{
    std::vector<double> beats;
    for (double t = first; t < seconds; t += 60.0 / bpm)
        beats.push_back (t);
    return beats;
}

// Beat times whose tempo goes linearly from `fromBpm` to `toBpm` over the
// whole length (the tempo at each beat sets the gap to the next).
inline std::vector<double> rampBeats (double fromBpm, double toBpm, double first, double seconds)
{
    std::vector<double> beats;
    for (double t = first; t < seconds;)
    {
        beats.push_back (t);
        const auto bpm = fromBpm + (toBpm - fromBpm) * t / seconds;
        t += 60.0 / bpm;
    }
    return beats;
}

// A steady tempo that jumps to another at `jumpAt` seconds (on the next beat).
inline std::vector<double> jumpBeats (double fromBpm, double toBpm, double jumpAt, double first, double seconds)
{
    std::vector<double> beats;
    for (double t = first; t < seconds; t += 60.0 / (t < jumpAt ? fromBpm : toBpm))
        beats.push_back (t);
    return beats;
}

// A short decaying noise burst (a drum-like click) at each beat time.
inline std::vector<float> clickTrack (const std::vector<double>& beatTimes, double seconds, double sampleRate = rate, float level = 0.8f)
{
    std::vector<float> samples ((size_t) (seconds * sampleRate), 0.0f);
    juce::Random random (1234);
    const auto length = (int) (0.012 * sampleRate);
    for (const auto t : beatTimes)
    {
        const auto start = (size_t) std::llround (t * sampleRate);
        for (int i = 0; i < length && start + (size_t) i < samples.size(); ++i)
            samples[start + (size_t) i] +=
                level * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / (float) (0.003 * sampleRate));
    }
    return samples;
}

// Drum voices for loops made in the tests: a kick (a 0.12 s sine sweep from
// 150 to 45 Hz, as sox's "synth 0.12 sine 150-45" makes it), closed and open
// hats (high-passed noise), a clap or snare, a 55 Hz bass note, a short
// minor chord stab (220, 262 and 330 Hz), that chord held (struck as the
// stab is, sounding for 0.4 of its beat), and a pad: that chord an octave
// up, swelling in over half a second and held for two.
enum class Drum
{
    kick,
    hat,
    openHat,
    clap,
    bass,
    stab,
    heldChord,
    pad
};

// One hit: where in its beat (0 the beat, 0.5 the off-beat), what, how loud.
struct Hit
{
    double offset;
    Drum drum;
    float level;
};

// The hits of beat b.
using DrumPattern = std::function<std::vector<Hit> (int beat)>;

// The pattern played on each beat time (a hit at offset x of beat b sits at
// that share of the way to beat b + 1), over pink noise at `noise`, for `seconds`.
inline std::vector<float> drumTrack (const std::vector<double>& beatTimes, const DrumPattern& pattern, double seconds, float noise = 0.05f,
                                     double sampleRate = rate)
{
    std::vector<float> out ((size_t) (seconds * sampleRate), 0.0f);
    juce::Random random (99);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    const auto add = [&] (size_t start, size_t length, const std::function<float (size_t)>& sample)
    {
        for (size_t i = 0; i < length && start + i < out.size(); ++i)
            out[start + i] += sample (i);
    };
    for (size_t b = 0; b < beatTimes.size(); ++b)
    {
        const auto beatLength = b + 1 < beatTimes.size() ? beatTimes[b + 1] - beatTimes[b] : b > 0 ? beatTimes[b] - beatTimes[b - 1] : 0.5;
        for (const auto& hit : pattern ((int) b))
        {
            const auto start = (size_t) std::llround ((beatTimes[b] + hit.offset * beatLength) * sampleRate);
            const auto level = hit.level;
            switch (hit.drum)
            {
                case Drum::kick:
                {
                    const auto length = (size_t) (0.12 * sampleRate);
                    double phase = 0;
                    add (start, length,
                         [&] (size_t i)
                         {
                             const auto t = (double) i / (double) length;
                             phase += twoPi * 150.0 * std::pow (45.0 / 150.0, t) / sampleRate;
                             return level * (float) (std::sin (phase) * (1.0 - t));
                         });
                    break;
                }
                case Drum::hat:
                case Drum::openHat:
                {
                    const auto length = (size_t) ((hit.drum == Drum::hat ? 0.04 : 0.18) * sampleRate);
                    float previous = 0;
                    add (start, length,
                         [&] (size_t i)
                         {
                             const auto white = random.nextFloat() * 2 - 1, high = white - previous;
                             previous = white;
                             return level * 0.5f * high * std::exp (-(float) i / (0.3f * (float) length));
                         });
                    break;
                }
                case Drum::clap:
                    add (start, (size_t) (0.15 * sampleRate),
                         [&] (size_t i)
                         {
                             const auto t = (double) i / sampleRate;
                             return level * (float) std::exp (-t / 0.04) *
                                    (0.6f * (random.nextFloat() * 2 - 1) + 0.4f * (float) std::sin (twoPi * 190.0 * t));
                         });
                    break;
                case Drum::bass:
                    add (start, (size_t) (0.2 * sampleRate),
                         [&] (size_t i)
                         {
                             const auto t = (double) i / sampleRate;
                             return level * (float) (std::sin (twoPi * 55.0 * t) * std::min (1.0, (0.2 - t) * 20) * std::min (1.0, t * 60));
                         });
                    break;
                case Drum::stab:
                    add (start, (size_t) (0.14 * sampleRate),
                         [&] (size_t i)
                         {
                             const auto t = (double) i / sampleRate;
                             double chord = 0;
                             for (const auto f : { 220.0, 261.63, 329.63 })
                                 chord += std::sin (twoPi * f * t);
                             return level * 0.4f * (float) (chord * std::min (1.0, t * 400) * std::exp (-t / 0.05));
                         });
                    break;
                case Drum::heldChord:
                {
                    const auto length = 0.4 * beatLength;
                    add (start, (size_t) (length * sampleRate),
                         [&] (size_t i)
                         {
                             const auto t = (double) i / sampleRate;
                             double chord = 0;
                             for (const auto f : { 220.0, 261.63, 329.63 })
                                 chord += std::sin (twoPi * f * t);
                             return level * 0.4f * (float) (chord * std::min (1.0, t * 400) * std::min (1.0, (length - t) * 100));
                         });
                    break;
                }
                case Drum::pad:
                    add (start, (size_t) (2.0 * sampleRate),
                         [&] (size_t i)
                         {
                             const auto t = (double) i / sampleRate;
                             double chord = 0;
                             for (const auto f : { 440.0, 523.25, 659.26 })
                                 chord += std::sin (twoPi * f * t);
                             return level * 0.3f * (float) (chord * std::min (1.0, t / 0.5) * std::min (1.0, (2.0 - t) / 0.5));
                         });
                    break;
            }
        }
    }
    // Pink noise: white noise summed over octave-spaced rows (Voss).
    float rows[8] = {}, sum = 0;
    for (size_t i = 0; i < out.size() && noise > 0; ++i)
    {
        const auto row = (size_t) __builtin_ctz ((unsigned) (i + 1)) & 7;
        sum -= rows[row];
        rows[row] = random.nextFloat() * 2 - 1;
        sum += rows[row];
        out[i] += noise * (sum + random.nextFloat() * 2 - 1) / 9.0f;
    }
    return out;
}

// Sines at these frequencies, each at `level`, for `seconds`.
inline std::vector<float> tones (const std::vector<double>& frequencies, double seconds, float level = 0.2f, double sampleRate = rate)
{
    std::vector<float> samples ((size_t) (seconds * sampleRate), 0.0f);
    for (const auto f : frequencies)
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] += level * (float) std::sin (juce::MathConstants<double>::twoPi * f * (double) i / sampleRate);
    return samples;
}

// The frequency of a MIDI note.
inline double noteFrequency (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

// The grid the analysis keeps, from the samples alone.
inline tunelark::BeatGrid analyse (const std::vector<float>& samples)
{
    tunelark::OnsetBands bands;
    const auto envelope = tunelark::onsetEnvelope (samples, {}, &bands);
    return tunelark::detectGrid (envelope, bands, rate).value_or (tunelark::BeatGrid{});
}
} // namespace analysisfixtures
