// Answers that aren't UTF-8 (a proxy's Latin-1 page, a byte cut in the middle
// of a character, zero bytes) read as text in which every bad byte became
// U+FFFD: nothing reads past the answer, and what is readable stays readable.

#include "app/UpdateChecker.h"
#include "online/LocalHttpServer.h"
#include "online/OnlineMusic.h"
#include "online/StoreAccount.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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
