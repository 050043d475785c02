// Where the analysed grid puts the beats of drum tracks made here: on the
// beat the music plays, at the tempo it plays, through a change of tempo.

#include "library/AnalysisSignal.h"
#include "library/GridFixtures.h"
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

// How far a time is from the nearest bar line of the grid (every fourth beat from beat 0).
double distanceToBarLine (const BeatGrid& grid, double seconds)
{
    const auto bar = std::round (grid.beatAt (seconds) / 4.0) * 4.0;
    return std::abs (grid.timeAt (bar) - seconds);
}
} // namespace

TEST (BeatPlacement, GridsSitOnTheBeatTheMusicPlays)
{
    for (const auto& c : gridFixtures())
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

        // Every bar's first beat (outside breaks) lies on a bar line of the grid.
        double worstBar = 0;
        for (size_t b = 0; b < made.beats.size(); b += 4)
            if (c.parts[(size_t) made.section[b]].played)
                worstBar = std::max (worstBar, distanceToBarLine (grid, made.beats[b]));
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
    OnsetBands bands;
    const auto envelope = onsetEnvelope (decoded->samples, {}, &bands);
    const auto detected = detectGrid (envelope, bands, rate);
    ASSERT_TRUE (detected.has_value());
    const auto& grid = *detected;
    // The kicks from the low band as worked out, before it is packed.
    OnsetBandValues values;
    onsetEnvelope (decoded->samples, {}, values);
    const auto& lowBand = values.low;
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
