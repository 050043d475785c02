// libFuzzer target for the rekordbox XML reader: any bytes, as if they were
// the text of a library file.
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_rekordbox_xml \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_rekordbox_xml -max_total_time=600 -dict=tests/fuzz/rekordbox.dict corpus/

#include "interop/ImportedFiles.h"
#include "interop/RekordboxXml.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = tunelark::Interop::textFromBytes (reinterpret_cast<const char*> (data), size);
    const auto collection = tunelark::Interop::readRekordboxXmlText (text);

    // On failure the error comes alone.
    if (collection.error.isNotEmpty() && (!collection.tracks.empty() || !collection.playlists.empty()))
        std::abort();

    for (const auto& track : collection.tracks)
    {
        if (track.path.isEmpty() || !std::isfinite (track.duration))
            std::abort();
        if (track.bpm.has_value() && !(*track.bpm > 0 && std::isfinite (*track.bpm)))
            std::abort();
        if (track.grid.has_value())
        {
            const auto& grid = *track.grid;
            if (!(grid.bpm > 0) || !std::isfinite (grid.firstBeat))
                std::abort();
            for (const auto& [beat, seconds] : grid.anchors)
                if (!std::isfinite (beat) || !std::isfinite (seconds))
                    std::abort();
        }
        for (const auto& mark : track.marks)
            if (mark.num < -1 || mark.num > 7 || !std::isfinite (mark.start) || (mark.isLoop && !std::isfinite (mark.end)))
                std::abort();
    }
    return 0;
}
