#pragma once

// Drum tracks made in code whose beats, bars and tempo changes are known: the
// table the beat placement tests and the grid evaluation tool share.

#include "library/AnalysisFixtures.h"

#include <string>
#include <vector>

namespace analysisfixtures
{
// One section of a made track: `beats` beats at `bpm`, played or (a break) not.
struct Section
{
    double bpm;
    int beats;
    bool played = true;
};

struct Made
{
    std::vector<double> beats; // every beat, breaks included; every fourth from the first is a bar's first beat
    std::vector<int> section;  // the section each beat is in
    double seconds = 0;
};

inline Made sections (const std::vector<Section>& parts, double first)
{
    Made m;
    auto t = first;
    for (size_t s = 0; s < parts.size(); ++s)
        for (int b = 0; b < parts[s].beats; ++b, t += 60.0 / parts[s].bpm)
        {
            m.beats.push_back (t);
            m.section.push_back ((int) s);
        }
    m.seconds = t + 0.5;
    return m;
}

inline std::vector<Hit> fourToTheFloor (std::vector<Hit> rest, float kick = 0.5f)
{
    rest.insert (rest.begin(), { 0.0, Drum::kick, kick });
    return rest;
}

// Drum and bass: kick on 1 and on the "and" of 2 (or of 3), snares on 2 and 4,
// sixteenth hats, a sub bass under each kick.
inline DrumPattern drumAndBass (int secondKickBeat)
{
    return [secondKickBeat] (int b)
    {
        std::vector<Hit> hits;
        for (const auto offset : { 0.0, 0.25, 0.5, 0.75 })
            hits.push_back ({ offset, Drum::hat, offset == 0.5 ? 0.4f : 0.25f });
        const auto inBar = b % 4;
        if (inBar == 1 || inBar == 3)
            hits.push_back ({ 0.0, Drum::clap, 0.8f });
        const auto kickAt = [&] (double offset)
        {
            hits.push_back ({ offset, Drum::kick, 0.8f });
            hits.push_back ({ offset, Drum::bass, 0.5f });
        };
        if (inBar == 0)
            kickAt (0.0);
        if (inBar == secondKickBeat)
            kickAt (0.5);
        return hits;
    };
}

// Silence from beat `fromBeat` for `beats` beats, or a pad alone there.
inline DrumPattern breakAfter (int fromBeat, int beats, DrumPattern pattern, bool pad = false)
{
    return [=] (int b)
    {
        if (b >= fromBeat && b < fromBeat + beats)
            return pad && (b - fromBeat) % 4 == 0 ? std::vector<Hit>{ { 0.0, Drum::pad, 0.6f } } : std::vector<Hit>{};
        return pattern (b);
    };
}

struct GridFixture
{
    std::string name;
    std::vector<Section> parts;
    double first; // seconds of the first beat, a bar's first
    DrumPattern pattern;
    bool steady = true;
    float noise = 0.05f; // pink noise under the drums
};

// Kinds of music whose grid is plain to a DJ: steady grooves led by a kick, by
// a snare or by chords, with off-beat figures louder than the beat, swung and
// half-time grooves, and tempo changes after a break.
inline std::vector<GridFixture> gridFixtures()
{
    // Kicks on 1, the "and" of 2 and the "and" of 3; snares on 2 and 4.
    const DrumPattern breakbeat = [] (int b)
    {
        std::vector<Hit> hits{ { 0.0, Drum::hat, 0.3f }, { 0.5, Drum::hat, 0.3f } };
        switch (b % 4)
        {
            case 0: hits.push_back ({ 0.0, Drum::kick, 0.8f }); break;
            case 1: hits.insert (hits.end(), { { 0.0, Drum::clap, 0.8f }, { 0.5, Drum::kick, 0.8f } }); break;
            case 2: hits.push_back ({ 0.5, Drum::kick, 0.8f }); break;
            default: hits.push_back ({ 0.0, Drum::clap, 0.8f }); break;
        }
        return hits;
    };
    const DrumPattern house = [] (int b)
    {
        auto hits = fourToTheFloor ({ { 0.5, Drum::openHat, 0.6f }, { 0.5, Drum::bass, 0.5f } }, 0.8f);
        if (b % 2 == 1)
            hits.push_back ({ 0.0, Drum::clap, 0.5f });
        return hits;
    };
    // Hip-hop with swung sixteenths: kicks on 1, the "a" of 2 and the "and" of
    // 3, snares on 2 and 4; the second and fourth sixteenth of each beat late.
    const DrumPattern swungHipHop = [] (int b)
    {
        constexpr double swing = 0.08;
        std::vector<Hit> hits;
        for (const auto offset : { 0.0, 0.25 + swing, 0.5, 0.75 + swing })
            hits.push_back ({ offset, Drum::hat, offset == 0.0 ? 0.4f : 0.25f });
        switch (b % 4)
        {
            case 0: hits.insert (hits.end(), { { 0.0, Drum::kick, 0.9f }, { 0.0, Drum::bass, 0.5f } }); break;
            case 1: hits.insert (hits.end(), { { 0.0, Drum::clap, 0.9f }, { 0.75 + swing, Drum::kick, 0.8f } }); break;
            case 2: hits.insert (hits.end(), { { 0.5, Drum::kick, 0.8f }, { 0.5, Drum::bass, 0.5f } }); break;
            default: hits.push_back ({ 0.0, Drum::clap, 0.9f }); break;
        }
        return hits;
    };
    // Half-time dubstep: kick on 1, snare on 3, eighth hats, a sub under the kick.
    const DrumPattern halfTime = [] (int b)
    {
        std::vector<Hit> hits{ { 0.0, Drum::hat, 0.3f }, { 0.5, Drum::hat, 0.3f } };
        if (b % 4 == 0)
            hits.insert (hits.end(), { { 0.0, Drum::kick, 0.9f }, { 0.0, Drum::bass, 0.6f } });
        if (b % 4 == 2)
            hits.push_back ({ 0.0, Drum::clap, 1.0f });
        return hits;
    };
    // Four on the floor, claps on 2 and 4, an open hat on every off-beat, bass.
    const DrumPattern clubWithOpenHats = [] (int b)
    {
        auto hits = fourToTheFloor ({ { 0.5, Drum::openHat, 0.7f }, { 0.5, Drum::bass, 0.5f } }, 0.8f);
        if (b % 2 == 1)
            hits.push_back ({ 0.0, Drum::clap, 0.6f });
        return hits;
    };

    return {
        { "open hats louder than the kick",
          { { 124, 240 } },
          0.35,
          [] (int) {
              return fourToTheFloor ({ { 0.5, Drum::openHat, 1.0f }, { 0.25, Drum::hat, 0.3f }, { 0.75, Drum::hat, 0.3f } });
          } },
        { "off-beat bass louder than the kick",
          { { 126, 240 } },
          0.2,
          [] (int) {
              return fourToTheFloor ({ { 0.5, Drum::bass, 1.0f }, { 0.5, Drum::hat, 0.4f } });
          } },
        { "off-beat chord stabs louder than the kick",
          { { 125, 240 } },
          0.15,
          [] (int) {
              return fourToTheFloor ({ { 0.5, Drum::stab, 1.0f }, { 0.5, Drum::hat, 0.3f } });
          } },
        { "syncopated kicks", { { 132, 240 } }, 0.1, breakbeat },
        { "snare-led, no kick",
          { { 100, 200 } },
          0.4,
          [] (int b)
          {
              std::vector<Hit> hits{ { 0.0, Drum::hat, 0.5f }, { 0.5, Drum::hat, 0.25f } };
              if (b % 2 == 1)
                  hits.push_back ({ 0.0, Drum::clap, 0.9f });
              return hits;
          } },
        { "chord-led, no kick",
          { { 118, 240 } },
          0.3,
          [] (int) {
              return std::vector<Hit>{ { 0.0, Drum::stab, 0.8f }, { 0.5, Drum::hat, 0.2f } };
          } },
        // The "and" a little louder than the beat: the pickup sixteenth before
        // each beat, and the rest after it where the beat's chord rings on, say
        // which is which.
        { "chord-led, the and louder, a pickup into each beat",
          { { 104, 200 } },
          0.3,
          [] (int) {
              return std::vector<Hit>{ { 0.0, Drum::stab, 0.8f }, { 0.5, Drum::stab, 0.85f }, { 0.75, Drum::stab, 0.6f } };
          } },
        // No kick: chords held on the beats, short stabs on the "and" and a
        // pickup before each beat. The stabs' attacks read louder (the "and"
        // comes in after a rest, the beat after the pickup), while the beat's
        // chord rings on where the stabs die away.
        { "held chords on the beats, short stabs between",
          { { 112, 224 } },
          0.2,
          [] (int) {
              return std::vector<Hit>{ { 0.0, Drum::heldChord, 0.7f }, { 0.5, Drum::stab, 0.9f }, { 0.75, Drum::stab, 0.6f } };
          } },
        { "swung hip-hop at 92", { { 92, 192 } }, 0.3, swungHipHop },
        { "half-time dubstep at 140", { { 140, 320 } }, 0.2, halfTime },
        { "drum and bass, kick on the and of 2", { { 174, 400 } }, 0.25, drumAndBass (1) },
        { "drum and bass, kick on the and of 3", { { 172, 400 } }, 0.5, drumAndBass (2) },
        { "drum and bass at 170", { { 170, 400 } }, 0.05, drumAndBass (1) },
        { "drum and bass at 176", { { 176, 400 } }, 0.4, drumAndBass (2) },
        { "a loop of 128 beats at 150", { { 150, 128 } }, 0.0, house },
        { "120 to 140 after a break", { { 120, 128 }, { 120, 16, false }, { 140, 128 } }, 0.3, breakAfter (128, 16, house), false },
        { "120 to 140 after a break, bass in eighths",
          { { 120, 128 }, { 120, 16, false }, { 140, 128 } },
          0.3,
          breakAfter (128, 16,
                      [] (int)
                      {
                          return fourToTheFloor (
                              { { 0.0, Drum::bass, 0.5f }, { 0.5, Drum::bass, 0.5f }, { 0.5, Drum::hat, 0.3f }, { 0.25, Drum::hat, 0.2f } },
                              0.8f);
                      }),
          false },
        { "120 to 140 after a pad break, open hats on the off-beats",
          { { 120, 128 }, { 120, 16, false }, { 140, 128 } },
          0.3,
          breakAfter (128, 16, clubWithOpenHats, true),
          false },
        { "128 to 100 after a break", { { 128, 128 }, { 128, 16, false }, { 100, 128 } }, 0.5, breakAfter (128, 16, house), false },
        // A change with no break: the bars run on across it.
        { "126 to 118 straight on", { { 126, 190 }, { 118, 190 } }, 0.25, house, false },
    };
}

// Kick on every beat, hats and bass as dance music lays them over it.
inline std::vector<Hit> kickAnd (std::vector<Hit> rest)
{
    rest.insert (rest.begin(), { 0.0, Drum::kick, 0.9f });
    return rest;
}

// Steady grooves on a kick on every beat, with hats and bass figures around it.
inline std::vector<GridFixture> steadyKickFixtures()
{
    return {
        { "kick over loud pink noise", { { 120, 358 } }, 0.3, [] (int) { return kickAnd ({}); }, true, 0.35f },
        { "off-beat hat and bass",
          { { 128, 318 } },
          0.4,
          [] (int) {
              return kickAnd ({ { 0.5, Drum::hat, 0.5f }, { 0.5, Drum::bass, 0.4f } });
          } },
        { "open hats",
          { { 126, 314 } },
          0.2,
          [] (int) {
              return kickAnd ({ { 0.5, Drum::openHat, 0.7f }, { 0.25, Drum::hat, 0.3f }, { 0.75, Drum::hat, 0.3f } });
          } },
        { "hats in threes",
          { { 140, 349 } },
          0.1,
          [] (int b)
          {
              // Dotted eighths: every third sixteenth of the bar.
              std::vector<Hit> hits;
              for (int s = 0; s < 4; ++s)
                  if (((b % 4) * 4 + s) % 3 == 0)
                      hits.push_back ({ s * 0.25, Drum::hat, 0.7f });
              return kickAnd (hits);
          } },
        { "bass in threes",
          { { 124, 307 } },
          0.7,
          [] (int b)
          {
              // 3 + 3 + 2 sixteenths.
              std::vector<Hit> hits{ { 0.5, Drum::hat, 0.4f } };
              for (int s = 0; s < 4; ++s)
                  if (const auto step = ((b % 4) * 4 + s) % 8; step == 0 || step == 3 || step == 6)
                      hits.push_back ({ s * 0.25, Drum::bass, 0.6f });
              return kickAnd (hits);
          } },
        { "hats in fours at 174",
          { { 174, 433 } },
          0.3,
          [] (int) {
              return kickAnd (
                  { { 0.0, Drum::hat, 0.35f }, { 0.25, Drum::hat, 0.35f }, { 0.5, Drum::hat, 0.6f }, { 0.75, Drum::hat, 0.35f } });
          } },
        { "triplet hats",
          { { 135, 337 } },
          0.2,
          [] (int) {
              return kickAnd ({ { 1.0 / 3, Drum::hat, 0.6f }, { 2.0 / 3, Drum::hat, 0.6f } });
          } },
        { "swung sixteenths",
          { { 120, 298 } },
          0.5,
          [] (int b)
          {
              std::vector<Hit> hits;
              if (b % 2 == 1)
                  hits.push_back ({ 0.0, Drum::clap, 0.6f });
              for (const auto offset : { 0.0, 0.29, 0.5, 0.79 })
                  hits.push_back ({ offset, Drum::hat, offset == 0.5 ? 0.55f : 0.35f });
              return kickAnd (hits);
          } },
        { "a 16-bar break",
          { { 128, 425 } },
          0.3,
          [] (int b)
          {
              if (b / 4 >= 32 && b / 4 < 48)
                  return std::vector<Hit>{ { 0.5, Drum::hat, 0.3f } };
              return kickAnd ({ { 0.5, Drum::hat, 0.5f } });
          } },
    };
}
} // namespace analysisfixtures
