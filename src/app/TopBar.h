#pragma once

#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class AppState;

// The strip across the top of the window with the five screen tabs. For now
// only the tabs, the selected-tab marking and the collapsed flag.
class TopBar : public juce::Component
{
public:
    explicit TopBar (AppState& state);
    ~TopBar() override;

    // Called after the bar collapses or expands.
    std::function<void()> onCollapseChanged;

    // Minimises or restores the bar.
    class CollapseButton : public PressButton
    {
    public:
        bool collapsed = false;
        void paintButton (juce::Graphics&, bool, bool) override {}
    };

    // Marks the tab of the current screen and points help at its page.
    void updateHelpTarget();

    // The help page of the current screen.
    const juce::String& helpPath() const { return help; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    AppState& state;
    CollapseButton collapseButton;
    std::array<std::unique_ptr<ScreenTab>, 5> tabs;

private:
    juce::String help{ "getting-started" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
