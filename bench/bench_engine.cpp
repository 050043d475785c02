// CPU time of one 512-frame device callback with both decks playing: plain
// tracks, four stems and six stems, then with every deck effect and both
// microphones on, and with the looper playing an 8-second loop while it
// captures a layer of the master and the microphones; mean and worst, as a
// share of the 11.6 ms a callback may take at 44.1 kHz. Then each built-in
// effect, and the tests' VST3 plug-in, in both decks' inserts. Last, the
// engine's limiter alone, holding the sample peaks and the true peak.

#include "../tests/support/FakeAudioDevice.h"
#include "Bench.h"
#include "engine/DeckEngine.h"
#include "performance/BuiltinEffects.h"
#include "performance/Looper.h"
#include "performance/PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <ctime>

namespace
{
constexpr double rate = 44100;
constexpr int block = 512;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

juce::File writeTone (const juce::File& file, double hz, double seconds)
{
    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random random ((juce::int64) hz);
    for (int i = 0; i < frames; ++i)
    {
        const float tone = 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        audio.setSample (0, i, tone + 0.02f * (random.nextFloat() - 0.5f));
        audio.setSample (1, i, -tone + 0.02f * (random.nextFloat() - 0.5f));
    }
    juce::WavAudioFormat wav;
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

bool waitDecoded (const Deck& deck)
{
    for (int i = 0; i < 60000; ++i)
    {
        const auto& m = deck.media;
        if (m != nullptr && (m->failed || (m->ready && m->decodedFrames.load() == m->length.load())))
            return !m->failed;
        juce::Thread::sleep (1);
    }
    return false;
}

struct Load
{
    int stems = 0;
    bool effects = false;     // EQ, filter, tempo delay, crusher, echo and reverb on both decks
    bool microphones = false; // both on, fed by the device's two inputs
    bool looper = false;      // a loop playing while a layer of both the master and the microphones is captured
    std::optional<juce::PluginDescription> insert = std::nullopt; // this effect in both decks' inserts
};

// An insert as the plug-in host makes it, created at once on this thread.
std::unique_ptr<PluginHost::Insert> makeInsert (const juce::PluginDescription& description)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new builtin::Format());
    juce::String error;
    auto instance = formats.createPluginInstance (description, rate, block, error);
    if (instance == nullptr)
    {
        std::printf ("%s: %s\n", description.name.toRawUTF8(), error.toRawUTF8());
        return nullptr;
    }
    return std::make_unique<PluginHost::Insert> (std::move (instance));
}

// The looper as the add-ons hub wires it: a source of the engine with its
// master and microphone taps, here with an 8-second loop playing and a layer
// armed from its next start.
std::unique_ptr<zimo::Looper> startLooper (DeckEngine& engine)
{
    auto looper = std::make_unique<zimo::Looper> (
        rate, [&engine] { return engine.sampleCounter.load(); }, [&engine] { engine.waitForCallbacks(); });
    auto* l = looper.get();
    const int length = (int) (8 * rate);
    l->loop = std::make_unique<zimo::Looper::Buffer> (2, length);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            l->loop->setSample (ch, i, 0.2f * (random.nextFloat() - 0.5f));
    l->loopOrigin = 0;
    l->playingLoop = l->loop.get();
    l->state = zimo::Looper::playing;
    l->source = 2;
    engine.addSource (l);
    engine.setTap (0, [l] (const juce::AudioBuffer<float>& block, juce::int64 position) { l->processMasterBlock (block, position); });
    engine.setMicTap (0, [l] (const juce::AudioBuffer<float>& block, juce::int64 position) { l->processMicBlock (block, position); });
    l->overdub (0);
    return looper;
}

// Between callbacks, as the hub's tick would: a finished layer is merged and
// the next one armed, so every timed callback captures.
void keepCapturing (zimo::Looper& looper)
{
    if (looper.masterCapture.isDone())
    {
        looper.mergeLayer();
        looper.overdub (0);
    }
}

void switchEverythingOn (DeckEngine& engine, const Load& load)
{
    for (auto& deck : engine.decks)
    {
        if (load.effects)
        {
            deck->eqLowDb = -8;
            deck->eqMidDb = 3;
            deck->eqHighDb = -2;
            deck->filter = -0.4f;
            deck->tempoDelayAmount = 35;
            deck->echoOn = deck->reverbOn = deck->crusherOn = true;
            deck->fxStemMask = load.stems > 0 ? 0b1 : 0; // with stems, one goes through the effects
        }
    }
    if (load.microphones)
    {
        for (int m = 0; m < 2; ++m)
        {
            auto& mic = engine.mics[(size_t) m];
            mic.leftInput = m;
            mic.toSpeakers = mic.toPhones = true;
            mic.on = true;
            DeckEngine::MicSettings settings; // high-pass, gate and compressor on
            settings.eqLow = 0.3f;
            settings.eqMid = -0.2f;
            settings.eqHigh = 0.4f;
            const juce::SpinLock::ScopedLockType lock (mic.settingsLock);
            mic.settings = settings;
            ++mic.settingsVersion;
        }
    }
}

void measure (const char* name, const juce::File& folder, const Load& load)
{
    const int stems = load.stems;
    DeckEngine engine (DeckEngine::AudioDevice::none);
    testsupport::FakeAudioDevice device (rate, 2, 2, block);
    engine.audioDeviceAboutToStart (&device);
    switchEverythingOn (engine, load);

    for (int d = 0; d < 2; ++d)
    {
        auto& deck = *engine.decks[(size_t) d];
        const auto track = folder.getChildFile ("track" + juce::String (d) + ".wav");
        std::optional<std::vector<tunelark::StemFile>> stemFiles;
        if (stems > 0)
        {
            stemFiles.emplace();
            const auto kinds = tunelark::stemKindsFor (stems);
            for (size_t s = 0; s < kinds.size(); ++s)
                stemFiles->push_back (
                    { kinds[s], folder.getChildFile ("stem" + juce::String (d) + "-" + juce::String ((int) s) + ".wav") });
        }
        deck.load (track, stemFiles, tunelark::BeatGrid{ 124, 0.05, {} });
        if (!waitDecoded (deck))
        {
            std::printf ("%s: the media did not decode\n", name);
            return;
        }
        deck.tempoRatio = d == 0 ? 1.02 : 0.97; // off unity, so every sample interpolates
        deck.play();
    }

    std::vector<float> left (block), right (block), voiceLeft (block), voiceRight (block);
    juce::Random random (3);
    for (int i = 0; i < block; ++i)
    {
        voiceLeft[(size_t) i] = 0.3f * (float) std::sin (i * 0.07) + 0.01f * random.nextFloat();
        voiceRight[(size_t) i] = 0.2f * (float) std::sin (i * 0.03) + 0.01f * random.nextFloat();
    }
    float* outputs[] = { left.data(), right.data() };
    const float* inputs[] = { voiceLeft.data(), voiceRight.data() };
    const juce::AudioIODeviceCallbackContext context{};
    const auto callback = [&] { engine.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, block, context); };
    auto looper = load.looper ? startLooper (engine) : nullptr;
    std::array<std::unique_ptr<PluginHost::Insert>, 2> inserts;
    if (load.insert.has_value())
    {
        for (int d = 0; d < 2; ++d)
        {
            inserts[(size_t) d] = makeInsert (*load.insert);
            if (inserts[(size_t) d] == nullptr)
                return;
            engine.setInsert (d, inserts[(size_t) d].get());
        }
    }
    for (int i = 0; i < 200; ++i)
        callback();

    const int count = 5000;
    double total = 0, worst = 0;
    for (int i = 0; i < count; ++i)
    {
        if (looper != nullptr)
            keepCapturing (*looper);
        const auto t0 = threadCpuSeconds();
        callback();
        const auto t = threadCpuSeconds() - t0;
        total += t;
        worst = std::max (worst, t);
    }
    const double budget = block / rate;
    const double mean = total / count;
    const auto label = [&] (const char* what) { return juce::String (name) + ", " + what; };
    bench::report (label ("mean ms").toRawUTF8(), mean * 1000, "ms");
    bench::report (label ("mean share of 11.6 ms").toRawUTF8(), mean / budget * 100, "%");
    bench::report (label ("worst ms").toRawUTF8(), worst * 1000, "ms");
    bench::report (label ("worst share of 11.6 ms").toRawUTF8(), worst / budget * 100, "%");
    if (looper != nullptr)
    {
        engine.setTap (0, {});
        engine.setMicTap (0, {});
        engine.removeSource (looper.get());
    }
    for (int d = 0; d < 2; ++d)
        engine.setInsert (d, nullptr);
}
// One of the engine's limiters alone (the speakers' or the set recording's:
// 47 frames of look-ahead, a 512-frame bus), over a loud master: CPU seconds
// per callback, the mean over a minute of callbacks.
double limiterPerCallback (MixLimiter::Detect detect)
{
    MixLimiter limiter;
    limiter.prepare (rate, DeckEngine::masterLatency - 1, detect);
    juce::AudioBuffer<float> bus (2, block);
    const int callbacks = (int) (60 * rate / block);
    double spent = 0;
    juce::Random random (3);
    for (int c = 0; c < callbacks; ++c)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto t = (c * block + i) / rate, beat = std::fmod (t, 0.5);
            const auto v = 2.0 * std::exp (-beat * 18) * std::sin (2 * juce::MathConstants<double>::pi * 60 * beat) +
                           0.5 * std::sin (juce::MathConstants<double>::twoPi * 11000 * t) + 0.1 * (random.nextFloat() - 0.5f);
            bus.setSample (0, i, (float) v);
            bus.setSample (1, i, (float) (0.9 * v));
        }
        const auto start = threadCpuSeconds();
        limiter.process (bus, block);
        spent += threadCpuSeconds() - start;
    }
    return spent / callbacks;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-engine");
    folder.deleteRecursively();
    folder.createDirectory();

    // A 60-second track per deck, and six stems of it.
    for (int d = 0; d < 2; ++d)
    {
        writeTone (folder.getChildFile ("track" + juce::String (d) + ".wav"), 220.0 + 110 * d, 60);
        for (int s = 0; s < 6; ++s)
            writeTone (folder.getChildFile ("stem" + juce::String (d) + "-" + juce::String (s) + ".wav"), 110.0 * (s + 1) + d, 60);
    }

    std::printf ("Both decks playing, 512-frame callbacks at 44.1 kHz (key lock as the decks start: on)\n");
    measure ("two decks, plain", folder, { 0 });
    measure ("two decks, 4 stems", folder, { 4 });
    measure ("two decks, 6 stems", folder, { 6 });
    std::printf ("all fx: EQ, filter, tempo delay, crusher, echo and reverb on both decks (with stems, one stem through them);\n"
                 "2 mics: both microphones on the device inputs, with high-pass, EQ, gate, compressor and limiter\n");
    measure ("plain, all fx", folder, { 0, true, false });
    measure ("plain, 2 mics", folder, { 0, false, true });
    measure ("plain, all fx + 2 mics", folder, { 0, true, true });
    measure ("6 stems, all fx + 2 mics", folder, { 6, true, true });
    std::printf ("looper: an 8-second loop playing while a layer of the master (the loop's own playback taken out) and both\n"
                 "microphones is captured\n");
    measure ("looper layer, 2 mics", folder, { 0, false, true, true });
    std::printf ("inserts: the same effect in both decks' inserts, plain tracks\n");
    for (const auto& d : builtin::describeEffects())
        measure (("insert " + d.name).toRawUTF8(), folder, { 0, false, false, false, d });
    {
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        const auto bundle = juce::File (TUNELARK_TEST_VST3).getParentDirectory().getParentDirectory().getParentDirectory();
        vst3.findAllTypesForFile (found, bundle.getFullPathName());
        if (found.isEmpty())
            std::printf ("the test VST3 plug-in at %s did not load\n", bundle.getFullPathName().toRawUTF8());
        else
            measure ("insert VST3 LarkTest (gain)", folder, { 0, false, false, false, *found[0] });
    }

    // The set recording's bus holds the true peak; the speakers' limiter the same, when it costs as little.
    {
        const auto budget = block / rate;
        const auto samplePeak = limiterPerCallback (MixLimiter::Detect::samplePeak);
        const auto truePeak = limiterPerCallback (MixLimiter::Detect::truePeak);
        std::printf ("limiters: one 512-frame bus through the engine's limiter alone\n");
        bench::report ("limiter, sample peak: mean share of 11.6 ms", samplePeak / budget * 100, "%");
        bench::report ("limiter, true peak: mean share of 11.6 ms", truePeak / budget * 100, "%");
        bench::report ("limiter, true peak less sample peak: share of 11.6 ms", (truePeak - samplePeak) / budget * 100, "%");
    }
    folder.deleteRecursively();
    return 0;
}
