// Vocal presence from stem files written in the test, and the requests that
// measure it in the background.

#include "stems/StemsFixture.h"
#include "support/StemFiles.h"

using namespace stemstest;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using tunelark::StemKind;

namespace
{
// Counts frames, not time: 3 * second is 132300 frames.
constexpr int second = 44100;

// Every stem but the vocals plays a tone; the vocals play one for the first
// `vocalFrames` frames at `vocalLevel`.
testsupport::StemSignal band (float othersLevel, float vocalLevel, int vocalFrames)
{
    // Captured by value, because the returned signal outlives these parameters.
    return [=] (StemKind kind, int n)
    {
        // From frame vocalFrames on, the vocals are exactly 0, so a count of 0 keeps them silent
        // throughout.
        if (kind == StemKind::vocals)
            return n < vocalFrames ? testsupport::toneAt (vocalLevel, n) : 0.0f;
        return testsupport::toneAt (othersLevel, n);
    };
}
} // namespace

using VocalPresenceTest = StemsTest;

TEST_F (VocalPresenceTest, TheShareOfWindowsWithAudibleVocals)
{
    // The expected share is windows with audible vocals over windows that count. About 105840
    // frames (2.4 s) make two windows, and vocals in the first 44100 frames fill one of them: 0.5.
    // At 2.6 s the same vocals fill one window of three.
    const struct
    {
        const char* what;
        int frames;
        testsupport::StemSignal signal;
        std::function<void (const juce::String& id)> spoil; // done to the files after writing them
        // No value means the stems could not be measured, which differs from a measured 0.0.
        std::optional<double> expected;
    } cases[]{
        { "silent vocals", 3 * second, band (0.3f, 0.0f, 0), {}, 0.0 },
        { "everything silent: no window counts", 3 * second, band (0.0f, 0.0f, 0), {}, 0.0 },
        { "vocals throughout", 3 * second, band (0.3f, 0.3f, 3 * second), {}, 1.0 },
        { "vocals too quiet beside the rest", 3 * second, band (0.5f, 0.02f, 3 * second), {}, 0.0 },
        { "2.4 s: two windows, the last 0.4 s left out", (int) (2.4 * second), band (0.3f, 0.3f, second), {}, 0.5 },
        { "2.6 s: three windows, the last 0.6 s long", (int) (2.6 * second), band (0.3f, 0.3f, second), {}, 1.0 / 3 },
        { "a base stem missing", 3 * second, band (0.3f, 0.3f, 3 * second),
          [] (const juce::String& id) { tunelark::stemFileFor (id, StemKind::bass).deleteFile(); }, std::nullopt },
        { "a stem that can't be decoded", 3 * second, band (0.3f, 0.3f, 3 * second),
          [] (const juce::String& id) { tunelark::stemFileFor (id, StemKind::drums).replaceWithText ("not audio"); }, std::nullopt },
    };
    int number = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh id for each case keeps files spoiled by one row away from the next.
        const auto id = "t" + juce::String (++number);
        ASSERT_TRUE (testsupport::writeStemFlacs (id, 4, c.frames, c.signal));
        if (c.spoil)
            c.spoil (id);
        const auto presence = StemService::measureVocalPresence (id);
        // Both must agree before either value is dereferenced below.
        ASSERT_EQ (presence.has_value(), c.expected.has_value());
        if (presence.has_value())
        {
            EXPECT_NEAR (*presence, *c.expected, 1e-9);
        }
    }
}

TEST_F (VocalPresenceTest, RequestsMeasureEachReadyTrackOnceAndSaveTheResult)
{
    add ("ready", StemStatus::ready);
    add ("unready");
    // Its files would measure as 1.0, so a 0.7 that survives shows the track was not measured
    // again.
    add ("measured", StemStatus::ready).vocalPresence = 0.7;
    add ("removed", StemStatus::ready);
    // The tracks that must be skipped get usable files too, so a lack of stems can't be what stops
    // them.
    for (auto* id : { "ready", "unready", "measured", "removed" })
        ASSERT_TRUE (testsupport::writeStemFlacs (id, 4, 2 * second, band (0.3f, 0.3f, 2 * second)));
    start();
    // The start-up comparison with the disk makes every track with stems ready.
    track ("unready").stemStatus = StemStatus::notSplit;

    // A repeated id, a track that isn't ready, one already measured and an id the library doesn't
    // hold: only "ready" may become a job.
    service->measureVocals ({ "ready", "ready", "unready", "measured", "nobody" });
    service->measureVocals ({ "ready" });
    EXPECT_EQ (StemServiceProbe::vocalsInFlight (*service), juce::StringArray ({ "ready" })) << "two requests, one job";

    // Removed straight after the request, so the measurement has no track left to store its result
    // in.
    service->measureVocals ({ "removed" });
    library.removeTracks ({ "removed" });

    ASSERT_TRUE (pumpUntil ([&] { return StemServiceProbe::vocalsInFlight (*service).isEmpty(); }, 10000));
    // Leaves time for late messages, which might still change a track that should stay as it is.
    pumpFor (50);
    // The fallback of -1 lies outside the range of a share, so a missing value fails the
    // comparison.
    EXPECT_EQ (track ("ready").vocalPresence.value_or (-1), 1.0);
    EXPECT_FALSE (track ("unready").vocalPresence.has_value());
    EXPECT_EQ (track ("measured").vocalPresence.value_or (-1), 0.7);
    EXPECT_EQ (library.findTrack ("removed"), nullptr);

    // A second library read from the data folder shows what reached the disk, not what the first
    // one holds in memory.
    tunelark::Library saved;
    saved.load();
    ASSERT_NE (saved.findTrack ("ready"), nullptr);
    EXPECT_EQ (saved.findTrack ("ready")->vocalPresence.value_or (-1), 1.0) << "saved with the library";
}
