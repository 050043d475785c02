#include "libraryui/TrackTable.h"
#include "libraryui/TrackTableSort.h"

#include "app/AppState.h"
#include "engine/NamedThreadPool.h"
#include "interop/CdjExport.h"
#include "interop/DenonExport.h"
#include "interop/SpExport.h"
#include "library/ArtworkCache.h"
#include "library/StemKind.h"
#include "libraryui/WaveformPainters.h"
#include "platform/Launcher.h"
#include "ui/ErrorBox.h"
#include "ui/FallbackTypeface.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

using tunelark::AnalysisState;
using tunelark::StemStatus;
using tunelark::Track;

namespace
{
const juce::Colour playColour (0xFF8CC9F2);
const juce::Colour overviewColour (0xFFFF713B);
const juce::Colour amber (0xFFFAA63D);
const juce::Colour failRed (0xFFFF291F);
const juce::Colour energyGreen (0xFF4CF259);
const juce::Colour selectionColour (0xFF2F7CF6);
const juce::Colour stripeColour (0x07FFFFFF);

juce::Colour bright (bool sel) { return juce::Colour (sel ? 0xFFFFFFFF : 0xEBFFFFFF); }
juce::Colour normal (bool sel) { return juce::Colour (sel ? 0xFFFFFFFF : 0xFFC4C7CD); }
juce::Colour dim (bool sel) { return juce::Colour (sel ? 0xBFFFFFFF : 0xFF8A8E96); }

juce::Colour stemColour (tunelark::StemKind kind)
{
    static const juce::uint32 colours[] = { 0xFFFFD14C, 0xFF8CC9F2, 0xFFFF6138, 0xFF7DE678, 0xFFF578C7, 0xFFA88FFF };
    return juce::Colour (colours[juce::jlimit (0, 5, (int) kind)]);
}

// A line of a cell's text as Graphics::drawText lays it out, with what it was
// laid out from, so it can be drawn again while those stay the same.
struct CellLine
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    int justification = 0;
    bool ellipses = false, laidOut = false;
    juce::GlyphArrangement glyphs;
};

// Graphics::drawText in the current font: from the line's layout when given
// one (laid out again only when the text, font or box changed), else anew.
// A right-to-left line too wide for its box loses its end as it reads, so the
// dots go on its left; JUCE's own cut keeps the leftmost glyphs, which for
// such a line are its last words.
juce::String cutToFit (const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (text) <= width)
        return text;
    int fits = 0;
    for (int lo = 0, hi = text.length() - 1; lo <= hi;)
    {
        const int mid = (lo + hi) / 2;
        if (font.getStringWidthFloat (text.substring (0, mid).trimEnd() + "...") <= width)
            fits = mid, lo = mid + 1;
        else
            hi = mid - 1;
    }
    return fits > 0 ? text.substring (0, fits).trimEnd() + "..." : juce::String();
}

void drawLine (juce::Graphics& g, CellLine* line, const juce::String& givenText, juce::Rectangle<float> area,
               juce::Justification justification, bool ellipses)
{
    // Right-to-left titles start at the cell's right edge, as they read.
    juce::String text = givenText;
    if (tunelark::isRightToLeft (givenText))
    {
        if (justification.testFlags (juce::Justification::left))
            justification = juce::Justification ((justification.getFlags() & ~juce::Justification::left) | juce::Justification::right);
        if (ellipses)
        {
            text = cutToFit (givenText, g.getCurrentFont(), area.getWidth());
            ellipses = false;
        }
    }
    if (line == nullptr)
    {
        g.drawText (text, area, justification, ellipses);
        return;
    }
    if (text.isEmpty() || !g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    const auto font = g.getCurrentFont();
    if (!line->laidOut || line->text != text || line->font != font || line->area != area ||
        line->justification != justification.getFlags() || line->ellipses != ellipses)
    {
        line->glyphs.clear();
        line->glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), ellipses);
        line->glyphs.justifyGlyphs (0, line->glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    justification);
        line->text = text;
        line->font = font;
        line->area = area;
        line->justification = justification.getFlags();
        line->ellipses = ellipses;
        line->laidOut = true;
    }
    line->glyphs.draw (g);
}

juce::Rectangle<float> box (int x, int y, int w, int h)
{
    return juce::Rectangle<int> (x, y, w, h).toFloat();
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Colour colour, const juce::Font& font, int w, int h, int widthLess = 0,
               CellLine* line = nullptr)
{
    g.setColour (colour);
    g.setFont (font);
    drawLine (g, line, text, box (8, 0, juce::jmax (juce::jmax (w - 8, 0) - widthLess, 0), h), juce::Justification::centredLeft, true);
}

// The text beside a Stems cell's icon or ring of r px.
void drawStemsText (juce::Graphics& g, const juce::String& text, juce::Colour colour, const juce::Font& font, int cw, int r, int h,
                    CellLine* line = nullptr)
{
    g.setColour (colour);
    g.setFont (font);
    drawLine (g, line, text, box (r + 14, 0, juce::jmax (cw - r - 6, 0), h), juce::Justification::centredLeft, true);
}

void drawWarning (juce::Graphics& g, const juce::String& text, int cw, int h)
{
    const int r = juce::jmin (cw, 14);
    Theme::drawIcon (g, 18, { 8.0f + (float) (r - 14) / 2.0f, (float) (h - 14) / 2.0f, 14.0f, 14.0f }, failRed, 1.4f);
    drawStemsText (g, text, failRed, Theme::font (12.5f), cw, r, h);
}
const juce::String emDash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
// A picture painted afresh starts as its background, copied line by line
// from a line filled with it once: a fill puts three-byte pixels down one at
// a time, which costs several times as much.
struct BackgroundLines
{
    void fill (juce::Image& picture, juce::Colour colour)
    {
        const int w = picture.getWidth();
        auto known = std::find_if (lines.begin(), lines.end(), [&] (const auto& b) { return b.first == colour; });
        if (known == lines.end() || known->second.getWidth() < w || known->second.getFormat() != picture.getFormat())
        {
            if (known == lines.end())
            {
                if (lines.size() >= 4)
                    lines.erase (lines.begin());
                known = lines.insert (lines.end(), { colour, {} });
            }
            known->second = juce::Image (picture.getFormat(), w, 1, false);
            juce::Graphics (known->second).fillAll (colour);
        }
        const juce::Image::BitmapData from (known->second, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < picture.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.data, (size_t) (w * to.pixelStride));
    }
    std::vector<std::pair<juce::Colour, juce::Image>> lines;
};
} // namespace

// What the cells of each row keep between paints: scrolling repaints every
// visible cell each frame, and the framework's own cache of laid-out text
// holds fewer lines than a screenful has. Each piece is checked against what
// it was made from before it is used, so a track that changed, or another
// track in the row, is formatted and laid out afresh.
struct TrackTable::CellCache
{
    template <typename From, typename Made = juce::String>
    struct Formatted
    {
        std::optional<From> from;
        Made made;

        template <typename Make>
        const Made& get (const From& value, Make&& make)
        {
            if (!from || !(*from == value))
            {
                made = make();
                from = value;
            }
            return made;
        }
    };

    struct Badge
    {
        std::optional<juce::Colour> colour;
        float width = 0;
    };

    struct Row
    {
        CellLine title, by, bpm, key, time, stems, label, genre, year, added;
        WaveformBars overview;
        Formatted<std::pair<juce::String, juce::String>> byText;
        Formatted<std::optional<double>> bpmText;
        Formatted<double> timeText;
        Formatted<int> yearText;
        Formatted<juce::int64> addedText;
        Formatted<juce::String, Badge> badge;
    };

    // By row number, more than a tall screen shows.
    std::array<Row, 128> rows;
    Row& row (int index) { return rows[(size_t) index % rows.size()]; }

    const juce::Font titleFont = Theme::font (14.5f, 2), byFont = Theme::font (11.5f), valueFont = Theme::font (14.5f),
                     smallFont = Theme::font (12.5f), splitFont = Theme::font (12.5f, 4), wordFont = Theme::font (14.0f),
                     badgeFont = Theme::font (11.5f, 4, false), dashFont = Theme::font (13.0f, 0, false);
};

// Everything a row's pixels are painted from. Two equal states paint the same
// pixels, so a picture painted from one stands for the other; a value the row
// shows that is left out here would let a picture go stale.
struct TrackTable::RowState
{
    // The track and what the row shows of it.
    bool track = false;
    juce::String id, title, artist, album, key, label, genre;
    std::optional<double> bpm;
    double duration = 0, energy = 0, stemProgress = 0;
    int year = 0, stemCount = 0;
    juce::int64 added = 0;
    AnalysisState analysis = AnalysisState::pending;
    bool fileMissing = false;
    StemStatus stemStatus = StemStatus::notSplit;
    // The stem service and the preview player, as far as the row shows them.
    bool splittingThis = false;
    int splitStemCount = 0;
    bool previewed = false, playing = false;
    double position = 0;
    // The pictures it draws from, by identity: the artwork image (held, so its
    // data can't be freed and another image's take its place) and the overview.
    juce::Image artwork;
    juce::uint64 waveform = 0;
    size_t waveformPoints = 0;
    double waveformRate = 0;
    std::shared_ptr<const tunelark::Waveform> overview; // held for painting; stands as the numbers above
    // The row itself: stripe, selection, columns, size, pixel scale, background.
    bool odd = false, selected = false;
    std::vector<std::pair<int, int>> columns; // visible ids and widths, in order
    int width = 0, height = 0, shown = 0;     // shown: how much of the width the view shows
    float scale = 1;
    juce::Colour background;

    static bool same (double a, double b) { return a == b || (std::isnan (a) && std::isnan (b)); }
    // Texts copied from the same track share their characters, which spares reading them.
    static bool same (const juce::String& a, const juce::String& b) { return tunelark::tablesort::sameText (a, b); }

    bool operator== (const RowState& o) const
    {
        return track == o.track && same (id, o.id) && same (title, o.title) && same (artist, o.artist) && same (album, o.album) &&
               same (key, o.key) && same (label, o.label) && same (genre, o.genre) && bpm.has_value() == o.bpm.has_value() &&
               (!bpm || same (*bpm, *o.bpm)) && same (duration, o.duration) && same (energy, o.energy) &&
               same (stemProgress, o.stemProgress) && year == o.year && stemCount == o.stemCount && added == o.added &&
               analysis == o.analysis && fileMissing == o.fileMissing && stemStatus == o.stemStatus && splittingThis == o.splittingThis &&
               splitStemCount == o.splitStemCount && previewed == o.previewed && playing == o.playing && same (position, o.position) &&
               artwork.getPixelData() == o.artwork.getPixelData() && waveform == o.waveform && waveformPoints == o.waveformPoints &&
               same (waveformRate, o.waveformRate) && odd == o.odd && selected == o.selected && columns == o.columns && width == o.width &&
               height == o.height && shown == o.shown && scale == o.scale && background == o.background;
    }
};

struct TrackTable::RowPictures
{
    struct Picture
    {
        RowState state;
        juce::Image image;
        // Pictures are numbered as they are painted or asked to be painted
        // ahead: a later number stands for a later look at the row.
        juce::uint64 generation = 0;
    };
    std::map<int, Picture> rows; // by row number
    RowState wanted;             // made for each row painted, kept to spare its allocations
    // Images of pictures let go, for rows coming into view: scrolling lets
    // some go and makes others at each step, and each image freed and made
    // again costs the memory's unmapping and page faults. A page's step lets
    // go of a screen of rows and asks for as many, so two screens are kept.
    std::vector<juce::Image> spare;
    size_t spareKept = 8;
    BackgroundLines blanks;
    // Rows asked of the thread that paints ahead, with the number each was asked under.
    std::map<int, juce::uint64> asked;
    juce::uint64 generations = 0;
    // Pictures numbered up to here were let go all at once; any that lands later is dropped.
    juce::uint64 forgotten = 0;
    // The row Page Down or Page Up would select next, painted selected
    // (its row may show unselected meanwhile), and the number of the
    // picture of it asked for and not landed yet.
    int upcomingRow = -1;
    Picture upcoming;
    juce::uint64 upcomingAsked = 0;

    // A spare image of this size, or a new one; opaque, so it is copied onto
    // the screen rather than blended.
    juce::Image imageOfSize (int width, int height)
    {
        width = juce::jmax (width, 1);
        height = juce::jmax (height, 1);
        const auto fits =
            std::find_if (spare.begin(), spare.end(), [&] (const juce::Image& i) { return i.getWidth() == width && i.getHeight() == height; });
        if (fits == spare.end())
            return juce::Image (juce::Image::RGB, width, height, false);
        auto image = std::move (*fits);
        spare.erase (fits);
        return image;
    }

    void letGo (juce::Image&& image)
    {
        if (!image.isValid())
            return;
        // The oldest go first, so images of a size no longer asked for leave.
        if (spare.size() >= spareKept)
            spare.erase (spare.begin());
        spare.push_back (std::move (image));
    }

    // The panel's colour with the stripe blended over it as a pixel is, worked
    // out once on one pixel, so a picture starts with one opaque fill.
    juce::Colour backgroundOf (const RowState& row)
    {
        auto& known = row.odd ? odd : even;
        if (!known || known->first != row.background)
        {
            juce::Image pixel (juce::Image::RGB, 1, 1, false);
            {
                juce::Graphics g (pixel);
                g.setColour (row.background);
                g.fillRect (0, 0, 1, 1);
                if (row.odd)
                {
                    g.setColour (stripeColour);
                    g.fillRect (0, 0, 1, 1);
                }
            }
            known = std::make_pair (row.background, pixel.getPixelAt (0, 0));
        }
        return known->second;
    }
    std::optional<std::pair<juce::Colour, juce::Colour>> odd, even;
};

// What the table shares with the thread that paints rows' pictures ahead of
// the view: the pictures finished, until the next paint takes them. The
// caches below are that thread's alone.
struct TrackTable::RowsAhead
{
    struct Finished
    {
        int row = 0;
        juce::uint64 generation = 0;
        RowState state;
        juce::Image image;
        bool upcoming = false;
    };
    std::mutex lock;
    std::vector<Finished> finished; // under the lock

    std::unique_ptr<CellCache> cells;
    BackgroundLines blanks;
};

TrackTable::TrackTable (AppState& s) : state (s)
{
    table.setModel (this);
    addAndMakeVisible (table);
    table.getVerticalScrollBar().addListener (&scrollRepainter);
    table.addKeyListener (&selectAllInPlace);
    state.library.waveformsLetGo.addChangeListener (&overviewsLetGo);
    state.library.waveformsLanded.addChangeListener (&readsLanded);
    if (auto* artwork = ArtworkCache::getInstance())
        artwork->readsLanded.addChangeListener (&readsLanded);
}

TrackTable::~TrackTable()
{
    state.library.waveformsLetGo.removeChangeListener (&overviewsLetGo);
    state.library.waveformsLanded.removeChangeListener (&readsLanded);
    if (auto* artwork = ArtworkCache::getInstanceIfMade())
        artwork->readsLanded.removeChangeListener (&readsLanded);
    // Rows being painted ahead are waited for; those not begun are dropped.
    aheadPool.reset();
    // The list box must not call back into a half-destroyed table.
    table.getVerticalScrollBar().removeListener (&scrollRepainter);
    table.removeKeyListener (&selectAllInPlace);
    table.setModel (nullptr);
    table.updateContent();
}

//==============================================================================
void TrackTable::paint (juce::Graphics& g)
{
    float scale = 1;
    const bool pictures = picturesAt (g, scale);
    insideFrame = true;
    rowFromPicture = -1;
    cellsRow = -1;
    const int s = table.getViewport() != nullptr ? table.getViewport()->getViewPositionY() : 0;
    const int H = table.getHeaderHeight();
    const int stripesRight = stripesEnd();
    const int offset = s % rowHeight;
    int index = s / rowHeight;
    const int firstShown = index;
    g.setColour (stripeColour);
    bool first = true;
    for (int top = H - offset; top < getHeight(); top += rowHeight, ++index)
    {
        if (index % 2 == 1)
        {
            const int y = juce::jmax (top, H);
            const int height = first ? rowHeight - juce::jmax (offset, 0) : rowHeight;
            const juce::Rectangle<int> stripe (rowsDrawFrom, y, stripesRight - rowsDrawFrom, height);
            int shown = 0;
            juce::RectangleList<int> fresh;
            if (pictures && index < rows.size() && rowFromPictureFits (index, table.getRowPosition (index, true).getWidth(), shown, fresh))
            {
                // The row's picture holds its stripe, but for where the row
                // is painted fresh and beyond what the view shows of it.
                const auto row = table.getRowPosition (index, true);
                juce::RectangleList<int> left (stripe.withLeft (row.getX() + shown));
                for (const auto& r : fresh)
                    left.add (r.translated (row.getX(), row.getY()));
                left.clipTo (stripe);
                if (!left.isEmpty())
                {
                    const juce::Graphics::ScopedSaveState saved (g);
                    if (g.reduceClipRegion (left))
                        g.fillRect (stripe);
                }
            }
            else
            {
                g.fillRect (stripe);
            }
        }
        first = false;
    }

    prefetchOverviews (firstShown, index);

    // The framework gives every cell of a row a child component of its own
    // that paints nothing (for accessibility); as a clipped child each costs
    // its row's paint two saved states, a clip and a walk of its siblings.
    // Unclipped it is only placed and asked to paint.
    for (int r = firstShown; r < index; ++r)
        if (auto* shownRow = table.getComponentForRowNumber (r))
            for (auto* cell : shownRow->getChildren())
                if (!cell->isPaintingUnclipped() && typeid (*cell) == typeid (juce::Component))
                    cell->setPaintingIsUnclipped (true);

    // Pictures of rows more than a screen from the view are let go; those
    // painted ahead within it are taken first.
    const int screen = index - firstShown;
    frameFirst = firstShown;
    frameEnd = index;
    frameScale = scale;
    framePictures = pictures;
    if (rowPictures != nullptr)
    {
        rowPictures->spareKept = (size_t) juce::jmax (8, 2 * screen);
        if (pictures)
            takeRowsAhead (firstShown - screen, index + screen);
        auto& kept = rowPictures->rows;
        for (auto it = kept.begin(); it != kept.end();)
        {
            if (it->first >= firstShown - screen && it->first < index + screen)
            {
                ++it;
                continue;
            }
            rowPictures->letGo (std::move (it->second.image));
            it = kept.erase (it);
        }
        if (const int up = rowPictures->upcomingRow; up >= 0 && (up < firstShown - screen || up >= index + screen))
        {
            rowPictures->letGo (std::move (rowPictures->upcoming.image));
            rowPictures->upcoming = {};
            rowPictures->upcomingRow = -1;
        }
    }
}

// Rows within a screen of the view have their overviews and artwork read off this
// thread, so rows scrolled into view find theirs loaded. The library keeps
// the overviews asked for over the rest; the artwork cache reads again what
// it is due to look at again. Rows whose overviews the last paint asked for a
// moment ago are asked for again only when `whole` (the library let overviews
// go or dropped reads, and tells) or once that moment has passed: a page key
// moves the range by a third, and asking for all of it again at each press
// cost as much as the new rows did.
void TrackTable::prefetchOverviews (int firstShown, int endShown, bool whole)
{
    const int screen = endShown - firstShown;
    const int from = juce::jmax (0, firstShown - screen), to = juce::jmin (rows.size(), endShown + screen);
    const auto now = juce::Time::getMillisecondCounter();
    constexpr juce::uint32 askedAllWithin = 250;
    const bool onlyNew = !whole && prefetchedTo > prefetchedFrom && now - prefetchedAllAt < askedAllWithin;
    const int keptFrom = onlyNew ? prefetchedFrom : 0, keptTo = onlyNew ? prefetchedTo : 0;
    if (!onlyNew)
        prefetchedAllAt = now;
    // Read in the order they will be wanted: the rows shown, then those
    // ahead of where the view last moved, then those behind it. Rows ahead
    // are painted as their overviews land, so those it moves towards go first.
    const bool down = firstShown >= frameFirst;
    prefetchedFrom = from;
    prefetchedTo = to;
    if (from >= to)
        return;
    juce::StringArray all, overviews;
    all.ensureStorageAllocated (to - from);
    overviews.ensureStorageAllocated (to - from);
    const auto want = [&] (int r)
    {
        all.add (rows[r]);
        if (r < keptFrom || r >= keptTo)
            overviews.add (rows[r]);
    };
    const int shownFrom = juce::jlimit (from, to, firstShown), shownTo = juce::jlimit (shownFrom, to, endShown);
    for (int r = shownFrom; r < shownTo; ++r)
        want (r);
    for (int side = 0; side < 2; ++side)
    {
        if ((side == 0) == down)
            for (int r = shownTo; r < to; ++r)
                want (r);
        else
            for (int r = shownFrom - 1; r >= from; --r)
                want (r);
    }
    if (!overviews.isEmpty())
        state.library.prefetchWaveforms (overviews);
    if (auto* artwork = ArtworkCache::getInstance())
        artwork->readAhead (all);
}

void TrackTable::paintOverChildren (juce::Graphics&)
{
    insideFrame = false;
    rowFromPicture = -1;
    cellsRow = -1;
    aheadWaiting = askRowsAhead (true);
}

// Rows within a screen of the view that have no picture are painted on a
// thread of their own, from their states as they are now, so a row scrolled
// into view is usually only put down; a row that changed meanwhile is
// painted afresh then, as any row whose state differs from its picture's.
// Rows towards where the view last moved go first. Only rows whose overview
// and artwork are known are asked for (the read ahead brings them), so
// asking never reads a file here.
bool TrackTable::askRowsAhead (bool afterPaint)
{
    if (!framePictures || !paintRowsAhead || rowPictures == nullptr)
        return false;
    const int screen = frameEnd - frameFirst;
    auto& pictures = *rowPictures;
    if (afterPaint)
    {
        aheadDown = frameFirst >= aheadFirst;
        aheadFirst = frameFirst;
    }
    const bool down = aheadDown;
    bool waiting = false;
    // Asks for the row's picture as it is now (or as it shows selected); a
    // row whose overview is still being read ahead is waited for.
    const auto ask = [&] (int row, bool selected, bool upcoming)
    {
        auto* artwork = ArtworkCache::getInstance();
        if (state.library.loadedWaveform (rows[row]) == nullptr || (artwork != nullptr && !artwork->isKnown (rows[row])))
        {
            waiting = waiting || (row >= prefetchedFrom && row < prefetchedTo);
            return;
        }
        const int width = table.getRowPosition (row, true).getWidth(), height = table.getRowHeight();
        int shown = 0;
        juce::RectangleList<int> fresh;
        if (!rowFromPictureFits (row, width, shown, fresh))
            return;
        RowState rowState;
        makeRowState (rowState, row, width, height, selected, frameScale);
        rowState.shown = shown;
        const auto background = pictures.backgroundOf (rowState);
        auto image = pictures.imageOfSize (juce::roundToInt ((float) shown * frameScale), juce::roundToInt ((float) height * frameScale));
        // Through the renderer windows paint through, made here, where
        // the look and feel may be asked; it is used there alone.
        std::shared_ptr<juce::LowLevelGraphicsContext> context = getLookAndFeel().createGraphicsContext (image, {}, image.getBounds());
        const auto generation = ++pictures.generations;
        if (upcoming)
            pictures.upcomingAsked = generation;
        else
            pictures.asked[row] = generation;
        if (rowsAhead == nullptr)
            rowsAhead = std::make_shared<RowsAhead>();
        if (aheadPool == nullptr)
            aheadPool = std::make_unique<tunelark::NamedThreadPool> ("Tunelark rows", 1);
        aheadPool->addJob (
            [ahead = rowsAhead, row, generation, upcoming, rowState = std::move (rowState), background, image = std::move (image),
             context = std::move (context), layouts = reuseCellLayout]() mutable
            {
                if (tunelark::NamedThreadPool::currentJobShouldExit())
                    return;
                ahead->blanks.fill (image, background);
                if (layouts && ahead->cells == nullptr)
                    ahead->cells = std::make_unique<CellCache>();
                paintPicture (*context, rowState, row, layouts ? ahead->cells.get() : nullptr);
                context.reset();
                const std::lock_guard<std::mutex> held (ahead->lock);
                ahead->finished.push_back ({ row, generation, std::move (rowState), std::move (image), upcoming });
            });
    };

    // Page Down and Page Up move a lone selection by a page: the row they
    // would select next is painted selected first, so the press finds it ready.
    if (table.getNumSelectedRows() == 1 && pictures.upcomingAsked == 0)
    {
        const int next = table.getSelectedRow (0) + (down ? 1 : -1) * table.getNumRowsOnScreen();
        const bool ready = pictures.upcomingRow == next && pictures.upcoming.image.isValid();
        if (next >= 0 && next < rows.size() && next != table.getSelectedRow (0) && !ready)
            ask (next, true, true);
    }
    for (int k = 0; k < screen && (int) pictures.asked.size() < 2 * screen; ++k)
        for (int side = 0; side < 2; ++side)
        {
            const int row = (side == 0) == down ? frameEnd + k : frameFirst - 1 - k;
            if (row >= 0 && row < rows.size() && pictures.rows.count (row) == 0 && pictures.asked.count (row) == 0)
                ask (row, table.isRowSelected (row), false);
        }
    return waiting;
}

// Pictures painted ahead that have landed: each becomes its row's unless the
// row is out of reach now, or was painted since it was asked for.
void TrackTable::takeRowsAhead (int from, int to)
{
    if (rowsAhead == nullptr)
        return;
    std::vector<RowsAhead::Finished> finished;
    {
        const std::lock_guard<std::mutex> held (rowsAhead->lock);
        finished.swap (rowsAhead->finished);
    }
    auto& pictures = *rowPictures;
    for (auto& f : finished)
    {
        if (f.upcoming)
        {
            if (f.generation != pictures.upcomingAsked)
            {
                pictures.letGo (std::move (f.image));
                continue;
            }
            pictures.upcomingAsked = 0;
            pictures.letGo (std::move (pictures.upcoming.image));
            pictures.upcoming = { std::move (f.state), std::move (f.image), f.generation };
            pictures.upcomingRow = f.row;
            continue;
        }
        if (const auto asked = pictures.asked.find (f.row); asked != pictures.asked.end() && asked->second == f.generation)
            pictures.asked.erase (asked);
        if (f.generation > pictures.forgotten && f.row >= from && f.row < to)
        {
            auto& kept = pictures.rows[f.row];
            if (!kept.image.isValid() || kept.generation < f.generation)
            {
                pictures.letGo (std::move (kept.image));
                kept.state = std::move (f.state);
                kept.image = std::move (f.image);
                kept.generation = f.generation;
                ++rowPicturesPaintedAhead;
                continue;
            }
        }
        pictures.letGo (std::move (f.image));
    }
}

void TrackTable::resized() { table.setBounds (getLocalBounds()); }

int TrackTable::stripesEnd() const
{
    auto* viewport = table.getViewport();
    if (viewport == nullptr)
        return getWidth();
    return juce::jmin (getWidth(), table.getX() + viewport->getX() + viewport->getViewWidth());
}

void TrackTable::setAreaPaintedFresh (const juce::RectangleList<int>& area)
{
    if (area.getNumRectangles() == paintedFresh.getNumRectangles() && std::equal (area.begin(), area.end(), paintedFresh.begin()))
        return;
    paintedFresh = area;
    repaint();
}

void TrackTable::forgetRowPictures()
{
    if (rowPictures != nullptr)
    {
        rowPictures->rows.clear();
        rowPictures->spare.clear();
        rowPictures->asked.clear();
        rowPictures->upcomingRow = -1;
        rowPictures->upcoming = {};
        rowPictures->upcomingAsked = 0;
        rowPictures->forgotten = rowPictures->generations;
    }
}

int TrackTable::rowPicturesReadyAhead() const
{
    if (rowsAhead == nullptr)
        return 0;
    const std::lock_guard<std::mutex> held (rowsAhead->lock);
    return (int) rowsAhead->finished.size();
}

bool TrackTable::rowPicturesAheadLanded() const
{
    if (aheadWaiting)
        return false;
    if (rowPictures == nullptr)
        return true;
    const auto& pictures = *rowPictures;
    if (pictures.asked.empty() && pictures.upcomingAsked == 0)
        return true;
    if (rowsAhead == nullptr)
        return false;
    const std::lock_guard<std::mutex> held (rowsAhead->lock);
    const auto landed = [&] (int row, juce::uint64 generation, bool upcoming)
    {
        return std::any_of (rowsAhead->finished.begin(), rowsAhead->finished.end(),
                            [&] (const RowsAhead::Finished& f)
                            { return f.generation == generation && f.upcoming == upcoming && (upcoming || f.row == row); });
    };
    if (pictures.upcomingAsked != 0 && !landed (-1, pictures.upcomingAsked, true))
        return false;
    return std::all_of (pictures.asked.begin(), pictures.asked.end(), [&] (const auto& a) { return landed (a.first, a.second, false); });
}

int TrackTable::rowPicturesKept() const
{
    return rowPictures != nullptr ? (int) rowPictures->rows.size() : 0;
}

juce::RectangleList<int> TrackTable::areaCovered (juce::Graphics& g) const
{
    juce::RectangleList<int> covered;
    float scale = 1;
    auto* viewport = table.getViewport();
    if (!picturesAt (g, scale) || viewport == nullptr || viewport->getViewPositionX() != 0 || !table.isVisible()
        || table.getBounds() != getLocalBounds())
        return covered;
    // As paint and paintRowBackground see the rows: each that fits is put
    // down from its picture, opaque over [0, shown) but where it is painted fresh.
    const auto view = viewport->getBounds().withSize (viewport->getViewWidth(), viewport->getViewHeight());
    const int first = juce::jmax (0, viewport->getViewPositionY() / rowHeight);
    const int end = juce::jmin (rows.size(), (viewport->getViewPositionY() + viewport->getViewHeight()) / rowHeight + 1);
    for (int row = first; row < end; ++row)
    {
        const auto* shownRow = table.getComponentForRowNumber (row);
        int shown = 0;
        juce::RectangleList<int> fresh;
        const auto place = table.getRowPosition (row, true);
        if (shownRow == nullptr || !shownRow->isVisible() || !rowFromPictureFits (row, place.getWidth(), shown, fresh))
            continue;
        const auto origin = place.getPosition();
        juce::RectangleList<int> picture (juce::Rectangle<int> (origin.x, origin.y, shown, place.getHeight()).getIntersection (view));
        for (const auto& r : fresh)
            picture.subtract (r + origin);
        covered.add (picture);
    }
    return covered;
}

bool TrackTable::picturesAt (juce::Graphics& g, float& scale) const
{
    if (!reuseRowPictures)
        return false;
    // Whole-number scales only: elsewhere a row's top falls between pixels
    // and a picture put down on whole pixels would shift it.
    scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return scale >= 1.0f && scale <= 8.0f && std::abs (scale - std::round (scale)) < 1.0e-4f;
}

void TrackTable::makeRowState (RowState& r, int row, int width, int height, bool selected, float scale)
{
    const auto* t = trackAt (row);
    r.track = t != nullptr;
    r.odd = row % 2 == 1;
    r.selected = selected;
    r.width = width;
    r.height = height;
    r.scale = scale;
    r.background = Theme::panel;
    auto& header = table.getHeader();
    const int n = header.getNumColumns (true);
    r.columns.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        r.columns[(size_t) i] = { id, header.getColumnWidth (id) };
    }
    if (t == nullptr)
    {
        r.id = {};
        r.overview = nullptr;
        r.artwork = {};
        return;
    }
    r.id = t->id;
    r.title = t->title;
    r.artist = t->artist;
    r.album = t->album;
    r.key = t->key;
    r.label = t->label;
    r.genre = t->genre;
    r.bpm = t->bpm;
    r.duration = t->duration;
    r.energy = t->energy;
    r.stemProgress = t->stemProgress;
    r.year = t->year;
    r.stemCount = t->stemCount;
    r.added = t->addedAt.toMilliseconds();
    r.analysis = t->analysis;
    r.fileMissing = t->fileMissing;
    r.stemStatus = t->stemStatus;
    const bool splitting = t->stemStatus == StemStatus::splitting;
    r.splittingThis = splitting && state.stems.currentTrackId() == t->id;
    r.splitStemCount = splitting ? state.stems.stemCountFor (t->id) : 0;
    auto& preview = state.preview;
    r.previewed = preview.currentTrackId() == t->id && preview.hasSource();
    r.playing = r.previewed && preview.isPlaying();
    r.position = 0;
    if (r.previewed)
        r.position = preview.getTransport().getSampleRate() > 0 ? preview.positionSeconds() : 0.0;
    r.artwork = {};
    if (auto* cache = ArtworkCache::getInstance())
        r.artwork = cache->forTrack (t->id);
    r.overview = state.library.sharedWaveform (t->id);
    r.waveform = r.overview->identity.value;
    r.waveformPoints = r.overview->low.size();
    r.waveformRate = r.overview->pointsPerSecond;
}

bool TrackTable::rowFromPictureFits (int row, int width, int& shown, juce::RectangleList<int>& fresh) const
{
    // What the view shows of the row: a picture is painted with the row's
    // right end where the view cuts it, as the row is on screen, for a shape
    // cut by a clip's right edge loses a little of its last pixel there.
    auto* viewport = table.getViewport();
    shown = juce::jmin (width, viewport->getViewPositionX() + viewport->getViewWidth());
    const auto place = table.getRowPosition (row, true);
    fresh.clear();
    // The margin left of the rows shows what lies under the table, never a picture.
    fresh.add (juce::Rectangle<int> (0, place.getY(), rowsDrawFrom, place.getHeight())
                   .getIntersection (place.withWidth (shown))
                   .translated (-place.getX(), -place.getY()));
    for (const auto& r : paintedFresh)
        fresh.add (r.getIntersection (place.withWidth (shown)).translated (-place.getX(), -place.getY()));
    // Painted fresh, a row keeps to the fresh area, and each cell to where
    // that meets its column. A clip's right edge takes a little off the last
    // pixel of a shape it cuts, so that is safe only for an area left of all
    // the row draws; a row reaching into more of it is painted as always.
    const int freshRight = fresh.getBounds().getRight();
    return shown > 0 && (fresh.isEmpty() || freshRight <= rowsDrawFrom);
}

void TrackTable::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected)
{
    rowFromPicture = -1;
    cellsRow = -1;
    float scale = 1;
    int shown = 0;
    juce::RectangleList<int> fresh;
    if (!insideFrame || !picturesAt (g, scale) || !rowFromPictureFits (row, width, shown, fresh))
    {
        paintSelection (g, width, height, rowIsSelected);
        // The row's cells follow in this frame, painted from one look at the row.
        if (insideFrame)
        {
            if (cellState == nullptr)
                cellState = std::make_unique<RowState>();
            makeRowState (*cellState, row, width, height, rowIsSelected, scale);
            cellsFrom = cellState.get();
            cellsRow = row;
        }
        return;
    }

    if (rowPictures == nullptr)
        rowPictures = std::make_unique<RowPictures>();
    auto& wanted = rowPictures->wanted;
    makeRowState (wanted, row, width, height, rowIsSelected, scale);
    wanted.shown = shown;
    auto& picture = rowPictures->rows[row];
    const int pw = juce::roundToInt ((float) shown * scale), ph = juce::roundToInt ((float) height * scale);
    if (rowPictures->upcomingRow == row && (!picture.image.isValid() || !(picture.state == wanted)))
    {
        // The row a page key selected, painted ahead: taken if it shows the row as it is now.
        auto& upcoming = rowPictures->upcoming;
        if (upcoming.image.isValid() && upcoming.state == wanted)
        {
            rowPictures->letGo (std::move (picture.image));
            picture = std::move (upcoming);
            ++rowPicturesPaintedAhead;
        }
        rowPictures->letGo (std::move (upcoming.image));
        upcoming = {};
        rowPictures->upcomingRow = -1;
    }
    if (!picture.image.isValid() || !(picture.state == wanted))
    {
        if (picture.image.getWidth() != pw || picture.image.getHeight() != ph)
            picture.image = rowPictures->imageOfSize (pw, ph);
        rowPictures->blanks.fill (picture.image, rowPictures->backgroundOf (wanted));
        {
            // Through the renderer windows paint through.
            const auto context = getLookAndFeel().createGraphicsContext (picture.image, {}, picture.image.getBounds());
            paintPicture (*context, wanted, row, reuseCellLayout ? cells() : nullptr);
        }
        if (wanted.track)
            noteFirstRowPainted();
        std::swap (picture.state, wanted);
        picture.generation = ++rowPictures->generations;
        ++rowPicturesPainted;
    }

    {
        const juce::Graphics::ScopedSaveState saved (g);
        for (const auto& r : fresh)
            g.excludeClipRegion (r);
        g.setOpacity (1.0f);
        g.drawImageTransformed (picture.image, juce::AffineTransform::scale (1.0f / scale));
    }
    // What is painted fresh lies left of all the row draws (the picture fits
    // only then), so the selection and the cells have nothing to add there.
    // With nothing left to paint into, the row passes over its cells rather
    // than clipping to each and asking it to paint (the row's own paint
    // state ends with its paint, so its children are unaffected).
    rowFromPicture = row;
    g.reduceClipRegion (juce::Rectangle<int>());
}

// As the row paints on screen: the stripe the table paints behind it is in
// the picture's background already; then the selection and the cells.
void TrackTable::paintPicture (juce::LowLevelGraphicsContext& context, const RowState& row, int index, CellCache* cells)
{
    juce::Graphics p (context);
    p.addTransform (juce::AffineTransform::scale (row.scale));
    paintSelection (p, row.width, row.height, row.selected);
    int x = 0;
    for (const auto& [id, width] : row.columns)
    {
        const juce::Rectangle<int> column (x, 0, width, row.height);
        x += width;
        if (column.getX() >= row.shown)
            break;
        const juce::Graphics::ScopedSaveState saved (p);
        if (p.reduceClipRegion (column))
        {
            p.setOrigin (column.getX(), 0);
            paintCellOf (p, row, cells, index, id, column.getWidth(), column.getHeight());
        }
    }
}

void TrackTable::paintSelection (juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (!rowIsSelected)
        return;
    g.setColour (selectionColour.withAlpha ((juce::uint8) 0xBF));
    g.fillRoundedRectangle (4.0f, 1.0f, (float) (width - 8), (float) (height - 2), 5.0f);
}

TrackTable::CellCache* TrackTable::cells()
{
    if (cellCache == nullptr)
        cellCache = std::make_unique<CellCache>();
    return cellCache.get();
}

void TrackTable::noteFirstRowPainted()
{
    // How long start-up takes is measured to this line.
    static bool firstRowPainted = false;
    if (!std::exchange (firstRowPainted, true))
    {
        std::printf ("[ui] first library rows painted\n");
        std::fflush (stdout);
    }
}

void TrackTable::paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool sel)
{
    if (insideFrame && row == rowFromPicture)
        return;
    const RowState* from = insideFrame && row == cellsRow ? cellsFrom : nullptr;
    if (from == nullptr)
    {
        if (cellState == nullptr)
            cellState = std::make_unique<RowState>();
        makeRowState (*cellState, row, table.getRowPosition (row, true).getWidth(), h, sel, 1.0f);
        from = cellState.get();
    }
    if (!from->track)
        return;
    noteFirstRowPainted();
    // Without the cache every font, text and layout is made anew, as it always was.
    paintCellOf (g, *from, reuseCellLayout ? cells() : nullptr, row, columnId, w, h);
}

// A cell painted from what its row shows and nothing else, so rows can be
// painted on another thread than the message thread, each with its own cache.
void TrackTable::paintCellOf (juce::Graphics& g, const RowState& s, CellCache* kept, int row, int columnId, int w, int h)
{
    const bool sel = s.selected;
    const int cw = juce::jmax (w - 8, 0);
    const bool previewed = s.previewed;
    const auto fh = (float) h;

    CellCache::Row* const cells = kept != nullptr ? &kept->row (row) : nullptr;
    const auto line = [cells] (CellLine CellCache::Row::*member) { return cells != nullptr ? &(cells->*member) : nullptr; };
    const auto font = [kept] (const juce::Font CellCache::*member, float height, int weight = 0)
    { return kept != nullptr ? kept->*member : Theme::font (height, weight); };
    const auto formatted = [cells] (auto member, const auto& from, auto&& make)
    { return cells != nullptr ? (cells->*member).get (from, make) : make(); };

    switch (columnId)
    {
        case titleColumn:
        {
            const bool playing = s.playing;
            const juce::Rectangle<float> circle (8.0f, (fh - 24.0f) / 2.0f, 24.0f, 24.0f);
            g.setColour (playing ? playColour : playColour.withAlpha ((juce::uint8) 0x8C));
            g.fillEllipse (circle);
            const float nudge = playing ? 0.0f : 1.0f;
            Theme::drawIcon (g, playing ? 6 : 5, { circle.getX() + 7.2f + nudge, circle.getY() + 7.2f, 9.6f, 9.6f },
                             juce::Colour (0xB2000000), 1.6f);

            drawArtwork (g, { 40.0f, (fh - 30.0f) / 2.0f, 30.0f, 30.0f }, s.artwork);

            const int textWidth = juce::jmax (juce::jmax (w - 78, 0) - 6, 0);
            g.setColour (bright (sel));
            g.setFont (font (&CellCache::titleFont, 14.5f, 2));
            drawLine (g, line (&CellCache::Row::title), s.title, box (78, 4, textWidth, juce::jmax (h / 2 - 3, 0)),
                      juce::Justification::bottomLeft, true);
            g.setColour (dim (sel));
            g.setFont (font (&CellCache::byFont, 11.5f));
            drawLine (g, line (&CellCache::Row::by),
                      formatted (&CellCache::Row::byText, std::make_pair (s.artist, s.album),
                                 [&s] { return tunelark::artistAndAlbum (s.artist, s.album); }),
                      box (78, h / 2 + 1, textWidth, juce::jmax (h / 2 - 5, 0)), juce::Justification::topLeft, true);
            break;
        }
        case overviewColumn:
        {
            static const tunelark::Waveform none;
            drawWaveformWithGrid (g, s.overview != nullptr ? *s.overview : none,
                                  { 6.0f, (fh - 26.0f) / 2.0f, (float) juce::jmax (w - 12, 0), 26.0f }, overviewColour, 0.0, 0.0,
                                  std::nullopt, previewed ? s.position : 0.0, previewed, { 1.0f, 1.0f, 1.0f }, std::nullopt,
                                  cells != nullptr ? &cells->overview : nullptr);
            break;
        }
        case bpmColumn:
        {
            // An analysed track in which no beat was found (silence)
            // says so; the cache keys it by a tempo no track has.
            const auto noBeat = !s.bpm && s.analysis == AnalysisState::done;
            const auto bpmKey = noBeat ? std::optional<double> (-1.0) : s.bpm;
            drawText (g,
                      formatted (&CellCache::Row::bpmText, bpmKey,
                                 [&s, noBeat] { return s.bpm    ? juce::String (*s.bpm, 1)
                                                       : noBeat ? juce::String ("No beat")
                                                                : emDash; }),
                      noBeat ? dim (sel) : bright (sel), font (&CellCache::valueFont, 14.5f), w, h, 0, line (&CellCache::Row::bpm));
        }
            break;
        case keyColumn:
            if (kept == nullptr)
                Theme::drawKeyBadge (g, s.key, { 8.0f, 0.0f, (float) cw, fh }, juce::Justification::centredLeft);
            else
                drawKeyBadge (g, *kept, row, s.key, { 8.0f, 0.0f, (float) cw, fh });
            break;
        case timeColumn:
            drawText (g,
                      formatted (&CellCache::Row::timeText, s.duration,
                                 [&s] { return s.duration > 0 ? tunelark::formatDuration (s.duration) : emDash; }),
                      bright (sel), font (&CellCache::valueFont, 14.5f), w, h, 0, line (&CellCache::Row::time));
            break;
        case stemsColumn:
        {
            const auto stemsFont = font (&CellCache::smallFont, 12.5f);
            if (s.analysis == AnalysisState::pending || s.analysis == AnalysisState::analysing)
            {
                const int r = juce::jmin (cw, 12);
                const juce::Rectangle<float> ring (8.0f + (float) (r - 11) / 2.0f, (fh - 11.0f) / 2.0f, 11.0f, 11.0f);
                g.setColour (amber.withAlpha ((juce::uint8) 0x4C));
                g.drawEllipse (ring, 1.6f);
                juce::Path arc;
                arc.addCentredArc (ring.getCentreX(), ring.getCentreY(), 5.5f, 5.5f, 0.0f, 0.0f, juce::MathConstants<float>::halfPi, true);
                g.setColour (amber);
                g.strokePath (arc, juce::PathStrokeType (1.6f));
                drawStemsText (g, "Analysing", amber, stemsFont, cw, r, h, line (&CellCache::Row::stems));
            }
            else if (s.fileMissing)
            {
                drawWarning (g, "Missing", cw, h);
            }
            else if (s.analysis == AnalysisState::failed)
            {
                drawWarning (g, "Can't read", cw, h);
            }
            else if (s.stemStatus == StemStatus::splitting)
            {
                const int n = s.splitStemCount;
                if (s.splittingThis)
                {
                    const auto progress = juce::jlimit (0.0, 1.0, s.stemProgress);
                    g.setColour (amber);
                    g.setFont (stemsFont);
                    g.drawText ("Splitting into " + juce::String (n) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                                    + juce::String (juce::roundToInt (progress * 100.0)) + "%",
                                8, 0, cw, h / 2 + 3, juce::Justification::bottomLeft, true);
                    const auto length = (float) juce::jmin (cw - 8, 110);
                    g.setColour (amber.withAlpha ((juce::uint8) 0x33));
                    g.fillRoundedRectangle (8.0f, (float) (h / 2 + 8), length, 3.0f, 1.5f);
                    g.setColour (amber);
                    g.fillRoundedRectangle (8.0f, (float) (h / 2 + 8), juce::jmax ((float) progress * length, 3.0f), 3.0f, 1.5f);
                }
                else
                {
                    drawText (g, n > 0 ? "Queued (" + juce::String (n) + " stems)" : juce::String ("Queued"), amber, stemsFont, w, h, 0,
                              line (&CellCache::Row::stems));
                }
            }
            else if (s.stemStatus == StemStatus::failed)
            {
                drawWarning (g, "Retry split", cw, h);
            }
            else if (s.stemStatus == StemStatus::ready)
            {
                const auto kinds = tunelark::stemKindsFor (s.stemCount > 0 ? s.stemCount : 4);
                for (size_t i = 0; i < kinds.size(); ++i)
                {
                    g.setColour (stemColour (kinds[i]));
                    g.fillEllipse (8.0f + 10.0f * (float) i, fh / 2.0f - 3.5f, 7.0f, 7.0f);
                }
            }
            else
            {
                static const juce::String split ("Split");
                const int r = juce::jmin (cw, 14);
                Theme::drawIcon (g, 14, { 8.0f + (float) (r - 13) / 2.0f, (fh - 13.0f) / 2.0f, 13.0f, 13.0f }, normal (sel), 1.4f);
                drawStemsText (g, split, normal (sel), font (&CellCache::splitFont, 12.5f, 4), cw, r, h, line (&CellCache::Row::stems));
            }
            break;
        }
        case energyColumn:
            if (s.analysis == AnalysisState::done)
                for (int i = 0; i < 5; ++i)
                {
                    g.setColour (s.energy > 0.2 * i ? energyGreen : energyGreen.withAlpha ((juce::uint8) 0x26));
                    g.fillRoundedRectangle (8.0f + 9.0f * (float) i, fh / 2.0f - 5.0f, 7.0f, 10.0f, 1.0f);
                }
            break;
        case labelColumn:
            drawText (g, s.label, normal (sel), font (&CellCache::wordFont, 14.0f), w, h, 4, line (&CellCache::Row::label));
            break;
        case genreColumn:
            drawText (g, s.genre, normal (sel), font (&CellCache::wordFont, 14.0f), w, h, 4, line (&CellCache::Row::genre));
            break;
        case yearColumn:
            if (s.year > 0)
                drawText (g, formatted (&CellCache::Row::yearText, s.year, [&s] { return juce::String (s.year); }), normal (sel),
                          font (&CellCache::wordFont, 14.0f), w, h, 0, line (&CellCache::Row::year));
            break;
        case addedColumn:
            drawText (g,
                      formatted (&CellCache::Row::addedText, s.added, [&s] { return juce::Time (s.added).formatted ("%d %b %Y"); }),
                      dim (sel), font (&CellCache::smallFont, 12.5f), w, h, 0, line (&CellCache::Row::added));
            break;
        default: break;
    }
}

// Theme::drawKeyBadge, with the pill's colour and width and the text's layout kept in the row.
void TrackTable::drawKeyBadge (juce::Graphics& g, CellCache& cache, int row, const juce::String& key, juce::Rectangle<float> area)
{
    auto& cells = cache.row (row);
    const auto justification = juce::Justification (juce::Justification::centredLeft);
    const auto& badge = cells.badge.get (key,
                                         [&]
                                         {
                                             CellCache::Badge b;
                                             b.colour = Theme::keyBadgeColour (key);
                                             if (b.colour)
                                                 b.width = cache.badgeFont.getStringWidthFloat (key) + 14.0f;
                                             return b;
                                         });
    if (!badge.colour)
    {
        g.setColour (Theme::textMuted);
        g.setFont (cache.dashFont);
        drawLine (g, &cells.key, emDash, area, justification, false);
        return;
    }

    auto x = area.getCentreX() - badge.width / 2.0f;
    if (justification.testFlags (juce::Justification::left))
        x = area.getX();
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - badge.width;

    const juce::Rectangle<float> pill{ x, area.getCentreY() - 9.0f, badge.width, 18.0f };
    g.setColour (*badge.colour);
    g.fillRoundedRectangle (pill, 9.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.setFont (cache.badgeFont);
    drawLine (g, &cells.key, key, pill, juce::Justification::centred, true);
}

//==============================================================================
int TrackTable::columnLeft (int columnId) const
{
    auto& header = table.getHeader();
    int x = 0;
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, true);
        if (id == columnId)
            return x;
        x += header.getColumnWidth (id);
    }
    return x;
}

void TrackTable::cellClicked (int row, int columnId, const juce::MouseEvent& e)
{
    const int x = e.getEventRelativeTo (&table).x - columnLeft (columnId) + table.getViewport()->getViewPositionX();
    clickCell (row, columnId, x, e.mods.isPopupMenu());
}

void TrackTable::clickCell (int row, int columnId, int x, bool popupMenu)
{
    if (row < 0 || row >= rows.size())
        return;
    if (popupMenu)
    {
        showMenu (row);
        return;
    }
    const auto* t = trackAt (row);
    if (t == nullptr)
        return;

    if (columnId == titleColumn && x >= 6 && x <= 34)
    {
        state.preview.toggle (t->id, juce::File (t->path));
    }
    else if (columnId == stemsColumn && x >= 4 && x <= 90)
    {
        const bool splittable = t->stemStatus == StemStatus::notSplit || t->stemStatus == StemStatus::failed;
        if (t->analysis == AnalysisState::done && splittable)
            state.stems.splitWithDefaultCount (juce::StringArray (t->id));
    }
    else if (columnId == overviewColumn)
    {
        const int width = table.getHeader().getColumnWidth (overviewColumn);
        if (width >= 13)
        {
            const auto fraction = juce::jlimit (0.0, 1.0, (double) (x - 6) / (double) (width - 12));
            state.preview.play (t->id, juce::File (t->path), fraction);
        }
    }
}

void TrackTable::cellDoubleClicked (int row, int columnId, const juce::MouseEvent& e)
{
    if (row < 0 || row >= rows.size() || columnId == overviewColumn)
        return;
    if (columnId == titleColumn)
    {
        const int x = e.getEventRelativeTo (&table).x - columnLeft (columnId) + table.getViewport()->getViewPositionX();
        if (x < 35)
            return;
    }
    if (state.showTrackInfo)
        state.showTrackInfo (rows[row]);
}

void TrackTable::returnKeyPressed (int lastRowSelected)
{
    if (lastRowSelected >= 0 && lastRowSelected < rows.size() && state.showTrackInfo)
        state.showTrackInfo (rows[lastRowSelected]);
}

void TrackTable::backgroundClicked (const juce::MouseEvent&) { table.deselectAllRows(); }

bool TrackTable::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::spaceKey || key.getModifiers().isShiftDown() || key.getModifiers().isCtrlDown()
        || key.getModifiers().isAltDown())
        return false;
    const auto ids = selectedIds();
    if (ids.isEmpty())
        return false;
    if (const auto* t = state.library.findTrack (ids[0]))
        state.preview.toggle (t->id, juce::File (t->path));
    return true;
}

bool TrackTable::SelectAllInPlace::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (!mods.isCommandDown() || mods.isShiftDown() || mods.isAltDown() || (code != 'a' && code != 'A'))
        return false;
    auto& table = owner.table;
    if (const int n = table.getNumRows(); n > 0)
        table.selectRangeOfRows (0, n - 1, true);
    return true;
}

juce::String TrackTable::unreadableReason (const tunelark::Track& track)
{
    // The reason found when it failed is the true one (a crash while it was
    // read, a file too long); older tracks have none stored, and get what the
    // file system says now.
    if (track.analysisProblem.isNotEmpty())
        return track.analysisProblem;
    return tunelark::unreadableFileReason (juce::File (juce::File::isAbsolutePath (track.path) ? track.path : juce::String()));
}

juce::String TrackTable::titleTooltip (int row) const
{
    const auto* track = trackAt (row);
    if (track == nullptr)
        return {};
    // Measured as the cell draws its two lines: a line cut short is told whole.
    const auto width = (float) juce::jmax (juce::jmax (table.getHeader().getColumnWidth (titleColumn) - 78, 0) - 6, 0);
    const auto by = tunelark::artistAndAlbum (track->artist, track->album);
    const bool cut =
        !tunelark::showsWhole (track->title, Theme::font (14.5f, 2), width) || !tunelark::showsWhole (by, Theme::font (11.5f), width);
    if (!cut)
        return "Preview track (Space)";
    return track->title + (by.isNotEmpty() ? "\n" + by : juce::String());
}

juce::String TrackTable::getCellTooltip (int row, int columnId)
{
    switch (columnId)
    {
        case titleColumn: return titleTooltip (row);
        case labelColumn:
        case genreColumn:
            // A word the column cuts short, whole.
            if (const auto* track = trackAt (row))
            {
                const auto& text = columnId == labelColumn ? track->label : track->genre;
                const auto room = (float) juce::jmax (juce::jmax (table.getHeader().getColumnWidth (columnId) - 8, 0) - 4, 0);
                if (!tunelark::showsWhole (text, Theme::font (14.0f), room))
                    return text;
            }
            return {};
        case overviewColumn: return "Click to preview from here";
        case bpmColumn:
            if (const auto* track = trackAt (row); track != nullptr && track->analysis == AnalysisState::done && !track->bpm)
                return "No beats were found in this track, so it has no tempo or beat grid.";
            return {};
        case stemsColumn:
            if (const auto* track = trackAt (row); track != nullptr && track->fileMissing && track->analysis != AnalysisState::analysing)
                return "The file is missing (" + track->path + "). Put it back, or remove the track from the library.";
            if (const auto* track = trackAt (row); track != nullptr && track->analysis == AnalysisState::failed)
                return unreadableReason (*track);
            return state.stems.stemCount() == 6 ? "Split: separate vocals, drums, bass, guitar, piano and other"
                                                : "Split: separate vocals, drums, bass and other";
        default: return {};
    }
}

juce::var TrackTable::getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows)
{
    juce::StringArray ids;
    for (int i = 0; i < rows.size(); ++i)
        if (currentlySelectedRows.contains (i))
            ids.add (rows[i]);
    if (ids.isEmpty())
        return {};
    return "track:" + ids.joinIntoString (",");
}

void TrackTable::repaintPreviewRow()
{
    if (state.preview.currentTrackId().isEmpty())
        return;
    const int i = rowOf (state.preview.currentTrackId());
    if (i < 0)
        return;
    auto* viewport = table.getViewport();
    if (viewport == nullptr)
        return;
    const int left = juce::jmax (viewport->getX(), 0);
    const int right = juce::jmin (left + viewport->getViewedComponent()->getWidth(), table.getWidth());
    const int top = juce::jmax (i * rowHeight + viewport->getY() - viewport->getViewPositionY(), 0);
    const int bottom = juce::jmin (i * rowHeight + viewport->getY() - viewport->getViewPositionY() + rowHeight, table.getHeight());
    if (right > left && bottom > top)
        table.repaint (left, top, right - left, bottom - top);
}

//==============================================================================
std::vector<TrackTable::MenuEntry> TrackTable::buildMenu (const juce::StringArray& ids)
{
    std::vector<MenuEntry> menu;
    if (ids.isEmpty())
        return menu;
    const auto first = ids[0];
    auto& stems = state.stems;

    juce::StringArray splitting, toSplit, notSix, six;
    for (const auto& id : ids)
        if (const auto* t = state.library.findTrack (id))
        {
            const bool inFlight = stems.isSplitting (id);
            if (inFlight)
                splitting.add (id);
            else if (t->stemStatus != StemStatus::ready)
                toSplit.add (id);
            else if (t->stemCount == 6)
                six.add (id);
            else
                notSix.add (id);
        }

    const auto item = [] (const juce::String& text, std::function<void()> action, bool enabled = true) {
        MenuEntry e;
        e.text = text;
        e.action = std::move (action);
        e.enabled = enabled;
        return e;
    };
    const auto separator = [] {
        MenuEntry e;
        e.separator = true;
        return e;
    };
    const auto trackCount = [] (const juce::String& start, int n, const juce::String& end) { return start + juce::String (n) + end; };

    auto* self = this;
    const bool previewing = state.preview.currentTrackId() == first && state.preview.isPlaying();
    menu.push_back (item (previewing ? "Pause preview" : "Preview", [self, first] {
        if (const auto* t = self->state.library.findTrack (first))
            self->state.preview.toggle (t->id, juce::File (t->path));
    }));
    menu.push_back (item (juce::String (juce::CharPointer_UTF8 ("Get info\xe2\x80\xa6")), [self, first] {
        if (self->state.showTrackInfo)
            self->state.showTrackInfo (first);
    }));
    menu.push_back (separator());
    const bool canLoad = (bool) state.loadToDeck;
    for (int deck = 0; deck < 2; ++deck)
        menu.push_back (item (deck == 0 ? "Load to deck A" : "Load to deck B", [self, first, deck] {
            if (self->state.loadToDeck)
                self->state.loadToDeck (first, deck);
        }, canLoad));
    menu.push_back (separator());

    const auto newMix = [self, ids] {
        if (self->onNewMix)
            self->onNewMix (ids);
    };
    MenuEntry addTo;
    addTo.text = "Add to mix";
    for (const auto& mix : state.library.mixes)
    {
        const auto mixId = mix.id;
        addTo.submenu.push_back (item (mix.name, [self, mixId, ids] { self->state.library.addToMix (mixId, ids); }));
    }
    if (!state.library.mixes.empty())
        addTo.submenu.push_back (separator());
    addTo.submenu.push_back (item (juce::String (juce::CharPointer_UTF8 ("New mix\xe2\x80\xa6")), newMix));
    menu.push_back (addTo);
    menu.push_back (item (ids.size() == 1 ? juce::String ("New mix from selection") : trackCount ("New mix from ", ids.size(), " tracks"), newMix));
    menu.push_back (separator());

    if (!splitting.isEmpty() && toSplit.isEmpty())
        menu.push_back (item (splitting.size() == 1 ? juce::String ("Stop splitting") : trackCount ("Stop splitting ", splitting.size(), " tracks"),
                              [self, splitting] { self->state.stems.cancel (splitting); }));
    else
        menu.push_back (item (toSplit.size() < 2 ? juce::String ("Split stems") : trackCount ("Split stems for ", toSplit.size(), " tracks"),
                              [self, toSplit] { self->state.stems.split (toSplit, self->state.stems.stemCount(), false); },
                              !toSplit.isEmpty()));
    const auto again = [&] (int count, const juce::StringArray& list) {
        auto text = "Split again with " + juce::String (count) + " stems";
        if (list.size() >= 2)
            text << " (" << list.size() << " tracks)";
        menu.push_back (item (text, [self, list, count] { self->state.stems.split (list, count, true); }));
    };
    if (!notSix.isEmpty())
        again (6, notSix);
    if (!six.isEmpty())
        again (4, six);

    menu.push_back (item (juce::String (juce::CharPointer_UTF8 ("Export stems for CDJ\xe2\x80\xa6")),
                          [self, ids] { CdjExport::show (self->state, ids, self->getTopLevelComponent()); }));
    menu.push_back (item (juce::String (juce::CharPointer_UTF8 ("Export for Denon player\xe2\x80\xa6")),
                          [self, ids] { DenonExport::show (self->state, ids, self->getTopLevelComponent()); }));
    menu.push_back (item (juce::String (juce::CharPointer_UTF8 ("Export stems for SP sampler\xe2\x80\xa6")),
                          [self, ids] { SpExport::show (self->state, ids, self->getTopLevelComponent()); }));
    menu.push_back (item ("Re-analyse", [self, ids] {
        for (const auto& id : ids)
            if (self->state.library.findTrack (id) != nullptr)
                self->state.library.reanalyse (id, true);
    }));
    // Never handed to a shell: the launcher runs the file manager with the path as one argument.
    menu.push_back (item ("Show in file manager", [self, first] {
        if (const auto* t = self->state.library.findTrack (first))
        {
            const auto result = tunelark::Launcher::showFile (t->path);
            if (!result.ok)
                showError (result.message);
        }
    }));
    menu.push_back (separator());
    menu.push_back (item (ids.size() == 1 ? juce::String ("Remove from library") : trackCount ("Remove ", ids.size(), " tracks from library"),
                          [self, ids] {
                              if (ids.contains (self->state.preview.currentTrackId()))
                                  self->state.preview.stop();
                              self->state.library.removeTracks (ids);
                          }));
    return menu;
}

void TrackTable::showMenu (int row)
{
    if (row < 0 || row >= rows.size())
        return;
    if (!table.isRowSelected (row))
        table.selectRow (row);
    const auto ids = selectedIds();
    if (ids.isEmpty())
        return;
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    toPopupMenu (buildMenu (ids)).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 }));
}

juce::PopupMenu TrackTable::toPopupMenu (const std::vector<MenuEntry>& entries)
{
    juce::PopupMenu menu;
    for (const auto& e : entries)
    {
        if (e.separator)
            menu.addSeparator();
        else if (!e.submenu.empty())
            menu.addSubMenu (e.text, toPopupMenu (e.submenu), e.enabled);
        else
            menu.addItem (e.text, e.enabled, false, e.action);
    }
    return menu;
}
