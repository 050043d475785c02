// The deck-side lists and bars: row and tile geometry, the parts a click
// hits, rating and tooltips, the key tick, the mix list's rows and clicks,
// the tab bar and source column from measured text, and the placement button.

#include "libraryui/SidePanelHarness.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "ui/Theme.h"

using namespace sidepanel;
using LL = DeckSidePanel::LibraryList;

namespace
{
// A mouse event at pos on c whose press was at down, marked as moved since the press.
juce::MouseEvent movedEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    // The last argument is what tells a handler that the mouse moved since the press. Both times
    // are the same instant, so a handler can tell a drag from a click by that flag or by the
    // distance between the two points, but not by time.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, true);
}

// Counts the pixels of area that look like colour: red, green and blue each less than 30 away, and
// alpha above 150. A channel of 100 thus accepts 71 to 129, which lets slightly blended edges
// count and leaves faint ones out.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    // Clipping keeps getPixelAt inside the image; an area wholly outside becomes empty and counts
    // 0.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            n += std::abs (p.getRed() - colour.getRed()) < 30 && std::abs (p.getGreen() - colour.getGreen()) < 30 &&
                 std::abs (p.getBlue() - colour.getBlue()) < 30 && p.getAlpha() > 150;
        }
    return n;
}
} // namespace

class SidePanelLists : public SidePanelTest
{
protected:
    // The library tab's list, given this width.
    LL& listAt (int width)
    {
        // Written before build, because a new panel takes its tab from this setting.
        settings().setValue ("decks.panelTab", "library");
        auto& p = panel != nullptr ? *panel : build (1400);
        // The list is resized by itself, so a test gets exactly this width and not what the
        // panel's layout would leave for it. The height stays as it was.
        p.libraryList->setSize (width, p.libraryList->getHeight());
        return *p.libraryList;
    }
};

TEST_F (SidePanelLists, WideRowColumnsAt900And1200)
{
    const auto c = LL::rowColumns ({ 0.0f, 0.0f, 900.0f, 36.0f });
    // Columns are placed inwards from a 6 px margin at both ends. From the left, the number takes
    // 6 to 40, and after a 4 px gap the artwork starts at 44. From the right, load is 900 - 6 - 70
    // = 824, and rating ends 12 px before it, at 812.
    EXPECT_EQ (c[LL::numberColumn], juce::Rectangle<float> (6.0f, 0.0f, 34.0f, 36.0f));
    EXPECT_EQ (c[LL::artworkColumn].getX(), 44.0f);
    EXPECT_EQ (c[LL::loadColumn], juce::Rectangle<float> (824.0f, 0.0f, 70.0f, 36.0f));
    // V = 900 - 12 - 34 - 4 - 34 - 12 - 70 - 12 = 722: rating yes, energy no.
    EXPECT_EQ (c[LL::ratingColumn], juce::Rectangle<float> (730.0f, 0.0f, 82.0f, 36.0f));
    EXPECT_TRUE (c[LL::energyColumn].isEmpty());
    EXPECT_GT (c[LL::genreColumn].getWidth(), 0.0f);
    EXPECT_TRUE (c[LL::artistColumn].isEmpty()) << "under 300 px are left for title and artist";
    // The artwork's 44 + 34, then a 12 px gap.
    EXPECT_EQ (c[LL::titleColumn].getX(), 90.0f);

    // Left to right: title, artist, BPM, key, time, genre, energy, rating, load, none overlapping.
    const auto w = LL::rowColumns ({ 0.0f, 0.0f, 1200.0f, 36.0f });
    for (const auto* row : { &c, &w })
    {
        // Right edge of the last column that is present. Touching columns pass, overlapping ones
        // fail.
        float right = 0.0f;
        for (const int column : { LL::numberColumn, LL::artworkColumn, LL::titleColumn, LL::artistColumn, LL::bpmColumn, LL::keyColumn,
                                  LL::timeColumn, LL::genreColumn, LL::energyColumn, LL::ratingColumn, LL::loadColumn })
        {
            const auto& r = (*row)[(size_t) column];
            // A dropped column is an empty rectangle whose position means nothing, so it must not
            // take part in the order.
            if (r.isEmpty())
                continue;
            EXPECT_LE (right, r.getX()) << column;
            right = r.getRight();
        }
    }
    // The same sum as above gives V = 1200 - 178 = 1022 here, enough for energy and artist as
    // well.
    EXPECT_FALSE (w[LL::energyColumn].isEmpty());
    EXPECT_FALSE (w[LL::artistColumn].isEmpty());

    // A narrow wide row keeps its numbers, tempo and key, drops the rest.
    const auto n = LL::rowColumns ({ 0.0f, 0.0f, 600.0f, 36.0f });
    EXPECT_TRUE (n[LL::ratingColumn].isEmpty());
    EXPECT_TRUE (n[LL::genreColumn].isEmpty());
    EXPECT_TRUE (n[LL::artistColumn].isEmpty());
    EXPECT_FALSE (n[LL::keyColumn].isEmpty());
}

TEST_F (SidePanelLists, GridAndRowGeometry)
{
    for (int i = 0; i < 8; ++i)
        record ({ "t" + juce::String (i), "T" + juce::String (i) });
    // Stored before listAt builds the panel, so that the new list starts as a grid.
    settings().setValue ("decks.libraryGrid", true);
    auto& list = listAt (600);
    ASSERT_TRUE (list.showsGrid());
    // Tiles are 148 px wide with 14 px between them, a step of 162. The last column needs no gap
    // after it, hence the added 14: 614 / 162 gives 3.
    EXPECT_EQ (list.gridColumns(), 3); // (600 + 14) / 162
    // With three columns, index 4 is column 1 of row 1: x = 162, and y = 4 + 204 + 14 = 222, as
    // the first row starts at 4.
    EXPECT_EQ (list.itemBounds (4), juce::Rectangle<int> (162, 222, 148, 204)) << "the fifth tile";
    EXPECT_EQ (list.itemAt ({ 170.0f, 230.0f }), 4);
    // Column 1 ends at 162 + 148 = 310 and column 2 starts at 324.
    EXPECT_EQ (list.itemAt ({ 315.0f, 230.0f }), -1) << "between tiles";
    EXPECT_EQ (list.itemAt ({ 170.0f, 2.0f }), -1) << "above the first row";
    // A fourth column would start at 486, so without a limit on columns this point would wrongly
    // count as index 3.
    EXPECT_EQ (list.itemAt ({ 500.0f, 30.0f }), -1) << "past the last column";
    // Row 2 starts at 440 and x = 340 is column 2, so the index would be 2 * 3 + 2 = 8, one more
    // than the last id's.
    EXPECT_EQ (list.itemAt ({ 340.0f, 450.0f }), -1) << "past the last id";
    // Truncating division would round a small negative x to column 0, so the left edge needs its
    // own case.
    EXPECT_EQ (list.itemAt ({ -1.0f, 10.0f }), -1);

    // The grid choice is still on, but tiles need 600 px. One pixel less gives compact rows, 40 px
    // high.
    list.setSize (599, 10);
    EXPECT_FALSE (list.showsGrid());
    EXPECT_EQ (list.itemBounds (2), juce::Rectangle<int> (0, 80, 599, 40));
    list.setSize (700, 10);
    // At 700 px the choice would bring the tiles back, so it is turned off to get wide rows of 36
    // px: 75 / 36 is row 2, and 36 * 8 is the first y below row 7.
    list.grid = false;
    EXPECT_EQ (list.itemAt ({ 10.0f, 75.0f }), 2);
    EXPECT_EQ (list.itemAt ({ 10.0f, 36.0f * 8 }), -1);
}

TEST_F (SidePanelLists, PartsUnderThePointer)
{
    records ({ { "a", "A" }, { "b", "B" } });
    auto& list = listAt (900);
    // Stars are reported as 10 plus their index from 0: x = 785 is (785 - 737) / 16 = 3 stars
    // after the first, so part 13. The misses are the gap between rating and load (812 to 824),
    // the space above the stars, the text, and y = 80, which is below two rows of 36 px. Row 1 is
    // hit at 36 + 18 = 54.
    const std::tuple<float, float, int> wide[]{
        { 23, 18, LL::previewPart },
        { 834, 18, LL::loadAPart },
        { 874, 18, LL::loadBPart },
        { 821, 18, -1 },
        { 737, 18, 10 },
        { 785, 18, 13 },
        { 737, 3, -1 },
        { 400, 18, -1 },
        { 834, 54, LL::loadAPart },
        { 834, 80, -1 },
    };
    for (const auto& [x, y, part] : wide)
        EXPECT_EQ (list.partAt ({ x, y }), part) << "wide " << x << "," << y;

    list.setSize (300, 80); // compact rows: b = 300 - 8 + 4 - 62 = 234
    // The pairs 264 and 265, 296 and 297 pin the edges: A gives way to B without a gap, and B ends
    // after 296. The point at y = 6 shows that the buttons are lower than the 40 px row.
    const std::tuple<float, float, int> compact[]{
        { 20, 20, LL::previewPart },
        { 232, 20, LL::loadAPart },
        { 264, 20, LL::loadAPart },
        { 265, 20, LL::loadBPart },
        { 296, 20, LL::loadBPart },
        { 297, 20, -1 },
        { 240, 6, -1 },
        { 100, 20, -1 },
    };
    for (const auto& [x, y, part] : compact)
        EXPECT_EQ (list.partAt ({ x, y }), part) << "compact " << x << "," << y;

    list.grid = true;
    list.setSize (700, 500); // tile 0 at (0, 4)
    // Tile 0 covers x 0 to 148 and y 4 to 208. So (5, 5) is on the tile but on none of its
    // buttons, and x = 150 is already in the gap beside it.
    const std::tuple<float, float, int> tiles[]{
        { 80, 120, LL::loadAPart }, { 120, 130, LL::loadBPart }, { 20, 115, LL::previewPart }, { 5, 5, -1 }, { 150, 100, -1 },
    };
    for (const auto& [x, y, part] : tiles)
        EXPECT_EQ (list.partAt ({ x, y }), part) << "tile " << x << "," << y;
}

TEST_F (SidePanelLists, StarsRateAndTooltipsSayWhatAClickDoes)
{
    record ({ "r", "Rated", "", "", 124.0, "8A", 240, 3 });
    auto& list = listAt (900);
    auto& p = *panel;
    // Centre height of row 0, on star k counted from 0, so star (3) is the fourth star and rates
    // 4.
    const auto star = [] (int k) { return juce::Point<float> (737.0f + 16.0f * (float) k, 18.0f); };
    const auto hover = [&] (juce::Point<float> at)
    {
        // The tooltip depends on the part under the last move, so the move has to come before the
        // question.
        list.mouseMove (uitest::mouseAt (list, at));
        return list.getTooltip();
    };
    EXPECT_EQ (hover (star (3)), "Rate 4 stars (click the same star again to clear)");
    EXPECT_EQ (list.hoverPart, 13);
    EXPECT_EQ (hover (star (0)), "Rate 1 star (click the same star again to clear)");
    EXPECT_EQ (hover ({ 23.0f, 18.0f }), "Preview");
    EXPECT_EQ (hover ({ 834.0f, 18.0f }), "Load to deck A");
    EXPECT_EQ (hover ({ 874.0f, 18.0f }), "Load to deck B");
    // An auto-mix state without any tracks is enough to change the text of the load buttons.
    decks->autoMix = LiveDecks::AutoMixState{};
    EXPECT_EQ (hover ({ 874.0f, 18.0f }), "During auto-mix: load onto the free deck to make it the next track");
    decks->autoMix.reset();
    EXPECT_EQ (hover ({ 400.0f, 18.0f }), "");
    list.mouseExit (uitest::mouseAt (list, { 0.0f, 0.0f }));
    EXPECT_EQ (list.hoverIndex, -1);

    // A reference to the library's own track, so it shows what a click wrote and can be set to
    // prepare the next one.
    auto& track = *state->library.findTrack ("r");
    const auto click = [&] (juce::Point<float> at) { list.mouseUp (uitest::mouseAt (list, at)); };
    // The track was recorded with 3 stars and star (2) is the third, so this is the same star
    // again.
    click (star (2));
    EXPECT_EQ (track.rating, 0) << "the same star again clears";
    // A click on a star also makes its row the browsed track.
    EXPECT_EQ (decks->browsedTrackId, "r");
    track.rating = 2;
    click (star (2));
    EXPECT_EQ (track.rating, 3);

    // A press that moved is a drag, not a click.
    list.mouseUp (movedEvent (list, star (4), star (4).translated (0.0f, 8.0f)));
    // As a click, star (4) would have made this 5.
    EXPECT_EQ (track.rating, 3);

    // On favorites a row rated below 4 leaves the list at once.
    track.rating = 4;
    // The rating is raised first, because the favorites tab lists tracks from 4 stars up and is
    // filled on the switch.
    p.setTab (4);
    // The points from star hold for a list of 900 px, so the width is set again after the tab
    // switch.
    list.setSize (900, list.getHeight());
    EXPECT_EQ (listed(), "r");
    click (star (2));
    EXPECT_EQ (track.rating, 3);
    EXPECT_EQ (listed(), "");
}

TEST_F (SidePanelLists, ClicksPreviewAndLoad)
{
    addAnalysedTrack ("a", 4.0, 124.0, "8A");
    auto& list = listAt (900);
    list.mouseUp (uitest::mouseAt (list, { 23.0f, 18.0f }));
    EXPECT_EQ (state->preview.currentTrackId(), "a");
    EXPECT_TRUE (state->preview.isPlaying());
    list.mouseUp (uitest::mouseAt (list, { 874.0f, 18.0f }));
    // Index 0 is deck A and index 1 is deck B.
    EXPECT_EQ (decks->decks[1].trackId, "a");
    EXPECT_TRUE (decks->decks[0].trackId.isEmpty());
    state->preview.stop();
}

// The green tick follows deck A's key, or deck B's when deck A's track has none.
TEST_F (SidePanelLists, KeyTickMarksKeysThatMixWithTheLoadedDeck)
{
    // The titles are the digits 0 to 7, so sorting by title keeps this order and row i below
    // matches expected[i].
    records ({
        { "nokey", "0", "", "", 120.0, "" },
        { "ref", "1", "", "", 120.0, "8A" },
        { "k8a", "2", "", "", 120.0, "8A" },
        { "k7a", "3", "", "", 120.0, "7A" },
        { "k9a", "4", "", "", 120.0, "9A" },
        { "k8b", "5", "", "", 120.0, "8B" },
        { "k10a", "6", "", "", 120.0, "10A" },
        { "k9b", "7", "", "", 120.0, "9B" },
    });
    // Deck A's track has an empty key, so the 8A of deck B's track is what the rows are compared
    // with.
    decks->decks[0].trackId = "nokey";
    decks->decks[1].trackId = "ref";
    auto& list = listAt (900);
    list.sortColumn = 0;
    list.refresh ({});
    ASSERT_EQ (listed(), "nokey ref k8a k7a k9a k8b k10a k9b");
    const auto image = uitest::paintComponent (list, 900, list.getHeight());
    // The key cell of a row at the top; the loop moves it down by 36 px a row.
    const auto key = LL::rowColumns ({ 0.0f, 0.0f, 900.0f, 36.0f })[LL::keyColumn].toNearestInt();
    // With 8A mix the same key, one step either way (7A, 9A) and 8B. 10A is two steps away, and 9B
    // changes both number and letter. The track without a key gets no tick, while the loaded "ref"
    // gets one like any 8A.
    const bool expected[]{ false, true, true, true, true, true, false, false };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (pixelsNear (image, key.translated (0, 36 * i), Theme::success) > 20, expected[i]) << list.ids[i];
}

// Rows of a mix: a click starts auto-mix from that row; a row loaded on both
// decks shows the B badge; clicks do nothing while the mix plays.
TEST_F (SidePanelLists, MixRowsStartAutoMixWhereClicked)
{
    addTrack ("a", 4.0, 120.0);
    addTrack ("b", 4.0, 120.0);
    addTrack ("c", 4.0, 120.0);
    addMix ("m1", "Three", { "a", "b", "c" });
    auto& p = build (900);
    auto& list = *p.mixList;
    ASSERT_EQ (list.rows.size(), 3u);
    EXPECT_EQ (list.rowAt (57.0f), 0);
    EXPECT_EQ (list.rowAt (60.0f), 1) << "row 0 is 58 px high";
    EXPECT_EQ (list.rowAt (158.0f), -1);

    // Pressed on row 0 and released on row 1: a drag, so nothing starts.
    list.mouseUp (movedEvent (list, { 50.0f, 60.0f }, { 50.0f, 20.0f }));
    EXPECT_FALSE (decks->autoMix.has_value());
    list.mouseUp (uitest::mouseAt (list, { 50.0f, 60.0f }));
    ASSERT_TRUE (decks->autoMix.has_value());
    EXPECT_EQ (decks->autoMix->mixId, "m1");
    EXPECT_EQ (decks->autoMix->currentEntry, 1);

    // The list learns of the running auto-mix on refresh, and from then on it ignores clicks.
    list.refresh();
    ASSERT_TRUE (list.showingAutoMix);
    list.mouseUp (uitest::mouseAt (list, { 50.0f, 10.0f }));
    EXPECT_EQ (decks->autoMix->currentEntry, 1);

    // The current row's track on both decks: the green B badge.
    decks->decks[0].trackId = "b";
    decks->decks[1].trackId = "b";
    const auto image = uitest::paintComponent (list, 400, list.getHeight());
    // The current entry is row 1, which starts at y = 58, so its badge is looked for just below
    // that. The area has 22 * 32 = 704 pixels, and more than 150 must be in deck B's colour. None
    // may be in deck A's, which shows that B wins when both decks hold the track.
    EXPECT_GT (pixelsNear (image, { 6, 58 + 5, 22, 32 }, Theme::deckB), 150);
    EXPECT_EQ (pixelsNear (image, { 6, 58 + 5, 22, 32 }, Theme::deckA), 0);
    decks->stopAutoMix();
}

TEST_F (SidePanelLists, TabBarGeometryFromMeasuredLabels)
{
    auto& bar = *build().tabBar;
    float x = 4.0f;
    std::vector<float> starts;
    for (const auto& tab : bar.tabs)
    {
        starts.push_back (x);
        // A tab is its label's width plus 52 px. Measuring here with the bar's own font keeps the
        // test independent of the fonts installed on the machine.
        x += DeckSidePanel::TabBar::labelFont (true).getStringWidthFloat (tab.label) + 52.0f;
    }
    bar.compact = false;
    // After the loop x is the end of the last tab; the bar adds the same 4 px margin there as at
    // its start.
    EXPECT_EQ (bar.naturalWidth(), (int) (x + 4.0f));
    EXPECT_EQ (bar.tabAt (3.9f), -1);
    for (size_t i = 0; i < starts.size(); ++i)
    {
        // The start belongs to the tab that begins there and the end does not, so neighbours share
        // no point and x itself is outside the bar's tabs.
        EXPECT_EQ (bar.tabAt (starts[i]), (int) i);
        EXPECT_EQ (bar.tabAt (starts[i] + 1.0f), (int) i);
    }
    EXPECT_EQ (bar.tabAt (x), -1);

    bar.compact = true;
    // Compact tabs are 44 px wide whatever their label. Tab 5 covers 224 to 268, so 267 is its
    // last whole pixel and 268 is past it.
    EXPECT_EQ (bar.tabAt (4.0f + 44.0f * 5 + 43.0f), 5);
    EXPECT_EQ (bar.tabAt (4.0f + 44.0f * 6), -1);

    // A click on the selected tab does nothing; the tooltip names a tab only when compact.
    bar.setSize (300, 38);
    // Stays -1 until onSelect is called, which tells no call apart from a call with tab 0.
    int picked = -1;
    bar.onSelect = [&] (int i) { picked = i; };
    bar.selected = 2;
    bar.mouseUp (uitest::mouseAt (bar, { 4.0f + 44.0f * 2 + 10.0f, 10.0f }));
    EXPECT_EQ (picked, -1);
    bar.mouseUp (uitest::mouseAt (bar, { 4.0f + 44.0f * 4 + 10.0f, 10.0f }));
    EXPECT_EQ (picked, 4);
    bar.mouseMove (uitest::mouseAt (bar, { 4.0f + 44.0f * 5 + 10.0f, 10.0f }));
    EXPECT_EQ (bar.getTooltip(), "Next");
    bar.compact = false;
    bar.mouseMove (uitest::mouseAt (bar, { 10.0f, 10.0f }));
    EXPECT_EQ (bar.getTooltip(), "");
}

TEST_F (SidePanelLists, SourceRowsAndCounts)
{
    EXPECT_EQ (DeckSidePanel::SourceList::formatCount (999), "999");
    EXPECT_EQ (DeckSidePanel::SourceList::formatCount (1000), "1,000");
    // The digits after the comma keep their leading zeros: 1005 must not become "1,5".
    EXPECT_EQ (DeckSidePanel::SourceList::formatCount (1005), "1,005");
    EXPECT_EQ (DeckSidePanel::SourceList::formatCount (12345), "12,345");
    EXPECT_EQ (DeckSidePanel::SourceList::formatCount (1234), "1,234");

    DeckSidePanel::SourceList list;
    // The middle entry is a header: no id, a count of -1 and the last field true.
    list.entries = { { 12, "All Tracks", "all", 1234, false }, { 13, "Smart crates", {}, -1, true }, { 13, "Peak", "crate:p", 3, false } };
    // Three rows of 30 px with 2 px above and below make 94.
    list.setSize (200, 94);
    juce::StringArray picks;
    list.onPick = [&] (const juce::String& id) { picks.add (id); };
    // Row = (y - 2) / 30: 40 gives 1, the header; 70 gives 2; 95 gives 3, which is past the last
    // entry.
    const auto click = [&] (float y) { list.mouseUp (uitest::mouseAt (list, { 50.0f, y })); };
    click (1.0f);  // (1 - 2) / 30 truncates to row 0
    click (40.0f); // the header
    click (70.0f);
    click (70.0f); // picked again, reported again
    click (95.0f); // below the last row
    EXPECT_EQ (picks.joinIntoString (" "), "all crate:p crate:p");
    // The miss after the last pick leaves the selection alone.
    EXPECT_EQ (list.selectedId, "crate:p");
    EXPECT_TRUE (uitest::hasInk (uitest::paintComponent (list, 200, 94)));
}

TEST_F (SidePanelLists, PlacementMenuAndButton)
{
    auto& p = build();
    int told = 0;
    p.onPlacementChanged = [&] { ++told; };
    // Joins the texts of all ticked items of a newly made menu, so two ticks at once would fail
    // the comparison as surely as none.
    const auto ticked = [&]
    {
        juce::StringArray out;
        for (const auto& item : items (p.placementMenu()))
            if (item.ticked)
                out.add (item.text);
        return out.joinIntoString (",");
    };
    EXPECT_EQ (ticked(), "Below the decks");
    EXPECT_EQ (p.placeButton.getTooltip(), "Move this panel: left, right or below the decks");
    EXPECT_EQ (p.placeButton.getName(), "Panel position");

    // The button's mark sits where the panel goes.
    const auto markAt = [&]
    {
        // x counts mark pixels in a strip at the left of the button's 14 px square, y in a strip
        // along its bottom. The strips share a corner, so the results are compared between
        // placements and not with fixed numbers.
        const auto image = uitest::paintComponent (p.placeButton, 28, 28);
        return juce::Point<int> (pixelsNear (image, { 7, 7, 5, 14 }, Theme::textSoft),
                                 pixelsNear (image, { 7, 18, 14, 3 }, Theme::textSoft));
    };
    // Taken before the first choice, while the panel is still in its default place.
    const auto below = markAt();
    ASSERT_TRUE (choose (p.placementMenu(), "Left of the decks"));
    EXPECT_EQ (settings().getValue ("decks.panelPlace"), "left");
    EXPECT_EQ (DeckSidePanel::readPlacement (*state), 0);
    EXPECT_EQ (ticked(), "Left of the decks");
    const auto left = markAt();
    EXPECT_GT (left.x, below.x);
    EXPECT_GT (below.y, left.y);
    ASSERT_TRUE (choose (p.placementMenu(), "Right of the decks"));
    EXPECT_EQ (DeckSidePanel::readPlacement (*state), 1);
    // One call for each of the two choices made from the menu.
    EXPECT_EQ (told, 2);
    // A stored word that is not a known place reads as 2, below the decks, the same as with
    // nothing stored.
    settings().setValue ("decks.panelPlace", "sideways");
    EXPECT_EQ (DeckSidePanel::readPlacement (*state), 2);
}
