// The effects rack panel: value texts, captions and arrows with and without
// reordering, when it lays out again, the disabled look, both layouts and
// the gestures it reports.

#include "support/TestSupport.h"
#include "ui/UiTestSupport.h"

#include "sampler/EffectVocabulary.h"
#include "sampler/pages/FxRackPanel.h"

#include <gtest/gtest.h>

using samplerui::FxRackPanel;
using tunelark::sampler::FxRack;

namespace
{
// Counts its layouts.
struct CountingPanel : FxRackPanel
{
    using FxRackPanel::FxRackPanel;
    int layouts = 0;
    // JUCE calls resized() inside setSize() when the size changes, so the count is up to date as
    // soon as the call returns. Layouts during the base constructor aren't counted, since the
    // override isn't active yet.
    void resized() override
    {
        ++layouts;
        FxRackPanel::resized();
    }
};

// 24 px of title and 40 of warning and note around the rack area.
constexpr int heightFor (int rack)
{
    // A rack of 176 makes a panel 240 high. Tests state the rack height because that is what
    // decides between the tall and the compact layout.
    return 24 + rack + 40;
}
} // namespace

TEST (FxRackPanel, AmountTexts)
{
    // Slot 0 is centred on 0.5 and its percentage is twice the distance from there: 0.48 is 0.02
    // below, so "Low-pass 4%". At 0.49 it still counts as open. The other slots show the plain
    // percentage, with halves going to the even number: 12.5 gives 12 and 13.5 gives 14.
    struct Case
    {
        int slot;
        double amount;
        const char* text;
    } cases[] = {
        { 0, 0.5, "Open" },           { 0, 0.49, "Open" },           { 0, 0.48, "Low-pass 4%" }, { 0, 0.52, "High-pass 4%" },
        { 0, 0.0, "Low-pass 100%" },  { 0, 1.0, "High-pass 100%" }, { 1, 0.125, "12%" },        { 2, 0.4, "40%" },
        { 3, 1.0, "100%" },           { 1, 0.135, "14%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FxRackPanel::amountText (c.slot, c.amount), c.text) << c.slot << " at " << c.amount;
}

TEST (FxRackPanel, CaptionsAndArrowsFollowWhetherTheOrderCanChange)
{
    FxRackPanel pad ("Pad effects"), master ("FX rack: the whole kit");
    // An onMove handler is what makes a panel reorderable. The master gets none, so it must show
    // neither arrows nor position numbers. The handler is set before the first refresh.
    pad.onMove = [] (int, int) {};
    FxRack rack;
    for (auto* p : { &pad, &master })
    {
        p->setSize (320, heightFor (176));
        p->refresh (rack, true);
    }

    const char* captions[] = { "1 ECHO", "2 REVERB", "3 CRUSH", "4 FILTER" };
    int lastY = -1;
    for (int i = 0; i < 4; ++i)
    {
        // Rows are indexed by slot, not by position, so the order has to be looked up: the default
        // order ends with slot 0, the filter, which is why its caption is "4 FILTER".
        auto& row = *pad.rows[(size_t) rack.order[(size_t) i]];
        EXPECT_EQ (row.toggle.caption, captions[i]);
        EXPECT_GT (row.toggle.getY(), lastY) << "top to bottom in the rack's order";
        lastY = row.toggle.getY();
        EXPECT_TRUE (row.earlier.isVisible() && row.later.isVisible());
        // The ends of the order have nowhere to go: the first row can't move earlier and the last
        // can't move later, though both arrows stay visible.
        EXPECT_EQ (row.earlier.isEnabled(), i != 0);
        EXPECT_EQ (row.later.isEnabled(), i != 3);
        EXPECT_GE (row.toggle.getX(), 18) << "after the arrows";
    }
    for (int s = 0; s < 4; ++s)
    {
        // Here the rows are read by slot, since an unnumbered caption depends only on the effect.
        auto& row = *master.rows[(size_t) s];
        EXPECT_EQ (row.toggle.caption, tunelark::sampler::rackEffectDisplayName (s).toUpperCase());
        EXPECT_FALSE (row.earlier.isVisible() || row.later.isVisible());
        EXPECT_EQ (row.toggle.getX(), 0) << "no arrow column";
    }
}

TEST (FxRackPanel, LaysOutAgainOnlyWhenTheOrderChanges)
{
    CountingPanel panel ("Pad effects");
    panel.onMove = [] (int, int) {};
    panel.setSize (320, heightFor (176));
    FxRack rack;
    panel.refresh (rack, true);
    // Taken after the first refresh, so the layouts made by sizing and by the first order don't
    // matter, only the difference does.
    const int before = panel.layouts;
    panel.refresh (rack, true);
    EXPECT_EQ (panel.layouts, before);

    // Moves the filter from last to first. One refresh must then cost exactly one layout, with
    // captions and arrows following the new positions.
    rack.order = { 0, 1, 2, 3 };
    panel.refresh (rack, true);
    EXPECT_EQ (panel.layouts, before + 1);
    EXPECT_LT (panel.rows[0]->toggle.getY(), panel.rows[1]->toggle.getY()) << "the filter moved to the top";
    EXPECT_EQ (panel.rows[0]->toggle.caption, "1 FILTER");
    EXPECT_FALSE (panel.rows[0]->earlier.isEnabled());
}

TEST (FxRackPanel, DisabledIsFadedButStillShowsTheValues)
{
    FxRackPanel panel ("Pad effects");
    panel.onMove = [] (int, int) {};
    panel.setSize (320, heightFor (176));
    FxRack rack;
    rack.slots[1] = { true, 0.75 };
    panel.refresh (rack, false);
    // JUCE keeps a component's alpha in eight bits, so 0.5 doesn't come back exactly and needs a
    // tolerance. Full opacity does come back exactly.
    EXPECT_NEAR (panel.getAlpha(), 0.5f, 0.01f);
    for (auto& row : panel.rows)
        EXPECT_FALSE (row->toggle.isEnabled() || row->amount.isEnabled() || row->earlier.isEnabled() || row->later.isEnabled());
    EXPECT_EQ (panel.rows[1]->value.getText(), "75%");
    EXPECT_DOUBLE_EQ (panel.rows[1]->amount.value, 0.75);
    EXPECT_TRUE (panel.rows[1]->toggle.on && panel.rows[1]->amount.active);
    // The text colour follows whether the effect is on, not whether the panel is enabled: slot 1
    // is on and bright, slot 2 is off and grey.
    EXPECT_EQ (panel.rows[1]->value.findColour (juce::Label::textColourId), juce::Colour (0xFFF2F3F5));
    EXPECT_EQ (panel.rows[2]->value.findColour (juce::Label::textColourId), juce::Colour (0xFF8A8E96));

    panel.refresh (rack, true);
    EXPECT_FLOAT_EQ (panel.getAlpha(), 1.0f);
    EXPECT_TRUE (panel.rows[1]->toggle.isEnabled() && panel.rows[1]->amount.isEnabled());
}

TEST (FxRackPanel, A119PixelRackIsCompactWithoutArrowsOverItsColumns)
{
    FxRackPanel panel ("Pad effects");
    panel.onMove = [] (int, int) {};
    FxRack rack;
    // getComponentAt() finds nothing in a component that isn't visible, and this panel has no
    // parent to show it.
    panel.setVisible (true);
    // 120 is the smallest rack that still gets the tall layout, and one pixel less turns it
    // compact.
    panel.setSize (480, heightFor (120));
    panel.refresh (rack, true);
    const auto& first = *panel.rows[(size_t) rack.order[0]];
    const auto& second = *panel.rows[(size_t) rack.order[1]];
    EXPECT_EQ (first.toggle.getX(), second.toggle.getX()) << "tall: one column";
    EXPECT_TRUE (first.earlier.isVisible());

    // Resizing alone has to switch the layout and hide the arrows, with no refresh in between.
    panel.setSize (480, heightFor (119));
    EXPECT_EQ (first.toggle.getY(), second.toggle.getY()) << "compact: one row of columns";
    EXPECT_EQ (first.toggle.getBounds(), juce::Rectangle<int> (0, 24, 108, 28));
    for (auto& row : panel.rows)
        EXPECT_FALSE (row->earlier.isVisible() || row->later.isVisible());
    // The first column's switch takes the clicks where the tall layout had the arrows.
    EXPECT_EQ (panel.getComponentAt (juce::Point<int> (4, 28)), &first.toggle);
    // A refresh also updates the arrows, and onMove is set, so it has to respect the compact
    // layout or they would come back over the switches.
    panel.refresh (rack, true);
    EXPECT_FALSE (first.earlier.isVisible()) << "a refresh keeps them hidden";

    panel.setSize (480, heightFor (120));
    EXPECT_TRUE (first.earlier.isVisible()) << "back in the tall layout";
}

TEST (FxRackPanel, GesturesAreReportedAndTheBarShowsItsValue)
{
    FxRackPanel panel ("Pad effects");
    std::vector<std::pair<int, bool>> toggles;
    std::vector<std::pair<int, double>> amounts;
    std::vector<std::pair<int, int>> moves;
    panel.onToggle = [&] (int s, bool on) { toggles.push_back ({ s, on }); };
    panel.onAmount = [&] (int s, double v) { amounts.push_back ({ s, v }); };
    panel.onMove = [&] (int s, int d) { moves.push_back ({ s, d }); };
    panel.setSize (320, heightFor (176));
    FxRack rack;
    rack.slots[2].on = true;
    panel.refresh (rack, true);

    // A click reports the opposite of what the last refresh showed: slot 2 was on and asks for
    // off, slot 0 was off and asks for on. The panel doesn't flip the switch itself, so the rack
    // remains the one source of its state.
    panel.rows[2]->toggle.onClick();
    panel.rows[0]->toggle.onClick();
    EXPECT_EQ (toggles, (std::vector<std::pair<int, bool>>{ { 2, false }, { 0, true } }));
    EXPECT_TRUE (panel.rows[2]->toggle.on) << "the switch waits for the refresh";

    auto& filter = panel.rows[0]->amount;
    // A double-click puts the bar back to its slot's default, 0.5 for the filter and 0.4 for the
    // echo, wherever the pointer is. Unlike the switch, the value text changes at once, without a
    // refresh.
    filter.mouseDoubleClick (uitest::mouseAt (filter, { 5.0f, 4.0f }));
    auto& echo = panel.rows[1]->amount;
    echo.mouseDoubleClick (uitest::mouseAt (echo, { 5.0f, 4.0f }));
    ASSERT_EQ (amounts.size(), 2u);
    EXPECT_EQ (amounts[0], (std::pair<int, double> (0, 0.5)));
    EXPECT_EQ (amounts[1], (std::pair<int, double> (1, 0.4)));
    EXPECT_EQ (panel.rows[0]->value.getText(), "Open");
    EXPECT_EQ (panel.rows[1]->value.getText(), "40%");

    // The last pixel inside the bar must reach the full 1.0, or a press could never set 100%.
    const float right = (float) echo.getWidth() - 1.0f;
    echo.mouseDown (uitest::mouseAt (echo, { right, 4.0f }));
    EXPECT_DOUBLE_EQ (amounts.back().second, 1.0);
    EXPECT_EQ (panel.rows[1]->value.getText(), "100%");

    panel.rows[1]->later.onClick();
    panel.rows[3]->earlier.onClick();
    // Moves carry the slot and a direction, +1 for later and -1 for earlier, not the target
    // position.
    EXPECT_EQ (moves, (std::vector<std::pair<int, int>>{ { 1, 1 }, { 3, -1 } }));

    FxRackPanel bare ("FX rack: the whole kit");
    bare.setSize (320, heightFor (176));
    bare.refresh (rack, true);
    bare.rows[0]->toggle.onClick(); // nothing set: nothing happens
    bare.rows[0]->amount.mouseDoubleClick (uitest::mouseAt (bare.rows[0]->amount, { 5.0f, 4.0f }));
    EXPECT_EQ (bare.rows[0]->value.getText(), "Open");
}

TEST (FxRackPanel, PaintsTheTitleWarningAndNote)
{
    FxRackPanel panel ("Pad effects");
    panel.setSize (320, heightFor (176));
    panel.refresh (FxRack{}, true);
    const auto plain = uitest::paintComponent (panel, 320, heightFor (176));
    // The texts are plain fields read while painting, so the next picture shows them without a
    // refresh.
    panel.warning = "Up to 16 pads can have their own effects at once.";
    panel.note = "This pad's own effects, before its bus, top to bottom.";
    const auto told = uitest::paintComponent (panel, 320, heightFor (176));

    // In a panel 240 high, the warning takes rows 204 to 221 and the note the last 18. Only
    // strongly red, fairly opaque pixels count, so faint glyph edges don't.
    int red = 0;
    for (int y = told.getHeight() - 36; y < told.getHeight() - 18; ++y)
        for (int x = 0; x < 320; ++x)
            if (const auto c = told.getPixelAt (x, y); c.getAlpha() > 100 && c.getRed() > 180 && c.getGreen() < 120)
                ++red;
    EXPECT_GT (red, 20) << "the warning in red";
    EXPECT_TRUE (uitest::hasInk (plain.getClippedImage ({ 0, 0, 320, 18 }))) << "the title";
    // Without texts the same two bands are empty, which shows that the ink found there comes from
    // the warning and the note.
    EXPECT_FALSE (uitest::hasInk (plain.getClippedImage ({ 0, plain.getHeight() - 36, 320, 36 })));
    EXPECT_TRUE (uitest::hasInk (told.getClippedImage ({ 0, told.getHeight() - 18, 320, 18 }))) << "the note";
}
