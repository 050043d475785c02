#include "engine/NamedThreadPool.h"

#include "engine/CancelHook.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <atomic>

namespace tunelark
{
namespace
{
    // The running job's stop request and the hooks that cancel what it is
    // blocked in, one per worker.
    struct JobStop
    {
        std::atomic<bool> interrupt{ false };
        std::mutex hookLock;
        std::vector<CancelHook*> hooks; // under hookLock

        void request()
        {
            interrupt = true;
            const std::lock_guard<std::mutex> held (hookLock);
            for (auto* hook : hooks)
                hook->fire();
        }
    };

    thread_local JobStop* currentJob = nullptr;
} // namespace

class NamedThreadPool::Worker : public juce::Thread
{
public:
    Worker (NamedThreadPool& p, const juce::String& name) : juce::Thread (name), pool (p) {}

    void run() override
    {
        nameCurrentThread (getThreadName());
        currentJob = &stop;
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
        currentJob = nullptr;
    }

    JobStop stop;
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
    // Running jobs are asked to end, what they are blocked in is cancelled,
    // and they are waited for however long they take: never killed.
    removeAllJobs (true, -1);
    for (auto& w : workers)
        w->signalThreadShouldExit();
    for (auto& w : workers)
        w->notify();
    for (auto& w : workers)
        w->waitForThreadToExit (-1);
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
    worker.stop.interrupt = false;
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
                    w->stop.request();
    }
    // A negative time-out waits until every running job has ended.
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);
            if (running == 0)
                return true;
        }
        if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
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
    return currentJob != nullptr && currentJob->interrupt.load();
}

//==============================================================================
CancelHook::CancelHook (std::function<void()> c) : cancel (std::move (c))
{
    if (cancel == nullptr)
        return;
    // Registered first and checked after, so that a stop request arriving at
    // the same moment is seen by one side or the other.
    if (auto* stop = currentJob)
    {
        job = stop;
        const std::lock_guard<std::mutex> held (stop->hookLock);
        stop->hooks.push_back (this);
        if (stop->interrupt.load())
            fire();
    }
    else if (auto* t = juce::Thread::getCurrentThread())
    {
        thread = t;
        t->addListener (this);
        if (t->threadShouldExit())
            fire();
    }
}

CancelHook::~CancelHook()
{
    // Once these return, no stopping thread is inside cancel any more.
    if (auto* stop = static_cast<JobStop*> (job))
    {
        const std::lock_guard<std::mutex> held (stop->hookLock);
        stop->hooks.erase (std::remove (stop->hooks.begin(), stop->hooks.end(), this), stop->hooks.end());
    }
    else if (thread != nullptr)
    {
        thread->removeListener (this);
    }
}

void CancelHook::exitSignalSent()
{
    fire();
}

void CancelHook::fire()
{
    std::call_once (fired, cancel);
}
} // namespace tunelark
