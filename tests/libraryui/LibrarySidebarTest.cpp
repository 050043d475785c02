// The library sidebar over the program's real state: where its rows and drop
// zones are, what its tooltips and status lines say, what clicks and the
// crate menu do, and tracks dragged out of the table onto it.

#include "libraryui/LibrarySidebar.h"
#include "LibraryStateHarness.h"
#include "libraryui/LibraryScreen.h"
#include "support/StemServiceProbe.h"

using namespace testsupport;

namespace
{
// Spelt as UTF-8 bytes through CharPointer_UTF8, because juce::String's plain char constructor
// expects ASCII.
const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

// A sidebar of fixed size, with no window, over the harness's state. Its two callbacks note what
// they were asked in string lists instead of acting on it, so a test can check which calls came
// and in what order. Crates and mixes go straight into the state, and the tests then ask the
// sidebar for its rows again.
class LibrarySidebarTest : public LibraryStateTest
{
protected:
    void SetUp() override
    {
        LibraryStateTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so control still
        // arrives here. Without this check the sidebar would be built on a null state.
        if (state == nullptr)
            return;
        sidebar = std::make_unique<LibrarySidebar> (*state);
        sidebar->setSize (240, 600);
        sidebar->onShowFindMusic = [this] (bool show) { shown.add (show ? "find" : "library"); };
        // One string is added for each call, its ids joined by commas, so a drop of two tracks
        // reads as "a,b" and two drops of one track as two strings.
        sidebar->onNewMixFromTracks = [this] (const juce::StringArray& ids) { newMixes.add (ids.joinIntoString (",")); };
    }
    // The sidebar is built on a reference to the state, so it has to go before the state does.
    void release() override { sidebar.reset(); }

    // Adds a crate to the state directly, with no change message and nothing stored. The id also
    // gives the name, and `more` may set rules before the crate is copied in. The reference
    // returned points into a vector, so the next call may leave it dangling.
    SmartCrate& crate (const juce::String& id, std::function<void (SmartCrate&)> more = {})
    {
        SmartCrate c;
        c.id = id;
        c.name = "Crate " + id;
        if (more)
            more (c);
        state->smartCrates.push_back (c);
        return state->smartCrates.back();
    }

    // Finds a row by its kind and id in a freshly asked list, or gives -1. The default empty id is
    // what finds the fixed rows, such as All tracks and Find music. An index holds only until
    // crates or mixes are added or removed.
    int indexOf (LibrarySidebar::RowKind kind, const juce::String& id = {})
    {
        const auto rows = sidebar->rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind && rows[i].id == id)
                return (int) i;
        return -1;
    }

    std::unique_ptr<LibrarySidebar> sidebar;
    juce::StringArray shown, newMixes;
};

// Each crate pushes all that follows it down by 36 px. With none, the "+ New smart crate…" row is
// at 114 and 24 high, the divider at 148 and the first mix at 181. With two, that row is at 186,
// the divider at 220 and the first mix at 253.
TEST_F (LibrarySidebarTest, RowsAndTheMixesDividerFollowTheCrates)
{
    struct Case
    {
        int crates;
        std::vector<int> tops; // All tracks, Find music, the crates, "+ New smart crate…"
        int mixesTop, firstMix;
    };
    for (const auto& c : { Case{ 0, { 36, 78, 114 }, 148, 181 }, Case{ 2, { 36, 78, 114, 150, 186 }, 220, 253 } })
    {
        // Crates and mixes are both emptied so that the second case doesn't build on the first: a
        // mix left over would take the last row's place from the one made below.
        state->smartCrates.clear();
        state->library.mixes.clear();
        for (int i = 0; i < c.crates; ++i)
            crate (juce::String (i));
        state->library.createMix ("One", {});
        const auto rows = sidebar->rows();
        // One row more than the tops listed: the single mix, checked apart from them below.
        ASSERT_EQ (rows.size(), c.tops.size() + 1) << c.crates;
        for (size_t i = 0; i < c.tops.size(); ++i)
        {
            EXPECT_EQ (rows[i].bounds.getY(), c.tops[i]) << c.crates << " row " << i;
            EXPECT_EQ (rows[i].bounds.getX(), 14);
            // The sidebar's 240 px less a margin of 14 on each side.
            EXPECT_EQ (rows[i].bounds.getWidth(), 212);
            EXPECT_EQ (rows[i].bounds.getHeight(), i + 1 == c.tops.size() ? 24 : 32);
        }
        EXPECT_EQ (rows.back().kind, LibrarySidebar::mix);
        EXPECT_EQ (rows.back().bounds.getY(), c.firstMix);
        EXPECT_EQ (sidebar->mixesTop(), c.mixesTop);
        // The crates were changed behind the sidebar's back, so the button is laid out by hand. It
        // ends at the rows' right edge, 206 + 20 = 226, and sits 7 px under the divider.
        sidebar->resized();
        EXPECT_EQ (sidebar->newMixButton.getBounds(), juce::Rectangle<int> (206, c.mixesTop + 7, 20, 20));
    }
}

// Mixes that don't fit get no row. The tenth starts at 181 + 9 * 36 = 505 and ends at 537; an
// eleventh would end at 573, past the 560 px where the list has to stop.
TEST_F (LibrarySidebarTest, TenMixesFitSixHundredPixels)
{
    for (int i = 0; i < 12; ++i)
        state->library.createMix ("Mix " + juce::String (i + 1), {});
    const auto rows = sidebar->rows();
    int mixes = 0, lastBottom = 0;
    for (const auto& r : rows)
        if (r.kind == LibrarySidebar::mix)
        {
            ++mixes;
            lastBottom = r.bounds.getBottom();
        }
    EXPECT_EQ (mixes, 10);
    EXPECT_EQ (lastBottom, 181 + 9 * 36 + 32);
    EXPECT_LE (lastBottom, 560);
}

// A target is a mix's row index, -2 for the zone that makes a new mix, or -1 for nowhere. The
// first mix covers y 181 to 212 and takes drops from 179 to 214; the second takes over at 215 and
// ends at 250. The 4 px gap between rows is thus split evenly, and no drop between two mixes falls
// through to the new-mix zone.
TEST_F (LibrarySidebarTest, DropTargetsHaveTwoPixelMarginsAndANewMixZone)
{
    state->library.createMix ("One", {});
    state->library.createMix ("Two", {});
    const int first = indexOf (LibrarySidebar::mix, state->library.mixes[0].id);
    const int second = indexOf (LibrarySidebar::mix, state->library.mixes[1].id);
    struct Case
    {
        int y, target;
    };
    // Mix rows at 181 and 217, 32 high.
    for (const auto& c : { Case{ 100, -1 }, Case{ 119, -1 }, Case{ 120, -2 }, Case{ 130, -2 }, Case{ 178, -2 }, Case{ 179, first },
                           Case{ 212, first }, Case{ 214, first }, Case{ 215, second }, Case{ 250, second }, Case{ 251, -2 },
                           Case{ 559, -2 }, Case{ 560, -1 }, Case{ 599, -1 } })
        EXPECT_EQ (sidebar->dropTargetAt ({ 100, c.y }), c.target) << "y " << c.y;

    // Only a track drag counts, and only its ids.
    const auto id = state->library.mixes[0].id;
    add ("a", "A");
    add ("b", "B");
    // A drag with no ids, then one with another prefix. Both land on the first mix's row, so what
    // they carry is the one reason for the mix to stay empty.
    sidebar->dropTracks ("track:", { 100, 190 });
    sidebar->dropTracks ("file:a", { 100, 190 });
    EXPECT_TRUE (state->library.mixes[0].entries.empty());
    sidebar->dropTracks ("track:a,b", { 100, 100 });
    EXPECT_TRUE (newMixes.isEmpty()) << "y 100 is above the new-mix zone";
    // 213 is the first pixel below the row, whose last is 212. The ids are given as "b,a" to show
    // that the mix keeps the drag's order and not the library's.
    sidebar->dropTracks ("track:b,a", { 100, 213 });
    ASSERT_EQ (state->library.mixes[0].entries.size(), 2u) << "the margin below the row";
    EXPECT_EQ (state->library.mixes[0].entries[0].track, "b");
    sidebar->dropTracks ("track:a", { 100, 130 });
    EXPECT_EQ (newMixes.joinIntoString ("|"), "a");
    // The target marked during a drag has to be cleared once the drop is done, or the sidebar
    // would go on showing it.
    EXPECT_EQ (sidebar->dropTarget, -1);
}

// Rules left unset add nothing to the summary, and a crate with none reads "every track". A lower
// tempo limit alone gives "120+", an upper one alone "up to 90", and both a range. The key is
// shown in capitals however it was typed.
TEST_F (LibrarySidebarTest, CrateTooltipsSpellOutTheRules)
{
    struct Case
    {
        std::function<void (SmartCrate&)> rules;
        const char* summary;
    };
    const Case cases[] = {
        { [] (SmartCrate& c)
          {
              c.bpmMin = 120;
              c.key = "8a";
              c.stems = 1;
          },
          "120+ BPM, fits 8A, stems ready" },
        { [] (SmartCrate&) {}, "every track" },
        { [] (SmartCrate& c)
          {
              c.bpmMin = 122.5;
              c.bpmMax = 128;
          },
          "122.5-128 BPM" },
        { [] (SmartCrate& c)
          {
              c.bpmMax = 90;
              c.vocals = 2;
          },
          "up to 90 BPM, instrumental" },
        { [] (SmartCrate& c)
          {
              c.genre = "Deep House";
              c.text = "night";
              c.addedDays = 30;
              c.stems = 2;
              c.vocals = 1;
          },
          "Deep House, \"night\", last 30 days, not split, vocals" },
    };
    for (const auto& c : cases)
    {
        // This local hides the fixture's crate() inside the loop; the call after the loop is to
        // the fixture's function again.
        SmartCrate crate;
        c.rules (crate);
        EXPECT_EQ (LibrarySidebar::ruleSummary (crate), c.summary);
    }

    crate ("fast",
           [] (auto& c)
           {
               c.bpmMin = 120;
               c.key = "8a";
               c.stems = 1;
           });
    EXPECT_EQ (sidebar->tooltipFor (indexOf (LibrarySidebar::smartCrate, "fast")),
               "120+ BPM, fits 8A, stems ready " + dot + " right-click to edit");
    // Every catalogue find music searches, and the store.
    EXPECT_EQ (sidebar->tooltipFor (indexOf (LibrarySidebar::findMusic)),
               "Search the Brindlemix Store, the Internet Archive, Jamendo, Apple Music, Deezer, BBC Sound Effects and Free Music Archive");
    EXPECT_TRUE (sidebar->tooltipFor (indexOf (LibrarySidebar::allTracks)).isEmpty());
    // -1 is what a pointer off the rows, or a failed indexOf, gives, so it must be answered
    // without reading a row.
    EXPECT_TRUE (sidebar->tooltipFor (-1).isEmpty());
}

TEST_F (LibrarySidebarTest, StatusLinesForAnalysisAndSplitting)
{
    struct Case
    {
        int n;
        juce::String text;
    };
    for (const auto& c : { Case{ 0, "Idle" }, Case{ 1, "Analysing 1 track" + ellipsis }, Case{ 3, "Analysing 3 tracks" + ellipsis } })
        EXPECT_EQ (LibrarySidebar::analysisText (c.n), c.text);

    EXPECT_FALSE (sidebar->stemStatus().has_value()) << "no line while the service is idle";
    SplitHold hold (state->stems);
    for (const auto* id : { "x", "y", "z" })
        add (id, id);
    state->stems.split ({ "x", "y", "z" }, 4, false);
    // The status takes its percentage from a split that has begun, so one must have started before
    // progress is written to its track.
    ASSERT_TRUE (hold.waitForStarts (1, 5000));
    // Progress is set by hand while the split is held, so the figure is known: 0.42 reads as 42%.
    state->library.findTrack (hold.started()[0])->stemProgress = 0.42;
    EXPECT_EQ (sidebar->stemStatus().value_or ("none"), "Splitting stems (3 tracks)" + ellipsis + " 42%");
    // Taking away the two waiting tracks leaves one, and the count goes from the line while the
    // percentage stays. That relies on x, the first one queued, being the track that started.
    state->stems.cancel ({ "y", "z" });
    EXPECT_EQ (sidebar->stemStatus().value_or ("none"), "Splitting stems" + ellipsis + " 42%");
    // Cancelled before the hold is released, so that no split goes on into the tear-down.
    state->stems.cancel ({ "x" });
    hold.release();
}

TEST_F (LibrarySidebarTest, ClicksChooseRowsAndRightClickOnACrateOnlyOpensItsMenu)
{
    crate ("c1");
    state->library.createMix ("Set", {});
    int changes = 0;
    // Counts the library's change messages into the test's own integer, which it holds by
    // reference.
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& count) : n (count) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    state->library.addChangeListener (&counter);

    // The library's change message is coalesced, so each click is followed on its own.
    const auto click = [&] (int row, bool right)
    {
        // Returns whether at least one change message followed the click. The messages arrive
        // through the message loop, so the loop has to run before the count is read. The number
        // itself means little, as several changes may come as one message.
        changes = 0;
        sidebar->clickRow (row, right);
        pumpFor (30);
        return changes > 0;
    };
    EXPECT_TRUE (click (indexOf (LibrarySidebar::smartCrate, "c1"), false)) << "the table is told";
    EXPECT_EQ (state->librarySelection, "c1");
    EXPECT_TRUE (click (indexOf (LibrarySidebar::allTracks), true));
    EXPECT_TRUE (state->librarySelection.isEmpty()) << "right-click on All tracks selects it";
    EXPECT_TRUE (click (indexOf (LibrarySidebar::findMusic), false));
    EXPECT_EQ (shown.joinIntoString (","), "library,library,find");

    shown.clear();
    // Starts the right-click from a known state, with the library showing and the notes emptied,
    // so that what is checked next can come from that click alone.
    state->findMusicSelected = false;
    EXPECT_FALSE (click (indexOf (LibrarySidebar::smartCrate, "c1"), true));
    EXPECT_TRUE (state->librarySelection.isEmpty());
    EXPECT_TRUE (shown.isEmpty());
    // dismissAllActiveMenus returns true if a menu was open, so this one call both proves the menu
    // and closes it before the test goes on.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the crate's menu was open";

    sidebar->clickRow (indexOf (LibrarySidebar::mix, state->library.mixes[0].id), false);
    EXPECT_EQ (state->openMixId, state->library.mixes[0].id);
    EXPECT_EQ (state->screen, 1);
    sidebar->clickRow (-1, false); // off the rows: nothing
    // The broadcaster keeps a bare pointer to a listener on this function's stack. An ASSERT that
    // returned before this line would leave it dangling, which is why the checks above are
    // EXPECTs.
    state->library.removeChangeListener (&counter);
}

TEST_F (LibrarySidebarTest, DeletingTheChosenCrateShowsAllTracksAgain)
{
    add ("slow", "Slow", [] (auto& t) { t.bpm = 100.0; });
    add ("fast", "Fast", [] (auto& t) { t.bpm = 128.0; });
    crate ("peak",
           [] (auto& c)
           {
               c.bpmMin = 120;
               c.bpmMax = 130;
           });
    crate ("keep");
    // A whole screen is needed here, because the result is read from the table beside the sidebar.
    // It has a sidebar of its own over the same state as the fixture's.
    auto screen = std::make_unique<LibraryScreen> (*state);
    screen->setSize (1440, 900);
    auto& bar = screen->sidebar;
    // The index comes from the fixture's sidebar but is used on the screen's. The two agree
    // although their heights differ, because crate rows come before the mixes, and it's the mixes
    // that depend on the height.
    bar.clickRow (indexOf (LibrarySidebar::smartCrate, "peak"), false);
    // Of the two tempos, 128 lies within 120 to 130 and 100 doesn't, so one row is left.
    ASSERT_TRUE (pumpUntil ([&] { return screen->panel.table.rows.size() == 1; }, 2000));

    bar.deleteSmartCrate ("peak");
    EXPECT_TRUE (state->librarySelection.isEmpty());
    ASSERT_EQ (state->smartCrates.size(), 1u);
    EXPECT_EQ (state->smartCrates[0].id, "keep");
    // Read back from the settings, as the list in memory alone wouldn't show that the deletion
    // outlives the program.
    EXPECT_EQ (SmartCrate::listFromSetting (state->settings().getValue ("library.smartCrates")).size(), 1u) << "stored";
    ASSERT_TRUE (pumpUntil ([&] { return screen->panel.table.rows.size() == 2; }, 2000));
    screen.reset();
}

// Real pointer events through the window's peer: rows pressed in the table,
// dragged over the sidebar and let go on a mix or below the list.
TEST_F (LibrarySidebarTest, TableRowsDraggedOntoTheSidebarJoinAMixOrMakeOne)
{
    add ("a", "A", [] (auto& t) { t.bpm = 124.0; });
    add ("b", "B", [] (auto& t) { t.bpm = 124.0; });
    add ("c", "C", [] (auto& t) { t.bpm = 124.0; });
    state->library.createMix ("Set", {});
    const auto mixId = state->library.mixes[0].id;

    // The drag follows the display's real pointer too: no other test may move
    // it over this window meanwhile.
    testsupport::holdThePointer();
    auto screen = std::make_unique<LibraryScreen> (*state);
    screen->setSize (1440, 900);
    // A component has no peer until it is on the desktop, and the peer is where the pointer events
    // are fed in.
    screen->addToDesktop (0);
    screen->setVisible (true);
    auto* peer = screen->getPeer();
    ASSERT_NE (peer, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return screen->isShowing(); }, 3000));
    // The table lists the library once the screen shows; wait for its rows
    // and the sidebar's mix before pressing anything.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                const auto& rows = screen->panel.table.rows;
                                const auto side = screen->sidebar.rows();
                                return rows.size() == 3 && !side.empty() && side.back().id == mixId;
                            },
                            5000));
    pumpFor (100);
    int newMix = 0;
    // Counts the calls but still makes the mix through the panel, since the end of the test looks
    // for it in the library.
    screen->sidebar.onNewMixFromTracks = [&] (const juce::StringArray& ids)
    {
        ++newMix;
        screen->panel.createMix (ids);
    };

    auto& table = screen->panel.table;
    // Despite its name, the point is 150 px from the row's left edge, at half its height. It's
    // turned into the screen component's coordinates, which are those the peer takes.
    const auto rowCentre = [&] (const juce::String& id)
    {
        const auto r = table.table.getRowPosition (table.rows.indexOf (id), true);
        return screen->getLocalPoint (&table.table, r.getCentre() + juce::Point<int> (-r.getWidth() / 2 + 150, 0)).toFloat();
    };
    // Event times are made up: each event is stamped 20 ms after the last, without the test
    // waiting.
    juce::int64 t = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::Point<float> p, bool down)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p,
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t += 20);
    };
    // Hovers, presses, moves in ten equal steps with the button held, and lets go at the end
    // point. The steps are what turn a press into a drag; the loop then runs briefly so the drag
    // is under way before the release.
    const auto drag = [&] (juce::Point<float> from, juce::Point<float> to)
    {
        send (from, false);
        send (from, true);
        for (int i = 1; i <= 10; ++i)
            send (from + (to - from) * (float) i / 10.0f, true);
        pumpFor (20);
        EXPECT_TRUE (screen->isDragAndDropActive()) << "the moves started a drag";
        send (to, false);
        // The drag image fades out before another drag can start.
        EXPECT_TRUE (pumpUntil ([&] { return !screen->isDragAndDropActive(); }, 3000));
    };

    // Two rows selected, dragged onto the mix row.
    table.table.selectRow (table.rows.indexOf ("a"));
    // The last argument keeps the rows already selected, so "a" stays chosen and both rows travel
    // in one drag.
    table.table.selectRow (table.rows.indexOf ("b"), false, false);
    const auto mixRow = screen->sidebar.rows().back();
    ASSERT_EQ (mixRow.id, mixId);
    // The row's bounds are the sidebar's own coordinates, sent as the screen's. This works as long
    // as the sidebar sits at the screen's top left corner.
    drag (rowCentre ("a"), mixRow.bounds.getCentre().toFloat());
    ASSERT_EQ (state->library.mixes[0].entries.size(), 2u) << "appended to the mix";
    juce::StringArray ids;
    for (const auto& e : state->library.mixes[0].entries)
        ids.add (e.track);
    // The mix must take the tracks in the order the table gives its selection, whichever row was
    // pressed.
    EXPECT_EQ (ids.joinIntoString (","), table.selectedIds().joinIntoString (","));
    EXPECT_EQ (screen->sidebar.dropTarget, -1);

    // One row dropped below the list becomes a new mix holding it. The table
    // and sidebar refresh after the first drop asynchronously; let that land
    // before finding the row.
    state->screen = 0;
    pumpFor (600); // under load the refresh can take a while to land
    // Without the extra arguments selectRow drops the earlier selection, so "c" is dragged alone.
    table.table.selectRow (table.rows.indexOf ("c"));
    drag (rowCentre ("c"), { 120.0f, (float) screen->sidebar.rows().back().bounds.getBottom() + 60.0f });
    EXPECT_EQ (newMix, 1);
    ASSERT_EQ (state->library.mixes.size(), 2u);
    ASSERT_EQ (state->library.mixes[1].entries.size(), 1u);
    EXPECT_EQ (state->library.mixes[1].entries[0].track, "c");
    EXPECT_EQ (state->openMixId, state->library.mixes[1].id);

    // The dropped image fades out on a copy inside the screen; it goes before the screen does.
    EXPECT_TRUE (pumpUntil ([] { return !juce::Desktop::getInstance().getAnimator().isAnimating(); }, 3000));
    screen->removeFromDesktop();
    screen.reset();
    // Lets messages posted while the window closed be delivered before the fixture is torn down.
    pumpFor (50);
}
} // namespace
