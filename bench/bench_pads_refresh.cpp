// The pads screen's refresh, which runs on every change message of the
// studio (each step of a knob drag): with a 1 s and a 60 s stereo sample on
// the selected pad, the first refresh after the sample changed (the overview
// is made) and the refreshes of a drag of the pad's start (it is kept), as a
// share of the screen's 33 ms tick.
#include "Bench.h"

#include "app/AppState.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/studio/SamplerStudio.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main()
{
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    const auto data = juce::File::createTempFile ("tunelark-bench-pads-refresh");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        AppState state;
        auto& studio = state.samplerStudio();
        PadsScreen screen (state);
        screen.setBounds (0, 0, 1440, 900);

        const double rate = 44100;
        for (const int seconds : { 1, 60 })
        {
            const auto name = juce::String (seconds) + "s.wav";
            tunelark::sampler::Audio audio;
            const int samples = (int) (seconds * rate);
            audio.sampleRate = rate;
            audio.buffer.setSize (2, samples);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* out = audio.buffer.getWritePointer (ch);
                for (int i = 0; i < samples; ++i)
                    out[i] = (float) std::sin (i * (ch == 0 ? 0.031 : 0.047)) * (float) ((i % 22050) + 1) / 22050.0f;
            }

            auto& pad = studio.kit.banks[0].pads[0];
            studio.selectedPad = 0;
            pad.name = name;
            std::vector<tunelark::sampler::Audio> copies (5, audio);
            size_t next = 0;
            const auto first = bench::measure (5,
                                               [&]
                                               {
                                                   // A new decoded sound under the name each time: the overview is made again.
                                                   studio.sampleCache[name] = std::move (copies[next++]);
                                                   pad.sample = name;
                                                   screen.refresh();
                                               });

            int step = 0;
            const int dragSteps = 100;
            const auto drag = bench::measure (3,
                                              [&]
                                              {
                                                  for (int i = 0; i < dragSteps; ++i)
                                                  {
                                                      pad.start = 0.3 * (double) (++step % 50) / 50.0;
                                                      screen.refresh();
                                                  }
                                              });
            const double firstMs = first.wallSeconds * 1000.0;
            const double dragMs = drag.wallSeconds * 1000.0 / dragSteps;
            std::printf ("pads refresh, %2d s stereo sample: new sound %.3f ms (%.1f%% of 33 ms); "
                         "during a drag %.3f ms a refresh (%.1f%% of 33 ms)\n",
                         seconds, firstMs, firstMs / 33.0 * 100.0, dragMs, dragMs / 33.0 * 100.0);
        }
    }
    data.deleteRecursively();
    return 0;
}
