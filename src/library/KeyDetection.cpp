/*
 * Adds up how much energy a signal has on each of the twelve pitch classes and matches the sum
 * against 24 rotated key profiles. detectKey feeds its samples in blocks to a KeyProfile, whose
 * add cuts them into overlapping frames. addFrame folds each frame's spectrum into the shared
 * chroma, which finish passes to keyFromChroma, so finish comes after the last add.
 */
#include "library/KeyDetection.h"

#include <algorithm>
#include <cmath>

namespace tunelark
{
namespace
{
    // Krumhansl and Kessler's key profiles, tonic first, then each semitone up.
    constexpr std::array<double, 12> majorProfile{ 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    constexpr std::array<double, 12> minorProfile{ 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

    // Pearson correlation, from -1 to 1, with the profile turned so that its first value meets the
    // tonic. For tonic 7, chroma[2] meets profile[(2 - 7 + 12) % 12], the fifth at index 7.
    double correlate (const std::array<double, 12>& profile, int tonic, const std::array<double, 12>& chroma)
    {
        double profileMean = 0, chromaMean = 0;
        for (int i = 0; i < 12; ++i)
        {
            profileMean += profile[(size_t) i];
            chromaMean += chroma[(size_t) i];
        }
        profileMean /= 12;
        chromaMean /= 12;

        double product = 0, profileSquares = 0, chromaSquares = 0;
        for (int i = 0; i < 12; ++i)
        {
            const auto p = profile[(size_t) ((i - tonic + 12) % 12)] - profileMean;
            const auto c = chroma[(size_t) i] - chromaMean;
            product += p * c;
            profileSquares += p * p;
            chromaSquares += c * c;
        }
        // The floor keeps an exactly flat chroma from giving 0 / 0.
        return product / std::max (std::sqrt (profileSquares * chromaSquares), 1e-12);
    }
} // namespace

std::optional<MusicalKey> keyFromChroma (const std::array<double, 12>& chroma)
{
    if (std::none_of (chroma.begin(), chroma.end(), [] (double v) { return v > 0; }))
        return std::nullopt;

    MusicalKey best;
    double bestScore = 0;
    bool first = true;
    for (int tonic = 0; tonic < 12; ++tonic)
        for (const auto minor : { false, true })
        {
            const auto score = correlate (minor ? minorProfile : majorProfile, tonic, chroma);
            // The first key is taken whatever its score, so best is set even when no correlation
            // is above 0.
            if (first || score > bestScore)
            {
                best = { tonic, minor };
                bestScore = score;
                first = false;
            }
        }
    return best;
}

KeyProfile::KeyProfile (double sampleRate) : rate (sampleRate)
{
    pitchClassOf.fill (-1);
    // Written this way round, the test turns away NaN too.
    if (!(sampleRate > 0))
        return;
    for (int k = 1; k < frameSize / 2; ++k)
    {
        const auto f = k * sampleRate / frameSize;
        if (f >= 55.0 && f <= 2000.0)
        {
            // The nearest MIDI note, modulo 12: 440 Hz is note 69, so class 9, an A.
            pitchClassOf[(size_t) k] = (((int) std::round (12.0 * std::log2 (f / 440.0) + 69.0)) % 12 + 12) % 12;
            // One past the last bin in range: 372 at 44100 Hz.
            used = k + 1;
        }
    }
}

void KeyProfile::addFrame (const std::vector<float>& signal, size_t start)
{
    anyFrame = true;
    // Only the bins up to 2 kHz count: the spectrum above them is never worked out.
    spectrum.magnitudes (signal, start, magnitudes, (size_t) used);
    std::array<double, 12> frame{};
    double total = 0;
    for (int k = 1; k < used; ++k)
        if (const auto pc = pitchClassOf[(size_t) k]; pc >= 0)
        {
            const auto power = (double) magnitudes[(size_t) k] * magnitudes[(size_t) k];
            frame[(size_t) pc] += power;
            total += power;
        }
    // Each frame adds 1 in all, so loud passages weigh no more than quiet ones; a silent frame
    // adds nothing.
    if (total > 0)
        for (int pc = 0; pc < 12; ++pc)
            chroma[(size_t) pc] += frame[(size_t) pc] / total;
}

void KeyProfile::add (const float* samples, size_t count)
{
    if (!(rate > 0))
        return;
    pending.insert (pending.end(), samples, samples + count);
    // 12288 samples give frames at 0 and 4096; the last 4096 wait, as the next frame starts with
    // them.
    while (pending.size() - offset >= (size_t) frameSize)
    {
        addFrame (pending, offset);
        offset += hop;
    }
    // What the frames have passed goes now and then, not at every frame.
    if (offset >= (size_t) 1 << 16)
    {
        pending.erase (pending.begin(), pending.begin() + (std::ptrdiff_t) offset);
        offset = 0;
    }
}

std::optional<MusicalKey> KeyProfile::finish()
{
    if (!(rate > 0))
        return std::nullopt;
    // A signal shorter than one frame still gives its first, zero-padded.
    if (!anyFrame)
        addFrame (pending, offset);
    return keyFromChroma (chroma);
}

std::optional<MusicalKey> detectKey (const std::vector<float>& samples, double sampleRate, const StopCheck& shouldStop)
{
    if (!(sampleRate > 0))
        return std::nullopt;
    KeyProfile profile (sampleRate);
    constexpr size_t block = 1 << 16;
    for (size_t start = 0; start < samples.size(); start += block)
    {
        // A stop gives the same empty result as finding no key.
        if (shouldStop && shouldStop())
            return std::nullopt;
        profile.add (samples.data() + start, std::min (block, samples.size() - start));
    }
    return profile.finish();
}

juce::String camelotCode (const MusicalKey& key)
{
    // A minor key shares its number with the major three semitones up.
    const auto major = key.minor ? (key.pitchClass + 3) % 12 : key.pitchClass;
    // Each fifth up adds 1, wrapping after 12: C is 8, and G (7 * 7 % 12 = 1) is 9.
    const auto number = ((major * 7) % 12 + 7) % 12 + 1;
    return juce::String (number) + (key.minor ? "A" : "B");
}
} // namespace tunelark
