#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Named secrets (stream keys, the Icecast password, the store's sign-in token)
// kept in the desktop's keyring through the Secret Service, never in a file of
// ours. A secret called N is filed as "Tunelark/" + serviceId + "/" + N, so
// stores with different service ids never see each other's secrets, and
// every program using the same id shares them.
//
// A keyring may take any time to answer (it can ask the user for a password
// first), so the message thread calls it through writeLater and readLater,
// which run on a thread of the store's own. write and read block until the
// keyring answers.
class CredentialStore
{
public:
    explicit CredentialStore (juce::String serviceId);

    // Stored secrets stay in the keyring. Calls asked for later get up to
    // maxWaitAtEndMs to finish; then the one still waiting for the keyring is
    // cancelled and the rest dropped. No callback comes after this.
    ~CredentialStore();
    static constexpr int maxWaitAtEndMs = 5000;
    // Long enough for a prompt to unlock the keyring to be answered.
    int answerLimitMs = 30000;

    // Stores the value under the name, replacing any value there; an empty
    // value deletes the secret. A keyring that refuses leaves nothing stored.
    // True when the keyring holds the value now (deleting what isn't there
    // counts as done).
    bool write (const juce::String& name, const juce::String& value);

    // The stored value, exactly as written; empty when there is none or the
    // keyring can't be reached (then failed, when given, is set).
    juce::String read (const juce::String& name, bool* failed = nullptr) const;

    // write and read on the store's own thread, one call at a time in the
    // order asked; done (may be empty) gets the outcome on the message thread.
    // A keyring that hasn't answered a write within answerLimitMs counts as
    // one that didn't keep it: done hears so then, and never again.
    void writeLater (const juce::String& name, const juce::String& value, std::function<void (bool kept)> done = {});
    void readLater (const juce::String& name, std::function<void (juce::String value)> done);

    // True when no call asked for later is waiting or running (its callback
    // may still be on its way to the message thread).
    bool isIdle() const;

    // "Tunelark/" + serviceId + "/" + name.
    juce::String targetName (const juce::String& name) const;

    // The program's own id, the same in every run so its secrets are found again.
    static const char* const programServiceId;

    // What the user is told when a sign-in couldn't be stored.
    static const char* const signInNotKeptMessage;

    // Runs once, on whichever thread makes the process's first keyring call,
    // before that call. A test program brings up a keyring of its own here,
    // so no test ever reaches the desktop's.
    static void setBeforeFirstCall (std::function<void()> prepare);

    const juce::String serviceId;

private:
    class Worker;
    std::unique_ptr<Worker> worker; // made at the first call for later
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    void* cancellable; // the GCancellable every call of this store passes

    void addJob (std::function<void()> job);

    JUCE_DECLARE_NON_COPYABLE (CredentialStore)
};
