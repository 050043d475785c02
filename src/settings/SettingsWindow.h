#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AppState;

// The settings window, shown as a modal sheet over the main window. Its pages
// are built from the sections every part of the program registers. For now
// the sheet is an empty page; at most one is open at a time.
class SettingsWindow : public juce::Component
{
public:
    explicit SettingsWindow (AppState& state);
    ~SettingsWindow() override;

    // One registered section of a settings page.
    struct Section
    {
        juce::String tab;                                                    // "General" or "MIDI"
        juce::String group;                                                  // the section's title, shown above it and searched
        int order = 0;                                                       // place within the tab, ascending
        std::function<std::unique_ptr<juce::Component> (AppState&)> factory; // may give nothing
    };

    // Adds a section, or replaces the one registered under the same tab and
    // title: it keeps its first place and takes the new order and factory.
    // Message thread; a change shows the next time a page is built.
    static void addSection (Section section);

    // The registered sections in registration order (message thread).
    static const std::vector<Section>& sections();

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
