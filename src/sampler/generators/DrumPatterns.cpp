/*
 * Stores the step patterns of eight drum styles and writes a chosen one into a bank. drums() gives
 * the pads roles, finds the style's line for each role and walks the steps, deciding on hits,
 * ghost notes, fills and rolls from density, complexity and random draws. All draws come from the
 * run's one generator, and many are made only when an earlier test passes, so adding, dropping or
 * reordering a test shifts the results of the steps and pads after it.
 */
#include "sampler/generators/DrumPatterns.h"

#include "sampler/generators/GeneratorModes.h"

namespace tunelark::sampler
{
const PatternStyle& patternStyle (int style)
{
    // Lines are looked up by role, so their order within a style is free, but the order of the
    // styles is the index callers pass in.
    static const std::array<PatternStyle, 8> styles{ {
        { { { { roleKick, "x000000x00x00300", 118 },
              { roleSnare, "0000x0000000x000", 112 },
              { roleClap, "0000x0000000x000", 90 },
              { roleHat, "x0x0x0x0x0x0x0x0", 92 },
              { roleOpenHat, "0000000000000030", 80 },
              { rolePerc, "0000003000000030", 80 } } },
          false },
        { { { { roleKick, "x000x000x000x000", 120 },
              { roleSnare, "0000x0000000x000", 96 },
              { roleClap, "0000x0000000x000", 108 },
              { roleHat, "5050505050505050", 78 },
              { roleOpenHat, "00x000x000x000x0", 96 },
              { rolePerc, "0003000300030030", 82 } } },
          false },
        { { { { roleKick, "x000000x00x00030", 120 },
              { roleSnare, "00000000x0000000", 116 },
              { roleClap, "00000000x0000000", 100 },
              { roleHat, "xxxxxxxxxxxxxxxx", 86 },
              { roleOpenHat, "0000000000000300", 80 },
              { rolePerc, "0000000000300000", 80 } } },
          true },
        { { { { roleKick, "x00000x000x00300", 120 },
              { roleSnare, "000000x00000000x", 114 },
              { roleClap, "000000x000000000", 96 },
              { roleHat, "x00x00x0x00x00x0", 88 },
              { roleOpenHat, "0000000000000000", 80 },
              { rolePerc, "0030000000300000", 80 } } },
          true },
        { { { { roleKick, "x000000000x00000", 120 },
              { roleSnare, "0000x0000000x000", 118 },
              { roleClap, "0000x00000000000", 90 },
              { roleHat, "x0x0x0x0x0x0x0x0", 86 },
              { roleOpenHat, "0000000300000000", 82 },
              { rolePerc, "0000000000000030", 80 } } },
          false },
        { { { { roleKick, "x0000000x0300000", 104 },
              { roleSnare, "0000x0000000x000", 96 },
              { roleClap, "0000000000000000", 80 },
              { roleHat, "x0x0x0x0x0x0x0x0", 74 },
              { roleOpenHat, "0000000000000030", 70 },
              { rolePerc, "0000000300000000", 70 } } },
          false },
        { { { { roleKick, "x000x000x000x000", 118 },
              { roleSnare, "000x00x0000x00x0", 108 },
              { roleClap, "000x00x0000x00x0", 92 },
              { roleHat, "x0x0x0x0x0x0x0x0", 84 },
              { roleOpenHat, "0000000000000000", 80 },
              { rolePerc, "0030003000300030", 80 } } },
          false },
        { { { { roleKick, "x00000x000x00000", 116 },
              { roleSnare, "0000000x0000x000", 100 },
              { roleClap, "0000x0000000x000", 96 },
              { roleHat, "x0xxx0xxx0xxx0xx", 80 },
              { roleOpenHat, "0000000000000000", 80 },
              { rolePerc, "00x00x0000x00x00", 90 } } },
          false },
    } };
    return styles[(size_t) (style >= 0 && style < 8 ? style : 0)];
}

namespace gen
{
    namespace
    {
        // The pointer leads into the style it was given, so that style has to outlive it; the
        // static table does. The result is null when no line has the role, as with roleNone.
        const PatternLine* lineFor (const PatternStyle& style, DrumRole role)
        {
            for (const auto& line : style.lines)
                if (line.role == role)
                    return &line;
            return nullptr;
        }
    } // namespace

    // Pads are filled one after another, and pads sharing a role each make their own draws from
    // the same line, so their rows can differ.
    void drums (Run& run)
    {
        const auto& o = run.options;
        auto& bank = run.bank();
        auto& random = run.random;
        const auto roles = assignDrumRoles (bank, o.roles);
        const auto& style = patternStyle (o.style);
        const auto length = run.length();

        // Fills need both a complexity of at least 0.5 and a bank of 32 steps or more.
        const bool fills = o.complexity >= 0.5 && bank.length >= 32;
        // Scales the digits: at density 0.5 the factor is 1.0 and a "3" is compared as 0.3; at
        // density 0 it counts as 0.12, at density 1 as 0.48.
        const double digitFactor = 1.2 * o.density + 0.4;
        const double extraChance = 0.18 * o.complexity * o.density;
        const double ghostChance = 0.22 * o.complexity;
        const double rollChance = 0.5 * o.complexity;

        int rows = 0;
        for (int p = 0; p < 16; ++p)
        {
            const auto r = roles[(size_t) p];
            const auto* line = lineFor (style, r);
            // This test precedes clearRow, so a pad without a role or line is left alone and not
            // counted.
            if (!run.usable (p) || r == roleNone || line == nullptr)
                continue;
            clearRow (bank, p);
            ++rows;

            auto& steps = bank.steps[(size_t) p];
            auto& locks = bank.locks[(size_t) p];
            for (int s = 0; s < length; ++s)
            {
                // The pattern is one bar long and repeats: step 20 reads character 4.
                const auto ch = line->pattern[s % 16];
                const bool odd = (s & 1) != 0;
                bool hit = false;
                if (ch == 'x')
                    hit = !(r == roleHat && o.density < 0.25) || s % 4 == 0;
                else if (ch >= '1' && ch <= '9')
                    hit = (double) (ch - '0') / 10.0 * digitFactor > random.uniform();
                // Kick and perc may gain hits between the written ones, on odd steps only. With
                // density and complexity both at 0.5 the chance is 0.045.
                if (!hit && (r == roleKick || r == rolePerc) && odd)
                    hit = extraChance > random.uniform();

                int v = line->velocity;
                bool fill = false;
                if (r == roleHat || r == roleOpenHat)
                {
                    if (!hit)
                        continue;
                    // Accents the beat and softens the odd steps: a base of 92 becomes 104 on step
                    // 0, 92 on step 2 and 78 on steps 1 and 3.
                    v += s % 4 == 0 ? 12 : (odd ? -14 : 0);
                }
                else
                {
                    // In the last four steps snare and clap sound on every step, whether or not
                    // the pattern has a hit there.
                    const bool inFill = fills && s >= bank.length - 4 && (r == roleSnare || r == roleClap);
                    // Odd snare steps without a hit may become quiet ghost notes. Inside a fill
                    // the ghost draw still takes place, and a success leaves the lock chance of 70
                    // on a step that gets the fill's velocity.
                    if (r == roleSnare && odd && !hit)
                    {
                        if (ghostChance > random.uniform())
                        {
                            locks[(size_t) s].chance = 70;
                            // Drawn before the fill test, so a ghost uses up the same draws
                            // whether or not its value is needed.
                            const auto g = random.next();
                            if (inFill)
                                fill = true;
                            else
                                v = 34 + (int) (g % 18);
                        }
                        else if (inFill)
                            fill = true;
                        else
                            continue;
                    }
                    else if (inFill)
                        fill = true;
                    else if (!hit)
                        continue;
                }

                if (fill)
                {
                    if (r == roleSnare && o.complexity >= 0.75)
                        locks[(size_t) s].ratchet = 2;
                    // The fill climbs towards the end: in a bank of 32, steps 28 to 31 get 70, 84,
                    // 98 and 112 in place of the line's velocity.
                    v = 126 - 14 * (bank.length - s);
                }

                // Steps without a hit have left the loop by now, so the locks set below only land
                // on steps that sound.
                steps[(size_t) s] = velocityByte (v + (int) random.below (9) - 4);

                // Rolls fall on the last sixteenth of a beat, in styles that allow them; the
                // chance reaches 0.5 at full complexity.
                if (r == roleHat && s % 4 == 3 && style.rolls && rollChance > random.uniform())
                    locks[(size_t) s].ratchet = random.uniform() < 0.3 ? 3 : 2;
                // Independent of the roll above: step 3 can receive both a ratchet and a chance.
                if (r == roleHat && odd && o.complexity > 0.6 && random.uniform() < 0.25)
                    locks[(size_t) s].chance = 80;
            }
        }

        run.result.message = drumStyleName (o.style) + ", " + juce::String (bank.length) + " steps, " + juce::String (rows) +
                             (rows == 1 ? " sound" : " sounds");
        // A run that filled no pad is marked as refused, although the message is still set.
        run.refused = rows == 0;
    }
} // namespace gen
} // namespace tunelark::sampler
