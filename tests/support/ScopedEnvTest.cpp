#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

// Variables set for a scope come back as they were, whichever order the
// scopes end in, while another thread goes on reading the environment.
TEST (ScopedEnv, RestoresEveryVariableWhileAnotherThreadReads)
{
    const auto home = juce::String (std::getenv ("HOME"));
    {
        const testsupport::ScopedEnv changed ("HOME", "/elsewhere");
        EXPECT_STREQ (std::getenv ("HOME"), "/elsewhere");
    }
    EXPECT_EQ (juce::String (std::getenv ("HOME")), home);

    std::atomic<bool> stop{ false }, homeMissed{ false };
    std::thread reader (
        [&]
        {
            while (!stop)
                if (const char* h = std::getenv ("HOME"); h == nullptr || home != h)
                    homeMissed = true;
        });

    // Hundreds of new variables, the list's end moving with each, then
    // cleared first to last so each clearing moves the last one into its place.
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> many;
    for (int i = 0; i < 600; ++i)
        many.push_back (std::make_unique<testsupport::ScopedEnv> (("TUNELARK_TEST_VAR_" + juce::String (i)).toRawUTF8(),
                                                                  "value " + juce::String (i)));
    for (int i = 0; i < 600; ++i)
        ASSERT_STREQ (std::getenv (("TUNELARK_TEST_VAR_" + juce::String (i)).toRawUTF8()), ("value " + juce::String (i)).toRawUTF8());
    for (int i = 0; i < 600; ++i)
    {
        many[(size_t) i].reset();
        ASSERT_EQ (std::getenv (("TUNELARK_TEST_VAR_" + juce::String (i)).toRawUTF8()), nullptr);
        if (i + 1 < 600)
        {
            ASSERT_STREQ (std::getenv ("TUNELARK_TEST_VAR_599"), "value 599");
        }
    }

    stop = true;
    reader.join();
    EXPECT_FALSE (homeMissed) << "the reader lost sight of a variable nobody changed";
    EXPECT_EQ (juce::String (std::getenv ("HOME")), home);
}
