// The deck-side panel's frame: its stored settings and their fallbacks, the
// tab switch, the track predicate, the mix chooser and the play-mix button,
// and following an auto-mix started elsewhere.

#include "libraryui/SidePanelHarness.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "ui/Theme.h"

using namespace sidepanel;

class SidePanelFrame : public SidePanelTest
{
};

// Hand-edited or missing settings open a usable panel.
TEST_F (SidePanelFrame, StoredSettingsFallBackAndClamp)
{
    {
        auto& p = build();
        EXPECT_EQ (p.tab, 1);
        EXPECT_EQ (p.source, "all");
        EXPECT_EQ (p.libraryList->sortColumn, 0);
        EXPECT_TRUE (p.libraryList->ascending);
        EXPECT_FALSE (p.libraryList->grid);
        EXPECT_EQ (DeckSidePanel::readPlacement (*state), 2);
        EXPECT_EQ (p.vocalsChoice.selected, 0);
        EXPECT_EQ (p.bpmFilter, 0);
        EXPECT_EQ (p.lengthFilter, 0);
        EXPECT_TRUE (p.keyFilter.isEmpty() && p.genreFilter.isEmpty());
        EXPECT_EQ (settings().getValue ("decks.panelTab"), "mix");
    }

    struct Case
    {
        const char* tab;
        int bpm, length;
        const char* sort;
        int wantTab, wantBpm, wantLength, wantColumn;
        bool wantAscending;
    };
    const Case cases[]{
        { "bogus", 9, 7, "energy", 1, 6, 4, 6, true },          { "library", -2, -1, "bpm:desc", 0, 0, 0, 2, false },
        { "genres", 3, 2, "nonsense:desc", 3, 3, 2, 0, false }, { "next", 0, 0, "rating:asc", 5, 0, 0, 7, true },
        { "Library", 0, 0, "key:DESC", 1, 0, 0, 3, true },
    };
    for (const auto& c : cases)
    {
        settings().setValue ("decks.panelTab", c.tab);
        settings().setValue ("decks.filter.bpm", c.bpm);
        settings().setValue ("decks.filter.length", c.length);
        settings().setValue ("decks.librarySort", c.sort);
        auto& p = build();
        EXPECT_EQ (p.tab, c.wantTab) << c.tab;
        EXPECT_EQ (p.bpmFilter, c.wantBpm) << c.bpm;
        EXPECT_EQ (p.lengthFilter, c.wantLength) << c.length;
        EXPECT_EQ (p.libraryList->sortColumn, c.wantColumn) << c.sort;
        EXPECT_EQ (p.libraryList->ascending, c.wantAscending) << c.sort;
    }
}

// A restored source survives only on the library tab; the artists, genres and
// favorites tabs start from all their tracks.
TEST_F (SidePanelFrame, RestoredSourceAndTabSwitchesResetItOnlyWhereTheyShould)
{
    records ({ { "a", "Alpha", "Ann", "House", 124.0, "8A" } });
    addCrate ("c1", "Warm").bpmMin = 120;

    settings().setValue ("decks.panelTab", "artists");
    settings().setValue ("decks.panelSource", "artist:Ann");
    EXPECT_EQ (build().source, "all");

    settings().setValue ("decks.panelTab", "library");
    settings().setValue ("decks.panelSource", "crate:c1");
    auto& p = build();
    EXPECT_EQ (p.source, "crate:c1");
    EXPECT_EQ (p.sourceList->selectedId, "crate:c1");

    p.setTab (0); // the same tab again
    EXPECT_EQ (p.source, "crate:c1");
    p.setTab (1);
    EXPECT_EQ (p.source, "crate:c1");
    p.setTab (5);
    EXPECT_EQ (p.source, "crate:c1");
    EXPECT_EQ (settings().getValue ("decks.panelTab"), "next");
    p.setTab (3);
    EXPECT_EQ (p.source, "all");
    EXPECT_EQ (settings().getValue ("decks.panelSource"), "all");
    EXPECT_EQ (settings().getValue ("decks.panelTab"), "genres");

    // The compact switch and the tab bar follow without acting.
    for (const auto& [index, segment] : { std::pair{ 1, 0 }, { 5, 2 }, { 4, 1 }, { 0, 1 } })
    {
        p.setTab (index);
        EXPECT_EQ (p.compactTabs.selected, segment) << index;
        EXPECT_EQ (p.tabBar->selected, index);
    }
    p.compactTabs.onChange (2);
    EXPECT_EQ (p.tab, 5);
    p.compactTabs.onChange (0);
    EXPECT_EQ (p.tab, 1);
}

// Which library tracks the list may show, by tab, source and filter.
TEST_F (SidePanelFrame, PredicateOverSourcesAndFilters)
{
    records ({
        { "fav", "Fav", "Ann", "House", 124.0, "8A", 200, 4 },
        { "low", "Low", "Ann ", " house ", 115.0, "9A", 179, 3 },
        { "other", "Other", "ann", "Techno", 114.99, "10A", 0, 5 },
        { "none", "None", "", "", std::nullopt, "", 500 },
        { "fit", "Fit", "Bo", "House", 125.0, "8b", 300 },
    });
    addCrate ("c1", "120-130").bpmMin = 120;
    state->smartCrates.back().bpmMax = 130;
    addMix ("m1", "Set", { "fav", "fit" });

    auto& p = build (900);
    const auto check = [&] (const char* what, const char* wanted)
    {
        juce::StringArray ids;
        for (const auto& t : state->library.tracks)
            if (p.passes (t))
                ids.add (t.id);
        EXPECT_EQ (ids.joinIntoString (" "), wanted) << what;
    };
    const auto reset = [&]
    {
        p.tab = 0;
        p.source = "all";
        p.bpmFilter = p.lengthFilter = 0;
        p.keyFilter = p.genreFilter = {};
    };

    reset();
    check ("all", "fav low other none fit");
    p.tab = 4;
    check ("favorites", "fav other");
    p.setSize (599, 420);
    check ("favorites at 599 px", "fav low other none fit");
    p.setSize (600, 420);
    check ("favorites at 600 px", "fav other");

    const std::pair<const char*, const char*> sources[]{
        { "crate:c1", "fav fit" },   { "crate:gone", "fav low other none fit" },
        { "mix:m1", "fav fit" },     { "mix:deleted", "" },
        { "artist:Ann", "fav low" }, { "artist:ann", "other" },
        { "genre:house", "low" },    { "genre:House", "fav fit" },
    };
    for (const auto& [s, wanted] : sources)
    {
        reset();
        p.source = s;
        check (s, wanted);
    }

    reset();
    p.bpmFilter = 3; // 115-125
    check ("115-125", "fav low");
    p.bpmFilter = 1;
    check ("under 100", "");
    reset();
    p.lengthFilter = 1; // under 3 min; a duration of 0 never passes
    check ("under 3 min", "low");
    p.lengthFilter = 4;
    check ("8 min and up", "none");
    reset();
    p.genreFilter = "HOUSE";
    check ("genre filter", "fav low fit");
    p.genreFilter = {};
    p.keyFilter = "8a";
    check ("key 8a", "fav");
    p.keyFilter = "8B";
    check ("key 8B", "fit");

    // "fit": compatible with a loaded deck's key, never the loaded track itself.
    p.keyFilter = "fit";
    check ("fit, no deck", "");
    decks->decks[0].trackId = "fav"; // 8A
    check ("fit, deck A in 8A", "low fit");
    decks->decks[1].trackId = "fit"; // 8B fits 8A
    check ("fit, both decks", "fav low fit");
}

// The mix chooser's item ids are positions in mixIds plus one: a mix without
// a name has no item, and choosing a mix listed after it picks that mix.
TEST_F (SidePanelFrame, UnnamedMixBeforeANamedOneDoesNotShiftTheChoice)
{
    addTrack ("a", 4.0, 120.0);
    addTrack ("b", 4.0, 120.0);
    addMix ("unnamed", "", { "b" });
    addMix ("sunset", "Sunset", { "a", "b" });
    auto& p = build (270, 700); // compact: the chooser shows on the mix tab
    ASSERT_EQ (p.tab, 1);
    EXPECT_EQ (p.mixIds.joinIntoString (" "), "unnamed sunset");
    ASSERT_EQ (p.mixChooser.getNumItems(), 1);
    EXPECT_EQ (p.mixChooser.getItemText (0), "Sunset");
    EXPECT_EQ (p.chosenMixId, "unnamed"); // the first mix with entries
    EXPECT_EQ (p.mixChooser.getSelectedId(), 0);
    EXPECT_TRUE (p.mixChooser.isVisible());

    p.mixChooser.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (p.chosenMixId, "sunset");
    EXPECT_EQ (state->openMixId, "sunset");
    EXPECT_EQ (p.mixList->mixId, "sunset");
    EXPECT_EQ (p.mixList->rows.size(), 2u);

    p.playMixButton.onClick();
    ASSERT_TRUE (decks->autoMix.has_value());
    EXPECT_EQ (decks->autoMix->mixId, "sunset");
    p.playMixButton.onClick();
    EXPECT_FALSE (decks->autoMix.has_value()) << "a second click stops the running mix";

    // Picked from the source list, the chooser shows it by its id too.
    p.pickSource ("mix:unnamed");
    EXPECT_EQ (p.mixChooser.getSelectedId(), 0);
    p.pickSource ("mix:sunset");
    EXPECT_EQ (p.mixChooser.getSelectedId(), 2);
    EXPECT_EQ (p.mixChooser.getText(), "Sunset");
}

// Auto-mix started elsewhere moves the chooser, the tracklist and the source
// highlight on the next tick, and turns the play button into stop.
TEST_F (SidePanelFrame, FollowsAnAutoMixStartedElsewhereWithinOneTick)
{
    records ({ { "a", "A" }, { "b", "B" }, { "c", "C" } });
    addMix ("m1", "One", { "a", "b" });
    addMix ("m2", "Two", { "b", "c", "a" });
    auto& p = build (900);
    ASSERT_EQ (p.chosenMixId, "m1");

    // Without a chosen mix the play button does nothing.
    p.chosenMixId = {};
    p.playMixButton.onClick();
    EXPECT_FALSE (decks->autoMix.has_value());
    p.chosenMixId = "m1";

    LiveDecks::AutoMixState running;
    running.mixId = "m2";
    running.trackIds = { "b", "c", "a" };
    running.transitions = { tunelark::TransitionSpec(), tunelark::TransitionSpec() };
    decks->autoMix = running;

    p.followAutoMix();
    EXPECT_EQ (p.chosenMixId, "m2");
    EXPECT_EQ (p.mixChooser.getSelectedId(), 2);
    EXPECT_EQ (p.mixList->mixId, "m2");
    EXPECT_TRUE (p.mixList->showingAutoMix);
    EXPECT_EQ (p.sourceList->selectedId, "mix:m2");
    EXPECT_EQ (p.playMixButton.iconKind, Theme::Icon::stop);
    EXPECT_TRUE (p.playMixButton.lit);
    EXPECT_EQ (p.playMixButton.getTooltip(), "Stop auto-mix");

    // A running mix that the library doesn't hold changes nothing.
    decks->autoMix->mixId = "elsewhere";
    p.followAutoMix();
    EXPECT_EQ (p.chosenMixId, "m2");
    EXPECT_EQ (p.playMixButton.getTooltip(), "Auto-mix: play this mix across decks A and B");
    EXPECT_FALSE (p.playMixButton.lit);
    decks->autoMix.reset();
}

// A change message of the library refills the chooser, sources and list and
// keeps the tab and the search text.
TEST_F (SidePanelFrame, LibraryChangesRefillWhatThePanelShows)
{
    records ({ { "a", "Night Drive" }, { "b", "Morning" } });
    settings().setValue ("decks.panelTab", "library");
    auto& p = build (900);
    p.search.editor.setText ("night", false);
    p.search.onChange ("night");
    EXPECT_EQ (listed(), "a");

    record ({ "c", "Night Bus" });
    addMix ("m1", "Later", { "c" });
    state->library.sendSynchronousChangeMessage();
    EXPECT_EQ (p.tab, 0);
    EXPECT_EQ (listed(), "c a");
    EXPECT_EQ (p.mixIds.joinIntoString (" "), "m1");
    EXPECT_EQ (p.sourceList->entries.front().count, 3);
    EXPECT_EQ (decks->browseList.joinIntoString (" "), "c a");
}

// A stored filter is applied once the panel is wide enough to have filters,
// though the first listing happened before the panel had a size.
TEST_F (SidePanelFrame, StoredFiltersApplyOnceThePanelIsWide)
{
    records ({ { "slow", "Slow", "", "", 90.0 }, { "fast", "Fast", "", "", 128.0 } });
    settings().setValue ("decks.panelTab", "library");
    settings().setValue ("decks.filter.bpm", 4); // 125-135
    panel = std::make_unique<DeckSidePanel> (*decks);
    EXPECT_EQ (listed(), "fast slow") << "a panel without a size lists everything";
    panel->setSize (900, 420);
    EXPECT_EQ (listed(), "fast");
    panel->setSize (270, 420);
    EXPECT_EQ (listed(), "fast slow");
}

// A vocals choice outside the three paints and suggests like "All".
TEST_F (SidePanelFrame, VocalsChoiceOutOfRangeStillPaintsAndSuggests)
{
    records ({ { "ref", "Ref", "", "", 128.0, "8A" }, { "c", "Cand", "", "", 128.0, "8A" } });
    settings().setValue ("decks.nextVocals", 7);
    settings().setValue ("decks.panelTab", "next");
    decks->decks[0].trackId = "ref";
    auto& p = build (270);
    EXPECT_EQ (p.vocalsChoice.selected, 7);
    p.slowRefresh();
    EXPECT_EQ (listed(), "c");
    EXPECT_EQ (p.sourceList->selectedId, "vocals:0");
    EXPECT_TRUE (uitest::hasInk (uitest::paintComponent (p, 270, 500)));
}
