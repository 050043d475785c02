#pragma once

#include "decks/DeckControls.h"
#include "ui/DrawingHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class LiveDecks;

// Both decks as scrolling waveforms, deck A above deck B, each centred on
// its play position under a fixed playhead, with the beat grid, bars, hot
// cues and the cue point. Two keys zoom both lanes; dragging a lane scrubs
// its deck. The screen repaints it every tick; it has no timer of its own.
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

private:
    void paintLane (juce::Graphics& g, int deck);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckWaveforms)
};
