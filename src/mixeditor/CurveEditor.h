#pragma once

#include "mix/GainCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// One gain curve over a transition, drawn as a line on a dark tile and
// shaped with the mouse: drag a point, drag from empty space to insert one,
// double-click to add, Alt+click to delete. It edits its own copy and tells
// its owner of each finished edit; the end points stay at x 0 and 1.
class CurveEditor : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit CurveEditor (juce::Colour colour);

    std::function<void (const tunelark::GainCurve&)> onChange;
    tunelark::GainCurve curve;                    // replaced by the owner, but never during a drag
    std::optional<tunelark::GainCurve> dragCurve; // the working copy while dragging
    std::optional<int> dragIndex;
    juce::Colour colour;
    bool hover = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // A pointer position as (x, gain), both unclamped.
    juce::Point<double> normalised (juce::Point<float> p) const;
    // The point nearest to a normalised position and its distance; nothing for a curve without points.
    static std::optional<std::pair<int, double>> nearest (const tunelark::GainCurve& c, juce::Point<double> at);
    // The curve's level at x: 1 without points, held flat beyond its ends.
    static double valueAt (const tunelark::GainCurve& c, double x);

private:
    void notify();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
