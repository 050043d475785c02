/*
 * Lists the library tracks that match the search and keeps track of the picked one and its stem.
 * Search edits and library changes lead to refilter, which rebuilds ids, restores the list's
 * selection and brings the stem buttons up to date. A click on a row goes through
 * selectedRowsChanged instead, which sets selectedId and tells the owner. Row numbers are indexes
 * into ids and change with every filter, so the pick is held as an id. While the picker is hidden,
 * library changes just mark the list stale.
 */
#include "sampler/pages/TrackPicker.h"

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <algorithm>

namespace samplerui
{
TrackPicker::TrackPicker (AppState& s) : state (s), stemChoice ({ "Full" }, Theme::red)
{
    search.boxed = true;
    addAndMakeVisible (search);
    search.onChange = [this] (const juce::String&) { refilter(); };

    list.setModel (this);
    list.setRowHeight (40);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    addAndMakeVisible (stemChoice);
    // The owner's callback is looked up when a stem is picked, so it can be set after
    // construction.
    stemChoice.onChange = [this] (int)
    {
        if (onChange)
            onChange();
    };

    state.library.addChangeListener (this);
    refilter();
}

TrackPicker::~TrackPicker()
{
    state.library.removeChangeListener (this);
    list.setModel (nullptr);
}

std::optional<tunelark::StemKind> TrackPicker::pickedStem() const
{
    // Button 0 is "Full", so button k stands for stems[k - 1].
    const int k = stemChoice.selected;
    if (k >= 1 && k <= (int) stems.size())
        return stems[(size_t) k - 1];
    return std::nullopt;
}

bool TrackPicker::hiddenNow() const
{
    // isVisible tells about one component's own flag, so the parents must be asked too: a picker
    // on a hidden page is still flagged visible itself.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return true;
    return false;
}

void TrackPicker::refilter()
{
    listStale = false;
    // Title and artist are searched as one text, so "blue kay" finds the title "Blue" by the
    // artist "Kay". An empty query matches every track.
    const auto query = search.editor.getText().trim().toLowerCase();
    ids.clear();
    for (const auto& track : state.library.tracks)
        if (query.isEmpty() || (track.title + " " + track.artist).toLowerCase().contains (query))
            ids.push_back (track.id);
    // Filtering never changes the pick: the list's own selection follows
    // the picked track's new row (or none) without telling anyone.
    const juce::ScopedValueSetter<bool> quiet (filtering, true);
    list.updateContent();
    const auto row = std::find (ids.begin(), ids.end(), selectedId);
    // A picked track that the search leaves out keeps its place in selectedId with no row marked,
    // and is marked again once the search lets it back in.
    if (selectedId.isNotEmpty() && row != ids.end())
        list.selectRow ((int) (row - ids.begin()), true, true);
    else
        list.deselectAllRows();
    list.repaint();
    // Needed even though the pick is unchanged: the library change behind this call may have
    // removed the track or altered its stems.
    updateStems();
    // An empty list keeps its whole room for what it says instead.
    resized();
    repaint();
}

juce::String TrackPicker::stemCaption (std::optional<tunelark::StemKind> stem)
{
    // Indexed by StemKind's numeric value, as is the table in stemColour, so both must follow the
    // order of the enum.
    static const char* const captions[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    if (!stem.has_value())
        return "Full";
    const int k = (int) *stem;
    return k >= 0 && k < 6 ? captions[k] : "Other";
}

juce::String TrackPicker::stemTooltip (std::optional<tunelark::StemKind> stem)
{
    if (!stem.has_value())
        return "Use the whole track";
    return "Use only the " + tunelark::stemName (*stem) + " stem";
}

juce::Colour TrackPicker::stemColour (std::optional<tunelark::StemKind> stem)
{
    static const juce::uint32 colours[] = { 0xFFFFD14C, 0xFF8CC9F2, 0xFFFF6138, 0xFF7DE678, 0xFFF578C7, 0xFFA88FFF };
    if (!stem.has_value())
        return Theme::textDim;
    return juce::Colour (colours[juce::jlimit (0, 5, (int) *stem)]);
}

void TrackPicker::updateStems()
{
    std::vector<tunelark::StemKind> now;
    if (selectedId.isNotEmpty() && state.library.findTrack (selectedId) != nullptr)
        now = tunelark::availableStemKinds (selectedId);
    // Leaving early keeps the chosen stem through searches and library changes, and also when the
    // pick moves to a track with the same stems. The extra button is "Full".
    if (now == stems && stemChoice.buttons.size() == (int) stems.size() + 1)
        return;

    stems = now;
    removeChildComponent (&stemChoice);
    for (auto* b : stemChoice.buttons)
        stemChoice.removeChildComponent (b);
    stemChoice.buttons.clear();
    for (int i = 0; i <= (int) stems.size(); ++i)
    {
        const auto stem = i == 0 ? std::nullopt : std::optional<tunelark::StemKind> (stems[(size_t) i - 1]);
        auto* b = stemChoice.buttons.add (new Toggle (stemCaption (stem), stemColour (stem)));
        b->setTooltip (stemTooltip (stem));
        stemChoice.addAndMakeVisible (b);
        // i is captured by value, as each button must remember its own index. The onChange called
        // here is the one set in the constructor, which passes the news on to the picker's owner.
        b->onClick = [this, i]
        {
            stemChoice.setSelected (i);
            if (stemChoice.onChange)
                stemChoice.onChange (i);
        };
    }
    // An old index could now mean another stem: with vocals and drums, button 1 is vocals, but
    // with drums alone it is drums. So a new set starts at "Full".
    stemChoice.setSelected (0);
    addAndMakeVisible (stemChoice);
    stemChoice.resized();
}

int TrackPicker::getNumRows()
{
    return (int) ids.size();
}

juce::String TrackPicker::getTooltipForRow (int row)
{
    if (row < 0 || row >= (int) ids.size())
        return {};
    const auto* track = state.library.findTrack (ids[(size_t) row]);
    if (track == nullptr)
        return {};
    // The title's and the artist's room as paintListBoxItem gives them.
    const float h = std::max ((float) std::max (0, list.getVisibleRowWidth() - 4) - 20, 0.0f);
    // Must match the widths in paintListBoxItem, or tooltips would appear for the wrong rows. A
    // row 300 wide leaves 300 - 4 - 20 - 62 = 214 for the title.
    const float room = h - std::min (h, 62.0f);
    const bool oneLine = list.getRowHeight() < 40;
    const bool cut = !tunelark::showsWhole (track->title, Theme::font (13.0f, 2), room) ||
                     (!oneLine && !tunelark::showsWhole (track->artist, Theme::font (11.0f, 0), room));
    // A one-line row never shows the artist, so a track with one gets the tooltip even when its
    // title fits.
    if (!cut && !(oneLine && track->artist.isNotEmpty()))
        return {};
    return track->title + (track->artist.isNotEmpty() ? "\n" + track->artist : juce::String());
}

void TrackPicker::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) ids.size())
        return;
    const auto* track = state.library.findTrack (ids[(size_t) row]);
    if (track == nullptr)
        return;

    // d and e are the row's box inside its margins, gw the column for tempo and key, and t what is
    // left for the title. The max and min calls keep widths from going negative in a very narrow
    // row.
    const float d = (float) std::max (0, width - 4);
    const float e = (float) std::max (0, height - 2);
    const float h = std::max (d - 20, 0.0f);
    const float gw = std::min (h, 62.0f);
    const float f = std::max (e - 8, 0.0f);
    const float t = h - gw;

    if (selected)
    {
        g.setColour (Theme::red.withAlpha ((juce::uint8) 0x38));
        g.fillRoundedRectangle (2, 1, d, e, 6.0f);
        g.setColour (Theme::red);
        g.fillRoundedRectangle (2, 1, 3, e, 1.5f);
    }

    // A row of one line: the title and the tempo.
    if (height < 40)
    {
        g.setColour (Theme::text);
        g.setFont (Theme::font (13.0f, 2));
        tunelark::drawText (g, track->title, juce::Rectangle<float> (12, 1, t, e), juce::Justification::centredLeft, true);
        g.setColour (Theme::textDim);
        g.setFont (Theme::monoFont (11.0f, 3));
        g.drawText (track->bpm.has_value() ? juce::String (*track->bpm, 1) : juce::String ("--"), juce::Rectangle<float> (12 + t, 1, gw, e),
                    juce::Justification::centredRight, true);
        if (!tunelark::availableStemKinds (track->id).empty())
        {
            g.setColour (Theme::deckB);
            // Marks a track that has stems. In a row 300 wide the dot is centred on x = 226, where
            // the title's room ends and the tempo column begins.
            g.fillEllipse (d - 72.5f, e / 2 - 1.5f, 5, 5);
        }
        return;
    }

    g.setColour (Theme::text);
    g.setFont (Theme::font (13.0f, 2));
    // The two lines share f as 55 to 45 percent. A row 40 high has f = 30: 16.5 for the title and
    // 13.5 for the artist.
    tunelark::drawText (g, track->title, juce::Rectangle<float> (12, 5, t, 0.55f * f), juce::Justification::bottomLeft, true);
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (11.0f, 0));
    tunelark::drawText (g, track->artist, juce::Rectangle<float> (12, 5 + 0.55f * f, t, 0.45f * f), juce::Justification::topLeft, true);

    g.setColour (Theme::textDim);
    g.setFont (Theme::monoFont (11.0f, 3));
    const auto tempo = track->bpm.has_value() ? juce::String (*track->bpm, 1) : juce::String ("--");
    g.drawText (tempo, juce::Rectangle<float> (12 + t, 5, gw, 0.55f * f), juce::Justification::bottomRight, true);
    g.drawText (track->key, juce::Rectangle<float> (12 + t, 5 + 0.55f * f, gw, 0.45f * f), juce::Justification::topRight, true);

    if (!tunelark::availableStemKinds (track->id).empty())
    {
        g.setColour (Theme::deckB);
        g.fillEllipse (d - 72.5f, e / 2 - 1.5f, 5, 5);
    }
}

void TrackPicker::selectedRowsChanged (int lastRowSelected)
{
    // refilter moves the selection itself. Without this check, its deselectAllRows would clear
    // selectedId and the owner would hear of a change nobody made.
    if (filtering)
        return;
    selectedId = lastRowSelected >= 0 && lastRowSelected < (int) ids.size() ? ids[(size_t) lastRowSelected] : juce::String();
    updateStems();
    if (onChange)
        onChange();
}

juce::var TrackPicker::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};
    const int row = rows[0];
    if (row < 0 || row >= (int) ids.size())
        return {};
    const auto& id = ids[(size_t) row];
    // The stem choice belongs to the picked track, so a drag of another row carries the whole
    // track.
    return trackDragText (id, id == selectedId ? pickedStem() : std::nullopt);
}

juce::String TrackPicker::emptyMessage() const
{
    if (!ids.empty())
        return {};
    // Tells an empty library apart from a search without matches.
    return state.library.tracks.empty() ? "Import music into your library first." : "No tracks match.";
}

void TrackPicker::paint (juce::Graphics& g)
{
    const auto text = emptyMessage();
    if (text.isEmpty())
        return;
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (12.0f, 0));
    g.drawFittedText (text, list.getBounds().reduced (10), juce::Justification::centredTop, 3);
}

void TrackPicker::resized()
{
    const int w = getWidth(), h = getHeight();
    // A picker too low for two rows of two lines tightens its search field,
    // gaps and stem choice, and lists the tracks a line each.
    const bool low = h < lowHeight;
    const bool lower = h < twoLinesHeight;
    // Each size is capped by the height still left, so nothing goes negative in a tiny picker.
    const int s = std::min (h, lower ? 24 : low ? 28 : 34);
    search.setBounds (0, 0, w, s);
    const int g1 = std::min (h - s, lower ? 3 : low ? 4 : 6);
    const int c = std::min (h - s - g1, lower ? 22 : low ? 26 : 30);
    stemChoice.setBounds (0, h - c, w, c);
    const int r = h - s - g1 - c;
    const int room = r - std::min (r, lower ? 2 : low ? 4 : 6);
    // The row height depends on the room left, not on low itself. At a height of 150 the tightened
    // layout leaves 88, enough for two rows of 40; at 120 it leaves 58, so rows drop to 24 and the
    // list is 48 high.
    const int rowHeight = room < 2 * 40 ? lineRowHeight : 40;
    if (list.getRowHeight() != rowHeight)
        list.setRowHeight (rowHeight);
    // The list ends at a row's end, so that no row shows cut at the bottom.
    const int whole = room - room % rowHeight;
    list.setBounds (0, s + g1, w, whole > 0 && !ids.empty() ? whole : room);
}

void TrackPicker::visibilityChanged()
{
    // Refilters whether stale or not when the picker's own flag turns visible. A parent being
    // shown is handled by shownWatcher, which refilters just when listStale is set.
    if (!hiddenNow())
        refilter();
}

void TrackPicker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (hiddenNow())
        listStale = true;
    else
        refilter();
}
} // namespace samplerui
