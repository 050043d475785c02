// The track drag payload, and the wave view's trim markers.

#include "sampler/pages/WaveView.h"
#include "sampler/pages/TrackDrag.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using samplerui::WaveView;
using tunelark::StemKind;

// A payload counts only with a lowercase "track:" prefix and a non-empty id after it. The two
// outputs don't follow the return value: "track::drums" is refused, yet it has already written an
// empty id and drums, so a caller must look at the result before using either.
TEST (TrackDragPayload, ReadsIdAndStem)
{
    struct Case
    {
        juce::var payload;
        bool accepted;
        const char* id;
        std::optional<StemKind> stem;
    };
    const Case cases[] = {
        { "track:t42:drums", true, "t42", StemKind::drums },
        { "track:t42:full", true, "t42", std::nullopt },
        { "track:t42", true, "t42", std::nullopt },
        { "track:t42:Drums", true, "t42", std::nullopt }, // names are case-sensitive
        { "track:t42:piano:extra", true, "t42", StemKind::piano },
        { "track:t42:", true, "t42", std::nullopt },
        { "track:", false, "untouched", StemKind::bass }, // no pieces at all
        { "track::drums", false, "", StemKind::drums },
        { "Track:t42", false, "untouched", StemKind::bass },
        { "pad:3", false, "untouched", StemKind::bass },
        { juce::var (42), false, "untouched", StemKind::bass },
    };
    for (const auto& c : cases)
    {
        // Both outputs are seeded with values no accepted row expects, so one that was left alone
        // can be told from one that was set to no stem.
        juce::String id = "untouched";
        std::optional<StemKind> stem = StemKind::bass;
        EXPECT_EQ (samplerui::parseTrackDrag (c.payload, id, stem), c.accepted) << c.payload.toString();
        EXPECT_EQ (id, c.id) << c.payload.toString();
        EXPECT_EQ (stem, c.stem) << c.payload.toString();
    }
    // The writing side: no stem is spelled "full", which the second row reads back as no stem.
    EXPECT_EQ (samplerui::trackDragText ("t42", StemKind::vocals), "track:t42:vocals");
    EXPECT_EQ (samplerui::trackDragText ("t42", std::nullopt), "track:t42:full");
}

// Positions are fractions of the view's width. In the first row the press at 0.5 is 0.3 from the
// start and 0.29 from the end, so it takes the end; dragged to 0.1, that stops at 0.2 + 0.005 =
// 0.205. In the last row the clamp pulls the start back from 0.3 to 0.296, because the markers
// began closer together than the gap.
TEST (WaveViewMarkers, PressTakesTheNearerMarkerAndDragsKeepTheirGap)
{
    struct Case
    {
        double start, end;
        double press, drag;
        // 1 while the start marker is held, 2 for the end marker, 0 when neither is.
        int mode;
        double startAfter, endAfter;
    };
    const Case cases[] = {
        { 0.2, 0.21, 0.5, 0.1, 2, 0.2, 0.205 },                                           // the end marker can't pass the start
        { 0.25, 0.75, 0.5, 0.5, 1, 0.5, 0.75 },                                           // exactly halfway: the start marker
        { 0.2, 0.6, 0.41, 0.9, 2, 0.2, 0.9 },      { 0.2, 0.6, -0.5, -0.5, 1, 0.0, 0.6 }, // pressed left of the view
        { 0.2, 0.6, 1.7, 1.7, 2, 0.2, 1.0 },                                              // and right of it
        { 0.3, 0.301, 0.0, 0.9, 1, 0.296, 0.301 },                                        // the start stays 0.005 before the end
    };
    for (const auto& c : cases)
    {
        WaveView view;
        view.peaks.assign (64, 0.5f);
        view.start = c.start;
        view.end = c.end;
        std::vector<std::pair<double, double>> told;
        view.onChange = [&] (double s, double e) { told.emplace_back (s, e); };
        view.pressAt (c.press);
        EXPECT_EQ (view.dragMode, c.mode) << c.press;
        view.dragTo (c.drag);
        EXPECT_TRUE (told.empty()) << "told only once the drag ends";
        view.release();
        EXPECT_EQ (view.dragMode, 0);
        // Compared with a tolerance: 0.301 - 0.005 needn't come out as exactly the double 0.296.
        EXPECT_NEAR (view.start, c.startAfter, 1e-12) << c.press;
        EXPECT_NEAR (view.end, c.endAfter, 1e-12) << c.press;
        ASSERT_EQ (told.size(), 1u);
        EXPECT_EQ (told[0], std::make_pair (view.start, view.end));
    }

    // Without peaks a press does nothing, and a release tells nothing.
    WaveView empty;
    int calls = 0;
    empty.onChange = [&] (double, double) { ++calls; };
    empty.pressAt (0.9);
    empty.dragTo (0.1);
    empty.release();
    EXPECT_EQ (empty.dragMode, 0);
    EXPECT_EQ (empty.start, 0.0);
    EXPECT_EQ (calls, 0);
}

TEST (WaveViewMarkers, PaintsTheTrimmedPartInItsColour)
{
    WaveView view;
    view.setSize (400, 80);
    view.peaks.assign (100, 1.0f);
    view.start = 0.25;
    view.end = 0.5;
    // Reversing must not mirror the colouring: flipped, the trimmed part would cover x = 200..300
    // instead of 100..200, and the pixel at 150 would be a faint one.
    view.reversed = true;
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    {
        // The Graphics object ends with this block, so the drawing is finished before the pixels
        // are read.
        juce::Graphics g (image);
        view.paint (g);
    }
    // Inside the markers the orange bars, outside the faint ones, in the middle row.
    const auto inside = image.getPixelAt (150, 40);
    const auto outside = image.getPixelAt (300, 40);
    EXPECT_GT (inside.getRed(), 200);
    EXPECT_LT (inside.getBlue(), 120);
    EXPECT_LT (outside.getRed(), 160);
    // The start marker's line at x = 99..100.
    EXPECT_GT (image.getPixelAt (99, 60).getBrightness(), 0.9f);
}
