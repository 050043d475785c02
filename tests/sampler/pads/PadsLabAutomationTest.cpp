// Automation through the pads screen: "Rec auto" and "Overdub", moves of the
// kit's effect rack written into lanes while the pattern plays, the "Knob"
// button's menu in the Auto view (lanes, clearing) and in the others (the
// selected instrument's knobs), the lane row's captions and the lane choice.
#include "CaughtMenus.h"
#include "RefreshRig.h"

#include "sampler/pads/PadGrid.h"
#include "sampler/pages/BusPage.h"
#include "sampler/pages/FxRackPanel.h"
#include "sampler/pages/InstrumentPage.h"
#include "sampler/pages/ShapePage.h"
#include "sampler/pages/StepDetailRow.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tunelark::sampler;

namespace
{
// The first two are places in `laneChoice.buttons` and also what the detail row's `detail` holds
// once chosen. `fxTab` is a place in `labTab.buttons`, where 0 is the pattern tab.
constexpr int knobsView = 10, autoView = 11, fxTab = 7;
// The rack slot most tests move. The same number picks the slot in the kit, its row on the rack
// page and the index of a rackLevel lane.
constexpr int crush = 3;
// Compared whole with what the studio says, so a change of wording there has to be made here too.
const juce::String refusal = "This bank has 16 automation lanes already: clear one first.";

// Every entry of a menu, one a line: "id text" with " *" when ticked and
// " (disabled)" when it can't be chosen; "---" for a separator.
juce::String describe (const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add ("---");
        else
            lines.add (juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : "") + (item.isEnabled ? "" : " (disabled)"));
    }
    // Joined without a closing line break, so expected texts end with their last entry.
    return lines.joinIntoString ("\n");
}

// A flat lane: with one value on each step, a step written later stands out.
AutomationLane laneOf (ModTargetKind kind, int index, float value)
{
    AutomationLane lane;
    lane.target = kind;
    lane.index = index;
    lane.values.fill (value);
    return lane;
}

// The word the engine holds for a lane: the kind in the top eight bits, the index in the 24 below.
// Kind 13 with index 3 gives 0x0D000003. The clearing test expects 0 for a slot without a lane.
std::uint32_t engineWord (ModTargetKind kind, int index)
{
    return (std::uint32_t) kind << 24 | (std::uint32_t) index;
}

// Drives the screen through its keys' own handlers and stands in for the running pattern by
// setting the engine's `playing` and `playPosition` by hand. Time moves just when a test adds to
// `ms`, so merging of undo points and the resting knob don't depend on the machine's speed.
class PadsLabAutomation : public padstest::RefreshRig, public padstest::CaughtMenus
{
protected:
    void SetUp() override
    {
        // The rig comes first because the screen used below is its own. Menus are turned into text
        // as they are shown, and each test starts on the pattern tab.
        RefreshRig::SetUp();
        catchMenus ([] (const juce::PopupMenu& menu) { return describe (menu); });
        screen->labTab.buttons[0]->onClick();
    }

    void TearDown() override
    {
        // The reverse of SetUp: the menus are let go while the rig is still up.
        releaseMenus();
        RefreshRig::TearDown();
    }

    // The lane choice's key for a view, clicked.
    void view (int index) { screen->laneChoice.buttons[index]->onClick(); }

    // "Rec auto" clicked in the Auto view, the pattern playing, and the kit's
    // rack shown: the way a user records a rack move.
    void armPlayingOnTheRack()
    {
        view (autoView);
        // The key toggles, so a test that calls this must have `autoRecord` false beforehand. A
        // failed ASSERT here leaves this helper alone, and the test itself runs on.
        screen->recAutoKey.onClick();
        ASSERT_TRUE (studio->autoRecord);
        studio->padEngine.playing = true;
        screen->labTab.buttons[fxTab]->onClick();
    }

    // A drag of a kit rack slot's amount bar to the place of `value`, with
    // the pattern at `step` (a fraction of steps past the start).
    void dragKitRack (int slot, double value, double step)
    {
        // Set before the drag, since the recording takes its step from the position at that
        // moment: 14.4 is step 14.
        studio->padEngine.playPosition = step;
        auto& bar = screen->kitFxPage->rows[(size_t) slot]->amount;
        ASSERT_GT (bar.getWidth(), 2) << "the kit rack is laid out";
        // The bar's range begins one pixel in and is two pixels narrower than the bar: on a bar
        // 102 wide, 0.5 lies at x = 51. The round trip can lose a little precision, so tests read
        // the amount back instead of trusting `value`.
        const juce::Point<float> at (1.0f + (float) value * (float) (bar.getWidth() - 2), (float) bar.getHeight() / 2.0f);
        bar.mouseDrag (uitest::mouseAt (bar, at, at));
    }

    // Narrowed to float as lane values are, so the two can be compared exactly.
    float crushAmount() const { return (float) studio->kit.master.effects.slots[crush].amount; }

    // Looked up at each call rather than kept, because tests replace the kit and undo rewrites it.
    std::vector<AutomationLane>& lanes() { return bank().automation; }

    // The first lane's values from step `from` to step `to` (both included).
    std::vector<float> values (int from, int to)
    {
        std::vector<float> v;
        // `at` throws when there is no lane, which fails the test instead of reading past the end.
        for (int s = from; s <= to; ++s)
            v.push_back (lanes().at (0).values[(size_t) s]);
        return v;
    }

    // The lanes as "kind:index" words, in order.
    juce::String targets()
    {
        // A crush level lane reads "13:3", and no lanes give an empty string.
        juce::StringArray words;
        for (const auto& lane : lanes())
            words.add (juce::String ((int) lane.target) + ":" + juce::String (lane.index));
        return words.joinIntoString (" ");
    }

    // The "Knob" button clicked and the menu it showed answered with `id`.
    void answerLaneMenu (int id)
    {
        // Emptied first, so finding an answer afterwards proves that this click showed a menu and
        // not an earlier one.
        menuAnswer = nullptr;
        screen->laneTargetButton.onClick();
        ASSERT_EQ (menuTarget, &screen->laneTargetButton);
        ASSERT_TRUE (menuAnswer != nullptr);
        menuAnswer (id);
    }

};
} // namespace

//==============================================================================
// "Rec auto", "Overdub" and recording the kit rack

TEST_F (PadsLabAutomation, RecAutoSwitchedEitherWayForgetsAWaitingTouch)
{
    view (autoView);
    for (const bool armed : { false, true })
    {
        SCOPED_TRACE (armed ? "switched off" : "switched on");
        // Plants a touch that is still waiting at step 5, so that both directions of the switch
        // have something to forget.
        studio->autoRecord = armed;
        studio->autoTouched = true;
        studio->autoTarget = { ModTargetKind::rackLevel, crush };
        studio->autoLastStep = 5;
        // Takes the changes already waiting, so that the count below comes from the click alone.
        pendingChanges();

        screen->recAutoKey.onClick();
        EXPECT_EQ (studio->autoRecord, !armed);
        EXPECT_FALSE (studio->autoTouched);
        // -1 stands for no step written yet; a kept 5 would make the next move fill on from there.
        EXPECT_EQ (studio->autoLastStep, -1);
        EXPECT_EQ (screen->recAutoKey.on, !armed);
        EXPECT_GT (pendingChanges(), 0);
    }
}

TEST_F (PadsLabAutomation, AfterRecAutoIsSwitchedTheNextMoveIsANewPassWithItsOwnUndoPoint)
{
    for (const bool switched : { false, true })
    {
        SCOPED_TRACE (switched ? "Rec auto off and on between the moves" : "one pass");
        // The second round must start like the first: no lanes, no undo points, and Rec auto off
        // because the helper toggles it.
        studio->kit = Kit{};
        studio->padsUndo.clear();
        studio->autoRecord = false;
        armPlayingOnTheRack();

        dragKitRack (crush, 0.25, 2.0); // a new lane, flat at the amount
        const float first = crushAmount();
        dragKitRack (crush, 0.5, 3.0);
        ASSERT_EQ (lanes().size(), 1u);
        // A copy, since the next drag may write into this same lane.
        const auto firstPass = lanes()[0].values;

        if (switched)
        {
            // Off and on again leaves recording armed as before; what differs is that the touch is
            // forgotten.
            screen->recAutoKey.onClick();
            screen->recAutoKey.onClick();
            ASSERT_TRUE (studio->autoRecord);
            // The studio's timer finds no touch left to write on with.
            studio->padEngine.playPosition = 5.0;
            // Were the touch still held, this would write 0.5 on through step 5 and the values
            // checked below would show it.
            studio->timerCallback();
        }
        const auto undoPoints = studio->padsUndo.size();
        // So short a pause keeps the rack's edits merged into one undo point, so an extra point
        // can come just from the new recording pass.
        ms += 10; // one drag: the rack's own undo point is merged
        dragKitRack (crush, 0.75, 6.0);
        const float last = crushAmount();

        if (switched)
        {
            // Steps 4 and 5 keep the first pass's value: nothing joins the two passes.
            EXPECT_EQ (values (4, 6), (std::vector<float>{ first, first, last }));
            EXPECT_EQ (studio->padsUndo.size(), undoPoints + 1);
            studio->undo();
            ASSERT_EQ (lanes().size(), 1u);
            EXPECT_EQ (lanes()[0].values, firstPass) << "one undo takes back the second pass only";
        }
        else
        {
            // In one pass the third move fills everything since step 3, so steps 4, 5 and 6 all
            // read 0.75 and no undo point is added.
            EXPECT_EQ (values (4, 6), (std::vector<float>{ last, last, last }));
            EXPECT_EQ (studio->padsUndo.size(), undoPoints);
        }
    }
}

// The kit rack is in the undo snapshot: one undo takes a rack edit back.
// With Rec auto on, one drag (its lane and every move) is one undo point.
TEST_F (PadsLabAutomation, OneKitRackDragIsOneUndoPointThatTakesBackTheRackAndItsLane)
{
    screen->labTab.buttons[fxTab]->onClick();
    studio->padsUndo.clear();
    // A plain rack edit comes first, without recording, to show that the rack by itself is part of
    // the undo snapshot.
    screen->kitFxPage->onToggle (crush, true);
    ASSERT_TRUE (studio->kit.master.effects.slots[crush].on);
    ASSERT_EQ (studio->padsUndo.size(), 1u);
    studio->undo();
    EXPECT_FALSE (studio->kit.master.effects.slots[crush].on) << "undo restored nothing of the kit rack";
    studio->redo();
    EXPECT_TRUE (studio->kit.master.effects.slots[crush].on);

    screen->labTab.buttons[0]->onClick();
    armPlayingOnTheRack();
    const float before = crushAmount();
    studio->padsUndo.clear();
    // A long gap, so the drag can't be merged with the edit before it.
    ms += 2000;
    for (int move = 0; move < 3; ++move)
    {
        // Three moves, 0.3, 0.5 and 0.7 on steps 2, 3 and 4, only 10 ms apart: to the studio they
        // are one gesture.
        dragKitRack (crush, 0.3 + 0.2 * move, 2.0 + move);
        ms += 10;
    }
    ASSERT_EQ (lanes().size(), 1u);
    EXPECT_EQ (studio->padsUndo.size(), 1u) << "one drag made more than one undo point";
    studio->undo();
    // Compared exactly: the undo puts the stored amount back rather than working it out again.
    EXPECT_EQ (crushAmount(), before);
    EXPECT_TRUE (lanes().empty());
}

TEST_F (PadsLabAutomation, AKitRackDragWhileArmedAndPlayingFillsTheStepsItPassed)
{
    armPlayingOnTheRack();
    // The wrap worked out below holds for this length: 18.2 less 16 is 2.2, step 2.
    ASSERT_EQ (bank().length, 16);

    dragKitRack (crush, 0.3, 14.4);
    ASSERT_EQ (lanes().size(), 1u);
    EXPECT_EQ (lanes()[0].target, ModTargetKind::rackLevel);
    EXPECT_EQ (lanes()[0].index, crush);
    const float at14 = crushAmount();
    EXPECT_NEAR (at14, 0.3f, 1e-5f);

    // The pattern wrapped: 18.2 steps is step 2 of the next round.
    dragKitRack (crush, 0.8, 18.2);
    const float at2 = crushAmount();
    // The new lane is flat at 0.3. The second move fills the steps after 14 up to where it lands,
    // 15, 0, 1 and 2, with 0.8, and step 14 keeps the first value.
    std::vector<float> expected (16, at14);
    for (const int s : { 15, 0, 1, 2 })
        expected[(size_t) s] = at2;
    EXPECT_EQ (values (0, 15), expected);
    EXPECT_EQ (studio->autoLane, 0);
    EXPECT_EQ (studio->autoLastStep, 2);

    // The engine plays the lane as written.
    EXPECT_EQ (studio->padEngine.laneTarget[0].load(), engineWord (ModTargetKind::rackLevel, crush));
    // The engine has its own copy of the lane, so a bank written without being passed on would be
    // caught here.
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (studio->padEngine.laneValues[(size_t) PadEngine::index (0, 0, s)].load(), expected[(size_t) s]) << s;

    // Back on the pattern tab the Auto view names the lane just made.
    pendingChanges();
    screen->labTab.buttons[0]->onClick();
    EXPECT_EQ (screen->laneTargetButton.label, "Crush level");
}

TEST_F (PadsLabAutomation, AHostedPagesKnobRecordsIntoTheLaneOfItsOwnTarget)
{
    struct Case
    {
        const char* name;
        // A function and not a reference, because the knob is looked up after the round has set up
        // its kit, pad and instrument.
        std::function<Knob&()> knob;
        ModTargetKind kind;
        // The target's place counted over the whole kit, 16 pads to a bank and 8 knobs to a pad.
        // Bank B's pad 3 is 16 + 2 = 18 for a pad target; its third knob is 128 + 16 + 2 = 146.
        int index;
        const char* caption;
    };
    // Bank B, pad 3 (a Bass), the first bus.
    const Case cases[] = {
        { "the instrument's third knob", [this]() -> Knob& { return *screen->instrumentPage->knobs[2]; }, ModTargetKind::instParam, 128 + 2 * 8 + 2,
          "B3 reso" },
        { "the shape's cutoff", [this]() -> Knob& { return screen->shapePage->cutoffKnob; }, ModTargetKind::padCutoff, 16 + 2, "B3 cutoff" },
        { "a bus level", [this]() -> Knob& { return screen->busPage->levelKnob; }, ModTargetKind::busLevel, 0, "Drums level" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio->kit = Kit{};
        banks (2);
        studio->currentBank = 1;
        studio->selectPad (2);
        studio->setInstrument (2, engineBass);
        // Off before the click, as the key toggles and the round before left it on.
        studio->autoRecord = false;
        view (autoView);
        screen->recAutoKey.onClick();
        studio->padEngine.playing = true;

        studio->padEngine.playPosition = 5.0;
        c.knob().onChange (0.7);
        studio->padEngine.playPosition = 7.0;
        c.knob().onChange (0.4);
        ASSERT_EQ (lanes().size(), 1u);
        EXPECT_EQ (lanes()[0].target, c.kind);
        EXPECT_EQ (lanes()[0].index, c.index);
        // Read back from the studio, so the check needn't know how 0.4 on a knob maps to the
        // target's own value.
        const auto last = (float) studio->targetValue (c.kind, c.index);
        // The ends are compared with themselves, so this line tests steps 6 and 7: the second move
        // filled both. Step 5 is tested by the next check.
        EXPECT_EQ (values (5, 8), (std::vector<float>{ lanes()[0].values[5], last, last, lanes()[0].values[8] }));
        EXPECT_NE (lanes()[0].values[5], last) << "the first move's value stays on its step";
        EXPECT_TRUE (studio->kit.banks[0].automation.empty()) << "only the shown bank records";

        pendingChanges();
        EXPECT_EQ (screen->laneTargetButton.label, c.caption);
    }
}

TEST_F (PadsLabAutomation, ARackDragRecordsOnlyWhileArmedAndPlaying)
{
    const struct
    {
        bool armed, playing;
    } cases[] = { { false, true }, { true, false }, { true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.armed ? "armed" : "not armed") + (c.playing ? ", playing" : ", stopped"));
        studio->kit = Kit{};
        studio->autoRecord = false;
        view (autoView);
        if (c.armed)
            screen->recAutoKey.onClick();
        // Set in every round, because the engine keeps the flag from the round before while the
        // kit is made new.
        studio->padEngine.playing = c.playing;
        screen->labTab.buttons[fxTab]->onClick();

        dragKitRack (1, 0.6, 5.0);
        EXPECT_NEAR (studio->kit.master.effects.slots[1].amount, 0.6, 1e-5) << "the rack moves either way";
        EXPECT_EQ (lanes().size(), c.armed && c.playing ? 1u : 0u);
    }
}

TEST_F (PadsLabAutomation, InOverdubAKnobRestingFor200msEndsThePass)
{
    for (const bool overdub : { false, true })
    {
        SCOPED_TRACE (overdub ? "overdub" : "overwrite");
        studio->kit = Kit{};
        studio->padsUndo.clear();
        // Both flags are cleared since both keys toggle; a flag left on would turn the click below
        // into switching off.
        studio->autoRecord = studio->autoOverdub = false;
        view (autoView);
        if (overdub)
            screen->overdubKey.onClick();
        EXPECT_EQ (studio->autoOverdub, overdub);
        EXPECT_EQ (screen->overdubKey.on, overdub);
        armPlayingOnTheRack();

        // Makes the lane, flat at 0.2, so a step that nobody writes afterwards still reads 0.2.
        dragKitRack (crush, 0.2, 3.0);
        const float flat = crushAmount();
        ms += 20;
        dragKitRack (crush, 0.6, 4.0);
        const float held = crushAmount();

        // The knob rests while the pattern moves on; the studio's timer looks.
        ms += 200;
        studio->padEngine.playPosition = 7.0;
        // The timer sees a touch that is exactly 200 ms old with the pattern at step 7. In
        // overwrite it fills steps 5 to 7 with the held value; in overdub it lets go.
        studio->timerCallback();
        // Counted after the rest, so the difference below belongs to the last move alone.
        const auto undoPoints = studio->padsUndo.size();

        ms += 10;
        dragKitRack (crush, 0.9, 9.0);
        const float moved = crushAmount();
        if (overdub)
        {
            // Nothing was written while it rested, and the new move starts a pass of its own.
            EXPECT_EQ (values (4, 9), (std::vector<float>{ held, flat, flat, flat, flat, moved }));
            EXPECT_EQ (studio->padsUndo.size(), undoPoints + 1);
        }
        else
        {
            // Overwrite keeps the touch: the timer wrote on, and the move continues the pass.
            EXPECT_EQ (values (4, 9), (std::vector<float>{ held, held, held, held, moved, moved }));
            EXPECT_EQ (studio->padsUndo.size(), undoPoints);
        }
    }
}

TEST_F (PadsLabAutomation, TheSeventeenthLaneIsRefusedWithItsSentenceAndRecordingDisarms)
{
    // Sixteen lanes, none of them for the rack, so the drag would need a seventeenth.
    for (int pad = 0; pad < 16; ++pad)
        lanes().push_back (laneOf (ModTargetKind::padLevel, pad, 0.5f));
    const auto before = targets();
    armPlayingOnTheRack();
    pendingChanges();

    dragKitRack (crush, 0.4, 5.0);
    // Joined, so a sentence said twice would fail here as well.
    EXPECT_EQ (messages.joinIntoString ("|"), refusal);
    EXPECT_EQ (targets(), before);
    EXPECT_NEAR (crushAmount(), 0.4f, 1e-5f) << "the rack itself still moves";
    EXPECT_FALSE (studio->autoRecord);
    EXPECT_FALSE (studio->autoTouched);
    EXPECT_EQ (studio->autoLastStep, -1);
    EXPECT_GT (pendingChanges(), 0);
    EXPECT_FALSE (screen->recAutoKey.on) << "the key goes dark with the refresh";

    // Disarmed, so the next move doesn't say it again.
    dragKitRack (crush, 0.7, 6.0);
    EXPECT_EQ (messages.size(), 1);
    EXPECT_EQ (targets(), before);

    // A full bank still records into a lane it has.
    lanes()[15] = laneOf (ModTargetKind::rackLevel, crush, 0.5f);
    screen->labTab.buttons[0]->onClick();
    // The refusal switched recording off, so a single click arms it again; the key is on the
    // pattern tab, hence the tab change before it.
    screen->recAutoKey.onClick();
    screen->labTab.buttons[fxTab]->onClick();
    dragKitRack (crush, 0.9, 8.0);
    EXPECT_EQ (messages.size(), 1);
    EXPECT_EQ (lanes().size(), 16u);
    EXPECT_EQ (lanes()[15].values[8], crushAmount());
    // The lane is found by its target at the end of the list, and no new one is asked for.
    EXPECT_EQ (studio->autoLane, 15);
}

//==============================================================================
// The "Knob" button's menu in the Auto view

TEST_F (PadsLabAutomation, TheAutoMenuWithoutLanesOffersOnlyTheNoticeAndDisabledClears)
{
    view (autoView);
    // Answering 0 is how a menu reports being dismissed, so this looks at the entries without
    // choosing one.
    answerLaneMenu (0);
    EXPECT_EQ (shownMenu, "-1 No lanes yet: press Rec auto, play and turn a knob (disabled)\n"
                          "---\n"
                          "100 Clear this lane (disabled)\n"
                          "101 Clear all lanes (disabled)");
    // Opening the menu and dismissing it must not leave an undo point.
    EXPECT_TRUE (studio->padsUndo.empty());
}

TEST_F (PadsLabAutomation, TheAutoMenuListsTheLanesInOrderAndTicksTheSelectedOne)
{
    banks (2);
    studio->currentBank = 1;
    // The knob lane's name comes from the pad's instrument: "B3 cutoff" needs the Bass on that
    // pad.
    studio->setInstrument (2, engineBass);
    // Bank B's pad 5 is 16 + 4 = 20, and knob 2 of its pad 3 is 128 + 16 + 1 = 145; targets()
    // spells them so at the end.
    lanes() = { laneOf (ModTargetKind::padPitch, 16 + 4, 0.5f), laneOf (ModTargetKind::rackLevel, crush, 0.5f),
                laneOf (ModTargetKind::instParam, 128 + 2 * 8 + 1, 0.5f), laneOf (ModTargetKind::busLevel, 1, 0.5f) };
    view (autoView);

    // Selections 4 and -1 lie just outside the four lanes: nothing is ticked and "Clear this lane"
    // is disabled, while "Clear all lanes" stays available.
    const struct
    {
        int selected;
        const char* ticked; // the lane items, ticks shown
        bool clearThis;
    } cases[] = {
        { 0, "1 B5 pitch *|2 Crush level|3 B3 cutoff|4 Bass level", true },
        { 2, "1 B5 pitch|2 Crush level|3 B3 cutoff *|4 Bass level", true },
        { 3, "1 B5 pitch|2 Crush level|3 B3 cutoff|4 Bass level *", true },
        { 4, "1 B5 pitch|2 Crush level|3 B3 cutoff|4 Bass level", false },
        { -1, "1 B5 pitch|2 Crush level|3 B3 cutoff|4 Bass level", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selected);
        studio->autoLane = c.selected;
        const juce::String lanesPart = juce::String (c.ticked).replace ("|", "\n");
        EXPECT_EQ (describe (screen->makeLaneTargetMenu()), lanesPart + "\n---\n100 Clear this lane" + (c.clearThis ? "" : " (disabled)")
                                                                + "\n101 Clear all lanes");
    }

    // Picking a lane selects it and the button names it.
    answerLaneMenu (3);
    // Lane entries count from 1, so answer 3 selects lane 2. That leaves 0 free for a dismissed
    // menu.
    EXPECT_EQ (studio->autoLane, 2);
    EXPECT_EQ (screen->laneTargetButton.label, "B3 cutoff");
    EXPECT_EQ (screen->laneTargetButton.getButtonText(), "B3 cutoff");
    EXPECT_EQ (targets(), "1:20 13:3 12:145 9:1") << "picking changes no lane";
}

TEST_F (PadsLabAutomation, ClearingLanesKeepsTheOthersInOrderAndSelectsAValidLane)
{
    const auto a = laneOf (ModTargetKind::padPitch, 0, 0.1f), b = laneOf (ModTargetKind::rackLevel, 1, 0.2f),
               c = laneOf (ModTargetKind::busLevel, 2, 0.3f);
    // After a clear the selection keeps its place, so the next lane moves under it; clearing the
    // last steps back one, 2 to 1, and an empty list gives 0. With an invalid selection the answer
    // 100 still arrives although the entry is disabled, and it must change nothing.
    const struct
    {
        const char* name;
        std::vector<AutomationLane> lanes;
        int selected, id;
        const char* left; // the lanes that remain, "kind:index"
        int selectedAfter;
        bool undone;
        const char* caption;
    } cases[] = {
        { "the last of three", { a, b, c }, 2, 100, "1:0 13:1", 1, true, "Echo level" },
        { "the middle one", { a, b, c }, 1, 100, "1:0 9:2", 1, true, "Music level" },
        { "the first one", { a, b, c }, 0, 100, "13:1 9:2", 0, true, "Echo level" },
        { "the only one", { b }, 0, 100, "", 0, true, "No lanes" },
        { "no lane selected", { a, b, c }, 3, 100, "1:0 13:1 9:2", 3, false, "Lanes" },
        { "a negative selection", { a, b, c }, -1, 100, "1:0 13:1 9:2", -1, false, "Lanes" },
        { "all lanes", { a, b, c }, 2, 101, "", 0, true, "No lanes" },
    };
    view (autoView);
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.name);
        lanes() = t.lanes;
        // The lanes were set straight into the bank, so the engine is brought level before the
        // clear; otherwise its slots could still hold the round before.
        studio->pushPatternToEngine();
        studio->autoLane = t.selected;
        studio->padsUndo.clear();
        studio->dirty = false;
        screen->refresh();
        // Takes what the refresh and the setup left waiting, so changes counted below come from
        // the menu's answer.
        pendingChanges();
        const auto before = targets();

        answerLaneMenu (t.id);
        EXPECT_EQ (targets(), t.left);
        EXPECT_EQ (studio->autoLane, t.selectedAfter);
        EXPECT_EQ (studio->padsUndo.size(), t.undone ? 1u : 0u);
        EXPECT_EQ (studio->dirty, t.undone);
        EXPECT_EQ (pendingChanges() > 0, t.undone);
        EXPECT_EQ (screen->laneTargetButton.label, t.caption);

        // The engine holds what the bank holds, and nothing past it.
        for (int lane = 0; lane < 16; ++lane)
        {
            // Slots past the bank's lanes must read 0: after a clear moves lanes up, a word left
            // behind would be a lane the bank no longer has.
            const auto expected = lane < (int) lanes().size() ? engineWord (lanes()[(size_t) lane].target, lanes()[(size_t) lane].index) : 0u;
            EXPECT_EQ (studio->padEngine.laneTarget[(size_t) lane].load(), expected) << lane;
        }
        if (t.undone)
        {
            // A case that changed nothing has no undo point, so undo is tried just where one is
            // expected.
            studio->undo();
            EXPECT_EQ (targets(), before) << "one undo brings every lane back";
        }
    }
}

//==============================================================================
// The "Knob" button's menu in the other views

TEST_F (PadsLabAutomation, TheKnobMenuOnASamplePadIsTheDisabledNoticeAlone)
{
    pad().sample = "hit.wav";
    // A value other than the default 0, so a pick that wrongly went through would be noticed.
    screen->stepDetail->knob = 2;
    // View 0 hides the button, but its handler is called directly, so its menu is checked there
    // too.
    for (const int lane : { knobsView, 0 })
    {
        SCOPED_TRACE (lane);
        view (lane);
        answerLaneMenu (-1);
        EXPECT_EQ (shownMenu, "-1 The selected pad has no instrument (disabled)");
        EXPECT_EQ (screen->stepDetail->knob, 2);
    }
}

TEST_F (PadsLabAutomation, TheKnobMenuOnABassPadListsItsKnobsAndAPickSetsTheRowsKnob)
{
    // Not the first pad, so a menu that ignored the selection would find no Bass there.
    studio->selectPad (9);
    studio->setInstrument (9, engineBass);
    view (knobsView);
    screen->stepDetail->knob = 2;
    answerLaneMenu (5);
    // The text was taken when the menu was shown, before the answer, so the tick is still on knob
    // 2. Entries count from 1 and knobs from 0: answer 5 gives knob 4, Decay.
    EXPECT_EQ (shownMenu, "1 Wave\n2 Cutoff\n3 Reso *\n4 Env\n5 Decay\n6 Drive\n7 Glide");
    EXPECT_EQ (screen->stepDetail->knob, 4);
    EXPECT_EQ (screen->stepDetail->detail, knobsView);
    EXPECT_EQ (screen->laneTargetButton.label, "Decay");
    EXPECT_EQ (describe (screen->makeLaneTargetMenu()), "1 Wave\n2 Cutoff\n3 Reso\n4 Env\n5 Decay *\n6 Drive\n7 Glide");

    // A dismissed menu changes nothing.
    for (const int id : { 0, -1 })
    {
        answerLaneMenu (id);
        EXPECT_EQ (screen->stepDetail->knob, 4) << id;
    }
    EXPECT_TRUE (lanes().empty());
}

//==============================================================================
// The lane row

TEST_F (PadsLabAutomation, TheLaneRowsButtonNamesTheLaneOrTheKnob)
{
    // Knob and pad numbers count from 0 and captions from 1: knob 2 without a name reads "Knob 3",
    // and pad 3 of bank A reads "A4". A selection past the one lane gives "Lanes" rather than a
    // lane's name.
    const struct
    {
        const char* name;
        int view;
        std::vector<AutomationLane> lanes;
        int selectedLane;
        bool bass;
        int knob;
        const char* caption;
    } cases[] = {
        { "Auto without lanes", autoView, {}, 0, false, 0, "No lanes" },
        { "Auto with the kit's crush lane", autoView, { laneOf (ModTargetKind::padPan, 3, 0.5f), laneOf (ModTargetKind::rackLevel, crush, 0.5f) }, 1,
          false, 0, "Crush level" },
        { "Auto, a pad's lane", autoView, { laneOf (ModTargetKind::padPan, 3, 0.5f) }, 0, false, 0, "A4 pan" },
        { "Auto with no lane selected", autoView, { laneOf (ModTargetKind::padPan, 3, 0.5f) }, 1, false, 0, "Lanes" },
        { "Knobs on a sample pad", knobsView, {}, 0, false, 2, "Knob 3" },
        { "Knobs on a Bass pad", knobsView, {}, 0, true, 2, "Reso" },
        { "Knobs past the Bass's seven", knobsView, {}, 0, true, 7, "Knob 8" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio->kit = Kit{};
        if (c.bass)
            studio->setInstrument (0, engineBass);
        else
            pad().sample = "hit.wav";
        // Lanes, selection and knob are written directly, without a refresh; the click on the view
        // below brings the caption up to date.
        lanes() = c.lanes;
        studio->autoLane = c.selectedLane;
        screen->stepDetail->knob = c.knob;
        view (c.view);
        EXPECT_TRUE (screen->laneTargetButton.isVisible());
        EXPECT_EQ (screen->laneTargetButton.label, c.caption);
        EXPECT_EQ (screen->laneTargetButton.getButtonText(), c.caption);
    }
}

TEST_F (PadsLabAutomation, TheLaneChoiceSetsTheDetailRowAndShowsOnlyItsOwnKeys)
{
    // Measured before a view with keys of its own is chosen, so this is the width the choice has
    // with the row to itself.
    const auto fullWidth = screen->laneChoice.getWidth();
    ASSERT_GT (fullWidth, 300);
    // Visits views with and without keys in mixed order, so a key left showing by the view before
    // is caught. It has to end on Knobs, which the checks after the loop rely on.
    for (const int lane : { knobsView, autoView, 3, 0, 9, autoView, knobsView, 11, 1, knobsView })
    {
        SCOPED_TRACE (lane);
        view (lane);
        EXPECT_EQ (screen->stepDetail->detail, lane);
        EXPECT_EQ (screen->laneChoice.selected, lane);
        EXPECT_EQ (screen->laneTargetButton.isVisible(), lane == knobsView || lane == autoView);
        EXPECT_EQ (screen->recAutoKey.isVisible(), lane == autoView);
        EXPECT_EQ (screen->overdubKey.isVisible(), lane == autoView);

        // The row is laid out again: the choice gives way to the keys it shows.
        const auto choice = screen->laneChoice.getBounds();
        if (lane == autoView || lane == knobsView)
        {
            EXPECT_LT (choice.getWidth(), fullWidth);
            // The keys follow the choice from left to right without overlapping it, on the same
            // line.
            EXPECT_GE (screen->laneTargetButton.getX(), choice.getRight());
            EXPECT_EQ (screen->laneTargetButton.getY(), choice.getY());
        }
        else
            EXPECT_EQ (choice.getWidth(), fullWidth);
        if (lane == autoView)
        {
            EXPECT_GE (screen->recAutoKey.getX(), screen->laneTargetButton.getRight());
            EXPECT_GE (screen->overdubKey.getX(), screen->recAutoKey.getRight());
            EXPECT_FALSE (screen->overdubKey.getBounds().isEmpty());
        }
    }

    // Another bottom tab hides the row's keys; the pattern tab brings them back.
    screen->labTab.buttons[fxTab]->onClick();
    EXPECT_FALSE (screen->laneTargetButton.isVisible());
    EXPECT_FALSE (screen->recAutoKey.isVisible());
    screen->labTab.buttons[0]->onClick();
    // Coming back shows the keys of the view chosen last, so the Auto keys stay hidden although
    // Auto was visited before.
    EXPECT_TRUE (screen->laneTargetButton.isVisible());
    EXPECT_FALSE (screen->recAutoKey.isVisible()) << "the last view chosen was Knobs";
}

//==============================================================================
// Menus answered late

TEST_F (PadsLabAutomation, TheKnobMenusAnsweredAfterTheScreenIsGoneDoNothing)
{
    lanes() = { laneOf (ModTargetKind::padPitch, 0, 0.1f), laneOf (ModTargetKind::rackLevel, 1, 0.2f) };
    studio->autoLane = 1;
    view (autoView);
    screen->laneTargetButton.onClick();
    // Taken out at once, as the next menu shown puts its own answer in the same place.
    auto autoAnswer = std::move (menuAnswer);

    studio->setInstrument (0, engineBass);
    view (knobsView);
    screen->laneTargetButton.onClick();
    auto knobAnswer = std::move (menuAnswer);
    ASSERT_TRUE (autoAnswer != nullptr && knobAnswer != nullptr);

    studio->padsUndo.clear();
    // The screen goes while both answers are still held; the studio lives on, so the checks below
    // can see whether an answer reached it.
    screen.reset();
    // Clear all, clear this and pick the first lane, in that order. Each would show up in the
    // lanes, the selection or the undo list if it still acted.
    autoAnswer (101);
    autoAnswer (100);
    autoAnswer (1);
    knobAnswer (3);
    EXPECT_EQ (targets(), "1:0 13:1");
    EXPECT_EQ (studio->autoLane, 1);
    EXPECT_TRUE (studio->padsUndo.empty());
}
