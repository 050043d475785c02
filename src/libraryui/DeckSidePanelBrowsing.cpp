// What the side panel lists and in which order: the sources of each tab, the
// library list's search and sort, the filter chips and their menus, the mix
// chooser and the mix tracklist's rows.

#include "libraryui/DeckSidePanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "library/Library.h"
#include "ui/Theme.h"

#include <algorithm>
#include <map>
#include <utility>

namespace
{
// Three-way comparison for numbers: -1, 0 or 1, so that fractional differences such as 0.4 between
// two tempos aren't lost by a cast to int.
int sign (double a, double b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// Position on the Camelot wheel, minor before major; 1000 for no key.
int keyPosition (const tunelark::Track& t)
{
    // A minor key takes the number of its relative major, three semitones up. Pitch class 0 major
    // gives (0 + 7) % 12 = 7, so 7 * 2 + 1 + 2 = 17, wheel number 8 doubled plus one for major.
    // Pitch class 9 minor maps to major 0 and gives 16, right before it. Real keys span 2 to 25,
    // so 1000 sorts after them.
    const auto key = t.camelotKey();
    if (!key.has_value())
        return 1000;
    const int major = key->minor ? (key->pitchClass + 3) % 12 : key->pitchClass;
    return ((7 * major % 12 + 7) % 12) * 2 + (key->minor ? 0 : 1) + 2;
}
} // namespace

//==============================================================================
void DeckSidePanel::rebuildSources()
{
    using Entry = SourceList::Entry;
    std::vector<Entry> entries;
    const auto& library = decks.appState.library;
    const auto addMixes = [&]
    {
        for (const auto& mix : library.mixes)
            entries.push_back ({ Theme::Icon::playlist, mix.name, "mix:" + mix.id, (int) mix.entries.size(), false });
    };

    // Tabs 0 and 4 share one layout and differ in the first entry's label and count: tab 4 counts
    // only ratings of 4 and up. The crate counts below run over the whole library in both tabs.
    if (tab == 0 || tab == 4)
    {
        int count = 0;
        for (const auto& t : library.tracks)
            count += tab == 0 || t.rating >= 4;
        entries.push_back ({ Theme::Icon::libraryTab, tab == 0 ? "All Tracks" : "All favorites", "all", count, false });
        const auto& crates = decks.appState.smartCrates;
        if (!crates.empty())
        {
            entries.push_back ({ Theme::Icon::magicWand, "Smart crates", {}, -1, true });
            for (const auto& crate : crates)
            {
                int matching = 0;
                for (const auto& t : library.tracks)
                    matching += crate.matches (t);
                entries.push_back ({ Theme::Icon::magicWand, crate.name, "crate:" + crate.id, matching, false });
            }
        }
        if (!library.mixes.empty())
        {
            entries.push_back ({ Theme::Icon::playlist, "Mixes", {}, -1, true });
            addMixes();
        }
    }
    else if (tab == 1)
    {
        addMixes();
    }
    else if (tab == 2 || tab == 3)
    {
        const bool artists = tab == 2;
        const int icon = artists ? Theme::Icon::person : Theme::Icon::knob;
        entries.push_back ({ icon, artists ? "All artists" : "All genres", "all", (int) library.tracks.size(), false });
        // Names are trimmed before counting, so " House" and "House" share one entry. Tracks with
        // a blank name get no entry of their own and are counted only in the "All" entry.
        std::map<juce::String, int> counts;
        for (const auto& t : library.tracks)
            if (const auto name = (artists ? t.artist : t.genre).trim(); name.isNotEmpty())
                ++counts[name];
        std::vector<std::pair<juce::String, int>> names (counts.begin(), counts.end());
        // The map orders its names by plain string comparison; this puts them in natural order,
        // with "Track 2" before "Track 10". Being stable, it keeps the map's order for names that
        // compare equal, such as two that differ only in case.
        std::stable_sort (names.begin(), names.end(), [] (const auto& a, const auto& b) { return a.first.compareNatural (b.first) < 0; });
        for (const auto& [name, count] : names)
            entries.push_back ({ icon, name, (artists ? "artist:" : "genre:") + name, count, false });
    }
    else
    {
        entries.push_back ({ Theme::Icon::libraryTab, "Any", "vocals:0", -1, false });
        entries.push_back ({ Theme::Icon::person, "With vocals", "vocals:1", -1, false });
        entries.push_back ({ Theme::Icon::mixEditorTab, "Instrumental", "vocals:2", -1, false });
    }

    // Tabs 1 and 5 keep their choice in chosenMixId and vocalsChoice, so source is neither read
    // nor overwritten for them and still holds the other tabs' choice.
    const auto wanted = tab == 5 ? "vocals:" + juce::String (vocalsChoice.selected) : tab == 1 ? "mix:" + chosenMixId : source;
    const bool present = std::any_of (entries.begin(), entries.end(), [&] (const Entry& e) { return !e.isHeader && e.id == wanted; });
    juce::String selected = wanted;
    // The wanted entry can be gone, for example after its crate or mix was deleted or when the tab
    // changed. The first entry then takes over; in the tabs that write source it is "all", never a
    // header. An empty mix tab selects nothing.
    if (!present)
    {
        selected = entries.empty() ? juce::String() : entries.front().id;
        if (tab != 1 && tab != 5)
            source = selected;
    }

    sourceList->entries = std::move (entries);
    sourceList->selectedId = selected;
    const int vw = sourceViewport.getWidth();
    // 30 px for each entry, headers included, plus 4: ten entries make 304. The width is clamped
    // at 0 for a viewport that has not been laid out yet.
    sourceList->setSize (juce::jmax (0, vw - (vw < 19 ? 10 : 8)), (int) sourceList->entries.size() * 30 + 4);
    sourceList->repaint();
}

// Lists again for the current tab: suggestions in tab 5, the library elsewhere. While the panel
// waits hidden, only listStale is set, and bringListUpToDate does the work later. The reference is
// cleared even then, so it doesn't outlive the request.
void DeckSidePanel::refreshList()
{
    if (tab == 5)
    {
        nextReference = {};
        listStale = waitingWhileHidden();
        if (!listStale)
            suggestNext();
    }
    else
    {
        refreshLibraryList();
    }
}

// A panel without a parent counts as hidden. Only the direct parent's own visible flag is asked,
// not whether that parent is showing on screen, and without waitsWhileHidden nothing is ever put
// off.
bool DeckSidePanel::waitingWhileHidden() const
{
    const auto* screen = getParentComponent();
    return waitsWhileHidden && (screen == nullptr || !screen->isVisible());
}

void DeckSidePanel::refreshLibraryList()
{
    listStale = waitingWhileHidden();
    if (!listStale)
        libraryList->refresh (search.editor.getText());
}

// Carries out the work that was put off, as marked by the three stale flags. With evenWhileHidden
// it runs although the panel is still hidden.
void DeckSidePanel::bringListUpToDate (bool evenWhileHidden)
{
    if (!evenWhileHidden && waitingWhileHidden())
        return;
    // The mixes come first because refreshMixChooser can change chosenMixId, which rebuildSources
    // reads to select an entry in the mix tab.
    if (std::exchange (mixesStale, false))
        refreshMixChooser();
    if (sourcesStale)
    {
        sourcesStale = false;
        rebuildSources();
    }
    // Tested last because refreshMixChooser calls resized, which can itself set or clear this
    // flag. The list is then filled directly: going through refreshList while hidden would only
    // mark it stale again.
    if (listStale)
    {
        listStale = false;
        // The next tab's suggestions fill the list themselves.
        if (tab == 5)
        {
            nextReference = {};
            suggestNext();
        }
        else
        {
            libraryList->refresh (search.editor.getText());
        }
    }
}

//==============================================================================
namespace
{
// The framework's natural comparison ignoring case (String::compareNatural),
// over texts already upper-cased and decoded, so a sort of thousands of
// tracks doesn't decode and case-fold every text at every comparison.
// The classifications it uses, answered without the C library for ASCII.
bool isSpace (juce::juce_wchar c)
{
    // The terminating 0 is not a space, so loops that skip spaces stop at the end of the text.
    return c < 128 ? c == ' ' || (c >= 9 && c <= 13) : juce::CharacterFunctions::isWhitespace (c);
}

bool isDigit (juce::juce_wchar c)
{
    return c < 128 ? c >= '0' && c <= '9' : juce::CharacterFunctions::isDigit (c);
}

bool isLetterOrDigit (juce::juce_wchar c)
{
    return c < 128 ? (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                   : juce::CharacterFunctions::isLetterOrDigit (c);
}

// Compares two runs of digits like decimals: the first differing digit decides, and if one run
// ends first it is the smaller. "05" against "1" gives -1 at once, because 0 is below 1. Returns 0
// when both runs end together without a difference.
int digitsFromLeft (const juce::juce_wchar* a, const juce::juce_wchar* b)
{
    for (;; ++a, ++b)
    {
        const bool da = isDigit (*a), db = isDigit (*b);
        if (!da && !db)
            return 0;
        if (!da)
            return -1;
        if (!db)
            return 1;
        if (*a != *b)
            return *a < *b ? -1 : 1;
    }
}

// Compares two runs of digits by value: the longer run is greater, and between equal lengths the
// first difference, kept in bias, decides. "12" against "9" sets bias to -1 at the first digit,
// but then only the first run goes on, so the result is 1.
int digitsFromRight (const juce::juce_wchar* a, const juce::juce_wchar* b)
{
    for (int bias = 0;; ++a, ++b)
    {
        const bool da = isDigit (*a), db = isDigit (*b);
        if (!da && !db)
            return bias;
        if (!da)
            return -1;
        if (!db)
            return 1;
        if (*a != *b && bias == 0)
            bias = *a < *b ? -1 : 1;
    }
}

// Walks both texts in step until something differs. Both must end in 0 and already be upper-cased,
// since letters are compared by their code. Returns a negative, zero or positive value.
int naturalCompareUpper (const juce::juce_wchar* a, const juce::juce_wchar* b)
{
    for (bool first = true;; first = false)
    {
        const bool spaceA = isSpace (*a), spaceB = isSpace (*b);
        // Leading spaces are ignored, hence the exception for the first pass. Later, a space on
        // one side only decides: "A B" sorts before "AB". A text that has ended still sorts before
        // one that goes on with a space.
        if (!first && spaceA != spaceB)
        {
            if (*a == 0)
                return -1;
            if (*b == 0)
                return 1;
            return spaceB ? 1 : -1;
        }
        // Runs of spaces collapse, so "A  B" and "A B" compare equal.
        while (isSpace (*a))
            ++a;
        while (isSpace (*b))
            ++b;

        // A leading zero on either side switches to the decimal-style comparison; otherwise the
        // numbers compare by size. Equal runs fall through and are then stepped over digit by
        // digit.
        if (isDigit (*a) && isDigit (*b))
            if (const int r = (*a == '0' || *b == '0') ? digitsFromLeft (a, b) : digitsFromRight (a, b); r != 0)
                return r;

        // Moving past the terminator is harmless: if either character is 0, this pass returns,
        // either as equal or through one of the comparisons below.
        const auto ca = *a++, cb = *b++;
        if (ca == cb)
        {
            if (ca == 0)
                return 0;
            continue;
        }
        // Punctuation sorts before letters and digits. The terminator counts as neither, so "A"
        // comes before both "AB" and "A-".
        const bool alnumA = isLetterOrDigit (ca), alnumB = isLetterOrDigit (cb);
        if (alnumB && !alnumA)
            return -1;
        if (alnumA && !alnumB)
            return 1;
        return ca < cb ? -1 : 1;
    }
}

// The value a numeric sort column compares.
double sortValue (int column, const tunelark::Track& t)
{
    switch (column)
    {
        case 2: return t.bpm.value_or (1e9);
        case 3: return keyPosition (t);
        case 4: return t.duration;
        case 6: return t.energy;
        default: return t.rating;
    }
}
} // namespace

// Three-way comparison of a single column in ascending sense, without a tie-break; the caller has
// to handle direction and ties.
int DeckSidePanel::LibraryList::compareByField (int column, const tunelark::Track& a, const tunelark::Track& b)
{
    switch (column)
    {
        case 1: return a.artist.compareNatural (b.artist);
        case 2: return sign (a.bpm.value_or (1e9), b.bpm.value_or (1e9));
        case 3: return keyPosition (a) - keyPosition (b);
        case 4: return sign (a.duration, b.duration);
        case 5:
            // A track without a genre comes after those that have one. Two blank genres or two
            // filled ones go to the text comparison.
            if (a.genre.isEmpty() == b.genre.isEmpty())
                return a.genre.compareNatural (b.genre);
            return a.genre.isNotEmpty() ? -1 : 1;
        case 6: return sign (a.energy, b.energy);
        case 7: return a.rating - b.rating;
        default: return a.title.compareNatural (b.title);
    }
}

// The grid applies only from 600 px of width; below that a grid request gets list rows of 40 px
// instead of 36. Nothing listed means a height of 0.
int DeckSidePanel::LibraryList::heightFor (int count, int width, bool asGrid)
{
    if (count <= 0)
        return 0;
    if (asGrid && width >= 600)
    {
        // Columns repeat every 162 px, and the added 14 lets the last one do without its gap. At
        // 800 px that is 814 / 162 = 5 columns; 12 tracks then need (12 + 4) / 5 = 3 rows, so 3 *
        // 218 + 8 = 662 px.
        const int columns = juce::jmax (1, (width + 14) / 162);
        return (count + columns - 1) / columns * 218 + 8;
    }
    return count * (width < 600 ? 40 : 36);
}

void DeckSidePanel::LibraryList::updateHeight()
{
    setSize (getWidth(), heightFor (ids.size(), getWidth(), grid));
}

// Rebuilds ids from the library: filter, search, sort, then hand the order to the decks and fit
// the height. Leaving suggestion mode is part of it, because the list then shows library tracks
// again.
void DeckSidePanel::LibraryList::refresh (const juce::String& searchText)
{
    query = searchText;
    showsSuggestions = false;
    ids.clear();

    // Filtering first sorts only what is listed; the stable sort keeps the
    // order that sorting everything would give. Every value a comparison
    // needs is taken once per track: numbers for the numeric columns, texts
    // upper-cased and decoded for the natural comparisons.
    const auto upper = query.toUpperCase();
    const int column = sortColumn;
    const bool up = ascending;
    const bool numeric = column == 2 || column == 3 || column == 4 || column == 6 || column == 7;
    struct Item
    {
        const tunelark::Track* track;
        double value;
        // Offsets rather than pointers, because the text buffer can move while it grows.
        size_t title, text; // offsets into the decoded texts
    };
    std::vector<Item> kept;
    std::vector<juce::juce_wchar> texts;
    // Appends one text, upper-cased and closed with the 0 that naturalCompareUpper needs to stop,
    // and returns where it starts.
    const auto decode = [&texts] (const juce::String& text)
    {
        const auto at = texts.size();
        const auto upperCase = text.toUpperCase();
        for (auto p = upperCase.getCharPointer(); !p.isEmpty();)
            texts.push_back (p.getAndAdvance());
        texts.push_back (0);
        return at;
    };
    const auto& tracks = decks.appState.library.tracks;
    kept.reserve (tracks.size());
    for (const auto& t : tracks)
    {
        // An unset filter lets every track through.
        if (filter && !filter (t))
            continue;
        // Title, artist and genre match on any part, the key only as a whole: "8a" finds tracks
        // whose key is stored as "8A", while "8" does not match that key.
        if (query.isNotEmpty() && !t.title.containsIgnoreCase (query) && !t.artist.containsIgnoreCase (query) &&
            !t.genre.containsIgnoreCase (query) && t.key != upper)
            continue;
        const auto title = decode (t.title);
        // When sorting by title, and for the numeric columns, the text offset simply repeats the
        // title's, so nothing is decoded twice.
        const auto text = column == 1 ? decode (t.artist) : column == 5 ? decode (t.genre) : title;
        kept.push_back ({ &t, numeric ? sortValue (column, t) : 0.0, title, text });
    }
    // Taken only after the loop: a further push_back could move the buffer and leave this pointer
    // dangling.
    const auto* base = texts.data();
    std::stable_sort (kept.begin(), kept.end(),
                      [column, up, numeric, base] (const Item& a, const Item& b)
                      {
                          int r;
                          if (numeric)
                              r = sign (a.value, b.value);
                          else if (column == 5 && a.track->genre.isEmpty() != b.track->genre.isEmpty())
                              r = a.track->genre.isNotEmpty() ? -1 : 1;
                          else
                              r = naturalCompareUpper (base + a.text, base + b.text);
                          // Ties are settled by title from A to Z whatever the direction, so
                          // tracks at 128 BPM stay alphabetical in a descending tempo sort too.
                          if (r == 0)
                              return naturalCompareUpper (base + a.title, base + b.title) < 0;
                          return up ? r < 0 : r > 0;
                      });
    ids.ensureStorageAllocated ((int) kept.size());
    for (const auto& item : kept)
        ids.add (item.track->id);
    // The decks get the same ids in the same order as the list shows.
    decks.browseList = ids;

    updateHeight();
    repaint();
    if (onRefreshed)
        onRefreshed();
}

//==============================================================================
void DeckSidePanel::updateFilterChips()
{
    // Index 0 of a range filter means no limit, so the chip shows its plain name instead of a
    // range. The chips are fixed by position: tempo, key, genre, length. The same numbers select
    // the menu in filterMenu.
    filterChips[0].label = bpmFilter > 0 ? tempoRanges[(size_t) bpmFilter].label : "BPM";
    filterChips[1].label = keyFilter.isEmpty() ? "Key" : keyFilter == "fit" ? "Fits deck" : keyFilter;
    filterChips[2].label = genreFilter.isEmpty() ? "Genre" : genreFilter.substring (0, 14);
    filterChips[3].label = lengthFilter > 0 ? lengthRanges[(size_t) lengthFilter].label : "Duration";
    for (auto& chip : filterChips)
        chip.repaint();
}

void DeckSidePanel::showFilterMenu (int chip)
{
    if (chip < 0 || chip >= (int) filterChips.size())
        return;
    filterMenu (chip).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&filterChips[(size_t) chip]));
}

// Builds the menu for one chip without showing it. An unknown chip number yields an empty menu.
juce::PopupMenu DeckSidePanel::filterMenu (int chip)
{
    juce::PopupMenu menu;
    // The menu runs asynchronously, so the panel may be deleted before a choice arrives; the safe
    // pointer then reads as null and the action does nothing.
    const auto safe = juce::Component::SafePointer<DeckSidePanel> (this);
    // Every choice stores the filter and its setting, then lists again.
    const auto add = [&menu, safe] (const juce::String& text, bool ticked, bool enabled, std::function<void (DeckSidePanel&)> set)
    {
        juce::PopupMenu::Item item (text);
        item.setTicked (ticked);
        item.setEnabled (enabled);
        item.setAction (
            [safe, set]
            {
                if (safe == nullptr)
                    return;
                // The setting is stored first because the following steps read it. The layout runs
                // after the labels are updated, since a chip's width depends on its label.
                set (*safe);
                safe->updateFilterChips();
                safe->refreshList();
                safe->resized();
                safe->repaint();
            });
        menu.addItem (item);
    };
    const auto& tracks = decks.appState.library.tracks;

    if (chip == 0 || chip == 3)
    {
        const bool tempo = chip == 0;
        const int current = tempo ? bpmFilter : lengthFilter;
        const int count = tempo ? (int) tempoRanges.size() : (int) lengthRanges.size();
        for (int i = 0; i < count; ++i)
            add (tempo ? tempoRanges[(size_t) i].label : lengthRanges[(size_t) i].label, i == current, true,
                 [tempo, i] (DeckSidePanel& p)
                 {
                     (tempo ? p.bpmFilter : p.lengthFilter) = i;
                     // The range is stored by its index, so reordering tempoRanges or lengthRanges
                     // changes what a stored number means.
                     p.decks.appState.settings().setValue (tempo ? "decks.filter.bpm" : "decks.filter.length", i);
                 });
    }
    else if (chip == 1)
    {
        // Returns an action that holds its own copy of the key, as it runs long after this
        // function has returned.
        const auto setKey = [] (const juce::String& key)
        {
            return [key] (DeckSidePanel& p)
            {
                p.keyFilter = key;
                p.decks.appState.settings().setValue ("decks.filter.key", key);
            };
        };
        add ("Any key", keyFilter.isEmpty(), true, setKey ({}));
        // Can be chosen only while deck 0 or 1 has a track; the tick still shows if the filter was
        // set earlier.
        add ("Fits a loaded deck", keyFilter == "fit", decks.loadedTrack (0) != nullptr || decks.loadedTrack (1) != nullptr,
             setKey ("fit"));
        menu.addSeparator();
        juce::StringArray keys;
        for (const auto& t : tracks)
            if (t.key.isNotEmpty())
                keys.addIfNotAlreadyThere (t.key.toUpperCase());
        std::vector<juce::String> ordered (keys.begin(), keys.end());
        // Orders by the leading number, then by the last letter: "2B" comes before "10A", and "8A"
        // before "8B".
        std::stable_sort (ordered.begin(), ordered.end(),
                          [] (const juce::String& a, const juce::String& b)
                          {
                              const int na = a.getIntValue(), nb = b.getIntValue();
                              if (na != nb)
                                  return na < nb;
                              return a.getLastCharacter() < b.getLastCharacter();
                          });
        for (const auto& key : ordered)
            add (key, key == keyFilter, true, setKey (key));
    }
    else if (chip == 2)
    {
        const auto setGenre = [] (const juce::String& genre)
        {
            return [genre] (DeckSidePanel& p)
            {
                p.genreFilter = genre;
                p.decks.appState.settings().setValue ("decks.filter.genre", genre);
            };
        };
        add ("Any genre", genreFilter.isEmpty(), true, setGenre ({}));
        menu.addSeparator();
        std::vector<juce::String> genres;
        // Spellings that differ only in case share one item, under the first spelling met in the
        // library. The tick below ignores case for the same reason: the stored filter may use
        // another spelling.
        for (const auto& t : tracks)
            if (const auto g = t.genre.trim(); g.isNotEmpty())
                if (std::none_of (genres.begin(), genres.end(), [&] (const juce::String& known) { return known.equalsIgnoreCase (g); }))
                    genres.push_back (g);
        std::stable_sort (genres.begin(), genres.end(),
                          [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b) < 0; });
        for (const auto& genre : genres)
            add (genre, genre.equalsIgnoreCase (genreFilter), true, setGenre (genre));
    }
    return menu;
}

//==============================================================================
void DeckSidePanel::refreshMixChooser()
{
    mixIds.clear();
    mixChooser.clear (juce::dontSendNotification);
    const auto& mixes = decks.appState.library.mixes;
    for (const auto& mix : mixes)
    {
        mixIds.add (mix.id);
        // The item id is the mix's position in mixIds plus one, so positions
        // stay right when an unnamed mix has no item.
        if (mix.name.isNotEmpty())
            mixChooser.addItem (mix.name, mixIds.size());
    }

    // A choice that still exists is kept. Otherwise the mix open elsewhere in the app takes over,
    // then the first one with entries, then the first of all, and an empty id if there are none.
    if (!mixIds.contains (chosenMixId))
    {
        if (mixIds.contains (decks.appState.openMixId))
            chosenMixId = decks.appState.openMixId;
        else
        {
            const auto withEntries = std::find_if (mixes.begin(), mixes.end(), [] (const tunelark::Mix& m) { return !m.entries.empty(); });
            chosenMixId = withEntries != mixes.end() ? withEntries->id : mixes.empty() ? juce::String() : mixes.front().id;
        }
    }
    // Matches the item ids above: the third mix has index 2 and id 3. An id that isn't found gives
    // -1 + 1 = 0, which selects nothing.
    mixChooser.setSelectedId (mixIds.indexOf (chosenMixId) + 1, juce::dontSendNotification);

    // The id has to be set before the refresh, which looks the mix up by it. The layout follows
    // because the chooser and the play button hide when there are no mixes.
    mixList->mixId = chosenMixId;
    mixList->refresh();
    resized();
    repaint();
}

// Builds the rows from the running auto mix if it belongs to this mix, otherwise from the stored
// mix, then sets the height to fit. An id that matches no mix leaves the list empty.
void DeckSidePanel::MixList::refresh()
{
    rows.clear();
    const auto& autoMix = decks.autoMix;
    showingAutoMix = autoMix.has_value() && autoMix->mixId == mixId;
    if (showingAutoMix)
    {
        for (int i = 0; i < autoMix->trackIds.size(); ++i)
        {
            Row row{ autoMix->trackIds[i], std::nullopt };
            // The transitions may be fewer than the tracks; a row without one keeps its empty
            // toNext.
            if ((size_t) i < autoMix->transitions.size())
                row.toNext = autoMix->transitions[(size_t) i];
            rows.push_back (std::move (row));
        }
    }
    else
    {
        for (const auto& mix : decks.appState.library.mixes)
            if (mix.id == mixId)
            {
                for (size_t i = 0; i < mix.entries.size(); ++i)
                {
                    Row row{ mix.entries[i].track, std::nullopt };
                    // The last entry leads to nothing, so its stored transition is left out.
                    if (i + 1 < mix.entries.size())
                        row.toNext = mix.entries[i].transition;
                    rows.push_back (std::move (row));
                }
                break;
            }
    }

    // An auto mix reserves 30 px besides its rows, a plain tracklist 4. DeckSidePanel::wholeRows
    // relies on this when it tests whether every row fits.
    int height = showingAutoMix ? 30 : 4;
    for (const auto& row : rows)
        height += rowHeight (row);
    setSize (getWidth(), height);
    repaint();
}
