#pragma once

#include "platform/CredentialStore.h"

#include <juce_data_structures/juce_data_structures.h>

// The account on the maker's store. For now it only keeps the sign-in token,
// which lives in the keyring, never in the settings.
class StoreAccount
{
public:
    explicit StoreAccount (juce::PropertiesFile& settings);
    ~StoreAccount();

    juce::PropertiesFile& settings;
    CredentialStore credentials{ CredentialStore::programServiceId };
    juce::String signInToken; // empty while signed out

    // Tells the store that one of its tracks was played on a deck. For now
    // there is no store connection, so nothing is sent.
    void reportDeckPlay (const juce::String& storeId, const juce::String& installId);

private:
    JUCE_DECLARE_NON_COPYABLE (StoreAccount)
};

namespace tunelark
{
// The id store reports carry for this installation: the SHA-256 of the
// usage-report client id in lower-case hex. Empty while there is no client
// id, which for now is always.
juce::String installId();
} // namespace tunelark
