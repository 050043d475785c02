#pragma once

// A library of the track table benchmarks: every field the table shows,
// random titles, tempos and keys, a third of the tracks split.

#include "library/DataFolder.h"
#include "library/Library.h"
#include "library/Waveform.h"

#include <vector>

namespace bench
{
inline void fillTableLibrary (tunelark::Library& library, int count)
{
    juce::Random random (count);
    const char* const genres[] = { "House", "Deep House", "Techno", "Tech House", "Disco", "Ambient" };
    library.tracks.clear();
    library.tracks.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        auto& t = library.tracks[(size_t) i];
        t.id = tunelark::newRecordId();
        t.title = "Track title number " + juce::String (random.nextInt (count));
        t.artist = "Artist " + juce::String (i % 700);
        t.album = "Album " + juce::String (i % 300);
        t.label = "Label " + juce::String (i % 40);
        t.genre = genres[i % 6];
        t.duration = 150 + random.nextDouble() * 300;
        t.bpm = 90 + random.nextDouble() * 50;
        t.key = juce::String (1 + random.nextInt (12)) + (random.nextBool() ? "A" : "B");
        t.energy = random.nextDouble();
        t.year = 1990 + random.nextInt (35);
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = i % 3 == 0 ? tunelark::StemStatus::ready : tunelark::StemStatus::notSplit;
        t.stemCount = 4;
        t.addedAt = juce::Time (1600000000000 + (juce::int64) i * 60000);
    }
}

// Eight overview files of random shapes, of baseSeconds + stepSeconds * s
// seconds each, for the benchmarks to hard-link under their tracks' ids.
inline std::vector<juce::File> writeOverviewShapes (int baseSeconds, int stepSeconds)
{
    std::vector<juce::File> shapes;
    juce::Random random (7);
    for (int s = 0; s < 8; ++s)
    {
        tunelark::Waveform w;
        const int points = (int) (w.pointsPerSecond * (baseSeconds + stepSeconds * s));
        for (int i = 0; i < points; ++i)
        {
            w.low.push_back (random.nextFloat());
            w.mid.push_back (0.7f * random.nextFloat());
            w.high.push_back (0.4f * random.nextFloat());
        }
        shapes.push_back (tunelark::waveformFile ("bench-shape-" + juce::String (s)));
        tunelark::writeWaveformFile (shapes.back(), w);
    }
    return shapes;
}
} // namespace bench
