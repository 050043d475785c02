/*
 * Passes named steps to one replaceable recorder, which LifecycleStep calls from its constructor
 * and destructor.
 */
#include "app/LifecycleTrace.h"

namespace tunelark
{
namespace
{
    std::function<void (const juce::String&)>& recorder()
    {
        // Built on first use, so steps noted during static initialisation find a valid, empty
        // function.
        static std::function<void (const juce::String&)> r;
        return r;
    }
} // namespace

void noteLifecycle (const juce::String& step)
{
    if (auto& r = recorder())
        r (step);
}

void setLifecycleRecorder (std::function<void (const juce::String&)> r)
{
    recorder() = std::move (r);
}

LifecycleStep::LifecycleStep (const char* n, const std::function<void()>& run) : name (n)
{
    if (run)
        run();
    noteLifecycle (juce::String (name) + " ready");
}

LifecycleStep::~LifecycleStep()
{
    noteLifecycle (juce::String (name) + " going");
}
} // namespace tunelark
