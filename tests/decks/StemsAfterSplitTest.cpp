// A deck loaded with a track that was never split plays its plain file, asks
// for a split (with the real runtime and a small pass-through model), and
// plays the stems once the split has ended.

#include "decks/DecksHarness.h"
#include "stems/StemService.h"
#include "support/StemFiles.h"

using DeckStemsAfterSplit = deckstest::DecksTest;

TEST_F (DeckStemsAfterSplit, ADeckLoadedWithoutStemsPlaysThemOnceTheSplitEnds)
{
    const auto model = testsupport::stemTestModel ("share", 4);
    ASSERT_TRUE (model.existsAsFile());
    const testsupport::ScopedEnv four ("TUNELARK_STEM_MODEL", model.getFullPathName());
    const testsupport::ScopedEnv six ("TUNELARK_STEM_MODEL_6S", temp.file ("no six-stem model.onnx").getFullPathName());
    const testsupport::ScopedEnv noDisplay ("DISPLAY", "");

    addTrack ("plain", 10.0, 120.0, 0.0, 0.4f).stemStatus = tunelark::StemStatus::notSplit;
    loadAndWait ("plain", 0);
    EXPECT_FALSE (deck (0).hasStems);
    EXPECT_EQ (deck (0).media->sourceCount, 1);
    ASSERT_TRUE (state->stems.isSplitting ("plain"));
    plainPlayback();
    playNow (0);

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return track ("plain").stemStatus == tunelark::StemStatus::ready; }, 60000))
        << "status " << (int) track ("plain").stemStatus;
    EXPECT_EQ (track ("plain").stemCount, 4);

    // The deck looks for stems once a second while it has none.
    for (int i = 0; i < 3 && !deck (0).hasStems; ++i)
    {
        tick (1001);
        if (waitDecoded (0))
        {
            run();
            tick();
        }
    }
    ASSERT_TRUE (deck (0).hasStems);
    EXPECT_EQ (deck (0).media->sourceCount, 4);
    EXPECT_TRUE (deck (0).shownPlaying()) << "still playing, now from the stems";

    // The four stems of the pass-through model add back up to the track's level.
    runSeconds (0.2);
    EXPECT_NEAR (out[0][100], 0.4f, 0.01f);
}
