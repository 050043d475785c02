/*
 * Draws the sidebar and answers the mouse from one list of rows, which rows() builds afresh from
 * the AppState and the current size on each call. Hit tests, tooltips, clicks, drops and painting
 * address a row by its index in that list, so an index kept between calls, such as hoverIndex or
 * dropTarget, may be out of date and is checked against the list's size before it is used to look
 * up a row. A click writes the selection into the AppState and then tells the screen and the
 * library's listeners. Dragged tracks move the drop target as they pass, and the drop adds them to
 * a mix or starts a new one.
 */
#include "libraryui/LibrarySidebar.h"

#include "app/AppState.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// A drag of tracks is described by this prefix and the ids with commas between them, as in
// "track:a1,b2". Drags without it are ignored.
const juce::String trackPrefix{ "track:" };

// Shortest general form, up to 6 significant digits: 120, 122.5.
juce::String shortNumber (double v)
{
    // The longest result, such as -1.23457e-308, fits well within 32 characters. Large values
    // change form: 1000000 gives 1e+06.
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", v);
    return text;
}
} // namespace

LibrarySidebar::LibrarySidebar (AppState& s) : state (s)
{
    setComponentID ("LibrarySidebar");
    newMixButton.iconKind = Theme::Icon::plus;
    newMixButton.colour = juce::Colour (0xffc4c7cd);
    newMixButton.setTooltip ("New mix");
    newMixButton.onClick = [this]
    {
        if (onNewMix)
            onNewMix();
    };
    addAndMakeVisible (newMixButton);

    // Matching a large library against every crate takes a while: it is done
    // while the rest of the window is made, ready for the first paint.
    crateCounter.prepare (state.smartCrates, state.library.tracks);
}

// Fixed rows come first and mixes last; paint relies on that order when it places the new-mix box
// below the last row. Rows are 32 high and 36 apart. With two smart crates, these sit at 114 and
// 150, the "New smart crate" row at 186 (ending at 210) and the first mix at 186 + 67 = 253.
std::vector<LibrarySidebar::Row> LibrarySidebar::rows() const
{
    const int W = getWidth(), H = getHeight();
    const int x = 14, w = W - 28;
    std::vector<Row> out;
    out.push_back ({ { x, 36, w, 32 }, allTracks, {} });
    out.push_back ({ { x, 78, w, 32 }, findMusic, {} });
    int y = 114;
    for (const auto& crate : state.smartCrates)
    {
        out.push_back ({ { x, y, w, 32 }, smartCrate, crate.id });
        y += 36;
    }
    out.push_back ({ { x, y, w, 24 }, newSmartCrate, {} });
    y += 67;
    for (const auto& m : state.library.mixes)
    {
        // Mixes stop where the status area at the foot begins, and the rest get no row. At a
        // height of 400 the limit is 360, so mixes starting at 253 fit at 253, 289 and 325 but not
        // at 361. Crates are not cut off this way.
        if (y + 32 > H - 40)
            break;
        out.push_back ({ { x, y, w, 32 }, mix, m.id });
        y += 36;
    }
    return out;
}

// Mix rows are left out, so the heading stays put however many mixes there are. With two crates
// the lowest fixed row ends at 210, which gives 220; the first mix row then starts 33 below.
int LibrarySidebar::mixesTop() const
{
    int bottom = 0;
    for (const auto& row : rows())
        if (row.kind != mix)
            bottom = juce::jmax (bottom, row.bounds.getBottom());
    return 10 + bottom;
}

int LibrarySidebar::rowAt (juce::Point<int> p) const
{
    const auto list = rows();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].bounds.contains (p))
            return (int) i;
    return -1;
}

// Gives a row index for a mix, -2 for a new mix and -1 for no target. Mix rows are 4 apart, so
// growing each by 2 above and below closes the gaps: rows at 253 and 289 reach 251 to 287 and 287
// to 323. Mixes are tried first, because the new-mix area spans their part of the panel too.
int LibrarySidebar::dropTargetAt (juce::Point<int> p) const
{
    const auto list = rows();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].kind == mix && list[i].bounds.expanded (0, 2).contains (p))
            return (int) i;
    if (p.y >= 120 && p.y < getHeight() - 40)
        return -2;
    return -1;
}

// A number of 0 or an empty text means that rule is not set and adds nothing. A range of 120 to
// 122.5 with key 8a reads "120-122.5 BPM, fits 8A"; a lower limit alone reads "120+ BPM".
juce::String LibrarySidebar::ruleSummary (const SmartCrate& c)
{
    juce::StringArray parts;
    if (c.bpmMin > 0 && c.bpmMax > 0)
        parts.add (shortNumber (c.bpmMin) + "-" + shortNumber (c.bpmMax) + " BPM");
    else if (c.bpmMin > 0)
        parts.add (shortNumber (c.bpmMin) + "+ BPM");
    else if (c.bpmMax > 0)
        parts.add ("up to " + shortNumber (c.bpmMax) + " BPM");
    if (c.key.isNotEmpty())
        parts.add ("fits " + c.key.toUpperCase());
    if (c.genre.isNotEmpty())
        parts.add (c.genre);
    if (c.text.isNotEmpty())
        parts.add ("\"" + c.text + "\"");
    if (c.addedDays > 0)
        parts.add ("last " + juce::String (c.addedDays) + " days");
    if (c.stems == 1)
        parts.add ("stems ready");
    else if (c.stems == 2)
        parts.add ("not split");
    if (c.vocals == 1)
        parts.add ("vocals");
    else if (c.vocals == 2)
        parts.add ("instrumental");
    return parts.isEmpty() ? juce::String ("every track") : parts.joinIntoString (", ");
}

juce::String LibrarySidebar::tooltipFor (int rowIndex) const
{
    const auto list = rows();
    // rowAt gives -1 between rows, so that index is expected here and means no tooltip.
    if (rowIndex < 0 || rowIndex >= (int) list.size())
        return {};
    const auto& row = list[(size_t) rowIndex];
    switch (row.kind)
    {
        case findMusic:
            return "Search the Brindlemix Store, the Internet Archive, Jamendo, Apple Music, Deezer, BBC Sound Effects and Free Music "
                   "Archive";
        case newSmartCrate: return "A saved filter: tempo range, key, genre, words, recently added, stems or vocals. It fills itself.";
        case smartCrate:
            for (const auto& crate : state.smartCrates)
                if (crate.id == row.id)
                    return ruleSummary (crate) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 right-click to edit"));
            return {};
        case allTracks:
        case mix: break;
    }
    return {};
}

juce::String LibrarySidebar::analysisText (int running)
{
    if (running <= 0)
        return "Idle";
    return "Analysing " + juce::String (running) + " track" + (running == 1 ? "" : "s") +
           juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

// The number of tracks appears unless it is 1, as in "Splitting stems (3 tracks)", and the
// percentage follows.
juce::String LibrarySidebar::stemText (int w, int p)
{
    juce::String text ("Splitting stems");
    if (w != 1)
        text << " (" << w << " tracks)";
    return text + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6 ")) + juce::String (p) + "%";
}

std::optional<juce::String> LibrarySidebar::stemStatus() const
{
    const auto queue = state.stems.queueState();
    // The track being split is counted on top of the waiting ones: 2 waiting and 1 current make 3.
    // The percentage is the current track's alone, held within 0 to 100, so a progress of 0.426
    // shows 43; it stays 0 while no track is current or the library doesn't hold it.
    const int w = queue.waiting + (queue.current.isNotEmpty() ? 1 : 0);
    if (w <= 0)
        return std::nullopt;
    int p = 0;
    if (queue.current.isNotEmpty())
        if (const auto* track = state.library.findTrack (queue.current))
            p = juce::roundToInt (juce::jlimit (0.0, 1.0, track->stemProgress) * 100.0);
    return stemText (w, p);
}

bool LibrarySidebar::isSelected (const Row& row) const
{
    switch (row.kind)
    {
        // An empty selection stands for all tracks. The find-music flag outranks the selection, so
        // no other row is marked while that view shows. Mixes are never marked, since a click
        // opens them instead.
        case allTracks: return !state.findMusicSelected && state.librarySelection.isEmpty();
        case findMusic: return state.findMusicSelected;
        case smartCrate: return !state.findMusicSelected && row.id == state.librarySelection;
        case mix:
        case newSmartCrate: break;
    }
    return false;
}

void LibrarySidebar::clickRow (int rowIndex, bool rightButton)
{
    const auto list = rows();
    if (rowIndex < 0 || rowIndex >= (int) list.size())
        return;
    const auto row = list[(size_t) rowIndex];
    if (row.kind == mix)
    {
        state.openMix (row.id);
        return;
    }
    if (row.kind == newSmartCrate)
    {
        state.editSmartCrate ({});
        return;
    }
    if (row.kind == smartCrate && rightButton)
    {
        juce::PopupMenu menu;
        menu.addItem (1, juce::String (juce::CharPointer_UTF8 ("Edit rules\xe2\x80\xa6")));
        menu.addItem (2, "Delete smart crate");
        // The menu answers later, when the sidebar may be gone, so the callback holds it weakly
        // and carries its own copy of the crate id. Dismissing the menu gives 0, which does
        // nothing.
        juce::WeakReference<LibrarySidebar> weak (this);
        const auto id = row.id;
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                            [weak, id] (int chosen)
                            {
                                auto* sidebar = weak.get();
                                if (sidebar == nullptr)
                                    return;
                                if (chosen == 1)
                                    sidebar->state.editSmartCrate (id);
                                else if (chosen == 2)
                                    sidebar->deleteSmartCrate (id);
                            });
        return;
    }

    // Any row but a crate clears the selection. It is written before the calls below, so the
    // screen and the library's listeners read the new one. Passing false for the other rows also
    // brings the track table back from the find-music view.
    state.librarySelection = row.kind == smartCrate ? row.id : juce::String();
    if (onShowFindMusic)
        onShowFindMusic (row.kind == findMusic);
    state.library.sendChangeMessage();
    resized();
    repaint();
}

void LibrarySidebar::deleteSmartCrate (const juce::String& id)
{
    auto& crates = state.smartCrates;
    // The id must not refer to a crate inside this list, because remove_if moves the crates while
    // it is still comparing. The menu's callback passes its own copy.
    crates.erase (std::remove_if (crates.begin(), crates.end(), [&id] (const SmartCrate& c) { return c.id == id; }), crates.end());
    if (state.librarySelection == id)
        state.librarySelection.clear();
    state.saveSmartCrates();
    repaint();
}

void LibrarySidebar::dropTracks (const juce::String& description, juce::Point<int> p)
{
    const int target = dropTargetAt (p);
    // The highlight is cleared before the checks, so a drop that adds nothing doesn't leave it
    // behind.
    setDropTarget (-1);
    if (!description.startsWith (trackPrefix))
        return;
    juce::StringArray ids;
    ids.addTokens (description.fromFirstOccurrenceOf (trackPrefix, false, false), ",", {});
    // Doubled or trailing commas give empty ids, which are dropped here; a bare prefix leaves none
    // and ends the drop.
    ids.removeEmptyStrings();
    if (ids.isEmpty())
        return;
    if (target >= 0)
    {
        const auto list = rows();
        if (target < (int) list.size() && list[(size_t) target].kind == mix)
            state.library.addToMix (list[(size_t) target].id, ids);
    }
    else if (target == -2 && onNewMixFromTracks)
        onNewMixFromTracks (ids);
}

void LibrarySidebar::setDropTarget (int target)
{
    // Drag moves come in a stream, so the sidebar repaints only when the target changes.
    if (target == dropTarget)
        return;
    dropTarget = target;
    repaint();
}

bool LibrarySidebar::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith (trackPrefix);
}

void LibrarySidebar::itemDragEnter (const SourceDetails& details)
{
    setDropTarget (dropTargetAt (details.localPosition));
}
void LibrarySidebar::itemDragMove (const SourceDetails& details)
{
    setDropTarget (dropTargetAt (details.localPosition));
}
void LibrarySidebar::itemDragExit (const SourceDetails&)
{
    setDropTarget (-1);
}
void LibrarySidebar::itemDropped (const SourceDetails& details)
{
    dropTracks (details.description.toString(), details.localPosition);
}

void LibrarySidebar::resized()
{
    // The button's right edge lies 14 from the panel's, in line with the rows, and its middle is
    // level with the "Mixes" caption. Its place depends on the number of crates, so this must run
    // again when that changes, even if the sidebar's size doesn't.
    newMixButton.setBounds (getWidth() - 34, mixesTop() + 7, 20, 20);
}

void LibrarySidebar::mouseMove (const juce::MouseEvent& e)
{
    const int index = rowAt (e.getPosition());
    // Cursor, tooltip and repaint are needed only when the pointer reaches another row, not on
    // every move within one.
    if (index == hoverIndex)
        return;
    hoverIndex = index;
    setMouseCursor (index >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setTooltip (tooltipFor (index));
    repaint();
}

void LibrarySidebar::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

void LibrarySidebar::mouseUp (const juce::MouseEvent& e)
{
    // The row under the pointer at release is the one that acts, wherever the button went down.
    clickRow (rowAt (e.getPosition()), e.mods.isPopupMenu());
}

void LibrarySidebar::drawRow (juce::Graphics& g, juce::Rectangle<float> bounds, int iconKind, const juce::String& label, int count,
                              bool selected, bool hovered) const
{
    juce::Colour text (0xffc4c7cd);
    if (selected)
    {
        g.setColour (juce::Colour (0xff25272b));
        g.fillRoundedRectangle (bounds, 7.0f);
        text = juce::Colours::white;
    }
    else if (hovered)
    {
        g.setColour (juce::Colour (0x0affffff));
        g.fillRoundedRectangle (bounds, 7.0f);
    }

    // A sidebar 240 wide has rows of 212, or 196 inside the padding: 18 for the icon, 8 of gap, 30
    // for the count and 140 for the label.
    auto content = bounds.reduced (8.0f, 0.0f);
    const auto iconColumn = content.removeFromLeft (juce::jmin (18.0f, content.getWidth()));
    Theme::drawIcon (g, iconKind, juce::Rectangle<float> (16.0f, 16.0f).withCentre (iconColumn.getCentre()), text, 1.5f);
    content.removeFromLeft (juce::jmin (8.0f, content.getWidth()));
    const auto countColumn = content.removeFromRight (juce::jmin (30.0f, content.getWidth()));
    g.setColour (juce::Colour (0xff8a8e96));
    g.setFont (Theme::font (11.5f));
    g.drawText (juce::String (count), countColumn, juce::Justification::centredRight, true);
    g.setColour (text);
    g.setFont (Theme::font (15.0f));
    g.drawText (label, content, juce::Justification::centredLeft, true);
}

void LibrarySidebar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    Theme::setPanelRadius (*this, 22.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 22.0f);
    Theme::drawCaption (g, "Library", { 14.0f, 14.0f, 150.0f, 12.0f }, juce::Justification::centredLeft, juce::Colour (0xffc4c7cd), 9.0f);

    const auto& tracks = state.library.tracks;
    const auto list = rows();
    // Counted on every paint, so a crate never shows a stale number; only
    // what changed since the last paint is matched again.
    const auto crateCounts = crateCounter.count (state.smartCrates, tracks);
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& row = list[i];
        const bool hovered = (int) i == hoverIndex;
        const auto bounds = row.bounds.toFloat();
        switch (row.kind)
        {
            case allTracks:
                drawRow (g, bounds, Theme::Icon::libraryTab, "All tracks", (int) tracks.size(), isSelected (row), hovered);
                break;
            case findMusic:
            {
                int licensed = 0;
                for (const auto& t : tracks)
                    if (t.license.isNotEmpty())
                        ++licensed;
                drawRow (g, bounds, Theme::Icon::globe, "Find music", licensed, isSelected (row), hovered);
                break;
            }
            case smartCrate:
                // A row carries only the crate's id, and the counts are in the order of
                // state.smartCrates, so the crate's position there has to be found first.
                for (size_t c = 0; c < state.smartCrates.size(); ++c)
                    if (const auto& crate = state.smartCrates[c]; crate.id == row.id)
                    {
                        drawRow (g, bounds, Theme::Icon::magicWand, crate.name, crateCounts[c], isSelected (row), hovered);
                        break;
                    }
                break;
            case mix:
                for (const auto& m : state.library.mixes)
                    if (m.id == row.id)
                    {
                        drawRow (g, bounds, Theme::Icon::playlist, m.name, (int) m.entries.size(), false, hovered);
                        break;
                    }
                break;
            case newSmartCrate:
                g.setColour (juce::Colour (hovered ? 0xffc4c7cd : 0xff8a8e96));
                g.setFont (Theme::font (12.5f));
                g.drawText (juce::String (juce::CharPointer_UTF8 ("+ New smart crate\xe2\x80\xa6")), bounds.withTrimmedLeft (10.0f),
                            juce::Justification::centredLeft, true);
                break;
        }
    }

    const juce::Colour blue (0xff2f7cf6);
    // The list may have grown shorter since the target was set, so the index is checked again.
    if (dropTarget >= 0 && dropTarget < (int) list.size())
    {
        const auto r = list[(size_t) dropTarget].bounds.toFloat();
        g.setColour (juce::Colour (0x402f7cf6));
        g.fillRoundedRectangle (r, 7.0f);
        g.setColour (blue);
        // Moving the outline in by half its 1.5 stroke keeps it within the row's bounds.
        g.drawRoundedRectangle (r.getX() + 0.75f, r.getY() + 0.75f, juce::jmax (r.getWidth() - 1.5f, 0.0f),
                                juce::jmax (r.getHeight() - 1.5f, 0.0f), 7.0f, 1.5f);
    }
    else if (dropTarget == -2 && !list.empty())
    {
        const float y0 = (float) list.back().bounds.getBottom() + 4.0f;
        juce::Path box;
        box.addRoundedRectangle (14.75f, y0 + 0.75f, juce::jmax ((float) W - 29.5f, 0.0f), 30.5f, 7.0f);
        juce::Path dashed;
        const float dashes[] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.5f).createDashedStroke (dashed, box, dashes, 2);
        g.setColour (blue);
        g.fillPath (dashed);
        g.setFont (Theme::font (13.5f));
        g.drawText ("New mix from these tracks", juce::Rectangle<float> (24.0f, y0, juce::jmax ((float) W - 48.0f, 0.0f), 32.0f),
                    juce::Justification::centredLeft, true);
    }

    const int m = mixesTop();
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (14, m, W - 28, 1);
    Theme::drawCaption (g, "Mixes", { 14.0f, (float) m + 11.0f, 150.0f, 12.0f }, juce::Justification::centredLeft,
                        juce::Colour (0xffc4c7cd), 9.0f);
    if (state.library.mixes.empty())
    {
        g.setColour (juce::Colour (0xff8a8e96));
        g.setFont (Theme::font (12.0f));
        // This text takes the place of the first mix row, 33 below the heading's line.
        g.drawText ("No mixes yet", juce::Rectangle<int> (22, m + 33, W - 28, 32), juce::Justification::centredLeft, true);
    }

    const float b = (float) H - 32.0f;
    const int running = state.library.analysesRunning;
    const juce::Colour amber (0xfffaa63d);
    if (running > 0)
    {
        g.setColour (juce::Colour (0x59faa63d));
        // The halo of 12 and the dot of 6 share one centre; when idle, only a dimmer dot is drawn.
        g.fillEllipse (12.0f, b + 3.0f, 12.0f, 12.0f);
        g.setColour (amber);
    }
    else
        g.setColour (juce::Colour (0x33faa63d));
    g.fillEllipse (15.0f, b + 6.0f, 6.0f, 6.0f);
    g.setColour (juce::Colour (0xffc4c7cd));
    g.setFont (Theme::font (12.0f));
    g.drawText (analysisText (running), juce::Rectangle<float> (30.0f, b, (float) juce::jmax (W - 44, 0), 18.0f),
                juce::Justification::centredLeft, true);

    // The stem line sits 22 above the analysis line and uses the font set for it. With an empty
    // queue there is no value, and nothing is drawn.
    if (const auto stems = stemStatus())
    {
        g.setColour (juce::Colour (0x59faa63d));
        g.fillEllipse (12.0f, b - 19.0f, 12.0f, 12.0f);
        g.setColour (amber);
        g.fillEllipse (15.0f, b - 16.0f, 6.0f, 6.0f);
        g.setColour (juce::Colour (0xffc4c7cd));
        g.drawText (*stems, juce::Rectangle<float> (30.0f, b - 22.0f, (float) juce::jmax (W - 44, 0), 18.0f),
                    juce::Justification::centredLeft, true);
    }
}
