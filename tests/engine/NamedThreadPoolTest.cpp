// The pool's stop: running jobs are asked to end, what they are blocked in
// is cancelled through their hooks, and they are waited for, never killed.

#include "engine/NamedThreadPool.h"
#include "engine/CancelHook.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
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

// At the quit a job that never returns (blocked where nothing can cancel it,
// as an open() of a named pipe) is left behind with its thread once the
// quit's deadline has come; the pool goes, and the job ends safely whenever
// it returns.
TEST (NamedThreadPool, AtTheQuitAJobThatNeverReturnsIsLeftBehind)
{
    // The deadline holds for the rest of the process.
    if (testsupport::ranInAProcessOfItsOwn())
        return;
    // Manual reset: one signal lets both the job and the safety thread go.
    auto release = std::make_shared<juce::WaitableEvent> (true);
    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::atomic<bool> started{ false };
    auto pool = std::make_unique<NamedThreadPool> ("Tunelark test", 2);
    pool->addJob (
        [release, finished, &started]
        {
            started = true;
            release->wait (-1); // deaf to the stop request, no hook
            *finished = true;
        });
    ASSERT_TRUE (waitFor (started));

    // Should the pool wait after all, the job is let go in the end, and the
    // pool is seen to have outwaited it.
    std::thread safety ([release] { release->wait (120000); release->signal(); });
    NamedThreadPool::setQuitDeadline (300);
    pool.reset();
    EXPECT_FALSE (*finished) << "the pool waited for the job";

    release->signal();
    safety.join();
    for (int i = 0; i < 20000 && !*finished; ++i)
        juce::Thread::sleep (1);
    EXPECT_TRUE (*finished) << "the job left behind never came back";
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
