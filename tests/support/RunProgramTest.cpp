#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The tests' one way of running a tool: its output, its exit and, above all,
// a time limit that holds even while the tool keeps its output open.
TEST (RunProgram, GivesTheOutputAndExitAndGivesUpOnAToolThatNeverEnds)
{
    juce::String output;
    EXPECT_TRUE (testsupport::runProgram ({ "sh", "-c", "echo out; echo err >&2" }, &output, 10000));
    EXPECT_TRUE (output.contains ("out"));
    EXPECT_TRUE (output.contains ("err"));

    EXPECT_FALSE (testsupport::runProgram ({ "sh", "-c", "exit 3" }, nullptr, 10000));

    // Without the watchdog this waits the full 600 s for the pipe to close.
    juce::String partial;
    EXPECT_FALSE (testsupport::runProgram ({ "sh", "-c", "echo started; exec sleep 600" }, &partial, 300));
    EXPECT_TRUE (partial.contains ("started"));
}
