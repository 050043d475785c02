// The audio side of a deck: reading the decoded media at any speed, brakes,
// loops, glides and the routing of stems to the effects.

#include "engine/Deck.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float sampleScale = 1.0f / 32767.0f;

struct Frame
{
    float left = 0, right = 0;
};

// Catmull-Rom through four frames, u in [0, 1) between p0 and p1.
inline float cubic (float pm, float p0, float p1, float p2, float u)
{
    // The curve passes through p0 at u = 0 and p1 at u = 1, with pm and p2 shaping the slopes.
    // Frames 0, 0, 1, 1 at u = 0.5 give a = -1, b = 1.5, c = 0.5 and a result of 0.5.
    const float a = 0.5f * (p2 - pm) + 1.5f * (p0 - p1);
    const float b = -0.5f * p2 + 2.0f * p1 - 2.5f * p0 + pm;
    const float c = 0.5f * (p1 - pm);
    return ((a * u + b) * u + c) * u + p0;
}
} // namespace

// Wraps a frame at or past the loop's end back into the loop; frames before its start are left as
// they are. With a loop from 1000 to 1400, 1401 becomes 1001, so interpolation near the end reads
// the frames that will be heard next.
juce::int64 Deck::foldIndex (juce::int64 i) const
{
    if (loopActive() && i >= loopEndFrame)
        return loopStartFrame + (i - loopStartFrame) % (loopEndFrame - loopStartFrame);
    return i;
}

// Slot 0 is the gain of a single-source track and slot s + 1 that of stem s. lastGains uses the
// same layout, which lets the playback paths fade from one set to the other.
void Deck::currentGains (std::array<float, maxSources + 1>& out) const
{
    out[0] = fullGain.load();
    for (int s = 0; s < maxSources; ++s)
        out[(size_t) s + 1] = stemGain[(size_t) s].load();
}

void Deck::renderPlayback (float* left, float* right, int n)
{
    // Cleared first, because the early return, a start offset and a brake that ends mid-block
    // leave samples unwritten.
    juce::FloatVectorOperations::clear (left, n);
    juce::FloatVectorOperations::clear (right, n);

    Media* m = playMedia;
    const bool renderable = m != nullptr && m->isPlayable();
    const int k0 = std::min ((int) startOffset, n);
    startOffset = 0;

    // A brake takes the varispeed path even with key lock on, as that is the path that counts
    // brakeRemaining down. Changing path sets discontinuity so the stretcher is primed afresh.
    const bool keyLockPath = brakeRemaining <= 0 && keyLock.load();
    if (keyLockPath != keyLockPathActive)
    {
        keyLockPathActive = keyLockPath;
        discontinuity = true;
    }

    std::int32_t mask = 0;
    // Bits above the track's stems are dropped: four sources leave a mask of at most 15. A
    // single-source track keeps 0, so the whole deck goes through the effects.
    if (m != nullptr && m->sourceCount > 1)
        mask = fxStemMask.load() & ((1 << m->sourceCount) - 1);
    if (mask != activeFxMask)
    {
        activeFxMask = mask;
        discontinuity = true;
    }
    if (mask != 0)
    {
        // renderEffects reads fxOutput whenever the mask is set, even when nothing plays, so stale
        // samples have to go before the early return.
        juce::FloatVectorOperations::clear (fxOutput.getWritePointer (0), n);
        juce::FloatVectorOperations::clear (fxOutput.getWritePointer (1), n);
    }

    if (!renderable)
        return;
    decodedLimit = m->decodedFrames.load (std::memory_order_acquire);

    if (playing)
    {
        // Media frames per output sample. At tempo 1.05, a 44100 Hz file on a 48000 Hz device
        // gives 0.9646875.
        const double r = tempoRatio.load() * m->sampleRate.load() / deviceSampleRate;
        if (keyLockPath)
            renderKeyLock (left, right, k0, n, r);
        else
            renderVarispeed (left, right, k0, n, r);
        const auto length = (double) m->length.load();
        if (position >= length)
        {
            position = length;
            playing = false;
        }
    }
    if (!playing && glideTarget >= 0)
        renderGlide (left, right, n);
}

void Deck::renderKeyLock (float* left, float* right, int k0, int n, double r)
{
    if (!mainStretcher.isConfigured())
    {
        renderVarispeed (left, right, k0, n, r); // no device has started the engine yet
        return;
    }

    // The deck feeds frames at the media's rate while the device runs at its
    // own: the stretchers move every frequency back by that ratio.
    const double mediaRate = playMedia->sampleRate.load();
    const auto factor = (float) (mediaRate / deviceSampleRate);
    const bool masked = activeFxMask != 0;

    if (discontinuity)
    {
        // Prime from the current position: the priming absorbs the
        // stretcher's latency, so the first output sample is the frame at
        // `position`, and readIndex runs that many frames ahead of it.
        discontinuity = false;
        mainStretcher.setFrequencyFactor (factor);
        readIndex = (juce::int64) position;
        const double q = juce::jlimit (0.25, 4.0, mediaRate * tempoRatio.load() / deviceSampleRate);
        // Output latency counts device samples, so q turns it into media frames before the input
        // latency is added. Latencies of 2000 out and 1500 in at q = 0.91875 would need 3337
        // frames, capped at what the input buffer holds.
        const int priming = std::min (stretchInputCapacity, (int) (mainStretcher.outputLatency() * q + mainStretcher.inputLatency()));
        readSourceFrames (priming, activeFxMask);
        mainStretcher.seek (mainInput.getArrayOfReadPointers(), priming);
        if (masked)
        {
            fxStretcher.setFrequencyFactor (factor);
            fxStretcher.seek (fxInput.getArrayOfReadPointers(), priming);
        }
        stretchCarry = 0;
    }

    mainStretcher.setFrequencyFactor (factor);
    const int k = n - k0;
    // The stretcher takes whole frames, so the fraction is carried over. With r = 0.9646875 and k
    // = 512, 493.92 frames are wanted: 493 go in and 0.92 stays; the next block wants 494.84 and
    // takes 494. Without the carry, the sound would drift behind position.
    const double wanted = stretchCarry + r * k;
    const int frames = std::min (stretchInputCapacity, (int) wanted);
    stretchCarry = wanted - frames;

    readSourceFrames (frames, activeFxMask);
    float* mainOut[] = { left + k0, right + k0 };
    mainStretcher.process (mainInput.getArrayOfReadPointers(), frames, mainOut, k);
    if (masked)
    {
        fxStretcher.setFrequencyFactor (factor);
        float* fxOut[] = { fxOutput.getWritePointer (0) + k0, fxOutput.getWritePointer (1) + k0 };
        fxStretcher.process (fxInput.getArrayOfReadPointers(), frames, fxOut, k);
    }

    position += r * k;
    const double loopLength = (double) (loopEndFrame - loopStartFrame);
    // A short loop can wrap more than once per block: with a loop from 1000 to 1100, position 1250
    // goes to 1150 and then 1050, counting two wraps. readIndex is wrapped separately in
    // readSourceFrames.
    while (loopActive() && position >= (double) loopEndFrame)
    {
        position -= loopLength;
        loopWrapCount.fetch_add (1);
    }
}

// Fills mainInput and, for stems in the mask, fxInput with the same run of frames, so the two
// stretchers stay aligned. It reads from readIndex and leaves it after the last frame taken.
void Deck::readSourceFrames (int count, std::int32_t mask)
{
    const int c = juce::jlimit (0, stretchInputCapacity, count);
    float* mainLeft = mainInput.getWritePointer (0);
    float* mainRight = mainInput.getWritePointer (1);
    float* fxLeft = fxInput.getWritePointer (0);
    float* fxRight = fxInput.getWritePointer (1);
    juce::FloatVectorOperations::clear (mainLeft, c);
    juce::FloatVectorOperations::clear (mainRight, c);
    if (mask != 0)
    {
        juce::FloatVectorOperations::clear (fxLeft, c);
        juce::FloatVectorOperations::clear (fxRight, c);
    }

    const Media* m = playMedia;
    std::array<float, maxSources + 1> target;
    currentGains (target);
    if (m == nullptr || c == 0)
    {
        if (c > 0)
            lastGains = target;
        return;
    }
    const juce::int64 limit = m->decodedFrames.load (std::memory_order_acquire);
    const int sources = m->sourceCount;
    const bool stems = sources > 1;
    const float step = 1.0f / (float) c;

    // Runs of consecutive frames: up to the loop's end, then from its start.
    for (int done = 0; done < c;)
    {
        const bool looping = loopActive();
        int run = c - done;
        // A run stops at the loop's end: at 1390 with the end at 1400 it is at most 10 frames. If
        // readIndex is already at or past the end, one frame is read and the check below moves it
        // to the loop's start.
        if (looping)
            run = readIndex < loopEndFrame ? (int) std::min ((juce::int64) run, loopEndFrame - readIndex) : 1;

        // Frames outside what has been decoded stay silent.
        const juce::int64 first = std::max (readIndex, (juce::int64) 0);
        const juce::int64 last = std::min (readIndex + run, limit);
        for (int s = 0; s < sources && first < last; ++s)
        {
            const size_t gi = stems ? (size_t) s + 1 : 0;
            const float from = lastGains[gi], change = target[gi] - from;
            if (from == 0.0f && change == 0.0f)
                continue;
            const bool toFx = mask != 0 && ((mask >> s) & 1) != 0;
            float* outLeft = toFx ? fxLeft : mainLeft;
            float* outRight = toFx ? fxRight : mainRight;
            const std::int16_t* data = m->sources[(size_t) s].data();
            for (juce::int64 i = first; i < last; ++i)
            {
                const int j = done + (int) (i - readIndex);
                // The fade spans the whole request, not each run, and reaches the target on the
                // last frame: four frames from 0 to 1 get 0.25, 0.5, 0.75 and 1.
                const float g = (from + change * (float) (j + 1) * step) * sampleScale;
                outLeft[j] += (float) data[2 * i] * g;
                outRight[j] += (float) data[2 * i + 1] * g;
            }
        }

        readIndex += run;
        if (looping && readIndex >= loopEndFrame)
            readIndex = loopStartFrame;
        done += run;
    }
    lastGains = target;
}

void Deck::renderVarispeed (float* left, float* right, int k0, int n, double r)
{
    discontinuity = true; // the key-lock path re-primes when it takes over again

    const Media& m = *playMedia;
    const int sources = m.sourceCount;
    const bool stems = sources > 1;
    const bool masked = activeFxMask != 0;
    float* fxLeft = fxOutput.getWritePointer (0);
    float* fxRight = fxOutput.getWritePointer (1);
    const auto limit = decodedLimit;
    const double loopLength = (double) (loopEndFrame - loopStartFrame);

    std::array<float, maxSources + 1> target;
    currentGains (target);
    const float count = (float) (n - k0);

    for (int k = k0; k < n; ++k)
    {
        const float t = (float) (k - k0 + 1) / count;
        const double x = position;
        const auto i0 = (juce::int64) std::floor (x);
        const auto u = (float) (x - (double) i0);

        juce::int64 idx[4];
        // The four neighbours for cubic: at position 10.25 these are frames 9 to 12, with u =
        // 0.25. At position 0 the first is -1, which counts as silence below.
        for (int j = 0; j < 4; ++j)
            idx[j] = foldIndex (i0 - 1 + j);

        Frame mainSum, fxSum;
        for (int s = 0; s < sources; ++s)
        {
            const size_t gi = stems ? (size_t) s + 1 : 0;
            const float g = lastGains[gi] + (target[gi] - lastGains[gi]) * t;
            if (g == 0.0f)
                continue;
            const std::int16_t* data = m.sources[(size_t) s].data();
            float l[4], rr[4];
            for (int j = 0; j < 4; ++j)
            {
                if (idx[j] < 0 || idx[j] >= limit)
                {
                    l[j] = rr[j] = 0.0f;
                }
                else
                {
                    l[j] = (float) data[2 * idx[j]] * sampleScale;
                    rr[j] = (float) data[2 * idx[j] + 1] * sampleScale;
                }
            }
            auto& sum = masked && ((activeFxMask >> s) & 1) != 0 ? fxSum : mainSum;
            sum.left += cubic (l[0], l[1], l[2], l[3], u) * g;
            sum.right += cubic (rr[0], rr[1], rr[2], rr[3], u) * g;
        }
        left[k] = mainSum.left;
        right[k] = mainSum.right;
        if (masked)
        {
            fxLeft[k] = fxSum.left;
            fxRight[k] = fxSum.right;
        }

        if (brakeRemaining > 0)
        {
            brakeRemaining -= 1;
            // Speed falls with the square of the time left: halfway through the brake c is 0.5 and
            // the deck moves at a quarter of r.
            const double c = std::max (brakeRemaining / brakeLength, 0.0);
            position += r * c * c;
            if (brakeRemaining <= 0)
            {
                playing = false;
                break;
            }
        }
        else
        {
            position += r;
            if (loopActive() && position >= (double) loopEndFrame)
            {
                position -= loopLength;
                loopWrapCount.fetch_add (1);
            }
        }
    }
    lastGains = target;
}

void Deck::renderGlide (float* left, float* right, int n)
{
    const Media& m = *playMedia;
    const auto length = m.length.load();
    if (length < 1)
    {
        // Nothing to move through: an empty track ends the glide at once.
        glideTarget = -1;
        glideVelocity = 0;
        return;
    }
    const double w = m.sampleRate.load() / deviceSampleRate;
    const int sources = m.sourceCount;
    const bool stems = sources > 1;
    const auto limit = decodedLimit;
    std::array<float, maxSources + 1> gains;
    currentGains (gains);

    for (int k = 0; k < n; ++k)
    {
        // Aims to arrive in 25 ms, at no more than four times normal speed. With file and device
        // both at 48000 Hz and 12000 frames to go, 12000 / 1200 = 10 is capped at 4. The velocity
        // then closes 0.4 percent of the gap per sample, which avoids a jump in speed.
        const double desired = juce::jlimit (-4.0 * w, 4.0 * w, (glideTarget - position) / (deviceSampleRate * 0.025));
        glideVelocity += (desired - glideVelocity) * 0.004;
        position = juce::jlimit (0.0, (double) (length - 1), position + glideVelocity);
        // Loudness follows speed, full from a third of normal speed up and 0.3 at a tenth, so the
        // sound fades out as the glide settles.
        const auto level = (float) std::min (std::abs (glideVelocity) / w * 3.0, 1.0);

        const auto i0 = (juce::int64) std::floor (position);
        const auto u = (float) (position - (double) i0);
        juce::int64 idx[4];
        for (int j = 0; j < 4; ++j)
            idx[j] = foldIndex (i0 - 1 + j);

        Frame sum;
        for (int s = 0; s < sources; ++s)
        {
            const float g = gains[stems ? (size_t) s + 1 : 0];
            if (g == 0.0f)
                continue;
            const std::int16_t* data = m.sources[(size_t) s].data();
            float l[4], rr[4];
            for (int j = 0; j < 4; ++j)
            {
                const bool inside = idx[j] >= 0 && idx[j] < limit;
                l[j] = inside ? (float) data[2 * idx[j]] * sampleScale : 0.0f;
                rr[j] = inside ? (float) data[2 * idx[j] + 1] * sampleScale : 0.0f;
            }
            sum.left += cubic (l[0], l[1], l[2], l[3], u) * g;
            sum.right += cubic (rr[0], rr[1], rr[2], rr[3], u) * g;
        }
        left[k] = sum.left * level;
        right[k] = sum.right * level;
    }

    // Both tests are needed, since a glide can pass its target at speed. position may end up to
    // two frames off and isn't snapped; a target of -1 tells renderPlayback that no glide is
    // active.
    if (std::abs (glideTarget - position) < 2.0 && std::abs (glideVelocity) < w * 0.01)
    {
        glideTarget = -1;
        glideVelocity = 0;
    }
}

void Deck::renderEffects (float* left, float* right, int n)
{
    // With a mask, processEffects hears just the chosen stems, which then rejoin the others before
    // the EQ; otherwise the whole deck goes through the EQ first. renderPlayback must have run for
    // this block, since it sets activeFxMask and prepares fxOutput.
    if (activeFxMask != 0)
    {
        float* fxLeft = fxOutput.getWritePointer (0);
        float* fxRight = fxOutput.getWritePointer (1);
        processEffects (fxLeft, fxRight, n);
        juce::FloatVectorOperations::add (left, fxLeft, n);
        juce::FloatVectorOperations::add (right, fxRight, n);
        processEq (left, right, n);
        processTempoDelay (left, right, n);
    }
    else
    {
        processEq (left, right, n);
        processEffects (left, right, n);
    }
}
