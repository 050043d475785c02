// The pad engine's audio callback under a heavy kit: 32 voices (16 looping
// samples through 16 pad racks, 16 instrument notes), reverb, phaser and
// stutter in the bus slots, glue, limiter and the XY effect engaged. Mean and
// worst CPU time of a 512-frame callback at 44.1 and 48 kHz, their share of
// the callback's real-time budget (with the 99th percentile, since a loaded
// machine makes the single worst callback jumpy), and at 44.1 kHz beside the
// goal of at most 12 % mean and 20 % worst.

#include "Bench.h"
#include "sampler/engine/PadEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

using tunelark::sampler::PadEngine;

namespace
{
// Runs a 32-pad kit through PadEngine at two sample rates and reports voices sounding and CPU time
// per callback. run builds the engine, applies the mix from heavyMix, loads the pads, then
// alternates untimed upkeep (retriggering, clearing the buffer) with one timed getNextAudioBlock.
// Time comes from the calling thread's CPU clock, so moments when the scheduler runs something
// else are not counted, nor is work done on other threads. The callback and the upkeep share one
// thread, and the position the engine reads advances between callbacks.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

PadEngine::MixSnapshot heavyMix()
{
    PadEngine::MixSnapshot mix;
    // Rows are buses and columns are chain slots. Each bus has the same three kinds, in an order
    // that differs between the first three; the fourth repeats the first.
    const int kinds[4][3] = { { 10, 5, 8 }, { 5, 8, 10 }, { 8, 10, 5 }, { 10, 5, 8 } };
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 3; ++k)
        {
            auto& fx = mix.buses[(size_t) l].chain[(size_t) k];
            fx.kind = kinds[l][k];
            fx.amount = fx.kind == 8 ? 0.8 : 0.5;
            fx.tone = 0.5;
            fx.mix = 0.7;
        }
    mix.master.glue = true;
    mix.master.limiter = true;
    for (int slot = 0; slot < 32; ++slot)
    {
        auto& p = mix.pads[(size_t) slot];
        // Eight pads land on each of the four buses, and the filter cycles through 1 to 3: slot 31
        // gets bus 3 and filter 2.
        p.bus = slot % 4;
        p.filter = 1 + slot % 3;
        p.eqLow = 2;
        p.eqHigh = -2;
        if (slot < 16)
        {
            for (auto& s : p.fxRack.slots)
                s.on = true;
            // The link is recorded in both directions, the pad naming its rack and the rack its
            // owner, so the two assignments must change together.
            p.rack = slot;
            mix.rackOwner[(size_t) slot] = slot;
        }
    }
    return mix;
}

// Both values are percentages of the callback's time budget, not seconds.
struct Shares
{
    double mean = 0, worst = 0;
};

Shares run (double rate)
{
    // The engine's first callback captures this by reference, so it is declared before the engine
    // and outlives it.
    std::int64_t position = 0;
    auto engine = std::make_unique<PadEngine> ([&] { return position; }, [] { return true; });
    engine->prepareToPlay (512, rate);
    engine->setMix (heavyMix());
    engine->xyActive = true;
    engine->xyX = 0.3f;
    engine->xyY = 0.7f;
    for (int slot = 0; slot < 16; ++slot)
    {
        auto s = std::make_unique<PadEngine::Sample>();
        s->audio.setSize (2, (int) rate);
        // The frequency rises with the slot and the second channel is one radian ahead, so neither
        // pads nor channels are copies of one another.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) rate; ++i)
                s->audio.setSample (ch, i, 0.2f * (float) std::sin (i * 0.013 * (slot + 1) + ch));
        // This stays at 44100 in the 48 kHz run too, where the 48000 frames therefore stand for
        // about 1.09 s.
        s->sampleRate = 44100;
        s->mode = 2;
        // Pitches run from -2 (slot 0) to 2 (slot 4) and repeat.
        s->pitch = slot % 5 - 2;
        engine->setSample (slot, std::move (s));
    }
    for (int slot = 16; slot < 32; ++slot)
    {
        auto s = std::make_unique<PadEngine::Sample>();
        s->instrument = true;
        s->engine = 1 + (slot - 16) % 4; // Poly, FM, Wave and Mallet
        s->sampleRate = rate;
        engine->setSample (slot, std::move (s));
    }
    juce::AudioBuffer<float> out (2, 512);
    // 3000 callbacks are about 35 s of audio at 44.1 kHz; the 100 before them run normally but
    // stay out of the figures.
    const int callbacks = 3000, warmUp = 100;
    double total = 0, worst = 0;
    int measured = 0, leastVoices = 32, meanVoices = 0;
    std::vector<double> times;
    times.reserve ((size_t) callbacks);
    for (int c = 0; c < callbacks + warmUp; ++c)
    {
        // Keep every voice busy: the loops run for ever, a note that ended is played again.
        if (c % 8 == 0)
        {
            // Slots found in voiceSlots are marked and the rest triggered, so the first pass
            // starts the kit. The range test keeps idle (negative) entries from indexing the
            // array. At 44.1 kHz the check comes about every 93 ms, so a note may be silent that
            // long before it returns.
            std::array<bool, 32> sounding{};
            for (const auto& v : engine->voiceSlots)
                if (v.load() >= 0 && v.load() < 32)
                    sounding[(size_t) v.load()] = true;
            for (int slot = 0; slot < 32; ++slot)
                if (!sounding[(size_t) slot])
                    engine->trigger (slot, 0.9f, slot % 12);
        }
        // Cleared before the clock is read, so the cost is not charged to the callback.
        out.clear();
        const double t0 = threadCpuSeconds();
        engine->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        const double t = threadCpuSeconds() - t0;
        // Advances before the warm-up test, so the engine's position moves on in warm-up callbacks
        // too.
        position += 512;
        if (c < warmUp)
            continue;
        total += t;
        worst = std::max (worst, t);
        times.push_back (t);
        ++measured;
        int voices = 0;
        for (const auto& v : engine->voiceSlots)
            voices += v.load() >= 0 ? 1 : 0;
        // Counted after the timed call; these figures show whether the load really stayed near 32
        // voices.
        leastVoices = std::min (leastVoices, voices);
        meanVoices += voices;
    }
    const double budget = 512.0 / rate;
    const auto label = juce::String (rate / 1000.0, 1) + " kHz";
    bench::report ((label + ", voices sounding, fewest").toRawUTF8(), leastVoices, "voices");
    bench::report ((label + ", voices sounding, mean").toRawUTF8(), (double) meanVoices / measured, "voices");
    bench::report ((label + ", mean CPU per 512-frame callback").toRawUTF8(), total / measured * 1000.0, "ms");
    bench::report ((label + ", worst CPU per 512-frame callback").toRawUTF8(), worst * 1000.0, "ms");
    bench::report ((label + ", mean share of the " + juce::String (budget * 1000.0, 1) + " ms budget").toRawUTF8(),
                   total / measured / budget * 100.0, "%");
    bench::report ((label + ", worst share of the budget").toRawUTF8(), worst / budget * 100.0, "%");
    std::sort (times.begin(), times.end());
    // With 3000 sorted times the index is 2970, leaving 29 slower callbacks above it.
    bench::report ((label + ", 99th percentile share of the budget").toRawUTF8(), times[times.size() * 99 / 100] / budget * 100.0, "%");
    return { total / measured / budget * 100.0, worst / budget * 100.0 };
}
} // namespace

int main()
{
    const auto heavy = run (44100);
    // The result is dropped because run prints its own figures; only 44.1 kHz is set beside the
    // goal.
    run (48000);
    bench::report ("heavy kit at 44.1 kHz, mean share (goal at most 12 %)", heavy.mean, "%");
    bench::report ("heavy kit at 44.1 kHz, worst share (goal at most 20 %)", heavy.worst, "%");
    return 0;
}
