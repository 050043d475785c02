// Answers that aren't UTF-8 (a proxy's Latin-1 page, a byte cut in the middle
// of a character, zero bytes) read as text in which every bad byte became
// U+FFFD: nothing reads past the answer, and what is readable stays readable.

#include "app/UpdateChecker.h"
#include "online/LocalHttpServer.h"
#include "online/OnlineMusic.h"
#include "online/StoreAccount.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;
using namespace tunelark;

namespace
{
const juce::String bad = juce::String::charToString ((juce::juce_wchar) 0xfffd);

struct BodyCase
{
    const char* name;
    std::string bytes;
    juce::String text; // what the body reads as
};

const std::vector<BodyCase>& bodies()
{
    static const std::vector<BodyCase> all {
        { "a lone byte above 0x7f", "\xfc", bad },
        { "Latin-1 inside JSON", "{\"title\": \"Caf\xe9\"}", "{\"title\": \"Caf" + bad + "\"}" },
        { "a character cut at the end", "{\"title\": \"x\"}\xe2\x82", "{\"title\": \"x\"}" + bad + bad },
        { "an overlong slash", "\xc0\xaf", bad + bad },
        { "a zero byte", std::string ("{\"a\": \"x") + '\0' + "y\"}", "{\"a\": \"x" + bad + "y\"}" },
        { "valid UTF-8", "{\"title\": \"Caf\xc3\xa9\"}", juce::String (juce::CharPointer_UTF8 ("{\"title\": \"Caf\xc3\xa9\"}")) },
    };
    return all;
}

juce::MemoryBlock blockOf (const std::string& bytes)
{
    return juce::MemoryBlock (bytes.data(), bytes.size());
}

// A server that answers every request with these bytes.
LocalHttpServer::PathHandler answering (const std::string& bytes)
{
    return [bytes] (const juce::String&)
    {
        LocalHttpServer::Answer a;
        a.body = blockOf (bytes);
        return a;
    };
}

bool isCleanUtf8 (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw));
}
} // namespace

TEST (AnswerBytes, CatalogueAnswersAreReadWithBadBytesReplaced)
{
    for (const auto& c : bodies())
    {
        SCOPED_TRACE (c.name);
        LocalHttpServer server (answering (c.bytes));
        ASSERT_TRUE (server.isListening());
        const auto address = server.url ("/search");
        auto stream = OnlineMusic::httpGet (juce::URL::createWithoutParsing (address), false, 5000, {});
        ASSERT_NE (stream, nullptr);
        const auto text = OnlineMusic::readAnswer (*stream, address);
        EXPECT_EQ (text, c.text);
        EXPECT_TRUE (isCleanUtf8 (text));

        // What is JSON still parses; what isn't is the catalogue's error, not a fault.
        try
        {
            const auto json = OnlineMusic::parseJson (text);
            if (juce::String (c.name).contains ("JSON"))
            {
                EXPECT_EQ (json["title"].toString(), "Caf" + bad);
            }
        }
        catch (const OnlineMusicError&)
        {
        }
    }
}

TEST (AnswerBytes, StoreAnswersAreReadWithBadBytesReplaced)
{
    for (const auto& c : bodies())
    {
        SCOPED_TRACE (c.name);
        LocalHttpServer server (answering (c.bytes));
        ASSERT_TRUE (server.isListening());
        const auto reply = storeRequest ("GET", juce::URL (server.url ("/me")), {}, {});
        if (juce::String (c.name).contains ("JSON"))
        {
            EXPECT_TRUE (reply.ok());
            EXPECT_EQ (reply.json["title"].toString(), "Caf" + bad);
        }
        else if (reply.json.isVoid())
        {
            // Unreadable as JSON: the store's sentence, not garbage.
            EXPECT_FALSE (reply.ok());
            EXPECT_TRUE (isCleanUtf8 (reply.message));
        }
    }
}

TEST (AnswerBytes, UpdateManifestsAreReadWithBadBytesReplaced)
{
    const std::vector<std::pair<std::string, bool>> manifests {
        { "{\"version\": \"999.0\", \"notes\": \"Caf\xe9 \xfc\"}", true },
        { "\xfc", false },
        { std::string ("{\"version\": \"999.1\", \"notes\": \"a") + '\0' + "b\"}", true },
    };
    for (const auto& [bytes, offered] : manifests)
    {
        SCOPED_TRACE (juce::String::toHexString (bytes.data(), (int) bytes.size()).toStdString());
        LocalHttpServer server (answering (bytes));
        ASSERT_TRUE (server.isListening());
        const auto latest = UpdateChecker::fetch (server.url ("/latest.json"), "https://brindlemix.example/download");
        ASSERT_EQ (latest.has_value(), offered);
        if (latest)
        {
            EXPECT_TRUE (latest->version.startsWith ("999"));
            EXPECT_TRUE (isCleanUtf8 (latest->notes));
        }
    }
}

// A number longer than an int64 holds (a server's id, a byte count) overflowed
// the framework's reading: it is held at the largest it may have, and the
// rest of the answer reads as sent.
TEST (AnswerBytes, NumbersLongerThanAnInt64CostOnlyThemselves)
{
    for (const auto* digits : { "9223372036854775808", "123456789012345678901234567890", "-99999999999999999999" })
    {
        SCOPED_TRACE (digits);
        const auto number = juce::String (digits);
        const auto json = OnlineMusic::parseJson ("{\"total\": " + number + ", \"title\": \"Kept\"}");
        EXPECT_EQ (json["title"].toString(), "Kept");
        const auto total = (juce::int64) json["total"];
        EXPECT_GE (std::abs ((double) total), 1e17);
        EXPECT_EQ (total < 0, number.startsWithChar ('-'));

        const auto latest = UpdateChecker::readManifest ("{\"version\": \"999.2\", \"size\": " + number + "}", "0.2.12",
                                                         "https://brindlemix.example/download");
        ASSERT_TRUE (latest.has_value());
        EXPECT_EQ (latest->version, "999.2");
    }
}
