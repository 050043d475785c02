// The side panel's small bars: the tab bar, the source column, the sortable
// column header and the placement button.

#include "libraryui/DeckSidePanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

using tunelark::drawing::rect;

//==============================================================================
juce::Font DeckSidePanel::TabBar::labelFont (bool selectedTab)
{
    return Theme::font (13.5f, selectedTab ? 2 : 1);
}

float DeckSidePanel::TabBar::tabWidth (int i) const
{
    if (compact)
        return 44.0f;
    // Measured with the selected font whichever tab is selected, so the tabs don't shift when the
    // selection moves. The 52 px hold the 16 px icon, the 8 px gap to the label and 14 px of
    // padding at each end.
    return labelFont (true).getStringWidthFloat (tabs[(size_t) i].label) + 52.0f;
}

int DeckSidePanel::TabBar::tabAt (float x) const
{
    // Walks the tabs from the same 4 px inset and widths as paint(), so the two must change
    // together. A shared edge belongs to the right-hand tab: in compact form tab 0 covers 4 up to
    // 48, and x 48 is already tab 1.
    float left = 4.0f;
    for (int i = 0; i < (int) tabs.size(); ++i)
    {
        const auto w = tabWidth (i);
        if (x >= left && x < left + w)
            return i;
        left += w;
    }
    return -1;
}

int DeckSidePanel::TabBar::naturalWidth() const
{
    float total = 8.0f;
    // Doesn't go through tabWidth(), which returns 44 in compact form: the result is the
    // full-label width in either form.
    for (const auto& t : tabs)
        total += labelFont (true).getStringWidthFloat (t.label) + 52.0f;
    return (int) total;
}

void DeckSidePanel::TabBar::mouseMove (const juce::MouseEvent& e)
{
    const int i = tabAt (e.position.x);
    if (i != hovered)
    {
        hovered = i;
        repaint();
    }
    // Set on each move, not just when the hovered tab changes. Only icons show in compact form, so
    // the label moves to the tooltip; over the margins or with labels drawn it is cleared.
    setTooltip (compact && i >= 0 ? tabs[(size_t) i].label : juce::String());
}

void DeckSidePanel::TabBar::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void DeckSidePanel::TabBar::mouseUp (const juce::MouseEvent& e)
{
    const int i = tabAt (e.position.x);
    // A click on the selected tab is ignored, so onSelect reports changes only. Code that writes
    // selected directly gets no callback and has to repaint by itself.
    if (i < 0 || i == selected)
        return;
    selected = i;
    repaint();
    if (onSelect)
        onSelect (i);
}

void DeckSidePanel::TabBar::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    g.setColour (Theme::bg.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (rect (0.0f, 0.0f, W, H), 10.0f);
    g.setColour (juce::Colour (0x12ffffff));
    g.drawRoundedRectangle (rect (0.5f, 0.5f, W - 1.0f, H - 1.0f), 10.0f, 1.0f);
    if (tabs.empty())
        return;

    const auto th = H - 8.0f;
    float x = 4.0f;
    for (int i = 0; i < (int) tabs.size(); ++i)
    {
        const auto w = tabWidth (i);
        const auto area = rect (x, 4.0f, w, th);
        const bool isSelected = i == selected;
        juce::Colour textColour = Theme::text;
        if (isSelected)
        {
            // The gradient runs from y 4 to H - 4, exactly the top and bottom of the tab's rounded
            // area.
            g.setGradientFill (
                juce::ColourGradient (Theme::red.brighter (0.05f), 0.0f, 4.0f, Theme::red.darker (0.35f), 0.0f, H - 4.0f, false));
            g.fillRoundedRectangle (area, 7.0f);
        }
        else
        {
            if (i == hovered)
            {
                g.setColour (juce::Colour (0x0fffffff));
                g.fillRoundedRectangle (area, 7.0f);
            }
            textColour = Theme::text.withAlpha ((juce::uint8) 0xd1);
        }

        const auto& tab = tabs[(size_t) i];
        if (compact)
        {
            Theme::drawIcon (g, tab.icon, { x + (w - 18.0f) / 2.0f, 4.0f + (th - 18.0f) / 2.0f, 18.0f, 18.0f }, textColour, 1.5f);
        }
        else
        {
            const auto font = labelFont (isSelected);
            const auto m = font.getStringWidthFloat (tab.label);
            // Centres icon, gap and label as one block. The label is measured in the font it is
            // drawn with, while the tab is sized for the selected font, so an unselected label of
            // another width still sits in the middle.
            const auto iconX = x + w / 2.0f - (m + 24.0f) / 2.0f;
            Theme::drawIcon (g, tab.icon, { iconX, th / 2.0f + 4.0f - 8.0f, 16.0f, 16.0f }, textColour, 1.5f);
            g.setFont (font);
            g.setColour (textColour);
            // The 4 px beyond the measured width give slack before drawText would shorten the
            // label with an ellipsis.
            g.drawText (tab.label, rect (iconX + 24.0f, 4.0f, m + 4.0f, th), juce::Justification::centredLeft, true);
        }
        x += w;
    }
}

//==============================================================================
int DeckSidePanel::SourceList::rowAt (float y) const
{
    const int row = (int) ((y - 2.0f) / 30.0f); // truncates toward zero: y 1 is row 0
    // The bounds are tested before the entry is read. Headers count as no row, which keeps them
    // from being hovered or picked.
    if (row < 0 || row >= (int) entries.size() || entries[(size_t) row].isHeader)
        return -1;
    return row;
}

juce::String DeckSidePanel::SourceList::formatCount (int count)
{
    if (count < 1000)
        return juce::String (count);
    // The padding keeps zeros inside the last group: 1005 gives "1" and "005", so 1,005 and not
    // 1,5.
    return juce::String (count / 1000) + "," + juce::String (count % 1000).paddedLeft ('0', 3);
}

void DeckSidePanel::SourceList::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position.y);
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (row != hovered)
    {
        hovered = row;
        repaint();
    }
}

void DeckSidePanel::SourceList::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void DeckSidePanel::SourceList::mouseUp (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position.y);
    if (row < 0)
        return;
    // Unlike the tab bar, picking the selected row again still calls onPick. The callback gets a
    // reference to selectedId, not to the entry's id, so it stays valid if the callback rebuilds
    // entries; it does change if the callback assigns selectedId.
    selectedId = entries[(size_t) row].id;
    repaint();
    if (onPick)
        onPick (selectedId);
}

void DeckSidePanel::SourceList::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        // Must match rowAt(): rows start every 30 px after a 2 px margin. The band is 28 px high,
        // and the 2 px gap below it still belongs to its row for the mouse.
        const auto y = 30.0f * (float) i + 2.0f;
        if (entry.isHeader)
        {
            Theme::drawCaption (g, entry.label, rect (8.0f, y + 8.0f, W - 8.0f, 20.0f), juce::Justification::centredLeft, Theme::textMuted,
                                9.0f);
            continue;
        }

        // Selection is matched by id, not by index, so it stays on the same source when the
        // entries are rebuilt in another order.
        const bool isSelected = entry.id == selectedId;
        const auto band = rect (0.0f, y, W, 28.0f);
        juce::Colour iconColour = Theme::textDim;
        if (isSelected)
        {
            g.setGradientFill (juce::ColourGradient (Theme::red.withAlpha ((juce::uint8) 0x8c), 0.0f, y,
                                                     Theme::red.withAlpha ((juce::uint8) 0x40), W, y, false));
            g.fillRoundedRectangle (band, 7.0f);
            iconColour = Theme::text;
        }
        else if ((int) i == hovered)
        {
            g.setColour (juce::Colour (0x0dffffff));
            g.fillRoundedRectangle (band, 7.0f);
        }

        // Splits the width inside 10 px margins into icon slot, gap and text, each capped by what
        // is left so that none goes negative. At W 200: a is 180, s 16, the text starts at 36 and
        // tw is 154. At W 20 or less a, s and tw are all 0.
        const auto a = juce::jmax (W - 20.0f, 0.0f);
        const auto s = juce::jmin (a, 16.0f);
        Theme::drawIcon (g, entry.icon, { 10.0f + (s - 16.0f) / 2.0f, y + 6.0f, 16.0f, 16.0f }, iconColour, 1.5f);
        const auto tx = s + 10.0f + juce::jmin (a - s, 10.0f);
        auto tw = a - s - juce::jmin (a - s, 10.0f);

        // The count takes up to 52 px from the right end first, and the label gets the rest, so a
        // long name is shortened instead of running into the number. With tw 154 the label keeps
        // 102.
        if (entry.count >= 0)
        {
            const auto box = juce::jmin (tw, 52.0f);
            g.setFont (Theme::font (12.0f, 1));
            g.setColour (iconColour);
            g.drawText (formatCount (entry.count), rect (tx + tw - box, y, box, 28.0f), juce::Justification::centredRight, true);
            tw -= box;
        }
        g.setFont (Theme::font (13.5f, isSelected ? 2 : 0));
        g.setColour (isSelected ? Theme::text : Theme::text.withMultipliedAlpha (0.9f));
        tunelark::drawText (g, entry.label, rect (tx, y, tw, 28.0f), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
DeckSidePanel::LibraryHeader::LibraryHeader (LibraryList& l) : list (l) {}

void DeckSidePanel::LibraryHeader::sortBy (int column)
{
    // Compares with the old sort column, so this has to run before sortColumn is overwritten. The
    // same column flips direction; a new one starts ascending, except energy (6) and rating (7),
    // which start descending. The column must be 0 to 7, since it indexes sortKeys unchecked.
    if (column == list.sortColumn)
        list.ascending = !list.ascending;
    else
        list.ascending = column != 6 && column != 7;
    list.sortColumn = column;
    // Stored as the column's key and the direction, such as key + ":desc".
    list.decks.appState.settings().setValue ("decks.librarySort",
                                             juce::String (sortKeys[(size_t) column]) + (list.ascending ? ":asc" : ":desc"));
    // Passes the list's own query back in, so sorting keeps the current search.
    list.refresh (list.query);
    repaint();
}

void DeckSidePanel::LibraryHeader::mouseMove (const juce::MouseEvent& e)
{
    // Suggestions can't be sorted, so the header is inert while they show. The hover fields keep
    // their last values here, and paint() ignores them in that state.
    if (list.showsSuggestions)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }
    const auto column = LibraryList::columnAt (getLocalBounds(), e.position);
    setMouseCursor (column.has_value() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    const int c = column.value_or (-1);
    // Both fields are compared because mouseExit() clears hovering but leaves hoverColumn. Coming
    // back onto the same column then still counts as a change and repaints.
    if (column.has_value() != hovering || c != hoverColumn)
    {
        hovering = column.has_value();
        hoverColumn = c;
        repaint();
    }
}

void DeckSidePanel::LibraryHeader::mouseExit (const juce::MouseEvent&)
{
    hovering = false;
    repaint();
}

void DeckSidePanel::LibraryHeader::mouseUp (const juce::MouseEvent& e)
{
    if (list.showsSuggestions)
        return;
    if (const auto column = LibraryList::columnAt (getLocalBounds(), e.position))
        sortBy (*column);
}

void DeckSidePanel::LibraryHeader::paint (juce::Graphics& g)
{
    if (list.ids.isEmpty())
        return;
    // The same layout function as the wide rows, so titles line up with the cells below as long as
    // header and rows are equally wide.
    const auto columns = LibraryList::rowColumns (getLocalBounds().toFloat());
    g.setColour (Theme::hairline);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    const auto font = Theme::font (12.0f, 1);
    g.setFont (font);
    const auto& number = columns[LibraryList::numberColumn];
    if (!number.isEmpty())
    {
        g.setColour (Theme::textDim);
        g.drawText ("#", number, juce::Justification::centred, true);
    }

    // Indexed by sort column, in the same order as sortKeys. The cells also include columns that
    // can't be sorted, such as the number and artwork, so rectIndexOfSortColumn() translates the
    // index.
    const std::array<const char*, 8> labels{ "Title", "Artist", "BPM", "Key", "Duration", "Genre", "Energy", "Rating" };
    for (int c = 0; c < 8; ++c)
    {
        const auto& cell = columns[(size_t) LibraryList::rectIndexOfSortColumn (c)];
        if (cell.isEmpty())
            continue;
        const bool sorted = !list.showsSuggestions && c == list.sortColumn;
        juce::Colour colour = Theme::textDim;
        if (sorted)
            colour = Theme::text;
        else if (!list.showsSuggestions && hovering && c == hoverColumn)
            colour = Theme::textSoft;
        g.setColour (colour);
        g.drawText (labels[(size_t) c], cell, juce::Justification::centredLeft, true);

        if (sorted)
        {
            // The arrow follows the label's text, not the cell's edge, and the cell width caps it
            // when the label is cut short. A 30 px label in a cell at x 100 puts the arrow from
            // 135 to 141.
            const auto end = cell.getX() + juce::jmin (font.getStringWidthFloat (labels[(size_t) c]), cell.getWidth());
            const auto x = end + 5.0f, cy = cell.getCentreY();
            juce::Path mark;
            // y grows downwards, so a base at cy + 2 with its tip at cy - 2 points up for
            // ascending.
            if (list.ascending)
                mark.addTriangle (x, cy + 2.0f, x + 6.0f, cy + 2.0f, x + 3.0f, cy - 2.0f);
            else
                mark.addTriangle (x, cy - 2.0f, x + 6.0f, cy - 2.0f, x + 3.0f, cy + 2.0f);
            g.setColour (Theme::red.brighter (0.3f));
            g.fillPath (mark);
        }
    }
}

//==============================================================================
DeckSidePanel::PlaceButton::PlaceButton (DeckSidePanel& p) : juce::Button ("Panel position"), panel (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void DeckSidePanel::PlaceButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = Theme::textSoft.withAlpha (highlighted ? 1.0f : 0.75f);
    // Pressing insets the outline by another half pixel on each side, so the icon shrinks
    // slightly.
    const auto d = down ? 4.5f : 4.0f;
    const auto outline = rect (d, d, (float) getWidth() - 2.0f * d, (float) getHeight() - 2.0f * d);
    g.setColour (colour);
    g.drawRoundedRectangle (outline, 2.5f, 1.4f);

    // The area 2.5 px inside the outline, held at zero or more for a very small button.
    const auto iw = juce::jmax (outline.getWidth() - 5.0f, 0.0f), ih = juce::jmax (outline.getHeight() - 5.0f, 0.0f);
    const auto e = d + 2.5f;
    juce::Rectangle<float> mark;
    // Read from the settings at each paint, so the button holds no copy of the placement; it needs
    // a repaint to show a new one.
    switch (DeckSidePanel::readPlacement (panel.decks.appState))
    {
        case 0: mark = { e, e, 0.32f * iw, ih }; break;
        // The offset and the size add up to 1, so the mark ends flush with the inner edge: with iw
        // 20 it starts 13.6 px in and is 6.4 px wide. The bottom mark does the same with 0.62 and
        // 0.38 of the height.
        case 1: mark = { e + 0.68f * iw, e, 0.32f * iw, ih }; break;
        default: mark = { e, e + 0.62f * ih, iw, 0.38f * ih }; break;
    }
    g.fillRoundedRectangle (mark, 1.0f);
}
