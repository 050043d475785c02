// The pad engine's mix is written for speed (vector lanes, states held in
// registers, a reverb of its own); it must still give the very samples of the
// plain one-sample-at-a-time mix. The digests below were taken from that
// plain mix for a dense kit that reaches every stage (PadEngineHeavyKit.h).

#include "PadEngineHeavyKit.h"
#include "PadEngineRig.h"

namespace
{
class PadEngineOutput : public padtest::GuardedTest
{
};

TEST_F (PadEngineOutput, DenseKitGivesTheSameSamplesAsThePlainMix)
{
    const auto guarded = [] (const std::function<void()>& callback)
    {
        const rtguard::AudioThreadScope audio;
        callback();
    };
    EXPECT_EQ (padtest::heavy::render (44100, 360, guarded), 16775179434542772573ull);
    EXPECT_EQ (padtest::heavy::render (48000, 360, guarded), 11042728473330260593ull);
}
} // namespace
