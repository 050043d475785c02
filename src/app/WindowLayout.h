#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace tunelark
{
// The desktop scale factor for a ui.scale percentage: below 1 means 100 %,
// then clamped to 50 % .. 300 %.
double uiScaleFactor (int percent);

// TUNELARK_WINDOW: "<width>x<height>" with a lowercase x, each side read as
// the C library reads an integer. No "x" gives nothing.
std::optional<juce::Point<int>> parseWindowSize (const juce::String& text);

// One display as the window fitting sees it.
struct DisplayArea
{
    juce::Rectangle<int> totalArea;
    juce::Rectangle<int> userArea;
};

struct WindowFit
{
    juce::Point<int> minimumSize;                 // the window's new lower size limit
    std::optional<juce::Rectangle<int>> bounds;   // new bounds, when the window must move
};

// Fits a window to the display it overlaps most (the last of equals wins; the
// main display when the list is empty). Nothing when there is no display.
// window is the content's area on the screen; frame is what the window
// manager draws around it (its title bar), which has to fit as well.
std::optional<WindowFit> computeWindowFit (const std::vector<DisplayArea>& displays,
                                           const std::optional<DisplayArea>& mainDisplay,
                                           juce::Rectangle<int> window,
                                           juce::BorderSize<int> frame = {});

constexpr int minimumWindowWidth = 980;
constexpr int minimumWindowHeight = 600;
constexpr int maximumWindowWidth = 4000;
constexpr int maximumWindowHeight = 3000;
} // namespace tunelark
