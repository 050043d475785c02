#include "ui/DelayedCalls.h"

#include <algorithm>

namespace tunelark
{
struct DelayedCalls::Call : juce::Timer
{
    Call (DelayedCalls& o, std::function<void()> f) : owner (o), fn (std::move (f)) {}
    ~Call() override { stopTimer(); }
    void timerCallback() override { owner.run (this); }

    DelayedCalls& owner;
    std::function<void()> fn;
};

DelayedCalls::DelayedCalls() = default;

DelayedCalls::~DelayedCalls()
{
    // Taken out first, so a capture whose destructor schedules another call finds the list whole.
    std::vector<std::unique_ptr<Call>> dropped;
    {
        const juce::ScopedLock sl (lock);
        dropped.swap (calls);
    }
}

void DelayedCalls::callAfter (int milliseconds, std::function<void()> fn)
{
    auto call = std::make_unique<Call> (*this, std::move (fn));
    auto* timer = call.get();
    const juce::ScopedLock sl (lock);
    calls.push_back (std::move (call));
    // Started under the lock, so it can't fire before it is on the list.
    timer->startTimer (std::max (1, milliseconds));
}

int DelayedCalls::pending() const
{
    const juce::ScopedLock sl (lock);
    return (int) calls.size();
}

void DelayedCalls::run (Call* call)
{
    std::unique_ptr<Call> done;
    {
        const juce::ScopedLock sl (lock);
        const auto found = std::find_if (calls.begin(), calls.end(), [call] (const auto& c) { return c.get() == call; });
        if (found == calls.end())
            return;
        done = std::move (*found);
        calls.erase (found);
    }
    // Off the list before it runs, so it may schedule calls of its own.
    const auto fn = std::move (done->fn);
    done.reset();
    if (fn)
        fn();
}

namespace
{
    struct ProgramDelayedCalls : juce::DeletedAtShutdown
    {
        ~ProgramDelayedCalls() override { clearSingletonInstance(); }
        DelayedCalls calls;
        JUCE_DECLARE_SINGLETON (ProgramDelayedCalls, true)
    };
    JUCE_IMPLEMENT_SINGLETON (ProgramDelayedCalls)
} // namespace

void callAfterDelay (int milliseconds, std::function<void()> fn)
{
    // None is made again once shut-down has deleted it: nothing would run it.
    if (auto* program = ProgramDelayedCalls::getInstance())
        program->calls.callAfter (milliseconds, std::move (fn));
}
} // namespace tunelark
