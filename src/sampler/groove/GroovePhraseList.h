#pragma once

#include "sampler/GrooveScreen.h"

#include <functional>

// The groove's phrases, one row each (for now rows without drawing).
class GrooveScreen::PhraseList : public juce::Component, public juce::ListBoxModel
{
public:
    explicit PhraseList (SamplerStudio& studio);
    ~PhraseList() override;
    std::function<void (juce::String)> onRelink;
    SamplerStudio& studio;
    juce::ListBox list;

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    void resized() override { list.setBounds (getLocalBounds()); }
};
