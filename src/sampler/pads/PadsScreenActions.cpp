/*
 * Connects the controls of the pad panel and the pattern panel to the studio by giving them
 * lambdas to run on a gesture. The lambdas read the current bank and pad when they run, so they
 * need no new wiring when the selection moves. Edits go through the studio's own calls or, for
 * swing and pattern length, straight into the kit and the pad engine, after which the kit is
 * marked dirty and a change message is sent. View choices are stored as settings and the panel is
 * laid out again. The menu helper hands a picked id back to a method of the screen.
 */
#include "sampler/pads/PadsScreen.h"

#include "app/AppState.h"
#include "sampler/pads/PadGrid.h"
#include "sampler/pages/Learnable.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <cmath>

using tunelark::sampler::ModTarget;
using tunelark::sampler::ModTargetKind;
using tunelark::sampler::Pad;

namespace
{
} // namespace

void PadsScreen::wirePadPanelActions()
{
    // Every pad edit goes to the pad selected at the moment of the gesture.
    const auto edit = [this] (std::function<void (Pad&)> change) { studio.editPad (studio.selectedPad, change); };
    // Gives back a function, not a finished target, so the index is worked out when it is called.
    // Pads are numbered across banks, 16 to a bank: bank 2, pad 5 gives 2 * 16 + 5 = 37.
    const auto padTarget = [this] (ModTargetKind kind) {
        return [this, kind] { return ModTarget{ kind, studio.currentBank * 16 + studio.selectedPad }; };
    };

    padTab.onChange = [this] (int)
    {
        layoutPadPanel();
        refresh();
    };

    padName.onTextChange = [this, edit]
    {
        const auto text = padName.getText();
        edit ([text] (Pad& pad) { pad.name = text; });
    };

    waveView.onChange = [edit] (double start, double end)
    {
        edit (
            [start, end] (Pad& pad)
            {
                pad.start = start;
                pad.end = end;
            });
    };

    playMode.onChange = [edit] (int index) { edit ([index] (Pad& pad) { pad.mode = index; }); };

    // A knob's drag is many changes under one label, which the studio's undo
    // joins into one step.
    samplerui::learnable (pitchKnob, studio, padTarget (ModTargetKind::padPitch),
                          [edit] (double v) { edit ([v] (Pad& pad) { pad.pitch = std::round (v); }); });
    samplerui::learnable (levelKnob, studio, padTarget (ModTargetKind::padLevel),
                          [edit] (double v) { edit ([v] (Pad& pad) { pad.gain = v; }); });
    // The snap is strict: 0.02 or -0.02 becomes 0, while 0.03 is kept as it is.
    samplerui::learnable (panKnob, studio, padTarget (ModTargetKind::padPan),
                          [this] (double v)
                          {
                              // Near the middle snaps to the middle, which a drag rarely hits exactly.
                              const double pan = std::abs (v) < 0.03 ? 0.0 : v;
                              studio.editShape (studio.selectedPad, [pan] (Pad& pad) { pad.pan = pan; });
                          });

    busChoice.onChange = [this] (int index) { studio.editShape (studio.selectedPad, [index] (Pad& pad) { pad.bus = index; }); };

    // The flip starts from the pad's own value inside the edit, not from what the key shows.
    reverseKey.onClick = [edit] { edit ([] (Pad& pad) { pad.reverse = !pad.reverse; }); };

    syncKey.onClick = [this, edit]
    {
        if (studio.kit.banks.empty())
            return;
        // The empty check above has to come first, as the upper limit here would otherwise be -1.
        // With three banks, a current bank of 5 reads bank 2.
        const int b = juce::jlimit (0, (int) studio.kit.banks.size() - 1, studio.currentBank);
        const auto& pad = studio.kit.banks[(size_t) b].pads[(size_t) juce::jlimit (0, 15, studio.selectedPad)];
        // Written as a negation so that zero, a negative tempo and a not-a-number value are all
        // turned away.
        if (!(pad.sourceBpm > 0))
        {
            SamplerStudio::tell ("This sound's tempo isn't known, so it can't follow the pads' tempo.");
            return;
        }
        edit ([] (Pad& p) { p.sync = !p.sync; });
    };

    chokeChoice.onChange = [edit] (int index) { edit ([index] (Pad& pad) { pad.choke = index; }); };
    matchKeyButton.onClick = [this] { studio.matchKey (studio.selectedPad); };
    clearPadButton.onClick = [this] { studio.clearPad (studio.selectedPad); };
}

void PadsScreen::wirePatternPanelActions()
{
    // The lambdas below capture this reference by reference, which binds them to the studio's
    // engine and not to a local variable, so they still work after this function has returned.
    auto& engine = studio.padEngine;

    playButton.onClick = [this, &engine]
    {
        if (engine.playing.load())
            studio.stopPattern();
        else
            studio.startPattern();
    };

    // The fallback of true must match the one in timerCallback: if they differed, the first press
    // with no stored setting would ask for the state already in use.
    followKey.onClick = [this] { studio.setFollowDecks (!appState.settings().getBoolValue ("pads.follow", true)); };

    bpmBox.onChange = [this] (double bpm)
    {
        // A typed tempo is the user's: the decks no longer set it.
        studio.setFollowDecks (false);
        // Following is switched off before this because timerCallback moves the box to the kit's
        // tempo while pads.follow is on.
        studio.setBpm (bpm);
    };

    swingBox.onChange = [this, &engine] (double percent)
    {
        auto& kit = studio.kit;
        // The box counts in percent and the kit in fractions: 25 becomes 0.25, and 80 is held to
        // 0.5.
        kit.swing = juce::jlimit (0.0, 0.5, percent / 100.0);
        engine.tempo = kit.bpm;
        engine.swing = kit.swing;
        studio.dirty = true;
        studio.sendChangeMessage();
    };

    // Index 0 gives 16 steps and index 2 gives 48. An index of -1 counts as 0, and anything above
    // 3 is held to 64.
    patternLength.onChange = [this, &engine] (int index)
    {
        auto& banks = studio.kit.banks;
        if (banks.empty())
            return;
        const int b = juce::jlimit (0, (int) banks.size() - 1, studio.currentBank);
        // Taken before the length changes, so the undo step holds the old one.
        studio.pushUndo ({});
        // Steps past the old length keep what they held, so a longer bank brings them back.
        const int length = juce::jlimit (16, 64, (std::max (index, 0) + 1) * 16);
        banks[(size_t) b].length = length;
        // A bank past numBanks changes in the kit only; the engine's length is written just for
        // banks below that count.
        if (b < tunelark::sampler::PadEngine::numBanks)
            engine.bankLength[(size_t) b] = length;
        studio.dirty = true;
        studio.sendChangeMessage();
    };

    clearPatternButton.onClick = [this] { studio.clearPattern(); };

    layerKey.onClick = [this]
    {
        const auto& banks = studio.kit.banks;
        // A bank outside the kit is ignored here, not moved to the nearest one, so the layer of
        // another bank is never flipped by mistake.
        if (studio.currentBank >= 0 && studio.currentBank < (int) banks.size())
            studio.setLayered (studio.currentBank, !banks[(size_t) studio.currentBank].layer);
    };

    volumeKnob.onChange = [this] (double v) { studio.setKitVolume (v); };

    waveKey.onClick = [this]
    {
        waveKey.on = !waveKey.on;
        waveKey.repaint();
        appState.settings().setValue ("pads.waveView", waveKey.on);
        layoutPatternPanel();
    };

    undoKey.onClick = [this] { studio.undo(); };
    redoKey.onClick = [this] { studio.redo(); };
    // The G key can hold the fill too. When it comes up, the fill stays on if this key is still
    // down.
    fillKey.onHold = [this] (bool held) { studio.setFill (held); };

    muteKey.onClick = [this]
    {
        // A click leaves mute mode on until the next click. The M key takes charge of the mode
        // only if it was off, so letting M go doesn't end a mode that was clicked on.
        studio.muteMode = !studio.muteMode;
        refresh();
    };

    soloKey.onClick = [this]
    {
        studio.setSoloHold (!studio.soloHold);
        refresh();
    };

    labTab.onChange = [this] (int index)
    {
        appState.settings().setValue ("pads.labTab", index);
        auto& help = patternPanel.help;
        help.helpPath = patternHelpPath (index);
        help.setTooltip ("Open help for this screen on " + juce::URL (Theme::siteUrl).getDomain());
        help.setVisible (true);
        layoutPatternPanel();
        refresh();
    };
}

void PadsScreen::showScreenMenu (juce::PopupMenu menu, juce::Component& target, void (PadsScreen::*chosen) (int))
{
    // The screen may be gone by the time the menu answers.
    PadGrid::showMenu (menu, &target,
                       [screen = juce::Component::SafePointer<PadsScreen> (this), chosen] (int id)
                       {
                           // The id is passed on as it came, so the chosen method has to cope with
                           // ids that stand for no choice, as laneTargetChosen does with zero and
                           // below.
                           if (screen != nullptr)
                               (screen.getComponent()->*chosen) (id);
                       });
}

juce::String PadsScreen::patternHelpPath (int tab)
{
    // Tabs 1 to 3, and any index without a case of its own, share the sound lab's help.
    switch (tab)
    {
        case 0: return "pads#program-a-pattern";
        case 4: return "pads#generate-patterns";
        case 5: return "pads#mixer";
        case 6: return "pads#song-mode";
        case 7: return "pads#effects-and-solo";
        default: return "pads#sound-lab";
    }
}
