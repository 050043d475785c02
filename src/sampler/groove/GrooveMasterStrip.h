#pragma once

#include "sampler/groove/GrooveScreen.h"
#include "sampler/pages/SamplerControls.h"

// The groove's master volume as a horizontal bar with its value in dB, the
// limiter switch and a 24-segment output meter. The screen's timer writes
// the shown level and the limiting flag and repaints it.
class GrooveScreen::MasterStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MasterStrip (SamplerStudio& studio);

    SamplerStudio& studio;
    samplerui::Toggle limit;
    float level = 0.0f;    // linear peak shown
    bool limiting = false; // the limiter is pulling the level down
    bool dragging = false;
    // The volume the strip last drew: an undo or a redo changes the groove's
    // under it, and the screen's timer repaints it when they differ.
    double shownVolume = -1.0;

    // The band of the volume bar that takes presses.
    static bool inHitZone (juce::Point<float> p, float width);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterStrip)
};
