// The generate page's side of the studio: the run (with drum roles heard from
// the pads' sounds) and writing what it made into the kit, undoably.

#include "sampler/studio/SamplerStudio.h"

#include "sampler/studio/DrumSoundRole.h"
#include "sampler/studio/StudioUsage.h"

#include <cstdio>
#include <cstdlib>

using namespace tunelark::sampler;

namespace
{
constexpr int generateUndoDepth = 20;
constexpr int lastBank = Kit::maxBanks - 1;

juce::String drumStyleKey (int style)
{
    static const char* const keys[] = { "boombap", "house", "trap", "drill", "dnb", "lofi", "reggaeton", "afrobeats" };
    return style >= 0 && style < 8 ? juce::String (keys[style]) : juce::String();
}

// The run as one block of text for a demonstration's log: the roles the
// drum generator sees and every row the result plays.
void printTrace (const Bank& current, const GenerateOptions& options, const GeneratedKit& result)
{
    juce::String roles;
    for (const auto role : assignDrumRoles (current, options.roles))
        roles << juce::String ((int) role) << " ";

    std::printf ("[gen] %s seed %u: %s; roles %s\n", generatorModeKey (options.mode).toRawUTF8(), (unsigned int) options.seed,
                 result.message.toRawUTF8(), roles.toRawUTF8());
    const int steps = juce::jlimit (0, Bank::maxSteps, result.bank.length);
    for (int p = 0; p < 16; ++p)
    {
        std::string row;
        for (int s = 0; s < steps; ++s)
            row += result.bank.steps[(size_t) p][(size_t) s] != 0 ? 'x' : '.';
        if (row.find ('x') != std::string::npos)
            std::printf ("[gen]   %2d %s\n", p + 1, row.c_str());
    }
    std::fflush (stdout);
}
} // namespace

void SamplerStudio::generate()
{
    if (currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;

    auto options = generateOptions;
    options.pad = juce::jlimit (0, 15, selectedPad);

    const auto& current = kit.banks[(size_t) currentBank];
    if (options.mode == modeDrums)
    {
        options.roles.fill (0);
        for (int p = 0; p < 16; ++p)
        {
            const auto& pad = current.pads[(size_t) p];
            if (!padHasSound (pad))
                continue;
            const auto* audio = loadSample (pad.sample);
            if (audio == nullptr || audio->buffer.getNumSamples() == 0 || audio->buffer.getNumChannels() == 0)
                continue;
            const auto slice = sliceAudio (audio->buffer, pad.start, pad.end, pad.reverse);
            options.roles[(size_t) p] = drumRoleOf (measureDrumSound (slice, audio->sampleRate));
        }
    }

    const auto result = tunelark::sampler::generate (kit.banks, currentBank, options);

    if (const auto* log = std::getenv ("TUNELARK_DEMO_GEN_LOG"); log != nullptr && *log != 0)
        printTrace (current, options, result);

    if (result.hits != 0 || !result.variations.empty())
        applyGenerated (result, options);
    else
        tell (result.message.isNotEmpty() ? result.message : juce::String ("Nothing to generate: load some sounds on the pads first."));
}

void SamplerStudio::applyGenerated (const GeneratedKit& result, const GenerateOptions& options)
{
    if (currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;

    pushUndo ({});

    GenerateUndo entry;
    entry.bankCount = (int) kit.banks.size();
    entry.banks.push_back ({ currentBank, kit.banks[(size_t) currentBank] });
    for (int i = 1; i <= (int) result.variations.size(); ++i)
        if (currentBank + i < (int) kit.banks.size())
            entry.banks.push_back ({ currentBank + i, kit.banks[(size_t) (currentBank + i)] });
    generateUndo.push_back (std::move (entry));
    if ((int) generateUndo.size() > generateUndoDepth)
        generateUndo.erase (generateUndo.begin());

    const double rate = padEngine.deviceRate.load();
    auto& bank = kit.banks[(size_t) currentBank];
    const bool layer = bank.layer;
    const auto muted = bank.muted;
    bank = result.bank;
    bank.layer = layer;
    bank.muted = muted;
    for (const int p : result.changedPads)
        if (p >= 0 && p < 16 && currentBank < PadEngine::numBanks)
            padEngine.setSample (currentBank * 16 + p, makePadSample (bank.pads[(size_t) p], rate));

    lastVariationCount = 0;
    for (int v = 0; v < (int) result.variations.size(); ++v)
    {
        const int target = currentBank + v + 1;
        if (target > lastBank)
            break;
        if (target >= (int) kit.banks.size())
            kit.banks.emplace_back();
        auto& written = kit.banks[(size_t) target];
        written = result.variations[(size_t) v];
        for (int p = 0; p < 16; ++p)
            padEngine.setSample (target * 16 + p, makePadSample (written.pads[(size_t) p], rate));
        ++lastVariationCount;
    }

    generateUndo.back().bankCountAfter = (int) kit.banks.size();

    pushPatternToEngine();
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();

    const auto& applied = kit.banks[(size_t) currentBank];
    sendStudioUsage ("pads_generate", { { "mode", generatorModeKey (options.mode) },
                                        { "style", options.mode == modeDrums ? drumStyleKey (options.style) : juce::String ("-") },
                                        { "bars", std::max (1, applied.length / 16) } });
}
