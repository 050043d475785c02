#pragma once

// The pads screen's menus caught instead of shown: a fixture mixes this in,
// calls catchMenus in its SetUp and releaseMenus in its TearDown, and answers
// the last menu itself.

#include "sampler/pads/PadGrid.h"
#include "sampler/pads/PadsScreen.h"

#include <functional>

namespace padstest
{
// Every entry of a menu, one a line: "# header", "---", "id text" with " *"
// when ticked and " (disabled)" when it can't be chosen, "> sub-menu" with its
// items indented under it.
inline juce::String describeMenu (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::String text;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const juce::String off = item.isEnabled ? "" : " (disabled)";
        if (item.isSectionHeader)
            text << indent << "# " << item.text << "\n";
        else if (item.isSeparator)
            text << indent << "---\n";
        else if (item.subMenu != nullptr)
            text << indent << "> " << item.text << off << "\n" << describeMenu (*item.subMenu, indent + "  ");
        else
            text << indent << item.itemID << " " << item.text << (item.isTicked ? " *" : "") << off << "\n";
    }
    return text;
}

class CaughtMenus
{
protected:
    // `describe` turns the caught menu into `shownMenu`; `also` sees the menu too.
    void catchMenus (std::function<juce::String (const juce::PopupMenu&)> describe = [] (const juce::PopupMenu& m) { return describeMenu (m); },
                     std::function<void (const juce::PopupMenu&)> also = {})
    {
        savedMenu = PadsScreen::PadGrid::showMenu;
        PadsScreen::PadGrid::showMenu = [this, describe, also] (juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> answer)
        {
            shownMenu = describe (menu);
            if (also)
                also (menu);
            menuTarget = target;
            menuAnswer = std::move (answer);
        };
    }

    void releaseMenus() { PadsScreen::PadGrid::showMenu = savedMenu; }

    juce::String shownMenu;
    juce::Component* menuTarget = nullptr;
    std::function<void (int)> menuAnswer;

private:
    decltype (PadsScreen::PadGrid::showMenu) savedMenu;
};
} // namespace padstest
