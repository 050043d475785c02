#include "online/StoreAccount.h"

#include "app/SettingsStore.h"

StoreAccount::StoreAccount (juce::PropertiesFile& s) : settings (s)
{
    // Older versions kept the token in the settings; take it over if one is still there.
    tunelark::moveStoreTokenToKeyring (settings, credentials);
    signInToken = credentials.read (tunelark::storeTokenName);
}

StoreAccount::~StoreAccount() = default;

void StoreAccount::reportDeckPlay (const juce::String&, const juce::String&) {}

juce::String tunelark::installId()
{
    return {};
}
