#pragma once

#include "ui/Buttons.h"
#include "ui/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The small widgets settings sections and the top bar share.

// An on/off switch: a pill with a sliding knob; its state is the toggle state.
class SettingsSwitch : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

// A one-line text field that shows a placeholder while empty.
class SettingsTextField : public TextField
{
public:
    explicit SettingsTextField (const juce::String& placeholder = {});

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
};

// A web link in the settings' style. Opened through the program's launcher,
// which only opens http and https links and never passes them to a shell.
class SettingsLink : public juce::HyperlinkButton
{
public:
    SettingsLink (const juce::String& text, const juce::URL& url);

    void clicked() override;
};

// The top bar's round settings button with a gear.
class SettingsGearButton : public PressButton
{
public:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
