// The mix editor screen with the framework's own mouse events: the browser's
// height and its divider, the empty state and "New mix", the library
// browser's list, match dots, adding, dragging and previewing, and tracks
// dropped on the timeline.

#include "mixeditor/MixEditorHarness.h"

#include "ui/Theme.h"

using namespace mixtest;

namespace
{
// Calls paint() directly on a transparent image in the list's own coordinates, so a test can read
// pixels by row without a window. Child components are not drawn this way.
juce::Image paintRows (MixLibraryBrowser::Rows& rows)
{
    // An empty list has a height of 0 and a juce::Image needs at least one pixel each way, hence
    // the lower bound of 1.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, rows.getWidth()), juce::jmax (1, rows.getHeight()), true);
    juce::Graphics g (image);
    rows.paint (g);
    return image;
}

// The x extent of what is drawn brighter than the button's body in an area.
juce::Range<int> inkColumns (const juce::Image& image, juce::Rectangle<int> area)
{
    // The bounds start inside out, at the area's right and left edges, so an area without bright
    // pixels keeps x1 at or below x0 and gives an empty range. x1 is exclusive: ink in columns 20
    // to 45 gives 20..46, a length of 26.
    int x0 = area.getRight(), x1 = area.getX();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f && image.getPixelAt (x, y).getAlpha() > 0x60)
                x0 = juce::jmin (x0, x), x1 = juce::jmax (x1, x + 1);
    return x1 > x0 ? juce::Range<int> (x0, x1) : juce::Range<int>();
}

// Keeps the order of the tracks, so one comparison checks both which tracks are listed and how
// they are sorted.
juce::StringArray titlesOf (const std::vector<const tunelark::Track*>& tracks)
{
    juce::StringArray titles;
    for (const auto* t : tracks)
        titles.add (t->title);
    return titles;
}
} // namespace

TEST_F (MixEditorTest, TheBrowserHeightFollowsTheRoomAndTheStoredChoice)
{
    addTrack ("a", 60);
    addMix ("A", { "a" });
    auto& s = makeScreen();
    // A stored 0 asks for the automatic height. Any other value is held between 120 px and the
    // room less 160: with 600 px, 50 becomes 120, 1000 becomes 440 and 300 stays. With 250 px the
    // upper limit would be 90, so the 120 wins, and with 100 px the browser takes all there is.
    const struct
    {
        int available, stored, height;
    } cases[]{ { 600, 0, 190 }, { 300, 0, 120 },  { 600, 50, 120 },  { 600, 1000, 440 }, { 600, 300, 300 },
               { 250, 0, 120 }, { 250, 50, 120 }, { 250, 200, 120 }, { 250, 1000, 120 }, { 100, 0, 100 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.available) + " px, stored " + juce::String (k.stored));
        EXPECT_EQ (MixEditorScreen::browserHeightFor (k.available, k.stored), k.height);

        state->settings().setValue ("mix.browserHeight", k.stored);
        // The 58 px toolbar and the 10 px gap under it come off the screen's height, which is why
        // the timeline starts at 68.
        s.setSize (1440, k.available + 58 + 10);
        // Cases in a row can share the same room and differ in the stored height alone. JUCE
        // doesn't call resized() when setSize changes nothing, so without this call the new
        // setting would not be laid out.
        s.resized();
        EXPECT_EQ (s.browser.getHeight(), k.height);
        EXPECT_EQ (s.browser.getBottom(), s.getHeight());
        // The divider gets what the browser leaves, up to 10 px. With 600 px and a 190 px browser,
        // 400 are left for the timeline; with 100 px both the divider and the timeline end up with
        // no height.
        const auto gap = juce::jmin (k.available - k.height, 10);
        EXPECT_EQ (s.divider.getHeight(), gap);
        EXPECT_EQ (s.timeline.getY(), 68);
        EXPECT_EQ (s.timeline.getHeight(), k.available - k.height - gap);
    }
}

// While another screen shows, the editor doesn't lay the open mix out again
// at every change of the library (a large import's analysis changes it
// several times a second); once shown it is up to date.
TEST_F (MixEditorTest, AHiddenScreenCatchesUpWithTheLibraryWhenShown)
{
    addTrack ("a", 60);
    addTrack ("b", 60);
    // The id is kept and the mix looked up again before each edit, so the test holds no reference
    // into the library's list of mixes.
    const auto id = addMix ("A", { "a" }).id;
    auto& s = makeScreen();
    s.setVisible (true);
    ASSERT_EQ (s.tracklist.rows.getHeight(), 60);
    library().appendEntry (*library().findMix (id), "b");
    // The synchronous message reaches the listeners before it returns, so the height can be
    // checked on the next line without running the message loop.
    library().sendSynchronousChangeMessage();
    EXPECT_EQ (s.tracklist.rows.getHeight(), 132) << "shown, it follows each change";

    s.setVisible (false);
    // A third entry would make the rows taller than 132 px, so an unchanged height shows that the
    // hidden screen skipped the layout.
    library().appendEntry (*library().findMix (id), "a");
    library().sendSynchronousChangeMessage();
    EXPECT_EQ (s.tracklist.rows.getHeight(), 132) << "laid out again for nobody";
    // Selects the third entry, which the next lines remove. Two pops leave one of the three
    // entries, so the catch-up has both a new height and a stale selection to deal with.
    s.controller.selectedEntry = library().findMix (id)->entries.back().id;
    library().findMix (id)->entries.pop_back();
    library().findMix (id)->entries.pop_back();
    library().sendSynchronousChangeMessage();

    // No change message follows this line: becoming visible has to be enough to bring the rows and
    // the selection up to date.
    s.setVisible (true);
    EXPECT_EQ (s.tracklist.rows.getHeight(), 60) << "up to date once shown";
    EXPECT_TRUE (s.controller.selectedEntry.isEmpty()) << "the selected entry went meanwhile";
    EXPECT_TRUE (s.transitionInspector.isVisible());
}

TEST_F (MixEditorTest, TheDividerResizesTheBrowserAndADoubleClickResetsIt)
{
    addTrack ("a", 60);
    addMix ("A", { "a" });
    auto& s = makeScreen (1440, 900);
    if (!putOnDesktop())
        GTEST_SKIP() << "needs a display";
    // The fallback of -1 tells a setting that was never written from a stored 0, which stands for
    // the automatic height.
    const auto stored = [&] { return state->settings().getIntValue ("mix.browserHeight", -1); };

    // 832 px below the toolbar: 190 automatic, at most 672.
    ASSERT_EQ (s.browser.getHeight(), 190);
    // The top edge is 900 - 190 - 10 = 700. The divider spans the middle column, with 240 px to
    // its left and 260 px to its right left out.
    ASSERT_EQ (s.divider, juce::Rectangle<int> (240, 700, 940, 10));
    PeerMouse mouse (s);
    mouse.move ({ 700, 705 });
    EXPECT_EQ (s.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    // y 63 lies in the 10 px gap between the toolbar and the timeline. That is the screen's own
    // surface too, so the cursor must depend on the position within the screen.
    mouse.move ({ 700, 63 });
    EXPECT_EQ (s.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    mouse.down ({ 700, 705 });
    // Up by 50 px makes the browser 50 px taller, from 190 to 240.
    mouse.drag ({ 700, 655 });
    EXPECT_EQ (stored(), 240);
    EXPECT_EQ (s.browser.getHeight(), 240);
    mouse.drag ({ 700, 1400 });
    EXPECT_EQ (stored(), 120) << "never below 120";
    // The height is counted from the press, not from the previous drag event: 190 + (705 + 1300) =
    // 2195, although the drag before it had stopped at 120. Only the lower limit is applied to the
    // stored value; the upper one depends on the room and is applied at layout.
    mouse.drag ({ 700, -1300 });
    EXPECT_EQ (stored(), 2195) << "stored as dragged";
    EXPECT_EQ (s.browser.getHeight(), 672) << "shown within the room";
    mouse.up ({ 700, -1300 });
    // -1 means that no drag of the divider is under way.
    EXPECT_EQ (s.dividerDragStart, -1);
    EXPECT_EQ (s.divider.getY(), 900 - 672 - 10);

    // A press elsewhere doesn't move it.
    mouse.pause (1000);
    // The pause before this press keeps it from being taken as the second click of a double one.
    mouse.down ({ 700, 63 });
    mouse.drag ({ 700, 20 });
    mouse.up ({ 700, 20 });
    EXPECT_EQ (stored(), 2195);

    mouse.pause (1000);
    // The divider now starts at 900 - 672 - 10 = 218, so y 223 is its middle. The two clicks
    // follow each other without a pause and count as a double click.
    mouse.click ({ 700, 223 });
    mouse.click ({ 700, 223 });
    EXPECT_EQ (stored(), 0);
    EXPECT_EQ (s.browser.getHeight(), 190);

    // Hiding the browser takes the divider away and gives its room to the timeline.
    s.controller.browserVisible = false;
    // The flag is set directly, so the callback is run by hand to make the screen lay itself out.
    s.controller.onMixChanged();
    EXPECT_FALSE (s.browser.isVisible());
    EXPECT_TRUE (s.divider.isEmpty());
    // 832 is the whole room below the toolbar, 900 - 68, with neither browser nor divider taken
    // off.
    EXPECT_EQ (s.timeline.getHeight(), 832);
}

TEST_F (MixEditorTest, TheEmptyStateOffersANewMixThatOpensTheEditor)
{
    auto& s = makeScreen (1440, 820);
    EXPECT_TRUE (s.newMixButton.isVisible());
    for (auto* c : std::initializer_list<juce::Component*>{ &s.tracklist, &s.toolbar, &s.timeline, &s.browser, &s.transitionInspector,
                                                            &s.stemInspector })
        EXPECT_FALSE (c->isVisible());
    const auto width = s.newMixButton.getIdealWidth() + 10;
    // Centred on x 720, half of 1440, with its top 58 px below the middle of the 820 px screen.
    EXPECT_EQ (s.newMixButton.getBounds(), juce::Rectangle<int> (720 - width / 2, 410 + 58, width, 34));

    juce::Image image (juce::Image::ARGB, 1440, 820, true);
    {
        juce::Graphics g (image);
        // Unlike a bare paint(), this draws the child components as well, so the image holds the
        // whole empty state.
        s.paintEntireComponent (g, true);
    }
    // Counts the bright pixels in a rectangle. The tests below set a minimum rather than an exact
    // picture, so small differences in how text is rendered don't fail them.
    const auto lit = [&] (juce::Rectangle<int> r)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.6f;
        return n;
    };
    EXPECT_GT (lit ({ 510, 340, 420, 30 }), 100) << "the heading";
    EXPECT_GT (lit ({ 510, 370, 420, 44 }), 100) << "the two lines under it";
    // 510 + 188 = 698, and 44 px from there puts the picture's centre at x 720, in line with the
    // button.
    EXPECT_GT (lit ({ 510 + 188, 310 - 27, 44, 44 }), 20) << "the picture";

    if (!putOnDesktop())
        GTEST_SKIP() << "needs a display";
    PeerMouse (s).click (s.newMixButton.getBounds().getCentre().toFloat());
    // The mix must exist as soon as the click returns. The editor's own parts may follow later,
    // which is why the message loop runs before they are checked.
    ASSERT_EQ (library().mixes.size(), 1u);
    EXPECT_EQ (library().mixes[0].name, "Mix 1");
    EXPECT_EQ (state->openMixId, library().mixes[0].id);
    // The result is ignored on purpose: after a timeout, the checks below name the part that
    // didn't appear.
    testsupport::pumpUntil ([&] { return !s.newMixButton.isVisible() && s.timeline.isVisible(); }, 5000);
    EXPECT_FALSE (s.newMixButton.isVisible());
    for (auto* c : std::initializer_list<juce::Component*>{ &s.tracklist, &s.toolbar, &s.timeline, &s.browser, &s.transitionInspector })
        EXPECT_TRUE (c->isVisible());
    EXPECT_FALSE (s.stemInspector.isVisible());
    // The new mix has no entries, so its track list has no height.
    EXPECT_EQ (s.tracklist.rows.getHeight(), 0);

    // A selected clip shows the stem inspector; once its entry goes, the transition inspector is back.
    addTrack ("a", 60);
    s.controller.addTracks ({ "a" });
    testsupport::pumpUntil ([&] { return s.tracklist.rows.getHeight() == 60; }, 5000);
    EXPECT_EQ (s.tracklist.rows.getHeight(), 60);
    s.controller.selectEntry (library().mixes[0].entries[0].id);
    EXPECT_TRUE (s.stemInspector.isVisible() && !s.transitionInspector.isVisible());
    // Clears the entries behind the controller's back while one of them is selected. commit()
    // announces the change, and the selection must then be dropped rather than point at an entry
    // that is gone.
    library().mixes[0].entries.clear();
    s.controller.commit();
    testsupport::pumpUntil ([&] { return s.controller.selectedEntry.isEmpty() && s.transitionInspector.isVisible(); }, 5000);
    EXPECT_TRUE (s.controller.selectedEntry.isEmpty());
    EXPECT_TRUE (s.transitionInspector.isVisible() && !s.stemInspector.isVisible());
}

TEST_F (MixEditorTest, TheBrowserListsByTitleAndFindsKeysExactly)
{
    addTrack ("1", 60, 120.0, "8A", "track 10");
    addTrack ("2", 60, 120.0, "7A", "Track 2");
    addTrack ("3", 60, 120.0, "8A", "Beta");
    addTrack ("4", 60, 120.0, "", "Alpha").artist = "DJ 8a";
    addTrack ("5", 60, 120.0, "8B", "Gamma 8A remix");
    addTrack ("6", 60, 120.0, "8B", "Delta");
    addMix ("A", {});
    auto& s = makeScreen();
    auto& browser = s.browser;

    // Sorting ignores case and reads numbers as numbers: "Track 2" comes before "track 10",
    // although a plain comparison would put "1" before "2".
    EXPECT_EQ (titlesOf (browser.filteredTracks()),
               juce::StringArray ({ "Alpha", "Beta", "Delta", "Gamma 8A remix", "Track 2", "track 10" }));

    const auto type = [&] (const juce::String& text)
    {
        // Setting the text with a notification takes the same way as typing. The filter may run
        // later from the message loop, so the helper waits until the trimmed text has become the
        // query.
        browser.search.editor.setText (text, true);
        testsupport::pumpUntil ([&] { return browser.query == text.trim(); }, 2000);
    };
    type (" 8a ");
    EXPECT_EQ (browser.query, "8a");
    // Beta and track 10 match by key, Alpha by its artist "DJ 8a" and Gamma by its title, although
    // Gamma's key is 8B. Case doesn't matter, and the list keeps its title order.
    EXPECT_EQ (titlesOf (browser.filteredTracks()), juce::StringArray ({ "Alpha", "Beta", "Gamma 8A remix", "track 10" }));
    EXPECT_EQ (browser.rows.getHeight(), 4 * 34);

    type ("8");
    // Beta, Delta and track 10 have keys that begin with 8 but drop out, as part of a key is no
    // match. Alpha and Gamma stay because artist and title are searched for any part.
    EXPECT_EQ (titlesOf (browser.filteredTracks()), juce::StringArray ({ "Alpha", "Gamma 8A remix" })) << "a key is found only whole";
    type ("nothing like it");
    EXPECT_EQ (browser.rows.getHeight(), 0);

    // The list follows the library: a track added is listed at once, a title
    // edited in place once the editor refreshes.
    type ("");
    addTrack ("7", 60, 120.0, "", "Aardvark");
    EXPECT_EQ (titlesOf (browser.filteredTracks())[0], "Aardvark");
    library().findTrack ("6")->title = "Able";
    // The title was changed on the track itself without a message, so the list has to be sorted
    // again by hand. "Able" is the former "Delta" and moves up to second place.
    browser.refilter();
    EXPECT_EQ (titlesOf (browser.filteredTracks()).joinIntoString (","), "Aardvark,Able,Alpha,Beta,Gamma 8A remix,Track 2,track 10");

    // A 300-px browser: the search field after the caption, half the rest wide.
    browser.setSize (300, 190);
    EXPECT_EQ (browser.search.getBounds(), juce::Rectangle<int> (110, 5, 88, 28));
    const auto columns = MixLibraryBrowser::Rows::columnsFor (900);
    EXPECT_EQ (columns.title.getStart(), 86.0f);
    EXPECT_EQ (columns.add, juce::Range<float> (900 - 84, 900 - 14));
}

TEST_F (MixEditorTest, ARowShowsItsTempoWithOneDecimalOrADash)
{
    addMix ("A", {});
    auto& s = makeScreen();
    auto& rows = s.browser.rows;
    const auto tempo = MixLibraryBrowser::Rows::columnsFor (900).tempo;
    // The tempo column across one 34 px row. The same rectangle is used to draw the expected text
    // and to compare, so nothing outside it matters.
    const juce::Rectangle<int> cell ((int) tempo.getStart(), 0, (int) tempo.getLength(), 34);
    const struct
    {
        std::optional<double> bpm;
        // The dash is given as UTF-8 bytes and has to go through CharPointer_UTF8, because a
        // juce::String made from a plain char pointer expects ASCII.
        const char* text;
    } cases[]{ { 124.0, "124.0" }, { 127.75, "127.8" }, { std::nullopt, "\xe2\x80\x94" } };
    for (const auto& k : cases)
    {
        // Starting from an empty library keeps the new track in the first row, where the cell is,
        // and lets the id "t" be used again.
        library().tracks.clear();
        addTrack ("t", 60, k.bpm, "8A");
        s.browser.refilter();
        rows.setSize (900, 34);
        const auto image = paintRows (rows);

        // The expected cell is white text on nothing. The pixels must be equal, alpha included, so
        // a row that painted a background or a divider line into this column would fail as well.
        juce::Image expected (juce::Image::ARGB, 900, 34, true);
        {
            juce::Graphics g (expected);
            g.setColour (juce::Colours::white);
            g.setFont (Theme::font (13.5f, 1));
            g.drawText (juce::String (juce::CharPointer_UTF8 (k.text)), cell.toFloat(), juce::Justification::centred, true);
        }
        bool same = true;
        for (int y = cell.getY(); y < cell.getBottom(); ++y)
            for (int x = cell.getX(); x < cell.getRight(); ++x)
                same = same && image.getPixelAt (x, y) == expected.getPixelAt (x, y);
        EXPECT_TRUE (same) << juce::String (juce::CharPointer_UTF8 (k.text));
    }
}

TEST_F (MixEditorTest, MatchDotsMarkTheKeysThatFollowTheLastTrack)
{
    const char* const keys[]{ "8A", "7A", "9A", "8B", "10A", "7B", "9B", "" };
    for (int i = 0; i < 8; ++i)
        addTrack (juce::String (i), 60, 120.0, keys[i], "Track " + juce::String (i));
    // The last track is "0" with the key 8A. Track "1" comes first with 7A, so dots worked out
    // from the first entry would mark other rows.
    addMix ("A", { "1", "0" });
    auto& s = makeScreen();
    auto& rows = s.browser.rows;
    rows.setSize (900, 8 * 34);
    const auto image = paintRows (rows);
    const auto dot = MixLibraryBrowser::Rows::columnsFor (900).dot.getStart();
    const auto listed = s.browser.filteredTracks();
    ASSERT_EQ (listed.size(), 8u);
    for (int row = 0; row < 8; ++row)
    {
        const auto& key = listed[(size_t) row]->key;
        // A 16 px square centred in the row: 9 px down, its middle is at 17, half of 34.
        const juce::Rectangle<int> square ((int) dot, row * 34 + 9, 16, 16);
        int green = 0, grey = 0;
        for (int y = square.getY(); y < square.getBottom(); ++y)
            for (int x = square.getX(); x < square.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // The bool counts as 0 or 1. A pixel is green when green is high and red low, and
                // grey when red and blue are nearly equal and not dark.
                green += c.getAlpha() > 0x80 && c.getGreen() > 0xc0 && c.getRed() < 0x90;
                grey += c.getAlpha() > 0x40 && std::abs (c.getRed() - c.getBlue()) < 30 && c.getRed() > 0x60;
            }
        // The same key, one number down or up with the same letter, and the same number with the
        // other letter. 10A, 7B and 9B get the ring, and a track without a key gets neither.
        const auto match = key == "8A" || key == "7A" || key == "9A" || key == "8B";
        SCOPED_TRACE (key);
        EXPECT_EQ (green > 60, match) << "the green dot";
        EXPECT_EQ (grey > 10, !match && key.isNotEmpty()) << "the grey ring";
        // The centre pixel shows that the ring is hollow, with an alpha under 0x10. For a match
        // the limit is 0x100, above any alpha, so the check says nothing there.
        EXPECT_LT (image.getPixelAt ((int) dot + 8, row * 34 + 17).getAlpha(), match ? 0x100 : 0x10);
    }
}

TEST_F (MixEditorTest, RowsAddOnAClickAndDragOntoTheTimeline)
{
    addTrack ("a", 60, 120.0, "8A", "Alpha");
    addTrack ("b", 60, 120.0, "8A", "Bravo");
    addTrack ("c", 60, std::nullopt, "8A", "Charlie");
    auto& mix = addMix ("A", { "a" });
    auto& s = makeScreen();
    if (!putOnDesktop())
        GTEST_SKIP() << "needs a display";
    auto& rows = s.browser.rows;
    const auto W = (float) rows.getWidth();
    // The middle of a row at a given x of the list, turned into the screen's coordinates, which
    // the mouse works in.
    const auto at = [&] (int row, float x) { return s.getLocalPoint (&rows, juce::Point<float> (x, row * 34.0f + 17)); };
    PeerMouse mouse (s);

    // A press that moves 5 px before its release on "Add" is still a click.
    mouse.down (at (1, W - 49));
    mouse.drag (at (1, W - 44));
    // 5 px is the longest move that still counts as a click; the end of this test shows 6 px
    // starting a drag.
    EXPECT_FALSE (rows.dragging);
    mouse.up (at (1, W - 44));
    ASSERT_EQ (mix.entries.size(), 2u);
    EXPECT_EQ (mix.entries[1].track, "b");

    // Tracks in the mix say "Again"; the label is wider than "Add".
    const auto button = [&] (int row) { return juce::Rectangle<int> ((int) W - 84, row * 34 + 8, 70, 18); };
    // Bravo in row 1 was just added and Charlie in row 2 was not. Comparing the width of the two
    // labels tells them apart without reading text, and the 4 px to spare keep a blurred edge from
    // deciding it. It is polled because the list may learn of the new entry later.
    const auto againIsWider = [&]
    {
        const auto image = paintRows (rows);
        return inkColumns (image, button (1)).getLength() > inkColumns (image, button (2)).getLength() + 4;
    };
    EXPECT_TRUE (testsupport::pumpUntil (againIsWider, 5000));

    // The tooltip follows the pointer as it moves over a row.
    const struct
    {
        float x;
        const char* tip;
    } tips[]{ { W - 44, "Add to the end of the mix" }, { 20, "Preview" }, { 150, "Drag onto the timeline to add" } };
    for (const auto& tip : tips)
    {
        mouse.move (at (1, tip.x));
        EXPECT_EQ (rows.getTooltip(), tip.tip) << tip.x;
    }

    // Dragged onto the timeline, it goes to the end of the mix.
    mouse.pause (1000);
    mouse.down (at (2, 150));
    mouse.drag (at (2, 170));
    EXPECT_TRUE (rows.dragging);
    const auto target = s.getLocalPoint (&s.timeline, juce::Point<float> (400, 200));
    // By now the pointer has left the list, and the drag goes on over the timeline, which lights
    // up as a drop target.
    mouse.drag (target);
    mouse.drag (target + juce::Point<float> (2, 2));
    EXPECT_TRUE (s.timeline.dropHover);
    mouse.up (target + juce::Point<float> (2, 2));
    EXPECT_FALSE (s.timeline.dropHover);
    // The drop point doesn't matter here: the track is appended, even without a tempo.
    ASSERT_EQ (mix.entries.size(), 3u);
    EXPECT_EQ (mix.entries[2].track, "c");

    // From 6 px on it is a drag, and letting go over the browser adds nothing.
    testsupport::pumpUntil ([&] { return !s.isDragAndDropActive(); }, 5000);
    mouse.pause (1000);
    // Starts on row 0's "Add" button and lets go on it again. The count must stay at 3, so a press
    // that became a drag must not also be taken as a click.
    mouse.down (at (0, W - 49));
    mouse.drag (at (0, W - 43));
    EXPECT_TRUE (rows.dragging);
    EXPECT_TRUE (s.isDragAndDropActive());
    mouse.up (at (0, W - 43));
    EXPECT_EQ (mix.entries.size(), 3u);
}

TEST_F (MixEditorTest, ThePreviewButtonPlaysPausesAndSwitchesTracks)
{
    addTrack ("a", 4, 120.0, "8A", "Alpha");
    addTrack ("b", 4, 120.0, "8A", "Bravo");
    // Previewing plays a real file, so both tracks get audio on disk.
    writeAudio ("a");
    writeAudio ("b");
    addMix ("A", {});
    auto& s = makeScreen();
    if (!putOnDesktop())
        GTEST_SKIP() << "needs a display";
    auto& rows = s.browser.rows;
    // x 27 falls on the preview button at the left of a row.
    const auto button = [&] (int row) { return s.getLocalPoint (&rows, juce::Point<float> (27, row * 34.0f + 17)); };
    const auto& preview = state->preview;
    PeerMouse mouse (s);
    mouse.stepMs = 600; // single clicks, never a double one

    mouse.click (button (0));
    EXPECT_EQ (preview.currentTrackId(), "a");
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_TRUE (s.browser.previewPlaying);
    EXPECT_EQ (s.browser.previewTrackId, "a");
    // One pixel of the first row's button, kept from while it plays, to be compared with the same
    // pixel once paused.
    const auto playing = paintRows (rows).getPixelAt (19, 17);

    mouse.click (button (0));
    // Pausing keeps the track loaded, so the next click on the same button resumes it.
    EXPECT_EQ (preview.currentTrackId(), "a");
    EXPECT_FALSE (preview.isPlaying());
    EXPECT_FALSE (s.browser.previewPlaying);
    EXPECT_GT (playing.getAlpha(), paintRows (rows).getPixelAt (19, 17).getAlpha()) << "the button lights while it plays";

    mouse.click (button (0));
    EXPECT_TRUE (preview.isPlaying());
    // Clicking another row while one plays switches straight to that track; it doesn't pause
    // first.
    mouse.click (button (1));
    EXPECT_EQ (preview.currentTrackId(), "b");
    EXPECT_TRUE (preview.isPlaying());
    EXPECT_TRUE (library().mixes[0].entries.empty()) << "previewing adds nothing";
}

TEST_F (MixEditorTest, TheTimelineTakesTrackDragsOnly)
{
    addTrack ("7", 60);
    addTrack ("12", 60);
    auto& mix = addMix ("A", {});
    auto& view = makeScreen().timeline;
    // A drag described by its text alone, with no source component, so the timeline has to decide
    // from the description.
    const auto details = [] (const char* text) { return juce::DragAndDropTarget::SourceDetails (juce::var (text), nullptr, {}); };

    // The text must begin with exactly "track:". A bare list of ids, a longer word and a capital
    // letter are all refused.
    for (const auto* refused : { "7,12", "tracks:7", "Track:7", "" })
        EXPECT_FALSE (view.isInterestedInDragSource (details (refused))) << refused;
    ASSERT_TRUE (view.isInterestedInDragSource (details ("track:7,12")));

    view.itemDragEnter (details ("track:7,12"));
    EXPECT_TRUE (view.dropHover);
    view.itemDragExit (details ("track:7,12"));
    // Leaving without a drop has to clear the highlight, or the timeline would stay lit after the
    // drag.
    EXPECT_FALSE (view.dropHover);

    view.itemDropped (details ("track:7,12"));
    ASSERT_EQ (mix.entries.size(), 2u);
    EXPECT_EQ (mix.entries[0].track, "7");
    EXPECT_EQ (mix.entries[1].track, "12");
    // The empty id and the unknown one are skipped without stopping the rest. 12 and 7 are added a
    // second time, in the order dragged: a track may be in a mix more than once.
    view.itemDropped (details ("track:12,,missing,7"));
    ASSERT_EQ (mix.entries.size(), 4u);
    EXPECT_EQ (mix.entries[2].track, "12");
    EXPECT_EQ (mix.entries[3].track, "7");
}
