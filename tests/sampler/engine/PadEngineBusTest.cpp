/*
 * Checks the effect slot and the equaliser of a pad engine's bus by feeding them known signals and
 * comparing the result with worked-out values, with filters made by sox, or with the untouched
 * input. Small builders make stereo impulses, constants and seeded noise, and the run helpers push
 * them through a slot in engine-sized chunks along with the beat position. Slots and equalisers
 * must be prepared before use and keep their state between calls, so a test either makes a fresh
 * one or relies on what the last run left behind. Some tests also count allocations and locks
 * while audio is processed.
 */
#include "sampler/engine/PadEngineBus.h"
#include "sampler/Audio.h"
#include "support/RealtimeGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

using namespace tunelark::sampler;
using Slot = PadEngine::BusEffectSlot;
using Equaliser = PadEngine::BusEqualiser;

namespace
{
// At this rate the numbers come out even: a beat at 120 BPM is 24000 samples and 2 ms are 96.
constexpr double rate = 48000;
constexpr int chunk = 64;    // the engine's largest chunk
constexpr int line = 120000; // 2.5 s at 48 kHz

// Starts out silent, so Stereo (30000) also serves as an input that lets leftover sound be heard
// alone. An index other than 0 gives the right channel.
struct Stereo
{
    std::vector<float> l, r;

    explicit Stereo (int n = 0) : l ((size_t) n, 0.0f), r ((size_t) n, 0.0f) {}
    int size() const { return (int) l.size(); }
    const std::vector<float>& operator[] (int ch) const { return ch == 0 ? l : r; }
};

Stereo impulse (int n)
{
    Stereo s (n);
    s.l[0] = s.r[0] = 1.0f;
    return s;
}

Stereo constant (int n, float value)
{
    Stereo s (n);
    std::fill (s.l.begin(), s.l.end(), value);
    std::fill (s.r.begin(), s.r.end(), value);
    return s;
}

// The seed is fixed, so calls with the same length and seed give the same samples and a failure
// can be repeated. The channels draw separately, which makes a swapped or copied channel show.
Stereo noise (int n, int seed = 7)
{
    juce::Random random (seed);
    Stereo s (n);
    for (int i = 0; i < n; ++i)
    {
        s.l[(size_t) i] = random.nextFloat() - 0.5f;
        s.r[(size_t) i] = random.nextFloat() - 0.5f;
    }
    return s;
}

// Leaves the effect's on flag at its default. Tests that want the slot switched off lower it
// themselves.
Effect effect (int kind, double amount, double tone, double mix)
{
    Effect e;
    e.kind = kind;
    e.amount = amount;
    e.tone = tone;
    e.mix = mix;
    return e;
}

// Runs a slot over the input chunk by chunk, with the beat position of each
// chunk's first sample as the engine gives it.
void runInPlace (Slot& slot, Stereo& audio, const Effect& e, double bpm = 120, double beat = 0)
{
    for (int from = 0; from < audio.size(); from += chunk)
    {
        // The last chunk may be shorter: 1000 samples are 15 chunks of 64 and one of 40. The beat
        // is worked out from the sample index each time and not added up, so rounding doesn't
        // build up over a long run.
        const int n = std::min (chunk, audio.size() - from);
        slot.process (audio.l.data() + from, audio.r.data() + from, n, e, bpm, beat + bpm / 60.0 / rate * from);
    }
}

// Takes the audio by value, so the caller's input stays as it was and can be compared with the
// result.
Stereo run (Slot& slot, Stereo audio, const Effect& e, double bpm = 120, double beat = 0)
{
    runInPlace (slot, audio, e, bpm, beat);
    return audio;
}

int loudest (const std::vector<float>& x, int from = 0)
{
    int best = from;
    for (int i = from; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

// The range leaves out its end, so peak (out, 1, 24000) covers the gap between an impulse and its
// echo without touching either.
double peak (const Stereo& s, int from, int to)
{
    double p = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            p = std::max (p, (double) std::abs (s[ch][(size_t) i]));
    return p;
}

bool sox (const juce::StringArray& args)
{
    juce::StringArray command{ "sox" };
    command.addArray (args);
    return testsupport::runProgram (command);
}

Stereo fromBuffer (const juce::AudioBuffer<float>& b)
{
    Stereo s (b.getNumSamples());
    std::copy (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples(), s.l.begin());
    std::copy (b.getReadPointer (1), b.getReadPointer (1) + b.getNumSamples(), s.r.begin());
    return s;
}

// Residual of ours against a reference, in dB of the reference's energy.
double errorDb (const Stereo& ours, const Stereo& reference, int from)
{
    double error = 0, energy = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < reference.size(); ++i)
        {
            const double e = reference[ch][(size_t) i];
            error += (ours[ch][(size_t) i] - e) * (ours[ch][(size_t) i] - e);
            energy += e * e;
        }
    // -40 dB means that the error has a ten-thousandth of the reference's energy. A perfect match
    // gives minus infinity, which still passes a less-than check. The reference must not be
    // silent, since its energy is the divisor.
    return 10 * std::log10 (error / energy);
}

// Compares exactly, without a tolerance, and stops at the first difference so that one fault
// doesn't flood the log. The second signal must be at least as long as the first.
void expectSame (const Stereo& a, const Stereo& b, const char* what)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.size(); ++i)
            if (a[ch][(size_t) i] != b[ch][(size_t) i])
            {
                ADD_FAILURE() << what << ": channel " << ch << " differs at " << i;
                return;
            }
}
} // namespace

TEST (BusEffectSlot, ImpulsesAndNoise)
{
    if (!testsupport::haveProgram ("sox"))
        GTEST_SKIP() << "needs sox";
    testsupport::TempFolder temp;
    const auto noiseFile = temp.file ("noise.wav");
    ASSERT_TRUE (sox ({ "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point", noiseFile.getFullPathName(), "synth", "1",
                        "whitenoise", "vol", "0.5" }));
    const auto soxNoise = fromBuffer (decodeAudio (noiseFile, 0, 1e9, 10).buffer);
    ASSERT_EQ (soxNoise.size(), 48000);
    // Filters the same noise file that the slot gets, so the two outputs can be compared sample by
    // sample. Floating-point files keep rounding to integers out of the error, and 0.6q gives sox
    // the filter's width as a Q.
    const auto soxFiltered = [&] (const char* kind, const char* hz)
    {
        const auto out = temp.file (juce::String (kind) + ".wav");
        EXPECT_TRUE (sox ({ noiseFile.getFullPathName(), "-b", "32", "-e", "floating-point", out.getFullPathName(), kind, hz, "0.6q" }));
        return fromBuffer (decodeAudio (out, 0, 1e9, 10).buffer);
    };

    struct Case
    {
        const char* name;
        Stereo input;
        Effect fx;
        double bpm, beat;
        std::function<void (const Stereo& in, const Stereo& out)> check;
    };
    const auto untouched = [] (const Stereo& in, const Stereo& out) { expectSame (in, out, "untouched"); };
    // The reference is copied into the returned check, so it outlives this call. The first 1000
    // samples are left out of the comparison.
    const auto matches = [] (Stereo reference)
    { return [reference] (const Stereo&, const Stereo& out) { EXPECT_LT (errorDb (out, reference, 1000), -40); }; };
    // The feedback coefficient of a one-pole low-pass at 9 kHz, about 0.308. An impulse through it
    // gives 1 - c9k = 0.692 and then 0.692 * 0.308 = 0.213.
    const double c9k = std::exp (-2 * juce::MathConstants<double>::pi * 9000 / rate);
    const int slice = 3000;                // an eighth of a beat at 120 BPM
    const double halfSample = 0.5 / 24000; // keeps every sample clear of a slice's edges

    const Case cases[] = {
        { "filter at the centre", soxNoise, effect (1, 0.5, 0.5, 1), 120, 0, untouched },
        { "filter within 0.02 of the centre", soxNoise, effect (1, 0.49, 1, 0.3), 120, 0, untouched },
        { "filter just above it", soxNoise, effect (1, 0.51, 0, 1), 120, 0, untouched },
        // Tone 0 is a Q of 0.6.
        { "filter 0 is a 200 Hz low-pass", soxNoise, effect (1, 0, 0, 1), 120, 0, matches (soxFiltered ("lowpass", "200")) },
        { "filter 1 is an 8 kHz high-pass", soxNoise, effect (1, 1, 0, 1), 120, 0, matches (soxFiltered ("highpass", "8000")) },
        { "echo of one beat at 120 BPM", impulse (30000), effect (9, 0, 0.5, 1), 120, 0,
          [] (const Stereo&, const Stereo& out)
          {
              EXPECT_EQ (out.l[0], 1.0f) << "the dry signal stays";
              EXPECT_EQ (out.l[24000], 1.0f);
              EXPECT_EQ (out.r[24000], 1.0f);
              EXPECT_EQ (peak (out, 1, 24000), 0.0);
              // The first echo is at 24000 and a second would come at 48000, past the end of this
              // run. This check therefore covers the stretch right after the first echo, where a
              // smeared impulse would show.
              EXPECT_EQ (peak (out, 24001, 30000), 0.0) << "no feedback at amount 0";
          } },
        { "echo of two beats at 40 BPM held to the line", impulse (line + 100), effect (9, 0, 1, 1), 40, 0,
          [] (const Stereo&, const Stereo& out)
          {
              // Two beats at 40 BPM are 3 s, or 144000 samples, more than the line's 120000. The
              // delay is held to 119999, the longest the line can give.
              EXPECT_EQ (out.l[line - 1], 1.0f);
              EXPECT_EQ (peak (out, 1, line - 1), 0.0);
          } },
        { "echo feedback through its damping", impulse (50000), effect (9, 1, 0.5, 0.5), 120, 0,
          [] (const Stereo&, const Stereo& out)
          {
              // The mix of 0.5 scales the echo. The second repeat has also gone through the
              // feedback of 0.9 and a damping filter that passes 0.35 at once: 0.5 * 0.9 * 0.35 =
              // 0.1575, and the sample after it is 0.65 of that.
              EXPECT_FLOAT_EQ (out.l[24000], 0.5f);
              EXPECT_NEAR (out.l[48000], 0.5 * 0.9 * 0.35, 1e-6);
              EXPECT_NEAR (out.l[48001], 0.5 * 0.9 * 0.35 * 0.65, 1e-6);
          } },
        { "stutter at amount 1 plays each slice 8 times", noise (9 * slice), effect (8, 1, 0, 1), 120, halfSample,
          [slice] (const Stereo& in, const Stereo& out)
          {
              // The first period goes straight through while it is being stored, so it has no
              // fades and must match exactly. Periods 1 to 7 replay it, and period 8 takes in new
              // sound.
              for (int i = 0; i < slice; ++i)
                  ASSERT_EQ (out.l[(size_t) i], in.l[(size_t) i]) << "the first period passes, at " << i;
              for (int period = 1; period < 8; ++period)
                  for (int i = 96; i < slice - 96; ++i) // past the 2 ms fades
                  {
                      ASSERT_NEAR (out.l[(size_t) (period * slice + i)], in.l[(size_t) i], 1e-6) << period << " " << i;
                      ASSERT_NEAR (out.r[(size_t) (period * slice + i)], in.r[(size_t) i], 1e-6) << period << " " << i;
                  }
              // The run starts half a sample into the beat grid, so the first sample of a repeat
              // lies half a sample into its 96-sample fade, with a gain of 0.5 / 96. The slice's
              // last sample mirrors that at the other end.
              EXPECT_NEAR (out.l[(size_t) slice], in.l[0] * 0.5 / 96, 1e-6) << "faded in";
              EXPECT_NEAR (out.l[(size_t) (2 * slice - 1)], in.l[(size_t) slice - 1] * 0.5 / 96, 1e-6) << "faded out";
              for (int i = 8 * slice; i < 9 * slice; ++i)
                  ASSERT_EQ (out.l[(size_t) i], in.l[(size_t) i]) << "the ninth period is new, at " << i;
          } },
        { "gate at amount 0.5 closes the second half", noise (2 * slice), effect (8, 0.5, 0, 1), 120, 0,
          [slice] (const Stereo& in, const Stereo& out)
          {
              // A slice is 3000 samples, open for the first 1500. The gate moves gradually, so
              // each check waits 1000 samples after an edge: 2500 to 2999 must be shut, and 4000
              // to 4499 open again.
              for (int i = slice / 2 + 1000; i < slice; ++i)
                  ASSERT_LT (std::abs (out.l[(size_t) i]), 1e-3 * std::abs (in.l[(size_t) i]) + 1e-9) << i;
              for (int i = slice + 1000; i < slice + slice / 2; ++i)
                  ASSERT_NEAR (out.l[(size_t) i], in.l[(size_t) i], 1e-3 * std::abs (in.l[(size_t) i]) + 1e-9) << i;
          } },
        { "chorus delays by 12.5 ms left and 13 ms right", impulse (2000), effect (4, 0, 0, 1), 120, 0,
          [] (const Stereo&, const Stereo& out)
          {
              EXPECT_EQ (out.l[0], 0.0f) << "fully wet";
              // 12.5 ms are 600 samples and 13 ms are 624. The delay may fall between two samples,
              // which can move the loudest one by a place.
              EXPECT_NEAR (loudest (out.l), 600, 1);
              EXPECT_NEAR (loudest (out.r), 624, 1);
              // Interpolation can split the impulse over neighbouring samples. Their sum must
              // still be 1, which the loudest sample alone couldn't show.
              double sum = 0;
              for (float x : out.l)
                  sum += x;
              EXPECT_NEAR (sum, 1.0, 1e-3) << "interpolated, not lost";
          } },
        { "tape wobble at amount 0 delays by 6 ms through its tone filter", impulse (1000), effect (7, 0, 0.7, 1), 120, 0,
          [c9k] (const Stereo&, const Stereo& out)
          {
              // 6 ms are 288 samples. Nothing may come earlier, and from there on the output
              // follows the one-pole filter's decay.
              EXPECT_EQ (peak (out, 0, 288), 0.0);
              EXPECT_NEAR (out.l[288], 1 - c9k, 1e-5);
              EXPECT_NEAR (out.r[289], (1 - c9k) * c9k, 1e-5);
          } },
        { "compressor on a loud level", constant (4800, 1.0f), effect (3, 0, 0, 1), 120, 0,
          [] (const Stereo&, const Stereo& out)
          {
              // Threshold -6 dB, ratio 2, makeup 1.5 dB: 0 dB comes out at -1.5 dB.
              EXPECT_NEAR (out.l[4799], std::pow (10.0, -1.5 / 20), 1e-4);
          } },
        { "compressor below its threshold gives the makeup", constant (4800, 0.01f), effect (3, 0, 0, 1), 120, 0,
          [] (const Stereo&, const Stereo& out) { EXPECT_NEAR (out.r[4799], 0.01 * std::pow (10.0, 1.5 / 20), 1e-6); } },
        { "drive keeps half scale and lifts a quiet level", constant (4800, 0.05f), effect (2, 1, 1, 1), 120, 0,
          [] (const Stereo&, const Stereo& out)
          {
              // A gain of 30 dB, about 31.6, goes into the tanh, and the factor in front brings an
              // input of 0.5 back to 0.5. A quiet 0.05 comes out at about 0.46.
              const double g = std::pow (10.0, 1.5);
              EXPECT_NEAR (out.l[4799], 0.5 / std::tanh (0.5 * g) * std::tanh (g * 0.05), 1e-5);
          } },
        { "crush at 1 keeps 16 levels and a value per 16 samples", noise (640), effect (6, 1, 1, 1), 120, 0,
          [] (const Stereo& in, const Stereo& out)
          {
              // The integer division holds one value for 16 samples, so sample 37 repeats sample
              // 32. Rounding to sixteenths turns 0.3 into 5 / 16 = 0.3125.
              for (int i = 0; i < 640; ++i)
                  ASSERT_EQ (out.r[(size_t) i], std::round (in.r[(size_t) (i / 16 * 16)] * 16.0f) / 16.0f) << i;
          } },
        { "reverb leaves a tail", impulse (48000), effect (10, 0.5, 0.5, 1), 120, 0,
          [] (const Stereo&, const Stereo& out)
          {
              EXPECT_GT (peak (out, 12000, 24000), 1e-4);
              EXPECT_LT (peak (out, 0, 48000), 2.0);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new slot for each case, so no delay line or filter state carries over from the case
        // before.
        Slot slot;
        slot.prepare (rate);
        c.check (c.input, run (slot, c.input, c.fx, c.bpm, c.beat));
    }
}

TEST (BusEffectSlot, EveryKindHonoursMixOffAndItsPointers)
{
    Slot slot;
    slot.prepare (rate);
    const auto in = noise (12000); // longer than the stutter's slice and the echo's delay at tone 0
    // The counts run from here over all ten kinds and are read once after the loop.
    rtguard::reset();
    for (int kind = 1; kind <= 10; ++kind)
    {
        SCOPED_TRACE (kind);
        const auto fx = effect (kind, kind == 8 ? 0.9 : 0.8, 0, 1);
        auto silent = fx;
        silent.mix = 0;
        auto stopped = fx;
        stopped.on = false;
        // The copies are made before the guarded scope opens, because allocating them inside would
        // be counted against the slot.
        auto wet = in, dry = in, off = in;
        {
            const rtguard::AudioThreadScope audioThread;
            runInPlace (slot, wet, fx);
            runInPlace (slot, dry, silent);
            runInPlace (slot, off, stopped);
        }
        double change = 0;
        for (int i = 0; i < in.size(); ++i)
        {
            // Checked before the maximum is taken, since std::max would drop a NaN here and hide
            // it.
            ASSERT_TRUE (std::isfinite (wet.l[(size_t) i]) && std::isfinite (wet.r[(size_t) i]));
            change = std::max (change, (double) std::abs (wet.l[(size_t) i] - in.l[(size_t) i]));
        }
        EXPECT_GT (change, 1e-3) << "the effect is heard";
        EXPECT_LT (peak (wet, 0, in.size()), 4.0);
        // Mix 0 must give the input back to the bit, and not merely something close to it.
        if (kind != 10) // the reverb's dry and wet levels are its own
            expectSame (in, dry, "mix 0");
        expectSame (in, off, "switched off");
    }
    const auto c = rtguard::counts();
    EXPECT_EQ (c.allocations, 0) << rtguard::lastCaller();
    EXPECT_EQ (c.frees, 0) << rtguard::lastCaller();
    EXPECT_EQ (c.locks, 0) << rtguard::lastCaller();

    // No kind, an unknown kind and a missing channel leave the audio alone.
    expectSame (in, run (slot, in, effect (0, 1, 1, 1)), "empty");
    expectSame (in, run (slot, in, effect (11, 1, 1, 1)), "unknown");
    // Kind 9 would change this audio if it ran. Without a right channel the slot must leave the
    // left one alone too.
    auto one = in;
    slot.process (one.l.data(), nullptr, one.size(), effect (9, 1, 1, 1), 120, 0);
    expectSame (in, one, "one channel");
}

TEST (BusEffectSlot, KindChangeLeavesNoTail)
{
    struct Case
    {
        const char* name;
        Effect before, after;
        // Lets a case start in the middle of a bar. 0.13 of a beat is just past the first eighth
        // of 0.125, so the stutter begins in a repeat and plays a slice it never stored itself.
        double afterBeat;
    };
    // Each of these reads the delay line (or the reverb) the old kind filled.
    const Case cases[] = {
        { "echo, then chorus", effect (9, 0.9, 0, 1), effect (4, 1, 0, 1), 0 },
        { "echo, then tape wobble", effect (9, 0.9, 0, 1), effect (7, 1, 0, 1), 0 },
        { "echo, then stutter in a repeat", effect (9, 0.9, 0, 1), effect (8, 1, 0, 1), 0.13 },
        { "echo, then filter, then echo", effect (9, 0.9, 0.5, 1), effect (1, 0.5, 0.5, 1), 0 },
        { "reverb, then filter, then reverb", effect (10, 1, 0, 1), effect (1, 0.5, 0.5, 1), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Slot slot;
        slot.prepare (rate);
        auto input = noise (4000);
        // The output is thrown away. The run is there to fill the slot's memory with noise.
        run (slot, input, c.before);
        // The input is silent, so even the smallest output must be left over from the old kind.
        const auto after = run (slot, Stereo (30000), c.after, 120, c.afterBeat);
        EXPECT_EQ (peak (after, 0, after.size()), 0.0);
        EXPECT_EQ (slot.kind(), c.after.kind);
        // In the two cases with a filter, that filter is at its centre and passes silence whatever
        // was stored. There, going back to the first kind is what shows that its memory was
        // cleared.
        const auto back = run (slot, Stereo (30000), c.before);
        EXPECT_EQ (peak (back, 0, back.size()), 0.0) << "the old kind starts afresh";
    }
}

TEST (BusEffectSlot, KeepsItsStateWhileTheKindStays)
{
    const auto fx = effect (9, 0.7, 0.5, 1); // one beat at 120 BPM: 24000 samples
    Slot whole;
    whole.prepare (rate);
    auto reference = impulse (60000);
    // One call with all 60000 samples, far above the engine's chunk size. The result has to be
    // identical to the chunked run, so nothing may depend on where a block ends.
    whole.process (reference.l.data(), reference.r.data(), reference.size(), fx, 120, 0);
    Slot chunked;
    chunked.prepare (rate);
    expectSame (reference, run (chunked, impulse (60000), fx), "in chunks");

    // A bus that stops running, or a slot switched off for a while, picks up
    // its tail where it left it.
    Slot paused;
    paused.prepare (rate);
    run (paused, impulse (1000), fx);
    auto off = fx;
    off.on = false;
    // The noise must not get into the delay line while the slot is off, and the 5000 samples don't
    // count as time for the echo either.
    run (paused, noise (5000), off);
    auto rest = run (paused, Stereo (59000), fx);
    // 1000 samples ran before the pause, so index 23000 of the rest is sample 24000 of the
    // reference, the first echo, and 47000 is sample 48000, the second.
    EXPECT_EQ (rest.l[23000], reference.l[24000]);
    EXPECT_EQ (rest.r[47000], reference.r[48000]);
    EXPECT_EQ (paused.kind(), 9);

    // Preparing again clears it.
    paused.prepare (rate);
    EXPECT_EQ (paused.lineLength(), line);
    const auto cleared = run (paused, Stereo (30000), fx);
    EXPECT_EQ (peak (cleared, 0, cleared.size()), 0.0);
}

namespace
{
// Gain in dB of a sine through an equaliser, measured over its second half.
double eqGainDb (const Bus& bus, double hz, double lowOffset = 0, double midOffset = 0, double highOffset = 0)
{
    Equaliser eq;
    eq.prepare (rate);
    // A multiple of the chunk size, so the loop below needs no shorter last chunk.
    const int n = 48000;
    Stereo s (n);
    for (int i = 0; i < n; ++i)
        s.l[(size_t) i] = s.r[(size_t) i] = (float) (0.25 * std::sin (2 * juce::MathConstants<double>::pi * hz * i / rate));
    for (int from = 0; from < n; from += chunk)
        eq.process (s.l.data() + from, s.r.data() + from, chunk, bus, lowOffset, midOffset, highOffset);
    double energy = 0;
    // The first half second is left for the filters to settle. The second holds a whole number of
    // cycles at each frequency in the table, so the RMS of an unchanged sine is its amplitude over
    // the square root of 2.
    for (int i = n / 2; i < n; ++i)
        energy += s.l[(size_t) i] * s.l[(size_t) i];
    const double rms = std::sqrt (energy / (n / 2));
    return 20 * std::log10 (rms / (0.25 / std::sqrt (2.0)));
}

// Starts from a default bus, which is flat, so a case names just the settings it changes.
Bus busWith (std::function<void (Bus&)> edit)
{
    Bus bus;
    edit (bus);
    return bus;
}
} // namespace

TEST (BusEqualiser, BandsAndCutsOnSines)
{
    struct Case
    {
        const char* name;
        Bus bus;
        double hz, lowOffset, midOffset, highOffset, expectedDb, tolerance;
    };
    // A band and its offset add up in dB before the filter is made: 9 - 9 leaves the band flat,
    // while 15 + 20 = 35 is held to 24. The cuts fall by 12 dB per octave, which makes 40 per
    // decade, and are 3 dB down at their corner.
    const Case cases[] = {
        { "low +12 at 30 Hz", busWith ([] (Bus& b) { b.low = 12; }), 30, 0, 0, 0, 12, 0.5 },
        { "low +12 leaves 5 kHz", busWith ([] (Bus& b) { b.low = 12; }), 5000, 0, 0, 0, 0, 0.1 },
        { "mid +12 at its centre", busWith ([] (Bus& b) { b.mid = 12; }), 1000, 0, 0, 0, 12, 0.05 },
        { "mid -12 at 2500 Hz", busWith ([] (Bus& b) { b.mid = -12, b.midHz = 2500; }), 2500, 0, 0, 0, -12, 0.05 },
        { "high +12 at 18 kHz", busWith ([] (Bus& b) { b.high = 12; }), 18000, 0, 0, 0, 12, 0.5 },
        { "low cut 1 kHz, a decade below", busWith ([] (Bus& b) { b.lowCut = 1000; }), 100, 0, 0, 0, -40, 0.5 },
        { "low cut 1 kHz at its corner", busWith ([] (Bus& b) { b.lowCut = 1000; }), 1000, 0, 0, 0, -3, 0.05 },
        // Steeper than -40 dB so near the top of the band, as any bilinear low-pass.
        { "high cut 1 kHz, a decade above", busWith ([] (Bus& b) { b.highCut = 1000; }), 10000, 0, 0, 0, -42.7, 0.3 },
        { "an offset alone lifts a flat band", Bus{}, 1000, 0, 6, 0, 6, 0.05 },
        { "an offset cancels a band", busWith ([] (Bus& b) { b.high = 9; }), 18000, 0, 0, -9, 0, 1e-3 },
        { "band and offset stop at 24 dB", busWith ([] (Bus& b) { b.mid = 15; }), 1000, 0, 20, 0, 24, 0.05 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (eqGainDb (c.bus, c.hz, c.lowOffset, c.midOffset, c.highOffset), c.expectedDb, c.tolerance) << c.name;
}

TEST (BusEqualiser, AFlatBusIsNotProcessed)
{
    const auto in = noise (4096);
    // Cuts at the edge of hearing count as off, even when they are set slightly inside 20 Hz and
    // 20 kHz or well beyond.
    for (const auto& bus : { Bus{}, busWith ([] (Bus& b) { b.lowCut = 20.5, b.highCut = 19999; }),
                             busWith ([] (Bus& b) { b.lowCut = 5, b.highCut = 30000; }) })
    {
        Equaliser eq;
        eq.prepare (rate);
        auto out = in;
        eq.process (out.l.data(), out.r.data(), out.size(), bus, 0, 0, 0);
        expectSame (in, out, "flat");
        // No coefficients were made, so the audio was skipped and didn't just pass through a
        // filter that happens to do nothing.
        EXPECT_EQ (eq.coefficientUpdates(), 0);
    }
    // Just past flat it is processed.
    Equaliser eq;
    eq.prepare (rate);
    auto out = in;
    eq.process (out.l.data(), out.r.data(), out.size(), busWith ([] (Bus& b) { b.lowCut = 21; }), 0, 0, 0);
    EXPECT_NE (out.l[100], in.l[100]);
}

TEST (BusEqualiser, MidFrequencyStaysWithin200And5000Hz)
{
    const auto in = noise (8192);
    const auto through = [&] (double midHz)
    {
        Equaliser eq;
        eq.prepare (rate);
        auto out = in;
        const auto bus = busWith ([midHz] (Bus& b) { b.mid = 12, b.midHz = midHz; });
        for (int from = 0; from < out.size(); from += chunk)
            eq.process (out.l.data() + from, out.r.data() + from, chunk, bus, 0, 0, 0);
        return out;
    };
    // A clamped frequency has to give the very same output as the limit itself. The last check
    // shows that the setting does matter between the limits.
    expectSame (through (200), through (100), "100 Hz as 200 Hz");
    expectSame (through (5000), through (8000), "8000 Hz as 5000 Hz");
    EXPECT_NE (through (300).l[5000], through (200).l[5000]);
}

TEST (BusEqualiser, MakesCoefficientsOnlyWhenASettingChanges)
{
    Equaliser eq;
    eq.prepare (rate);
    auto s = noise (chunk * 20);
    auto bus = busWith ([] (Bus& b) { b.low = 3, b.highCut = 12000; });
    rtguard::reset();
    {
        const rtguard::AudioThreadScope audioThread;
        for (int k = 0; k < 10; ++k)
            eq.process (s.l.data() + k * chunk, s.r.data() + k * chunk, chunk, bus, 0, 0, 0);
        EXPECT_EQ (eq.coefficientUpdates(), 1);
        // The offset goes from 5 to 9.5 dB in steps of 0.5, a new value for each block. That makes
        // ten updates on top of the one the first ten blocks shared.
        for (int k = 10; k < 20; ++k)
            eq.process (s.l.data() + k * chunk, s.r.data() + k * chunk, chunk, bus, 0, 0.5 * k, 0); // a modulated mid
        EXPECT_EQ (eq.coefficientUpdates(), 11);
    }
    EXPECT_EQ (rtguard::counts().allocations, 0) << rtguard::lastCaller();
    EXPECT_EQ (rtguard::counts().locks, 0) << rtguard::lastCaller();

    // Preparing again forgets the settings, so the next block makes them afresh.
    eq.prepare (rate);
    eq.process (s.l.data(), s.r.data(), chunk, bus, 0, 0, 0);
    // The bus is the same as in the first block, so a count of 1 shows that prepare reset both the
    // counter and the remembered settings.
    EXPECT_EQ (eq.coefficientUpdates(), 1);
}
