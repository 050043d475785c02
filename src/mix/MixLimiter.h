#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A look-ahead peak limiter with its ceiling at -1 dBFS. The audio is
// delayed by the look-ahead plus one frame while the gain is steered toward
// the smallest gain the coming window needs, so it has nearly arrived when
// the peak comes out; a final clip holds the ceiling whatever happens.
//
// It holds either the sample peaks or the true peak: the waveform between
// the samples as a player reconstructs it (BS.1770's 4x interpolator), which
// a signal limited at its samples passes by up to a few dB. For the true
// peak the gain also goes no higher than any frame near it needs, since a
// final clip would only make new peaks between the samples.
//
// Unprepared, it passes audio unchanged. prepare allocates; process doesn't.
class MixLimiter
{
public:
    // Sizes the look-ahead (1.5 ms, at least a frame) for this rate and starts from unity gain.
    void prepare (double sampleRate);
    // The same with a look-ahead of this many frames (at least one): for a
    // caller whose delay must stay the same at every rate.
    void prepare (double sampleRate, int lookaheadFrames);

    enum class Detect
    {
        samplePeak,
        truePeak,    // by BS.1770's example interpolator: cheap, for what plays live
        fineTruePeak // by the fine interpolator, which reads as careful meters do: for files
    };
    // The same with the peak it holds; the delay doesn't change with it.
    void prepare (double sampleRate, int lookaheadFrames, Detect detect);

    // The ceiling's level (linear, 0 to 1) from now on; -1 dBFS after prepare.
    void setCeiling (float level) noexcept { ceiling = std::clamp (level, 1.0e-4f, 1.0f); }
    float ceilingGain() const noexcept { return ceiling; }
    bool holdsTruePeak() const noexcept { return truePeak; }

    // Limits the first numSamples frames in place; a mono buffer uses its one channel.
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    // Holding the true peak, most of the work is each interval's peak, which
    // depends on the input alone: a Targets made from the limiter once it is
    // prepared and its ceiling set works it out for the stream's blocks in
    // turn (on another thread, say, a block ahead), and process takes them.
    class Targets
    {
    public:
        explicit Targets (const MixLimiter& limiter);
        // The next numSamples frames' targets into `out`; right may be null (mono).
        void make (const float* left, const float* right, int numSamples, float* out) noexcept;

    private:
        int span;
        bool truePeak, fine;
        float ceiling;
        std::vector<float> peakLeft, peakRight;
    };
    // The same as process, with targets a Targets made of these frames (for
    // a limiter that holds the true peak; the sample peak ignores them).
    void process (juce::AudioBuffer<float>& buffer, int numSamples, const float* targets) noexcept;

    // The delay of the audio (and the length of the peak window) in frames; 0 unprepared.
    int delayLength() const noexcept { return delay; }
    int lookahead() const noexcept { return ahead; }

    // The smallest gain since the last reset of it.
    float takeMinGain() noexcept
    {
        const auto m = minGain;
        minGain = 1.0f;
        return m;
    }

    float currentGain() const noexcept { return gain; }
    float attackFactor() const noexcept { return attack; }
    float releaseFactor() const noexcept { return release; }

    static constexpr float ceilingLevel = 0.8912509f; // -1 dBFS
    // -1 dBTP less the margin by which meters' interpolators disagree
    // (-1.3 dBTP by BS.1770's filter), for a true peak others measure under -1 too.
    static constexpr float truePeakCeilingLevel = 0.8609938f;
    // Where the fine true peak holds its points, as a part of the ceiling (-0.05 dB).
    static constexpr float fineHeadroom = 0.9942600f;

private:
    // Frames worked on at a time: each stage runs over a run of them, so the
    // ones that need no frame before them run several frames to an instruction.
    static constexpr int runFrames = 256;

    void processRun (float* left, float* right, int n, const float* given) noexcept;
    static void truePeakTargets (const float* left, const float* right, int n, int span, bool fine, float ceiling, float* history[2],
                                 float* out) noexcept;

    float ceiling = 0.891f;
    bool truePeak = false, fine = false;
    // Frames the interpolator weighs before the newest: it sees an interval
    // only this many frames after the first sample it weighs.
    int span = 0;
    float attack = 0.5f, release = 0.001f;
    float gain = 1.0f, minGain = 1.0f;
    int ahead = 0, delay = 0;

    // The smallest target over the window: a monotonic deque in a ring.
    int head = 0, tail = 0;
    juce::int64 count = 0;
    std::vector<float> dequeValues;
    std::vector<juce::int64> dequeIndices;

    // The last `delay` frames of input, then the run being limited.
    std::vector<float> lineLeft, lineRight;
    std::vector<float> targets, gains;
    // True peak: the last `span` frames of input for the interpolator, then
    // the run's; and the last `delay` targets, then the run's.
    std::vector<float> peakLeft, peakRight, targetLine;
};

// A MixLimiter over a whole stream whose output lines up with its input: the
// limiter's delay is dropped at the start and pushed out at the end, so a
// limited file has the length and timing of the render that went in. Used
// where a render becomes a file (the export, the bounce); the player keeps
// the plain limiter, whose delay only shifts playback by 1.5 ms.
class AlignedMixLimiter
{
public:
    // The part of a block that belongs to the output.
    struct Span
    {
        int offset = 0, count = 0;
    };

    void prepare (double sampleRate, MixLimiter::Detect detect = MixLimiter::Detect::samplePeak)
    {
        limiter.prepare (sampleRate, (int) std::lround (0.0015 * sampleRate), detect);
        produced = 0;
    }

    // Limits k frames in place; the span of them that goes out.
    Span process (juce::AudioBuffer<float>& buffer, int k) noexcept
    {
        limiter.process (buffer, k);
        return take (k);
    }
    Span process (juce::AudioBuffer<float>& buffer, int k, const float* targets) noexcept
    {
        limiter.process (buffer, k, targets);
        return take (k);
    }

    // After the last block: the frames the limiter still holds, written into
    // the buffer (which must hold delayLength frames); the span of them that
    // goes out, so that as many frames come out in all as went in.
    Span flush (juce::AudioBuffer<float>& buffer) noexcept
    {
        const auto d = limiter.delayLength();
        buffer.clear (0, d);
        limiter.process (buffer, d);
        return take (d);
    }

    MixLimiter& inner() noexcept { return limiter; }

private:
    Span take (int k) noexcept
    {
        const auto d = (juce::int64) limiter.delayLength();
        const auto from = std::max (produced, d);
        const auto to = produced + k;
        produced = to;
        if (to <= from)
            return { k, 0 };
        return { (int) (from - (to - k)), (int) (to - from) };
    }

    MixLimiter limiter;
    juce::int64 produced = 0;
};
