#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class CredentialStore;

namespace tunelark
{
// How long the store waits after the last change before it writes the file.
constexpr int settingsSaveDelayMs = 400;

// The settings store over one file ("settings.xml" in the data folder). It
// reads the file at once; a missing file gives an empty store. A damaged one
// is set aside under a dated name first, so the defaults the store starts
// with are never saved over it, and *notice (when given) gets the sentence
// that tells the user; where it can't be set aside the store saves nothing.
std::unique_ptr<juce::PropertiesFile> makeSettingsStore (const juce::File& file, juce::String* notice = nullptr);

// Moves the keys of an older "stems.settings" into the store as "stems.<key>",
// keeping any value the store already has, then deletes the old file. Returns
// the number of keys copied.
int migrateStemsSettings (juce::PropertiesFile& store, const juce::File& oldFile);

// The name of the store's sign-in token, both as the key older versions kept
// in the settings and as the secret's name in the keyring.
inline constexpr const char* storeTokenName = "storeToken";

// Moves a sign-in token that older versions left in the clear in the settings
// into the keyring (unless the keyring already holds one, which is newer),
// then removes the key and writes the settings at once, so the token stays
// on disk no longer than this call. Touches the keyring only when the key is
// there. Returns true when a key was removed.
bool moveStoreTokenToKeyring (juce::PropertiesFile& store, CredentialStore& credentials);

// The stem count the user configured: 6 when stems.count is 6 or more, else 4.
int configuredStemCount (juce::PropertiesFile& store);
} // namespace tunelark
