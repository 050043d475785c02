#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tunelark
{
// A see-through layer over the main window that shows scripted presses as a
// fading ring around a red dot, and a caption in a dark pill near the bottom.
// It never takes the mouse.
class UiOverlay : public juce::Component, private juce::Timer, private juce::ComponentListener
{
public:
    ~UiOverlay() override;

    // The overlay of this top-level component, made on first use, covering it
    // and in front of its other children.
    static UiOverlay& attachTo (juce::Component& top);

    void addClick (juce::Point<float> position);
    void setCaption (const juce::String& text);

    // The drawing at a given moment of the high-resolution clock (ms).
    void paintAt (juce::Graphics& g, double nowMs);
    void paint (juce::Graphics& g) override;

    // While set, the overlay draws nothing (the frame recorder paints it last, on top).
    void setBlankForCapture (bool blank) { blankForCapture = blank; }

    int numMarks() const { return (int) marks.size(); }
    bool isAnimating() const { return isTimerRunning(); }

    // For tests that draw a mark at a known age.
    void addClickAt (juce::Point<float> position, double timeMs);

private:
    UiOverlay();
    void timerCallback() override;
    // Nothing else owns the overlay: it goes with the component it covers.
    void componentBeingDeleted (juce::Component& top) override;
    juce::Component* covered = nullptr;

    struct Mark
    {
        juce::Point<float> position;
        double time = 0;
    };
    std::vector<Mark> marks;
    juce::String caption;
    bool blankForCapture = false;
};
} // namespace tunelark
