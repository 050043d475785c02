// The speakers and the set recording never pass -1 dBFS (the recording's
// true peak, between the samples, neither), however the decks,
// pads and looper pile up, and a signal below that passes bit for bit, only
// later by the engine's named latency.

#include "EngineHarness.h"
#include "mix/TruePeakMeter.h"
#include "performance/Looper.h"
#include "performance/SoundPads.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

using namespace enginetest;

namespace
{
constexpr float ceiling = MixLimiter::ceilingLevel;
constexpr double rate = 44100.0;

// The live decks' crossfader law at t from 0 (deck A) to 1 (deck B).
std::pair<float, float> crossfade (double t)
{
    const double a = t * juce::MathConstants<double>::halfPi;
    return { (float) std::min (1.0, std::sqrt (2.0) * std::cos (a)), (float) std::min (1.0, std::sqrt (2.0) * std::sin (a)) };
}

float peakOf (const std::vector<float>& v)
{
    float p = 0;
    for (const auto x : v)
        p = std::max (p, std::abs (x));
    return p;
}

class MasterLimiterTest : public EngineTest
{
protected:
    // The set recorder writing 32-bit float, so nothing above full scale is hidden by the format.
    void startRecording (const juce::File& file)
    {
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        host.engine.recorderThread.startThread();
        host.engine.recorder = std::make_unique<RecordingWriter> (std::move (writer), host.engine.recorderThread, 1 << 22);
        host.engine.liveRecorder.exchange (host.engine.recorder.get());
    }

    juce::AudioBuffer<float> stopRecording (const juce::File& file)
    {
        host.engine.stopRecording();
        juce::AudioBuffer<float> audio;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return audio;
        audio.setSize (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    // Both outputs of `samples` samples, run in 512-sample callbacks, each followed by `between`.
    void run (int samples, const std::function<void()>& between = {})
    {
        for (int done = 0; done < samples; done += 512)
        {
            host.run (512);
            for (int ch = 0; ch < 2; ++ch)
                played[(size_t) ch].insert (played[(size_t) ch].end(), host.out[(size_t) ch].begin(), host.out[(size_t) ch].begin() + 512);
            if (between)
                between();
        }
    }

    OfflineEngine host{ rate };
    std::array<std::vector<float>, 2> played;
};
} // namespace

TEST_F (MasterLimiterTest, LoudDecksPadsAndLooperStayUnderTheCeilingOnSpeakersAndRecording)
{
    // Two tracks near full scale, at the decks' default fader.
    const auto a = writeSineTrack (temp.file ("a.wav"), 32, rate, 0.97f, 110, 165);
    const auto b = writeSineTrack (temp.file ("b.wav"), 32, rate, 0.97f, 123.47, 185);
    host.loadAndWait (0, a);
    host.loadAndWait (1, b);
    host.deck (0).play();
    host.deck (1).play();

    zimo::SoundPads pads (rate);
    pads.makeBuiltIn (zimo::airHorn, 0);
    zimo::Looper looper (rate, [this] { return host.engine.sampleCounter.load(); }, {});
    ASSERT_TRUE (host.engine.addSource (&pads));
    ASSERT_TRUE (host.engine.addSource (&looper));
    float rawPeak = 0; // the master as it was before the limiter
    host.engine.setTap (0,
                        [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                        {
                            rawPeak = std::max (rawPeak, block.getMagnitude (0, block.getNumSamples()));
                            looper.processMasterBlock (block, position);
                        });

    const auto recording = temp.file ("set.wav");
    startRecording (recording);

    // 0-10 s: a crossfade from A to B through the middle, where both are full.
    const int total = (int) (30 * rate);
    run ((int) (10 * rate),
         [&]
         {
             const auto [ga, gb] = crossfade ((double) played[0].size() / (10 * rate));
             host.deck (0).crossfadeGain = ga;
             host.deck (1).crossfadeGain = gb;
         });
    // Back to the middle, then a two-second loop of the master and the air horn on top.
    host.deck (0).crossfadeGain = 1.0f;
    host.deck (1).crossfadeGain = 1.0f;
    const auto loopStart = host.engine.sampleCounter.load() + 1024;
    ASSERT_TRUE (looper.record (loopStart, (juce::int64) (2 * rate), 0, 2.0));
    pads.publishPress (0);
    bool layered = false;
    run (total - (int) played[0].size(),
         [&]
         {
             looper.adoptTake();
             if (!layered && looper.state == zimo::Looper::playing)
                 layered = looper.overdub (0);
             looper.mergeLayer();
         });
    EXPECT_TRUE (layered);
    EXPECT_EQ (looper.state, zimo::Looper::playing);

    const auto recorded = stopRecording (recording);
    host.engine.setTap (0, {});
    host.engine.removeSource (&looper);
    host.engine.removeSource (&pads);

    EXPECT_GT (rawPeak, 2.0f) << "the master before the limiter is far over full scale";
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_LE (peakOf (played[(size_t) ch]), ceiling) << "speakers, channel " << ch;
        EXPECT_GT (peakOf (played[(size_t) ch]), 0.85f) << "held at the ceiling, not turned down";
    }
    ASSERT_GE (recorded.getNumSamples(), total);
    EXPECT_LE (recorded.getMagnitude (0, recorded.getNumSamples()), ceiling);
    EXPECT_GT (recorded.getMagnitude (0, recorded.getNumSamples()), 0.85f);
    // Between its samples too, as a player reconstructs the file.
    TruePeakMeter recordedPeak;
    recordedPeak.process (recorded.getArrayOfReadPointers(), 2, recorded.getNumSamples());
    recordedPeak.flush();
    EXPECT_LE (recordedPeak.truePeakDb(), -1.0) << "the set recording's true peak";
}

TEST_F (MasterLimiterTest, AQuietSignalPassesUnchangedOnlyLaterByTheLatency)
{
    // Quiet, then a loud burst (the deck's trim turned up), then quiet again:
    // below the ceiling the output is the master itself, also once the gain
    // has come back from the burst.
    host.loadAndWait (0, writeSineTrack (temp.file ("q.wav"), 6, rate, 0.5f));
    host.deck (0).play();

    struct Heard
    {
        std::array<std::vector<float>, 2> audio;
        juce::int64 first = -1;
    };
    Heard master, recordBus;
    for (auto* heard : { &master, &recordBus })
        for (auto& channel : heard->audio)
            channel.reserve ((size_t) (6 * rate)); // the taps run on the audio thread
    const auto tapInto = [] (Heard& heard)
    {
        return [&heard] (const juce::AudioBuffer<float>& block, juce::int64 position)
        {
            if (heard.first < 0)
                heard.first = position;
            EXPECT_EQ (position, heard.first + (juce::int64) heard.audio[0].size()) << "blocks follow each other";
            for (int ch = 0; ch < 2; ++ch)
                heard.audio[(size_t) ch].insert (heard.audio[(size_t) ch].end(), block.getReadPointer (ch),
                                                 block.getReadPointer (ch) + block.getNumSamples());
        };
    };
    host.engine.setTap (0, tapInto (master));
    host.engine.setTap (1, tapInto (recordBus));
    const auto start = host.engine.sampleCounter.load();
    run ((int) (5 * rate),
         [&]
         {
             const auto t = (double) played[0].size() / rate;
             host.deck (0).trimGain = t >= 1 && t < 1.5 ? 2.5f : 1.0f;
         });
    host.engine.setTap (0, {});
    host.engine.setTap (1, {});

    ASSERT_EQ (master.first, start);
    EXPECT_EQ (recordBus.first, start - DeckEngine::masterLatency) << "the recording bus is tapped with its real position";
    const auto d = (size_t) DeckEngine::masterLatency;
    const auto quiet = [&] (size_t i) { return i < (size_t) (0.9 * rate) || i > (size_t) (3.5 * rate); };
    int compared = 0;
    for (size_t i = 0; i + d < played[0].size(); ++i)
    {
        if (!quiet (i))
            continue;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = master.audio[(size_t) ch][i];
            ASSERT_EQ (played[(size_t) ch][i + d], x) << "speakers, channel " << ch << " at " << i;
            ASSERT_EQ (recordBus.audio[(size_t) ch][i + d], x) << "recording, channel " << ch << " at " << i;
        }
        ++compared;
    }
    EXPECT_GT (compared, (int) (2 * rate));
    for (size_t i = 0; i < d; ++i)
        EXPECT_EQ (played[0][i], 0.0f) << "the limiter's delay starts silent";
    EXPECT_LE (peakOf (played[0]), ceiling);
    EXPECT_GT (peakOf (master.audio[0]), 1.0f) << "the burst went over the ceiling";
}
