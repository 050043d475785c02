// A pad's or the master's effects rack: switches, amounts and the order.

#include "sampler/pages/FxRackPanel.h"

#include "sampler/EffectVocabulary.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

using namespace tunelark::sampler;

namespace samplerui
{
namespace
{
    const juce::Colour amber{ 0xFFFAA63D };

    juce::String upperName (int slot)
    {
        return rackEffectDisplayName (slot).toUpperCase();
    }

    // Rounded to the nearest integer, halves to even.
    int roundEven (double v)
    {
        // std::nearbyint follows the current rounding mode, which is halves to even unless someone
        // changes it: 12.5 gives 12 and 13.5 gives 14.
        return (int) std::nearbyint (v);
    }
} // namespace

// Sets what depends on the slot alone: names, tooltips and defaults. The on state, the amount and
// the position come later, from refresh().
FxRackPanel::Row::Row (int slot)
    : toggle (upperName (slot), amber)
{
    const auto name = rackEffectDisplayName (slot);
    toggle.setTooltip (name + " on or off");
    amount.colour = amber;
    amount.value = 0.5;
    // The filter rests at 0.5 because its middle is the open position, see amountText(); for the
    // other slots the amount is a plain level from zero up.
    amount.defaultValue = slot == FxRack::filterSlot ? 0.5 : 0.4;
    amount.setTooltip (slot == FxRack::filterSlot ? juce::String ("Filter sweep: low-pass to the left, high-pass to the right, open in the middle (double-click)")
                       : slot == FxRack::crushSlot ? name + " amount" + " (double-click resets it)"
                                                   : name + " level" + " (double-click resets it)");
    caption.setText (slot == FxRack::filterSlot ? "SWEEP" : slot == FxRack::crushSlot ? "AMOUNT" : "LEVEL", juce::dontSendNotification);
    caption.setFont (Theme::font (10.0f, 2, false));
    caption.setColour (juce::Label::textColourId, juce::Colour (0xFF8A8E96));
    value.setFont (Theme::monoFont (11.0f, 3));
    value.setJustificationType (juce::Justification::centredRight);
    earlier.setTooltip ("Move " + name + " earlier (the sound goes through the effects top to bottom)");
    later.setTooltip ("Move " + name + " later");
}

// Rows are indexed by slot and stay so for the panel's life. Reordering changes only shownOrder,
// which the layout and the captions go through to find the row for each position.
FxRackPanel::FxRackPanel (const juce::String& titleText)
    : title (titleText)
{
    for (int slot = 0; slot < 4; ++slot)
    {
        rows[(size_t) slot] = std::make_unique<Row> (slot);
        auto& row = *rows[(size_t) slot];
        addAndMakeVisible (row.toggle);
        addAndMakeVisible (row.amount);
        addAndMakeVisible (row.caption);
        addAndMakeVisible (row.value);
        // Added hidden, since onMove cannot be set yet while the panel is being built. refresh()
        // and resized() show the arrows once it is.
        addChildComponent (row.earlier);
        addChildComponent (row.later);

        row.toggle.onClick = [this, slot]
        {
            // Asks for the opposite of the state on show but does not change it here. The switch
            // lights when the owner calls refresh() with the edited rack.
            if (onToggle)
                onToggle (slot, !rows[(size_t) slot]->toggle.on);
        };
        row.amount.onChange = [this, slot] (double v)
        {
            // Keeps the number in step with the drag at once, before the owner has answered with a
            // refresh.
            rows[(size_t) slot]->value.setText (amountText (slot, v), juce::dontSendNotification);
            if (onAmount)
                onAmount (slot, v);
        };
        row.earlier.onClick = [this, slot]
        {
            // Passes the slot and not the row's position, so the owner has to look up where that
            // slot stands in its order.
            if (onMove)
                onMove (slot, -1);
        };
        row.later.onClick = [this, slot]
        {
            if (onMove)
                onMove (slot, +1);
        };
    }
}

// The filter's text counts outwards from the middle, the other slots' from zero: 0.4 reads "40%"
// for an echo.
juce::String FxRackPanel::amountText (int slot, double amount)
{
    if (slot != FxRack::filterSlot)
        return juce::String (roundEven (amount * 100)) + "%";
    // A small dead zone around the middle, so 0.51 still reads "Open" and the bar need not be set
    // to exactly 0.5.
    if (std::abs (amount - 0.5) < 0.02)
        return "Open";
    // Half the travel covers the whole range, hence 200: 0.25 gives "Low-pass 50%" and 0 gives
    // "Low-pass 100%".
    if (amount < 0.5)
        return "Low-pass " + juce::String (roundEven ((0.5 - amount) * 200)) + "%";
    // The mirror of the low-pass side: 0.75 gives "High-pass 50%".
    return "High-pass " + juce::String (roundEven ((amount - 0.5) * 200)) + "%";
}

// Shows the given rack. Set onMove before the first call, because the arrows and the position
// numbers depend on whether it is there.
void FxRackPanel::refresh (const FxRack& rack, bool enabled)
{
    // Done before the loops below, which read the new order. The rows are laid out again only when
    // it changed.
    if (rack.order != shownOrder)
    {
        shownOrder = rack.order;
        resized();
    }

    const bool movable = onMove != nullptr;
    for (int i = 0; i < 4; ++i)
    {
        const int s = shownOrder[(size_t) i];
        // An entry outside 0 to 3 would index past the rows, so that position is left without a
        // row.
        if (s < 0 || s > 3)
            continue;
        auto& row = *rows[(size_t) s];
        // The number is the position in the chain, counted from 1, and so it changes when the
        // order does.
        const auto caption = movable ? juce::String (i + 1) + " " + upperName (s) : upperName (s);
        if (row.toggle.caption != caption)
        {
            row.toggle.caption = caption;
            row.toggle.repaint();
        }
        row.earlier.setVisible (movable && !compact);
        row.later.setVisible (movable && !compact);
        // The first effect cannot go earlier nor the last later.
        row.earlier.setEnabled (i != 0 && enabled);
        row.later.setEnabled (i != 3 && enabled);
    }

    // This loop runs by slot and not by position, since the switch and the amount belong to the
    // effect wherever it stands.
    for (int k = 0; k < 4; ++k)
    {
        auto& row = *rows[(size_t) k];
        const auto& slot = rack.slots[(size_t) k];
        if (row.toggle.on != slot.on)
        {
            row.toggle.on = slot.on;
            row.toggle.repaint();
        }
        row.amount.active = slot.on;
        // Assigns the field directly, so showing a rack does not call onAmount and start another
        // edit. Differences up to a millionth are left alone.
        if (std::abs (row.amount.value - slot.amount) > 1e-6)
            row.amount.value = slot.amount;
        row.amount.repaint();
        row.value.setText (amountText (k, slot.amount), juce::dontSendNotification);
        row.value.setColour (juce::Label::textColourId, juce::Colour (slot.on ? 0xFFF2F3F5 : 0xFF8A8E96));
        row.toggle.setEnabled (enabled);
        row.amount.setEnabled (enabled);
    }

    // A component's alpha covers its children too, so this dims the whole rack.
    setAlpha (enabled ? 1.0f : 0.5f);
    repaint();
}

void FxRackPanel::resized()
{
    const int width = getWidth(), height = getHeight();
    // The top 24 px are for the title and the bottom 40 for the warning and note that paint()
    // draws; the rack gets the rest. A panel 200 px high leaves 200 - 24 - 40 = 136.
    const int top = std::min (height, 24);
    int rack = height - top;
    rack -= std::min (rack, 40);
    const bool movable = onMove != nullptr;

    // The switch-over is at a panel height of 184: there the rack is exactly 120 and keeps its
    // rows, while at 183 it goes to columns. refresh() reads this flag too.
    compact = rack < 120;
    if (!compact)
    {
        // A row is a quarter of the rack but at most 44 px; its switch is at most 28. A rack of
        // 136 gives rows of 34 with switches of 28.
        const int limit = std::min (rack / 4, 44);
        const int switchH = std::min (rack / 4, 32) - 4;
        int y = top, remaining = rack;
        for (int i = 0; i < 4; ++i)
        {
            const int s = shownOrder[(size_t) i];
            if (s < 0 || s > 3)
                continue;
            auto& row = *rows[(size_t) s];
            const int rowH = std::min (remaining, limit);
            int x = 0;
            if (movable)
            {
                const int a = std::min (width, 18);
                // The two arrows share an 18 px gutter, one in each half of the row. A row of 34
                // gives each of them 14 x 13.
                row.earlier.setBounds (2, y + 2, std::max (0, a - 4), std::max (0, rowH / 2 - 4));
                row.later.setBounds (2, y + rowH / 2 + 2, std::max (0, a - 4), std::max (0, rowH - rowH / 2 - 4));
                x = a + std::min (width - a, 6);
            }
            const int w = std::min (width - x, 86);
            // The switch keeps its 86 px even when less is left. It is then centred on the space
            // it has and sticks out equally on both sides: with 60 px left it starts 13 px further
            // left.
            row.toggle.setBounds (x - (86 - w) / 2, y + (rowH - switchH) / 2, 86, switchH);
            x += w;
            x += std::min (width - x, 12);
            const int r = width - x;
            // Caption and value share the upper half and the bar takes the lower. Using r - r / 2
            // for the second part gives it the odd pixel, so none is lost.
            row.caption.setBounds (x, y, r / 2, rowH / 2);
            row.value.setBounds (x + r / 2, y, r - r / 2, rowH / 2);
            row.amount.setBounds (x, y + rowH / 2, r, rowH - rowH / 2);
            y += rowH;
            remaining -= rowH;
        }
    }
    else
    {
        // Four columns with three gaps of 16 between them, hence 48: a width of 448 gives columns
        // of 100.
        const int limit = (width - 48) / 4;
        int x = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int s = shownOrder[(size_t) i];
            if (s < 0 || s > 3)
                continue;
            auto& row = *rows[(size_t) s];
            const int c = std::min (width - x, limit);
            int y = top, rest = rack;
            const int h1 = std::min (rest, 28);
            row.toggle.setBounds (x, y, std::max (0, std::min (c, 110)), h1);
            y += h1;
            rest -= h1;
            const int gap = std::min (rest, 4);
            y += gap;
            rest -= gap;
            const int h2 = std::min (rest, 16);
            row.caption.setBounds (x, y, c / 2, h2);
            row.value.setBounds (x + c / 2, y, c - c / 2, h2);
            y += h2;
            rest -= h2;
            // The bar takes what is left of the height, so it is the first part to shrink in a low
            // panel. In full, a column needs 28 + 4 + 16 + 18 = 66 px.
            row.amount.setBounds (x, y, c, std::min (rest, 18));
            x += c;
            x += std::min (width - x, 16);
        }
    }
    // The compact layout has no place for the arrows; left where the tall one
    // put them they would lie over the first column and take its clicks.
    for (auto& row : rows)
    {
        row->earlier.setVisible (movable && !compact);
        row->later.setVisible (movable && !compact);
    }
}

void FxRackPanel::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    g.setColour (juce::Colour (0xFFA0A3AA));
    g.setFont (Theme::font (10.5f, 2, false));
    tunelark::drawText (g, title.toUpperCase(), juce::Rectangle<int> (0, 0, width, std::min (height, 18)), juce::Justification::centredLeft,
                        true);

    g.setFont (Theme::font (11.5f, 0, false));
    // The strip is 36 px high and lies within the 40 that resized() keeps free, so the text does
    // not run into the rows.
    auto strip = juce::Rectangle<int> (0, height - std::min (height, 36), width, std::min (height, 36));
    if (warning.isNotEmpty())
    {
        // Taking the line off the strip moves the note below the warning; without a warning the
        // note starts at the top of the strip.
        const auto line = strip.removeFromTop (std::min (height, 18));
        g.setColour (juce::Colour (0xFFE53935));
        g.drawFittedText (warning, line, juce::Justification::centredLeft, 1);
    }
    if (note.isNotEmpty())
    {
        g.setColour (juce::Colour (0xFF8A8E96));
        g.drawFittedText (note, strip, juce::Justification::topLeft, 2);
    }
}
} // namespace samplerui
