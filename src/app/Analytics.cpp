#include "app/Analytics.h"

namespace Analytics
{
void start (juce::PropertiesFile&) {}

bool isEnabled()
{
    return false;
}

void send (const juce::String&, const juce::NamedValueSet&) {}

void waitForPending (int) {}
} // namespace Analytics
