/*
 * Checks the update check from the bottom up: comparing versions, reading a manifest, deciding
 * whether to ask at all, fetching over HTTP, then the asynchronous run and its cancellation.
 * Tables of cases drive the first three, while the later tests talk to servers on the local
 * machine. The environment variable TUNELARK_UPDATE_URL steers the asynchronous checks to those
 * servers, so it has to be set before checkAsync is called. Cancelling outlasts the check it
 * stops, which is why the test that does it stands last.
 */
#include "app/UpdateChecker.h"
#include "app/RecordingHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

// Parts compare as numbers, not text: 0.10.0 is newer than 0.2.12 because 10 > 2, though "10"
// sorts before "2" as text. The first differing part decides, so 0.3 wins without a third part. A
// part too long for an ordinary integer must still count as newer rather than wrap round to
// something small.
TEST (UpdateChecker, ComparesVersionsPartByPartAsNumbers)
{
    const struct
    {
        const char* offered;
        bool newer;
    } cases[]{
        { "0.2.12", false },
        { "v0.2.12", false },
        { "  0.2.12 ", false },
        { "Vv0.2.12", false },
        { "0.2.13", true },
        { "0.3", true },
        { "1", true },
        { "0.2.12.1", true },
        { "0.2.11", false },
        { "0.2", false },
        { "0.10.0", true },
        { "0.3-beta", true },
        { "", false },
        { "garbage", false },
        { "0.2.x", false },
        { "0..13", false },
        { "0.2.+13", true },
        { "0.2.-1", false },
        { "0.2.99999999999999999999", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::isNewer (c.offered, "0.2.12"), c.newer) << "'" << c.offered << "'";

    // Running versions read the same way.
    EXPECT_TRUE (UpdateChecker::isNewer ("0.2.12", "v0.2"));
    // False in both directions means the two are equal: a part left out counts as zero.
    EXPECT_FALSE (UpdateChecker::isNewer ("0.2", "0.2.0"));
    EXPECT_FALSE (UpdateChecker::isNewer ("0.2.0", "0.2"));
}

TEST (UpdateChecker, OffersOnlyAValidManifestWithASecureDownload)
{
    const juce::String page = "https://brindlemix.example/download";
    const struct
    {
        const char* manifest;
        bool offered;
        const char* version;
        const char* url;
        const char* notes;
    } cases[]{
        { R"({"version": " 0.3.0 ", "url": "https://dl.example/b.tar.xz", "notes": "Faster stems."})", true, "0.3.0",
          "https://dl.example/b.tar.xz", "Faster stems." },
        { R"({"version": "v1.0"})", true, "v1.0", "https://brindlemix.example/download", "" }, // no url: the download page
        { R"({"version": "1.0", "url": "http://dl.example/b.tar.xz"})", false, "", "", "" },   // not secure: ignored whole
        { R"({"version": "1.0", "url": "HTTPS://dl.example/b"})", false, "", "", "" },
        { R"({"version": "1.0", "url": ""})", false, "", "", "" },
        { R"({"version": "  ", "url": "https://dl.example/b"})", false, "", "", "" },
        { R"({"version": "0.2.12", "url": "https://dl.example/b"})", false, "", "", "" }, // not newer
        { R"(["1.0"])", false, "", "", "" },
        { "<html>Not found</html>", false, "", "", "" },
        { "", false, "", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto latest = UpdateChecker::readManifest (c.manifest, "0.2.12", page);
        // Has to stop the test on a mismatch, since an unexpected offer would otherwise be
        // compared with the empty placeholders of a refused case.
        ASSERT_EQ (latest.has_value(), c.offered) << c.manifest;
        if (latest)
        {
            EXPECT_EQ (latest->version, c.version);
            EXPECT_EQ (latest->url, c.url);
            EXPECT_EQ (latest->notes, c.notes);
        }
    }
}

// Without the variable, three things must hold together: a channel spelled exactly direct or itch,
// no data folder set, and a manifest address.
TEST (UpdateChecker, RunsOnlyWithAnAddressOnTheDirectAndItchChannels)
{
    const juce::String manifest = "https://dl.example/downloads/tunelark/latest.json";
    const struct
    {
        const char* variable;
        const char* channel;
        const char* data;
        bool installed;
        bool runs;
    } cases[]{
        { "", "direct", "", true, true },
        { "", "itch", "", true, true },
        { "", "direct", "", false, false },         // nothing built in: no address, no check
        { "", "direct", "/tmp/data", true, false }, // a data folder of its own
        { "", "store", "", true, false },
        { "", "Direct", "", true, false },
        { "http://127.0.0.1:1/m.json", "store", "/tmp/data", false, true }, // the variable always runs it
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::shouldCheck (c.variable, c.channel, c.data, c.installed ? manifest : juce::String()), c.runs)
            << c.channel << " data='" << c.data << "' installed=" << c.installed;

    // The installation names the host; the manifest's path below it is fixed.
    TempFolder folder;
    // The trailing slash of the host must not be doubled when the path is joined to it.
    folder.file ("installation.json").replaceWithText (R"({"updateHost": "https://downloads.brindlemix.example/"})");
    ScopedEnv installation ("TUNELARK_INSTALLATION", folder.file ("installation.json").getFullPathName());
    // An empty variable counts as unset, so the installation's host is used even if the
    // surrounding environment names another address.
    ScopedEnv variable ("TUNELARK_UPDATE_URL", "");
    EXPECT_EQ (UpdateChecker::manifestUrl(), "https://downloads.brindlemix.example/downloads/tunelark/latest.json");
    ScopedEnv set ("TUNELARK_UPDATE_URL", "http://127.0.0.1:9/latest.json");
    EXPECT_EQ (UpdateChecker::manifestUrl(), "http://127.0.0.1:9/latest.json");
}

TEST (UpdateChecker, FetchesTheManifestWithTheTimeInMinutes)
{
    RecordingHttpServer server (
        [] (const RecordingHttpServer::Request& r) {
            // Any other path gets an empty body, which is no valid manifest, so an offer also
            // proves that the right path was asked for.
            return RecordingHttpServer::Answer{ 200, r.path() == "/latest.json" ? R"({"version": "0.4"})" : "" };
        });
    const auto minutes = juce::Time::currentTimeMillis() / 60000;
    const auto latest = UpdateChecker::fetch (server.url ("/latest.json"), "https://brindlemix.example/download");
    ASSERT_TRUE (latest.has_value());
    EXPECT_EQ (latest->version, "0.4");
    EXPECT_EQ (latest->url, "https://brindlemix.example/download");

    const auto request = server.requests().front();
    EXPECT_EQ (request.method, "GET");
    // The minute may turn between the reading above and the request: read at 59.9 s, sent at 0.1 s
    // of the next minute, the two differ by 1.
    EXPECT_LE (std::abs (request.query ("t").getLargeIntValue() - minutes), 1);

    // Nothing listening: no offer, no failure.
    const auto port = testsupport::unusedPort();
    ASSERT_NE (port, 0);
    EXPECT_FALSE (UpdateChecker::fetch ("http://127.0.0.1:" + juce::String (port) + "/latest.json", "https://x.example").has_value());
}

TEST (UpdateChecker, CallsBackOnceOnTheMessageThread)
{
    RecordingHttpServer server (
        [] (const RecordingHttpServer::Request&) {
            return RecordingHttpServer::Answer{ 200, R"({"version": "0.3"})" };
        });
    ScopedEnv address ("TUNELARK_UPDATE_URL", server.url ("/latest.json"));
    int calls = 0;
    bool onMessageThread = false;
    std::optional<UpdateChecker::Latest> result;
    UpdateChecker::checkAsync (
        [&] (std::optional<UpdateChecker::Latest> latest)
        {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            result = latest;
        });
    ASSERT_TRUE (pumpUntil ([&] { return calls > 0; }, 10000));
    // pumpUntil returns at the first call, so a second one needs this extra time to show up.
    pumpFor (100);
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (onMessageThread);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->version, "0.3");
}

TEST (UpdateChecker, QuittingStopsAHangingCheckAndStartsNoOther)
{
    // A server that takes the connection and never answers.
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    ScopedEnv address ("TUNELARK_UPDATE_URL", "http://127.0.0.1:" + juce::String (silent.getBoundPort()) + "/latest.json");

    int calls = 0;
    // Starts out holding a value, so that finding it empty later proves the callback delivered an
    // empty answer.
    std::optional<UpdateChecker::Latest> result{ UpdateChecker::Latest{} };
    UpdateChecker::checkAsync (
        [&] (std::optional<UpdateChecker::Latest> latest)
        {
            ++calls;
            result = latest;
        });
    // Gives the check time to connect and hang before it is cancelled.
    pumpFor (200);
    // Returns once the check's thread has finished: its answer is already queued.
    UpdateChecker::cancelPending (60000);
    ASSERT_TRUE (pumpUntil ([&] { return calls > 0; }, 10000));
    EXPECT_FALSE (result.has_value());

    RecordingHttpServer server (
        [] (const RecordingHttpServer::Request&) {
            return RecordingHttpServer::Answer{ 200, R"({"version": "0.3"})" };
        });
    ScopedEnv working ("TUNELARK_UPDATE_URL", server.url ("/latest.json"));
    // This callback must never run, so calls stays at the 1 left by the cancelled check. The
    // server would answer properly, which leaves the earlier cancelPending as the reason for the
    // silence.
    UpdateChecker::checkAsync ([&] (std::optional<UpdateChecker::Latest>) { ++calls; });
    // A direct fetch is refused as well, not just checks started through checkAsync. Nothing here
    // lifts the stop, so tests that need a fetch in the same process belong ahead of this one.
    EXPECT_FALSE (UpdateChecker::fetch (server.url ("/latest.json"), "https://example.invalid/download").has_value());
    pumpFor (300);
    EXPECT_EQ (calls, 1);
}
