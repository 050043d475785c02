#pragma once

#include "sampler/PadsScreen.h"

class AppState;
class SamplerStudio;

// The selected pad's steps along the bottom panel.
class PadsScreen::StepRow : public juce::Component
{
public:
    explicit StepRow (SamplerStudio& studio);
    SamplerStudio& studio;

    void paint (juce::Graphics&) override;
};

// The selected pad's steps as notes: pitch against steps.
class PadsScreen::NotesGrid : public juce::Component
{
public:
    explicit NotesGrid (SamplerStudio& studio);
    SamplerStudio& studio;

    void paint (juce::Graphics&) override;
};

// The pads' output over the last two seconds.
class PadsScreen::WaveStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    WaveStrip (SamplerStudio& studio, AppState& state);
    SamplerStudio& studio;
    AppState& state;

    void paint (juce::Graphics&) override;
};
