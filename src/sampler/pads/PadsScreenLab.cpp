/*
 * Runs the sound lab: the effect racks of the selected pad and of the kit, automation recording,
 * the lane target menu and the pattern tools menu. A rack edit first stores an undo step, then
 * changes the kit, then pushes the mix to the engine, marks the kit dirty and sends a change
 * message. Each menu is built from the current state when it opens, and its answer comes back as
 * an id to a matching method. Builder and answering method share the id constants, so a change to
 * one has to be made in the other. The lane menu has two meanings, set by the view picked in
 * laneChoice.
 */
#include "sampler/pads/PadsScreen.h"

#include "app/AppState.h"
#include "sampler/EffectVocabulary.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pages/FxRackPanel.h"
#include "sampler/pages/StepDetailRow.h"
#include "sampler/studio/PatternTools.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"

using tunelark::sampler::FxRack;
using tunelark::sampler::ModTarget;
using tunelark::sampler::ModTargetKind;

namespace
{
// The laneChoice index of the automation view. PadsScreenKeys.cpp has the same number as its own
// constant, autoLane, so the two must change together. It is unrelated to studio.autoLane, which
// is the index of a lane.
constexpr int autoView = 11;

// Menu ids of the tools menu.
constexpr int allPadsId = 1, quantiseBase = 100, shiftBase = 216, humaniseBase = 300, transposeBase = 412;
// Ids of the lane menu's clear items.
constexpr int clearLaneId = 100, clearAllLanesId = 101;

// The position in this list is what the quantise tool receives, so the order matters. The loop in
// makeToolsMenu and the id range in toolsMenuChosen both count on six entries.
const char* const quantiseNames[] = { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" };
// Each amount is added to its base to make the menu id, so -16 steps is 200 and 16 steps is 232.
// toolsMenuChosen accepts 16 either way; a larger amount needs a wider range there, clear of the
// neighbouring ids.
const int shiftAmounts[] = { -16, -8, -4, -2, -1, 1, 2, 4, 8, 16 };
// These give ids 301 to 330 at the widest, which stay below the transpose ids.
const int humaniseAmounts[] = { 3, 6, 10, 15, 20, 30 };
// The ids run from 400 for -12 to 424 for 12, the full range toolsMenuChosen accepts.
const int transposeAmounts[] = { -12, -7, -5, -2, -1, 1, 2, 5, 7, 12 };

// "+2 steps", "-1 step", "+12 semitones".
juce::String signedCount (int n, const juce::String& unit)
{
    // The number brings its own minus sign, so only the plus is added. Zero gets no sign and takes
    // the plural.
    return (n > 0 ? "+" : "") + juce::String (n) + " " + unit + (std::abs (n) == 1 ? "" : "s");
}
} // namespace

// Turns the slot order into a sentence: an order of 1, 0, 2, 3 reads as echo, then the filter, the
// reverb and the crush. A slot outside 0 to 3 is named as the nearest one, so the list of names is
// never read past its ends.
juce::String PadsScreen::kitRackNote (const std::array<int, 4>& order)
{
    static const char* const names[] = { "filter", "echo", "reverb", "crush" };
    juce::StringArray named;
    for (int slot : order)
        named.add (names[juce::jlimit (0, 3, slot)]);
    return "Every pad goes through the effects that are on, after the buses: " + named[0] + ", then the " + named[1] + ", the " + named[2] +
           " and the " + named[3] + ". Each has its own automation lane.";
}

void PadsScreen::wireLabActions()
{
    padFxPage->note = "This pad's own effects, before its bus, top to bottom: the arrows change the order (an echo before the filter is "
                      "filtered too).";
    kitFxPage->note = kitRackNote (studio.kit.master.effects.order);

    // The selected pad's rack, or null when there is none to edit.
    const auto padRack = [this]() -> FxRack*
    {
        auto& banks = studio.kit.banks;
        if (studio.currentBank < 0 || studio.currentBank >= (int) banks.size() || studio.selectedPad < 0 || studio.selectedPad > 15)
            return nullptr;
        // This points into the kit itself. The handlers below ask for it again after pushUndo and
        // don't keep the pointer from their first check.
        return &banks[(size_t) studio.currentBank].pads[(size_t) studio.selectedPad].fxRack;
    };
    // Call this last, once the kit holds the new values, because the engine is given the mix here.
    const auto rackEdited = [this]
    {
        studio.pushMixToEngine();
        studio.dirty = true;
        studio.sendChangeMessage();
    };
    // A usage event the first time in this run that its feature is used.
    const auto firstUse = [this] (const juce::String& feature, const juce::String& event, const juce::String& kind)
    {
        // The insert succeeds only for a name not seen before. The pad: and rack: prefixes make
        // the same effect count once for each rack.
        if (studio.loggedFeatures.insert (feature).second)
            sendStudioUsage (event, { { "kind", kind } });
    };

    // The slot names an effect, not its place in the chain. With order 0, 1, 2, 3, moving slot 1
    // by +1 finds it at place 1 and swaps it with place 2, giving 0, 2, 1, 3.
    padFxPage->onMove = [this, padRack, rackEdited, firstUse] (int slot, int direction)
    {
        if (slot < 0 || slot > 3 || padRack() == nullptr)
            return;
        studio.pushUndo ({});
        auto& order = padRack()->order;
        const auto at = std::find (order.begin(), order.end(), slot);
        const int p = (int) (at - order.begin());
        // The check against the end is needed as well as the range: a slot that isn't found gives
        // place 4, and a move of -1 would bring that back to a valid 3.
        if (at != order.end() && p + direction >= 0 && p + direction <= 3)
            std::swap (order[(size_t) p], order[(size_t) (p + direction)]);
        firstUse ("pad:order", "pads_pad_fx", "order");
        rackEdited();
    };
    padFxPage->onToggle = [this, padRack, rackEdited, firstUse] (int slot, bool on)
    {
        if (slot < 0 || slot > 3 || padRack() == nullptr)
            return;
        studio.pushUndo ({});
        padRack()->slots[(size_t) slot].on = on;
        // Only switching an effect on counts as using it.
        if (on)
        {
            const auto name = tunelark::sampler::rackEffectName (slot);
            firstUse ("pad:" + name, "pads_pad_fx", name);
        }
        rackEdited();
    };
    // The undo label holds bank, pad and slot, as in padfx:0:3:2, so a drag on another bar or pad
    // has a label of its own.
    padFxPage->onAmount = [this, padRack, rackEdited] (int slot, double amount)
    {
        if (slot < 0 || slot > 3 || padRack() == nullptr)
            return;
        // One drag is one undo step: the label repeats while the bar moves.
        studio.pushUndo ("padfx:" + juce::String (studio.currentBank) + ":" + juce::String (studio.selectedPad) + ":" + juce::String (slot));
        padRack()->slots[(size_t) slot].amount = juce::jlimit (0.0, 1.0, amount);
        rackEdited();
    };

    // The kit's rack keeps its order, so it gets no move callback.
    kitFxPage->onToggle = [this, rackEdited, firstUse] (int slot, bool on)
    {
        if (slot < 0 || slot > 3)
            return;
        studio.pushUndo ({});
        studio.kit.master.effects.slots[(size_t) slot].on = on;
        if (on)
        {
            const auto name = tunelark::sampler::rackEffectName (slot);
            firstUse ("rack:" + name, "pads_rack", name);
        }
        rackEdited();
    };
    kitFxPage->onAmount = [this, rackEdited] (int slot, double amount)
    {
        if (slot < 0 || slot > 3)
            return;
        studio.pushUndo ("rack:" + juce::String (slot));
        studio.kit.master.effects.slots[(size_t) slot].amount = juce::jlimit (0.0, 1.0, amount);
        // Reported after the new amount is stored. The pad's own rack makes no such call.
        studio.touchAutomation (ModTarget{ ModTargetKind::rackLevel, slot });
        rackEdited();
    };

    // Switching either way forgets a waiting touch: the next move is a new pass.
    recAutoKey.onClick = [this]
    {
        studio.autoRecord = !studio.autoRecord;
        studio.autoTouched = false;
        studio.autoLastStep = -1;
        // A change message reaches its listeners later, from the message loop; the refresh after
        // it updates this screen at once.
        studio.sendChangeMessage();
        refresh();
    };
    overdubKey.onClick = [this]
    {
        studio.autoOverdub = !studio.autoOverdub;
        refresh();
    };
    laneChoice.onChange = [this] (int index)
    {
        // The picked index goes to the detail row before the layout and refresh, so both run with
        // the new view in place.
        stepDetail->detail = index;
        stepDetail->repaint();
        layoutPatternPanel();
        refresh();
    };
    laneTargetButton.onClick = [this] { showLaneTargetMenu(); };
    toolsKey.onClick = [this] { showToolsMenu(); };
    normaliseButton.onClick = [this] { studio.normalise (studio.selectedPad); };
}

//==============================================================================
// The lane target menu

juce::PopupMenu PadsScreen::makeLaneTargetMenu() const
{
    // Lists automation lanes in the automation view and the instrument's knobs in the others. Item
    // ids are one above the index, because JUCE uses 0 for a menu closed without a choice.
    juce::PopupMenu menu;
    const auto& kit = studio.kit;
    const bool hasBank = studio.currentBank >= 0 && studio.currentBank < (int) kit.banks.size();

    if (laneChoice.selected == autoView)
    {
        const int lanes = hasBank ? (int) kit.banks[(size_t) studio.currentBank].automation.size() : 0;
        // The line is disabled and only tells the user why the list is empty.
        if (lanes == 0)
            menu.addItem (-1, "No lanes yet: press Rec auto, play and turn a knob", false);
        for (int i = 0; i < lanes; ++i)
        {
            const auto& lane = kit.banks[(size_t) studio.currentBank].automation[(size_t) i];
            menu.addItem (i + 1, kit.targetName (lane.target, lane.index), true, i == studio.autoLane);
        }
        menu.addSeparator();
        // Enabled under the same test that laneTargetChosen makes again before it erases, as the
        // lanes may have changed while the menu was open.
        menu.addItem (clearLaneId, "Clear this lane", studio.autoLane >= 0 && studio.autoLane < lanes);
        menu.addItem (clearAllLanesId, "Clear all lanes", lanes > 0);
        return menu;
    }

    const tunelark::sampler::Pad* pad = nullptr;
    if (hasBank && studio.selectedPad >= 0 && studio.selectedPad < 16)
        pad = &kit.banks[(size_t) studio.currentBank].pads[(size_t) studio.selectedPad];
    // One value, -1, covers both no valid pad and a pad without an instrument, so the range test
    // below handles them together.
    const int engine = pad != nullptr && pad->instrument ? pad->instrument->engine : -1;
    if (engine < 0 || engine >= tunelark::sampler::engineCount)
    {
        menu.addItem (-1, "The selected pad has no instrument", false);
        return menu;
    }
    const auto& params = tunelark::sampler::engineParams ((tunelark::sampler::InstrumentEngine) engine);
    for (int i = 0; i < (int) params.size(); ++i)
        menu.addItem (i + 1, params[(size_t) i].label != nullptr ? juce::String (params[(size_t) i].label) : juce::String(), true,
                      i == stepDetail->knob);
    return menu;
}

void PadsScreen::showLaneTargetMenu()
{
    showScreenMenu (makeLaneTargetMenu(), laneTargetButton, &PadsScreen::laneTargetChosen);
}

void PadsScreen::laneTargetChosen (int id)
{
    // The view decides what an id means: 3 is knob 2 here, but lane 2 in the automation view
    // below.
    if (laneChoice.selected != autoView)
    {
        // A closed menu or a disabled line leaves the chosen knob as it was.
        if (id <= 0)
            return;
        stepDetail->knob = id - 1;
        stepDetail->repaint();
        refresh();
        return;
    }

    auto& banks = studio.kit.banks;
    if (studio.currentBank >= 0 && studio.currentBank < (int) banks.size())
    {
        // Counts afresh at each call, so after an erase it gives the new number of lanes.
        const auto lanes = [&] { return (int) banks[(size_t) studio.currentBank].automation.size(); };
        const auto cleared = [this]
        {
            studio.pushPatternToEngine();
            studio.dirty = true;
            studio.sendChangeMessage();
        };
        // Lane ids end at 99 because the clear items start at 100.
        if (id >= 1 && id <= 99)
            studio.autoLane = id - 1;
        else if (id == clearLaneId && studio.autoLane >= 0 && studio.autoLane < lanes())
        {
            studio.pushUndo ({});
            auto& automation = banks[(size_t) studio.currentBank].automation;
            automation.erase (automation.begin() + studio.autoLane);
            // Keeps the selection on a lane that exists. Erasing lane 2 of three leaves two, and
            // the selection moves to 1; erasing the only lane gives 0, as the inner maximum keeps
            // the upper limit from falling to -1.
            studio.autoLane = juce::jlimit (0, std::max (lanes(), 1) - 1, studio.autoLane);
            cleared();
        }
        else if (id == clearAllLanesId)
        {
            studio.pushUndo ({});
            banks[(size_t) studio.currentBank].automation.clear();
            // Zero is the resting value with no lanes, and it points to the first one recorded
            // later.
            studio.autoLane = 0;
            cleared();
        }
    }
    stepDetail->repaint();
    refresh();
}

//==============================================================================
// The pattern tools menu

juce::PopupMenu PadsScreen::makeToolsMenu() const
{
    const bool all = appState.settings().getBoolValue ("pads.toolsAll", false);
    const auto& banks = studio.kit.banks;
    // Without a valid bank the length counts as 16, which leaves Double enabled and Halve
    // disabled.
    const int length = studio.currentBank >= 0 && studio.currentBank < (int) banks.size() ? banks[(size_t) studio.currentBank].length : 16;

    juce::PopupMenu menu;
    // Bank 2 is shown as C, and pads are counted from 1 for the reader, so selected pad 0 is Pad
    // 1.
    menu.addSectionHeader (all ? "All pads of bank " + juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, studio.currentBank)))
                               : "Pad " + juce::String (studio.selectedPad + 1));

    juce::PopupMenu quantise, shift, humanise, transpose;
    for (int i = 0; i < 6; ++i)
        quantise.addItem (quantiseBase + i, quantiseNames[i]);
    for (const int n : shiftAmounts)
        shift.addItem (shiftBase + n, signedCount (n, "step"));
    for (const int n : humaniseAmounts)
        humanise.addItem (humaniseBase + n, "Amount " + juce::String (n));
    for (const int n : transposeAmounts)
        transpose.addItem (transposeBase + n, signedCount (n, "semitone"));

    menu.addSubMenu ("Quantise", quantise);
    menu.addSubMenu ("Shift", shift);
    // Banks hold at most 64 steps in the length control, so 32 is the longest that can still
    // double.
    menu.addItem (2, "Double", length <= 32);
    // Lengths go in sixteens, so only 32 and 64 have a half that is a valid length; 48 would give
    // 24.
    menu.addItem (3, "Halve", length % 32 == 0);
    menu.addItem (4, "Reverse");
    menu.addSubMenu ("Humanise", humanise);
    menu.addSubMenu ("Transpose", transpose);
    menu.addSeparator();
    menu.addItem (allPadsId, "All pads", true, all);
    return menu;
}

void PadsScreen::showToolsMenu()
{
    showScreenMenu (makeToolsMenu(), toolsKey, &PadsScreen::toolsMenuChosen);
}

// Tells the tools apart by id range and takes the base off again to get the amount: 214 is 216 -
// 2, a shift of -2 steps. Double, Halve and Reverse have no amount and pass 0. An id outside the
// ranges, such as 0, does nothing.
void PadsScreen::toolsMenuChosen (int id)
{
    using namespace tunelark::sampler;
    if (id == allPadsId)
    {
        auto& settings = appState.settings();
        // Read with the same fallback of false as in makeToolsMenu, so the first choice turns it
        // on and the next menu shows the tick.
        settings.setValue ("pads.toolsAll", !settings.getBoolValue ("pads.toolsAll", false));
        studio.sendChangeMessage();
    }
    else if (id >= 2 && id <= 4)
        studio.applyPatternTool (id == 2 ? toolDouble : id == 3 ? toolHalve : toolReverse, 0);
    else if (id >= quantiseBase && id <= quantiseBase + 5)
        studio.applyPatternTool (toolQuantise, id - quantiseBase);
    else if (id >= shiftBase - 16 && id <= shiftBase + 16)
        studio.applyPatternTool (toolShift, id - shiftBase);
    else if (id >= humaniseBase + 1 && id <= humaniseBase + 30)
        studio.applyPatternTool (toolHumanise, id - humaniseBase);
    else if (id >= transposeBase - 12 && id <= transposeBase + 12)
        studio.applyPatternTool (toolTranspose, id - transposeBase);
}
