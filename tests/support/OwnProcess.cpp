// Apart from TestSupport.cpp, which programs without GoogleTest use too.

#include "support/OwnNetwork.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport
{
// Starts the current test again, alone, in a fresh run of the same program, and passes that run's
// result on as this test's own.
bool ranInAProcessOfItsOwn()
{
    auto& tests = *::testing::UnitTest::GetInstance();
    // The child's filter selects a single test, so the child stops here and runs the body instead
    // of starting itself again. A run already filtered down to one test does the same.
    if (tests.test_to_run_count() <= 1)
        return false;
    const auto* test = tests.current_test_info();
    const auto name = juce::String (test->test_suite_name()) + "." + test->name();
    std::error_code unknown;
    const auto self = std::filesystem::read_symlink ("/proc/self/exe", unknown);
    juce::String output;
    const bool passed = !unknown && runProgram ({ self.string(), "--gtest_filter=" + name }, &output, realTime (240000));
    EXPECT_TRUE (passed) << name << " in a process of its own:\n" << output;
    // A run whose only test skipped still exits with success, so the skip has to be read from the
    // printed summary.
    if (passed && output.contains ("[  SKIPPED ] 1 test"))
        GTEST_MESSAGE_ ("skipped in a process of its own", ::testing::TestPartResult::kSkip) << output;
    return true;
}

bool ranInANetworkOfItsOwn()
{
    static const char* const inside = "TUNELARK_TEST_OWN_NETWORK";
    // The mark decides here, not the number of tests: a run filtered to one test still has the
    // machine's network.
    if (juce::SystemStats::getEnvironmentVariable (inside, {}) == "1")
        return false;
    juce::String output;
    // Tried first with a command that does nothing, so that a refusal by the machine becomes a
    // skip and not a failed test.
    if (!runProgram ({ "unshare", "--net", "true" }, &output, realTime (30000)))
    {
        GTEST_MESSAGE_ (("this machine gives no process a network of its own (unshare --net: " + output.trim() + ")").toRawUTF8(),
                        ::testing::TestPartResult::kSkip);
        return true;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = juce::String (test->test_suite_name()) + "." + test->name();
    std::error_code unknown;
    const auto self = std::filesystem::read_symlink ("/proc/self/exe", unknown);
    // Must be set before the child starts, which looks for it at the top of this function. It ends
    // with this call, so later tests in this run don't take themselves to be inside.
    ScopedEnv mark (inside, "1");
    const bool passed = !unknown && runProgram ({ "unshare", "--net", self.string(), "--gtest_filter=" + name }, &output, realTime (240000));
    EXPECT_TRUE (passed) << name << " in a network of its own:\n" << output;
    if (passed && output.contains ("[  SKIPPED ] 1 test"))
        GTEST_MESSAGE_ ("skipped in a network of its own", ::testing::TestPartResult::kSkip) << output;
    return true;
}
} // namespace testsupport
