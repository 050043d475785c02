#pragma once

#include "broadcast/LivePill.h"
#include "settings/SettingsWidgets.h"
#include "ui/Buttons.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class AppState;

// The strip across the top of the window: the product's mark and name, the
// version label (an update badge once a newer version is known), the five
// screen tabs, the live pill, settings and help, Import, Broadcast Live and
// Export, and the button that collapses the bar to a slim strip of icon tabs.
// The collapsed state is kept in the settings. Building the bar starts the
// update check.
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
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // The version text, and the update badge once a newer version is offered.
    class VersionLabel : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        VersionLabel() { setRepaintsOnMouseActivity (true); }

        std::optional<juce::String> latestVersion;
        juce::String downloadUrl;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    // Marks the tab of the current screen and points help at its page.
    void updateHelpTarget();

    // The help page of the current screen.
    const juce::String& helpPath() const { return help.helpPath; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    AppState& state;
    CollapseButton collapseButton;
    std::array<std::unique_ptr<ScreenTab>, 5> tabs;
    HelpButton help{ "getting-started" };
    SettingsGearButton settings;
    VersionLabel versionLabel;
    ChromeButton importButton{ "Import", 34, juce::Colour (0xffebebeb) };
    ChromeButton exportButton{ "Export", 1, juce::Colour (0xfff5811f) };
    ChromeButton broadcastButton{ "Broadcast Live", 25, Theme::red };
    broadcast::LivePill livePill;

private:
    void updateFound (const juce::String& version, const juce::String& url, const juce::String& notes);
    void toggleCollapsed();
    void setCompact (ScreenTab& tab, bool compact);
    void layOutTabs (int x, int y, int height, int total, std::optional<int> width);
    void setCaption (ChromeButton& button, const juce::String& caption);
    int tabWidth (const ScreenTab& tab) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
