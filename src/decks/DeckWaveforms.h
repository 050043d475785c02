#pragma once

#include "decks/DeckControls.h"
#include "libraryui/WaveformPainters.h"
#include "ui/DrawingHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/BeatGrid.h"

#include <array>
#include <optional>

class LiveDecks;

// Both decks as scrolling waveforms, deck A above deck B, each centred on
// its play position under a fixed playhead, with the beat grid, bars, hot
// cues and the cue point. Two keys zoom both lanes; dragging a lane scrubs
// its deck. The screen refreshes it every tick; it has no timer of its own.
class DeckWaveforms : public juce::Component
{
public:
    explicit DeckWaveforms (LiveDecks& decks);
    ~DeckWaveforms() override;

    static constexpr std::array<double, 6> spanSeconds{ 4, 6, 10, 16, 24, 32 };

    // Moves the zoom by steps (negative shows fewer seconds) and stores the span.
    void zoomBy (int step);
    double span() const { return spanSeconds[(size_t) zoomIndex]; }

    // Geometry shared by the painting and the mouse.
    int laneHeight() const;
    int laneTop (int deck) const;
    int waveWidth() const; // H: the width of a lane's waveform area
    static constexpr int waveLeft = 52;

    // The deck whose lane is under p and holds a library track, else -1.
    int laneAt (juce::Point<int> p) const;

    // The band multipliers the deck's EQ and trim give its waveform.
    static std::array<float, 3> bandGains (double low, double mid, double high, double gain);

    // Repaints the lanes whose picture has changed since they were last
    // asked: a playing deck's lane, not a still one, nor the strip around them.
    void refresh();

    // Where a lane's waveform, marks and flags fall (its repaint) and all it
    // paints, its badge too.
    juce::Rectangle<int> laneArea (int deck) const;
    juce::Rectangle<int> lanePaintArea (int deck) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int zoomIndex = 2;
    KeyButton zoomOutButton, zoomInButton;
    juce::Rectangle<int> zoomLabelArea;
    LiveDecks& decks;
    int dragDeck = -1;
    double dragStartPosition = 0;

    using CachedImage = tunelark::drawing::CachedImage;
    CachedImage backgroundCache;
    // Each lane's envelope, drawn once and moved by whole pixels as it scrolls.
    std::array<BandWaveformStrip, 2> strips;

private:
    void paintLane (juce::Graphics& g, int deck);
    void paintLaneGround (juce::Graphics& g, int deck);

    // What a lane's picture is drawn from.
    struct LaneState
    {
        juce::String track;
        size_t points = 0;
        double position = 0, span = 0, cue = 0;
        std::array<float, 3> gains{};
        std::array<std::optional<double>, 8> hotCues;
        std::optional<tunelark::BeatGrid> grid;
        juce::Rectangle<int> area;

        bool operator== (const LaneState& o) const;
    };
    LaneState laneState (int deck) const;
    std::array<LaneState, 2> shownLanes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckWaveforms)
};
