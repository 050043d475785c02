/*
 * Runs the perform page over a real studio and checks both what the page shows and what reaches
 * the kit, the settings and the pad engine. Most tests edit the live kit, save it into scene slots
 * and then move the crossfader, which writes blended values back into that same kit. The host's
 * own refresh does not cover this page, so after settle the tests call page->refresh() themselves
 * before they read its keys and labels. Picking an XY bus stores a setting and tells the engine,
 * while a press on the pad makes the effect active until the release.
 */
#include "sampler/pages/PerformPage.h"
#include "sampler/pages/PageHost.h"

#include "app/AppState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;

namespace
{
// The page is a member of the derived struct, so it is destroyed before the base's rig and never
// outlives the studio it refers to.
struct PerformHost : pagetest::PageHost
{
    PerformHost()
    {
        page = std::make_unique<samplerui::PerformPage> (*studio);
        addAndMakeVisible (*page);
        page->setBounds (0, 0, 1000, 200);
    }

    Scene& scene (int i) { return studio->kit.scenes[(size_t) i]; }

    // Saves the kit's mix as it is edited into slots 0 (A) and 1 (B).
    void saveAB (const std::function<void (Kit&)>& a, const std::function<void (Kit&)>& b)
    {
        a (studio->kit);
        studio->saveScene (0);
        // b edits the kit as a left it, so a field that b does not touch is equal in both scenes.
        b (studio->kit);
        studio->saveScene (1);
        settle();
        page->refresh();
    }

    std::unique_ptr<samplerui::PerformPage> page;
};
} // namespace

TEST (PerformPage, TheCrossfadeBlendsFieldByField)
{
    PerformHost host;
    host.saveAB (
        [] (Kit& k)
        {
            // Frequencies blend by ratio: halfway from 100 to 400 is the root of 100 * 400, which
            // is 200, where a linear blend would give 250.
            k.buses[0].lowCut = 100;
            k.buses[0].midHz = 400;
            k.buses[0].level = 1;
            // A muted bus counts as level 0 whatever its stored level. A quarter of the way to B's
            // 0.8 gives 0.25 * 0.8 = 0.2.
            k.buses[1].mute = true;
            k.buses[1].level = 1;
            // Kind 9 here and 10 in B cannot be blended, so the nearer one plays with its mix
            // scaled by the distance from the centre: 0.8 * 0.5 = 0.4 at -0.5, 0 at the centre,
            // 0.6 * 0.5 = 0.3 at 0.5.
            k.buses[2].chain[0] = { 9, 0.5, 0.4, 0.8, true };
            k.buses[3].chain[0] = { 1, 0.2, 0.2, 1.0, true };
            // The same kind in both, yet the tone does not glide: at -0.5 it is still 0.1, where a
            // blend would give 0.3.
            k.buses[3].chain[1] = { 9, 0.2, 0.1, 1.0, true };
            k.mods[0].target = { ModTargetKind::busLevel, 0 };
            k.mods[0].depth = 0.2;
            // B leaves this target alone, so it matches in both and the depth blends: 0.2 + 0.25 *
            // 0.6 = 0.35.
            k.mods[1].target = { ModTargetKind::busLevel, 0 };
            k.mods[1].depth = 0.2;
        },
        [] (Kit& k)
        {
            k.buses[0].lowCut = 400;
            k.buses[0].midHz = 100;
            k.buses[0].level = 0.5;
            k.buses[1].mute = false;
            k.buses[1].level = 0.8;
            k.buses[2].chain[0] = { 10, 0.5, 0.4, 0.6, true };
            k.buses[3].chain[0] = { 1, 0.6, 0.6, 0.0, false };
            k.buses[3].chain[1] = { 9, 0.2, 0.9, 1.0, true };
            // A depth belongs to its target, so with another target in B it jumps at the centre
            // instead of blending.
            k.mods[0].target = { ModTargetKind::busPan, 1 };
            k.mods[0].depth = 0.8;
            k.mods[1].depth = 0.8;
        });
    auto& kit = host.studio->kit;
    struct Case
    {
        double v;
        std::function<double()> field;
        double expected;
        const char* what;
    };
    // The fader runs from -1 (A) to 1 (B). The cases jump back and forth on one kit, so each
    // result must come from the two saved scenes and not from the values the last fade left.
    const Case cases[] = {
        { 0.0, [&] { return kit.buses[0].lowCut; }, 200, "100 and 400 Hz meet at 200 Hz" },
        { 0.0, [&] { return kit.buses[0].midHz; }, 200, "geometric the other way" },
        { 0.0, [&] { return kit.buses[0].level; }, 0.75, "levels halfway" },
        { -0.5, [&] { return kit.buses[1].level; }, 0.2, "muted in A: fades in from 0" },
        { -0.5, [&] { return kit.buses[1].mute ? 1.0 : 0.0; }, 0, "muted only when muted in both" },
        { -0.5, [&] { return (double) kit.buses[2].chain[0].kind; }, 9, "differing kinds: the nearer one" },
        { -0.5, [&] { return kit.buses[2].chain[0].mix; }, 0.4, "its mix scaled by U = 0.5" },
        { 0.0, [&] { return kit.buses[2].chain[0].mix; }, 0.6 * 0.0, "none at the centre" },
        { 0.5, [&] { return kit.buses[2].chain[0].mix; }, 0.3, "B's reverb on the far side" },
        { 0.0, [&] { return kit.buses[3].chain[0].amount; }, 0.4, "equal kinds: amount linear" },
        { 0.0, [&] { return kit.buses[3].chain[0].mix; }, 0.5, "mix from 1 to 0 (off in B)" },
        { 0.0, [&] { return kit.buses[3].chain[0].on ? 1.0 : 0.0; }, 1, "on when on in either" },
        { -0.5, [&] { return kit.buses[3].chain[1].tone; }, 0.1, "echo keeps the nearer tone" },
        { -0.5, [&] { return kit.mods[1].depth; }, 0.35, "equal targets: depth blended" },
        { -0.5, [&] { return kit.mods[0].depth; }, 0.2, "different targets: the nearer depth" },
        { 0.5, [&] { return kit.mods[0].depth; }, 0.8, "and the far one past the centre" },
    };
    for (const auto& c : cases)
    {
        host.page->fadeTo (c.v);
        host.settle();
        EXPECT_NEAR (c.field(), c.expected, 1e-9) << c.what << " at " << c.v;
        // The studio keeps the position as 0 to 1, so -0.5 is stored as 0.25, the share of B used
        // in the blends.
        EXPECT_NEAR (host.studio->sceneMix, (c.v + 1) / 2, 1e-12);
    }
    EXPECT_EQ (kit.buses[1].name, "Bass") << "names stay";
}

TEST (PerformPage, TheSameSlotAtBothEndsDisablesTheCrossfade)
{
    PerformHost host;
    auto& page = *host.page;
    EXPECT_FALSE (page.crossfader.isEnabled());
    EXPECT_EQ (page.fadeLabel.getText(), "Crossfade: save two scenes first");
    host.saveAB ([] (Kit& k) { k.buses[0].level = 1; }, [] (Kit& k) { k.buses[0].level = 0.2; });
    EXPECT_TRUE (page.crossfader.isEnabled());
    EXPECT_EQ (page.fadeLabel.getText(), "Crossfade");
    EXPECT_EQ (page.sceneKeys[0]->badge, "A");
    EXPECT_EQ (page.sceneKeys[1]->badge, "B");

    // false picks the slot for the B end, so both ends now hold slot 0.
    page.pickSlot (false, 0);
    EXPECT_EQ (page.bButton.label, "B: Scene 1");
    EXPECT_FALSE (page.crossfader.isEnabled());
    // A value saved in neither scene, so a fade that wrote to the kit would show.
    host.studio->kit.buses[0].level = 0.6;
    page.fadeTo (0.0);
    EXPECT_EQ (host.studio->kit.buses[0].level, 0.6) << "only the position is stored";
    EXPECT_EQ (host.studio->sceneMix, 0.5);

    // Clear on the slot at A empties it.
    page.pickSlot (false, 1);
    page.applySceneMenu (0, 5);
    host.settle();
    page.refresh();
    EXPECT_FALSE (host.scene (0).saved);
    EXPECT_FALSE (page.sceneKeys[0]->on);
    EXPECT_FALSE (page.crossfader.isEnabled());
    const auto list = page.sceneList (true);
    // Item IDs count from 1, so ID 1 is slot 0, the one just cleared.
    for (juce::PopupMenu::MenuItemIterator it (list); it.next();)
        if (it.getItem().itemID == 1)
        {
            EXPECT_FALSE (it.getItem().isEnabled);
            EXPECT_EQ (it.getItem().text, "Scene 1 (empty)");
        }
}

TEST (PerformPage, KeysSaveIntoEmptySlotsAndRecallSavedOnes)
{
    PerformHost host;
    auto& page = *host.page;
    host.studio->kit.buses[0].level = 0.3;
    page.sceneKeys[2]->triggerClick();
    // The click arrives as a message, so the loop has to run before the slot is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.settle();
    EXPECT_TRUE (host.scene (2).saved);
    host.studio->kit.buses[0].level = 0.9;
    page.sceneKeys[2]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (host.studio->kit.buses[0].level, 0.3) << "recalled";
}

TEST (PerformPage, TheXyChoiceAndPadReachTheEngine)
{
    PerformHost host;
    auto& page = *host.page;
    auto& engine = host.studio->padEngine;
    auto& settings = host.studio->state.settings();
    struct Case
    {
        int key, stored;
    };
    // Key 0 means no bus and is stored as -1; key k stores bus k - 1.
    for (const auto& c : { Case{ 0, -1 }, Case{ 1, 0 }, Case{ 3, 2 }, Case{ 4, 3 } })
    {
        page.chooseXyBus (c.key);
        EXPECT_EQ (settings.getIntValue ("pads.xyBus", 99), c.stored);
        EXPECT_EQ (engine.xyBus.load(), c.stored);
        EXPECT_FALSE (engine.xyActive.load());
        host.settle();
        page.refresh();
        EXPECT_EQ (page.xyBusChoice.selected, c.key);
    }
    settings.setValue ("pads.xyBus", 9);
    page.refresh();
    EXPECT_EQ (page.xyBusChoice.selected, 4) << "shown clamped";
    EXPECT_EQ (page.xyBusChoice.buttons[2]->caption, "Bass") << "keys 1..4 name the buses";
    EXPECT_EQ (settings.getIntValue ("pads.xyBus"), 9) << "not written back";

    auto& pad = *page.xyPad;
    // At 200 by 100 the press at (50, 25) gives x = 0.25 and y = 1 - 0.25 = 0.75, as y grows
    // upwards. The drag beyond the edge is clamped to 1 and 0.
    pad.setSize (200, 100);
    pad.mouseDown (uitest::mouseAt (pad, { 50.0f, 25.0f }));
    EXPECT_TRUE (engine.xyActive.load());
    EXPECT_FLOAT_EQ (engine.xyX.load(), 0.25f);
    EXPECT_FLOAT_EQ (engine.xyY.load(), 0.75f);
    EXPECT_EQ (engine.xyBus.load(), 3);
    pad.mouseDrag (uitest::mouseAt (pad, { 400.0f, 300.0f }, { 50.0f, 25.0f }));
    EXPECT_FLOAT_EQ (engine.xyX.load(), 1.0f);
    EXPECT_FLOAT_EQ (engine.xyY.load(), 0.0f);
    pad.mouseUp (uitest::mouseAt (pad, { 400.0f, 300.0f }, { 50.0f, 25.0f }));
    EXPECT_FALSE (engine.xyActive.load());
    EXPECT_FALSE (pad.held);
}
