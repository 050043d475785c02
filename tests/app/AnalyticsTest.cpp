/*
 * Runs the analytics reporting against an HTTP server inside the test process and checks the
 * requests, the settings file and the state flags. A test first sets the environment, the
 * installation file and a settings store, then calls Analytics::start, which takes its state from
 * them; a later change of store or installation needs another start. Reports arrive on the server
 * some time after send returns, so tests call waitForRequests before they look at a request. Where
 * the absence of a report is the point, a sleep follows, long enough for an unwanted one to show
 * up.
 */
#include "app/Analytics.h"
#include "app/RecordingHttpServer.h"
#include "app/SettingsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace
{
// Goes into the installation file and into the expected query string, so both sides of the
// comparison come from one place.
constexpr const char* measurementId = "G-TEST123456";
// Besides the query string, the debug test searches the printed output for this value and expects
// not to find it.
constexpr const char* apiSecret = "abcdefghijKLMNOPQRST12";

// A fake collector on this machine and an installation file that points the
// reports at it, in force for the scope.
struct Collector
{
    // An empty handler leaves the answer to the server's own default. Tests pass one to delay the
    // answer or to give it a body.
    explicit Collector (RecordingHttpServer::Handler handler = {}) : server (std::move (handler))
    {
        // The juce::var made from this pointer below takes over the reference-counted object, so
        // nothing here deletes it.
        auto* object = new juce::DynamicObject();
        // The server is a member and is already constructed when this body runs, so its address is
        // known here.
        object->setProperty ("collectorUrl", server.url ("/"));
        object->setProperty ("measurementId", measurementId);
        object->setProperty ("apiSecret", apiSecret);
        folder.file ("installation.json").replaceWithText (juce::JSON::toString (juce::var (object)));
        // Set after the file is written, and held by pointer because the path exists only once the
        // members above are built.
        installation = std::make_unique<ScopedEnv> ("TUNELARK_INSTALLATION", folder.file ("installation.json").getFullPathName());
    }

    // The events the collector received, by name, in arrival order.
    juce::StringArray names() const
    {
        juce::StringArray list;
        // Reads the first event of the body, so the list has one name per request.
        for (const auto& r : server.requests())
            list.add (juce::JSON::parse (r.body)["events"][0]["name"].toString());
        return list;
    }

    RecordingHttpServer server;
    TempFolder folder;
    // Declared last and so destroyed first: the variable stops pointing at the file before the
    // folder and the server go.
    std::unique_ptr<ScopedEnv> installation;
};

// A settings store in a folder of its own, as the program keeps it.
struct Settings
{
    Settings() : store (tunelark::makeSettingsStore (folder.file ("settings.xml"))) {}
    // The new store is built before the assignment destroys the old one. Without the save first,
    // it would read the file as it was before the latest changes, because the old store's own save
    // on destruction comes too late.
    void reopen()
    {
        store->saveIfNeeded();
        store = tunelark::makeSettingsStore (folder.file ("settings.xml"));
    }
    // What is on disk right now, not what the store holds.
    juce::String onDisk (const juce::String& key) const
    {
        // A second store on the same file sees what was written. A change the first store still
        // holds back for a delayed save doesn't show here.
        auto reread = tunelark::makeSettingsStore (folder.file ("settings.xml"));
        return reread->getValue (key);
    }
    // Must stay declared before store, whose initialiser asks it for the file path; members are
    // built in declaration order.
    TempFolder folder;
    std::unique_ptr<juce::PropertiesFile> store;
};

// Properties keep the order in which they were parsed, so comparing this list checks the key order
// too. A value that isn't an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

// The whole report as it leaves, byte for byte, and the request around it.
TEST (Analytics, PostsTheReportWithItsExactBodyKeyOrderAndCredentials)
{
    ScopedDataFolder data;
    // A data folder of its own switches reports off unless this variable is exactly "1", as the
    // table of cases further down shows.
    ScopedEnv allow ("TUNELARK_ANALYTICS", "1");
    Collector collector;
    Settings settings;

    // The session id is the start time in whole seconds, so it's bracketed by two clock readings.
    // If start runs across a second boundary, before may be 1700000000 and after 1700000001, and
    // either value passes.
    const auto before = juce::Time::currentTimeMillis() / 1000;
    Analytics::start (*settings.store);
    const auto after = juce::Time::currentTimeMillis() / 1000;
    // Stops the test here if reporting is off, instead of letting it wait ten seconds for a
    // request that can't come.
    ASSERT_TRUE (Analytics::isEnabled());

    Analytics::send ("app_open", {});
    ASSERT_TRUE (collector.server.waitForRequests (1, 10000));
    const auto request = collector.server.requests().front();

    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path(), "/mp/collect");
    // The credentials travel in the query, measurement id first. The exact body comparison below
    // shows they aren't repeated there.
    EXPECT_EQ (request.target.fromFirstOccurrenceOf ("?", false, false),
               juce::String ("measurement_id=") + measurementId + "&api_secret=" + apiSecret);
    EXPECT_EQ (request.headers["content-type"], "application/json");

    // This value is taken from the request itself, so it's checked against the clock before it
    // goes into the expected text.
    const auto sessionId = juce::JSON::parse (request.body)["events"][0]["params"]["session_id"].toString();
    EXPECT_GE (sessionId.getLargeIntValue(), before);
    EXPECT_LE (sessionId.getLargeIntValue(), after);

    const auto channel = Analytics::installChannel();
    // Compared as text because parsing would hide the spacing and the quoting: the session id is a
    // string while engagement_time_msec is a bare number. The version and the platform are
    // literals, so a version change has to be made here as well.
    const auto expected = "{\"client_id\": \"" + Analytics::clientId() +
                          "\", \"user_properties\": {\"app_version\": {\"value\": \"0.2.12\"}, \"os\": {\"value\": \"linux\"}, "
                          "\"channel\": {\"value\": \"" +
                          channel + "\"}}, \"events\": [{\"name\": \"app_open\", \"params\": {\"session_id\": \"" + sessionId +
                          "\", \"engagement_time_msec\": 100, \"app_version\": \"0.2.12\", \"os\": \"linux\", \"channel\": \"" + channel +
                          "\"}}]}";
    EXPECT_EQ (request.body, expected);
}

// The caller's parameters come first with their own types; the five fixed ones
// follow, and a caller's parameter of a fixed name takes the fixed value in place.
TEST (Analytics, CallerParametersKeepTheirOrderAndTypesBeforeTheFixedOnes)
{
    // No collector and no permission variable are needed: reportJson builds the text without
    // sending it.
    ScopedDataFolder data;
    Settings settings;
    Analytics::start (*settings.store);

    juce::NamedValueSet params;
    params.set ("format", "flac");
    // This name is also one of the fixed ones. It keeps its second place in the list but comes out
    // as "linux".
    params.set ("os", "mine");
    params.set ("tracks", 12);
    params.set ("minutes", 61.5);
    params.set ("normalised", true);
    const auto report = juce::JSON::parse (Analytics::reportJson ("mix_export", params));

    EXPECT_EQ (keysOf (report), juce::StringArray ({ "client_id", "user_properties", "events" }));
    EXPECT_EQ (keysOf (report["user_properties"]), juce::StringArray ({ "app_version", "os", "channel" }));
    EXPECT_EQ (report["user_properties"]["os"]["value"].toString(), "linux");
    ASSERT_EQ (report["events"].size(), 1);
    const auto event = report["events"][0];
    EXPECT_EQ (keysOf (event), juce::StringArray ({ "name", "params" }));
    EXPECT_EQ (event["name"].toString(), "mix_export");

    const auto p = event["params"];
    // Five caller parameters and five fixed ones give nine keys, not ten, because "os" is in both
    // groups and appears once, at the caller's position.
    EXPECT_EQ (keysOf (p), juce::StringArray ({ "format", "os", "tracks", "minutes", "normalised", "session_id", "engagement_time_msec",
                                                "app_version", "channel" }));
    EXPECT_EQ (p["os"].toString(), "linux");
    // The parser chooses the integer width, so both are accepted; a 12 turned into a double or a
    // string fails.
    EXPECT_TRUE (p["tracks"].isInt() || p["tracks"].isInt64());
    EXPECT_TRUE (p["minutes"].isDouble());
    EXPECT_TRUE (p["normalised"].isBool());
    EXPECT_TRUE (p["session_id"].isString());
    EXPECT_EQ ((int) p["engagement_time_msec"], 100);
    EXPECT_FALSE (Analytics::reportJson ("mix_export", params).containsAnyOf ("\r\n")) << "one line";
}

// Calls start again for each row, so the flags are worked out anew from that row's surroundings.
// isConfigured follows the credentials, hasConsent follows the user's setting and the environment,
// and isEnabled needs both of them.
TEST (Analytics, ReportsGoOnlyWhereTheUserTheEnvironmentAndTheInstallationAllowThem)
{
    struct Case
    {
        const char* data;    // TUNELARK_DATA, nullptr for unset
        const char* allow;   // TUNELARK_ANALYTICS
        const char* debug;   // TUNELARK_ANALYTICS_DEBUG
        const char* setting; // analytics.enabled, nullptr for unset
        bool installed;      // an installation with credentials
        // The expected results of isEnabled and hasConsent. What isConfigured should return is the
        // installed field itself.
        bool enabled, consent;
    };
    TempFolder home;
    // The table keeps pointers into this string, so it has to outlive the loop.
    const auto folder = home.folder().getFullPathName().toStdString();
    // With a data folder of its own, consent needs the permission or the debug variable to be
    // exactly "1"; "true" and "yes" don't count. The stored "0" wins even over a permission of
    // "1", as the last row shows.
    const Case cases[]{
        { nullptr, nullptr, nullptr, nullptr, true, true, true },   // the default installation
        { "", nullptr, nullptr, nullptr, true, true, true },        // an empty variable is unset
        { nullptr, nullptr, nullptr, "0", true, false, false },     // the user said no
        { nullptr, nullptr, nullptr, nullptr, false, false, true }, // no credentials: consent, but nothing goes out
        { folder.c_str(), nullptr, nullptr, nullptr, true, false, false },
        { folder.c_str(), "1", nullptr, nullptr, true, true, true },
        { folder.c_str(), nullptr, "1", nullptr, true, true, true },
        { folder.c_str(), "true", nullptr, nullptr, true, false, false },
        { folder.c_str(), "yes", "yes", nullptr, true, false, false },
        { folder.c_str(), "1", nullptr, "0", true, false, false },
    };
    // Serves for its installation file; this test sends no event.
    Collector collector;
    for (const auto& c : cases)
    {
        // A nullptr entry is passed on as an empty string, which the reports treat as unset.
        ScopedEnv data ("TUNELARK_DATA", c.data != nullptr ? c.data : "");
        ScopedEnv allow ("TUNELARK_ANALYTICS", c.allow != nullptr ? c.allow : "");
        ScopedEnv debug ("TUNELARK_ANALYTICS_DEBUG", c.debug != nullptr ? c.debug : "");
        // Replaces the collector's own variable for this turn of the loop. The file none.json
        // isn't created, so that path gives no credentials.
        ScopedEnv installation ("TUNELARK_INSTALLATION", c.installed ? collector.folder.file ("installation.json").getFullPathName()
                                                                     : home.file ("none.json").getFullPathName());
        Settings settings;
        // A row without a setting leaves the key out of the store: a user who was never asked
        // counts as consenting.
        if (c.setting != nullptr)
            settings.store->setValue ("analytics.enabled", juce::String (c.setting) == "1");
        Analytics::start (*settings.store);
        const auto label = testing::Message() << "data=" << (c.data ? c.data : "-") << " allow=" << (c.allow ? c.allow : "-")
                                              << " debug=" << (c.debug ? c.debug : "-") << " setting=" << (c.setting ? c.setting : "-")
                                              << " installed=" << c.installed;
        EXPECT_EQ (Analytics::isConfigured(), c.installed) << label;
        EXPECT_EQ (Analytics::isEnabled(), c.enabled) << label;
        EXPECT_EQ (Analytics::hasConsent(), c.consent) << label;
    }
}

// The id is two decimal numbers joined by a dot, a random one and the time it was made in seconds,
// for example 305419896.1700000000.
TEST (Analytics, TheClientIdIsMadeOnceWrittenAtOnceAndKeptForGood)
{
    ScopedDataFolder data;
    Settings settings;
    const auto now = juce::Time::currentTimeMillis() / 1000;
    Analytics::start (*settings.store);

    const auto id = Analytics::clientId();
    const auto random = id.upToFirstOccurrenceOf (".", false, false), time = id.fromFirstOccurrenceOf (".", false, false);
    // containsOnly is also true for an empty string, hence the separate check. The value is read
    // as 64 bits, since the random part may go up to 4294967295, beyond a signed 32-bit number.
    EXPECT_TRUE (random.isNotEmpty() && random.containsOnly ("0123456789") && random.getLargeIntValue() <= 0xffffffffLL) << id;
    EXPECT_TRUE (time.containsOnly ("0123456789")) << id;
    // An empty time part would read as 0 and fail here. Five seconds leave room for a slow start.
    EXPECT_LE (std::abs (time.getLargeIntValue() - now), 5);
    EXPECT_EQ (settings.onDisk ("analytics.clientId"), id) << "saved at once, not after the store's delay";

    // The next start, and the one after, keep it.
    for (int run = 0; run < 2; ++run)
    {
        settings.reopen();
        Analytics::start (*settings.store);
        EXPECT_EQ (Analytics::clientId(), id);
    }

    // Another installation gets another id.
    Settings other;
    // The data folder is still the same and just the settings store differs, so the id belongs to
    // the store.
    Analytics::start (*other.store);
    EXPECT_NE (Analytics::clientId(), id);
}

// The calls go off, off, on, on, and a single "analytics_off" must result. Repeating a state isn't
// a change, and switching on sends nothing.
TEST (Analytics, SwitchingOffSendsOneLastEventAndIsRemembered)
{
    ScopedDataFolder data;
    ScopedEnv allow ("TUNELARK_ANALYTICS", "1");
    Collector collector;
    Settings settings;
    Analytics::start (*settings.store);
    ASSERT_TRUE (Analytics::isEnabled());

    Analytics::setEnabled (false);
    EXPECT_FALSE (Analytics::isEnabled());
    // Read from the file straight after the call: the choice is saved at once.
    EXPECT_EQ (settings.onDisk ("analytics.enabled"), "0");
    Analytics::setEnabled (false);
    Analytics::setEnabled (true);
    EXPECT_TRUE (Analytics::isEnabled());
    EXPECT_EQ (settings.onDisk ("analytics.enabled"), "1");
    Analytics::setEnabled (true);

    ASSERT_TRUE (collector.server.waitForRequests (1, 10000));
    // waitForRequests returns at the first report, so this pause gives a wrong second one time to
    // arrive before the names are compared.
    juce::Thread::sleep (300);
    EXPECT_EQ (collector.names(), juce::StringArray ({ "analytics_off" }));

    // The choice holds at the next start.
    Analytics::setEnabled (false);
    // The permission variable is still "1" at the next start, so it's the stored choice that keeps
    // the reports off.
    settings.reopen();
    Analytics::start (*settings.store);
    EXPECT_FALSE (Analytics::isEnabled());
}

// At quit, queued reports are dropped and the one being sent gets a bounded wait.
TEST (Analytics, WaitingAtQuitDropsQueuedReportsAndWaitsOnlyForTheOneBeingSent)
{
    ScopedDataFolder data;
    ScopedEnv allow ("TUNELARK_ANALYTICS", "1");
    // The 400 ms delay keeps the first report under way while the other two queue behind it, and
    // fits well inside the 1500 ms wait below.
    Collector collector ([] (const RecordingHttpServer::Request&) { return RecordingHttpServer::Answer{ 204, {}, 400 }; });
    Settings settings;
    Analytics::start (*settings.store);

    for (const char* name : { "first", "second", "third" })
        Analytics::send (name, {});
    // waitForPending must not run before the first report has reached the server, or that one
    // might still be in the queue and be dropped with the rest.
    ASSERT_TRUE (collector.server.waitForRequests (1, 10000)) << "the first is being sent";

    const auto started = juce::Time::getMillisecondCounter();
    Analytics::waitForPending (1500);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1500u) << "the running report ended within the wait";
    // Longer than the 400 ms of one answer, so a second report that wasn't dropped would have
    // arrived by now.
    juce::Thread::sleep (600);
    EXPECT_EQ (collector.names(), juce::StringArray ({ "first" }));

    // A collector slower than the wait: the wait ends, the report is not cut off.
    Collector slow ([] (const RecordingHttpServer::Request&) { return RecordingHttpServer::Answer{ 204, {}, 2500 }; });
    // Reads the new collector's address. It also shows that reporting works again after
    // waitForPending has emptied the queue.
    Analytics::start (*settings.store);
    Analytics::send ("slow", {});
    ASSERT_TRUE (slow.server.waitForRequests (1, 10000));
    const auto waited = juce::Time::getMillisecondCounter();
    Analytics::waitForPending (200);
    const auto took = juce::Time::getMillisecondCounter() - waited;
    // The lower bound is 10 ms short of the wait to allow for coarse timers. The upper one lies
    // below the 2500 ms answer, so passing it means the wait gave up before the answer came.
    EXPECT_GE (took, 190u);
    EXPECT_LT (took, 2000u);
}

TEST (Analytics, DebugModeUsesTheValidationEndpointAndPrintsEachAnswer)
{
    ScopedDataFolder data;
    ScopedEnv debug ("TUNELARK_ANALYTICS_DEBUG", "1");
    Collector collector (
        [] (const RecordingHttpServer::Request&) {
            return RecordingHttpServer::Answer{ 200, "{\"validationMessages\": []}" };
        });
    Settings settings;
    Analytics::start (*settings.store);
    ASSERT_TRUE (Analytics::isEnabled()) << "debug mode also allows reports with a data folder of its own";

    // Capturing has to begin before send, because the answer may be printed as soon as the report
    // is out.
    testing::internal::CaptureStdout();
    Analytics::send ("screen_view", {});
    ASSERT_TRUE (collector.server.waitForRequests (1, 10000));
    // The server has the request before the program has its answer, so the output is complete only
    // after this wait.
    Analytics::waitForPending (3000);
    const juce::String printed (testing::internal::GetCapturedStdout());

    EXPECT_EQ (collector.server.requests().front().path(), "/debug/mp/collect");
    const auto json = collector.server.requests().front().body;
    // One line with the event name, the status and the answer's body, then the report as sent on a
    // line of its own.
    EXPECT_TRUE (printed.contains ("[analytics] screen_view -> HTTP 200 {\"validationMessages\": []}\n" + json + "\n")) << printed;
    EXPECT_FALSE (printed.contains (apiSecret)) << "the secret is never printed";
}

// Names of people, addresses and files stay on this computer whatever a caller passes.
TEST (Analytics, NoReportCarriesNamesAddressesOrFileNames)
{
    ScopedDataFolder data;
    ScopedEnv allow ("TUNELARK_ANALYTICS", "1");
    Collector collector;
    Settings settings;
    Analytics::start (*settings.store);

    // Used to build a path below, and searched for in the body by itself.
    const juce::String home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    juce::NamedValueSet params;
    params.set ("source", "jamendo");
    params.set ("file", home + "/Music/My Secret Set.wav");
    params.set ("email", "dj.someone@example.com");
    params.set ("windows_file", "C:\\Users\\dj\\track.mp3");
    // 17 characters ten times make 170. The text holds no path separator and no @, so it has to be
    // left out on other grounds than the values above.
    params.set ("title", juce::String::repeatedString ("Long Track Title ", 10));
    params.set ("stems", 4);
    Analytics::send ("stems_split", params);
    ASSERT_TRUE (collector.server.waitForRequests (1, 10000));

    const auto body = collector.server.requests().front().body;
    const auto p = juce::JSON::parse (body)["events"][0]["params"];
    // The four personal values are gone together with their keys, not blanked. The short word and
    // the number stay, in the caller's order.
    EXPECT_EQ (keysOf (p), juce::StringArray ({ "source", "stems", "session_id", "engagement_time_msec", "app_version", "os", "channel" }));
    for (const juce::String& personal : { home, juce::String ("Secret Set"), juce::String ("someone@"), juce::String ("Long Track"),
                                          data.folder().getFullPathName(), settings.folder.folder().getFullPathName() })
        EXPECT_FALSE (body.contains (personal)) << personal;
    for (const auto& name : { juce::SystemStats::getLogonName(), juce::SystemStats::getFullUserName() })
    {
        // A short login name can occur in the fixed text by chance: "app" is part of
        // "app_version".
        if (name.length() >= 4)
        {
            EXPECT_FALSE (body.contains (name)) << name;
        }
    }
}

TEST (Analytics, TheChannelComesFromTheVariableThenTheFirstUsableFile)
{
    TempFolder folder;
    // Returns the file it wrote, so a case can name it directly.
    const auto write = [&] (const char* name, const char* text)
    {
        folder.file (name).replaceWithText (text);
        return folder.file (name);
    };
    const auto store = write ("a.txt", "Store\n");
    const auto dashed = write ("b.txt", "store-2");
    const auto itch = write ("c.txt", "  itch  ");
    const auto empty = write ("d.txt", " \n");
    const auto missing = folder.file ("missing.txt");
    // A folder with a text file's name has to be passed over like a missing file.
    folder.file ("folder.txt").createDirectory();

    struct Case
    {
        juce::String variable;
        juce::Array<juce::File> files;
        juce::String channel;
    };
    // The variable and the files follow different rules: "beta-2" is accepted from the variable,
    // while a file holding "store-2" is skipped whole and the next one is tried. If nothing is
    // usable, the channel is "direct".
    const Case cases[]{
        { "  Store ", { store }, "Store" }, // trimmed, case and characters kept
        { "beta-2", {}, "beta-2" },
        { " \t", { store }, "store" },    // blank counts as unset; the file is lower-cased
        { {}, { dashed, itch }, "itch" }, // anything but a to z is skipped
        { {}, { missing, folder.file ("folder.txt"), empty, store }, "store" },
        { {}, { dashed, empty }, "direct" },
        { {}, {}, "direct" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Analytics::channelFrom (c.variable, c.files), c.channel) << "variable '" << c.variable << "'";
}

// Each test runs in a process of its own, so the cached channel is worked out here first.
TEST (Analytics, InstallChannelReadsTheVariableOnceAndKeepsIt)
{
    ScopedEnv channel ("TUNELARK_CHANNEL", " Store ");
    EXPECT_EQ (Analytics::installChannel(), "Store");
    // Changes the same variable inside the scope of the first. The cached value must win, both
    // from installChannel and in a report.
    ScopedEnv changed ("TUNELARK_CHANNEL", "itch");
    EXPECT_EQ (Analytics::installChannel(), "Store") << "worked out once per run";
    EXPECT_EQ (juce::JSON::parse (Analytics::reportJson ("app_open", {}))["user_properties"]["channel"]["value"].toString(), "Store");
}

// Reporting threads read the state while the message thread changes it (run under ThreadSanitizer).
TEST (Analytics, ReportsFromOtherThreadsWhileTheSwitchChanges)
{
    ScopedDataFolder data;
    ScopedEnv allow ("TUNELARK_ANALYTICS", "1");
    Collector collector;
    Settings settings;
    Analytics::start (*settings.store);

    std::atomic<bool> done{ false };
    // Counts calls to send, not reports delivered.
    std::atomic<int> sent{ 0 };
    std::vector<std::thread> reporters;
    // Three reporters run against this thread, which plays the part of the message thread.
    for (int t = 0; t < 3; ++t)
        reporters.emplace_back (
            [&]
            {
                for (int i = 0; !done; ++i)
                {
                    // When the first call says no, the second is made too, so both flags are read
                    // while they change. The answer may be out of date by the time send runs,
                    // which send has to cope with.
                    if (Analytics::isEnabled() || Analytics::hasConsent())
                    {
                        juce::NamedValueSet params;
                        params.set ("step", i);
                        Analytics::send ("stems_split", params);
                        ++sent;
                    }
                    // The results don't matter here; the calls are made so that these reads
                    // overlap with the changes.
                    juce::ignoreUnused (Analytics::clientId(), Analytics::isConfigured());
                    juce::Thread::sleep (1);
                }
            });
    // At least 40 changes, and on until a reporter has sent while on: a loaded
    // machine may not run the reporters during the first few.
    for (int i = 0; i < 40 || (sent == 0 && i < 10000); ++i)
    {
        // Even turns switch off and odd ones on, starting with off at 0.
        Analytics::setEnabled (i % 2 == 1);
        // Starts again on turns 0, 10, 20 and so on, replacing the state while the reporters read
        // it.
        if (i % 10 == 0)
            Analytics::start (*settings.store);
        juce::Thread::sleep (1);
    }
    // The reporters loop until they see this, so it must be set before the joins. They use this
    // function's locals by reference and have to end before those go.
    done = true;
    for (auto& r : reporters)
        r.join();
    // The loop may have ended on an even turn, which leaves the switch off.
    Analytics::setEnabled (true);
    Analytics::send ("last", {});
    EXPECT_TRUE (collector.server.waitForRequests (1, 10000));
    Analytics::waitForPending (3000);
    EXPECT_GT (sent.load(), 0);
}
