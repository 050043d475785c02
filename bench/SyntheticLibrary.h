/*
 * Fills a caller's library and builds a crate list by index arithmetic, with a seeded generator
 * adding variation to the tracks and the mixes' track choices. Tracks come first, because mix
 * entries refer to them by id. The crates are built separately from fixed values, with no link to
 * a particular library.
 */
#pragma once

// A synthetic library for the library file and start-up benchmarks: tracks
// with every field a real one has (grids, hot cues, tags), and a mix of 20
// entries per 1000 tracks; and 20 smart crates.

#include "app/SmartCrate.h"
#include "library/Library.h"

namespace bench
{
// Expects an empty library: grid anchors and mixes are appended, so a second fill would add to
// what is there.
inline void fillLibrary (tunelark::Library& library, int trackCount)
{
    // Seeding with the count makes the drawn values repeat from run to run for the same size.
    juce::Random random (trackCount);
    library.tracks.resize ((size_t) trackCount);
    for (int i = 0; i < trackCount; ++i)
    {
        auto& t = library.tracks[(size_t) i];
        t.id = tunelark::newRecordId();
        t.title = "Track title number " + juce::String (i);
        t.artist = "Artist " + juce::String (i % 500);
        t.album = "Album " + juce::String (i % 2000);
        t.genre = i % 2 ? "House" : "Techno";
        t.path = "/home/dj/Music/Collection/Artist " + juce::String (i % 500) + "/" + t.title + ".mp3";
        t.duration = 180 + random.nextDouble() * 240;
        t.bpm = 118 + random.nextDouble() * 12;
        t.firstBeat = random.nextDouble() * 0.5;
        t.detectedFirstBeat = t.firstBeat;
        // One anchor every 64 beats, so at 120 BPM they lie 32 seconds apart.
        for (int a = 0; a < 4; ++a)
            t.detectedAnchors.emplace_back (a * 64.0, t.firstBeat + a * 64 * 60 / *t.bpm);
        t.gridAnchors = t.detectedAnchors;
        // The number and letter move together: B falls only on 1, 4, 7 and 10.
        t.key = juce::String (1 + i % 12) + (i % 3 ? "A" : "B");
        t.energy = random.nextDouble();
        t.rating = i % 6;
        t.analysis = tunelark::AnalysisState::done;
        t.addedAt = juce::Time (1600000000000 + (juce::int64) i * 60000);
        t.year = 1990 + i % 35;
        for (int c = 0; c < 3; ++c)
            t.hotCues[(size_t) c] = 30.0 * c + random.nextDouble();
        t.hotCueNames[0] = "Intro";
    }

    // Whole-number division: 2500 tracks give two mixes, and fewer than 1000 give none.
    for (int m = 0; m < trackCount / 1000; ++m)
    {
        tunelark::Mix mix;
        mix.id = tunelark::newRecordId();
        mix.name = "Mix " + juce::String (m);
        mix.createdAt = juce::Time (1700000000000 + (juce::int64) m * 3600000);
        for (int e = 0; e < 20; ++e)
        {
            tunelark::MixEntry entry;
            entry.id = tunelark::newRecordId();
            // Draws are independent, so a mix may hold the same track twice, under different
            // entries.
            entry.track = library.tracks[(size_t) random.nextInt (trackCount)].id;
            entry.transition = tunelark::TransitionSpec (e % 6);
            entry.stemGains[tunelark::StemKind::vocals] = 0.8;
            mix.entries.push_back (std::move (entry));
        }
        library.mixes.push_back (std::move (mix));
    }
}

// Crates with a mix of every kind of rule, the cheap ones and the word searches.
inline std::vector<SmartCrate> smartCrates()
{
    std::vector<SmartCrate> out;
    const char* const words[] = { "night", "deep", "Label 3", "number 12" };
    for (int i = 0; i < 20; ++i)
    {
        SmartCrate c;
        c.id = "crate" + juce::String (i);
        c.name = "Crate " + juce::String (i + 1);
        // The differing divisors vary the combinations: index 0 sets every rule but the text,
        // while 11 and 17 set none.
        c.bpmMin = i % 2 == 0 ? 100 + i : 0;
        c.bpmMax = i % 3 == 0 ? 130 + i : 0;
        c.key = i % 4 == 0 ? juce::String (1 + i % 12) + "A" : juce::String();
        c.genre = i % 5 == 0 ? "House" : "";
        c.text = i % 3 == 1 ? words[i % 4] : "";
        c.addedDays = i % 6 == 0 ? 90 : 0;
        c.stems = i % 7 == 0 ? 1 : 0;
        c.vocals = i % 8 == 0 ? 2 : 0;
        out.push_back (c);
    }
    return out;
}
} // namespace bench
