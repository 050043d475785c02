#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/StringHash.h"
#include "ui/CoveredArea.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class AppState;

namespace tunelark
{
class NamedThreadPool;
struct Track;
} // namespace tunelark

// The library screen's main list: one row per library track that passes the
// search text and the chosen smart crate, in the order of the sorted column.
// It never edits tracks; between refreshes it knows them by id (what it keeps
// of their texts for sorting and searching is checked against the tracks at
// every refresh), so the selection follows tracks through re-sorts and
// library changes. Message thread only (rows near the view are painted ahead
// on a thread it keeps).
class TrackTable : public juce::Component, public juce::TableListBoxModel, public CoveredArea
{
public:
    explicit TrackTable (AppState& state);
    ~TrackTable() override;

    // After the selected ids changed, by the user or because a refresh
    // dropped tracks that are no longer shown.
    std::function<void()> onSelectionChanged;
    // The context menu's "new mix" with these track ids.
    std::function<void (const juce::StringArray&)> onNewMix;

    AppState& state;
    juce::TableListBox table;
    juce::StringArray rows;     // the shown track ids, in display order
    juce::StringArray selected; // in display order as of the last selection change
    juce::String search;        // trimmed by the owner
    int sortColumn = 11;
    bool sortForwards = false;
    bool refreshing = false;

    enum ColumnId
    {
        titleColumn = 1,
        overviewColumn,
        bpmColumn,
        keyColumn,
        timeColumn,
        stemsColumn,
        energyColumn,
        labelColumn,
        genreColumn,
        yearColumn,
        addedColumn
    };

    static constexpr int rowHeight = 46;
    static constexpr int headerHeight = 34;
    // Nothing that moves with the rows is drawn left of this (the selection,
    // the cells and the stripes start here), so a vertical scroll leaves
    // that margin, and what a parent shows through it, as it was.
    static constexpr int rowsDrawFrom = 4;

    // Rebuilds the rows from the library, restores the selection and repaints.
    void refresh();
    // The selected ids that are still shown, in display order.
    juce::StringArray selectedIds() const;

    // Negative, zero or positive as a sorts before, with or after b in
    // ascending order of the column.
    static int compare (const tunelark::Track& a, const tunelark::Track& b, int column);
    // "08A" for 8A, "12B" for 12B; empty for anything that isn't such a code.
    static juce::String keySortText (const juce::String& key);

    // Why a track whose analysis failed can't be read, as its status cell's tooltip says.
    static juce::String unreadableReason (const tunelark::Track& track);

    // The track shown in a row; null outside the rows or when it is gone.
    const tunelark::Track* trackAt (int row) const;
    // The left edge of a column within the row, from the visible columns before it.
    int columnLeft (int columnId) const;

    // Repaints the row of the previewed track, when one shows it.
    void repaintPreviewRow();

    // One entry of the context menu: a separator, an item with its action,
    // or a submenu.
    struct MenuEntry
    {
        juce::String text;
        bool enabled = true;
        bool separator = false;
        std::function<void()> action;
        std::vector<MenuEntry> submenu;
    };
    // The context menu for these ids (display order, at least one).
    std::vector<MenuEntry> buildMenu (const juce::StringArray& ids);
    // Makes the row part of the selection and shows the menu at the mouse.
    void showMenu (int row);
    static juce::PopupMenu toPopupMenu (const std::vector<MenuEntry>& entries);

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    juce::String getCellTooltip (int row, int columnId) override;
    // The title cell's tooltip: the preview hint, or the whole title and
    // artist line when the column cuts either.
    juce::String titleTooltip (int row) const;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;

    // Click handling with the click's x inside the column, for the framework's
    // callback and for tests.
    void clickCell (int row, int columnId, int x, bool popupMenu);

    // juce::Component
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    // Cells keep what their text took to format and lay out, per row, and
    // draw from it while the track's values and the cell's size stay the same;
    // false paints every cell from scratch (the two paint the same pixels).
    bool reuseCellLayout = true;

    // Each painted row is kept as a finished picture, opaque over the panel's
    // colour, with everything its pixels were painted from; a row whose state
    // is the same again is put down from its picture, any other is painted
    // afresh into it. Only rows within a screen of the view keep theirs, and
    // only at whole-number pixel scales, where a picture lands on whole pixels.
    // false paints every row as it always was (the two paint the same pixels).
    bool reuseRowPictures = true;

    // Where what lies under the table isn't the plain panel (its edge and
    // rounded corners), in the table's coordinates: rows there are painted as
    // they always were, over whatever is beneath, never from pictures.
    void setAreaPaintedFresh (const juce::RectangleList<int>& area);
    // Where rows put down from their pictures in the next paint through this
    // context cover everything under them, in the table's coordinates: a
    // parent needn't paint there.
    juce::RectangleList<int> areaCovered (juce::Graphics&) const override;
    // Rows within a screen of the view that have no picture yet get theirs
    // painted on a "Tunelark rows" thread, from how they are at the time, so
    // scrolling mostly puts pictures down; false paints each on this thread
    // as it comes into view (the two paint the same pixels).
    bool paintRowsAhead = true;

    // How many row pictures are kept, how many were painted afresh on this
    // thread so far, and how many painted ahead were taken.
    int rowPicturesKept() const;
    // Pictures painted ahead that the next paint will take.
    int rowPicturesReadyAhead() const;
    // True once every row asked to be painted ahead has landed (taken by a
    // paint, or ready for the next), and none waits for its overview.
    bool rowPicturesAheadLanded() const;
    // Lets every row picture go, and any being painted ahead; the next paint makes them anew.
    void forgetRowPictures();
    // Where the stripes behind the rows end: the view's right edge, so that
    // nothing under the vertical scroll bar moves as the list scrolls.
    int stripesEnd() const;
    int rowPicturesPainted = 0;
    int rowPicturesPaintedAhead = 0;

private:
    // What the sort and search keep between refreshes, and where each shown
    // id stands in `rows` (TrackTableSort.h).
    struct SortKeys;
    std::unique_ptr<SortKeys> sortKeys;
    SortKeys& keys();
    // The row of an id, trying the entry it was last found at first.
    int rowOf (const juce::String& id, int guess = -1) const;
    // The rows as a selection, from row numbers in ascending order.
    static juce::SparseSet<int> rowSet (const std::vector<int>& sortedRows);

    struct CellCache;
    std::unique_ptr<CellCache> cellCache;
    struct RowState;
    struct RowPictures;
    struct RowsAhead;
    std::unique_ptr<RowPictures> rowPictures;
    std::shared_ptr<RowsAhead> rowsAhead;
    std::unique_ptr<tunelark::NamedThreadPool> aheadPool;
    juce::RectangleList<int> paintedFresh;
    bool insideFrame = false; // between paint and paintOverChildren
    int rowFromPicture = -1;  // the row whose cells its picture has drawn
    // The row whose cells are painted in this frame, and what they show.
    int cellsRow = -1;
    const RowState* cellsFrom = nullptr;
    std::unique_ptr<RowState> cellState;
    // The rows the last paint showed, its pixel scale and whether it used pictures.
    int frameFirst = 0, frameEnd = 0, aheadFirst = 0;
    bool aheadDown = true;
    float frameScale = 1;
    bool framePictures = false;
    // The rows whose overviews were last asked to be read ahead of the view.
    int prefetchedFrom = 0, prefetchedTo = 0;
    juce::uint32 prefetchedAllAt = 0; // when every row of the range was last asked for
    void prefetchOverviews (int firstShown, int endShown, bool whole = false);
    bool picturesAt (juce::Graphics&, float& scale) const;
    bool rowFromPictureFits (int row, int width, int& shown, juce::RectangleList<int>& fresh) const;
    void makeRowState (RowState&, int row, int width, int height, bool selected, float scale);
    bool askRowsAhead (bool afterPaint);
    void takeRowsAhead (int from, int to);
    CellCache* cells();
    static void noteFirstRowPainted();
    static void paintSelection (juce::Graphics&, int width, int height, bool selected);
    static void paintPicture (juce::LowLevelGraphicsContext&, const RowState&, int row, CellCache*);
    static void paintCellOf (juce::Graphics&, const RowState&, CellCache*, int row, int columnId, int w, int h);
    static void drawKeyBadge (juce::Graphics&, CellCache&, int row, const juce::String& key, juce::Rectangle<float> area);

    // Rows ahead whose overview or artwork was still being read at the last
    // look are asked for as those land (the library and the artwork cache
    // tell at once), before the view reaches them.
    struct ReadsLanded : public juce::ChangeListener
    {
        explicit ReadsLanded (TrackTable& t) : owner (t) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (owner.aheadWaiting)
                owner.aheadWaiting = owner.askRowsAhead (false);
        }
        TrackTable& owner;
    };
    ReadsLanded readsLanded{ *this };
    bool aheadWaiting = false;

    // Overviews the library let go while the view stood still: those of rows
    // within reach are read again at once, not when the view next moves.
    struct OverviewsLetGo : public juce::ChangeListener
    {
        explicit OverviewsLetGo (TrackTable& t) : owner (t) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (owner.frameEnd > owner.frameFirst)
                owner.prefetchOverviews (owner.frameFirst, owner.frameEnd, true);
        }
        TrackTable& owner;
    };
    OverviewsLetGo overviewsLetGo{ *this };

    struct ScrollRepainter : public juce::ScrollBar::Listener
    {
        explicit ScrollRepainter (TrackTable& t) : owner (t) {}
        // The stripes behind the rows move with them; the header doesn't,
        // nor what lies under the scroll bar, which repaints its thumb
        // itself, nor the margin left of the rows.
        void scrollBarMoved (juce::ScrollBar* bar, double) override
        {
            const int top = owner.table.getHeaderHeight();
            const int from = bar != nullptr && bar->isVertical() ? rowsDrawFrom : 0;
            owner.repaint (from, top, owner.stripesEnd() - from, owner.getHeight() - top);
        }
        TrackTable& owner;
    };
    ScrollRepainter scrollRepainter{ *this };

    // Ctrl+A selects every row where the list is: the framework's own
    // selects them up to the last and scrolls down to it.
    struct SelectAllInPlace : public juce::KeyListener
    {
        explicit SelectAllInPlace (TrackTable& t) : owner (t) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        TrackTable& owner;
    };
    SelectAllInPlace selectAllInPlace{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackTable)
};
