/*
 * Slides the program's windows sideways so that the points of a step land on the screen.
 * shiftWindowsToReach measures how far top stands from its home position, converts the points to
 * screen coordinates and moves everything by what chooseWindowShift returns. That choice and
 * usableWorkArea are pure calculations on their arguments.
 */
#include "demo/WindowShift.h"

#include "demo/PointerGlide.h"

#include <cstdio>

namespace tunelark
{
juce::Rectangle<int> usableWorkArea (const juce::Array<juce::Rectangle<int>>& userAreas)
{
    juce::Rectangle<int> all;
    bool any = false;
    for (const auto& area : userAreas)
    {
        if (area.getWidth() <= 0 || area.getHeight() <= 0)
            continue;
        // The union is a bounding box, so gaps between displays of different sizes count as
        // inside.
        all = any ? all.getUnion (area) : area;
        any = true;
    }
    if (!any)
        return {};
    // One 1920 x 1080 area at 0,0 gives x from 4 up to but not including 1916.
    return { all.getX() + 4, all.getY() + 4, juce::jmax (0, all.getWidth() - 8), juce::jmax (0, all.getHeight() - 8) };
}

std::optional<int> chooseWindowShift (juce::Rectangle<int> usable, const juce::Array<juce::Point<float>>& points, int current)
{
    const auto serves = [&] (int offset)
    {
        // The points already include the current shift, so only the difference is added. With x
        // usable from 4 to 1916, a point at 2000 and current 0, the offset -120 is the first to
        // serve (1880). Heights never change, so a point too high or low fails at each offset.
        const int s = offset - current;
        for (const auto& p : points)
        {
            const float x = p.x + (float) s;
            if (!(usable.getX() <= x && x < usable.getRight() && usable.getY() <= p.y && p.y < usable.getBottom()))
                return false;
        }
        return true;
    };
    if (serves (0))
        return 0 - current;
    for (int l = 1; l <= 40; ++l)
    {
        if (serves (-40 * l))
            return -40 * l - current;
        if (serves (40 * l))
            return 40 * l - current;
    }
    return std::nullopt;
}

void shiftWindowsToReach (juce::Component* top, const juce::Array<juce::Point<float>>& points)
{
    if (top == nullptr)
        return;
    // Home is where top stands at the first call; it isn't measured again.
    static const int homeX = top->getScreenPosition().x;
    const int current = top->getScreenPosition().x - homeX;

    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.add (display.userArea);

    juce::Array<juce::Point<float>> screen;
    for (const auto& p : points)
        screen.add (top->localPointToGlobal (p));

    const auto shift = chooseWindowShift (usableWorkArea (areas), screen, current);
    if (!shift.has_value())
    {
        std::printf ("[ui] another app's window covers the point: the click may not arrive\n");
        return;
    }
    const int s = *shift;
    if (s == 0)
        return;

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing())
        {
            const auto at = c->getScreenPosition();
            // All windows move by the same amount, so dialogs and menus keep their places relative
            // to top.
            c->setBounds (at.x + s, at.y, c->getWidth(), c->getHeight());
        }
    placePointer (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition() + juce::Point<float> ((float) s, 0.0f));
    std::printf ("[ui] moved the windows %.0f px (%s)\n", (double) s, current + s == 0 ? "back" : "clear of another app's window");
}
} // namespace tunelark
