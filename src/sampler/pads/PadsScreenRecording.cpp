// Recording on the pads screen: step recording and its options menu, the
// pads' own recording, sampling onto the selected pad (the master, the pads,
// MIC 1), adding a bank, the record-mode keys and the notes view.
#include "sampler/pads/PadsScreen.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "sampler/instruments/Oscillator.h"
#include "sampler/studio/SamplerStudio.h"

#include <cmath>
#include <limits>

namespace
{
// The bars of a recording from the bars choice beside the sampling buttons.
int barsOf (const samplerui::Choice& choice)
{
    static constexpr int bars[] = { 1, 2, 4, 8 };
    return bars[juce::jlimit (0, 3, choice.selected)];
}

// The open device's rate, or 44100 while none is open.
double deviceRate (AppState& app)
{
    auto* device = app.engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    return rate > 0 ? rate : 44100.0;
}

// 0 normal, 1 chromatic, 2 velocities; chromatic wins should both flags be set.
int recordMode (const SamplerStudio& studio)
{
    return studio.chromaticMode ? 1 : studio.velocitiesMode ? 2 : 0;
}

// The metronome follows pads.metronome: off, on, or only while steps are recorded.
void applyMetronome (AppState& app, SamplerStudio& studio)
{
    const int mode = juce::jlimit (0, 2, app.settings().getIntValue ("pads.metronome", 0));
    studio.padEngine.metronome = mode == 1 || (mode == 2 && studio.recordArmed);
}

const char* const metronomeNames[] = { "Off", "On", "When recording" };
} // namespace

void PadsScreen::wireRecordingActions()
{
    sampleMasterButton.onClick = [this] { studio.sampleFromDeck (studio.selectedPad, barsOf (sampleBars)); };
    resampleButton.onClick = [this] { studio.resample (studio.selectedPad, barsOf (sampleBars)); };
    recordInputButton.onClick = [this] { recordInput(); };

    addBankKey.onClick = [this] { addBank(); };
    levelsKey.onClick = [this]
    {
        studio.setRecordMode (recordMode (studio) == 1 ? 0 : 1);
        refresh();
    };
    velocitiesKey.onClick = [this]
    {
        studio.setRecordMode (recordMode (studio) == 2 ? 0 : 2);
        refresh();
    };

    notesKey.onClick = [this] { toggleNotesView(); };

    recStepsKey.onClick = [this]
    {
        studio.recordArmed = !studio.recordArmed;
        applyMetronome (appState, studio);
        studio.sendChangeMessage();
        refresh();
    };
    recordOptionsKey.onClick = [this] { showRecordMenu(); };
    recordButton.onClick = [this] { studio.toggleRecording (false); };
}

//==============================================================================
// The record options menu

juce::PopupMenu PadsScreen::makeRecordMenu() const
{
    auto& settings = appState.settings();
    const bool chromatic = studio.chromaticMode, velocities = studio.velocitiesMode;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Record mode");
    menu.addItem (1, "Normal", true, !chromatic && !velocities);
    menu.addItem (2, "Chromatic (16 levels)", true, chromatic);
    menu.addItem (3, "16 velocities", true, velocities && !chromatic);

    menu.addSectionHeader ("New notes");
    const int grid = juce::jlimit (0, 4, settings.getIntValue ("pads.recQuantise", 1));
    juce::PopupMenu grids;
    for (int i = 0; i < 5; ++i)
        grids.addItem (10 + i, tunelark::sampler::quantiseName (i), true, i == grid);
    menu.addSubMenu ("Quantise: " + tunelark::sampler::quantiseName (grid), grids, true);
    menu.addItem (20, "Fixed velocity (100)", true, settings.getBoolValue ("pads.recFixedVelocity", false));
    menu.addItem (21, "Fixed length (one step)", true, settings.getBoolValue ("pads.recFixedLength", true));

    menu.addSectionHeader ("Metronome");
    const int metronome = juce::jlimit (0, 2, settings.getIntValue ("pads.metronome", 0));
    juce::PopupMenu clicks;
    for (int i = 0; i < 3; ++i)
        clicks.addItem (30 + i, metronomeNames[i], true, i == metronome);
    menu.addSubMenu (juce::String ("Metronome: ") + metronomeNames[metronome], clicks, true);

    const int stored = settings.getIntValue ("pads.countIn", 0);
    const int countIn = juce::jlimit (0, 2, stored);
    const juce::String bars = stored < 1 ? juce::String ("none") : juce::String (countIn) + (stored == 1 ? " bar" : " bars");
    juce::PopupMenu counts;
    const char* const countNames[] = { "None", "1 bar", "2 bars" };
    for (int i = 0; i < 3; ++i)
        counts.addItem (40 + i, countNames[i], true, i == countIn);
    menu.addSubMenu ("Count-in: " + bars, counts, true);
    return menu;
}

void PadsScreen::showRecordMenu()
{
    showScreenMenu (makeRecordMenu(), recordOptionsKey, &PadsScreen::recordMenuChosen);
}

void PadsScreen::recordMenuChosen (int id)
{
    auto& settings = appState.settings();
    if (id >= 1 && id <= 3)
    {
        studio.setRecordMode (id - 1);
    }
    else if (id >= 10 && id <= 14)
    {
        settings.setValue ("pads.recQuantise", id - 10);
        studio.sendChangeMessage();
    }
    else if (id == 20)
    {
        studio.setRecordFixed (true, !settings.getBoolValue ("pads.recFixedVelocity", false));
    }
    else if (id == 21)
    {
        studio.setRecordFixed (false, !settings.getBoolValue ("pads.recFixedLength", true));
    }
    else if (id >= 30 && id <= 32)
    {
        settings.setValue ("pads.metronome", id - 30);
        if (Analytics::isEnabled())
        {
            juce::NamedValueSet params;
            params.set ("mode", id == 30 ? "off" : id == 31 ? "on" : "recording");
            Analytics::send ("pads_metronome", params);
        }
        applyMetronome (appState, studio);
        studio.sendChangeMessage();
    }
    else if (id >= 40 && id <= 42)
    {
        settings.setValue ("pads.countIn", id - 40);
        studio.sendChangeMessage();
    }
    refresh();
}

//==============================================================================
// Sampling MIC 1 onto the selected pad

void PadsScreen::recordInput()
{
    const int bars = barsOf (sampleBars);

    auto& mic = appState.engine.mics[0].on;
    if (!mic.load() && LiveDecks::instance != nullptr)
        LiveDecks::instance->setMicOn (0, true);
    // Switching on may finish later (a permission asked for): only the state now counts.
    if (!mic.load())
    {
        SamplerStudio::tell ("Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record an input.");
        return;
    }

    const double bpm = studio.kit.bpm;
    const auto samples = std::llround (bars * 4 * 60.0 / bpm * deviceRate (appState));
    const auto length = (std::int32_t) juce::jlimit<long long> (1, std::numeric_limits<std::int32_t>::max(), samples);

    const auto clock = (std::int64_t) appState.engine.sampleCounter.load();
    std::int64_t start = clock + 512;
    auto& engine = studio.padEngine;
    if (engine.playing.load())
    {
        // The first bar line of the running pattern at least 256 samples ahead,
        // found through the steps as they sound (odd ones swung).
        const double step = 60.0 / bpm * 0.25 * engine.deviceRate.load();
        const auto origin = engine.patternStart.load();
        const auto target = clock + 256;
        const double swing = studio.kit.swing * step;
        const auto at = [&] (std::int64_t k) { return origin + std::llround ((double) k * step + ((k & 1) != 0 ? swing : 0.0)); };
        const auto k0 = (std::int64_t) std::floor ((double) (target - origin) / step);
        std::int64_t k = std::max<std::int64_t> (k0, 1) - 1;
        while (at (k) < target)
            ++k;
        const auto barStep = (k + 15) / 16 * 16;
        start = origin + std::llround (step * (double) barStep);
    }

    // Arming replaces whatever this capture was armed with before.
    if (!studio.captureB.arm (start, length))
    {
        SamplerStudio::tell ("Couldn't start sampling: not enough memory.");
        return;
    }
    const juce::String label = "Input " + juce::String (bars) + (sampleBars.selected <= 0 ? " bar" : " bars");
    studio.pendingCapture = SamplerStudio::PendingCapture{ 3, 0, studio.currentBank, studio.selectedPad, bars, bpm, label };
    studio.sendChangeMessage();
}

//==============================================================================
// "+", and the notes view

void PadsScreen::addBank()
{
    auto& kit = studio.kit;
    if ((int) kit.banks.size() >= tunelark::sampler::Kit::maxBanks)
        return;
    studio.pushUndo ({});
    kit.banks.emplace_back();
    studio.pushPatternToEngine();
    // Selected as a plain click on its key would: at once while stopped, queued while playing.
    bankKeyClicked ((int) kit.banks.size() - 1, juce::ModifierKeys());
    studio.dirty = true;
    studio.sendChangeMessage();
}

void PadsScreen::toggleNotesView()
{
    notesKey.on = !notesKey.on;
    notesKey.repaint();
    appState.settings().setValue ("pads.notesView", notesKey.on);
    if (notesKey.on)
        studio.logNotesUsed();
    layoutPatternPanel();
    // The lane row's target, Rec auto and Overdub keys follow the view only
    // in the refresh: without it they would stay behind the notes grid, or,
    // back in the step view, stay hidden (with a stale caption) until the next change.
    refresh();
}
