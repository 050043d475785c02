#pragma once

#include <juce_core/juce_core.h>

class AppState;

// The sampler's controller. For now it holds nothing but the state; the pads
// and groove screens reach it through AppState::samplerStudio.
class SamplerStudio
{
public:
    explicit SamplerStudio (AppState& state);
    ~SamplerStudio();

    AppState& state;

private:
    JUCE_DECLARE_NON_COPYABLE (SamplerStudio)
};
