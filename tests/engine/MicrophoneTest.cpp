// The microphones: their filters against the formulas, the gate, compressor
// and limiter on level steps, the routing into speakers, recording and
// headphones, and talkover ducking the decks while a voice speaks.

#include "engine/EngineHarness.h"
#include "engine/FilterResponse.h"

using namespace enginetest;

namespace
{
constexpr double sr = 44100;
constexpr float fader = 0.85f;
constexpr float talkoverThreshold = 0.012589254f; // -38 dBFS
constexpr float makeup = 1.7782794f;              // the compressor's +5 dB
constexpr float ceiling = 0.8912509f;             // the limiter's -1 dBFS

void applySettings (DeckEngine::MicChannel& mic, const DeckEngine::MicSettings& settings)
{
    const juce::SpinLock::ScopedLockType lock (mic.settingsLock);
    mic.settings = settings;
    ++mic.settingsVersion;
}

// Nothing but the limiter, which a quiet signal never reaches.
DeckEngine::MicSettings plainSettings()
{
    DeckEngine::MicSettings s;
    s.highPass = 0;
    s.gate = 0;
    s.compressor = 0;
    return s;
}

// Device input 0 fed chunk by chunk; what reaches the microphone bus.
std::vector<float> feed (OfflineEngine& host, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    for (size_t offset = 0; offset < input.size(); offset += 512)
    {
        const int n = (int) std::min<size_t> (512, input.size() - offset);
        std::copy (input.begin() + (long) offset, input.begin() + (long) offset + n, host.in[0].begin());
        host.run (n);
        std::copy (host.engine.micBus.getReadPointer (0), host.engine.micBus.getReadPointer (0) + n, out.begin() + (long) offset);
    }
    return out;
}

// A microphone on device input 0 at unity level, past its first chunk's fade in.
DeckEngine::MicChannel& liveMic (OfflineEngine& host, const DeckEngine::MicSettings& settings, int index = 0)
{
    auto& mic = host.engine.mics[(size_t) index];
    mic.leftInput = 0;
    mic.on = true;
    applySettings (mic, settings);
    feed (host, std::vector<float> (512));
    return mic;
}

// Level steps: each {level, seconds} in turn.
std::vector<float> steps (std::initializer_list<std::pair<float, double>> parts)
{
    std::vector<float> v;
    for (const auto& [level, seconds] : parts)
        v.insert (v.end(), (size_t) (seconds * sr), level);
    return v;
}

double timeConstant (double seconds)
{
    return std::exp (-1.0 / (sr * seconds));
}

std::vector<Section> micSections (const DeckEngine::MicSettings& s)
{
    std::vector<Section> chain;
    if (s.highPass != 0)
        chain.push_back ({ Shape::highPass, 80, 2 / 1.414 });
    chain.push_back ({ Shape::lowShelf, 150, shelfInvQ, 12.0 * s.eqLow });
    chain.push_back ({ Shape::peak, 1200, 2 / 1.8, 12.0 * s.eqMid });
    chain.push_back ({ Shape::highShelf, 6000, shelfInvQ, 12.0 * s.eqHigh });
    return chain;
}

// The deck playing a steady level, so the output shows the ducking alone.
float playSteadyMusic (OfflineEngine& host, const juce::File& file)
{
    host.loadAndWait (0, writeLevelTrack (file, 12.0, 0.25f));
    host.deck (0).keyLock = false;
    host.deck (0).play();
    host.runFor (2048);
    return host.out[0][511];
}
} // namespace

class Microphones : public EngineTest
{
};

TEST_F (Microphones, HighPassAndEqMatchTheirFormulasOnImpulsesAndSines)
{
    struct Case
    {
        const char* name;
        bool highPass;
        float low, mid, high;
    };
    const Case cases[] = {
        { "high-pass alone", true, 0, 0, 0 },
        { "high-pass and all three bands", true, -1, 0.5f, 1 },
        { "bands beyond the knob's range are clamped", false, 2, -3, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = plainSettings();
        s.highPass = c.highPass;
        s.eqLow = c.low;
        s.eqMid = c.mid;
        s.eqHigh = c.high;
        auto clamped = s;
        clamped.eqLow = juce::jlimit (-1.0f, 1.0f, c.low);
        clamped.eqMid = juce::jlimit (-1.0f, 1.0f, c.mid);
        const auto chain = micSections (clamped);

        OfflineEngine host (sr, 2, 2);
        liveMic (host, s);
        // A small impulse, so no boost reaches the limiter.
        std::vector<float> input (8192);
        input[0] = 0.05f;
        auto h = feed (host, input);
        for (auto& v : h)
            v /= 0.05f;
        for (double f : { 20.0, 50.0, 80.0, 150.0, 400.0, 1200.0, 3000.0, 6000.0, 12000.0 })
            EXPECT_NEAR (measuredDb (h, f, sr), chainDb (chain, f, sr), 0.02) << f << " Hz";

        // Two quiet sines at once, 1000 and 40 samples a period.
        std::vector<float> sines ((size_t) sr);
        for (size_t i = 0; i < sines.size(); ++i)
            sines[i] = (float) (0.02 * std::sin (2 * pi * 44.1 * (double) i / sr) + 0.02 * std::sin (2 * pi * 1102.5 * (double) i / sr));
        const auto out = feed (host, sines);
        const float* tail = out.data() + out.size() - 4000;
        for (double f : { 44.1, 1102.5 })
            EXPECT_NEAR (20 * std::log10 (amplitudeAt (tail, 4000, f, sr) / 0.02), chainDb (chain, f, sr), 0.02) << f << " Hz";
    }
}

TEST_F (Microphones, GateClosesAfterItsHoldOnceTheLevelFallsBelowItsThresholdAndOpensAtOnce)
{
    OfflineEngine host (sr, 2, 2);
    auto s = plainSettings();
    s.gate = 1; // threshold -50 dBFS
    liveMic (host, s);
    const auto input = steps ({ { 0.1f, 0.5 }, { 0.001f, 1.0 }, { 0.1f, 0.3 } });
    const auto out = feed (host, input);
    const auto gain = [&] (double i) { return out[(size_t) i] / input[(size_t) i]; };

    // The envelope falls from 0.1 towards 0.001 with 80 ms; the gate holds
    // 150 ms more once it is under the threshold, then closes with 60 ms.
    const double down = 0.5 * sr, threshold = std::pow (10.0, -50.0 / 20);
    const double belowAfter = std::ceil (std::log ((threshold - 0.001) / 0.099) / std::log (timeConstant (0.08)) - 1);
    const double closes = down + belowAfter + (int) (sr * 0.15) - 1;
    EXPECT_NEAR (gain (down + 0.1 * sr), 1.0, 1e-4);
    EXPECT_NEAR (gain (closes - 5), 1.0, 1e-3);
    EXPECT_NEAR (gain (closes + 0.06 * sr), std::exp (-1.0), 0.01);
    EXPECT_LT (gain (closes + 0.3 * sr), 0.01);

    // Back above the threshold it opens with 2 ms.
    const double up = 1.5 * sr;
    EXPECT_NEAR (gain (up + 0.002 * sr), 1 - std::exp (-1.0), 0.03);
    EXPECT_GT (gain (up + 0.02 * sr), 0.99);
}

TEST_F (Microphones, CompressorSqueezesThreeToOneAboveMinus20DbWithItsAttackAndRelease)
{
    OfflineEngine host (sr, 2, 2);
    auto s = plainSettings();
    s.compressor = 1;
    liveMic (host, s);
    const auto input = steps ({ { 0.01f, 0.3 }, { 0.4f, 0.5 }, { 0.01f, 1.0 } });
    const auto out = feed (host, input);
    const auto gain = [&] (double i) { return out[(size_t) i] / input[(size_t) i]; };
    // 3:1 above -20 dBFS, +5 dB after: a gain of (10 e)^(-2/3) for an envelope e over 0.1.
    const auto expected = [] (double envelope) { return (envelope > 0.1 ? std::pow (10 * envelope, -2.0 / 3.0) : 1.0) * makeup; };

    const double up = 0.3 * sr, down = 0.8 * sr;
    EXPECT_NEAR (gain (up - 1), makeup, 1e-4);
    const double attack = std::floor (0.005 * sr);
    EXPECT_NEAR (gain (up + attack), expected (0.4 - 0.39 * std::pow (timeConstant (0.005), attack + 1)), 0.005);
    EXPECT_NEAR (gain (up + 0.2 * sr), expected (0.4), 1e-3);
    const double release = std::floor (0.12 * sr);
    EXPECT_NEAR (gain (down + release), expected (0.01 + 0.39 * std::pow (timeConstant (0.12), release + 1)), 0.005);
    EXPECT_NEAR (gain (down + 0.5 * sr), makeup, 1e-4);
}

TEST_F (Microphones, LimiterHoldsMinus1DbfsFromTheFirstSampleAndRecoversWith60Ms)
{
    OfflineEngine host (sr, 2, 2);
    liveMic (host, plainSettings());
    const auto input = steps ({ { 0.1f, 0.1 }, { 2.0f, 0.1 }, { 0.1f, 0.5 } });
    const auto out = feed (host, input);

    const auto up = (size_t) (0.1 * sr), down = (size_t) (0.2 * sr);
    EXPECT_LE (out[up], ceiling + 1e-6f);
    const auto loud = std::minmax_element (out.begin() + (long) up, out.begin() + (long) down);
    EXPECT_LE (*loud.second, ceiling * 1.001f);
    EXPECT_GE (*loud.first, ceiling * 0.999f);

    const double release = 0.06 * sr;
    EXPECT_NEAR (out[down + (size_t) release] / 0.1f, 1 - (1 - ceiling / 2) * std::exp (-1.0), 0.005);
    const float settled = out[down + (size_t) (0.45 * sr)];
    EXPECT_LE (settled, 0.1f);
    EXPECT_GT (settled, 0.0999f);
}

TEST_F (Microphones, NewSettingsWaitForAFreeLockAndTheGainIsClampedTo24Db)
{
    OfflineEngine host (sr, 2, 2);
    auto& mic = liveMic (host, plainSettings());
    const std::vector<float> level (512, 0.01f);
    EXPECT_FLOAT_EQ (feed (host, level).back(), 0.01f);

    auto louder = plainSettings();
    louder.gainDb = 30;
    {
        // The audio thread never waits: while the lock is busy it keeps the old settings.
        const juce::SpinLock::ScopedLockType lock (mic.settingsLock);
        mic.settings = louder;
        ++mic.settingsVersion;
        EXPECT_FLOAT_EQ (feed (host, level).back(), 0.01f);
    }
    EXPECT_NEAR (feed (host, level).back(), 0.01f * std::pow (10.0f, 24.0f / 20), 1e-5);
}

TEST_F (Microphones, RouteToSpeakersRecordingAndHeadphonesAsSwitchedAndAreNeverDucked)
{
    struct Case
    {
        bool speakers, show, phones;
    };
    for (const auto& c : { Case{ false, true, false }, Case{ true, false, false }, Case{ false, false, true }, Case{ true, true, true } })
    {
        SCOPED_TRACE (testing::Message() << "speakers " << c.speakers << ", show " << c.show << ", phones " << c.phones);
        OfflineEngine host (sr, 4, 2);
        host.engine.cueChannel = 2;
        float recorded = -1;
        host.engine.setTap (1, [&] (const juce::AudioBuffer<float>& bus, juce::int64)
                            { recorded = bus.getSample (0, bus.getNumSamples() - 1); });
        auto& mic = host.engine.mics[0];
        mic.toSpeakers = c.speakers;
        mic.toShow = c.show;
        mic.toPhones = c.phones;
        liveMic (host, plainSettings());
        feed (host, std::vector<float> (4096, 0.1f));

        EXPECT_FLOAT_EQ (host.engine.micBus.getSample (0, 511), 0.1f);
        EXPECT_FLOAT_EQ (host.out[0][511], c.speakers ? 0.1f : 0.0f);
        EXPECT_FLOAT_EQ (host.out[1][511], c.speakers ? 0.1f : 0.0f);
        EXPECT_FLOAT_EQ (recorded, c.show ? 0.1f : 0.0f);
        EXPECT_FLOAT_EQ (host.out[2][511], c.phones ? 0.1f * 0.8f : 0.0f); // at the headphone volume
        EXPECT_LT (host.engine.talkoverGain.load(), 0.3f);                 // the voice ducks the decks, not itself
        host.engine.setTap (1, {});
    }
}

class Talkover : public EngineTest
{
};

TEST_F (Talkover, ASpokenVoiceDucksTheMusicWithinTensOfMsHolds300MsThenRecoversOver600Ms)
{
    using testsupport::haveProgram;
    using testsupport::runProgram;
    if (!haveProgram ("espeak-ng") || !haveProgram ("sox"))
        GTEST_SKIP() << "needs espeak-ng and sox (tools/setup installs both)";
    const auto speech = temp.file ("speech.wav"), voice = temp.file ("voice.wav");
    ASSERT_TRUE (runProgram ({ "espeak-ng", "-w", speech.getFullPathName(), "Good evening everybody and welcome to the late show" }));
    // At the device rate, half a second of silence before the voice and five after.
    ASSERT_TRUE (runProgram ({ "sox", speech.getFullPathName(), "-r", "44100", voice.getFullPathName(), "pad", "0.5", "5" }));
    const testsupport::ScopedEnv demo ("TUNELARK_DEMO_MIC", voice.getFullPathName());

    OfflineEngine host (sr);
    ASSERT_GT (host.engine.demoMicBuffer.getNumSamples(), (int) (6 * sr));
    const float music = playSteadyMusic (host, temp.file ("music.wav"));
    ASSERT_NEAR (music, 0.25f * fader, 1e-4);
    const float depth = std::pow (10.0f, -12.0f / 20);
    host.engine.mics[0].on = true;

    const int chunks = (int) (7 * sr / 512);
    std::vector<float> gain ((size_t) chunks), firstOut ((size_t) chunks);
    std::vector<bool> loud ((size_t) chunks);
    float largestStep = 0, previous = music;
    for (int c = 0; c < chunks; ++c)
    {
        host.run (512);
        gain[(size_t) c] = host.engine.talkoverGain;
        loud[(size_t) c] = host.engine.mics[0].blockPeak > talkoverThreshold;
        firstOut[(size_t) c] = host.out[0][(size_t) latency]; // the chunk's first sample, through the limiter's delay
        for (int i = 0; i < 512; ++i)
        {
            largestStep = std::max (largestStep, std::abs (host.out[0][(size_t) i] - previous));
            previous = host.out[0][(size_t) i];
        }
    }
    const auto firstLoud = (int) (std::find (loud.begin(), loud.end(), true) - loud.begin());
    const auto lastLoud = (int) (loud.rend() - std::find (loud.rbegin(), loud.rend(), true)) - 1;
    ASSERT_LT (firstLoud, chunks);
    EXPECT_GT (firstLoud * 512 / sr, 0.45); // the silence before the voice
    EXPECT_GT ((lastLoud - firstLoud) * 512 / sr, 1.0);
    ASSERT_LT (lastLoud + 26 + 260, chunks);

    // The speakers carry the ducked music and nothing of the voice, without a click.
    for (int c = 1; c < chunks; ++c)
        ASSERT_NEAR (firstOut[(size_t) c], music * gain[(size_t) c - 1], 1e-5) << c;
    EXPECT_LT (largestStep, 0.002f);

    // Down: within a dB of the depth a few tens of ms after the voice starts.
    for (int c = 0; c < firstLoud; ++c)
        ASSERT_EQ (gain[(size_t) c], 1.0f) << c;
    const auto down = std::find_if (gain.begin() + firstLoud, gain.end(), [&] (float g) { return g <= depth * 1.122f; }) - gain.begin();
    EXPECT_LE ((double) (down - firstLoud + 1) * 512 / sr, 0.075);
    EXPECT_GE (down - firstLoud, 2); // a glide, not a step

    // Hold: still at the depth 0.3 s after the last loud chunk; then up with 0.6 s.
    EXPECT_NEAR (gain[(size_t) lastLoud + 25], depth, 1e-6);
    EXPECT_GT (gain[(size_t) lastLoud + 26], depth + 0.01f);
    const int released = lastLoud + 26;
    const auto k = std::exp (-512 / (sr * 0.6));
    for (int j : { 1, 26, 52, 104 })
        EXPECT_NEAR (gain[(size_t) (released + j - 1)], 1 - (1 - depth) * std::pow (k, j), 2e-3) << j << " chunks into the release";
    EXPECT_GT (gain[(size_t) released + 258], 0.99f);
}

TEST_F (Talkover, AMicrophoneThatFallsSilentWhileOnLetsTheMusicComeBack)
{
    // Its fader pulled to 0, or its input channel closed: the microphone is
    // skipped from the next chunk on and must not keep ducking with the peak
    // it had before.
    for (int closeInput = 0; closeInput < 2; ++closeInput)
    {
        SCOPED_TRACE (closeInput ? "input closed" : "fader at 0");
        OfflineEngine host (sr, 2, 2);
        const float music = playSteadyMusic (host, temp.file ("music.wav"));
        auto& mic = liveMic (host, {}, 1);
        std::vector<float> voice ((size_t) (0.5 * sr));
        for (size_t i = 0; i < voice.size(); ++i)
            voice[i] = 0.1f * (float) std::sin (2 * pi * 440 * (double) i / sr);
        feed (host, voice);
        ASSERT_LT (host.engine.talkoverGain.load(), 0.3f);

        if (closeInput)
            mic.leftInput = 5;
        else
            mic.level = 0;
        const auto fading = feed (host, std::vector<float> (voice.begin(), voice.begin() + 512));
        EXPECT_LT (std::abs (fading.back()), 0.001f);
        const auto after = feed (host, std::vector<float> (voice.begin() + 512, voice.begin() + 1024));
        EXPECT_TRUE (std::all_of (after.begin(), after.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_EQ (mic.blockPeak, 0.0f);
        EXPECT_TRUE (mic.on.load());
        EXPECT_EQ (mic.hasSignal.load(), !closeInput);

        std::vector<float> more ((size_t) (3.5 * sr));
        for (size_t i = 0; i < more.size(); ++i)
            more[i] = voice[i % voice.size()];
        feed (host, more);
        EXPECT_GT (host.engine.talkoverGain.load(), 0.99f);
        EXPECT_GT (host.out[0][511], music * 0.99f);
    }
}
