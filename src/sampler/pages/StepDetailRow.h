#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class SamplerStudio;

namespace samplerui
{
// One cell per step of the current bank, showing and editing one detail of
// the selected pad's steps: velocity, length, nudge, pitch, filter, pan,
// send, chance, ratchet, fill, a knob lock, or an automation lane's value.
// The pads screen sets `detail` and `knob` and repaints the row.
class StepDetailRow : public juce::Component
{
public:
    enum Detail
    {
        velocity = 0,
        length,
        nudge,
        pitch,
        filter,
        pan,
        fx,
        chance,
        ratchet,
        fill,
        knobs,
        automation,
        detailCount
    };

    explicit StepDetailRow (SamplerStudio& studio);

    int knob = 0;   // the instrument knob 0..7 the Knobs detail shows
    int detail = 0; // 0..11
    SamplerStudio& studio;
    int dragStep = -1; // the step the current gesture edits, -1 none

    // The cell's value 0..1 for a step; 0 for a detail outside 0..11.
    double valueAt (int step) const;
    // The text drawn in a step's cell.
    juce::String cellText (int step) const;

    // Cell geometry on a row W wide for n steps: a cell's width, and where cell i starts.
    static double cellWidth (int W, int n);
    static double cellX (int i, double width);
    // The step under x, if any.
    std::optional<int> stepAt (float x) const;
    // The value a pointer at y gives; nothing on a row too low (4 px or less) to map it.
    std::optional<double> valueFromY (float y) const;

    // The number of steps of the current bank (0 when there is no bank).
    int steps() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void set (int step, double v);
    bool stepIsOn (int step) const;
    // The selected automation lane when it is one of the current bank's, else -1.
    int shownLane() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepDetailRow)
};
} // namespace samplerui
