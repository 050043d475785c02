// libFuzzer target for the kit document reader (and the mix objects in it,
// and the stored chains file): any bytes as if they were kit.json. What is
// read, written and read again must give the same text.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_kit_document \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_kit_document -max_total_time=600 corpus/

#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/documents/StoredChains.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// The text written from what `value` reads as must read and write as itself.
template <typename Read, typename Write>
void settlesAfterOneRead (const juce::var& value, Read read, Write write)
{
    const auto text = tunelark::sampler::documentText (write (read (value)));
    juce::var again;
    if (!tunelark::sampler::parseDocument (text, again) || tunelark::sampler::documentText (write (read (again))) != text)
        std::abort();
}
} // namespace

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
    using namespace tunelark::sampler;
    settlesAfterOneRead (parsed, [] (const juce::var& v) { return readBus (v, 1); }, [] (const Bus& b) { return writeBus (b); });
    settlesAfterOneRead (parsed, readModulator, writeModulator);
    settlesAfterOneRead (parsed, readMaster, writeMaster);
    settlesAfterOneRead (parsed, readFxRack, writeFxRack);
    settlesAfterOneRead (parsed, readChain, writeChain);
    settlesAfterOneRead (parsed, readStoredChains, writeStoredChains);
    return 0;
}
