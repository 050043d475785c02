#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace tunelark
{
// A small pool of worker threads that carry a name (juce::ThreadPool can't
// name its threads here), so a debugger or `top -H` shows what each one does.
// Jobs are callables run in the order they were added.
class NamedThreadPool
{
public:
    NamedThreadPool (const juce::String& threadName, int numberOfThreads);

    // Drops the queued jobs, asks the running ones to end (cancelling what
    // they are blocked in through their CancelHooks) and waits for them and
    // the threads however long that takes: a thread is never killed. Once
    // the program is quitting it waits only until the quit's deadline; a job
    // still running then is left behind with its thread, never waited for.
    ~NamedThreadPool();

    // From now on, no pool waits for its jobs past `ms` from now: a job that
    // never returns (blocked in a call nothing can cancel) can't hold up the
    // quit. Called once the program starts to quit.
    static void setQuitDeadline (int ms);

    void addJob (std::function<void()> job);

    // Drops the queued jobs; when interrupting, running ones are asked to end
    // (currentJobShouldExit, their CancelHooks) and waited for, at most
    // timeoutMs (a negative one waits until they have). True when no job
    // runs any more.
    bool removeAllJobs (bool interruptRunningJobs, int timeoutMs);

    int getNumJobs() const;

    // Inside a job: true once the pool has asked the job to end early.
    static bool currentJobShouldExit();

private:
    class Worker;
    friend class Worker;

    // What the workers share with the pool, kept apart so that workers left
    // behind at the quit keep it after the pool has gone.
    struct Shared
    {
        juce::CriticalSection lock;
        std::deque<std::function<void()>> queue;
        int running = 0;
        bool takeJob (std::function<void()>& job, Worker& worker);
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (NamedThreadPool)
};
} // namespace tunelark
