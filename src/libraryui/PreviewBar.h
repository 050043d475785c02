#pragma once

#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The strip at the foot of the library panel that shows the previewed track:
// play/pause, title and artist, elapsed time, the overview to seek on, the
// total time and a button that ends the preview. It drives the library's
// preview player and keeps no track of its own. Message thread only.
class PreviewBar : public juce::Component
{
public:
    explicit PreviewBar (AppState& state);

    AppState& state;
    IconButton closeButton;
    juce::Rectangle<int> strip; // the overview, set by the layout
    bool dragging = false;

    // The previewed track's length: the transport's, else the track's
    // duration, else its overview's; 0 when none is known.
    double durationSeconds() const;
    // Where the preview is, 0 while nothing is loaded.
    double positionSeconds() const;

    // The play button's box: 14..39 across, 26 high, centred in the height.
    bool inPlayButton (juce::Point<int> p) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // The press and drag handling, by position, for the mouse and for tests.
    void pressAt (juce::Point<int> p);
    void dragTo (int x);

private:
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreviewBar)
};
