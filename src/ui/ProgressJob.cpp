#include "ui/ProgressJob.h"

namespace tunelark
{
// No time-out for the base class: should its own stop ever run, it waits
// rather than kills.
ProgressJob::ProgressJob (const juce::String& title, juce::Component* parent)
    : juce::ThreadWithProgressWindow (title, false, true, -1, "Cancel", parent)
{
    getAlertWindow()->addProgressBarComponent (shownProgress);
}

ProgressJob::~ProgressJob()
{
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
    juce::MessageManager::callAsync ([this] { delete this; });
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

    completed = true;
    if (window->isCurrentlyModal (false))
        window->exitModalState (1);
    window->setVisible (false);
    threadComplete (cancelled);
}
} // namespace tunelark
