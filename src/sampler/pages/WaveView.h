#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace samplerui
{
// A pad sound's waveform with a start and an end marker the user drags to
// trim it. The owner fills the peaks and markers and repaints; it hears of a
// new trim once per drag, on release.
class WaveView : public juce::Component
{
public:
    WaveView();

    double start = 0.0; // fraction 0..1 of the sound
    double end = 1.0;
    bool reversed = false;
    juce::Colour colour;
    std::function<void (double, double)> onChange; // (start, end) when a marker drag ends
    std::vector<float> peaks;                      // one level 0..1 per bar, left to right
    // What shows without peaks: how a sound gets onto the pad, unless it plays an instrument.
    juce::String emptyText{ defaultEmptyText };
    static constexpr const char* defaultEmptyText = "Drop a track, a stem or an audio file on a pad";
    int dragMode = 0; // 0 none, 1 the start marker, 2 the end marker

    // The markers never come closer than this share of the sound.
    static constexpr double minimumGap = 0.005;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // The press and the drag on a fraction of the width (not clamped), as
    // the mouse handlers use them.
    void pressAt (double x);
    void dragTo (double x);
    void release();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveView)
};
} // namespace samplerui
