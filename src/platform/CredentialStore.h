#pragma once

#include <juce_core/juce_core.h>

// Named secrets (stream keys, the Icecast password, the store's sign-in token)
// kept in the desktop's keyring through the Secret Service, never in a file of
// ours. A secret called N is filed as "Tunelark/" + serviceId + "/" + N, so
// stores with different service ids never see each other's secrets, and
// every program using the same id shares them. Calls are synchronous: they
// block for as long as the keyring takes to answer.
class CredentialStore
{
public:
    explicit CredentialStore (juce::String serviceId);

    // Stored secrets stay in the keyring.
    ~CredentialStore();

    // Stores the value under the name, replacing any value there; an empty
    // value deletes the secret. A keyring that refuses leaves nothing stored.
    void write (const juce::String& name, const juce::String& value);

    // The stored value, exactly as written; empty when there is none or the
    // keyring can't be reached.
    juce::String read (const juce::String& name) const;

    // "Tunelark/" + serviceId + "/" + name.
    juce::String targetName (const juce::String& name) const;

    // The program's own id, the same in every run so its secrets are found again.
    static const char* const programServiceId;

    const juce::String serviceId;

private:
    JUCE_DECLARE_NON_COPYABLE (CredentialStore)
};
