#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

namespace tunelark
{
// Made on a NamedThreadPool job or any juce::Thread: while it lives, cancel
// is called once when the pool interrupts the job or the thread is asked to
// exit (at once when that has already happened), so that a call the job is
// blocked in (a web stream, a socket) ends rather than holding the stop.
// Elsewhere it does nothing. cancel runs on the stopping thread; once the
// hook is destroyed, it no longer runs anywhere.
class CancelHook : private juce::Thread::Listener
{
public:
    explicit CancelHook (std::function<void()> cancel);
    ~CancelHook() override;

    // Calls cancel unless it has been called already.
    void fire();

private:
    void exitSignalSent() override;

    std::function<void()> cancel;
    std::once_flag fired;
    void* job = nullptr; // the pool job's hook list
    juce::Thread* thread = nullptr;

    JUCE_DECLARE_NON_COPYABLE (CancelHook)
};
} // namespace tunelark
