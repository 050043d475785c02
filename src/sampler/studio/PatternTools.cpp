/*
 * Edits a bank's step pattern in place and finds pads that are still free. Quantise, shift and
 * reverse hand rebuild a function that maps each old step to its new one, with fold turning a
 * fractional position into a step and a nudge; the other tools write to the steps directly.
 * Velocity, lock and knob locks lie in three parallel arrays that must change together, and a
 * velocity of 0 means that the step has no hit.
 */
#include "sampler/studio/PatternTools.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tunelark::sampler
{
namespace
{
    // Nudges count in these ticks. They are held to -11..11, just under half a step, so a hit
    // stays nearest to its own step.
    constexpr int ticksPerStep = 24;

    struct Step
    {
        std::uint8_t velocity = 0;
        StepLock lock;
        std::array<std::uint8_t, 8> knobs;
    };

    std::array<std::uint8_t, 8> noKnobs()
    {
        std::array<std::uint8_t, 8> knobs;
        knobs.fill (Bank::knobUnlocked);
        return knobs;
    }

    void clearStep (Bank& bank, int pad, int step)
    {
        bank.steps[(size_t) pad][(size_t) step] = 0;
        bank.locks[(size_t) pad][(size_t) step] = StepLock{};
        bank.knobLocks[(size_t) pad][(size_t) step] = noKnobs();
    }

    // A position in steps folded into the pattern: the step it lands on and
    // what is left over as a nudge.
    struct Folded
    {
        int step;
        int nudge;
    };

    Folded fold (double position, int length)
    {
        const int m = length < 2 ? 1 : length;
        // fmod keeps the sign of the position, so -1 in a 16 step pattern needs the length added
        // to become 15.
        double e = std::fmod (position, (double) m);
        if (e < 0)
            e += m;
        const auto t = (long long) std::round (e * ticksPerStep);
        // The nearest step, halves going up. Example: 15.6 of 16 steps is tick 374, which gives
        // step 16, folded to step 0 with a nudge of -10. An exact half such as 4.5 would need -12
        // on step 5 and is held to -11.
        const long long whole = (t + ticksPerStep / 2) / ticksPerStep;
        return { (int) (whole % m), (int) std::clamp<long long> (t - ticksPerStep * whole, -11, 11) };
    }

    // Quantise, shift and reverse: every pad of the mask is rebuilt from its
    // own steps, the louder of two that land together winning.
    template <typename Destination>
    void rebuild (Bank& bank, int length, std::uint16_t pads, Destination destination)
    {
        for (int p = 0; p < Bank::numPads; ++p)
        {
            if ((pads & (1u << p)) == 0)
                continue;
            // Only the first length entries are filled, and the loop that places the hits reads no
            // further.
            std::array<Step, Bank::maxSteps> copy;
            for (int s = 0; s < length; ++s)
                copy[(size_t) s] = { bank.steps[(size_t) p][(size_t) s], bank.locks[(size_t) p][(size_t) s],
                                     bank.knobLocks[(size_t) p][(size_t) s] };
            // The whole pad is cleared from the copy's originals on, including anything it held
            // past the pattern's length.
            for (int s = 0; s < Bank::maxSteps; ++s)
                clearStep (bank, p, s);

            for (int s = 0; s < length; ++s)
            {
                const auto& from = copy[(size_t) s];
                if (from.velocity == 0)
                    continue;
                // A copy, because destination may rewrite its nudge; shift leaves the nudge alone.
                auto lock = from.lock;
                const int d = destination (s, lock);
                // Strictly louder, so of two equal hits the one from the earlier step stays. The
                // hit's locks go with it and are never mixed with the other's.
                if (bank.steps[(size_t) p][(size_t) d] < from.velocity)
                {
                    bank.steps[(size_t) p][(size_t) d] = from.velocity;
                    bank.locks[(size_t) p][(size_t) d] = lock;
                    bank.knobLocks[(size_t) p][(size_t) d] = from.knobs;
                }
            }
        }
    }

    // Grid spacings in steps. The last two are triplets: three hits in the room of four steps, or
    // of two.
    double quantiseGrid (int index)
    {
        static constexpr double grids[] = { 4.0, 2.0, 1.0, 0.5, 4.0 / 3.0, 2.0 / 3.0 };
        return grids[std::clamp (index, 0, 5)];
    }

    // SplitMix64's output function.
    std::uint64_t mix (std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
} // namespace

int findEmptyPad (const std::vector<Bank>& banks, int bank, int pad)
{
    if (bank < 0 || bank >= (int) banks.size())
        return -1;
    const auto& pads = banks[(size_t) bank].pads;
    for (int i = 1; i <= 16; ++i)
    {
        // The second modulo brings a negative pad into 0..15. From pad 15 the first one tried is
        // 0.
        const int p = (((pad + i) % 16) + 16) % 16;
        const auto& candidate = pads[(size_t) p];
        if (candidate.sample.isEmpty() && !candidate.instrument.has_value())
            return p;
    }
    return -1;
}

juce::String patternToolName (int tool)
{
    static const char* const names[] = { "quantise", "shift", "double", "halve", "reverse", "humanise", "transpose" };
    return tool >= 0 && tool < toolCount ? juce::String (names[tool]) : juce::String();
}

juce::String runPatternTool (Bank& bank, int bankIndex, int tool, int argument, std::uint16_t pads)
{
    // Held in range for the loops below; bank.length itself is written only by double and halve.
    const int length = std::clamp (bank.length, 1, Bank::maxSteps);

    switch (tool)
    {
        case toolQuantise:
        {
            const double grid = quantiseGrid (argument);
            rebuild (bank, length, pads,
                     [&] (int s, StepLock& lock)
                     {
                         const double position = s + lock.nudge / (double) ticksPerStep;
                         // On a grid of 4 in 16 steps, step 15 rounds to 16 and wraps to step 0.
                         // On the 4/3 triplet grid, step 1 goes to 1.333, which is step 1 with a
                         // nudge of 8.
                         const auto folded = fold (grid * std::round (position / grid), length);
                         lock.nudge = folded.nudge;
                         return folded.step;
                     });
            break;
        }
        case toolShift:
        {
            const int by = std::clamp (argument, -16, 16);
            // Adding length keeps the index positive: step 1 shifted by -3 in 16 steps lands on
            // 14.
            rebuild (bank, length, pads, [&] (int s, StepLock&) { return ((by + s) % length + length) % length; });
            break;
        }
        case toolReverse:
            rebuild (bank, length, pads,
                     [&] (int s, StepLock& lock)
                     {
                         // Mirroring also flips the nudge: step 2 with nudge 5 in 16 steps becomes
                         // step 13 with nudge -5.
                         const auto folded = fold ((length - 1) - (s + lock.nudge / (double) ticksPerStep), length);
                         lock.nudge = folded.nudge;
                         return folded.step;
                     });
            break;

        case toolDouble:
            if (length > 32)
                return "Only 16 and 32 step patterns double (64 steps at most).";
            for (int p = 0; p < Bank::numPads; ++p)
                for (int s = 0; s < length; ++s)
                {
                    const auto velocity = bank.steps[(size_t) p][(size_t) s];
                    const int to = s + length;
                    bank.steps[(size_t) p][(size_t) to] = velocity;
                    // A step without a hit may still hold locks; its copy gets defaults instead.
                    bank.locks[(size_t) p][(size_t) to] = velocity != 0 ? bank.locks[(size_t) p][(size_t) s] : StepLock{};
                    bank.knobLocks[(size_t) p][(size_t) to] = velocity != 0 ? bank.knobLocks[(size_t) p][(size_t) s] : noKnobs();
                }
            bank.length = 2 * length;
            break;

        case toolHalve:
            if (length % 32 != 0)
                return "Only 32 and 64 step patterns halve.";
            // Clears to the end of the storage, not just to the old length, so no hit is left
            // behind the shorter pattern.
            for (int p = 0; p < Bank::numPads; ++p)
                for (int s = length / 2; s < Bank::maxSteps; ++s)
                    clearStep (bank, p, s);
            bank.length = length / 2;
            break;

        case toolHumanise:
        {
            const int d = std::clamp (argument, 1, 30);
            // About a third of the velocity range: 10 gives 3 ticks and 30 gives 10. Below 3 it is
            // 0, which is why the nudge is skipped there.
            const int spread = (d * 86) / 256;
            // The numbers depend only on the argument, bank, step and pad, so equal patterns come
            // out equal. A second run adds the same offsets again.
            const std::uint32_t seed = (std::uint32_t) argument ^ (std::uint32_t) (bankIndex * 131) ^ 0x5EEDu;
            const std::uint64_t S = (std::uint64_t) seed << 32;
            for (int p = 0; p < Bank::numPads; ++p)
            {
                if ((pads & (1u << p)) == 0)
                    continue;
                for (int s = 0; s < length; ++s)
                {
                    auto& velocity = bank.steps[(size_t) p][(size_t) s];
                    if (velocity == 0)
                        continue;
                    const std::uint64_t E = (std::uint64_t) s * 65536u;
                    auto& lock = bank.locks[(size_t) p][(size_t) s];
                    if (d >= 3)
                    {
                        // The pad isn't part of this number, so all pads hit on a step get the
                        // same offset and stay together. With a spread of 3 the remainder of 7
                        // gives -3..3.
                        const auto offset = (int) (mix ((S ^ E) + 0x9E3779B97F4A7FFDULL) % (std::uint64_t) (2 * spread + 1)) - spread;
                        lock.nudge = std::clamp (lock.nudge + offset, -11, 11);
                    }
                    const auto change =
                        (int) (mix ((S ^ (E + (std::uint64_t) p + 1)) + 0x9E3779B97F4A7C15ULL) % (std::uint64_t) (2 * d + 1)) - d;
                    // The lower bound is 1 because 0 would delete the hit.
                    velocity = (std::uint8_t) std::clamp (velocity + change, 1, 127);
                }
            }
            break;
        }
        case toolTranspose:
            for (int p = 0; p < Bank::numPads; ++p)
            {
                if ((pads & (1u << p)) == 0)
                    continue;
                for (int s = 0; s < length; ++s)
                    if (bank.steps[(size_t) p][(size_t) s] != 0)
                    {
                        auto& pitch = bank.locks[(size_t) p][(size_t) s].pitch;
                        // Added as long long so that a huge argument can't overflow. The limit
                        // loses information: 10 raised by 5 stops at 12, and lowering by 5 then
                        // gives 7.
                        pitch = (int) std::clamp ((long long) pitch + argument, -12LL, 12LL);
                    }
            }
            break;

        // An unknown tool changes nothing and returns the same empty string as success.
        default: break;
    }
    return {};
}
} // namespace tunelark::sampler
