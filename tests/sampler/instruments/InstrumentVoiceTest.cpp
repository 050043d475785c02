// The instrument voice rendered offline at 48 kHz: envelopes, end times, the
// melodic engines' wave choices, glide and the noise generator.

#include "sampler/instruments/InstrumentVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tunelark::sampler;

namespace
{
constexpr double rate = 48000.0;

// The shared way to a voice: full velocity at 48 kHz, with a fixed seed unless a test gives its
// own, so two voices made alike render the same samples.
InstrumentVoice voiceOf (InstrumentEngine engine, std::array<float, 8> values, double note = 48.0, std::uint32_t seed = 12345)
{
    return InstrumentVoice::start (engine, values, rate, note, 1.0f, seed);
}

InstrumentVoice defaultVoice (InstrumentEngine engine, double note = 48.0)
{
    return voiceOf (engine, engineDefaults (engine), note);
}

// Renders `frames` samples in 512-frame blocks, as the pad engine does.
std::vector<float> render (InstrumentVoice& v, int frames)
{
    std::vector<float> out ((size_t) frames, 0.0f);
    // The last block may be short: 1000 frames are rendered as 512 and 488. The buffer starts at
    // zero, so what lies past a voice's end reads as silence.
    for (int offset = 0; offset < frames; offset += 512)
        v.render (out.data() + offset, std::min (512, frames - offset));
    return out;
}

// The voice's clock turned into a whole number of samples; rounding removes the error that adds up
// in the clock. A retarget sets the clock back to 0, so the count then starts again from that
// note.
long long producedSamples (const InstrumentVoice& v) { return std::llround (v.time * rate); }

// Counts sign changes between neighbours, with 0 taken as positive. A plain wave gives two for a
// cycle, which cancels out when two counts are divided.
int zeroCrossings (const std::vector<float>& s, size_t from, size_t to)
{
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0.0f) != (s[i] < 0.0f))
            ++crossings;
    return crossings;
}
} // namespace

TEST (InstrumentVoice, MelodicNotesStartSilentUnlessTheAttackIsZero)
{
    for (InstrumentEngine e : { engineBass, enginePoly, engineFm, engineWave })
    {
        auto v = defaultVoice (e);
        // The attack envelope is 0 at time 0, so the first sample must be exactly 0 whatever the
        // oscillator gives.
        EXPECT_EQ (render (v, 1)[0], 0.0f) << engineNames[(size_t) e];
    }
    // The attack sits in a different place of the value array depending on the engine: 4 for Poly
    // and FM, 3 for Wave.
    struct Case { InstrumentEngine engine; size_t attackSlot; };
    for (const auto& c : { Case { enginePoly, 4 }, Case { engineFm, 4 }, Case { engineWave, 3 } })
    {
        auto values = engineDefaults (c.engine);
        values[c.attackSlot] = 0.0f;
        auto v = voiceOf (c.engine, values);
        // The envelope is 1 from the first sample, so it carries the raw signal.
        EXPECT_NE (render (v, 1)[0], 0.0f) << engineNames[(size_t) c.engine];
    }
}

TEST (InstrumentVoice, PercussionWithAllValuesZeroEndsOnTime)
{
    struct Case { InstrumentEngine engine; double end; };
    const Case cases[] = {
        { engineMallet, 0.48 }, { enginePerc, 0.14 }, { engineKick, 0.56 }, { engineSnare, 0.42 }, { engineClap, 0.368 },
        { engineHats, 0.14 }, { engineRim, 0.064 }, { engineTom, 0.56 }, { engineBell, 1.2 },
    };
    for (const auto& c : cases)
    {
        auto v = voiceOf (c.engine, {});
        // The 4000 extra samples carry the render past the expected end, so the loop below has a
        // tail to check for silence.
        const int frames = (int) (c.end * rate) + 4000;
        const auto out = render (v, frames);
        ASSERT_TRUE (v.finished) << engineNames[(size_t) c.engine];
        // The sample whose time first passes the end is still produced, then nothing.
        const auto crossing = (long long) std::floor (c.end * rate + 1e-6) + 1;
        // Hats end at 0.14 s, or 6720 samples, so the crossing is sample 6721. One more is
        // accepted, since a clock made of many small steps can land on either side of the end.
        EXPECT_GE (producedSamples (v), crossing) << engineNames[(size_t) c.engine];
        EXPECT_LE (producedSamples (v), crossing + 1) << engineNames[(size_t) c.engine];
        for (size_t i = (size_t) producedSamples (v); i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f) << engineNames[(size_t) c.engine] << " at " << i;
    }
    // Open stretches the hats' decay seven times.
    auto open = voiceOf (engineHats, { 0, 0, 1 });
    // With Open at 1 the end moves from 0.14 s to 7 x 0.14 = 0.98 s; the other values stay 0 as in
    // the table above.
    render (open, (int) (0.98 * rate + 2000));
    EXPECT_TRUE (open.finished);
    EXPECT_NEAR (open.time, 0.98, 2.0 / rate);
}

TEST (InstrumentVoice, BassReleasedDuringItsAttackFadesFromAThird)
{
    auto held = defaultVoice (engineBass);
    // Copied before either has rendered, so both start from the same state and differ only by the
    // release.
    auto released = held;
    const auto a = render (held, 5000);
    std::vector<float> b ((size_t) 5000, 0.0f);
    // 48 of the 144 samples of a 3 ms attack, so the envelope has reached 1/3 when the release
    // comes, and the fade must start from there rather than from 1.
    released.render (b.data(), 48); // 1 ms
    released.release();
    EXPECT_DOUBLE_EQ (released.releaseTime, 48.0 / rate);
    released.render (b.data() + 48, 5000 - 48);
    ASSERT_TRUE (released.finished);
    // 80 ms after the release, plus the sample that reaches zero.
    EXPECT_NEAR ((double) producedSamples (released), 48 + 0.08 * rate, 2.0);
    // The filter does not hear the envelope, so the ratio to the held note is the envelope itself.
    for (int i : { 100, 200, 1000, 2000, 3500 })
    {
        const double t = i / rate, attack = std::min (t / 0.003, 1.0);
        // The released envelope divided by the held one. At sample 1000 the attack is over and
        // 0.01983 s of the fade have passed: (1 - 0.248) / 3 = 0.2507. At sample 100 the held note
        // is itself still at 0.694, which gives 0.3288 / 0.694 = 0.4735.
        const double expected = (1.0 - (t - 48.0 / rate) / 0.08) / 3.0 / attack;
        // The held sample is the divisor below, so a zero crossing at one of these places has to
        // stop the test.
        ASSERT_NE (a[(size_t) i], 0.0f);
        EXPECT_NEAR (b[(size_t) i] / a[(size_t) i], expected, 1e-5) << i;
    }
}

TEST (InstrumentVoice, PolyWithReleaseZeroEndsAfterTwentyMilliseconds)
{
    auto values = engineDefaults (enginePoly);
    // Slot 5 is Poly's release. At 0 the fade still takes 20 ms, or 960 samples, so the voice ends
    // near sample 10560 instead of stopping dead.
    values[5] = 0.0f;
    auto v = voiceOf (enginePoly, values);
    render (v, 9600);
    v.release();
    render (v, 2000);
    ASSERT_TRUE (v.finished);
    EXPECT_NEAR ((double) producedSamples (v), 9600 + 0.02 * rate, 2.0);
    std::vector<float> after (512, 0.0f);
    // Rendering a voice that has already finished must add nothing to the buffer.
    v.render (after.data(), 512);
    for (float s : after)
        EXPECT_EQ (s, 0.0f);
}

TEST (InstrumentVoice, FmRatioStepsInHalves)
{
    struct Case { float ratio; double modulator; };
    // The four expected ratios fit 0.5 + 7.5 x value, rounded to the nearest half: 0.13 gives
    // 1.475 and so 1.5, and 0.2 gives exactly 2.
    for (const auto& c : { Case { 0.0f, 0.5 }, Case { 0.13f, 1.5 }, Case { 1.0f, 8.0 }, Case { 0.2f, 2.0 } })
    {
        auto values = engineDefaults (engineFm);
        values[0] = c.ratio;
        auto v = voiceOf (engineFm, values);
        render (v, 1000);
        const double cycles = 1000.0 * v.frequency * c.modulator / rate;
        // Phases are kept in cycles and wrap at 1, so the modulator's phase after 1000 samples
        // reveals its ratio. For 1.5 at note 48 that is 4.0879 cycles, which leaves 0.0879.
        EXPECT_NEAR (v.phase[1], cycles - std::floor (cycles), 1e-9) << c.ratio;
    }
}

TEST (InstrumentVoice, MalletOvertonesFollowTheMaterial)
{
    struct Case { float material; double overtones[3]; };
    // The overtones are multiples of the note, and note 57 is 220 Hz. phase[0] belongs to the note
    // itself, hence the j + 1 below. The first overtone, 3.93 x 220 Hz, runs 18.0125 cycles in
    // 1000 samples and leaves a phase of 0.0125.
    for (const auto& c : { Case { 0.0f, { 3.93, 9.54, 13.0 } }, Case { 1.0f, { 2.76, 5.4, 8.93 } } })
    {
        auto v = voiceOf (engineMallet, { c.material, 0.5f, 0.5f, 0.5f }, 57.0);
        render (v, 1000);
        for (size_t j = 0; j < 3; ++j)
        {
            const double cycles = 1000.0 * 220.0 * c.overtones[j] / rate;
            EXPECT_NEAR (v.phase[j + 1], cycles - std::floor (cycles), 1e-9) << c.material << " overtone " << j;
        }
    }
}

TEST (InstrumentVoice, PolyWaveThresholds)
{
    auto poly = [] (float wave) {
        auto values = engineDefaults (enginePoly);
        values[0] = wave;
        auto v = voiceOf (enginePoly, values);
        return render (v, 4800);
    };
    const auto saw = poly (0.0f), square = poly (0.5f), triangle = poly (1.0f);
    // Equal sample for sample, so the value picks one of three waves and doesn't blend them: 0.33
    // is still the saw, 0.34 already the square, and 0.67 already the triangle.
    EXPECT_EQ (poly (0.33f), saw);
    EXPECT_EQ (poly (0.34f), square);
    EXPECT_EQ (poly (0.67f), triangle);
    EXPECT_NE (saw, square);
    EXPECT_NE (square, triangle);
}

TEST (InstrumentVoice, WaveMorphsFromPulseToSine)
{
    auto wave = [] (float position, float posEnv) {
        // An attack of 0 in slot 3 puts the amplitude envelope at 1 from the start, so the wave
        // shapes can be compared from the first sample.
        return voiceOf (engineWave, { position, posEnv, 1.0f, 0.0f, 0.3f });
    };
    // Position 1 is the pulse and 0 the sine. The morph starts at position 0 with a full position
    // envelope on top, so it begins as the pulse and sinks to the sine as that envelope dies away.
    auto pulse = wave (1.0f, 0.0f), morph = wave (0.0f, 1.0f), sine = wave (0.0f, 0.0f);
    const auto p = render (pulse, 10), m = render (morph, 10);
    // The tolerance leaves room for the envelope, which already falls a little during these ten
    // samples.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_NEAR (m[i], p[i], 0.005) << i;

    const int late = (int) (6.0 * rate);
    // The morph has played ten samples above while the sine is fresh, so the sine gets ten more
    // and is read ten places later to line the two up.
    const auto ms = render (morph, late), ss = render (sine, late + 10);
    // 400 samples cover more than one cycle at note 48 (about 367 samples), so the whole shape is
    // compared.
    for (int i = late - 400; i < late; ++i)
        EXPECT_NEAR (ms[(size_t) i], ss[(size_t) i + 10], 1e-3) << i;
}

TEST (InstrumentVoice, BassGlideAndRetarget)
{
    struct Case { float glide; bool jumps; };
    // Slot 6 is the glide. A value as small as 0.004 still jumps straight to the new note; only
    // the case at 1 really slides.
    for (const auto& c : { Case { 0.0f, true }, Case { 0.004f, true }, Case { 1.0f, false } })
    {
        auto values = engineDefaults (engineBass);
        values[6] = c.glide;
        auto v = voiceOf (engineBass, values);
        render (v, 480);
        // glideFrequency is the pitch sounding now and frequency the one it is heading for, so
        // this is where the slide starts.
        const double from = v.glideFrequency;
        v.retarget (60.0, 0.5f);
        EXPECT_DOUBLE_EQ (v.frequency, 261.6255653005986);
        render (v, 1);
        if (c.jumps)
            EXPECT_EQ (v.glideFrequency, v.frequency) << c.glide;
        else
        {
            // One sample was rendered before the branch, so this completes exactly 0.25 s, or
            // 12000 samples.
            render (v, (int) (0.25 * rate) - 1);
            // A 0.25 s time constant: after 0.25 s a third of the way is left.
            EXPECT_NEAR ((v.frequency - v.glideFrequency) / (v.frequency - from), std::exp (-1.0), 1e-3);
        }
    }

    // A released voice takes the new note from the attack, keeping its filter envelope.
    auto v = defaultVoice (engineBass);
    render (v, 4800);
    v.release();
    render (v, 480);
    // Kept to show that these two carry on across the retarget, while the clock and the release
    // are reset.
    const auto filterEnvelope = v.level[0];
    const auto phase = v.phase[0];
    v.retarget (50.0, 0.9f);
    EXPECT_FALSE (v.released);
    EXPECT_EQ (v.releaseTime, -1.0);
    EXPECT_EQ (v.time, 0.0);
    EXPECT_EQ (v.level[0], filterEnvelope);
    EXPECT_EQ (v.phase[0], phase);
    EXPECT_EQ (v.velocity, 0.9f);
    // The clock is back at 0, so the attack starts again from silence.
    EXPECT_EQ (render (v, 1)[0], 0.0f);
    // A second is far longer than the bass's 80 ms release, so a release that was still pending
    // would have ended the voice by now.
    render (v, 48000);
    EXPECT_FALSE (v.finished);
}

TEST (InstrumentVoice, KickOctaveAboveAtNoteSixty)
{
    auto kick = [] (double note) {
        auto v = voiceOf (engineKick, { 0.4f, 0.6f, 1.0f, 0.3f, 0.3f }, note);
        return render (v, (int) rate);
    };
    const auto low = kick (48.0), high = kick (60.0);
    // Both counts cover the same 0.6 s, from 0.3 s on, so the kick's beginning has no part in the
    // ratio.
    const size_t from = (size_t) (0.3 * rate), to = (size_t) (0.9 * rate);
    // Twelve semitones up should double the crossings; the tolerance of 0.06 allows for crossings
    // gained or lost at the window's edges.
    const double ratio = (double) zeroCrossings (high, from, to) / zeroCrossings (low, from, to);
    EXPECT_NEAR (ratio, 2.0, 0.06);

    // A clap ignores the note.
    auto c48 = voiceOf (engineClap, engineDefaults (engineClap), 48.0), c72 = voiceOf (engineClap, engineDefaults (engineClap), 72.0);
    // Neither the note nor the call order may reach the clap: with the same seed the two must
    // match sample for sample.
    EXPECT_EQ (render (c48, 9600), render (c72, 9600));
}

TEST (InstrumentVoice, HeldMelodicNeverEndsReleasedEndsByThirtySeconds)
{
    for (InstrumentEngine e : { engineBass, enginePoly, engineFm, engineWave })
    {
        auto v = defaultVoice (e);
        // 31 s goes past the 30-second rule, which shows that it doesn't apply to a melodic note
        // still held.
        render (v, (int) (31.0 * rate));
        EXPECT_FALSE (v.finished) << engineNames[(size_t) e];
    }
    // A Release beyond the knob's range would fade for 30.02 s: the 30-second rule ends it first.
    auto values = engineDefaults (enginePoly);
    values[5] = 10.0f;
    auto v = voiceOf (enginePoly, values);
    render (v, 24000);
    v.release();
    std::vector<float> block (512);
    int blocks = 0;
    // The cap of 4000 blocks is about 42.7 s, so a voice that didn't end would fail the assertion
    // below rather than hang the test.
    while (! v.finished && blocks < 4000)
    {
        v.render (block.data(), 512);
        ++blocks;
    }
    ASSERT_TRUE (v.finished);
    EXPECT_GT (v.time - v.releaseTime, 30.0);
    // The end may come up to one block after the 30 s, since the rule is looked at once per render
    // call.
    EXPECT_LE (v.time - v.releaseTime, 30.0 + 512.0 / rate);
}

TEST (InstrumentVoice, CountZeroOnlyAppliesTheThirtySecondRule)
{
    float out[4] = { 0.25f, 0.25f, 0.25f, 0.25f };
    auto young = defaultVoice (engineKick);
    // The clock is set by hand to reach an age without rendering up to it. With a count of 0 the
    // call may judge the age but must leave both the clock and the buffer alone.
    young.time = 1.0;
    young.render (out, 0);
    EXPECT_FALSE (young.finished);
    EXPECT_EQ (young.time, 1.0);

    auto old = defaultVoice (engineKick);
    old.time = 30.5;
    old.render (out, 0);
    EXPECT_TRUE (old.finished);
    // The kick above is ended by its age, while a held bass isn't at 100 s: for melodic notes the
    // 30 seconds run from the release.
    auto heldBass = defaultVoice (engineBass);
    heldBass.time = 100.0;
    heldBass.render (out, 0);
    EXPECT_FALSE (heldBass.finished);
    for (float s : out)
        EXPECT_EQ (s, 0.25f);

    auto unknown = defaultVoice (engineBass);
    // An engine number that render has no case for must leave the buffer untouched.
    unknown.engine = 13;
    unknown.render (out, 4);
    for (float s : out)
        EXPECT_EQ (s, 0.25f);
}

TEST (InstrumentVoice, NoiseDependsOnlyOnTheSeed)
{
    auto a = voiceOf (engineSnare, engineDefaults (engineSnare), 48.0, 777);
    auto b = voiceOf (engineSnare, engineDefaults (engineSnare), 48.0, 777);
    auto c = voiceOf (engineSnare, engineDefaults (engineSnare), 48.0, 778);
    const auto sa = render (a, 4096);
    EXPECT_EQ (sa, render (b, 4096));
    EXPECT_NE (sa, render (c, 4096));

    // One draw per sample for the noisy engines, none for Bell.
    std::uint32_t s = 777;
    // The voice's 32-bit xorshift repeated by hand, once a sample. If the voice drew once too
    // often or too seldom, or shifted in another order, its final state would differ.
    for (int i = 0; i < 4096; ++i)
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
    }
    EXPECT_EQ (a.noiseState, s);
    auto bell = voiceOf (engineBell, engineDefaults (engineBell), 48.0, 777);
    render (bell, 4096);
    EXPECT_EQ (bell.noiseState, 777u);
}

TEST (InstrumentVoice, ZeroNoiseStateStillGivesNoise)
{
    // The pad engine's first voice gets seed 0; a stuck xorshift would play a constant -1.
    for (InstrumentEngine e : { enginePerc, engineHats, engineSnare })
    {
        auto values = engineDefaults (e);
        if (e == enginePerc)
            values[1] = 1.0f; // all noise
        // Xorshift turns 0 into 0 for ever, so a seed of 0 has to be replaced; the comparison
        // below requires it to sound exactly like seed 1.
        auto zero = voiceOf (e, values, 48.0, 0), one = voiceOf (e, values, 48.0, 1);
        const auto z = render (zero, 2048);
        EXPECT_NE (zero.noiseState, 0u);
        EXPECT_EQ (z, render (one, 2048)) << engineNames[(size_t) e];
        double mean = 0.0, square = 0.0;
        for (float x : z)
        {
            mean += x;
            square += (double) x * x;
        }
        mean /= (double) z.size();
        // The variance, as the mean of the squares less the square of the mean. A constant -1
        // would give 1 - 1 = 0 and fail.
        EXPECT_GT (square / (double) z.size() - mean * mean, 1e-4) << engineNames[(size_t) e];
    }
}
