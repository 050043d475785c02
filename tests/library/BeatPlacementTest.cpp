// Where the analysed grid puts the beats of drum tracks made here: on the
// beat the music plays, at the tempo it plays, through a change of tempo.

#include "library/AnalysisFixtures.h"
#include "library/AnalysisSignal.h"
#include "library/TempoDetection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tunelark;
using namespace analysisfixtures;

namespace
{
double distanceToBeat (const BeatGrid& grid, double seconds)
{
    return std::abs (snapToBeat (grid, seconds) - seconds);
}

// One section of a made track: `beats` beats at `bpm`, played or (a break) not.
struct Section
{
    double bpm;
    int beats;
    bool played = true;
};

struct Made
{
    std::vector<double> beats; // every beat, breaks included
    std::vector<int> section;  // the section each beat is in
    double seconds = 0;
};

Made sections (const std::vector<Section>& parts, double first)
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

std::vector<Hit> fourToTheFloor (std::vector<Hit> rest, float kick = 0.5f)
{
    rest.insert (rest.begin(), { 0.0, Drum::kick, kick });
    return rest;
}

// Drum and bass: kick on 1 and on the "and" of 2 (or of 3), snares on 2 and 4,
// sixteenth hats, a sub bass under each kick.
DrumPattern drumAndBass (int secondKickBeat)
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
} // namespace

TEST (BeatPlacement, GridsSitOnTheBeatTheMusicPlays)
{
    struct Case
    {
        const char* name;
        std::vector<Section> parts;
        double first;
        DrumPattern pattern;
        bool steady = true;
    };
    // A bar's hits, for the patterns that change with the beat of the bar.
    const auto breakbeat = [] (int b)
    {
        // Kicks on 1, the "and" of 2 and the "and" of 3; snares on 2 and 4.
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
    const auto house = [] (int b)
    {
        auto hits = fourToTheFloor ({ { 0.5, Drum::openHat, 0.6f }, { 0.5, Drum::bass, 0.5f } }, 0.8f);
        if (b % 2 == 1)
            hits.push_back ({ 0.0, Drum::clap, 0.5f });
        return hits;
    };
    const auto breakAfter = [] (int fromBeat, int beats, DrumPattern pattern)
    {
        return [=] (int b)
        {
            if (b >= fromBeat && b < fromBeat + beats)
                return std::vector<Hit>{};
            return pattern (b);
        };
    };
    const Case cases[] = {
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
        { "128 to 100 after a break", { { 128, 128 }, { 128, 16, false }, { 100, 128 } }, 0.5, breakAfter (128, 16, house), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto made = sections (c.parts, c.first);
        const auto grid = analyse (drumTrack (made.beats, c.pattern, made.seconds));
        ASSERT_GT (grid.bpm, 0.0);
        if (c.steady)
        {
            EXPECT_NEAR (grid.bpm, c.parts.front().bpm, 0.005 * c.parts.front().bpm);
            EXPECT_TRUE (grid.anchors.empty()) << grid.anchors.size() << " anchors";
        }
        // The local tempo in the middle of each played section.
        for (size_t s = 0, start = 0; s < c.parts.size(); start += (size_t) c.parts[s].beats, ++s)
            if (c.parts[s].played)
            {
                const auto middle = made.beats[start + (size_t) c.parts[s].beats / 2];
                EXPECT_NEAR (60.0 / grid.secondsPerBeatAt (middle), c.parts[s].bpm, 0.005 * c.parts[s].bpm) << "section " << s;
            }

        // Every bar's first beat (outside breaks) lies on a beat of the grid.
        double worstBar = 0;
        for (size_t b = 0; b < made.beats.size(); b += 4)
            if (c.parts[(size_t) made.section[b]].played)
                worstBar = std::max (worstBar, distanceToBeat (grid, made.beats[b]));
        EXPECT_LT (worstBar, 0.02);

        // After a change, nine in ten of the new section's beats within 20 ms
        // of a grid beat.
        if (c.parts.size() > 1)
        {
            const auto last = (int) c.parts.size() - 1;
            int beats = 0, near = 0;
            for (size_t b = 0; b < made.beats.size(); ++b)
                if (made.section[b] == last)
                {
                    ++beats;
                    near += distanceToBeat (grid, made.beats[b]) < 0.02 ? 1 : 0;
                }
            EXPECT_GE (near, 0.9 * beats) << near << " of " << beats;
        }
    }
}

// A real track whose kick is clear: its strongest low-band onsets (the kicks)
// fall on the grid's beats, not between them.
TEST (BeatPlacement, ARealTracksKicksFallOnItsBeats)
{
    const juce::File file ("/usr/share/games/funnyboat/data/JDruid-Trip_on_the_Funny_Boat.ogg");
    ASSERT_TRUE (file.existsAsFile()) << "tools/setup installs funnyboat";
    const auto decoded = decodeMono (file, rate);
    ASSERT_TRUE (decoded.has_value());
    std::vector<float> lowBand;
    const auto envelope = onsetEnvelope (decoded->samples, {}, &lowBand);
    const auto estimated = estimateTempo (envelope, rate, {}, &lowBand);
    ASSERT_TRUE (estimated.has_value());
    const auto grid = detectGrid (envelope, lowBand, rate, *estimated);
    EXPECT_NEAR (grid.bpm, 130.7, 0.005 * 130.7);
    EXPECT_TRUE (grid.anchors.empty());

    // Kicks: low-band peaks above 0.6 of the mean of its loudest twentieth,
    // each the highest within 8 frames (46 ms) either side.
    std::vector<float> sorted (lowBand);
    std::sort (sorted.begin(), sorted.end(), std::greater<float>());
    double loud = 0;
    for (size_t i = 0; i < sorted.size() / 20; ++i)
        loud += sorted[i];
    loud /= (double) (sorted.size() / 20);
    int onBeats = 0, onOffBeats = 0;
    for (size_t i = 8; i + 8 < lowBand.size(); ++i)
        if (lowBand[i] > 0.6 * loud && lowBand[i] == *std::max_element (lowBand.begin() + (long) i - 8, lowBand.begin() + (long) i + 9))
        {
            const auto seconds = (256.0 * (double) i + 512.0) / rate;
            const auto beat = grid.beatAt (seconds);
            const auto within = beat - std::floor (beat);
            const auto beatLength = grid.secondsPerBeatAt (seconds);
            onBeats += std::min (within, 1 - within) * beatLength < 0.02 ? 1 : 0;
            onOffBeats += std::abs (within - 0.5) * beatLength < 0.02 ? 1 : 0;
        }
    EXPECT_GT (onBeats, 3 * onOffBeats) << onBeats << " kicks on beats, " << onOffBeats << " on off-beats";
}

