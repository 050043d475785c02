// The built-in instruments' levels: every engine's default and presets, at
// three notes, stay under full scale and carry no DC.

#include "sampler/instruments/InstrumentVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tunelark::sampler;

namespace
{
constexpr double rate = 48000.0;

struct Sound
{
    InstrumentEngine engine;
    juce::String name;
    std::array<float, 8> values;
};

std::vector<Sound> everySound()
{
    std::vector<Sound> all;
    for (InstrumentEngine e = 0; e < engineCount; ++e)
    {
        all.push_back ({ e, juce::String (engineNames[(size_t) e]) + " default", engineDefaults (e) });
        for (const auto& p : instrumentPresets (e))
            all.push_back ({ e, juce::String (engineNames[(size_t) e]) + " " + p.name, p.values });
    }
    return all;
}
} // namespace

TEST (InstrumentLevels, NoSoundOverFullScaleNorOffCentre)
{
    for (const auto& s : everySound())
        for (double note : { 36.0, 48.0, 60.0 })
        {
            const auto label = s.name + " at " + juce::String (note);
            // Two seconds held, in the pad engine's blocks.
            auto v = InstrumentVoice::start (s.engine, s.values, rate, note, 1.0f, 12345);
            std::vector<float> out ((size_t) (2.0 * rate), 0.0f);
            for (size_t at = 0; at < out.size(); at += 512)
                v.render (out.data() + at, (int) std::min<size_t> (512, out.size() - at));

            float peak = 0;
            for (float x : out)
                peak = std::max (peak, std::abs (x));
            EXPECT_GT (peak, 0.05f) << label;
            EXPECT_LT (peak, 1.0f) << label;

            // A melodic note once it has settled; a drum over all it plays.
            const bool melodic = s.engine <= engineWave;
            const size_t from = melodic ? (size_t) (0.5 * rate) : 0;
            const size_t to = melodic ? out.size() : std::min (out.size(), (size_t) std::llround (v.time * rate));
            double sum = 0, squares = 0;
            for (size_t i = from; i < to; ++i)
            {
                sum += out[i];
                squares += (double) out[i] * out[i];
            }
            const double n = (double) (to - from), mean = sum / n, rms = std::sqrt (squares / n);
            EXPECT_LT (std::abs (mean), 0.01 * rms) << label << ": mean " << mean << ", rms " << rms;
        }
}
