/*
 * Drives the on-screen controls with synthetic mouse and key events and checks their state, their
 * callbacks and, where it matters, the pixels they paint. Most tests follow one path: size a
 * control, hook its callback to a recorder, send events at chosen coordinates, then compare the
 * stored value with the recorded reports. Callbacks are expected for changes rather than for every
 * event, so the order of events matters: each one starts from the value the last one left. The
 * sizes are picked so that the pixel arithmetic gives round values.
 */
#include "support/TestSupport.h"
#include "ui/LayoutCheck.h"
#include "ui/UiTestSupport.h"

#include "ui/Controls.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace uitest;

namespace
{
// Records what a control reported, and checks nothing reported was not finite.
struct Reports
{
    std::vector<double> values;
    // The returned function keeps a pointer to this object, so the object must stay where it is,
    // neither moved nor destroyed, while a control can still report.
    std::function<void (double)> sink()
    {
        return [this] (double v)
        {
            // A failed EXPECT does not leave the function, so the bad value is recorded too and
            // shows up in the later comparison.
            EXPECT_TRUE (std::isfinite (v));
            values.push_back (v);
        };
    }
};
} // namespace

// Three short captions in 300 pixels give segments 100 wide. A boundary belongs to the segment on
// its right, so 100.0 picks segment 1 and 99.9 picks segment 0. A point past the right edge, such
// as 320, picks the last segment.
TEST (SegmentedControl, ClickPicksTheSegmentUnderThePointerOnce)
{
    Segmented seg;
    seg.items = { "One", "Two", "Three" };
    seg.setSize (300, 30);
    std::vector<int> reported;
    seg.onChange = [&] (int i) { reported.push_back (i); };

    // (x, segment); a click on the segment already selected reports nothing.
    const std::pair<float, int> clicks[] = { { 299.0f, 2 }, { 0.0f, 0 }, { 150.0f, 1 }, { 100.0f, 1 }, { 99.9f, 0 }, { 320.0f, 2 } };
    for (const auto& [x, segment] : clicks)
    {
        seg.mouseDown (mouseAt (seg, { x, 15.0f }));
        EXPECT_EQ (seg.selected, segment) << x;
    }
    // Six clicks give five reports: the one at 100 lands on segment 1, which the click at 150 had
    // already selected.
    const std::vector<int> expected{ 2, 0, 1, 0, 2 };
    EXPECT_EQ (reported, expected);

    seg.mouseDown (mouseAt (seg, { 250.0f, 15.0f }));
    EXPECT_EQ (reported.size(), expected.size()) << "a click on the selected segment reports nothing";
}

// With no width or no segments there is nothing to pick: no division by zero, no report.
TEST (SegmentedControl, DegenerateSizesIgnoreClicks)
{
    Segmented seg;
    int calls = 0;
    seg.onChange = [&] (int) { ++calls; };

    seg.items = { "A", "B" };
    seg.selected = 1;
    seg.setSize (0, 30);
    seg.mouseDown (mouseAt (seg, { 0.0f, 10.0f }));
    EXPECT_FALSE (seg.segmentAt (0.0f).has_value());

    // The selection stays at 1 while the list is now empty, so the clicks and paints below also
    // run with an index that points at no item.
    seg.items.clear();
    seg.setSize (200, 30);
    seg.mouseDown (mouseAt (seg, { 10.0f, 10.0f }));
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (seg.selected, 1);
    paintComponent (seg, 0, 30);
    paintComponent (seg, 200, 30);
}

// Equal shares would cut the long names while the short ones have room to
// spare: each segment then gets its share of the room after its own width.
TEST (SegmentedControl, LongItemsTakeTheRoomShortOnesSpare)
{
    Segmented seg;
    seg.items = { "Brindlemix Store", "Internet Archive", "Jamendo", "Deezer", "BBC", "FMA" };
    // The sum of the widths the segments ask for, which is the narrowest width at which every
    // caption can still fit.
    float needed = 0.0f;
    for (int i = 0; i < seg.items.size(); ++i)
        needed += seg.neededWidth (i);
    for (const float scale : { 1.0f, 1.1f })
    {
        // Rounding up keeps the whole-pixel width from falling below the sum. Scale 1.0 leaves
        // less than a pixel to share out, 1.1 leaves about a tenth of the sum.
        const int w = (int) std::ceil (needed * scale);
        seg.setSize (w, 30);
        const auto at = seg.edges();
        // Six segments have seven edges, the last one closing the final segment. This must stop
        // the test on failure, because the loop reads at[i + 1].
        ASSERT_EQ (at.size(), 7u);
        for (int i = 0; i < seg.items.size(); ++i)
        {
            EXPECT_GE (at[(size_t) i + 1] - at[(size_t) i], seg.neededWidth (i) - 0.01f) << seg.items[i];
            // One pixel inside its left edge a segment must find itself, which ties the hit test
            // to the same uneven edges as the layout.
            EXPECT_EQ (seg.segmentAt (at[(size_t) i] + 1.0f), i);
        }
        const auto check = uitest::checkLayout (seg);
        EXPECT_TRUE (check.faults.isEmpty()) << w << ":\n" << check.report();
    }

    // Room for equal shares: equal they stay.
    seg.setSize (2000, 30);
    const auto at = seg.edges();
    EXPECT_FLOAT_EQ (at[1], 2000.0f / 6.0f);
}

// A separator is drawn only between two segments that are both unselected. The test finds it by
// comparing the brightness on a boundary with that inside an unselected segment.
TEST (SegmentedControl, SeparatorsSkipTheSelectedSegment)
{
    Segmented seg;
    seg.items = { "", "", "" }; // no captions, so only the frame, highlight and separators draw
    // Paints afresh on each call, so every reading reflects the selection at that moment.
    auto brightnessAt = [&] (int x) { return paintComponent (seg, 300, 40).getPixelAt (x, 20).getBrightness(); };

    // Segments are 100 wide; separators sit at x = 100 and 200.
    seg.selected = 0;
    // x = 150 is the middle of segment 1, unselected here, and so gives the plain background to
    // compare with.
    const auto body = brightnessAt (150);
    EXPECT_NEAR (brightnessAt (100), body, 0.02f) << "right after the selected one: none";
    EXPECT_GT (brightnessAt (200), body + 0.05f);

    // With the middle segment selected both boundaries touch it, so neither shows a line. The
    // reference moves to x = 60, inside segment 0, because 150 now lies in the highlight.
    seg.selected = 1;
    EXPECT_NEAR (brightnessAt (100), brightnessAt (60), 0.02f);
    EXPECT_NEAR (brightnessAt (200), brightnessAt (60), 0.02f);

    seg.selected = 2;
    EXPECT_GT (brightnessAt (100), brightnessAt (60) + 0.05f);
}

// A range with zero strictly inside it starts at zero, with its arc growing from the top (0
// degrees). Other ranges start at their low end, with the arc at -135. Zero as an end point does
// not count: -24..0 starts at -24.
TEST (KnobControl, StartValueArcAndTooltipFollowTheRange)
{
    struct Case
    {
        double lo, hi, start, arcStart;
    };
    const Case cases[] = { { -1, 1, 0, 0 }, { 0, 1, 0, -135 }, { 20, 20000, 20, -135 }, { 0.5, 2, 0.5, -135 }, { -24, 0, -24, -135 } };
    for (const auto& c : cases)
    {
        Knob knob ("Gain", { c.lo, c.hi });
        EXPECT_EQ (knob.value, c.start) << c.lo << ".." << c.hi;
        EXPECT_EQ (knob.arcStartAngle(), c.arcStart) << c.lo << ".." << c.hi;
        // The range is spread over 270 degrees from -135 to 135. For -1..1 at 0 that is 1 / 2 *
        // 270 - 135 = 0, straight up.
        EXPECT_DOUBLE_EQ (knob.pointerAngle(), (c.start - c.lo) / (c.hi - c.lo) * 270.0 - 135.0);
    }
    Knob knob ("Filter", { -1.0, 1.0 });
    EXPECT_EQ (knob.getTooltip(), "Filter: drag to turn, double-click to reset");
}

// 150 pixels of travel cover the range, upwards to increase; values clamp, and a
// drag that lands on the stored value reports nothing.
TEST (KnobControl, DragMapsPixelsToTheRangeAndReportsOnlyChanges)
{
    Knob knob ("Mix", { 0.0, 1.0 });
    knob.setSize (40, 60);
    knob.value = 0.2;
    Reports reports;
    knob.onChange = reports.sink();

    const juce::Point<float> start{ 20.0f, 30.0f };
    knob.mouseDown (mouseAt (knob, start));
    // 75 pixels up is half of the 150, so 0.5 is added to the 0.2 held at the press.
    knob.mouseDrag (mouseAt (knob, { 20.0f, 30.0f - 75.0f }, start));
    EXPECT_NEAR (knob.value, 0.7, 1e-12);
    knob.mouseDrag (mouseAt (knob, { 20.0f, 30.0f - 75.2f }, start)); // rounds to the same pixel
    knob.mouseDrag (mouseAt (knob, { 20.0f, 30.0f - 200.0f }, start));
    knob.mouseDrag (mouseAt (knob, { 20.0f, 30.0f - 300.0f }, start));
    knob.mouseDrag (mouseAt (knob, { 20.0f, 30.0f + 400.0f }, start));
    // Five drags give three reports. The second repeats 0.7; 200 pixels up overshoots and clamps
    // to 1.0, where 300 pixels changes nothing more; the long way down clamps to 0.0.
    ASSERT_EQ (reports.values.size(), 3u);
    EXPECT_NEAR (reports.values[0], 0.7, 1e-12);
    EXPECT_EQ (reports.values[1], 1.0);
    EXPECT_EQ (reports.values[2], 0.0);

    Knob freq ("Freq", { 20.0, 20000.0 });
    freq.setSize (40, 60);
    freq.mouseDown (mouseAt (freq, start));
    // 15 pixels is a tenth of the travel, and so a tenth of the span of 19980: from 20 to 2018.
    // The mapping is linear even for a range this wide.
    freq.mouseDrag (mouseAt (freq, { 20.0f, 30.0f - 15.0f }, start));
    EXPECT_NEAR (freq.value, 20.0 + 0.1 * 19980.0, 1e-9);
}

// Without a default the knob goes back to the value it would start with: 0 for -1..1, 20 for
// 20..20000. A default outside the range is clamped, so 3.0 on 0..1 gives 1.0.
TEST (KnobControl, DoubleClickReturnsToTheDefaultOrTheNaturalRest)
{
    struct Case
    {
        double lo, hi;
        std::optional<double> defaultValue;
        double from, expected;
    };
    const Case cases[] = { { -1, 1, {}, 0.5, 0.0 }, { 20, 20000, {}, 500, 20 }, { 0, 1, 0.75, 0.1, 0.75 }, { 0, 1, 3.0, 0.1, 1.0 } };
    for (const auto& c : cases)
    {
        Knob knob ({}, { c.lo, c.hi });
        knob.defaultValue = c.defaultValue;
        knob.value = c.from;
        Reports reports;
        knob.onChange = reports.sink();
        knob.mouseDoubleClick (mouseAt (knob, { 5, 5 }, { 5, 5 }, 2));
        EXPECT_EQ (knob.value, c.expected);
        knob.mouseDoubleClick (mouseAt (knob, { 5, 5 }, { 5, 5 }, 2));
        EXPECT_EQ (reports.values, (std::vector<double>{ c.expected })) << "the second double-click changes nothing";
    }
}

// An empty (or inverted) range has no angle to show and nowhere to turn to.
TEST (KnobControl, EmptyRangeNeitherPaintsNanNorReports)
{
    // The first range has zero span, so placing a value in it would divide zero by zero; the
    // second has its ends swapped.
    for (const auto& range : { std::pair{ 5.0, 5.0 }, std::pair{ 1.0, 0.0 } })
    {
        Knob knob ("Empty", range);
        knob.arcColour = Theme::accent;
        EXPECT_TRUE (std::isfinite (knob.pointerAngle()));
        EXPECT_TRUE (hasInk (paintComponent (knob, 40, 60)));

        Reports reports;
        knob.onChange = reports.sink();
        knob.mouseDown (mouseAt (knob, { 20, 30 }));
        // On a normal range these 30 pixels would turn the knob by a fifth, so silence here is due
        // to the range and not to a drag that is too short.
        knob.mouseDrag (mouseAt (knob, { 20, 0 }, { 20, 30 }));
        knob.mouseDoubleClick (mouseAt (knob, { 20, 30 }, { 20, 30 }, 2));
        EXPECT_TRUE (reports.values.empty()) << range.first << ".." << range.second;
    }

    Knob knob ("Gain", { 0.0, 1.0 });
    // Not-a-number compares unequal even to itself, so a plain "has it changed" test would let it
    // through; the control has to check for a finite value as well.
    knob.value = std::nan ("");
    Reports reports;
    knob.onChange = reports.sink();
    knob.mouseDown (mouseAt (knob, { 20, 30 }));
    knob.mouseDrag (mouseAt (knob, { 20, 0 }, { 20, 30 }));
    EXPECT_TRUE (reports.values.empty()) << "a value that isn't a number is never passed on";
}

TEST (KnobControl, LabelledKnobAreaCentresTheFace)
{
    Knob knob ("Gain", { 0.0, 1.0 });
    // A fully transparent arc adds no ink, so the bounds measured below are those of the bezel
    // alone.
    knob.arcColour = juce::Colour (0x00000000);
    const auto image = paintComponent (knob, 40, 60);
    // Bezel of diameter 40 around (20, 23), label below the 46-pixel knob area.
    const auto bezel = inkBounds (image.getClippedImage ({ 0, 0, 40, 46 }), 128);
    EXPECT_NEAR (bezel.getY(), 3, 1);
    EXPECT_NEAR (bezel.getBottom(), 43, 1);
    EXPECT_NEAR (bezel.getCentreX(), 20, 1);
    EXPECT_NEAR (bezel.getWidth(), 40, 1);
    // The strip starts at y = 48, below the knob area, so ink found here comes from the label and
    // not from the bezel.
    EXPECT_TRUE (hasInk (image.getClippedImage ({ 0, 48, 40, 12 })));
}

// Pins the state of a fader nobody has configured. Later tests rely on 0.85 as the starting value,
// and the tooltip mentions dragging only, in line with hasDefault being false.
TEST (ChannelFaderControl, StartsWithTheDocumentedDefaults)
{
    ChannelFader fader;
    EXPECT_EQ (fader.capColour, Theme::red);
    EXPECT_DOUBLE_EQ (fader.value, 0.85);
    EXPECT_FALSE (fader.showScale);
    EXPECT_FALSE (fader.hasDefault);
    EXPECT_FALSE ((bool) fader.onChange);
    EXPECT_EQ (fader.getTooltip(), "Drag to adjust");
}

// A press moves the cap to the pressed point at once; drags follow; the value
// is clamped to 0..1 and only real changes are reported.
TEST (ChannelFaderControl, PressAndDragMapTheTravel)
{
    ChannelFader fader;
    // The cap is 22 pixels tall, so a height of 222 leaves 200 of travel, with the cap's centre
    // running from y = 11 (value 1) to y = 211 (value 0).
    fader.setSize (40, 222);
    Reports reports;
    fader.onChange = reports.sink();

    // Each press differs in value from the one before, and the first from the initial 0.85, so
    // every one must be reported. The last two lie outside the fader and clamp to the ends.
    const std::pair<float, double> presses[] = { { 11.0f, 1.0 }, { 211.0f, 0.0 }, { 111.0f, 0.5 }, { -50.0f, 1.0 }, { 500.0f, 0.0 } };
    std::vector<double> expected;
    for (const auto& [y, value] : presses)
    {
        fader.mouseDown (mouseAt (fader, { 20.0f, y }));
        fader.mouseUp (mouseAt (fader, { 20.0f, y }));
        EXPECT_DOUBLE_EQ (fader.value, value) << y;
        expected.push_back (value);
    }
    // Clamps to 0, which the last press already stored, so it adds no report. The next drag gives
    // 1 - (61 - 11) / 200 = 0.75, taken from the pointer's position and not from the distance
    // dragged.
    fader.mouseDrag (mouseAt (fader, { 20.0f, 600.0f }, { 20.0f, 500.0f }));
    fader.mouseDrag (mouseAt (fader, { 20.0f, 61.0f }, { 20.0f, 500.0f }));
    expected.push_back (0.75);
    EXPECT_EQ (reports.values, expected);

    fader.mouseDoubleClick (mouseAt (fader, { 20, 61 }, { 20, 61 }, 2));
    EXPECT_EQ (reports.values.size(), expected.size()) << "no default: a double-click does nothing";
    // Out of range on purpose: the double-click must clamp it to 1.0.
    fader.defaultValue = 1.7;
    fader.hasDefault = true;
    fader.mouseDoubleClick (mouseAt (fader, { 20, 61 }, { 20, 61 }, 2));
    EXPECT_DOUBLE_EQ (fader.value, 1.0);
}

// Showing the scale narrows the cap from 30 to 26 pixels in a fader 40 wide. The cap's top edge
// runs from 0 at value 1 to 200 - 22 = 178 at value 0.
TEST (ChannelFaderControl, CapWidthLeavesRoomForTheTicks)
{
    ChannelFader fader;
    fader.setSize (40, 200);
    fader.value = 1.0;
    EXPECT_FLOAT_EQ (fader.capBounds().getWidth(), 30.0f);
    EXPECT_FLOAT_EQ (fader.capBounds().getY(), 0.0f);
    fader.showScale = true;
    EXPECT_FLOAT_EQ (fader.capBounds().getWidth(), 26.0f);
    fader.value = 0.0;
    EXPECT_FLOAT_EQ (fader.capBounds().getY(), 178.0f);
}

// A fader of 22 pixels or less has no travel: presses and drags change
// nothing, rather than dividing by zero. One pixel of travel still works.
TEST (ChannelFaderControl, NoTravelMeansNoChange)
{
    for (int height : { 22, 21, 10, 0 })
    {
        ChannelFader fader;
        fader.showScale = true;
        Reports reports;
        fader.onChange = reports.sink();
        // The fader gets its size from this call, so it has to come before the presses; it also
        // paints the scale with no travel to spread it over.
        paintComponent (fader, 40, height);
        for (float y : { 0.0f, 5.0f, 11.0f, 30.0f })
        {
            EXPECT_FALSE (fader.valueAt (y).has_value()) << height;
            fader.mouseDown (mouseAt (fader, { 20.0f, y }));
            fader.mouseDrag (mouseAt (fader, { 20.0f, y + 3.0f }, { 20.0f, y }));
        }
        EXPECT_TRUE (reports.values.empty()) << height;
        EXPECT_DOUBLE_EQ (fader.value, 0.85);
    }

    ChannelFader fader;
    // One pixel of travel, from y = 11 to y = 12: 0 and 11 both give 1.0, 11.5 gives 0.5, 12 and
    // 30 both give 0.0. Repeats are not reported, which leaves three values from five presses.
    fader.setSize (40, 23);
    Reports reports;
    fader.onChange = reports.sink();
    for (float y : { 0.0f, 11.0f, 11.5f, 12.0f, 30.0f })
        fader.mouseDown (mouseAt (fader, { 20.0f, y }));
    EXPECT_EQ (reports.values, (std::vector<double>{ 1.0, 0.5, 0.0 }));
}

// A default that is no number is never passed on.
TEST (ChannelFaderControl, DoubleClickIgnoresADefaultThatIsNoNumber)
{
    ChannelFader fader;
    fader.setSize (40, 200);
    Reports reports;
    fader.onChange = reports.sink();
    fader.hasDefault = true;
    // Clamping to 0..1 cannot be relied on to catch this, since every ordering comparison with
    // not-a-number is false.
    fader.defaultValue = std::nan ("");
    fader.mouseDoubleClick (mouseAt (fader, { 20, 50 }, { 20, 50 }, 2));
    EXPECT_TRUE (reports.values.empty());
    EXPECT_DOUBLE_EQ (fader.value, 0.85);
}

// The range is -1..1 with rest at the centre. At 222 pixels wide the centre is x = 111 and 100
// pixels lead to either end, so x = 61 gives (61 - 111) / 100 = -0.5.
TEST (CrossfaderControl, PressDragAndDoubleClick)
{
    Crossfader xf;
    xf.setSize (222, 40);
    Reports reports;
    xf.onChange = reports.sink();

    const std::pair<float, double> presses[] = { { 111.0f, 0.0 }, { 0.0f, -1.0 }, { 222.0f, 1.0 }, { 61.0f, -0.5 } };
    for (const auto& [x, value] : presses)
    {
        xf.mouseDown (mouseAt (xf, { x, 20.0f }));
        EXPECT_DOUBLE_EQ (xf.value, value) << x;
    }
    EXPECT_EQ (reports.values, (std::vector<double>{ -1.0, 1.0, -0.5 })) << "the first press landed on the stored centre";

    xf.mouseDoubleClick (mouseAt (xf, { 61, 20 }, { 61, 20 }, 2));
    xf.mouseDoubleClick (mouseAt (xf, { 61, 20 }, { 61, 20 }, 2));
    EXPECT_EQ (reports.values, (std::vector<double>{ -1.0, 1.0, -0.5, 0.0 }));

    for (int width : { 22, 10, 0 })
    {
        Crossfader tiny;
        // Off centre on purpose: if a press without travel fell back to 0, that would be a change
        // and would be reported.
        tiny.value = 0.3;
        Reports none;
        tiny.onChange = none.sink();
        paintComponent (tiny, width, 40);
        tiny.mouseDown (mouseAt (tiny, { 5.0f, 20.0f }));
        EXPECT_TRUE (none.values.empty()) << width;
    }
}

// Whole turns are taken off until the angle lies within -180..180. Both ends are kept as they are,
// so a half turn keeps its sign: 180 stays 180 and -180 stays -180, while 540 becomes 180.
TEST (JogWheelControl, AngleDeltasWrapIntoHalfTurns)
{
    const std::pair<double, double> cases[] = { { 2.0, 2.0 },       { -358.0, 2.0 },  { 358.0, -2.0 }, { 180.0, 180.0 },
                                                { -180.0, -180.0 }, { 540.0, 180.0 }, { 0.0, 0.0 },    { 270.0, -90.0 } };
    for (const auto& [delta, wrapped] : cases)
        EXPECT_DOUBLE_EQ (JogWheel::wrapDegrees (delta), wrapped) << delta;
}

// Turning across 9 o'clock (where the angle jumps from 179 to -179 degrees)
// reports the short way round, with the arc length at the platter's radius.
TEST (JogWheelControl, DragReportsTurnsAndTouches)
{
    JogWheel jog;
    jog.setSize (226, 226); // radius 100 around (113, 113)
    std::vector<std::pair<double, double>> turns;
    std::vector<bool> touches;
    jog.onTurn = [&] (double degrees, double distance) { turns.emplace_back (degrees, distance); };
    jog.onTouch = [&] (bool touched) { touches.push_back (touched); };

    // A point 80 pixels from the centre, inside the platter. As y grows downwards, increasing
    // angles run clockwise on screen.
    auto at = [] (double degrees)
    {
        const auto a = juce::degreesToRadians (degrees);
        return juce::Point<float> ((float) (113.0 + 80.0 * std::cos (a)), (float) (113.0 + 80.0 * std::sin (a)));
    };
    jog.mouseDown (mouseAt (jog, at (179.0)));
    EXPECT_TRUE (jog.dragging);
    // The raw difference is -179 - 179 = -358 degrees, which wraps to +2.
    jog.mouseDrag (mouseAt (jog, at (-179.0), at (179.0)));
    ASSERT_EQ (turns.size(), 1u);
    EXPECT_NEAR (turns[0].first, 2.0, 1e-3);
    // The distance uses the platter's radius of 100 and not the pointer's 80: 2 degrees come to
    // about 3.49 pixels.
    EXPECT_NEAR (turns[0].second, 2.0 * juce::MathConstants<double>::pi / 180.0 * 100.0, 1e-3);
    jog.mouseDrag (mouseAt (jog, at (-179.0), at (179.0)));
    EXPECT_EQ (turns.size(), 1u) << "no movement, no turn";
    jog.mouseUp (mouseAt (jog, at (-179.0)));
    EXPECT_FALSE (jog.dragging);
    EXPECT_EQ (touches, (std::vector<bool>{ true, false }));
}

// Close to the centre a tiny movement swings the angle wildly, so points there count as a touch
// but give no turn. The centre is (100, 100), and the press and first two drags stay within 4
// pixels of it.
TEST (JogWheelControl, DeadZoneTouchesButNeverTurns)
{
    JogWheel jog;
    jog.setSize (200, 200);
    int turns = 0;
    std::vector<bool> touches;
    jog.onTurn = [&] (double, double) { ++turns; };
    jog.onTouch = [&] (bool t) { touches.push_back (t); };

    jog.mouseDown (mouseAt (jog, { 102, 100 }));
    EXPECT_FALSE (jog.dragging);
    jog.mouseDrag (mouseAt (jog, { 100, 104 }, { 102, 100 }));
    jog.mouseDrag (mouseAt (jog, { 96, 100 }, { 102, 100 }));
    EXPECT_EQ (turns, 0);

    // Leaving the dead zone starts the turn from the first point outside it.
    jog.mouseDrag (mouseAt (jog, { 150, 100 }, { 102, 100 }));
    // This point only sets the angle to measure from; counting it as a turn would make the wheel
    // jump. The next drag, 10 pixels down at 50 from the centre, is the first real turn, of about
    // 11 degrees.
    EXPECT_EQ (turns, 0);
    EXPECT_TRUE (jog.dragging);
    jog.mouseDrag (mouseAt (jog, { 150, 110 }, { 102, 100 }));
    EXPECT_EQ (turns, 1);
    jog.mouseUp (mouseAt (jog, { 150, 110 }));
    EXPECT_EQ (touches, (std::vector<bool>{ true, false }));
}

// A wheel smaller than its rim has no platter: it reports no distance rather
// than a distance of the wrong sign.
TEST (JogWheelControl, TinyWheelReportsNoDistance)
{
    JogWheel jog;
    jog.setSize (20, 20);
    // The rim takes 13 pixels of the half size, as 226 / 2 - 100 shows, so 20 / 2 - 13 would be
    // -3; the radius stops at zero instead.
    EXPECT_EQ (jog.platterRadius(), 0.0);
    std::vector<double> distances;
    jog.onTurn = [&] (double, double d) { distances.push_back (d); };
    jog.mouseDown (mouseAt (jog, { 19, 10 }));
    jog.mouseDrag (mouseAt (jog, { 10, 19 }, { 19, 10 }));
    // The quarter turn is still reported, so a listener must accept a turn whose distance is zero.
    ASSERT_EQ (distances.size(), 1u);
    EXPECT_EQ (distances[0], 0.0);
    paintComponent (jog, 20, 20);
}

TEST (SearchFieldControl, ReportsTheWholeTextAndEscapeClears)
{
    SearchField field ("Search tracks");
    field.setSize (240, 30);
    std::vector<juce::String> reports;
    field.onChange = [&] (const juce::String& t) { reports.push_back (t); };
    EXPECT_EQ (field.editor.getTextToShowWhenEmpty(), "Search tracks");

    field.editor.insertTextAtCaret ("d");
    // The editor announces changes through the message loop, not during the insert. Waiting here
    // before typing on keeps the reports apart; otherwise both could be delivered after the second
    // letter and read "da".
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return reports.size() == 1; }, 2000));
    field.editor.insertTextAtCaret ("a");
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return reports.size() == 2; }, 2000));
    EXPECT_EQ (reports, (std::vector<juce::String>{ "d", "da" }));

    field.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return reports.size() == 3; }, 2000));
    // Keeps the message loop running a little longer, so that a second report of the same clearing
    // would arrive and fail the comparison.
    testsupport::pumpFor (50);
    EXPECT_EQ (reports, (std::vector<juce::String>{ "d", "da", "" })) << "cleared once, reported once";
    EXPECT_TRUE (field.editor.isEmpty());
    EXPECT_FALSE (field.editor.undo()) << "the undo history goes too";

    field.editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return reports.size() == 4; }, 2000));
    EXPECT_EQ (reports.back(), "") << "Escape on an empty field still reports";
}

TEST (SearchFieldControl, EditorIsPlacedAndItsTextCentred)
{
    // Height 30 gives 6 and height 18 gives 0: 12 more pixels move the text down by 6, half of
    // them, which keeps it centred.
    const std::tuple<int, float, int> indents[] = { { 30, 15.0f, 6 }, { 18, 15.0f, 0 }, { 19, 15.0f, 1 }, { 40, 15.5f, 11 } };
    for (const auto& [height, size, top] : indents)
        EXPECT_EQ (SearchField::topIndentFor (height, Theme::font (size)), top) << height;

    SearchField field ("Find");
    field.setBounds (0, 0, 200, 30);
    // 26 pixels are kept free on the left and the editor runs to the right edge, 26 + 174 = 200.
    // Boxed, it starts at 34 and ends at 192, leaving 8 on the right.
    EXPECT_EQ (field.editor.getBounds(), juce::Rectangle<int> (26, 0, 174, 30));
    EXPECT_EQ (field.editor.getTopIndent(), 6);
    EXPECT_EQ (field.editor.getLeftIndent(), 2);
    // Set before the new bounds, because it is the change of size that lays the editor out again.
    field.boxed = true;
    field.setBounds (0, 0, 200, 18);
    EXPECT_EQ (field.editor.getBounds(), juce::Rectangle<int> (34, 0, 158, 18));
    EXPECT_EQ (field.editor.getTopIndent(), 0);
}
