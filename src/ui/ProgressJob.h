#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace tunelark
{
// A thread that works behind a progress window with a bar and "Cancel"
// (bounces, hardware exports, beat sales). JUCE's own window kills a thread
// that outlives its wait after a cancel, which can leave a lock held inside
// a codec or the network; this one asks the thread to stop, hides the
// window and waits for the thread to end, however long that takes, before
// threadComplete (cancelled) runs on the message thread.
class ProgressJob : public juce::ThreadWithProgressWindow
{
public:
    ProgressJob (const juce::String& title, juce::Component* parent);
    ~ProgressJob() override;

    // The status line and the bar (0..1); the job's thread sets them and the
    // window shows them on the message thread.
    void setStatus (const juce::String& text);
    void setShare (double share) { progress = share; }

    // For the program's quit: asks every job still running to stop and waits
    // for each, then runs its threadComplete (cancelled) at once, so a
    // cancelled job cleans up after itself before the state it works for
    // goes; a job that asked to be deleted is deleted. Message thread only.
    static void stopAll();

protected:
    // Posts the job's deletion; the last thing threadComplete does for a job
    // that deletes itself.
    void deleteLater();

private:
    void timerCallback() override;
    void complete();

    juce::CriticalSection statusLock;
    juce::String status;
    std::atomic<double> progress{ 0.0 };
    double shownProgress = 0.0; // the bar reads this one, on the message thread
    bool cancelled = false, completed = false, deletionAsked = false;
};
} // namespace tunelark
