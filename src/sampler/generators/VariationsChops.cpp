/*
 * Reworks material the bank already has: one mode makes changed copies of the whole pattern, the
 * other scatters hits over the pads that have a sound. The copies go to the result's variations
 * and leave its bank as it was, while the chops are written into the bank itself. Both pass over
 * locked and silent pads, and both draw from the run's single stream, so the order of the draws is
 * part of the result.
 */
#include "sampler/generators/GeneratorModes.h"

namespace tunelark::sampler::gen
{
void variations (Run& run)
{
    const auto& o = run.options;
    auto& random = run.random;
    const int copies = std::clamp (o.variations, 1, 3);
    const double a = std::clamp (o.amount, 0.0, 1.0);
    const double removal = 0.22 * a;
    // Unlike the other chances, this one doesn't start at zero: even with amount 0, three melodic
    // rows in ten are rewritten on average.
    const double rewrite = 0.4 * a + 0.3;
    const double shift = 0.25 * a;
    const double addKick = 0.06 * a;
    const double addOther = 0.14 * a;

    for (int v = 0; v < copies; ++v)
    {
        // Each copy starts from the unchanged bank, not from the copy before, so changes don't
        // pile up. They differ because the random stream runs on.
        Bank copy = run.result.bank;
        const int n = std::clamp (copy.length, 0, Bank::maxSteps);
        const auto roles = assignDrumRoles (copy, o.roles);

        for (int p = 0; p < 16; ++p)
        {
            if (!run.usable (p))
                continue;
            const auto r = roles[(size_t) p];
            auto& steps = copy.steps[(size_t) p];
            auto& locks = copy.locks[(size_t) p];

            // A melodic row is turned upside down round its first note, or moved up a tone.
            int first = -1;
            bool melodic = false;
            for (int s = 0; s < n; ++s)
                if (steps[(size_t) s] != 0)
                {
                    if (first < 0)
                        first = s;
                    melodic = melodic || locks[(size_t) s].pitch != 0;
                }
            // A row counts as melodic when a set step has a pitch other than 0, so first is valid
            // here. Other rows take no draw.
            if (melodic && rewrite > random.uniform())
            {
                const bool mirror = random.uniform() < 0.5;
                const int f = locks[(size_t) first].pitch;
                for (int s = 0; s < n; ++s)
                    if (steps[(size_t) s] != 0)
                    {
                        auto& pitch = locks[(size_t) s].pitch;
                        // With a first note of 3, a 5 is mirrored to 1 and the 3 stays. The tone
                        // up is two semitones whatever the scale, and 12 folds round to 2.
                        pitch = foldPitch (mirror ? 2 * f - pitch : pitch + 2);
                    }
            }

            for (int s = 0; s < n; ++s)
            {
                // The downbeat kick and the backbeat snare hold the groove together.
                if ((r == roleKick && s % 16 == 0) || ((r == roleSnare || r == roleClap) && s % 8 == 4))
                    continue;
                if (steps[(size_t) s] != 0)
                {
                    if (removal > random.uniform())
                    {
                        // The lock goes with the hit, so that a hit added here later doesn't
                        // inherit its pitch or ratchet.
                        steps[(size_t) s] = 0;
                        locks[(size_t) s] = StepLock{};
                    }
                }
                else if ((s & 1) != 0 && (r == roleKick || r == roleHat || r == rolePerc))
                {
                    // Kicks, hats and percussion gain hits only on odd steps, between the eighths,
                    // with velocities 70..99. At amount 0 the strict comparison never holds.
                    if ((r == roleKick ? addKick : addOther) > random.uniform())
                        steps[(size_t) s] = (std::uint8_t) (70 + (int) (random.next() % 30));
                }
            }

            if (r == roleHat || r == rolePerc)
                if (shift > random.uniform() && n >= 2)
                {
                    // Moves the row one step later and wraps the last step in use round to step 0.
                    // The locks turn the same way to stay with their hits; steps past n keep their
                    // place.
                    std::rotate (steps.begin(), steps.begin() + (n - 1), steps.begin() + n);
                    std::rotate (locks.begin(), locks.begin() + (n - 1), locks.begin() + n);
                }

            // The last copy ends in a snare fill; the count is the clamped one,
            // so a request for none or for more than three still gets it.
            if (v == copies - 1 && (r == roleSnare || r == roleClap) && n >= 1)
            {
                // The last three steps rise through 80, 96 and 112, over whatever the changes
                // above left there. A shorter bank gets only the end of the rise.
                for (int s = std::max (n - 3, 0); s < n; ++s)
                    steps[(size_t) s] = (std::uint8_t) (128 - 16 * (n - s));
                if (a > 0.6)
                    locks[(size_t) (n - 1)].ratchet = 2;
            }
        }

        copy.layer = false;
        run.result.variations.push_back (std::move (copy));
    }
    run.result.message = juce::String (copies) + (copies == 1 ? " variation" : " variations");
}

void vocalChops (Run& run)
{
    const auto& o = run.options;
    auto& random = run.random;
    auto& bank = run.bank();
    const int target = std::clamp (o.chops, 2, 16);
    std::vector<int> taken;
    for (int p = 0; p < 16 && (int) taken.size() < target; ++p)
        if (run.usable (p))
            taken.push_back (p);
    // The draws below are taken modulo g, so an empty list has to leave before them, and before a
    // row is cleared.
    const auto g = (std::uint64_t) taken.size();
    if (g == 0)
    {
        run.result.message = "Chop a vocal onto the pads first";
        run.refused = true;
        return;
    }
    for (auto p : taken)
        clearRow (bank, p);

    const auto anchor = taken[(size_t) random.below (g)];
    const double spread = o.density * 1.1 + 0.45;
    const auto length = run.length();
    for (int s = 0; s < length; ++s)
    {
        // Beats are the likeliest and complexity fills the odd steps, from 0.3 up to 0.5. At
        // density 0.5 the spread is 1, so these are the chances themselves.
        const double weight = s % 4 == 0 ? 0.55 : (s % 2 == 0 ? 0.35 : 0.3 + 0.2 * o.complexity);
        if (!(random.uniform() < weight * spread))
            continue;
        int pad;
        // Every eighth step leans on the anchor pad, which can also come up in the open draw: with
        // 8 pads it gets 0.6 + 0.4 / 8, or 65 % of these hits. A step sounds one pad at most.
        if (s % 8 == 0)
            pad = random.uniform() < 0.6 ? anchor : taken[(size_t) random.below (g)];
        else
            pad = taken[(size_t) random.below (g)];
        bank.steps[(size_t) pad][(size_t) s] = velocityByte ((s % 4 == 0 ? 106 : 86) + (int) random.below (9));
        // The draw is taken even at complexity 0, where it can't succeed, so complexity doesn't
        // change the number of draws a hit takes here.
        if (random.uniform() < 0.2 * o.complexity)
            bank.locks[(size_t) pad][(size_t) s].ratchet = 2;
    }
    run.result.message = "Vocal chops over " + juce::String ((int) g) + " pads";
}
} // namespace tunelark::sampler::gen
