/*
 * Builds the pads screen, restores its saved choices and lays it out, while the edits themselves
 * are wired by helpers called from the constructor. The constructor makes the pages and controls,
 * hands them to the four panels as children and registers with the studio; from then on a change
 * message leads to refresh(). Layout runs from the outside in: resized() gives the panels their
 * bounds, then one function per panel places its contents from that panel's size. The pad and
 * pattern layouts also read the selected tab and the view keys, and so decide which controls are
 * visible. All of them cut a Strip piece by piece, so the order of the cuts is the order of the
 * rows and columns on screen.
 */
#include "sampler/pads/PadsScreen.h"

#include "app/AppState.h"
#include "sampler/pads/PadGrid.h"
#include "sampler/pads/PatternViews.h"
#include "sampler/pages/ArpPage.h"
#include "sampler/pages/BusPage.h"
#include "sampler/pages/FxRackPanel.h"
#include "sampler/pages/GeneratePage.h"
#include "sampler/pages/InstrumentPage.h"
#include "sampler/pages/MixerPage.h"
#include "sampler/pages/ModPage.h"
#include "sampler/pages/PerformPage.h"
#include "sampler/pages/ShapePage.h"
#include "sampler/pages/SongPage.h"
#include "sampler/pages/StepDetailRow.h"
#include "sampler/pages/SynthPage.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour neutral{ 0xffebebeb };

// A rectangle cut into rows and columns: each cut takes at most what is left
// (never a negative size) and leaves the rest.
struct Strip
{
    // Width and height never go below zero: the constructor clamps them and a cut removes no more
    // than is there. The limits in the cuts rely on this, since their range runs from 0 to w or h.
    int x = 0, y = 0, w = 0, h = 0;

    Strip (int x_, int y_, int w_, int h_) : x (x_), y (y_), w (std::max (0, w_)), h (std::max (0, h_)) {}

    // A cut whose result is ignored serves as a gap, as in area.top (6). Because a request is
    // limited to what is left, a panel that is too small squeezes its last rows, down to nothing,
    // instead of letting them run over the edge.
    Strip top (int n)
    {
        n = juce::jlimit (0, h, n);
        const Strip cut (x, y, w, n);
        y += n;
        h -= n;
        return cut;
    }
    Strip bottom (int n)
    {
        n = juce::jlimit (0, h, n);
        // The height shrinks first, so y + h is then the top of the piece cut off: with y 12 and h
        // 100, a cut of 30 leaves h 70 and returns a piece at y 82.
        h -= n;
        return { x, y + h, w, n };
    }
    Strip left (int n)
    {
        n = juce::jlimit (0, w, n);
        const Strip cut (x, y, n, h);
        x += n;
        w -= n;
        return cut;
    }
    Strip right (int n)
    {
        n = juce::jlimit (0, w, n);
        w -= n;
        return { x + w, y, n, h };
    }
    // Lets a Strip go straight into setBounds, including one just returned by a cut.
    operator juce::Rectangle<int>() const { return { x, y, w, h }; }
};

juce::String helpTooltip()
{
    // Only the domain of the site's address is shown, not the whole address.
    return "Open help for this screen on " + juce::URL (Theme::siteUrl).getDomain();
}

void styleLabel (juce::Label& label, juce::Colour colour)
{
    label.setFont (Theme::font (11.5f, 2));
    label.setColour (juce::Label::textColourId, colour);
}

void setChoiceTooltip (samplerui::Choice& choice, const juce::String& tip)
{
    // JUCE asks the component under the mouse for its tooltip, not that component's parents, so
    // the text has to sit on the choice's own buttons.
    for (auto* key : choice.buttons)
        key->setTooltip (tip);
}

// Declared here because resized() calls them; their bodies are in the second unnamed namespace at
// the end, where PadsScreen's members are used.
void layoutSoundsPanel (PadsScreen& screen);
void layoutPadsPanel (PadsScreen& screen);
} // namespace

// Members are initialised in the order the class declares them, whatever the order of this list.
// The class declares appState before studio because studio is fetched from the state, and both
// come before the controls and pages built from them.
PadsScreen::PadsScreen (AppState& s)
    : appState (s), studio (s.samplerStudio()), trackPicker (s), chopBy ({ "1 beat", "2 beats", "1 bar", "2 bars", "Hits" }, Theme::red),
      chopFromBar ("From bar", 1, 999, 1, 0), chopButton ("Chop to pads", Theme::Icon::quarters, Theme::red),
      sampleBars ({ "1 bar", "2 bars", "4 bars", "8 bars" }, Theme::red), sampleMasterButton ("Sample master", Theme::Icon::dot, neutral),
      resampleButton ("Resample pads", Theme::Icon::dot, neutral), recordInputButton ("Record input", Theme::Icon::vocals, neutral),
      addBankKey ("+", Theme::textDim), levelsKey ("16 levels", Theme::warning), velocitiesKey ("16 vel", Theme::warning),
      sessionButton ("My kit", Theme::Icon::folder, neutral), playMode ({ "One-shot", "Gate", "Loop" }, Theme::red),
      pitchKnob ("Pitch", { -24.0, 24.0 }), levelKnob ("Level", { 0.0, 1.0 }), reverseKey ("Reverse", Theme::warning),
      syncKey ("Sync", Theme::info), panKnob ("Pan", { -1.0, 1.0 }), busChoice ({ "Drums", "Bass", "Music", "Vox" }, Theme::warning),
      padTab ({ "Sound", "Shape", "Inst", "Arp", "Synth", "FX" }, Theme::red),
      chokeChoice ({ "No choke", "C1", "C2", "C3", "C4" }, Theme::textDim), matchKeyButton ("Match key", std::nullopt, neutral),
      normaliseButton ("Normalise", std::nullopt, neutral), clearPadButton ("Clear", std::nullopt, neutral),
      playButton ("Play", Theme::Icon::play, Theme::red), recStepsKey ("Rec steps", Theme::red), recordOptionsKey ("...", Theme::textDim),
      waveKey ("Wave", Theme::deckB), followKey ("Follow decks", Theme::deckB), bpmBox ("BPM", 40, 250, 0.1, 1),
      swingBox ("Swing", 0, 50, 1, 0), patternLength ({ "16 steps", "32", "48", "64" }, Theme::textDim), notesKey ("Notes", Theme::deckB),
      clearPatternButton ("Clear", std::nullopt, neutral), layerKey ("Layer", Theme::deckB), toolsKey ("Tools", Theme::textDim),
      undoKey ("Undo", Theme::textDim), redoKey ("Redo", Theme::textDim), volumeKnob ("Volume", { 0.0, 1.0 }),
      recordButton ("Record", Theme::Icon::dot, neutral),
      laneChoice ({ "Velocity", "Length", "Nudge", "Pitch", "Filter", "Pan", "FX", "Chance", "Ratchet", "Fill", "Knobs", "Auto" },
                  Theme::textDim),
      recAutoKey ("Rec auto", Theme::red), overdubKey ("Overdub", Theme::textDim), laneTargetButton ("Knob", std::nullopt, neutral),
      fillKey ("Fill", Theme::deckB), muteKey ("Mute", Theme::red), soloKey ("Solo", Theme::warning),
      labTab ({ "Pattern", "Buses", "Modulators", "Perform", "Generate", "Mixer", "Song", "FX" }, Theme::red)
{
    setComponentID ("PadsScreen");
    auto& settings = appState.settings();
    waveView.colour = Theme::deckA;

    // Panels: titles, help pages, and the help buttons shown.
    soundsPanel.title = "Sounds";
    padsPanel.title = "Pads";
    padPanel.title = "Pad";
    patternPanel.title = "Pattern";
    const std::pair<Panel*, const char*> panels[] = { { &soundsPanel, "pads#chop-a-track-onto-the-pads" },
                                                      { &padsPanel, "pads#play-and-shape-each-pad" },
                                                      { &padPanel, "pads#play-and-shape-each-pad" },
                                                      { &patternPanel, "pads#program-a-pattern" } };
    // The panels come first because everything made below becomes a child of one of them.
    for (const auto& [panel, path] : panels)
    {
        addAndMakeVisible (*panel);
        panel->help.helpPath = path;
        panel->help.setTooltip (helpTooltip());
        panel->help.setVisible (true);
    }

    // These four are children like the rest but are held by unique_ptr, since the header only
    // forward declares their classes. They must exist before the lists below take their raw
    // pointers.
    padGrid = std::make_unique<PadGrid> (studio, *this);
    stepRow = std::make_unique<StepRow> (studio);
    notesGrid = std::make_unique<NotesGrid> (studio);
    waveStrip = std::make_unique<WaveStrip> (studio, appState);

    notesKey.setTooltip ("Notes: the selected pad's steps as notes (pitch against steps) to write melodies by hand");
    notesKey.on = settings.getBoolValue ("pads.notesView", false);

    // Left panel: the track picker, chopping and sampling.
    for (auto* c : std::initializer_list<juce::Component*>{ &trackPicker, &chopBy, &chopFromBar, &chopButton, &sampleBars,
                                                            &sampleMasterButton, &resampleButton, &recordInputButton, &samplingStatus })
        soundsPanel.addAndMakeVisible (c);
    // The stored index is limited to the five choices, so a value of 9 in the settings selects
    // "Hits" (index 4) and a missing one selects "1 beat".
    chopBy.setSelected (juce::jlimit (0, 4, settings.getIntValue ("pads.chop.by", 0)));
    chopFromBar.setValue (1);
    // Starts at "2 bars" (index 1) each time; unlike the chop length, this choice is not read from
    // the settings here.
    sampleBars.setSelected (1);
    chopFromBar.setTooltip ("Chop from this bar of the track (bar 1 starts at its first downbeat)");
    chopButton.setTooltip ("Chop the picked track (or stem) onto the pads, from the selected pad on");
    // Three to a row in a small window, each keeps the word that tells it apart.
    sampleMasterButton.shortLabel = "Decks";
    resampleButton.shortLabel = "Pads";
    recordInputButton.shortLabel = "Mic";
    sampleMasterButton.setTooltip ("Record the decks onto the selected pad, from the playing deck's next bar");
    resampleButton.setTooltip ("Record the pads themselves (with their effect) onto the selected pad");
    recordInputButton.setTooltip ("Record MIC 1 (set up on the decks) onto the selected pad, from the pattern's next bar while it plays");
    // Assigned after the stored choice is restored above, so restoring it cannot write the setting
    // again.
    chopBy.onChange = [this] (int i) { appState.settings().setValue ("pads.chop.by", i); };
    styleLabel (samplingStatus, Theme::red);

    // Middle panel: bank keys (made by the refresh), record modes, sessions and the grid.
    for (auto* c : std::initializer_list<juce::Component*>{ padGrid.get(), &addBankKey, &levelsKey, &velocitiesKey, &sessionButton })
        padsPanel.addAndMakeVisible (c);
    addBankKey.setTooltip ("Add a bank (up to 26)");
    levelsKey.setTooltip ("16 levels: the pads play the selected pad at 16 pitches, a semitone apart");
    velocitiesKey.setTooltip ("16 velocities: the pads play the selected pad from soft (1) to full (16), and record that way");
    sessionButton.setTooltip ("Sessions: your saved kits (up to 99). Open one, save this one under a new name, or start a new one.");
    sessionButton.caps = false;

    // The sampler pages, in the order they are built; the pad panel's are
    // added with its own controls as soon as its last page exists.
    shapePage = std::make_unique<samplerui::ShapePage> (studio);
    synthPage = std::make_unique<samplerui::SynthPage> (studio);
    instrumentPage = std::make_unique<samplerui::InstrumentPage> (studio);
    arpPage = std::make_unique<samplerui::ArpPage> (studio);
    padFxPage = std::make_unique<samplerui::FxRackPanel> ("Pad effects");

    // All of them are made visible here, but that lasts only until the first layout:
    // layoutPadPanel() then shows the controls of the selected tab and hides the others.
    for (auto* c :
         std::initializer_list<juce::Component*>{ &padName, &waveView, &playMode, &pitchKnob, &levelKnob, &panKnob, &reverseKey, &syncKey,
                                                  &busChoice, &chokeChoice, &matchKeyButton, &clearPadButton, &normaliseButton, &padTab,
                                                  shapePage.get(), synthPage.get(), instrumentPage.get(), arpPage.get(), padFxPage.get() })
        padPanel.addAndMakeVisible (c);
    setChoiceTooltip (padTab, "Sound: the sample. Shape: its envelope, filter and velocity (sound lab). Inst: an instrument instead of a "
                              "sample, and drum kits. Arp: the arpeggiator. Synth: make a synth sound for the pad. FX: the pad's own "
                              "Filter, Echo, Reverb and Crush");
    pitchKnob.setTooltip ("Pitch in semitones (double-click: 0)");
    panKnob.setTooltip ("Pan (double-click: centre)");
    syncKey.setTooltip ("Stretch the sound to the pads' tempo (keeps its pitch)");
    setChoiceTooltip (busChoice, "The bus this pad plays through (its effects and EQ are under Buses)");
    setChoiceTooltip (chokeChoice, "Choke group: pads in the same group cut each other off");
    matchKeyButton.setTooltip ("Pitch the pad to the key of the playing deck");
    normaliseButton.setTooltip ("Raise (or lower) the pad's sound so its peak is -1 dB");
    wirePadPanelActions();
    padName.setFont (Theme::font (15.0f, 3));
    padName.setColour (juce::Label::textColourId, Theme::text);
    // A double-click opens the editor; leaving it keeps what was typed.
    padName.setEditable (false, true, false);
    for (auto* knob : { &pitchKnob, &levelKnob, &panKnob })
        knob->arcColour = Theme::deckA;

    stepDetail = std::make_unique<samplerui::StepDetailRow> (studio);
    busPage = std::make_unique<samplerui::BusPage> (studio);
    modPage = std::make_unique<samplerui::ModPage> (studio);
    performPage = std::make_unique<samplerui::PerformPage> (studio);
    generatePage = std::make_unique<samplerui::GeneratePage> (studio);
    mixerPage = std::make_unique<samplerui::MixerPage> (studio);
    songPage = std::make_unique<samplerui::SongPage> (studio);
    kitFxPage = std::make_unique<samplerui::FxRackPanel> ("FX rack: the whole kit");

    // Bottom panel: the pattern controls, its views, and the kit-wide pages.
    for (auto* c : std::initializer_list<juce::Component*>{
             &playButton,       &recStepsKey,   &recordOptionsKey, &waveKey,           &followKey,
             &bpmBox,           &swingBox,      &patternLength,    &notesKey,          &clearPatternButton,
             &layerKey,         &toolsKey,      &undoKey,          &redoKey,           &bankStatus,
             &volumeKnob,       &recordButton,  &laneChoice,       &recAutoKey,        &overdubKey,
             &laneTargetButton, &fillKey,       &muteKey,          &soloKey,           &labTab,
             &learnStatus,      stepRow.get(),  stepDetail.get(),  notesGrid.get(),    waveStrip.get(),
             busPage.get(),     modPage.get(),  performPage.get(), generatePage.get(), mixerPage.get(),
             songPage.get(),    kitFxPage.get() })
        patternPanel.addAndMakeVisible (c);
    playButton.setTooltip ("Play the bank's pattern (Space). Following the decks, it starts on their next bar.");
    followKey.setTooltip ("Take the tempo from the playing deck and start on its next bar");
    recStepsKey.setTooltip ("While the pattern plays, pads you play go into it at the nearest step");
    recordOptionsKey.setTooltip ("Recording: record mode, how new notes are placed, the metronome and the count-in");
    fillKey.setTooltip ("Fill (hold, or G): steps set to Fill play, steps set to Not fill rest");
    muteKey.setTooltip ("Mute (or hold M): click pads to mute or unmute their pattern rows");
    soloKey.setTooltip ("Solo (or O): only the selected pad is heard; click a pad to solo it, Solo again and everything plays");
    undoKey.setTooltip ("Undo the last pattern or pad change (Ctrl+Z)");
    redoKey.setTooltip ("Redo (Shift+Ctrl+Z)");
    toolsKey.setTooltip ("Pattern tools: quantise, shift, double, halve, reverse, humanise, transpose (the selected pad, or all pads)");
    waveKey.setTooltip ("Waveform view: the pads' output, live, over the steps");
    waveStrip->setTooltip ("The last 2 seconds of the pads (click: all pads or the selected pad)");
    layerKey.setTooltip ("Layer this bank: its pattern plays with the selected bank's (Shift-click a bank key does the same)");
    setChoiceTooltip (laneChoice, "The step detail shown under the steps: drag a step up or down, double-click to reset");
    laneTargetButton.setTooltip ("The instrument knob the lane locks per step");
    recAutoKey.setTooltip ("Record automation: while the pattern plays, turn a knob and its moves go into this bank's lane");
    overdubKey.setTooltip ("Overdub: write only while the knob moves (off: Overwrite keeps writing from the first touch)");
    recordButton.setTooltip ("Record what the pads play; it goes into your library when you stop");
    // The actions are wired once all pages and controls exist, so a handler may use any of them.
    wirePatternPanelActions();
    wireRecordingActions();
    wireLabActions();
    chopButton.onClick = [this] { chopToPads(); };
    sessionButton.onClick = [this] { showSessionMenu(); };

    // The tab keys take the panel's top row, so no title is drawn there.
    patternPanel.title = {};
    // Eight tabs, index 0 to 7. The numbers must match the page indexes in layoutPatternPanel(),
    // and a new tab needs this limit raised or it could not be restored.
    labTab.setSelected (juce::jlimit (0, 7, settings.getIntValue ("pads.labTab", 0)));
    setChoiceTooltip (labTab, "Pattern; the sound lab: buses and their effects, modulators, the XY effect and scenes; Generate: patterns "
                              "written for you; Mixer: each pad's level, pan, meter, mute, solo and EQ; Song: banks in order; FX: Filter, "
                              "Echo, Reverb and Crush on the whole kit");
    // Matches the help page to the tab just restored, replacing the one the panel loop gave it.
    patternPanel.help.helpPath = patternHelpPath (labTab.selected);
    styleLabel (learnStatus, Theme::red);
    learnStatus.setJustificationType (juce::Justification::centredRight);
    // The hint lies over the panel's help button's row; it leaves the button its clicks.
    learnStatus.setInterceptsMouseClicks (false, false);
    waveKey.on = settings.getBoolValue ("pads.waveView", false);
    swingBox.suffix = "%";
    styleLabel (bankStatus, Theme::textDim);
    volumeKnob.arcColour = Theme::textDim;
    volumeKnob.defaultValue = 0.85;
    levelKnob.defaultValue = 0.8;
    for (auto* b : { &playButton, &laneTargetButton, &recordButton })
        b->caps = false;

    // Registered last, because a change message makes refresh() read into the controls and all of
    // them must exist by then. The direct refresh() below fills them for the first time, as
    // registering does not by itself bring a message.
    studio.addChangeListener (this);
    // Without this the screen could not take keyboard focus, which its key handling depends on.
    setWantsKeyboardFocus (true);
    refresh();
}

// The listener and the timer are detached before the members are destroyed, since both call back
// into this object and its controls.
PadsScreen::~PadsScreen()
{
    studio.removeChangeListener (this);
    stopTimer();
    heldPadKeys.clear();
}

//==============================================================================
// Layout

void PadsScreen::resized()
{
    const int w = getWidth(), h = getHeight();
    // A margin of 12 on each side. Everything below is cut from this one strip, so a piece gets
    // what the earlier cuts have left.
    Strip inner{ 12, 12, std::max (0, w - 24), std::max (0, h - 24) };

    // The two cases meet without a jump: at a width of 984 a quarter of the remaining 960 is
    // exactly 240. The 320 cap is reached at 1304, where 1280 / 4 is 320.
    int soundsWidth = w < 984 ? 240 : std::min (320, std::max (0, w - 24) / 4);
    // The pattern's pages (its effects page is 900 wide) need the width.
    const int patternNeeds = 900 + 32;
    // Holds from a width of 1208 on, where a Sounds panel of 240, the gap and the margins still
    // leave the pattern its 932.
    if (h < 760 && w - 24 - 240 - 12 >= patternNeeds)
    {
        // The quarter width may be too generous for the pattern, so it is trimmed: at a width of
        // 1280 the quarter is 314 but only 312 can be spared. The test above guarantees that at
        // least 240 remains.
        soundsWidth = std::min (soundsWidth, w - 24 - 12 - patternNeeds);
        // On a low screen the Sounds panel keeps the whole height, so its
        // track list shows enough rows to choose from; the pattern goes beside it.
        soundsPanel.setBounds (inner.left (soundsWidth));
        inner.left (12);
        patternPanel.setBounds (inner.bottom (186));
        inner.bottom (12);
    }
    else
    {
        // Here the pattern is cut first and so spans the whole width, with Sounds above it. In the
        // other branch Sounds is cut first and the pattern gets the width beside it.
        patternPanel.setBounds (inner.bottom (h < 760 ? 186 : 214));
        inner.bottom (12);
        soundsPanel.setBounds (inner.left (soundsWidth));
        inner.left (12);
    }
    const int g = inner.w;
    // A third of the middle, up to 340; in a small window as wide as its six
    // tabs need to read whole, as long as the pads keep 380 for their grid.
    const int tabsNeed = juce::jlimit (260, 310, g - 12 - 380);
    padPanel.setBounds (inner.right (std::min (340, std::max (g / 3, tabsNeed))));
    inner.right (12);
    padsPanel.setBounds (inner);

    // These read the panels' sizes, so they must run after all four bounds are set.
    layoutSoundsPanel (*this);
    layoutPadsPanel (*this);
    layoutPadPanel();
    layoutPatternPanel();
}

void PadsScreen::layoutPadPanel()
{
    const int w = padPanel.getWidth(), h = padPanel.getHeight();
    // The inner size: margins of 14 at the sides and 12 above and below. The tab row takes up to
    // 20 of the height.
    const int a = std::max (0, w - 28), b = std::max (0, h - 24);
    const int t = std::min (20, b);

    const int s = std::max (0, a - 30);
    const int tw = std::min (s, 330);
    // The tabs are aligned to the right: their right edge is (s - tw + 54) + (tw - 40) = s + 14,
    // which is 44 short of the panel's edge. In a panel 340 wide they run from 54 to 296, leaving
    // the left end to the panel's title.
    padTab.setBounds (s - tw + 54, 10, std::max (0, tw - 40), t + 2);

    const int tab = padTab.selected;
    // The numbers are positions in padTab's list of names, so reordering the tabs means changing
    // them too. Index 0, the Sound tab, has no page; its controls are placed further down.
    const std::pair<juce::Component*, int> pages[] = {
        { shapePage.get(), 1 }, { instrumentPage.get(), 2 }, { arpPage.get(), 3 }, { synthPage.get(), 4 }, { padFxPage.get(), 5 }
    };
    Strip pageArea{ 14, 12 + t, a, b - t };
    pageArea.top (6);
    for (const auto& [page, index] : pages)
    {
        // The cut is made on a copy, because top() would otherwise shorten pageArea itself. Hidden
        // pages get bounds too, so a page already has its size when it is shown.
        page->setBounds (index == 5 ? Strip (pageArea).top (260) : pageArea);
        page->setVisible (tab == index);
    }

    // The Sound tab; a short panel drops the row of three buttons and gives
    // the wave view their room, and a shorter one still tightens every row
    // so the bus and choke choices keep a usable height.
    Strip area{ 14, 12 + t, a, b - t };
    // The area is the panel's height less 44, so these thresholds stand for panels below 374 and
    // below 344. A tight panel is therefore also a short one.
    const bool shortPanel = area.h < 330;
    const bool tight = area.h < 300;
    const int choiceHeight = tight ? 24 : 26, knobHeight = tight ? 54 : 66, gap = tight ? 6 : 8;
    padName.setBounds (area.top (tight ? 24 : 26));
    area.top (tight ? 4 : 6);
    // The height of all rows under the wave view in the tight layout, gaps included: 4 * 6 + 3 *
    // 24 + 24 + 54 + 4 = 178. It has to follow any change to the rows below, or the lowest choice
    // is squeezed or room is wasted.
    const int tightRows = 4 * gap + 3 * choiceHeight + 24 + knobHeight + 4;
    // In a tight panel the wave takes what the rows leave: 232 gives 54. Otherwise it gets 40 to
    // 120, and a short panel adds the 40 of the dropped buttons (30 and a gap of 10): 297 left
    // gives 297 - 290 + 40 = 47.
    int waveHeight =
        tight ? juce::jlimit (0, 120, area.h - tightRows) : std::min (juce::jlimit (40, 120, area.h - 290 + (shortPanel ? 40 : 0)), area.h);
    // Lower still, the wave view would have no room for its drop hint: the
    // reverse and sync keys stand beside the knobs and give it their row.
    const bool keysBesideKnobs = tight && waveHeight < 30;
    // Without the row of keys the others need 178 - 24 - 4 = 150, so the wave gains 28: with 190
    // left it grows from 12 to 40.
    if (keysBesideKnobs)
        waveHeight = juce::jlimit (0, 120, area.h - (tightRows - choiceHeight - 4));
    waveView.setBounds (area.top (waveHeight));
    area.top (tight ? gap : 10);
    playMode.setBounds (area.top (tight ? 24 : 28));
    area.top (gap);
    auto knobs = area.top (knobHeight);
    if (keysBesideKnobs)
    {
        auto keys = knobs.right (a / 4);
        knobs.right (4);
        // Two keys stacked with a gap of 4 in the knobs' height: (54 - 4) / 2 = 25 each.
        const int keyHeight = std::max (0, (keys.h - 4) / 2);
        reverseKey.setBounds (keys.top (keyHeight));
        keys.top (4);
        syncKey.setBounds (keys.top (keyHeight));
        // Kept before cutting, because knobs.w shrinks with each cut and a third of the remainder
        // would make the second knob narrower than the first.
        const int k = knobs.w;
        pitchKnob.setBounds (knobs.left (k / 3));
        levelKnob.setBounds (knobs.left (k / 3));
        panKnob.setBounds (knobs);
    }
    else
    {
        pitchKnob.setBounds (knobs.left (a / 3));
        levelKnob.setBounds (knobs.left (a / 3));
        panKnob.setBounds (knobs);
        area.top (tight ? 4 : 6);
        auto keys = area.top (choiceHeight);
        reverseKey.setBounds (keys.left (a / 2));
        syncKey.setBounds (keys);
    }
    area.top (gap);
    busChoice.setBounds (area.top (choiceHeight));
    area.top (gap);
    chokeChoice.setBounds (area.top (choiceHeight));
    area.top (10);
    auto buttons = area.top (30);
    // Two gaps of 6 are taken off before dividing by three; the last button takes the rest, with
    // any pixels lost to rounding.
    matchKeyButton.setBounds (buttons.left ((a - 12) / 3));
    buttons.left (6);
    normaliseButton.setBounds (buttons.left ((a - 12) / 3));
    buttons.left (6);
    clearPadButton.setBounds (buttons);

    const bool sound = tab == 0;
    for (auto* c : std::initializer_list<juce::Component*>{ &padName, &waveView, &playMode, &pitchKnob, &levelKnob, &panKnob, &reverseKey,
                                                            &syncKey, &busChoice, &chokeChoice })
        c->setVisible (sound);
    // In a short panel these were given whatever height was left, perhaps none, so they are hidden
    // rather than shown squeezed.
    for (auto* c : std::initializer_list<juce::Component*>{ &matchKeyButton, &normaliseButton, &clearPadButton })
        c->setVisible (sound && !shortPanel);
}

void PadsScreen::layoutPatternPanel()
{
    const int w = patternPanel.getWidth(), h = patternPanel.getHeight();
    Strip area{ 16, 12, std::max (0, w - 32), std::max (0, h - 24) };
    const int a = area.w;

    auto tabRow = area.top (24);
    labTab.setBounds (tabRow.left (std::min (3 * a / 4, 720)));
    learnStatus.setBounds (tabRow);
    // Its text ends left of the help button rather than under it.
    const auto border = learnStatus.getBorderSize();
    // Needs the label's new bounds from the line above and the help button's current position. If
    // the label ends at 984 and the button starts at 960, the right border becomes 28 and the text
    // stops 4 before the button. It is never less than 5.
    learnStatus.setBorderSize (
        { border.getTop(), border.getLeft(), border.getBottom(), std::max (5, learnStatus.getRight() - patternPanel.help.getX() + 4) });
    area.top (8);

    const int tab = labTab.selected;
    // The numbers are positions in labTab's list. Index 0 is the pattern itself, made of the
    // single controls placed below.
    const std::pair<juce::Component*, int> pages[] = { { busPage.get(), 1 },      { modPage.get(), 2 },   { performPage.get(), 3 },
                                                       { generatePage.get(), 4 }, { mixerPage.get(), 5 }, { songPage.get(), 6 },
                                                       { kitFxPage.get(), 7 } };
    for (const auto& [page, index] : pages)
    {
        // Cut from a copy, so the area stays whole for the other pages and for the pattern tab.
        page->setBounds (index == 7 ? Strip (area).left (900) : area);
        page->setVisible (tab == index);
    }
    // The Song page is read again on each layout made while its tab is selected.
    if (tab == 6)
        songPage->refresh();

    // The pattern tab: transport on the left, volume and recording on the right, steps between.
    auto left = area.left (250);
    // Kept because left may be narrower than 250 in a small panel; the key widths below are shares
    // of what it really got.
    const int d = left.w;
    auto transport = left.top (40);
    playButton.setBounds (transport.left (96));
    transport.left (8);
    bpmBox.setBounds (transport.left (78));
    transport.left (8);
    // The last control of a row takes the remainder: 250 - 96 - 8 - 78 - 8 leaves the swing box
    // 60.
    swingBox.setBounds (transport);
    left.top (6);
    auto keys = left.top (26);
    followKey.setBounds (keys.left (d / 2 - 3));
    keys.left (6);
    recordOptionsKey.setBounds (keys.right (28));
    keys.right (3);
    recStepsKey.setBounds (keys);
    left.top (6);
    patternLength.setBounds (left.top (24));
    left.top (6);
    // The column's rows add up to 134. A panel 214 high offers 158, while one of 186 offers 130,
    // so there this last row is 22 high instead of 26.
    auto holds = left.top (26);
    fillKey.setBounds (holds.left ((d - 8) / 3));
    holds.left (4);
    muteKey.setBounds (holds.left ((d - 8) / 3));
    holds.left (4);
    soloKey.setBounds (holds);

    area.left (16);
    auto right = area.right (120);
    volumeKnob.setBounds (right.top (64));
    right.top (6);
    recordButton.setBounds (right.top (32));
    area.right (16);

    auto top = area.top (22);
    // Width and following gap, listed from the right edge inwards, so "Clear" stands rightmost and
    // "Undo" leftmost. Together they take 466, and the bank status gets what remains. If the row
    // is too narrow, the later entries are the ones that shrink.
    const std::tuple<juce::Component*, int, int> fromRight[] = {
        { &clearPatternButton, 70, 6 }, { &layerKey, 64, 6 }, { &notesKey, 64, 6 }, { &waveKey, 56, 6 },
        { &toolsKey, 64, 6 },           { &redoKey, 52, 4 },  { &undoKey, 52, 10 }
    };
    for (const auto& [control, width, gap] : fromRight)
    {
        control->setBounds (top.right (width));
        top.right (gap);
    }
    bankStatus.setBounds (top);
    area.top (4);

    // Taken before the waveform strip is cut, so the row heights below depend on the panel's
    // height and not on whether the strip is shown.
    const int y = area.h;
    if (waveKey.on)
    {
        // A panel 186 high has y 104 and a strip of 22; one of 214 has y 132 and a strip of 132 /
        // 5 = 26.
        waveStrip->setBounds (area.top (y < 110 ? 22 : std::min (34, y / 5)));
        area.top (4);
    }
    // Must come before the step row is cut: the notes view fills the same area that the steps, the
    // lane choice and the step detail divide among themselves.
    notesGrid->setBounds (area);
    // With y 104 the steps get 34, with y 132 they reach the cap of 44. After the gaps and the
    // lane row, the step detail is left 40 or 58, less 26 when the waveform strip is shown.
    stepRow->setBounds (area.top (y < 84 ? 28 : std::min (44, y / 3)));
    area.top (6);
    auto lane = area.top (20);
    const int laneIndex = laneChoice.selected;
    // 11 is "Auto" and 10 is "Knobs" in laneChoice's list. Their extra keys are cut from the right
    // end of the row first, so the lane choice narrows to make room and must be placed last.
    if (laneIndex == 11)
    {
        overdubKey.setBounds (lane.right (62));
        lane.right (4);
        recAutoKey.setBounds (lane.right (68));
        lane.right (4);
        laneTargetButton.setBounds (lane.right (150));
        lane.right (6);
    }
    else if (laneIndex == 10)
    {
        laneTargetButton.setBounds (lane.right (110));
        lane.right (6);
    }
    laneChoice.setBounds (lane);
    area.top (4);
    stepDetail->setBounds (area);

    const bool pattern = tab == 0;
    for (auto* c : std::initializer_list<juce::Component*>{ &playButton, &recStepsKey,  &recordOptionsKey, &waveKey,  &followKey,
                                                            &bpmBox,     &swingBox,     &patternLength,    &notesKey, &clearPatternButton,
                                                            &layerKey,   &toolsKey,     &undoKey,          &redoKey,  &bankStatus,
                                                            &volumeKnob, &recordButton, &fillKey,          &muteKey,  &soloKey })
        c->setVisible (pattern);
    waveStrip->setVisible (pattern && waveKey.on);
    notesGrid->setVisible (pattern && notesKey.on);
    // The opposite test to the notes grid's, so the two views that share the area are never
    // visible together.
    for (auto* c : std::initializer_list<juce::Component*>{ stepRow.get(), &laneChoice, stepDetail.get() })
        c->setVisible (pattern && !notesKey.on);
}

void PadsScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The sender is ignored, and no attempt is made to find out what changed: all controls are
    // read again.
    refresh();
}

//==============================================================================
namespace
{
void layoutSoundsPanel (PadsScreen& s)
{
    Strip area{ 14, 12, std::max (0, s.soundsPanel.getWidth() - 28), std::max (0, s.soundsPanel.getHeight() - 24) };
    area.top (22);
    // A short panel keeps room for the track list: its rows tighten and the
    // three sampling buttons share one row, showing what their width allows
    // (their tooltips name them).
    const bool tight = area.h < 204 + 120;
    // Lower still (a small window), the rows tighten again so that the list
    // keeps two rows to pick a track from.
    const bool low = area.h < 134 + samplerui::TrackPicker::lowHeight;
    // Lower again (a small screen less its window's title bar), every row of
    // the block gives up a few pixels so that the list keeps two rows.
    const bool lower = area.h < 120 + samplerui::TrackPicker::twoLinesHeight;
    // The smallest case is tested first because the conditions overlap. Each height is the sum of
    // its rows: the tight block is 8 + 24 + 4 + 36 + 6 + 24 + 4 + 28 = 134, and the other two
    // small ones add up to 120 and 104 in the same way. A changed row height must be changed here
    // too.
    auto block = area.bottom (lower ? 104 : low ? 120 : tight ? 134 : 204);
    s.trackPicker.setBounds (area);

    block.top (lower ? 4 : low ? 6 : 8);
    s.chopBy.setBounds (block.top (lower ? 20 : low ? 22 : tight ? 24 : 28));
    block.top (lower ? 3 : tight ? 4 : 6);
    auto chopRow = block.top (lower ? 28 : low ? 32 : tight ? 36 : 40);
    s.chopFromBar.setBounds (chopRow.left (78));
    chopRow.left (8);
    s.chopButton.setBounds (chopRow);
    block.top (lower ? 4 : tight ? 6 : 10);
    s.sampleBars.setBounds (block.top (lower ? 20 : low ? 22 : tight ? 24 : 26));
    block.top (lower ? 3 : tight ? 4 : 6);
    if (tight)
    {
        auto sampleRow = block.top (lower ? 22 : low ? 24 : 28);
        // Each as wide as its short caption needs, of what the row has.
        const int a = s.sampleMasterButton.getShortLeastWidth(), b = s.resampleButton.getShortLeastWidth(),
                  c = s.recordInputButton.getShortLeastWidth();
        // Two gaps of 4 come off, then the widths are shared in proportion. With captions needing
        // 60, 50 and 40 in a block of 212, the room is 204 and the buttons get 81, 68 and the
        // remaining 55. The max with 1 avoids dividing by zero.
        const int room = std::max (0, block.w - 8);
        s.sampleMasterButton.setBounds (sampleRow.left (room * a / std::max (1, a + b + c)));
        sampleRow.left (4);
        s.resampleButton.setBounds (sampleRow.left (room * b / std::max (1, a + b + c)));
        sampleRow.left (4);
        s.recordInputButton.setBounds (sampleRow);
    }
    else
    {
        auto sampleRow = block.top (32);
        s.sampleMasterButton.setBounds (sampleRow.left (block.w / 2 - 3));
        sampleRow.left (6);
        s.resampleButton.setBounds (sampleRow);
        block.top (6);
        s.recordInputButton.setBounds (block.top (32));
    }
    // The status line sits right under the button, into the panel's margin.
    const int statusY = s.recordInputButton.getBottom();
    // In the small layouts the button ends where the bottom margin starts, so the line gets 12.
    // The roomy rows use only 194 of their 204, so there it has its full 18. It never passes the
    // panel's edge.
    s.samplingStatus.setBounds (block.x, statusY, block.w, juce::jlimit (0, 18, s.soundsPanel.getHeight() - statusY));
}

void layoutPadsPanel (PadsScreen& s)
{
    Strip area{ 16, 12, std::max (0, s.padsPanel.getWidth() - 32), std::max (0, s.padsPanel.getHeight() - 24) };
    area.top (20);
    auto keys = area.top (30);
    s.levelsKey.setBounds (keys.right (86));
    keys.right (6);
    s.velocitiesKey.setBounds (keys.right (70));
    keys.right (8);
    // A third of what the two record-mode keys left, so the bank keys keep the larger part of the
    // row.
    s.sessionButton.setBounds (keys.right (std::min (keys.w / 3, 170)));
    keys.right (10);

    const int banks = s.bankKeys.size();
    // The 34 set aside is the "+" key's width, and the extra one in the divisor keeps it above
    // zero without banks. With 300 left, seven banks get 266 / 8 = 33 each and four stop at the
    // cap of 34.
    const int keyWidth = juce::jlimit (22, 34, (keys.w - 34) / (banks + 1));
    for (auto* key : s.bankKeys)
        key->setBounds (keys.left (keyWidth));
    s.addBankKey.setBounds (keys.left (34));
    // Hidden at 26 banks, the limit its tooltip names.
    s.addBankKey.setVisible (s.studio.kit.banks.size() < 26);

    area.top (10);
    // Five wide to four high as long as the width allows: an area of 500 by 300 gives a grid of
    // 375, centred with 62 to its left. In a narrower area the grid takes the full width and keeps
    // the full height.
    const int gridWidth = std::min (5 * area.h / 4, area.w);
    s.padGrid->setBounds (area.x + (area.w - gridWidth) / 2, area.y, gridWidth, area.h);
}
} // namespace
