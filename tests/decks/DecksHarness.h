#pragma once

// The live decks controller over the program's real state, with its engine
// started on a fake device whose callback the test drives, and a fake clock
// under the controller tick.

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/DeckEngine.h"
#include "library/DataFolder.h"
#include "support/AudioFixtures.h"
#include "support/FakeAudioDevice.h"
#include "support/RealtimeGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace deckstest
{
// A float WAV (or FLAC when the name says so) whose two sides come from functions of the frame.
inline juce::File writeTrack (const juce::File& file, double seconds, const std::function<float (int)>& left,
                              const std::function<float (int)>& right, double rate = 44100.0)
{
    const int frames = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        audio.setSample (0, i, left (i));
        audio.setSample (1, i, right (i));
    }
    if (file.hasFileExtension ("flac"))
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (out.get(), rate, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
        {
            out.release();
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        }
        return file;
    }
    EXPECT_TRUE (testsupport::writeWav (file, audio, rate, 32));
    return file;
}

// A value the decks decode to exactly this 16-bit step.
inline float step (int k)
{
    return (float) ((k + 0.5) / 32767.0);
}

// The 16-bit step a rendered sample carries.
inline int stepOf (float sample)
{
    return (int) std::lround (sample * 32767.0);
}

class DecksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = std::make_unique<AppState>();
        auto& engine = state->engine;
        // Only the test drives the callback.
        engine.deviceManager.removeAudioCallback (&engine);
        engine.deviceManager.closeAudioDevice();
        engine.audioDeviceAboutToStart (&device);

        decks = std::make_unique<LiveDecks> (*state);
        decks->stopTimer();
        decks->clock.milliseconds = [this] { return ms; };
        decks->clock.hiResMilliseconds = [this] { return hiRes; };
        // The preview's transport takes a lock each callback; it plays no part here.
        engine.removeSource (&state->preview.audioSource());

        out.assign (2, std::vector<float> (512));
        rtguard::reset();
    }

    void TearDown() override
    {
        const auto c = rtguard::counts();
        EXPECT_EQ (c.allocations, 0) << "allocation on the audio thread from " << rtguard::lastCaller();
        EXPECT_EQ (c.frees, 0) << "free on the audio thread from " << rtguard::lastCaller();
        EXPECT_EQ (c.locks, 0) << "lock on the audio thread from " << rtguard::lastCaller();
        decks.reset();
        state->engine.audioDeviceStopped();
        state.reset();
    }

    DeckEngine& engine() { return state->engine; }
    Deck& deck (int d) { return *state->engine.decks[(size_t) d]; }
    LiveDecks::DeckState& shown (int d) { return decks->decks[(size_t) d]; }

    // One device callback of n samples (at most 512); its output stays in out.
    void run (int n = 512)
    {
        const juce::AudioIODeviceCallbackContext context{};
        float* channels[2] = { out[0].data(), out[1].data() };
        const rtguard::AudioThreadScope audioThread;
        state->engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, n, context);
    }

    // Callbacks of 512 samples for about this many seconds of audio.
    void runSeconds (double seconds)
    {
        for (int done = 0; done < (int) (seconds * 44100.0); done += 512)
            run();
    }

    // Moves both clocks on and runs one controller tick.
    void tick (double advanceMs = 16)
    {
        ms += (juce::uint32) std::lround (advanceMs);
        hiRes += advanceMs;
        decks->timerCallback();
    }

    // A library track on a plain WAV of this length, with or without a tempo.
    tunelark::Track& addTrack (const juce::String& id, double seconds, std::optional<double> bpm = std::nullopt, double firstBeat = 0,
                               float level = 0.25f)
    {
        tunelark::Track t;
        t.id = id;
        t.title = "Track " + id;
        t.path = writeTrack (
                     temp.file (id + ".wav"), seconds, [=] (int) { return level; }, [=] (int) { return level; })
                     .getFullPathName();
        t.duration = seconds;
        t.bpm = bpm;
        t.firstBeat = firstBeat;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed; // no split is asked for unless a test wants one
        state->library.tracks.push_back (t);
        return state->library.tracks.back();
    }

    tunelark::Track& track (const juce::String& id) { return *state->library.findTrack (id); }

    // Waits until the deck's current media has decoded whole.
    bool waitDecoded (int d, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto& m = deck (d).media;
            if (m != nullptr && (m->failed || (m->ready && m->decodedFrames.load() == m->length.load())))
                return !m->failed;
            juce::Thread::sleep (1);
        }
        return false;
    }

    // Loads a library track, waits for its audio and lets the audio thread apply the load.
    void loadAndWait (const juce::String& id, int d)
    {
        decks->load (id, d);
        ASSERT_TRUE (waitDecoded (d));
        run();
        tick();
    }

    // Both decks play by varispeed, so what they render is the track's own samples.
    void plainPlayback()
    {
        for (int d = 0; d < 2; ++d)
        {
            shown (d).keyLock = false;
            shown (d).volume = 1.0;
            decks->pushChannel (d);
        }
    }

    // Plays a loaded deck from where it stands, applied by the audio thread.
    void playNow (int d)
    {
        decks->togglePlay (d);
        run();
        tick();
    }

    testsupport::ScopedDataFolder data;
    testsupport::TempFolder temp;
    testsupport::FakeAudioDevice device;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LiveDecks> decks;
    std::vector<std::vector<float>> out;
    juce::uint32 ms = 100000;
    double hiRes = 100000;
};
} // namespace deckstest
