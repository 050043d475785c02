#pragma once

#include "decks/DeckControls.h"
#include "library/MusicalKey.h"
#include "mix/TransitionSpec.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"
#include "ui/DrawingHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppState;
class LiveDecks;

namespace tunelark
{
struct Track;
}

// The library beside the decks: tracks by source (all, smart crates, mixes,
// artists, genres, favourites) with search, filters and sorting, a stored
// mix's tracklist to auto-mix across both decks, and what fits next after the
// track the audience hears. Rows load onto a deck by click or drag.
//
// Two forms: below 600 px wide a compact one (placement button, a three-way
// Mix / Library / Next switch, one control row, the list); from 600 px a top
// bar with tabs, search, filter chips and the list/grid switch, a source
// column and the list. Tab, source, sort, filters, view and placement are
// kept in the settings. Message thread only.
class DeckSidePanel : public juce::Component, public juce::ChangeListener
{
public:
    class LibraryList;

    //==========================================================================
    // The tab bar of the wide form.
    class TabBar : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        struct Tab
        {
            int icon = 0;
            juce::String label;
        };

        std::vector<Tab> tabs;
        int selected = 0;
        bool compact = false; // icons only
        std::function<void (int)> onSelect;
        int hovered = -1;

        // The tab covering x, else -1.
        int tabAt (float x) const;
        // Every label at full width, plus the bar's margins.
        int naturalWidth() const;
        // Width of tab i in the current form.
        float tabWidth (int i) const;

        static juce::Font labelFont (bool selectedTab);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    //==========================================================================
    // The source column of the wide form: 30 px rows, headers between groups.
    class SourceList : public juce::Component
    {
    public:
        struct Entry
        {
            int icon = 0;
            juce::String label;
            juce::String id; // empty for a header
            int count = -1;  // negative: none shown
            bool isHeader = false;
        };

        std::vector<Entry> entries;
        juce::String selectedId;
        std::function<void (const juce::String&)> onPick;
        int hovered = -1;

        // The pickable row under y, else -1.
        int rowAt (float y) const;

        // 999, 1,000, 12,345.
        static juce::String formatCount (int count);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    //==========================================================================
    // The column header above wide rows; a click sorts by its column.
    class LibraryHeader : public juce::Component
    {
    public:
        explicit LibraryHeader (LibraryList& list);

        LibraryList& list;
        int hoverColumn = -1;
        bool hovering = false;

        // Sorts by column c as a click on it does.
        void sortBy (int column);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    //==========================================================================
    // The small button that moves the panel left of, right of or below the decks.
    class PlaceButton : public juce::Button
    {
    public:
        explicit PlaceButton (DeckSidePanel& panel);

        DeckSidePanel& panel;

        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    //==========================================================================
    // Library tracks as rows (compact 40 px or wide 36 px) or, from 600 px, as
    // a grid of 148 x 204 artwork tiles.
    class LibraryList : public juce::Component, public juce::TooltipClient
    {
    public:
        // The eleven columns of a wide row; an empty rectangle is not shown.
        enum Column
        {
            numberColumn,
            artworkColumn,
            titleColumn,
            artistColumn,
            bpmColumn,
            keyColumn,
            timeColumn,
            genreColumn,
            energyColumn,
            ratingColumn,
            loadColumn
        };
        using RowColumns = std::array<juce::Rectangle<float>, 11>;

        // Part codes of a row: none, preview, load A, load B; stars are 10..14.
        enum Part
        {
            noPart = -1,
            previewPart = 0,
            loadAPart = 1,
            loadBPart = 2,
            firstStarPart = 10
        };

        explicit LibraryList (LiveDecks& decks);
        ~LibraryList() override;

        juce::StringArray ids;
        int sortColumn = 0;
        bool ascending = true;
        bool showsSuggestions = false;
        std::function<bool (const tunelark::Track&)> filter;
        bool grid = false;
        std::function<void()> onRefreshed;
        std::function<void()> onRated;
        juce::String tooltipText;
        juce::String query;
        LiveDecks& decks;
        int hoverIndex = -1;
        int hoverPart = noPart;

        // The wide row layout; the header lays out its cells with it.
        static RowColumns rowColumns (juce::Rectangle<float> row);
        // The sortable column 0..7 under a point of a header of this size.
        static std::optional<int> columnAt (juce::Rectangle<int> header, juce::Point<float> p);

        // The sort column's position in the column table.
        static int rectIndexOfSortColumn (int sortColumn);

        // Refills ids from the library: filtered, searched and sorted.
        void refresh (const juce::String& searchText);

        // The sign orders a before (negative) or after (positive) b.
        static int compareByField (int column, const tunelark::Track& a, const tunelark::Track& b);

        // The list's height for this many items at this width.
        static int heightFor (int count, int width, bool grid);
        // Takes the height its ids need at its width.
        void updateHeight();

        bool showsGrid() const { return grid && getWidth() >= 600; }
        int gridColumns() const { return juce::jmax (1, (getWidth() + 14) / 162); }
        int rowHeight() const { return rowHeightFor (getWidth()); }
        static int rowHeightFor (int width) { return width < 600 ? 40 : 36; }

        // The item (row or tile) under a point, else -1.
        int itemAt (juce::Point<float> p) const;
        // Where item i is drawn.
        juce::Rectangle<int> itemBounds (int i) const;
        int partAt (juce::Point<float> p) const;

        void paintLoadButtons (juce::Graphics&, int row, juce::Rectangle<float> a, juce::Rectangle<float> b);

        juce::String getTooltip() override { return tooltipText; }

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void paintTile (juce::Graphics&, int i, const tunelark::Track&, bool previewing);
        void paintWideRow (juce::Graphics&, int i, const tunelark::Track&, bool previewing);
        void paintCompactRow (juce::Graphics&, int i, const tunelark::Track&, bool previewing);
        void paintRowBackground (juce::Graphics&, int i, const tunelark::Track&);
        juce::String tooltipFor (int part) const;

        // The key the green tick compares with, taken once per paint.
        std::optional<tunelark::MusicalKey> referenceKey;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryList)
    };

    //==========================================================================
    // The tracklist of a stored mix, or of the running auto-mix.
    class MixList : public juce::Component
    {
    public:
        struct Row
        {
            juce::String trackId;
            std::optional<tunelark::TransitionSpec> toNext;
        };

        explicit MixList (LiveDecks& decks);
        ~MixList() override;

        juce::String mixId;
        std::vector<Row> rows;
        bool showingAutoMix = false;
        LiveDecks& decks;

        // Rebuilds the rows and the height.
        void refresh();

        // The row under y, else -1.
        int rowAt (float y) const;
        // A low panel writes each transition beside the tempo and length
        // instead of on a line of its own, so every row is as high.
        bool inlineTransitions = false;
        int rowHeight (const Row& row) const { return row.toNext.has_value() && !inlineTransitions ? 58 : 42; }

        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixList)
    };

    //==========================================================================
    // A panel told to wait while hidden lists the library only once its
    // screen shows (or the decks browse it): sorting every track for a
    // hidden screen held up the program's start.
    explicit DeckSidePanel (LiveDecks& decks, bool waitWhileHidden = false);
    ~DeckSidePanel() override;

    // decks.panelPlace: "left" 0, "right" 1, anything else 2 (below the decks).
    static int readPlacement (AppState& state);

    // Writes decks.panelPlace and tells the owner.
    void setPlacement (int place);

    // 0 library, 1 mix, 2 artists, 3 genres, 4 favorites, 5 next.
    void setTab (int index);

    // The screen's per-tick and every-10th-tick work.
    void followAutoMix();
    void slowRefresh();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Whether the library list may show a track.
    bool passes (const tunelark::Track& track) const;

    // Browsing: the current tab's sources, the list, chips and the mix chooser.
    void rebuildSources();
    void refreshList();
    // Lists the library again now, or once the screen shows when it waits while hidden.
    void refreshLibraryList();
    // Lists it now when a refresh waits and the screen shows (or anyway).
    void bringListUpToDate (bool evenWhileHidden = false);
    bool waitingWhileHidden() const;
    void updateFilterChips();
    void refreshMixChooser();
    void showFilterMenu (int chip);
    // The menu a chip opens; each item carries its own action.
    juce::PopupMenu filterMenu (int chip);
    juce::PopupMenu placementMenu();

    // A source entry picked (also by a click in the source column).
    void pickSource (const juce::String& id);
    // The mix chooser's selection changed.
    void mixChosenInChooser();
    void setVocalsChoice (int index);

    // What fits next after the audible deck's track.
    void suggestNext();

    // The deck the suggestions follow: 0, 1, or -1 when none holds a library track.
    int referenceDeck();

    // Starts a "track:" drag from a list, unless a drag runs already.
    static void startTrackDrag (juce::Component& source, const tunelark::Track& track);

    // The stored tab names, by index.
    static const std::array<const char*, 6> tabNames;
    // Sort keys as stored in decks.librarySort, by sort column.
    static const std::array<const char*, 8> sortKeys;

    struct Range
    {
        const char* label;
        double low, high;
    };
    static const std::array<Range, 7> tempoRanges;
    static const std::array<Range, 5> lengthRanges;

    //==========================================================================
    std::function<void()> onPlacementChanged;
    int tab = 0;
    juce::String source{ "all" };
    int bpmFilter = 0;
    int lengthFilter = 0;
    juce::String keyFilter;
    juce::String genreFilter;
    LiveDecks& decks;
    Segmented compactTabs;
    Segmented vocalsChoice;
    juce::String nextMessage;
    juce::String nextReference;
    juce::ComboBox mixChooser;
    RoundButton playMixButton;
    juce::Rectangle<int> captionArea;
    std::unique_ptr<MixList> mixList;
    juce::Viewport mixViewport, libraryViewport;
    juce::String lastBrowsedId;
    SearchField search{ "Search tracks..." };
    std::unique_ptr<TabBar> tabBar;
    std::unique_ptr<SourceList> sourceList;
    juce::Viewport sourceViewport;
    std::array<KeyButton, 4> filterChips;
    IconButton listViewButton, gridViewButton;
    std::unique_ptr<LibraryList> libraryList;
    std::unique_ptr<LibraryHeader> libraryHeader;
    juce::String chosenMixId;
    juce::StringArray mixIds;
    tunelark::drawing::CachedImage backgroundCache;
    PlaceButton placeButton{ *this };

    // Counts the background redraws; tests read it.
    int backgroundDraws = 0;

private:
    void chooseMix (const juce::String& id);
    void applyStoredSort();
    void layoutCompact (int w, int h);
    void layoutWide (int w, int h);
    void sizeLibraryList (int width);
    // The height of a list's view that shows only whole rows from its top,
    // at most room (room itself when not even one row fits).
    int wholeRows (int room, int listWidth) const;

public:
    // The lowest panel below the decks that still shows two whole rows of the
    // library list under its tabs and column header.
    static constexpr int leastHeightBelowDecks = 12 + 30 + 6 + 24 + 2 * 36 + 12;
    // Below this height the panel's tab row, gaps and header tighten.
    static constexpr int shortHeight = 200;

private:

    // The form the list was last filtered for: the compact one lists everything.
    bool listedWide = false;
    bool built = false;
    const bool waitsWhileHidden;
    bool listStale = false;    // a refresh waits for the screen to show
    bool sourcesStale = false; // so does the source column's
    bool mixesStale = false;   // and the mix chooser's, with the chosen mix's list

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckSidePanel)
};
