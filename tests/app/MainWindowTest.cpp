#include "support/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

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

namespace
{
// The four numbers after "=" in an xprop line, or fewer when there are none.
juce::Array<int> cardinals (const juce::String& xpropLine)
{
    juce::Array<int> numbers;
    for (const auto& piece : juce::StringArray::fromTokens (xpropLine.fromFirstOccurrenceOf ("=", false, false), ",", ""))
        if (piece.trim().containsOnly ("-0123456789") && piece.trim().isNotEmpty())
            numbers.add (piece.trim().getIntValue());
    return numbers;
}

// What the window manager made of the program's window: its frame's place on
// the screen (the window holding the client, read from the X server) and the
// frame's sides as the manager announces them.
struct Framed
{
    juce::Rectangle<int> frame, client, workArea;
    juce::Array<int> extents; // left, right, top, bottom
    juce::String why;         // what couldn't be read

    bool onScreenAtTheWorkAreasCorner() const
    {
        return why.isEmpty() && extents.size() == 4 && extents[2] > 0 && frame.getTopLeft() == workArea.getTopLeft() &&
               workArea.contains (frame);
    }
    juce::String describe() const
    {
        return why.isNotEmpty()
                   ? why
                   : "frame " + frame.toString() + ", client " + client.toString() + ", extents " +
                         juce::String (extents.size() == 4 ? juce::String (extents[0]) + " " + juce::String (extents[1]) + " " +
                                                                 juce::String (extents[2]) + " " + juce::String (extents[3])
                                                           : juce::String ("none")) +
                         ", work area " + workArea.toString();
    }
};

// xwininfo's "Absolute upper-left", "Width" and "Height" of one window.
juce::Rectangle<int> placeOf (const ScopedDisplay& display, const juce::String& id)
{
    juce::String info;
    runProgram (display.command ({ "xwininfo", "-id", id }), &info, 5000);
    const auto value = [&] (const char* key)
    { return info.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue(); };
    return { value ("Absolute upper-left X:"), value ("Absolute upper-left Y:"), value ("Width:"), value ("Height:") };
}

Framed readFrame (const ScopedDisplay& display, const juce::String& window)
{
    Framed f;
    juce::String text;
    runProgram (display.command ({ "xprop", "-id", window, "_NET_FRAME_EXTENTS" }), &text, 5000);
    f.extents = cardinals (text);
    text.clear();
    runProgram (display.command ({ "xprop", "-root", "_NET_WORKAREA" }), &text, 5000);
    const auto area = cardinals (text);
    if (area.size() < 4)
        f.why = "no work area: " + text;
    else
        f.workArea = { area[0], area[1], area[2], area[3] };
    // The frame is the window the manager put the client in: the client's
    // parent, a child of the root.
    text.clear();
    runProgram (display.command ({ "xwininfo", "-tree", "-id", window }), &text, 5000);
    const auto parent = text.fromFirstOccurrenceOf ("Parent window id:", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
    const auto root = text.fromFirstOccurrenceOf ("Root window id:", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
    if (parent.isEmpty() || parent == root)
        f.why = "the window has no frame: " + text;
    else
        f.frame = placeOf (display, parent);
    f.client = placeOf (display, window);
    return f;
}
} // namespace

// A new user's first window under a window manager, on a screen of the
// program's own size and on smaller ones: the frame with its title bar lies
// on the screen, its top-left corner at the work area's, and stays there.
TEST (MainWindow, FirstWindowsFrameIsOnTheScreen)
{
    for (const auto* program : { "Xvfb", "xdotool", "xprop", "xwininfo", "openbox" })
        if (!haveProgram (program))
            GTEST_SKIP() << "needs " << program << " (tools/setup installs it)";
    for (const auto* screen : { "980x600", "1280x720", "1440x900" })
    {
        SCOPED_TRACE (screen);
        ScopedDisplay display (juce::String (screen) + "x24");
        ASSERT_TRUE (display.isRunning());
        ScopedProcess manager;
        juce::String check, ended;
        bool managed = false;
        // openbox has been seen to end at once, saying nothing, as it starts on
        // a busy machine: it is started again, and how each try ended is told.
        for (int attempt = 0; attempt < 3 && !managed; ++attempt)
        {
            ASSERT_TRUE (manager.process.start (display.command ({ "openbox", "--sm-disable" }), tunelark::ChildProgram::wantStdErr));
            managed = pumpUntil (
                          [&]
                          {
                              check.clear();
                              runProgram (display.command ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }), &check, 5000);
                              return check.contains ("window id") || !manager.process.isRunning();
                          },
                          60000) &&
                      manager.process.isRunning();
            if (!managed)
                ended << "ended with " << (int) manager.process.getExitCode() << ": " << manager.process.readAllProcessOutput() << "\n";
        }
        ASSERT_TRUE (managed) << "openbox did not start:\n" << ended;

        TempFolder data;
        ScopedProcess app;
        ASSERT_TRUE (app.process.start (display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), TUNELARK_BINARY }),
                                        tunelark::ChildProgram::wantStdOut | tunelark::ChildProgram::wantStdErr));
        juce::String window;
        Framed seen;
        const bool placed = pumpUntil (
            [&]
            {
                window = findWindow (display, "Brindlemix");
                if (window.isEmpty())
                    return !app.process.isRunning();
                seen = readFrame (display, window);
                return seen.onScreenAtTheWorkAreasCorner();
            },
            realTime (60000));
        ASSERT_TRUE (app.process.isRunning()) << "the program exited: " << app.process.readAllProcessOutput();
        ASSERT_TRUE (placed) << seen.describe();

        // The window is fitted again once its frame is known, for some
        // seconds after it shows: it has to stay where it is through them.
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) realTime (7000);
        while (juce::Time::getMillisecondCounter() < until)
        {
            pumpFor (250);
            seen = readFrame (display, window);
            ASSERT_TRUE (seen.onScreenAtTheWorkAreasCorner()) << seen.describe();
        }
    }
}
