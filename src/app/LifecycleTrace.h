#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tunelark
{
// Start-up and shutdown leave a trail of named steps, so the order in which
// the program's parts come and go can be followed. Nothing is recorded unless
// a recorder is set. Message thread only.
void noteLifecycle (const juce::String& step);

// Replaces the recorder; an empty one stops recording.
void setLifecycleRecorder (std::function<void (const juce::String&)> recorder);

// A member placed right after another member: it runs a start-up step once
// that member is built ("<name> ready"), and notes "<name> going" right
// before that member is destroyed.
class LifecycleStep
{
public:
    LifecycleStep (const char* name, const std::function<void()>& run = {});
    ~LifecycleStep();

private:
    const char* name;

    JUCE_DECLARE_NON_COPYABLE (LifecycleStep)
};
} // namespace tunelark
