// The pattern generators: one run of each mode on a 64-step bank of 16
// sounding pads, and the stepping of a 4-bar Rebound capture at 40 BPM (the
// longest there is) with 8 balls. Both run on the message thread, so the
// figure that matters is how long a press of Generate or Capture holds it.

#include "Bench.h"
#include "sampler/generators/PatternGenerator.h"
#include "sampler/generators/Rebound.h"

using namespace tunelark::sampler;

namespace
{
Bank benchBank()
{
    Bank bank;
    bank.length = 64;
    const char* names[] = { "Kick",  "Snare",   "Clap",   "Hat",  "Open Hat", "Perc",  "Tom",   "Ride",
                            "Conga", "Cowbell", "Shaker", "Keys", "Bass",     "Vox 1", "Vox 2", "Vox 3" };
    for (int p = 0; p < 16; ++p)
    {
        bank.pads[(size_t) p].name = names[p];
        bank.pads[(size_t) p].sample = juce::String (names[p]) + ".wav";
        for (int s = p % 3; s < 64; s += 3 + p % 4)
        {
            bank.steps[(size_t) p][(size_t) s] = 100;
            bank.locks[(size_t) p][(size_t) s].pitch = (s * 5 + p) % 13 - 6;
        }
    }
    return bank;
}
} // namespace

int main()
{
    const std::vector<Bank> banks{ benchBank() };
    volatile int sink = 0;
    for (int mode = modeDrums; mode <= modeVocalChops; ++mode)
    {
        GenerateOptions o;
        o.mode = mode;
        o.pad = 11;
        o.complexity = 0.8;
        o.density = 0.7;
        o.voices = 4;
        o.variations = 3;
        o.chops = 16;
        o.pulsePads = 6;
        std::uint32_t seed = 1;
        const auto t = bench::measure (200,
                                       [&]
                                       {
                                           o.seed = seed++;
                                           sink = sink + generate (banks, 0, o).hits;
                                       });
        const auto name = "generate " + generatorModeKey (mode) + " (64 steps, 16 pads)";
        bench::report (name.toRawUTF8(), t.wallSeconds * 1e3, "ms");
    }

    // Four bars at 40 BPM: 24 s of simulation in steps of 1/240 s.
    const int steps = (int) (4 * 4 * 60.0 / 40.0 * 240.0);
    Rebound::Settings settings;
    settings.ballCount = 8;
    settings.zones = 16;
    settings.gravity = 0.5;
    settings.speed = 0.7;
    std::size_t hitCount = 0;
    const auto t = bench::measure (20,
                                   [&]
                                   {
                                       Rebound capture (settings);
                                       std::vector<Rebound::Hit> hits;
                                       hits.reserve (4096);
                                       for (int i = 0; i < steps; ++i)
                                           capture.step (hits);
                                       hitCount = hits.size();
                                   });
    bench::report ("rebound capture (4 bars at 40 BPM, 8 balls)", t.wallSeconds * 1e3, "ms");
    bench::report ("rebound capture hits", (double) hitCount, "hits");
    return sink == -1 ? 1 : 0;
}
