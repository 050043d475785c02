// Live pad playing: presses and releases in the three record modes, the mute
// mode, solo hold and the sounding test the pad grid and controller lights read.

#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "app/AppState.h"

#include <algorithm>
#include <cmath>

using tunelark::sampler::PadEngine;

// Turns pad presses and releases into engine triggers, with mute mode tested first, then
// chromatic, velocities and normal play. A press that triggers a sound also goes to recordHit,
// which may leave an entry in pendingHits under the pressed button. padUp takes that entry and
// writes the held time into the recorded step's lock. Engine slots are numbered bank * 16 + pad,
// so pad 3 of bank 1 is slot 19. Edits to the kit are mirrored into the engine by hand, because it
// keeps its own copy.
void SamplerStudio::padDown (int pad)
{
    if (pad < 0 || pad > 15)
        return;
    if (muteMode)
    {
        toggleMute (pad);
        return;
    }
    const int bank = currentBank;
    const int selected = selectedPad;

    if (chromaticMode)
    {
        if (bank >= 0 && bank < (int) kit.banks.size() && selected >= 0 && selected < 16 &&
            kit.banks[(size_t) bank].pads[(size_t) selected].arp.on)
        {
            // Releases only lower the count and leave heldNotes alone, so the first press after
            // all keys are up is what starts a new chord.
            if (heldCount <= 0)
            {
                heldNotes.clear();
                heldCount = 1;
            }
            else
            {
                ++heldCount;
            }
            // A note is listed once however often it is pressed, and the list stops at 16.
            if (heldNotes.size() < 16 && std::find (heldNotes.begin(), heldNotes.end(), pad) == heldNotes.end())
                heldNotes.push_back (pad);
        }
        padEngine.trigger (bank * 16 + selected, 1.0f, (double) pad);
        // The step lock holds -12..12, so the top three pads record an octave down.
        recordHit (pad, selected, 1.0f, pad <= 12 ? pad : pad - 12);
        return;
    }

    if (velocitiesMode)
    {
        // Pad 0 gives 0.0625 and pad 15 gives 1.0, so the lowest pad still sounds.
        const float velocity = (float) (pad + 1) * 0.0625f;
        padEngine.trigger (bank * 16 + selected, velocity, 0.0);
        recordHit (pad, selected, velocity, 0);
        return;
    }

    selectedPad = pad;
    padEngine.soloHold = (std::uint16_t) (soloHold ? 1u << pad : 0u);
    padEngine.trigger (bank * 16 + pad, 1.0f, 0.0);
    recordHit (pad, pad, 1.0f, 0);
    sendChangeMessage();
}

void SamplerStudio::padUp (int pad)
{
    if (pad < 0 || pad > 15)
        return;
    const int bank = currentBank;
    if (muteMode)
    {
        padEngine.release (bank * 16 + pad);
    }
    else if (chromaticMode)
    {
        padEngine.releaseNote (bank * 16 + selectedPad, (double) pad);
        heldCount = std::max (0, heldCount - 1);
    }
    else if (velocitiesMode)
    {
        padEngine.release (bank * 16 + selectedPad);
    }
    else
    {
        padEngine.release (bank * 16 + pad);
    }

    // Taken and cleared before the checks below, so one recorded hit can be lengthened only once.
    const auto hit = pendingHits[(size_t) pad];
    pendingHits[(size_t) pad] = PendingHit{};

    if (hit.pad < 0 || hit.pad > 15 || state.settings().getBoolValue ("pads.recFixedLength", true) || !padEngine.playing.load())
        return;
    if (bank < 0 || bank >= (int) kit.banks.size())
        return;
    auto& b = kit.banks[(size_t) bank];
    // The step may have been erased while the pad was held; a zero velocity means there is nothing
    // left to lengthen.
    if (hit.step < 0 || hit.step >= b.length || hit.step >= tunelark::sampler::Bank::maxSteps ||
        b.steps[(size_t) hit.pad][(size_t) hit.step] == 0)
        return;

    // Both positions are in steps and not wrapped to the pattern, so a hold across the loop point
    // still measures right. Held for 2.5 steps, the length is 60 ticks.
    const double held = padEngine.stepPosition (state.engine.sampleCounter.load()) - hit.position;
    auto ticks = (long) std::lround (held * 24.0);
    // Keeps the length within 1 to 384 ticks, which is 16 steps at most.
    ticks = ticks > 384 ? 384 : ticks < 2 ? 1 : ticks;
    auto& lock = b.locks[(size_t) hit.pad][(size_t) hit.step];
    lock.len = (int) ticks;
    padEngine.setStep (bank, hit.pad, hit.step, lock);
    dirty = true;
}

void SamplerStudio::toggleMute (int pad)
{
    if (pad < 0 || pad > 15 || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    pushUndo ({});
    auto& b = kit.banks[(size_t) currentBank];
    b.muted = (std::uint16_t) (b.muted ^ (1u << pad));
    // The kit can hold more banks than the engine has room for; those change in the kit alone.
    if (currentBank < PadEngine::numBanks)
        padEngine.bankMute[(size_t) currentBank] = b.muted;
    logFeature ("mute");
    dirty = true;
    sendChangeMessage();
}

bool SamplerStudio::isPadSounding (int pad) const
{
    const int slot = currentBank * 16 + pad;
    for (const auto& voice : padEngine.voiceSlots)
        if (voice.load() == slot)
            return true;
    return false;
}

void SamplerStudio::selectPad (int pad)
{
    selectedPad = juce::jlimit (0, 15, pad);
    padEngine.soloHold = (std::uint16_t) (soloHold ? 1u << (unsigned) selectedPad : 0u);
    sendChangeMessage();
}

void SamplerStudio::setSoloHold (bool on)
{
    if (on == soloHold)
        return;
    soloHold = on;
    padEngine.soloHold = (std::uint16_t) (on ? 1u << juce::jlimit (0, 15, selectedPad) : 0u);
    if (on && !soloHoldReported)
    {
        soloHoldReported = true;
        if (Analytics::isEnabled())
            Analytics::send ("pads_solo_hold", {});
    }
    sendChangeMessage();
}
