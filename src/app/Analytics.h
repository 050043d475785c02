#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Usage reports. For now nothing is ever sent: reports stay off, so every
// caller's isEnabled() test fails and send() is never reached.
namespace Analytics
{
// Run once by the root component after its screens are built.
void start (juce::PropertiesFile& settings);

// True when usage reports may be sent; callers test it before send().
bool isEnabled();

// Sends one named event with its parameters in the background.
void send (const juce::String& name, const juce::NamedValueSet& params);

// At quit: drops reports not yet started and gives the one being sent this long.
void waitForPending (int timeoutMs);
} // namespace Analytics
