#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tunelark
{
// How long the store waits after the last change before it writes the file.
constexpr int settingsSaveDelayMs = 400;

// The settings store over one file ("settings.xml" in the data folder). It
// reads the file at once; a missing or damaged file gives an empty store.
std::unique_ptr<juce::PropertiesFile> makeSettingsStore (const juce::File& file);

// Moves the keys of an older "stems.settings" into the store as "stems.<key>",
// keeping any value the store already has, then deletes the old file. Returns
// the number of keys copied.
int migrateStemsSettings (juce::PropertiesFile& store, const juce::File& oldFile);

// The stem count the user configured: 6 when stems.count is 6 or more, else 4.
int configuredStemCount (juce::PropertiesFile& store);
} // namespace tunelark
