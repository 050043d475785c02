#include "sampler/generators/PatternGenerator.h"

#include "sampler/generators/GeneratorModes.h"

#include <cmath>

namespace tunelark::sampler
{
int countHits (const Bank& bank)
{
    int count = 0;
    for (const auto& row : bank.steps)
        for (auto b : row)
            count += b != 0 ? 1 : 0;
    return count;
}

GeneratedKit generate (const std::vector<Bank>& banks, int bankIndex, const GenerateOptions& options)
{
    GeneratedKit result;
    if (bankIndex < 0 || (size_t) bankIndex >= banks.size())
        return result;

    result.bank = banks[(size_t) bankIndex];
    if (options.mode >= modeDrums && options.mode <= modeVocalChops)
    {
        // Widened unsigned before the shift, so high seed bits survive.
        gen::Run run{ options, result, GenRandom{ ((std::uint64_t) options.seed << 8) ^ (std::uint64_t) options.mode } };
        switch (options.mode)
        {
            case modeDrums: gen::drums (run); break;
            case modePulses: gen::pulses (run); break;
            case modeMelody: gen::melody (run); break;
            case modeChords: gen::chords (run); break;
            case modeVariations: gen::variations (run); break;
            default: gen::vocalChops (run); break;
        }
        // A mode that wrote nothing must not look like a success: the unchanged
        // copy's old steps would otherwise count, and the studio would apply it
        // instead of showing why.
        if (run.refused)
            return result;
    }

    result.hits = countHits (result.bank);
    for (const auto& bank : result.variations)
        result.hits += countHits (bank);
    return result;
}

namespace gen
{
    void pulses (Run& run)
    {
        auto& bank = run.bank();
        const auto target = std::clamp (run.options.pulsePads, 2, 6);
        std::vector<int> taken;
        for (int p = 0; p < 16 && (int) taken.size() < target; ++p)
            if (run.usable (p))
                taken.push_back (p);

        static const int cycles[] = { 16, 12, 8, 6, 5, 7, 10, 9 };
        const auto length = run.length();
        for (size_t t = 0; t < taken.size(); ++t)
        {
            const auto pad = taken[t];
            clearRow (bank, pad);
            const int c = t == 0 ? 16 : cycles[run.random.next() & 7];
            auto h = (int) std::round ((double) c * (run.options.density * 0.45 + 0.15)) + (int) (run.random.next() & 1);
            h = std::clamp (h, 1, c - 1);
            const auto r = (int) run.random.below ((std::uint64_t) c);

            // h hits spread as evenly as they go over c positions, turned by r.
            std::array<bool, 16> marked{};
            for (int i = 0; i < c; ++i)
                if ((i * h) % c < h)
                    marked[(size_t) ((i + r) % c)] = true;

            for (int s = 0; s < length; ++s)
                if (marked[(size_t) (s % c)])
                    bank.steps[(size_t) pad][(size_t) s] = velocityByte (88 + (int) run.random.below (9) + (s % c == 0 ? 20 : 0));
        }

        run.result.message = "Pulses on " + juce::String ((int) taken.size()) + " pads";
        run.refused = taken.empty();
    }
} // namespace gen
} // namespace tunelark::sampler
