// The mix player: its limiter, its FIFO as a fake device callback thread
// drains it under the real-time guard, its start, stop and end, and the real
// engine on a JACK dummy server.

#include "mix/MixPlayer.h"

#include "mix/MixExporter.h"

#include "engine/DeckEngine.h"
#include "engine/EngineHarness.h"
#include "mix/MixRenderSupport.h"
#include "support/JackServer.h"
#include "support/RealtimeGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace mixtest;
using tunelark::MixTimeline;

namespace
{
struct Mix
{
    MixTimeline timeline;
    std::map<std::string, juce::File> files;

    std::unique_ptr<MixRenderer> renderer (double rate) const { return std::make_unique<MixRenderer> (timeline, files, rate); }
};

// One track of `seconds` at 120 BPM.
Mix oneTrack (const juce::File& file, double seconds)
{
    Mix mix;
    auto it = item ("a", 120, seconds / 2);
    mix.files["a"] = file;
    mix.timeline = MixTimeline::build ({ it }, 120, false);
    return mix;
}

// What a fake device callback thread got from the player: the frames the
// player counted as played, per channel, and how often it found the FIFO short.
struct Pulled
{
    Channels audio;
    int underruns = 0;
    bool silentPastWhatWasPlayed = true; // an underrun leaves the rest of its block silent
};

// Drains the player from a thread of its own that calls it the way the
// engine's callback does, under the real-time guard, until `frames` have
// played or playback is over.
Pulled pull (MixPlayer& player, juce::int64 frames, double rate, int channels = 2, int block = 512)
{
    Pulled pulled;
    pulled.audio.assign ((size_t) channels, {});
    for (auto& c : pulled.audio)
        c.reserve ((size_t) std::min<juce::int64> (frames, 1 << 23));
    std::thread device (
        [&]
        {
            juce::AudioBuffer<float> buffer (channels, block);
            const auto startFrame = std::llround (player.position() * rate);
            juce::int64 done = 0;
            const auto deadline = juce::Time::getMillisecondCounter() + 120000;
            while (done < frames && juce::Time::getMillisecondCounter() < deadline)
            {
                const auto n = (int) std::min<juce::int64> (block, frames - done);
                buffer.setSize (channels, n, false, false, true);
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, 0, 123.0f); // must be cleared
                const auto wasPlaying = player.isPlaying();
                {
                    const rtguard::AudioThreadScope audioThread;
                    player.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
                }
                const auto now = std::llround (player.position() * rate) - startFrame;
                const auto k = (int) (now - done);
                for (int c = 0; c < channels; ++c)
                {
                    const auto* x = buffer.getReadPointer (c);
                    pulled.audio[(size_t) c].insert (pulled.audio[(size_t) c].end(), x, x + k);
                    for (int i = k; i < n; ++i)
                        pulled.silentPastWhatWasPlayed = pulled.silentPastWhatWasPlayed && x[i] == 0.0f;
                }
                done = now;
                if (!wasPlaying && !player.isPlaying())
                    break;
                if (k < n && player.isPlaying())
                {
                    ++pulled.underruns;
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                }
            }
        });
    device.join();
    return pulled;
}

// The renderer's own output for a mix from a time, as the player should give
// it after the limiter's delay.
Channels offline (const Mix& mix, double rate, double from = 0)
{
    auto renderer = mix.renderer (rate);
    if (from > 0)
        renderer->seek (from);
    return renderAll (*renderer, MixPlayer::renderBlock);
}

class MixPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testsupport::haveProgram ("sox"))
            GTEST_SKIP() << "sox is not installed";
        rtguard::reset();
    }

    void TearDown() override
    {
        const auto c = rtguard::counts();
        EXPECT_EQ (c.allocations, 0) << rtguard::lastCaller();
        EXPECT_EQ (c.frees, 0) << rtguard::lastCaller();
        EXPECT_EQ (c.locks, 0) << rtguard::lastCaller();
    }

    juce::File tone (const juce::String& name, double seconds, double rate = 44100, double levelDb = -12)
    {
        const auto file = temp.file (name);
        if (!file.existsAsFile())
        {
            EXPECT_TRUE (makeTone (file, rate, 441, seconds, levelDb));
        }
        return file;
    }

    testsupport::TempFolder temp;
    enginetest::OfflineEngine host{ 44100 };
};
} // namespace

TEST (MixLimiter, SizesItsLookAheadByTheRate)
{
    for (const auto& [rate, ahead] : { std::pair{ 44100.0, 66 }, { 48000.0, 72 }, { 8000.0, 12 }, { 100.0, 1 } })
    {
        MixLimiter limiter;
        EXPECT_EQ (limiter.delayLength(), 0);
        limiter.prepare (rate);
        EXPECT_EQ (limiter.lookahead(), ahead) << rate;
        EXPECT_EQ (limiter.delayLength(), ahead + 1) << rate;
    }
    MixLimiter limiter;
    limiter.prepare (44100);
    EXPECT_NEAR (limiter.attackFactor(), 0.07296, 1e-5);
    EXPECT_NEAR (limiter.releaseFactor(), 0.000189, 1e-6);

    // Unprepared, audio passes untouched; a mono buffer is limited on its one channel.
    MixLimiter raw;
    juce::AudioBuffer<float> mono (1, 400);
    for (int i = 0; i < 400; ++i)
        mono.setSample (0, i, 3.0f);
    raw.process (mono, 400);
    EXPECT_EQ (mono.getSample (0, 399), 3.0f);
    limiter.process (mono, 400);
    EXPECT_EQ (mono.getSample (0, 10), 0.0f) << "delayed";
    EXPECT_LE (mono.getMagnitude (0, 0, 400), MixLimiter::ceilingLevel);
    EXPECT_LT (limiter.takeMinGain(), 0.35f);
    EXPECT_EQ (limiter.takeMinGain(), 1.0f);
}

TEST_F (MixPlayerTest, ALoudMixNeverPassesTheCeilingAndPlaysToItsEnd)
{
    // +6 dBFS: a float file at twice full scale.
    const auto loud = enginetest::writeSineTrack (temp.file ("loud.wav"), 2.0, 44100, 2.0f);
    const auto mix = oneTrack (loud, 2.0);
    const auto expected = offline (mix, 44100);

    MixPlayer player (host.engine);
    EXPECT_EQ (player.deviceSampleRate(), 44100.0) << "prepared as it was added to the running engine";
    ASSERT_TRUE (player.start (mix.renderer (44100), 44100, 0));
    const auto got = pull (player, 1 << 22, 44100);

    // The mix, its 3-second tail and the limiter's delay, then the end.
    EXPECT_EQ (got.audio[0].size(), expected[0].size() + 67);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_TRUE (player.hasEnded());
    float peak = 0;
    for (const auto& c : got.audio)
        for (const auto x : c)
            peak = std::max (peak, std::abs (x));
    EXPECT_LE (peak, 0.8912509f);
    EXPECT_GT (peak, 0.85f);
    EXPECT_TRUE (got.silentPastWhatWasPlayed);

    const auto lowest = player.takeLowestGain();
    EXPECT_LT (lowest, 0.5f);
    EXPECT_GT (lowest, 0.4f);
    EXPECT_EQ (player.takeLowestGain(), 1.0f);
}

TEST_F (MixPlayerTest, AQuietMixPassesUnchangedAfterTheDelay)
{
    for (const auto& [rate, delay] : { std::pair{ 44100.0, 67 }, { 48000.0, 73 } })
    {
        SCOPED_TRACE (rate);
        const auto mix = oneTrack (tone ("quiet" + juce::String (rate) + ".wav", 3.0, rate), 3.0);
        const auto expected = offline (mix, rate);
        MixPlayer player (host.engine);
        ASSERT_TRUE (player.start (mix.renderer (rate), rate, 0));
        const auto got = pull (player, 1 << 22, rate);
        ASSERT_EQ (got.audio[0].size(), expected[0].size() + (size_t) delay);
        for (int c = 0; c < 2; ++c)
        {
            const auto& x = got.audio[(size_t) c];
            for (int i = 0; i < delay; ++i)
                ASSERT_EQ (x[(size_t) i], 0.0f);
            for (size_t i = 0; i < expected[(size_t) c].size(); ++i)
                ASSERT_EQ (x[i + (size_t) delay], expected[(size_t) c][i]) << "frame " << i << " of channel " << c;
        }
        EXPECT_EQ (player.takeLowestGain(), 1.0f);
        EXPECT_TRUE (player.hasEnded());
    }
}

// An export without normalising is what the player plays: the same limiter on
// the same render, sample for sample (up to the file's 24 bits), without the
// limiter's delay. A loud passage, then a quiet one the limiter lets go.
TEST_F (MixPlayerTest, AnExportIsWhatThePlayerPlays)
{
    constexpr double rate = 44100;
    std::vector<float> left ((size_t) (4 * rate)), right (left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto level = i < left.size() / 2 ? 2.0f : 0.2f;
        left[i] = level * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * (double) i / rate);
        right[i] = level * (float) std::sin (juce::MathConstants<double>::twoPi * 661.5 * (double) i / rate);
    }
    const auto mix = oneTrack (enginetest::writeTrack (temp.file ("loud then quiet.wav"), left, right, rate), 4.0);

    MixPlayer player (host.engine);
    ASSERT_TRUE (player.start (mix.renderer (rate), rate, 0));
    const auto played = pull (player, 1 << 22, rate);
    ASSERT_TRUE (player.hasEnded());

    const auto out = temp.file ("export.wav");
    juce::String error;
    const auto result = MixExporter::run (mix.timeline, mix.files, out, {}, {}, {}, error);
    ASSERT_TRUE (result.has_value()) << error;
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (out), true));
    ASSERT_NE (reader, nullptr);
    const auto frames = (int) reader->lengthInSamples;
    EXPECT_EQ (frames, (int) std::llround ((4.0 + MixExporter::tailSeconds) * rate));
    juce::AudioBuffer<float> file (2, frames);
    ASSERT_TRUE (reader->read (&file, 0, frames, 0, true, true));

    constexpr size_t delay = 67;
    ASSERT_GE (played.audio[0].size(), (size_t) frames + delay);
    float largest = 0, worst = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
        {
            const auto x = file.getSample (c, i);
            largest = std::max (largest, std::abs (x));
            worst = std::max (worst, std::abs (x - played.audio[(size_t) c][(size_t) i + delay]));
        }
    const auto ceiling = (float) std::pow (10.0, (MixExporter::ceilingDb - MixExporter::truePeakMargin) / 20);
    EXPECT_LT (worst, 2.0f / 8388608.0f) << "the file and the player differ";
    EXPECT_GT (largest, ceiling - 0.01f) << "the loud passage was limited, not turned down";
    EXPECT_LE (largest, ceiling + 1.0f / 8388608.0f);
}

TEST_F (MixPlayerTest, StopsWhereItIsAndResumesThere)
{
    const auto mix = oneTrack (tone ("long.wav", 50.0), 50.0);
    MixPlayer player (host.engine);
    ASSERT_TRUE (player.start (mix.renderer (44100), 44100, 30));
    EXPECT_EQ (player.position(), 30.0) << "nothing played yet";
    EXPECT_TRUE (player.isPlaying());

    const auto first = pull (player, std::llround (12.5 * 44100), 44100);
    EXPECT_EQ (first.audio[0].size(), (size_t) std::llround (12.5 * 44100));
    EXPECT_NEAR (player.position(), 42.5, 1e-9);
    player.stop();
    EXPECT_FALSE (player.isPlaying());
    EXPECT_FALSE (player.hasEnded());
    EXPECT_NEAR (player.startSeconds(), 42.5, 1e-9);
    EXPECT_NEAR (player.position(), 42.5, 1e-9);

    // Stopped, the callback gives silence and the position stays.
    const auto idle = pull (player, 2048, 44100);
    EXPECT_TRUE (idle.audio[0].empty());
    EXPECT_NEAR (player.position(), 42.5, 1e-9);

    ASSERT_TRUE (player.start (mix.renderer (44100), 44100, player.startSeconds()));
    const auto resumed = pull (player, 44100, 44100);
    const auto expected = offline (mix, 44100, 42.5);
    ASSERT_EQ (resumed.audio[0].size(), 44100u);
    for (size_t i = 0; i + 67 < resumed.audio[0].size(); ++i)
        ASSERT_EQ (resumed.audio[0][i + 67], expected[0][i]) << "frame " << i;
    EXPECT_NEAR (player.position(), 43.5, 1e-9);
}

TEST_F (MixPlayerTest, AnUnderrunPlaysSilenceWithoutMovingOn)
{
    const auto mix = oneTrack (tone ("long.wav", 40.0), 40.0);
    MixPlayer player (host.engine);
    ASSERT_TRUE (player.start (mix.renderer (44100), 44100, 0));
    // Blocks far bigger than the render thread refills at once, taken without pause.
    const auto got = pull (player, 20 * 44100, 44100, 2, 8192);
    EXPECT_GT (got.underruns, 0) << "the callback never outran the render thread";
    EXPECT_TRUE (got.silentPastWhatWasPlayed);
    EXPECT_EQ (got.audio[0].size(), (size_t) (20 * 44100));
    EXPECT_NEAR (player.position(), 20.0, 1e-9);
}

TEST_F (MixPlayerTest, MonoAndFourChannelOutputs)
{
    const auto stereo = enginetest::writeSineTrack (temp.file ("stereo.wav"), 2.0);
    const auto mix = oneTrack (stereo, 2.0);
    const auto expected = offline (mix, 44100);
    for (const auto channels : { 1, 4 })
    {
        SCOPED_TRACE (channels);
        MixPlayer player (host.engine);
        ASSERT_TRUE (player.start (mix.renderer (44100), 44100, 0));
        const auto got = pull (player, 1 << 22, 44100, channels);
        ASSERT_EQ (got.audio[0].size(), expected[0].size() + 67);
        for (int c = 0; c < channels; ++c)
            for (size_t i = 0; i < expected[0].size(); ++i)
                ASSERT_EQ (got.audio[(size_t) c][i + 67], c < 2 ? expected[(size_t) c][i] : 0.0f) << "channel " << c << " frame " << i;
    }
}

// A render thread stuck in a read is never killed, and nothing it uses is
// replaced under it: the start is refused until it has ended.
// A track file that is a named pipe nobody writes to would block its reader
// for ever; it is refused as no plain file, so it never holds the render
// thread and the next start goes ahead at once.
TEST_F (MixPlayerTest, ANamedPipeTrackNeverHoldsTheRenderThread)
{
    const auto pipe = temp.file ("stuck.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto stuck = oneTrack (pipe, 10.0);
    const auto fine = oneTrack (tone ("fine.wav", 2.0), 2.0);

    MixPlayer player (host.engine);
    ASSERT_TRUE (player.start (stuck.renderer (44100), 44100, 0));
    juce::Thread::sleep (200);
    const auto before = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (player.start (fine.renderer (44100), 44100, 0));
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 2000u);
    const auto got = pull (player, 1 << 22, 44100);
    EXPECT_TRUE (player.hasEnded());
    EXPECT_GT (got.audio[0].size(), (size_t) (2 * 44100));
}

TEST (MixPlayerDevice, TheRealEnginePlaysTheMixToABlockTap)
{
    if (!testsupport::haveProgram ("sox"))
        GTEST_SKIP() << "sox is not installed";
    testsupport::TempFolder temp;
    const testsupport::ScopedDataFolder data;
    const testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    juce::XmlElement saved ("DEVICESETUP");
    saved.setAttribute ("deviceType", "JACK");
    saved.setAttribute ("audioOutputDeviceName", "system");
    saved.setAttribute ("audioDeviceRate", 44100);
    saved.setAttribute ("audioDeviceBufferSize", 512);
    saved.setAttribute ("audioDeviceOutChans", "11");
    ASSERT_TRUE (saved.writeTo (data.folder().getChildFile ("audio-device.xml")));

    DeckEngine engine;
    ASSERT_TRUE (engine.running.load());
    const auto file = temp.file ("tone.wav");
    ASSERT_TRUE (makeTone (file, 44100, 441, 4.0, -6));
    const auto mix = oneTrack (file, 4.0);

    std::atomic<float> peak{ 0 };
    engine.setTap (0, [&] (const juce::AudioBuffer<float>& bus, juce::int64)
                   { peak = std::max (peak.load(), bus.getMagnitude (0, bus.getNumSamples())); });
    {
        MixPlayer player (engine);
        EXPECT_EQ (player.deviceSampleRate(), engine.sampleRate.load());
        ASSERT_TRUE (player.start (mix.renderer (engine.sampleRate.load()), engine.sampleRate.load(), 0));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return peak.load() > 0.3f && player.position() > 0.5; }, 15000))
            << "peak " << peak.load() << ", position " << player.position();
        EXPECT_LE (peak.load(), 0.8912509f);
        player.stop();
    }
    engine.setTap (0, {});
}
