// The sampler studio handing a whole kit of 416 sample pads to the pad engine
// while the engine's callback runs in real time (a paced device thread): the
// time it holds the message thread. Beside it, the same samples handed over
// with one wait per replaced sample, as a pad-by-pad hand-over would.

#include "Bench.h"

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "sampler/Audio.h"
#include "sampler/studio/SamplerStudio.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
// A device that only reports its settings; the bench runs its callback.
class PacedDevice : public juce::AudioIODevice
{
public:
    // Marks channels 0 and 1 as active, matching the two buffers the audio thread passes.
    PacedDevice() : juce::AudioIODevice ("Bench", "Bench") { outputs.setRange (0, 2, true); }
    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    // The block size and the rate must agree with the audio thread in main, which passes 512
    // frames per call and paces them for 44.1 kHz.
    int getDefaultBufferSize() override { return 512; }
    // An empty string means success to JUCE.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    // The callback is deliberately not kept or called; the thread in main calls the engine itself.
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger outputs;
};
} // namespace

int main()
{
    // Environment variables are set before JUCE and AppState start, while no other thread is
    // running that could read them.
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-studio");
    // The folder name is fixed, so files from an interrupted run are cleared first.
    data.deleteRecursively();
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);

    // Sixteen one-second samples shared by the 416 pads.
    for (int i = 0; i < 16; ++i)
    {
        juce::AudioBuffer<float> audio (2, 44100);
        for (int k = 0; k < audio.getNumSamples(); ++k)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, k, 0.2f * (float) std::sin (0.01 * (i + 1) * k));
        tunelark::sampler::writeWav (data.getChildFile ("Sampler/Samples/s" + juce::String (i) + ".wav"), audio, 44100.0);
    }

    int status = 0;
    {
        // Declared before AppState so that it is destroyed after it; JUCE's message thread set-up
        // has to outlast the objects that use it.
        juce::ScopedJuceInitialiser_GUI juce;
        AppState state;
        auto& engine = state.engine;
        // The real device is detached first, so the thread below is the only one to run the
        // callback.
        engine.deviceManager.removeAudioCallback (&engine);
        engine.deviceManager.closeAudioDevice();
        PacedDevice device;
        // The engine learns its rate and block size here, which must happen before the first
        // callback.
        engine.audioDeviceAboutToStart (&device);

        std::atomic<bool> running{ true };
        std::thread audio (
            [&]
            {
                // Buffers are allocated once, before the loop, so the pacing isn't disturbed by
                // allocations.
                std::vector<float> left (512), right (512);
                float* channels[2] = { left.data(), right.data() };
                const juce::AudioIODeviceCallbackContext context{};
                auto next = std::chrono::steady_clock::now();
                while (running.load())
                {
                    engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, 512, context);
                    // 512 frames at 44.1 kHz last 11.61 ms. The deadline moves on from the last
                    // deadline, not from the current time, so the callback's own duration adds no
                    // drift; after a late call the sleep returns at once and the thread catches
                    // up.
                    next += std::chrono::microseconds (11610);
                    std::this_thread::sleep_until (next);
                }
            });

        auto& studio = state.samplerStudio();
        // 26 banks of 16 pads make the 416 slots checked below.
        studio.kit.banks.resize (26);
        for (size_t b = 0; b < 26; ++b)
            for (int p = 0; p < 16; ++p)
                studio.kit.banks[b].pads[(size_t) p].sample = "s" + juce::String (p) + ".wav";
        studio.pushSamplesToEngine(); // decodes the sixteen files once

        int filled = 0;
        // The slots are atomic because the audio thread is running while this thread counts them.
        for (const auto& slot : studio.padEngine.samples)
            filled += slot.load() != nullptr ? 1 : 0;
        if (filled != 416)
        {
            std::printf ("only %d of 416 slots hold a sample\n", filled);
            // The measurements still run, so the figures are printed, but the exit code tells a
            // script that the kit was incomplete.
            status = 1;
        }

        // The samples were handed over once above, so each timed push replaces a full kit.
        const auto push = bench::measure (5, [&] { studio.pushSamplesToEngine(); });
        const auto oneByOne = bench::measure (
            1,
            [&]
            {
                for (size_t b = 0; b < 26; ++b)
                    for (int p = 0; p < 16; ++p)
                        studio.padEngine.setSample ((int) b * 16 + p, studio.makePadSample (studio.kit.banks[b].pads[(size_t) p], 44100.0));
            });

        bench::report ("whole-kit push, 416 sample pads, message thread, wall", push.wallSeconds * 1000.0, "ms");
        bench::report ("whole-kit push, 416 sample pads, message thread, CPU", push.cpuSeconds * 1000.0, "ms");
        bench::report ("pad by pad, a hand-over wait each, 416 pads, wall", oneByOne.wallSeconds * 1000.0, "ms");
        bench::report ("time ratio pad by pad/whole-kit push, wall", oneByOne.wallSeconds / push.wallSeconds, "x");

        // An 8-bar bank at 120 BPM (16 s plus the 3 s tail) rendered offline,
        // every step of the 16 pads playing.
        auto bank = studio.kit.banks[0];
        bank.length = 64;
        for (auto& row : bank.steps)
            row.fill (100);
        studio.kit.bpm = 120;
        const auto render = bench::measure (1, [&] { studio.renderBank (bank, 8, false, -1); });
        // 19 is the 16 s of music plus the 3 s tail; a render taking half a second reads as 38x.
        bench::report ("renderBank, 8 bars at 120 BPM, 16 pads on every step, times real time", 19.0 / render.wallSeconds, "x");

        // The thread uses the engine and the local flag by reference, so it must be stopped and
        // joined before the sampler is reset and the engine told that its device has stopped.
        // Destroying a thread that was not joined would end the program.
        running = false;
        audio.join();
        state.sampler.reset();
        engine.audioDeviceStopped();
    }
    // Runs after the inner block, so AppState is already gone and no longer uses the folder.
    data.deleteRecursively();
    return status;
}
