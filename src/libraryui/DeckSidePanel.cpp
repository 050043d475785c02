// The side panel's frame: its state and settings, the controls' actions, the
// track predicate, and the work the live decks screen's tick drives.

#include "libraryui/DeckSidePanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "library/Library.h"
#include "ui/Theme.h"

// A name's position is the tab's index, and the order matches the entries of tabBar->tabs.
// Settings store the name, but the code below tests for 1, 4 and 5 directly, so a tab can't move
// without changing those tests.
const std::array<const char*, 6> DeckSidePanel::tabNames{ "library", "mix", "artists", "genres", "favorites", "next" };
// The position is the list's sortColumn; the name is what the stored sort holds.
const std::array<const char*, 8> DeckSidePanel::sortKeys{ "title", "artist", "bpm", "key", "time", "genre", "energy", "rating" };

// The low end belongs to a range and the high end doesn't, so a track at 115 BPM is in "115-125"
// only. Entry 0 means no filter and its bounds are never compared. Settings keep the index, so a
// new order would change the meaning of a stored choice.
const std::array<DeckSidePanel::Range, 7> DeckSidePanel::tempoRanges{ {
    { "Any tempo", 0, 0 },
    { "Under 100", 0, 100 },
    { "100-115", 100, 115 },
    { "115-125", 115, 125 },
    { "125-135", 125, 135 },
    { "135-150", 135, 150 },
    { "150 and up", 150, 1000 },
} };

// Bounds in seconds, under the same rule: a track of 300 seconds is in "5-8 min".
const std::array<DeckSidePanel::Range, 5> DeckSidePanel::lengthRanges{ {
    { "Any length", 0, 0 },
    { "Under 3 min", 0, 180 },
    { "3-5 min", 180, 300 },
    { "5-8 min", 300, 480 },
    { "8 min and up", 480, 1e9 },
} };

namespace
{
const char* const autoMixTip = "Auto-mix: play this mix across decks A and B";
const char* const stopAutoMixTip = "Stop auto-mix";
} // namespace

DeckSidePanel::DeckSidePanel (LiveDecks& d, bool waitWhileHidden) : decks (d), waitsWhileHidden (waitWhileHidden)
{
    setComponentID ("DeckSidePanel");
    auto& settings = decks.appState.settings();

    compactTabs.items = { "Mix", "Library", "Next" };
    vocalsChoice.items = { "All", "Vocals", "Instrumental" };
    playMixButton.iconKind = Theme::Icon::play;
    playMixButton.colour = juce::Colour (0xff8cc9f2);
    playMixButton.setTooltip (autoMixTip);
    const std::array<const char*, 4> chipLabels{ "BPM", "Key", "Genre", "Duration" };
    for (size_t k = 0; k < filterChips.size(); ++k)
    {
        filterChips[k].label = chipLabels[k];
        filterChips[k].onColour = Theme::red;
    }
    listViewButton.iconKind = Theme::Icon::playlist;
    listViewButton.colour = Theme::textSoft;
    gridViewButton.iconKind = Theme::Icon::padsTab;
    gridViewButton.colour = Theme::textSoft;

    // Both lists have to exist before the steps that follow: the stored sort is written into the
    // library list, the header takes a reference to it, and the viewports point at them.
    mixList = std::make_unique<MixList> (decks);
    libraryList = std::make_unique<LibraryList> (decks);
    applyStoredSort();
    libraryList->grid = settings.getBoolValue ("decks.libraryGrid", false);

    libraryHeader = std::make_unique<LibraryHeader> (*libraryList);
    addChildComponent (*libraryHeader);
    tabBar = std::make_unique<TabBar>();
    sourceList = std::make_unique<SourceList>();

    libraryList->onRefreshed = [this]
    {
        if (libraryHeader != nullptr)
            libraryHeader->repaint();
    };
    // A new rating can change which tracks belong only on the favorites tab, where passes asks for
    // 4 or more.
    libraryList->onRated = [this]
    {
        if (tab == 4)
            refreshList();
    };
    libraryList->filter = [this] (const tunelark::Track& t) { return passes (t); };
    search.boxed = true;

    for (auto* viewport : { &mixViewport, &libraryViewport, &sourceViewport })
    {
        viewport->setScrollBarsShown (true, false);
        addChildComponent (*viewport);
    }
    // The viewports are told not to own their contents; the unique_ptrs do, and the destructor
    // detaches them.
    mixViewport.setViewedComponent (mixList.get(), false);
    libraryViewport.setViewedComponent (libraryList.get(), false);
    sourceViewport.setViewedComponent (sourceList.get(), false);
    sourceViewport.setScrollBarThickness (6);

    addChildComponent (compactTabs);
    // Three segments stand for six tabs: Mix is tab 1, Next is tab 5, and Library goes to tab 0.
    // setTab holds the reverse mapping.
    compactTabs.onChange = [this] (int segment) { setTab (segment == 0 ? 1 : segment == 2 ? 5 : 0); };
    tabBar->tabs = { { Theme::Icon::libraryTab, "Tracks" }, { Theme::Icon::playlist, "Mixes" },  { Theme::Icon::person, "Artists" },
                     { Theme::Icon::knob, "Genres" },       { Theme::Icon::heart, "Favorites" }, { Theme::Icon::magicWand, "Next" } };
    tabBar->onSelect = [this] (int index) { setTab (index); };
    addChildComponent (*tabBar);
    sourceList->onPick = [this] (const juce::String& id) { pickSource (id); };

    addChildComponent (vocalsChoice);
    vocalsChoice.selected = settings.getIntValue ("decks.nextVocals", 0);
    vocalsChoice.onChange = [this] (int index) { setVocalsChoice (index); };
    addChildComponent (mixChooser);
    mixChooser.setTextWhenNothingSelected ("Choose a mix");
    mixChooser.onChange = [this] { mixChosenInChooser(); };
    addChildComponent (playMixButton);
    playMixButton.onClick = [this]
    {
        if (chosenMixId.isEmpty())
            return;
        // The button stops the auto-mix only when it is playing the chosen mix. While another mix
        // plays, a click asks for the chosen one instead.
        if (decks.autoMix.has_value() && decks.autoMix->mixId == chosenMixId)
            decks.stopAutoMix();
        else
            decks.startAutoMix (chosenMixId, 0);
    };

    placeButton.setTooltip ("Move this panel: left, right or below the decks");
    placeButton.onClick = [this] { placementMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&placeButton)); };
    addAndMakeVisible (placeButton);
    addChildComponent (search);
    search.onChange = [this] (const juce::String& text)
    {
        libraryList->refresh (text);
        resized();
    };

    // Both values index the range tables, so a stored number is clamped to them: 9 would become 6
    // here and 4 for the length.
    bpmFilter = juce::jlimit (0, 6, settings.getIntValue ("decks.filter.bpm", 0));
    lengthFilter = juce::jlimit (0, 4, settings.getIntValue ("decks.filter.length", 0));
    keyFilter = settings.getValue ("decks.filter.key", {});
    genreFilter = settings.getValue ("decks.filter.genre", {});

    const std::array<const char*, 4> chipTips{ "Show tracks in a tempo range", "Show tracks in a key, or that fit a loaded deck's key",
                                               "Show one genre", "Show tracks of a length" };
    // These read the filter members each time they are called, so a chip's state follows the
    // filter without being set.
    const std::array<std::function<bool()>, 4> chipOn{ [this] { return bpmFilter > 0; }, [this] { return keyFilter.isNotEmpty(); },
                                                       [this] { return genreFilter.isNotEmpty(); }, [this] { return lengthFilter > 0; } };
    for (size_t k = 0; k < filterChips.size(); ++k)
    {
        auto& chip = filterChips[k];
        chip.textHeight = 13.0f;
        chip.hasMenu = true;
        chip.isOn = chipOn[k];
        chip.onClick = [this, k] { showFilterMenu ((int) k); };
        chip.setTooltip (chipTips[k]);
        addChildComponent (chip);
    }
    listViewButton.setTooltip ("Show the tracks as a list");
    gridViewButton.setTooltip ("Show the tracks as a grid of artwork");
    for (auto* button : { &listViewButton, &gridViewButton })
    {
        // Copied into the click handler, because the loop's button pointer is gone by the time of
        // a click.
        const bool toGrid = button == &gridViewButton;
        button->onClick = [this, toGrid]
        {
            libraryList->grid = toGrid;
            decks.appState.settings().setValue ("decks.libraryGrid", toGrid);
            resized();
            repaint();
        };
        addChildComponent (*button);
    }

    updateFilterChips();
    refreshMixChooser();

    decks.appState.library.addChangeListener (this);
    // The decks browse the list's order, hidden or not.
    decks.beforeBrowse = [this] { bringListUpToDate (true); };

    const auto storedTab = settings.getValue ("decks.panelTab", "mix");
    // An unknown stored name leaves the mix tab selected.
    int restored = 1;
    for (size_t i = 0; i < tabNames.size(); ++i)
        if (storedTab == tabNames[i])
            restored = (int) i;
    source = settings.getValue ("decks.panelSource", "all");
    // Set just before the first setTab, when the controls and callbacks are in place and the
    // stored filters have been read.
    built = true;
    setTab (restored);
}

DeckSidePanel::~DeckSidePanel()
{
    // The library and the decks are only referenced here and may go on without the panel, so both
    // have to forget it. The callback put into beforeBrowse captures this.
    decks.appState.library.removeChangeListener (this);
    decks.beforeBrowse = nullptr;
    for (auto* viewport : { &mixViewport, &libraryViewport, &sourceViewport })
        viewport->setViewedComponent (nullptr, false);
    removeAllChildren();
}

void DeckSidePanel::applyStoredSort()
{
    // The stored form is name:direction, so "bpm:desc" sorts by column 2, descending. An unknown
    // name falls back to column 0, and any direction other than "desc" is ascending.
    const auto stored = decks.appState.settings().getValue ("decks.librarySort", "title:asc");
    const auto name = stored.upToFirstOccurrenceOf (":", false, false);
    const auto direction = stored.fromFirstOccurrenceOf (":", false, false);
    libraryList->sortColumn = 0;
    for (size_t i = 0; i < sortKeys.size(); ++i)
        if (name == sortKeys[i])
            libraryList->sortColumn = (int) i;
    libraryList->ascending = direction != "desc";
}

//==============================================================================
int DeckSidePanel::readPlacement (AppState& state)
{
    // 0 is left, 1 is right and 2 is below; a value that is neither "left" nor "right" counts as
    // below. setPlacement writes the same three words.
    const auto place = state.settings().getValue ("decks.panelPlace", "bottom");
    if (place == "left")
        return 0;
    if (place == "right")
        return 1;
    return 2;
}

void DeckSidePanel::setPlacement (int place)
{
    decks.appState.settings().setValue ("decks.panelPlace", place == 0 ? "left" : place == 1 ? "right" : "bottom");
    placeButton.repaint();
    if (onPlacementChanged)
        onPlacementChanged();
}

juce::PopupMenu DeckSidePanel::placementMenu()
{
    juce::PopupMenu menu;
    const int current = readPlacement (decks.appState);
    const std::array<const char*, 3> labels{ "Left of the decks", "Right of the decks", "Below the decks" };
    for (int place = 0; place < 3; ++place)
    {
        juce::PopupMenu::Item item (labels[(size_t) place]);
        item.setTicked (place == current);
        // The menu is shown asynchronously, so the panel may be gone when an item is picked; the
        // safe pointer is then null and nothing happens.
        item.setAction (
            [safe = juce::Component::SafePointer<DeckSidePanel> (this), place]
            {
                if (safe != nullptr)
                    safe->setPlacement (place);
            });
        menu.addItem (item);
    }
    return menu;
}

//==============================================================================
void DeckSidePanel::setTab (int index)
{
    const int old = tab;
    tab = index;
    // Artists, genres and favorites have no segment of their own and light up Library.
    compactTabs.selected = index == 1 ? 0 : index == 5 ? 2 : 1;
    compactTabs.repaint();
    tabBar->selected = index;
    tabBar->repaint();
    auto& settings = decks.appState.settings();
    settings.setValue ("decks.panelTab", tabNames[(size_t) juce::jlimit (0, 5, index)]);
    // A source belongs to the tab it was picked on: an artist carried over to the genres tab would
    // go on filtering the list there. The mix and next tabs leave it alone. The reset comes before
    // the source is stored and the source list is rebuilt.
    if (index != old && index != 1 && index != 5)
        source = "all";
    settings.setValue ("decks.panelSource", source);
    rebuildSources();
    nextReference = {};
    // The next tab fills the same library list with suggestions, so entering any other tab has to
    // refill it from the library.
    if (tab == 5)
        suggestNext();
    else
        refreshLibraryList();
    resized();
    repaint();
}

void DeckSidePanel::pickSource (const juce::String& id)
{
    if (tab == 5)
    {
        // What an id means depends on the tab. On the next tab "vocals:2" gives 2, and the compact
        // control is brought into line with the pick.
        const int choice = id.fromLastOccurrenceOf (":", false, false).getIntValue();
        vocalsChoice.selected = choice;
        vocalsChoice.repaint();
        setVocalsChoice (choice);
        return;
    }
    if (tab == 1)
    {
        // The mix tab drops the "mix:" prefix, since chooseMix expects the bare id.
        chooseMix (id.fromFirstOccurrenceOf ("mix:", false, false));
        return;
    }
    // On the other tabs the whole id is kept, because passes reads its prefix to tell crates,
    // mixes, artists and genres apart.
    source = id;
    refreshList();
    resized();
}

void DeckSidePanel::chooseMix (const juce::String& id)
{
    // The chooser is set below without a notification, or mixChosenInChooser would handle the same
    // choice again. For a mix it doesn't list, indexOf gives -1 and the item id becomes 0, which
    // clears the selection.
    chosenMixId = id;
    decks.appState.openMixId = id;
    // Item ids are positions in mixIds plus one: unnamed mixes have no item.
    mixChooser.setSelectedId (mixIds.indexOf (id) + 1, juce::dontSendNotification);
    mixList->mixId = id;
    mixList->refresh();
    resized();
    repaint();
}

void DeckSidePanel::mixChosenInChooser()
{
    // The way back from item id to position: item 3 is mixIds[2]. With nothing selected the id is
    // 0, the index becomes -1 and the call ends.
    const int index = mixChooser.getSelectedId() - 1;
    if (index < 0 || index >= mixIds.size())
        return;
    chosenMixId = mixIds[index];
    decks.appState.openMixId = chosenMixId;
    mixList->mixId = chosenMixId;
    mixList->refresh();
    resized();
    repaint();
}

void DeckSidePanel::setVocalsChoice (int index)
{
    // Stored whichever tab is open, so a choice made elsewhere counts the next time suggestions
    // are made.
    decks.appState.settings().setValue ("decks.nextVocals", index);
    nextReference = {};
    // Suggestions fill the library list, which only the next tab lends them.
    if (tab == 5)
    {
        suggestNext();
        sourceList->selectedId = "vocals:" + juce::String (index);
        sourceList->repaint();
    }
}

void DeckSidePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The mixes, the counts by artist and genre, and the list wait for the
    // screen: every analysis result of a big import changes the library,
    // and the chosen mix's list copies each of its transitions.
    if (waitingWhileHidden())
    {
        // Only noted here, so a run of changes costs three assignments each while the panel waits.
        mixesStale = true;
        sourcesStale = true;
        listStale = true;
        return;
    }
    refreshMixChooser();
    rebuildSources();
    refreshList();
}

//==============================================================================
bool DeckSidePanel::passes (const tunelark::Track& track) const
{
    // Under 600 pixels wide every track passes, whatever tab, source or filters are set.
    if (getWidth() < 600)
        return true;
    if (tab == 4 && track.rating < 4)
        return false;

    // The prefix of source picks the test, and the number given to substring is that prefix's
    // length. "all" matches no branch and limits nothing.
    if (source.startsWith ("crate:"))
    {
        const auto id = source.substring (6);
        // If no crate has this id any more, the loop ends without a verdict and the track passes
        // this test. A mix that is gone does the opposite below: nothing is found in it, so every
        // track is refused.
        for (const auto& crate : decks.appState.smartCrates)
            if (crate.id == id)
            {
                if (!crate.matches (track))
                    return false;
                break;
            }
    }
    else if (source.startsWith ("mix:"))
    {
        bool found = false;
        for (const auto& mix : decks.appState.library.mixes)
            if ("mix:" + mix.id == source)
                for (const auto& entry : mix.entries)
                    found = found || entry.track == track.id;
        if (!found)
            return false;
    }
    else if (source.startsWith ("artist:"))
    {
        // Spaces around the tag are ignored but case counts. The genre chip further down ignores
        // case as well.
        if (track.artist.trim() != source.substring (7))
            return false;
    }
    else if (source.startsWith ("genre:"))
    {
        if (track.genre.trim() != source.substring (6))
            return false;
    }

    if (bpmFilter > 0)
    {
        const auto& range = tempoRanges[(size_t) bpmFilter];
        // A track of unknown tempo is hidden as soon as a tempo range is chosen. The has_value
        // test has to come first, as the others read the value.
        if (!track.bpm.has_value() || *track.bpm < range.low || *track.bpm >= range.high)
            return false;
    }
    if (lengthFilter > 0)
    {
        const auto& range = lengthRanges[(size_t) lengthFilter];
        // A duration of 0 means it isn't known; without the first test such a track would count as
        // under 3 minutes.
        if (!(track.duration > 0) || track.duration < range.low || track.duration >= range.high)
            return false;
    }
    if (genreFilter.isNotEmpty() && !track.genre.trim().equalsIgnoreCase (genreFilter))
        return false;

    if (keyFilter.isEmpty())
        return true;
    // Both kinds of key filter need a key that camelotKey can give; a track without one is hidden.
    const auto own = track.camelotKey();
    if (!own.has_value())
        return false;
    if (keyFilter != "fit")
        return track.key.equalsIgnoreCase (keyFilter);
    // For "fit" it is enough to match one of the two decks. A track isn't compared with itself, so
    // one loaded on deck 0 is judged by deck 1 alone. With both decks empty no track passes.
    for (int d = 0; d < 2; ++d)
    {
        const auto* loaded = decks.loadedTrack (d);
        if (loaded == nullptr || loaded->id == track.id)
            continue;
        if (const auto theirs = loaded->camelotKey())
            if (tunelark::keysCompatible (theirs->pitchClass, theirs->minor, own->pitchClass, own->minor))
                return true;
    }
    return false;
}

//==============================================================================
void DeckSidePanel::followAutoMix()
{
    const auto& autoMix = decks.autoMix;
    // The panel moves to the mix being auto-mixed, and a different mix chosen meanwhile is
    // replaced at the next call. Once the ids agree this costs one comparison. A mix that isn't in
    // mixIds is not followed.
    if (autoMix.has_value() && autoMix->mixId != chosenMixId)
        if (const int i = mixIds.indexOf (autoMix->mixId); i >= 0)
        {
            chosenMixId = autoMix->mixId;
            mixChooser.setSelectedId (i + 1, juce::dontSendNotification);
            mixList->mixId = chosenMixId;
            mixList->refresh();
            if (tab == 1)
            {
                sourceList->selectedId = "mix:" + chosenMixId;
                sourceList->repaint();
            }
            resized();
        }

    const bool running = autoMix.has_value() && autoMix->mixId == chosenMixId;
    const auto icon = running ? Theme::Icon::stop : Theme::Icon::play;
    const auto colour = running ? Theme::warning : juce::Colour (0xff8cc9f2);
    // The button is touched only when its look has to change, so repeated calls cause no needless
    // repaints.
    if (playMixButton.iconKind != icon || playMixButton.colour != colour || playMixButton.lit != running)
    {
        playMixButton.iconKind = icon;
        playMixButton.colour = colour;
        playMixButton.lit = running;
        playMixButton.setTooltip (running ? stopAutoMixTip : autoMixTip);
        playMixButton.repaint();
    }
}

void DeckSidePanel::slowRefresh()
{
    // Comes first because the scrolling further down is skipped while the list is stale.
    bringListUpToDate();
    if (tab == 5)
        suggestNext();
    playMixButton.repaint();

    // The layout is redone only when the refresh changed the height of the mix list.
    const int oldHeight = mixList->getHeight();
    mixList->refresh();
    if (mixList->getHeight() != oldHeight)
        resized();

    if (const auto caption = captionArea.getIntersection (getLocalBounds()); !caption.isEmpty())
        repaint (caption);

    // Row positions in a stale or hidden list say nothing about what will be shown, so the browsed
    // track is left for a later call.
    if (listStale || !libraryViewport.isVisible())
        return;
    const auto& browsed = decks.browsedTrackId;
    const int i = libraryList->ids.indexOf (browsed);
    // Scrolls once for each newly browsed track, so the user can scroll away afterwards. A track
    // that the filters hide has index -1 and isn't remembered, so the list still goes to it when
    // it appears.
    if (!libraryList->ids.isEmpty() && i >= 0 && browsed != lastBrowsedId)
    {
        lastBrowsedId = browsed;
        const auto row = libraryList->itemBounds (i);
        // Grid rows are 218 high and start 4 down: with 4 columns, item 9 is in row 2 and its top
        // is 440.
        const int top = libraryList->showsGrid() ? (i / libraryList->gridColumns()) * 218 + 4 : row.getY();
        const int height = libraryList->showsGrid() ? 218 : row.getHeight();
        const int shownTop = libraryViewport.getViewPositionY();
        // A row that is wholly in view stays put. Otherwise its top is brought to the middle: a
        // top of 1000 in a viewport 400 high scrolls to 800. Rows near the start would give a
        // negative position, which becomes 0.
        if (top < shownTop || top + height > shownTop + libraryViewport.getViewHeight())
            libraryViewport.setViewPosition (0, juce::jmax (0, top - libraryViewport.getHeight() / 2));
    }
    libraryList->repaint();
}
