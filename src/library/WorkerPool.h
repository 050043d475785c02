#pragma once

#include "library/AnalysisSignal.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace tunelark
{
// A few named threads that run jobs in the order they were added. JUCE 7's
// ThreadPool names every thread "Pool"; this one keeps the name it is given.
//
// A job is asked to stop through the check it is handed (between its steps
// and inside its long loops); nothing is ever killed, since a job cut off in
// a decoder or a file write could leave a file half written. A job that
// ignores the request past the wait is left to finish on its own thread,
// which keeps what it needs alive itself.
class WorkerPool
{
public:
    using Job = std::function<void (const StopCheck& shouldStop)>;

    WorkerPool (const juce::String& threadName, int numThreads);

    // Drops the jobs that haven't started and stops the running ones,
    // waiting at most two seconds for them (then, see above).
    ~WorkerPool();

    void addJob (Job job);

    // Drops the jobs that haven't started and asks the running ones to stop.
    // True when none runs any more within `timeoutMs`.
    bool removeAllJobs (int timeoutMs);

    // Jobs waiting or running.
    int numJobs() const;

    // The names of the pool's threads.
    juce::StringArray threadNames() const;

private:
    struct Shared;
    class Worker;
    std::shared_ptr<Shared> shared;
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};
} // namespace tunelark
