// The pool's stop: running jobs are asked to end, what they are blocked in
// is cancelled through their hooks, and they are waited for, never killed.

#include "engine/NamedThreadPool.h"
#include "engine/CancelHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using tunelark::CancelHook;
using tunelark::NamedThreadPool;

namespace
{
// Blocks until released, as a call into the network would.
struct Blocking
{
    juce::WaitableEvent released;
    std::atomic<int> cancels{ 0 };
    std::atomic<bool> entered{ false }, left{ false };

    void call()
    {
        const CancelHook hook (
            [this]
            {
                ++cancels;
                released.signal();
            });
        entered = true;
        released.wait (-1);
        left = true;
    }
};

bool waitFor (const std::atomic<bool>& flag)
{
    for (int i = 0; i < 5000 && !flag; ++i)
        juce::Thread::sleep (1);
    return flag;
}
} // namespace

TEST (NamedThreadPool, GoingCancelsTheBlockedJobAndWaitsForItsEnd)
{
    Blocking blocking;
    auto pool = std::make_unique<NamedThreadPool> ("Tunelark test", 2);
    pool->addJob ([&] { blocking.call(); });
    ASSERT_TRUE (waitFor (blocking.entered));
    pool.reset();
    EXPECT_TRUE (blocking.left) << "the job ended before the pool was gone";
    EXPECT_EQ (blocking.cancels, 1);
}

TEST (NamedThreadPool, AJobLongerThanAnyTimeOutIsWaitedForNotKilled)
{
    std::atomic<bool> started{ false }, finished{ false };
    auto pool = std::make_unique<NamedThreadPool> ("Tunelark test", 1);
    pool->addJob (
        [&]
        {
            started = true;
            // Deaf to the stop request, and no hook: it runs its course.
            juce::Thread::sleep (1500);
            finished = true;
        });
    ASSERT_TRUE (waitFor (started));
    EXPECT_FALSE (pool->removeAllJobs (true, 100));
    pool.reset();
    EXPECT_TRUE (finished);
}

TEST (CancelHook, FiresOnceOnAThreadsExitRequestOrAtOnceWhenItCameFirst)
{
    struct Worker : juce::Thread
    {
        Worker() : juce::Thread ("Tunelark test hook") {}
        void run() override
        {
            if (late)
                while (!threadShouldExit())
                    juce::Thread::sleep (1);
            blocking.call();
        }
        Blocking blocking;
        bool late = false;
    };

    for (const bool late : { false, true })
    {
        Worker worker;
        worker.late = late;
        worker.startThread();
        if (!late)
        {
            ASSERT_TRUE (waitFor (worker.blocking.entered));
        }
        worker.signalThreadShouldExit();
        EXPECT_TRUE (worker.waitForThreadToExit (5000)) << (late ? "hook made after the request" : "hook made before it");
        EXPECT_EQ (worker.blocking.cancels, 1);
    }

    // Off any pool or thread of ours, a hook does nothing.
    std::atomic<int> calls{ 0 };
    {
        const CancelHook hook ([&] { ++calls; });
    }
    EXPECT_EQ (calls, 0);
}
