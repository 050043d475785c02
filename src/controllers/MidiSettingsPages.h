#pragma once

// The components of the MIDI tab's pages; the settings window builds them
// through the registered factories, tests reach into them here.

#include "controllers/ControlActions.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWidgets.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MidiController;

namespace MidiSettings
{
// The small text button of the MIDI pages.
class SmallButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

// The round cross that removes a binding.
class ClearButton : public PressButton
{
public:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

// Listens to the service it found when built, and stops listening only while
// that same service is still there.
class ServiceListener : public juce::ChangeListener
{
public:
    ServiceListener();
    ~ServiceListener() override;

private:
    MidiController* listened = nullptr;
};

// One action's row: what it is bound to, Learn / Cancel, Reverse, Remove.
class MappingRow : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MappingRow (tunelark::midi::Action action);

    void refresh();
    void paint (juce::Graphics& g) override;
    void resized() override;

    const tunelark::midi::Action action;
    SmallButton learnButton{ "Learn" };
    ClearButton removeButton;
    juce::ToggleButton reverseToggle{ "Reverse" };
    juce::String statusText;
    juce::Colour statusColour;
    juce::Rectangle<int> textArea;
};

class ControllersSection : public SettingsForm, public ServiceListener
{
public:
    ControllersSection();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    SettingsSwitch lightsSwitch;
};

class ActionSection : public SettingsForm, public ServiceListener
{
public:
    explicit ActionSection (const std::vector<tunelark::midi::Action>& actions);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::vector<MappingRow*> rows; // owned by the form
};

class MappingSection : public SettingsForm, public ServiceListener
{
public:
    MappingSection();
    ~MappingSection() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    void openBuiltInMenu();
    void importMapping();
    void exportMapping();
    void clearAll();

    SmallButton builtInButton{ juce::String::fromUTF8 ("Built-in mapping\xe2\x80\xa6") };
    SmallButton importButton{ juce::String::fromUTF8 ("Import mapping\xe2\x80\xa6") };
    SmallButton exportButton{ juce::String::fromUTF8 ("Export mapping\xe2\x80\xa6") };
    SmallButton clearButton{ "Clear all" };
    HelpButton helpButton{ "midi-controllers" };
    juce::Component* buttonRow = nullptr; // owned by the form
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace MidiSettings
