#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// The TUNELARK_ variables that the start-up sequence reads. Each subsystem
// acts on its own switch; this only says what the environment holds.
struct StartupSwitches
{
    int screen = 0;             // TUNELARK_SCREEN: 0 library .. 4 groove
    juce::String importPath;    // TUNELARK_IMPORT
    bool silent = false;        // TUNELARK_SILENT
    juce::String demoMicPath;   // TUNELARK_DEMO_MIC
    int demoSplit = 0;          // TUNELARK_DEMO_SPLIT

    static StartupSwitches fromEnvironment();
};

// "editor" 1, "decks" 2, "pads" 3, "groove" 4, anything else 0; exact and case-sensitive.
int screenFromSwitch (const juce::String& value);

// Only the text "1" silences the outputs.
bool silentFromSwitch (const juce::String& value);

// A decimal integer as the C library reads one; text that isn't a number gives 0.
int integerFromSwitch (const juce::String& value);
} // namespace tunelark
