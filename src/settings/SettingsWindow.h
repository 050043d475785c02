#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The settings window, shown as a modal sheet over the main window. For now
// the sheet is an empty page; at most one is open at a time.
class SettingsWindow : public juce::Component
{
public:
    explicit SettingsWindow (AppState& state);
    ~SettingsWindow() override;

    // Closes any open settings sheet, then opens one over the root. The deep
    // link names the tab before its first ":".
    static void show (juce::Component& root, AppState& state, const juce::String& where);

    // Deletes the open settings sheet, if any.
    static void close();

    // True while a settings sheet is open.
    static bool isOpen();

private:
    AppState& state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
