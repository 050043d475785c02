// What the deck-side panel lists: sources and counts per tab, search and
// sorting, the filter menus and chips, the mix tracklist and list sizes.

#include "libraryui/SidePanelHarness.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"

using namespace sidepanel;

// Lists what a deck-side panel shows as plain strings and compares them with exact text, so a
// wrong entry, count or order fails in one readable line. A test fills the library and stored
// settings first, then calls build(), then drives the panel through its tabs, menus and header or
// by writing a list's fields and calling refresh(). The order matters: sources() reads the built
// panel, and the tests that set the opening tab or grid mode do so before build(). Checks read the
// result from the panel, the settings and the decks' browse list.
class SidePanelBrowsing : public SidePanelTest
{
protected:
    // "label:id:count" per entry, headers as "[label]".
    juce::String sources() const
    {
        juce::StringArray out;
        for (const auto& e : panel->sourceList->entries)
            out.add (e.isHeader ? "[" + e.label + "]" : e.label + ":" + e.id + ":" + juce::String (e.count));
        return out.joinIntoString (" | ");
    }
};

TEST_F (SidePanelBrowsing, EmptyLibraryHasOnlyAllTracksAndNoMixes)
{
    // With no crates and no mixes their headers are left out too, not shown above nothing. The mix
    // tab has no "all" entry to fall back on, so its selection is the empty string, and the empty
    // list still keeps 4 px of height.
    auto& p = build();
    p.setTab (0);
    EXPECT_EQ (sources(), "All Tracks:all:0");
    p.setTab (1);
    EXPECT_EQ (sources(), "");
    EXPECT_EQ (p.sourceList->selectedId, "");
    EXPECT_EQ (p.sourceList->getHeight(), 4);
}

TEST_F (SidePanelBrowsing, SourcesAndCountsPerTab)
{
    // The texts differ only in spaces and case on purpose. "Ann " is trimmed into "Ann", giving 2,
    // while "ann" stays an artist of its own. The blank artist and the blank genre get no entry
    // but still count in the "all" total of 4.
    records ({
        { "a", "A", "Ann", "House", 124.0, "8A", 200, 5 },
        { "b", "B", "Ann ", "house", 126.0, "9A", 200, 4 },
        { "c", "C", "ann", "Techno", 60.0, "1B", 200, 2 },
        { "d", "D", "", " ", 128.0, "", 200, 0 },
    });
    // A minimum of 123 takes in 124, 126 and 128 but not 60, hence the crate's count of 3.
    addCrate ("c1", "Peak").bpmMin = 123;
    addMix ("m1", "Warm-up", { "a", "b", "c" });
    auto& p = build();

    p.setTab (0);
    EXPECT_EQ (sources(), "All Tracks:all:4 | [Smart crates] | Peak:crate:c1:3 | [Mixes] | Warm-up:mix:m1:3");
    p.setTab (4);
    // Ratings 5 and 4 make a favorite, 2 and 0 do not, so the total is 2 while the crate keeps its
    // 3.
    EXPECT_EQ (sources(), "All favorites:all:2 | [Smart crates] | Peak:crate:c1:3 | [Mixes] | Warm-up:mix:m1:3")
        << "crates count every track they match, also on favorites";
    p.setTab (1);
    EXPECT_EQ (sources(), "Warm-up:mix:m1:3");
    // Without an "all" entry the mix tab selects the first mix by itself.
    EXPECT_EQ (p.sourceList->selectedId, "mix:m1");
    p.setTab (2);
    EXPECT_EQ (sources(), "All artists:all:4 | Ann:artist:Ann:2 | ann:artist:ann:1");
    p.setTab (3);
    EXPECT_EQ (sources(), "All genres:all:4 | House:genre:House:1 | house:genre:house:1 | Techno:genre:Techno:1");
    p.setTab (5);
    // The vocals choices carry -1 in place of a track count.
    EXPECT_EQ (sources(), "Any:vocals:0:-1 | With vocals:vocals:1:-1 | Instrumental:vocals:2:-1");

    // A picked source that goes away falls back to all tracks.
    p.setTab (0);
    p.pickSource ("crate:c1");
    EXPECT_EQ (listed(), "a b d");
    // Clearing the crates directly tells nobody, so the sources are rebuilt by hand here. The
    // mixes below go through the library's change message instead, sent synchronously so that the
    // panel has reacted before the next check.
    state->smartCrates.clear();
    p.rebuildSources();
    EXPECT_EQ (p.source, "all");
    p.pickSource ("mix:m1");
    EXPECT_EQ (listed(), "a b c");
    state->library.mixes.clear();
    state->library.sendSynchronousChangeMessage();
    EXPECT_EQ (p.source, "all");
    EXPECT_EQ (listed(), "a b c d");
}

TEST_F (SidePanelBrowsing, ComparatorOrdersByKeyTempoAndGenreWithTitleTies)
{
    // "none" is the id of a track without a key, not a missing result. "2A" and "2a" count as the
    // same key, which makes k2a and k2a2 the tie that title has to settle: "Ant" before "Cat".
    records ({
        { "k12b", "Zed", "", "Pop", 128.0, "12B" },
        { "k1a", "Mid", "", "", std::nullopt, "1A" },
        { "k1b", "Aim", "", "Rock", 100.0, "1B" },
        { "none", "Beta", "", "", 90.0, "" },
        { "k2a", "Cat", "", "Jazz", 140.0, "2A" },
        { "k2a2", "Ant", "", "", 70.0, "2a" },
    });
    settings().setValue ("decks.panelTab", "library");
    auto& p = build();
    auto& list = *p.libraryList;
    const auto sortBy = [&] (int column, bool up)
    {
        list.sortColumn = column;
        list.ascending = up;
        list.refresh ({});
        return listed();
    };
    EXPECT_EQ (sortBy (3, true), "k1a k1b k2a2 k2a k12b none") << "equal keys by title";
    // Descending order cannot be the ascending list read backwards: that would put k2a before
    // k2a2.
    EXPECT_EQ (sortBy (3, false), "none k12b k2a2 k2a k1b k1a") << "titles stay ascending when descending";
    EXPECT_EQ (sortBy (2, true), "k2a2 none k1b k12b k2a k1a") << "no tempo last";
    EXPECT_EQ (sortBy (2, false), "k1a k2a k12b k1b none k2a2") << "no tempo first when descending";
    EXPECT_EQ (sortBy (5, true), "k2a k12b k1b k2a2 none k1a") << "genres, then the empty ones by title";
    EXPECT_EQ (sortBy (0, true), "k1b k2a2 none k2a k1a k12b");

    using LL = DeckSidePanel::LibraryList;
    // The same two tracks serve all the calls below. Each call compares one column, so values left
    // from earlier checks do not disturb it.
    tunelark::Track a, b;
    a.title = "Track 9";
    b.title = "track 10";
    EXPECT_LT (LL::compareByField (0, a, b), 0) << "natural order, case ignored";
    a.artist = {};
    b.artist = "A";
    // This differs from key and genre, where the empty values come last in ascending order.
    EXPECT_LT (LL::compareByField (1, a, b), 0) << "an empty artist comes first";
    a.duration = 0;
    b.duration = 10;
    EXPECT_LT (LL::compareByField (4, a, b), 0);
    a.rating = 5;
    b.rating = 2;
    EXPECT_GT (LL::compareByField (7, a, b), 0);
}

// The list's own sort agrees with the framework's natural comparison on
// texts with numbers, leading zeros, spaces, case, punctuation and accents.
TEST_F (SidePanelBrowsing, TitleAndArtistOrderIsTheNaturalOrder)
{
    const char* const texts[]{ "Track 10", "track 9", "Track 009", "Track  9", "Track9",  "track 09b", "Ébène",
                               "ebony",    "Eden",    "-Intro-",   "intro",    "",        "  Lead",    "A1B2",
                               "a01b3",    "Zz",      "zz top",    "10 Years", "2 Years", "Ça va" };
    std::vector<tunelark::Track> made;
    for (size_t i = 0; i < std::size (texts); ++i)
    {
        const auto id = juce::String ((int) i).paddedLeft ('0', 2);
        // Stepping by 7 through 20 texts uses each text exactly once as an artist, since 7 and 20
        // share no factor; a list whose length is a multiple of 7 would repeat one artist
        // throughout. Track 3, for example, gets text 21 % 20 = 1.
        record ({ id, juce::CharPointer_UTF8 (texts[i]), juce::CharPointer_UTF8 (texts[(i * 7) % std::size (texts)]) });
        made.push_back (state->library.tracks.back());
    }
    settings().setValue ("decks.panelTab", "library");
    auto& p = build();
    for (const int column : { 0, 1 })
        for (const bool up : { true, false })
        {
            auto wanted = made;
            // A stable sort keeps tracks that tie on both the column and the title in the order
            // they were added, so the panel's list must do so as well.
            std::stable_sort (wanted.begin(), wanted.end(),
                              [&] (const tunelark::Track& a, const tunelark::Track& b)
                              {
                                  const int r = DeckSidePanel::LibraryList::compareByField (column, a, b);
                                  if (r == 0)
                                      return a.title.compareNatural (b.title) < 0;
                                  // Direction flips the sign of the comparison only. The title
                                  // tie-break above stays ascending both ways, and both tests are
                                  // strict, as the sort requires.
                                  return up ? r < 0 : r > 0;
                              });
            juce::StringArray order;
            for (const auto& t : wanted)
                order.add (t.id);
            p.libraryList->sortColumn = column;
            p.libraryList->ascending = up;
            p.libraryList->refresh ({});
            EXPECT_EQ (listed(), order.joinIntoString (" ")) << "column " << column << (up ? " up" : " down");
        }
}

// A Camelot code typed in any case finds the tracks in that key; other text
// has to be in the title, artist or genre.
TEST_F (SidePanelBrowsing, SearchFindsWholeKeyCodesAndText)
{
    records ({ { "k", "Sunrise", "Bo", "House", 124.0, "8A" }, { "t", "Route 8", "Cy", "Techno", 124.0, "2B" } });
    settings().setValue ("decks.panelTab", "library");
    auto& p = build();
    const auto search = [&] (const char* text)
    {
        // false keeps the editor from sending its own change message; the handler is then called
        // directly, so the list is up to date when it is read.
        p.search.editor.setText (text, false);
        p.search.onChange (text);
        return listed();
    };
    EXPECT_EQ (search ("8a"), "k");
    // "8" is not a whole key code, so it is looked up as text: it finds "Route 8" and leaves out
    // the track in 8A.
    EXPECT_EQ (search ("8"), "t");
    EXPECT_EQ (search ("HOUSE"), "k");
    EXPECT_EQ (search ("cy"), "t");
    EXPECT_EQ (search (""), "t k");
    // The decks' browse list follows the panel's list, in the same order.
    EXPECT_EQ (decks->browseList.joinIntoString (" "), "t k");
}

TEST_F (SidePanelBrowsing, FilterMenusAndChips)
{
    records ({
        { "a", "A", "", "Deep House", 124.0, "12B" },
        { "b", "B", "", " deep house", 124.0, "1A" },
        { "c", "C", "", "Acid Techno Classics", 124.0, "8B" },
        { "d", "D", "", "", 124.0, "8a" },
        { "e", "E", "", "", 124.0, "x" },
        { "f", "F", "", "", 124.0, "8A" },
    });
    settings().setValue ("decks.panelTab", "library");
    auto& p = build();

    // Keys: upper case, by leading number then letter; no number comes first.
    juce::StringArray keys;
    for (const auto& item : items (p.filterMenu (1)))
        keys.add (item.text + (item.ticked ? "*" : "") + (item.enabled ? "" : "(off)"));
    // 12B comes last because the number is compared as a number; as plain text it would precede
    // 1A's neighbor 8A. "8a" and "8A" share one row.
    EXPECT_EQ (keys.joinIntoString (" "), "Any key* Fits a loaded deck(off) X 1A 8A 8B 12B");
    // One loaded deck is enough to enable the second row. The menu is asked for again each time,
    // so it reflects the current decks and filters.
    decks->decks[1].trackId = "a";
    EXPECT_TRUE (items (p.filterMenu (1))[1].enabled);
    ASSERT_TRUE (choose (p.filterMenu (1), "8A"));
    EXPECT_EQ (p.keyFilter, "8A");
    EXPECT_EQ (settings().getValue ("decks.filter.key"), "8A");
    EXPECT_EQ (p.filterChips[1].label, "8A");
    EXPECT_EQ (listed(), "d f");
    ASSERT_TRUE (choose (p.filterMenu (1), "Fits a loaded deck"));
    EXPECT_EQ (p.filterChips[1].label, "Fits deck");
    EXPECT_TRUE (p.filterChips[1].isOn());
    ASSERT_TRUE (choose (p.filterMenu (1), "Any key"));
    EXPECT_FALSE (p.filterChips[1].isOn());

    // Genres: trimmed, one per spelling ignoring case (the first met), natural order.
    juce::StringArray genres;
    for (const auto& item : items (p.filterMenu (2)))
        genres.add (item.text);
    EXPECT_EQ (genres.joinIntoString ("|"), "Any genre|Acid Techno Classics|Deep House");
    ASSERT_TRUE (choose (p.filterMenu (2), "Acid Techno Classics"));
    EXPECT_EQ (p.filterChips[2].label, "Acid Techno Cl") << "a long genre shows its first 14 characters";
    ASSERT_TRUE (choose (p.filterMenu (2), "Deep House"));
    // The filter ignores outer spaces and case like the menu does, so " deep house" is found too.
    EXPECT_EQ (listed(), "a b");
    EXPECT_TRUE (items (p.filterMenu (2))[2].ticked);

    // Tempo and length rows, with the current one ticked.
    ASSERT_TRUE (choose (p.filterMenu (0), "115-125"));
    // The stored value is the row's index in the menu, with 0 for no filter, so reordering the
    // rows would change what saved settings mean.
    EXPECT_EQ (p.bpmFilter, 3);
    EXPECT_EQ (settings().getIntValue ("decks.filter.bpm"), 3);
    EXPECT_EQ (p.filterChips[0].label, "115-125");
    EXPECT_TRUE (items (p.filterMenu (0))[3].ticked);
    ASSERT_TRUE (choose (p.filterMenu (3), "8 min and up"));
    EXPECT_EQ (settings().getIntValue ("decks.filter.length"), 4);
    EXPECT_EQ (p.filterChips[3].label, "8 min and up");
    // Filters add up: "Deep House" and 115-125 are still on and let a and b through at 124, so it
    // is the length filter that empties the list.
    EXPECT_EQ (listed(), "");
}

// Rows of a stored mix, or of the running auto-mix, and their height.
TEST_F (SidePanelBrowsing, MixTracklistRowsAndHeight)
{
    records ({ { "a", "A" }, { "b", "B" }, { "c", "C" } });
    auto& mix = addMix ("m1", "Three", { "a", "b", "c" });
    mix.entries[0].transition = tunelark::TransitionSpec (tunelark::TransitionSpec::echoOut);
    auto& p = build();
    auto& list = *p.mixList;
    ASSERT_EQ (list.mixId, "m1");
    ASSERT_EQ (list.rows.size(), 3u);
    EXPECT_EQ (list.rows[0].toNext->preset, tunelark::TransitionSpec::echoOut);
    EXPECT_TRUE (list.rows[1].toNext.has_value());
    // A transition belongs to the gap after a row, so three rows have two and the last has none.
    EXPECT_FALSE (list.rows[2].toNext.has_value());
    EXPECT_EQ (list.getHeight(), 162);

    LiveDecks::AutoMixState running;
    running.mixId = "m1";
    running.trackIds = { "a", "b", "c" };
    running.transitions = { tunelark::TransitionSpec(), tunelark::TransitionSpec() };
    decks->autoMix = running;
    // The running mix has the same id as the listed one, so the list switches to it on refresh and
    // grows by 26 px, from 162 to 188.
    list.refresh();
    EXPECT_TRUE (list.showingAutoMix);
    EXPECT_EQ (list.getHeight(), 188);
    decks->autoMix.reset();

    // The auto-mix is reset first so that the unknown id alone decides the result: no rows, and
    // the same 4 px as an empty source list.
    list.mixId = "gone";
    list.refresh();
    EXPECT_TRUE (list.rows.empty());
    EXPECT_EQ (list.getHeight(), 4);
}

TEST_F (SidePanelBrowsing, ListHeightsInRowsAndGrid)
{
    using LL = DeckSidePanel::LibraryList;
    // Ten rows take 40 px each at 500 px wide and 36 px each at 800. At 599 the grid flag has no
    // effect and the tall rows are used.
    EXPECT_EQ (LL::heightFor (10, 500, false), 400);
    EXPECT_EQ (LL::heightFor (10, 800, false), 360);
    EXPECT_EQ (LL::heightFor (10, 800, true), 444);
    EXPECT_EQ (LL::heightFor (10, 599, true), 400);
    EXPECT_EQ (LL::heightFor (0, 800, true), 0);

    for (int i = 0; i < 10; ++i)
        record ({ "t" + juce::String (i), "T" });
    settings().setValue ("decks.panelTab", "library");
    settings().setValue ("decks.libraryGrid", true);
    auto& p = build (1032);
    // The panel width is chosen to leave the list exactly 800 px, the width used with heightFor
    // above, so both must give 444.
    EXPECT_EQ (p.libraryList->getWidth(), 1032 - 28 - 180 - 14 - 10);
    EXPECT_EQ (p.libraryList->getHeight(), 444) << "800 px: 5 tiles a row, 2 rows";
    p.listViewButton.onClick();
    EXPECT_FALSE (settings().getBoolValue ("decks.libraryGrid"));
    EXPECT_EQ (p.libraryList->getHeight(), 360);
}

// Header clicks: a new column sorts ascending, energy and rating descending;
// the same column again flips; the setting follows.
TEST_F (SidePanelBrowsing, HeaderClicksSortAndAreStored)
{
    records ({ { "lo", "Lo", "", "", 120.0, "", 240, 1, 0.2 }, { "hi", "Hi", "", "", 120.0, "", 240, 5, 0.9 } });
    settings().setValue ("decks.panelTab", "library");
    auto& p = build (1400); // wide enough for the energy and rating columns
    auto& header = *p.libraryHeader;
    // The clicks build on each other: each row starts from the sort the previous one left. Going
    // to the title and then to rating shows that a new column takes its own first direction, not
    // the last one used.
    const std::tuple<int, const char*, const char*> clicks[]{
        { 6, "energy:desc", "hi lo" }, { 6, "energy:asc", "lo hi" }, { 0, "title:asc", "hi lo" },
        { 7, "rating:desc", "hi lo" }, { 7, "rating:asc", "lo hi" },
    };
    for (const auto& [column, stored, order] : clicks)
    {
        header.sortBy (column);
        EXPECT_EQ (settings().getValue ("decks.librarySort"), stored);
        EXPECT_EQ (listed(), order) << stored;
    }

    // A real click on the "Energy" cell, through the header's hit test.
    const auto cells = DeckSidePanel::LibraryList::rowColumns (header.getLocalBounds().toFloat());
    const auto energy = cells[DeckSidePanel::LibraryList::energyColumn];
    // A column that does not fit has no width, and a click at its center would then test nothing
    // useful, so the test stops here.
    ASSERT_GT (energy.getWidth(), 0.0f) << header.getWidth();
    header.mouseUp (uitest::mouseAt (header, energy.getCentre()));
    EXPECT_EQ (settings().getValue ("decks.librarySort"), "energy:desc");

    // Suggestions make the header inert.
    p.libraryList->showsSuggestions = true;
    // On an active header this click would have stored "title:asc".
    header.mouseUp (uitest::mouseAt (header, cells[DeckSidePanel::LibraryList::titleColumn].getCentre()));
    EXPECT_EQ (settings().getValue ("decks.librarySort"), "energy:desc");
}
