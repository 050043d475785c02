// libFuzzer target for the scan of an MP3's old ID3v2 tag that the Denon
// export keeps frames from: any bytes, as if they were the start of a file.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_mp3_tag \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_mp3_tag -max_total_time=600 corpus/

#include "interop/DenonFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Every kept frame is a piece of the input, so they never add up to more.
    const auto kept = DenonExport::keptFrames (data, size);
    if (kept.getSize() > size)
        std::abort();

    const auto audio = DenonExport::mp3AudioRange (data, size, (juce::int64) size, false);
    if (audio.start < 0 || audio.end != (juce::int64) size)
        std::abort();

    DenonExport::Mp3Tags tags;
    tags.comment = "Tunelark";
    const auto tag = DenonExport::newId3v2Tag (tags, kept);
    if (tag.getSize() < 10 + kept.getSize() + 1024)
        std::abort();
    return 0;
}
