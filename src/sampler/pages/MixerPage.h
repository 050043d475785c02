#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SamplerStudio;

namespace samplerui
{
// The sixteen pads of the current bank as mixer strips, painted by the page
// itself: name, level fader with meter, pan bar, M, S, bus key and EQ key.
// It keeps no copy of the mix; every change goes through the studio.
class MixerPage : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MixerPage (SamplerStudio& studio);

    SamplerStudio& studio;
    float levels[16]; // meter peaks of the bank's pads, fed by the screen's timer
    int dragPad = -1;
    int dragKind = 0; // 0 none, 1 level, 2 pan
    double dragStart = 0;

    // One strip's rectangles, from the page's size (all sizes 0 or more).
    struct Strip
    {
        float x = 0, sw = 0, sh = 0;
        float x0 = 0, iw = 0;
        float nameH = 0, y0 = 0;
        float eqY = 0, eqH = 0, busY = 0, busH = 0, msY = 0, msH = 0, mW = 0, sX = 0, sW = 0;
        float fh = 0, panY = 0, panH = 0;
        float meterX = 0, meterW = 0, fw = 0, wellX = 0;
    };
    static Strip strip (int p, float width, float height);

    // Repaints the meters whose bar would look different from the last time;
    // the screen's timer calls it after writing the levels.
    void repaintMeters();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    juce::Point<float> downAt;
    int shownMeters[16]; // each bar's height in 1/256 pixels as last drawn, negative when red

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPage)
};

// Draws one key of a strip.
void drawKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool on, juce::Colour onColour);

// Opens the pad's EQ box in a call-out box pointing at `key` (page coordinates).
void showPadEq (SamplerStudio& studio, int pad, juce::Component& page, juce::Rectangle<int> key);

// The EQ box's content on its own (owned by whoever shows it).
std::unique_ptr<juce::Component> makePadEqBox (SamplerStudio& studio, int pad);
} // namespace samplerui
