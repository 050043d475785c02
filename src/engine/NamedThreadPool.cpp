#include "engine/NamedThreadPool.h"

#include "platform/ThreadName.h"

#include <atomic>

namespace tunelark
{
namespace
{
    thread_local std::atomic<bool>* currentInterrupt = nullptr;
}

class NamedThreadPool::Worker : public juce::Thread
{
public:
    Worker (NamedThreadPool& p, const juce::String& name) : juce::Thread (name), pool (p) {}

    void run() override
    {
        nameCurrentThread (getThreadName());
        currentInterrupt = &interrupt;
        std::function<void()> job;
        while (!threadShouldExit())
        {
            if (!pool.takeJob (job, *this))
            {
                wait (200);
                continue;
            }
            job();
            job = nullptr;
            const juce::ScopedLock sl (pool.lock);
            --pool.running;
            busy = false;
        }
        currentInterrupt = nullptr;
    }

    std::atomic<bool> interrupt{ false };
    bool busy = false; // under the pool's lock

private:
    NamedThreadPool& pool;
};

NamedThreadPool::NamedThreadPool (const juce::String& threadName, int numberOfThreads)
{
    for (int i = 0; i < juce::jmax (1, numberOfThreads); ++i)
        workers.push_back (std::make_unique<Worker> (*this, threadName));
    for (auto& w : workers)
        w->startThread();
}

NamedThreadPool::~NamedThreadPool()
{
    removeAllJobs (true, 4000);
    for (auto& w : workers)
        w->signalThreadShouldExit();
    for (auto& w : workers)
        w->notify();
    for (auto& w : workers)
        w->stopThread (1000);
}

void NamedThreadPool::addJob (std::function<void()> job)
{
    {
        const juce::ScopedLock sl (lock);
        queue.push_back (std::move (job));
    }
    for (auto& w : workers)
        w->notify();
}

bool NamedThreadPool::takeJob (std::function<void()>& job, Worker& worker)
{
    const juce::ScopedLock sl (lock);
    if (queue.empty())
        return false;
    job = std::move (queue.front());
    queue.pop_front();
    worker.interrupt = false;
    worker.busy = true;
    ++running;
    return true;
}

bool NamedThreadPool::removeAllJobs (bool interruptRunningJobs, int timeoutMs)
{
    {
        const juce::ScopedLock sl (lock);
        queue.clear();
        if (interruptRunningJobs)
            for (auto& w : workers)
                if (w->busy)
                    w->interrupt = true;
    }
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);
            if (running == 0)
                return true;
        }
        if (juce::Time::getMillisecondCounter() - start >= (juce::uint32) juce::jmax (0, timeoutMs))
            return false;
        juce::Thread::sleep (2);
    }
}

int NamedThreadPool::getNumJobs() const
{
    const juce::ScopedLock sl (lock);
    return (int) queue.size() + running;
}

bool NamedThreadPool::currentJobShouldExit()
{
    return currentInterrupt != nullptr && currentInterrupt->load();
}
} // namespace tunelark
