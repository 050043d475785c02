/*
 * Mirrors one stored setting in an atomic flag, which starts at the same default that loading
 * falls back on.
 */
#include "library/AutoHotCues.h"

namespace tunelark
{
std::atomic<bool> autoHotCues{ true };

void loadAutoHotCues (juce::PropertiesFile& settings)
{
    autoHotCues = settings.getBoolValue (autoCuesSettingKey, true);
}

void setAutoHotCues (juce::PropertiesFile& settings, bool on)
{
    settings.setValue (autoCuesSettingKey, on);
    autoHotCues = on;
}
} // namespace tunelark
