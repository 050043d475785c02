// Time-stretch cost: CPU per second of stereo audio through our stretcher as
// a deck runs it (512-frame chunks, spread processing, 44.1 kHz) and through
// Rubber Band's R2 (faster) and R3 (finer) engines in real-time mode, on the
// same input in the same run: tempo 0.9, 1.1 and 1.25 at the original pitch,
// and +-2 and +0.5 semitones at the original tempo. Also prints how each keeps a 440 Hz
// sine's pitch and level at those settings.

#include "Bench.h"
#include "engine/SpectralStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 44100;
constexpr int chunk = 512;

using Channels = std::vector<std::vector<float>>;

// Twenty seconds of something like music: a slowly moving chord, a kick every
// half second, off-beat noise hats, a little stereo width.
Channels makeMusic (double seconds)
{
    const int frames = (int) (seconds * sampleRate);
    Channels out (2, std::vector<float> ((size_t) frames));
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double chord[] = { 220.0, 277.18, 329.63, 440.0, 554.37 };
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        double left = 0, right = 0;
        for (int k = 0; k < 5; ++k)
        {
            // Each note swells slowly between 0.03 and 0.09, at 0.2 Hz for the first and 0.4 Hz
            // for the last, so the spectrum keeps changing.
            const double amp = 0.06 * (1 + 0.5 * std::sin (2 * M_PI * (0.2 + 0.05 * k) * t));
            left += amp * std::sin (2 * M_PI * chord[k] * t);
            // The right channel is about 3.5 cents sharp and starts k radians ahead, so the two
            // channels are never plain copies.
            right += amp * std::sin (2 * M_PI * chord[k] * 1.002 * t + k);
        }
        const double beat = std::fmod (t, 0.5);
        // beat restarts at zero every half second, where the sine is zero too, so the kick starts
        // without a jump. Its pitch starts at 130 Hz and settles towards 50 Hz.
        const double kick = 0.5 * std::exp (-beat * 18) * std::sin (2 * M_PI * (50 + 80 * std::exp (-beat * 30)) * beat);
        // The quarter-second shift puts the hats at 0.25 s, 0.75 s and so on, between the kicks.
        const double offBeat = std::fmod (t + 0.25, 0.5);
        const double hat = 0.08 * std::exp (-offBeat * 60) * noise (random);
        out[0][(size_t) i] = (float) (left + kick + hat);
        out[1][(size_t) i] = (float) (right + kick + 0.8 * hat);
    }
    return out;
}

Channels makeSine (double seconds)
{
    const int frames = (int) (seconds * sampleRate);
    Channels out (2, std::vector<float> ((size_t) frames));
    // measureSine takes this 0.5 amplitude as its 0 dB level; change both together.
    for (int i = 0; i < frames; ++i)
        out[0][(size_t) i] = out[1][(size_t) i] = 0.5f * (float) std::sin (2 * M_PI * 440 * i / sampleRate);
    return out;
}

struct Setting
{
    const char* name;
    double tempo; // input frames per output frame
    double semitones;
};

// Our stretcher, fed as the deck feeds it.
Channels runOurs (const Channels& input, const Setting& setting)
{
    tunelark::SpectralStretcher stretcher;
    stretcher.configure (2, tunelark::SpectralStretcher::blockSamplesFor (sampleRate),
                         tunelark::SpectralStretcher::intervalSamplesFor (sampleRate), true);
    // Twelve semitones double the frequency: +2 gives a factor of about 1.122, and 0 gives exactly
    // 1.
    stretcher.setFrequencyFactor ((float) std::pow (2.0, setting.semitones / 12));
    const size_t total = input[0].size();
    Channels out (2);
    std::vector<float> block[2] = { std::vector<float> (chunk), std::vector<float> (chunk) };
    float* to[2] = { block[0].data(), block[1].data() };
    double carry = 0;
    size_t at = 0;
    for (;;)
    {
        // Each pass makes 512 output frames, but the input they need is rarely whole. At tempo 0.9
        // it is 460.8: the first pass takes 460 and carries 0.8, the second takes 461 and carries
        // 0.6. The carry stays below one frame, so the average tempo is exact.
        const int count = (int) (carry + setting.tempo * chunk);
        // The loop ends when the input can't fill another whole chunk. The few frames left over
        // are not processed.
        if (at + (size_t) count > total)
            break;
        carry += setting.tempo * chunk - count;
        const float* from[2] = { input[0].data() + at, input[1].data() + at };
        stretcher.process (from, count, to, chunk);
        at += (size_t) count;
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), block[c].begin(), block[c].end());
    }
    return out;
}

// Rubber Band in real-time mode, fed the same chunks.
Channels runRubberBand (const Channels& input, const Setting& setting, RubberBand::RubberBandStretcher::Options engine)
{
    using RB = RubberBand::RubberBandStretcher;
    // Rubber Band's time ratio is output over input, the inverse of tempo: 0.9 becomes about 1.11.
    // Building the stretcher is part of the timed run, as it is in runOurs.
    RB stretcher ((size_t) sampleRate, 2, RB::OptionProcessRealTime | engine, 1.0 / setting.tempo, std::pow (2.0, setting.semitones / 12));
    // Has to be set before the first process call, so that buffers are sized for these chunks.
    stretcher.setMaxProcessSize (chunk);
    const size_t total = input[0].size();
    Channels out (2);
    std::vector<float> block[2] = { std::vector<float> (4096), std::vector<float> (4096) };
    float* to[2] = { block[0].data(), block[1].data() };
    for (size_t at = 0; at < total;)
    {
        const size_t count = std::min ((size_t) chunk, total - at);
        const float* from[2] = { input[0].data() + at, input[1].data() + at };
        // The last chunk is flagged as final, which makes the stretcher release the output it
        // still holds back.
        stretcher.process (from, count, at + count == total);
        at += count;
        // One chunk can yield no output or several blocks' worth, so it is drained until nothing
        // is left. available() gives -1 once the final output has been read, which ends the loop
        // as zero does.
        for (int available = stretcher.available(); available > 0; available = stretcher.available())
        {
            // Each read is capped at the 4096 frames the blocks hold; the loop fetches the rest.
            const size_t got = stretcher.retrieve (to, std::min ((size_t) available, block[0].size()));
            for (int c = 0; c < 2; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), block[c].begin(), block[c].begin() + (long) got);
        }
    }
    return out;
}

// Pitch (from rising zero crossings) and level of the middle of a stretched sine.
void measureSine (const Channels& out, double expectedHz, double& centsOff, double& levelDb)
{
    const auto& x = out[0];
    // Only the middle half counts, which leaves out the start-up delay and the fade at the end.
    const size_t from = x.size() / 4, to = x.size() * 3 / 4;
    double first = -1, last = -1, sum = 0;
    int crossings = 0;
    for (size_t i = from; i < to; ++i)
    {
        sum += (double) x[i] * x[i];
        // The first sample of the window has no predecessor in it. A sample of exactly zero counts
        // once, as the end of a crossing.
        if (i > from && x[i - 1] < 0 && x[i] >= 0)
        {
            // A straight line between the two samples places the crossing: -0.01 followed by 0.03
            // puts it a quarter of a sample after the first.
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // n crossings span n - 1 periods. With fewer than two there is no period to measure, and the
    // pitch error becomes the 1e9 marker instead of a division by zero.
    const double hz = crossings < 2 ? 0 : (crossings - 1) * sampleRate / (last - first);
    // For scale, 441 Hz where 440 is expected reads as +3.93 cents.
    centsOff = hz > 0 ? 1200 * std::log2 (hz / expectedHz) : 1e9;
    // Compares the RMS with that of the 0.5 input sine, about 0.354; half the amplitude reads as
    // -6.02 dB.
    levelDb = 20 * std::log10 (std::sqrt (sum / (double) (to - from)) / (0.5 / std::sqrt (2.0)));
}
} // namespace

int main()
{
    const double seconds = 20;
    const auto music = makeMusic (seconds);
    const auto tone = makeSine (6);
    const Setting settings[] = {
        { "tempo 0.9", 0.9, 0 },
        { "tempo 1.1", 1.1, 0 },
        { "tempo 1.25", 1.25, 0 },
        { "+2 semitones", 1.0, 2 },
        { "-2 semitones", 1.0, -2 },
        { "+0.5 semitone", 1.0, 0.5 },
    };
    using RB = RubberBand::RubberBandStretcher;

    std::printf ("CPU per second of stereo 44.1 kHz audio (best of 3), and a 440 Hz sine's pitch error and level change\n");
    std::printf ("%-14s %10s %10s %10s %9s %9s   %-22s %-22s %-22s\n", "setting", "ours ms/s", "R2 ms/s", "R3 ms/s", "ours/R2", "ours/R3",
                 "sine ours", "sine R2", "sine R3");
    for (const auto& setting : settings)
    {
        // Only the time is kept. The sine is measured in separate runs below, so analysing it
        // costs nothing here.
        const auto ours = bench::measure (3, [&] { runOurs (music, setting); });
        const auto r2 = bench::measure (3, [&] { runRubberBand (music, setting, RB::OptionEngineFaster); });
        const auto r3 = bench::measure (3, [&] { runRubberBand (music, setting, RB::OptionEngineFiner); });

        // Tempo must leave the pitch alone, so only the semitones move the target: +2 expects
        // about 493.9 Hz.
        const double expectedHz = 440 * std::pow (2.0, setting.semitones / 12);
        char sine[3][64];
        const Channels outputs[3] = { runOurs (tone, setting), runRubberBand (tone, setting, RB::OptionEngineFaster),
                                      runRubberBand (tone, setting, RB::OptionEngineFiner) };
        for (int i = 0; i < 3; ++i)
        {
            double centsOff = 0, levelDb = 0;
            measureSine (outputs[i], expectedHz, centsOff, levelDb);
            std::snprintf (sine[i], sizeof (sine[i]), "%+.3f cent %+.2f dB", centsOff, levelDb);
        }

        // The cost is spread over the 20 s of input, whatever the output length: 0.1 CPU seconds
        // reads as 5 ms/s.
        const double perSecond = 1000.0 / seconds;
        std::printf ("%-14s %10.2f %10.2f %10.2f %9.2f %9.2f   %-22s %-22s %-22s\n", setting.name, ours.cpuSeconds * perSecond,
                     r2.cpuSeconds * perSecond, r3.cpuSeconds * perSecond, ours.cpuSeconds / r2.cpuSeconds, ours.cpuSeconds / r3.cpuSeconds,
                     sine[0], sine[1], sine[2]);
    }
    std::printf ("(ms/s: milliseconds of CPU per second of input audio; ours/R2 below 1 means ours is faster)\n");
    return 0;
}
