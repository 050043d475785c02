#include "platform/CredentialStore.h"

#include <libsecret/secret.h>

#include <cstdio>

namespace
{
// One attribute, the full target name, identifies a secret; the schema name
// keeps our items apart from other programs' in the same keyring.
const SecretSchema& schema()
{
    static const SecretSchema s{ "com.brindlemix.Tunelark.Credential",
                                 SECRET_SCHEMA_NONE,
                                 { { "target", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr };
    return s;
}

// Names the secret, never its value.
void report (const char* what, const juce::String& target, GError* error)
{
    std::printf ("[keyring] couldn't %s %s: %s\n", what, target.toRawUTF8(), error != nullptr ? error->message : "no answer");
    std::fflush (stdout);
}
} // namespace

const char* const CredentialStore::programServiceId = "com.brindlemix.tunelark";

CredentialStore::CredentialStore (juce::String id) : serviceId (std::move (id)) {}

CredentialStore::~CredentialStore() = default;

juce::String CredentialStore::targetName (const juce::String& name) const
{
    return "Tunelark/" + serviceId + "/" + name;
}

void CredentialStore::write (const juce::String& name, const juce::String& value)
{
    const auto target = targetName (name);
    GError* error = nullptr;

    if (value.isEmpty())
    {
        // Deleting what isn't there is no failure.
        secret_password_clear_sync (&schema(), nullptr, &error, "target", target.toRawUTF8(), nullptr);
        if (error != nullptr)
        {
            report ("delete", target, error);
            g_error_free (error);
        }
        return;
    }

    const bool stored = secret_password_store_sync (&schema(), SECRET_COLLECTION_DEFAULT, target.toRawUTF8(), value.toRawUTF8(), nullptr,
                                                    &error, "target", target.toRawUTF8(), nullptr);
    if (!stored || error != nullptr)
        report ("store", target, error);
    if (error != nullptr)
        g_error_free (error);
}

juce::String CredentialStore::read (const juce::String& name) const
{
    const auto target = targetName (name);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync (&schema(), nullptr, &error, "target", target.toRawUTF8(), nullptr);
    if (error != nullptr)
    {
        report ("read", target, error);
        g_error_free (error);
    }
    if (secret == nullptr)
        return {};

    juce::String value;
    if (secret[0] != 0)
        value = juce::String::fromUTF8 (secret);
    secret_password_free (secret); // wipes the copy before freeing it
    return value;
}
