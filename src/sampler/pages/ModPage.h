#pragma once

#include "sampler/documents/Kit.h"
#include "sampler/pages/SamplerControls.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

class SamplerStudio;

namespace samplerui
{
// The value of a modulator's shape at position f (0..1) of cycle `cycle`:
// sine, triangle, square, one random value per cycle, or the 16 steps.
double modShapeValue (int shape, double f, int cycle, const std::array<double, 16>& steps);

// The Random shape's value for a cycle: a 32-bit hash of the cycle number, -1..1.
double modRandomValue (int cycle);

// The sound lab's modulation page: four modulator keys, the selected
// modulator's controls, Learn and Clear, cross-modulation and a view of its
// cycle that edits its 16 steps.
class ModPage : public juce::Component
{
public:
    explicit ModPage (SamplerStudio& studio);
    ~ModPage() override;

    // One modulator's key: its number, its target and a meter of its output.
    class ModKey : public juce::Component
    {
    public:
        ModKey (SamplerStudio& studio, int index);

        std::function<void()> onClick;
        bool selected = false;
        SamplerStudio& studio;
        int index = 0;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
    };

    // Two cycles of the selected modulator, or its 16 steps to drag.
    class ModView : public juce::Component
    {
    public:
        ModView (SamplerStudio& studio, ModPage& page);

        SamplerStudio& studio;
        ModPage& page;

        // The step and its value a pointer at (x, y) sets on a view of w x h;
        // nothing on a view too small to map a position (under 16 x 12).
        static std::optional<std::pair<int, double>> stepAt (int w, int h, float x, float y);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
    };

    int selected = 0;
    SamplerStudio& studio;
    juce::OwnedArray<ModKey> keys;
    Choice shapeChoice{ { "Sine", "Triangle", "Square", "Random", "Steps" }, Theme::warning };
    Toggle syncToggle{ "Sync", Theme::info };
    ValueBox beatsBox{ "Beats", 0.25, 32, 0.25, 2 };
    ValueBox hzBox{ "Hz", 0.05, 20, 0.05, 2 };
    Choice retriggerChoice{ { "Free", "Pad", "Bar" }, Theme::textDim };
    Knob depthKnob{ "Depth", { 0.0, 1.0 } };
    Knob amountKnob{ "Amount", { 0.0, 1.0 } };
    ChromeButton learnButton{ "Learn", Theme::Icon::link, juce::Colour (0xffebebeb) };
    ChromeButton clearButton{ "Clear", std::nullopt, juce::Colour (0xffebebeb) };
    juce::Label statusLabel;
    juce::Label drivenByLabel;
    Choice crossFromChoice{ { "Off", "1", "2", "3", "4" }, Theme::textDim };
    Choice crossTargetChoice{ { "Rate", "Depth" }, Theme::textDim };
    std::unique_ptr<ModView> view;

    void refresh();
    void resized() override;

    // The selected modulator's record in the kit.
    const tunelark::sampler::Modulator& modulator() const;

private:
    void edit (std::function<void (tunelark::sampler::Modulator&)> change);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModPage)
};
} // namespace samplerui
