// What the pad panel's and the pattern panel's own controls do to the studio.
#include "RefreshRig.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tunelark::sampler;
using PadsActions = padstest::RefreshRig;

// Calls the controls' callbacks directly, with no mouse or message loop between them and the
// screen, and reads the outcome from the kit's selected pad rather than from the control.
TEST_F (PadsActions, PadControlsEditTheSelectedPad)
{
    struct Case
    {
        const char* name;
        std::function<void (PadsScreen&)> act;
        std::function<void (const Pad&)> check;
    };
    // The knob cases pin the rounding. Pan 0.02 lands on 0 while -0.03 is kept, so the snap to the
    // middle ends somewhere between the two. Pitch goes to whole semitones with halves away from
    // zero: 2.5 gives 3, -2.5 gives -3, and -7.4 gives -7. Level is stored as sent. The button
    // indices are the values written to the pad, so loop is mode 2 and Vox is bus 3.
    const Case cases[] = {
        { "pan near the middle", [] (PadsScreen& s) { s.panKnob.onChange (0.02); }, [] (const Pad& p) { EXPECT_EQ (p.pan, 0.0); } },
        { "pan off the middle", [] (PadsScreen& s) { s.panKnob.onChange (-0.03); }, [] (const Pad& p) { EXPECT_EQ (p.pan, -0.03); } },
        { "pitch up a half", [] (PadsScreen& s) { s.pitchKnob.onChange (2.5); }, [] (const Pad& p) { EXPECT_EQ (p.pitch, 3.0); } },
        { "pitch down a half", [] (PadsScreen& s) { s.pitchKnob.onChange (-2.5); }, [] (const Pad& p) { EXPECT_EQ (p.pitch, -3.0); } },
        { "pitch", [] (PadsScreen& s) { s.pitchKnob.onChange (-7.4); }, [] (const Pad& p) { EXPECT_EQ (p.pitch, -7.0); } },
        { "level", [] (PadsScreen& s) { s.levelKnob.onChange (0.35); }, [] (const Pad& p) { EXPECT_EQ (p.gain, 0.35); } },
        { "loop mode", [] (PadsScreen& s) { s.playMode.buttons[2]->onClick(); }, [] (const Pad& p) { EXPECT_EQ (p.mode, 2); } },
        { "the Vox bus", [] (PadsScreen& s) { s.busChoice.buttons[3]->onClick(); }, [] (const Pad& p) { EXPECT_EQ (p.bus, 3); } },
        { "choke C4", [] (PadsScreen& s) { s.chokeChoice.buttons[4]->onClick(); }, [] (const Pad& p) { EXPECT_EQ (p.choke, 4); } },
        { "reverse", [] (PadsScreen& s) { s.reverseKey.onClick(); }, [] (const Pad& p) { EXPECT_TRUE (p.reverse); } },
        { "trim", [] (PadsScreen& s) { s.waveView.onChange (0.1, 0.8); },
          [] (const Pad& p)
          {
              EXPECT_EQ (p.start, 0.1);
              EXPECT_EQ (p.end, 0.8);
          } },
        { "rename",
          [] (PadsScreen& s)
          {
              s.padName.setText ("Snare up", juce::dontSendNotification);
              s.padName.onTextChange();
          },
          [] (const Pad& p) { EXPECT_EQ (p.name, "Snare up"); } },
        { "sync a timed sound", [] (PadsScreen& s) { s.syncKey.onClick(); }, [] (const Pad& p) { EXPECT_TRUE (p.sync); } },
        { "clear", [] (PadsScreen& s) { s.clearPadButton.onClick(); }, [] (const Pad& p) { EXPECT_TRUE (p.sample.isEmpty()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The kit is replaced for every case because the cases share one studio; otherwise a pad
        // cleared or reversed by one case would be the next one's start.
        studio->kit = Kit{};
        banks (2);
        // The second bank is current, so a control that wrote to pad 6 of the first bank instead
        // would be caught by the name check below.
        studio->currentBank = 1;
        studio->selectedPad = 6;
        // The clear case needs a sample to remove, and the sync case needs a known tempo, since a
        // sourceBpm of 0 makes the click a refusal.
        pad().sample = "hit.wav";
        pad().sourceBpm = 120;
        // Brings the controls in line with the new kit before one of them is worked.
        screen->refresh();
        c.act (*screen);
        c.check (pad());
        EXPECT_EQ (studio->kit.banks[0].pads[6].name, Pad{}.name); // only the selected pad
        // An edit has to announce itself to the studio's listeners; how many messages it takes is
        // left open.
        EXPECT_GE (pendingChanges(), 1);
    }
    // Checked once for the whole table: an edit that succeeds tells the user nothing, the sync
    // click on a timed sound included.
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (PadsActions, SyncOnASoundOfUnknownTempoSaysWhyAndChangesNothing)
{
    pad().sample = "hit.wav";
    pad().sourceBpm = 0;
    // Taken before the click, because a refused sync must not leave an undo step that would undo
    // nothing.
    const auto undoSteps = studio->padsUndo.size();
    screen->syncKey.onClick();
    EXPECT_FALSE (pad().sync);
    EXPECT_EQ (studio->padsUndo.size(), undoSteps);
    EXPECT_EQ (messages, juce::StringArray ("This sound's tempo isn't known, so it can't follow the pads' tempo."));
}

// While a modulation slot is learning, moving a knob names that knob as the slot's target instead
// of turning it.
TEST_F (PadsActions, PadKnobsLearnTheirTargetForThePadSelectedAtTheLearn)
{
    struct Case
    {
        // A pointer to member lets the table name the knob without a screen; it is joined to the
        // fixture's screen at the call.
        Knob PadsScreen::*knob;
        ModTargetKind kind;
    } cases[] = { { &PadsScreen::pitchKnob, ModTargetKind::padPitch },
                  { &PadsScreen::levelKnob, ModTargetKind::padLevel },
                  { &PadsScreen::panKnob, ModTargetKind::padPan } };
    banks (2);
    for (const auto& c : cases)
    {
        studio->currentBank = 1;
        studio->selectedPad = 5;
        pad().sample = "hit.wav";
        // A copy, not a reference, so it still holds the old values after the knob has moved.
        const auto before = pad();
        // Index into kit.mods of the slot that waits for a target. It is set again in each round
        // because a learn ends by putting it back to -1.
        studio->learningMod = 2;
        ((*screen).*c.knob).onChange (0.7);
        EXPECT_EQ (studio->kit.mods[2].target.kind, c.kind);
        // The target is counted across the banks, 16 pads to a bank: pad 5 of bank 1 is 16 + 5 =
        // 21. That number stays with its pad when another one is selected later.
        EXPECT_EQ (studio->kit.mods[2].target.index, 16 + 5);
        EXPECT_EQ (studio->learningMod, -1);
        // The 0.7 was used up as the learning gesture, so none of the three values may take it.
        EXPECT_EQ (pad().pitch, before.pitch);
        EXPECT_EQ (pad().gain, before.gain);
        EXPECT_EQ (pad().pan, before.pan);
    }
}

TEST_F (PadsActions, OneKnobDragIsOneUndoStep)
{
    pad().sample = "hit.wav";
    screen->refresh();
    auto& knob = screen->levelKnob;
    // The mouse points below are in the knob's own coordinates, so it gets a known size here. The
    // drag leaves through the top edge, down to y = -50, as a hand's would.
    knob.setBounds (0, 0, 60, 66);
    const auto steps = studio->padsUndo.size();
    // Presses at y = 40 and then moves through the given heights, passing the press point along
    // with each move. Dragging up raises the level and dragging down lowers it.
    const auto drag = [&] (std::initializer_list<float> ys)
    {
        knob.mouseDown (uitest::mouseAt (knob, { 20.0f, 40.0f }));
        for (float y : ys)
        {
            // The test moves the clock itself. Ten moves at 120 ms make a drag of 1.2 s, which
            // must still count as one step.
            ms += 120;
            knob.mouseDrag (uitest::mouseAt (knob, { 20.0f, y }, { 20.0f, 40.0f }));
        }
    };
    drag ({ 35.0f, 30.0f, 20.0f, 10.0f, 0.0f, -10.0f, -20.0f, -30.0f, -40.0f, -50.0f });
    EXPECT_EQ (studio->padsUndo.size(), steps + 1);
    EXPECT_GT (pad().gain, 0.8);

    // A pause of 3 s and a new press, after which the next drag has to open an undo step of its
    // own.
    ms += 3000;
    drag ({ 50.0f, 60.0f });
    EXPECT_EQ (studio->padsUndo.size(), steps + 2);

    studio->undo();
    EXPECT_EQ (pad().gain, 1.0); // back to where the first drag ended
}

// Each control is checked at the places its value ends up: the kit, the pad engine's atomics, the
// settings or the key's own lit state.
TEST_F (PadsActions, PatternControlsEditTheKitAndTheEngine)
{
    auto& engine = studio->padEngine;
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<void()> check;
        // Whether the control adds a point to padsUndo. Pattern length, layer and clear do; swing,
        // volume, tempo, the modes and the view keys don't.
        bool undoStep;
    };
    // Swing is entered in percent and kept between 0 and 0.5, so 80 comes out as 0.5 and -5 as 0.
    // The settings checks pass the opposite of the expected value as the default: a click that
    // stored nothing would read back as true for pads.follow and fail. Typing a tempo also turns
    // following off.
    const Case cases[] = {
        { "swing 80 %", [this] { screen->swingBox.onChange (80); },
          [&]
          {
              EXPECT_EQ (studio->kit.swing, 0.5);
              EXPECT_EQ (engine.swing.load(), 0.5);
              EXPECT_EQ (engine.tempo.load(), studio->kit.bpm);
          },
          false },
        { "swing -5 %", [this] { screen->swingBox.onChange (-5); }, [this] { EXPECT_EQ (studio->kit.swing, 0.0); }, false },
        { "volume", [this] { screen->volumeKnob.onChange (0.4); },
          [&]
          {
              EXPECT_EQ (studio->kit.volume, 0.4);
              EXPECT_FLOAT_EQ (engine.masterVolume.load(), 0.4f);
          },
          false },
        { "tempo", [this] { screen->bpmBox.onChange (131.5); },
          [this]
          {
              EXPECT_EQ (studio->kit.bpm, 131.5);
              EXPECT_FALSE (state->settings().getBoolValue ("pads.follow", true));
          },
          false },
        { "64 steps", [this] { screen->patternLength.buttons[3]->onClick(); },
          [&]
          {
              EXPECT_EQ (bank().length, 64);
              EXPECT_EQ (engine.bankLength[1].load(), 64);
              EXPECT_EQ (bank().steps[2][40], 90); // past the old length, kept
              EXPECT_EQ (bank().steps[2][3], 100);
          },
          true },
        { "layer", [this] { screen->layerKey.onClick(); }, [this] { EXPECT_TRUE (bank().layer); }, true },
        { "clear", [this] { screen->clearPatternButton.onClick(); }, [this] { EXPECT_EQ (bank().steps[2][3], 0); }, true },
        { "mute mode", [this] { screen->muteKey.onClick(); },
          [this]
          {
              EXPECT_TRUE (studio->muteMode);
              EXPECT_TRUE (screen->muteKey.on);
          },
          false },
        { "solo", [this] { screen->soloKey.onClick(); },
          [this]
          {
              EXPECT_TRUE (studio->soloHold);
              EXPECT_TRUE (screen->soloKey.on);
          },
          false },
        { "follow", [this] { screen->followKey.onClick(); },
          [this] { EXPECT_FALSE (state->settings().getBoolValue ("pads.follow", true)); }, false },
        { "fill held", [this] { screen->fillKey.onHold (true); }, [&] { EXPECT_TRUE (engine.fill.load()); }, false },
        { "wave view", [this] { screen->waveKey.onClick(); },
          [this]
          {
              EXPECT_TRUE (screen->waveKey.on);
              EXPECT_TRUE (state->settings().getBoolValue ("pads.waveView", false));
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio->kit = Kit{};
        banks (2);
        studio->currentBank = 1;
        studio->muteMode = studio->soloHold = false;
        // Two hits in one lane, one inside the starting length and one beyond it, so that the
        // 64-step case can show both survive a change of length.
        bank().steps[2][3] = 100;
        bank().steps[2][40] = 90;
        // With the keys removed, the follow click starts from its default of on and the wave click
        // from off.
        state->settings().removeValue ("pads.follow");
        state->settings().removeValue ("pads.waveView");
        screen->waveKey.on = false;
        engine.fill = false;
        screen->refresh();
        const auto undoSteps = studio->padsUndo.size();
        // Puts time between the cases, so that an edit isn't taken for a continuation of the one
        // before and merged into its undo step.
        ms += 5000;
        c.act();
        c.check();
        EXPECT_EQ (studio->padsUndo.size(), undoSteps + (c.undoStep ? 1 : 0));
        pendingChanges();
    }
}

TEST_F (PadsActions, UndoRedoAndPlayGoToTheStudio)
{
    pad().sample = "hit.wav";
    screen->levelKnob.onChange (0.2);
    screen->undoKey.onClick();
    EXPECT_EQ (pad().gain, Pad{}.gain);
    screen->redoKey.onClick();
    EXPECT_EQ (pad().gain, 0.2);

    // Play is tested with following off, so the pattern runs at the kit's own tempo and doesn't
    // depend on a deck.
    state->settings().setValue ("pads.follow", false);
    screen->playButton.onClick();
    EXPECT_TRUE (studio->padEngine.playing.load());
    screen->playButton.onClick();
    EXPECT_FALSE (studio->padEngine.playing.load());
}

TEST_F (PadsActions, TheBottomTabRemembersItselfAndPointsTheHelpAtItsPage)
{
    screen->labTab.buttons[7]->onClick();
    // The default of -1 is no tab's number, so a setting that was not written can't pass for tab
    // 7.
    EXPECT_EQ (state->settings().getIntValue ("pads.labTab", -1), 7);
    EXPECT_EQ (screen->patternPanel.help.helpPath, "pads#effects-and-solo");
    EXPECT_TRUE (screen->patternPanel.help.isVisible());
    EXPECT_EQ (screen->patternPanel.help.getTooltip(), "Open help for this screen on brindlemix.example");

    // The pattern's lane row goes with the pattern tab.
    screen->laneChoice.setSelected (11);
    // Lane 11 is the automation lane, which brings the record key with it. The key has to show on
    // tab 0 and go on tab 2, although the lane stays chosen.
    screen->labTab.buttons[0]->onClick();
    EXPECT_EQ (screen->patternPanel.help.helpPath, "pads#program-a-pattern");
    EXPECT_TRUE (screen->recAutoKey.isVisible());
    screen->labTab.buttons[2]->onClick();
    EXPECT_EQ (screen->patternPanel.help.helpPath, "pads#sound-lab");
    EXPECT_FALSE (screen->recAutoKey.isVisible());

    // Tabs without a page of their own share the sound lab's, and so do numbers outside the row
    // such as 9 and -1. Tabs 0 and 7 were covered above by clicks.
    const std::pair<int, const char*> paths[] = { { 1, "pads#sound-lab" }, { 3, "pads#sound-lab" }, { 4, "pads#generate-patterns" },
                                                  { 5, "pads#mixer" },     { 6, "pads#song-mode" }, { 9, "pads#sound-lab" },
                                                  { -1, "pads#sound-lab" } };
    for (const auto& [tab, path] : paths)
        EXPECT_EQ (PadsScreen::patternHelpPath (tab), path) << tab;
}
