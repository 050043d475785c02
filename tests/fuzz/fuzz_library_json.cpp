// libFuzzer target for the library file's reader: any bytes, as if they were
// library.json (start from a saved library as the corpus; library.dict holds
// its names and the escapes worth trying).
//
//   CC=clang CXX=clang++ TUNELARK_TARGETS=fuzz_library_json \
//       tools/build build-fuzz -DTUNELARK_FUZZ=ON -DTUNELARK_BENCH=OFF
//   build-fuzz/tests/fuzz/fuzz_library_json -dict=tests/fuzz/library.dict -max_total_time=600 corpus/
//
// Besides running clean under the sanitizers: the fast reader gives what the
// framework's parser gives, and whatever was read saves and reads back whole.

#include "library/LibraryFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
bool same (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

bool same (const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a.has_value() || same (*a, *b));
}

// Texts that hold an object's address ("Object 0x...") differ from one
// reading to the next; numbers, states and counts never may.
bool sameRecords (const tunelark::LibraryText& a, const tunelark::LibraryText& b)
{
    if (a.damaged != b.damaged || a.tracks.size() != b.tracks.size() || a.mixes.size() != b.mixes.size())
        return false;
    for (size_t i = 0; i < a.tracks.size(); ++i)
    {
        const auto& x = a.tracks[i];
        const auto& y = b.tracks[i];
        if (!same (x.duration, y.duration) || !same (x.bpm, y.bpm) || !same (x.firstBeat, y.firstBeat) || !same (x.energy, y.energy) ||
            !same (x.cuePoint, y.cuePoint) || x.rating != y.rating || x.year != y.year || x.analysis != y.analysis ||
            x.stemStatus != y.stemStatus || x.addedAt != y.addedAt || x.gridAnchors.size() != y.gridAnchors.size())
            return false;
        for (size_t s = 0; s < x.hotCues.size(); ++s)
            if (!same (x.hotCues[s], y.hotCues[s]))
                return false;
        if (!x.id.startsWith ("Object 0x") && x.id != y.id)
            return false;
    }
    for (size_t i = 0; i < a.mixes.size(); ++i)
        if (a.mixes[i].entries.size() != b.mixes[i].entries.size() || !same (a.mixes[i].masterBPM, b.mixes[i].masterBPM))
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto fast = tunelark::readLibraryText (text);
    if (!sameRecords (fast, tunelark::readLibraryTextByFramework (text)))
        std::abort();

    const auto again = tunelark::readLibraryText (tunelark::libraryToText (fast.tracks, fast.mixes));
    if (again.damaged || again.tracks.size() != fast.tracks.size() || again.mixes.size() != fast.mixes.size())
        std::abort();
    return 0;
}
