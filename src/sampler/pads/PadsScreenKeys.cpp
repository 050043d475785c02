// The pads screen's computer keyboard (pads on 1234 qwer asdf zxcv, Space,
// G, M, O, Ctrl+Z) and its 33 ms tick, which keeps the grids, meters, bank
// keys and captions up to date with the studio and the pad engine.

#include "sampler/pads/PadsScreen.h"

#include "app/AppState.h"
#include "sampler/pads/PadGrid.h"
#include "sampler/pads/PatternViews.h"
#include "sampler/pages/BusPage.h"
#include "sampler/pages/MixerPage.h"
#include "sampler/pages/ModPage.h"
#include "sampler/pages/ScreenVisibility.h"
#include "sampler/pages/SongPage.h"
#include "sampler/pages/StepDetailRow.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const juce::String padKeys ("1234qwerasdfzxcv");
constexpr int autoLane = 11;

// A key found up is let go only when it is still up this long after, at a
// tick: JUCE's X11 check for auto-repeat misses some release-press pairs,
// and the press of such a pair arrives just after its release.
constexpr juce::uint32 keyUpGraceMs = 20;

// Whether the key of a character is down, asked for its lower and its upper
// case (either may be what the key state knows it by).
bool characterDown (const PadsScreen& screen, int c)
{
    if (!screen.keyIsDown)
        return false;
    const int lower = (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c);
    const int upper = (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c);
    return screen.keyIsDown (lower) || (upper != lower && screen.keyIsDown (upper));
}

// True when the key held for character c counts as let go now: up at this
// tick and already up for the grace time. Off a tick it only notes when the
// key was first found up.
bool letGo (PadsScreen& screen, int c, bool atTick)
{
    auto& since = screen.keysUpSince;
    if (characterDown (screen, c))
    {
        since.erase (c);
        return false;
    }
    const auto now = screen.studio.clock();
    const auto found = since.try_emplace (c, now).first;
    if (!atTick || now - found->second < keyUpGraceMs)
        return false;
    since.erase (found);
    return true;
}

// Fill, mute and pads held from the keyboard whose keys came up are let go;
// toggle keys that came up answer their next press again.
void sweepHeldKeys (PadsScreen& screen, bool atTick)
{
    auto& studio = screen.studio;
    if (screen.fillHeldByKey && letGo (screen, 'g', atTick))
    {
        screen.fillHeldByKey = false;
        if (studio.padEngine.fill.load() && !screen.fillKey.isDown())
            studio.setFill (false);
    }
    if (screen.muteHeldByKey && letGo (screen, 'm', atTick))
    {
        screen.muteHeldByKey = false;
        studio.muteMode = false;
        screen.refresh();
    }
    const std::vector<int> pads (screen.heldPadKeys.begin(), screen.heldPadKeys.end());
    for (const int pad : pads)
        if (letGo (screen, padKeys[pad], atTick))
        {
            screen.heldPadKeys.erase (pad);
            studio.padUp (pad);
        }
    const std::vector<int> toggles (screen.heldToggleKeys.begin(), screen.heldToggleKeys.end());
    for (const int c : toggles)
        if (letGo (screen, c, atTick))
            screen.heldToggleKeys.erase (c);
}

// A toggle answers only the first press of a held key: the auto-repeat
// would otherwise flip it at the repeat rate.
bool firstPress (PadsScreen& screen, int c)
{
    screen.keysUpSince.erase (c);
    return screen.heldToggleKeys.insert (c).second;
}

void showLabel (juce::Label& label, const juce::String& text)
{
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}

void light (PadButton& key, bool on)
{
    if (key.on != on)
    {
        key.on = on;
        key.repaint();
    }
}
} // namespace

void PadsScreen::visibilityChanged()
{
    // Keys released while another screen has the keyboard never reach this
    // one: let go of everything now, so nothing stays stuck and the next
    // press plays.
    if (!isVisible())
        releaseHeldKeys();
    samplerui::screenVisibilityChanged (*this, *this);
}

bool PadsScreen::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();

    if (mods.isCommandDown())
    {
        // Undo and redo repeat while held, like everywhere else.
        if (code > 0 && code <= 0xffff && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == 'z')
        {
            if (mods.isShiftDown())
                studio.redo();
            else
                studio.undo();
            return true;
        }
        return false;
    }

    if (code == juce::KeyPress::spaceKey && !mods.isShiftDown() && !mods.isAltDown())
    {
        if (firstPress (*this, ' '))
        {
            if (studio.padEngine.playing.load())
                studio.stopPattern();
            else
                studio.startPattern();
        }
        return true;
    }

    const auto c = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());
    if (c == 0)
        return false;

    switch (c)
    {
        case 'g':
            if (!studio.padEngine.fill.load())
            {
                fillHeldByKey = true;
                studio.setFill (true);
            }
            keysUpSince.erase ('g');
            return true;
        case 'm':
            if (!studio.muteMode)
            {
                studio.muteMode = true;
                muteHeldByKey = true;
                refresh();
            }
            keysUpSince.erase ('m');
            return true;
        case 'o':
            if (firstPress (*this, 'o'))
            {
                studio.setSoloHold (!studio.soloHold);
                refresh();
            }
            return true;
        default: break;
    }

    const int pad = padKeys.indexOfChar (c);
    if (pad < 0)
        return false;
    keysUpSince.erase ((int) c);
    if (heldPadKeys.insert (pad).second)
        studio.padDown (pad);
    return true;
}

bool PadsScreen::keyStateChanged (bool)
{
    // Only notes which held keys are up; the tick lets them go.
    sweepHeldKeys (*this, false);
    return false;
}

void PadsScreen::releaseHeldKeys()
{
    const std::vector<int> pads (heldPadKeys.begin(), heldPadKeys.end());
    heldPadKeys.clear();
    for (const int pad : pads)
        studio.padUp (pad);
    heldToggleKeys.clear();
    keysUpSince.clear();

    if (fillHeldByKey)
    {
        fillHeldByKey = false;
        if (studio.padEngine.fill.load() && !fillKey.isDown())
            studio.setFill (false);
    }
    if (muteHeldByKey)
    {
        muteHeldByKey = false;
        studio.muteMode = false;
        refresh();
    }
}

void PadsScreen::timerCallback()
{
    auto& engine = studio.padEngine;
    const auto& kit = studio.kit;
    const int bank = studio.currentBank;
    const bool playing = engine.playing.load();

    // The keyboard belongs to the screen while it rests above it: the window
    // hands it to its content when it is activated. A control that has it
    // keeps it, and a window without it is left alone.
    if (auto* peer = getPeer(); peer != nullptr && isShowing() && peer->isFocused())
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused == nullptr || focused->isParentOf (this))
            grabKeyboardFocus();

    // Keys: a window that lost the keyboard never hears their releases.
    const bool holding = !heldPadKeys.empty() || fillHeldByKey || muteHeldByKey || !heldToggleKeys.empty();
    if (holding && isShowing() && !hasKeyboardFocus (true))
        releaseHeldKeys();
    else
        sweepHeldKeys (*this, true);

    // Views: each repaints only what looks different since the last tick.
    if (padGrid != nullptr)
        padGrid->repaintChanged();
    if (stepRow != nullptr && stepRow->isVisible())
        stepRow->repaintChanged();
    if (notesGrid != nullptr && notesGrid->isVisible())
        notesGrid->repaintChanged();
    if (waveStrip != nullptr && waveStrip->isVisible())
    {
        engine.meterPad = bank * 16 + studio.selectedPad;
        waveStrip->repaintChanged();
    }

    // The sound lab's live pages.
    if (busPage != nullptr && busPage->isVisible())
        for (int k = 0; k < 4 && k < busPage->meters.size(); ++k)
            busPage->meters[k]->show (std::max (busPage->meters[k]->level * 0.85f, engine.busPeaks[(size_t) k].exchange (0.0f)));
    if (mixerPage != nullptr && mixerPage->isVisible())
    {
        for (int k = 0; k < 16; ++k)
        {
            const float peak = bank >= 0 && bank < tunelark::sampler::PadEngine::numBanks ? engine.padPeak (bank * 16 + k) : 0.0f;
            mixerPage->levels[k] = std::max (mixerPage->levels[k] * 0.82f, peak);
        }
        mixerPage->repaintMeters();
    }
    if (songPage != nullptr && songPage->isVisible())
    {
        const int position = playing && engine.songMode.load() ? (int) engine.songIndex.load() : -1;
        if (position != songPage->shownEntry)
        {
            songPage->shownEntry = position;
            songPage->refresh();
        }
    }
    if (stepDetail != nullptr && stepDetail->isVisible() && laneChoice.selected == autoLane)
        stepDetail->repaint();
    if (modPage != nullptr && modPage->isVisible())
    {
        for (auto* key : modPage->keys)
            key->repaint();
        if (modPage->view != nullptr)
            modPage->view->repaint();
    }

    light (fillKey, engine.fill.load());

    // Bank keys and which banks sound.
    const auto mask = engine.activeBanks.load();
    const int banks = (int) kit.banks.size();
    juce::StringArray sounding;
    for (int i = 0; i < bankKeys.size() && i < banks; ++i)
    {
        auto& key = *bankKeys[i];
        const bool layered = kit.banks[(size_t) i].layer;
        const bool bankPlaying = playing && i < 32 && ((mask >> i) & 1u) != 0;
        const bool lit = bankPlaying && (banks > 1 || layered);
        const bool queued = i == studio.pendingBank;
        const bool changed = key.layered != layered || key.lit != lit || key.queued != queued;
        key.layered = layered;
        key.lit = lit;
        key.queued = queued;
        // A queued key blinks: it is drawn again when its mark comes or goes.
        if (changed || key.blinkOn() != key.blinkShown)
            key.repaint();
        if (bankPlaying || (!playing && (layered || i == bank)))
            sounding.add (juce::String::charToString ((juce::juce_wchar) ('A' + std::min (i, 25))));
    }
    showLabel (bankStatus, sounding.size() >= 2 ? (playing ? "Playing " : "Plays ") + sounding.joinIntoString (" + ") : juce::String());

    if (const juce::String caption = playing ? "Stop" : "Play"; playButton.label != caption)
    {
        playButton.label = caption;
        playButton.setButtonText (caption);
        playButton.icon = playing ? Theme::Icon::stop : Theme::Icon::play;
        playButton.repaint();
    }

    light (undoKey, !studio.padsUndo.empty());
    light (redoKey, !studio.padsRedo.empty());

    const bool recording = studio.isRecording (false);
    const juce::String recordCaption = recording ? "Stop recording" : "Record";
    const juce::Colour recordAccent (recording ? 0xffe53935 : 0xffebebeb);
    if (recordButton.label != recordCaption || recordButton.accent != recordAccent)
    {
        recordButton.label = recordCaption;
        recordButton.setButtonText (recordCaption);
        recordButton.accent = recordAccent;
        recordButton.repaint();
    }

    showLabel (samplingStatus, studio.recordingStatus());

    // Following the decks, the kit's tempo moves under the box.
    if (appState.settings().getBoolValue ("pads.follow", true) && std::abs (kit.bpm - bpmBox.value) > 0.05)
    {
        const double shown = juce::jlimit (40.0, 250.0, bpmBox.snap (kit.bpm));
        if (std::abs (shown - bpmBox.value) >= 1e-9)
            bpmBox.setValue (shown);
    }
}
