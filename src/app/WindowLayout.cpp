/*
 * Turns window settings into usable numbers and works out where a window may sit on the displays
 * it is given. The functions keep no state and move nothing; they return plain values.
 * computeWindowFit first picks one display by overlap, and that display's user area then sets both
 * the lower size limit and any new bounds.
 */
#include "app/WindowLayout.h"

#include "app/StartupSwitches.h"

namespace tunelark
{
double uiScaleFactor (int percent)
{
    // Tested before the clamp, which alone would turn 0 into 50 %: 0 gives 1.0, while 20 gives
    // 0.5.
    if (percent < 1)
        percent = 100;
    return juce::jlimit (50, 300, percent) / 100.0;
}

std::optional<juce::Point<int>> parseWindowSize (const juce::String& text)
{
    const int x = text.indexOfChar ('x');
    if (x < 0)
        return std::nullopt;
    return juce::Point<int> (integerFromSwitch (text.substring (0, x)), integerFromSwitch (text.substring (x + 1)));
}

std::optional<WindowFit> computeWindowFit (const std::vector<DisplayArea>& displays,
                                           const std::optional<DisplayArea>& mainDisplay,
                                           juce::Rectangle<int> window,
                                           juce::BorderSize<int> frame)
{
    // Everything below is about the outer window, frame included.
    window = frame.addedTo (window);
    std::optional<DisplayArea> chosen;
    if (displays.empty())
    {
        chosen = mainDisplay;
    }
    else
    {
        // Starts below zero so that a window lying off all displays, with an overlap of 0, still
        // gets one.
        long long bestOverlap = -1;
        for (const auto& display : displays)
        {
            const auto overlap = display.totalArea.getIntersection (window);
            const auto area = (long long) overlap.getWidth() * overlap.getHeight();
            if (area >= bestOverlap)
            {
                bestOverlap = area;
                chosen = display;
            }
        }
    }
    if (! chosen)
        return std::nullopt;

    const auto user = chosen->userArea;
    WindowFit fit;
    fit.minimumSize = { juce::jmin (minimumWindowWidth, user.getWidth() - frame.getLeftAndRight()),
                        juce::jmin (minimumWindowHeight, user.getHeight() - frame.getTopAndBottom()) };

    if (user.contains (window))
        return fit;

    const int w = juce::jmin (window.getWidth(), user.getWidth());
    const int h = juce::jmin (window.getHeight(), user.getHeight());
    // Centres rather than nudging to the nearest edge: 980 wide on 0 to 1920 starts at 960 - 490 =
    // 470.
    const int x = juce::jlimit (user.getX(), user.getRight() - w, user.getX() + user.getWidth() / 2 - w / 2);
    const int y = juce::jlimit (user.getY(), user.getBottom() - h, user.getY() + user.getHeight() / 2 - h / 2);
    // Back to the content's area, the form in which the window came in.
    fit.bounds = frame.subtractedFrom (juce::Rectangle<int> (x, y, w, h));
    return fit;
}
} // namespace tunelark
