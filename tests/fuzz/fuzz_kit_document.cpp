// libFuzzer target for the kit document reader (and the mix objects in it):
// any bytes as if they were kit.json. What is read, written and read again
// must give the same text.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_kit_document \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_kit_document -max_total_time=600 corpus/

#include "sampler/KitDocument.h"
#include "sampler/SamplerDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::var parsed;
    if (!tunelark::sampler::parseDocument (std::string ((const char*) data, size), parsed))
        return 0;
    const auto text = tunelark::sampler::documentText (tunelark::sampler::writeKit (tunelark::sampler::readKit (parsed)));

    juce::var again;
    if (!tunelark::sampler::parseDocument (text, again))
        std::abort();
    if (tunelark::sampler::documentText (tunelark::sampler::writeKit (tunelark::sampler::readKit (again))) != text)
        std::abort();

    // The mix objects on their own, from whatever value the input holds.
    const auto bus = tunelark::sampler::writeBus (tunelark::sampler::readBus (parsed, 1));
    if (tunelark::sampler::documentText (tunelark::sampler::writeBus (tunelark::sampler::readBus (bus, 1)))
        != tunelark::sampler::documentText (bus))
        std::abort();
    const auto mod = tunelark::sampler::writeModulator (tunelark::sampler::readModulator (parsed));
    if (tunelark::sampler::documentText (tunelark::sampler::writeModulator (tunelark::sampler::readModulator (mod)))
        != tunelark::sampler::documentText (mod))
        std::abort();
    return 0;
}
