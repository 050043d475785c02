// Loudness metering cost and agreement: an hour of stereo music-like audio at
// 44.1 kHz measured by our LoudnessMeter and by libebur128 (integrated mode)
// on the same blocks in the same run. Prints each one's time, their ratio and
// both readings (ours uses its own K-weighting design, so it reads a little
// lower than the standard's table on most music).

#include "Bench.h"
#include "mix/LoudnessMeter.h"

#include <ebur128.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 44100;
constexpr int block = 32768;

// One block of something like music: a moving chord, a kick every half
// second, noise hats, and a slow swell so the gates have work to do.
void makeBlock (long long start, std::vector<float>& left, std::vector<float>& right, std::mt19937& random)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double chord[] = { 220.0, 277.18, 329.63, 440.0 };
    for (int i = 0; i < block; ++i)
    {
        const double t = (double) (start + i) / sampleRate;
        const double swell = 0.55 + 0.45 * std::sin (2 * M_PI * t / 97.0);
        double l = 0, r = 0;
        for (int k = 0; k < 4; ++k)
        {
            l += 0.05 * std::sin (2 * M_PI * chord[k] * t);
            r += 0.05 * std::sin (2 * M_PI * chord[k] * 1.003 * t + k);
        }
        const double beat = std::fmod (t, 0.5);
        const double kick = 0.45 * std::exp (-beat * 18) * std::sin (2 * M_PI * (50 + 80 * std::exp (-beat * 30)) * beat);
        const double hat = 0.06 * std::exp (-std::fmod (t + 0.25, 0.5) * 60) * noise (random);
        left[(size_t) i] = (float) (swell * (l + kick + hat));
        right[(size_t) i] = (float) (swell * (r + kick + 0.8 * hat));
    }
}

double since (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main()
{
    const long long frames = (long long) (3600 * sampleRate);
    LoudnessMeter meter (sampleRate);
    auto* peer = ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_I);

    std::vector<float> left (block), right (block), interleaved ((size_t) block * 2);
    std::mt19937 random (5);
    double oursSeconds = 0, peerSeconds = 0;
    for (long long at = 0; at < frames; at += block)
    {
        makeBlock (at, left, right, random);
        for (int i = 0; i < block; ++i)
        {
            interleaved[(size_t) i * 2] = left[(size_t) i];
            interleaved[(size_t) i * 2 + 1] = right[(size_t) i];
        }
        const int n = (int) std::min<long long> (block, frames - at);
        const float* channels[2] = { left.data(), right.data() };

        auto start = std::chrono::steady_clock::now();
        meter.process (channels, n);
        oursSeconds += since (start);

        start = std::chrono::steady_clock::now();
        ebur128_add_frames_float (peer, interleaved.data(), (size_t) n);
        peerSeconds += since (start);
    }

    auto start = std::chrono::steady_clock::now();
    const double ours = meter.integratedLoudness();
    const double oursGate = since (start);
    double reference = 0;
    start = std::chrono::steady_clock::now();
    ebur128_loudness_global (peer, &reference);
    const double peerGate = since (start);
    ebur128_destroy (&peer);

    bench::report ("one hour, LoudnessMeter::process", oursSeconds * 1000, "ms");
    bench::report ("one hour, LoudnessMeter::integratedLoudness", oursGate * 1000, "ms");
    bench::report ("one hour, libebur128 add frames", peerSeconds * 1000, "ms");
    bench::report ("one hour, libebur128 loudness", peerGate * 1000, "ms");
    bench::report ("time ratio ours / libebur128", (oursSeconds + oursGate) / (peerSeconds + peerGate), "x");
    bench::report ("real-time factor of LoudnessMeter", 3600 / (oursSeconds + oursGate), "x");
    bench::report ("integrated loudness, LoudnessMeter", ours, "LUFS");
    bench::report ("integrated loudness, libebur128", reference, "LUFS");
    bench::report ("difference", ours - reference, "LU");
    bench::report ("sample peak, LoudnessMeter", meter.samplePeak(), "");
    return 0;
}
