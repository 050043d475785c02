/*
 * Files named secrets in the desktop keyring through libsecret, either while the caller waits or
 * on a background thread. The blocking calls build the target name, run the process-wide
 * preparation if it hasn't run yet, then make one synchronous keyring call. The calls for later
 * wrap those same two methods in jobs, which one worker per store takes from a queue, and post the
 * outcome to the message thread. A shared flag outlives the store and silences outcomes that
 * arrive after its end. One cancellable, passed to each keyring call, lets the destructor break
 * off a call in flight.
 */
#include "platform/CredentialStore.h"
#include "platform/ThreadName.h"
#include "ui/DelayedCalls.h"

#include <juce_events/juce_events.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <deque>
#include <mutex>

namespace
{
// One attribute, the full target name, identifies a secret; the schema name
// keeps our items apart from other programs' in the same keyring.
const SecretSchema& schema()
{
    // The attribute list ends at the entry with the null name. "target" must stay the same word as
    // in the store, lookup and clear calls below, which libsecret checks against this list.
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

std::function<void()>& beforeFirstCall()
{
    static std::function<void()> prepare;
    return prepare;
}

// Threads that arrive while the preparation runs wait for it to finish, so none reaches the
// keyring early. The one run is used up even when no function was set.
void prepareKeyring()
{
    static std::once_flag once;
    std::call_once (once,
                    []
                    {
                        if (auto& prepare = beforeFirstCall())
                            prepare();
                    });
}

// Names the secret, never its value.
void report (const char* what, const juce::String& target, GError* error)
{
    std::printf ("[keyring] couldn't %s %s: %s\n", what, target.toRawUTF8(), error != nullptr ? error->message : "no answer");
    std::fflush (stdout);
}
} // namespace

const char* const CredentialStore::programServiceId = "com.brindlemix.tunelark";
const char* const CredentialStore::signInNotKeptMessage =
    "Your sign-in couldn't be kept in the keyring, so you'll be asked again next time.";

void CredentialStore::setBeforeFirstCall (std::function<void()> prepare)
{
    // Set without a lock, so this belongs before any thread uses a store; a function set after the
    // first keyring call is never run.
    beforeFirstCall() = std::move (prepare);
}

// One thread per store runs its keyring calls in the order they were asked.
class CredentialStore::Worker : public juce::Thread
{
public:
    Worker() : juce::Thread ("Tunelark Keyring") {}

    ~Worker() override
    {
        {
            const juce::ScopedLock held (lock);
            queue.clear();
        }
        signalThreadShouldExit();
        wake.signal();
        // The store has cancelled the call in flight, so this wait is short.
        waitForThreadToExit (-1);
    }

    void add (std::function<void()> job)
    {
        {
            const juce::ScopedLock held (lock);
            queue.push_back (std::move (job));
        }
        // Signalled after the lock is released, so the woken worker doesn't run straight into it.
        wake.signal();
    }

    bool isIdle() const
    {
        const juce::ScopedLock held (lock);
        // The running flag covers the job that has already left the queue but hasn't finished.
        return queue.empty() && !running;
    }

    // Returns when idle or when the time is up, without telling which; jobs added meanwhile are
    // waited for too.
    void waitUntilIdle (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (!isIdle() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
    }

private:
    void run() override
    {
        tunelark::nameCurrentThread (getThreadName());
        while (!threadShouldExit())
        {
            std::function<void()> job;
            {
                const juce::ScopedLock held (lock);
                if (!queue.empty())
                {
                    job = std::move (queue.front());
                    queue.pop_front();
                    // Set under the same lock as the pop: otherwise isIdle could see an empty
                    // queue and no running job just before the job starts.
                    running = true;
                }
            }
            if (job == nullptr)
            {
                // The event keeps a signal sent between the empty check and this wait, so no job
                // is missed. Several adds may leave just one signal, which is enough because the
                // loop empties the queue before it waits again.
                wake.wait (-1);
                continue;
            }
            // Run without the lock, so add and isIdle never wait for the keyring.
            job();
            const juce::ScopedLock held (lock);
            running = false;
        }
    }

    juce::CriticalSection lock;
    std::deque<std::function<void()>> queue;
    bool running = false;
    juce::WaitableEvent wake;
};

CredentialStore::CredentialStore (juce::String id) : serviceId (std::move (id)), cancellable (g_cancellable_new()) {}

CredentialStore::~CredentialStore()
{
    alive->store (false);
    // Secrets on their way in still land when the keyring answers in time; a
    // keyring that doesn't (a prompt nobody answers) never holds up quitting.
    if (worker != nullptr)
        worker->waitUntilIdle (maxWaitAtEndMs);
    // The order matters from here: the worker's destructor waits without limit, so the blocked
    // call must be cancelled first. The jobs use this store and its cancellable, so the thread
    // must have ended before the reference is dropped.
    g_cancellable_cancel (static_cast<GCancellable*> (cancellable));
    worker.reset();
    g_object_unref (cancellable);
}

void CredentialStore::addJob (std::function<void()> job)
{
    if (worker == nullptr)
    {
        worker = std::make_unique<Worker>();
        worker->startThread();
    }
    worker->add (std::move (job));
}

void CredentialStore::writeLater (const juce::String& name, const juce::String& value, std::function<void (bool)> done)
{
    // Whichever comes first, the keyring's answer or the limit, is told; a
    // keyring that owns its name and never answers would otherwise leave
    // the caller (and the user) waiting for ever.
    const auto told = std::make_shared<std::atomic<bool>> (false);
    // The limit counts from the asking, not from the job's start: with 30000 ms, a write queued
    // behind one that takes 25 seconds has 5 left. This copies done, so it must come before the
    // job below moves it away.
    if (done != nullptr)
        tunelark::callAfterDelay (answerLimitMs,
                                     [flag = alive, told, done]
                                     {
                                         if (flag->load() && !told->exchange (true))
                                         {
                                             std::printf ("[keyring] no answer in time: the secret counts as not kept\n");
                                             std::fflush (stdout);
                                             done (false);
                                         }
                                     });
    addJob (
        [this, name, value, done = std::move (done), flag = alive, told]
        {
            const bool kept = write (name, value);
            if (done != nullptr)
                juce::MessageManager::callAsync (
                    [flag, done, kept, told]
                    {
                        // The exchange lets only the first of the two through. If the keyring
                        // stores the value after 40 seconds, done has already heard false at 30
                        // and this true is dropped, though the secret is there.
                        if (flag->load() && !told->exchange (true))
                            done (kept);
                    });
        });
}

void CredentialStore::readLater (const juce::String& name, std::function<void (juce::String)> done)
{
    addJob (
        [this, name, done = std::move (done), flag = alive]
        {
            // No failed pointer is passed, so done gets the same empty string for a missing secret
            // and for an unreachable keyring. Unlike a write, a read has no time limit.
            auto value = read (name);
            juce::MessageManager::callAsync (
                [flag, done, value]
                {
                    if (flag->load() && done != nullptr)
                        done (value);
                });
        });
}

bool CredentialStore::isIdle() const
{
    return worker == nullptr || worker->isIdle();
}

juce::String CredentialStore::targetName (const juce::String& name) const
{
    return "Tunelark/" + serviceId + "/" + name;
}

bool CredentialStore::write (const juce::String& name, const juce::String& value)
{
    prepareKeyring();
    const auto target = targetName (name);
    GError* error = nullptr;

    if (value.isEmpty())
    {
        // Deleting what isn't there is no failure.
        secret_password_clear_sync (&schema(), static_cast<GCancellable*> (cancellable), &error, "target", target.toRawUTF8(), nullptr);
        // The clear call also returns false when nothing matched, so only the error tells a real
        // failure.
        if (error != nullptr)
        {
            report ("delete", target, error);
            g_error_free (error);
            return false;
        }
        return true;
    }

    // The target is passed twice: first as the label people see in a keyring manager, then as the
    // attribute that lookups match.
    const bool stored =
        secret_password_store_sync (&schema(), SECRET_COLLECTION_DEFAULT, target.toRawUTF8(), value.toRawUTF8(),
                                    static_cast<GCancellable*> (cancellable), &error, "target", target.toRawUTF8(), nullptr);
    const bool kept = stored && error == nullptr;
    if (!kept)
        report ("store", target, error);
    if (error != nullptr)
        g_error_free (error);
    return kept;
}

juce::String CredentialStore::read (const juce::String& name, bool* failed) const
{
    prepareKeyring();
    const auto target = targetName (name);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync (&schema(), static_cast<GCancellable*> (cancellable), &error, "target", target.toRawUTF8(), nullptr);
    // Written on success as well, so a missing secret gives an empty string with failed set to
    // false.
    if (failed != nullptr)
        *failed = error != nullptr;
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
