/*
 * Edits single steps of the open bank's pattern and runs the whole-bank pattern tools. Each edit
 * takes the same path: check the indices, call pushUndo while the kit still holds the old state,
 * change the kit, copy the result to padEngine, then set dirty and send a change message. The step
 * editors label their undo by kind, pad and step, so a quick drag on one step becomes one undo
 * step. The kit is what gets saved, and the engine holds a copy for playback, so both must be
 * written.
 */
#include "sampler/studio/SamplerStudio.h"

#include "app/AppState.h"
#include "sampler/studio/PatternTools.h"
#include "sampler/studio/StudioUsage.h"

#include <cmath>

using namespace tunelark::sampler;

namespace
{
juce::String stepLabel (const char* kind, int pad, int step)
{
    return juce::String (kind) + ":" + juce::String (pad) + ":" + juce::String (step);
}

// Packs the eight knob bytes into one word, knob 0 lowest: bytes 1, 2 and then zeros give 0x0201.
// The engine's word is then swapped in one exchange instead of knob by knob.
std::uint64_t knobWordOf (const std::array<std::uint8_t, 8>& knobs)
{
    std::uint64_t word = 0;
    for (int k = 0; k < 8; ++k)
        word |= (std::uint64_t) knobs[(size_t) k] << (8 * k);
    return word;
}

// The current bank when pad and step name a step of its pattern, else null.
Bank* bankWithStep (Kit& kit, int bank, int pad, int step)
{
    // The step must lie inside both the bank's length and maxSteps: a length of 16 admits steps 0
    // to 15.
    if (bank < 0 || bank >= (int) kit.banks.size() || pad < 0 || pad >= Bank::numPads || step < 0)
        return nullptr;
    auto& b = kit.banks[(size_t) bank];
    return step < juce::jmin (b.length, Bank::maxSteps) ? &b : nullptr;
}
} // namespace

void SamplerStudio::editStepLock (int pad, int step, const std::function<void (StepLock&)>& edit)
{
    auto* bank = bankWithStep (kit, currentBank, pad, step);
    if (bank == nullptr)
        return;
    pushUndo (stepLabel ("lock", pad, step));
    bank = bankWithStep (kit, currentBank, pad, step);
    auto& lock = bank->locks[(size_t) pad][(size_t) step];
    if (edit)
        edit (lock); // kept as written: the engine clamps what it plays
    padEngine.setStep (currentBank, pad, step, lock);
    logFeature ("step_detail");
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::editNote (int pad, int step, std::optional<int> pitch)
{
    auto* bank = bankWithStep (kit, currentBank, pad, step);
    if (bank == nullptr)
        return;
    const auto& p = bank->pads[(size_t) pad];
    // A pad with neither a sample nor an instrument has nothing to play a note with, so it is left
    // alone and no undo step is taken.
    if (p.sample.isEmpty() && !p.instrument.has_value())
        return;
    pushUndo (stepLabel ("note", pad, step));
    bank = bankWithStep (kit, currentBank, pad, step);
    auto& velocity = bank->steps[(size_t) pad][(size_t) step];
    auto& lock = bank->locks[(size_t) pad][(size_t) step];
    if (pitch.has_value())
    {
        // A pitch turns a silent step on at 110, but a step that already sounds keeps its
        // velocity.
        if (velocity == 0)
            velocity = 110;
        lock.pitch = juce::jlimit (-12, 12, *pitch);
    }
    else
    {
        // No pitch means the note is removed: the step falls silent and its pitch returns to 0,
        // while the lock's other fields stay.
        velocity = 0;
        lock.pitch = 0;
    }
    // The kit may hold more banks than the engine does, and an index for one of those would fall
    // outside stepVelocity.
    if (currentBank < PadEngine::numBanks)
        padEngine.stepVelocity[(size_t) PadEngine::index (currentBank, pad, step)].exchange (velocity);
    padEngine.setStep (currentBank, pad, step, lock);
    logNotesUsed();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::editTiming (int pad, int step, const std::function<void (StepLock&)>& edit)
{
    auto* bank = bankWithStep (kit, currentBank, pad, step);
    if (bank == nullptr)
        return;
    pushUndo (stepLabel ("timing", pad, step));
    bank = bankWithStep (kit, currentBank, pad, step);
    auto& lock = bank->locks[(size_t) pad][(size_t) step];
    if (edit)
        edit (lock);
    // Clamped after the callback, so whatever it wrote, the kit stores a len of 1 to 384 and a
    // nudge of -11 to 11.
    lock.len = juce::jlimit (1, 384, lock.len);
    lock.nudge = juce::jlimit (-11, 11, lock.nudge);
    padEngine.setStep (currentBank, pad, step, lock);
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::setKnobLock (int pad, int step, int knob, std::optional<double> value)
{
    auto* bank = bankWithStep (kit, currentBank, pad, step);
    if (bank == nullptr || knob < 0 || knob >= 8)
        return;
    pushUndo (stepLabel ("knoblock", pad, step));
    bank = bankWithStep (kit, currentBank, pad, step);
    auto& knobs = bank->knobLocks[(size_t) pad][(size_t) step];
    // No value unlocks the knob. Otherwise 0 to 1 maps to 0 to 254: 1.0 gives 254, 0.25 gives 63.5
    // and so 64, and anything outside the range is held to its ends.
    std::uint8_t byte = Bank::knobUnlocked;
    if (value.has_value())
        byte = *value < 0 ? 0 : (std::uint8_t) std::nearbyint (juce::jmin (*value, 1.0) * 254.0); // halves to even
    knobs[(size_t) knob] = byte;
    if (currentBank < PadEngine::numBanks)
        padEngine.stepKnobs[(size_t) PadEngine::index (currentBank, pad, step)].exchange (knobWordOf (knobs));
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::applyPatternTool (int tool, int argument)
{
    if (tool < 0 || tool >= toolCount || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    const bool allPads = state.settings().getBoolValue ("pads.toolsAll", false);
    // One bit for each pad, pad 0 lowest: with pad 3 selected the mask is 0x0008, and 0xFFFF takes
    // all sixteen.
    const auto pads = (std::uint16_t) (allPads ? 0xFFFF : 1u << juce::jlimit (0, 15, selectedPad));

    // A refused double or halve leaves no undo point behind.
    auto edited = kit.banks[(size_t) currentBank];
    const auto refused = runPatternTool (edited, currentBank, tool, argument, pads);
    if (refused.isNotEmpty())
    {
        tell (refused);
        return;
    }
    // The empty label never merges, so each tool run can be undone on its own. The snapshot has to
    // come before the move below, which replaces the old bank.
    pushUndo ({});
    kit.banks[(size_t) currentBank] = std::move (edited);
    pushPatternToEngine();
    dirty = true;
    sendChangeMessage();
    sendStudioUsage ("pads_tool", { { "tool", patternToolName (tool) } });
}
