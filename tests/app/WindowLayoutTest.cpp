/*
 * Table-driven checks of the arithmetic behind the program window: a percentage becomes a scale
 * factor, a text becomes a size, and a window rectangle is fitted to a set of displays. The
 * displays are passed in as plain rectangles, so the expected numbers don't depend on the screen
 * the tests run on. A fit holds a minimum size and optional bounds, where no bounds means the
 * window stays as it is. Rows are streamed into the failure messages, so a failing check names its
 * case.
 */
#include "app/WindowLayout.h"

#include <gtest/gtest.h>

using tunelark::computeWindowFit;
using tunelark::DisplayArea;
using R = juce::Rectangle<int>;

TEST (WindowLayout, ScaleFactorFromPercentage)
{
    // Zero and negative percentages mean 1.0; the others are held between 0.5 and 3.0, so 1 gives
    // 0.5 and 1000 gives 3.0.
    const std::vector<std::pair<int, double>> table { { 100, 1.0 }, { 125, 1.25 }, { 0, 1.0 },  { -20, 1.0 },
                                                      { 10, 0.5 },  { 50, 0.5 },   { 51, 0.51 }, { 299, 2.99 },
                                                      { 300, 3.0 }, { 1000, 3.0 }, { 1, 0.5 } };
    for (auto [percent, factor] : table)
        EXPECT_DOUBLE_EQ (tunelark::uiScaleFactor (percent), factor) << percent;
}

TEST (WindowLayout, WindowSizeSwitch)
{
    struct Row
    {
        const char* text;
        bool used;
        int width, height;
    };
    // The text is split at its first lowercase x, and each half counts for the whole number it
    // starts with. "1280px x 800" splits inside "px", which leaves " x 800" for the height and so
    // 0. Without a lowercase x there is no size at all, and a number too large for an int stops at
    // 2147483647.
    const Row table[] { { "1280x800", true, 1280, 800 }, { "1280X800", false, 0, 0 }, { "x800", true, 0, 800 },
                        { " 1280x 800", true, 1280, 800 }, { "1280px x 800", true, 1280, 0 }, { "-5x+7", true, -5, 7 },
                        { "", false, 0, 0 }, { "1280", false, 0, 0 }, { "1280x800x600", true, 1280, 800 },
                        { "99999999999x1", true, 2147483647, 1 } };
    for (const auto& row : table)
    {
        const auto size = tunelark::parseWindowSize (row.text);
        ASSERT_EQ (size.has_value(), row.used) << row.text;
        if (size)
        {
            EXPECT_EQ (size->x, row.width) << row.text;
            EXPECT_EQ (size->y, row.height) << row.text;
        }
    }
}

TEST (WindowLayout, FitsTheWindowToItsDisplay)
{
    struct Row
    {
        const char* what;
        std::vector<DisplayArea> displays;
        R window;
        juce::Point<int> minimum;
        std::optional<R> bounds;
    };
    const DisplayArea wide { R (0, 0, 1920, 1080), R (0, 0, 1920, 1040) };
    // A window that doesn't fit is shrunk to the user area if needed and then centred in it. The
    // 10 px overhang ends at 490 + 1440 = 1930, past 1920, and lands at (1920 - 1440) / 2 = 240
    // and (1040 - 900) / 2 = 70.
    const Row table[] {
        { "fits: untouched", { wide }, R (240, 70, 1440, 900), { 980, 600 }, std::nullopt },
        { "short display keeps the usual minimum", { { R (0, 0, 1280, 720), R (0, 0, 1280, 700) } }, R (0, 0, 1000, 650),
          { 980, 600 }, std::nullopt },
        { "small display lowers the minimum and shrinks", { { R (0, 0, 900, 600), R (0, 0, 900, 560) } }, R (0, 0, 1440, 900),
          { 900, 560 }, R (0, 0, 900, 560) },
        { "overhang by 10 px is centred, not shifted", { wide }, R (490, 70, 1440, 900), { 980, 600 }, R (240, 70, 1440, 900) },
        { "equal overlap: the later display wins",
          { { R (0, 0, 1000, 1000), R (0, 0, 1000, 1000) }, { R (1000, 0, 1000, 1000), R (1000, 0, 1000, 960) } },
          R (500, 100, 1000, 800), { 980, 600 }, R (1000, 80, 1000, 800) },
        { "no overlap at all: the last display", { wide, { R (2000, 0, 1280, 800), R (2000, 0, 1280, 760) } },
          R (-5000, -5000, 1200, 700), { 980, 600 }, R (2040, 30, 1200, 700) },
        { "user area with an offset", { { R (0, 0, 1920, 1080), R (0, 40, 1920, 1040) } }, R (0, 0, 1440, 900),
          { 980, 600 }, R (240, 110, 1440, 900) },
        { "odd sizes round toward zero", { { R (0, 0, 1001, 1001), R (0, 0, 1001, 1001) } }, R (500, 500, 999, 999),
          { 980, 600 }, R (1, 1, 999, 999) },
    };
    for (const auto& row : table)
    {
        const auto fit = computeWindowFit (row.displays, std::nullopt, row.window);
        ASSERT_TRUE (fit.has_value()) << row.what;
        EXPECT_EQ (fit->minimumSize, row.minimum) << row.what;
        EXPECT_EQ (fit->bounds, row.bounds) << row.what;
    }
}

// The window manager's title bar is part of what has to fit: a 1440 x 900
// window on a 1440 x 900 screen loses its title bar's height.
TEST (WindowLayout, FitsTheWindowWithItsFrame)
{
    struct Row
    {
        const char* what;
        R screen, window;
        // JUCE's order is top, left, bottom, right, so { 20, 0, 0, 0 } is a title bar alone.
        juce::BorderSize<int> frame;
        juce::Point<int> minimum;
        std::optional<R> bounds;
    };
    // Bounds leave out the frame: on 1280 x 720 the content gets 1280 - 2 - 2 = 1276 by 720 - 24 -
    // 2 = 694, placed at (2, 24).
    const Row table[] {
        { "as tall as the screen: shorter by the title bar", R (0, 0, 1440, 900), R (0, 20, 1440, 900), { 20, 0, 0, 0 },
          { 980, 600 }, R (0, 20, 1440, 880) },
        { "a frame on every side", R (0, 0, 1280, 720), R (0, 0, 1440, 900), { 24, 2, 2, 2 }, { 980, 600 }, R (2, 24, 1276, 694) },
        { "fits with its frame: untouched", R (0, 0, 1920, 1080), R (240, 70, 1440, 900), { 24, 2, 2, 2 }, { 980, 600 },
          std::nullopt },
        { "the smallest screen lowers the minimum by the frame", R (0, 0, 980, 600), R (0, 20, 980, 600), { 20, 0, 0, 0 },
          { 980, 580 }, R (0, 20, 980, 580) },
    };
    for (const auto& row : table)
    {
        // The screen serves as both total and user area, so only the frame takes space away.
        const auto fit = computeWindowFit ({ { row.screen, row.screen } }, std::nullopt, row.window, row.frame);
        ASSERT_TRUE (fit.has_value()) << row.what;
        EXPECT_EQ (fit->minimumSize, row.minimum) << row.what;
        EXPECT_EQ (fit->bounds, row.bounds) << row.what;
    }
}

TEST (WindowLayout, FallsBackToTheMainDisplay)
{
    const DisplayArea main { R (0, 0, 800, 600), R (0, 0, 800, 560) };
    const auto fit = computeWindowFit ({}, main, R (0, 0, 1440, 900));
    ASSERT_TRUE (fit.has_value());
    EXPECT_EQ (fit->bounds, R (0, 0, 800, 560));
    // With neither a display list nor a main display there is nothing to fit to, hence no result.
    EXPECT_FALSE (computeWindowFit ({}, std::nullopt, R (0, 0, 100, 100)).has_value());
}
