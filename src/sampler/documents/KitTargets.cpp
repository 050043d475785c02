/*
 * Puts a scene's mix into the kit and writes captions for modulation targets. A target is a kind
 * plus one flat index, which targetName splits into bank, pad, bus, slot or knob according to the
 * kind. Names are looked up in the kit's current buses and instruments, so a caption can change
 * when they do.
 */
#include "sampler/documents/Kit.h"

#include "sampler/EffectVocabulary.h"
#include "sampler/instruments/InstrumentEngines.h"

namespace tunelark::sampler
{
namespace
{
    // Bank 0, pad 0 gives "A1"; banks past 25 all show as Z.
    juce::String padName (int bank, int pad)
    {
        return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jmin (bank, 25))) + juce::String (pad + 1);
    }
} // namespace

// Replaces only the mix, leaving banks and song alone. The scene's saved mark isn't checked here.
void Kit::applyScene (const Scene& scene)
{
    buses = scene.buses;
    master = scene.master;
    mods = scene.mods;
}

juce::String Kit::targetName (ModTargetKind kind, int index) const
{
    // Both word lists follow the enum's order, because the kind's distance from padPitch or busLow
    // is the position used.
    static const char* const padWords[] = { "pitch", "cutoff", "resonance", "pan", "level" };
    static const char* const busSuffixes[] = { " low", " mid", " high", " level", " pan" };

    const auto k = (int) kind;
    if (k < 0 || k > (int) ModTargetKind::rackLevel)
        return {};
    const int i = juce::jmax (0, index);
    const int b = juce::jlimit (0, 3, index);

    if (kind == ModTargetKind::none)
        return "No target";
    // Sixteen pads to a bank: index 37 is bank 2, pad 5, shown as "C6".
    if (k <= (int) ModTargetKind::padLevel)
        return padName (i / 16, i % 16) + " " + padWords[k - (int) ModTargetKind::padPitch];
    if (k <= (int) ModTargetKind::busPan)
        return buses[(size_t) b].name + busSuffixes[k - (int) ModTargetKind::busLow];
    if (kind == ModTargetKind::effectAmount)
    {
        // Three slots to a bus: index 7 is bus 2, slot 1, shown as "FX 2".
        const int bus = juce::jmin (i / 3, 3);
        const int slot = i % 3;
        return buses[(size_t) bus].name + " FX " + juce::String (slot + 1) + " "
               + effectKnobNames (buses[(size_t) bus].chain[(size_t) slot].kind).first.toLowerCase();
    }
    if (kind == ModTargetKind::instParam)
    {
        // Eight knobs to a pad and 128 to a bank: index 203 is bank 1, pad 9, knob 3, or "B10" and
        // "knob 4" when no parameter label is found.
        const int bank = i / 128;
        const int pad = (i / 8) % 16;
        const int knob = i % 8;
        auto caption = "knob " + juce::String (knob + 1);
        if (bank < (int) banks.size())
        {
            const auto& instrument = banks[(size_t) bank].pads[(size_t) pad].instrument;
            if (instrument.has_value() && instrument->engine >= 0 && instrument->engine < engineCount)
            {
                const auto& params = engineParams (instrument->engine);
                if (knob < (int) params.size())
                    caption = juce::String (params[(size_t) knob].label).toLowerCase();
            }
        }
        return padName (bank, pad) + " " + caption;
    }
    return rackEffectDisplayName (b) + " level";
}
} // namespace tunelark::sampler
