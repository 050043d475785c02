// The pads and groove screens' cost on the message thread, measured as
// bench_screen measures the live decks screen: each screen ticked every
// 33 ms and painted with JUCE's software renderer as a window would paint
// it, only the parts the tick asked to repaint, into one lasting ARGB
// picture at 1440 x 900. Idle (nothing plays) and playing (the pads run a
// drum kit's generated beat; the groove plays a phrase on each lane):
// milliseconds per tick, mean and worst, and the mean as a share of a core.
//
// The screens need to be showing to tick, so they sit on a real window; run
// it with a display (tools/bench starts an Xvfb when there is none).

#include "Bench.h"
#include "ScreenBench.h"

#include "../tests/support/FakeAudioDevice.h"
#include "app/AppState.h"
#include "sampler/generators/GenVocabulary.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

} // namespace

using namespace screenbench;

int main()
{
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    const auto data = juce::File::createTempFile ("tunelark-bench-sampler-screens");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("bench_sampler_screens needs a display (tools/bench gives it one)\n");
        return 1;
    }

    {
        juce::ScopedJuceInitialiser_GUI juce;
        AppState state;
        auto& engine = state.engine;
        engine.deviceManager.removeAudioCallback (&engine);
        engine.deviceManager.closeAudioDevice();
        testsupport::FakeAudioDevice device (rate, 2, 0, block);
        engine.audioDeviceAboutToStart (&device);
        engine.removeSource (&state.preview.audioSource());
        auto& studio = state.samplerStudio();

        // A drum kit with a busy beat on the pads, a phrase along each groove lane.
        studio.loadKitPreset (3);
        studio.generateOptions.mode = tunelark::sampler::modeDrums;
        studio.generateOptions.style = 3;
        studio.generateOptions.density = 0.8;
        studio.generate();
        {
            tunelark::sampler::Phrase p;
            p.id = "loop";
            p.name = "Loop";
            p.file = "loop.wav";
            p.bpm = studio.groove.bpm;
            p.bars = 4;
            auto& audio = studio.phraseCache[p.file];
            audio.sampleRate = rate;
            audio.buffer.setSize (2, (int) (4 * 240.0 / studio.groove.bpm * rate));
            for (int i = 0; i < audio.buffer.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.buffer.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i) * (float) std::exp (-0.0002 * (i % 11025)));
            studio.groove.phrases.push_back (p);
            for (int lane = 0; lane < (int) studio.groove.tracks.size(); ++lane)
                for (int bar = 0; bar < studio.groove.bars; bar += 4)
                {
                    tunelark::sampler::Clip clip;
                    clip.phrase = p.id;
                    clip.bar = bar;
                    clip.bars = 4;
                    studio.groove.placeClip (lane, clip);
                }
            studio.rebuildArrangement();
        }

        std::vector<float> left (block), right (block);
        float* outputs[] = { left.data(), right.data() };
        const juce::AudioIODeviceCallbackContext context{};
        double audioDone = 0;
        const auto audioFor = [&] (double seconds)
        {
            for (audioDone += seconds * rate; audioDone >= block; audioDone -= block)
                engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, block, context);
        };

        ignoreXErrors();
        for (const bool groove : { false, true })
        {
            Window window;
            std::unique_ptr<juce::Component> screen;
            std::function<void()> tickScreen;
            if (groove)
            {
                auto s = std::make_unique<GrooveScreen> (state);
                auto* raw = s.get();
                tickScreen = [raw] { raw->timerCallback(); };
                screen = std::move (s);
            }
            else
            {
                auto s = std::make_unique<PadsScreen> (state);
                auto* raw = s.get();
                tickScreen = [raw] { raw->timerCallback(); };
                screen = std::move (s);
            }
            window.addAndMakeVisible (*screen);
            window.setBounds (0, 0, 1440, 900);
            screen->setBounds (window.getLocalBounds());
            window.addToDesktop (0);
            window.setVisible (true);
            auto* collector = new RepaintCollector();
            window.setCachedComponentImage (collector);

            for (const bool playing : { false, true })
            {
                if (groove)
                    playing ? studio.startGroove() : studio.stopGroove();
                else if (playing != studio.padEngine.playing.load())
                    playing ? studio.startPattern() : studio.stopPattern();

                juce::Image image (juce::Image::ARGB, 1440, 900, true);
                const auto tick = [&]
                {
                    audioFor (0.033);
                    studio.dispatchPendingMessages();
                    tickScreen();
                    paintDirty (window, *collector, image);
                };
                collector->invalidateAll();
                for (int i = 0; i < 60; ++i)
                    tick();

                const int count = 300;
                double total = 0, worst = 0;
                for (int i = 0; i < count; ++i)
                {
                    const auto t0 = std::chrono::steady_clock::now();
                    tick();
                    const auto t = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
                    total += t;
                    worst = std::max (worst, t);
                }
                const auto mean = total / count;
                const auto label = [&] (const char* what)
                { return juce::String (groove ? "groove" : "pads") + ", " + (playing ? "playing" : "idle") + ", 1440 x 900, " + what; };
                bench::report (label ("mean ms per tick").toRawUTF8(), mean * 1000, "ms");
                bench::report (label ("worst ms per tick").toRawUTF8(), worst * 1000, "ms");
                bench::report (label ("share of a core at 33 ms a tick").toRawUTF8(), mean / 0.033 * 100, "%");
            }
            if (groove)
                studio.stopGroove();
            else
                studio.stopPattern();
            window.removeFromDesktop();
        }
        engine.audioDeviceStopped();
    }
    data.deleteRecursively();
    return 0;
}
