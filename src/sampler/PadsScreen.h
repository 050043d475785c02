#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;
class SamplerStudio;

// The pads screen. It works through the sampler studio, which building it
// makes; for now the page itself is empty.
class PadsScreen : public juce::Component
{
public:
    explicit PadsScreen (AppState& state);
    ~PadsScreen() override;

private:
    AppState& state;
    SamplerStudio& studio;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadsScreen)
};
