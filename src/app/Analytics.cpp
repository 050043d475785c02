#include "app/Analytics.h"

#include "app/AppVersion.h"
#include "app/Env.h"
#include "app/Installation.h"
#include "engine/CancelHook.h"
#include "engine/NamedThreadPool.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace Analytics
{
namespace
{
    // What the reports say the operating system is.
    constexpr const char* osName =
#if JUCE_WINDOWS
        "windows";
#elif JUCE_MAC
        "macos";
#else
        "linux";
#endif

    // The collector keeps no more of a parameter's text than this.
    constexpr int longestParameterText = 100;

    // Written on the message thread (start, setEnabled), read from any thread
    // that reports and from the report thread: flags are atomics, texts sit
    // under the lock.
    struct State
    {
        std::mutex lock;
        juce::PropertiesFile* settings = nullptr;
        juce::String clientId;
        juce::String collectorUrl, measurementId, apiSecret;

        std::atomic<juce::int64> sessionId{ 0 };
        std::atomic<bool> started{ false }, enabled{ false }, allowed{ true }, debug{ false }, configured{ false };

        // One thread, so reports leave one at a time in the order they were
        // queued. Under the lock; emptied at exit (see stopAtExit).
        std::unique_ptr<tunelark::NamedThreadPool> pool = std::make_unique<tunelark::NamedThreadPool> ("Tunelark reports", 1);
    };

    State& state()
    {
        static State s;
        return s;
    }

    juce::int64 unixSeconds()
    {
        return juce::Time::currentTimeMillis() / 1000;
    }

    // Text that names a place or a person (a path, a link, an address) has no
    // business in a report; callers pass names of features, counts and formats.
    bool looksPrivate (const juce::var& value)
    {
        if (!value.isString())
            return false;
        const auto text = value.toString();
        return text.containsAnyOf ("/\\@") || text.length() > longestParameterText;
    }

    // The network layer's own statics come to life with the first report, so
    // they die before ours: the report thread has to be finished before they
    // go. A handler registered after the first report runs before they die.
    void stopAtExit()
    {
        std::unique_ptr<tunelark::NamedThreadPool> pool;
        {
            auto& s = state();
            const std::lock_guard<std::mutex> held (s.lock);
            pool = std::move (s.pool);
        }
        if (pool != nullptr)
            pool->removeAllJobs (false, 1500);
    }

    void post (const juce::String& json, bool debug, const juce::String& name)
    {
        juce::String collector, id, secret;
        {
            auto& s = state();
            const std::lock_guard<std::mutex> held (s.lock);
            collector = s.collectorUrl;
            id = s.measurementId;
            secret = s.apiSecret;
        }
        if (id.isEmpty() || secret.isEmpty())
            return;

        const auto url = juce::URL (collector + (debug ? "debug/mp/collect" : "mp/collect"))
                             .withParameter ("measurement_id", id)
                             .withParameter ("api_secret", secret)
                             .withPOSTData (json);
        // Parameters in the address, the report as the body; a stop of the
        // report thread (at exit) cancels a post stalled on the collector.
        juce::WebInputStream stream (url, false);
        const tunelark::CancelHook stopHook ([&stream] { stream.cancel(); });
        stream.withExtraHeaders ("Content-Type: application/json").withConnectionTimeout (6000).withNumRedirectsToFollow (5);
        const auto connected = stream.connect (nullptr);
        const auto status = stream.getStatusCode();
        static const bool stopsAtExit = std::atexit (stopAtExit) == 0;
        juce::ignoreUnused (stopsAtExit);
        if (!debug)
            return;

        const auto answer = connected ? stream.readEntireStreamAsString() : juce::String();
        std::printf ("[analytics] %s -> HTTP %d %s\n%s\n", name.toRawUTF8(), status, answer.toRawUTF8(), json.toRawUTF8());
        std::fflush (stdout);
    }
} // namespace

void start (juce::PropertiesFile& settings)
{
    auto& s = state();
    const auto installation = tunelark::Installation::read();

    const bool debug = tunelark::getEnv ("TUNELARK_ANALYTICS_DEBUG") == "1";
    const bool ownDataFolder = tunelark::getEnv ("TUNELARK_DATA").isNotEmpty();
    const bool allowed = !ownDataFolder || tunelark::getEnv ("TUNELARK_ANALYTICS") == "1" || debug;

    auto id = settings.getValue ("analytics.clientId");
    if (id.isEmpty())
    {
        id = juce::String ((juce::uint32) juce::Random().nextInt()) + "." + juce::String (unixSeconds());
        settings.setValue ("analytics.clientId", id);
        if (settings.needsToBeSaved())
            settings.saveIfNeeded();
    }

    {
        const std::lock_guard<std::mutex> held (s.lock);
        s.settings = &settings;
        s.clientId = id;
        s.collectorUrl = installation.collectorUrl;
        s.measurementId = installation.measurementId;
        s.apiSecret = installation.apiSecret;
    }
    s.configured = installation.measurementId.isNotEmpty() && installation.apiSecret.isNotEmpty();
    s.debug = debug;
    s.allowed = allowed;
    s.enabled = settings.getBoolValue ("analytics.enabled", true);
    s.sessionId = unixSeconds();
    s.started = true;
}

bool isConfigured()
{
    return state().configured.load();
}

bool isEnabled()
{
    auto& s = state();
    return s.enabled.load() && s.allowed.load() && s.configured.load();
}

bool hasConsent()
{
    auto& s = state();
    return s.enabled.load() && s.allowed.load() && s.started.load();
}

juce::var userProperty (const juce::String& value)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("value", value);
    return object.release();
}

juce::String reportJson (const juce::String& name, const juce::NamedValueSet& params)
{
    auto& s = state();
    const auto channel = installChannel();
    const auto id = clientId();

    juce::NamedValueSet fixed;
    fixed.set ("session_id", juce::String (s.sessionId.load()));
    fixed.set ("engagement_time_msec", 100);
    fixed.set ("app_version", tunelark::applicationVersion);
    fixed.set ("os", osName);
    fixed.set ("channel", channel);

    auto eventParams = std::make_unique<juce::DynamicObject>();
    for (const auto& param : params)
    {
        if (fixed.contains (param.name))
            eventParams->setProperty (param.name, fixed[param.name]);
        else if (looksPrivate (param.value))
            std::printf ("[analytics] leaving the parameter %s out of %s\n", param.name.toString().toRawUTF8(), name.toRawUTF8());
        else
            eventParams->setProperty (param.name, param.value);
    }
    for (const auto& param : fixed)
        eventParams->setProperty (param.name, param.value);

    auto event = std::make_unique<juce::DynamicObject>();
    event->setProperty ("name", name);
    event->setProperty ("params", eventParams.release());

    auto properties = std::make_unique<juce::DynamicObject>();
    properties->setProperty ("app_version", userProperty (tunelark::applicationVersion));
    properties->setProperty ("os", userProperty (osName));
    properties->setProperty ("channel", userProperty (channel));

    juce::Array<juce::var> events;
    events.add (event.release());

    auto report = std::make_unique<juce::DynamicObject>();
    report->setProperty ("client_id", id);
    report->setProperty ("user_properties", properties.release());
    report->setProperty ("events", events);

    return juce::JSON::toString (juce::var (report.release()), true);
}

void send (const juce::String& name, const juce::NamedValueSet& params)
{
    auto json = reportJson (name, params);
    auto& s = state();
    const bool debug = s.debug.load();
    const std::lock_guard<std::mutex> held (s.lock);
    if (s.pool != nullptr)
        s.pool->addJob ([json = std::move (json), debug, name] { post (json, debug, name); });
}

void setEnabled (bool on)
{
    auto& s = state();
    if (on == s.enabled.load())
        return;
    if (!on && isEnabled())
        send ("analytics_off", {});
    s.enabled = on;

    juce::PropertiesFile* settings = nullptr;
    {
        const std::lock_guard<std::mutex> held (s.lock);
        settings = s.settings;
    }
    if (settings != nullptr)
    {
        settings->setValue ("analytics.enabled", on);
        if (settings->needsToBeSaved())
            settings->saveIfNeeded();
    }
}

void waitForPending (int timeoutMs)
{
    // The pool goes only at exit, on this same thread, so no lock is needed to use it here.
    if (auto* pool = state().pool.get())
        pool->removeAllJobs (false, timeoutMs);
}

juce::String channelFrom (const juce::String& variable, const juce::Array<juce::File>& files)
{
    if (const auto trimmed = variable.trim(); trimmed.isNotEmpty())
        return trimmed;
    for (const auto& file : files)
    {
        if (!file.existsAsFile())
            continue;
        const auto text = file.loadFileAsString().trim().toLowerCase();
        if (text.isNotEmpty() && text.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
            return text;
    }
    return "direct";
}

juce::String installChannel()
{
    static const juce::String channel = channelFrom (tunelark::getEnv ("TUNELARK_CHANNEL"), tunelark::programFiles ("channel.txt"));
    return channel;
}

juce::String clientId()
{
    auto& s = state();
    const std::lock_guard<std::mutex> held (s.lock);
    return s.clientId;
}
} // namespace Analytics
