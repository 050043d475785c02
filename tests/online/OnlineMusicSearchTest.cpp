/*
 * Checks OnlineMusic::search from end to end: the request each catalogue receives, the tracks that
 * come back and the sentence shown when a service refuses. A Catalogues object starts one local
 * server and points the catalogue addresses at it through environment variables. A test first sets
 * the next answer, then searches, then inspects the list of received requests. Because that list
 * keeps growing during a test, checks look at its end, compare sizes before and after, or use a
 * known position.
 */
#include "online/LocalHttpServer.h"
#include "online/OnlineMusic.h"
#include "online/OnlineMusicFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

using namespace testsupport;
using namespace tunelark;

namespace
{
// Returns the text of an OnlineMusicError, or "(no error)" if the call came back normally.
// Exceptions of other types aren't caught, so they fail the test.
juce::String errorOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const OnlineMusicError& e)
    {
        return juce::String (juce::CharPointer_UTF8 (e.what()));
    }
    return "(no error)";
}

// One loopback server standing in for every catalogue, each found under the
// path its service uses. What it answers is set per test.
struct Catalogues
{
    // The handler captures this and runs while the test's own thread is blocked in search, so it
    // reads the prepared answer under the lock.
    Catalogues()
        : server (
              [this] (const LocalHttpServer::Request&)
              {
                  const std::lock_guard<std::mutex> guard (lock);
                  LocalHttpServer::Answer a;
                  a.body = textBody (body);
                  a.status = status;
                  return a;
              })
    {
    }

    // Sets text and status together under the lock, so a request can't see one without the other.
    // Both stay in force until the next call; leaving out the code puts the status back to 200.
    void answer (const juce::String& text, int code = 200)
    {
        const std::lock_guard<std::mutex> guard (lock);
        body = text;
        status = code;
    }

    // The order of these members matters. Lock, body and status come before the server, so they
    // exist when its handler can first run and outlive it on destruction. The variables come after
    // it because they need its address.
    std::mutex lock;
    juce::String body;
    int status = 200;
    LocalHttpServer server;
    ScopedEnv archive{ "TUNELARK_ARCHIVE_SERVER", server.url ("") };
    ScopedEnv jamendo{ "TUNELARK_JAMENDO_SERVER", server.url ("") };
    ScopedEnv itunes{ "TUNELARK_ITUNES_SERVER", server.url ("") };
    ScopedEnv deezer{ "TUNELARK_DEEZER_SERVER", server.url ("") };
    ScopedEnv bbc{ "TUNELARK_BBC_SERVER", server.url ("") };
    ScopedEnv media{ "TUNELARK_BBC_MEDIA_SERVER", server.url ("/media") };
    // This address ends in a slash, yet the path expected below is "/api/qvlx/tracks" with a
    // single one, so a trailing slash has to be absorbed.
    ScopedEnv store{ "TUNELARK_STORE_SERVER", server.url ("/") };
};

// Spaces, quotes and an ampersand all need escaping. An unescaped "&" would end the parameter
// early and the server would see a shorter search.
const char* const query = "night \"drive\" & more";
} // namespace

TEST (OnlineMusicSearch, EachCatalogueIsAskedTheWayItsServiceExpects)
{
    Catalogues catalogues;
    ASSERT_TRUE (catalogues.server.isListening());
    // Worked out from the machine's region just as the request should be, so the test doesn't
    // depend on where it runs.
    const auto country = OnlineMusic::appleCountry (juce::SystemStats::getUserRegion());

    // Page 3 is asked for throughout. Services that count pages get 3; the others get the number
    // of entries to skip, (3 - 1) * 40 = 80 for Jamendo and (3 - 1) * 50 = 100 for Deezer and
    // Apple.
    const struct
    {
        int source;
        const char* answer;
        const char* method;
        const char* path;
        const char* parameters; // key=value in the order sent, decoded
        size_t results;
        const char* firstId;
    } cases[]{
        { OnlineMusic::archive, fixtures::archiveAnswer(), "GET", "/advancedsearch.php",
          "q=(night \"drive\" & more) AND mediatype:audio AND collection:(netlabels OR audio_music OR etree) AND "
          "licenseurl:(*creativecommons.org* OR *publicdomain*)|fl[]=identifier|fl[]=title|fl[]=creator|fl[]=licenseurl|fl[]=year|"
          "fl[]=subject|fl[]=downloads|sort[]=downloads desc|rows=40|page=3|output=json",
          3, "live-park" },
        { OnlineMusic::jamendo, fixtures::jamendoAnswer(), "GET", "/v3.0/tracks/",
          "client_id=abc123|format=json|limit=40|offset=80|search=night \"drive\" & more|include=licenses musicinfo|"
          "audioformat=mp32|audiodlformat=mp32|order=relevance",
          4, "1001" },
        { OnlineMusic::apple, fixtures::appleAnswer(), "GET", "/search", nullptr, 2, "apple:1440857781" },
        { OnlineMusic::bbc, fixtures::bbcAnswer(), "POST", "/api/sfx/search", "", 4, "bbc:07070001" },
        { OnlineMusic::deezer, fixtures::deezerAnswer(), "GET", "/search", "q=night \"drive\" & more|index=100|limit=50", 2,
          "deezer:3135556" },
        { OnlineMusic::store, fixtures::storeAnswer(), "GET", "/api/qvlx/tracks", "q=night \"drive\" & more|sort=new|page=3|page_size=24",
          4, "tunelark:t1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (OnlineMusic::sourceName (c.source));
        catalogues.answer (c.answer);
        const auto before = catalogues.server.received().size();
        // The client id is passed with spaces around it, and the Jamendo row expects "abc123", so
        // it has to be trimmed.
        const auto tracks = OnlineMusic::search (c.source, query, 3, "  abc123 ");
        const auto requests = catalogues.server.received();
        // Exactly one request per search. It also guarantees that back() below refers to this
        // search.
        ASSERT_EQ (requests.size(), before + 1);
        const auto& request = requests.back();

        EXPECT_EQ (request.method, c.method);
        EXPECT_EQ (request.pathOnly(), c.path);
        EXPECT_EQ (request.headers["User-Agent"], "Tunelark/0.1 (Windows, Ubuntu and Mac DJ app)");
        juce::StringArray sent;
        // Keys and values are parallel lists in the order sent, so a change in parameter order
        // fails the comparison as well.
        for (int i = 0; i < request.queryKeys().size(); ++i)
            sent.add (request.queryKeys()[i] + "=" + request.queryValues()[i]);
        // A null pointer marks Apple, whose expected text contains the country and can't be a
        // constant. The BBC's empty string means something else: no parameters in the address at
        // all.
        const juce::String expected =
            c.parameters != nullptr ? juce::String (c.parameters)
                                    : "term=night \"drive\" & more|media=music|entity=song|country=" + country + "|limit=50|offset=100";
        EXPECT_EQ (sent.joinIntoString ("|"), expected);

        ASSERT_EQ (tracks.size(), c.results);
        EXPECT_EQ (tracks[0].id, c.firstId);
        for (const auto& t : tracks)
            EXPECT_EQ (t.source, c.source);
    }

    // The BBC's search is a JSON POST.
    const auto bbc = catalogues.server.received()[3];
    EXPECT_EQ (bbc.headers["Content-Type"], "application/json");
    EXPECT_EQ (bbc.headers["Accept"], "application/json");
    const auto body = juce::JSON::parse (bbc.body.toString());
    // The body is parsed and written out again before comparing, so spacing doesn't matter but the
    // order of the properties does.
    EXPECT_EQ (juce::JSON::toString (body, true), R"({"criteria": {"from": 80, "size": 40, "query": "night \"drive\" & more"}})");
    EXPECT_FALSE (bbc.body.toString().containsChar ('\n')) << "one line";
}

TEST (OnlineMusicSearch, PagesBelowOneAskForTheFirstPage)
{
    Catalogues catalogues;
    ASSERT_TRUE (catalogues.server.isListening());
    const struct
    {
        int source;
        const char* answer;
        const char* key;
        const char* value;
    } cases[]{
        { OnlineMusic::archive, R"({"response": {"docs": []}})", "page", "1" },
        { OnlineMusic::jamendo, R"({"results": []})", "offset", "0" },
        { OnlineMusic::apple, R"({"results": []})", "offset", "0" },
        { OnlineMusic::deezer, R"({"data": []})", "index", "0" },
        { OnlineMusic::store, R"({"items": []})", "page", "1" },
    };
    // Both 0 and -4 have to act like page 1, which is page=1 for services that count pages and an
    // offset of 0 for the others.
    for (const auto& c : cases)
        for (const int page : { 0, -4 })
        {
            catalogues.answer (c.answer);
            EXPECT_TRUE (OnlineMusic::search (c.source, "x", page, "id").empty()) << "an empty page is no error";
            EXPECT_EQ (catalogues.server.received().back().query (c.key), c.value)
                << OnlineMusic::sourceName (c.source) << " page " << page;
        }

    catalogues.answer (R"({"results": []})");
    // The BBC is tested apart from the table because its offset travels in the POST body and not
    // in the address.
    EXPECT_TRUE (OnlineMusic::search (OnlineMusic::bbc, "x", 0, {}).empty());
    EXPECT_EQ ((int) juce::JSON::parse (catalogues.server.received().back().body.toString())["criteria"]["from"], 0);

    // A page number far past the end still makes a sound request.
    catalogues.answer (R"({"results": []})");
    EXPECT_TRUE (OnlineMusic::search (OnlineMusic::jamendo, "x", std::numeric_limits<int>::max(), "id").empty());
    // (2147483647 - 1) * 40 = 85899345840, far more than a 32-bit int holds, so the offset has to
    // be calculated in a wider type.
    EXPECT_EQ (catalogues.server.received().back().query ("offset"), "85899345840");
}

TEST (OnlineMusicSearch, ServiceErrorsBecomeTheirSentences)
{
    Catalogues catalogues;
    ASSERT_TRUE (catalogues.server.isListening());
    // These errors arrive with status 200, so they can be recognised only from the body. Where the
    // service's wording isn't picked up, as for the archive, Apple and the BBC, the missing list
    // is named instead.
    const struct
    {
        int source;
        const char* answer;
        const char* error;
    } cases[]{
        { OnlineMusic::archive, R"({"error": "bad query"})", "The catalogue returned an unexpected response (no docs)." },
        { OnlineMusic::jamendo, R"({"headers": {"status": "failed", "error_message": "Invalid client id"}, "results": []})",
          "The catalogue returned an unexpected response (Invalid client id)." },
        { OnlineMusic::apple, R"({"errorMessage": "Invalid value(s) for key(s): [country]"})",
          "The catalogue returned an unexpected response (no results)." },
        { OnlineMusic::bbc, R"({"message": "Internal error"})", "The catalogue returned an unexpected response (no results)." },
        { OnlineMusic::deezer, R"({"error": {"type": "Exception", "message": "Quota limit exceeded", "code": 4}})",
          "The catalogue returned an unexpected response (Quota limit exceeded)." },
        { OnlineMusic::store, R"({"error_code": "rate_limited", "error": {"message": ""}})",
          "The catalogue returned an unexpected response (rate_limited)." },
    };
    for (const auto& c : cases)
    {
        catalogues.answer (c.answer);
        EXPECT_EQ (errorOf ([&] { OnlineMusic::search (c.source, "x", 1, "id"); }), c.error) << OnlineMusic::sourceName (c.source);
    }

    // HTML with a 200 status is no answer either.
    catalogues.answer ("<!DOCTYPE html><html><body>We'll be right back</body></html>");
    // The sources are numbered 0 to 5. Jamendo is among them, so an id has to be passed or its
    // search would stop earlier with a different sentence.
    for (int source = 0; source < 6; ++source)
        EXPECT_EQ (errorOf ([&] { OnlineMusic::search (source, "x", 1, "id"); }),
                   "The catalogue returned an unexpected response (not JSON).")
            << OnlineMusic::sourceName (source);
}

TEST (OnlineMusicSearch, RequestsThatAreNeverSent)
{
    Catalogues catalogues;
    ASSERT_TRUE (catalogues.server.isListening());
    // A valid answer is waiting, so a request sent by mistake would show up in the count at the
    // end.
    catalogues.answer (R"({"results": []})");

    // An id of nothing but blanks, tabs or line breaks counts as missing, and the message tells
    // the user where to add one.
    for (const auto* id : { "", "   ", "\t\n" })
        EXPECT_EQ (errorOf ([&] { OnlineMusic::search (OnlineMusic::jamendo, "x", 1, id); }),
                   "Add your Jamendo client ID in Settings to search Jamendo.");
    // Numbers on either side of the known sources give an empty list and not an error.
    for (const int source : { 6, -1, 100 })
        EXPECT_TRUE (OnlineMusic::search (source, "x", 1, "id").empty()) << source;
    // Covers both loops: neither a missing id nor an unknown source may reach the server.
    EXPECT_EQ (catalogues.server.requests(), 0);
}
