#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// The id of the first shown window with exactly this name, or empty.
juce::String findWindow (const ScopedDisplay& display, const juce::String& name)
{
    juce::String output;
    runProgram (display.command ({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" }), &output, 5000);
    return output.upToFirstOccurrenceOf ("\n", false, false).trim();
}
} // namespace

// The program opens one window titled with the product name, at the size that
// TUNELARK_WINDOW asks for.
TEST (MainWindow, OpensTitledAtTheRequestedSize)
{
    if (! haveProgram ("Xvfb") || ! haveProgram ("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());

    TempFolder data;
    ScopedProcess app;
    ASSERT_TRUE (app.process.start (display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_WINDOW=1280x800",
                                                       TUNELARK_BINARY }),
                                    tunelark::ChildProgram::wantStdOut | tunelark::ChildProgram::wantStdErr));

    juce::String window, geometry;
    const bool shown = pumpUntil ([&]
    {
        window = findWindow (display, "Brindlemix");
        if (window.isEmpty())
            return ! app.process.isRunning();
        runProgram (display.command ({ "xdotool", "getwindowgeometry", "--shell", window }), &geometry, 5000);
        return geometry.contains ("WIDTH=1280") && geometry.contains ("HEIGHT=800");
    }, 60000);

    ASSERT_TRUE (app.process.isRunning()) << "the program exited: " << app.process.readAllProcessOutput();
    EXPECT_TRUE (shown) << "window " << window << ": " << geometry;
}

// A new user's first window, under a window manager on a screen of the
// program's own size and on smaller ones: the window and its title bar lie
// inside the screen.
TEST (MainWindow, FirstWindowFitsTheScreenWithItsTitleBar)
{
    if (! haveProgram ("Xvfb") || ! haveProgram ("xdotool") || ! haveProgram ("xprop") || ! haveProgram ("openbox"))
        GTEST_SKIP() << "needs Xvfb, xdotool, xprop and openbox (tools/setup installs them)";
    for (const auto* screen : { "1440x900", "980x600" })
    {
        SCOPED_TRACE (screen);
        const int W = juce::String (screen).upToFirstOccurrenceOf ("x", false, false).getIntValue();
        const int H = juce::String (screen).fromFirstOccurrenceOf ("x", false, false).getIntValue();
        ScopedDisplay display (juce::String (screen) + "x24");
        ASSERT_TRUE (display.isRunning());
        ScopedProcess manager;
        ASSERT_TRUE (manager.process.start (display.command ({ "openbox", "--sm-disable" }), tunelark::ChildProgram::wantStdErr));
        juce::String check;
        ASSERT_TRUE (pumpUntil ([&]
        {
            check.clear();
            runProgram (display.command ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }), &check, 5000);
            return check.contains ("window id") || ! manager.process.isRunning();
        }, 60000) && manager.process.isRunning())
            << "openbox did not start: " << manager.process.readAllProcessOutput();

        TempFolder data;
        ScopedProcess app;
        ASSERT_TRUE (app.process.start (display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), TUNELARK_BINARY }),
                                        tunelark::ChildProgram::wantStdOut | tunelark::ChildProgram::wantStdErr));
        juce::String window, geometry, extents;
        int top = 0, bottom = 0, y = -1, h = 0, x = -1, w = 0;
        const bool fits = pumpUntil ([&]
        {
            window = findWindow (display, "Brindlemix");
            if (window.isEmpty())
                return ! app.process.isRunning();
            extents.clear();
            runProgram (display.command ({ "xprop", "-id", window, "_NET_FRAME_EXTENTS" }), &extents, 5000);
            const auto sides = juce::StringArray::fromTokens (extents.fromFirstOccurrenceOf ("=", false, false), ",", "");
            if (sides.size() != 4)
                return false;
            top = sides[2].trim().getIntValue();
            bottom = sides[3].trim().getIntValue();
            runProgram (display.command ({ "xdotool", "getwindowgeometry", "--shell", window }), &geometry, 5000);
            const auto value = [&] (const char* key)
            { return geometry.fromFirstOccurrenceOf (juce::String (key) + "=", false, false).upToFirstOccurrenceOf ("\n", false, false).getIntValue(); };
            x = value ("X"), y = value ("Y"), w = value ("WIDTH"), h = value ("HEIGHT");
            return top > 0 && y - top >= 0 && y + h + bottom <= H && x >= 0 && x + w <= W;
        }, 60000);
        ASSERT_TRUE (app.process.isRunning()) << "the program exited: " << app.process.readAllProcessOutput();
        EXPECT_TRUE (fits) << "window at " << x << ", " << y << ", " << w << " x " << h << ", frame " << extents;
    }
}
