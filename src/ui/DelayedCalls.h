#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace tunelark
{
// Calls each run once on the message thread after their delay, as
// juce::Timer::callAfterDelay runs them, but owned: the calls still waiting
// when the list goes are dropped with it (freed, never run). JUCE's own
// frees a call only when it fires, so one pending at quit is a leak.
class DelayedCalls
{
public:
    DelayedCalls();
    ~DelayedCalls();

    // May be called on any thread; the call runs on the message thread.
    void callAfter (int milliseconds, std::function<void()> fn);
    int pending() const;

private:
    struct Call;
    void run (Call* call);

    juce::CriticalSection lock;
    std::vector<std::unique_ptr<Call>> calls;

    JUCE_DECLARE_NON_COPYABLE (DelayedCalls)
};

// The program's delayed calls, on a list that JUCE's shut-down deletes with
// its other shut-down objects, so nothing still waiting at quit stays allocated.
void callAfterDelay (int milliseconds, std::function<void()> fn);
} // namespace tunelark
