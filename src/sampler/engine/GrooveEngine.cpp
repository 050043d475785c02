/*
 * Plays a looping arrangement of audio clips in the audio callback and takes in live input for
 * recording and monitoring. A block goes from clips to lane scratch buffers, through lane gains
 * into a stereo mix, then through the XY effects, master volume and limiter to the meters, the
 * capture, the recorder and the output. Arrangements, takes and recorders reach the callback
 * through atomic pointers; what they replace is let go only after the wait function reports
 * success, and sits in a retired list until then. prepareToPlay sizes the buffers and must come
 * before the first block.
 */
#include "sampler/engine/GrooveEngine.h"

#include "engine/RecordingWriter.h"

#include <cmath>

namespace tunelark::sampler
{
namespace
{
    constexpr float ceiling = 0.8912509f; // -1 dBFS

    // The decay follows samples, not blocks: 512 samples give about 0.922, and two such blocks the
    // same 0.85 as one of 1024.
    float meterDecay (int n)
    {
        return std::pow (0.85f, (float) n / 1024.0f);
    }

    // The % operator keeps the sign of a, so a position before the anchor would come out negative;
    // here -3 in a loop of 8 gives 5. b must be above 0.
    std::int64_t positiveMod (std::int64_t a, std::int64_t b)
    {
        return ((a % b) + b) % b;
    }
} // namespace

void freeTake (GrooveTake* take)
{
    if (take == nullptr)
        return;
    take->buffer.setSize (0, 0);
    delete take;
}

GrooveEngine::GrooveEngine (std::function<std::int64_t()> c, std::function<bool()> w) : clock (std::move (c)), wait (std::move (w))
{
    for (int k = 0; k < maxLanes; ++k)
    {
        laneGainLeft[(size_t) k] = 1.0f;
        laneGainRight[(size_t) k] = 1.0f;
        laneMeters[(size_t) k] = 0.0f;
    }
    // A negative value means that no gain has been used yet: the first block then starts at its
    // target instead of ramping up to it.
    previousLeft.fill (-1.0f);
    previousRight.fill (-1.0f);
    takeSlot.handOver = wait;
    ring.setSize (2, ringSamples);
    ring.clear();
}

// Does not wait for the callback, so audio must have stopped by now. The take belongs to
// takeSlot.owned and only its published pointer is cleared, while the arrangement and the recorder
// are owned through their atomics and deleted here.
GrooveEngine::~GrooveEngine()
{
    delete current.exchange (nullptr);
    takeSlot.active = nullptr;
    delete recorder.exchange (nullptr);
}

// Sizes the mixing buffers ahead of the callback, which skips any block larger than capacity.
// Effect, limiter and master state start afresh, while lane gains, the loop anchor and the current
// arrangement stay as they are.
void GrooveEngine::prepareToPlay (int blockSize, double rate)
{
    const double r = rate > 0.0 ? rate : 44100.0;
    if (std::abs (r - sampleRate.load()) > 0.5)
        rateChanged = true;
    sampleRate = r;
    capacity = std::max (blockSize, 4096);
    for (auto* b : { &mix, &effect, &send, &echoBuffer })
    {
        b->setSize (2, capacity);
        b->clear();
    }
    laneScratch.setSize (2 * maxLanes, capacity);
    laneScratch.clear();
    for (auto* unit : { &filterUnit, &echoUnit, &reverbUnit })
        unit->prepare (r, true);
    limiterRate = r;
    envelope = 1.0f;
    wetLevel = 0;
    sendLevel = 0;
    wasEngaged = false;
    tails = false;
    restartPending = false;
    previousMaster = -1.0f;
}

//==============================================================================
bool GrooveEngine::freeWhenSafe()
{
    // Without a wait function, as in renderOffline, the answer is yes at once. False means the
    // wait gave up and the object must stay alive.
    return !wait || wait();
}

// One successful wait is enough for all three lists, since their objects were unpublished before
// it began.
void GrooveEngine::purgeRetired()
{
    if (retiredCount() == 0 || !freeWhenSafe())
        return;
    retiredArrangements.clear();
    retiredTakes.clear();
    retiredRecorders.clear();
}

// Takes the arrangement out of the caller's pointer, which is null afterwards; passing null
// removes the current one. Lane gains are copied first, so the block that picks up the new lanes
// already ramps toward their gains.
void GrooveEngine::setArrangement (std::unique_ptr<Arrangement>& arrangement)
{
    if (arrangement != nullptr)
    {
        const auto lanes = std::min<size_t> (arrangement->lanes.size(), maxLanes);
        for (size_t k = 0; k < lanes; ++k)
        {
            laneGainLeft[k] = arrangement->lanes[k].gainLeft;
            laneGainRight[k] = arrangement->lanes[k].gainRight;
        }
    }
    std::unique_ptr<Arrangement> old (current.exchange (arrangement.release()));
    if (old == nullptr)
    {
        purgeRetired();
        return;
    }
    if (freeWhenSafe())
    {
        old.reset();
        retiredArrangements.clear();
        retiredTakes.clear();
        retiredRecorders.clear();
    }
    else
    {
        retiredArrangements.push_back (std::move (old));
    }
}

// Publishes the new take before letting go of the old one, so that after the wait no callback can
// hold the old pointer. Progress is set back to the start before the take becomes visible.
void GrooveEngine::setTake (std::unique_ptr<GrooveTake> take)
{
    if (take != nullptr)
        take->progress = take->start;
    takeSlot.active.exchange (take.get());
    const bool safe = !takeSlot.handOver || takeSlot.handOver();
    auto previous = std::move (takeSlot.owned);
    takeSlot.owned = std::move (take);
    if (safe)
    {
        previous.reset();
        retiredTakes.clear();
    }
    else if (previous != nullptr)
    {
        retiredTakes.push_back (std::move (previous));
    }
}

std::unique_ptr<GrooveTake> GrooveEngine::collectTake()
{
    auto& owned = takeSlot.owned;
    if (owned == nullptr)
        return nullptr;
    if (takeSlot.active.load() == owned.get())
    {
        if (!owned->isComplete())
            return nullptr;
        takeSlot.active = nullptr;
    }
    // Unpublished now or by an earlier call whose wait gave up: the buffer is
    // ours once no callback can still be writing it.
    if (takeSlot.handOver && !takeSlot.handOver())
        return nullptr;
    return std::move (owned);
}

// Returns the former writer once the callback has let go of it. Null means that there was none or
// that the wait gave up; in that case the writer is retired and freed by a later purge.
std::unique_ptr<RecordingWriter> GrooveEngine::setRecorder (std::unique_ptr<RecordingWriter> writer)
{
    std::unique_ptr<RecordingWriter> old (recorder.exchange (writer.release()));
    if (old == nullptr)
        return nullptr;
    if (freeWhenSafe())
        return old;
    retiredRecorders.push_back (std::move (old));
    return nullptr;
}

//==============================================================================
void GrooveEngine::pushInput (const juce::AudioBuffer<float>& block, std::int64_t position, int source)
{
    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();
    if (n <= 0 || channels < 1)
        return;
    const float* inL = block.getReadPointer (0);
    const float* inR = block.getReadPointer (std::min (1, channels - 1));

    if (auto* take = takeSlot.active.load(); take != nullptr && take->source == source && take->passLength > 0)
    {
        auto& buffer = take->buffer;
        buffer.setNotClear();
        // Input arrives late by the latency, so it is filed that much earlier: at position 10000
        // with a latency of 300, the block's first sample belongs to 9700.
        const auto a = position - take->latency;
        const auto end = take->end();
        const int bufferSamples = buffer.getNumSamples();
        int t = 0;
        while (t < n)
        {
            const auto pos = a + t;
            if (pos >= end)
                break;
            const auto rel = pos - take->start;
            if (rel < 0)
            {
                t += (int) std::min<std::int64_t> (-rel, n - t);
                continue;
            }
            // A pass spans passLength on the timeline, but only its first passSamples are kept,
            // and passes lie back to back in the buffer. With passLength 96000 and passSamples
            // 48000, a sample 100000 after the start is in pass 1 at offset 4000 and is stored at
            // 52000.
            const auto pass = rel / take->passLength;
            const auto off = rel % take->passLength;
            if (pass >= take->passes)
                break;
            if (off >= take->passSamples)
            {
                t += (int) std::min<std::int64_t> (take->passLength - off, n - t);
                continue;
            }
            const int k = (int) std::min<std::int64_t> ({ (std::int64_t) (n - t), take->passSamples - off, end - pos });
            const auto at = pass * take->passSamples + off;
            if (at + k <= bufferSamples && buffer.getNumChannels() >= 2)
            {
                float* outL = buffer.getWritePointer (0, (int) at);
                float* outR = buffer.getWritePointer (1, (int) at);
                for (int i = 0; i < k; ++i)
                {
                    const float l = inL[t + i], r = inR[t + i];
                    if (take->stereo)
                    {
                        outL[i] = l;
                        outR[i] = r;
                    }
                    else
                    {
                        outL[i] = outR[i] = (l + r) * 0.5f;
                    }
                }
            }
            t += k;
        }
        // Progress only moves forward here: a failed exchange reloads seen, and the loop ends as
        // soon as the stored value is at least reached.
        const auto reached = a + n;
        auto seen = take->progress.load();
        while (reached > seen && !take->progress.compare_exchange_weak (seen, reached))
        {
        }
    }

    if (monitorLane.load() >= 0 && source == monitorSource.load())
    {
        const bool stereo = monitorStereo.load();
        float* ringL = ring.getWritePointer (0);
        float* ringR = ring.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const float l = inL[i], r = inR[i];
            ringL[ringWrite] = stereo ? l : (l + r) * 0.5f;
            ringR[ringWrite] = stereo ? r : (l + r) * 0.5f;
            if (++ringWrite >= ringSamples)
                ringWrite = 0;
        }
        ringPending = std::min (ringPending + n, ringSamples);
    }
}

// Has to run before mixLanes, so that the monitored input passes through the lane's gain and
// meter. Reading starts at the oldest waiting sample; if too few are waiting, the rest of the
// block keeps what the lane held.
void GrooveEngine::addMonitor (int lane, int n)
{
    const int count = std::min (ringPending, n);
    int read = ((ringWrite - ringPending) % ringSamples + ringSamples) % ringSamples;
    float* outL = laneScratch.getWritePointer (2 * lane);
    float* outR = laneScratch.getWritePointer (2 * lane + 1);
    const float* ringL = ring.getReadPointer (0);
    const float* ringR = ring.getReadPointer (1);
    for (int i = 0; i < count; ++i)
    {
        outL[i] += ringL[read];
        outR[i] += ringR[read];
        if (++read >= ringSamples)
            read = 0;
    }
    // Also drops what didn't fit into this block; carried over, it would add up to a growing
    // monitor delay.
    ringPending = 0;
}

//==============================================================================
void GrooveEngine::renderLanes (const Arrangement& arr, int lanes, std::int64_t pos0, int skip, int m)
{
    const auto L = arr.length;
    for (int k = 0; k < lanes; ++k)
    {
        float* outL = laneScratch.getWritePointer (2 * k);
        float* outR = laneScratch.getWritePointer (2 * k + 1);
        juce::FloatVectorOperations::clear (outL, skip + m);
        juce::FloatVectorOperations::clear (outR, skip + m);
        for (const auto& p : arr.lanes[(size_t) k].placements)
        {
            if (p.audio == nullptr || p.audio->getNumChannels() < 1)
                continue;
            const std::int64_t A = p.audio->getNumSamples();
            const float* srcL = p.audio->getReadPointer (0);
            const float* srcR = p.audio->getReadPointer (std::min (1, p.audio->getNumChannels() - 1));
            const auto E = p.soundEnd < 0 ? p.length : std::min (p.soundEnd, p.length);
            const bool plain =
                p.sourceOffset == 0 && p.soundStart == 0 && (p.soundEnd < 0 || p.soundEnd >= p.length) && p.fadeIn <= 0 && p.fadeOut <= 0;
            // The block is walked in chunks that end at the loop point. With L 96000, pos0 95900
            // and m 512, the first chunk has 100 samples and the second starts again at 0 with
            // 412. A placement reaching past L is cut there, not wrapped. pos0 must not be
            // negative.
            std::int64_t c = pos0 % L;
            int done = 0;
            while (done < m)
            {
                const int chunk = (int) std::min<std::int64_t> (L - c, m - done);
                const auto from = std::max (p.start + p.soundStart, c);
                auto to = std::min (p.start + E, c + chunk);
                // Stop where the audio runs out.
                to = std::min (to, p.start - p.sourceOffset + A);
                const auto base = (std::int64_t) (skip + done) - c; // scratch index = base + timeline position
                if (plain)
                {
                    const float g = p.gain;
                    for (auto j = from; j < to; ++j)
                    {
                        const auto src = j - p.start;
                        outL[base + j] += srcL[src] * g;
                        outR[base + j] += srcR[src] * g;
                    }
                }
                else
                {
                    for (auto j = from; j < to; ++j)
                    {
                        const auto src = j - p.start + p.sourceOffset;
                        // The fade-in starts from 0 and the fade-out reaches 0 on the last sample;
                        // where they overlap, their factors multiply. With a fadeIn of 96, sample
                        // 48 plays at half gain.
                        float g = p.gain;
                        if (p.fadeIn > 0)
                            if (const auto k2 = j - p.start - p.soundStart; k2 < p.fadeIn)
                                g = p.gain * (float) k2 / (float) p.fadeIn;
                        if (p.fadeOut > 0)
                            if (const auto r = p.start + E - 1 - j; r < p.fadeOut)
                                g *= (float) r / (float) p.fadeOut;
                        outL[base + j] += srcL[src] * g;
                        outR[base + j] += srcR[src] * g;
                    }
                }
                done += chunk;
                c = 0;
            }
        }
    }
}

void GrooveEngine::mixLanes (int count, int n)
{
    float* mixL = mix.getWritePointer (0);
    float* mixR = mix.getWritePointer (1);
    const float decay = meterDecay (n);
    // Lanes past count are visited too, so that their previous gains stay current and their meters
    // go on falling.
    for (int k = 0; k < maxLanes; ++k)
    {
        const float targetL = laneGainLeft[(size_t) k].load();
        const float targetR = laneGainRight[(size_t) k].load();
        if (previousLeft[(size_t) k] < 0.0f)
        {
            previousLeft[(size_t) k] = targetL;
            previousRight[(size_t) k] = targetR;
        }
        float peak = 0.0f;
        if (k < count)
        {
            float* lane[2] = { laneScratch.getWritePointer (2 * k), laneScratch.getWritePointer (2 * k + 1) };
            const float prev[2] = { previousLeft[(size_t) k], previousRight[(size_t) k] };
            const float target[2] = { targetL, targetR };
            for (int ch = 0; ch < 2; ++ch)
            {
                float* data = lane[ch];
                if (target[ch] != prev[ch])
                {
                    // The last sample lands on the target: going from 1 to 0 over 4 samples gives
                    // 0.75, 0.5, 0.25 and 0. The next block can then multiply by a constant.
                    const float step = (target[ch] - prev[ch]) / (float) n;
                    for (int i = 0; i < n; ++i)
                        data[i] *= prev[ch] + step * (float) (i + 1);
                }
                else
                {
                    juce::FloatVectorOperations::multiply (data, target[ch], n);
                }
                const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
                peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
            }
            juce::FloatVectorOperations::add (mixL, lane[0], n);
            juce::FloatVectorOperations::add (mixR, lane[1], n);
            mixSilent = false;
        }
        previousLeft[(size_t) k] = targetL;
        previousRight[(size_t) k] = targetR;
        meterState[(size_t) k] = std::max (meterState[(size_t) k] * decay, peak);
        laneMeters[(size_t) k] = meterState[(size_t) k];
    }
}

// The filter is crossfaded over the dry mix, and its output also feeds echo and reverb through a
// send. On release the filter and the send both fade within one block, and the tails ring on until
// they have been quiet long enough.
void GrooveEngine::runXy (int n, double bpm)
{
    const bool engaged = xyActive.load();
    float target = 0.0f;
    if (engaged)
    {
        if (!wasEngaged)
        {
            // A new touch while old tails still ring spends one block fading them out; only then
            // are echo and reverb reset, and the send opens in the block after.
            if (tails)
                restartPending = true;
            else
            {
                filterUnit.reset();
                echoUnit.reset();
                reverbUnit.reset();
            }
        }
        wasEngaged = true;
        latchedY = xyY.load();
        target = 1.0f;
    }
    else
    {
        wasEngaged = false;
        if (!tails && wetLevel <= 0.0001f && !restartPending)
        {
            wetLevel = 0;
            tailsActive = false;
            return;
        }
    }

    // Stays at the last touched value after release, so the ringing tails don't jump in level.
    const float y = latchedY;
    float* mixCh[2] = { mix.getWritePointer (0), mix.getWritePointer (1) };
    float* fx[2] = { effect.getWritePointer (0), effect.getWritePointer (1) };
    float* snd[2] = { send.getWritePointer (0), send.getWritePointer (1) };
    float* ech[2] = { echoBuffer.getWritePointer (0), echoBuffer.getWritePointer (1) };
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::copy (fx[ch], mixCh[ch], n);

    if (engaged || wetLevel > 0.0001f)
    {
        filterUnit.process (fx[0], fx[1], n, RackEffect::filter, xyX.load(), bpm, false);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                mixCh[ch][i] += (fx[ch][i] - mixCh[ch][i]) * (wetLevel + (target - wetLevel) * (float) (i + 1) / (float) n);
    }
    wetLevel = target;

    const float sendTarget = engaged && !restartPending ? 1.0f : 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            snd[ch][i] = fx[ch][i] * (sendLevel + (sendTarget - sendLevel) * (float) (i + 1) / (float) n);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::copy (ech[ch], snd[ch], n);
    echoUnit.process (ech[0], ech[1], n, RackEffect::echo, 0.8f * y, bpm, true);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::add (snd[ch], ech[ch], n);
    reverbUnit.process (snd[0], snd[1], n, RackEffect::reverb, 0.6f * y, bpm, true);

    // snd now holds echo + reverb: the reverb is wet-only over the echoed send.
    const float f = restartPending ? -1.0f : 0.0f;
    float loudest = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float r = (float) (i + 1) / (float) n;
        const float ramp = sendLevel + (sendTarget - sendLevel) * r;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float wet = (ech[ch][i] + snd[ch][i]) * (1.0f + f * r);
            // At y 1 with the send fully open, the dry signal drops to 0.82; as the send closes,
            // it comes back to full.
            mixCh[ch][i] = mixCh[ch][i] * (1.0f - 0.18f * y * ramp) + wet;
            loudest = std::max (loudest, std::abs (wet));
        }
    }
    mixSilent = false;
    sendLevel = sendTarget;
    const bool quiet = loudest < 0.00001f;

    if (restartPending)
    {
        echoUnit.reset();
        reverbUnit.reset();
        tails = false;
        restartPending = false;
        silentSamples = 0;
    }
    else if (engaged)
    {
        tails = true;
        silentSamples = 0;
    }
    else if (tails)
    {
        // The quiet must last for over half a second without a break, 24000 samples at 48000 Hz,
        // so a shorter gap between echoes doesn't cut the tail off.
        silentSamples = quiet ? silentSamples + n : 0;
        if (silentSamples > (int) (0.5 * sampleRate.load()))
        {
            tails = false;
            echoUnit.reset();
            reverbUnit.reset();
        }
    }
    tailsActive = tails;
}

void GrooveEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    if (n > capacity || n <= 0)
        return;
    const std::int64_t now = clock ? clock() : 0;
    const Arrangement* arr = current.load();
    // Lengths and positions count samples at the arrangement's own rate, so at another rate it is
    // left out instead of playing at the wrong speed.
    if (arr != nullptr && std::abs (arr->sampleRate - sampleRate.load()) > 0.5)
        arr = nullptr;

    mix.clear (0, n);
    mixSilent = true;
    double bpm = 120.0;

    if (arr != nullptr && playing.load() && arr->length > 0)
    {
        const auto L = arr->length;
        bpm = arr->bpm;
        // The exchange takes a request just once, and a request waits until there is something to
        // play. The anchor is the clock position of the loop's first sample and may still lie
        // ahead.
        if (const auto req = startRequest.exchange (-1); req >= 0)
        {
            anchor = req;
            loopLength = L;
        }
        else if (loopLength > 0 && loopLength != L)
        {
            // A changed length keeps the place within the loop: 24000 of 96000 becomes 48000 of
            // 192000, a quarter of the way in both.
            const auto p = positiveMod (now - anchor, loopLength);
            anchor = now - (std::int64_t) std::llround ((double) L * (double) p / (double) loopLength);
            loopLength = L;
        }
        const auto d = now - anchor;
        if (d + n <= 0)
        {
            mixLanes (0, n);
        }
        else
        {
            const int lanes = (int) std::min<size_t> (arr->lanes.size(), maxLanes);
            // When the loop starts inside this block, the samples before it get no clips: d -100
            // with n 512 gives skip 100, pos0 0 and m 412.
            const int skip = d < 1 ? (int) -d : 0;
            const auto pos0 = d + skip;
            const int m = n - skip;
            renderLanes (*arr, lanes, pos0, skip, m);
            if (const int lane = monitorLane.load(); lane >= 0 && lane < lanes)
                addMonitor (lane, n);
            else
                ringPending = 0;
            mixLanes (lanes, n);
        }
        playPhase = d >= 0 ? (double) positiveMod (d, L) / (double) L : 0.0;
        publishedAnchor = anchor;
        publishedLength = L;
    }
    else
    {
        publishedLength = 0;
        if (const int lane = monitorLane.load(); lane >= 0 && lane < maxLanes)
        {
            // mixLanes adds the lanes from 0 up to count, so the lower ones have to be cleared of
            // audio from earlier blocks as well.
            for (int k = 0; k <= lane; ++k)
            {
                juce::FloatVectorOperations::clear (laneScratch.getWritePointer (2 * k), n);
                juce::FloatVectorOperations::clear (laneScratch.getWritePointer (2 * k + 1), n);
            }
            addMonitor (lane, n);
            mixLanes (lane + 1, n);
        }
        else
        {
            ringPending = 0;
        }
        if (arr != nullptr)
            bpm = arr->bpm;
    }

    runXy (n, bpm);

    // Master volume, ramped across the block.
    const float targetGain = std::clamp (masterVolume.load(), 0.0f, 1.0f);
    if (previousMaster < 0.0f)
        previousMaster = targetGain;
    if (!mixSilent)
    {
        // Unlike the lane ramp, this one starts at the old gain and stops one step short; the next
        // block's first sample takes up the target.
        const float step = (targetGain - previousMaster) / (float) n;
        for (int ch = 0; ch < 2; ++ch)
        {
            float* data = mix.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                data[i] *= previousMaster + (float) i * step;
        }
    }
    previousMaster = targetGain;

    if (limiterOn.load())
    {
        // Both channels share one gain, so the stereo image holds. It drops at once when a peak
        // would pass the ceiling and recovers with a time constant of 60 ms: a peak of 2 gives
        // about 0.446, and a gain of 0.5 is back at about 0.82 after 2880 samples at 48000 Hz.
        const float a = (float) std::exp (-1.0 / (limiterRate * 0.06));
        float* l = mix.getWritePointer (0);
        float* r = mix.getWritePointer (1);
        float env = envelope;
        for (int i = 0; i < n; ++i)
        {
            const float peak = std::max (std::abs (l[i]), std::abs (r[i]));
            float g;
            if (env * peak > ceiling)
                g = ceiling / std::max (peak, 1e-9f);
            else
            {
                g = std::min (env * a + (1.0f - a), 1.0f);
                if (peak * g > ceiling)
                    g = ceiling / std::max (peak, 1e-9f);
            }
            env = g;
            l[i] *= g;
            r[i] *= g;
        }
        envelope = env;
        limiterGain = envelope;
    }
    else
    {
        limiterRate = sampleRate.load();
        envelope = 1.0f;
        limiterGain = 1.0f;
    }

    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (mix.getReadPointer (ch), n);
        peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
    }
    masterMeterState = std::max (masterMeterState * meterDecay (n), peak);
    masterMeter = masterMeterState;

    float* channels[2] = { mix.getWritePointer (0), mix.getWritePointer (1) };
    const juce::AudioBuffer<float> block (channels, 2, n); // a view: no allocation
    // Capture and recorder come before the exit for a silent mix below, so pauses reach them as
    // silence and the timing holds.
    capture.process (block, now);
    if (auto* writer = recorder.load())
        writer->write (channels, n);

    if (mixSilent || info.buffer == nullptr)
        return;
    const int outChannels = info.buffer->getNumChannels();
    for (int ch = 0; ch < std::min (outChannels, 2); ++ch)
        info.buffer->addFrom (ch, info.startSample, mix, ch, 0, n);
}

//==============================================================================
juce::AudioBuffer<float> GrooveEngine::renderOffline (std::unique_ptr<Arrangement> arrangement, std::int64_t samples)
{
    // Bounces and exports run on the calling thread, which flushes nothing by itself.
    const juce::ScopedNoDenormals noDenormals;
    juce::AudioBuffer<float> result (2, (int) std::max<std::int64_t> (samples, 1));
    result.clear();
    if (arrangement == nullptr || arrangement->length <= 0)
        return result;

    std::int64_t position = 0;
    // The private engine's clock is the local position, which moves on after each block. It needs
    // no wait function, as everything runs on this thread.
    GrooveEngine engine ([&position] { return position; }, nullptr);
    engine.prepareToPlay (512, arrangement->sampleRate);
    // These settings are read before setArrangement, which empties the pointer.
    engine.masterVolume = arrangement->masterVolume;
    engine.limiterOn = arrangement->limiter;
    engine.setArrangement (arrangement);
    engine.startRequest = 0;
    engine.playing = true;

    juce::AudioBuffer<float> block (2, 512);
    // The last block may be shorter: 1200 samples go as 512, 512 and 176. Asking for more samples
    // than the arrangement's length repeats the loop.
    for (std::int64_t pos = 0; pos < samples;)
    {
        const int k = (int) std::min<std::int64_t> (512, samples - pos);
        block.clear();
        const juce::AudioSourceChannelInfo info (&block, 0, k);
        engine.getNextAudioBlock (info);
        for (int ch = 0; ch < 2; ++ch)
            result.copyFrom (ch, (int) pos, block, ch, 0, k);
        pos += k;
        position = pos;
    }
    return result;
}
} // namespace tunelark::sampler
