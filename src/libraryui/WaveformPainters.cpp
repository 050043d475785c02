/*
 * Turns a track's low, mid and high level points into pictures: bars over beat-grid lines, a
 * layered envelope, and a scrolling form of that envelope kept as an image; it also formats times
 * and paints the drag card. Both bars and envelopes get their levels from peaksBetween, which maps
 * seconds to point indices. The envelopes are scaled by bandWaveformReferenceLevel, whose small
 * table is shared, unlocked state. drawBandWaveform and BandWaveformStrip go through the same
 * bandLevels and drawBandLayers with the same point spacing, so a change to N or step in one must
 * be made in the other. The strip's draw calls build when its picture can't serve, then reads the
 * levels build stored.
 */
#include "libraryui/WaveformPainters.h"

#include "ui/DrawingHelpers.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
using tunelark::Waveform;

// The track's length as its waveform sees it.
double waveformDuration (const Waveform& w)
{
    // The rate test is negated so that a NaN rate gives 0 as well.
    if (w.low.empty() || !(w.pointsPerSecond > 0.0) || !std::isfinite (w.pointsPerSecond))
        return 0.0;
    // The low band alone sets the length: 3000 points at 150 a second make 20 seconds.
    return (double) w.low.size() / w.pointsPerSecond;
}

// Clamps to 0..1; NaN counts as 0.
float unit (float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// The largest level of one band over points [i0, i1), never below 0; a band
// shorter than the others reads as silent where it has no points.
float peakOf (const std::vector<float>& band, juce::int64 i0, juce::int64 i1)
{
    // i0 is used as an index without a check, so it must not be negative; peaksBetween clamps it
    // first.
    i1 = juce::jmin (i1, (juce::int64) band.size());
    float peak = 0.0f;
    // jmax keeps its first argument when the comparison fails, so a NaN level is passed over.
    for (auto i = i0; i < i1; ++i)
        peak = juce::jmax (peak, band[(size_t) i]);
    return peak;
}

struct Peaks
{
    float low = 0, mid = 0, high = 0;
};

// The band peaks over the points that a stretch [t0, t1) of seconds covers,
// or nothing when it lies past the end or wholly before the start.
std::optional<Peaks> peaksBetween (const Waveform& w, double t0, double t1)
{
    const auto n = (juce::int64) w.low.size();
    const auto toPoint = [&] (double t)
    {
        const auto p = t * w.pointsPerSecond;
        // Halved so that adding 1 to the start below can't overflow. NaN takes the negative side,
        // as if it lay far before the track.
        if (!std::isfinite (p))
            return p > 0 ? std::numeric_limits<juce::int64>::max() / 2 : std::numeric_limits<juce::int64>::min() / 2;
        // Both limits lie inside the 64-bit range, which keeps the conversion defined for huge
        // times.
        return (juce::int64) juce::jlimit (-4.0e18, 4.0e18, p); // truncates towards zero
    };
    auto i0 = toPoint (t0);
    if (i0 >= n)
        return std::nullopt;
    // Covers at least one point, so a column narrower than a point still shows it: at 100 points a
    // second, 0.123 to 0.126 s gives 12 and 12, widened to [12, 13).
    auto i1 = juce::jmax (toPoint (t1), i0 + 1);
    if (i1 <= 0)
        return std::nullopt;
    // Clamped after i1 has been derived from the raw i0. With i0 raised to 0 first, a stretch from
    // point -5 to -3 would become [0, 1) and show the track's first point.
    i0 = juce::jmax (i0, (juce::int64) 0);
    i1 = juce::jmin (i1, n);
    return Peaks{ peakOf (w.low, i0, i1), peakOf (w.mid, i0, i1), peakOf (w.high, i0, i1) };
}

// Fills a band's one-pixel-wide columns. On whole pixels no two columns share
// a pixel, so a few dozen at a time paint the same pixels as all at once; the
// renderer's edge table for a long list, a row of edges per line of pixels,
// costs far more to build and sort than the columns take to fill. A part of
// one column would take another path through the renderer, so there is none.
void fillColumns (juce::Graphics& g, const juce::RectangleList<float>& columns, bool pixelAligned)
{
    constexpr int part = 24;
    const int n = columns.getNumRectangles();
    // Off whole pixels, neighbouring columns share a pixel; split between two fills, a translucent
    // colour would be blended there twice and leave a seam.
    if (!pixelAligned || n <= part + 1)
    {
        g.fillRectList (columns);
        return;
    }
    juce::RectangleList<float> some;
    some.ensureStorageAllocated (part + 1);
    for (int i = 0; i < n;)
    {
        // A single leftover column joins the part before it: 49 columns go as 24 and 25, while 50
        // go as 24, 24 and 2.
        const int end = n - (i + part) == 1 ? n : juce::jmin (i + part, n);
        some.clear();
        for (; i < end; ++i)
            some.addWithoutMerging (columns.getRectangle (i));
        g.fillRectList (some);
    }
}

// Grid lines closer than this many per pixel carry no information; the cap
// keeps a grid with a nearly flat stretch from drawing without end.
constexpr int maxGridLinesPerPixel = 4;

// Walks whole beats up from the floor of the beat at T until the window ends, sorting the lines
// into three lists so that each brightness takes one fill. L must be positive and finite, which
// drawWaveformWithGrid checks before the call.
void drawGridLines (juce::Graphics& g, const tunelark::BeatGrid& grid, juce::Rectangle<float> area, double T, double L)
{
    // The beat length at the window's middle decides for the whole window: 0.5 s a beat in a 10 s
    // window 600 px wide is 30 px, well over the least of 3.
    const auto spb = grid.secondsPerBeatAt (T + L / 2.0);
    const auto pixelsPerBeat = (double) area.getWidth() * spb / L;
    if (!(pixelsPerBeat >= 3.0) || !std::isfinite (pixelsPerBeat))
        return;

    const auto first = std::floor (grid.beatAt (T));
    // Within this bound the cast is defined and beat numbers still convert back to double exactly.
    if (!std::isfinite (first) || std::abs (first) > 1.0e15)
        return;

    juce::RectangleList<float> bars, fours, beats;
    // A 600 px area allows 2402 lines.
    const auto limit = maxGridLinesPerPixel * (juce::int64) std::ceil (area.getWidth()) + 2;
    auto b = (juce::int64) first;
    for (juce::int64 drawn = 0; drawn < limit; ++drawn, ++b)
    {
        const auto tb = grid.timeAt ((double) b);
        // Negated so that a NaN time ends the loop too.
        if (!(tb < T + L))
            break;
        const auto x = area.getX() + (float) ((double) area.getWidth() * (tb - T) / L);
        // Masks follow two's complement, so beat -16 is drawn like beat 0.
        if ((b & 15) == 0)
            bars.addWithoutMerging ({ x, area.getY(), 1.5f, area.getHeight() });
        else if ((b & 3) == 0)
            fours.addWithoutMerging ({ x, area.getY(), 1.5f, area.getHeight() });
        else
            beats.addWithoutMerging ({ x, area.getY(), 1.0f, area.getHeight() });
    }
    g.setColour (juce::Colour (0x1affffff));
    g.fillRectList (beats);
    g.setColour (juce::Colour (0x47ffffff));
    g.fillRectList (fours);
    g.setColour (juce::Colour (0x66ffffff));
    g.fillRectList (bars);
}

// One closed outline through points (xs[j], e[j]): along the top, back along the bottom.
juce::Path mirroredOutline (const float* e, const float* xs, size_t n, juce::Rectangle<float> area)
{
    const auto cy = area.getCentreY();
    // Full level stays one unit inside the area. The lower bound of 0 matters for an area under 2
    // high, where a negative half height would turn the outline upside down.
    const auto hh = juce::jmax (area.getHeight() / 2.0f - 1.0f, 0.0f);
    juce::Path p;
    // A path stores a marker and two coordinates for each line, here for n points out and n back,
    // plus a little for the close.
    p.preallocateSpace ((int) (3 * 2 * n + 4));
    p.startNewSubPath (xs[0], cy - e[0] * hh);
    for (size_t j = 1; j < n; ++j)
        p.lineTo (xs[j], cy - e[j] * hh);
    // The test compares before it decrements, so index 0 is still visited and the unsigned index
    // never wraps inside the body.
    for (size_t j = n; j-- > 0;)
        p.lineTo (xs[j], cy + e[j] * hh);
    p.closeSubPath();
    return p;
}

// The band envelope's three layers at points [first, first + count) of a
// window cut into N points.
struct BandLevels
{
    // Heights from 0 to 1. Each list takes the maximum over fewer bands than the one before and a
    // smaller factor, so each layer lies inside the previous one.
    std::vector<float> full, upper, top;
};

// Cuts the window into N equal stretches and shapes the peak of each, from stretch first on. first
// may be negative and count may exceed N, which is how the strip gets points beyond both ends. ref
// must be above 0, as bandWaveformReferenceLevel ensures.
BandLevels bandLevels (const Waveform& waveform, float ref, int N, int first, int count, double windowStart, double windowLength,
                       BandGains gains)
{
    const auto [gl, gm, gh] = gains;
    BandLevels out;
    // Stretches outside the track keep this 0, so the envelope runs flat there.
    out.full.assign ((size_t) count, 0.0f);
    out.upper.assign ((size_t) count, 0.0f);
    out.top.assign ((size_t) count, 0.0f);
    // The exponent below 1 lifts quiet passages: a level at a quarter of ref gives about 0.47
    // rather than 0.25. Levels at or above ref all give 1.
    const auto shape = [ref] (float v) { return std::pow (unit (v / ref), 0.55f); };
    for (int k = 0; k < count; ++k)
    {
        // The bounds come from i and not from a running sum, so one stretch ends exactly where the
        // next begins, and the strip gets the same values for a point as a direct draw does.
        const int i = first + k;
        const auto peaks =
            peaksBetween (waveform, windowStart + (double) i / N * windowLength, windowStart + (double) (i + 1) / N * windowLength);
        if (!peaks)
            continue;
        // With ref 0.5, gains of 1 and peaks of 0.5, 0.25 and 0.125, the three heights are 1,
        // about 0.49 and about 0.20.
        out.full[(size_t) k] = shape (juce::jmax (gl * peaks->low, gm * peaks->mid, gh * peaks->high));
        out.upper[(size_t) k] = 0.72f * shape (juce::jmax (gm * peaks->mid, gh * peaks->high));
        out.top[(size_t) k] = 0.42f * shape (gh * peaks->high);
    }
    return out;
}

// The glow, the body and the two inner layers through points xs.
void drawBandLayers (juce::Graphics& g, const float* full, const float* upper, const float* top, const float* xs, size_t n,
                     juce::Rectangle<float> area, int palette)
{
    // mirroredOutline reads index 0 without a check, and fewer than two points enclose no surface.
    if (n < 2)
        return;
    const bool warm = palette == 0;
    const auto envelope = mirroredOutline (full, xs, n, area);

    g.setColour (juce::Colour (warm ? 0x2eff7a2eu : 0x2e2fe08au));
    // The stroke is centred on the outline, and the opaque body filled next covers its inner half,
    // so about 2.5 units of glow remain outside.
    g.strokePath (envelope, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const juce::Colour edge (warm ? 0xffe8402au : 0xff1fbf6au), middle (warm ? 0xffff7a2eu : 0xff2fe08au);
    // The gradient spans the area and not the envelope, so quiet passages show mainly the middle
    // colour and loud ones reach the edge colour.
    juce::ColourGradient body (edge, 0.0f, area.getY(), edge, 0.0f, area.getBottom(), false);
    body.addColour (0.5, middle);
    g.setGradientFill (body);
    g.fillPath (envelope);

    g.setColour (juce::Colour (warm ? 0xd9ffc04au : 0xd94ff0d0u));
    g.fillPath (mirroredOutline (upper, xs, n, area));
    g.setColour (juce::Colour (0x8cffffff));
    g.fillPath (mirroredOutline (top, xs, n, area));
}

// The reference levels last worked out, by waveform identity and point count,
// so the decks' two waveforms drawn in turn each keep theirs. Message thread only.
struct ReferenceLevel
{
    juce::uint64 identity = 0;
    size_t points = 0;
    float level = 1.0f;
    // The value of referenceUses when the entry was last asked for. The smallest is replaced
    // first; unfilled entries hold 0, so they go before filled ones.
    juce::uint64 used = 0;
};
std::array<ReferenceLevel, 8> referenceLevels;
juce::uint64 referenceUses = 0;
} // namespace

//==============================================================================
void drawWaveformWithGrid (juce::Graphics& g, const Waveform& waveform, juce::Rectangle<float> area, juce::Colour baseColour,
                           double windowStart, double windowLength, const std::optional<tunelark::BeatGrid>& grid, double playPosition,
                           bool showPlayPosition, BandGains gains, const std::optional<BandColours>& bandColours, WaveformBars* kept)
{
    // NaN fails this test as well and so selects the whole track.
    const bool windowed = windowLength > 0.0;
    const auto duration = waveformDuration (waveform);
    const auto T = windowed ? windowStart : 0.0;
    const auto L = windowed ? windowLength : duration;
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // A whole-track view of an empty waveform ends here, its length being 0, and shows a thin
    // centre line. A valid window over an empty waveform goes on and shows its grid without bars.
    if (!(L > 0.0) || !std::isfinite (L) || !std::isfinite (T))
    {
        g.setColour (juce::Colour (0x14ffffff));
        g.fillRect (juce::Rectangle<float> (x, y + (h - 1.0f) / 2.0f, w, 1.0f));
        return;
    }

    // Painted first, so the bars lie over the lines.
    if (grid && grid->bpm > 0.0)
        drawGridLines (g, *grid, area, T, L);

    WaveformBars fresh;
    // Without a caller's store, the local one starts with made false and the bars are worked out
    // at each call.
    auto& bars = kept != nullptr ? *kept : fresh;
    // Start and length are compared exactly, so any move of the window makes new bars. Colours are
    // left out because the store holds geometry alone; a recolour needs no new peaks.
    if (!bars.made || bars.identity != waveform.identity.value || bars.points != waveform.low.size() ||
        bars.pointsPerSecond != waveform.pointsPerSecond || bars.start != T || bars.length != L || bars.area != area || bars.gains != gains)
    {
        bars.lows.clear();
        bars.mids.clear();
        bars.highs.clear();
        // A fraction of a pixel is dropped. Below one pixel there are no columns, so the divisions
        // in the loop aren't reached.
        const auto columns = (int) w;
        // The bands share a centre line and are painted low to high; the falling factors keep a
        // later band from hiding an earlier one at equal level.
        const float scale[] = { 0.95f, 0.70f, 0.45f };
        for (int c = 0; c < columns; ++c)
        {
            const auto peaks = peaksBetween (waveform, T + (double) c / columns * L, T + (double) (c + 1) / columns * L);
            if (!peaks)
                continue;
            const float levels[] = { peaks->low, peaks->mid, peaks->high };
            juce::RectangleList<float>* lists[] = { &bars.lows, &bars.mids, &bars.highs };
            for (int band = 0; band < 3; ++band)
            {
                // This is the reach to one side of the centre: with h = 40, gain 1 and level 0.5,
                // the low bar goes 9.5 up and 9.5 down.
                const auto height = unit (levels[band] * gains[(size_t) band]) * (h / 2.0f) * scale[band];
                if (height > 0.25f)
                    lists[band]->addWithoutMerging ({ x + (float) c, y + h / 2.0f - height, 1.0f, 2.0f * height });
            }
        }
        // T and L are stored rather than the raw arguments, so a whole-track view is recognised by
        // its duration.
        bars.identity = waveform.identity.value;
        bars.points = waveform.low.size();
        bars.pointsPerSecond = waveform.pointsPerSecond;
        bars.start = T;
        bars.length = L;
        bars.area = area;
        bars.gains = gains;
        bars.made = true;
    }
    const auto& lows = bars.lows;
    const auto& mids = bars.mids;
    const auto& highs = bars.highs;

    const bool pixelAligned = x == std::floor (x);
    // baseColour affects just the low band, and just when no bandColours are given.
    g.setColour (bandColours ? (*bandColours)[0] : baseColour.withAlpha ((juce::uint8) 0xe6));
    fillColumns (g, lows, pixelAligned);
    g.setColour (bandColours ? (*bandColours)[1] : juce::Colour (0x8cffffff));
    fillColumns (g, mids, pixelAligned);
    g.setColour (bandColours ? (*bandColours)[2] : Theme::info.withAlpha ((juce::uint8) 0xcc));
    fillColumns (g, highs, pixelAligned);

    if (showPlayPosition)
    {
        // A window keeps the line at its centre and doesn't read playPosition; the caller moves
        // windowStart instead. In the whole track, 30 s of 120 s in 400 px lands at 100. The
        // duration isn't 0 here, since that case has returned above.
        const auto p = windowed ? w / 2.0 : (double) w * playPosition / duration;
        if (std::isfinite (p))
        {
            g.setColour (Theme::error);
            g.fillRect (juce::Rectangle<float> (x + (float) p - 1.0f, y, 2.0f, h));
        }
    }
}

//==============================================================================
float bandWaveformReferenceLevel (const Waveform& waveform)
{
    const auto n = waveform.low.size();
    for (auto& known : referenceLevels)
        if (known.identity == waveform.identity.value && known.points == n)
        {
            // A hit renews the stamp, which keeps waveforms in current use from being replaced.
            known.used = ++referenceUses;
            return known.level;
        }

    float level = 0.0f;
    if (n > 0)
    {
        std::vector<float> loudest (n);
        const auto band = [] (const std::vector<float>& v, size_t i) { return i < v.size() ? v[i] : 0.0f; };
        for (size_t i = 0; i < n; ++i)
            loudest[i] = juce::jmax (band (waveform.low, i), band (waveform.mid, i), band (waveform.high, i));
        // For 1000 points this is index 969, which leaves 30 points at or above the level. A few
        // short peaks therefore don't shrink the rest of the envelope.
        const auto at = loudest.begin() + (std::ptrdiff_t) std::floor ((double) (n - 1) * 0.97);
        // Puts just this one element in its sorted place, which is cheaper than a full sort. The
        // list is a local copy, so its lost order doesn't matter.
        std::nth_element (loudest.begin(), at, loudest.end());
        level = *at;
    }
    auto& slot = *std::min_element (referenceLevels.begin(), referenceLevels.end(),
                                    [] (const ReferenceLevel& a, const ReferenceLevel& b) { return a.used < b.used; });
    // The floor keeps the division in bandLevels away from 0 and stops a nearly silent track from
    // being blown up to full height.
    slot = { waveform.identity.value, n, std::isfinite (level) ? juce::jmax (level, 0.02f) : 0.02f, ++referenceUses };
    return slot.level;
}

void drawBandWaveform (juce::Graphics& g, const Waveform& waveform, juce::Rectangle<float> area, int palette, double windowStart,
                       double windowLength, BandGains gains)
{
    // Unlike in drawWaveformWithGrid, a length of 0 draws nothing here instead of the whole track.
    if (!(windowLength > 0.0) || !std::isfinite (windowLength) || !std::isfinite (windowStart) || waveform.low.empty())
        return;

    const auto ref = bandWaveformReferenceLevel (waveform);
    // One point for every 1.5 units; the least of 2 keeps N - 1 below from being 0.
    const auto N = juce::jmax (2, (int) (area.getWidth() / 1.5f));
    const auto levels = bandLevels (waveform, ref, N, 0, N, windowStart, windowLength, gains);
    // N points have N - 1 gaps, so the first and last fall on the area's edges: 300 px gives 200
    // points about 1.508 apart.
    const auto step = area.getWidth() / (float) (N - 1);
    std::vector<float> xs ((size_t) N);
    for (size_t j = 0; j < xs.size(); ++j)
        xs[j] = area.getX() + (float) j * step;
    drawBandLayers (g, levels.full.data(), levels.upper.data(), levels.top.data(), xs.data(), xs.size(), area, palette);
}

//==============================================================================
bool BandWaveformStrip::Key::operator== (const Key& o) const
{
    // The window's start is left out on purpose of the scheme: a move alone shifts the picture,
    // and draw checks it against the margin.
    return identity == o.identity && points == o.points && palette == o.palette && windowLength == o.windowLength && gains == o.gains &&
           area == o.area && scale == o.scale;
}

namespace
{
// Columns at each end of the area drawn afresh at every call: the envelope's
// closing edge and its glow (half the 5 px stroke) lie within them.
constexpr int endColumns = 3;
// How far past those columns an end's own outline runs before it closes.
constexpr float endReach = 12.0f;
} // namespace

// Samples the window with extra points on each side and paints them into an image at the context's
// pixel scale. It sets N, extra, the levels, the origin and builtStart together; draw combines
// them, so none may be changed alone. Entry k of the level lists belongs to window point k -
// extra.
void BandWaveformStrip::build (const Waveform& waveform, juce::Rectangle<float> area, int palette, double windowStart, double windowLength,
                               BandGains gains, float scale)
{
    const auto ref = bandWaveformReferenceLevel (waveform);
    N = juce::jmax (2, (int) (area.getWidth() / 1.5f));
    const auto step = area.getWidth() / (float) (N - 1);
    // Past the picture's edges on both sides, so its outline closes out of sight.
    extra = (int) std::ceil ((float) (marginPixels + 2 * endColumns + endReach + 8) / step) + 1;
    // For a 300 px area, N is 200 and extra is 443, so 1086 points are read, starting at point
    // -443.
    auto levels = bandLevels (waveform, ref, N, -extra, N + 2 * extra, windowStart, windowLength, gains);
    full = std::move (levels.full);
    upper = std::move (levels.upper);
    top = std::move (levels.top);

    pictureArea = juce::Rectangle<int>::leftTopRightBottom (
        (int) std::floor (area.getX()) - marginPixels - 4, (int) std::floor (area.getY()) - 4,
        (int) std::ceil (area.getRight()) + marginPixels + 4, (int) std::ceil (area.getBottom()) + 4);
    // The corner is put on a whole pixel even at a scale such as 1.25, so the picture can later be
    // laid down pixel for pixel. The 2 spare pixels in each size make up for the rounding.
    pictureOrigin = { (int) std::floor ((float) pictureArea.getX() * scale), (int) std::floor ((float) pictureArea.getY() * scale) };
    picture = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) pictureArea.getWidth() * scale) + 2,
                           (int) std::ceil ((float) pictureArea.getHeight() * scale) + 2, true);
    {
        juce::Graphics ig (picture);
        ig.addTransform (juce::AffineTransform::scale (scale).translated ((float) -pictureOrigin.x, (float) -pictureOrigin.y));
        std::vector<float> xs (full.size());
        // k is made signed before the subtraction, because the first extra points lie left of the
        // area.
        for (size_t k = 0; k < xs.size(); ++k)
            xs[k] = area.getX() + (float) ((int) k - extra) * step;
        drawBandLayers (ig, full.data(), upper.data(), top.data(), xs.data(), xs.size(), area, palette);
    }
    builtStart = windowStart;
    key = { waveform.identity.value, waveform.low.size(), palette, windowLength, gains, area, scale };
    ++builds;
}

void BandWaveformStrip::draw (juce::Graphics& g, const Waveform& waveform, juce::Rectangle<float> area, int palette, double windowStart,
                              double windowLength, BandGains gains)
{
    if (!(windowLength > 0.0) || !std::isfinite (windowLength) || !std::isfinite (windowStart) || waveform.low.empty())
        return;
    // Under 12 units wide there is no room for a middle between the two ends, so the envelope is
    // drawn directly. The negated test catches a NaN width too.
    if (!(area.getWidth() >= 4.0f * (float) endColumns) || area.getHeight() <= 0.0f)
    {
        drawBandWaveform (g, waveform, area, palette, windowStart, windowLength, gains);
        return;
    }

    const auto scale = tunelark::drawing::pixelScale (g);
    const Key wanted{ waveform.identity.value, waveform.low.size(), palette, windowLength, gains, area, scale };
    const auto shiftOf = [&]
    {
        // The picture's points lie at the window's points, each a step apart for
        // windowLength / N seconds; a move is shown to the nearest whole pixel.
        const auto step = (double) (area.getWidth() / (float) (N - 1));
        // With a 10 s window, 300 px and scale 2, a move of 0.1 s gives about 6.03, rounded to 6
        // pixels or 3 logical units.
        const auto px = (windowStart - builtStart) / windowLength * (double) N * step * (double) scale;
        return std::isfinite (px) ? std::round (px) : 1.0e9;
    };
    // shiftOf needs the N of a finished picture, so validity and key are tested first. The large
    // value lies far past the margin and forces a build.
    auto pixels = picture.isValid() && key == wanted ? shiftOf() : 1.0e9;
    if (std::abs (pixels) > (double) marginPixels * (double) scale)
    {
        build (waveform, area, palette, windowStart, windowLength, gains, scale);
        pixels = 0.0;
    }
    const auto shift = (float) (pixels / (double) scale); // logical units, whole pixels

    // The middle: the picture, moved by whole pixels.
    const int left = (int) std::ceil (area.getX()), right = (int) std::floor (area.getRight());
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (
            juce::Rectangle<int>::leftTopRightBottom (left + endColumns, pictureArea.getY(), right - endColumns, pictureArea.getBottom()));
        // The picture meets the context's pixels one to one, so no smoothing is needed and none
        // may blur it.
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f); // not the colour last set
        // Dividing by scale undoes the context's own scaling. The shift is subtracted because the
        // sound moves left as the window moves forward.
        tunelark::drawing::drawImage (g, picture,
                                      juce::AffineTransform::translation ((float) pictureOrigin.x, (float) pictureOrigin.y)
                                          .scaled (1.0f / scale)
                                          .translated (-shift, 0.0f));
    }

    // The ends: the envelope closing at the area's edges, through the same
    // points at the same shift.
    const auto step = area.getWidth() / (float) (N - 1);
    const auto xOf = [&] (int j) { return area.getX() + (float) j * step - shift; };
    // Rebuilds one end from the stored levels: a point interpolated on the area's edge plus the
    // nearby points towards the middle, painted into a small image and clipped to the end's
    // columns.
    const auto drawEnd = [&] (double at, bool leftEnd, juce::Rectangle<int> clip)
    {
        // The envelope's value at fractional point index `at`, and the points
        // beside it towards the middle, up to endReach away.
        const auto value = [&] (const std::vector<float>& e)
        {
            // floor and not a cast, because at is negative when the window has moved back: -2.25
            // gives a = -3 and t = 0.75. extra exceeds the largest shift, so both entries read
            // exist.
            const auto a = (int) std::floor (at);
            const auto t = (float) (at - a);
            const auto ea = e[(size_t) (a + extra)];
            return t == 0.0f ? ea : ea + t * (e[(size_t) (a + 1 + extra)] - ea);
        };
        // Worked out like the last x in drawBandWaveform, so that rounding can't set the two
        // apart.
        const float edgeX = leftEnd ? area.getX() : area.getX() + (float) (N - 1) * step;
        std::vector<int> js;
        if (leftEnd)
        {
            // Starts strictly right of the edge, since a point exactly on it is already added as
            // the interpolated one.
            for (int j = (int) std::floor (at) + 1; xOf (j) <= edgeX + endReach + step; ++j)
                js.push_back (j);
        }
        else
        {
            const auto last = (int) std::ceil (at) - 1;
            int j = last;
            // Steps back until one point is out of reach; the loop below then starts one further
            // on, so the points run left to right as the outline needs.
            while (xOf (j) >= edgeX - endReach - step)
                --j;
            for (++j; j <= last; ++j)
                js.push_back (j);
        }
        std::vector<float> xs, f, u, tp;
        const auto add = [&] (float x, float a, float b, float c)
        {
            xs.push_back (x);
            f.push_back (a);
            u.push_back (b);
            tp.push_back (c);
        };
        if (leftEnd)
            add (edgeX, value (full), value (upper), value (top));
        for (const auto j : js)
        {
            const auto k = (size_t) (j + extra);
            add (xOf (j), full[k], upper[k], top[k]);
        }
        if (!leftEnd)
            add (edgeX, value (full), value (upper), value (top));
        // Drawn whole into a picture of its own, then cut to its columns: a
        // path cut by a clip is drawn a little differently at the cut.
        const auto [lowX, highX] = std::minmax_element (xs.begin(), xs.end());
        const auto piece = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (*lowX) - 4, pictureArea.getY(),
                                                                     (int) std::ceil (*highX) + 4, pictureArea.getBottom());
        const juce::Point<int> origin ((int) std::floor ((float) piece.getX() * scale), (int) std::floor ((float) piece.getY() * scale));
        juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) piece.getWidth() * scale) + 2,
                           (int) std::ceil ((float) piece.getHeight() * scale) + 2, true);
        {
            juce::Graphics ig (image);
            ig.addTransform (juce::AffineTransform::scale (scale).translated ((float) -origin.x, (float) -origin.y));
            // The full area is passed, not the piece, so that heights and gradient match the
            // middle.
            drawBandLayers (ig, f.data(), u.data(), tp.data(), xs.data(), xs.size(), area, palette);
        }
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (clip);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f); // not the colour last set
        // No shift here, unlike for the picture: the x values from xOf already contain it.
        g.drawImageTransformed (image, juce::AffineTransform::translation ((float) origin.x, (float) origin.y).scaled (1.0f / scale));
    };
    // The shift counted in points: 3 units at a step of 1.508 put the left edge at about point
    // 1.99.
    const auto at = (double) shift / (double) step;
    // The 8 units outside the area leave room for the glow; the inner bound meets the middle's
    // clip exactly.
    drawEnd (at, true, juce::Rectangle<int>::leftTopRightBottom (left - 8, pictureArea.getY(), left + endColumns, pictureArea.getBottom()));
    drawEnd (at + (N - 1), false,
             juce::Rectangle<int>::leftTopRightBottom (right - endColumns, pictureArea.getY(), right + 8, pictureArea.getBottom()));
}

//==============================================================================
juce::String formatTime (double seconds)
{
    // Not above 0 (NaN too) is 0:00; the bound keeps the conversion defined.
    const auto whole = seconds > 0.0 ? (juce::int64) juce::jmin (seconds, 1.0e15) : (juce::int64) 0;
    // Fractions are cut off and minutes run on past an hour: 59.9 gives 0:59 and 3725 gives 62:05.
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::ScaledImage makeTrackDragImage (const tunelark::Track& track)
{
    double scale = 1.0;
    // Without a primary display the scale stays 1.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = display->scale;
    return makeTrackDragImage (track, scale);
}

juce::ScaledImage makeTrackDragImage (const tunelark::Track& track, double scale)
{
    // Infinity would pass through jmax and make the image size meaningless, so it is tested apart.
    const auto k = std::isfinite (scale) ? juce::jmax (1.0, scale) : 1.0;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (240.0 * k), juce::roundToInt (40.0 * k), true);
    {
        juce::Graphics g (image);
        // From here on the layout is in a 240 by 40 space, whatever the pixel size.
        g.addTransform (juce::AffineTransform::scale ((float) k));

        g.setColour (Theme::control.withAlpha ((juce::uint8) 0xf2));
        g.fillRoundedRectangle ({ 1.0f, 1.0f, 238.0f, 38.0f }, 8.0f);
        g.setColour (juce::Colour (0x40ffffff));
        g.drawRoundedRectangle ({ 1.5f, 1.5f, 237.0f, 37.0f }, 8.0f, 1.0f);

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (13.0f, 2));
        tunelark::drawText (g, track.title, juce::Rectangle<float> (13.0f, 5.0f, 214.0f, 17.0f), juce::Justification::bottomLeft, true);

        juce::String second = track.artist;
        // Without an artist the line shows the tempo to one decimal, such as 124.0, or a
        // placeholder sign when there is no finite tempo.
        if (second.isEmpty())
            second = (track.bpm && std::isfinite (*track.bpm)) ? juce::String (*track.bpm, 1)
                                                               : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
        g.setColour (Theme::textSoft);
        g.setFont (Theme::font (11.0f, 0));
        g.drawText (second, juce::Rectangle<float> (13.0f, 22.0f, 214.0f, 13.0f), juce::Justification::topLeft, true);
    }
    // k goes along with the image so that it is shown at 240 by 40 units and not at its pixel
    // size.
    return juce::ScaledImage (image, k);
}
