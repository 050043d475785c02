#include "libraryui/WaveformPainters.h"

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
    if (w.low.empty() || !(w.pointsPerSecond > 0.0) || !std::isfinite (w.pointsPerSecond))
        return 0.0;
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
    i1 = juce::jmin (i1, (juce::int64) band.size());
    float peak = 0.0f;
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
        if (!std::isfinite (p))
            return p > 0 ? std::numeric_limits<juce::int64>::max() / 2 : std::numeric_limits<juce::int64>::min() / 2;
        return (juce::int64) juce::jlimit (-4.0e18, 4.0e18, p); // truncates towards zero
    };
    auto i0 = toPoint (t0);
    if (i0 >= n)
        return std::nullopt;
    auto i1 = juce::jmax (toPoint (t1), i0 + 1);
    if (i1 <= 0)
        return std::nullopt;
    i0 = juce::jmax (i0, (juce::int64) 0);
    i1 = juce::jmin (i1, n);
    return Peaks{ peakOf (w.low, i0, i1), peakOf (w.mid, i0, i1), peakOf (w.high, i0, i1) };
}

// Grid lines closer than this many per pixel carry no information; the cap
// keeps a grid with a nearly flat stretch from drawing without end.
constexpr int maxGridLinesPerPixel = 4;

void drawGridLines (juce::Graphics& g, const tunelark::BeatGrid& grid, juce::Rectangle<float> area, double T, double L)
{
    const auto spb = grid.secondsPerBeatAt (T + L / 2.0);
    const auto pixelsPerBeat = (double) area.getWidth() * spb / L;
    if (!(pixelsPerBeat >= 3.0) || !std::isfinite (pixelsPerBeat))
        return;

    const auto first = std::floor (grid.beatAt (T));
    if (!std::isfinite (first) || std::abs (first) > 1.0e15)
        return;

    juce::RectangleList<float> bars, fours, beats;
    const auto limit = maxGridLinesPerPixel * (juce::int64) std::ceil (area.getWidth()) + 2;
    auto b = (juce::int64) first;
    for (juce::int64 drawn = 0; drawn < limit; ++drawn, ++b)
    {
        const auto tb = grid.timeAt ((double) b);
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

// One closed outline: along the top through every column, back along the bottom.
juce::Path mirroredOutline (const std::vector<float>& e, juce::Rectangle<float> area)
{
    const auto n = e.size();
    const auto cy = area.getCentreY();
    const auto hh = juce::jmax (area.getHeight() / 2.0f - 1.0f, 0.0f);
    const auto step = area.getWidth() / (float) (n - 1);
    juce::Path p;
    p.preallocateSpace ((int) (3 * 2 * n + 4));
    p.startNewSubPath (area.getX(), cy - e[0] * hh);
    for (size_t j = 1; j < n; ++j)
        p.lineTo (area.getX() + (float) j * step, cy - e[j] * hh);
    for (size_t j = n; j-- > 0;)
        p.lineTo (area.getX() + (float) j * step, cy + e[j] * hh);
    p.closeSubPath();
    return p;
}

// The reference levels last worked out, by waveform identity and point count,
// so the decks' two waveforms drawn in turn each keep theirs. Message thread only.
struct ReferenceLevel
{
    juce::uint64 identity = 0;
    size_t points = 0;
    float level = 1.0f;
    juce::uint64 used = 0;
};
std::array<ReferenceLevel, 8> referenceLevels;
juce::uint64 referenceUses = 0;
} // namespace

//==============================================================================
void drawWaveformWithGrid (juce::Graphics& g, const Waveform& waveform, juce::Rectangle<float> area, juce::Colour baseColour,
                           double windowStart, double windowLength, const std::optional<tunelark::BeatGrid>& grid, double playPosition,
                           bool showPlayPosition, BandGains gains, const std::optional<BandColours>& bandColours)
{
    const bool windowed = windowLength > 0.0;
    const auto duration = waveformDuration (waveform);
    const auto T = windowed ? windowStart : 0.0;
    const auto L = windowed ? windowLength : duration;
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (!(L > 0.0) || !std::isfinite (L) || !std::isfinite (T))
    {
        g.setColour (juce::Colour (0x14ffffff));
        g.fillRect (juce::Rectangle<float> (x, y + (h - 1.0f) / 2.0f, w, 1.0f));
        return;
    }

    if (grid && grid->bpm > 0.0)
        drawGridLines (g, *grid, area, T, L);

    const auto columns = (int) w;
    juce::RectangleList<float> lows, mids, highs;
    const float scale[] = { 0.95f, 0.70f, 0.45f };
    for (int c = 0; c < columns; ++c)
    {
        const auto peaks = peaksBetween (waveform, T + (double) c / columns * L, T + (double) (c + 1) / columns * L);
        if (!peaks)
            continue;
        const float levels[] = { peaks->low, peaks->mid, peaks->high };
        juce::RectangleList<float>* lists[] = { &lows, &mids, &highs };
        for (int band = 0; band < 3; ++band)
        {
            const auto height = unit (levels[band] * gains[(size_t) band]) * (h / 2.0f) * scale[band];
            if (height > 0.25f)
                lists[band]->addWithoutMerging ({ x + (float) c, y + h / 2.0f - height, 1.0f, 2.0f * height });
        }
    }

    g.setColour (bandColours ? (*bandColours)[0] : baseColour.withAlpha ((juce::uint8) 0xe6));
    g.fillRectList (lows);
    g.setColour (bandColours ? (*bandColours)[1] : juce::Colour (0x8cffffff));
    g.fillRectList (mids);
    g.setColour (bandColours ? (*bandColours)[2] : Theme::info.withAlpha ((juce::uint8) 0xcc));
    g.fillRectList (highs);

    if (showPlayPosition)
    {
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
        const auto at = loudest.begin() + (std::ptrdiff_t) std::floor ((double) (n - 1) * 0.97);
        std::nth_element (loudest.begin(), at, loudest.end());
        level = *at;
    }
    auto& slot = *std::min_element (referenceLevels.begin(), referenceLevels.end(),
                                    [] (const ReferenceLevel& a, const ReferenceLevel& b) { return a.used < b.used; });
    slot = { waveform.identity.value, n, std::isfinite (level) ? juce::jmax (level, 0.02f) : 0.02f, ++referenceUses };
    return slot.level;
}

void drawBandWaveform (juce::Graphics& g, const Waveform& waveform, juce::Rectangle<float> area, int palette, double windowStart,
                       double windowLength, BandGains gains)
{
    if (!(windowLength > 0.0) || !std::isfinite (windowLength) || !std::isfinite (windowStart) || waveform.low.empty())
        return;

    const auto ref = bandWaveformReferenceLevel (waveform);
    const auto N = juce::jmax (2, (int) (area.getWidth() / 1.5f));
    const auto [gl, gm, gh] = gains;

    std::vector<float> full ((size_t) N), upper ((size_t) N), top ((size_t) N);
    const auto shape = [ref] (float v) { return std::pow (unit (v / ref), 0.55f); };
    for (int i = 0; i < N; ++i)
    {
        const auto peaks =
            peaksBetween (waveform, windowStart + (double) i / N * windowLength, windowStart + (double) (i + 1) / N * windowLength);
        if (!peaks)
            continue;
        full[(size_t) i] = shape (juce::jmax (gl * peaks->low, gm * peaks->mid, gh * peaks->high));
        upper[(size_t) i] = 0.72f * shape (juce::jmax (gm * peaks->mid, gh * peaks->high));
        top[(size_t) i] = 0.42f * shape (gh * peaks->high);
    }

    const bool warm = palette == 0;
    const auto envelope = mirroredOutline (full, area);

    g.setColour (juce::Colour (warm ? 0x2eff7a2eu : 0x2e2fe08au));
    g.strokePath (envelope, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const juce::Colour edge (warm ? 0xffe8402au : 0xff1fbf6au), middle (warm ? 0xffff7a2eu : 0xff2fe08au);
    juce::ColourGradient body (edge, 0.0f, area.getY(), edge, 0.0f, area.getBottom(), false);
    body.addColour (0.5, middle);
    g.setGradientFill (body);
    g.fillPath (envelope);

    g.setColour (juce::Colour (warm ? 0xd9ffc04au : 0xd94ff0d0u));
    g.fillPath (mirroredOutline (upper, area));
    g.setColour (juce::Colour (0x8cffffff));
    g.fillPath (mirroredOutline (top, area));
}

//==============================================================================
juce::String formatTime (double seconds)
{
    // Not above 0 (NaN too) is 0:00; the bound keeps the conversion defined.
    const auto whole = seconds > 0.0 ? (juce::int64) juce::jmin (seconds, 1.0e15) : (juce::int64) 0;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::ScaledImage makeTrackDragImage (const tunelark::Track& track)
{
    double scale = 1.0;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = display->scale;
    return makeTrackDragImage (track, scale);
}

juce::ScaledImage makeTrackDragImage (const tunelark::Track& track, double scale)
{
    const auto k = std::isfinite (scale) ? juce::jmax (1.0, scale) : 1.0;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (240.0 * k), juce::roundToInt (40.0 * k), true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) k));

        g.setColour (Theme::control.withAlpha ((juce::uint8) 0xf2));
        g.fillRoundedRectangle ({ 1.0f, 1.0f, 238.0f, 38.0f }, 8.0f);
        g.setColour (juce::Colour (0x40ffffff));
        g.drawRoundedRectangle ({ 1.5f, 1.5f, 237.0f, 37.0f }, 8.0f, 1.0f);

        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (13.0f, 2));
        g.drawText (track.title, juce::Rectangle<float> (13.0f, 5.0f, 214.0f, 17.0f), juce::Justification::bottomLeft, true);

        juce::String second = track.artist;
        if (second.isEmpty())
            second = (track.bpm && std::isfinite (*track.bpm)) ? juce::String (*track.bpm, 1)
                                                               : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
        g.setColour (Theme::textSoft);
        g.setFont (Theme::font (11.0f, 0));
        g.drawText (second, juce::Rectangle<float> (13.0f, 22.0f, 214.0f, 13.0f), juce::Justification::topLeft, true);
    }
    return juce::ScaledImage (image, k);
}
