/*
 * Each limiter frame goes from a peak to a target gain, then through the smallest target in a
 * sliding window and a smoothing step to the gain applied to a frame from the delay line. The two
 * interpolation helpers supply the peak when true peaks are wanted. The loudness meter filters
 * both channels and averages their power into sub-blocks of 0.1 seconds, which it gates and
 * averages only when asked for a figure. The limiter's prepare has to run before process, since it
 * sizes the buffers that the ring indices wrap around.
 */
#pragma once

// The limiter and the loudness meter written the plain way, one frame at a
// time, as references for the block-wise ones in src/mix, which must give
// the same samples and the same figures bit for bit.

#include "mix/MixLimiter.h"
#include "mix/TruePeakMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace mixtest
{
// The peak of the interval in the middle of the last `Taps` samples (newest
// last): the four interpolated points (a NaN among them counts as nothing)
// and the two samples.
template <int Taps = 12>
inline float intervalPeak (const float (&last)[Taps])
{
    const auto& c = BasicTruePeakMeter<Taps>::coefficients();
    float best = 0;
    for (int p = 0; p < 4; ++p)
    {
        float y = 0;
        // c[0] weighs the newest sample, so the history is walked backwards. Float addition rounds
        // at each step, so another summing order could change the last bits.
        for (int k = 0; k < Taps; ++k)
            y += last[Taps - 1 - k] * c[k][p];
        if (std::abs (y) > best)
            best = std::abs (y);
    }
    // For 12 taps these are last[5] and last[6], the ends of the interval. The comparison is false
    // for a NaN, so a NaN sample is passed over here as well.
    for (const auto x : { std::abs (last[Taps / 2 - 1]), std::abs (last[Taps / 2]) })
        if (x > best)
            best = x;
    return best;
}

// The fine interpolator's four points halfway between its own, as the
// export's limiter looks at them too.
inline float betweenPeak (const float (&last)[fineTaps])
{
    const auto& c = fineBetweenCoefficients();
    float best = 0;
    for (int p = 0; p < 4; ++p)
    {
        float y = 0;
        for (int k = 0; k < fineTaps; ++k)
            y += last[fineTaps - 1 - k] * c[k][p];
        if (std::abs (y) > best)
            best = std::abs (y);
    }
    return best;
}

class PerFrameLimiter
{
public:
    // taps: those of the true-peak interpolator (12, or fineTaps for the
    // export's eight points an interval); 0 holds the sample peaks.
    void prepare (double sampleRate, int lookaheadFrames, int truePeakTaps = 0)
    {
        taps = truePeakTaps;
        truePeak = taps > 0;
        // Goes back to the default on each prepare, so setCeiling has to be called after it.
        ceiling = 0.8912509f;
        const auto span = truePeak ? taps - 1 : 0;
        // Keeps ahead - span at 1 or more for the division below. With 12 taps the span is 11: a
        // lookahead of 72 stays 72 and gives a delay of 73 and a window of 74 frames, while one of
        // 5 becomes 12.
        ahead = std::max (span + 1, lookaheadFrames);
        delay = ahead + 1;
        delayLeft.assign ((size_t) delay, 0.0f);
        delayRight.assign ((size_t) delay, 0.0f);
        window.assign ((size_t) delay + 1, 1.0f);
        for (auto* h : { lastLeft, lastRight })
            std::fill (h, h + fineTaps, 0.0f);
        // After ahead - span frames the gain has covered all but exp(-5), about 0.7 %, of the way
        // to a steady target. The span comes off because an interval's target is known only span
        // frames after the oldest sample it weighs came in.
        attack = (float) (1.0 - std::exp (-5.0 / (ahead - span)));
        release = (float) (1.0 - std::exp (-1.0 / (sampleRate * 0.12)));
        writeIndex = 0;
        count = 0;
        gain = minGain = 1.0f;
    }
    void prepare (double sampleRate) { prepare (sampleRate, (int) std::lround (0.0015 * sampleRate)); }
    void setCeiling (float level) { ceiling = level; }

    // Channel 1 may be null (mono).
    void process (float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto xL = left[i];
            const auto xR = right != nullptr ? right[i] : xL;
            auto peak = std::max (std::abs (xL), std::abs (xR));
            if (!(peak == peak))
                peak = 0;
            if (truePeak)
            {
                // The interval this frame completes.
                std::copy (lastLeft + 1, lastLeft + taps, lastLeft);
                std::copy (lastRight + 1, lastRight + taps, lastRight);
                lastLeft[taps - 1] = xL;
                lastRight[taps - 1] = xR;
                peak = std::max (peakOf (lastLeft), peakOf (lastRight));
            }
            const auto held = taps == fineTaps ? ceiling * MixLimiter::fineHeadroom : ceiling;
            // A peak of 1.5 with 0.8912509 held gives about 0.594.
            const auto target = peak > held ? held / peak : 1.0f;

            // The smallest target over the last delay + 1 frames, looked for
            // among all of them (frames before the first count as 1).
            window[(size_t) (count % (long long) window.size())] = target;
            ++count;
            const auto m = *std::min_element (window.begin(), window.end());

            const auto next = gain + (m - gain) * (gain > m ? attack : release);
            // A step too small to change the float would leave the gain stuck short of m. At 48
            // kHz release is about 0.00017, so recovery would stall roughly 0.0002 below 1.
            gain = next == gain ? m : next;
            // True peak: no more than the targets of the intervals that weigh
            // the frame going out, those completed by it and the taps - 1 after it.
            auto applied = gain;
            // delay is at least taps + 1, so the targets read here are already stored, and the
            // oldest sits in the slot that the next frame overwrites. gain itself stays as it is,
            // so smoothing goes on from its own value and currentGain can be above what was
            // applied.
            if (truePeak)
                for (long long f = count - 1 - delay; f <= count - 1 - delay + taps - 1; ++f)
                    if (f >= 0)
                        applied = std::min (applied, window[(size_t) (f % (long long) window.size())]);
            minGain = std::min (minGain, applied);

            // Read before write: the slot holds the frame from exactly delay frames ago, or the
            // zeros from prepare for the first delay frames.
            const auto oL = delayLeft[(size_t) writeIndex];
            const auto oR = delayRight[(size_t) writeIndex];
            delayLeft[(size_t) writeIndex] = xL;
            delayRight[(size_t) writeIndex] = xR;
            writeIndex = (writeIndex + 1) % delay;

            // The attack nears its target without quite reaching it, so the clamp takes off what
            // is left above the ceiling.
            left[i] = std::clamp (oL * applied, -ceiling, ceiling);
            if (right != nullptr)
                right[i] = std::clamp (oR * applied, -ceiling, ceiling);
        }
    }

    // Reading starts a new period at 1, so a second reader would see only what came after the
    // first.
    float takeMinGain()
    {
        const auto m = minGain;
        minGain = 1.0f;
        return m;
    }
    float currentGain() const { return gain; }
    int delayLength() const { return delay; }

private:
    float peakOf (const float (&last)[fineTaps]) const
    {
        if (taps == fineTaps)
            return std::max (intervalPeak<fineTaps> (last), betweenPeak (last));
        // intervalPeak takes an array of exactly 12 floats here. Those in use sit at the front, as
        // process shifts only within the first taps places.
        float first[12];
        std::copy (last, last + 12, first);
        return intervalPeak<12> (first);
    }

    float ceiling = 0.8912509f;
    bool truePeak = false;
    int taps = 0;
    float lastLeft[fineTaps] = {}, lastRight[fineTaps] = {};
    float attack = 0.5f, release = 0.001f, gain = 1.0f, minGain = 1.0f;
    int ahead = 0, delay = 0, writeIndex = 0;
    long long count = 0;
    std::vector<float> delayLeft, delayRight, window;
};

// Sums carry over between process calls, so the way the input is cut into buffers does not change
// the figures. A sub-block still being filled is left out of integratedLoudness.
class PerFrameLoudnessMeter
{
public:
    explicit PerFrameLoudnessMeter (double fs)
    {
        {
            const double w = 10568.157157295256 / fs;
            const double A = 1.2589140960092773;
            const double alpha = std::sin (w) / 1.4143504739108392;
            const double c = std::cos (w), s = 2.2440268233773653 * alpha;
            const double a0 = (A + 1) - (A - 1) * c + s;
            shelf.b0 = A * ((A + 1) + (A - 1) * c + s) / a0;
            shelf.b1 = -2 * A * ((A - 1) + (A + 1) * c) / a0;
            shelf.b2 = A * ((A + 1) + (A - 1) * c - s) / a0;
            shelf.a1 = 2 * ((A - 1) - (A + 1) * c) / a0;
            shelf.a2 = ((A + 1) - (A - 1) * c - s) / a0;
        }
        {
            const double w = 239.6122302906118 / fs;
            const double alpha = std::sin (w) / 1.0006540746477546;
            const double c = std::cos (w), a0 = 1 + alpha;
            // b0 + b1 + b2 comes to zero, which is what blocks a constant offset.
            highPass.b0 = highPass.b2 = (1 + c) / 2 / a0;
            highPass.b1 = -(1 + c) / a0;
            highPass.a1 = -2 * c / a0;
            highPass.a2 = (1 - alpha) / a0;
        }
        // Rounds down: 11025 Hz gives 1102 frames.
        subBlockFrames = std::max (1, (int) (0.1 * fs));
    }

    void process (const float* left, const float* right, int n)
    {
        const float* channels[2] = { left, right };
        for (int i = 0; i < n; ++i)
        {
            double frameSum = 0;
            for (int j = 0; j < 2; ++j)
            {
                const float x = channels[j][i];
                // With peak as the first argument, a NaN sample leaves it unchanged.
                peak = std::max (peak, std::abs (x));
                auto& z = state[j];
                const double y1 = shelf.b0 * x + z[0][0];
                // Takes in the old z[0][1], so it has to come before the line that replaces it.
                z[0][0] = shelf.b1 * x - shelf.a1 * y1 + z[0][1];
                z[0][1] = shelf.b2 * x - shelf.a2 * y1;
                const double y2 = highPass.b0 * y1 + z[1][0];
                z[1][0] = highPass.b1 * y1 - highPass.a1 * y2 + z[1][1];
                z[1][1] = highPass.b2 * y1 - highPass.a2 * y2;
                frameSum += y2 * y2;
            }
            runningSum += frameSum;
            if (++runningCount >= subBlockFrames)
            {
                subBlocks.push_back (runningSum / runningCount);
                runningSum = 0;
                runningCount = 0;
            }
        }
    }

    double integratedLoudness() const
    {
        // The floor keeps log10 away from zero; digital silence comes out at -200.691.
        const auto loudnessOf = [] (double meanSquare) { return 10 * std::log10 (std::max (meanSquare, 1e-20)) - 0.691; };
        constexpr auto silent = -std::numeric_limits<double>::infinity();
        if (subBlocks.size() < 4)
            return silent;
        std::vector<double> blocks;
        // Blocks of four sub-blocks overlap by three, so ten sub-blocks make seven blocks.
        for (size_t k = 0; k + 3 < subBlocks.size(); ++k)
            blocks.push_back (0.25 * (subBlocks[k] + subBlocks[k + 1] + subBlocks[k + 2] + subBlocks[k + 3]));
        std::vector<double> audible;
        double sum = 0;
        for (const auto z : blocks)
            if (loudnessOf (z) > -70)
            {
                audible.push_back (z);
                sum += z;
            }
        if (audible.empty())
            return silent;
        // The means are averaged as power, not as decibels. Blocks of 0.1 and 0.001 average
        // 0.0505, or -13.66, which puts the threshold at -23.66; the second block, at -30.69,
        // drops out and the result is -10.69.
        const auto threshold = loudnessOf (sum / (double) audible.size()) - 10;
        double keptSum = 0;
        size_t kept = 0;
        for (const auto z : audible)
            if (loudnessOf (z) > threshold)
            {
                keptSum += z;
                ++kept;
            }
        return kept == 0 ? silent : loudnessOf (keptSum / (double) kept);
    }

    float samplePeak() const { return peak; }

private:
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    Section shelf, highPass;
    // Indexed by channel, then section (shelf, high pass), then the two delayed values.
    double state[2][2][2] = {};
    int subBlockFrames;
    std::vector<double> subBlocks;
    double runningSum = 0;
    int runningCount = 0;
    float peak = 0;
};
} // namespace mixtest
