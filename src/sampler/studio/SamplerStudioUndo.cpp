// Pads undo and redo: whole-bank snapshots (with the kit's effect rack) on two stacks of 12, with quick
// repeats of one label merged into one step.

#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "app/AppState.h"

using tunelark::sampler::Bank;
using tunelark::sampler::Pad;
using tunelark::sampler::PadEngine;

namespace
{
constexpr size_t undoDepth = 12;

// restorePads reloads only pads that differ, so a new field must be compared here too. Exact
// equality is enough because snapshots are plain copies.
bool sameShape (const tunelark::sampler::PadShape& a, const tunelark::sampler::PadShape& b)
{
    return a.attack == b.attack && a.decay == b.decay && a.sustain == b.sustain && a.release == b.release && a.filter == b.filter &&
           a.cutoff == b.cutoff && a.resonance == b.resonance && a.envAmount == b.envAmount && a.velLevel == b.velLevel &&
           a.velFilter == b.velFilter && a.velDecay == b.velDecay;
}

bool sameRack (const tunelark::sampler::FxRack& a, const tunelark::sampler::FxRack& b)
{
    for (size_t i = 0; i < 4; ++i)
        if (a.slots[i].on != b.slots[i].on || a.slots[i].amount != b.slots[i].amount)
            return false;
    return a.order == b.order;
}

// Every field of the pad, so that a restore rebuilds exactly the pads an undo changed.
bool samePad (const Pad& a, const Pad& b)
{
    // Two pads without an instrument count as equal, and the instruments are read only when both
    // pads have one.
    const bool sameInstrument =
        a.instrument.has_value() == b.instrument.has_value() &&
        (!a.instrument.has_value() || (a.instrument->engine == b.instrument->engine && a.instrument->params == b.instrument->params));
    const auto &x = a.arp, &y = b.arp;
    const bool sameArp = x.on == y.on && x.hold == y.hold && x.pattern == y.pattern && x.rate == y.rate && x.gate == y.gate &&
                         x.octaves == y.octaves && x.scale == y.scale && x.root == y.root;
    return a.name == b.name && a.sample == b.sample && a.start == b.start && a.end == b.end && a.mode == b.mode && a.pitch == b.pitch &&
           a.gain == b.gain && a.reverse == b.reverse && a.choke == b.choke && a.bus == b.bus && a.pan == b.pan &&
           sameShape (a.shape, b.shape) && a.sync == b.sync && a.sourceBpm == b.sourceBpm && a.sourceKey == b.sourceKey &&
           a.sampled == b.sampled && sameInstrument && a.eq.low == b.eq.low && a.eq.mid == b.eq.mid && a.eq.midHz == b.eq.midHz &&
           a.eq.midQ == b.eq.midQ && a.eq.high == b.eq.high && sameArp && sameRack (a.fxRack, b.fxRack);
}
} // namespace

// Must be called before the edit, since it stores the kit as it stands. Each repeat renews the
// time: edits with one label at 0, 800 and 1600 ms make one step, and another at 2700 ms starts a
// second.
void SamplerStudio::pushUndo (const juce::String& label)
{
    const juce::uint32 now = clock();
    if (label.isNotEmpty() && label == lastUndoLabel)
    {
        // Unsigned subtraction stays right when the millisecond clock wraps round to 0.
        const juce::uint32 elapsed = now - lastUndoTime;
        lastUndoTime = now;
        if (elapsed < 1000)
        {
            lastPushTookStep = false;
            return;
        }
    }
    lastUndoLabel = label;
    lastUndoTime = now;
    lastPushTookStep = true;

    padsUndo.push_back (PadsSnapshot{ kit.banks, currentBank, selectedPad, kit.master.effects });
    // The thirteenth step pushes out the oldest.
    if (padsUndo.size() > undoDepth)
        padsUndo.pop_front();
    // A new edit departs from the undone states, so they can no longer be redone.
    padsRedo.clear();
}

void SamplerStudio::undo()
{
    if (padsUndo.empty())
        return;
    auto taken = std::move (padsUndo.back());
    padsUndo.pop_back();
    // The present state goes onto the redo stack before restorePads replaces it, and redo does the
    // same in reverse.
    padsRedo.push_back (PadsSnapshot{ kit.banks, currentBank, selectedPad, kit.master.effects });
    if (padsRedo.size() > undoDepth)
        padsRedo.pop_front();
    restorePads (std::move (taken));
}

void SamplerStudio::redo()
{
    if (padsRedo.empty())
        return;
    auto taken = std::move (padsRedo.back());
    padsRedo.pop_back();
    padsUndo.push_back (PadsSnapshot{ kit.banks, currentBank, selectedPad, kit.master.effects });
    if (padsUndo.size() > undoDepth)
        padsUndo.pop_front();
    restorePads (std::move (taken));
}

void SamplerStudio::restorePads (PadsSnapshot&& snapshot)
{
    // The old banks are kept for comparison, so pads that didn't change needn't have their samples
    // made again.
    auto previous = std::move (kit.banks);
    kit.banks = std::move (snapshot.banks);
    if (kit.banks.empty())
        kit.banks.emplace_back();

    kit.master.effects = snapshot.kitRack;
    // Clamped to the restored banks, which may be fewer than the snapshot's index expects.
    currentBank = juce::jlimit (0, (int) kit.banks.size() - 1, snapshot.bank);
    selectedPad = juce::jlimit (0, 15, snapshot.pad);
    // The held solo follows the restored selection: pad 5 gives the bit 0x20.
    padEngine.soloHold = (std::uint16_t) (soloHold ? 1u << selectedPad : 0u);

    const double rate = padEngine.deviceRate.load();
    const int banks = std::min ((int) kit.banks.size(), PadEngine::numBanks);
    for (int b = 0; b < banks; ++b)
        for (int p = 0; p < 16; ++p)
        {
            const auto& pad = kit.banks[(size_t) b].pads[(size_t) p];
            if (b < (int) previous.size() && samePad (previous[(size_t) b].pads[(size_t) p], pad))
                continue;
            // Slots run bank by bank, sixteen to each: bank 2, pad 3 is slot 35.
            padEngine.setSample (b * 16 + p, makePadSample (pad, rate));
        }
    // Banks the restore removed would leave their samples in the engine. Going from 3 banks to 2
    // empties slots 32 to 47.
    for (int b = (int) kit.banks.size(); b < std::min ((int) previous.size(), PadEngine::numBanks); ++b)
        for (int p = 0; p < 16; ++p)
            padEngine.setSample (b * 16 + p, nullptr);

    // Without this, an edit soon after an undo could merge with the label from before it, taking
    // no step and leaving the redo stack in place.
    lastUndoLabel = {};
    pushPatternToEngine();
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();

    // Reported once for this object, by whichever of undo and redo comes first, and marked as done
    // even when analytics is off.
    if (!undoReported)
    {
        undoReported = true;
        if (Analytics::isEnabled())
            Analytics::send ("pads_undo", {});
    }
}
