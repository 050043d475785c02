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

private:
    JUCE_DECLARE_NON_COPYABLE (StoreAccount)
};
