// The timeline canvas: its geometry and hit test as one table, and its
// painting into an image, probed pixel by pixel.

#include "mixeditor/MixEditorHarness.h"

#include "app/Env.h"
#include "library/Waveform.h"
#include "ui/Theme.h"

using namespace mixtest;
using Hit = MixTimelineView::Canvas::Hit;

namespace
{
bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() > 0x80;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

// Three 60-bar tracks at 120 BPM, each a 16-bar bass swap into the next: clip
// 0 in row 0 from bar 0, clip 1 in row 1 from bar 44, clip 2 in row 0 from bar 88.
class CanvasTest : public MixEditorTest
{
protected:
    void SetUp() override
    {
        MixEditorTest::SetUp();
        addTrack ("a", 120, 120.0, "8A").stemCount = 6;
        addTrack ("b", 120, 120.0, "9A");
        addTrack ("c", 120, 120.0, "");
        mixId = addMix ("A", { "a", "b", "c" }).id;
        canvas = std::make_unique<MixTimelineView::Canvas> (controller());
        layOut (14.0);
    }

    void TearDown() override
    {
        canvas.reset();
        MixEditorTest::TearDown();
    }

    tunelark::Mix& mix() { return *library().findMix (mixId); }
    juce::String entry (int i) { return mix().entries[(size_t) i].id; }

    void layOut (double ppb, std::initializer_list<int> expanded = {})
    {
        controller().pixelsPerBar = ppb;
        controller().expandedEntries.clear();
        for (auto i : expanded)
            controller().expandedEntries.insert (entry (i));
        canvas->rebuild();
        canvas->setSize (1800, 900);
    }

    juce::Image paint (juce::Rectangle<int> area = { 0, 0, 1800, 900 })
    {
        juce::Image image (juce::Image::ARGB, canvas->getWidth(), canvas->getHeight(), true);
        {
            juce::Graphics g (image);
            g.reduceClipRegion (area);
            canvas->paint (g);
        }
        if (const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS"); folder.isNotEmpty())
        {
            const auto file = juce::File (folder).getChildFile ("canvas-" + juce::String (++pictures) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        return image;
    }
    int pictures = 0;

    juce::String mixId;
    std::unique_ptr<MixTimelineView::Canvas> canvas;
};

TEST_F (CanvasTest, GeometryAndHitTest)
{
    struct Case
    {
        const char* what;
        double ppb;
        std::vector<int> expanded;
        juce::Point<float> point;
        Hit hit;
    };
    const Case cases[]{
        { "anywhere above y 24 is the ruler", 14, {}, { 700, 23.9f }, { Hit::Ruler } },
        { "at y 24 with nothing under it", 14, {}, { 100, 24 }, {} },
        { "a block's top 22 px are its clip", 14, {}, { 700, 104 + 22 }, { Hit::Clip, 1, 1 } },
        { "23 px down a block over a transition is the transition", 14, {}, { 700, 104 + 23 }, { Hit::Transition, 0, 1 } },
        { "a transition between the rows", 14, {}, { 700, 101 }, { Hit::Transition, 0, -1 } },
        { "the handle on a transition's end", 14, {}, { 846, 101 }, { Hit::TransitionHandle, 0 } },
        { "just past the handle", 14, {}, { 846.5f, 110 }, { Hit::Clip, 1, 1 } },
        { "a handle beats a lane under it", 14, { 0 }, { 834 - 0.5f, 240 }, { Hit::TransitionHandle, 0 } },
        { "the same lane away from the handle", 14, { 0 }, { 800, 240 }, { Hit::Lane, 0, -1, 3 } },
        { "a lane is never a transition", 14, { 0 }, { 700, 240 }, { Hit::Lane, 0, -1, 3 } },
        { "the first downbeat's marker beats the transition under it", 14, {}, { 616 + 7, 104 + 23 }, { Hit::GridLine, 1, 1, -1, 0 } },
        { "other bar lines only from 20 px per bar", 14, {}, { 616 + 14, 104 + 30 }, { Hit::Transition, 0, 1 } },
        { "at 20 px per bar the second bar's marker", 20, {}, { 880 + 20, 104 + 30 }, { Hit::GridLine, 1, 1, -1, 1 } },
        { "a block shown 40 px wide overlaps the next of its row: the later wins", 0.4, {}, { 38, 40 }, { Hit::Clip, 2, 2 } },
        { "a clip whose track has no tempo has no grid to grab", 14, {}, { 1232 + 2, 27 + 30 }, { Hit::Transition, 1, 2 } },
        { "below the rows", 14, {}, { 1780, 200 }, {} },
    };

    library().findTrack ("c")->bpm.reset();
    for (const auto& k : cases)
    {
        layOut (k.ppb);
        for (auto i : k.expanded)
            controller().expandedEntries.insert (entry (i));
        canvas->rebuild();
        const auto hit = canvas->hitTest (k.point);
        EXPECT_TRUE (hit == k.hit) << k.what << ": kind " << hit.kind << " index " << hit.index << " clip " << hit.clip << " lane "
                                   << hit.lane << " bar " << hit.barIndex;
    }
    library().findTrack ("c")->bpm = 120.0;

    // Blocks, rows and lanes: an expanded clip with six stems and the volume
    // and pan lanes has 8 lanes, 376 px in a 384-px row.
    layOut (14, { 0 });
    EXPECT_EQ (canvas->blockBounds (0), juce::Rectangle<float> (0, 27, 840, 376));
    EXPECT_EQ (canvas->rowHeights[0], 384.0f);
    EXPECT_EQ (canvas->rowHeights[1], 74.0f);
    EXPECT_EQ (canvas->blockBounds (1), juce::Rectangle<float> (616, 384 + 30, 840, 72));
    EXPECT_EQ (canvas->laneBounds (0, 0), juce::Rectangle<float> (6, 27 + 70, 828, 34));
    EXPECT_EQ (canvas->laneBounds (0, 7).getY(), 27 + 70 + 38 * 7.0f);
    EXPECT_TRUE (canvas->laneBounds (0, 8).isEmpty() && canvas->laneBounds (0, -1).isEmpty() && canvas->laneBounds (1, 0).isEmpty());
    EXPECT_EQ (canvas->laneName (0, 3), "Guitar");
    EXPECT_EQ (canvas->laneName (0, 5), "Other");
    EXPECT_EQ (canvas->laneName (0, 6), "Volume");
    EXPECT_EQ (canvas->laneName (0, 7), "Pan");
    EXPECT_EQ (canvas->laneName (1, 2), "Bass") << "a clip that isn't expanded still has its stem lanes";
    EXPECT_DOUBLE_EQ (canvas->lastSoundingBar(), 88 + 60);

    // Grid lines at the finest of beat, bar, 4 and 16 bars that lies 6 px apart.
    for (const auto& [ppb, step] : { std::pair (1.4, 16.0), std::pair (5.0, 4.0), std::pair (14.0, 1.0), std::pair (24.0, 0.25) })
    {
        layOut (ppb);
        const auto lines = canvas->gridLines (1);
        ASSERT_GE (lines.size(), 3u);
        EXPECT_DOUBLE_EQ (lines[0].bar, 44.0) << ppb;
        EXPECT_DOUBLE_EQ (lines[1].bar - lines[0].bar, step) << ppb;
        EXPECT_EQ (lines[1].barIndex, (int) std::floor (step)) << ppb;
        EXPECT_EQ (lines[1].isBar, step >= 1) << ppb;
        EXPECT_EQ (lines.size(), (size_t) (60 / step) + 1) << ppb;
    }

    // A ten-hour file at one line a beat stops at 20001 lines.
    addTrack ("long", 36000, 120.0);
    addMix ("B", { "long" });
    layOut (24);
    EXPECT_EQ (canvas->gridLines (0).size(), 20001u);
}

TEST_F (CanvasTest, TheRulerLabelsEveryFewBarsByZoom)
{
    for (const auto& [ppb, labelEvery, tickEvery] : { std::tuple (2.0, 32, 8), std::tuple (14.0, 4, 1) })
    {
        layOut (ppb);
        const auto image = paint();
        for (int j = 0; j < 100; ++j)
        {
            const auto x = (int) (j * ppb);
            EXPECT_EQ (image.getPixelAt (x, 15).getAlpha() > 0, j % labelEvery == 0) << "bar " << j + 1 << " at " << ppb;
            EXPECT_EQ (image.getPixelAt (x, 18).getAlpha() > 0, j % tickEvery == 0) << "bar " << j + 1 << " at " << ppb;
        }
    }

    // A clip moved 5 bars before the start: the ruler counts from bar -4, and
    // the bar before bar 1 is labelled "-3" four bars earlier.
    mix().entries[0].cueIn = 5.0;
    layOut (14);
    ASSERT_DOUBLE_EQ (canvas->timeline.originBar, -5.0);
    const auto image = paint();
    EXPECT_EQ (image.getPixelAt (0, 15).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (14, 15).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (70, 15).getAlpha(), 0);

    juce::Image expected (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.setFont (Theme::font (9.0f, 4));
        g.setColour (Theme::textMuted);
        g.drawText ("-3", juce::Rectangle<float> (14 + 3, 2, 40, 11), juce::Justification::centredLeft, true);
        g.drawText ("1", juce::Rectangle<float> (70 + 3, 2, 40, 11), juce::Justification::centredLeft, true);
    }
    EXPECT_TRUE (sameArea (image, expected, { 17, 2, 40, 11 }));
    EXPECT_TRUE (sameArea (image, expected, { 73, 2, 40, 11 }));
}

TEST_F (CanvasTest, ATrimmedClipShowsOnlyWhatSoundsWithItsTitleMoved)
{
    // The second entry starts sounding 8 bars into its track, where the transition into it begins.
    mix().entries[1].cueIn = 8.0;
    layOut (14);
    const auto b = canvas->blockBounds (1).toNearestInt();
    ASSERT_EQ (b.getX(), (44 - 8) * 14);
    const auto lx = 44 * 14;
    const auto image = paint();

    const juce::Colour blue (0xff8cc9f2);
    EXPECT_TRUE (near (image.getPixelAt (lx - 1, b.getY() + 40), blue, 8)) << "the cut edge";
    EXPECT_TRUE (near (image.getPixelAt (lx, b.getY() + 40), blue, 8));
    EXPECT_EQ (countPixels (image, { b.getX(), b.getY() - 2, lx - 2 - b.getX(), b.getHeight() + 4 },
                            [] (juce::Colour c) { return c.getAlpha() > 0; }),
               0)
        << "nothing of the block before the cue";
    const auto white = [] (juce::Colour c)
    { return c.getAlpha() > 0xc0 && c.getRed() > 0xe0 && c.getGreen() > 0xe0 && c.getBlue() > 0xe0; };
    EXPECT_GT (countPixels (image, { lx + 8, b.getY() + 4, 80, 18 }, white), 20) << "the title where the clip starts to sound";

    // A cue out only: the header stays, one cut edge at the cue out.
    mix().entries[1].cueIn.reset();
    mix().entries[1].cueOut = 40.0;
    layOut (14);
    const auto b2 = canvas->blockBounds (1).toNearestInt();
    const auto out = juce::roundToInt (canvas->timeline.clips[1].toBar * 14);
    const auto image2 = paint();
    EXPECT_GT (countPixels (image2, { b2.getX() + 6, b2.getY() + 6, 60, 16 }, white), 20);
    EXPECT_TRUE (near (image2.getPixelAt (out - 1, b2.getY() + 40), blue, 8));
    EXPECT_EQ (countPixels (image2, { out + 3, b2.getY(), b2.getRight() - out - 3, b2.getHeight() },
                            [] (juce::Colour c) { return c.getAlpha() > 0; }),
               0);
}

TEST_F (CanvasTest, TheStemEditBadgeShowsBelowFullLevel)
{
    const auto amber = [] (juce::Colour c) { return near (c, Theme::warning, 30); };
    for (const auto& [gain, shown] : { std::pair (0.999, false), std::pair (0.998, true), std::pair (1.0, false) })
    {
        mix().entries[0].stemGains[tunelark::StemKind::vocals] = gain;
        layOut (14);
        const auto b = canvas->blockBounds (0).toNearestInt();
        const auto image = paint();
        EXPECT_EQ (countPixels (image, { b.getRight() - 20, b.getY() + 4, 16, 14 }, amber) > 10, shown) << gain;
    }

    // Drawn dots show it too.
    mix().entries[0].stemGains.clear();
    mix().entries[0].stemAutomation[tunelark::StemKind::bass].points = { { 4, 0.5 } };
    layOut (14);
    const auto b = canvas->blockBounds (0).toNearestInt();
    EXPECT_GT (countPixels (paint(), { b.getRight() - 20, b.getY() + 4, 16, 14 }, amber), 10);
}

TEST_F (CanvasTest, AStemLaneDrawsTheLevelTheRendererPlays)
{
    // The bass of the incoming track is held out for the first half of a
    // bass swap, then comes in whole.
    layOut (14, { 1 });
    const auto lane = canvas->laneBounds (1, 2);
    ASSERT_EQ (canvas->laneName (1, 2), "Bass");
    const auto image = paint();
    const auto bass = stemColour (tunelark::StemKind::bass);
    const auto levelAt = [&] (int x)
    {
        // The y of the level line: the most opaque bass-coloured pixel in the column.
        int best = -1, bestAlpha = 0;
        for (int y = (int) lane.getY(); y < (int) lane.getBottom(); ++y)
            if (const auto c = image.getPixelAt (x, y); near (c.withAlpha ((juce::uint8) 255), bass, 30) && c.getAlpha() > bestAlpha)
                best = y, bestAlpha = c.getAlpha();
        return best;
    };
    const auto zero = lane.getY() + 31, one = lane.getY() + 3;
    EXPECT_NEAR (levelAt (650), zero, 1.5) << "held out in the transition's first half";
    EXPECT_NEAR (levelAt (760), one, 1.5) << "in from the middle on";
    EXPECT_NEAR (levelAt (1000), one, 1.5);
    EXPECT_NEAR (levelAt (650), (1 - canvas->timeline.stemGainAt (1, tunelark::StemKind::bass, 650 / 14.0)) * 28 + one, 1.5);

    // With the stem at half level and dots from 1 down to 0 later on: the
    // level runs at half until the dots take it down, under the dots' own line.
    mix().entries[1].stemGains[tunelark::StemKind::bass] = 0.5;
    mix().entries[1].stemAutomation[tunelark::StemKind::bass].points = { { 30, 1 }, { 40, 0 } };
    layOut (14, { 1 });
    const auto image2 = paint();
    const auto lineAt = [&] (int x, float y)
    {
        for (auto row : { (int) std::floor (y), (int) std::ceil (y) })
            if (const auto c = image2.getPixelAt (x, row); near (c.withAlpha ((juce::uint8) 255), bass, 50) && c.getAlpha() > 0x60)
                return true;
        return false;
    };
    const auto half = lane.getY() + 3 + 14;
    EXPECT_TRUE (lineAt (1000, half)) << "the level at half";
    EXPECT_TRUE (lineAt (1000, one - 0.5f)) << "the dots' line at 1 before the first dot";
    EXPECT_FALSE (lineAt (1000, zero - 0.5f));
    EXPECT_TRUE (lineAt ((44 + 45) * 14, zero - 0.5f)) << "both at 0 after the last dot";
    EXPECT_FALSE (lineAt ((44 + 45) * 14, half));
}

TEST_F (CanvasTest, BadInputOnlyDrawsLess)
{
    const auto opaque = [] (juce::Colour c) { return c.getAlpha() > 0xc0; };

    // A track without a tempo has no grid lines and no tempo text; its
    // waveform still shows.
    library().findTrack ("b")->bpm.reset();
    layOut (14);
    EXPECT_TRUE (canvas->gridLines (1).empty());
    EXPECT_FALSE (canvas->timeline.clips[1].match.has_value());
    auto b = canvas->blockBounds (1).toNearestInt();
    auto image = paint();
    EXPECT_GT (countPixels (image, { b.getX() + 10, b.getY() + 26, 200, 40 }, opaque), 500);
    const auto title = Theme::font (13.0f, 2).getStringWidthFloat ("Track b");
    EXPECT_EQ (countPixels (image, { b.getX() + 6 + (int) title + 40, b.getY() + 6, 120, 16 }, opaque), 0) << "no tempo text";
    library().findTrack ("b")->bpm = 120.0;

    // A key the badge can't show (track c has none) is a grey dash in a
    // 12-px slot, and the tempo text begins 6 px after it.
    layOut (14);
    image = paint();
    b = canvas->blockBounds (2).toNearestInt();
    const auto slot = b.getX() + 6 + (int) (Theme::font (13.0f, 2).getStringWidthFloat ("Track c") + 2) + 6;
    const auto grey = [] (juce::Colour c)
    { return c.getAlpha() > 0x80 && std::abs (c.getRed() - c.getBlue()) < 24 && c.getRed() > 0x60 && c.getRed() < 0xb0; };
    EXPECT_GT (countPixels (image, { slot, b.getY() + 6, 12, 16 }, grey), 3) << "the dash";
    const auto light = [] (juce::Colour c) { return c.getAlpha() > 0x80 && c.getRed() > 0xb0 && c.getBlue() > 0xb0; };
    EXPECT_EQ (countPixels (image, { slot, b.getY() + 6, 17, 16 }, light), 0);
    EXPECT_GT (countPixels (image, { slot + 17, b.getY() + 6, 40, 16 }, light), 10) << "the tempo after the dash";

    // A waveform file that is missing, or damaged, draws no waveform.
    for (const bool damaged : { false, true })
    {
        library().waveforms.clear();
        const auto file = tunelark::waveformFile ("b");
        file.getParentDirectory().createDirectory();
        if (damaged)
            file.replaceWithText ("not a waveform");
        else
            file.deleteFile();
        layOut (14);
        b = canvas->blockBounds (1).toNearestInt();
        // Beside the first downbeat's marker and above the transition's label, which still show.
        EXPECT_EQ (countPixels (paint(), { b.getX() + 40, b.getY() + 28, 150, 28 }, opaque), 0) << (damaged ? "damaged" : "missing");
    }

    // A track gone from the library leaves its entry out of the timeline;
    // one that goes between a rebuild and a paint draws nothing of its block.
    layOut (14);
    b = canvas->blockBounds (2).toNearestInt();
    auto& tracks = library().tracks;
    tracks.erase (std::remove_if (tracks.begin(), tracks.end(), [] (const tunelark::Track& t) { return t.id == "c"; }), tracks.end());
    EXPECT_EQ (canvas->trackOfBlock (2), nullptr);
    const auto afterTransition = (88 + 16) * 14 + 3;
    EXPECT_EQ (countPixels (paint(), b.expanded (2).withLeft (afterTransition), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    layOut (14);
    EXPECT_EQ (canvas->timeline.clips.size(), 2u);
    EXPECT_TRUE (canvas->timeline.transitions.size() == 1);
}
