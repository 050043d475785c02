// The render column: the bank's pattern, its variations or each bar's chord
// turned into new sounds on empty pads of the current bank.

#include "sampler/pages/GeneratePage.h"

#include "sampler/studio/PatternTools.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"

using namespace tunelark::sampler;

namespace samplerui
{
namespace
{
    // Renders the bank's steps to audio through the studio and places the results on pads.
    // renderPattern makes one loop of the current bank, and renderVariations makes one for it and
    // for each variation bank after it; both leave rendering and placement to renderPatternToPad.
    // renderChords does those steps itself, bar by bar: find a pad, render, save, fill the pad,
    // hand it to the engine. A pad counts as empty when it has neither a sample nor an instrument.
    bool hasSound (const Pad& pad)
    {
        return pad.sample.isNotEmpty() || pad.instrument.has_value();
    }

    void tellOutcome (const juce::String& text)
    {
        if (SamplerStudio::showNotice)
            SamplerStudio::showNotice ("Rendered", text);
    }

    void tellError (const juce::String& text)
    {
        if (SamplerStudio::showMessage)
            SamplerStudio::showMessage (text);
    }

    // The selected pad when it is empty, else the next empty pad after it; -1 for none.
    int targetPad (const SamplerStudio& studio)
    {
        const int selected = juce::jlimit (0, 15, studio.selectedPad);
        // selectedPad is clamped, but currentBank is used as it is, so the caller checks it first,
        // as renderChords does.
        if (!hasSound (studio.kit.banks[(size_t) studio.currentBank].pads[(size_t) selected]))
            return selected;
        return findEmptyPad (studio.kit.banks, studio.currentBank, selected);
    }

    // Whether a loop of this bank carries sound from a library track or a file.
    bool patternSampled (const Bank& bank)
    {
        const int steps = std::min (bank.length, 64);
        for (int p = 0; p < 16; ++p)
        {
            const auto& pad = bank.pads[(size_t) p];
            // The sampled flag alone isn't enough: the pad must also hold a sound and have a
            // nonzero step within the bank's length, at most 64 steps.
            if (!pad.sampled || !hasSound (pad))
                continue;
            for (int s = 0; s < steps; ++s)
                if (bank.steps[(size_t) p][(size_t) s] != 0)
                    return true;
        }
        return false;
    }
} // namespace

int GeneratePage::renderBars() const
{
    // Choices 0 to 3 give 1, 2, 4 and 8 bars, so choice 2 is 1 << 2 = 4. A selection outside that
    // range is clamped.
    return 1 << juce::jlimit (0, 3, barsChoice.selected);
}

juce::String GeneratePage::loopName (int bank, int bars) const
{
    // Bank 2 with 4 bars becomes "Pattern C 4 bars". Banks past 25 share the letter Z.
    const auto letter = juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, bank)));
    return "Pattern " + letter + " " + juce::String (bars) + (bars == 1 ? " bar" : " bars");
}

void GeneratePage::renderPattern()
{
    const int bars = renderBars();
    const int pad = studio.renderPatternToPad (studio.currentBank, bars, loopName (studio.currentBank, bars));
    if (pad >= 0)
        tellOutcome ("The pattern is a loop on pad " + juce::String (pad + 1) + ".");
}

void GeneratePage::renderVariations()
{
    const int bars = renderBars();
    int placed = 0, first = -1;
    // The range includes the current bank, so bank 1 with 3 variations covers banks 1 to 4, cut
    // short where the kit ends.
    const int last = studio.currentBank + studio.lastVariationCount;
    for (int i = studio.currentBank; i <= last && i < (int) studio.kit.banks.size(); ++i)
    {
        const int pad = studio.renderPatternToPad (i, bars, loopName (i, bars));
        // The first failure ends the run. Loops placed before it stay and are still counted in the
        // notice.
        if (pad < 0)
            break;
        ++placed;
        if (first < 0)
            first = pad;
    }
    if (placed == 0)
        return;

    sendStudioUsage ("pads_render", { { "bars", bars }, { "count", placed }, { "kind", placed == 1 ? "pattern" : "variations" } });
    tellOutcome (juce::String (placed) + (placed == 1 ? " loop is" : " loops are") + " on the pads from pad " + juce::String (first + 1) +
                 ".");

    studio.selectedPad = juce::jlimit (0, 15, first);
    // soloHold in the engine is a mask with one bit per pad: pad 5 gives 1 << 5 = 32, and 0 means
    // no solo. It has to follow each change of selectedPad.
    studio.padEngine.soloHold = (std::uint16_t) (studio.soloHold ? 1u << studio.selectedPad : 0u);
    studio.sendChangeMessage();
}

void GeneratePage::renderChords()
{
    // This check covers every bank index below, including the one in targetPad.
    if (studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size())
        return;
    const int bankIndex = studio.currentBank;
    int placed = 0, first = -1;
    bool saveFailed = false;

    // One pass per started bar: a length of 40 gives chords from steps 0, 16 and 32. The 64-step
    // bound allows four chords at most.
    for (int bar = 0; 16 * bar < studio.kit.banks[(size_t) bankIndex].length && placed <= 7 && bar * 16 < 64; ++bar)
    {
        const auto& source = studio.kit.banks[(size_t) bankIndex];
        // The render works on a copy, so the user's pattern stays as it is. Only the hit on the
        // bar's first step is kept, while all 16 steps of locks move along with it. For bar 2,
        // step 0 comes from step 32 and lock 5 from step 37.
        Bank chord = source;
        for (int p = 0; p < 16; ++p)
        {
            auto& row = chord.steps[(size_t) p];
            row[0] = source.steps[(size_t) p][(size_t) (16 * bar)];
            for (int s = 1; s < 16; ++s)
                row[(size_t) s] = 0;
            for (int s = 0; s < 16; ++s)
                chord.locks[(size_t) p][(size_t) s] = source.locks[(size_t) p][(size_t) (16 * bar + s)];
        }
        chord.length = 16;

        // Searched anew for each bar: a pad filled in the last pass now has a sample and is no
        // longer empty.
        const int target = targetPad (studio);
        if (target < 0)
        {
            if (placed == 0)
            {
                tellError ("No empty pad in this bank: clear one or add a bank.");
                return;
            }
            break;
        }

        const auto audio = studio.renderBank (chord, 1, true, -1);
        const auto name = "Chord " + juce::String (bar + 1);
        const auto file = studio.saveSample (audio, name);
        // Saving comes before any change to the kit, so a failure here leaves the target pad
        // untouched and keeps the earlier chords.
        if (file.isEmpty())
        {
            saveFailed = true;
            break;
        }
        // Pushed once, after the first sound is saved and before the first pad changes, so a run
        // that places nothing adds no undo entry.
        if (placed == 0)
            studio.pushUndo ({});

        // Judged from the whole bank's pattern, not only from the bar being rendered.
        const bool sampled = patternSampled (studio.kit.banks[(size_t) bankIndex]);
        auto& pad = studio.kit.banks[(size_t) bankIndex].pads[(size_t) target];
        pad = Pad{};
        pad.name = name;
        pad.sample = file;
        pad.bus = 3;
        pad.sampled = sampled;
        // Engine slots count 16 pads per bank, so bank 1, pad 3 is slot 19. Banks from numBanks up
        // stay in the kit without being handed to the engine.
        if (bankIndex < PadEngine::numBanks)
            studio.padEngine.setSample (bankIndex * 16 + target, studio.makePadSample (pad, studio.padEngine.deviceRate.load()));

        if (first < 0)
            first = target;
        ++placed;
    }

    if (placed > 0)
    {
        studio.pushMixToEngine();
        studio.dirty = true;
        studio.sendChangeMessage();
        sendStudioUsage ("pads_render", { { "bars", 1 }, { "count", placed }, { "kind", "chords" } });
        tellOutcome (juce::String (placed) + " chords are on the pads from pad " + juce::String (first + 1) + ".");
    }
    // A chord that couldn't be saved is said after what was placed before it.
    if (saveFailed)
        tellError ("Couldn't save the chord's sound.");
}
} // namespace samplerui
