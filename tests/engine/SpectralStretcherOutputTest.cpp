// The stretcher's output, sample for sample: digests of its output over a
// table of shapes, settings and feeding patterns, taken from a version known
// to sound right. Work that should only make the stretcher faster must leave
// every digest as it is; a change that means to alter the sound updates them.

#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

using tunelark::SpectralStretcher;
using namespace stretchtest;

namespace
{
// A chord, a kick every half second, noise hats and a little stereo width.
Channels music (int channels, double rate, double seconds)
{
    const int frames = (int) (rate * seconds);
    Channels out ((size_t) channels, std::vector<float> ((size_t) frames));
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double chord[] = { 220.0, 277.18, 329.63, 440.0, 554.37, 3520.0 };
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double beat = std::fmod (t, 0.5);
        // The frequency term falls from 130 towards 50 Hz while the level decays; both start
        // afresh with each beat.
        const double kick = 0.5 * std::exp (-beat * 18) * std::sin (2 * M_PI * (50 + 80 * std::exp (-beat * 30)) * beat);
        // One draw per frame, outside the channel loop, so the channels share the same hat noise
        // and the sequence doesn't depend on how many there are. The 0.25 puts the hats halfway
        // between kicks.
        const double hat = 0.08 * std::exp (-std::fmod (t + 0.25, 0.5) * 60) * noise (random);
        for (int c = 0; c < channels; ++c)
        {
            double v = kick + hat * (1 - 0.2 * c);
            // Each partial swells between 0.025 and 0.075 at its own slow rate. Channel c is
            // detuned by 0.2 % per step and starts k * c radians further on, which gives the
            // width.
            for (int k = 0; k < 6; ++k)
                v += 0.05 * (1 + 0.5 * std::sin (2 * M_PI * (0.2 + 0.05 * k) * t)) *
                     std::sin (2 * M_PI * chord[k] * (1 + 0.002 * c) * t + k * c);
            out[(size_t) c][(size_t) i] = (float) v;
        }
    }
    return out;
}

// FNV-1a over the bit patterns of the samples, one whole channel after another. Even a change in a
// sample's last bit, or 0.0 turning into -0.0, gives another digest. Shifting the bytes out low
// end first keeps the result independent of the machine's byte order.
std::uint64_t digest (const Channels& x)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const auto& channel : x)
        for (const float v : channel)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &v, sizeof (bits));
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

struct Case
{
    const char* name;
    double rate;
    int channels, block, interval; // 0: the shape for the rate
    bool spread;
    float factor, limit;
    // How many entries of rates are used, counted from the first; no more than 3, the array's
    // length.
    int parts;
    double rates[3]; // input frames per output frame, a second of output each in turn
    int chunk;
    bool seekFirst;
    std::uint64_t expected;
};

// Plays one case through a single stretcher, so its state carries over from part to part and a
// pause is tested with the sound before it still inside. The parts are joined per channel before
// the digest is taken, so the seams count too.
std::uint64_t run (const Case& c)
{
    SpectralStretcher stretcher;
    stretcher.configure (c.channels, c.block > 0 ? c.block : SpectralStretcher::blockSamplesFor (c.rate),
                         c.interval > 0 ? c.interval : SpectralStretcher::intervalSamplesFor (c.rate), c.spread);
    // The digest needs a fixed seed: the 0.38 case stretches by about 2.6, where random phase
    // offsets are drawn.
    stretcher.setRandomSeed (7);
    stretcher.setTransposeFactor (c.factor, c.limit);
    const auto input = music (c.channels, c.rate, 9);
    size_t at = (size_t) (c.rate * 0.25);
    // Feeding goes on from the position the seek returns, so that replaces the start.
    if (c.seekFirst)
        at = seekTo (stretcher, input, at, c.rates[0]);
    Channels out ((size_t) c.channels);
    for (int i = 0; i < c.parts; ++i)
    {
        const double rate = c.rates[i];
        const auto part = stretch (stretcher, input, at, rate, (int) c.rate, c.chunk);
        // The next part reads on from where this one's rate leads. In "pause and resume" the start
        // is 11025, the first part moves it to 55125, and the 0.0 part leaves it there for the 1.2
        // part.
        at += (size_t) (rate * c.rate);
        for (size_t ch = 0; ch < out.size(); ++ch)
            out[ch].insert (out[ch].end(), part[ch].begin(), part[ch].end());
    }
    return digest (out);
}

// The digests depend on the input's formula, both seeds and the start position as well as on the
// stretcher, so changing music or run calls for a new table.
const Case cases[] = {
    { "tempo 0.9", 44100, 2, 0, 0, true, 1.0f, 1.0f, 1, { 0.9 }, 512, false, 0xc987cb2b41195984ull },
    { "tempo 1.1", 44100, 2, 0, 0, true, 1.0f, 1.0f, 1, { 1.1 }, 512, false, 0x87ef84f05c33f303ull },
    { "tempo 1.25", 44100, 2, 0, 0, true, 1.0f, 1.0f, 1, { 1.25 }, 512, false, 0x41b0ac83b89a7a17ull },
    { "+2 semitones", 44100, 2, 0, 0, true, 1.122462f, 1.0f, 1, { 1.0 }, 512, false, 0x61cc1d86715df446ull },
    { "-2 semitones", 44100, 2, 0, 0, true, 0.8908987f, 1.0f, 1, { 1.0 }, 512, false, 0xd9fe4e246ec5dd4full },
    { "+0.5 semitone", 44100, 2, 0, 0, true, 1.0293022f, 1.0f, 1, { 1.0 }, 512, false, 0x8e1cdfc5ed7af00ull },
    { "mono, large stretch", 44100, 1, 0, 0, false, 1.0f, 1.0f, 1, { 0.38 }, 700, false, 0xfffef1f7a2cf2d16ull },
    { "three channels, limited transpose", 48000, 3, 0, 0, true, 0.8f, 0.5f, 1, { 1.05 }, 256, true, 0xe5eabb7b6010d209ull },
    { "22.05 kHz, tempo and pitch, primed", 22050, 2, 0, 0, true, 1.3f, 1.0f, 1, { 0.7 }, 333, true, 0xf2ca5a8ea41ff757ull },
    { "radix-5 transform", 44100, 2, 2500, 625, false, 0.95f, 1.0f, 1, { 1.5 }, 512, false, 0xe600fbe367702b6aull },
    { "pause and resume", 44100, 2, 0, 0, true, 1.0f, 1.0f, 3, { 1.0, 0.0, 1.2 }, 512, false, 0xe139ad990baaaf6full },
    { "pause and resume, transposed", 44100, 4, 0, 0, false, 1.2f, 1.0f, 3, { 0.9, 0.0, 1.0 }, 1024, true, 0xdc4eb4d7df53e22aull },
};
} // namespace

// A mismatch doesn't stop the loop, so one run names every case that changed and prints its new
// digest beside the expected one.
TEST (SpectralStretcherOutput, StaysTheSameSampleForSample)
{
    for (const auto& c : cases)
        EXPECT_EQ (run (c), c.expected) << c.name;
}
