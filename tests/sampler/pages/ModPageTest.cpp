/*
 * Checks the modulator page, its shape functions and its drawing view. Clicks and drags go through
 * the page into studio.kit.mods, and a refresh brings the stored values back to the controls, so a
 * test that reads a control calls settle() first. The page edits whichever modulator its keys have
 * selected. Kit values outside a control's range may be shown held to it but must stay as stored,
 * while what the user draws is clamped before it is stored.
 */
#include "sampler/pages/PageHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;
using pagetest::PageHost;
using pagetest::litIndex;

namespace
{
void clickKey (samplerui::ModPage& page, int i)
{
    page.keys[i]->mouseDown (uitest::mouseAt (*page.keys[i], { 4.0f, 4.0f }));
}
} // namespace

TEST (ModPage, RefreshShowsWaitingTargetsAndWhatCanBeUsed)
{
    PageHost host;
    auto& studio = *host.studio;
    auto& page = *host.mod;

    EXPECT_EQ (page.statusLabel.getText(), "No target: press Learn, then turn a knob");
    EXPECT_FALSE (page.clearButton.isEnabled());
    EXPECT_EQ (page.depthKnob.label, "Depth 50%");
    EXPECT_TRUE (page.beatsBox.isVisible());
    EXPECT_FALSE (page.hzBox.isVisible());
    EXPECT_EQ (page.beatsBox.getBounds(), page.hzBox.getBounds());
    EXPECT_FALSE (page.crossTargetChoice.isEnabled());
    EXPECT_FALSE (page.amountKnob.isEnabled());
    // Button 0 means no driver and button n stands for modulator index n - 1, so button 1 is the
    // selected modulator itself here. After key 3 is clicked further down, the one blocked is
    // button 4.
    EXPECT_TRUE (page.crossFromChoice.buttons[0]->isEnabled());
    EXPECT_FALSE (page.crossFromChoice.buttons[1]->isEnabled()) << "modulator 1 can't drive itself";
    EXPECT_TRUE (page.crossFromChoice.buttons[2]->isEnabled());

    page.learnButton.onClick();
    host.settle();
    EXPECT_EQ (page.learnButton.label, "Waiting");
    EXPECT_EQ (page.learnButton.accent, Theme::red);
    EXPECT_EQ (page.statusLabel.getText(), juce::String::fromUTF8 ("Turn the knob it should move\xe2\x80\xa6"));
    EXPECT_EQ (page.statusLabel.findColour (juce::Label::textColourId), Theme::red);

    // The synced box swaps for the Hz box in the same place.
    page.syncToggle.onClick();
    host.settle();
    EXPECT_FALSE (studio.kit.mods[0].sync);
    EXPECT_FALSE (page.beatsBox.isVisible());
    EXPECT_TRUE (page.hzBox.isVisible());

    // The wait has to end first, as the status line shows the waiting text in place of the target
    // while it lasts.
    studio.learningMod = -1;
    studio.editModulator (0,
                          [] (Modulator& m)
                          {
                              m.target = { ModTargetKind::busLevel, 2 };
                              m.depth = 0.25;
                          });
    host.settle();
    EXPECT_EQ (page.statusLabel.getText(), "Moves " + studio.kit.targetName (ModTargetKind::busLevel, 2));
    EXPECT_TRUE (page.clearButton.isEnabled());
    EXPECT_EQ (page.depthKnob.label, "Depth 25%");

    page.clearButton.onClick();
    host.settle();
    EXPECT_EQ (studio.kit.mods[0].target.kind, ModTargetKind::none);
    // Clearing resets the index along with the kind, so no old slot number stays behind for a
    // later target to pick up.
    EXPECT_EQ (studio.kit.mods[0].target.index, -1);
    EXPECT_EQ (page.statusLabel.getText(), "No target: press Learn, then turn a knob");
    EXPECT_FALSE (page.clearButton.isEnabled());

    // Driving: the studio refuses a modulator driving itself; another enables the cross controls.
    page.crossFromChoice.buttons[1]->onClick();
    host.settle();
    EXPECT_EQ (studio.kit.mods[0].crossFrom, -1);
    EXPECT_EQ (litIndex (page.crossFromChoice), 0);
    page.crossFromChoice.buttons[3]->onClick();
    page.crossTargetChoice.buttons[0]->onClick();
    host.settle();
    EXPECT_EQ (studio.kit.mods[0].crossFrom, 2);
    EXPECT_TRUE (studio.kit.mods[0].crossRate);
    EXPECT_TRUE (page.crossTargetChoice.isEnabled());
    EXPECT_TRUE (page.amountKnob.isEnabled());

    // Another key shows its own modulator.
    clickKey (page, 3);
    EXPECT_EQ (page.selected, 3);
    EXPECT_TRUE (page.keys[3]->selected);
    EXPECT_FALSE (page.keys[0]->selected);
    EXPECT_FALSE (page.crossFromChoice.buttons[4]->isEnabled());
    EXPECT_TRUE (page.crossFromChoice.buttons[1]->isEnabled());
}

TEST (ModPage, ValuesOutsideTheRangesAreShownHeldAndNeverWrittenBack)
{
    PageHost host;
    auto& studio = *host.studio;
    auto& m = studio.kit.mods[0];
    // Written straight into the kit, as a loaded file might hold them. A choice with no matching
    // button lights none (-1), while the box and the knob stop at their nearest end: 100 beats
    // show as 32 and depth 3 as 1.
    m.shape = 7;
    m.beats = 100;
    m.retrigger = -2;
    m.depth = 3;
    m.crossFrom = 9;
    host.refreshPages();
    // Settling before the checks gives a control that wrongly wrote its held value back the chance
    // to do so, and the kit checks below would catch it.
    host.settle();

    EXPECT_EQ (litIndex (host.mod->shapeChoice), -1);
    EXPECT_EQ (litIndex (host.mod->retriggerChoice), -1);
    EXPECT_EQ (litIndex (host.mod->crossFromChoice), -1);
    EXPECT_EQ (host.mod->beatsBox.value, 32);
    EXPECT_EQ (host.mod->depthKnob.value, 1);
    EXPECT_EQ (m.shape, 7);
    EXPECT_EQ (m.beats, 100);
    EXPECT_EQ (m.retrigger, -2);
    EXPECT_EQ (m.depth, 3);
    EXPECT_EQ (m.crossFrom, 9);
}

TEST (ModPage, RandomDrawingIsAHashOfTheCycle)
{
    // The hash written out again in 64-bit arithmetic, kept to 32 bits at each step.
    const auto expected = [] (std::uint64_t c)
    {
        std::uint64_t u = (c * 7919 + 1) & 0xFFFFFFFFu;
        u ^= u >> 16;
        u = (u * 0x7FEB352Du) & 0xFFFFFFFFu;
        u ^= u >> 15;
        u = (u * 0x846CA68Bu) & 0xFFFFFFFFu;
        u ^= u >> 16;
        // Maps 0 to -1 and the largest 32-bit value, 4294967295, to exactly 1.
        return (double) u / 2147483647.5 - 1.0;
    };
    // The last cycle gives 541234 * 7919 = 4286032046, past the signed 32-bit range but within the
    // unsigned one, so it would show up arithmetic done in a signed int.
    for (int c : { 0, 1, 2, 3, 1000, 541234 })
    {
        EXPECT_DOUBLE_EQ (samplerui::modRandomValue (c), expected ((std::uint64_t) c)) << c;
        // Shape 3 holds one value for the whole cycle: the position within it, 0.1 or 0.9, makes
        // no difference.
        EXPECT_DOUBLE_EQ (samplerui::modShapeValue (3, 0.1, c, {}), samplerui::modShapeValue (3, 0.9, c, {}));
    }
    EXPECT_NEAR (samplerui::modRandomValue (0), expected (0), 0);
    EXPECT_NE (samplerui::modRandomValue (0), samplerui::modRandomValue (1));

    // And the view draws the same picture on every repaint.
    PageHost host;
    host.studio->kit.mods[0].shape = 3;
    host.refreshPages();
    auto& view = *host.mod->view;
    const auto first = uitest::paintComponent (view, 400, 120);
    const auto second = uitest::paintComponent (view, 400, 120);
    EXPECT_TRUE (uitest::hasInk (first));
    EXPECT_TRUE (uitest::sameImage (first, second));
}

TEST (ModPage, ShapesOfTheCycle)
{
    // Shape 4 reads the step at f * 16: 0.07 gives 1.12, so step 1, whose -2 is held to -1, and
    // 0.999 gives 15.98, so step 15 with 0.25. The zeros between would expose a wrong index.
    const std::array<double, 16> steps{ { 0.5, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25 } };
    struct Case
    {
        int shape;
        // Shape 1 climbs by 4 per cycle from 0, so 0.1 gives 0.4. Shape 2 flips exactly at 0.5,
        // which already belongs to the low half. A shape that doesn't exist, like 9, gives 0 and
        // not an error.
        double f, value;
    } cases[] = {
        { 0, 0.25, 1 }, { 1, 0.1, 0.4 }, { 1, 0.5, 0 },   { 1, 0.9, -0.4 },   { 2, 0.49, 1 },
        { 2, 0.5, -1 }, { 4, 0.0, 0.5 }, { 4, 0.07, -1 }, { 4, 0.999, 0.25 }, { 9, 0.3, 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (samplerui::modShapeValue (c.shape, c.f, 0, steps), c.value, 1e-12) << c.shape << " at " << c.f;
}

TEST (ModPage, DraggingTheViewSetsStepsWithACentreSnapAndClamps)
{
    PageHost host;
    auto& studio = *host.studio;
    auto& view = *host.mod->view;
    // The margins are 8 px at the sides and 6 px above and below, so the plot spans y 6 to 106.
    view.setBounds (0, 0, 216, 112); // plot 200 x 100: a step is 12.5 px, the centre at y 56
    const auto at = [&] (int step, float y)
    {
        const float x = 8.0f + (step + 0.5f) * 12.5f;
        view.mouseDown (uitest::mouseAt (view, { x, y }));
        host.settle();
    };

    at (3, 6.0f);
    EXPECT_EQ (studio.kit.mods[0].steps[3], 0.0) << "only the Steps shape is drawn on";

    host.mod->shapeChoice.buttons[4]->onClick();
    host.settle();
    ASSERT_EQ (studio.kit.mods[0].shape, 4);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));

    // The value is (56 - y) / 50, held to -1..1: y 31 gives 0.5. Near the centre it snaps to 0, so
    // y 57.5 (-0.03) becomes 0 while y 58 (-0.04) is kept.
    struct Case
    {
        int step;
        float y;
        double value;
    } cases[] = {
        { 0, 6.0f, 1.0 },  { 1, -40.0f, 1.0 }, { 2, 106.0f, -1.0 }, { 3, 300.0f, -1.0 }, { 4, 31.0f, 0.5 },
        { 5, 55.0f, 0.0 }, { 6, 57.5f, 0.0 },  { 7, 53.5f, 0.05 },  { 8, 58.0f, -0.04 }, { 15, 81.0f, -0.5 },
    };
    for (const auto& c : cases)
    {
        at (c.step, c.y);
        EXPECT_NEAR (studio.kit.mods[0].steps[(size_t) c.step], c.value, 1e-12) << "step " << c.step << " at y " << c.y;
    }

    // Beyond the ends the nearest end step takes it; one drag is one edit per event.
    view.mouseDown (uitest::mouseAt (view, { -30.0f, 31.0f }));
    view.mouseDrag (uitest::mouseAt (view, { 500.0f, 81.0f }, { -30.0f, 31.0f }));
    // Read without settle(): the edits reach the kit inside the mouse events, and only the refresh
    // comes later.
    EXPECT_NEAR (studio.kit.mods[0].steps[0], 0.5, 1e-12);
    EXPECT_NEAR (studio.kit.mods[0].steps[15], -0.5, 1e-12);

    // A view too small to map a pointer ignores it: no value that isn't finite gets in.
    for (auto size : { juce::Point<int> (16, 40), juce::Point<int> (100, 12), juce::Point<int> (0, 0) })
    {
        view.setBounds (0, 0, size.x, size.y);
        const auto before = studio.kit.mods[0].steps;
        view.mouseDown (uitest::mouseAt (view, { 3.0f, 3.0f }));
        view.mouseDrag (uitest::mouseAt (view, { 8.0f, 6.0f }, { 3.0f, 3.0f }));
        EXPECT_EQ (studio.kit.mods[0].steps, before) << size.x << " x " << size.y;
        EXPECT_FALSE (samplerui::ModPage::ModView::stepAt (size.x, size.y, 8.0f, 6.0f).has_value());
    }
    for (double v : studio.kit.mods[0].steps)
        EXPECT_TRUE (std::isfinite (v));
}

TEST (ModPage, Layout)
{
    PageHost host;
    auto& page = *host.mod;
    // The content starts 16 px right of the 150 px keys, at 166. Controls are centred within their
    // row: in the first, 40 px high, a 26 px control sits at y 7, and in the second, from y 44 and
    // 58 px high, at y 60. The status label fills what the fixed widths leave, so the amount knob
    // ends exactly at 900.
    page.setBounds (0, 0, 900, 260);
    EXPECT_EQ (page.keys[0]->getBounds(), juce::Rectangle<int> (0, 1, 150, 36));
    EXPECT_EQ (page.keys[3]->getBounds(), juce::Rectangle<int> (0, 115, 150, 36));
    EXPECT_EQ (page.shapeChoice.getBounds(), juce::Rectangle<int> (224, 7, 176, 26));
    EXPECT_EQ (page.syncToggle.getBounds(), juce::Rectangle<int> (469, 7, 54, 26));
    EXPECT_EQ (page.beatsBox.getBounds(), juce::Rectangle<int> (529, 0, 70, 40));
    EXPECT_EQ (page.retriggerChoice.getBounds(), juce::Rectangle<int> (609, 7, 160, 26));
    EXPECT_EQ (page.depthKnob.getBounds(), juce::Rectangle<int> (166, 44, 56, 58));
    EXPECT_EQ (page.learnButton.getBounds(), juce::Rectangle<int> (230, 59, 88, 28));
    EXPECT_EQ (page.statusLabel.getBounds(), juce::Rectangle<int> (326, 44, 174, 58));
    EXPECT_EQ (page.clearButton.getBounds(), juce::Rectangle<int> (500, 60, 56, 26));
    EXPECT_EQ (page.drivenByLabel.getBounds(), juce::Rectangle<int> (556, 60, 62, 26));
    EXPECT_EQ (page.crossFromChoice.getBounds(), juce::Rectangle<int> (618, 60, 124, 26));
    EXPECT_EQ (page.crossTargetChoice.getBounds(), juce::Rectangle<int> (748, 60, 100, 26));
    EXPECT_EQ (page.amountKnob.getBounds(), juce::Rectangle<int> (848, 44, 52, 58));
    EXPECT_EQ (page.view->getBounds(), juce::Rectangle<int> (166, 106, 734, 154));

    // A narrow page keeps the 140 px key column.
    page.setBounds (0, 0, 700, 200);
    // Keys are 36 px high and 38 px apart from y 1, whatever the page height, so key 1 stays at y
    // 39.
    EXPECT_EQ (page.keys[1]->getBounds(), juce::Rectangle<int> (0, 39, 140, 36));
}
