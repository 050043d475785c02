#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
int countOf (const juce::String& text, const juce::String& line)
{
    int n = 0;
    for (int at = text.indexOf (line); at >= 0; at = text.indexOf (at + 1, line))
        ++n;
    return n;
}

// The program on the decks screen in a window of 1280x800, its output in `log`.
// `more` adds to its environment.
bool startOnTheDecks (ScopedProcess& app, const ScopedDisplay& display, const TempFolder& data, const juce::File& log,
                      const juce::StringArray& more = {})
{
    juce::StringArray command{ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=decks", "TUNELARK_WINDOW=1280x800" };
    command.addArray (more);
    command.addArray ({ "sh", "-c", "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName() });
    return app.process.start (display.command (command), 0);
}
} // namespace

// The program comes up on the screen TUNELARK_SCREEN names, and Ctrl+1..5
// typed into its window switch screens.
TEST (Program, StartsOnTheChosenScreenAndSwitchesWithTheKeyboard)
{
    if (!haveProgram ("Xvfb") || !haveProgram ("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());

    TempFolder data, logs;
    const auto log = logs.file ("out.txt");
    ScopedProcess app;
    ASSERT_TRUE (startOnTheDecks (app, display, data, log));

    // The root prints which screen it shows as it is built, before the window is shown.
    const bool built = pumpUntil ([&] { return log.loadFileAsString().contains ("[ui] showing") || !app.process.isRunning(); }, 60000);
    ASSERT_TRUE (built && app.process.isRunning()) << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("[ui] showing Live Decks")) << log.loadFileAsString();

    juce::String window;
    const bool focused = pumpUntil (
        [&]
        {
            juce::String found;
            runProgram (display.command ({ "xdotool", "search", "--onlyvisible", "--name", "^Brindlemix$" }), &found, 5000);
            window = found.upToFirstOccurrenceOf ("\n", false, false).trim();
            return window.isNotEmpty() && runProgram (display.command ({ "xdotool", "windowfocus", "--sync", window }), nullptr, 5000);
        },
        30000);
    ASSERT_TRUE (focused) << "window " << window << "\n" << log.loadFileAsString();

    const char* const names[]{ "Library", "Mix Editor", "Live Decks", "Pads", "Groove" };
    for (int digit : { 1, 2, 4, 5, 3, 1 })
    {
        const auto line = juce::String ("[ui] showing ") + names[digit - 1];
        const int before = countOf (log.loadFileAsString(), line);
        // Both keys are held, as a hand holds them, until the program has
        // answered: JUCE reads the modifiers as they are when it handles the
        // key, and a press and release sent back to back can be lost.
        ASSERT_TRUE (runProgram (display.command ({ "xdotool", "keydown", "ctrl", "keydown", juce::String (digit) }), nullptr, 10000));
        EXPECT_TRUE (pumpUntil ([&] { return countOf (log.loadFileAsString(), line) > before; }, 20000)) << "Ctrl+" << digit << ":\n"
                                                                                                         << log.loadFileAsString();
        runProgram (display.command ({ "xdotool", "keyup", juce::String (digit), "keyup", "ctrl" }), nullptr, 10000);
    }
    EXPECT_TRUE (app.process.isRunning());
}

// The window a user first sees is the finished one: one top-level window is
// mapped as the program starts, and none is mapped and then taken away (an
// empty window flashing up, and keys typed into it lost).
TEST (Program, MapsOneWindowAsItStarts)
{
    if (!haveProgram ("Xvfb") || !haveProgram ("xdotool") || !haveProgram ("xev") || !haveProgram ("xprop"))
        GTEST_SKIP() << "needs Xvfb, xdotool, xev and xprop (tools/setup installs them)";
    // Started plainly, its window shown; and with a script, which keeps its
    // window above the others.
    const std::pair<juce::String, juce::String> cases[]{ { {}, "[ui] showing" }, { "TUNELARK_DEMO_UI=wait:1", "[ui] done " } };
    for (const auto& [script, ready] : cases)
    {
        SCOPED_TRACE (script.isEmpty() ? "no script" : script.toRawUTF8());
        ScopedDisplay display;
        ASSERT_TRUE (display.isRunning());

        TempFolder data, logs;
        const auto events = logs.file ("events.txt");
        ScopedProcess watcher;
        ASSERT_TRUE (watcher.process.start (
            display.command ({ "sh", "-c", "exec xev -root -event substructure -event property > \"$0\" 2>&1", events.getFullPathName() }),
            0));
        // Listening once a change of the root's properties reaches it.
        const bool listening = pumpUntil (
            [&]
            {
                runProgram (display.command ({ "xprop", "-root", "-f", "TUNELARK_TEST_PROBE", "8s", "-set", "TUNELARK_TEST_PROBE", "1" }),
                            nullptr, 5000);
                return events.loadFileAsString().contains ("PropertyNotify");
            },
            20000);
        ASSERT_TRUE (listening) << events.loadFileAsString();

        const auto log = logs.file ("out.txt");
        ScopedProcess app;
        ASSERT_TRUE (startOnTheDecks (app, display, data, log, script.isEmpty() ? juce::StringArray() : juce::StringArray (script)));
        const bool shown = pumpUntil (
            [&]
            {
                juce::String found;
                runProgram (display.command ({ "xdotool", "search", "--onlyvisible", "--name", "^Brindlemix$" }), &found, 5000);
                return found.trim().isNotEmpty() || !app.process.isRunning();
            },
            60000);
        ASSERT_TRUE (shown && app.process.isRunning()) << log.loadFileAsString();
        // Every window it makes at its start is made by the time its screen is
        // built and its window shown, or its script has run.
        ASSERT_TRUE (pumpUntil ([&] { return log.loadFileAsString().contains (ready); }, (int) realTime (30000))) << log.loadFileAsString();

        const auto seen = events.loadFileAsString();
        EXPECT_EQ (countOf (seen, "MapNotify event"), 1) << seen;
        EXPECT_EQ (countOf (seen, "UnmapNotify event"), 0) << seen;
        EXPECT_EQ (countOf (seen, "DestroyNotify event"), 0) << seen;
    }
}
