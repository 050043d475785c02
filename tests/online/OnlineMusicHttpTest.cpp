/*
 * Runs OnlineMusic's HTTP code against a loopback server whose answers are wrong, late, cut short
 * or too large. The hostile handler picks its answer from the request path, so a test chooses a
 * misbehaviour simply by choosing an address. Calls go either straight through httpGet and
 * readAnswer, by way of readAll, or through search, fetch and download, with a TUNELARK_
 * environment variable pointing a catalogue at the server. Errors are compared as the full
 * sentence a user would read, and the server's request counter shows what was sent and what was
 * refused beforehand.
 */
#include "online/LocalHttpServer.h"
#include "online/OnlineMusic.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testsupport;
using namespace tunelark;

namespace
{
// Turns the outcome of a call into text that can be compared. Only OnlineMusicError is caught, so
// an exception of another type escapes and fails the test instead of passing for a message. The
// text is decoded as UTF-8, which keeps characters beyond ASCII intact.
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

const juce::String notWebLink{ "The catalogue sent an address that isn't a web link." };

// Fills a block with a repeating pattern: byte 250 holds 250 and byte 251 starts again at 0.
juce::MemoryBlock bytes (size_t size)
{
    juce::MemoryBlock block (size);
    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) (i % 251);
    return block;
}

// A server that misbehaves in every way a catalogue on the internet might.
LocalHttpServer::Answer hostile (const LocalHttpServer::Request& request)
{
    // The query is left out of the comparison, so "/relative/there?x=1" still matches
    // "/relative/there".
    const auto path = request.pathOnly();
    LocalHttpServer::Answer a;
    // The default is a valid, empty Internet Archive answer. Paths that change only the status
    // keep this body, and "/hops/0" ends a chain of redirects with it.
    a.body = textBody (R"({"response": {"docs": []}})");
    if (path.startsWith ("/status/"))
        a.status = path.fromFirstOccurrenceOf ("/status/", false, false).getIntValue(); // "/status/404/anything" too
    else if (path.startsWith ("/hops/"))                                                // /hops/N redirects N more times, then answers
    {
        // The number counts down to the answer: "/hops/2" points to "/hops/1", that to "/hops/0",
        // and there left is 0, so no Location is sent.
        const auto left = path.fromLastOccurrenceOf ("/", false, false).getIntValue();
        if (left > 0)
            a.status = 302, a.headers = "Location: /hops/" + juce::String (left - 1) + "\r\n";
    }
    else if (path == "/relative/here")
        a.status = 301, a.headers = "location: there?x=1\r\n";
    else if (path == "/relative/there")
        a.body = textBody ("{\"relative\": \"" + request.query ("x") + "\"}");
    else if (path == "/to-file")
        a.status = 302, a.headers = "Location: file:///etc/passwd\r\n";
    else if (path == "/to-ftp")
        a.status = 307, a.headers = "Location: ftp://127.0.0.1/x\r\n";
    else if (path == "/post-307")
        a.status = 307, a.headers = "Location: /echo\r\n";
    else if (path == "/post-302")
        a.status = 302, a.headers = "Location: /echo\r\n";
    else if (path == "/echo")
        a.body = textBody ("{\"method\": \"" + request.method + "\", \"body\": \"" + request.body.toString().replace ("\"", "'") + "\"}");
    else if (path == "/stall")
        a.delayMs = 20000;
    else if (path.startsWith ("/busy/")) // "/busy/<status>/<Retry-After>", the way a rate limiter answers
    {
        // "/busy/429/120" gives the parts "429" and "120". Further parts are ignored, which lets a
        // catalogue append its own path. The second part is unescaped, so a header value with
        // spaces can be written in an address.
        const auto parts = juce::StringArray::fromTokens (path.fromFirstOccurrenceOf ("/busy/", false, false), "/", "");
        a.status = parts[0].getIntValue();
        a.headers = "Content-Type: application/json\r\nRetry-After: " + juce::URL::removeEscapeChars (parts[1]) + "\r\n";
        a.body = textBody (R"({"error": "Too Many Requests"})");
    }
    else if (path.startsWith ("/cut"))
        a.body = textBody (R"({"response": {"docs": [)"), a.announcedLength = 1000;
    else if (path == "/huge")
        a.body = bytes (20 * 1000 * 1000);
    else if (path == "/huge-unannounced")
        a.body = bytes (20 * 1000 * 1000), a.announcedLength = LocalHttpServer::noLength;
    else if (path == "/exactly-the-limit")
    {
        // The body has exactly the permitted number of bytes and is sent without a length, so the
        // reader has to find out by counting that it still fits.
        a.body.setSize ((size_t) OnlineMusic::maxFetchBytes);
        a.body.fillWith ('x');
        a.announcedLength = LocalHttpServer::noLength;
    }
    else if (path == "/deep")
        a.body = textBody (juce::String::repeatedString ("[", 200000));
    else if (path == "/html")
        a.body = textBody ("<html><body>Sign in to continue</body></html>");
    return a;
}

// Takes the two steps of a request, opening the stream and reading it to the end, so an error from
// either one reaches errorOf. A body is attached only when there is one; whether the request is a
// POST is decided by the separate flag.
juce::String readAll (const juce::String& address, bool post = false, const juce::String& body = {})
{
    auto url = juce::URL::createWithoutParsing (address);
    if (body.isNotEmpty())
        url = url.withPOSTData (body);
    auto stream = OnlineMusic::httpGet (url, post, 5000, {});
    return OnlineMusic::readAnswer (*stream, address);
}

int closedPort()
{
    return testsupport::unusedPort();
}
} // namespace

// Success is 200 to 299. The values 199, 300 and 299 sit at its edges, and a 300 or 304 without a
// Location is reported by its number like any other failure.
TEST (OnlineMusicHttp, StatusesOutsideSuccessAreTheirHttpNumber)
{
    LocalHttpServer server (hostile);
    ASSERT_TRUE (server.isListening());
    for (const int status : { 404, 199, 300, 304, 500, 503 })
        EXPECT_EQ (errorOf ([&] { readAll (server.url ("/status/" + juce::String (status))); }),
                   "The catalogue returned an unexpected response (HTTP " + juce::String (status) + ").")
            << status;
    for (const int status : { 200, 203, 299 })
        EXPECT_EQ (readAll (server.url ("/status/" + juce::String (status))), R"({"response": {"docs": []}})") << status;

    // A search meets the same sentence, and fetch an empty block.
    ScopedEnv archive ("TUNELARK_ARCHIVE_SERVER", server.url ("/status/404"));
    // The catalogue appends its own path to the server address, giving
    // "/status/404/advancedsearch.php". The handler matches by prefix and reads the leading
    // digits, so this still yields 404.
    EXPECT_EQ (errorOf ([] { OnlineMusic::search (OnlineMusic::archive, "x", 1, {}); }),
               "The catalogue returned an unexpected response (HTTP 404).");
    // fetch doesn't throw: a failure shows only as an empty block.
    EXPECT_EQ (OnlineMusic::fetch (server.url ("/status/404"), 5000).getSize(), 0u);
}

// Eight redirects are the limit, and each target has to be a web address. The "/echo" path reports
// the method and body that arrived, with double quotes turned into single ones so that its answer
// stays valid JSON: {"a":1} comes back as {'a':1}.
TEST (OnlineMusicHttp, RedirectsAreFollowedEightTimesAndOnlyToWebAddresses)
{
    LocalHttpServer server (hostile);
    ASSERT_TRUE (server.isListening());

    EXPECT_EQ (readAll (server.url ("/hops/8")), R"({"response": {"docs": []}})");
    // The first request and eight redirects make nine. The counter runs on for the life of the
    // server, so the next check adds to this number.
    EXPECT_EQ (server.requests(), 9);
    // Requests go out for "/hops/9" down to "/hops/1", nine in all. The last one answers 302
    // again, and that status becomes the error.
    EXPECT_EQ (errorOf ([&] { readAll (server.url ("/hops/9")); }), "The catalogue returned an unexpected response (HTTP 302).");
    EXPECT_EQ (server.requests(), 9 + 9) << "the ninth redirect is not followed";

    // "there?x=1" is resolved against the folder of "/relative/here", giving
    // "/relative/there?x=1". The header name is sent in lower case here, so its lookup has to
    // ignore case.
    EXPECT_EQ (readAll (server.url ("/relative/here")), R"({"relative": "1"})");

    // The first request is a valid web address, so the scheme has to be checked again on the
    // redirect's target.
    for (const auto* path : { "/to-file", "/to-ftp" })
    {
        EXPECT_EQ (errorOf ([&] { readAll (server.url (path)); }), notWebLink) << path;
        EXPECT_EQ (OnlineMusic::fetch (server.url (path), 5000).getSize(), 0u) << path;
    }

    // A 307 repeats the POST with its body; a 302 goes on with a GET.
    EXPECT_EQ (readAll (server.url ("/post-307"), true, "{\"a\":1}"), R"({"method": "POST", "body": "{'a':1}"})");
    EXPECT_EQ (readAll (server.url ("/post-302"), true, "{\"a\":1}"), R"({"method": "GET", "body": ""})");
}

TEST (OnlineMusicHttp, AddressesFromAnswersAreRequestedOnlyWhenTheyAreWebAddresses)
{
    LocalHttpServer server (hostile);
    ASSERT_TRUE (server.isListening());
    TempFolder temp;
    // The file really exists and can be read, so a local address that was let through would
    // succeed and show up as a missing error.
    const auto secret = temp.file ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("secret"));

    // Local files with and without a scheme, other schemes, and lastly a web address with a space
    // in it. That last one points at the running server, so it would be answered if it were sent.
    const juce::String refused[]{
        "file://" + secret.getFullPathName(), secret.getFullPathName(), "ftp://127.0.0.1/x", "data:text/plain,x", "javascript:alert(1)",
        server.url ("/status/200") + " x"
    };
    for (const auto& address : refused)
    {
        SCOPED_TRACE (address);
        EXPECT_EQ (errorOf ([&] { readAll (address); }), notWebLink);
        // The target is new on each round and must not be created by a refused download.
        const auto target = temp.file ("target.mp3");
        EXPECT_EQ (errorOf ([&] { OnlineMusic::download (address, target, 0, {}); }), notWebLink);
        // downloadTrack is given a folder, not a file, so it takes another way to the same check
        // of downloadUrl.
        OnlineTrack track;
        track.artist = "A";
        track.title = "B";
        track.downloadUrl = address;
        EXPECT_EQ (errorOf ([&] { OnlineMusic::downloadTrack (track, temp.folder(), {}); }), notWebLink);
        EXPECT_EQ (OnlineMusic::fetch (address, 5000).getSize(), 0u);
    }
    // A count of zero shows that the addresses were refused before a connection was made, not
    // after an answer.
    EXPECT_EQ (server.requests(), 0);
    EXPECT_EQ (temp.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the secret";
}

TEST (OnlineMusicHttp, NoConnectionIsTheConnectSentenceAndAStallItsOwn)
{
    // Nothing listens on this port, so connecting fails at once and no time-out is involved.
    const auto port = closedPort();
    ASSERT_GT (port, 0);
    const auto closed = "http://127.0.0.1:" + juce::String (port) + "/search";
    const juce::String sentence{ "Couldn't connect to 127.0.0.1. Check your internet connection." };
    EXPECT_EQ (errorOf ([&] { readAll (closed); }), sentence);

    ScopedEnv deezer ("TUNELARK_DEEZER_SERVER", "http://127.0.0.1:" + juce::String (port));
    // When the connection fails, a search names the host just as a direct request does, not the
    // catalogue.
    EXPECT_EQ (errorOf ([] { OnlineMusic::search (OnlineMusic::deezer, "x", 1, {}); }), sentence);

    // A server that accepts and then says nothing runs into the time-out,
    // which is no lost connection.
    LocalHttpServer server (hostile);
    ASSERT_TRUE (server.isListening());
    const juce::String stalled{ "127.0.0.1 didn't answer in time. Try again in a moment." };
    EXPECT_EQ (errorOf (
                   [&]
                   {
                       // Opening the stream and reading it are both inside the call, because the
                       // time-out may strike in either. The server waits 20000 ms and the request
                       // allows 1000 ms, so the time-out comes first.
                       auto stream = OnlineMusic::httpGet (juce::URL::createWithoutParsing (server.url ("/stall")), false, 1000, {});
                       OnlineMusic::readAnswer (*stream, server.url ("/stall"));
                   }),
               stalled);
    TempFolder temp;
    EXPECT_EQ (errorOf ([&] { OnlineMusic::download (server.url ("/stall"), temp.file ("x.mp3"), 0, {}, 1000); }), stalled);
    // A download that timed out leaves nothing behind, neither the target nor a partial file.
    EXPECT_EQ (temp.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (OnlineMusicHttp, CancellingEndsASearchStalledOnASilentServer)
{
    // The server accepts and stays silent for far longer than the search's time-out.
    LocalHttpServer silent (LocalHttpServer::PathHandler ([] (const juce::String&) {
        LocalHttpServer::Answer a;
        a.body = textBody ("{\"data\": []}");
        // Three times the search's own time-out, so without the cancel the search would end by
        // timing out and not by an answer.
        a.delayMs = OnlineMusic::searchTimeoutMs * 3;
        return a;
    }));
    ASSERT_TRUE (silent.isListening());
    ScopedEnv deezer ("TUNELARK_DEEZER_SERVER", silent.url (""));

    RequestCanceller canceller;
    // Waits until the server has counted the request and then 200 ms more, so the cancel meets a
    // search that is already waiting for its answer. A cancel before the request would test
    // something else.
    std::thread cancelLater ([&] {
        while (silent.requests() == 0)
            juce::Thread::sleep (10);
        juce::Thread::sleep (200);
        canceller.cancelAll();
    });
    const auto started = juce::Time::getMillisecondCounter();
    const auto error = errorOf ([&] { OnlineMusic::search (OnlineMusic::deezer, "x", 1, {}, &canceller); });
    // The millisecond counter is unsigned, so the difference stays right even if the counter wraps
    // round in between.
    const auto took = (int) (juce::Time::getMillisecondCounter() - started);
    // The thread uses canceller and silent by reference, and destroying a std::thread that hasn't
    // been joined ends the program, so the join comes before anything can leave the test.
    cancelLater.join();
    EXPECT_NE (error, "(no error)");
    EXPECT_LT (took, OnlineMusic::searchTimeoutMs / 2); // the cancel ended it, not the time-out

    // Once cancelled, nothing more is sent.
    const auto sent = silent.requests();
    // The same canceller is passed again: it stays cancelled, so a new search with it fails before
    // reaching the server.
    EXPECT_NE (errorOf ([&] { OnlineMusic::search (OnlineMusic::deezer, "y", 1, {}, &canceller); }), "(no error)");
    EXPECT_EQ (silent.requests(), sent);
}

TEST (OnlineMusicHttp, AnswersThatBreakOffOrAreTooLargeGiveNoPartialResult)
{
    LocalHttpServer server (hostile);
    ASSERT_TRUE (server.isListening());

    // The server announces 1000 bytes and sends the 23 of an unfinished JSON text. The shortfall
    // has to be noticed while reading, before a parser could call it invalid JSON.
    EXPECT_EQ (errorOf ([&] { readAll (server.url ("/cut")); }), "The connection to 127.0.0.1 broke off before the answer was complete.");
    // The search asks for "/cut/advancedsearch.php", which the handler still matches by its
    // prefix.
    ScopedEnv archive ("TUNELARK_ARCHIVE_SERVER", server.url ("/cut"));
    EXPECT_EQ (errorOf ([] { OnlineMusic::search (OnlineMusic::archive, "x", 1, {}); }),
               "The connection to 127.0.0.1 broke off before the answer was complete.");

    const juce::String tooLarge{ "The catalogue's answer was too large to read." };
    // Both bodies hold 20,000,000 bytes. With a length announced the size is known up front;
    // without one it emerges only as the bytes come in.
    EXPECT_EQ (errorOf ([&] { readAll (server.url ("/huge")); }), tooLarge) << "announced";
    EXPECT_EQ (errorOf ([&] { readAll (server.url ("/huge-unannounced")); }), tooLarge) << "found while reading";
    // The body is plain "x" characters of one byte each, so the length in characters equals the
    // length in bytes.
    EXPECT_EQ (readAll (server.url ("/exactly-the-limit")).length(), OnlineMusic::maxFetchBytes) << "the limit itself is read";

    // 200,000 opening brackets are read without trouble, being within the size limit. Parsing them
    // has to end in the ordinary error and not exhaust the stack by recursion.
    EXPECT_EQ (errorOf ([&] { OnlineMusic::parseJson (readAll (server.url ("/deep"))); }),
               "The catalogue returned an unexpected response (not JSON).");
    EXPECT_EQ (errorOf ([&] { OnlineMusic::parseJson (readAll (server.url ("/html"))); }),
               "The catalogue returned an unexpected response (not JSON).");
}

// A rate limiter's or a busy server's answer says when to try again; a search
// names the catalogue.
TEST (OnlineMusicHttp, BusyAnswersSayWhenToTryAgain)
{
    LocalHttpServer server (hostile);
    ASSERT_TRUE (server.isListening());
    // Taken once and handed to whenToTryAgain, so headers holding a date are measured from the
    // same moment they were built from.
    const auto now = juce::Time::getCurrentTime();
    // Expects a time already shifted by gmt below, since it writes the fields as they stand. Day
    // and month names come from tables, so the system's language doesn't change them.
    const auto httpDate = [] (juce::Time t)
    {
        // RFC 7231's IMF-fixdate, always in GMT.
        static const char* const days[]{ "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
        static const char* const months[]{ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        return juce::String (days[t.getDayOfWeek()]) + ", " + juce::String (t.getDayOfMonth()).paddedLeft ('0', 2) + " " +
               months[t.getMonth()] + " " + juce::String (t.getYear()) + " " + t.formatted ("%H:%M:%S") + " GMT";
    };
    // The getters of juce::Time give local time. Taking off the offset makes them read as GMT: at
    // two hours ahead, 14:00 becomes a time whose local fields say 12:00.
    const auto gmt = [] (juce::Time t) { return t - juce::RelativeTime::seconds (t.getUTCOffsetSeconds()); };
    const auto later = now + juce::RelativeTime::hours (5);
    // Seconds are kept up to 90, and 150 seconds, two and a half minutes, rounds up to 3 minutes.
    // A date five hours away is given as a clock time. Empty, worded, negative, enormous and
    // impossible values give an empty text, which callers treat as no advice.
    const std::pair<juce::String, juce::String> cases[]{
        { "30", "in 30 seconds" },
        { "1", "in a moment" },
        { "0", "in a moment" },
        { "150", "in 3 minutes" },
        { "7200", "in 2 hours" },
        { httpDate (gmt (now + juce::RelativeTime::seconds (90))), "in 90 seconds" },
        { httpDate (gmt (later)), "after " + later.toString (true, true, false, true) },
        { "", "" },
        { "soon", "" },
        { "-5", "" },
        { "99999999999999", "" },
        { "Wed, 41 Foo 2026 07:28:00 GMT", "" },
    };
    for (const auto& [header, when] : cases)
    {
        SCOPED_TRACE (header);
        // A clock a second late may round 90 to 89 or 91 seconds.
        const auto got = OnlineMusic::whenToTryAgain (header, now);
        // Only the date 90 seconds ahead gets a tolerance. The impossible date also contains GMT,
        // but its expected text is empty, so it is compared exactly.
        if (header.contains ("GMT") && when.startsWith ("in "))
            EXPECT_NEAR (got.fromFirstOccurrenceOf ("in ", false, false).getIntValue(), 90, 2) << got;
        else
            EXPECT_EQ (got, when);
    }

    for (const int status : { 429, 503 })
    {
        SCOPED_TRACE (status);
        const auto base = "/busy/" + juce::String (status);
        EXPECT_EQ (errorOf ([&] { readAll (server.url (base + "/120")); }), "127.0.0.1 is busy right now. Try again in 2 minutes.");
        // Without a usable Retry-After it is the unexpected answer it always was.
        EXPECT_EQ (errorOf ([&] { readAll (server.url (base + "/whenever")); }),
                   "The catalogue returned an unexpected response (HTTP " + juce::String (status) + ").");
        // The search asks for "/busy/429/45/search". Split at the slashes, the second part is
        // still 45, so the catalogue's own path does no harm.
        ScopedEnv deezer ("TUNELARK_DEEZER_SERVER", server.url (base + "/45"));
        EXPECT_EQ (errorOf ([] { OnlineMusic::search (OnlineMusic::deezer, "x", 1, {}); }),
                   "Deezer is busy right now. Try again in 45 seconds.");
    }
}
