#include "sampler/studio/SamplerStudio.h"

#include "sampler/studio/StudioUsage.h"

using namespace tunelark::sampler;

namespace
{
const juce::String chainsWhat = "the stored chains";

bool validBus (int bus)
{
    return bus >= 0 && bus < 4;
}

bool ducking (const Duck& duck)
{
    return duck.fromKind != 0 && duck.amount > 0;
}

double normalised (double value, double low, double high)
{
    return juce::jlimit (0.0, 1.0, (value - low) / (high - low));
}
} // namespace

void SamplerStudio::editBus (int bus, const std::function<void (Bus&)>& edit)
{
    if (!validBus (bus))
        return;
    auto& b = kit.buses[(size_t) bus];
    const auto before = b;
    if (edit)
        edit (b);
    const bool eqChanged = b.lowCut != before.lowCut || b.highCut != before.highCut || b.low != before.low || b.mid != before.mid ||
                           b.high != before.high || b.midHz != before.midHz;
    logFeature (eqChanged ? "bus_eq" : "bus_mix");
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::editDuck (int bus, const std::function<void (Duck&)>& edit)
{
    if (!validBus (bus))
        return;
    auto& duck = kit.buses[(size_t) bus].duck;
    const bool wasActive = ducking (duck);
    if (edit)
        edit (duck);
    if (duck.fromKind == 1 && duck.fromIndex == bus)
        duck.fromKind = 0; // a bus never ducks itself
    else if (ducking (duck) && !wasActive)
        sendStudioUsage ("pads_sidechain");
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::editEffect (int bus, int slot, const std::function<void (Effect&)>& edit)
{
    if (!validBus (bus) || slot < 0 || slot > 2)
        return;
    if (edit)
        edit (kit.buses[(size_t) bus].chain[(size_t) slot]);
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::moveEffect (int bus, int from, int to)
{
    if (!validBus (bus) || from == to || from < 0 || from > 2 || to < 0 || to > 2)
        return;
    auto& chain = kit.buses[(size_t) bus].chain;
    std::swap (chain[(size_t) from], chain[(size_t) to]);

    // Modulators keep moving the same effects.
    for (auto& mod : kit.mods)
    {
        auto& target = mod.target;
        if (target.kind != ModTargetKind::effectAmount || target.index / 3 != bus)
            continue;
        if (target.index % 3 == from)
            target.index = bus * 3 + to;
        else if (target.index % 3 == to)
            target.index = bus * 3 + from;
    }
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::editMaster (const std::function<void (Master&)>& edit)
{
    if (edit)
        edit (kit.master);
    logFeature ("master");
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::editEq (int pad, const std::function<void (PadEq&)>& edit)
{
    if (padOf (pad) == nullptr)
        return;
    pushUndo ("eq:" + juce::String (pad));
    auto& eq = padOf (pad)->eq;
    if (edit)
        edit (eq);
    eq.low = juce::jlimit (-15.0, 15.0, eq.low);
    eq.mid = juce::jlimit (-15.0, 15.0, eq.mid);
    eq.high = juce::jlimit (-15.0, 15.0, eq.high);
    eq.midHz = juce::jlimit (100.0, 10000.0, eq.midHz);
    eq.midQ = juce::jlimit (0.3, 10.0, eq.midQ);
    if (reportedMixEvents.insert ("eq").second)
        sendStudioUsage ("pads_mix", { { "feature", "eq" } });
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

double SamplerStudio::targetValue (ModTargetKind kind, int index) const
{
    const auto padAt = [this, index]() -> const Pad*
    {
        const int bank = index / 16;
        if (index < 0 || bank >= (int) kit.banks.size())
            return nullptr;
        return &kit.banks[(size_t) bank].pads[(size_t) (index % 16)];
    };
    const auto& bus = kit.buses[(size_t) juce::jlimit (0, 3, index)];
    const Pad* pad = nullptr;

    switch (kind)
    {
        case ModTargetKind::padPitch: pad = padAt(); return normalised (pad != nullptr ? pad->pitch : 0.0, -24, 24);
        case ModTargetKind::padCutoff: pad = padAt(); return normalised (pad != nullptr ? pad->shape.cutoff : 0.0, 0, 1);
        case ModTargetKind::padResonance: pad = padAt(); return normalised (pad != nullptr ? pad->shape.resonance : 0.0, 0, 1);
        case ModTargetKind::padPan: pad = padAt(); return normalised (pad != nullptr ? pad->pan : 0.0, -1, 1);
        case ModTargetKind::padLevel: pad = padAt(); return normalised (pad != nullptr ? pad->gain : 0.0, 0, 1);
        case ModTargetKind::busLow: return normalised (bus.low, -15, 15);
        case ModTargetKind::busMid: return normalised (bus.mid, -15, 15);
        case ModTargetKind::busHigh: return normalised (bus.high, -15, 15);
        case ModTargetKind::busLevel: return normalised (bus.level, 0, 1);
        case ModTargetKind::busPan: return normalised (bus.pan, -1, 1);
        case ModTargetKind::effectAmount:
        {
            const int b = index < -2 ? 0 : juce::jlimit (0, 3, index / 3);
            const int slot = juce::jmax (0, index % 3);
            return normalised (kit.buses[(size_t) b].chain[(size_t) slot].amount, 0, 1);
        }
        case ModTargetKind::instParam:
        {
            const int bank = index / 128;
            if (index < 0 || bank >= (int) kit.banks.size())
                return 0.0;
            const auto& p = kit.banks[(size_t) bank].pads[(size_t) ((index / 8) % 16)];
            if (!p.instrument.has_value())
                return 0.0;
            return normalised (p.instrument->params[(size_t) (index % 8)], 0, 1);
        }
        case ModTargetKind::rackLevel: return normalised (kit.master.effects.slots[(size_t) juce::jlimit (0, 3, index)].amount, 0, 1);
        case ModTargetKind::none:
        default: return 0.0;
    }
}

//==============================================================================
// Scenes and stored chains

void SamplerStudio::saveScene (int slot)
{
    if (slot < 0 || slot >= (int) kit.scenes.size())
        return;
    Scene scene;
    scene.saved = true;
    scene.buses = kit.buses;
    scene.master = kit.master;
    scene.mods = kit.mods;
    kit.scenes[(size_t) slot] = scene;
    logFeature ("scene_save");
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::recallScene (int slot)
{
    if (slot < 0 || slot >= (int) kit.scenes.size() || !kit.scenes[(size_t) slot].saved)
        return;
    kit.applyScene (kit.scenes[(size_t) slot]);
    currentScene = slot;
    sceneMix = slot == sceneB ? 1.0 : 0.0;
    logFeature ("scene_recall");
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::loadChain (int bus, const std::array<Effect, 3>& chain)
{
    if (!validBus (bus))
        return;
    kit.buses[(size_t) bus].chain = chain;
    logFeature ("chain_load");
    pushMixToEngine();
    dirty = true;
    sendChangeMessage();
}

std::vector<StoredChain> SamplerStudio::loadChains()
{
    // A damaged file is set aside and told, so the next save can't write over the chains it held.
    const auto read = readDocument (storedChainsFile(), chainsWhat, DocumentTop::objectOnly);
    if (read.damaged && showMessage)
        showMessage (read.message);
    return readStoredChains (read.value);
}

DocumentSave SamplerStudio::saveChains (const std::vector<StoredChain>& chains)
{
    const auto saved = saveStoredChains (storedChainsFile(), chains);
    if (!saved.ok && showMessage)
        showMessage (saved.message);
    return saved;
}
