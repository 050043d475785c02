#pragma once

#include "library/BeatGrid.h"
#include "library/Waveform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class AppState;

// The time of the strongest onset of the overview within `window` seconds of
// t: the point whose rise over the one before is the largest, and more than
// twice the median change around it (half a second either side). Equal rises
// go to the one nearer to t, then to the earlier. Nothing when no rise stands
// out, for a waveform of fewer than two points or a rate that isn't positive.
// Every index is worked out in 64 bits and clamped to the points, so a damaged
// waveform (a huge rate, a huge time) gives no result rather than a wild read.
std::optional<double> findNearestKick (const tunelark::Waveform& waveform, double seconds, double window);

// The track info sheet's strip for lining a track's beat grid up with its
// audio: 12 seconds of the track around viewCentre with the grid over them,
// and below them the whole track to move through it. A drag in the zoomed
// view moves the grid, an Alt-drag pins one beat onto its kick (a flexible
// grid), a double-click on a pin removes it, and a drag on the strip below
// scrolls. It edits the library's record of the track in place, found by id
// for every event, and commits when the button is released (a removal at
// once). Message thread only.
class BeatGridEditor : public juce::Component, public juce::SettableTooltipClient
{
public:
    BeatGridEditor (AppState& state, const juce::String& trackId);

    // The track time at the middle of the zoomed view, in seconds.
    double viewCentre = 30;

    // Called after a grid edit was committed.
    std::function<void()> onChange;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Seconds shown in the zoomed view.
    static constexpr double viewSeconds = 12.0;

    // Where the zoomed view and the overview strip lie.
    juce::Rectangle<float> zoomedArea() const;
    juce::Rectangle<float> stripArea() const;

    // x in the zoomed view of a track time, and the time under an x.
    double xForTime (double seconds) const;
    double timeForX (double x) const;

    // The width both areas share: the component's width less 20, at least 0.
    double viewWidth() const;

private:
    AppState& state;
    const juce::String trackId;
    int dragMode = 0; // 0 none, 1 moving the grid, 2 scrolling, 3 pinning a beat
    double firstBeatAtPress = 0;
    std::vector<tunelark::BeatGrid::Anchor> anchorsAtPress;
    double pinnedBeat = 0;
    double pinnedBeatTimeAtPress = 0;

    bool inView (juce::Point<float> p) const;
    bool inStrip (juce::Point<float> p) const;
    double trackLength (const juce::String& id) const;
    void pinTo (double target);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BeatGridEditor)
};
