// libFuzzer target for the Serato crate reader: any bytes, as if they were a
// crate file.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_serato_crate \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_serato_crate -max_total_time=600 corpus/

#include "interop/SeratoCrate.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto paths = tunelark::Interop::parseSeratoCrate (juce::MemoryBlock (data, size));

    // Every path is a piece of the input, two bytes to a character at most.
    size_t characters = 0;
    for (const auto& path : paths)
        characters += (size_t) path.length();
    if (characters > size / 2)
        std::abort();
    return 0;
}
