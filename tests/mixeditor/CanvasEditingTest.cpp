// The timeline canvas's mouse editing: drags of clips, transition ends and
// beat grids, clicks, double-clicks, the wheel, the tooltip, and drawing
// dots on lanes.

#include "mixeditor/MixEditorHarness.h"

#include "app/Analytics.h"
#include "app/RecordingHttpServer.h"
#include "libraryui/BeatGridEditor.h"

using namespace mixtest;
using Canvas = MixTimelineView::Canvas;
using Hit = Canvas::Hit;
using Points = std::vector<tunelark::GainCurve::Point>;

namespace
{
// Each set holds the left-button flag beside its key, as a real press does. The drag helper strips
// the button again for the release, so Ctrl or Alt alone stays held there.
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

} // namespace

// Three 60-bar tracks at 120 BPM with 16-bar bass swaps: at 14 px per bar
// clip 1 (row 1, y 104) starts at x 616 and the first transition ends at x 840.
class CanvasEditing : public MixEditorTest
{
protected:
    // The mix has to exist before the canvas is built and laid out, because layOut rebuilds from
    // the controller's open mix. With 16-bar overlaps the clips start at bars 0, 44 and 88, and
    // the mix ends at bar 148. Several tests rely on those numbers.
    void SetUp() override
    {
        MixEditorTest::SetUp();
        // Six stems give the first clip lanes 0 to 5 before Volume and Pan. The lane numbers used
        // in LaneDots depend on this count.
        addTrack ("a", 120, 120.0, "8A").stemCount = 6;
        addTrack ("b", 120, 120.0, "9A");
        addTrack ("c", 120, 120.0, "");
        mixId = addMix ("A", { "a", "b", "c" }).id;
        canvas = std::make_unique<Canvas> (controller());
        layOut (14.0);
    }

    // The canvas was built on the controller, so it goes before the base class takes its own state
    // down.
    void TearDown() override
    {
        canvas.reset();
        MixEditorTest::TearDown();
    }

    // The mix is looked up by id on each call instead of being kept as a reference. It must exist,
    // since the result is dereferenced unchecked.
    tunelark::Mix& mix() { return *library().findMix (mixId); }
    tunelark::MixEntry& entry (int i) { return mix().entries[(size_t) i]; }

    // Each call states the whole set of opened clips: the old set is cleared first, so a call
    // without a list closes all lanes. Zoom and lanes are set before the rebuild because the
    // layout comes from them, and the size is set last so that 2400 by 900 is what the canvas ends
    // with.
    void layOut (double ppb, std::initializer_list<int> expanded = {})
    {
        controller().pixelsPerBar = ppb;
        controller().expandedEntries.clear();
        for (auto i : expanded)
            controller().expandedEntries.insert (entry (i).id);
        canvas->rebuild();
        canvas->setSize (2400, 900);
    }

    // A press, drags in steps of at most 5 px, and a release.
    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left)
    {
        auto& c = *canvas;
        c.mouseDown (event (c, from, from, mods));
        // A 20 px drag makes four steps and a 21 px drag five. The last step lands exactly on the
        // target, and at least one step is made however short the way.
        const auto steps = std::max (1, (int) std::ceil (from.getDistanceFrom (to) / 5));
        if (to != from)
            for (int k = 1; k <= steps; ++k)
                c.mouseDrag (event (c, from + (to - from) * ((float) k / (float) steps), from, mods, true));
        // When both points are equal no mouseDrag was sent and the release is marked as not moved,
        // so the helper doubles as a plain click.
        c.mouseUp (event (c, to, from, mods.withoutMouseButtons(), to != from));
    }

    juce::String mixId;
    std::unique_ptr<Canvas> canvas;
};

TEST_F (CanvasEditing, DraggingAClipMovesWhereItComesInByWholeBars)
{
    const juce::Point<float> grab (700, 110); // clip 1's header
    ASSERT_EQ (canvas->hitTest (grab).kind, Hit::Clip);

    // At 14 px per bar the distance is rounded to the nearest bar: 20 px is 1.43 bars and gives 1,
    // 21 px is exactly 1.5 and gives 2, and -21 px gives -2, so halves go away from zero. At 4 px
    // the preview already exists but still stands at 0 bars.
    struct Case
    {
        float dx;
        bool preview;
        int addedBars;
    };
    for (const auto& k : { Case{ 3, false, 0 }, Case{ 4, true, 0 }, Case{ 20, true, 1 }, Case{ 21, true, 2 }, Case{ -21, true, -2 } })
    {
        // The previous case may have moved the clip and selected the entry. Both are put back and
        // the canvas rebuilt, so every case starts with the clip at x 616.
        entry (1).offsetBars = 0;
        controller().selectedEntry = {};
        canvas->rebuild();
        auto& c = *canvas;
        c.mouseDown (event (c, grab, grab, left));
        c.mouseDrag (event (c, grab + juce::Point<float> (k.dx, 0), grab, left, true));
        EXPECT_EQ (controller().offsetDrag.has_value(), k.preview) << k.dx;
        if (k.preview)
        {
            EXPECT_EQ (controller().offsetDrag->offsetBars, k.addedBars) << k.dx;
        }
        c.mouseUp (event (c, grab + juce::Point<float> (k.dx, 0), grab, {}, true));
        EXPECT_EQ (entry (1).offsetBars, k.addedBars) << k.dx;
        EXPECT_FALSE (controller().offsetDrag.has_value());
        // Selection and preview exclude each other: the 3 px case never becomes a drag and selects
        // the clip, while the 4 px case counts as a drag and selects nothing, although it moves
        // the clip by 0 bars.
        EXPECT_EQ (controller().selectedEntry.isEmpty(), k.preview) << "a release within 4 px of the press is a click: " << k.dx;
    }

    // The scripted drag moves it the same way; the preview shows in the rebuilt timeline.
    entry (1).offsetBars = 0;
    // The loop's last case left the clip two bars earlier, and resetting the entry alone would not
    // move it back in the canvas's timeline.
    canvas->rebuild();
    simulateMouseDrag (*canvas, grab, grab + juce::Point<float> (20, 0));
    EXPECT_EQ (entry (1).offsetBars, 1);

    // The first clip never moves; a release within 4 px of its press selects it, past that nothing.
    drag ({ 100, 40 }, { 180, 40 });
    EXPECT_EQ (entry (0).offsetBars, 0);
    EXPECT_TRUE (controller().selectedEntry.isEmpty());
    drag ({ 100, 40 }, { 103, 40 });
    EXPECT_EQ (controller().selectedEntry, entry (0).id);
}

TEST_F (CanvasEditing, ADragBackStillCommitsAndSelectsNothing)
{
    // The counter is made before the press, so it sees whatever the whole gesture commits.
    Commits commits (library());
    const juce::Point<float> grab (700, 110);
    auto& c = *canvas;
    c.mouseDown (event (c, grab, grab, left));
    c.mouseDrag (event (c, grab + juce::Point<float> (40, 0), grab, left, true));
    // 40 px is 2.86 bars, which rounds to 3. The preview clip below therefore starts at bar 44 + 3
    // = 47, while the stored entry keeps 0.
    EXPECT_EQ (controller().offsetDrag->offsetBars, 3);
    EXPECT_EQ (entry (1).offsetBars, 0) << "the drag edits only the preview";
    EXPECT_NEAR (canvas->timeline.clips[1].firstBeatBar, 47, 1e-9) << "the rebuilt timeline shows it";
    // Back at the press point the distance is 0 again, but the gesture has already passed 4 px. It
    // stays a drag: the release commits an offset of 0 and must not turn into a click that
    // selects.
    c.mouseDrag (event (c, grab, grab, left, true));
    c.mouseUp (event (c, grab, grab, {}, true));
    EXPECT_EQ (entry (1).offsetBars, 0);
    EXPECT_GE (commits.settle(), 1);
    EXPECT_TRUE (controller().selectedEntry.isEmpty() && controller().selectedTransition.isEmpty());
}

TEST_F (CanvasEditing, ATransitionsEndKeepsToOneToSixtyFourBars)
{
    const juce::Point<float> handle (840, 101);
    ASSERT_EQ (canvas->hitTest (handle).kind, Hit::TransitionHandle);
    // The new length is 16 bars plus the distance in bars, kept within 1 to 64: -28 px is -2 bars
    // and gives 14, while 2000 px would add about 143 and stops at 64. One pixel rounds to no
    // change, yet it still counts as a drag here, unlike on a clip, where 4 px are needed.
    for (const auto& [dx, bars] : { std::pair (-2000.0f, 1), std::pair (2000.0f, 64), std::pair (-28.0f, 14), std::pair (1.0f, 16) })
    {
        // The end is back at x 840 only after the length is reset and the canvas rebuilt. Without
        // that the next case would press where the handle no longer is.
        entry (0).transition.bars = 16;
        controller().selectedTransition = {};
        canvas->rebuild();
        drag (handle, handle + juce::Point<float> (dx, 0));
        EXPECT_EQ (entry (0).transition.bars, bars) << dx;
        EXPECT_TRUE (controller().selectedTransition.isEmpty()) << "any movement on the end saves instead of selecting";
    }

    // A click on the end or the body selects the transition; a body dragged over empty canvas does nothing.
    drag (handle, handle);
    EXPECT_EQ (controller().selectedTransition, entry (0).id);
    // Another entry is selected first, so the click on the body has to show both halves of the
    // rule: selecting a transition also drops the selected entry.
    controller().selectEntry (entry (2).id);
    drag ({ 700, 101 }, { 700, 101 });
    EXPECT_EQ (controller().selectedTransition, entry (0).id);
    EXPECT_TRUE (controller().selectedEntry.isEmpty());
    // 60 px would be about 4 bars if the body passed the drag on to the clip that comes in under
    // it.
    drag ({ 700, 101 }, { 760, 101 });
    EXPECT_EQ (entry (1).offsetBars, 0);
}

TEST_F (CanvasEditing, RulerPressesSeekAndScrubStopsAtTheEnd)
{
    auto& c = *canvas;
    c.mouseDown (event (c, { 0, 10 }, { 0, 10 }, left));
    EXPECT_DOUBLE_EQ (controller().playheadSeconds(), 0.0);
    // Bar 200 lies well past the end of the mix, which is bar 148: 60 bars for the first track and
    // 44 more for each of the other two.
    const juce::Point<float> past (14 * 200, 10);
    c.mouseDown (event (c, past, past, left));
    EXPECT_NEAR (controller().playheadSeconds(), canvas->timeline.timeAtBar (200), 1e-6) << "a press seeks past the mix's end";
    // This keeps the two checks around it apart. If times stopped growing at the mix's end, a
    // press and a scrub would give the same playhead and the clamp would go unnoticed.
    EXPECT_GT (canvas->timeline.timeAtBar (200), canvas->timeline.timeAtBar (148));
    c.mouseDrag (event (c, past + juce::Point<float> (1, 0), past, left, true));
    EXPECT_NEAR (controller().playheadSeconds(), canvas->timeline.timeAtBar (148), 1e-6) << "a scrub stops at the last sounding bar";
    c.mouseUp (event (c, past, past, {}, true));
}

// A grid drag is kept in gridDrag until the release, which stores it in the track's firstBeat,
// brought into one bar. The three parts share one canvas and track, so each starts from the 1.2 s
// that the first one stored.
TEST_F (CanvasEditing, BeatGridDrags)
{
    auto& b = *library().findTrack ("b");
    b.firstBeat = 0.2;
    b.detectedFirstBeat = 0.2;
    canvas->rebuild();
    // The first downbeat's x is its bar counted from the timeline's origin bar, times the 14 px
    // zoom. Using the timeline's own numbers keeps the press on the line wherever the clip's first
    // beat falls.
    const auto x = (float) ((canvas->timeline.clips[1].firstBeatBar - canvas->timeline.originBar) * 14);
    const juce::Point<float> line (x, 104 + 30);
    ASSERT_EQ (canvas->hitTest (line).kind, Hit::GridLine);

    // With Ctrl the line follows the pointer: 1.5 bars at 120 BPM from 0.2 s is 3.2 s, brought into one bar.
    Commits commits (library());
    auto& c = *canvas;
    c.mouseDown (event (c, line, line, ctrl));
    // 21 px is 1.5 bars, and a bar at 120 BPM lasts 2 s, so the offset is 3.0 s. The release then
    // stores 0.2 + 3.0 = 3.2 s less one bar, which is 1.2 s.
    c.mouseDrag (event (c, line + juce::Point<float> (21, 0), line, ctrl, true));
    ASSERT_TRUE (canvas->gridDrag.has_value());
    EXPECT_NEAR (canvas->gridDrag->offsetSeconds, 3.0, 1e-9);
    EXPECT_DOUBLE_EQ (b.firstBeat, 0.2) << "only the release stores";
    c.mouseUp (event (c, line + juce::Point<float> (21, 0), line, ctrl.withoutMouseButtons(), true));
    EXPECT_NEAR (b.firstBeat, 1.2, 1e-9);
    EXPECT_EQ (controller().selectedEntry, entry (1).id);
    EXPECT_GE (commits.settle(), 1);

    // A grab released where it began stores nothing.
    canvas->rebuild();
    // The stored beat may have moved the line, so its x is taken again from the rebuilt timeline.
    const auto x2 = (float) ((canvas->timeline.clips[1].firstBeatBar - canvas->timeline.originBar) * 14);
    // The count is read once everything from the first drag has settled. Otherwise a late commit
    // of that drag would look like one made by the empty grab.
    const auto before = commits.settle();
    c.mouseDown (event (c, { x2, 134 }, { x2, 134 }, ctrl));
    c.mouseUp (event (c, { x2, 134 }, { x2, 134 }, juce::ModifierKeys::ctrlModifier));
    EXPECT_NEAR (b.firstBeat, 1.2, 1e-9);
    EXPECT_EQ (commits.settle(), before);

    // A track that loses its tempo under the drag keeps its grid.
    c.mouseDown (event (c, { x2, 134 }, { x2, 134 }, ctrl));
    // Pixels turn into seconds through the length of a bar, which needs a tempo. With it gone in
    // mid-drag, the drag must end without storing anything.
    b.bpm.reset();
    c.mouseDrag (event (c, { x2 + 30, 134 }, { x2, 134 }, ctrl, true));
    c.mouseUp (event (c, { x2 + 30, 134 }, { x2, 134 }, juce::ModifierKeys::ctrlModifier, true));
    EXPECT_FALSE (canvas->gridDrag.has_value());
    EXPECT_NEAR (b.firstBeat, 1.2, 1e-9);
}

TEST_F (CanvasEditing, AGridDragSnapsToAKickInTheAudio)
{
    // An empty File from the helper means the audio could not be made, and the test is skipped
    // instead of failing.
    const auto file = soxPhrases (temp.file ("kicks.wav"), 120, "LL");
    if (file == juce::File())
        GTEST_SKIP() << "sox is missing";
    ASSERT_TRUE (importAndAnalyse ({ file }));
    auto* track = trackAt (file);
    ASSERT_NE (track, nullptr);
    ASSERT_TRUE (track->bpm.has_value());
    const auto detected = track->firstBeat;
    const auto& waveform = library().waveform (track->id);
    // The kick is looked up with the same kind of search at the spot where the drag will end, one
    // second after the detected beat and at most 0.06 s away. The expected value thus comes from
    // the analysed waveform and not from an assumed tempo.
    const auto kick = findNearestKick (waveform, detected + 1.0, 0.06);
    ASSERT_TRUE (kick.has_value()) << "the analysed waveform shows the kicks";

    addMix ("Kicks", { track->id });
    // Starting 0.03 s off, a move of one second ends at detected + 1.03. Only snapping can bring
    // that onto the kick near detected + 1.0, so the two drags below give different results.
    track->firstBeat = detected + 0.03;                  // off the kick
    // 240 / BPM is the length of a four-beat bar in seconds. At 120 BPM that is 2 s, so 14 px per
    // bar, and the 7 px drags below are exactly one second.
    controller().pixelsPerBar = 240.0 / *track->bpm * 7; // 7 px a second
    canvas->rebuild();
    const auto& clip = canvas->timeline.clips[0];
    const auto x = (float) ((clip.firstBeatBar - canvas->timeline.originBar) * controller().pixelsPerBar);
    const juce::Point<float> line (x, 27 + 30);
    ASSERT_EQ (canvas->hitTest (line).kind, Hit::GridLine);

    drag (line, line + juce::Point<float> (7, 0));
    const auto spb = 240.0 / *track->bpm;
    // The stored first beat lies within the first bar, so the kick's time is reduced by whole bars
    // before comparing.
    EXPECT_NEAR (track->firstBeat, std::fmod (*kick, spb), 1e-9) << "one second on, onto the kick";

    // The same starting beat is put back and laid out, which puts the line under the same point
    // again for the Ctrl drag.
    track->firstBeat = detected + 0.03;
    canvas->rebuild();
    drag (line, line + juce::Point<float> (7, 0), ctrl);
    EXPECT_NEAR (track->firstBeat, std::fmod (detected + 1.03, spb), 1e-9) << "Ctrl places it freely";
}

TEST_F (CanvasEditing, AnEntryRemovedUnderADragChangesNothing)
{
    const juce::Point<float> grab (700, 110);
    auto& c = *canvas;
    c.mouseDown (event (c, grab, grab, left));
    const auto removed = entry (1).id;
    // Erasing entry 1 moves the third track's entry to index 1. A drag that remembered the index
    // and not the entry would now shift that one.
    mix().entries.erase (mix().entries.begin() + 1);
    c.mouseDrag (event (c, grab + juce::Point<float> (40, 0), grab, left, true));
    EXPECT_FALSE (controller().offsetDrag.has_value());
    c.mouseUp (event (c, grab + juce::Point<float> (40, 0), grab, {}, true));
    for (const auto& e : mix().entries)
        EXPECT_EQ (e.offsetBars, 0);

    // The canvas has not been rebuilt, so it still shows the clip of the erased entry at this
    // point. The click finds the clip but no entry behind it.
    c.mouseDown (event (c, grab, grab, left));
    c.mouseUp (event (c, grab, grab, {}));
    EXPECT_TRUE (controller().selectedEntry.isEmpty()) << "a click on a clip whose entry went selects nothing";
}

// The clicks go through the window, so JUCE does the counting that makes two clicks a
// double-click. The screen has its own controller and canvas, and the checks read those instead of
// the fixture's.
TEST_F (CanvasEditing, DoubleClicksThroughTheWindow)
{
    makeScreen (1440, 820);
    if (!putOnDesktop())
        GTEST_SKIP() << "no display";
    auto& s = *screen;
    s.rebuild();
    auto& c = s.timeline.canvas;
    // The mouse takes points in the screen's coordinates while the layout is known in the
    // canvas's, so each target is converted once and hit-tested back before it is clicked.
    const auto onScreen = [&] (juce::Point<float> p) { return s.getLocalPoint (&c, p); };
    PeerMouse mouse (s);

    const auto block = c.blockBounds (1);
    const auto at = onScreen ({ block.getX() + 100, block.getY() + 10 });
    ASSERT_EQ (c.hitTest (c.getLocalPoint (&s, at)).kind, Hit::Clip);
    mouse.click (at);
    mouse.click (at);
    auto& sc = s.controller;
    EXPECT_EQ (sc.expandedEntries.count (entry (1).id), 1u) << "a double-click opens the lanes";
    EXPECT_EQ (sc.selectedEntry, entry (1).id);
    // Without a long pause the next click could be counted together with the pair before it, and
    // the second double-click would not be one.
    mouse.pause (1000);
    mouse.click (at);
    mouse.click (at);
    EXPECT_EQ (sc.expandedEntries.count (entry (1).id), 0u) << "and closes them";

    // A moved grid is reset by a double-click on its first downbeat.
    auto& b = *library().findTrack ("b");
    b.detectedFirstBeat = 0.0;
    b.firstBeat = 0.25;
    s.rebuild();
    mouse.pause (1000);
    const auto x = (float) ((c.timeline.clips[1].firstBeatBar - c.timeline.originBar) * sc.pixelsPerBar);
    const auto line = onScreen ({ x, c.blockBounds (1).getY() + 30 });
    ASSERT_EQ (c.hitTest (c.getLocalPoint (&s, line)).kind, Hit::GridLine);
    mouse.click (line);
    mouse.click (line);
    EXPECT_DOUBLE_EQ (b.firstBeat, 0.0);

    // On a transition's end a double-click changes nothing.
    mouse.pause (1000);
    const auto& t = c.timeline.transitions[0];
    const auto handle = onScreen (
        { (float) ((t.startBar + t.bars - c.timeline.originBar) * sc.pixelsPerBar), (c.rowHeights[0] + c.rowHeights[1] + 6) * 0.5f + 20 });
    ASSERT_EQ (c.hitTest (c.getLocalPoint (&s, handle)).kind, Hit::TransitionHandle);
    // The opened lanes are copied before the clicks, so the check catches the handle's
    // double-click opening or closing any clip.
    const auto expanded = sc.expandedEntries;
    mouse.click (handle);
    mouse.click (handle);
    EXPECT_EQ (sc.expandedEntries, expanded);
    window.removeFromDesktop();
}

TEST_F (CanvasEditing, CtrlWheelZoomsAboutThePointerAndTheWheelScrolls)
{
    MixTimelineView view (controller());
    view.setSize (900, 400);
    auto& c = view.canvas;
    // Scrolling to 200 first puts the pointer 300 px into the viewport and leaves room to shift
    // both ways, so the anchoring is not hidden by the left edge.
    view.viewport.setViewPosition (200, 0);
    const juce::Point<float> at (500, 200);
    // The bar is worked out with the zoom at the time of the call. The first call therefore uses
    // 14 px per bar, 500 / 14 = 35.7, and the one after the wheel uses the new zoom.
    const auto barUnder = [&] (juce::Point<float> p) { return p.x / controller().pixelsPerBar; };
    const auto before = barUnder (at);
    const auto inViewport = at.x - (float) view.viewport.getViewPositionX();

    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.5f;
    c.mouseWheelMove (event (c, at, at, juce::ModifierKeys::ctrlModifier), wheel);
    // A wheel delta of 0.5 multiplies the zoom by 2 to the power 0.75, about 1.68, giving some
    // 23.5 px per bar. Bar 35.7 then lies near x 841, and the view has to move to about 541 to
    // keep it 300 px in.
    EXPECT_NEAR (controller().pixelsPerBar, 14 * std::pow (2.0, 0.75), 1e-9);
    // The same bar stays under the pointer.
    const auto pointerNow = inViewport + (float) view.viewport.getViewPositionX();
    // The viewport scrolls by whole pixels, so the bar may be off by up to one pixel's worth.
    EXPECT_NEAR (barUnder ({ pointerNow, 0 }), before, 1.0 / controller().pixelsPerBar);

    const auto zoom = controller().pixelsPerBar;
    const auto position = view.viewport.getViewPosition();
    wheel.deltaY = -0.5f;
    c.mouseWheelMove (event (c, at, at), wheel);
    EXPECT_DOUBLE_EQ (controller().pixelsPerBar, zoom);
    EXPECT_NE (view.viewport.getViewPosition(), position) << "the wheel alone scrolls";

    c.mouseMagnify (event (c, at, at), 1.5f);
    EXPECT_NEAR (controller().pixelsPerBar, zoom * 1.5, 1e-9);
}

TEST_F (CanvasEditing, Tooltips)
{
    // Only this track gets a detected first beat, so only its grid lines offer the double-click
    // reset. The first track goes without and serves the last check.
    library().findTrack ("b")->detectedFirstBeat = 0.0;
    // At 20 px per bar the second clip starts at x 880 and the transition ends at x 1200. With its
    // lanes open, lane 1 is drums and lane 4 is Volume.
    layOut (20.0, { 1 });
    const auto b1 = canvas->blockBounds (1);
    const auto drums = canvas->laneBounds (1, 1).getCentre();
    const auto volume = canvas->laneBounds (1, 4).getCentre();
    const auto dot = juce::String (juce::CharPointer_UTF8 ("\xc2\xb7"));
    const auto laneRest = " " + dot + " drag a dot to move it " + dot + " Alt+click a dot to delete it " + dot + " right-click to clear " +
                          dot + " hold Ctrl to place between beats";
    const auto gridRest = "Drag to move the beat grid (snaps to the nearest beat in the audio; hold Ctrl to place it freely)";
    const std::pair<juce::Point<float>, juce::String> cases[]{
        { { 10, 10 }, "Click to play from here" },
        { { 2300, 800 }, "" },
        // A clip's tooltip is led by its track's whole title, which a short clip cuts.
        { { 40, 35 }, "Track a\nDouble-click to show stem lanes" },
        { { b1.getX() + 300, b1.getY() + 10 }, "Track b\nDrag to move where this track comes in " + dot + " double-click for stem lanes" },
        { { (float) (44 * 20 + 100), 101 }, "Click to edit this transition" },
        { { (float) (60 * 20), (canvas->rowHeights[0] + canvas->rowHeights[1] + 6) * 0.5f + 24 }, "Drag to change the transition length" },
        { drums, "Click or drag to draw drums levels" + laneRest },
        { volume, "Click or drag to draw volume automation" + laneRest },
        { { b1.getX() + 2, b1.getY() + 30 },
          "The track's first downbeat. " + juce::String (gridRest) + " " + dot + " double-click to reset it" },
        { { b1.getX() + 3 * 20, b1.getY() + 30 }, "Bar 4. " + juce::String (gridRest) + " " + dot + " double-click to reset it" },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        // The tooltip follows the last mouseMove, so the pointer has to be moved before the text
        // is read.
        canvas->mouseMove (event (*canvas, cases[i].first, cases[i].first));
        EXPECT_EQ (canvas->getTooltip(), cases[i].second) << i;
    }
    // A track without a detected first beat offers no reset.
    const juce::Point<float> line (2 * 20.0f, 27 + 30);
    canvas->mouseMove (event (*canvas, line, line));
    EXPECT_EQ (canvas->getTooltip(), "Bar 3. " + juce::String (gridRest));
}

//==============================================================================
// Dots on lanes. Clip 0 has six stems: lanes 0..5 are Vox, Drums, Bass,
// Guitar, Piano, Other, then Volume (6) and Pan (7).
class LaneDots : public CanvasEditing
{
protected:
    // The first clip's lanes are opened, since dots can be pressed only on lanes that are laid
    // out.
    void SetUp() override
    {
        CanvasEditing::SetUp();
        layOut (14.0, { 0 });
    }

    // A stem without a curve and one with an empty curve both come back as no points. Tests that
    // care about the difference count the map's entries instead.
    Points stored (tunelark::StemKind kind)
    {
        const auto found = entry (0).stemAutomation.find (kind);
        return found != entry (0).stemAutomation.end() ? found->second.points : Points();
    }

    juce::Point<float> at (int lane, double bar, double level)
    {
        // Levels run downwards over 28 px, starting 3 px below the lane's top: level 1 is at +3,
        // 0.5 at +17 and 0 at +31. The x leaves out any clip start, so this suits the first clip
        // only.
        const auto L = canvas->laneBounds (0, lane);
        return { (float) (bar * controller().pixelsPerBar), (float) (L.getY() + 3 + (1 - level) * 28) };
    }
};

TEST_F (LaneDots, TheGridFollowsTheZoom)
{
    // Each expected step is the smallest whole number of units at least 16 px wide, the unit being
    // a quarter bar, or 1/64 bar when fine. At 14 px per bar 16 px is 1.14 bars, so 5 quarters or
    // 74 sixty-fourths. At 60 px it is 0.27 bars, so 2 quarters or 18 sixty-fourths.
    for (const auto& [ppb, fine, step] : { std::tuple (14.0, false, 1.25), std::tuple (14.0, true, 74.0 / 64),
                                           std::tuple (60.0, false, 0.5), std::tuple (60.0, true, 18.0 / 64) })
    {
        controller().pixelsPerBar = ppb;
        EXPECT_DOUBLE_EQ (canvas->dotStep (fine), step) << ppb << " " << fine;
    }
}

TEST_F (LaneDots, AClickAddsADotAndSelectsTheEntry)
{
    // Equal start and end make this a click. Bar 4.0 is 3.2 steps of 1.25 along, so it goes to the
    // third step, 3.75.
    canvas->dragStemDots (0, 1, 4.0, 0.5, 4.0, 0.5, left);
    ASSERT_EQ (stored (tunelark::StemKind::drums).size(), 1u);
    EXPECT_DOUBLE_EQ (stored (tunelark::StemKind::drums)[0].x, 3.75) << "snapped to the 1.25-bar grid";
    EXPECT_NEAR (stored (tunelark::StemKind::drums)[0].gain, 0.5, 1e-6);
    EXPECT_EQ (controller().selectedEntry, entry (0).id);
    EXPECT_FALSE (canvas->pendingPoints.has_value());

    // Beyond the lane's edges the level stays within 0..1 and x within the clip.
    canvas->dragStemDots (0, 2, 1.0, 0.5, -10.0, 3.0, left);
    canvas->rebuild(); // the screen's rebuild after each store
    // Bar 58 snaps to 57.5, and the release far to the right and below is held to the clip's last
    // bar, 60, at level 0.
    canvas->dragStemDots (0, 2, 58.0, 0.5, 500.0, -2.0, left);
    const auto bass = stored (tunelark::StemKind::bass);
    ASSERT_GE (bass.size(), 2u);
    EXPECT_EQ (bass.front(), (tunelark::GainCurve::Point{ 0.0, 1.0 }));
    EXPECT_EQ (bass.back(), (tunelark::GainCurve::Point{ 60.0, 0.0 }));
    for (const auto& p : bass)
        EXPECT_TRUE (p.gain >= 0 && p.gain <= 1 && p.x >= 0 && p.x <= 60) << p.x << " " << p.gain;
}

TEST_F (LaneDots, ARunReplacesTheDotsBetween)
{
    entry (0).stemAutomation[tunelark::StemKind::vocals].points = { { 2, 1 }, { 3, 1 }, { 4, 1 }, { 6, 1 }, { 9, 1 } };
    canvas->rebuild();
    // The run writes a dot on each grid step from 1.25 to 7.5. The old dots at 2, 3, 4 and 6 lie
    // inside that span and go, while the one at 9 lies outside and stays.
    canvas->dragStemDots (0, 0, 1.25, 0.25, 7.5, 0.25, left);
    std::vector<double> xs;
    for (const auto& p : stored (tunelark::StemKind::vocals))
        xs.push_back (p.x);
    EXPECT_EQ (xs, (std::vector<double>{ 1.25, 2.5, 3.75, 5.0, 6.25, 7.5, 9 }));
}

TEST_F (LaneDots, ADotMovesOnlyBetweenItsNeighbours)
{
    entry (0).stemAutomation[tunelark::StemKind::bass].points = { { 2.5, 0.5 }, { 5, 0.5 }, { 7.5, 0.5 } };
    canvas->rebuild();
    // The press lands on the middle dot, so it is grabbed and no new one is drawn. It may come no
    // closer to its neighbour than 0.999 of a step: 7.5 - 1.24875 = 6.25125, however far the
    // pointer goes.
    canvas->dragStemDots (0, 2, 5.0, 0.5, 20.0, 0.9, left);
    const auto bass = stored (tunelark::StemKind::bass);
    ASSERT_EQ (bass.size(), 3u);
    EXPECT_NEAR (bass[1].x, 7.5 - 1.25 * 0.999, 1e-9);
    EXPECT_NEAR (bass[1].gain, 0.9, 1e-6);
    EXPECT_DOUBLE_EQ (bass[2].x, 7.5);
}

TEST_F (LaneDots, AltClickDeletesAndSavesAtOnce)
{
    entry (0).stemAutomation[tunelark::StemKind::bass].points = { { 2.5, 0.5 }, { 5, 0.5 } };
    canvas->rebuild();
    Commits commits (library());
    auto& c = *canvas;
    const auto p = at (2, 5.0, 0.5);
    c.mouseDown (event (c, p, p, alt));
    EXPECT_EQ (stored (tunelark::StemKind::bass), (Points{ { 2.5, 0.5 } })) << "stored with the press";
    // The commit is checked before the release is sent, which shows that it belongs to the press.
    EXPECT_GE (commits.settle(), 1);
    c.mouseDrag (event (c, p + juce::Point<float> (60, 0), p, alt, true));
    c.mouseUp (event (c, p + juce::Point<float> (60, 0), p, {}, true));
    EXPECT_EQ (stored (tunelark::StemKind::bass), (Points{ { 2.5, 0.5 } })) << "the rest of the press does nothing";

    // On an empty spot nothing changes, and the drag after it draws nothing.
    canvas->dragStemDots (0, 2, 30.0, 0.5, 40.0, 0.5, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_EQ (stored (tunelark::StemKind::bass), (Points{ { 2.5, 0.5 } }));
}

TEST_F (LaneDots, TheLaneMenus)
{
    EXPECT_TRUE (canvas->laneMenu (0, 1).empty()) << "a stem lane without dots has no menu";
    const auto volume = canvas->laneMenu (0, 6);
    ASSERT_EQ (volume.size(), 2u);
    EXPECT_EQ (volume[0].text, "Clear Volume dots");
    EXPECT_FALSE (volume[0].enabled);
    EXPECT_EQ (volume[1].text, "Hide the Volume lane");
    EXPECT_TRUE (volume[1].enabled);
    // Six stems plus Volume and Pan make lanes 0 to 7, so 8 and -1 are just outside on either
    // side.
    EXPECT_TRUE (canvas->laneMenu (0, 8).empty() && canvas->laneMenu (0, -1).empty());

    entry (0).stemAutomation[tunelark::StemKind::drums].points = { { 2.5, 0.5 } };
    entry (0).stemAutomation[tunelark::StemKind::bass].points = { { 2.5, 0.5 } };
    canvas->rebuild();
    const auto drums = canvas->laneMenu (0, 1);
    // A stem lane offers clearing only. The row for hiding belongs to the automation lanes.
    ASSERT_EQ (drums.size(), 1u);
    EXPECT_EQ (drums[0].text, "Clear Drums dots");
    drums[0].action();
    EXPECT_EQ (entry (0).stemAutomation.count (tunelark::StemKind::drums), 0u) << "the stem's curve goes altogether";
    EXPECT_EQ (entry (0).stemAutomation.count (tunelark::StemKind::bass), 1u);

    // This row was taken before the dots were added and the canvas rebuilt, and it still works.
    // Hiding Volume from the default pair leaves Pan.
    volume[1].action();
    EXPECT_EQ (lanesFor (controller().automationLanes, entry (0).id), std::set<int> ({ tunelark::panLane }));

    juce::String noDisplay; // for the menu's window
    // The checks above run everywhere. Only the part that really opens a menu window needs a
    // display.
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // A right press opens the menu and forgets the press.
    auto& c = *canvas;
    const auto p = canvas->laneBounds (0, 2).getCentre();
    c.mouseDown (event (c, p, p, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (c.pressed, Hit());
    EXPECT_FALSE (c.pendingPoints.has_value());
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpFor (50);
}

TEST_F (LaneDots, AMenuOrDrawingWhoseEntryWentChangesNothing)
{
    entry (0).stemAutomation[tunelark::StemKind::bass].points = { { 2.5, 0.5 } };
    entry (1).stemAutomation[tunelark::StemKind::bass].points = { { 7.5, 0.5 } };
    controller().expandedEntries.insert (entry (1).id);
    canvas->rebuild();
    const auto menu = canvas->laneMenu (0, 2);
    ASSERT_EQ (menu.size(), 1u);

    // A drawing under way on entry 0's lane, then entry 0 goes.
    auto& c = *canvas;
    const auto p = at (2, 10.0, 0.3);
    c.mouseDown (event (c, p, p, left));
    // The second entry now becomes entry 0 and has a bass lane of its own. Were the drawing or the
    // menu tied to an index, the release would add a dot to it and the menu's action would clear
    // it.
    mix().entries.erase (mix().entries.begin());
    canvas->rebuild();
    c.mouseUp (event (c, p, p, {}));
    menu[0].action();
    EXPECT_EQ (entry (0).stemAutomation.at (tunelark::StemKind::bass).points, (Points{ { 7.5, 0.5 } }))
        << "what was entry 1 keeps its dots";
}

TEST_F (LaneDots, TheFirstPanDotIsReported)
{
    testsupport::RecordingHttpServer collector;
    testsupport::TempFolder install;
    // The settings file points the collector at the local server and the environment variable
    // points at the file, so both must be in place before Analytics starts.
    install.file ("installation.json")
        .replaceWithText (R"({"measurementId": "G-TEST123456", "apiSecret": "abcdefghijKLMNOPQRST12", "collectorUrl": ")" +
                          collector.url ("/") + "\"}");
    testsupport::ScopedEnv installation ("TUNELARK_INSTALLATION", install.file ("installation.json").getFullPathName());
    testsupport::ScopedEnv allow ("TUNELARK_ANALYTICS", "1");
    Analytics::start (state->settings());
    ASSERT_TRUE (Analytics::isEnabled());

    // With six stems, lane 7 is Pan.
    canvas->dragStemDots (0, 7, 4.0, 0.8, 4.0, 0.8, left);
    ASSERT_EQ (entry (0).automation.count (tunelark::panLane), 1u);
    canvas->setLanePoints (0, 7, {}); // clearing reports nothing
    EXPECT_EQ (entry (0).automation.count (tunelark::panLane), 0u);

    ASSERT_TRUE (collector.waitForRequests (1, 10000));
    // After the first request has come in, more time is allowed for a second one. Without the
    // wait, a report sent for the clearing could arrive too late to be counted.
    testsupport::pumpFor (300);
    const auto requests = collector.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto report = juce::JSON::parse (requests[0].body)["events"][0];
    EXPECT_EQ (report["name"].toString(), "automation_draw");
    EXPECT_EQ (report["params"]["lane"].toString(), "pan");
    // Pending sends get time to finish while the server and the environment settings are still
    // alive, since those go at the end of the test.
    Analytics::waitForPending (1500);
}
