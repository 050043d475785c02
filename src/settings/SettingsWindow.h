#pragma once

#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AppState;

// The settings window, shown as a modal sheet over the main window: the tabs
// "General" and "MIDI", a search over every section's title and keywords, and
// the sections of the page on show, each on its own card. Every part of the
// program registers its sections; the window only chooses, orders, builds and
// lays them out, and deletes them when the page changes or the sheet closes.
// At most one sheet is open at a time. Message thread only.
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

    // The window's own sections: watched folder, find music, interface,
    // library, privacy and about. Registering them again changes nothing.
    static void registerBuiltInSections();

    // What a deep link asks for: "<tab>[:find=<search>][:bottom]".
    struct Link
    {
        juce::String tab;    // the text before the first ":"; empty: the remembered tab
        juce::String search; // everything after the first ":find="
        bool bottom = false; // the link ends with ":bottom"
    };
    static Link parseLink (const juce::String& where);

    // Closes any open settings sheet, then opens a fresh one over the
    // top-level component of parent at the deep link.
    static void show (juce::Component& parent, AppState& state, const juce::String& where);

    // Asks for this window's sheet to close on a later turn of the message
    // loop, never inside the click or key press that asked. A sheet opened
    // again in the meantime stays open.
    void close();

    // Deletes the open settings sheet, if any, at once.
    static void closeNow();

    // True while a settings sheet is open.
    static bool isOpen();

    // The open window, or nullptr.
    static SettingsWindow* current();

    // Shows a tab's page ("MIDI", anything else is "General") and remembers it.
    void selectTab (const juce::String& tab);

    // Shows the sections that match a search, or the current tab's page when
    // the text is blank. Changes neither the tab nor the remembered one.
    void buildPage (const juce::String& search);

    // The scrolling column of sections, each under its heading on a card.
    class Sections : public juce::Component
    {
    public:
        Sections() = default;
        ~Sections() override;

        struct Entry
        {
            juce::String title;
            std::unique_ptr<juce::Component> component;
            juce::Rectangle<int> card;
        };

        void clear();
        void add (const juce::String& heading, std::unique_ptr<juce::Component> section);
        void setEmptyText (const juce::String& text);

        // Places the cards from the top at this width and takes the height they need.
        void layout (int width);

        const std::vector<Entry>& getEntries() const { return entries; }
        const juce::String& getEmptyText() const { return emptyText; }

        void paint (juce::Graphics& g) override;

    private:
        std::vector<Entry> entries;
        juce::String emptyText;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sections)
    };

    const juce::String& currentTab() const { return tab; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The controls, reachable for the tests and the demonstrations.
    SearchField search{ "Search settings" };
    Segmented tabs;
    juce::Viewport viewport;
    Sections list;
    juce::TextButton done{ "Done" };
    HelpButton help{ "getting-started" };

private:
    juce::String tab{ "General" };
    AppState& state;

    void showPage (const std::vector<const Section*>& page, const juce::String& emptyText, bool midiHeadings);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
