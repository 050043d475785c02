// The side panel's two lists: library tracks as rows or artwork tiles, and a
// mix's tracklist; how they draw and how they answer the mouse.

#include "libraryui/DeckSidePanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "library/ArtworkCache.h"
#include "library/Library.h"
#include "libraryui/WaveformPainters.h"
#include "ui/Theme.h"

#include <cmath>

using tunelark::drawing::rect;

namespace
{
const juce::Colour previewBlue{ 0xff8cc9f2 };
const juce::String dash = juce::String::fromUTF8 ("\xe2\x80\x94");
const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");

// The green tick of a key that mixes with the loaded deck's.
void drawKeyTick (juce::Graphics& g, float x, float centreY)
{
    // x is the left edge while centreY is the middle, so callers can place the tick straight after
    // a text. The 7 pixel sign sits 2.5 pixels in on each side: 2.5 + 7 + 2.5 = 12.
    const juce::Rectangle<float> circle (x, centreY - 6.0f, 12.0f, 12.0f);
    g.setColour (Theme::success);
    g.fillEllipse (circle);
    Theme::drawIcon (g, Theme::Icon::check, { circle.getX() + 2.5f, circle.getY() + 2.5f, 7.0f, 7.0f }, Theme::panel, 1.6f);
}

// The round preview button with its play or pause sign.
void drawPreviewButton (juce::Graphics& g, juce::Rectangle<float> circle, float opacity, bool previewing)
{
    g.setColour (previewBlue.withMultipliedAlpha (opacity));
    g.fillEllipse (circle);
    const auto s = circle.getWidth() * 0.4f;
    // A box of 40% of the width, inset by 30%, is centred: a 28 pixel button gets an 11.2 pixel
    // icon, 8.4 pixels in. The play sign alone is then moved one pixel right, since a triangle's
    // weight lies to its left.
    auto icon = juce::Rectangle<float> (circle.getX() + circle.getWidth() * 0.3f, circle.getY() + circle.getHeight() * 0.3f, s, s);
    if (!previewing)
        icon = icon.translated (1.0f, 0.0f);
    Theme::drawIcon (g, previewing ? Theme::Icon::pause : Theme::Icon::play, icon, juce::Colour (0xb2000000), 1.6f);
}

// An empty area draws nothing, which lets the row painters pass the rectangles of hidden columns
// without testing them first. Text too long for its area ends in an ellipsis.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font, juce::Colour colour,
               juce::Justification justification = juce::Justification::centredLeft)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, area, justification, true);
}

// Both conditions are needed: a preview that is current but not playing counts as not previewing,
// so its button goes back to the play sign.
bool isPreviewing (AppState& state, const juce::String& id)
{
    return state.preview.currentTrackId() == id && state.preview.isPlaying();
}

juce::String bpmText (const tunelark::Track& t)
{
    return t.bpm.has_value() ? juce::String (*t.bpm, 1) : juce::String();
}
} // namespace

//==============================================================================
DeckSidePanel::LibraryList::LibraryList (LiveDecks& d) : decks (d) {}

DeckSidePanel::LibraryList::~LibraryList() = default;

// The sort columns are numbered from 0 and map onto consecutive entries of the column rectangles,
// beginning with the title. Reordering those entries changes which column a header click sorts by.
int DeckSidePanel::LibraryList::rectIndexOfSortColumn (int column)
{
    return titleColumn + column;
}

// Painting, hit testing and the header all take their columns from here, so a width changed here
// moves all three together. R is the width still free and shrinks as columns are taken; the title
// gets what is left. A column that doesn't fit is never assigned and stays an empty rectangle,
// which callers read as hidden.
DeckSidePanel::LibraryList::RowColumns DeckSidePanel::LibraryList::rowColumns (juce::Rectangle<float> row)
{
    RowColumns c;
    const auto X = row.getX(), Y = row.getY(), H = juce::jmax (row.getHeight(), 0.0f);
    // Six pixels stay free at each end of the row.
    float R = juce::jmax (row.getWidth() - 12.0f, 0.0f);
    float x = X + 6.0f;
    const auto take = [&] (int column, float w, float at)
    {
        c[(size_t) column] = { at, Y, w, H };
        R -= w;
    };
    // Takes no more than what is left, so R can't fall below zero in a very narrow row.
    const auto gap = [&] (float g) { R -= juce::jmin (R, g); };

    float w = juce::jmin (R, 34.0f);
    take (numberColumn, w, x);
    x += w;
    // The step is measured before gap() shrinks R, because x has to advance by the amount really
    // taken. The same goes for g2 below.
    const auto g1 = juce::jmin (R, 4.0f);
    gap (4.0f);
    x += g1;
    w = juce::jmin (R, 34.0f);
    take (artworkColumn, w, x);
    x += w;
    const auto g2 = juce::jmin (R, 12.0f);
    gap (12.0f);
    // From here on L stays fixed as the title's left edge and only R changes, so L + R is always
    // the right end of the free space. In a row 1000 wide at x 0, L is 90 and R is 904, which puts
    // the load column at 90 + 904 - 70 = 924 and ends it at 994.
    const float L = x + g2;

    // From the right end leftwards.
    const auto fromRight = [&] (int column, float width) { take (column, width, L + R - width); };
    fromRight (loadColumn, juce::jmin (R, 70.0f));
    gap (12.0f);
    // Rating and energy are both judged by this width, not by the shrinking R, so showing the
    // rating doesn't push back the point where energy appears. V is the row width less 178 in any
    // row that reaches these limits, so rating shows above 798 pixels and energy above 938.
    const float V = R;
    if (V > 620.0f)
    {
        fromRight (ratingColumn, juce::jmin (V, 82.0f));
        gap (12.0f);
    }
    if (V > 760.0f)
    {
        fromRight (energyColumn, juce::jmin (R, 70.0f));
        gap (12.0f);
    }
    // This one tests what is left after rating and energy. Their limits are high enough that
    // genre, once shown above a row width of 698, stays shown as the row grows.
    if (R > 520.0f)
    {
        fromRight (genreColumn, juce::jmin (R, 0.18f * R, 130.0f));
        gap (12.0f);
    }
    fromRight (timeColumn, juce::jmin (R, 62.0f));
    gap (8.0f);
    fromRight (keyColumn, juce::jmin (R, 56.0f));
    gap (8.0f);
    fromRight (bpmColumn, juce::jmin (R, 60.0f));
    gap (12.0f);
    // The artist takes 40% of the rest and the title keeps 60%; no gap is taken between them. At
    // 300 or less the artist is dropped and the title gets it all. A 1000 pixel row has about 312
    // left here, giving roughly 125 to the artist and 187 to the title.
    if (R > 300.0f)
        fromRight (artistColumn, 0.4f * R);
    c[titleColumn] = { L, Y, juce::jmax (R, 0.0f), H };
    return c;
}

// The point is relative to the header's own top left corner; only the header's size is used, not
// its position. Returns a sort column number, or nothing between columns and over number, artwork
// and load.
std::optional<int> DeckSidePanel::LibraryList::columnAt (juce::Rectangle<int> header, juce::Point<float> p)
{
    const auto columns = rowColumns ({ 0.0f, 0.0f, (float) header.getWidth(), (float) header.getHeight() });
    for (int sort = 0; sort < 8; ++sort)
    {
        const auto& r = columns[(size_t) rectIndexOfSortColumn (sort)];
        // Without this test a column with no width but some height would still answer over the
        // eight pixels added below.
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            continue;
        // The four extra pixels on each side close the 8 pixel gaps between columns. Where two
        // widened columns overlap, as title and artist do, the lower sort number wins.
        if (r.expanded (4.0f, 0.0f).contains (p))
            return sort;
    }
    return std::nullopt;
}

//==============================================================================
int DeckSidePanel::LibraryList::itemAt (juce::Point<float> p) const
{
    // Must come before the casts: they round towards zero, so a point at -0.5 would otherwise
    // count as 0 and hit the first item.
    if (p.x < 0.0f || p.y < 0.0f)
        return -1;
    const int x = (int) p.x, y = (int) p.y;
    if (showsGrid())
    {
        const int c = gridColumns();
        // Tiles repeat every 162 pixels across and 218 down, which is 148 by 204 plus a gap of 14.
        // With three columns, the point (170, 230) gives column 1 and row 226 / 218 = 1, so index
        // 1 + 3 * 1 = 4.
        const int column = x / 162;
        // Without this, the strip to the right of the last column would wrap round to the first
        // tile of the next row.
        if (column >= c)
            return -1;
        const int index = column + c * ((y - 4) / 218);
        if (index >= ids.size())
            return -1;
        // The division also assigns the gaps and the 4 pixel top margin to a tile, so the point is
        // checked against the tile itself.
        const auto tile = itemBounds (index);
        if (p.x < (float) tile.getX() || p.x >= (float) tile.getX() + 148.0f || p.y < (float) tile.getY() ||
            p.y >= (float) tile.getY() + 204.0f)
            return -1;
        return index;
    }
    const int index = y / rowHeight();
    return index < ids.size() ? index : -1;
}

// The inverse of itemAt: the tile pitch, tile size and top margin must be the same in both, or
// clicks land on a different item from the one drawn. gridColumns() has to be at least 1, as it is
// a divisor here.
juce::Rectangle<int> DeckSidePanel::LibraryList::itemBounds (int i) const
{
    if (showsGrid())
    {
        const int c = gridColumns();
        return { (i % c) * 162, (i / c) * 218 + 4, 148, 204 };
    }
    const int h = rowHeight();
    return { 0, i * h, getWidth(), h };
}

// Repeats the geometry of the three paint methods, mostly with a small margin, so a control moved
// there must be moved here too. Returns noPart over the rest of an item as well as outside the
// items.
int DeckSidePanel::LibraryList::partAt (juce::Point<float> p) const
{
    const int i = itemAt (p);
    if (i < 0)
        return noPart;
    const auto item = itemBounds (i).toFloat();
    // The upper end is excluded, so areas that share an edge never both claim a point.
    const auto within = [] (float v, float lo, float hi) { return v >= lo && v < hi; };

    if (showsGrid())
    {
        const auto tx = item.getX(), ty = item.getY();
        // The load buttons are painted from 78 to 106 and from 110 to 138 across the tile, and 114
        // to 138 down. Two pixels are added all round, so the two areas meet at 108.
        if (within (p.y, ty + 112.0f, ty + 140.0f))
        {
            if (within (p.x, tx + 76.0f, tx + 108.0f))
                return loadAPart;
            if (within (p.x, tx + 108.0f, tx + 140.0f))
                return loadBPart;
        }
        // The whole square around the round button answers, corners included.
        if (within (p.x, tx + 14.0f, tx + 42.0f) && within (p.y, ty + 106.0f, ty + 134.0f))
            return previewPart;
        return noPart;
    }

    const auto W = (float) getWidth();
    const auto top = item.getY();
    // The same 600 pixel limit picks the wide or compact layout in paint(); the two must change
    // together.
    if (W < 600.0f)
    {
        if (p.x < 34.0f)
            return previewPart;
        const auto m = juce::jmax (W - 8.0f, 0.0f);
        // The left edge of button A, matching ax in paintCompactRow. At a width of 400, m is 392
        // and b is 396 - 62 = 334, so A is painted from 334 to 363 and B from 366 to 395. The two
        // hit areas overlap by one pixel, which goes to A because it is tested first.
        const auto b = m + 4.0f - juce::jmin (m, 62.0f);
        if (within (p.y, top + 7.0f, top + 33.0f))
        {
            if (within (p.x, b - 2.0f, b + 31.0f))
                return loadAPart;
            if (within (p.x, b + 30.0f, b + 63.0f))
                return loadBPart;
        }
        return noPart;
    }

    // The row height is fixed at 36 here, while paintWideRow gets its height from itemBounds. The
    // vertical centres agree only as long as rowHeight() gives 36 for wide rows.
    const auto columns = rowColumns ({ 0.0f, top, W, 36.0f });
    if (columns[numberColumn].contains (p))
        return previewPart;
    const auto& load = columns[loadColumn];
    const auto cy = load.getCentreY();
    if (within (p.y, cy - 14.0f, cy + 14.0f))
    {
        if (within (p.x, load.getX() - 2.0f, load.getX() + 32.0f))
            return loadAPart;
        if (within (p.x, load.getX() + 36.0f, load.getX() + 70.0f))
            return loadBPart;
    }
    // Stars are painted 14 pixels wide every 16, and each hit area spans the full 16, so there are
    // no dead spots between them. The third star, k = 2, answers from 31 to 47 pixels past the
    // column's left edge. A hidden rating column has no width and is skipped.
    const auto& rating = columns[ratingColumn];
    if (rating.getWidth() > 0.0f && within (p.y, rating.getCentreY() - 13.0f, rating.getCentreY() + 13.0f))
        for (int k = 0; k < 5; ++k)
            if (within (p.x, rating.getX() - 1.0f + 16.0f * (float) k, rating.getX() + 15.0f + 16.0f * (float) k))
                return firstStarPart + k;
    return noPart;
}

//==============================================================================
juce::String DeckSidePanel::LibraryList::tooltipFor (int part) const
{
    if (part == previewPart)
        return "Preview";
    if (part == loadAPart || part == loadBPart)
    {
        // The wording depends only on whether an auto-mix is running, and is the same for both
        // buttons.
        if (decks.autoMix.has_value())
            return "During auto-mix: load onto the free deck to make it the next track";
        return juce::String ("Load to deck ") + (part == loadAPart ? "A" : "B");
    }
    if (part >= firstStarPart && part < firstStarPart + 5)
    {
        // This agrees with the star count in mouseUp only while firstStarPart is 10.
        const int n = part - 9;
        return "Rate " + juce::String (n) + " star" + (n > 1 ? "s" : "") + " (click the same star again to clear)";
    }
    return {};
}

// Repaints only when the item or the part under the mouse changes, not on each pixel of movement.
// The cursor and tooltip are set on each move, so the load tooltip follows an auto-mix starting or
// ending while the mouse stays on the same button.
void DeckSidePanel::LibraryList::mouseMove (const juce::MouseEvent& e)
{
    const int item = itemAt (e.position);
    const int part = item < 0 ? noPart : partAt (e.position);
    if (item != hoverIndex || part != hoverPart)
    {
        hoverIndex = item;
        hoverPart = part;
        repaint();
    }
    // Relies on noPart being negative and the real parts being zero or more.
    setMouseCursor (part >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    tooltipText = tooltipFor (part);
}

void DeckSidePanel::LibraryList::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    hoverPart = noPart;
    repaint();
}

void DeckSidePanel::LibraryList::mouseDrag (const juce::MouseEvent& e)
{
    // Small movements under six pixels don't start a drag.
    if (e.getDistanceFromDragStart() < 6)
        return;
    // The item is looked up where the button went down, not where the mouse is now; otherwise a
    // quick drag could pick up a neighbouring track. Later drag events get here again, and
    // startTrackDrag ignores them while a drag is active.
    const int i = itemAt (e.mouseDownPosition);
    if (i < 0)
        return;
    if (const auto* track = decks.appState.library.findTrack (ids[i]))
        startTrackDrag (*this, *track);
}

void DeckSidePanel::LibraryList::mouseUp (const juce::MouseEvent& e)
{
    // The release that ends a drag must not also load, rate or preview.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const int i = itemAt (e.position);
    if (i < 0)
        return;
    auto& library = decks.appState.library;
    auto* track = library.findTrack (ids[i]);
    if (track == nullptr)
        return;

    // A copy of the id, so the calls below don't depend on the track object for it.
    const auto id = track->id;
    // A click anywhere on an item selects it, including one on a button or a star.
    decks.browsedTrackId = id;
    const int part = partAt (e.position);
    if (part == previewPart)
        decks.appState.preview.toggle (id, juce::File (track->path));
    else if (part == loadAPart || part == loadBPart)
        decks.load (id, part == loadAPart ? 0 : 1);
    else if (part >= firstStarPart && part < firstStarPart + 5)
    {
        const int n = part - firstStarPart + 1;
        // Clicking the star that equals the present rating clears it: with a rating of 3, the
        // third star gives 0 and the fifth gives 5. The track is changed in place in the library,
        // so the save has to follow, and onRated runs after it.
        track->rating = track->rating == n ? 0 : n;
        library.saveAndNotify();
        if (onRated)
            onRated();
    }
    repaint();
}

//==============================================================================
void DeckSidePanel::LibraryList::paintLoadButtons (juce::Graphics& g, int row, juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    for (int d = 0; d < 2; ++d)
    {
        const auto& r = d == 0 ? a : b;
        // Both the row and the part must match, or the same button would light up in each row.
        const bool hot = hoverIndex == row && hoverPart == (d == 0 ? loadAPart : loadBPart);
        auto colour = d == 0 ? Theme::deckA : Theme::deckB;
        // Brightness ends at 1, so the 15% lift is capped there.
        if (hot)
            colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 1.15f));
        g.setColour (colour.withAlpha (hot ? 1.0f : 0.92f));
        g.fillRoundedRectangle (r, 5.0f);
        drawText (g, d == 0 ? "A" : "B", r, Theme::font (13.0f, 5), juce::Colour (0xcc000000), juce::Justification::centred);
    }
}

// At most one background applies, in this order: the browsed track, the hovered row, then the
// stripe on odd rows, which only the wide layout has. The caller must paint it before the row's
// contents.
void DeckSidePanel::LibraryList::paintRowBackground (juce::Graphics& g, int i, const tunelark::Track& t)
{
    const auto row = itemBounds (i).toFloat();
    const auto W = row.getWidth(), y = row.getY(), h = row.getHeight();
    const auto band = rect (0.0f, y + 1.0f, W, h - 2.0f);
    if (t.id == decks.browsedTrackId)
    {
        // The first byte of each colour is its opacity, so the red fades from about 42% at the
        // left to 16% at the right.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x6be53935), 0.0f, y, juce::Colour (0x29e53935), W, y, false));
        g.fillRoundedRectangle (band, 6.0f);
        g.setColour (Theme::red);
        g.fillRoundedRectangle (rect (0.0f, y + 7.0f, 3.0f, h - 14.0f), 1.5f);
    }
    else if (i == hoverIndex)
    {
        g.setColour (juce::Colour (0x0affffff));
        g.fillRoundedRectangle (band, 6.0f);
    }
    else if (W >= 600.0f && i % 2 == 1)
    {
        g.setColour (juce::Colour (0x04ffffff));
        g.fillRect (row);
    }
}

void DeckSidePanel::LibraryList::paintTile (juce::Graphics& g, int i, const tunelark::Track& t, bool previewing)
{
    const auto tile = itemBounds (i).toFloat();
    const auto x = tile.getX(), y = tile.getY();
    const bool hovered = i == hoverIndex;
    if (t.id == decks.browsedTrackId)
    {
        g.setColour (juce::Colour (0x47e53935));
        g.fillRoundedRectangle (tile, 10.0f);
        g.setColour (Theme::red);
        g.drawRoundedRectangle (tile.reduced (0.5f), 10.0f, 1.5f);
    }
    else
    {
        g.setColour (juce::Colour (hovered ? 0x0fffffff : 0x06ffffff));
        g.fillRoundedRectangle (tile, 10.0f);
    }

    // The cache can be absent, in which case drawArtwork is handed an empty image. The artwork has
    // to be drawn before the buttons, which lie over its lower part.
    auto* artwork = ArtworkCache::getInstance();
    drawArtwork (g, { x + 8.0f, y + 8.0f, 132.0f, 132.0f }, artwork != nullptr ? artwork->forTrack (t.id) : juce::Image());

    // The preview button shows only on the hovered or playing tile, while the load buttons below
    // are painted on each one.
    if (previewing || hovered)
        drawPreviewButton (g, { x + 14.0f, y + 106.0f, 28.0f, 28.0f },
                           previewing ? 1.0f : (hovered && hoverPart == previewPart ? 0.70f : 0.55f), previewing);
    paintLoadButtons (g, i, { x + 78.0f, y + 114.0f, 28.0f, 24.0f }, { x + 110.0f, y + 114.0f, 28.0f, 24.0f });

    drawText (g, t.title, { x + 10.0f, y + 146.0f, 128.0f, 18.0f }, Theme::font (13.0f, 2), Theme::text);
    drawText (g, t.artist, { x + 10.0f, y + 164.0f, 128.0f, 16.0f }, Theme::font (12.0f, 0), Theme::textDim);
    juce::String third;
    if (t.bpm.has_value())
        third << juce::String (*t.bpm, 1) << " BPM";
    if (t.key.isNotEmpty())
        third << "  " << dot << "  " << t.key;
    drawText (g, third, { x + 10.0f, y + 180.0f, 128.0f, juce::jmin (18.0f, tile.getBottom() - (y + 180.0f)) }, Theme::font (11.5f, 1),
              Theme::textDim);
}

void DeckSidePanel::LibraryList::paintWideRow (juce::Graphics& g, int i, const tunelark::Track& t, bool previewing)
{
    const auto row = itemBounds (i).toFloat();
    const auto c = rowColumns (row);
    const bool hovered = i == hoverIndex;

    const auto& number = c[numberColumn];
    // The button takes the place of the row number while the track plays, or while the row is
    // hovered. Over the load buttons and stars the number stays, so that only the control under
    // the mouse stands out.
    if (previewing || (hovered && (hoverPart == noPart || hoverPart == previewPart)))
    {
        const auto opacity = previewing ? 1.0f : hoverPart == previewPart ? (float) 0xb2 / 255.0f : (float) 0x8c / 255.0f;
        drawPreviewButton (g, juce::Rectangle<float> (22.0f, 22.0f).withCentre (number.getCentre()), opacity, previewing);
    }
    else
    {
        drawText (g, juce::String (i + 1), number, Theme::font (13.0f, 1), Theme::textDim, juce::Justification::centred);
    }

    auto* artwork = ArtworkCache::getInstance();
    if (c[artworkColumn].getWidth() > 0.0f)
        drawArtwork (g, juce::Rectangle<float> (30.0f, 30.0f).withCentre (c[artworkColumn].getCentre()),
                     artwork != nullptr ? artwork->forTrack (t.id) : juce::Image());

    const auto font = Theme::font (13.5f, 1);
    drawText (g, t.title, c[titleColumn], font, Theme::text);
    drawText (g, t.artist, c[artistColumn].withTrimmedRight (juce::jmin (8.0f, c[artistColumn].getWidth())), font,
              juce::Colour (0xd9f2f3f5));
    drawText (g, bpmText (t), c[bpmColumn], font, Theme::text);
    const auto& keyArea = c[keyColumn];
    drawText (g, t.key, keyArea, font, Theme::text);
    // referenceKey is set at the start of paint(), before any row is drawn. The tick follows the
    // measured key text, and is left out if either key is unknown or the column has no width.
    if (referenceKey.has_value() && keyArea.getWidth() > 0.0f)
        if (const auto own = t.camelotKey();
            own.has_value() && tunelark::keysCompatible (referenceKey->pitchClass, referenceKey->minor, own->pitchClass, own->minor))
            drawKeyTick (g, keyArea.getX() + font.getStringWidthFloat (t.key) + 4.0f, keyArea.getCentreY());

    const juce::Colour soft (0xe6f2f3f5);
    // A duration of zero leaves the cell blank.
    drawText (g, t.duration > 0 ? tunelark::formatDuration (t.duration) : juce::String(), c[timeColumn], font, soft);
    drawText (g, t.genre, c[genreColumn], font, soft);

    const auto& energy = c[energyColumn];
    // Until the analysis is done the column stays blank, so a missing energy value isn't shown as
    // a low one.
    if (energy.getWidth() > 0.0f && t.analysis == tunelark::AnalysisState::done)
    {
        const auto e = t.energy;
        const juce::Colour lit = e < 0.4 ? juce::Colour (0xff4f8cff) : e < 0.7 ? Theme::success : juce::Colour (0xffff8a2a);
        // Rounded up, so a started sixth counts as a full bar: 0.5 lights three bars and 0.55,
        // being 3.3 sixths, lights four. The first bar is lit in any case, so an energy of 0 still
        // shows one.
        const int n = (int) std::ceil (e * 6.0);
        for (int k = 0; k < 6; ++k)
        {
            g.setColour (k == 0 || k < n ? lit : juce::Colour (0x1fffffff));
            g.fillRoundedRectangle (energy.getX() + 6.0f * (float) k, energy.getCentreY() - 7.0f, 4.0f, 14.0f, 1.0f);
        }
    }

    const auto& rating = c[ratingColumn];
    if (rating.getWidth() > 0.0f)
    {
        // While a star is hovered, the row shows the rating a click there would pick, in a paler
        // gold, instead of the stored one. Hovering the fourth star lights four even if the track
        // has one.
        const bool hoverStar = hovered && hoverPart >= firstStarPart && hoverPart < firstStarPart + 5;
        const int litCount = hoverStar ? hoverPart - firstStarPart + 1 : t.rating;
        const auto litColour = hoverStar ? juce::Colour (0xffffd36b) : juce::Colour (0xffffc23d);
        const auto star = Theme::iconPath (Theme::Icon::star);
        for (int k = 0; k < 5; ++k)
        {
            const juce::Rectangle<float> place (rating.getX() + 16.0f * (float) k, rating.getCentreY() - 7.0f, 14.0f, 14.0f);
            if (k < litCount)
            {
                Theme::drawIcon (g, Theme::Icon::star, place, litColour, 1.6f);
            }
            else
            {
                // The outline is one pixel smaller than a filled star, because its 1 pixel stroke
                // adds half a pixel on each side: 13 + 1 = 14.
                const auto inner = place.withSizeKeepingCentre (13.0f, 13.0f);
                auto outline = star;
                // Dividing by 24 takes the icon path to be drawn in a 24 by 24 box. The transform
                // works on a copy, since each empty star needs the unscaled path.
                outline.applyTransform (juce::AffineTransform::scale (inner.getWidth() / 24.0f).translated (inner.getX(), inner.getY()));
                g.setColour (juce::Colour (0x47ffffff));
                g.strokePath (outline, juce::PathStrokeType (1.0f));
            }
        }
    }

    const auto& load = c[loadColumn];
    const auto cy = load.getCentreY();
    paintLoadButtons (g, i, { load.getX(), cy - 12.0f, 30.0f, 24.0f }, { load.getX() + 38.0f, cy - 12.0f, 30.0f, 24.0f });
}

// The layout for widths under 600, with title over tempo and key. Its button positions are worked
// out again in partAt. Unlike a wide row, it has the preview button at all times, and the mouse
// only changes its opacity.
void DeckSidePanel::LibraryList::paintCompactRow (juce::Graphics& g, int i, const tunelark::Track& t, bool previewing)
{
    const auto W = (float) getWidth();
    const auto y = (float) itemBounds (i).getY();
    g.setColour (Theme::hairline);
    g.fillRect (rect (4.0f, y + 39.0f, W - 8.0f, 1.0f));

    const float ih = 32.0f;
    const auto m = juce::jmax (W - 8.0f, 0.0f);
    const auto opacity = previewing ? 1.0f : (i == hoverIndex && hoverPart == previewPart) ? (float) 0xb2 / 255.0f : (float) 0x8c / 255.0f;
    drawPreviewButton (g, { 4.0f + (juce::jmin (m, 24.0f) - 22.0f) / 2.0f, y + 4.0f + (ih - 22.0f) / 2.0f, 22.0f, 22.0f }, opacity,
                       previewing);

    const auto r = juce::jmax (m - 30.0f, 0.0f);
    // The buttons take the last 62 pixels: 29 for A, a gap of 3 and 29 for B. At a width of 400, m
    // is 392 and r is 362, so ax is 34 + 362 - 62 = 334. The title then ends four pixels before
    // it.
    const auto ax = 34.0f + r - juce::jmin (r, 62.0f);
    const auto by = y + 4.0f + ih / 2.0f - 11.0f;
    paintLoadButtons (g, i, { ax, by, 29.0f, 22.0f }, { ax + 32.0f, by, 29.0f, 22.0f });

    drawText (g, t.title, { 34.0f, y + 3.0f, juce::jmax (0.0f, ax - 4.0f - 34.0f), 18.0f }, Theme::font (13.5f, 2), Theme::text);
    const auto mono = Theme::monoFont (10.0f, 0);
    const auto tempo = t.bpm.has_value() ? juce::String (*t.bpm, 1) : dash;
    // The tempo is measured so that the key badge follows it directly, whether it shows a number
    // or the dash.
    const auto tw = mono.getStringWidthFloat (tempo) + 4.0f;
    const juce::Rectangle<float> line (34.0f, y + 20.0f, tw, 18.0f);
    drawText (g, tempo, line, mono, Theme::textDim);
    const juce::Rectangle<float> badgeBox (line.getRight() + 4.0f, line.getY(), 60.0f, 18.0f);
    // The returned value serves as the badge's width, which places the tick just after it.
    const auto badge = Theme::drawKeyBadge (g, t.key, badgeBox, juce::Justification::centredLeft);
    if (referenceKey.has_value())
        if (const auto own = t.camelotKey();
            own.has_value() && tunelark::keysCompatible (referenceKey->pitchClass, referenceKey->minor, own->pitchClass, own->minor))
            drawKeyTick (g, badgeBox.getX() + badge + 4.0f, badgeBox.getCentreY());
}

void DeckSidePanel::LibraryList::paint (juce::Graphics& g)
{
    // Worked out afresh on each paint, as the row painters read it. Deck A comes first; deck B is
    // asked only if A has no track or a track without a usable key.
    referenceKey.reset();
    for (int d = 0; d < 2 && !referenceKey.has_value(); ++d)
        if (const auto* loaded = decks.loadedTrack (d))
            referenceKey = loaded->camelotKey();

    const auto clip = g.getClipBounds();
    auto& library = decks.appState.library;
    const bool tiles = showsGrid(), wide = getWidth() >= 600;
    for (int i = 0; i < ids.size(); ++i)
    {
        const auto item = itemBounds (i);
        // Items come in order of their top edge, so the first one below the clip ends the loop.
        // Items above it are only skipped.
        if (item.getY() >= clip.getBottom())
            break;
        if (item.getBottom() <= clip.getY())
            continue;
        const auto* track = library.findTrack (ids[i]);
        // An id the library doesn't know leaves its place empty. The items after it keep their
        // positions, so itemAt still matches what is drawn.
        if (track == nullptr)
            continue;
        const bool previewing = isPreviewing (decks.appState, track->id);
        if (tiles)
        {
            paintTile (g, i, *track, previewing);
            continue;
        }
        paintRowBackground (g, i, *track);
        if (wide)
            paintWideRow (g, i, *track, previewing);
        else
            paintCompactRow (g, i, *track, previewing);
    }
}

//==============================================================================
DeckSidePanel::MixList::MixList (LiveDecks& d) : decks (d) {}

DeckSidePanel::MixList::~MixList() = default;

// Rows differ in height, so the heights are added up until the sum passes y. With rows of 40 and
// 56, a y of 40 belongs to the second. A y above the list gives the first row; one below the last
// row, or an empty list, gives -1.
int DeckSidePanel::MixList::rowAt (float y) const
{
    float bottom = 0.0f;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        bottom += (float) rowHeight (rows[i]);
        if (bottom > y)
            return (int) i;
    }
    return -1;
}

void DeckSidePanel::MixList::mouseDrag (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() < 6)
        return;
    // As in the library list, the row is the one under the press. Dragging also works while the
    // auto-mix is shown, when clicks do nothing.
    const int i = rowAt (e.mouseDownPosition.y);
    if (i < 0)
        return;
    if (const auto* track = decks.appState.library.findTrack (rows[(size_t) i].trackId))
        startTrackDrag (*this, *track);
}

void DeckSidePanel::MixList::mouseUp (const juce::MouseEvent& e)
{
    // While the running auto-mix is on show, a click must not start a mix again. Otherwise it
    // starts this mix from the clicked row.
    if (showingAutoMix || e.mouseWasDraggedSinceMouseDown())
        return;
    const int i = rowAt (e.position.y);
    if (i >= 0)
        decks.startAutoMix (mixId, i);
}

void DeckSidePanel::MixList::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    // Stays -1 unless an auto-mix is both shown and running; then no row is dimmed, highlighted or
    // marked as next.
    const int current = showingAutoMix && decks.autoMix.has_value() ? decks.autoMix->currentEntry : -1;
    auto& library = decks.appState.library;
    // A transition's preset number is an index into this list, so the order matters. Numbers
    // outside 0 to 5 show as "Bass swap".
    const std::array<const char*, 6> presets{ "Blend", "Bass swap", "Vocal out", "Drum swap", "Echo out", "Cut" };

    float y = 0.0f;
    for (size_t n = 0; n < rows.size(); ++n)
    {
        const int i = (int) n;
        const auto& row = rows[n];
        const auto height = (float) rowHeight (row);
        const auto* track = library.findTrack (row.trackId);
        if (track == nullptr)
        {
            // The height must be added even though nothing is drawn, or the rows below would no
            // longer match rowAt.
            y += height;
            continue;
        }
        const float opacity = current >= 0 && i < current ? 0.45f : 1.0f;
        const bool isCurrent = i == current, isNext = current >= 0 && i == current + 1;
        const float extra = row.toNext.has_value() ? 16.0f : 0.0f;

        if (isCurrent)
        {
            g.setColour (Theme::control);
            g.fillRoundedRectangle (rect (0.0f, y + 1.0f, W, 40.0f + extra), 8.0f);
        }

        const auto bh = juce::jmin (height - 10.0f, 32.0f);
        const auto D = y + 5.0f;
        const auto badgeColumn = rect (6.0f, D, juce::jmin (W - 12.0f, 22.0f), bh);
        const bool onA = decks.decks[0].trackId == row.trackId, onB = decks.decks[1].trackId == row.trackId;
        // Only the current and the next row show a deck letter, and only if their track is on a
        // deck; the others show their number. If both decks hold the track, the letter is B.
        if ((isCurrent || isNext) && (onA || onB))
        {
            const bool a = onA && !onB;
            const auto square = juce::Rectangle<float> (20.0f, 20.0f).withCentre (badgeColumn.getCentre());
            g.setColour (a ? Theme::deckA : Theme::deckB);
            g.fillRoundedRectangle (square, 5.0f);
            drawText (g, a ? "A" : "B", square, Theme::font (11.0f, 2), juce::Colours::black, juce::Justification::centred);
        }
        else
        {
            drawText (g, juce::String (i + 1), badgeColumn, Theme::monoFont (11.0f, 0), Theme::textMuted.withMultipliedAlpha (opacity),
                      juce::Justification::centred);
        }

        auto I = juce::jmax (0.0f, W - 42.0f);
        Theme::drawKeyBadge (g, track->key, { 36.0f + I - juce::jmin (I, 40.0f), D, juce::jmin (I, 40.0f), juce::jmin (bh, 18.0f) },
                             juce::Justification::centredRight);
        I -= juce::jmin (I, 40.0f);
        if (isCurrent)
        {
            const auto w = juce::jmin (I, 22.0f);
            Theme::drawIcon (g, Theme::Icon::speaker, juce::Rectangle<float> (16.0f, 16.0f).withCentre ({ 36.0f + I - w / 2.0f, D + 9.0f }),
                             Theme::success, 1.6f);
            I -= w;
        }
        else if (isNext)
        {
            const auto w = juce::jmin (I, 36.0f);
            drawText (g, "NEXT", { 36.0f + I - w, D, w, 18.0f }, Theme::font (9.0f, 4), Theme::warning, juce::Justification::centredRight);
            I -= w;
        }

        drawText (g, track->title, { 36.0f, D, I, 18.0f }, Theme::font (14.0f, 2), juce::Colours::white.withMultipliedAlpha (opacity));
        const auto second =
            (track->bpm.has_value() ? juce::String (*track->bpm, 1) : dash) + " " + dot + " " + tunelark::formatDuration (track->duration);
        drawText (g, second, { 36.0f, D + 18.0f, I, juce::jmax (0.0f, bh - 18.0f) }, Theme::font (11.0f, 0),
                  Theme::textMuted.withMultipliedAlpha (opacity));

        if (row.toNext.has_value() && inlineTransitions)
        {
            // Beside the tempo and length, after a gap, as far as the row allows.
            const int preset = row.toNext->preset;
            const auto name = preset >= 0 && preset < (int) presets.size() ? presets[(size_t) preset] : "Bass swap";
            // Measured with the font that drew the second line; a different one would make the two
            // texts overlap or drift apart.
            const auto x0 = 36.0f + Theme::font (11.0f, 0).getStringWidthFloat (second) + 12.0f;
            const auto room = 36.0f + I - x0;
            if (room > 40.0f)
            {
                const auto colour = previewBlue.withMultipliedAlpha (opacity);
                const auto line = juce::Rectangle<float> (x0, D + 18.0f, room, juce::jmax (0.0f, bh - 18.0f));
                Theme::drawIcon (g, Theme::Icon::arrowDown, juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ x0 + 5.0f, line.getCentreY() }),
                                 colour, 1.8f);
                drawText (g, juce::String (name) + " " + dot + " " + juce::String (row.toNext->bars) + " bars", line.withTrimmedLeft (16.0f),
                          Theme::font (11.0f, 4), colour);
            }
        }
        else if (row.toNext.has_value())
        {
            // Without inline transitions, the text gets a 16 pixel line of its own under the
            // track's two lines.
            const auto y0 = D + bh;
            const auto colour = previewBlue.withMultipliedAlpha (opacity);
            const auto box = juce::jmin (juce::jmax (0.0f, W - 42.0f), 12.0f);
            Theme::drawIcon (g, Theme::Icon::arrowDown,
                             juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ 36.0f + box / 2.0f, y0 + 8.0f }), colour, 1.8f);
            const int preset = row.toNext->preset;
            const auto name = preset >= 0 && preset < (int) presets.size() ? presets[(size_t) preset] : "Bass swap";
            drawText (g, juce::String (name) + " " + dot + " " + juce::String (row.toNext->bars) + " bars",
                      { 36.0f + box + 4.0f, y0, juce::jmax (0.0f, W - 40.0f - box - 4.0f), 16.0f }, Theme::font (11.0f, 4), colour);
        }
        y += height;
    }

    // By now y is the bottom of the last row, so the hint sits below the list, or at the top if
    // there are no rows.
    if (showingAutoMix)
        drawText (g, "Load a track onto the free deck to make it next.", { 0.0f, y + 6.0f, W, 18.0f }, Theme::font (11.0f, 0),
                  Theme::textMuted, juce::Justification::centred);
}

//==============================================================================
void DeckSidePanel::startTrackDrag (juce::Component& sourceComponent, const tunelark::Track& track)
{
    // The drag needs a DragAndDropContainer among the component's parents; without one nothing
    // happens. Since mouseDrag calls this repeatedly during one gesture, an active drag is left
    // alone.
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&sourceComponent);
    if (container == nullptr || container->isDragAndDropActive())
        return;
    // Drop targets receive the text "track:" followed by the id, so the prefix has to stay as they
    // expect it. The final false keeps the drag from going to other JUCE windows.
    container->startDragging ("track:" + track.id, &sourceComponent, makeTrackDragImage (track), false);
}
