// The sound pads' player: the built-in recipes' lengths and finish, the hold
// protocol as the audio side sees it, and files loaded onto pads.

#include "performance/SoundPads.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using zimo::SoundPads;

namespace
{
// One block of `frames` rendered into a silent buffer of `channels`.
juce::AudioBuffer<float> render (SoundPads& pads, int frames, int channels = 2)
{
    juce::AudioBuffer<float> out (channels, std::max (frames, 1));
    out.clear();
    pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, frames));
    return out;
}

// A constant one-channel sound of `frames` at `value`.
juce::AudioBuffer<float> constant (int frames, float value)
{
    juce::AudioBuffer<float> b (1, frames);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), value, frames);
    return b;
}

void press (SoundPads& pads, int pad)
{
    pads.held[(size_t) pad] = true;
    pads.publishPress (pad);
}

void release (SoundPads& pads, int pad)
{
    pads.held[(size_t) pad] = false;
    pads.publishRelease (pad);
}
} // namespace

TEST (BuiltInPadSounds, LengthsPeaksFadesAndTheSweepsBound)
{
    struct Case
    {
        double rate;
        int kind;
        int frames;
    } const cases[]{
        { 44100, zimo::airHorn, 24255 }, { 44100, zimo::siren, 52920 }, { 44100, zimo::laser, 12348 },
        { 44100, zimo::riser, 88200 },   { 44100, zimo::noiseSweep, 70560 }, { 44100, zimo::boom, 61739 },
        { 96000, zimo::airHorn, 52800 }, { 96000, zimo::siren, 115200 }, { 96000, zimo::laser, 26880 },
        { 96000, zimo::riser, 192000 },  { 96000, zimo::noiseSweep, 153600 }, { 96000, zimo::boom, 134400 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, kind " + juce::String (c.kind));
        const auto x = zimo::synthesiseBuiltIn (c.kind, c.rate);
        ASSERT_EQ (x.getNumSamples(), c.frames);
        // Normalised to 0.7 before the edge fades, which take a little off the
        // laser and the boom, whose peaks lie within their first 4 ms.
        const float peak = x.getMagnitude (0, 0, c.frames);
        EXPECT_LE (peak, 0.7f + 1e-6f);
        EXPECT_GE (peak, c.kind == zimo::laser || c.kind == zimo::boom ? 0.68f : 0.69999f);
        EXPECT_EQ (x.getSample (0, 0), 0.0f);
        EXPECT_EQ (x.getSample (0, c.frames - 1), 0.0f);
        const int fade = (int) (0.004 * c.rate);
        EXPECT_EQ (fade, c.rate == 44100 ? 176 : 384);
        // Linear fades: within them a frame is at most i / c of the peak.
        for (int i = 0; i < fade; ++i)
        {
            const float bound = 0.7f * (float) i / (float) fade + 1e-6f;
            ASSERT_LE (std::abs (x.getSample (0, i)), bound) << i;
            ASSERT_LE (std::abs (x.getSample (0, c.frames - 1 - i)), bound) << i;
        }
    }

    // The air horn's last computed frame is 18521; the silence after it stays.
    const auto horn = zimo::synthesiseBuiltIn (zimo::airHorn, 44100);
    EXPECT_GT (horn.getMagnitude (0, 18000, 521), 0.0f);
    EXPECT_EQ (horn.getMagnitude (0, 18522, 24255 - 18522), 0.0f);

    EXPECT_EQ (zimo::synthesiseBuiltIn (7, 44100).getNumSamples(), 0);

    // The noise sweep's centre: 300 Hz up to 9000 Hz and back, capped at a sixth of the rate.
    for (auto [rate, at, hz] : { std::tuple{ 44100.0, 0.0, 300.0 }, std::tuple{ 44100.0, 0.25, 1643.17 },
                                 std::tuple{ 44100.0, 0.5, 7350.0 }, std::tuple{ 96000.0, 0.5, 9000.0 },
                                 std::tuple{ 96000.0, 0.75, 1643.17 } })
    {
        const int n = (int) (1.6 * rate);
        EXPECT_NEAR (zimo::noiseSweepCentre ((int) (at * n), n, rate), hz, 0.01) << rate << " at " << at;
    }
    double highest = 0;
    for (int i = 0, n = (int) (1.6 * 44100); i < n; ++i)
        highest = std::max (highest, zimo::noiseSweepCentre (i, n, 44100));
    EXPECT_EQ (highest, 7350.0);

    // Its filter runs right up to that cap and stays stable.
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto x = zimo::synthesiseBuiltIn (zimo::noiseSweep, rate);
        const auto range = juce::FloatVectorOperations::findMinAndMax (x.getReadPointer (0), x.getNumSamples());
        EXPECT_TRUE (std::isfinite (range.getStart()) && std::isfinite (range.getEnd())) << rate;
        EXPECT_GT (x.getRMSLevel (0, x.getNumSamples() / 2 - 1000, 2000), 0.02f) << rate;
    }
}

TEST (SoundPadsPlayer, HoldProtocolAsTheAudioSideSeesIt)
{
    SoundPads pads (44100);
    pads.level = 1.0f;
    pads.rampLevel = 1.0f;
    pads.setSample (constant (100, 0.5f), 0);

    // A press and release between two blocks: silence.
    press (pads, 0);
    release (pads, 0);
    EXPECT_EQ (render (pads, 64).getMagnitude (0, 0, 64), 0.0f);

    // Held longer than the sound: it loops without a gap.
    press (pads, 0);
    const auto held = render (pads, 250);
    for (int j = 0; j < 250; ++j)
        ASSERT_FLOAT_EQ (held.getSample (0, j), 0.5f) << j;
    EXPECT_FLOAT_EQ (pads.peak.load(), 0.5f);

    // The release falls linearly to silence over 18 ms (793.8 frames).
    release (pads, 0);
    const auto fading = render (pads, 1000);
    EXPECT_NEAR (fading.getSample (0, 0), 0.5f * (1.0f - 1.0f / 793.8f), 1e-5f);
    EXPECT_NEAR (fading.getSample (0, 396), 0.5f * (1.0f - 397.0f / 793.8f), 1e-4f);
    EXPECT_GT (fading.getSample (0, 792), 0.0f);
    EXPECT_EQ (fading.getMagnitude (0, 794, 206), 0.0f);
    EXPECT_FALSE (pads.voices[0].active);

    // Pressed again while fading: from frame 0 at full gain.
    pads.setSample ([] {
        juce::AudioBuffer<float> ramp (1, 2000);
        for (int i = 0; i < 2000; ++i)
            ramp.setSample (0, i, (float) i / 2000.0f);
        return ramp;
    }(), 1);
    press (pads, 1);
    render (pads, 500);
    release (pads, 1);
    render (pads, 100);
    press (pads, 1);
    const auto again = render (pads, 4);
    EXPECT_FLOAT_EQ (again.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (again.getSample (0, 3), 3.0f / 2000.0f);
    EXPECT_FLOAT_EQ (pads.voices[1].fade, 1.0f);

    // A block of no frames still sees a press.
    release (pads, 1);
    render (pads, 0);
    EXPECT_TRUE (pads.voices[1].releasing);
}

TEST (SoundPadsPlayer, ReplacedSoundStopsLevelRampsAndOneChannelGetsTheLeft)
{
    SoundPads pads (44100);
    int waits = 0;
    pads.waitForAudio = [&] { ++waits; };
    pads.setSample (constant (64, 0.5f), 2);
    press (pads, 2);
    render (pads, 32);

    // A new sound on a held pad releases it and stops it without a fade.
    pads.setSample (constant (64, 0.25f), 2);
    EXPECT_FALSE (pads.held[2]);
    EXPECT_EQ (pads.holdCodes[2].load() % 2, 0);
    EXPECT_EQ (render (pads, 32).getMagnitude (0, 0, 32), 0.0f);
    EXPECT_EQ (waits, 2);

    // The gain ramps from the last block's level to the new one.
    pads.level = 0.8f;
    pads.rampLevel = 0.8f;
    juce::AudioBuffer<float> stereo (2, 64);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (0), 1.0f, 64);
    juce::FloatVectorOperations::fill (stereo.getWritePointer (1), -0.5f, 64);
    pads.setSample (std::move (stereo), 3);
    press (pads, 3);
    pads.level = 0.4f;
    const auto ramp = render (pads, 40);
    EXPECT_FLOAT_EQ (ramp.getSample (0, 0), 0.8f);
    EXPECT_FLOAT_EQ (ramp.getSample (0, 20), 0.8f - 20 * 0.4f / 40);
    EXPECT_FLOAT_EQ (ramp.getSample (1, 20), -0.5f * (0.8f - 20 * 0.4f / 40));
    EXPECT_FLOAT_EQ (render (pads, 8).getSample (0, 0), 0.4f);

    // One output channel: the left only. A third channel is left alone.
    const auto mono = render (pads, 8, 1);
    EXPECT_FLOAT_EQ (mono.getSample (0, 0), 0.4f);
    const auto three = render (pads, 8, 3);
    EXPECT_EQ (three.getMagnitude (2, 0, 8), 0.0f);

    // No frames: the pad becomes empty.
    pads.setSample (juce::AudioBuffer<float>(), 3);
    EXPECT_EQ (pads.samples[3], nullptr);
    EXPECT_EQ (pads.liveSamples[3].load(), nullptr);
}

TEST (SoundPadsPlayer, RateChangeIsReportedOnlyBeyondHalfAHertz)
{
    SoundPads pads (44100);
    std::vector<double> told;
    pads.onRateChange = [&] (double r) { told.push_back (r); };
    for (double rate : { 44100.0, 44100.5, 44099.6, 0.0, 48000.0, 44101.0 })
        pads.prepareToPlay (512, rate);
    EXPECT_EQ (told, (std::vector<double>{ 48000.0, 44101.0 }));
}

TEST (SoundPadsFiles, LoadsConvertsAndRefuses)
{
    testsupport::TempFolder temp;
    const auto sox = [&] (const juce::String& name, const juce::StringArray& synth)
    {
        auto args = juce::StringArray{ "sox", "-n" };
        args.addArray (synth);
        args.insert (args.indexOf ("synth"), temp.file (name).getFullPathName());
        return testsupport::runProgram (args);
    };
    // sox -n OUT -r R -c C synth SECONDS sine F
    ASSERT_TRUE (sox ("mono.wav", { "-r", "44100", "-c", "1", "synth", "0.5", "sine", "440" }));
    ASSERT_TRUE (sox ("six.wav", { "-r", "44100", "-c", "6", "synth", "0.5", "sine", "100", "sine", "200", "sine", "300", "sine",
                                   "400", "sine", "500", "sine", "600" }));
    ASSERT_TRUE (sox ("exact30.wav", { "-r", "8000", "-c", "1", "synth", "30.0", "sine", "440" }));
    ASSERT_TRUE (sox ("over30.wav", { "-r", "8000", "-c", "1", "synth", "30.05", "sine", "440" }));
    ASSERT_TRUE (sox ("at48k.wav", { "-r", "48000", "-c", "2", "synth", "1.0", "sine", "330", "sine", "550" }));
    ASSERT_TRUE (testsupport::runProgram ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=1:sample_rate=44100", "-c:a", "aac",
                                            temp.file ("tone.m4a").getFullPathName() }));
    temp.file ("empty.wav").create();
    {
        // A WAV header with noise after it.
        juce::MemoryBlock junk;
        junk.append ("RIFF\x10\0\0\0WAVEfmt ", 16);
        juce::Random r (3);
        for (int i = 0; i < 400; ++i)
        {
            const auto b = (char) r.nextInt (256);
            junk.append (&b, 1);
        }
        temp.file ("damaged.wav").replaceWithData (junk.getData(), junk.getSize());
    }

    const auto unreadable = SoundPads::unreadableText();
    const auto tooLong = SoundPads::tooLongText();
    EXPECT_EQ (tooLong, "Pad sounds can be up to 30 seconds long.");
    struct Case
    {
        const char* name;
        juce::String error;
        int frames; // -1: not checked
    } const cases[]{
        { "mono.wav", {}, 22050 },   { "six.wav", {}, 22050 },     { "exact30.wav", {}, 1323000 },
        { "over30.wav", tooLong, 0 }, { "at48k.wav", {}, (int) std::llround (48000.0 * 44100 / 48000) },
        { "tone.m4a", {}, -1 },       { "empty.wav", unreadable, 0 }, { "damaged.wav", unreadable, 0 },
        { "missing.wav", unreadable, 0 }, { "", unreadable, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SoundPads pads (44100);
        pads.setSample (constant (10, 0.1f), 0);
        const auto file = juce::String (c.name).isEmpty() ? temp.folder() : temp.file (c.name);
        EXPECT_EQ (pads.loadFile (file, 0), c.error);
        ASSERT_NE (pads.samples[0], nullptr);
        const int frames = pads.samples[0]->audio.getNumSamples();
        if (c.error.isNotEmpty())
            EXPECT_EQ (frames, 10) << "the pad keeps its sound";
        else if (c.frames >= 0)
            EXPECT_EQ (frames, c.frames);
        else
            EXPECT_NEAR (frames, 44100, 2048);
    }

    // Mono onto both channels; six channels play their first two.
    SoundPads pads (44100);
    ASSERT_EQ (pads.loadFile (temp.file ("mono.wav"), 0), "");
    const auto& m = pads.samples[0]->audio;
    EXPECT_EQ (m.getNumChannels(), 2);
    for (int i = 0; i < 1000; i += 37)
        ASSERT_EQ (m.getSample (0, i), m.getSample (1, i));
    ASSERT_EQ (pads.loadFile (temp.file ("six.wav"), 1), "");
    const auto six = testsupport::readWhole (temp.file ("six.wav"));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; i += 37)
            ASSERT_FLOAT_EQ (pads.samples[1]->audio.getSample (ch, i), six.getSample (ch, i));

    // 48 kHz onto 44.1 kHz: no delay at the start, against sox's resampling.
    ASSERT_TRUE (testsupport::runProgram ({ "sox", temp.file ("at48k.wav").getFullPathName(), "-r", "44100",
                                            temp.file ("sox44.wav").getFullPathName() }));
    ASSERT_EQ (pads.loadFile (temp.file ("at48k.wav"), 2), "");
    const auto ref = testsupport::readWhole (temp.file ("sox44.wav"));
    const auto& ours = pads.samples[2]->audio;
    int bestLag = 0;
    double best = -1;
    for (int lag = -150; lag <= 150; ++lag)
    {
        double sum = 0;
        for (int i = 2000; i < 40000; ++i)
            sum += (double) ours.getSample (0, i) * ref.getSample (0, i + lag);
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ (bestLag, 0);
}
