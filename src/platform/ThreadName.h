#pragma once

#include <juce_core/juce_core.h>

#include <sys/prctl.h>

namespace tunelark
{
// Names the calling thread for the system (top -H, debuggers). Linux keeps 15
// bytes of a name and JUCE's own naming refuses longer ones outright, so the
// name is cut to fit instead of being lost.
inline void nameCurrentThread (const juce::String& name)
{
    char shortName[16] = {};
    name.copyToUTF8 (shortName, sizeof (shortName));
    prctl (PR_SET_NAME, shortName, 0, 0, 0);
}
} // namespace tunelark
