#include "support/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
juce::Point<int> waitForMouseAt (juce::Point<int> wanted)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto until = juce::Time::getMillisecondCounter() + 2000;
    auto at = desktop.getMousePosition();
    while (at != wanted && juce::Time::getMillisecondCounter() < until)
    {
        juce::Thread::sleep (2);
        at = desktop.getMousePosition();
    }
    return at;
}
} // namespace

// The mouse's position is kept only for moments between events: a warp by
// this program is seen by the very next question, and a move made by
// another program, of which no event comes here, soon after.
TEST (MousePosition, AWarpIsSeenAtOnceAndAMoveByAnotherProgramSoonAfter)
{
    juce::String whyNot;
    if (processDisplay (&whyNot).isEmpty())
        GTEST_SKIP() << whyNot;
    if (!haveProgram ("xdotool"))
        GTEST_SKIP() << "needs xdotool (tools/setup installs it)";

    auto& desktop = juce::Desktop::getInstance();
    const auto start = desktop.getMousePosition();
    desktop.setMousePosition ({ 100, 120 });
    EXPECT_EQ (desktop.getMousePosition().toString(), "100, 120");
    desktop.setMousePosition ({ 300, 220 });
    EXPECT_EQ (desktop.getMousePosition().toString(), "300, 220") << "asked again at once after a warp";

    ASSERT_TRUE (runProgram ({ "xdotool", "mousemove", "50", "60" }, nullptr, 10000));
    EXPECT_EQ (waitForMouseAt ({ 50, 60 }).toString(), "50, 60") << "a move by another program is seen within moments";

    desktop.setMousePosition (start);
}
