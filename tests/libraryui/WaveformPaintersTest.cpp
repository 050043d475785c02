#include "ui/UiTestSupport.h"

#include "libraryui/WaveformPainters.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace uitest;
using tunelark::BeatGrid;
using tunelark::Waveform;

namespace
{
// A waveform of n points at pps points a second, every band at the level.
Waveform steady (size_t n, float level, double pps = 10.0)
{
    Waveform w;
    w.pointsPerSecond = pps;
    w.low.assign (n, level);
    w.mid.assign (n, level);
    w.high.assign (n, level);
    return w;
}

BeatGrid straightGrid (double bpm, double firstBeat = 0.0)
{
    BeatGrid grid;
    grid.bpm = bpm;
    grid.firstBeat = firstBeat;
    return grid;
}

// The alpha of every pixel in one row.
std::vector<int> rowAlphas (const juce::Image& image, int y)
{
    std::vector<int> out;
    for (int x = 0; x < image.getWidth(); ++x)
        out.push_back (image.getPixelAt (x, y).getAlpha());
    return out;
}

int pixelsWithInk (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}
} // namespace

TEST (FormatTime, MinutesAndTwoDigitSeconds)
{
    const std::pair<double, const char*> cases[] = { { 0.0, "0:00" },     { 59.99, "0:59" },         { 61.0, "1:01" },
                                                     { 3600.0, "60:00" }, { -5.0, "0:00" },          { 0.999, "0:00" },
                                                     { 600.5, "10:00" },  { std::nan (""), "0:00" }, { -INFINITY, "0:00" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (formatTime (seconds), text) << seconds;
}

//==============================================================================
// Without anything to show, only a faint centre line: no grid, no play line.
TEST (WaveformWithGrid, EmptyTrackDrawsOnlyTheCentreLine)
{
    const Waveform empty;
    const auto image =
        paintWith (200, 41,
                   [&] (juce::Graphics& g) {
                       drawWaveformWithGrid (g, empty, { 0, 0, 200, 41 }, Theme::deckA, 5.0, 0.0, straightGrid (120), 3.0, true);
                   });
    for (int y = 0; y < 41; ++y)
        for (int x : { 0, 77, 100, 199 })
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), y == 20 ? 0x14 : 0) << x << "," << y;
}

// Beat lines: every 16th bright and 1.5 px, every 4th medium and 1.5 px, the
// rest faint and 1 px; negative beats follow the same pattern.
TEST (WaveformWithGrid, GridLineColoursAndWidths)
{
    // 120 BPM over a 16-second window from -8 s: beats -16..15, 10 px apart,
    // beat b at x = 10 (b + 16). No points, so no bars cover the lines.
    const Waveform empty;
    const auto image =
        paintWith (320, 20,
                   [&] (juce::Graphics& g) {
                       drawWaveformWithGrid (g, empty, { 0, 0, 320, 20 }, Theme::deckA, -8.0, 16.0, straightGrid (120), 0.0, false);
                   });
    const auto alphas = rowAlphas (image, 10);
    struct Case
    {
        int beat, line, next; // alpha at the line's column and the column after
    };
    const Case cases[] = { { -16, 0x66, 0x33 }, { -12, 0x47, 0x24 }, { -11, 0x1a, 0 },  { -1, 0x1a, 0 },
                           { 0, 0x66, 0x33 },   { 4, 0x47, 0x24 },   { 8, 0x47, 0x24 }, { 13, 0x1a, 0 } };
    for (const auto& c : cases)
    {
        const auto x = 10 * (c.beat + 16);
        EXPECT_NEAR (alphas[(size_t) x], c.line, 2) << "beat " << c.beat;
        EXPECT_NEAR (alphas[(size_t) x + 1], c.next, 2) << "beat " << c.beat;
        EXPECT_EQ (alphas[(size_t) x + 5], 0) << "between beats";
    }
}

// Fewer than 3 px per beat draws no lines at all, not every fourth one.
TEST (WaveformWithGrid, DenseGridsAreLeftOut)
{
    const Waveform empty;
    const std::pair<double, bool> cases[] = { { 390.0, true }, { 300.0, true }, { 420.0, false }, { 2000.0, false }, { 0.0, false } };
    for (const auto& [bpm, drawn] : cases)
    {
        // 320 px over 16 s: 3 px per beat at 400 BPM.
        const auto image =
            paintWith (320, 10,
                       [&] (juce::Graphics& g) {
                           drawWaveformWithGrid (g, empty, { 0, 0, 320, 10 }, Theme::deckA, 0.0, 16.0, straightGrid (bpm), 0.0, false);
                       });
        EXPECT_EQ (pixelsWithInk (image) > 0, drawn) << bpm;
    }
}

// Lines sit where the grid puts its beats, anchors included.
TEST (WaveformWithGrid, LinesFollowTheBeatGrid)
{
    BeatGrid grid = straightGrid (120);
    grid.anchors = { { 16.0, 10.0 } }; // beats 0..16 stretched over 10 s: 0.625 s each
    const Waveform empty;
    const auto image = paintWith (400, 10,
                                  [&] (juce::Graphics& g) {
                                      drawWaveformWithGrid (g, empty, { 0, 0, 400, 10 }, Theme::deckA, 0.0, 20.0, grid, 0.0, false);
                                  });
    const auto alphas = rowAlphas (image, 5);
    for (int beat : { 1, 4, 16, 17, 20 })
    {
        const auto x = (int) std::floor (20.0 * grid.timeAt (beat) + 1e-9);
        EXPECT_GT (alphas[(size_t) x], 0) << "beat " << beat << " at x " << x;
    }
    EXPECT_EQ (alphas[(size_t) (20.0 * grid.timeAt (16) + 6)], 0);
}

// Bars: the low band is widest, then mid, then high, each capped; a band of a
// quarter pixel or less leaves no bar.
TEST (WaveformWithGrid, BarHeightsAndThreshold)
{
    const BandColours colours{ juce::Colour (0xffff0000), juce::Colour (0xff00ff00), juce::Colour (0xff0000ff) };
    auto paint = [&] (const Waveform& w, BandGains gains)
    {
        return paintWith (10, 100,
                          [&] (juce::Graphics& g) {
                              drawWaveformWithGrid (g, w, { 0, 0, 10, 100 }, Theme::deckA, 0.0, 0.0, {}, 0.0, false, gains, colours);
                          });
    };
    // Full level with gain 2: heights 47.5, 35 and 22.5 of the half-height 50.
    const auto loud = paint (steady (100, 1.0f), { 2.0f, 2.0f, 2.0f });
    const std::pair<int, juce::uint32> column[] = { { 1, 0 },           { 4, 0xffff0000 },  { 20, 0xff00ff00 }, { 40, 0xff0000ff },
                                                    { 50, 0xff0000ff }, { 80, 0xff00ff00 }, { 95, 0xffff0000 }, { 98, 0 } };
    for (const auto& [y, argb] : column)
        EXPECT_EQ (loud.getPixelAt (5, y).getARGB(), argb) << y;

    // Low band only: 0.005 of 47.5 px is below the threshold, 0.006 above it.
    Waveform quiet = steady (100, 0.0f);
    std::fill (quiet.low.begin(), quiet.low.end(), 0.005f);
    EXPECT_EQ (pixelsWithInk (paint (quiet, { 1.0f, 1.0f, 1.0f })), 0);
    std::fill (quiet.low.begin(), quiet.low.end(), 0.006f);
    EXPECT_GT (pixelsWithInk (paint (quiet, { 1.0f, 1.0f, 1.0f })), 0);
    EXPECT_EQ (pixelsWithInk (paint (quiet, { 0.0f, 1.0f, 1.0f })), 0) << "a band gain of 0 silences it";
}

// Whole-track columns take the loudest point they cover; the play line sits
// at its place in the track, or in the middle of a window.
TEST (WaveformWithGrid, ColumnsAndPlayLine)
{
    Waveform w = steady (100, 0.0f); // 10 s at 10 points a second
    w.low[50] = 1.0f;                // 5.0 .. 5.1 s
    const juce::Colour red (0xffff0000);
    const auto overview = paintWith (100, 20,
                                     [&] (juce::Graphics& g) {
                                         drawWaveformWithGrid (g, w, { 0, 0, 100, 20 }, red, 0.0, 0.0, {}, 2.5, true);
                                     });
    const auto alphas = rowAlphas (overview, 10);
    for (int x = 0; x < 100; ++x)
    {
        const auto expected = x == 50 ? 0xe6 : (x == 24 || x == 25 ? 0xff : 0);
        EXPECT_EQ (alphas[(size_t) x], expected) << x;
    }
    EXPECT_EQ (overview.getPixelAt (24, 0).getARGB(), Theme::error.getARGB());

    const auto window = paintWith (100, 20,
                                   [&] (juce::Graphics& g) {
                                       drawWaveformWithGrid (g, w, { 0, 0, 100, 20 }, red, 4.0, 2.0, {}, 123.0, true);
                                   });
    EXPECT_EQ (window.getPixelAt (49, 0).getARGB(), Theme::error.getARGB());
    EXPECT_EQ (window.getPixelAt (50, 0).getARGB(), Theme::error.getARGB());
    EXPECT_EQ (window.getPixelAt (48, 0).getAlpha(), 0);
    // The loud point at 5.0 s is column 50 of the window 4..6 s.
    EXPECT_GT (window.getPixelAt (53, 10).getAlpha(), 0);
    EXPECT_EQ (window.getPixelAt (20, 10).getAlpha(), 0);
}

//==============================================================================
TEST (BandWaveform, ReferenceLevelIsTheLoudnessPercentile)
{
    Waveform ramp = steady (100, 0.0f);
    for (size_t i = 0; i < 100; ++i)
        ramp.mid[99 - i] = (float) (i + 1) / 100.0f; // the loudest band of each point, in any order
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (ramp), 0.97f);

    const Waveform hush = steady (50, 0.001f);
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (hush), 0.02f) << "never below 0.02";

    const Waveform one = steady (1, 0.6f);
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (one), 0.6f);
}

// The level is worked out once per waveform, and again for another length or
// for a new waveform put in the old one's place.
TEST (BandWaveform, ReferenceLevelCacheRecomputesOnlyOnChange)
{
    Waveform a = steady (100, 0.5f), b = steady (100, 0.8f);
    const auto setAll = [] (Waveform& w, float level)
    {
        for (auto* band : { &w.low, &w.mid, &w.high })
            std::fill (band->begin(), band->end(), level);
    };
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (a), 0.5f);

    setAll (a, 0.9f); // same object, same length
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (a), 0.5f) << "reused";

    // Two decks' waveforms drawn in turn each keep their own.
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (b), 0.8f);
    setAll (b, 0.1f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (a), 0.5f) << "another waveform came between";
        EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (b), 0.8f) << "another waveform came between";
    }
    b = steady (100, 0.4f); // a new waveform where the old one lived, of the same length
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (b), 0.4f) << "a new waveform at the same address";
    const Waveform copy = a;
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (copy), 0.9f) << "a copy is a waveform of its own";

    a.low.push_back (0.1f);
    a.mid.push_back (0.1f);
    a.high.push_back (0.1f);
    setAll (a, 0.3f);
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (a), 0.3f) << "another length";

    // Drawing goes through the same cache.
    setAll (a, 0.7f);
    paintWith (60, 40, [&] (juce::Graphics& g) { drawBandWaveform (g, a, { 0, 0, 60, 40 }, 0, 0.0, 5.0); });
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (a), 0.3f);
    paintWith (60, 40, [&] (juce::Graphics& g) { drawBandWaveform (g, b, { 0, 0, 60, 40 }, 0, 0.0, 5.0); });
    EXPECT_FLOAT_EQ (bandWaveformReferenceLevel (b), 0.4f);
}

TEST (BandWaveform, NothingToShowDrawsNothing)
{
    const Waveform loud = steady (100, 1.0f), empty;
    struct Case
    {
        const Waveform* w;
        float width;
        double length;
        bool ink;
    };
    const Case cases[] = {
        { &loud, 60, 5.0, true }, { &loud, 60, 0.0, false }, { &loud, 60, -1.0, false }, { &empty, 60, 5.0, false }, { &loud, 3, 5.0, true }
    }; // narrower than 4.5 px: still 2 columns
    for (const auto& c : cases)
    {
        const auto image = paintWith (60, 40,
                                      [&] (juce::Graphics& g) {
                                          drawBandWaveform (g, *c.w, { 0, 0, c.width, 40 }, 1, 0.0, c.length);
                                      });
        EXPECT_EQ (hasInk (image), c.ink) << c.width << " " << c.length;
    }
}

// Every track fills the height at its own loudness; deck A is warm, deck B cool;
// silence lies on the centre line.
TEST (BandWaveform, ScaledToTheTracksOwnLoudness)
{
    const Waveform loud = steady (100, 0.8f), soft = steady (100, 0.08f);
    auto paint = [&] (const Waveform& w, int palette, double start) {
        return paintWith (90, 60, [&] (juce::Graphics& g) { drawBandWaveform (g, w, { 0, 0, 90, 60 }, palette, start, 5.0); });
    };

    const auto a = paint (loud, 0, 0.0), b = paint (soft, 0, 0.0);
    EXPECT_EQ (inkBounds (a, 200), inkBounds (b, 200)) << "the same shape at a tenth of the level";
    EXPECT_LE (inkBounds (a, 200).getY(), 2);

    const auto warm = a.getPixelAt (45, 30), cool = paint (loud, 1, 0.0).getPixelAt (45, 30);
    EXPECT_GT (warm.getRed(), warm.getGreen());
    EXPECT_GT (cool.getGreen(), cool.getRed());

    // A window past the end: only the soft glow along the centre line.
    const auto past = paint (loud, 0, 100.0);
    const auto line = inkBounds (past, 0);
    EXPECT_LE (line.getHeight(), 8);
    EXPECT_NEAR (line.getCentreY(), 30, 1);
    EXPECT_LT (past.getPixelAt (45, 30).getAlpha(), 0x40);
}

//==============================================================================
TEST (TrackDragImage, SizeFollowsTheScale)
{
    tunelark::Track track;
    track.title = "Strobe";
    const std::tuple<double, int, int, double> cases[] = {
        { 1.0, 240, 40, 1.0 }, { 1.5, 360, 60, 1.5 }, { 2.0, 480, 80, 2.0 }, { 0.5, 240, 40, 1.0 }, { 1.25, 300, 50, 1.25 }
    };
    for (const auto& [scale, w, h, k] : cases)
    {
        const auto card = makeTrackDragImage (track, scale);
        EXPECT_EQ (card.getImage().getWidth(), w) << scale;
        EXPECT_EQ (card.getImage().getHeight(), h) << scale;
        EXPECT_DOUBLE_EQ (card.getScale(), k);
    }
    const auto onScreen = makeTrackDragImage (track);
    EXPECT_GE (onScreen.getScale(), 1.0);
}

// The second line is the artist, else the tempo with one decimal, else a dash.
TEST (TrackDragImage, SecondLineFallsBackToTempoThenDash)
{
    auto card = [] (juce::String artist, std::optional<double> bpm)
    {
        tunelark::Track t;
        t.title = "Title";
        t.artist = artist;
        t.bpm = bpm;
        return makeTrackDragImage (t, 1.0).getImage();
    };
    EXPECT_TRUE (sameImage (card ({}, std::nullopt), card (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), std::nullopt)));
    EXPECT_TRUE (sameImage (card ({}, 128.0), card ("128.0", std::nullopt)));
    EXPECT_TRUE (sameImage (card ("Deadmau5", 128.0), card ("Deadmau5", std::nullopt)));
    EXPECT_FALSE (sameImage (card ({}, 128.0), card ({}, std::nullopt)));

    const auto image = card ("Artist", {});
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded, transparent corners";
    const auto body = image.getPixelAt (200, 30);
    EXPECT_EQ (body.getAlpha(), 0xf2);
    EXPECT_NEAR (body.getBlue(), Theme::control.getBlue(), 2);
}

namespace
{
// A waveform with some shape: every point a different mix of the bands.
Waveform varied (size_t n, int seed)
{
    juce::Random random (seed);
    Waveform w;
    w.pointsPerSecond = 50.0;
    for (size_t i = 0; i < n; ++i)
    {
        w.low.push_back (random.nextFloat());
        w.mid.push_back (0.7f * random.nextFloat());
        w.high.push_back (0.4f * random.nextFloat());
    }
    return w;
}

juce::Image onPanel (int w, int h, float scale, const std::function<void (juce::Graphics&)>& draw)
{
    return paintWith (juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale),
                      [&] (juce::Graphics& g)
                      {
                          g.fillAll (juce::Colour (0xff1b1c1f));
                          g.addTransform (juce::AffineTransform::scale (scale));
                          draw (g);
                      });
}

int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int dx = 0)
{
    int worst = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x + dx, y), q = b.getPixelAt (x, y);
            const auto d = juce::jmax (std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                       juce::jmax (std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue())));
            worst = juce::jmax (worst, d);
        }
    return worst;
}
} // namespace

// Drawn through a fresh picture, a window looks as drawBandWaveform draws it,
// its closing ends and their glow too.
TEST (BandWaveformStrip, AFreshPictureLooksAsTheBandWaveform)
{
    const auto w = varied (3000, 7);
    struct Case
    {
        juce::Rectangle<float> area;
        float scale;
        int palette;
        double start, length;
        BandGains gains;
    };
    const Case cases[] = {
        { { 52, 10, 400, 80 }, 1.0f, 0, 12.0, 10.0, { 1, 1, 1 } },    { { 52, 10, 400, 80 }, 1.0f, 1, -4.0, 10.0, { 1, 1, 1 } },
        { { 52, 10, 400, 80 }, 1.0f, 0, 55.0, 10.0, { 1, 1, 1 } },    { { 30, 12, 517, 61 }, 1.0f, 1, 3.3, 4.0, { 0.05f, 2.0f, 1.0f } },
        { { 52, 10, 400, 80 }, 2.0f, 0, 12.0, 10.0, { 1, 0.5f, 1 } }, { { 20, 5, 90, 30 }, 1.0f, 0, 1.0, 32.0, { 1, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        BandWaveformStrip strip;
        const auto fresh = onPanel (600, 100, c.scale,
                                    [&] (juce::Graphics& g) { drawBandWaveform (g, w, c.area, c.palette, c.start, c.length, c.gains); });
        const auto cached = onPanel (600, 100, c.scale,
                                     [&] (juce::Graphics& g)
                                     {
                                         g.setColour (juce::Colours::white.withAlpha (0.3f)); // the last colour set isn't its opacity
                                         strip.draw (g, w, c.area, c.palette, c.start, c.length, c.gains);
                                     });
        EXPECT_LE (largestDifference (fresh, cached, fresh.getBounds()), 2) << c.area.toString() << " at " << c.start;
        EXPECT_EQ (strip.builds, 1);
    }
}

// The picture moves by whole pixels as the window scrolls and is drawn anew
// only when what it shows changes or the window leaves its margin.
TEST (BandWaveformStrip, MovesByWholePixelsAndIsDrawnAnewOnlyOnChange)
{
    auto w = varied (3000, 11);
    const double length = 10.0;
    const int N = (int) (400 / 1.5f);
    const double secondsPerPixel = length / ((double) N * (double) (400.0f / (float) (N - 1)));

    const auto firstIdentity = w.identity.value;
    BandWaveformStrip strip;
    const auto draw = [&] (double start, float scale = 1.0f, int palette = 0, BandGains gains = { 1, 1, 1 },
                           juce::Rectangle<float> where = { 52, 10, 400, 80 }, double span = 10.0)
    { return onPanel (600, 100, scale, [&] (juce::Graphics& g) { strip.draw (g, w, where, palette, start, span, gains); }); };

    const auto first = draw (20.0);
    EXPECT_EQ (strip.builds, 1);
    // Three pixels on: the same picture, three pixels to the left, within the
    // ends; a move by a fraction of a pixel is shown to the nearest one.
    for (const double pixels : { 3.0, 3.2, 2.8 })
    {
        const auto moved = draw (20.0 + pixels * secondsPerPixel);
        EXPECT_EQ (strip.builds, 1) << pixels;
        EXPECT_EQ (largestDifference (first, moved, { 52 + 3, 0, 400 - 9, 100 }, 3), 0) << pixels;
    }
    draw (20.0 + 200 * secondsPerPixel);
    draw (20.0 - 300 * secondsPerPixel);
    EXPECT_EQ (strip.builds, 1) << "within the margin, both ways";

    struct Change
    {
        const char* what;
        std::function<void()> draw;
    };
    // Each change from the one before, all at one place past the margin.
    const double far = 20.0 + (BandWaveformStrip::marginPixels + 2) * secondsPerPixel;
    const BandGains half{ 1, 0.5f, 1 };
    const juce::Rectangle<float> lower (52, 12, 400, 80);
    const Change changes[] = {
        { "past the margin", [&] { draw (far); } },
        { "another pixel scale", [&] { draw (far, 2.0f); } },
        { "another palette", [&] { draw (far, 1.0f, 1); } },
        { "other gains", [&] { draw (far, 1.0f, 1, half); } },
        { "another area", [&] { draw (far, 1.0f, 1, half, lower); } },
        { "another span", [&] { draw (far, 1.0f, 1, half, lower, 16.0); } },
        { "a new waveform of the same length",
          [&]
          {
              if (w.identity.value == firstIdentity)
                  w = varied (3000, 12);
              draw (far, 1.0f, 1, half, lower, 16.0);
          } },
    };
    int builds = 1;
    for (const auto& change : changes)
    {
        change.draw();
        EXPECT_EQ (strip.builds, ++builds) << change.what;
        change.draw();
        EXPECT_EQ (strip.builds, builds) << change.what << ", again";
    }
}
