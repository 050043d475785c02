/*
 * Runs queued jobs in order of arrival on named JUCE threads. A job goes from addJob into a deque,
 * is taken by a waiting worker and runs outside the lock. The pool and its workers hold the queue
 * and counters through one shared_ptr, so a worker that outlives the pool still has them. One
 * condition variable carries two kinds of news: work or quitting for the workers, and a finished
 * job for removeAllJobs.
 */
#include "library/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace tunelark
{
// The lock guards queue, running and quitting. cancelGeneration is atomic because running jobs
// read it without the lock.
struct WorkerPool::Shared
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> queue;
    int running = 0;
    bool quitting = false;
    // Raised by every removeAllJobs: a job stops when it has moved on from
    // the value it started under.
    std::atomic<juce::uint64> cancelGeneration{ 0 };
};

class WorkerPool::Worker : public juce::Thread
{
public:
    Worker (const juce::String& name, std::shared_ptr<Shared> s) : juce::Thread (name), shared (std::move (s)) {}

private:
    std::shared_ptr<Shared> shared;

    void run() override
    {
        // The system keeps 15 characters of a thread's name.
        juce::Thread::setCurrentThreadName (getThreadName().substring (0, 15));
        for (;;)
        {
            Job job;
            juce::uint64 generation = 0;
            {
                std::unique_lock<std::mutex> hold (shared->lock);
                shared->changed.wait (hold, [this] { return shared->quitting || !shared->queue.empty() || threadShouldExit(); });
                if (shared->quitting || threadShouldExit())
                    return;
                // Taking the job, counting it and reading the generation happen under one hold of
                // the lock, so removeAllJobs finds a job either still queued, and drops it, or
                // counted under the old generation, and stops it.
                job = std::move (shared->queue.front());
                shared->queue.pop_front();
                ++shared->running;
                generation = shared->cancelGeneration.load();
            }

            const StopCheck shouldStop = [this, generation] { return shared->cancelGeneration.load() != generation || threadShouldExit(); };
            job (shouldStop);
            job = nullptr; // what the job holds goes before the pool hears it has finished

            {
                const std::lock_guard<std::mutex> hold (shared->lock);
                --shared->running;
            }
            // Idle workers and removeAllJobs wait on the same condition, so waking just one could
            // miss the caller that waits for running to reach 0.
            shared->changed.notify_all();
        }
    }
};

WorkerPool::WorkerPool (const juce::String& threadName, int numThreads) : shared (std::make_shared<Shared>())
{
    for (int i = 0; i < std::max (1, numThreads); ++i)
    {
        workers.push_back (std::make_unique<Worker> (threadName, shared));
        workers.back()->startThread();
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        shared->quitting = true;
        shared->queue.clear();
        ++shared->cancelGeneration;
    }
    shared->changed.notify_all();

    // One deadline serves all the workers: if the first takes 1500 ms, the second has 500 ms left.
    // The wait is held at 0 or more because JUCE takes a negative timeout as waiting forever.
    const auto deadline = juce::Time::getMillisecondCounter() + 2000u;
    for (auto& worker : workers)
    {
        worker->signalThreadShouldExit();
        shared->changed.notify_all();
        const auto left = (int) std::max<juce::int64> (0, (juce::int64) deadline - (juce::int64) juce::Time::getMillisecondCounter());
        if (!worker->waitForThreadToExit (left))
        {
            std::printf ("[library] a \"%s\" job didn't stop in time; it finishes on its own\n", worker->getThreadName().toRawUTF8());
            std::fflush (stdout);
            worker.release(); // its thread still runs on it
        }
    }
}

void WorkerPool::addJob (Job job)
{
    {
        const std::lock_guard<std::mutex> hold (shared->lock);
        shared->queue.push_back (std::move (job));
    }
    shared->changed.notify_one();
}

bool WorkerPool::removeAllJobs (int timeoutMs)
{
    std::unique_lock<std::mutex> hold (shared->lock);
    shared->queue.clear();
    // Jobs added after this start under the new generation and aren't asked to stop, but the wait
    // below counts them too once they run.
    ++shared->cancelGeneration;
    return shared->changed.wait_for (hold, std::chrono::milliseconds (std::max (0, timeoutMs)), [this] { return shared->running == 0; });
}

int WorkerPool::numJobs() const
{
    const std::lock_guard<std::mutex> hold (shared->lock);
    return (int) shared->queue.size() + shared->running;
}

juce::StringArray WorkerPool::threadNames() const
{
    juce::StringArray names;
    for (const auto& worker : workers)
        if (worker != nullptr)
            names.add (worker->getThreadName());
    return names;
}
} // namespace tunelark
