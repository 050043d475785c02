/*
 * Lists the library's tracks under the timeline and lets the user preview them, add them to the
 * mix or drag them there. The search text goes through refilter, which sizes the rows to the
 * number of matches, and painting, clicks, drags and tooltips then take their tracks from
 * filteredTracks. That list is cached with the query, track storage and content hash it was made
 * from, and is rebuilt when these no longer agree. The row component and the header share column
 * and area calculations between drawing and mouse handling, so what is seen and what is clicked
 * stay in step. The preview state is a remembered copy that checkPreview has to refresh.
 */
#include "mixeditor/MixLibraryBrowser.h"

#include "app/AppState.h"
#include "library/ArtworkCache.h"
#include "libraryui/WaveformPainters.h"
#include "mixeditor/MixEditorController.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <algorithm>

namespace
{
// The header code writes the two side margins together as 28, so a change here has to be made
// there as well.
constexpr float margin = 14.0f;

// Shown in the tempo column for a track without a bpm. The bytes are wrapped as UTF-8 because
// juce::String expects plain ASCII from an ordinary char pointer.
juce::String dash()
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
}

// Null when there is no current mix, when the mix is empty or when the library lookup finds
// nothing, so callers test the result before using it.
const tunelark::Track* lastTrackOf (MixEditorController& controller)
{
    const auto* mix = controller.currentMix();
    if (mix == nullptr || mix->entries.empty())
        return nullptr;
    return std::as_const (controller.library).findTrack (mix->entries.back().track);
}
} // namespace

//==============================================================================
MixLibraryBrowser::MixLibraryBrowser (MixEditorController& c) : controller (c), search ("Search title, artist or key"), rows (*this)
{
    search.boxed = true;
    // The text is trimmed first, so a search of only spaces becomes an empty query and lists the
    // whole library.
    search.onChange = [this] (const juce::String& text)
    {
        query = text.trim();
        refilter();
    };
    addAndMakeVisible (search);

    // The false leaves ownership of the rows with this class, where they are a plain member that
    // the viewport must not delete.
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
}

MixLibraryBrowser::~MixLibraryBrowser()
{
    // The rows are declared after the viewport and so are destroyed before it; detaching them here
    // means the viewport no longer refers to them by then.
    viewport.setViewedComponent (nullptr, false);
}

// Folds the hash of each title, artist and key into one number, in library order, so an edit shows
// even when the track storage keeps its address and size. Tempo and duration are left out: they
// affect neither the search nor the order, and paintRow reads them straight from the track.
// Overflow in the multiplication simply wraps, as unsigned arithmetic does.
juce::uint64 MixLibraryBrowser::contentsSignature() const
{
    juce::uint64 signature = 14695981039346656037ull;
    for (const auto& track : std::as_const (controller.library).tracks)
        for (const auto* text : { &track.title, &track.artist, &track.key })
            signature = (signature ^ (juce::uint64) text->hashCode64()) * 1099511628211ull;
    return signature;
}

namespace
{
// Title and artist match on any part of the text, but the key has to match whole. The caller
// passes the query in capitals as the key, so "8a" finds tracks in "8A", while "8" finds none by
// key.
bool isListed (const tunelark::Track& track, const juce::String& query, const juce::String& key)
{
    return query.isEmpty() || track.title.containsIgnoreCase (query) || track.artist.containsIgnoreCase (query) || track.key == key;
}
} // namespace

// Const because the listing is a mutable cache that can be filled while painting. The content hash
// is handed in so that refilter, which has already worked it out, doesn't go through the library
// twice.
void MixLibraryBrowser::makeListing (juce::uint64 contents) const
{
    const auto& tracks = std::as_const (controller.library).tracks;
    auto& listed = listing.listed;
    listed.clear();
    listed.reserve (tracks.size());
    const auto key = query.toUpperCase();
    for (const auto& track : tracks)
        if (isListed (track, query, key))
            listed.push_back (&track);

    // Natural order puts "Track 2" before "Track 10", and the false ignores case. Tracks with
    // equal titles come in no fixed order, as std::sort isn't stable.
    std::sort (listed.begin(), listed.end(),
               [] (const tunelark::Track* a, const tunelark::Track* b) { return a->title.compareNatural (b->title, false) < 0; });
    // The list holds pointers into the library's storage, so the address and count are recorded
    // with it; a change in either means the pointers can't be relied on.
    listing.tracks = tracks.data();
    listing.count = tracks.size();
    listing.query = query;
    listing.contents = contents;
    listing.made = true;
}

// Only cheap comparisons are made here, since this runs on paints and mouse events. A title edited
// in place changes none of them, so refilter has to be called after such an edit. The returned
// reference is to the cache itself and its contents change at the next rebuild.
const std::vector<const tunelark::Track*>& MixLibraryBrowser::filteredTracks() const
{
    const auto& tracks = std::as_const (controller.library).tracks;
    if (!listing.made || listing.tracks != tracks.data() || listing.count != tracks.size() || listing.query != query)
        makeListing (contentsSignature());
    return listing.listed;
}

// Compares the content hash, which filteredTracks doesn't do by itself, then fits the height of
// the rows to the number of matches.
void MixLibraryBrowser::refilter()
{
    const auto contents = contentsSignature();
    const auto stale = !listing.made || contents != listing.contents;
    int count = 0;
    if (isShowing())
    {
        if (stale)
            makeListing (contents);
        // A changed query or moved storage is caught inside this call, so staleness above needs to
        // cover the contents only.
        count = (int) filteredTracks().size();
    }
    else
    {
        // Sorting a large library by title takes a while: a hidden editor
        // only counts its rows, and the list is made when it is first needed.
        if (stale)
            listing.made = false;
        // The finished list gives the count if it still applies. A stale one has just been marked
        // as not made, which also forces filteredTracks to rebuild it later.
        const auto& tracks = std::as_const (controller.library).tracks;
        if (listing.made && listing.tracks == tracks.data() && listing.count == tracks.size() && listing.query == query)
            count = (int) listing.listed.size();
        else
        {
            // Counting uses the same test as makeListing, so the height set now already fits the
            // list that is made later.
            const auto key = query.toUpperCase();
            for (const auto& track : tracks)
                count += isListed (track, query, key) ? 1 : 0;
        }
    }
    // The position is kept, so the list stays scrolled where it was. With 100 matches the rows are
    // 3400 pixels high.
    rows.setBounds (rows.getX(), rows.getY(), viewport.getMaximumVisibleWidth(), Rows::rowHeight * count);
    rows.repaint();
    repaint();
}

// paintRow draws the play or pause icon from the copies kept here, not from the preview itself.
// Repainting only on a difference keeps repeated calls cheap.
void MixLibraryBrowser::checkPreview()
{
    const auto& preview = controller.app.preview;
    const auto id = preview.currentTrackId();
    const auto playing = preview.isPlaying();
    if (id != previewTrackId || playing != previewPlaying)
    {
        previewTrackId = id;
        previewPlaying = playing;
        rows.repaint();
    }
}

// The header takes up to 38 pixels, the hairline one more, and 8 stay free at the bottom: at a
// height of 300 the viewport starts at 39 and is 253 high. At a width of 628 the search field
// starts at 110 and gets half of the remaining 504, which is 252.
void MixLibraryBrowser::resized()
{
    const auto h = juce::jlimit (0, 38, getHeight());
    const auto inner = juce::jmax (getWidth() - 28, 0);
    const auto caption = juce::jmin (inner, 96);
    search.setBounds (14 + caption, (h - 28) / 2, juce::jmin ((inner - caption) / 2, 360), 28);
    viewport.setBounds (0, h + 1, getWidth(), juce::jmax (0, getHeight() - h - 9));
    // The rows take their width from the viewport, so this has to come after its bounds are set.
    refilter();
}

void MixLibraryBrowser::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);

    const auto h = (float) juce::jlimit (0, 38, getHeight());
    const auto inner = (float) juce::jmax (getWidth() - 28, 0);
    const auto caption = juce::jmin (inner, 96.0f);
    Theme::drawCaption (g, "Add tracks", { margin, 0, caption, h }, juce::Justification::centredLeft, Theme::text, 11.0f);

    if (const auto* last = lastTrackOf (controller); last != nullptr && last->key.isNotEmpty())
    {
        const juce::Rectangle<float> header (margin + caption, 0, inner - caption, h);
        const auto badge = Theme::drawKeyBadge (g, last->key, header, juce::Justification::right);
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (12.0f, 0));
        // Kept for getTooltipAt, which needs the area as it was last drawn because it depends on
        // the width of the badge.
        matchesArea = matchesLineArea (badge);
        tunelark::drawText (g, matchesLine (*last), matchesArea, juce::Justification::centredRight, true);
    }

    g.setColour (Theme::hairline);
    g.fillRect (0, 38, getWidth(), 1);
}

// Ends before the key, which paint shows as a badge and the tooltip adds as text.
juce::String MixLibraryBrowser::matchesLine (const tunelark::Track& last)
{
    return "Matches after " + last.title + ": ";
}

// In a panel 900 wide the search field ends at 470, so the line starts at 480; with a badge of 30
// it ends at 852. When the two ends cross, the width becomes zero instead of negative.
juce::Rectangle<float> MixLibraryBrowser::matchesLineArea (float badgeWidth) const
{
    // Between the search field and the badge, never under the field.
    const auto h = (float) juce::jlimit (0, 38, getHeight());
    const auto inner = (float) juce::jmax (getWidth() - 28, 0);
    const auto caption = juce::jmin (inner, 96.0f);
    const auto from = juce::jmax (margin + caption, (float) search.getRight() + 10.0f);
    const auto to = margin + inner - (badgeWidth + 4);
    return { from, 0, juce::jmax (0.0f, to - from), h };
}

// The last track is looked up again because the stored area outlives the line: it keeps its old
// value when paint has nothing to draw there.
juce::String MixLibraryBrowser::getTooltipAt (juce::Point<int> position)
{
    const auto* last = lastTrackOf (controller);
    if (last == nullptr || last->key.isEmpty() || !matchesArea.contains (position.toFloat()))
        return {};
    const auto line = matchesLine (*last);
    // This has to be the font paint uses, or the tooltip would disagree with what is visibly cut
    // short.
    if (tunelark::showsWhole (line, Theme::font (12.0f, 0), matchesArea.getWidth()))
        return {};
    return line + last->key;
}

//==============================================================================
MixLibraryBrowser::Rows::Rows (MixLibraryBrowser& b) : browser (b) {}

// Shared by painting, clicks and tooltips. At a width of 600 the space runs from 14 to 586:
// preview takes 14 to 40, artwork 48 to 76, "Add" 516 to 586, and so on inwards until tempo starts
// at 334. The artist then gets 35% of the 238 left, about 83, and the title what remains, 86 to
// about 231.
MixLibraryBrowser::Rows::Columns MixLibraryBrowser::Rows::columnsFor (float width)
{
    // Each column takes its width, then its gap, from what is left at its turn.
    auto left = margin, right = juce::jmax (width - margin, margin);
    const auto rest = [&] { return right - left; };
    const auto fromLeft = [&] (float w, float gap)
    {
        // Capping at what is left keeps columns from overlapping or turning negative. In a narrow
        // row the later ones shrink to nothing, and an empty range contains no click.
        w = juce::jmin (w, rest());
        const juce::Range<float> r (left, left + w);
        left += w;
        left += juce::jmin (gap, rest());
        return r;
    };
    const auto fromRight = [&] (float w, float gap)
    {
        w = juce::jmin (w, rest());
        const juce::Range<float> r (right - w, right);
        right -= w;
        right -= juce::jmin (gap, rest());
        return r;
    };

    // The order of these calls is the order of priority, since each takes its space before the
    // next.
    Columns c;
    c.preview = fromLeft (26, 8);
    c.artwork = fromLeft (28, 10);
    c.add = fromRight (70, 10);
    c.duration = fromRight (40, 10);
    c.dot = fromRight (16, 10);
    c.key = fromRight (40, 10);
    c.tempo = fromRight (46, 10);
    c.artist = fromRight (juce::jmin (0.35f * rest(), 140.0f), 10);
    c.title = { left, right };
    return c;
}

void MixLibraryBrowser::Rows::mouseMove (const juce::MouseEvent& e)
{
    // Stored on each move, even within a row, because the tooltip and the button highlights read
    // it.
    mousePosition = e.position;
    const auto row = (int) (e.position.y / rowHeight);
    if (row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
}

void MixLibraryBrowser::Rows::mouseExit (const juce::MouseEvent&)
{
    hoverRow = -1;
    repaint();
}

// Only notes the row; whether the press becomes a click or a drag is settled by mouseDrag and
// mouseUp.
void MixLibraryBrowser::Rows::mouseDown (const juce::MouseEvent& e)
{
    pressedRow = (int) (e.position.y / rowHeight);
    dragging = false;
}

void MixLibraryBrowser::Rows::mouseDrag (const juce::MouseEvent& e)
{
    // Movement under 6 pixels still counts as a click, and a drag that has begun isn't started a
    // second time.
    if (dragging || juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) < 6)
        return;
    // The row that was pressed is dragged, even if the pointer has since moved over another one.
    const auto& listed = browser.filteredTracks();
    if (pressedRow < 0 || pressedRow >= (int) listed.size())
        return;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        // Makes mouseUp ignore the release, so a drop can't also add or preview the track. Without
        // a drag container this stays false and the release is handled as a click.
        dragging = true;
        const auto& track = *listed[(size_t) pressedRow];
        container->startDragging ("track:" + track.id, this, makeTrackDragImage (track), false);
    }
}

// Acts only if the button is released on the row where it was pressed. The horizontal position
// then picks preview or add, and elsewhere in the row nothing is triggered.
void MixLibraryBrowser::Rows::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
        return;
    const auto row = (int) (e.position.y / rowHeight);
    const auto& listed = browser.filteredTracks();
    if (row != pressedRow || row < 0 || row >= (int) listed.size())
        return;

    const auto& track = *listed[(size_t) row];
    const auto columns = columnsFor ((float) getWidth());
    if (columns.preview.contains (e.position.x))
        browser.controller.app.preview.toggle (track.id, juce::File (track.path));
    else if (columns.add.contains (e.position.x))
        browser.controller.addTracks ({ track.id });
    // Toggling may have changed what is playing, so the icons are brought up to date at once.
    browser.checkPreview();
}

juce::String MixLibraryBrowser::Rows::getTooltipAt (juce::Point<int> position)
{
    const auto columns = columnsFor ((float) getWidth());
    const auto x = (float) position.x;
    if (columns.add.contains (x))
        return "Add to the end of the mix";
    if (columns.preview.contains (x))
        return "Preview";
    const auto hint = juce::String ("Drag onto the timeline to add");
    const auto& listed = browser.filteredTracks();
    // Negative positions are sorted out first because integer division rounds towards zero: -5 /
    // 34 would give row 0.
    const int row = position.y >= 0 ? position.y / rowHeight : -1;
    if (row < 0 || row >= (int) listed.size() || !(columns.title.contains (x) || columns.artist.contains (x)))
        return hint;
    // Measured as paintRow draws them, each in its column.
    const auto& track = *listed[(size_t) row];
    const auto font = Theme::font (13.5f, 1);
    if (tunelark::showsWhole (track.title, font, columns.title.getLength()) &&
        tunelark::showsWhole (track.artist, font, columns.artist.getLength()))
        return hint;
    return track.title + (track.artist.isNotEmpty() ? "\n" + track.artist : juce::String()) + "\n" + hint;
}

void MixLibraryBrowser::Rows::paint (juce::Graphics& g)
{
    const auto& listed = browser.filteredTracks();
    // Only rows that touch the clip are drawn. For a clip from 100 to 200 these are rows 2 to 5,
    // as row 6 would start at 204.
    const auto clip = g.getClipBounds();
    const auto columns = columnsFor ((float) getWidth());

    // The mix's last track is what the match dots compare with.
    std::optional<std::pair<int, bool>> reference;
    // Without a last track, or with a key that camelotKey can't give, the reference stays empty
    // and no row gets a dot.
    if (const auto* last = lastTrackOf (browser.controller))
        if (const auto key = last->camelotKey())
            reference = std::make_pair (key->pitchClass, key->minor);

    // Collected once per paint so that each row only has to look up its own id.
    juce::StringArray inMix;
    if (const auto* mix = browser.controller.currentMix())
        for (const auto& entry : mix->entries)
            inMix.addIfNotAlreadyThere (entry.track);

    for (int row = juce::jmax (0, clip.getY() / rowHeight); row < (int) listed.size() && rowHeight * row < clip.getBottom(); ++row)
        paintRow (g, *listed[(size_t) row], row, columns, reference, inMix);
}

void MixLibraryBrowser::Rows::paintRow (juce::Graphics& g, const tunelark::Track& track, int row, const Columns& c,
                                        const std::optional<std::pair<int, bool>>& reference, const juce::StringArray& inMix)
{
    const auto W = (float) getWidth();
    const auto top = (float) (rowHeight * row);
    // The hover highlight replaces the stripe of odd rows, so the two tints never add up.
    if (row == hoverRow)
    {
        g.setColour (juce::Colour (0x0affffff));
        g.fillRoundedRectangle (4, top + 1, juce::jmax (W - 8, 0.0f), 32, 6);
    }
    else if (row % 2 == 1)
    {
        g.setColour (juce::Colour (0x04ffffff));
        g.fillRect (0.0f, top, W, (float) rowHeight);
    }

    // Preview button.
    const auto previewing = browser.previewPlaying && browser.previewTrackId == track.id;
    // Solid while this track plays, a little stronger under the pointer, fainter otherwise. The 40
    // is where the preview column ends in columnsFor: 14 + 26.
    const auto alpha = previewing ? 0xff : (row == hoverRow && mousePosition.x < 40 ? 0xb2 : 0x8c);
    g.setColour (Theme::info.withAlpha ((juce::uint8) alpha));
    g.fillEllipse (16, top + 6, 22, 22);
    Theme::drawIcon (g, previewing ? Theme::Icon::pause : Theme::Icon::play, { previewing ? 22.6f : 23.6f, top + 12.6f, 8.8f, 8.8f },
                     juce::Colour (0xb2000000), 1.6f);

    // The instance can be null, in which case the square is still drawn, with no artwork passed.
    if (auto* artwork = ArtworkCache::getInstance())
        drawArtwork (g, { 49, top + 4, 26, 26 }, artwork->forTrack (track.id));
    else
        drawArtwork (g, { 49, top + 4, 26, 26 }, {});

    const auto cell = [top] (juce::Range<float> r) { return juce::Rectangle<float> (r.getStart(), top, r.getLength(), (float) rowHeight); };
    const auto font = Theme::font (13.5f, 1);
    g.setFont (font);
    g.setColour (juce::Colours::white);
    tunelark::drawText (g, track.title, cell (c.title), juce::Justification::centredLeft, true);
    g.drawText (track.bpm.has_value() ? juce::String (*track.bpm, 1) : dash(), cell (c.tempo), juce::Justification::centred, true);
    g.drawText (track.key, cell (c.key), juce::Justification::centred, true);
    g.setColour (juce::Colour (0xd9f2f3f5));
    tunelark::drawText (g, track.artist, cell (c.artist), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xe6f2f3f5));
    g.drawText (tunelark::formatDuration (track.duration), cell (c.duration), juce::Justification::centred, true);

    // Match dot: a tick where the key mixes with the last track's, a ring where it doesn't.
    if (const auto key = track.camelotKey(); reference.has_value() && key.has_value())
    {
        const auto x = c.dot.getStart();
        if (tunelark::keysCompatible (reference->first, reference->second, key->pitchClass, key->minor))
        {
            g.setColour (Theme::success);
            g.fillEllipse (x + 1, top + 10, 14, 14);
            Theme::drawIcon (g, Theme::Icon::check, { x + 3.5f, top + 12.5f, 9, 9 }, Theme::panel, 2.0f);
        }
        else
        {
            g.setColour (Theme::textMuted);
            g.drawEllipse (x + 1.75f, top + 10.75f, 12.5f, 12.5f, 1.4f);
        }
    }

    // "Add", or "Again" for a track the mix already holds.
    const juce::Rectangle<float> button (c.add.getStart(), top + 5, c.add.getLength(), 24);
    // The row is tested too because mouseExit resets hoverRow but leaves the last mouse position
    // as it was.
    const auto over = row == hoverRow && button.contains (mousePosition);
    g.setGradientFill (juce::ColourGradient (over ? Theme::controlHover.brighter (0.1f) : Theme::controlHover, 0, button.getY(),
                                             Theme::control.darker (0.15f), 0, button.getBottom(), false));
    g.fillRoundedRectangle (button, 6);
    g.setColour (juce::Colour (over ? 0x29ffffff : 0x17ffffff));
    g.drawRoundedRectangle (button.getX() + 0.5f, button.getY() + 0.5f, juce::jmax (button.getWidth() - 1, 0.0f), 23, 6, 1);

    // Only the label and its strength change; a click adds the track in either case.
    const auto again = inMix.contains (track.id);
    const juce::String label = again ? "Again" : "Add";
    const auto labelFont = Theme::font (11.0f, 4);
    // The 16 is the 11-pixel icon plus the gap of 5 before the text, so both are centred as one. A
    // 24-pixel label gives 40, leaving 15 on each side of a 70-pixel button.
    const auto content = labelFont.getStringWidthFloat (label) + 16;
    const auto iconSide = juce::jmin (content, 11.0f);
    const auto left = button.getX() + (button.getWidth() - content) / 2;
    // The literal has no alpha byte and would be fully transparent; withAlpha is what makes it
    // visible.
    const auto colour = juce::Colour (0xf2f3f5).withAlpha ((juce::uint8) (again ? 0xb2 : 0xff));
    Theme::drawIcon (g, Theme::Icon::plus, { left, top + 11.5f, iconSide, iconSide }, colour, 2.2f);
    g.setColour (colour);
    g.setFont (labelFont);
    g.drawText (label,
                juce::Rectangle<float> (left + iconSide + 5, top + 6, juce::jmax (0.0f, button.getRight() - (left + iconSide + 5)), 22),
                juce::Justification::centredLeft, false);
}
