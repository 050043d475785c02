/*
 * Builds the controls and pages of the pads screen and keeps them in step with the sampler studio.
 * The constructor makes the child views, then listens to the studio and refreshes once; from then
 * on each change message leads to another refresh. Timer ticks take a lighter path and repaint
 * just the pad grid. The destructor ends both sources of calls before the members go.
 */
#include "sampler/PadsScreen.h"

#include "app/AppState.h"
#include "sampler/SamplerStudio.h"
#include "sampler/pads/PadGrid.h"
#include "sampler/pads/PatternViews.h"
#include "sampler/ui/ArpPage.h"
#include "sampler/ui/BusPage.h"
#include "sampler/ui/FxRackPanel.h"
#include "sampler/ui/GeneratePage.h"
#include "sampler/ui/InstrumentPage.h"
#include "sampler/ui/MixerPage.h"
#include "sampler/ui/ModPage.h"
#include "sampler/ui/PerformPage.h"
#include "sampler/ui/ScreenVisibility.h"
#include "sampler/ui/ShapePage.h"
#include "sampler/ui/SongPage.h"
#include "sampler/ui/StepDetailRow.h"
#include "sampler/ui/SynthPage.h"
#include "ui/Theme.h"

namespace
{
// Opaque, with equal red, green and blue, so a light grey without a tint. The buttons that carry
// no accent colour share it.
const juce::Colour neutral{ 0xffebebeb };
}

// The studio and the track picker are taken from the parameter and not from appState. Members are
// initialised in the order the class declares them, whatever the order written here, so this keeps
// both independent of where appState is declared.
PadsScreen::PadsScreen (AppState& s)
    : appState (s), studio (s.samplerStudio()), trackPicker (s),
      chopBy ({ "1 beat", "2 beats", "1 bar", "2 bars", "Hits" }, Theme::red), chopFromBar ("From bar", 1, 999, 1, 0),
      chopButton ("Chop to pads", Theme::Icon::quarters, Theme::red),
      sampleBars ({ "1 bar", "2 bars", "4 bars", "8 bars" }, Theme::red),
      sampleMasterButton ("Sample master", Theme::Icon::dot, neutral), resampleButton ("Resample pads", Theme::Icon::dot, neutral),
      recordInputButton ("Record input", Theme::Icon::vocals, neutral), addBankKey ("+", Theme::textDim),
      levelsKey ("16 levels", Theme::warning), velocitiesKey ("16 vel", Theme::warning),
      sessionButton ("My kit", Theme::Icon::folder, neutral), playMode ({ "One-shot", "Gate", "Loop" }, Theme::red),
      pitchKnob ("Pitch", { -24.0, 24.0 }), levelKnob ("Level", { 0.0, 1.0 }), reverseKey ("Reverse", Theme::warning),
      syncKey ("Sync", Theme::info), panKnob ("Pan", { -1.0, 1.0 }),
      busChoice ({ "Drums", "Bass", "Music", "Vox" }, Theme::warning),
      padTab ({ "Sound", "Shape", "Inst", "Arp", "Synth", "FX" }, Theme::red),
      chokeChoice ({ "No choke", "C1", "C2", "C3", "C4" }, Theme::textDim), matchKeyButton ("Match key", std::nullopt, neutral),
      normaliseButton ("Normalise", std::nullopt, neutral), clearPadButton ("Clear", std::nullopt, neutral),
      playButton ("Play", Theme::Icon::play, Theme::red), recStepsKey ("Rec steps", Theme::red),
      recordOptionsKey ("...", Theme::textDim), waveKey ("Wave", Theme::deckB), followKey ("Follow decks", Theme::deckB),
      bpmBox ("BPM", 40, 250, 0.1, 1), swingBox ("Swing", 0, 50, 1, 0),
      patternLength ({ "16 steps", "32", "48", "64" }, Theme::textDim), notesKey ("Notes", Theme::deckB),
      clearPatternButton ("Clear", std::nullopt, neutral), layerKey ("Layer", Theme::deckB), toolsKey ("Tools", Theme::textDim),
      undoKey ("Undo", Theme::textDim), redoKey ("Redo", Theme::textDim), volumeKnob ("Volume", { 0.0, 1.0 }),
      recordButton ("Record", Theme::Icon::dot, neutral),
      laneChoice ({ "Velocity", "Length", "Nudge", "Pitch", "Filter", "Pan", "FX", "Chance", "Ratchet", "Fill", "Knobs", "Auto" },
                  Theme::textDim),
      recAutoKey ("Rec auto", Theme::red), overdubKey ("Overdub", Theme::textDim),
      laneTargetButton ("Knob", std::nullopt, neutral), fillKey ("Fill", Theme::deckB), muteKey ("Mute", Theme::red),
      soloKey ("Solo", Theme::warning),
      labTab ({ "Pattern", "Buses", "Modulators", "Perform", "Generate", "Mixer", "Song", "FX" }, Theme::red)
{
    setComponentID ("PadsScreen");

    // TODO(c16): the construction steps.
    padGrid = std::make_unique<PadGrid> (studio, *this);
    stepRow = std::make_unique<StepRow> (studio);
    notesGrid = std::make_unique<NotesGrid> (studio);
    // The one view here that also needs the application state, beside the studio.
    waveStrip = std::make_unique<WaveStrip> (studio, appState);

    shapePage = std::make_unique<samplerui::ShapePage> (studio);
    synthPage = std::make_unique<samplerui::SynthPage> (studio);
    instrumentPage = std::make_unique<samplerui::InstrumentPage> (studio);
    arpPage = std::make_unique<samplerui::ArpPage> (studio);
    // The same panel class serves the pad's effects here and the kit's effects further down. It is
    // given a caption and no studio, unlike the pages around it.
    padFxPage = std::make_unique<samplerui::FxRackPanel> ("Pad FX");
    // Called once the pad pages above exist; before that their pointers are still null. The
    // pattern panel's call below follows its own pages for the same reason.
    wirePadPanelActions();
    stepDetail = std::make_unique<samplerui::StepDetailRow> (studio);
    busPage = std::make_unique<samplerui::BusPage> (studio);
    modPage = std::make_unique<samplerui::ModPage> (studio);
    performPage = std::make_unique<samplerui::PerformPage> (studio);
    generatePage = std::make_unique<samplerui::GeneratePage> (studio);
    mixerPage = std::make_unique<samplerui::MixerPage> (studio);
    songPage = std::make_unique<samplerui::SongPage> (studio);
    kitFxPage = std::make_unique<samplerui::FxRackPanel> ("Kit FX");
    wirePatternPanelActions();

    // Registered after the pages are built, so that a change message cannot start a refresh on a
    // half-built screen.
    studio.addChangeListener (this);
    // A JUCE component is not given keyboard focus unless it asks for it.
    setWantsKeyboardFocus (true);
    // Registering a listener does not replay the present state, so the first fill has to be done
    // by hand.
    refresh();
}

PadsScreen::~PadsScreen()
{
    // The broadcaster keeps a plain pointer to its listener and would go on calling a destroyed
    // screen.
    studio.removeChangeListener (this);
    // Stopped while the members still exist, because a tick uses padGrid.
    stopTimer();
    heldPadKeys.clear();
}

void PadsScreen::resized() {}
void PadsScreen::layoutPadPanel() {}
void PadsScreen::layoutPatternPanel() {}

void PadsScreen::visibilityChanged()
{
    samplerui::screenVisibilityChanged (*this, *this);
}

bool PadsScreen::keyPressed (const juce::KeyPress&)
{
    // False tells JUCE that the key was not used here, so it is offered to the parent component
    // next.
    return false;
}

bool PadsScreen::keyStateChanged (bool)
{
    return false;
}

void PadsScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A change message does not say what changed, and JUCE may merge several into one, so the
    // screen is refreshed as a whole.
    refresh();
}

void PadsScreen::timerCallback()
{
    // A tick redraws the grid without a full refresh, and does nothing while there is no grid.
    if (padGrid != nullptr)
        padGrid->repaint();
}
