/*
 * Asks a server for a small JSON manifest and reports the version it offers when that is newer
 * than the running one. A check starts on the message side, where the addresses are read, runs its
 * request on a thread of its own, and posts its result back to the message thread. Failure, an
 * unusable manifest and an up-to-date version all arrive as the same empty result. The checks
 * share one locked record of running threads and open streams, through which a quit refuses new
 * checks, cancels open ones and waits a limited time for the rest.
 */
#include "app/UpdateChecker.h"

#include "app/Analytics.h"
#include "app/AppVersion.h"
#include "app/Env.h"
#include "app/Installation.h"
#include "interop/ImportedFiles.h"
#include "ui/Theme.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
// Checks still running, so quitting can stop them before the network
// library's own statics are destroyed under a thread that still uses them.
struct Pending
{
    // Guards the other fields, and is the mutex that finished waits on.
    std::mutex lock;
    std::condition_variable finished;
    // Counts threads from before their launch until their result has been posted, so it can exceed
    // the number of streams.
    int running = 0;
    bool cancelled = false;
    // Borrowed pointers to streams on the stacks of running fetches; each is taken out under the
    // lock before its stream is destroyed.
    std::vector<juce::WebInputStream*> streams;
};

Pending& pending()
{
    static Pending p;
    return p;
}

juce::StringArray versionParts (const juce::String& version)
{
    auto text = version.trim();
    // Strips every leading v, so "v1.2" and "1.2" give the same parts.
    while (text.startsWithChar ('v') || text.startsWithChar ('V'))
        text = text.substring (1);
    juce::StringArray parts;
    parts.addTokens (text, ".", {});
    return parts;
}

// The part's leading decimal integer, as strtol reads one (white space and a
// sign first); 0 when it has no digits, and huge values saturate.
juce::int64 leadingInteger (const juce::String& part)
{
    auto p = part.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = p.getAndAdvance() == '-';
    juce::int64 value = 0;
    // Below this limit, another digit can't overflow. Once saturated, the value stays at the
    // maximum however many digits follow.
    constexpr auto limit = std::numeric_limits<juce::int64>::max() / 10 - 1;
    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = value < limit ? value * 10 + (c - '0') : std::numeric_limits<juce::int64>::max();
    return negative ? -value : value;
}
} // namespace

bool UpdateChecker::isNewer (const juce::String& offered, const juce::String& running)
{
    const auto a = versionParts (offered), b = versionParts (running);
    for (int i = 0; i < juce::jmax (a.size(), b.size()); ++i)
    {
        // A part one side lacks reads as 0, so 0.2 and 0.2.0 are the same.
        const auto x = leadingInteger (a[i]), y = leadingInteger (b[i]);
        if (x != y)
            return x > y;
    }
    return false;
}

std::optional<UpdateChecker::Latest> UpdateChecker::readManifest (const juce::String& text, const juce::String& running,
                                                                  const juce::String& page)
{
    // A server's numbers may be longer than the framework's parser can hold.
    std::string tamed;
    if (!tunelark::Interop::tameJson (text.toRawUTF8(), text.getNumBytesAsUTF8(), tamed, 64))
        return std::nullopt;
    const auto json = juce::JSON::parse (juce::String::fromUTF8 (tamed.data(), (int) tamed.size()));
    if (!json.isObject())
        return std::nullopt;
    Latest latest;
    latest.version = json.getProperty ("version", {}).toString().trim();
    // The page stands in only when the manifest has no url at all; one that is present but empty
    // or not https rejects the whole manifest below.
    latest.url = json.hasProperty ("url") ? json.getProperty ("url", {}).toString() : page;
    latest.notes = json.getProperty ("notes", {}).toString();
    if (latest.version.isEmpty() || !latest.url.startsWith ("https://"))
        return std::nullopt;
    if (!isNewer (latest.version, running))
        return std::nullopt;
    return latest;
}

std::optional<UpdateChecker::Latest> UpdateChecker::fetch (const juce::String& address, const juce::String& page)
{
    // The minute number makes the address differ from one minute to the next, so a cached older
    // answer isn't matched; checks within the same minute share an address.
    const auto minutes = juce::Time::currentTimeMillis() / 60000;
    juce::WebInputStream stream (juce::URL (address).withParameter ("t", juce::String (minutes)), false);
    stream.withConnectionTimeout (8000).withNumRedirectsToFollow (5);

    auto& p = pending();
    {
        // Testing the flag and listing the stream under one lock leaves no gap: a cancel either
        // finds the stream in the list or is seen here.
        const std::lock_guard<std::mutex> held (p.lock);
        if (p.cancelled)
            return std::nullopt;
        p.streams.push_back (&stream);
    }
    // The manifest is read as bytes and repaired: a proxy's page in another
    // encoding must not become text that runs past its end.
    juce::MemoryBlock body;
    if (stream.connect (nullptr))
        stream.readIntoMemoryBlock (body);
    const auto text = tunelark::Interop::repairedText (body.getData(), body.getSize());
    const auto ok = !stream.isError() && text.isNotEmpty();
    {
        const std::lock_guard<std::mutex> held (p.lock);
        p.streams.erase (std::find (p.streams.begin(), p.streams.end(), &stream));
    }
    if (!ok)
        return std::nullopt;
    return readManifest (text, tunelark::applicationVersion, page);
}

// Returns once no check is running or the time is up, without telling which. New checks are
// refused from here until resumeChecks.
void UpdateChecker::cancelPending (int timeoutMs)
{
    auto& p = pending();
    std::unique_lock<std::mutex> held (p.lock);
    p.cancelled = true;
    for (auto* stream : p.streams)
        stream->cancel();
    // Waiting releases the lock, which the checks need to unlist their streams and count
    // themselves out.
    p.finished.wait_for (held, std::chrono::milliseconds (timeoutMs), [&p] { return p.running == 0; });
}

void UpdateChecker::resumeChecks()
{
    auto& p = pending();
    const std::lock_guard<std::mutex> held (p.lock);
    p.cancelled = false;
}

juce::String UpdateChecker::downloadPage()
{
    if (const auto page = tunelark::Installation::read().downloadPage; page.isNotEmpty())
        return page;
    return Theme::siteUrl + "/download";
}

juce::String UpdateChecker::manifestUrl()
{
    if (const auto address = tunelark::getEnv ("TUNELARK_UPDATE_URL"); address.isNotEmpty())
        return address;
    return tunelark::Installation::read().manifestUrl();
}

// An address set by the variable wins over everything else. Without one, the channel must be one
// of the two named, the data variable empty and a manifest address installed.
bool UpdateChecker::shouldCheck (const juce::String& updateUrlVariable, const juce::String& channel, const juce::String& dataVariable,
                                 const juce::String& installedManifest)
{
    if (updateUrlVariable.isNotEmpty())
        return true;
    if (channel != "direct" && channel != "itch")
        return false;
    return dataVariable.isEmpty() && installedManifest.isNotEmpty();
}

bool UpdateChecker::shouldCheck()
{
    const auto variable = tunelark::getEnv ("TUNELARK_UPDATE_URL");
    if (variable.isNotEmpty())
        return true;
    return shouldCheck (variable, Analytics::installChannel(), tunelark::getEnv ("TUNELARK_DATA"),
                        tunelark::Installation::read().manifestUrl());
}

// The callback gets its result on the message thread, but is never called when checks are already
// cancelled.
void UpdateChecker::checkAsync (Callback callback)
{
    // Read here so the thread only talks to the network.
    const auto address = manifestUrl();
    const auto page = downloadPage();
    auto& p = pending();
    {
        const std::lock_guard<std::mutex> held (p.lock);
        if (p.cancelled)
            return;
        // Counted before the launch, so a cancel arriving before the thread has begun still waits
        // for it.
        ++p.running;
    }
    juce::Thread::launch (
        [address, page, callback = std::move (callback)]() mutable
        {
            auto result = fetch (address, page);
            juce::MessageManager::callAsync ([callback = std::move (callback), result] { callback (result); });
            auto& q = pending();
            const std::lock_guard<std::mutex> held (q.lock);
            --q.running;
            q.finished.notify_all();
        });
}
