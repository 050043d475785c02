// libFuzzer target for the M3U/M3U8 playlist reader: any bytes, as if they
// were a playlist file.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_m3u_playlist \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_m3u_playlist -max_total_time=600 corpus/

#include "interop/ImportedFiles.h"
#include "interop/M3uPlaylist.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File playlistFile ("/music/lists/set.m3u8");
    const auto playlist = tunelark::Interop::readM3uPlaylist (juce::MemoryBlock (data, size), playlistFile);

    if (playlist.name != "set")
        std::abort();
    // Whatever a line says, an existing music file is the most it can become.
    for (const auto& path : playlist.paths)
        if (const auto file = tunelark::Interop::existingAudioFile (path); file.has_value() && !file->existsAsFile())
            std::abort();
    return 0;
}
