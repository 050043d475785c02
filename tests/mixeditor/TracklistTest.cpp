// The tracklist: reordering by drag, the click cycle, removal, and what each
// row and transition line says.

#include "mixeditor/MixEditorHarness.h"

#include "ui/Theme.h"

using namespace mixtest;

namespace
{
// The left button held down, passed for presses and drags. Releases pass modifiers without a
// button, as a real mouse-up does.
const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

} // namespace

class TracklistTest : public MixEditorTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: addTrack, addMix and controller() below all work on what
        // it sets up.
        MixEditorTest::SetUp();
        // The tracks are alike, 124 BPM in 8A, so no pair clashes until a test changes one. Ids
        // double as letters, which lets order() read as a word.
        for (auto id : { "A", "B", "C", "D", "E" })
            addTrack (id, 120, 124.0, "8A");
        mixId = addMix ("Five", { "A", "B", "C", "D", "E" }).id;
        list = std::make_unique<Tracklist> (controller());
        list->setSize (230, 700);
    }

    void TearDown() override
    {
        // The list was built on controller(), so it goes before the base class tears down. Left to
        // the member's own destructor, it would outlive that.
        list.reset();
        MixEditorTest::TearDown();
    }

    // Looked up by id on each call, so the tests always see the library's own entries. mixId must
    // name a mix that exists.
    tunelark::Mix& mix() { return *library().findMix (mixId); }
    juce::StringArray order()
    {
        juce::StringArray tracks;
        for (const auto& e : mix().entries)
            tracks.add (e.track);
        return tracks;
    }

    // Drags a row to a gap between rows: slot 0 is above the first row, slot n below the nth. The
    // target y lies 37 px into the row before the gap, just past the middle of its 72 px; slot 3
    // gives 72 * 3 - 35 = 181.
    void dragRow (int row, int slot)
    {
        auto& r = list->rows;
        const juce::Point<float> from (100, 72.0f * (float) row + 20);
        const juce::Point<float> to (100, slot == 0 ? -30.0f : 72.0f * (float) slot - 35);
        r.mouseDown (event (r, from, from, left));
        r.mouseDrag (event (r, to, from, left, true));
        // Checked while the button is still down, because the release ends the drag.
        EXPECT_EQ (r.dropSlot, slot);
        r.mouseUp (event (r, to, from, {}, true));
    }

    // Presses and releases at one point. With 72 px to a row, y = 92 is 20 px into row 1 and y =
    // 194 is 50 px into row 2.
    void click (float y, juce::ModifierKeys mods = left)
    {
        auto& r = list->rows;
        r.mouseDown (event (r, { 100, y }, { 100, y }, mods));
        r.mouseUp (event (r, { 100, y }, { 100, y }, mods.withoutMouseButtons()));
    }

    juce::String mixId;
    std::unique_ptr<Tracklist> list;
};

TEST_F (TracklistTest, DraggingARowReorders)
{
    list->resized();
    // Five rows of 72 px with 12 taken off the end: 348 px.
    EXPECT_EQ (list->rows.getHeight(), 72 * 5 - 12);

    struct Case
    {
        // Slots are counted with the dragged row still in place. For row 2, slots 2 and 3 are the
        // gaps on either side of it, so neither moves it nor saves.
        int slot;
        const char* order;
        bool saves;
    };
    for (const auto& k : { Case{ 2, "ABCDE", false }, Case{ 3, "ABCDE", false }, Case{ 0, "CABDE", true }, Case{ 5, "ABDEC", true } })
    {
        auto& entries = mix().entries;
        // Each case starts from ABCDE again, since the one before may have moved C.
        std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.track < b.track; });
        Commits commits (library());
        dragRow (2, k.slot);
        EXPECT_EQ (order().joinIntoString (""), k.order) << k.slot;
        // A drop that changes nothing must not commit; one that moves the row must.
        EXPECT_EQ (commits.settle() > 0, k.saves) << k.slot;
        EXPECT_EQ (list->rows.pressedRow, -1);
        EXPECT_FALSE (list->rows.dragging);
    }

    // A press that moves less than 5 px is a click.
    controller().selectedEntry = {};
    auto& r = list->rows;
    r.mouseDown (event (r, { 100, 20 }, { 100, 20 }, left));
    r.mouseDrag (event (r, { 100, 24 }, { 100, 20 }, left, true));
    r.mouseUp (event (r, { 100, 24 }, { 100, 20 }, {}, true));
    // The loop's last case left the order ABDEC, so y = 20 is A's row, and 4 px of movement still
    // selects it.
    EXPECT_EQ (controller().selectedEntry, mix().entries[0].id);
    EXPECT_EQ (order().joinIntoString (""), "ABDEC");
}

TEST_F (TracklistTest, AMovedEntryKeepsItsOwnTransition)
{
    // Leaves A, B and C, so slot 3 is the end of the mix.
    mix().entries.resize (3);
    mix().entries[0].transition = tunelark::TransitionSpec (tunelark::TransitionSpec::echoOut);
    mix().entries[1].transition = tunelark::TransitionSpec (tunelark::TransitionSpec::cut);
    mix().entries[2].transition = tunelark::TransitionSpec (tunelark::TransitionSpec::drumSwap, 12);
    // A field outside the transition, to show that the whole entry moves and not just its track.
    mix().entries[0].offsetBars = 3;
    const auto a = mix().entries[0].id;
    controller().selectedEntry = a;
    dragRow (0, 3);
    EXPECT_EQ (order().joinIntoString (""), "BCA");
    EXPECT_EQ (mix().entries[0].transition.preset, tunelark::TransitionSpec::cut);
    EXPECT_EQ (mix().entries[1].transition.preset, tunelark::TransitionSpec::drumSwap);
    EXPECT_EQ (mix().entries[1].transition.bars, 12);
    // A is last now and has no track to go into, yet it keeps its echo out for when it is moved up
    // again.
    EXPECT_EQ (mix().entries[2].transition.preset, tunelark::TransitionSpec::echoOut);
    EXPECT_EQ (mix().entries[2].offsetBars, 3);
    EXPECT_EQ (controller().selectedEntry, a) << "the selection follows the entry";
}

TEST_F (TracklistTest, TheClickCycle)
{
    // Reads the entries at the moment of the call, by row.
    const auto id = [&] (int i) { return mix().entries[(size_t) i].id; };
    click (72 + 20);
    EXPECT_EQ (controller().selectedEntry, id (1));
    EXPECT_TRUE (controller().selectedTransition.isEmpty());
    click (72 + 20);
    EXPECT_EQ (controller().selectedTransition, id (1)) << "a second click moves to the transition after it";
    EXPECT_TRUE (controller().selectedEntry.isEmpty());
    // 50 px into row 2 hits the transition line, and does so at the first click, without the entry
    // being selected before.
    click (72 * 2 + 50);
    EXPECT_EQ (controller().selectedTransition, id (2)) << "the lower part of a row is its transition line";
    // The same 50 px into the last row selects the entry instead.
    click (72 * 4 + 50);
    EXPECT_EQ (controller().selectedEntry, id (4)) << "the last row has no line";
    click (72 * 4 + 20);
    EXPECT_TRUE (controller().selectedEntry.isEmpty() && controller().selectedTransition.isEmpty())
        << "a second click on the selected last track clears the selection";
    // y = 380 is past the 348 px of rows.
    click (72 * 5 + 20);
    EXPECT_TRUE (controller().selectedEntry.isEmpty()) << "below the rows nothing is pressed";
}

TEST_F (TracklistTest, RemovingAnEntry)
{
    // B, both selected and expanded, so that its removal has two traces to clear up.
    const auto gone = mix().entries[1].id;
    controller().selectedEntry = gone;
    controller().expandedEntries.insert (gone);
    juce::String noDisplay; // for the menu's window
    // Without a display the whole test is skipped, as the right press opens a real menu window.
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    auto& r = list->rows;
    r.mouseDown (event (r, { 100, 72 + 20 }, { 100, 72 + 20 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (r.pressedRow, -1) << "the right press opens the menu and is done";
    juce::PopupMenu::dismissAllActiveMenus();
    // Lets the message loop run, so the menu is closed before the test goes on.
    testsupport::pumpFor (50);

    // The menu's one row, chosen after the list changed under it, still finds its entry by id.
    auto menu = r.rowMenu (1);
    std::vector<juce::PopupMenu::Item> items;
    // Copies the items out, so their actions can be called directly, without a window.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem());
    // An assert, because items[0] is read next.
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].text, "Remove from mix");
    // ABCDE becomes DBCAE; taking B out leaves DCAE.
    std::swap (mix().entries[0], mix().entries[3]);
    items[0].action();
    EXPECT_EQ (order().joinIntoString (""), "DCAE");
    EXPECT_TRUE (controller().selectedEntry.isEmpty());
    EXPECT_EQ (controller().expandedEntries.count (gone), 0u);

    // Gone already: only the clean-up and the commit.
    controller().selectedTransition = gone;
    // An id no longer in the mix leaves the entries alone but still clears a selection that names
    // it.
    r.removeEntry (gone);
    EXPECT_EQ (order().joinIntoString (""), "DCAE");
    EXPECT_TRUE (controller().selectedTransition.isEmpty());
    // Four rows are left, so row 7 is out of range and gets an empty menu.
    EXPECT_EQ (r.rowMenu (7).getNumItems(), 0);
}

TEST_F (TracklistTest, Subtitles)
{
    const auto dot = juce::String (juce::CharPointer_UTF8 ("\xc2\xb7"));
    const auto dash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    auto& track = *library().findTrack ("A");
    struct Case
    {
        // Cues count bars from zero. A cue-in of 16 has 16 bars before it and reads as bar 17; a
        // cue-out of 32 ends with bar 32, and 8.5 reads as 8. A cue that isn't set reads as bar 1
        // or "end", and with neither set the bars are left out.
        std::optional<double> bpm, cueIn, cueOut;
        // Passes a null track: the BPM part is dropped, even its dash, and the cues still show.
        bool missing;
        juce::String text;
    };
    const Case cases[]{
        { 124.0, {}, {}, false, "124.0 BPM" },
        { 124.0, 16.0, {}, false, "124.0 BPM " + dot + " bars 17-end" },
        { 124.0, 16.0, 32.0, false, "124.0 BPM " + dot + " bars 17-32" },
        { 124.0, {}, 8.5, false, "124.0 BPM " + dot + " bars 1-8" },
        { {}, {}, {}, false, dash + " BPM" },
        { 124.0, 16.0, {}, true, " " + dot + " bars 17-end" },
    };
    for (const auto& k : cases)
    {
        track.bpm = k.bpm;
        // A loose entry is enough, as subtitle is static and works from its arguments.
        tunelark::MixEntry e;
        e.cueIn = k.cueIn;
        e.cueOut = k.cueOut;
        EXPECT_EQ (Tracklist::Rows::subtitle (e, k.missing ? nullptr : &track), k.text) << k.text;
    }
}

TEST_F (TracklistTest, TransitionVerdicts)
{
    struct Case
    {
        std::optional<double> bpmA;
        const char* keyA;
        std::optional<double> bpmB;
        const char* keyB;
        bool fine;
    };
    // Keys are numbers round a wheel of 12 with a letter. One step with the same letter fits (8A
    // to 9A, 12A to 1A), as does the same number with the other letter; two steps, or a step and a
    // letter change, don't. 120 to 150 BPM is too far, but 128 into 64 counts as half time. An
    // unset BPM or an unreadable key is no clash.
    const Case cases[]{
        { 124.0, "8A", 128.0, "9A", true },  { 124.0, "8A", 124.0, "10A", false }, { 124.0, "8A", 124.0, "9B", false },
        { 120.0, "8A", 150.0, "8A", false }, { 124.0, "12A", 124.0, "1A", true },  { {}, "", {}, "", true },
        { 128.0, "8A", 64.0, "8B", true },   { 124.0, "xx", 124.0, "3B", true },
    };
    auto& a = *library().findTrack ("A");
    auto& b = *library().findTrack ("B");
    for (const auto& k : cases)
    {
        a.bpm = k.bpmA;
        a.key = k.keyA;
        b.bpm = k.bpmB;
        b.key = k.keyB;
        EXPECT_EQ (Tracklist::Rows::compatible (&a, &b), k.fine) << k.keyA << " " << k.keyB;
    }
    a.key = "8A";
    b.key = "10A";
    EXPECT_TRUE (Tracklist::Rows::compatible (&a, nullptr)) << "a missing track is fine";
}

TEST_F (TracklistTest, TheLinesAsPainted)
{
    // A clash, then a joined piece: an amber line and a grey "Carries straight on".
    library().findTrack ("B")->key = "10A";
    // The flag sits on C but changes the line under B, the one leading into it. B in 10A into C in
    // 8A would clash as well, so this also shows that a joined piece is never warned about.
    mix().entries[2].joined = true;
    list->resized();
    auto& r = list->rows;
    juce::Image image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
    {
        // The scope ends the Graphics before any pixel is read, so its drawing has reached the
        // image.
        juce::Graphics g (image);
        r.paint (g);
    }
    // Counts the pixels of about this colour in a row's transition line: 16 px high from 49 px
    // down, starting at x = 74.
    const auto count = [&] (int row, juce::Colour colour)
    {
        int n = 0;
        for (int y = 72 * row + 49; y < 72 * row + 65; ++y)
            for (int x = 74; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The comparison adds 0 or 1. The three channels together may be off by less than
                // 40, and the pixel must be nearly opaque, which drops the soft edges of the
                // letters.
                n += std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen()) +
                             std::abs (p.getBlue() - colour.getBlue()) <
                         40 &&
                     p.getAlpha() > 0xc0;
            }
        return n;
    };
    EXPECT_GT (count (0, Theme::warning), 20) << "A 8A into B 10A";
    EXPECT_EQ (count (0, Theme::info), 0);
    EXPECT_GT (count (1, Theme::textFaint), 20) << "B carries straight on into its joined piece";
    EXPECT_EQ (count (1, Theme::warning), 0);
    EXPECT_GT (count (2, Theme::info), 20) << "C into D, both 8A at 124";
}
