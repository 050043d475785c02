/*
 * Finds components by what a script calls them and turns them into coordinates. An argument list
 * whose first entry starts with "@" names a target: targetShows tells whether it can be found, and
 * resolveTarget puts its position in place of the name. Both search through findTarget, which
 * takes "#" and a number as a menu row and other names as the start of a label. Nothing is kept
 * between calls, so each one sees the windows as they are at that moment.
 */
#include "demo/ScriptTargets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace tunelark
{
juce::String runtimeClassName (const juce::Component& c)
{
    const char* raw = typeid (c).name();
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free. If demangling fails, the raw
    // name is returned.
    std::unique_ptr<char, void (*) (void*)> readable (abi::__cxa_demangle (raw, nullptr, nullptr, &status), std::free);
    return status == 0 && readable != nullptr ? juce::String (readable.get()) : juce::String (raw);
}

namespace
{
    // Compares the start of the text and ignores case, so "play" finds "Play / Pause". The title
    // is tried first, then the tooltip and the button text.
    bool labelMatches (juce::Component& c, const juce::String& name)
    {
        if (c.getTitle().startsWithIgnoreCase (name))
            return true;
        auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (&c);
        if (tooltipClient != nullptr && tooltipClient->getTooltip().startsWithIgnoreCase (name))
            return true;
        if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && button->getButtonText().startsWithIgnoreCase (name))
            return true;
        // The accessibility title is asked for only where the component can't have a tooltip of
        // this kind.
        if (tooltipClient == nullptr)
            if (auto* handler = c.getAccessibilityHandler(); handler != nullptr && handler->getTitle().startsWithIgnoreCase (name))
                return true;
        return false;
    }

    // The other windows of the process, last desktop index first.
    juce::Array<juce::Component*> otherShowingWindows (juce::Component& top)
    {
        juce::Array<juce::Component*> windows;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c != &top && c->isShowing())
                windows.add (c);
        return windows;
    }

    // Rows count from 1 at the top or from -1 at the bottom: of five rows, -1 is items[4] and -5
    // is items[0]. 0 finds nothing. A window with too few rows is passed over and the next one
    // tried.
    juce::Component* menuItem (juce::Component& top, int n)
    {
        auto candidates = otherShowingWindows (top);
        juce::Array<juce::Component*> menus;
        collectMenuWindows (top, menus);
        // Menus drawn inside the top window come after the separate windows.
        candidates.addArray (menus);
        for (auto* candidate : candidates)
        {
            const auto items = menuItemsOf (*candidate);
            const int m = items.size();
            if (n >= 1 && n <= m)
                return items[n - 1];
            if (n <= -1 && n >= -m)
                return items[m + n];
        }
        return nullptr;
    }
} // namespace

// Depth first: a child is tested before what it contains, and that before the child's next
// sibling. A hidden child is skipped with everything in it, and the container itself isn't tested.
juce::Component* findByLabel (juce::Component& container, const juce::String& name)
{
    for (auto* child : container.getChildren())
    {
        if (!child->isShowing())
            continue;
        if (labelMatches (*child, name))
            return child;
        if (auto* found = findByLabel (*child, name))
            return found;
    }
    return nullptr;
}

void collectMenuWindows (juce::Component& c, juce::Array<juce::Component*>& found)
{
    for (auto* child : c.getChildren())
    {
        if (!child->isShowing())
            continue;
        // Recognised by class name alone. The search doesn't go on inside a menu it has found.
        if (runtimeClassName (*child).contains ("MenuWindow"))
            found.add (child);
        else
            collectMenuWindows (*child, found);
    }
}

juce::Array<juce::Component*> menuItemsOf (juce::Component& container)
{
    juce::Array<juce::Component*> items;
    // Children below this size don't count as rows, which would otherwise shift the numbers
    // menuItem uses.
    for (auto* child : container.getChildren())
        if (child->isVisible() && child->getWidth() >= 41 && child->getHeight() >= 14)
            items.add (child);
    // Rows are numbered from top to bottom, whatever order the children are in; those at the same
    // height keep their child order.
    std::stable_sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    return items;
}

namespace
{
    juce::Component* findTarget (const juce::String& name, juce::Component& top)
    {
        // "#-1" is the last row. Text that isn't a number becomes 0, which matches no row.
        if (name.startsWith ("#"))
            return menuItem (top, std::atoi (name.substring (1).toRawUTF8()));
        // Other windows go first, so a label in an open dialog wins over the same label in the top
        // window.
        for (auto* window : otherShowingWindows (top))
            if (auto* found = findByLabel (*window, name))
                return found;
        return findByLabel (top, name);
    }

    juce::String targetName (const juce::StringArray& args)
    {
        // Drops the "@" and decodes escapes: "@Load%20track" becomes "Load track".
        return juce::URL::removeEscapeChars (args[0].substring (1));
    }
} // namespace

// Arguments without a name count as showing, since there is nothing to look for.
bool targetShows (const juce::StringArray& args, juce::Component& top)
{
    return args.isEmpty() || !args[0].startsWith ("@") || findTarget (targetName (args), top) != nullptr;
}

// With the target's centre at 200, 80, the arguments "@Play", "10", "-5", "x" become 210, 75 and
// "x". If nothing is found they stay as they are, "@" included.
void resolveTarget (juce::StringArray& args, juce::Component& top)
{
    if (args.isEmpty() || !args[0].startsWith ("@"))
        return;
    const auto name = targetName (args);
    auto* found = findTarget (name, top);
    if (found == nullptr)
    {
        // What was there instead, for whoever reads the trace of a script gone wrong.
        juce::String windows;
        for (auto* window : otherShowingWindows (top))
            windows << " " << runtimeClassName (*window) << " " << window->getScreenBounds().toString().replace (" ", ",") << " ("
                    << menuItemsOf (*window).size() << " rows)";
        std::printf ("[ui] not found: %s | other windows:%s | modal %d | foreground %d\n", name.toRawUTF8(),
                     windows.isEmpty() ? " none" : windows.toRawUTF8(), juce::ModalComponentManager::getInstance()->getNumModalComponents(),
                     juce::Process::isForegroundProcess() ? 1 : 0);
        return;
    }
    const auto screen = found->localPointToGlobal (juce::Point<float> (found->getWidth() * 0.5f, found->getHeight() * 0.5f));
    const auto centre = top.getLocalPoint (nullptr, screen);
    // A missing offset reads as an empty string and counts as 0.
    const auto dx = (float) args[1].getDoubleValue();
    const auto dy = (float) args[2].getDoubleValue();
    juce::StringArray rewritten{ juce::String (centre.x + dx), juce::String (centre.y + dy) };
    // Further arguments are taken from the fourth on, so both offsets must be present when any
    // follow.
    for (int i = 3; i < args.size(); ++i)
        rewritten.add (args[i]);
    args = rewritten;
}

namespace
{
    // Prints a line for each child and then goes into it, two spaces deeper. The position is the
    // child's centre in top's coordinates, the same point resolveTarget works out.
    void dumpBelow (juce::Component& c, juce::Component& top, int depth)
    {
        for (auto* child : c.getChildren())
        {
            // A child left out here takes everything inside it along.
            if (!child->isShowing() || child->getWidth() < 4 || child->getHeight() < 4)
                continue;
            auto label = child->getTitle();
            if (label.isEmpty())
                if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (child))
                    label = tip->getTooltip().substring (0, 50);
            const auto r = top.getLocalArea (child, child->getLocalBounds());
            std::printf ("[dump] %*s%s '%s' %d,%d %dx%d\n", 2 * depth, "", runtimeClassName (*child).toRawUTF8(), label.toRawUTF8(),
                         r.getX() + r.getWidth() / 2, r.getY() + r.getHeight() / 2, r.getWidth(), r.getHeight());
            dumpBelow (*child, top, depth + 1);
        }
    }
} // namespace

void dumpComponents (juce::Component& c, int depth)
{
    // c is both the start and the origin of the coordinates; it gets no line of its own.
    dumpBelow (c, c, depth);
}
} // namespace tunelark
