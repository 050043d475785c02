// A clip's right-click menu, read as data: which rows it offers, what they
// say and allow, and what choosing them does.

#include "mixeditor/MixEditorHarness.h"

#include "mixeditor/ExportDialog.h"

using namespace mixtest;
using Canvas = MixTimelineView::Canvas;
using Items = std::vector<Canvas::MenuItem>;

namespace
{
// juce::String expects plain ASCII from a char pointer, so texts with other characters have to be
// marked as UTF-8.
juce::String u8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The first row that begins with the text wins, so a short start may match several rows. The
// pointer leads into the given list. A row from a temporary menu can be read within the same
// expression but must be copied to be used later.
const Canvas::MenuItem* find (const Items& items, const juce::String& start)
{
    for (const auto& item : items)
        if (!item.separator && item.text.startsWith (start))
            return &item;
    return nullptr;
}

juce::StringArray texts (const Items& items)
{
    juce::StringArray out;
    for (const auto& item : items)
        out.add (item.separator ? juce::String ("---") : item.text);
    return out;
}
} // namespace

// Each test fills the library and opens a mix, then asks the canvas for a clip's menu as a list of
// rows. It checks their texts and flags and runs their actions directly, so most tests never open
// a menu window. Rows are built for one moment, so a test asks for the menu again after it changes
// anything.
class ClipMenu : public MixEditorTest
{
protected:
    void SetUp() override
    {
        MixEditorTest::SetUp();
        // Menus and progress windows go on the display, where there is one.
        testsupport::processDisplay();
    }

    // The canvas of a timeline over the open mix, laid out.
    Canvas& canvas()
    {
        // The view is made on first use, after the test has set up its mix. The rebuild on each
        // call brings later edits to tracks and entries into the timeline before a menu is read.
        if (view == nullptr)
            view = std::make_unique<MixTimelineView> (controller());
        view->canvas.rebuild();
        return view->canvas;
    }

    // Menus and the bounce's progress window need the display itself.
    bool haveDisplay()
    {
        return testsupport::processDisplay (&noDisplay).isNotEmpty();
    }

    // Canvas x of a pointer this many bars after the clip's first beat.
    float xAt (int clip, double barsAfterFirstBeat)
    {
        const auto& c = canvas().timeline.clips[(size_t) clip];
        return (float) ((c.firstBeatBar + barsAfterFirstBeat - canvas().timeline.originBar) * controller().pixelsPerBar);
    }

    std::unique_ptr<MixTimelineView> view;
    juce::String noDisplay;
};

TEST_F (ClipMenu, RowsByClipAndTrack)
{
    addTrack ("A", 120, 120.0);
    addTrack ("B", 120, 120.0);
    // This track has no tempo, which turns off the rows that count in bars, while the last track
    // has a tempo but no audio file.
    addTrack ("N", 120, std::nullopt);
    addTrack ("M", 120, 120.0);
    for (const auto* id : { "A", "B", "N" })
        writeAudio (id); // M's file is missing
    addMix ("Set", { "A", "B", "N", "M" });

    // One bar after the first beat is the start of bar 2, since the texts count bars from 1.
    const auto first = canvas().clipMenu (0, xAt (0, 1));
    const std::initializer_list<juce::String> expected{ u8 ("Edit beat grid\xe2\x80\xa6"),
                                                        juce::String ("Reset beat grid to the detected beat"),
                                                        juce::String ("---"),
                                                        juce::String ("Split here (bar 2)"),
                                                        juce::String ("Play twice"),
                                                        u8 ("Bounce to library with these edits\xe2\x80\xa6"),
                                                        u8 ("Export this track as a mix\xe2\x80\xa6"),
                                                        u8 ("Export stems for CDJ\xe2\x80\xa6"),
                                                        u8 ("Export for Denon player\xe2\x80\xa6"),
                                                        u8 ("Export stems for SP sampler\xe2\x80\xa6"),
                                                        juce::String ("Play the whole track (undo split / cue in / out)"),
                                                        juce::String ("---"),
                                                        juce::String ("Automation lanes") };
    EXPECT_EQ (texts (first), juce::StringArray (expected))
        << "the first clip has no drop alignment; an untouched entry has no with-these-edits rows";
    EXPECT_TRUE (find (first, "Bounce")->enabled);
    EXPECT_FALSE (find (first, "Play the whole")->enabled) << "nothing to undo";
    EXPECT_FALSE (find (first, "Reset beat grid")->enabled);

    // Aligning the drop needs a track before this one, so the row first appears on the second
    // clip.
    EXPECT_NE (find (canvas().clipMenu (1, xAt (1, 1)), "Mix in so the drop"), nullptr);

    // A track without a tempo.
    const auto noTempo = canvas().clipMenu (2, xAt (2, 1));
    for (const auto* row : { "Split here", "Play twice", "Mix in so the drop" })
        EXPECT_FALSE (find (noTempo, row)->enabled) << row;
    for (const auto* row : { "Edit beat grid", "Export this track", "Export stems for CDJ", "Export for Denon", "Export stems for SP" })
        EXPECT_TRUE (find (noTempo, row)->enabled) << row;
    // A refused bounce carries its reason in the row's own text, in brackets after the name.
    const auto* bounce = find (noTempo, "Bounce");
    EXPECT_EQ (bounce->text,
               u8 ("Bounce to library with these edits\xe2\x80\xa6 (Wait for the track to be analysed (it needs its tempo and "
                   "beat grid).)"));
    EXPECT_FALSE (bounce->enabled);

    // A missing file, on an edited entry: the bounce says why, and the with-these-edits rows are off.
    auto& mix = *controller().currentMix();
    // Any gain of its own makes the entry an edited one, and that adds the with-these-edits rows
    // which the untouched first clip lacks.
    mix.entries[3].stemGains[tunelark::StemKind::drums] = 0.5;
    const auto missing = canvas().clipMenu (3, xAt (3, 1));
    EXPECT_EQ (find (missing, "Bounce")->text, u8 ("Bounce to library with these edits\xe2\x80\xa6 (The track's file is missing: ") +
                                                   library().findTrack ("M")->path + ")");
    for (const auto* row : { "Bounce", "Export stems for CDJ with", "Export for Denon player with", "Export stems for SP sampler with" })
    {
        // The row must be there, only turned off. A missing row would otherwise be dereferenced
        // below.
        ASSERT_NE (find (missing, row), nullptr) << row;
        EXPECT_FALSE (find (missing, row)->enabled) << row;
    }

    // A grid moved away from the detected beat can be reset.
    library().findTrack ("A")->detectedFirstBeat = 0.25;
    auto reset = *find (canvas().clipMenu (0, 10), "Reset beat grid");
    EXPECT_TRUE (reset.enabled);
    reset.action();
    EXPECT_DOUBLE_EQ (library().findTrack ("A")->firstBeat, 0.25);
    EXPECT_FALSE (find (canvas().clipMenu (0, 10), "Reset beat grid")->enabled);

    // Edit beat grid goes to the library and opens the track's info there.
    juce::String infoFor;
    state->showTrackInfo = [&] (const juce::String& id) { infoFor = id; };
    // Starting from another screen makes the change to the library, screen 0, visible.
    state->setScreen (1);
    find (canvas().clipMenu (1, 10), "Edit beat grid")->action();
    EXPECT_EQ (state->screen, 0);
    // The info is asked for later, through the message loop, so the test keeps it running for up
    // to two seconds.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return infoFor.isNotEmpty(); }, 2000));
    EXPECT_EQ (infoFor, "B");

    // Export this track as a mix opens the sheet for that entry alone.
    find (canvas().clipMenu (2, 10), "Export this track")->action();
    ExportSheetOverlay* sheet = nullptr;
    // The sheet is added as a child of the timeline view, so it is found by type among the
    // children. The test deletes it afterwards, and JUCE takes a deleted component out of its
    // parent.
    for (auto* child : view->getChildren())
        if (auto* o = dynamic_cast<ExportSheetOverlay*> (child))
            sheet = o;
    ASSERT_NE (sheet, nullptr);
    EXPECT_EQ (sheet->dialog.entryId, mix.entries[2].id);
    EXPECT_EQ (sheet->dialog.mixChoice.getText(), "Track N");
    delete sheet;

    // No track for the clip: no menu.
    EXPECT_TRUE (canvas().clipMenu (9, 0).empty());
}

TEST_F (ClipMenu, SplitAndPlayTwiceFollowThePointer)
{
    addTrack ("A", 120, 120.0);
    addTrack ("B", 120, 120.0);
    addMix ("Set", { "A", "B" });

    // The split goes to the nearest bar line: 2.4 gives 2 and 2.5 gives 3, named one higher as
    // bars 3 and 4. Play-twice takes the block that holds the pointer, counted in whole blocks
    // from the first beat: 5.3 lies in bars 5-8 of the 4-bar blocks. Before the first beat blocks
    // go downwards, so -0.7 falls in the 2-bar block from -2, named -1 to 0.
    const struct
    {
        double bar;
        const char* split;
        double splitAt;
        const char* twice[5];
        double from[5];
    } cases[]{
        { 2.4,
          "Split here (bar 3)",
          2,
          { "1 bar (bars 3-3)", "2 bars (bars 3-4)", "4 bars (bars 1-4)", "8 bars (bars 1-8)", "16 bars (bars 1-16)" },
          { 2, 2, 0, 0, 0 } },
        { 2.5,
          "Split here (bar 4)",
          3,
          { "1 bar (bars 3-3)", "2 bars (bars 3-4)", "4 bars (bars 1-4)", "8 bars (bars 1-8)", "16 bars (bars 1-16)" },
          { 2, 2, 0, 0, 0 } },
        { 5.3,
          "Split here (bar 6)",
          5,
          { "1 bar (bars 6-6)", "2 bars (bars 5-6)", "4 bars (bars 5-8)", "8 bars (bars 1-8)", "16 bars (bars 1-16)" },
          { 5, 4, 4, 0, 0 } },
        { -0.7,
          "Split here (bar 0)",
          -1,
          { "1 bar (bars 0-0)", "2 bars (bars -1-0)", "4 bars (bars -3-0)", "8 bars (bars -7-0)", "16 bars (bars -15-0)" },
          { -1, -2, -4, -8, -16 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bar);
        const auto items = canvas().clipMenu (1, xAt (1, c.bar));
        const auto* split = find (items, "Split here");
        ASSERT_NE (split, nullptr);
        EXPECT_EQ (split->text, c.split);
        const auto* twice = find (items, "Play twice");
        // The rows are read by index below, so their number is checked first.
        ASSERT_EQ (twice->submenu.size(), 5u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (twice->submenu[i].text, c.twice[i]);
    }

    // Choosing them: the split cuts at the named bar, play-twice repeats from the block's start.
    const auto entryId = controller().currentMix()->entries[1].id;
    // The row is copied out because the menu it comes from is gone at the end of this statement.
    auto split = *find (canvas().clipMenu (1, xAt (1, 5.3)), "Split here");
    split.action();
    auto& mix = *controller().currentMix();
    ASSERT_EQ (mix.entries.size(), 3u);
    EXPECT_EQ (mix.entries[1].cueOut, 5.0);
    EXPECT_EQ (mix.entries[2].cueIn, 5.0);

    // The pointer at 5.3 picks the 4-bar block from 4 to 8, even though the piece now ends at 5.
    // The repeat must therefore carry cue points 4 and 8 and be joined.
    auto twice = find (canvas().clipMenu (1, xAt (1, 5.3)), "Play twice")->submenu[2]; // 4 bars
    twice.action();
    ASSERT_EQ (mix.entries.size(), 5u);
    EXPECT_EQ (mix.entries[1].id, entryId);
    // Any entry may be the repeat. The test asks only that one exists and leaves its place open.
    bool repeated = false;
    for (const auto& e : mix.entries)
        repeated = repeated || (e.cueIn == 4.0 && e.cueOut == 8.0 && e.joined);
    EXPECT_TRUE (repeated);
}

TEST_F (ClipMenu, AutomationLanes)
{
    addTrack ("A", 120, 120.0);
    auto& mix = addMix ("Set", { "A" });
    const auto id = mix.entries[0].id;
    // The menu is built anew on each call and the row returned as a copy, so ticks and texts show
    // the record as it is at that moment.
    const auto lanesItem = [&] { return *find (canvas().clipMenu (0, 10), "Automation lanes"); };

    auto lanes = lanesItem();
    // A row's place in this submenu is also its lane's number in the record, with Volume 0 and Pan
    // 1.
    ASSERT_EQ (lanes.submenu.size(), 6u);
    const char* labels[]{ "Volume", "Pan", "Filter", "Echo", "Reverb", "Crush" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (lanes.submenu[(size_t) i].text, labels[i]);
        EXPECT_EQ (lanes.submenu[(size_t) i].ticked, i < 2) << "no record: volume and pan";
        EXPECT_TRUE (lanes.submenu[(size_t) i].enabled);
    }

    lanes.submenu[0].action(); // hides Volume
    // Without a record the default is lanes 0 and 1. Hiding Volume writes a record for the first
    // time, holding what is left.
    EXPECT_EQ (controller().automationLanes[id], std::set<int> ({ 1 }));
    EXPECT_EQ (controller().expandedEntries.count (id), 0u) << "hiding opens nothing";

    // Without the record the clip is back at the default, so showing Filter gives 0, 1 and 2.
    // Showing a lane also opens the clip, or the new lane could not be seen.
    controller().automationLanes.erase (id);
    lanesItem().submenu[2].action(); // shows Filter
    EXPECT_EQ (controller().automationLanes[id], std::set<int> ({ 0, 1, 2 }));
    EXPECT_EQ (controller().expandedEntries.count (id), 1u);

    // A lane with dots stays shown, even when its record leaves it out.
    mix.entries[0].automation[4].points = { { 1.0, 0.5 } };
    // The record names Volume alone, yet lane 4 has a dot. Its row is ticked and cannot be
    // switched off, so dots cannot disappear from view while they still act.
    controller().automationLanes[id] = { 0 };
    const auto reverb = lanesItem().submenu[4];
    EXPECT_EQ (reverb.text, "Reverb (has dots)");
    EXPECT_TRUE (reverb.ticked);
    EXPECT_FALSE (reverb.enabled);
    EXPECT_FALSE (library().findMix (mix.id)->entries[0].automation.empty()) << "nothing of it is saved";
}

TEST_F (ClipMenu, PlayTheWholeTrackUndoesOnlyThatPiece)
{
    addTrack ("A", 120, 120.0);
    auto& mix = addMix ("Set", { "A" });
    // The split at bar 8 leaves a first piece that ends there and a second one that begins there.
    ASSERT_TRUE (controller().splitEntry (mix.entries[0].id, 8).isNotEmpty());
    ASSERT_EQ (mix.entries.size(), 2u);

    // Only the second piece loses its cue points and its join. The pieces are not merged again, so
    // the mix keeps two entries.
    auto whole = *find (canvas().clipMenu (1, 10), "Play the whole track");
    EXPECT_TRUE (whole.enabled);
    whole.action();
    EXPECT_FALSE (mix.entries[1].cueIn.has_value());
    EXPECT_FALSE (mix.entries[1].cueOut.has_value());
    EXPECT_FALSE (mix.entries[1].joined);
    EXPECT_EQ (mix.entries[0].cueOut, 8.0) << "the first piece stays as it was";
    EXPECT_EQ (mix.entries.size(), 2u);
}

TEST_F (ClipMenu, AnItemChosenAfterTheCanvasWentDoesNothing)
{
    addTrack ("A", 120, 120.0);
    auto& mix = addMix ("Set", { "A" });
    mix.entries[0].cueOut = 20.0;
    const auto items = canvas().clipMenu (0, xAt (0, 4));
    // The rows are values and outlive the view, but their actions were made for its canvas. Each
    // has to notice that the canvas is gone and leave the mix, the lanes and the screen alone.
    view.reset();
    for (const auto& item : items)
    {
        // Separators and rows that only open a submenu may have no action, and calling an empty
        // one would throw.
        if (item.action)
            item.action();
        for (const auto& sub : item.submenu)
            sub.action();
    }
    ASSERT_EQ (mix.entries.size(), 1u);
    EXPECT_EQ (mix.entries[0].cueOut, 20.0);
    EXPECT_TRUE (controller().automationLanes.empty());
    EXPECT_EQ (state->screen, 0);
    // Anything an action posted for later gets to run here, while the test's state still exists.
    testsupport::pumpFor (50);
}

TEST_F (ClipMenu, ExportWithTheseEditsBouncesFirst)
{
    if (!haveDisplay())
        GTEST_SKIP() << noDisplay;
    // Four bars at 120 BPM are 8 s of audio, which keeps the bounce short.
    addTrack ("A", 4, 120.0);
    writeAudio ("A");
    auto& mix = addMix ("Set", { "A" });
    mix.entries[0].stemGains[tunelark::StemKind::vocals] = 0.5;
    const auto tracksBefore = library().tracks.size();

    auto row = *find (canvas().clipMenu (0, 10), u8 ("Export stems for CDJ with these edits\xe2\x80\xa6"));
    EXPECT_TRUE (row.enabled);
    row.action();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return library().tracks.size() > tracksBefore; }, 60000)) << "the bounce comes first";
    // A plain check instead of an assertion lets the test go on after a timeout, so the clean-up
    // below still closes any window left open.
    if (library().tracks.size() > tracksBefore)
    {
        EXPECT_TRUE (library().tracks.back().title.contains ("(mix edit)")) << library().tracks.back().title;
    }
    testsupport::pumpFor (200);
    // The export that follows, and any box it shows, go with the test.
    for (int i = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --i >= 0;)
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (i))
            modal->exitModalState (0);
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpFor (100);
}

TEST_F (ClipMenu, ARightClickOnAClipOpensItsMenu)
{
    if (!haveDisplay())
        GTEST_SKIP() << noDisplay;
    addTrack ("A", 120, 120.0);
    addTrack ("B", 120, 120.0);
    addMix ("Set", { "A", "B" });
    auto& c = canvas();
    c.setSize (2000, 300);
    const auto at = c.blockBounds (1).getCentre();
    // The middle of the block has to be the clip itself, or the presses below would test something
    // else.
    ASSERT_EQ (c.hitTest (at).kind, Canvas::Hit::Clip);

    // The event is built by hand with the press point equal to the position, one click and no
    // movement, so that only the buttons differ between the two presses.
    const auto event = [&] (juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    };
    c.mouseDown (event (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (c.pressed.kind, Canvas::Hit::Clip) << "a left press only records the hit";
    c.mouseDown (event (juce::ModifierKeys::rightButtonModifier));
    // The menu takes over from here, so the canvas must hold no press that a later drag or release
    // could act on.
    EXPECT_EQ (c.pressed, Canvas::Hit()) << "the press that opened the menu is forgotten";
    // The open menu is closed and the message loop run briefly, so that it does not linger into
    // the next test.
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpFor (50);
}
