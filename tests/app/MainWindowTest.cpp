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

