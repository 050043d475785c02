// New pad sounds made on the message thread: the longest instrument print
// (a Bell with Decay at 1, 19.2 s of audio) and the largest texture (16 s at
// 100 grains a second of 500 ms grains). Each holds the message thread for
// as long as it takes, so the figure is the time of one press.

#include "Bench.h"
#include "sampler/Audio.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pages/GeneratePageTexture.h"
#include "sampler/pages/InstrumentPage.h"

#include <cmath>

using namespace tunelark::sampler;

int main()
{
    volatile float sink = 0;

    auto bell = engineDefaults (engineBell);
    bell[1] = 1.0f;
    const auto print = bench::measure (5,
                                       [&]
                                       {
                                           auto s = samplerui::InstrumentPage::renderPrint (engineBell, bell);
                                           sink = sink + samplerui::InstrumentPage::levelPrint (s);
                                       });
    bench::report ("print Bell, Decay 1 (19.2 s at 48 kHz)", print.wallSeconds * 1e3, "ms");

    // A 10 s two-channel source sliced as a pad would be.
    juce::AudioBuffer<float> source (2, 480000);
    for (int i = 0; i < source.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            source.setSample (ch, i, 0.5f * std::sin ((float) i * (0.01f + 0.002f * (float) ch)));
    const auto slice = sliceAudio (source, 0.0, 1.0, false);
    samplerui::TextureSettings settings{ 500, 100, 50, 40, 12, 16 };
    std::uint64_t seed = 1;
    const auto texture = bench::measure (3,
                                         [&]
                                         {
                                             const auto grains = samplerui::scheduleTextureGrains (settings, seed++);
                                             const auto out = samplerui::renderTexture (slice, 48000, settings, grains);
                                             sink = sink + out.getSample (0, 1000);
                                         });
    bench::report ("texture 16 s, 100 grains/s, 500 ms grains (48 kHz)", texture.wallSeconds * 1e3, "ms");
    return 0;
}
