/*
 * Exercises CredentialStore against a keyring started for the tests: values come back unchanged,
 * an empty value deletes, and service ids keep secrets apart. Each test first makes sure the
 * keyring runs, then picks a random service id, so tests can share one keyring without seeing each
 * other's secrets. Stores opened with the same id share what they hold, which is how the tests
 * check that secrets outlive the object that wrote them.
 */
#include "platform/CredentialStore.h"
#include "platform/PrivateKeyring.h"

#include <gtest/gtest.h>

namespace
{
// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on. Without a keyring the test is skipped
// with the reason and doesn't fail.
#define NEED_KEYRING()                                                                                                                     \
    do                                                                                                                                     \
    {                                                                                                                                      \
        juce::String whyNot;                                                                                                               \
        if (!testsupport::startPrivateKeyring (whyNot))                                                                                    \
            GTEST_SKIP() << whyNot.toStdString();                                                                                          \
    } while (false)

// A service id of this test run's own, so reruns never see old secrets.
juce::String freshServiceId()
{
    return "test." + juce::Uuid().toDashedString();
}
} // namespace

TEST (CredentialStore, RoundTripsValuesExactly)
{
    NEED_KEYRING();
    CredentialStore store (freshServiceId());
    // Trimming, or a detour through a narrower encoding, would change at least one of these.
    const juce::String values[]{ "live_123456789_abcdef", juce::String::fromUTF8 ("pässwörd ☕ ключ 鍵"), "ends with a line break\n",
                                 " spaces around " };
    for (const auto& value : values)
    {
        // The name stays the same, so each write after the first must replace the value before it.
        store.write ("broadcast.key.twitch", value);
        EXPECT_EQ (store.read ("broadcast.key.twitch"), value) << value;
    }

    // A second store with the same id is another program of ours: it shares them.
    CredentialStore again (store.serviceId);
    EXPECT_EQ (again.read ("broadcast.key.twitch"), values[3]);
    // A name that was never written reads as an empty string, just like a deleted one.
    EXPECT_EQ (again.read ("broadcast.icecast.password"), "");
}

TEST (CredentialStore, EmptyValueDeletesAndDestroyingKeepsSecrets)
{
    NEED_KEYRING();
    const auto id = freshServiceId();
    {
        CredentialStore store (id);
        store.write ("broadcast.icecast.password", "hackme");
        store.write ("storeToken", "token-1");
        store.write ("broadcast.icecast.password", "");
        EXPECT_EQ (store.read ("broadcast.icecast.password"), "");
        // Deleting again, or deleting what never was, is harmless.
        store.write ("broadcast.icecast.password", "");
        store.write ("never.stored", "");
    }
    // The first store is gone by now, so what this one reads can only come from the keyring.
    CredentialStore later (id);
    EXPECT_EQ (later.read ("storeToken"), "token-1");
    EXPECT_EQ (later.read ("broadcast.icecast.password"), "");
    // Destroying a store deletes nothing, so the last secret under this id is removed here.
    later.write ("storeToken", "");
}

TEST (CredentialStore, ServiceIdsKeepSecretsApart)
{
    NEED_KEYRING();
    CredentialStore first (freshServiceId()), second (freshServiceId());
    first.write ("broadcast.key.main", "first key");
    // Read before the second store writes this name, so a leak from the first would show.
    EXPECT_EQ (second.read ("broadcast.key.main"), "");
    second.write ("broadcast.key.main", "second key");
    EXPECT_EQ (first.read ("broadcast.key.main"), "first key");
    EXPECT_EQ (second.read ("broadcast.key.main"), "second key");

    // Deleting one leaves the other.
    second.write ("broadcast.key.main", "");
    EXPECT_EQ (first.read ("broadcast.key.main"), "first key");

    // Names are matched whole: a prefix is another secret.
    EXPECT_EQ (first.read ("broadcast.key."), "");
    // The service id sits in the middle, so the same name gives different targets in two stores.
    EXPECT_EQ (first.targetName ("storeToken"), "Tunelark/" + first.serviceId + "/storeToken");
}
