#include "ui/ProgressJob.h"

#include <set>

namespace tunelark
{
namespace
{
    // The jobs that exist, for stopAll; touched on the message thread only.
    std::set<ProgressJob*>& liveJobs()
    {
        static std::set<ProgressJob*> jobs;
        return jobs;
    }
} // namespace

// No time-out for the base class: should its own stop ever run, it waits
// rather than kills.
ProgressJob::ProgressJob (const juce::String& title, juce::Component* parent)
    : juce::ThreadWithProgressWindow (title, false, true, -1, "Cancel", parent)
{
    getAlertWindow()->addProgressBarComponent (shownProgress);
    liveJobs().insert (this);
}

ProgressJob::~ProgressJob()
{
    liveJobs().erase (this);
    // The thread has ended before the job is deleted; should it not have, it
    // is asked to and waited for, never killed.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void ProgressJob::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (statusLock);
    status = text;
}

void ProgressJob::deleteLater()
{
    deletionAsked = true;
    // stopAll may have deleted the job before this arrives.
    juce::MessageManager::callAsync (
        [this]
        {
            if (liveJobs().count (this) > 0)
                delete this;
        });
}

void ProgressJob::stopAll()
{
    // A completion may start another job (a bounce that goes on to an
    // export); that one is stopped in the next round.
    for (bool stoppedOne = true; stoppedOne;)
    {
        stoppedOne = false;
        const auto jobs = liveJobs();
        for (auto* job : jobs)
        {
            // One made but never launched (a test running its body) is left alone.
            const bool launched = job->isThreadRunning() || job->cancelled || job->getAlertWindow()->isCurrentlyModal (false);
            if (liveJobs().count (job) == 0 || job->completed || !launched)
                continue;
            if (job->isThreadRunning())
            {
                job->cancelled = true;
                job->signalThreadShouldExit();
                job->getAlertWindow()->setVisible (false);
                job->waitForThreadToExit (-1);
            }
            job->complete();
            stoppedOne = true;
        }
        for (auto* job : jobs)
            if (liveJobs().count (job) > 0 && job->deletionAsked)
                delete job;
    }
}

void ProgressJob::complete()
{
    completed = true;
    auto* window = getAlertWindow();
    if (window->isCurrentlyModal (false))
        window->exitModalState (1);
    window->setVisible (false);
    threadComplete (cancelled);
}

void ProgressJob::timerCallback()
{
    if (completed)
        return; // the job is about to go
    auto* window = getAlertWindow();
    const auto running = isThreadRunning();
    if (running && !cancelled && window->isCurrentlyModal (false))
    {
        shownProgress = progress.load();
        const juce::ScopedLock sl (statusLock);
        window->setMessage (status);
        return;
    }

    if (running)
    {
        if (!cancelled)
        {
            cancelled = true;
            signalThreadShouldExit();
            window->setVisible (false);
        }
        return; // the thread stops at its next check
    }

    complete();
}
} // namespace tunelark
