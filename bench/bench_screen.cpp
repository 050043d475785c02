// The live decks screen's cost on the message thread: both decks playing
// analysed tracks (deck A looping and synced to B) on an engine whose audio
// callback this program drives, the screen ticked every 16 ms and painted
// with JUCE's software renderer as a window would paint it: only the parts
// the tick asked to repaint, into one lasting ARGB picture. Measured at 1440 x 900
// and at 2880 x 1800 (the same window on a display at scale 2): milliseconds
// per tick, mean and worst, and the mean as a share of a core.
//
// The screen needs to be showing to tick, so it sits on a real window; run it
// with a display (tools/bench starts an Xvfb when there is none).

#include "Bench.h"
#include "DanceTracks.h"
#include "ScreenBench.h"

#include "../tests/support/FakeAudioDevice.h"
#include "app/AppState.h"
#include "decks/LiveDecksScreen.h"
#include "engine/DeckEngine.h"
#include "ui/Theme.h"

#include <juce_audio_formats/juce_audio_formats.h>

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
    const auto data = juce::File::createTempFile ("tunelark-bench-screen");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("bench_screen needs a display (tools/bench gives it one)\n");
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

        bench::addDanceTracks (state.library, data, rate);

        Window window;
        auto screen = std::make_unique<LiveDecksScreen> (state);
        screen->stopTimer();
        auto& live = screen->decks;
        live.stopTimer();
        screen->windowHasFocus = [] { return true; };
        screen->keyIsDown = [] (int) { return false; };
        window.addAndMakeVisible (*screen);
        window.setBounds (0, 0, 1440, 900);
        screen->setBounds (window.getLocalBounds());
        ignoreXErrors();
        window.addToDesktop (0);
        window.setVisible (true);
        auto* collector = new RepaintCollector();
        window.setCachedComponentImage (collector);

        std::vector<float> left (block), right (block);
        float* outputs[] = { left.data(), right.data() };
        const juce::AudioIODeviceCallbackContext context{};
        double audioDone = 0;
        const auto audioFor = [&] (double seconds)
        {
            for (audioDone += seconds * rate; audioDone >= block; audioDone -= block)
                engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, block, context);
        };

        for (int d = 0; d < 2; ++d)
        {
            live.load (bench::danceTracks[d].id, d);
            for (int i = 0; i < 20000; ++i)
            {
                const auto& m = engine.decks[(size_t) d]->media;
                if (m != nullptr && (m->failed || (m->ready && m->decodedFrames.load() == m->length.load())))
                    break;
                juce::Thread::sleep (1);
            }
            audioFor (block / rate);
            live.timerCallback();
        }
        live.togglePlay (1);
        live.togglePlay (0);
        audioFor (0.016);
        live.timerCallback();
        live.syncPressed (0);
        live.syncReleased (0);
        live.toggleLoop (0, 8);
        live.toggleLoop (1, 16);

        for (const int scale : { 1, 2 })
        {
            // ARGB, each dirty area cleared first, as a window's picture on X11 is.
            juce::Image image (juce::Image::ARGB, 1440 * scale, 900 * scale, true);
            const auto paintDirty = [&] { screenbench::paintDirty (window, *collector, image, scale); };
            const auto tick = [&]
            {
                audioFor (0.016);
                live.timerCallback();
                screen->timerCallback();
                paintDirty();
            };
            collector->invalidateAll();
            for (int i = 0; i < 60; ++i)
                tick();

            const int count = 600;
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
            const auto label = [scale] (const char* what)
            { return juce::String (1440 * scale) + " x " + juce::String (900 * scale) + ", " + what; };
            bench::report (label ("mean ms per tick").toRawUTF8(), mean * 1000, "ms");
            bench::report (label ("worst ms per tick").toRawUTF8(), worst * 1000, "ms");
            bench::report (label ("share of a core at 16 ms a tick").toRawUTF8(), mean / 0.016 * 100, "%");
            if (const auto out = juce::SystemStats::getEnvironmentVariable ("TUNELARK_BENCH_SCREEN_PNG", {}); out.isNotEmpty())
            {
                const auto file = juce::File (out + "-" + juce::String (scale) + "x.png");
                file.deleteFile();
                juce::FileOutputStream stream (file);
                juce::PNGImageFormat png;
                png.writeImageToStream (image, stream);
            }
        }
        std::printf ("deck A %s, deck B %s\n", live.decks[0].playing ? "playing" : "stopped",
                     live.decks[1].playing ? "playing" : "stopped");
        window.removeFromDesktop();
        screen.reset();
        engine.audioDeviceStopped();
    }
    data.deleteRecursively();
    return 0;
}
