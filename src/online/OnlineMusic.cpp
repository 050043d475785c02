#include "online/OnlineMusic.h"

#include "app/Env.h"

namespace tunelark
{
namespace OnlineMusic
{
    namespace
    {
        const juce::String userAgent{ "Tunelark/0.1 (Windows, Ubuntu and Mac DJ app)" };
    }

    bool isWebAddress (const juce::String& url)
    {
        const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        if (scheme != "http" && scheme != "https")
            return false;
        if (url.fromFirstOccurrenceOf ("://", false, false).isEmpty())
            return false;
        for (auto p = url.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c <= 0x20 || c == 0x7f)
                return false;
        }
        return true;
    }

    juce::MemoryBlock fetch (const juce::String& url, int timeoutMs)
    {
        if (!isWebAddress (url))
            return {};

        juce::WebInputStream stream (juce::URL::createWithoutParsing (url), false);
        stream.withExtraHeaders ("User-Agent: " + userAgent + "\r\n").withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (8);
        if (!stream.connect (nullptr) || stream.isError())
            return {};

        // Status 0 means the server reported none; that body is read as it is.
        const auto status = stream.getStatusCode();
        if (status != 0 && (status < 200 || status > 299))
            return {};

        juce::MemoryOutputStream body;
        juce::HeapBlock<char> buffer (65536);
        while (body.getDataSize() < (size_t) maxFetchBytes)
        {
            if (juce::Thread::currentThreadShouldExit())
                return {};
            const auto wanted = (int) std::min<size_t> (65536, (size_t) maxFetchBytes - body.getDataSize());
            const auto got = stream.read (buffer.get(), wanted);
            if (got > 0)
                body.write (buffer.get(), (size_t) got);
            if (got <= 0 || stream.isExhausted())
                break;
        }

        // A transfer that broke off (a dropped connection, a stall past the
        // time-out, fewer bytes than announced) is a failure, not a short body.
        if (stream.isError())
            return {};
        return body.getMemoryBlock();
    }

    juce::File downloadsFolder()
    {
        const auto named = getEnv ("TUNELARK_DOWNLOADS");
        if (named.isNotEmpty())
            return juce::File::isAbsolutePath (named) ? juce::File (named)
                                                     : juce::File::getCurrentWorkingDirectory().getChildFile (named);
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tunelark").getChildFile ("Downloads");
    }
} // namespace OnlineMusic
} // namespace tunelark
