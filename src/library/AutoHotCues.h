#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace tunelark
{
// Whether analysis results place hot cues on tracks that have none: the
// process-wide copy of the setting "library.autoCues" (on by default), read
// when a result is applied.
extern std::atomic<bool> autoHotCues;

// The setting's key in the settings store.
inline constexpr const char* autoCuesSettingKey = "library.autoCues";

// Copies the setting into the flag (a missing setting means on).
void loadAutoHotCues (juce::PropertiesFile& settings);

// Sets both the setting and the flag, as the settings page does.
void setAutoHotCues (juce::PropertiesFile& settings, bool on);
} // namespace tunelark
