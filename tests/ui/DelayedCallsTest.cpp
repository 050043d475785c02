// Delayed calls run once each, in the order of their delays, on the message
// thread; the ones still waiting when their list goes are freed, never run,
// so a program that quits with a call pending leaks nothing.

#include "ui/DelayedCalls.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testsupport::pumpFor;
using testsupport::pumpUntil;

TEST (DelayedCalls, RunOnceEachInDelayOrderOnTheMessageThreadAndMayScheduleMore)
{
    tunelark::DelayedCalls calls;
    juce::StringArray ran;
    bool onMessageThread = true;
    const auto note = [&] (const char* name)
    {
        ran.add (name);
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    };
    calls.callAfter (120, [&] { note ("late"); });
    calls.callAfter (10,
                     [&]
                     {
                         note ("early");
                         calls.callAfter (10, [&] { note ("from early"); });
                     });
    std::thread other ([&] { calls.callAfter (60, [&] { note ("from another thread"); }); });
    other.join();
    EXPECT_EQ (calls.pending(), 3);

    ASSERT_TRUE (pumpUntil ([&] { return calls.pending() == 0; }, 5000)) << ran.joinIntoString (", ");
    pumpFor (150);
    // The one scheduled from a call runs after it, whenever its turn comes.
    ASSERT_EQ (ran.size(), 4) << ran.joinIntoString (", ");
    EXPECT_GT (ran.indexOf ("from early"), ran.indexOf ("early")) << ran.joinIntoString (", ");
    ran.removeString ("from early");
    EXPECT_EQ (ran, juce::StringArray ({ "early", "from another thread", "late" }));
    EXPECT_TRUE (onMessageThread);
}

TEST (DelayedCalls, ThoseStillWaitingWhenTheListGoesAreFreedAndNeverRun)
{
    auto capture = std::make_shared<int> (0);
    const std::weak_ptr<int> watch = capture;
    std::atomic<int> runs{ 0 };
    {
        tunelark::DelayedCalls calls;
        calls.callAfter (10, [&runs] { ++runs; });
        calls.callAfter (60000, [capture, &runs] { ++runs; });
        capture.reset();
        ASSERT_TRUE (pumpUntil ([&] { return runs == 1; }, 5000));
        EXPECT_EQ (calls.pending(), 1);
        EXPECT_FALSE (watch.expired()) << "the waiting call holds what it captured";
    }
    EXPECT_TRUE (watch.expired()) << "dropped with the list";
    pumpFor (50);
    EXPECT_EQ (runs.load(), 1);
}

// The framework's own delayed call frees its function only when it fires, so
// one still waiting at the quit is reported as a leak by the sanitizer build.
// The program's code uses its own list instead.
TEST (DelayedCalls, TheProgramNeverCallsTheFrameworksDelayedCallDirectly)
{
    const juce::File src (TUNELARK_SOURCE_DIR "/src");
    ASSERT_TRUE (src.isDirectory());
    juce::StringArray found;
    for (const auto& file : src.findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
    {
        if (file.getParentDirectory().getFileName() == "ui" && file.getFileNameWithoutExtension() == "DelayedCalls")
            continue;
        const auto lines = juce::StringArray::fromLines (file.loadFileAsString());
        for (int i = 0; i < lines.size(); ++i)
        {
            const auto code = lines[i].upToFirstOccurrenceOf ("//", false, false);
            if (code.contains ("Timer::callAfterDelay"))
                found.add (file.getRelativePathFrom (src) + ":" + juce::String (i + 1));
        }
    }
    EXPECT_TRUE (found.isEmpty()) << "use tunelark::callAfterDelay (ui/DelayedCalls.h) at " << found.joinIntoString (", ");
}
