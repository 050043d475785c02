#pragma once

#include "library/BeatGrid.h"
#include "library/Track.h"
#include "library/Waveform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

// The painters every screen that shows a track's audio shares. They draw only
// into the context they are given and run on the message thread.

// Multipliers of the low, mid and high bands; { 1, 1, 1 } leaves them as they are.
using BandGains = std::array<float, 3>;
// Colours of the low, mid and high bars.
using BandColours = std::array<juce::Colour, 3>;

// The bars drawWaveformWithGrid works out from a waveform's points, kept by a
// caller that draws the same waveform in the same box again (a list's rows as
// it scrolls); they are worked out afresh when any of that changes.
struct WaveformBars
{
    juce::uint64 identity = 0;
    size_t points = 0;
    double pointsPerSecond = 0, start = 0, length = 0;
    juce::Rectangle<float> area;
    BandGains gains{};
    bool made = false;
    juce::RectangleList<float> lows, mids, highs;
};

// Three-band bars of a whole track (windowLength 0 or less) or of the window
// [windowStart, windowStart + windowLength), over the beat-grid lines, with the
// play position as a red line: in the middle of a window, or at its place in
// the whole track.
void drawWaveformWithGrid (juce::Graphics& g, const tunelark::Waveform& waveform, juce::Rectangle<float> area, juce::Colour baseColour,
                           double windowStart, double windowLength, const std::optional<tunelark::BeatGrid>& grid, double playPosition,
                           bool showPlayPosition, BandGains gains = { 1.0f, 1.0f, 1.0f },
                           const std::optional<BandColours>& bandColours = std::nullopt, WaveformBars* kept = nullptr);

// A smooth, mirrored, layered envelope of a window, scaled against the track's
// own loudness. Palette 0 is warm (deck A); any other value is cool.
void drawBandWaveform (juce::Graphics& g, const tunelark::Waveform& waveform, juce::Rectangle<float> area, int palette, double windowStart,
                       double windowLength, BandGains gains = { 1.0f, 1.0f, 1.0f });

// drawBandWaveform for a window that scrolls: the envelope is drawn once into
// a picture wider than the area, by the same points, and put down shifted by
// whole pixels as the window moves; only the few columns at each end, where
// the envelope closes, are drawn at each call. A fresh picture draws exactly
// what drawBandWaveform draws. It is drawn anew when the waveform, its span,
// gains, palette, area or pixel scale change, or when the window moves past
// the picture's margin. Message thread only.
class BandWaveformStrip
{
public:
    void draw (juce::Graphics& g, const tunelark::Waveform& waveform, juce::Rectangle<float> area, int palette, double windowStart,
               double windowLength, BandGains gains = { 1.0f, 1.0f, 1.0f });

    // How far the window may move either way before the picture is drawn anew.
    static constexpr int marginPixels = 640;
    int builds = 0; // how many times the picture has been drawn anew

private:
    struct Key
    {
        juce::uint64 identity = 0;
        size_t points = 0;
        int palette = 0;
        double windowLength = 0;
        BandGains gains{};
        juce::Rectangle<float> area;
        float scale = 0;
        bool operator== (const Key&) const;
    };
    Key key;
    double builtStart = 0;
    int N = 0, extra = 0; // points in the window; points kept past each end
    std::vector<float> full, upper, top;
    juce::Image picture;
    juce::Point<int> pictureOrigin;   // the picture's corner, in pixels of the context's scale
    juce::Rectangle<int> pictureArea; // what it covers, in logical units

    void build (const tunelark::Waveform&, juce::Rectangle<float> area, int palette, double windowStart, double windowLength, BandGains,
                float scale);
};

// The loudness drawBandWaveform scales against: the 97th percentile of the
// loudest band at each point, at least 0.02. It is worked out once per
// waveform (by its identity) and again when its number of points changes;
// message thread only.
float bandWaveformReferenceLevel (const tunelark::Waveform& waveform);

// Whole minutes, a colon and two-digit seconds; negative times show as 0:00.
juce::String formatTime (double seconds);

// The card that follows the pointer while a track is dragged, drawn at the
// main display's scale (at least 1).
juce::ScaledImage makeTrackDragImage (const tunelark::Track& track);
// The same at a given scale.
juce::ScaledImage makeTrackDragImage (const tunelark::Track& track, double scale);
