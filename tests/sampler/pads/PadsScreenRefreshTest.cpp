// The pads screen showing the studio: what each control reads from it, that
// showing edits nothing, the bank keys and their clicks.
#include "RefreshRig.h"

#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pages/FxRackPanel.h"
#include "sampler/pages/StepDetailRow.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tunelark::sampler;
using padstest::RefreshRig;

namespace
{
// A sawtooth that repeats every 100 samples, from 0 at sample 0 up to 99 / 200 = 0.495 at sample
// 99. Since it stays below half of full scale, a peak of 1.0 on the screen can come only from
// scaling the overview to the sound's loudest sample.
float ramp (int i)
{
    return (float) (i % 100) / 200.0f;
}

// Has the same signature as ramp, so either can be handed to cacheSample. With no loudest sample
// to scale by, it tests the case where scaling would divide zero by zero.
float silence (int)
{
    return 0.0f;
}

// The controls that depend on the pad holding a sound: disabled together on an empty pad, enabled
// together on one with an instrument. The pointers lead into the given screen, so the list must
// not outlive it.
std::vector<juce::Component*> soundControls (PadsScreen& s)
{
    return { &s.playMode, &s.pitchKnob, &s.levelKnob,   &s.panKnob,        &s.reverseKey,
             &s.syncKey,  &s.busChoice, &s.chokeChoice, &s.matchKeyButton, &s.clearPadButton };
}
} // namespace

using PadsRefresh = RefreshRig;

TEST_F (PadsRefresh, ShowsTheStudioWithoutEditingIt)
{
    // One state of the studio and what the screen must show for it. set runs after the common
    // reset and before refresh(), check runs after it, so a case states just what differs from a
    // default kit.
    struct Case
    {
        const char* name;
        std::function<void()> set;
        std::function<void (PadsScreen&)> check;
    };
    const Case cases[] = {
        { "an empty pad", [this] { studio->selectedPad = 3; },
          [] (PadsScreen& s)
          {
              // An unnamed pad is shown by its position counted from one, so index 3 reads "Pad
              // 4".
              EXPECT_EQ (s.padName.getText(), "Pad 4");
              for (auto* c : soundControls (s))
                  EXPECT_FALSE (c->isEnabled());
              EXPECT_TRUE (s.padTab.isEnabled());
              EXPECT_TRUE (s.waveView.peaks.empty());
          } },
        { "an instrument pad",
          [this]
          {
              pad().name = "Bass";
              pad().instrument = Instrument{};
              pad().pitch = 30;
              pad().gain = 0.3;
              pad().pan = -2;
              pad().mode = 2;
              pad().choke = 3;
              pad().bus = 1;
          },
          [] (PadsScreen& s)
          {
              EXPECT_EQ (s.padName.getText(), "Bass");
              for (auto* c : soundControls (s))
                  EXPECT_TRUE (c->isEnabled());
              // The knobs show values held to their ranges: a pitch of 30 shows as 24 and a pan of
              // -2 as -1, while the gain of 0.3 is in range and shows as it is. The choices below
              // take the stored number directly as their index.
              EXPECT_EQ (s.pitchKnob.value, 24);
              EXPECT_EQ (s.levelKnob.value, 0.3);
              EXPECT_EQ (s.panKnob.value, -1);
              EXPECT_EQ (s.playMode.selected, 2);
              EXPECT_EQ (s.chokeChoice.selected, 3);
              EXPECT_EQ (s.busChoice.selected, 1);
          } },
        { "a sample of 100 samples",
          [this]
          {
              cacheSample ("short.wav", 100, ramp);
              pad().sample = "short.wav";
              pad().start = 0.25;
              pad().end = 0.75;
              pad().reverse = true;
          },
          [] (PadsScreen& s)
          {
              // The overview has 400 columns whatever the length of the sound. With 100 samples,
              // four neighbouring columns share a sample, and column 200 falls on sample 200 * 100
              // / 400 = 50. That sample is 0.25, and 0.25 / 0.495 gives the 50 / 99 expected
              // below.
              ASSERT_EQ (s.waveView.peaks.size(), 400u);
              EXPECT_FLOAT_EQ (*std::max_element (s.waveView.peaks.begin(), s.waveView.peaks.end()), 1.0f);
              EXPECT_FLOAT_EQ (s.waveView.peaks[0], 0.0f);   // sample 0 alone
              EXPECT_FLOAT_EQ (s.waveView.peaks[399], 1.0f); // sample 99 alone, the loudest
              EXPECT_NEAR (s.waveView.peaks[200], 50.0f / 99.0f, 1e-6f);
              EXPECT_EQ (s.waveView.start, 0.25);
              EXPECT_EQ (s.waveView.end, 0.75);
              EXPECT_TRUE (s.waveView.reversed);
          } },
        { "a silent sample",
          [this]
          {
              // The overview of a silent sound must be 400 zeros. A plain division by the loudest
              // sample would give NaN here, which compares unequal to everything, so the check
              // would fail.
              cacheSample ("quiet.wav", 44100, silence);
              pad().sample = "quiet.wav";
          },
          [] (PadsScreen& s) { EXPECT_EQ (s.waveView.peaks, std::vector<float> (400, 0.0f)); } },
        { "a sample that isn't there", [this] { pad().sample = "gone.wav"; },
          [] (PadsScreen& s)
          {
              // No peaks at all tells a missing sound apart from a silent one, which has 400 peaks
              // of zero.
              EXPECT_TRUE (s.waveView.peaks.empty());
              EXPECT_TRUE (s.pitchKnob.isEnabled()); // it still names a sound
          } },
        { "a 20-step bank, tempo 300, swing 0.123",
          [this]
          {
              bank().length = 20;
              studio->kit.bpm = 300;
              studio->kit.swing = 0.123;
              studio->kit.volume = 1.5;
          },
          [] (PadsScreen& s)
          {
              // A length of 20 matches no choice and falls back to the first. The boxes hold
              // values to their limits or round them: 300 bpm shows as 250, a swing of 0.123 as 12
              // percent and a volume of 1.5 as 1.
              EXPECT_EQ (s.patternLength.selected, 0);
              EXPECT_EQ (s.bpmBox.value, 250);
              EXPECT_EQ (s.swingBox.value, 12);
              EXPECT_EQ (s.volumeKnob.value, 1);
          } },
        { "a 64-step layered bank in a named session with modes on",
          [this]
          {
              bank().length = 64;
              bank().layer = true;
              studio->sessionName = "Beat 2";
              studio->chromaticMode = true;
              studio->recordArmed = true;
              studio->muteMode = true;
              studio->soloHold = true;
              studio->learningMod = 1;
              studio->kit.buses[2].name = "Keys";
              state->settings().setValue ("pads.follow", false);
          },
          [] (PadsScreen& s)
          {
              EXPECT_EQ (s.patternLength.selected, 3);
              EXPECT_TRUE (s.layerKey.on);
              EXPECT_EQ (s.sessionButton.getButtonText(), "Beat 2");
              // chromaticMode lights levelsKey and must leave velocitiesKey dark, so the two keys
              // can't be reading the same switch.
              EXPECT_TRUE (s.levelsKey.on);
              EXPECT_FALSE (s.velocitiesKey.on);
              EXPECT_TRUE (s.recStepsKey.on);
              EXPECT_TRUE (s.muteKey.on);
              EXPECT_TRUE (s.soloKey.on);
              EXPECT_FALSE (s.followKey.on);
              // learningMod counts from zero and the sentence from one, so 1 reads "Mod 2". With
              // -1 nothing is learning and the text is empty, as the last case checks.
              EXPECT_EQ (s.learnStatus.getText(), "Mod 2 learn: turn the knob it should move");
              EXPECT_EQ (s.busChoice.buttons[2]->caption, "Keys");
          } },
        { "an unnamed session", [this] { studio->sessionName = {}; },
          [] (PadsScreen& s)
          {
              // An empty session name falls back to "My kit" on the button, although the studio's
              // own name stays empty.
              EXPECT_EQ (s.sessionButton.getButtonText(), "My kit");
              EXPECT_EQ (s.sessionButton.label, "My kit");
              // The loop removes the pads.follow setting before each case, so this checks the
              // default: without a stored value, follow is on.
              EXPECT_TRUE (s.followKey.on);
              EXPECT_TRUE (s.learnStatus.getText().isEmpty());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one studio and one screen, so everything a case may change is put back
        // first. A field added to a case's set that isn't reset here would leak into the cases
        // after it.
        studio->kit = Kit{};
        studio->selectedPad = 0;
        studio->sessionName = "My kit";
        studio->chromaticMode = studio->recordArmed = studio->muteMode = studio->soloHold = false;
        studio->learningMod = -1;
        state->settings().removeValue ("pads.follow");
        c.set();
        // Taken after set has run, as is the clearing of dirty on the next line, so that any
        // difference found at the end was made by refresh() and not by the case's own preparation.
        const auto undoSteps = studio->padsUndo.size();
        studio->dirty = false;
        screen->refresh();
        c.check (*screen);
        // Showing is never an edit: no undo point, nothing to save, no change message.
        EXPECT_EQ (studio->padsUndo.size(), undoSteps);
        EXPECT_FALSE (studio->dirty);
        EXPECT_EQ (pendingChanges(), 0);
        EXPECT_TRUE (messages.isEmpty());
    }
}

// Each refresh() after the first must ask for a repaint just of the controls whose shown value
// differs from last time. A control that repaints without a change fails the comparison as surely
// as one that forgets to.
TEST_F (PadsRefresh, RepaintsOnlyTheControlsWhoseValueChanged)
{
    cacheSample ("loop.wav", 44100, ramp);
    pad().sample = "loop.wav";
    pad().gain = 0.5;
    studio->sessionName = "Beat 2";
    // Brings the controls to the prepared state before the logs are attached, so the changes above
    // aren't counted later.
    screen->refresh();

    // The order here is also the order in which repainted() lists its finds. The expected lists
    // below must follow it, as with waveView before bpmBox.
    std::vector<std::pair<juce::Component*, uitest::RepaintLog*>> logs;
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &screen->sessionButton, screen->bankKeys[0], &screen->layerKey, &screen->waveView, &screen->pitchKnob, &screen->levelKnob,
             &screen->panKnob, &screen->reverseKey, screen->busChoice.buttons[0], screen->patternLength.buttons[0], &screen->bpmBox,
             &screen->swingBox, &screen->volumeKnob, &screen->muteKey })
        logs.push_back ({ c, &uitest::attachRepaintLog (*c) });
    // Returns the controls that asked for a repaint since the last call and clears every log, so
    // each call covers one refresh(). Calling it twice after the same refresh() gives an empty
    // second list.
    const auto repainted = [&]
    {
        std::vector<juce::Component*> found;
        for (auto& [c, log] : logs)
            if (log->requests > 0)
                found.push_back (c);
        for (auto& entry : logs)
            entry.second->clear();
        return found;
    };
    repainted(); // what attaching asked for

    screen->refresh();
    EXPECT_TRUE (repainted().empty());

    pad().gain = 0.6;
    screen->refresh();
    EXPECT_EQ (repainted(), std::vector<juce::Component*>{ &screen->levelKnob });

    // Two changes of different kinds in one refresh(): the trim belongs to the wave view and the
    // tempo to its box, and nothing else may repaint.
    pad().start = 0.5;
    studio->kit.bpm = 128;
    screen->refresh();
    EXPECT_EQ (repainted(), (std::vector<juce::Component*>{ &screen->waveView, &screen->bpmBox }));
}

// The peaks must depend on the decoded sound and not on how the pad plays it. Trim and direction
// reach the wave view as separate values, drawn over the same overview.
TEST_F (PadsRefresh, TheOverviewFollowsTheSoundNotTheTrim)
{
    cacheSample ("a.wav", 1000, ramp);
    cacheSample ("b.wav", 1000, silence);
    pad().sample = "a.wav";
    screen->refresh();
    // A copy, so it still holds the ramp's peaks after later refreshes replace those in the view.
    const auto loud = screen->waveView.peaks;
    ASSERT_EQ (loud.size(), 400u);

    pad().start = 0.5;
    pad().reverse = true;
    screen->refresh();
    EXPECT_EQ (screen->waveView.peaks, loud);
    EXPECT_EQ (screen->waveView.start, 0.5);

    pad().sample = "b.wav";
    screen->refresh();
    EXPECT_EQ (screen->waveView.peaks, std::vector<float> (400, 0.0f));

    // The same name decoded again (a sound replaced on disk) is a new sound.
    pad().sample = "a.wav";
    // Replaces the sound under a name that has been shown before. If the peaks were remembered by
    // name alone, the ramp's overview from the start of the test would come back here.
    cacheSample ("a.wav", 1000, silence);
    screen->refresh();
    EXPECT_EQ (screen->waveView.peaks, std::vector<float> (400, 0.0f));
}

// A pad's own effects get a warning when sixteen pads before it already have theirs on. Pads are
// ordered by bank and then by index, and a pad counts as soon as one of its slots is on, whichever
// slot that is.
TEST_F (PadsRefresh, TheOwnEffectsNoteComesAndGoesWithTheSixteenthEarlierPad)
{
    banks (2);
    for (auto& p : studio->kit.banks[0].pads)
        p.fxRack.slots[1].on = true;
    // Pad 2 of bank 1 comes after every pad of bank 0 and after pads 0 and 1 of its own bank.
    studio->currentBank = 1;
    studio->selectedPad = 2;
    pad().sample = "hit.wav";

    screen->refresh();
    EXPECT_TRUE (screen->padFxPage->warning.isEmpty()); // its own rack is off

    pad().fxRack.slots[3].on = true;
    screen->refresh();
    EXPECT_EQ (screen->padFxPage->warning, "Up to 16 pads can have their own effects at once.");

    // Later pads don't count, earlier ones do.
    studio->kit.banks[1].pads[9].fxRack.slots[0].on = true;
    // Leaves fifteen earlier pads with effects. Pad 9 of bank 1 would make sixteen if later pads
    // counted, so the note going away shows that they don't.
    studio->kit.banks[0].pads[5].fxRack.slots[1].on = false;
    screen->refresh();
    EXPECT_TRUE (screen->padFxPage->warning.isEmpty());

    // An earlier pad in the same bank brings the count back to sixteen, and the note returns.
    studio->kit.banks[1].pads[0].fxRack.slots[2].on = true;
    screen->refresh();
    EXPECT_FALSE (screen->padFxPage->warning.isEmpty());
}

TEST_F (PadsRefresh, BankKeysAreMadeOnlyForANewBankCount)
{
    ASSERT_EQ (screen->bankKeys.size(), 1);
    // The address stands for the key's identity: the same pointer after refresh() means the key
    // was kept and not made again.
    auto* first = screen->bankKeys[0];
    screen->refresh();
    EXPECT_EQ (screen->bankKeys[0], first);

    // 26 banks use up the letters A to Z, one caption for each key.
    banks (26);
    studio->currentBank = 25;
    screen->refresh();
    ASSERT_EQ (screen->bankKeys.size(), 26);
    EXPECT_EQ (screen->bankKeys[0]->caption, "A");
    EXPECT_EQ (screen->bankKeys[25]->caption, "Z");
    EXPECT_TRUE (screen->bankKeys[25]->on);
    EXPECT_FALSE (screen->bankKeys[0]->on);
    EXPECT_EQ (screen->bankKeys[1]->getTooltip(), "Bank B (while the pattern plays it switches at the end of the pattern; "
                                                  "Ctrl-click: at once. Shift-click: layer its pattern with the others)");
    for (auto* key : screen->bankKeys)
        EXPECT_EQ (key->getParentComponent(), &screen->padsPanel);

    // With the number of banks unchanged, a new current bank only moves the light from one key to
    // another, so this pointer stays valid across the next refresh().
    auto* z = screen->bankKeys[25];
    studio->currentBank = 3;
    screen->refresh();
    EXPECT_EQ (screen->bankKeys[25], z);
    EXPECT_TRUE (screen->bankKeys[3]->on);
    EXPECT_FALSE (z->on);

    banks (2);
    // Bank 3 no longer exists among two banks, so the current bank is moved back into range before
    // the screen reads it.
    studio->currentBank = 0;
    screen->refresh();
    EXPECT_EQ (screen->bankKeys.size(), 2);

    // A key's click is a plain bank click: with no pattern playing it switches.
    screen->bankKeys[1]->onClick();
    EXPECT_EQ (studio->currentBank, 1);
}

// In these cases the target button shows on tab 0 with lane 10 or 11 while the notes key is off,
// and the recording keys on lane 11 alone. The caption depends on the lane: automation for 11, the
// chosen step knob for 10.
TEST_F (PadsRefresh, TheLaneRowShowsItsTargetOnlyOnTheKnobsAndAutoLanes)
{
    struct Case
    {
        int tab, lane;
        bool notes;
        std::function<void()> set;
        bool target, recAuto;
        // "?" and "!" stand for captions that are looked up when the case runs, the name of an
        // automation target and the label of an engine's first parameter.
        const char* caption; // checked when the target button shows
    };
    const Case cases[] = {
        { 0, 0, false, {}, false, false, "" },
        { 0, 11, false, {}, true, true, "No lanes" },
        { 0, 11, true, {}, false, false, "" },
        { 3, 10, false, {}, false, false, "" },
        { 0, 11, false,
          [this]
          {
              bank().automation.push_back ({ ModTargetKind::padLevel, 2 });
              // Lane 4 is past the end of a list of one, so the button falls back to "Lanes". The
              // next case picks lane 0 of the same list and gets the target's name.
              studio->autoLane = 4;
          },
          true, true, "Lanes" },
        { 0, 11, false,
          [this]
          {
              bank().automation.push_back ({ ModTargetKind::padLevel, 2 });
              studio->autoLane = 0;
          },
          true, true, "?" },
        { 0, 10, false,
          [this]
          {
              pad().sample = "hit.wav";
              // For a sample the knobs have just numbers, counted from one, so index 2 reads "Knob
              // 3". On an instrument pad, as in the next case, the engine's own parameter label is
              // shown.
              screen->stepDetail->knob = 2;
          },
          true, false, "Knob 3" },
        { 0, 10, false,
          [this]
          {
              pad().instrument = Instrument{};
              screen->stepDetail->knob = 0;
          },
          true, false, "!" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tab) + " " + juce::String (c.lane) + (c.notes ? " notes" : ""));
        studio->kit = Kit{};
        studio->autoLane = 0;
        screen->labTab.setSelected (c.tab);
        screen->laneChoice.setSelected (c.lane);
        screen->notesKey.on = c.notes;
        // Cases without preparation have an empty function, and calling one would throw
        // std::bad_function_call.
        if (c.set)
            c.set();
        screen->refresh();
        EXPECT_EQ (screen->laneTargetButton.isVisible(), c.target);
        EXPECT_EQ (screen->recAutoKey.isVisible(), c.recAuto);
        EXPECT_EQ (screen->overdubKey.isVisible(), c.recAuto);
        if (!c.target)
            continue;
        juce::String caption = c.caption;
        // Resolved after set and refresh(), since the name comes from the kit that this case has
        // just built.
        if (caption == "?")
            caption = studio->kit.targetName (ModTargetKind::padLevel, 2);
        else if (caption == "!")
            caption = engineParams (0)[0].label;
        EXPECT_EQ (screen->laneTargetButton.getButtonText(), caption);
        EXPECT_EQ (screen->laneTargetButton.label, caption);
    }
}

TEST_F (PadsRefresh, RecordedAutomationKeysShowTheStudiosSwitches)
{
    // Lane 11 is the one on which these two keys are shown.
    screen->laneChoice.setSelected (11);
    studio->autoRecord = true;
    studio->autoOverdub = true;
    screen->refresh();
    EXPECT_TRUE (screen->recAutoKey.on);
    EXPECT_TRUE (screen->overdubKey.on);
}

//==============================================================================
using PadsBankKeys = RefreshRig;

// Runs each kind of bank click against a prepared engine and checks both sides of it: the studio's
// current and pending bank, and the masks and quantum that the engine reads.
TEST_F (PadsBankKeys, ClicksSwitchQueueCancelOrLayer)
{
    const auto none = juce::ModifierKeys();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    struct Case
    {
        const char* name;
        bool playing;
        int pending, clicked;
        juce::ModifierKeys modifiers;
        int current, pendingAfter;
        // One bit for each bank, bit 0 for bank 0. The layered bank 3 adds 0b1000 to either mask,
        // so switching to bank 2 gives 0b0100 | 0b1000 = 0b1100.
        std::uint32_t active, queued;
        // The number of steps at which a queued bank may come in. A click that queues takes the
        // length of the current bank, 32 here, and one that switches at once puts it back to 16,
        // even when the bank clicked is the 32-step one.
        int quantum;
    };
    // Bank 3 of four is layered; bank 0 (current) is 32 steps long.
    const Case cases[] = {
        { "stopped: at once", false, -1, 2, none, 2, -1, 0b1100, 0, 16 },
        { "playing: queued for the pattern's end", true, -1, 2, none, 0, 2, 0b1001, 0b1100, 32 },
        { "the queued key again cancels", true, 2, 2, none, 0, -1, 0b1001, 0, 32 },
        { "another key moves the queue", true, 2, 1, none, 0, 1, 0b1001, 0b1010, 32 },
        { "Ctrl: at once, the queue gone", true, 2, 1, ctrl, 1, -1, 0b1010, 0, 16 },
        { "the current bank: at once, the queue gone", true, 2, 0, none, 0, -1, 0b1001, 0, 16 },
        { "past the last bank: the last", false, -1, 30, none, 3, -1, 0b1000, 0, 16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio->kit = Kit{};
        banks (4);
        studio->kit.banks[3].layer = true;
        studio->kit.banks[0].length = 32;
        studio->currentBank = 0;
        studio->pendingBank = c.pending;
        auto& engine = studio->padEngine;
        engine.playing = c.playing;
        engine.activeBanks = 0b1001;
        // Matches the mask to the pending bank, as an earlier click would have left it: pending 2
        // gives 0b1100, and no pending bank gives 0.
        engine.queuedBanks = c.pending >= 0 ? (1u << c.pending) | 0b1000 : 0;
        // Starts at 32 so that the cases expecting 16 show that the click really set it.
        engine.queueQuantum = 32;

        screen->bankKeyClicked (c.clicked, c.modifiers);
        EXPECT_EQ (studio->currentBank, c.current);
        EXPECT_EQ (studio->pendingBank, c.pendingAfter);
        EXPECT_EQ (engine.activeBanks.load(), c.active);
        EXPECT_EQ (engine.queuedBanks.load(), c.queued);
        EXPECT_EQ (engine.queueQuantum.load(), c.quantum);
        // One click sends one change, even when it both switches the bank and empties the queue.
        EXPECT_EQ (pendingChanges(), 1);
        EXPECT_EQ (screen->bankKeys[c.current]->on, true);
    }

    // Shift only layers, whatever else the click would do.
    studio->kit = Kit{};
    banks (4);
    studio->currentBank = 0;
    studio->pendingBank = 2;
    studio->padEngine.playing = true;
    studio->padEngine.queuedBanks = 0b100;
    studio->padEngine.queueQuantum = 16;
    screen->bankKeyClicked (1, shift);
    EXPECT_TRUE (studio->kit.banks[1].layer);
    EXPECT_EQ (studio->currentBank, 0);
    EXPECT_EQ (studio->pendingBank, 2);
    EXPECT_EQ (studio->padEngine.queuedBanks.load(), 0b100u);
    // Bank 1 joins the current bank 0 at once, giving 0b11, while the queue for bank 2 stays as it
    // was.
    EXPECT_EQ (studio->padEngine.activeBanks.load(), 0b11u);
    screen->bankKeyClicked (0, shift);
    EXPECT_TRUE (studio->kit.banks[0].layer);
    EXPECT_EQ (studio->currentBank, 0);
    studio->padEngine.playing = false;
}

// The shortest pattern: the quantum follows the bank's length down to 1, so the switch can come at
// any step.
TEST_F (PadsBankKeys, AOneStepBankQueuesEveryStep)
{
    banks (2);
    bank().length = 1;
    studio->padEngine.playing = true;
    screen->bankKeyClicked (1, {});
    EXPECT_EQ (studio->padEngine.queueQuantum.load(), 1);
    EXPECT_EQ (studio->pendingBank, 1);
    studio->padEngine.playing = false;
}

TEST_F (PadsBankKeys, MarksALayeredOrPlayingBankWithADotAndAQueuedOneWithAnOutline)
{
    // The top-right dot's middle and its ring, on a 40 x 30 key.
    const auto paint = [] (bool layered, bool lit)
    {
        PadsScreen::BankKey key ("B", juce::Colour (0xffe53935));
        key.setBounds (0, 0, 40, 30);
        key.layered = layered;
        key.lit = lit;
        // Cleared on creation, so a pixel the key doesn't paint is transparent with a green of 0
        // and can't pass for a dot.
        juce::Image image (juce::Image::ARGB, 40, 30, true);
        juce::Graphics g (image);
        key.paintEntireComponent (g, true);
        return image;
    };
    // Bright in green but not in red, which rules out white or grey as well as the key's own
    // colour, whose red is 0xe5.
    const auto green = [] (juce::Colour c) { return c.getGreen() > 150 && c.getRed() < 140; };
    const auto plain = paint (false, false), layered = paint (true, false), lit = paint (false, true);
    EXPECT_FALSE (green (plain.getPixelAt (32, 7)));
    EXPECT_TRUE (green (lit.getPixelAt (32, 7)));
    EXPECT_FALSE (green (layered.getPixelAt (32, 7))); // an outline only
    EXPECT_NE (layered.getPixelAt (29, 7), plain.getPixelAt (29, 7));
}
