#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MixEditorController;

// The left column: the mix's tracks in order with the transitions between
// them. For now the panel and its empty, scrolling row strip.
class Tracklist : public juce::Component
{
public:
    explicit Tracklist (MixEditorController& controller);
    ~Tracklist() override;

    // The strip of rows: 72 px per entry, the last one 52 px high.
    class Rows : public juce::Component
    {
    };

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Viewport viewport;
    Rows rows;

private:
    MixEditorController& controller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tracklist)
};
