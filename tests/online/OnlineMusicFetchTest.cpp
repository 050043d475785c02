/*
 * Checks that OnlineMusic::fetch returns a body on success and an empty block, not an exception,
 * on failure. `answerFor` gives the local server one behaviour per path, and the tests choose
 * among them by address. Addresses that aren't web addresses must be turned down before a request
 * is made, which the server's request count proves.
 */
#include "online/LocalHttpServer.h"
#include "online/OnlineMusic.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace tunelark;

namespace
{
// One MiB above the 8 MiB cut, so a missing cut would show in the size.
constexpr size_t bigBody = 9 * 1024 * 1024;

LocalHttpServer::Answer answerFor (const juce::String& path)
{
    LocalHttpServer::Answer a;
    if (path == "/ok")
        a.body = textBody ("hello");
    else if (path == "/missing")
        a.status = 404;
    else if (path == "/broken")
        a.status = 500, a.body = textBody ("oops");
    else if (path == "/cut") // the connection closes half-way through the announced body
        a.body = textBody (juce::String::repeatedString ("x", 500)), a.announcedLength = 1000;
    else if (path == "/big")
    {
        a.body.setSize (bigBody);
        for (size_t i = 0; i < bigBody; ++i)
            static_cast<char*> (a.body.getData())[i] = (char) (i % 251);
    }
    else if (path == "/hop")
        a.status = 302, a.headers = "Location: /ok\r\n";
    else if (path == "/to-file")
        a.status = 302, a.headers = "Location: file:///etc/passwd\r\n";
    else if (path == "/stall")
        a.delayMs = 20000, a.body = textBody ("late");
    else
        a.status = 404;
    return a;
}
} // namespace

TEST (OnlineFetch, ReadsBodiesAndGivesNothingForAnyFailure)
{
    LocalHttpServer server (answerFor);
    ASSERT_TRUE (server.isListening());

    // The 500 answer has a body, "oops", which must not be returned. A redirect to another web
    // path is followed, but one to a file address gives nothing.
    const struct
    {
        const char* path;
        const char* body; // nullptr: an empty block
    } cases[]{
        { "/ok", "hello" },     { "/hop", "hello" }, { "/missing", nullptr },
        { "/broken", nullptr }, { "/cut", nullptr }, { "/to-file", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto block = OnlineMusic::fetch (server.url (c.path), 12000);
        EXPECT_EQ (block.toString(), juce::String (c.body == nullptr ? "" : c.body)) << c.path;
    }

    // Bodies are cut at 8 MiB, keeping their first bytes.
    const auto big = OnlineMusic::fetch (server.url ("/big"), 12000);
    ASSERT_EQ (big.getSize(), (size_t) OnlineMusic::maxFetchBytes);
    // The last kept index is 8388607, and 8388607 % 251 is 187. Both sides are cast because a
    // signed char would hold that as -69.
    EXPECT_EQ ((unsigned char) big[OnlineMusic::maxFetchBytes - 1], (unsigned char) ((OnlineMusic::maxFetchBytes - 1) % 251));
}

TEST (OnlineFetch, AServerThatNeverAnswersRunsIntoTheTimeOut)
{
    LocalHttpServer server (answerFor);
    ASSERT_TRUE (server.isListening());
    // The answer is held back for 20 seconds against a limit of one, so without the time-out
    // "late" would arrive and the size would be 4.
    EXPECT_EQ (OnlineMusic::fetch (server.url ("/stall"), 1000).getSize(), 0u);
}

TEST (OnlineFetch, RequestsNothingButWebAddresses)
{
    LocalHttpServer server (answerFor);
    ASSERT_TRUE (server.isListening());
    TempFolder temp;
    const auto local = temp.file ("secret.txt");
    ASSERT_TRUE (local.replaceWithText ("secret"));

    const auto ok = server.url ("/ok");
    EXPECT_EQ (OnlineMusic::fetch (ok.replace ("http://", "HTTP://"), 12000).toString(), "hello") << "the scheme is read in any case";

    const juce::String refused[]{
        "",
        juce::URL (local).toString (false),
        "file://" + local.getFullPathName(),
        local.getFullPathName(),
        ok.replace ("http://", "ftp://"),
        ok.replace ("http://", ""),
        ok.replace ("http://", "http:"),
        ok + " and more",
        ok + "\n",
        "http://",
    };
    // fetch is tried as well as the predicate, because it has to apply the rule itself.
    for (const auto& url : refused)
    {
        EXPECT_FALSE (OnlineMusic::isWebAddress (url)) << url;
        EXPECT_EQ (OnlineMusic::fetch (url, 12000).getSize(), 0u) << url;
    }
    EXPECT_EQ (server.requests(), 1) << "only the web address reached the server";
}
