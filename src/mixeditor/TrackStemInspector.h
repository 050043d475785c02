#pragma once

#include "library/StemKind.h"
#include "mixeditor/MixToolbarWidgets.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

class MixEditorController;

namespace tunelark
{
struct MixEntry;
}

// The right column while a clip is selected: the level of each stem of the
// entry's track over the whole track, mute pads, clearing the entry's drawn
// stem dots and a split for a track without stems. It keeps no mix data;
// each refresh mirrors the selected entry again.
class TrackStemInspector : public juce::Component
{
public:
    explicit TrackStemInspector (MixEditorController& controller);

    // The X at the top right, back to the transition.
    class CloseButton : public PressButton
    {
    public:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // Brings the inspector up to date with the selected entry.
    void refresh();

    // Stores these levels, rounded to hundredths, as the entry's stem gains.
    void applyGains (std::map<tunelark::StemKind, double> gains);

    // What the inspector says of the entry's stems: splitting, queued or not split; empty when ready or missing.
    juce::String statusText();

    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    CloseButton closeButton;
    ChannelFader faders[6];
    std::vector<tunelark::StemKind> shownKinds;
    std::vector<std::unique_ptr<PadButton>> pads;
    LinkButton resetButton;
    LinkButton clearDotsButton;
    ChromeButton splitButton;
    juce::Rectangle<int> areas[7];

private:
    // The selected entry of the current mix; null when there is none.
    tunelark::MixEntry* entry();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackStemInspector)
};
