// libFuzzer target for the online catalogues' and the store's answers: any
// bytes as an HTTP body, read into text the way the clients read it, then
// given to every parser of results.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_online_answers \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_online_answers -max_total_time=600 -dict=tests/fuzz/library.dict corpus/

#include "online/OnlineMusic.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace tunelark;
    juce::MemoryInputStream stream (data, size, false);
    juce::String text;
    try
    {
        text = OnlineMusic::readAnswer (stream, "http://127.0.0.1/fuzz");
    }
    catch (const OnlineMusicError&)
    {
        return 0;
    }
    // Whatever came in, the text is well-formed.
    if (!juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) std::strlen (text.toRawUTF8())))
        std::abort();

    juce::var answer;
    try
    {
        answer = OnlineMusic::parseJson (text);
    }
    catch (const OnlineMusicError&)
    {
        return 0;
    }

    OnlineTrack item;
    item.id = "fuzz";
    item.title = "Fuzz";
    const auto parse = [&] (auto&& parser)
    {
        try
        {
            parser();
        }
        catch (const OnlineMusicError&)
        {
        }
    };
    parse ([&] { OnlineMusic::parseArchiveResults (answer); });
    parse ([&] { OnlineMusic::parseJamendoResults (answer); });
    parse ([&] { OnlineMusic::parseAppleResults (answer); });
    parse ([&] { OnlineMusic::parseBbcResults (answer); });
    parse ([&] { OnlineMusic::parseDeezerResults (answer); });
    parse ([&] { OnlineMusic::parseArchiveItem (answer, item); });
    parse ([&] { OnlineMusic::parseStoreTracks (text, { { "house", "House" } }); });
    return 0;
}
