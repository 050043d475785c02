#include "demo/FrameClock.h"

#include <cstdio>

namespace tunelark
{
std::function<std::pair<juce::int64, double>()> frameClock;

void runUiScript (juce::Component::SafePointer<juce::Component> root, const juce::StringArray& words, int start)
{
    if (root == nullptr)
        return;
    std::printf ("[ui-script] skipped %d words from %d\n", words.size(), start);
    std::fflush (stdout);
}
} // namespace tunelark
