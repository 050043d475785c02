#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// The id of the first window with exactly this name, or empty.
juce::String findWindow (const juce::String& name)
{
    juce::String output;
    runProgram ({ "xdotool", "search", "--name", "^" + name + "$" }, &output, 5000);
    return output.upToFirstOccurrenceOf ("\n", false, false).trim();
}
} // namespace

// The program opens one window titled with the product name, at the size that
// TUNELARK_WINDOW asks for, and keeps its settings in the data folder.
TEST (MainWindow, OpensTitledAtTheRequestedSize)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() || ! haveProgram ("xdotool"))
        GTEST_SKIP() << "needs a display and xdotool (the test command provides both)";

    TempFolder data;
    data.file ("settings.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"ui.scale\" val=\"100\"/></PROPERTIES>\n");

    juce::ChildProcess app;
    juce::StringArray command { "env", "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_WINDOW=1280x800", TUNELARK_BINARY };
    ASSERT_TRUE (app.start (command, 0));

    juce::String window;
    ASSERT_TRUE (pumpUntil ([&] { window = findWindow ("Brindlemix"); return window.isNotEmpty() || ! app.isRunning(); }, 30000));
    ASSERT_TRUE (window.isNotEmpty()) << "the program exited without a window";

    juce::String geometry;
    runProgram ({ "xdotool", "getwindowgeometry", "--shell", window }, &geometry, 5000);
    EXPECT_TRUE (geometry.contains ("WIDTH=1280")) << geometry;
    EXPECT_TRUE (geometry.contains ("HEIGHT=800")) << geometry;

    app.kill();
}
