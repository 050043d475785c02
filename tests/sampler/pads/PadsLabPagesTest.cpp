// The sound lab's pages as the pads screen hosts them: where each lives and
// shows, what the two effect racks do to the kit, learning from every page's
// knobs, the pages following the studio, and the tick feeding the live ones.
#include "RefreshRig.h"

#include "app/ScopedAnalytics.h"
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
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tunelark::sampler;

namespace
{
// The Auto view's place among the lane buttons, and also the value the step detail's `detail`
// takes once that button is clicked, so the tests can click and compare with one number.
constexpr int autoLane = 11;

// The tests press the screen's real buttons and rack callbacks, then read the result back from the
// studio, the kit and the pages. The rig's `ms` is the studio's clock, moved by hand, so anything
// that depends on time passing happens exactly when a test says so.
class LabPages : public padstest::RefreshRig
{
protected:
    void SetUp() override
    {
        // The rig's own set-up goes first, since the lines after it already reach into the state
        // and the studio.
        RefreshRig::SetUp();
        // Nothing of the device reads the pad engine, so peaks stay where the test puts them.
        state->engine.removeSource (&studio->padEngine);
        state->settings().setValue ("pads.follow", false);
    }

    // Bank 2 of 2 (index 1), pad 7 (index 6), with a sound.
    void onPadSevenOfBankB()
    {
        // Starting from a default kit keeps table cases apart: whatever the last case edited is
        // gone. It has to come before the bank count and the sample, which it would otherwise wipe
        // out. The default racks have all the tested effects off at amount 0.4, in the order 1, 2,
        // 3, 0.
        studio->kit = Kit{};
        banks (2);
        studio->currentBank = 1;
        studio->selectedPad = 6;
        pad().sample = "hit.wav";
        screen->refresh();
        // Delivers the change messages the set-up itself caused, so a count taken later in a test
        // belongs to that test's own edit.
        pendingChanges();
    }

    // Calls the button's callback directly, so the tab has changed by the time this returns, with
    // no mouse event or message loop needed.
    void padTab (int i) { screen->padTab.buttons[i]->onClick(); }
    void labTab (int i) { screen->labTab.buttons[i]->onClick(); }

    // A rack's `rows` are indexed by effect and not by position: 0 is Filter, 1 Echo, 2 Reverb, 3
    // Crush. With the default order, the row at the top is therefore `rows[1]` and the one at the
    // bottom `rows[0]`.
    samplerui::FxRackPanel& padRack() { return *screen->padFxPage; }
    samplerui::FxRackPanel& kitRack() { return *screen->kitFxPage; }
};

// Where a child sits among its parent's children, -1 when it isn't one.
int childIndex (juce::Component& parent, juce::Component* child)
{
    return parent.getIndexOfChildComponent (child);
}

// Drags an amount bar across, one step every `stepMs` of the studio's clock.
void dragBar (AmountBar& bar, juce::uint32& ms, juce::uint32 stepMs, std::initializer_list<float> xs)
{
    // The first position is the press and the rest are drags; no release is sent. The clock moves
    // after each event, so the press lands on the time the caller set: four positions at 150 ms
    // fall at 0, 150, 300 and 450, and leave the clock at 600.
    bool first = true;
    for (float x : xs)
    {
        const auto e = uitest::mouseAt (bar, { x, 4.0f });
        if (first)
            bar.mouseDown (e);
        else
            bar.mouseDrag (e);
        first = false;
        ms += stepMs;
    }
}
} // namespace

//==============================================================================
// Building

TEST_F (LabPages, ThePagesAreBuiltInOrderIntoTheirPanels)
{
    auto& s = *screen;
    // The pad panel's pages, in the order they are made, after the screen's own sound controls.
    const std::vector<juce::Component*> padPages{ s.shapePage.get(), s.synthPage.get(), s.instrumentPage.get(), s.arpPage.get(),
                                                  s.padFxPage.get() };
    // `last` carries the index of the child checked before, so each page has to sit strictly after
    // the one listed before it. The assertion that follows matters: a tab row that wasn't a child
    // would give -1, and the first comparison would then pass for any child.
    int last = childIndex (s.padPanel, &s.padTab);
    ASSERT_GE (last, 0);
    EXPECT_GT (last, childIndex (s.padPanel, &s.normaliseButton));
    for (auto* page : padPages)
    {
        ASSERT_NE (page, nullptr);
        EXPECT_EQ (page->getParentComponent(), &s.padPanel);
        EXPECT_GT (childIndex (s.padPanel, page), last);
        last = childIndex (s.padPanel, page);
    }

    // The pattern panel's, from the step detail row to the kit's rack.
    const std::vector<juce::Component*> patternPages{ s.stepDetail.get(),   s.busPage.get(),   s.modPage.get(),  s.performPage.get(),
                                                      s.generatePage.get(), s.mixerPage.get(), s.songPage.get(), s.kitFxPage.get() };
    // Starting at -1, the first page need only be a child of the panel; the later ones must follow
    // in the listed order.
    last = -1;
    for (auto* page : patternPages)
    {
        ASSERT_NE (page, nullptr);
        EXPECT_EQ (page->getParentComponent(), &s.patternPanel);
        EXPECT_GT (childIndex (s.patternPanel, page), last);
        last = childIndex (s.patternPanel, page);
    }

    // The racks: titles, notes, and the order arrows on the pad's rack only.
    EXPECT_EQ (padRack().title, "Pad effects");
    EXPECT_EQ (padRack().note, "This pad's own effects, before its bus, top to bottom: the arrows change the order (an echo before the "
                               "filter is filtered too).");
    EXPECT_EQ (kitRack().title, "FX rack: the whole kit");
    EXPECT_EQ (kitRack().note, "Every pad goes through the effects that are on, after the buses: echo, then the reverb, the crush and the "
                               "filter. Each has its own automation lane.");
    // These test whether the callbacks are set, without calling them. The kit's rack leaves
    // `onMove` empty, which goes with its hidden arrows.
    EXPECT_TRUE (padRack().onMove && padRack().onToggle && padRack().onAmount);
    EXPECT_TRUE (kitRack().onToggle && kitRack().onAmount);
    EXPECT_FALSE (kitRack().onMove) << "the kit's rack keeps its order";
    for (const auto& row : kitRack().rows)
        EXPECT_FALSE (row->earlier.isVisible() || row->later.isVisible());
    EXPECT_TRUE (padRack().rows[1]->later.isVisible());

    // The mixer and the step detail row start at rest.
    EXPECT_EQ (s.mixerPage->getTooltip(),
               "Each pad of the bank: drag the fader for its level and the bar for its pan (double-click resets), M mutes it, S solos it, "
               "the bus key moves it to the next bus, EQ opens its own EQ");
    // -1 stands for no pad, or below no step, being dragged; 0 would already mean the first one.
    EXPECT_EQ (s.mixerPage->dragPad, -1);
    EXPECT_EQ (s.stepDetail->detail, 0);
    EXPECT_EQ (s.stepDetail->dragStep, -1);
    EXPECT_EQ (s.stepDetail->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
}

TEST_F (LabPages, EachPageShowsOnItsOwnTab)
{
    auto& s = *screen;
    // Each pair is the tab's number and its page. Tabs don't follow the order of building: the
    // synth page is made second but lives on tab 4.
    const std::pair<int, juce::Component*> padPages[] = {
        { 1, s.shapePage.get() }, { 2, s.instrumentPage.get() }, { 3, s.arpPage.get() }, { 4, s.synthPage.get() }, { 5, s.padFxPage.get() }
    };
    // Tab 0 has no page in the table, so there all five must be hidden and the wave view shown
    // instead. Visiting the tabs in turn also checks that leaving one hides its page.
    for (int tab = 0; tab < 6; ++tab)
    {
        padTab (tab);
        EXPECT_EQ (s.padTab.selected, tab);
        for (const auto& [shownOn, page] : padPages)
            EXPECT_EQ (page->isVisible(), tab == shownOn) << "pad tab " << tab << ", page of tab " << shownOn;
        EXPECT_EQ (s.waveView.isVisible(), tab == 0);
    }

    // The step detail row belongs to tab 0, so unlike the pad panel every bottom tab has a page of
    // its own here.
    const std::pair<int, juce::Component*> patternPages[] = { { 1, s.busPage.get() },     { 2, s.modPage.get() },
                                                              { 3, s.performPage.get() }, { 4, s.generatePage.get() },
                                                              { 5, s.mixerPage.get() },   { 6, s.songPage.get() },
                                                              { 7, s.kitFxPage.get() },   { 0, s.stepDetail.get() } };
    for (int tab = 0; tab < 8; ++tab)
    {
        labTab (tab);
        EXPECT_EQ (s.labTab.selected, tab);
        for (const auto& [shownOn, page] : patternPages)
        {
            EXPECT_EQ (page->isVisible(), tab == shownOn) << "bottom tab " << tab << ", page of tab " << shownOn;
            // Checked on hidden pages too: a page gets its place in the layout before its tab is
            // ever opened.
            EXPECT_FALSE (page->getBounds().isEmpty());
        }
    }
}

//==============================================================================
// The two effect racks

TEST_F (LabPages, ThePadRackEditsOnlyTheSelectedPad)
{
    // `act` is the gesture and the fields after it are what must hold afterwards. `undoLabel`
    // tells three outcomes apart: "before" means nothing was edited, an empty label is an edit
    // that stands alone, and a key names a drag whose further steps may join it.
    struct Case
    {
        const char* what;
        std::function<void (samplerui::FxRackPanel&)> act;
        std::array<int, 4> order;
        bool reverbOn;
        double reverbAmount;
        int undoSteps;
        const char* undoLabel;
    };
    // The default order, used both as the expected result where nothing moves and as the check on
    // the other bank's pad.
    const std::array<int, 4> start{ { 1, 2, 3, 0 } };
    // A move swaps neighbours: Crush (3) sits third in 1, 2, 3, 0, so moving it later gives 1, 2,
    // 0, 3. Moves off either end leave the order as it was but still count as an edit with an undo
    // step. Amounts are held to 0..1, so 1.3 becomes 1.0 and -0.2 becomes 0.0. Their label is made
    // of bank index, pad index and effect, hence "padfx:1:6:2".
    const Case cases[] = {
        // The first slot of the order is Echo (1), the last Filter (0).
        { "the first slot moved earlier", [] (samplerui::FxRackPanel& r) { r.rows[1]->earlier.onClick(); }, start, false, 0.4, 1, "" },
        { "the last slot moved later", [] (samplerui::FxRackPanel& r) { r.rows[0]->later.onClick(); }, start, false, 0.4, 1, "" },
        { "the second slot moved earlier",
          [] (samplerui::FxRackPanel& r) { r.rows[2]->earlier.onClick(); },
          { { 2, 1, 3, 0 } },
          false,
          0.4,
          1,
          "" },
        { "the third slot moved later",
          [] (samplerui::FxRackPanel& r) { r.rows[3]->later.onClick(); },
          { { 1, 2, 0, 3 } },
          false,
          0.4,
          1,
          "" },
        { "reverb switched on", [] (samplerui::FxRackPanel& r) { r.rows[2]->toggle.onClick(); }, start, true, 0.4, 1, "" },
        { "an amount past the top", [] (samplerui::FxRackPanel& r) { r.onAmount (2, 1.3); }, start, false, 1.0, 1, "padfx:1:6:2" },
        { "an amount under the bottom", [] (samplerui::FxRackPanel& r) { r.onAmount (2, -0.2); }, start, false, 0.0, 1, "padfx:1:6:2" },
        { "an amount", [] (samplerui::FxRackPanel& r) { r.onAmount (2, 0.65); }, start, false, 0.65, 1, "padfx:1:6:2" },
        { "a slot past the rack",
          [] (samplerui::FxRackPanel& r)
          {
              // Effects run from 0 to 3, so 4 is the first number out of range. The callbacks are
              // called directly because this is about the number they are handed, not about a
              // button.
              r.onToggle (4, true);
              r.onAmount (4, 0.9);
              r.onMove (4, -1);
          },
          start, false, 0.4, 0, "before" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        onPadSevenOfBankB();
        // A marker no edit would write, so a label left alone can be told from one that was set to
        // empty.
        studio->lastUndoLabel = "before";
        // The three amount cases share one label. The long gap, together with the marker, makes
        // each open its own undo step.
        ms += 5000;
        // The undo list carries over from case to case, so growth is measured from here and not
        // from zero.
        const auto undoSteps = studio->padsUndo.size();
        c.act (padRack());
        const auto& rack = pad().fxRack;
        EXPECT_EQ (rack.order, c.order);
        EXPECT_EQ (rack.slots[2].on, c.reverbOn);
        EXPECT_DOUBLE_EQ (rack.slots[2].amount, c.reverbAmount);
        EXPECT_EQ (studio->padsUndo.size(), undoSteps + (size_t) c.undoSteps);
        EXPECT_EQ (studio->lastUndoLabel, c.undoLabel);
        // This does two jobs: it checks that a change was announced exactly when something was
        // edited, and it delivers that change. The checks further down on what the rack shows rely
        // on that delivery.
        EXPECT_EQ (pendingChanges() > 0, c.undoSteps > 0);
        // The same pad of the other bank, and the kit's rack, are left alone.
        EXPECT_EQ (studio->kit.banks[0].pads[6].fxRack.order, start);
        EXPECT_FALSE (studio->kit.banks[0].pads[6].fxRack.slots[2].on);
        EXPECT_DOUBLE_EQ (studio->kit.master.effects.slots[2].amount, 0.4);
        // What the rack shows is the pad's rack.
        EXPECT_EQ (padRack().shownOrder, rack.order);
        EXPECT_EQ (padRack().rows[2]->toggle.on, rack.slots[2].on);
    }

    // With no pad selected nothing is edited.
    onPadSevenOfBankB();
    // Pads run from 0 to 15, so 16 selects none. The callbacks must notice this themselves, as the
    // index would lie past the end of the bank.
    studio->selectedPad = 16;
    const auto undoSteps = studio->padsUndo.size();
    padRack().onToggle (2, true);
    padRack().onAmount (2, 0.9);
    padRack().onMove (2, -1);
    EXPECT_EQ (studio->padsUndo.size(), undoSteps);
    for (const auto& p : studio->kit.banks[1].pads)
        EXPECT_FALSE (p.fxRack.slots[2].on);
}

TEST_F (LabPages, TheKitRackEditsTheMastersRack)
{
    // The same scheme as for the pad's rack, with a shorter label: "rack:3" names just the effect,
    // since the kit has a single rack and no bank or pad to tell apart.
    struct Case
    {
        const char* what;
        std::function<void (samplerui::FxRackPanel&)> act;
        bool crushOn;
        double crushAmount;
        int undoSteps;
        const char* undoLabel;
    };
    // The arrows are hidden on this rack but their click handler still exists. Calling an empty
    // std::function throws, so that case also shows the handler copes with `onMove` being unset.
    const Case cases[] = {
        { "crush switched on", [] (samplerui::FxRackPanel& r) { r.rows[3]->toggle.onClick(); }, true, 0.4, 1, "" },
        { "an amount past the top", [] (samplerui::FxRackPanel& r) { r.onAmount (3, 1.3); }, false, 1.0, 1, "rack:3" },
        { "an amount under the bottom", [] (samplerui::FxRackPanel& r) { r.onAmount (3, -0.2); }, false, 0.0, 1, "rack:3" },
        { "its arrows do nothing", [] (samplerui::FxRackPanel& r) { r.rows[3]->earlier.onClick(); }, false, 0.4, 0, "before" },
        { "a slot past the rack",
          [] (samplerui::FxRackPanel& r)
          {
              r.onToggle (4, true);
              r.onAmount (4, 0.9);
          },
          false, 0.4, 0, "before" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        onPadSevenOfBankB();
        studio->lastUndoLabel = "before";
        ms += 5000;
        const auto undoSteps = studio->padsUndo.size();
        c.act (kitRack());
        const auto& rack = studio->kit.master.effects;
        EXPECT_EQ (rack.slots[3].on, c.crushOn);
        EXPECT_DOUBLE_EQ (rack.slots[3].amount, c.crushAmount);
        EXPECT_EQ (rack.order, FxRack::defaultOrder);
        EXPECT_EQ (studio->padsUndo.size(), undoSteps + (size_t) c.undoSteps);
        EXPECT_EQ (studio->lastUndoLabel, c.undoLabel);
        EXPECT_EQ (pendingChanges() > 0, c.undoSteps > 0);
        // The selected pad has a rack of the same shape, so this catches an edit that went to the
        // pad instead of the kit.
        EXPECT_FALSE (pad().fxRack.slots[3].on);
        EXPECT_EQ (kitRack().rows[3]->toggle.on, rack.slots[3].on);
        EXPECT_TRUE (studio->kit.banks[1].automation.empty()) << "nothing plays, so nothing is recorded";
    }
}

TEST_F (LabPages, OneDragOfAnAmountBarIsOneUndoStep)
{
    onPadSevenOfBankB();
    // The bar belongs to the rack and not to a pad: it edits whichever pad is selected at the
    // time, which is how the same reference can serve for pad index 7 further down.
    auto& padBar = padRack().rows[1]->amount;
    auto& kitBar = kitRack().rows[1]->amount;
    // The drags reach x = 40, so both bars must be wider than that for the positions to fall
    // inside them.
    ASSERT_GT (padBar.getWidth(), 40);
    ASSERT_GT (kitBar.getWidth(), 40);
    const auto steps = [this] { return studio->padsUndo.size(); };
    const auto before = steps();

    // A drag's steps come closer than a second apart: one step for the whole drag.
    ms += 5000;
    // Nine positions at 150 ms span 1200 ms from first to last, more than a second altogether. It
    // must still be one undo step, so what counts is the gap since the previous step and not the
    // time since the drag began.
    dragBar (padBar, ms, 150, { 10.0f, 14.0f, 18.0f, 22.0f, 26.0f, 30.0f, 34.0f, 38.0f, 40.0f });
    EXPECT_EQ (steps(), before + 1);
    EXPECT_NEAR (pad().fxRack.slots[1].amount, padBar.valueAt (40.0f), 1e-9);

    // Another slot, or the kit's rack, is another step at once.
    dragBar (padRack().rows[2]->amount, ms, 150, { 10.0f, 20.0f });
    // No rest came before this drag: its first event is just 150 ms after the last one. The
    // different label alone starts the new step.
    EXPECT_EQ (steps(), before + 2);
    dragBar (kitBar, ms, 150, { 10.0f, 20.0f, 30.0f, 40.0f });
    EXPECT_EQ (steps(), before + 3);
    EXPECT_NEAR (studio->kit.master.effects.slots[1].amount, kitBar.valueAt (40.0f), 1e-9);

    // The same bar again after a rest is a new drag.
    ms += 3000;
    // The label is the same as for the kit's last drag, so here it is the three-second rest that
    // makes a new step.
    dragBar (kitBar, ms, 150, { 30.0f, 10.0f });
    EXPECT_EQ (steps(), before + 4);

    // The same slot of another pad is another step too.
    studio->selectedPad = 7;
    dragBar (padBar, ms, 150, { 10.0f, 20.0f });
    EXPECT_EQ (steps(), before + 5);

    // Undoing the pad's first drag brings back where it started.
    ms += 5000;
    // Unwinds by the size of the list, taking back all five steps down to the state before the
    // first drag, where the amount was the default 0.4.
    while (steps() > before)
        studio->undo();
    EXPECT_DOUBLE_EQ (studio->kit.banks[1].pads[6].fxRack.slots[1].amount, 0.4);
}

TEST_F (LabPages, SwitchingAnEffectOnReportsOncePerRunAndSwitchingOffNever)
{
    testsupport::ScopedAnalytics analytics (state->settings());
    ASSERT_TRUE (Analytics::isEnabled());
    onPadSevenOfBankB();
    // Reports already made in this run are remembered here, and a remembered one isn't sent again.
    // Emptying it gives the test a known start.
    studio->loggedFeatures.clear();

    // The kit's Echo only ever off; its Filter on, off and on again.
    kitRack().onToggle (1, false);
    for (bool on : { true, false, true })
        kitRack().onToggle (0, on);
    // The pad's Reverb on, off, on; its Crush only off; the order moved twice.
    padRack().onToggle (3, false);
    for (bool on : { true, false, true })
        padRack().onToggle (2, on);
    // Two different moves, yet one report is expected: the kind sent is "order", whichever effect
    // moved.
    padRack().onMove (1, -1);
    padRack().onMove (2, 1);
    // On another pad, Reverb is nothing new.
    studio->selectedPad = 2;
    padRack().onToggle (2, true);

    // Reports arrive in the background, so the test waits up to ten seconds for the three it
    // expects before looking at them.
    ASSERT_TRUE (analytics.collector.waitForRequests (3, 10000));
    juce::Thread::sleep (300); // room for any report that shouldn't come
    juce::StringArray names;
    for (const auto& request : analytics.collector.requests())
    {
        // Reads the first event of each request and joins its name and kind, for example
        // "pads_rack:filter".
        const auto event = juce::JSON::parse (request.body)["events"][0];
        names.add (event["name"].toString() + ":" + event["params"]["kind"].toString());
    }
    // The names come in the order the effects were first switched on or moved. Echo on the kit and
    // Crush on the pad are missing because they were only switched off, and Reverb appears once
    // although two pads used it.
    EXPECT_EQ (names.joinIntoString (","), "pads_rack:filter,pads_pad_fx:reverb,pads_pad_fx:order");
    Analytics::setEnabled (false);
}

TEST_F (LabPages, TheKitRacksAmountGoesIntoALaneOnlyWhileArmedAndPlaying)
{
    struct Case
    {
        const char* what;
        bool armed, playing;
        bool recorded;
    };
    const Case cases[] = {
        { "armed and playing", true, true, true },
        { "armed, stopped", true, false, false },
        { "playing, not armed", false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        onPadSevenOfBankB();
        auto& engine = studio->padEngine;
        studio->autoRecord = c.armed;
        // These belong to the studio and not to the kit, so the fresh kit doesn't reset them; left
        // over from the armed case, they could affect the next one.
        studio->autoTouched = false;
        studio->autoLastStep = -1;
        engine.playing = c.playing;
        // The position is in steps with a fraction: 5.25 lies within step 5, so the amount must
        // land in `values[5]`.
        engine.playPosition = 5.25;
        ms += 5000;
        kitRack().onAmount (2, 0.7);

        EXPECT_DOUBLE_EQ (studio->kit.master.effects.slots[2].amount, 0.7);
        // A reference into the bank's own list, taken after the kit was reset for this case. It
        // therefore shows the second move below without being fetched again.
        const auto& lanes = bank().automation;
        // An assertion, because the lines below read `lanes[0]`, which doesn't exist if nothing
        // was recorded.
        ASSERT_EQ (lanes.size(), c.recorded ? 1u : 0u);
        EXPECT_TRUE (studio->kit.banks[0].automation.empty());
        if (!c.recorded)
            continue;
        EXPECT_EQ (lanes[0].target, ModTargetKind::rackLevel);
        EXPECT_EQ (lanes[0].index, 2);
        EXPECT_FLOAT_EQ (lanes[0].values[5], 0.7f);
        EXPECT_TRUE (studio->autoTouched);
        EXPECT_EQ (studio->autoTarget.kind, ModTargetKind::rackLevel);
        EXPECT_EQ (studio->autoTarget.index, 2);
        EXPECT_EQ (studio->autoTouchTime, ms);
        EXPECT_EQ (studio->autoLane, 0);

        // The next move a step later carries on the same lane.
        engine.playPosition = 6.5;
        // Only 40 ms on, but the position has reached step 6. The new amount goes there, step 5
        // keeps its 0.7, and no second lane is opened.
        ms += 40;
        kitRack().onAmount (2, 0.2);
        ASSERT_EQ (lanes.size(), 1u);
        EXPECT_FLOAT_EQ (lanes[0].values[5], 0.7f);
        EXPECT_FLOAT_EQ (lanes[0].values[6], 0.2f);
        engine.playing = false;
    }
}

//==============================================================================
// Learning

TEST_F (LabPages, EveryLearnableKnobOfThePagesTeachesTheWaitingModulator)
{
    // The knob is fetched through a function returning a reference. The lambdas in the table need
    // their `-> Knob&`, since without it the return type would be deduced as a plain Knob, meaning
    // a copy.
    struct Case
    {
        const char* what;
        std::function<Knob&()> knob;
        ModTargetKind kind;
        int index;
        std::function<double()> value; // what the knob would have changed
    };
    // Bank index 2 and pad index 5 are both non-zero and different, so a target index that dropped
    // or swapped one of them would come out wrong.
    banks (3);
    studio->currentBank = 2;
    studio->selectedPad = 5;
    // The instrument knobs' values are read through `thePad.instrument`, so the pad needs an
    // instrument before any of those cases run.
    studio->setInstrument (5, 0);
    auto& s = *screen;
    s.busPage->tabs[2]->onClick(); // the Music bus
    pendingChanges();
    const auto& thePad = studio->kit.banks[2].pads[5];
    const auto& music = studio->kit.buses[2];
    // A pad target is bank * 16 + pad: 2 * 16 + 5 = 37. An instrument knob has eight places per
    // pad, so 128 per bank: 256 + 40 = 296 for the first knob, 299 for the fourth, 303 for the
    // eighth. A bus target is the bus number, and a bus effect is 3 * bus + slot, here 7.
    const Case cases[] = {
        { "Cutoff", [&]() -> Knob& { return s.shapePage->cutoffKnob; }, ModTargetKind::padCutoff, 2 * 16 + 5,
          [&] { return thePad.shape.cutoff; } },
        { "Reso", [&]() -> Knob& { return s.shapePage->resonanceKnob; }, ModTargetKind::padResonance, 2 * 16 + 5,
          [&] { return thePad.shape.resonance; } },
        { "instrument knob 1", [&]() -> Knob& { return *s.instrumentPage->knobs[0]; }, ModTargetKind::instParam, 2 * 128 + 5 * 8,
          [&] { return (double) thePad.instrument->params[0]; } },
        { "instrument knob 4", [&]() -> Knob& { return *s.instrumentPage->knobs[3]; }, ModTargetKind::instParam, 299,
          [&] { return (double) thePad.instrument->params[3]; } },
        { "instrument knob 8", [&]() -> Knob& { return *s.instrumentPage->knobs[7]; }, ModTargetKind::instParam, 2 * 128 + 5 * 8 + 7,
          [&] { return (double) thePad.instrument->params[7]; } },
        { "bus Low", [&]() -> Knob& { return s.busPage->lowKnob; }, ModTargetKind::busLow, 2, [&] { return music.low; } },
        { "bus Mid", [&]() -> Knob& { return s.busPage->midKnob; }, ModTargetKind::busMid, 2, [&] { return music.mid; } },
        { "bus High", [&]() -> Knob& { return s.busPage->highKnob; }, ModTargetKind::busHigh, 2, [&] { return music.high; } },
        { "bus Level", [&]() -> Knob& { return s.busPage->levelKnob; }, ModTargetKind::busLevel, 2, [&] { return music.level; } },
        { "bus Pan", [&]() -> Knob& { return s.busPage->panKnob; }, ModTargetKind::busPan, 2, [&] { return music.pan; } },
        { "the bus's second effect", [&]() -> Knob& { return s.busPage->slots[1].amountKnob; }, ModTargetKind::effectAmount, 3 * 2 + 1,
          [&] { return music.chain[1].amount; } },
    };
    int m = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Goes 1, 2, 3, 0 and round again, so neighbouring cases teach different modulators and
        // one that always wrote to the same modulator would fail.
        m = (m + 1) % 4;
        // Modulator m's Learn, pressed on the page.
        s.modPage->keys[m]->onClick();
        s.modPage->learnButton.onClick();
        pendingChanges();
        ASSERT_EQ (studio->learningMod, m);
        EXPECT_EQ (s.learnStatus.getText(), "Mod " + juce::String (m + 1) + " learn: turn the knob it should move");

        const double before = c.value();
        // Picks a value at least 0.4 away from the present one, 0.5 going to 0.1 for instance, so
        // a change that slipped through couldn't be missed.
        c.knob().onChange (before < 0.5 ? 0.9 : 0.1);
        EXPECT_EQ (studio->kit.mods[(size_t) m].target.kind, c.kind);
        EXPECT_EQ (studio->kit.mods[(size_t) m].target.index, c.index);
        // One turn ends the learning; -1 means no modulator is waiting.
        EXPECT_EQ (studio->learningMod, -1);
        EXPECT_EQ (c.value(), before) << "a learning turn changes nothing else";
        pendingChanges();
        EXPECT_EQ (s.learnStatus.getText(), "");

        // The next turn is a plain edit again.
        c.knob().onChange (before < 0.5 ? 0.9 : 0.1);
        EXPECT_NE (c.value(), before);
    }

    // The target is the pad selected when the knob turns, not when Learn was pressed.
    s.modPage->keys[0]->onClick();
    s.modPage->learnButton.onClick();
    studio->currentBank = 0;
    studio->selectedPad = 9;
    pendingChanges();
    s.instrumentPage->knobs[2]->onChange (0.5);
    EXPECT_EQ (studio->kit.mods[0].target.kind, ModTargetKind::instParam);
    // Bank 0 adds nothing, so the index is 9 * 8 + 2 = 74; had the pad from the time of pressing
    // Learn been used, it would be 256 + 40 + 2 = 298.
    EXPECT_EQ (studio->kit.mods[0].target.index, 9 * 8 + 2);
}

//==============================================================================
// Following the studio

TEST_F (LabPages, EveryPageShowsAStudioChangeWhetherShownOrNot)
{
    // `change` edits the studio without touching the page, and `shown` asks the page whether it
    // displays the result. `padPanel` says which of the two tab rows `tab` refers to.
    struct Case
    {
        const char* what;
        bool padPanel; // the tab is the pad panel's, else the bottom's
        int tab;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    auto& s = *screen;
    const Case cases[] = {
        { "shape", true, 1, [this] { studio->editShape (6, [] (Pad& p) { p.shape.cutoff = 0.25; }); },
          [&] { return s.shapePage->cutoffKnob.value == 0.25; } },
        { "instrument", true, 2, [this] { studio->setInstrument (6, 12); }, [&] { return s.instrumentPage->engineChoice.selected == 6; } },
        { "arpeggiator", true, 3, [this] { studio->editArp (6, [] (arp::Settings& a) { a.on = true; }); },
          [&] { return s.arpPage->arpKey.on; } },
        { "pad effects", true, 5,
          [this]
          {
              // Writing straight into the kit announces nothing, so the change message is sent by
              // hand. The order 0, 1, 2, 3 differs from the default, so the rack can't be showing
              // it by chance.
              pad().fxRack.slots[2].on = true;
              pad().fxRack.order = { { 0, 1, 2, 3 } };
              studio->sendChangeMessage();
          },
          [&] {
              return s.padFxPage->rows[2]->toggle.on && s.padFxPage->shownOrder == std::array<int, 4>{ { 0, 1, 2, 3 } };
          } },
        { "buses", false, 1, [this] { studio->editBus (0, [] (Bus& b) { b.level = 0.3; }); },
          [&] { return s.busPage->levelKnob.value == 0.3; } },
        { "modulators", false, 2, [this] { studio->editModulator (0, [] (Modulator& m) { m.depth = 0.2; }); },
          [&] { return s.modPage->depthKnob.value == 0.2; } },
        { "perform", false, 3, [this] { studio->saveScene (3); }, [&] { return s.performPage->sceneKeys[3]->on; } },
        { "song", false, 6,
          [this]
          {
              studio->currentBank = 0;
              studio->sendChangeMessage();
          },
          [&] { return s.songPage->addButton.label == "Add bank A"; } },
        { "kit effects", false, 7,
          [this]
          {
              studio->kit.master.effects.slots[1].on = true;
              studio->sendChangeMessage();
          },
          [&] { return s.kitFxPage->rows[1]->toggle.on; } },
    };
    for (const auto& c : cases)
        for (const bool onItsTab : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (onItsTab ? ", shown" : ", hidden"));
            // Each case runs twice, hidden and then on its tab. The reset takes back the first
            // run's change, without which the check that it isn't shown yet would fail in the
            // second run.
            onPadSevenOfBankB();
            // The row that isn't concerned goes to tab 0, and so does the case's own row in the
            // hidden run; none of the pages in the table lives there.
            padTab (c.padPanel && onItsTab ? c.tab : 0);
            labTab (!c.padPanel && onItsTab ? c.tab : 0);
            ASSERT_FALSE (c.shown());
            c.change();
            // The pages follow by change message, so this delivery has to come before the page is
            // asked.
            EXPECT_GE (pendingChanges(), 1);
            EXPECT_TRUE (c.shown());
        }
}

//==============================================================================
// The tick on the pages its tabs show

TEST_F (LabPages, BusMetersFallFifteenPercentATickUnderANewPeak)
{
    auto& engine = studio->padEngine;
    labTab (1);
    auto& meters = screen->busPage->meters;
    ASSERT_EQ (meters.size(), 4);
    auto& log = uitest::attachRepaintLog (*meters[3]);

    const float peaks[] = { 0.8f, 0.4f, 0.0f, 1.0f };
    for (int k = 0; k < 4; ++k)
        engine.busPeaks[(size_t) k] = peaks[k];
    // The first tick takes the peaks over whole, as all of them are at or above the meters'
    // resting level. It also takes them out of the engine: meter 3 can fall from 1.0 afterwards
    // just because its peak isn't there any more.
    screen->timerCallback();
    float expected[4];
    for (int k = 0; k < 4; ++k)
    {
        expected[k] = peaks[k];
        EXPECT_FLOAT_EQ (meters[k]->level, peaks[k]) << k;
    }
    for (int tick = 0; tick < 5; ++tick)
    {
        // Emptied before each tick, so the count at the end of the loop is this tick's own and not
        // left from an earlier one.
        log.clear();
        // A peak under the falling level doesn't hold it up; one over it does.
        engine.busPeaks[0] = 0.1f;
        if (tick == 3)
            engine.busPeaks[1] = 0.9f;
        screen->timerCallback();
        for (int k = 0; k < 4; ++k)
        {
            // The new level is the larger of 85% of the old one and the new peak. Meter 1 goes
            // 0.34, 0.289, 0.2457, then jumps to 0.9 at tick 3 and falls to 0.765. Meter 0 is
            // still near 0.355 after five ticks, so its 0.1 never counts.
            expected[k] = std::max (expected[k] * 0.85f, k == 0 ? 0.1f : k == 1 && tick == 3 ? 0.9f : 0.0f);
            EXPECT_FLOAT_EQ (meters[k]->level, expected[k]) << "meter " << k << ", tick " << tick;
        }
        EXPECT_GT (log.requests, 0) << "the meter is drawn again at every tick";
    }
    // Five falls from 1.0 leave about 0.444. The tolerance allows for the float rounding of each
    // step against one calculation in double.
    EXPECT_NEAR (meters[3]->level, std::pow (0.85, 5.0), 1e-5);
}

TEST_F (LabPages, MixerLevelsFallEighteenPercentATickForTheSelectedBank)
{
    auto& engine = studio->padEngine;
    banks (3);
    studio->currentBank = 2;
    labTab (5);
    auto& mixer = *screen->mixerPage;
    auto& log = uitest::attachRepaintLog (mixer);

    // Peaks of all banks lie in one array at bank * 16 + pad, so bank index 2 covers 32 to 47. The
    // first and last pads are used to check both ends of that range, and 31 is the neighbour just
    // below it.
    engine.padPeaks[32 + 0] = 1.0f;
    engine.padPeaks[32 + 15] = 0.5f;
    engine.padPeaks[16 + 15] = 0.7f; // bank B's: not this mixer's
    screen->timerCallback();
    EXPECT_FLOAT_EQ (mixer.levels[0], 1.0f);
    EXPECT_FLOAT_EQ (mixer.levels[15], 0.5f);
    float level0 = 1.0f, level15 = 0.5f;
    for (int tick = 0; tick < 4; ++tick)
    {
        log.clear();
        screen->timerCallback();
        // Multiplied step by step in float, as the levels themselves fall, so the two can be
        // compared closely at every tick.
        level0 *= 0.82f;
        level15 *= 0.82f;
        EXPECT_FLOAT_EQ (mixer.levels[0], level0);
        EXPECT_FLOAT_EQ (mixer.levels[15], level15);
        EXPECT_GT (log.requests, 0);
    }
    EXPECT_NEAR (mixer.levels[0], std::pow (0.82, 4.0), 1e-5);
    // The tick takes peaks just from the bank on show; another bank's peak stays in the engine as
    // it was.
    EXPECT_EQ (engine.padPeaks[16 + 15].load(), 0.7f);
    for (int k = 1; k < 15; ++k)
        EXPECT_EQ (mixer.levels[k], 0.0f) << k;
}

TEST_F (LabPages, TheSongPageIsRefreshedOnlyWhenThePlayingEntryMoves)
{
    auto& engine = studio->padEngine;
    banks (2);
    studio->kit.song = { { 0, 1 }, { 1, 2 } };
    labTab (6);
    auto& song = *screen->songPage;
    EXPECT_EQ (song.playButton.label, "Play song");
    EXPECT_EQ (song.addButton.label, "Add bank A");

    // The engine's transport is set by hand and stays put between ticks, so the entry moves only
    // where the test moves it.
    engine.playing = true;
    engine.songMode = true;
    engine.songIndex = 0;
    screen->timerCallback();
    EXPECT_EQ (song.shownEntry, 0);
    EXPECT_EQ (song.playButton.label, "Stop");

    // The song moved the selection; the page hears of it at the next entry, not before.
    studio->currentBank = 1;
    // Setting the bank directly sends no change message, and the playing entry is still 0, so two
    // ticks leave the old label standing. That stale label is the proof that the page wasn't
    // refreshed.
    screen->timerCallback();
    screen->timerCallback();
    EXPECT_EQ (song.addButton.label, "Add bank A");
    engine.songIndex = 1;
    screen->timerCallback();
    EXPECT_EQ (song.shownEntry, 1);
    EXPECT_EQ (song.addButton.label, "Add bank B");

    engine.playing = false;
    // `songIndex` is still 1 here: once playing stops the shown entry becomes -1, whatever the
    // index says.
    screen->timerCallback();
    EXPECT_EQ (song.shownEntry, -1);
    EXPECT_EQ (song.playButton.label, "Play song");

    // Hidden, the page is left alone.
    labTab (0);
    engine.playing = true;
    engine.songIndex = 0;
    // Playing at entry 0 would move the shown entry from -1 to 0 if the tick reached the hidden
    // page.
    screen->timerCallback();
    EXPECT_EQ (song.shownEntry, -1);
}

TEST_F (LabPages, TheStepDetailIsRedrawnEachTickOnlyInTheAutoView)
{
    auto& s = *screen;
    labTab (0);
    s.laneChoice.buttons[autoLane]->onClick();
    EXPECT_EQ (s.stepDetail->detail, autoLane);
    auto& log = uitest::attachRepaintLog (*s.stepDetail);

    struct Case
    {
        const char* what;
        int tab, lane;
        bool redrawn;
    };
    // The tick redraws when both conditions hold, the Auto view chosen and its tab showing; the
    // other cases each take one of them away.
    const Case cases[] = {
        { "the Auto view", 0, autoLane, true },
        { "the Velocity lane", 0, 0, false },
        { "the Knobs lane", 0, 10, false },
        { "Auto, under another tab", 1, autoLane, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        labTab (c.tab);
        s.laneChoice.buttons[c.lane]->onClick();
        // Holds under another tab as well: the lane choice reaches the hidden row, so the last
        // case really is the Auto view out of sight.
        EXPECT_EQ (s.stepDetail->detail, c.lane);
        // Cleared after the clicks, which may repaint the row themselves, so that just the tick is
        // measured.
        log.clear();
        s.timerCallback();
        EXPECT_EQ (log.requests > 0, c.redrawn);
    }
}

TEST_F (LabPages, TheModulatorViewsAreRedrawnEachTickWhileTheirTabShows)
{
    auto& page = *screen->modPage;
    labTab (2);
    ASSERT_NE (page.view, nullptr);
    std::vector<uitest::RepaintLog*> logs{ &uitest::attachRepaintLog (*page.view) };
    // The modulator keys are watched along with the large view, one log each: four keys and the
    // view make the five asserted below.
    for (auto* key : page.keys)
        logs.push_back (&uitest::attachRepaintLog (*key));
    ASSERT_EQ (logs.size(), 5u);

    // Showing, hidden, showing again: the third round checks that redrawing resumes when the tab
    // comes back.
    for (const int tab : { 2, 1, 2 })
    {
        SCOPED_TRACE (tab);
        labTab (tab);
        for (auto* log : logs)
            log->clear();
        screen->timerCallback();
        for (auto* log : logs)
            EXPECT_EQ (log->requests > 0, tab == 2);
    }
}
