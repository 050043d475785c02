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
#include "ScreenBench.h"

#include "../tests/support/FakeAudioDevice.h"
#include "app/AppState.h"
#include "decks/LiveDecksScreen.h"
#include "engine/DeckEngine.h"
#include "library/WaveformAnalysis.h"
#include "ui/Theme.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

// A dance track's worth of sound: kick on the beat, a bass line, hats and a
// pad, with a breakdown, so the waveform has the shape a real one has.
std::vector<float> music (double seconds, double bpm, int seed)
{
    juce::Random random (seed);
    const auto n = (size_t) (seconds * rate);
    std::vector<float> out (n);
    const double beat = 60.0 / bpm;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const double phase = std::fmod (t, beat);
        const bool breakdown = std::fmod (t, 64 * beat) >= 48 * beat;
        const double kick =
            breakdown ? 0
                      : std::exp (-18 * phase) * std::sin (juce::MathConstants<double>::twoPi * (50 + 80 * std::exp (-30 * phase)) * phase);
        const double bass = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 55 * t) * (std::fmod (t, beat / 2) < beat / 4 ? 1 : 0.3);
        const double hat = (std::fmod (t + beat / 2, beat) < 0.03 ? 0.2 : 0.0) * (random.nextFloat() * 2 - 1);
        const double pad = 0.12 * std::sin (juce::MathConstants<double>::twoPi * 220 * t) * (breakdown ? 1.5 : 0.6);
        out[i] = (float) (0.6 * kick + bass + hat + pad) * 0.6f;
    }
    return out;
}

juce::File writeWav (const juce::File& file, const std::vector<float>& samples)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    const float* channels[] = { samples.data(), samples.data() };
    writer->writeFromFloatArrays (channels, 2, (int) samples.size());
    return file;
}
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

        const struct
        {
            const char* id;
            const char* title;
            double bpm;
            const char* key;
        } tracks[] = { { "a", "Night Drive (Extended Mix)", 124, "8A" }, { "b", "Morning Light", 122, "9B" } };
        for (const auto& spec : tracks)
        {
            const auto samples = music (240, spec.bpm, (int) spec.bpm);
            tunelark::Track t;
            t.id = spec.id;
            t.title = spec.title;
            t.artist = "Artist " + juce::String (spec.id).toUpperCase();
            t.path = writeWav (data.getChildFile (juce::String (spec.id) + ".wav"), samples).getFullPathName();
            t.duration = 240;
            t.bpm = spec.bpm;
            t.firstBeat = 0;
            t.key = spec.key;
            t.hotCues[0] = 16.0;
            t.hotCues[2] = 64.0;
            t.cuePoint = 0.5;
            t.analysis = tunelark::AnalysisState::done;
            t.stemStatus = tunelark::StemStatus::failed;
            state.library.tracks.push_back (t);
            state.library.waveforms[spec.id] = tunelark::computeWaveform (samples, rate);
        }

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
            live.load (tracks[d].id, d);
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
            const auto paintDirty = [&]
            {
                auto dirty = collector->dirty;
                collector->dirty.clear();
                dirty.clipTo (window.getLocalBounds());
                if (dirty.isEmpty())
                    return;
                for (const auto& r : dirty)
                    image.clear (r * scale);
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale ((float) scale));
                g.reduceClipRegion (dirty);
                window.paintEntireComponent (g, true);
            };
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
