/*
 * Runs the settings sheet from opening to closing. show() builds a window, picks its page from the
 * deep link and hands it to a SheetOverlay held in a static, which from then on owns it. Tabs and
 * the search field both end in showPage, which deletes the old sections, makes new ones from the
 * registered factories and lays them out as cards in a scrolling list. Closing from the Done
 * button or Escape is posted to the message loop, because it deletes the very objects that are
 * handling the event. The keyboard holder is remembered at opening and restored by closeNow.
 */
#include "settings/SettingsWindow.h"

#include "app/AppState.h"
#include "settings/SettingsForm.h"
#include "settings/SheetOverlay.h"
#include "ui/Theme.h"

#include <algorithm>
#include <map>
#include <memory>

namespace
{
// Owns the open sheet and, through it, the window; null means that no sheet is open.
std::unique_ptr<SheetOverlay>& openSheet()
{
    static std::unique_ptr<SheetOverlay> sheet;
    return sheet;
}

// Not owning. show() sets it and the window's destructor clears it, so while closeNow deletes a
// sheet, isOpen() is already false and current() can still give the window.
SettingsWindow* currentWindow = nullptr;

// What held the keyboard when the sheet opened (a field of another sheet or
// of a dialog), which gets it back when the sheet closes.
juce::Component::SafePointer<juce::Component>& focusBefore()
{
    static juce::Component::SafePointer<juce::Component> focused;
    return focused;
}

constexpr int sheetWidth = 600;
constexpr int sideMargin = 24, topMargin = 20, rowHeight = 30, gap = 14;
constexpr int scrollBarRoom = 14;

const char* const midiEmptyText = "MIDI controller mapping isn't in this version yet.";

// The words each section is found by besides its tab and title, built on the
// first search. "Deck A" and "Deck B" share one list.
const std::map<juce::String, juce::String>& sectionKeywords()
{
    // The keys must equal a section's group exactly, capitals included. A section without an entry
    // is still found by its tab and title.
    static const std::map<juce::String, juce::String> table = []
    {
        const juce::String deck{ "midi learn play cue sync jog pitch loop hot cue beat jump slip brake" };
        return std::map<juce::String, juce::String>{
            { "Audio", "output device speakers headphones cue outputs sample rate buffer latency sound card interface" },
            { "Microphone",
              "mic microphone talkover talk over ducking voice input gate compressor eq mc host announce loop vocal record broadcast" },
            { "Stem separation", "stems split 4 6 vocals drums bass model gpu cpu accelerated cache disk space" },
            { "Watched folder", "downloads import automatic folder" },
            { "Find music", "jamendo internet archive deezer apple music bbc creative commons download" },
            { "Interface", "size scale zoom bigger text steam deck small screen" },
            { "Library", "hot cues automatic analysis drop breakdown intro outro" },
            { "Privacy", "analytics statistics tracking google" },
            { "About", "version update website help credits" },
            { "Controllers", "midi controller pioneer ddj hercules inpulse plugged connected preset" },
            { "Deck A", deck },
            { "Deck B", deck },
            { "Mixer and library", "midi crossfader browse cue mix headphones record quantise tempo blend" },
            { "Mapping", "midi import export built-in clear learn" },
        };
    }();
    return table;
}

// Byte order, so "General" comes before "MIDI" whatever the locale.
bool tabBefore (const juce::String& a, const juce::String& b)
{
    return a.toStdString() < b.toStdString();
}
} // namespace

//==============================================================================
SettingsWindow::Link SettingsWindow::parseLink (const juce::String& where)
{
    // "MIDI:find=pitch" gives the tab "MIDI" and the search "pitch"; "General:bottom" gives the
    // tab "General" with bottom set. The 6 is the length of ":find=".
    Link link;
    link.tab = where.upToFirstOccurrenceOf (":", false, false);
    link.bottom = where.endsWith (":bottom");
    const int find = where.indexOf (":find=");
    if (find >= 0)
        link.search = where.substring (find + 6);
    return link;
}

SettingsWindow::SettingsWindow (AppState& s) : state (s)
{
    setComponentID ("SettingsWindow");
    // Has to come before the first page is built, as pages are made from the registry alone.
    registerBuiltInSections();

    tabs.items = { "General", "MIDI" };
    tabs.selected = 0;
    tabs.onChange = [this] (int index)
    {
        // Otherwise the field would go on showing a search that the new page no longer follows.
        search.editor.clear();
        selectTab (index == 1 ? "MIDI" : "General");
    };
    addAndMakeVisible (tabs);

    search.onChange = [this] (const juce::String& text) { buildPage (text); };
    addAndMakeVisible (search);

    // The false leaves ownership with this window, since the list is a member and must not be
    // deleted by the viewport.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    done.setColour (juce::TextButton::buttonColourId, Theme::accent);
    done.onClick = [this] { close(); };
    addAndMakeVisible (done);

    addAndMakeVisible (help);
    // Runs resized(), so it follows the set-up of the children. The list is still empty: whoever
    // creates a window has to call selectTab or buildPage to fill it.
    setSize (sheetWidth, 720);
}

SettingsWindow::~SettingsWindow()
{
    // A window made without show() was never recorded, and its end must not clear the pointer to
    // the open one.
    if (currentWindow == this)
        currentWindow = nullptr;
    // Deletes the sections while the window's other members still exist.
    list.clear();
}

void SettingsWindow::show (juce::Component& parent, AppState& state, const juce::String& where)
{
    // Also gives the keyboard back to its earlier holder, so the focus read further down isn't a
    // field of the sheet being replaced.
    closeNow();

    auto window = std::make_unique<SettingsWindow> (state);
    currentWindow = window.get();

    auto* top = &parent;
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();
    // The height stays between 420 and 760: a top-level height of 400 gives 420, 700 gives 620 and
    // 1000 gives 760.
    window->setSize (sheetWidth, juce::jmin (juce::jmax (top->getHeight(), 500), 840) - 80);

    const auto link = parseLink (where);
    window->selectTab (link.tab.isEmpty() ? state.settings().getValue ("settingsTab", "General") : link.tab);
    // Further down than the list can scroll, so the viewport stops at its end. It must follow
    // selectTab, which lays out the list and scrolls back to the top.
    if (link.bottom)
        window->viewport.setViewPosition (0, window->list.getHeight());
    if (link.search.isNotEmpty())
    {
        // The false sends no change message, so the page is built once, by the direct call below.
        window->search.editor.setText (link.search, false);
        window->buildPage (link.search);
    }

    // Both are read before the overlay exists: its constructor brings it to the front and can take
    // the keyboard, and enterModalState would make it the modal component.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* modal = juce::Component::getCurrentlyModalComponent();

    auto& sheet = openSheet();
    sheet = std::make_unique<SheetOverlay> (parent, std::move (window));
    // Looks the window up when the key is pressed instead of capturing a pointer to it, which has
    // moved into the overlay by now.
    sheet->onEscapeKey = []
    {
        if (auto* w = current())
            w->close();
    };
    // Opened from a dialog that holds the program modally: the sheet takes
    // its turn over it, and a dialog in a window of its own steps behind the
    // main window until the sheet closes, so it doesn't cover the sheet.
    if (modal != nullptr)
    {
        sheet->enterModalState (false);
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
    }
    focusBefore() = focused;
    // grabKeyboardFocus expects a component that is on screen.
    if (sheet->isShowing())
        sheet->grabKeyboardFocus();
}

void SettingsWindow::close()
{
    // The window may be deleted before the message runs, for example by another show(); the
    // pointer is then null and nothing is closed. Deleting at once would destroy the Done button
    // inside its own onClick.
    juce::Component::SafePointer<SettingsWindow> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            // Only the sheet this was asked for: one opened since then stays.
            if (self != nullptr && openSheet() != nullptr && openSheet()->getSheet() == self.getComponent())
                closeNow();
        });
}

void SettingsWindow::closeNow()
{
    // Emptied first, so nothing the sheet does while it goes sees it still open.
    auto old = std::move (openSheet());
    if (old == nullptr)
        return;
    // Deletes the window along with the overlay. It has to happen before the check below, which
    // would otherwise find the sheet itself as the modal component.
    old.reset();
    // A dialog the sheet was opened over comes back in front, and the field
    // the shortcut was typed in has the keyboard again.
    if (juce::Component::getCurrentlyModalComponent() != nullptr)
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
    // The pointer is null if that component was deleted while the sheet was open.
    if (auto* focused = focusBefore().getComponent(); focused != nullptr && focused->isShowing())
        focused->grabKeyboardFocus();
    focusBefore() = nullptr;
}

bool SettingsWindow::isOpen()
{
    return openSheet() != nullptr;
}

SettingsWindow* SettingsWindow::current()
{
    return currentWindow;
}

//==============================================================================
void SettingsWindow::selectTab (const juce::String& name)
{
    // buildPage passes the member tab itself as the name, so after this assignment name may
    // already hold the new value.
    tab = name == "MIDI" ? "MIDI" : "General";
    tabs.selected = tab == "MIDI" ? 1 : 0;
    tabs.repaint();
    state.settings().setValue ("settingsTab", tab);
    help.helpPath = tab == "MIDI" ? "midi-controllers" : "getting-started";

    // These point into the registry's vector, where an added section can move the elements: no
    // factory may call addSection with a new section while its page is being built.
    std::vector<const Section*> page;
    for (const auto& section : sections())
        if (section.tab == tab)
            page.push_back (&section);
    // Stable, so sections with equal order stay in the order they were registered.
    std::stable_sort (page.begin(), page.end(), [] (const Section* a, const Section* b) { return a->order < b->order; });

    showPage (page, tab == "MIDI" ? midiEmptyText : "No settings yet.", false);
}

void SettingsWindow::buildPage (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
    {
        selectTab (tab);
        return;
    }

    juce::StringArray words;
    words.addTokens (trimmed.toUpperCase(), " ", {});
    words.removeEmptyStrings (false);

    const auto& keywords = sectionKeywords();
    std::vector<const Section*> page;
    for (const auto& section : sections())
    {
        const auto found = keywords.find (section.group);
        const auto haystack =
            (section.tab + " " + section.group + " " + (found != keywords.end() ? found->second : juce::String())).toUpperCase();
        // Every word must occur somewhere, in any order and also inside longer words. "deck cue"
        // finds "Deck A", but not "Interface", whose keywords have "deck" without "cue", nor
        // "Mixer and library", which has "cue" without "deck".
        if (std::all_of (words.begin(), words.end(), [&] (const juce::String& word) { return haystack.contains (word); }))
            page.push_back (&section);
    }
    // Order counts only within a tab, so the tabs are compared first and their sections never mix.
    std::stable_sort (page.begin(), page.end(),
                      [] (const Section* a, const Section* b)
                      {
                          if (a->tab != b->tab)
                              return tabBefore (a->tab, b->tab);
                          return a->order < b->order;
                      });

    showPage (page, "No settings match \"" + trimmed + "\"", true);
}

void SettingsWindow::showPage (const std::vector<const Section*>& page, const juce::String& emptyText, bool midiHeadings)
{
    // The old page's sections go before the new ones are made.
    list.clear();
    for (const auto* section : page)
    {
        if (!section->factory)
            continue;
        auto component = section->factory (state);
        if (component == nullptr)
            continue;
        // Only search results can hold both tabs, so only they mark the MIDI sections in the
        // heading.
        list.add (midiHeadings && section->tab == "MIDI" ? "MIDI: " + section->group : section->group, std::move (component));
    }
    list.setEmptyText (emptyText);
    // Called directly because the window's size hasn't changed, and the new cards have no bounds
    // until the list is laid out.
    resized();
    viewport.setViewPosition (0, 0);
}

//==============================================================================
void SettingsWindow::resized()
{
    // At 600 by 720 the content is 552 by 680. The two 30-high rows and two gaps of 14 leave the
    // viewport 592, starting at 64.
    const auto content = juce::Rectangle<int> (sideMargin, topMargin, juce::jmax (0, getWidth() - 2 * sideMargin),
                                               juce::jmax (0, getHeight() - 2 * topMargin));
    auto area = content;
    const auto top = area.removeFromTop (rowHeight);
    tabs.setBounds (juce::Rectangle<int> (220, 28).withCentre (top.getCentre()));
    search.setBounds (top.getRight() - 150, top.getY() + (rowHeight - 28) / 2, 150, 28);
    area.removeFromTop (gap);

    auto bottom = area.removeFromBottom (rowHeight);
    done.setBounds (bottom.removeFromRight (80));
    help.setBounds (bottom.removeFromLeft (30));
    area.removeFromBottom (gap);

    viewport.setBounds (area);
    // The scroll bar's room is set aside whether or not it shows, so the cards keep their width
    // when it appears.
    list.layout (juce::jmax (0, viewport.getWidth() - scrollBarRoom));
}

void SettingsWindow::paint (juce::Graphics& g)
{
    // No background: the overlay paints the sheet's panel.
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, 2));
    g.drawText ("Settings", sideMargin, topMargin, juce::jmax (0, getWidth() - 2 * sideMargin), rowHeight,
                juce::Justification::centredLeft, true);

    g.setColour (Theme::hairline);
    // Halfway down the 14-high gap between the top row and the viewport.
    g.fillRect (sideMargin, viewport.getY() - 7, juce::jmax (0, getWidth() - 2 * sideMargin), 1);
}

//==============================================================================
SettingsWindow::Sections::~Sections()
{
    clear();
}

void SettingsWindow::Sections::clear()
{
    for (auto& entry : entries)
        entry.component.reset();
    entries.clear();
    removeAllChildren();
}

void SettingsWindow::Sections::add (const juce::String& heading, std::unique_ptr<juce::Component> section)
{
    if (section == nullptr)
        return;
    // The section has no card until layout() runs, so the caller must lay out the list after
    // adding.
    addAndMakeVisible (*section);
    entries.push_back ({ heading, std::move (section), {} });
}

void SettingsWindow::Sections::setEmptyText (const juce::String& text)
{
    emptyText = text;
    repaint();
}

void SettingsWindow::Sections::layout (int width)
{
    // Each section takes its height plus 52: 30 above the card for the heading and 22 below it.
    // Heights of 100 and 44 put the cards at 34 and 186 and make the list 252 high.
    int y = 4;
    for (auto& entry : entries)
    {
        auto* form = dynamic_cast<SettingsForm*> (entry.component.get());
        // A form's height depends on the width, because its notes wrap; other components keep the
        // height they came with. The minimum of 10 keeps a card visible for a section without a
        // height.
        const int h = juce::jmax (form != nullptr ? form->heightFor (width) : entry.component->getHeight(), 10);
        entry.card = { 0, y + 30, width, h };
        entry.component->setBounds (entry.card);
        y += h + 52;
    }
    // The minimum of 60 leaves an empty list room for its message.
    setSize (width, juce::jmax (y, 60));
    // setSize does nothing when the size is unchanged, though the cards may differ.
    repaint();
}

void SettingsWindow::Sections::paint (juce::Graphics& g)
{
    for (const auto& entry : entries)
    {
        const auto& card = entry.card;
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (15.0f, 2));
        // Starts 28 above the card and is 24 high, which leaves 4 between heading and card.
        g.drawText (entry.title, card.getX() + 4, card.getY() - 28, juce::jmax (0, card.getWidth() - 4), 24,
                    juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0x0effffff));
        g.fillRoundedRectangle (card.toFloat(), 10.0f);
    }
    if (entries.empty())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (14.0f, 0));
        g.drawFittedText (emptyText, getLocalBounds().reduced (20), juce::Justification::centredTop, 3);
    }
}
