#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// A variable of the process environment; unset reads as empty.
inline juce::String getEnv (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}
} // namespace tunelark
