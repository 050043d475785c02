#pragma once

#include "sampler/documents/Kit.h"
#include "sampler/pages/SamplerControls.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SamplerStudio;

namespace samplerui
{
// Eight mix scenes saved and recalled, an A/B crossfade between two of them,
// and an XY pad that plays the pad engine's XY effect on one bus or the kit.
class PerformPage : public juce::Component
{
public:
    explicit PerformPage (SamplerStudio& studio);
    ~PerformPage() override;

    class SceneKey : public Toggle
    {
    public:
        explicit SceneKey (int index);
        int index;
        juce::String badge;
        std::function<void (int)> onMenu;
        void mouseDown (const juce::MouseEvent&) override;
        void paintOverChildren (juce::Graphics&) override;
    };

    class XYPad : public juce::Component
    {
    public:
        explicit XYPad (SamplerStudio& studio);
        SamplerStudio& studio;
        bool held = false;
        float x = 0.5f, y = 0.0f;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void publish (bool on);
    };

    void refresh();
    void resized() override;

    // The crossfade's handling of one crossfader value (-1..1).
    void fadeTo (double v);
    // The slot menu of key i and what a result does.
    juce::PopupMenu sceneMenu (int slot) const;
    void applySceneMenu (int slot, int result);
    // The A or B list and what picking slot k does.
    juce::PopupMenu sceneList (bool a) const;
    void pickSlot (bool a, int slot);
    // Picking key i of the XY choice.
    void chooseXyBus (int key);

    // Two scenes blended at t (0 all A, 1 all B), field by field.
    static tunelark::sampler::Scene blend (const tunelark::sampler::Scene& a, const tunelark::sampler::Scene& b, double t);

    SamplerStudio& studio;
    std::unique_ptr<XYPad> xyPad;
    Choice xyBusChoice;
    juce::Label xyLabel, hintLabel, fadeLabel;
    juce::OwnedArray<SceneKey> sceneKeys;
    ChromeButton aButton{ "A: Scene 1", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton bButton{ "B: Scene 2", std::nullopt, juce::Colour (0xffebebeb) };
    Crossfader crossfader;

private:
    void pickScene (bool a);
    void showSceneMenu (int slot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformPage)
};
} // namespace samplerui
