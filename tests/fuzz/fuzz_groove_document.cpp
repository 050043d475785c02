// libFuzzer target for the groove file reader: any bytes as if they were
// groove.json. What is read, written and read again must give the same text.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_groove_document \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_groove_document -max_total_time=600 corpus/

#include "sampler/documents/GrooveDocument.h"
#include "sampler/documents/SamplerDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::var parsed;
    if (!tunelark::sampler::parseDocument (std::string ((const char*) data, size), parsed))
        return 0;
    const auto text = tunelark::sampler::documentText (tunelark::sampler::writeGroove (tunelark::sampler::readGroove (parsed)));

    juce::var again;
    if (!tunelark::sampler::parseDocument (text, again))
        std::abort();
    if (tunelark::sampler::documentText (tunelark::sampler::writeGroove (tunelark::sampler::readGroove (again))) != text)
        std::abort();
    return 0;
}
