// The limiter and the loudness meter work a run of frames at a time; they
// must give what the plain frame-by-frame versions give, bit for bit, for
// any signal and any split of it into blocks.

#include "mix/LoudnessMeter.h"
#include "mix/MixLimiter.h"
#include "mix/PerFrameDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Both sides must have the same length, since the tests cut left and right into blocks by the size
// of the left.
struct Signal
{
    const char* name;
    std::vector<float> left, right;
};

// A mix-like signal: a kick on every beat, a bass tone, noise, a quiet
// stretch and a silent one, at a level (1 stays under the ceiling at most
// frames; 4 is 12 dB into the limiter).
Signal mixLike (const char* name, double rate, double seconds, float level, unsigned seed)
{
    Signal s{ name, {}, {} };
    const auto frames = (size_t) (rate * seconds);
    s.left.resize (frames);
    s.right.resize (frames);
    // A fixed seed repeats the noise on every run. The distribution may differ between standard
    // libraries, which does no harm because both versions under comparison get the same samples.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t i = 0; i < frames; ++i)
    {
        const auto t = (double) i / rate, beat = std::fmod (t, 0.5);
        // The kick's frequency term falls from 130 towards 50 Hz within each half-second beat. The
        // three parts add up to at most 0.75, so level 0.5 stays below 0.375 while level 4 can
        // reach almost 3.
        auto v = 0.5 * std::exp (-beat * 18) * std::sin (2 * pi * (50 + 80 * std::exp (-beat * 30)) * beat) +
                 0.2 * std::sin (2 * pi * 55 * t) + 0.05 * noise (random);
        if (t > 0.6 * seconds && t < 0.7 * seconds)
            v *= 0.01; // quiet: the gain recovers all the way to unity
        if (t > 0.8 * seconds && t < 0.85 * seconds)
            v = 0;
        s.left[i] = (float) (level * v);
        // The right side has noise of its own, so the two channels differ and a mix-up between
        // them would show. It also keeps that noise while the left is at zero.
        s.right[i] = (float) (level * (0.8 * v + 0.02 * noise (random)));
    }
    return s;
}

std::vector<Signal> signals (double rate)
{
    std::vector<Signal> all;
    all.push_back (mixLike ("under the ceiling", rate, 3, 0.5f, 1));
    all.push_back (mixLike ("at full scale", rate, 3, 1.0f, 2));
    all.push_back (mixLike ("12 dB over", rate, 3, 4.0f, 3));

    // A low sine 6 dB over: its targets rise for more frames than the window
    // holds after every crest, the deque's fullest case.
    Signal low{ "a 55 Hz sine 6 dB over", {}, {} };
    // One second at amplitude 2, which is the 6 dB over full scale.
    for (int i = 0; i < (int) rate; ++i)
        low.left.push_back ((float) (2 * std::sin (2 * pi * 55 * i / rate)));
    low.right = low.left;
    all.push_back (std::move (low));

    // Damaged input: a NaN on one side or both, infinities, huge and tiny values.
    auto odd = mixLike ("NaNs, infinities, extremes", rate, 2, 2.0f, 4);
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The margin of 1000 keeps the largest offset, 120, in range and leaves ordinary samples after
    // each group to show the recovery. At 8000 Hz the 16000 frames take five groups, from 500 to
    // 12504; at 100 Hz there are only 200 frames, so none is placed.
    for (size_t i = 500; i + 1000 < odd.left.size(); i += 3001)
    {
        odd.left[i] = nan;
        odd.right[i + 7] = nan;
        odd.left[i + 20] = odd.right[i + 20] = nan;
        odd.left[i + 40] = inf;
        odd.right[i + 60] = -inf;
        // Close to the largest float, so sums or products of it can overflow to infinity. The
        // 1e-40 two lines on is the opposite case, a subnormal.
        odd.left[i + 80] = 3e38f;
        odd.right[i + 100] = 1e-40f;
        // Negative zero equals zero under ==, so only the bitwise comparison can tell whether its
        // sign survived.
        odd.left[i + 120] = -0.0f;
    }
    all.push_back (std::move (odd));
    return all;
}

// Block lengths that cross every edge of the runs and the windows.
std::vector<int> blockLengths (size_t frames, unsigned seed)
{
    // Lengths just below, on and just above 4 and 256, single frames, and blocks far longer than
    // any look-ahead used here.
    const int choices[] = { 1, 2, 3, 4, 5, 63, 64, 67, 68, 255, 256, 257, 511, 1000, 4096, 32768 };
    std::mt19937 random (seed);
    std::vector<int> lengths;
    for (size_t done = 0; done < frames;)
    {
        // The last length is cut to what remains, so the lengths add up to exactly the signal.
        // Each is at least 1, which guarantees that the loop ends.
        const auto n = (int) std::min<size_t> ((size_t) choices[random() % std::size (choices)], frames - done);
        lengths.push_back (n);
        done += (size_t) n;
    }
    return lengths;
}

bool sameBits (const float* a, const float* b, size_t n)
{
    // Compares bytes because == would call two identical NaNs different and would accept 0 for -0.
    return std::memcmp (a, b, n * sizeof (float)) == 0;
}

bool sameBits (double a, double b)
{
    // The same rule for a single double, so a NaN passes only against the same bit pattern.
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

// Three limiters run side by side over the same blocks: the blockwise one, a second fed with
// targets computed beforehand, and the frame-by-frame reference. All keep their state from block
// to block, so an error at one block edge can also surface in a later block.
TEST (BlockwiseLimiter, GivesThePerFrameSamplesAndGainsForAnyBlocksAndLookAhead)
{
    struct Setup
    {
        double rate;
        int lookahead; // 0: the limiter's own for the rate
    } setups[] = { { 44100, 0 }, { 48000, 0 }, { 8000, 0 }, { 44100, 1 }, { 44100, 400 }, { 100, 0 } };
    struct Detection
    {
        MixLimiter::Detect detect;
        // The reference knows no detection mode and takes the filter length instead, so this has
        // to match the mode beside it; 0 means no interpolation.
        int taps; // of its interpolator
        const char* name;
    } detections[] = { { MixLimiter::Detect::samplePeak, 0, "sample peak, " },
                       { MixLimiter::Detect::truePeak, 12, "true peak, " },
                       { MixLimiter::Detect::fineTruePeak, fineTaps, "fine true peak, " } };
    for (const auto& detection : detections)
        for (const auto& setup : setups)
            for (auto& signal : signals (setup.rate))
                for (const bool mono : { false, true })
                {
                    // The first failed ASSERT ends the whole test, so the trace has to name the
                    // exact combination.
                    SCOPED_TRACE (juce::String (detection.name) + juce::String (setup.rate) + " Hz, look-ahead " +
                                  juce::String (setup.lookahead) + ", " + signal.name + (mono ? ", mono" : ""));
                    MixLimiter limiter;
                    mixtest::PerFrameLimiter reference;
                    // 1.5 ms in whole frames: 66 at 44100 Hz, 72 at 48000, 12 at 8000. At 100 Hz
                    // it rounds to 0, which covers a request for no look-ahead.
                    const auto lookahead = setup.lookahead > 0 ? setup.lookahead : (int) std::lround (0.0015 * setup.rate);
                    limiter.prepare (setup.rate, lookahead, detection.detect);
                    reference.prepare (setup.rate, lookahead, detection.taps);
                    // With different delays every later sample would be shifted, so this stops
                    // before a flood of misleading mismatches.
                    ASSERT_EQ (limiter.delayLength(), reference.delayLength());
                    // The same again with its true-peak targets made apart, as the export makes them a block ahead.
                    MixLimiter fed;
                    // Prepared first, because the targets object is constructed from this limiter.
                    fed.prepare (setup.rate, lookahead, detection.detect);
                    MixLimiter::Targets targets (fed);
                    std::vector<float> made;

                    // The reference works in place on these copies; the signal itself stays
                    // untouched as input for the other two.
                    auto expectedLeft = signal.left, expectedRight = signal.right;
                    size_t at = 0;
                    // Mono uses another seed, so it also gets a different split into blocks.
                    for (const auto n : blockLengths (signal.left.size(), (unsigned) setup.rate + (mono ? 1u : 0u)))
                    {
                        // Mono means a buffer with one channel here and a null right pointer for
                        // the reference and the targets.
                        juce::AudioBuffer<float> buffer (mono ? 1 : 2, n);
                        buffer.copyFrom (0, 0, signal.left.data() + at, n);
                        if (!mono)
                            buffer.copyFrom (1, 0, signal.right.data() + at, n);
                        // Taken before any processing, since process() overwrites its buffer.
                        juce::AudioBuffer<float> copy (buffer);
                        made.resize ((size_t) n);
                        // One target per frame, made from the unprocessed samples, so this has to
                        // come before fed.process() changes them.
                        targets.make (copy.getReadPointer (0), mono ? nullptr : copy.getReadPointer (1), n, made.data());
                        fed.process (copy, n, made.data());
                        limiter.process (buffer, n);
                        reference.process (expectedLeft.data() + at, mono ? nullptr : expectedRight.data() + at, n);
                        for (int c = 0; c < buffer.getNumChannels(); ++c)
                            ASSERT_TRUE (sameBits (copy.getReadPointer (c), buffer.getReadPointer (c), (size_t) n))
                                << "with its targets made apart, channel " << c << " from frame " << at;

                        ASSERT_TRUE (sameBits (buffer.getReadPointer (0), expectedLeft.data() + at, (size_t) n))
                            << "left from frame " << at;
                        if (!mono)
                        {
                            ASSERT_TRUE (sameBits (buffer.getReadPointer (1), expectedRight.data() + at, (size_t) n))
                                << "right from frame " << at;
                        }
                        // Samples can agree while the gains differ, for example in silence, so the
                        // gain is checked separately. Plain equality also fails on NaN, so damaged
                        // input must not leave a NaN gain behind.
                        ASSERT_EQ (limiter.currentGain(), reference.currentGain()) << at;
                        // Asking only at some block starts lets one block or several pass between
                        // two readings. Both limiters are asked at the same points, in case a
                        // reading changes their state.
                        if (at % 3 == 0)
                        {
                            ASSERT_EQ (limiter.takeMinGain(), reference.takeMinGain()) << at;
                        }
                        at += (size_t) n;
                    }
                    // Covers the blocks after the last reading inside the loop.
                    EXPECT_EQ (limiter.takeMinGain(), reference.takeMinGain());
                }
}

TEST (BlockwiseLimiter, BlocksLongerThanTheBufferAndEmptyOnesChangeNothing)
{
    MixLimiter limiter;
    mixtest::PerFrameLimiter reference;
    limiter.prepare (44100);
    reference.prepare (44100);
    // Level 3 pushes the limiter into work, so the gain compared at the end is a meaningful one.
    auto signal = mixLike ("", 44100, 0.5, 3.0f, 5);
    juce::AudioBuffer<float> buffer (2, 1000);
    buffer.copyFrom (0, 0, signal.left.data(), 1000);
    buffer.copyFrom (1, 0, signal.right.data(), 1000);
    // Neither this call nor the negative one may touch samples or inner state. The reference never
    // sees them, so any trace they left would show in the comparison.
    limiter.process (buffer, 0);
    limiter.process (buffer, -5);
    limiter.process (buffer, 5000); // only the buffer's 1000 frames
    // Overwrites the signal in place, which is possible only because the buffer already holds its
    // own copy.
    reference.process (signal.left.data(), signal.right.data(), 1000);
    EXPECT_TRUE (sameBits (buffer.getReadPointer (0), signal.left.data(), 1000));
    EXPECT_TRUE (sameBits (buffer.getReadPointer (1), signal.right.data(), 1000));
    EXPECT_EQ (limiter.currentGain(), reference.currentGain());
}

// Both meters only measure, so they can read the same signal directly without copies.
TEST (BlockwiseLoudnessMeter, GivesThePerFrameLoudnessAndPeakForAnyBlocks)
{
    for (const auto rate : { 44100.0, 48000.0, 8000.0, 100.0 })
        for (const auto& signal : signals (rate))
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + signal.name);
            LoudnessMeter meter (rate);
            mixtest::PerFrameLoudnessMeter reference (rate);
            size_t at = 0;
            int block = 0;
            for (const auto n : blockLengths (signal.left.size(), (unsigned) rate))
            {
                const float* channels[2] = { signal.left.data() + at, signal.right.data() + at };
                meter.process (channels, n);
                reference.process (channels[0], channels[1], n);
                at += (size_t) n;
                // Checked after each block, and with plain equality, so a NaN in the input must
                // not become the peak. The position shown is the end of the block, as it has
                // already been advanced.
                ASSERT_EQ (meter.samplePeak(), reference.samplePeak()) << at;
                // Reading the loudness in mid-signal must not disturb what is measured afterwards,
                // which the later comparisons would reveal.
                if (++block % 5 == 0)
                {
                    ASSERT_TRUE (sameBits (meter.integratedLoudness(), reference.integratedLoudness())) << at;
                }
            }
            // Needed because the number of blocks is rarely a multiple of five, so the last ones
            // would otherwise go unchecked.
            EXPECT_TRUE (sameBits (meter.integratedLoudness(), reference.integratedLoudness()))
                << meter.integratedLoudness() << " " << reference.integratedLoudness();
        }
}
