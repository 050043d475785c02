// libFuzzer target for controller mapping files: any bytes as a mapping file.
// A mapping that is read writes a text that reads back as the same mapping,
// and every binding answers the events of its control.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_midi_mapping \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_midi_mapping -max_total_time=600 corpus/
//
// The built-in mappings, exported from the MIDI settings, make a good corpus.

#include "controllers/Mapping.h"
#include "interop/ImportedFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace tunelark::midi;
    const auto mapping = parseMapping (tunelark::Interop::repairedText (data, size));
    if (!mapping)
        return 0;

    const auto text = mappingToJson (*mapping);
    const auto again = parseMapping (text);
    if (!again || !(*again == *mapping) || mappingToJson (*again) != text)
        std::abort();

    for (const auto& binding : mapping->bindings)
        for (const int value : { 0, 1, 63, 64, 65, 127, 8192, 16383 })
            translate (mapping->bindings, ControlEvent { binding.kind, binding.channel, binding.number, value });
    return 0;
}
