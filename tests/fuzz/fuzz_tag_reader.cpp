// libFuzzer target for the tag reader: any bytes, as if they were a file.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_tag_reader \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_tag_reader -max_total_time=600 corpus/
//
// A corpus of files written by real taggers comes from the tag reader test:
//   TUNELARK_TAG_CORPUS=corpus build/tests/tunelark_tests --gtest_filter=TagReader.ReadsWhatRealTaggersWrite

#include "library/TagReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    const auto tags = tunelark::TagReader::read (in);

    // A picture is always a piece of the input.
    if (tags.artwork.getSize() > size)
        std::abort();
    return 0;
}
