#include "engine/NamedThreadPool.h"

#include "engine/CancelHook.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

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

    // Workers left behind at the quit stay reachable from here: they are
    // kept on purpose, and a leak checker shouldn't count them as lost.
    std::mutex leftBehindLock;
    std::vector<juce::Thread*>& leftBehind()
    {
        static auto* workers = new std::vector<juce::Thread*>();
        return *workers;
    }
} // namespace

class NamedThreadPool::Worker : public juce::Thread
{
public:
    Worker (std::shared_ptr<Shared> s, const juce::String& name) : juce::Thread (name), shared (std::move (s)) {}

    void run() override
    {
        nameCurrentThread (getThreadName());
        currentJob = &stop;
        std::function<void()> job;
        while (!threadShouldExit())
        {
            if (!shared->takeJob (job, *this))
            {
                wait (200);
                continue;
            }
            job();
            job = nullptr;
            const juce::ScopedLock sl (shared->lock);
            --shared->running;
            busy = false;
        }
        currentJob = nullptr;
    }

    JobStop stop;
    bool busy = false; // under the shared lock

private:
    std::shared_ptr<Shared> shared;
};

namespace
{
    // The moment (millisecond counter) past which no pool waits; 0 for none.
    std::atomic<juce::uint32> quitDeadline{ 0 };

    // How long a wait that began at `start` with `timeoutMs` (negative: no
    // limit) may still go on: negative for no limit, 0 when it is over.
    juce::int64 waitLeft (juce::uint32 start, int timeoutMs)
    {
        const auto now = juce::Time::getMillisecondCounter();
        juce::int64 left = timeoutMs < 0 ? -1 : juce::jmax<juce::int64> (0, (juce::int64) timeoutMs - (juce::int64) (now - start));
        if (const auto deadline = quitDeadline.load(); deadline != 0)
        {
            const auto toDeadline = juce::jmax<juce::int64> (0, (juce::int64) (juce::int32) (deadline - now));
            left = left < 0 ? toDeadline : juce::jmin (left, toDeadline);
        }
        return left;
    }
} // namespace

void NamedThreadPool::setQuitDeadline (int ms)
{
    quitDeadline = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, ms));
}

NamedThreadPool::NamedThreadPool (const juce::String& threadName, int numberOfThreads)
{
    for (int i = 0; i < juce::jmax (1, numberOfThreads); ++i)
        workers.push_back (std::make_unique<Worker> (shared, threadName));
    for (auto& w : workers)
        w->startThread();
}

NamedThreadPool::~NamedThreadPool()
{
    // Running jobs are asked to end, what they are blocked in is cancelled,
    // and they are waited for however long they take: never killed.
    const auto ended = removeAllJobs (true, -1);
    for (auto& w : workers)
        w->signalThreadShouldExit();
    for (auto& w : workers)
        w->notify();
    if (!ended)
    {
        // Only at the quit: the stuck threads keep what they share and end
        // with the process; the idle ones are waited for as usual.
        int left = 0;
        const auto name = workers.front()->getThreadName();
        for (auto& w : workers)
        {
            bool busy;
            {
                const juce::ScopedLock sl (shared->lock);
                busy = w->busy;
            }
            if (busy)
            {
                ++left;
                const std::lock_guard<std::mutex> held (leftBehindLock);
                leftBehind().push_back (w.release()); // never deleted while its thread may run
            }
        }
        std::printf ("[app] %d job%s of \"%s\" didn't end in time; left behind\n", left, left == 1 ? "" : "s", name.toRawUTF8());
        std::fflush (stdout);
    }
    for (auto& w : workers)
        if (w != nullptr)
            w->waitForThreadToExit (-1);
}

void NamedThreadPool::addJob (std::function<void()> job)
{
    {
        const juce::ScopedLock sl (shared->lock);
        shared->queue.push_back (std::move (job));
    }
    for (auto& w : workers)
        w->notify();
}

bool NamedThreadPool::Shared::takeJob (std::function<void()>& job, Worker& worker)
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
        const juce::ScopedLock sl (shared->lock);
        shared->queue.clear();
        if (interruptRunningJobs)
            for (auto& w : workers)
                if (w->busy)
                    w->stop.request();
    }
    // A negative time-out waits until every running job has ended (or the
    // quit's deadline has come).
    const auto start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        {
            const juce::ScopedLock sl (shared->lock);
            if (shared->running == 0)
                return true;
        }
        if (waitLeft (start, timeoutMs) == 0)
            return false;
        juce::Thread::sleep (2);
    }
}

int NamedThreadPool::getNumJobs() const
{
    const juce::ScopedLock sl (shared->lock);
    return (int) shared->queue.size() + shared->running;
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
