// The pads screen as built: its panels and their contents at every window
// size, and what it takes from the stored settings.
#include "sampler/pads/PadGrid.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/pads/PatternViews.h"
#include "sampler/pages/FxRackPanel.h"
#include "sampler/pages/StepDetailRow.h"
#include "sampler/studio/GrooveStudioRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
using Rect = juce::Rectangle<int>;

class PadsScreenTest : public groovetest::StudioTest
{
protected:
    void TearDown() override
    {
        // The screen listens to the studio, so it goes before the base class takes the studio
        // down.
        screen.reset();
        StudioTest::TearDown();
    }

    // Separate from SetUp because the screen reads the settings as it is built; a test that stores
    // some has to do so first.
    void build() { screen = std::make_unique<PadsScreen> (*state); }

    // A kit of n banks made the studio's; the screen hears of it by the change message.
    void useBanks (int n)
    {
        tunelark::sampler::Kit kit;
        kit.banks.resize ((size_t) n);
        studio->applySession (std::move (kit));
        // No message loop runs in these tests, so the change message is delivered here by hand.
        // Without it the screen would still have the keys of the old bank count.
        studio->dispatchPendingMessages();
    }

    std::unique_ptr<PadsScreen> screen;
};

// The parts a layout case looks at, by name.
juce::Component& part (PadsScreen& s, const std::string& name)
{
    // The map holds functions, not references, so naming one part doesn't touch the others:
    // "key25" is looked up only when a case asks for it, and that case must have enough banks. The
    // written-out return type matters, as a lambda would otherwise try to return the component by
    // value, which JUCE components don't allow.
    const std::map<std::string, std::function<juce::Component&()>> parts{
        { "pattern", [&]() -> juce::Component& { return s.patternPanel; } },
        { "sounds", [&]() -> juce::Component& { return s.soundsPanel; } },
        { "pads", [&]() -> juce::Component& { return s.padsPanel; } },
        { "pad", [&]() -> juce::Component& { return s.padPanel; } },
        { "grid", [&]() -> juce::Component& { return *s.padGrid; } },
        { "picker", [&]() -> juce::Component& { return s.trackPicker; } },
        { "status", [&]() -> juce::Component& { return s.samplingStatus; } },
        { "session", [&]() -> juce::Component& { return s.sessionButton; } },
        { "add", [&]() -> juce::Component& { return s.addBankKey; } },
        { "key0", [&]() -> juce::Component& { return *s.bankKeys[0]; } },
        { "key6", [&]() -> juce::Component& { return *s.bankKeys[6]; } },
        { "key9", [&]() -> juce::Component& { return *s.bankKeys[9]; } },
        { "key25", [&]() -> juce::Component& { return *s.bankKeys[25]; } },
        { "padTab", [&]() -> juce::Component& { return s.padTab; } },
        { "wave", [&]() -> juce::Component& { return s.waveView; } },
        { "clearPad", [&]() -> juce::Component& { return s.clearPadButton; } },
        { "labTab", [&]() -> juce::Component& { return s.labTab; } },
        { "learn", [&]() -> juce::Component& { return s.learnStatus; } },
        { "swing", [&]() -> juce::Component& { return s.swingBox; } },
        { "recSteps", [&]() -> juce::Component& { return s.recStepsKey; } },
        { "solo", [&]() -> juce::Component& { return s.soloKey; } },
        { "record", [&]() -> juce::Component& { return s.recordButton; } },
        { "bankStatus", [&]() -> juce::Component& { return s.bankStatus; } },
        { "stepRow", [&]() -> juce::Component& { return *s.stepRow; } },
        { "strip", [&]() -> juce::Component& { return *s.waveStrip; } },
        { "laneChoice", [&]() -> juce::Component& { return s.laneChoice; } },
        { "laneTarget", [&]() -> juce::Component& { return s.laneTargetButton; } },
        { "stepDetail", [&]() -> juce::Component& { return *s.stepDetail; } },
        { "kitFx", [&]() -> juce::Component& { return *s.kitFxPage; } },
    };
    // A misspelt name throws std::out_of_range here instead of quietly testing nothing.
    return parts.at (name)();
}

// The screen, its panels or their own children with a negative width or height.
juce::String negativeSizes (PadsScreen& s)
{
    // Gathers every offender instead of stopping at the first, so a failure lists all of them with
    // class and bounds. It goes two levels down, to the panels' children but not to the parts
    // inside those.
    juce::String found;
    const auto check = [&found] (juce::Component& c)
    {
        if (c.getWidth() < 0 || c.getHeight() < 0)
            found << typeid (c).name() << " " << c.getBounds().toString() << "; ";
    };
    check (s);
    for (auto* panel : s.getChildren())
    {
        check (*panel);
        for (auto* child : panel->getChildren())
            check (*child);
    }
    return found;
}
} // namespace

TEST_F (PadsScreenTest, PanelsAndTheirContentsAtEverySize)
{
    struct Case
    {
        const char* what;
        int w, h, banks = 1;
        // Run after the screen is built and before it gets its size, so the choice it makes is
        // part of the first layout. Null leaves the screen as built.
        std::function<void (PadsScreen&)> set = nullptr;
        // Expected positions relative to the part's own parent: the panels in the screen, the
        // controls in their panel. Only the parts a case is about are listed.
        std::vector<std::pair<std::string, Rect>> bounds = {};
        std::vector<std::pair<std::string, bool>> shown = {};
    };
    // Makes a set function that chooses a tab of the bottom panel.
    const auto tab = [] (int lab) { return [lab] (PadsScreen& s) { s.labTab.setSelected (lab); }; };
    // There are 12 pixels around and between the panels. At 980 wide that leaves 956. The left
    // panel takes a quarter, 239, raised to its least, 240; at 1440 the quarter is 354 and stops
    // at 320. The right one takes 310, and the middle gets 956 - 240 - 310 - 24 = 382. At 960 the
    // middle keeps 380, so the right shrinks to 292; at 800 it stops at 260 and the middle gives
    // way, to 252. With 26 banks the row ends at 126, which is five keys of 22.
    const Case cases[] = {
        { "smallest window",
          980,
          600,
          1,
          nullptr,
          { { "pattern", { 12, 402, 956, 186 } },
            { "sounds", { 12, 12, 240, 378 } },
            { "pads", { 264, 12, 382, 378 } },
            { "pad", { 658, 12, 310, 378 } },
            // middle: keys from the left, record modes and the session from the right, the grid the panel's width
            { "key0", { 16, 32, 34, 30 } },
            { "add", { 50, 32, 34, 30 } },
            { "session", { 136, 32, 60, 30 } },
            { "grid", { 16, 72, 350, 294 } },
            // left: the picker over the 204 block, the status line under the last button
            { "picker", { 14, 34, 212, 128 } },
            { "status", { 14, 356, 212, 18 } },
            // right: as wide as its tabs need, the tab row left of the help button; the wave view at its least
            { "padTab", { 54, 10, 212, 22 } },
            { "wave", { 14, 64, 282, 40 } },
            { "clearPad", { 206, 326, 90, 30 } },
            // bottom: tab row, the three columns, steps and lane row
            { "labTab", { 16, 12, 693, 24 } },
            { "learn", { 709, 12, 231, 24 } },
            { "swing", { 206, 44, 60, 40 } },
            { "recSteps", { 144, 90, 91, 26 } },
            { "solo", { 184, 152, 82, 22 } },
            { "record", { 820, 114, 120, 32 } },
            { "bankStatus", { 282, 44, 56, 22 } },
            { "stepRow", { 282, 70, 522, 34 } },
            { "laneChoice", { 282, 110, 522, 20 } },
            { "stepDetail", { 282, 134, 522, 40 } } },
          { { "add", true }, { "clearPad", true }, { "stepRow", true }, { "strip", false }, { "kitFx", false } } },
        { "one below 760 high", 980, 759, 1, nullptr, { { "pattern", { 12, 561, 956, 186 } } } },
        { "760 high: taller pattern panel", 980, 760, 1, nullptr, { { "pattern", { 12, 534, 956, 214 } } } },
        { "983 wide", 983, 600, 1, nullptr, { { "sounds", { 12, 12, 240, 378 } }, { "pad", { 661, 12, 310, 378 } } } },
        // A middle too narrow for the pad panel's tabs and the pads' 380 keeps the pads' first.
        { "960 wide", 960, 600, 1, nullptr, { { "pads", { 264, 12, 380, 378 } }, { "pad", { 656, 12, 292, 378 } } } },
        { "800 wide: the pad panel at its least",
          800,
          600,
          1,
          nullptr,
          { { "pads", { 264, 12, 252, 378 } }, { "pad", { 528, 12, 260, 378 } } } },
        { "984 wide: a quarter, which is still 240", 984, 600, 1, nullptr, { { "sounds", { 12, 12, 240, 378 } } } },
        { "wide: at most 320 and 340",
          1440,
          900,
          1,
          nullptr,
          { { "sounds", { 12, 12, 320, 650 } }, { "pad", { 1088, 12, 340, 650 } }, { "pads", { 344, 12, 732, 650 } } } },
        { "26 banks: 22 wide, the last ones squeezed out, no +",
          980,
          600,
          26,
          nullptr,
          { { "key0", { 16, 32, 22, 30 } }, { "key6", { 126, 32, 0, 30 } }, { "key25", { 126, 32, 0, 30 } } },
          { { "add", false } } },
        { "10 banks share the row", 1440, 900, 10, nullptr, { { "key9", { 268, 32, 28, 30 } }, { "add", { 296, 32, 34, 30 } } } },
        { "right panel 329 below its title: no button row, wave +40",
          980,
          595,
          1,
          nullptr,
          { { "wave", { 14, 64, 282, 47 } } },
          { { "clearPad", false } } },
        { "right panel 330 below its title", 980, 596, 1, nullptr, { { "wave", { 14, 64, 282, 40 } } }, { { "clearPad", true } } },
        { "wave strip over the steps",
          980,
          600,
          1,
          [] (PadsScreen& s) { s.waveKey.on = true; },
          { { "strip", { 282, 70, 522, 22 } }, { "stepRow", { 282, 96, 522, 34 } } },
          { { "strip", true } } },
        { "Knobs lane: target button at the right",
          980,
          600,
          1,
          [] (PadsScreen& s) { s.laneChoice.setSelected (10); },
          { { "laneTarget", { 694, 110, 110, 20 } }, { "laneChoice", { 282, 110, 406, 20 } } } },
        { "Auto lane: overdub, rec auto, target",
          980,
          600,
          1,
          [] (PadsScreen& s) { s.laneChoice.setSelected (11); },
          { { "laneTarget", { 516, 110, 150, 20 } }, { "laneChoice", { 282, 110, 228, 20 } } } },
        { "FX tab on a wide panel: 900 at the left",
          1440,
          900,
          1,
          tab (7),
          { { "kitFx", { 16, 44, 900, 158 } } },
          { { "kitFx", true }, { "stepRow", false }, { "record", false } } },
        { "FX tab on a narrow panel: the panel's width", 800, 600, 1, tab (7), { { "kitFx", { 16, 44, 744, 130 } } } },
        { "nothing at all",
          0,
          0,
          1,
          nullptr,
          { { "pattern", { 12, 12, 0, 0 } },
            { "sounds", { 12, 12, 0, 0 } },
            { "grid", { 16, 12, 0, 0 } },
            { "kitFx", { 16, 12, 0, 0 } } } },
        { "tiny", 60, 40, 1, nullptr, { { "pattern", { 12, 12, 36, 16 } }, { "pads", { 48, 12, 0, 0 } } } },
        { "tiny, FX tab", 30, 300, 1, tab (7), { { "kitFx", { 16, 44, 0, 130 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new screen for each size, so nothing a former layout or set function did can carry
        // over.
        build();
        // The keys must exist before the layout runs, since their number decides how wide they are
        // and whether the + still fits.
        useBanks (c.banks);
        if (c.set)
            c.set (*screen);
        screen->setBounds (0, 0, c.w, c.h);
        // A new component is already 0 by 0, so setBounds does nothing in the "nothing at all"
        // case and the layout would not run. The direct call covers that size too.
        screen->resized();
        // Asserted, because looking up a key that isn't there would dereference nothing.
        ASSERT_EQ (screen->bankKeys.size(), c.banks);
        for (const auto& [name, r] : c.bounds)
            EXPECT_EQ (part (*screen, name).getBounds(), r) << name;
        // The part's own visible flag, which doesn't depend on the screen being shown; the screen
        // itself stays hidden here.
        for (const auto& [name, visible] : c.shown)
            EXPECT_EQ (part (*screen, name).isVisible(), visible) << name;
        // Asked of every case, also those that list few bounds: a window too small for its
        // contents must give widths and heights of 0, not below.
        EXPECT_EQ (negativeSizes (*screen), "");
        // Without this, the next build() would make the new screen before the old one is
        // destroyed, and for that time both would listen to the studio.
        screen.reset();
    }
}

TEST_F (PadsScreenTest, TakesItsChoicesFromTheSettings)
{
    struct Case
    {
        // An empty var means that the setting isn't stored at all, which is not the same as a
        // stored 0.
        juce::var chopBy, labTab;
        bool notes, wave;
        // What the two choices must show after the stored number has been brought into range.
        int chopShown, tabShown;
        const char* help;
    } cases[] = {
        { {}, {}, false, false, 0, 0, "pads#program-a-pattern" }, { 9, 12, true, false, 4, 7, "pads#effects-and-solo" }, // "Hits", "FX"
        { -1, -3, false, true, 0, 0, "pads#program-a-pattern" },                                                         // "1 beat"
        { 2, 4, true, true, 2, 4, "pads#generate-patterns" },     { 3, 2, false, false, 3, 2, "pads#sound-lab" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chopBy.toString() + " " + c.labTab.toString());
        auto& settings = state->settings();
        // Both settings are written or removed in each round, as they would otherwise survive from
        // the round before.
        for (auto [key, value] : { std::pair{ "pads.chop.by", c.chopBy }, std::pair{ "pads.labTab", c.labTab } })
            if (value.isVoid())
                settings.removeValue (key);
            else
                settings.setValue (key, value);
        settings.setValue ("pads.notesView", c.notes);
        settings.setValue ("pads.waveView", c.wave);
        // Only now, with all four settings in place, because the constructor is where they are
        // read.
        build();
        screen->setBounds (0, 0, 1440, 900);

        EXPECT_EQ (screen->chopBy.selected, c.chopShown);
        EXPECT_EQ (screen->labTab.selected, c.tabShown);
        EXPECT_EQ (screen->patternPanel.help.helpPath, c.help);
        EXPECT_EQ (screen->notesKey.on, c.notes);
        EXPECT_EQ (screen->waveKey.on, c.wave);
        // The three views belong to tab 0. There the notes grid and the step row take turns, while
        // the wave strip comes and goes independently of them.
        const bool pattern = c.tabShown == 0;
        EXPECT_EQ (screen->notesGrid->isVisible(), pattern && c.notes);
        EXPECT_EQ (screen->stepRow->isVisible(), pattern && !c.notes);
        EXPECT_EQ (screen->waveStrip->isVisible(), pattern && c.wave);
        // The right panel always starts on Sound; the chop and sample choices at their own starts.
        EXPECT_EQ (screen->padTab.selected, 0);
        EXPECT_EQ (screen->chopFromBar.value, 1.0);
        EXPECT_EQ (screen->sampleBars.selected, 1);
        screen.reset();
    }

    // A chop choice is kept at once.
    build();
    // The button's own callback, as a click would call it; the choice must be both stored and
    // shown afterwards.
    screen->chopBy.buttons[3]->onClick();
    EXPECT_EQ (state->settings().getIntValue ("pads.chop.by", -1), 3);
    EXPECT_EQ (screen->chopBy.selected, 3);
}

TEST_F (PadsScreenTest, PanelsTooltipsAndLooksAsBuilt)
{
    // Neither a size nor visibility is given, so what follows holds from the constructor on.
    build();
    EXPECT_EQ (screen->soundsPanel.title, "Sounds");
    EXPECT_EQ (screen->padsPanel.title, "Pads");
    EXPECT_EQ (screen->padPanel.title, "Pad");
    EXPECT_EQ (screen->patternPanel.title, "");
    for (auto* panel : { &screen->soundsPanel, &screen->padsPanel, &screen->padPanel, &screen->patternPanel })
    {
        // The panels are direct children of the screen, which negativeSizes() relies on to reach
        // their contents.
        EXPECT_TRUE (panel->isVisible() && panel->getParentComponent() == screen.get());
        EXPECT_TRUE (panel->help.isVisible());
        EXPECT_EQ (panel->help.getTooltip(), "Open help for this screen on brindlemix.example");
    }
    EXPECT_EQ (screen->soundsPanel.help.helpPath, "pads#chop-a-track-onto-the-pads");
    EXPECT_EQ (screen->padPanel.help.helpPath, "pads#play-and-shape-each-pad");

    // Tooltips name the keys this keyboard has; a choice carries its tooltip on every item.
    EXPECT_EQ (screen->undoKey.getTooltip(), "Undo the last pattern or pad change (Ctrl+Z)");
    EXPECT_EQ (screen->redoKey.getTooltip(), "Redo (Shift+Ctrl+Z)");
    EXPECT_EQ (screen->pitchKnob.getTooltip(), "Pitch in semitones (double-click: 0)");
    EXPECT_EQ (screen->levelKnob.getTooltip(), "Level: drag to turn, double-click to reset");
    EXPECT_EQ (screen->waveStrip->getTooltip(), "The last 2 seconds of the pads (click: all pads or the selected pad)");
    // The tooltip is set for the whole row, so it must have reached each of its buttons, not just
    // the first.
    for (auto* key : screen->labTab.buttons)
        EXPECT_TRUE (key->getTooltip().startsWith ("Pattern; the sound lab: buses")) << key->caption;
    for (auto* key : screen->chokeChoice.buttons)
        EXPECT_EQ (key->getTooltip(), "Choke group: pads in the same group cut each other off");
    // The chop choice was given no tooltip, and none may turn up from elsewhere.
    EXPECT_EQ (screen->chopBy.buttons[0]->getTooltip(), "");

    // The pad's name is renamed by a double-click only, and leaving the editor keeps the text.
    EXPECT_TRUE (screen->padName.isEditableOnDoubleClick());
    EXPECT_FALSE (screen->padName.isEditableOnSingleClick());
    EXPECT_FALSE (screen->padName.doesLossOfFocusDiscardChanges());

    // The values a double-click goes back to. They belong to the knobs, so they hold whatever the
    // kit's present volume or level is.
    EXPECT_EQ (screen->volumeKnob.defaultValue, 0.85);
    EXPECT_EQ (screen->levelKnob.defaultValue, 0.8);
    EXPECT_EQ (screen->pitchKnob.arcColour, juce::Colour (0xffff713b));
    EXPECT_EQ (screen->swingBox.suffix, "%");
    // These four keep their labels as written, while the chop button, checked below, is drawn in
    // capitals.
    for (auto* b : { &screen->sessionButton, &screen->playButton, &screen->laneTargetButton, &screen->recordButton })
        EXPECT_FALSE (b->caps) << b->label;
    EXPECT_TRUE (screen->chopButton.caps);
    EXPECT_EQ (screen->learnStatus.getJustificationType(), juce::Justification (juce::Justification::centredRight));
}

TEST_F (PadsScreenTest, TicksWhileShownAndHearsTheStudioUntilItGoes)
{
    build();
    screen->setBounds (0, 0, 980, 600);
    // A new screen is hidden and costs no ticks; whoever holds it has to show it.
    EXPECT_FALSE (screen->isVisible());
    EXPECT_FALSE (screen->isTimerRunning());
    screen->setVisible (true);
    EXPECT_TRUE (screen->isTimerRunning());
    // The same 33 ms that the keyboard tests step their clock by for one tick.
    EXPECT_EQ (screen->getTimerInterval(), 33);
    screen->setVisible (false);
    EXPECT_FALSE (screen->isTimerRunning());

    // Gone, the screen is no longer among the studio's listeners (a stale one
    // is a use after free, which the sanitizer build reports).
    screen.reset();
    // There is nothing to compare here. The message is sent and delivered after the screen is
    // gone, and the test passes if nobody tries to call it.
    studio->sendChangeMessage();
    studio->dispatchPendingMessages();
}
