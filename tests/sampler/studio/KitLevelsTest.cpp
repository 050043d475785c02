// The built-in drum kits' level: the densest beat the generator writes for a
// kit peaks with room to spare before the master limiter.

#include "StudioHarness.h"

#include "sampler/generators/GenVocabulary.h"
#include "sampler/instruments/DrumStyles.h"

#include <cmath>

using namespace tunelark::sampler;

class KitLevels : public studiotest::StudioTest
{
};

TEST_F (KitLevels, DenseBeatsOfEveryKitPeakBelowMinusThreeBeforeTheLimiter)
{
    const auto& styles = drumStyles();
    // Pins the number of styles, so a style added or removed stops the test here before a beat is
    // rendered.
    ASSERT_EQ (styles.size(), 8u);
    for (int style = 0; style < (int) styles.size(); ++style)
        for (std::uint32_t seed : { 3u, 11u })
        {
            // Chosen before the preset is loaded and the beat generated, because the pattern is
            // read back from bank 0 below.
            studio->currentBank = 0;
            studio->loadKitPreset (style);
            auto& options = studio->generateOptions;
            options.mode = modeDrums;
            options.style = style;
            options.seed = seed;
            options.density = 1.0;
            options.complexity = 1.0;
            studio->generate();
            const auto& bank = studio->kit.banks[0];
            int hits = 0;
            for (const auto& row : bank.steps)
                for (int s = 0; s < bank.length; ++s)
                    hits += row[(size_t) s] != 0 ? 1 : 0;
            // A thin pattern could meet the ceiling by being sparse, so the beat must have more
            // than 30 hits before its level counts.
            ASSERT_GT (hits, 30) << styles[(size_t) style].key;

            // What reaches the limiter: the kit's volume applied, the limiter off.
            studio->kit.master.limiter = false;
            const auto audio = studio->renderBank (bank, 2, false, -1);
            studio->kit.master.limiter = true;
            const float peak = audio.buffer.getMagnitude (0, audio.buffer.getNumSamples());
            // The floor of 1e-9 keeps log10 away from zero: a silent render comes out near -180 dB
            // and fails the lower bound with a finite number in the message.
            const double db = 20.0 * std::log10 (std::max (peak, 1e-9f));
            std::printf ("[kit] %-8s seed %2u: %d hits, peak %.1f dBFS\n", styles[(size_t) style].key.toRawUTF8(), seed, hits, db);
            EXPECT_LE (db, -3.0) << styles[(size_t) style].key << " seed " << seed;
            // With the check above, the peak has to lie between about 0.25 and 0.71 of full scale.
            EXPECT_GT (db, -12.0) << styles[(size_t) style].key << " seed " << seed << ": no quieter than a track needs";
        }
}
