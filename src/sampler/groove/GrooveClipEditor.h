#pragma once

#include "sampler/groove/GrooveScreen.h"
#include "sampler/pages/SamplerControls.h"

#include <array>
#include <functional>
#include <memory>

// The one-row strip below the lanes that edits the selected clip: trims,
// start offset, gain, fades, pitch, fine pitch and direction. It holds no
// clip of its own: every action looks the selected clip up again.
class GrooveScreen::ClipEditor : public juce::Component
{
public:
    explicit ClipEditor (SamplerStudio& studio);

    std::function<void()> onClose;
    SamplerStudio& studio;
    juce::String title;
    std::array<std::unique_ptr<samplerui::ValueBox>, 8> boxes; // in the order of grooveediting::ClipField
    samplerui::Toggle reverseToggle;
    ChromeButton resetButton, doneButton;

    // Fills the boxes and the title from the selected clip; callbacks stay quiet.
    void load();
    // Writes the one field the user changed into the selected clip, then shows what the studio kept.
    void apply (int field);

    void paint (juce::Graphics&) override;
    void resized() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipEditor)
};
