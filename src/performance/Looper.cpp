/*
 * Mixes the current loop into the deck engine's output, captures takes from the two taps, and
 * turns finished takes into loops or layers. record() and overdub() arm captures,
 * processMasterBlock() and processMicBlock() fill them, and adoptTake() or mergeLayer() collects
 * the result and publishes it through playingLoop. The message thread owns the buffers: a loop is
 * unpublished and waited for before release(), which holds it back while a fade-out may still read
 * it. loopOrigin ties loop sample 0 to a device position, so the playback phase is worked out
 * afresh from the position in each block.
 */
#include "performance/Looper.h"

#include <algorithm>
#include <limits>
#include <new>

namespace zimo
{
namespace
{
    // The remainder that is always in 0..length-1, also before the origin.
    juce::int64 wrap (juce::int64 value, juce::int64 length)
    {
        // In C++ the remainder keeps the sign of the value: -3 with length 8 gives -3, adding 8
        // makes 5, and the second remainder brings values that were already positive back under
        // the length. The length must not be 0.
        return ((value % length) + length) % length;
    }

    juce::int64 beganAt (const TimedCapture::Result& r)
    {
        // A capture of 4000 samples that ended at 5000 began at 1000, whatever start it was asked
        // for.
        return r.endPosition - r.buffer.getNumSamples();
    }

    // Sample j moves to (j + shift) mod length: a take that began `shift`
    // samples into its stretch is put back where it belongs around the loop.
    void turn (juce::AudioBuffer<float>& buffer, juce::int64 shift)
    {
        const int length = buffer.getNumSamples();
        // Turning silence changes nothing, so a cleared buffer is left alone.
        if (length <= 0 || buffer.hasBeenCleared())
            return;
        const auto s = (int) wrap (shift, length);
        if (s == 0)
            return;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            float* data = buffer.getWritePointer (ch);
            // The last s samples move to the front. With length 8 and s 3, samples 5..7 land on
            // 0..2 and sample 0 lands on 3.
            std::rotate (data, data + (length - s), data + length);
        }
    }

    // Adds `from` into `into` at unity, sample j landing on (j + shift) mod
    // into's length, over the shorter of the two.
    void addTurned (juce::AudioBuffer<float>& into, const juce::AudioBuffer<float>& from, juce::int64 shift)
    {
        const int length = into.getNumSamples();
        const int n = std::min (length, from.getNumSamples());
        if (n <= 0 || from.hasBeenCleared())
            return;
        const auto s = (int) wrap (shift, length);
        // What doesn't fit before the end goes on from index 0. With length 8, n 8 and s 3,
        // samples 0..4 land on 3..7 and samples 5..7 on 0..2.
        const int first = std::min (n, length - s);
        for (int ch = 0; ch < std::min (2, into.getNumChannels()); ++ch)
        {
            // A mono source goes into both sides.
            const int src = std::min (ch, from.getNumChannels() - 1);
            into.addFrom (ch, s, from, src, 0, first);
            if (n > first)
                into.addFrom (ch, 0, from, src, first, n - first);
        }
    }
} // namespace

Looper::Looper (double rate, std::function<juce::int64()> c, std::function<void()> w)
    : sampleRate (rate > 0 ? rate : 44100.0), clock (std::move (c)), wait (w), masterCapture (w), micCapture (w)
{
    work.clear();
}

// The hub has taken the taps and the source away before: nothing on the
// audio side can reach these buffers any more.
Looper::~Looper() = default;

void Looper::prepareToPlay (int, double rate)
{
    // A rate of 0 or less leaves the last usable one in place; overdub() works out its lead time
    // from it.
    if (rate > 0)
        sampleRate = rate;
}

// Adds to what the block already holds and never overwrites it. Nothing sounds while playhead is
// still -1, which lasts until the master tap has given it a position.
void Looper::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    Buffer* p = playingLoop.load();
    // The gain ramps from where the last block ended to this target, so that a start, a stop or a
    // level change doesn't click. Stopping from 0.9 over 512 samples steps by -0.9/512 per sample;
    // in the next block both gains are 0 and the mixing is skipped.
    const float target = p != nullptr ? level.load() : 0.0f;
    // After a stop playingLoop is null, and the fade-out reads the buffer that was rendered last.
    const Buffer* q = p != nullptr ? p : lastPlayed.load();
    const int n = info.numSamples;
    const auto position = playhead;

    if (position >= 0 && n > 0)
    {
        playhead = position + n;
        const int length = q != nullptr ? q->getNumSamples() : 0;
        if (length > 0 && (target != 0.0f || playbackGain != 0.0f))
        {
            auto& out = *info.buffer;
            auto phase = (int) wrap (position - loopOrigin.load(), length);
            float* left = out.getWritePointer (0, info.startSample);
            float* right = out.getNumChannels() >= 2 ? out.getWritePointer (1, info.startSample) : nullptr;
            const float* loopLeft = q->getReadPointer (0);
            const float* loopRight = q->getReadPointer (std::min (1, q->getNumChannels() - 1));
            const float step = (target - playbackGain) / (float) n;
            for (int i = 0; i < n; ++i)
            {
                const float g = playbackGain + (float) i * step;
                left[i] += loopLeft[phase] * g;
                if (right != nullptr)
                    right[i] += loopRight[phase] * g;
                if (++phase == length)
                    phase = 0;
            }
        }
    }
    playbackGain = target;
    // Stored after the last read of q. Once this names another buffer, or none, the fade-out from
    // the old one is over, which is the sign purgeRetired() looks for.
    lastPlayed.store (p);
}

void Looper::processMasterBlock (const Buffer& block, juce::int64 position)
{
    const Buffer* p = playingLoop.load();
    const int n = block.getNumSamples();
    const int length = p != nullptr ? p->getNumSamples() : 0;

    // The subtraction works on a copy in work, which holds workSize samples; a larger block goes
    // to the capture as it came.
    if (p != nullptr && subtractLoop.load() && n <= workSize && length > 0)
    {
        auto phase = (int) wrap (position - loopOrigin.load(), length);
        // The gain the last render ended at, held over the whole block.
        const float g = playbackGain;
        const int channels = block.getNumChannels();
        float* w0 = work.getWritePointer (0);
        float* w1 = work.getWritePointer (1);
        if (block.hasBeenCleared() || channels == 0)
        {
            juce::FloatVectorOperations::clear (w0, n);
            juce::FloatVectorOperations::clear (w1, n);
        }
        else
        {
            juce::FloatVectorOperations::copy (w0, block.getReadPointer (0), n);
            juce::FloatVectorOperations::copy (w1, block.getReadPointer (std::min (channels, 2) - 1), n);
        }
        const float* l0 = p->getReadPointer (0);
        const float* l1 = p->getReadPointer (std::min (1, p->getNumChannels() - 1));
        for (int i = 0; i < n; ++i)
        {
            w0[i] -= l0[phase] * g;
            w1[i] -= l1[phase] * g;
            if (++phase == length)
                phase = 0;
        }
        // Refers to work's memory without copying it. The incoming block itself is left as it was.
        const Buffer view (work.getArrayOfWritePointers(), 2, n);
        masterCapture.process (view, position);
    }
    else
    {
        masterCapture.process (block, position);
    }
    // Replaces the count kept by getNextAudioBlock() with the device's own position, so that the
    // next render follows the device clock.
    playhead = position + n;
}

void Looper::processMicBlock (const Buffer& block, juce::int64 position)
{
    micCapture.process (block, position);
}

//==============================================================================
juce::int64 Looper::longestTake()
{
    constexpr juce::int64 in32Bits = std::numeric_limits<std::int32_t>::max();
    // The loop, four undo layers, two captures and a merge: eight stereo
    // buffers of 4-byte samples.
    const auto bytes = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024;
    // That is 64 bytes per sample of take: 16384 MB give 268435456 samples, about 101 minutes at
    // 44100 Hz. When the memory size comes back as 0, the 32-bit limit alone applies.
    const auto byMemory = bytes / (8 * 2 * (juce::int64) sizeof (float));
    return byMemory > 0 ? std::min (in32Bits, byMemory) : in32Bits;
}

std::optional<Looper::PendingTake> Looper::makeTake (juce::int64 start, juce::int64 length, juce::int64 micOffset) const
{
    if (length > longestTake())
        return std::nullopt;
    const auto samples = (std::int32_t) std::max<juce::int64> (length, 1);
    PendingTake take;
    take.start = start;
    take.micDelay = std::max<juce::int64> (micOffset, 0);
    // Source 0 makes the master capture, 1 the microphone's and 2 both. If the second can't be
    // made, the first is freed along with the local take, and the looper is unchanged.
    if (source != 1 && (take.master = TimedCapture::make (start, samples)) == nullptr)
        return std::nullopt;
    if (source != 0 && (take.mic = TimedCapture::make (start + take.micDelay, samples)) == nullptr)
        return std::nullopt;
    return take;
}

void Looper::armTake (PendingTake take)
{
    // Read before the moves below, which leave both pointers null.
    takeMaster = take.master != nullptr;
    takeMic = take.mic != nullptr;
    takeOrigin = take.start;
    takeMicDelay = take.micDelay;
    // Both go live before the one wait, so neither starts later than the
    // other for having waited for it.
    auto oldMaster = masterCapture.swapIn (std::move (take.master));
    // A source that isn't part of the take passes null, which takes its earlier capture out of
    // use. The old captures stay in these locals until the function returns, after the wait,
    // because a running block may still be writing to them.
    auto oldMic = micCapture.swapIn (std::move (take.mic));
    callWait();
}

bool Looper::armTake (juce::int64 start, juce::int64 length, juce::int64 micOffset)
{
    auto take = makeTake (start, length, micOffset);
    if (!take.has_value())
        return false;
    armTake (std::move (*take));
    return true;
}

std::optional<Looper::Take> Looper::takeRecording()
{
    if (!takeMaster && !takeMic)
        return std::nullopt;
    // With both sources the take is held back until the slower one, usually the delayed
    // microphone, is complete.
    if ((takeMaster && !masterCapture.isDone()) || (takeMic && !micCapture.isDone()))
        return std::nullopt;

    auto master = takeMaster ? masterCapture.take() : std::nullopt;
    auto mic = takeMic ? micCapture.take() : std::nullopt;
    // Cleared even if neither capture gives a result, so a take is collected at most once.
    takeMaster = takeMic = false;
    if (!master.has_value() && !mic.has_value())
        return std::nullopt;

    // The position take sample 0 stands for: a layer's loop start; a first
    // take's real start, which the loop then follows.
    Take take;
    // A layer has to stay on the loop's grid, so its start is the one asked for, not the one the
    // capture managed.
    if (overdubPending)
        take.start = takeOrigin;
    else if (master.has_value())
        take.start = beganAt (*master);
    else
        take.start = beganAt (*mic) - takeMicDelay;

    if (master.has_value())
    {
        // A layer due at 88200 that began at 90000 has a shift of 1800: its first sample goes to
        // index 1800, and the 1800 samples recorded past the loop's end wrap round to the front.
        // For a first take the shift is 0.
        const auto shift = beganAt (*master) - take.start;
        take.buffer = std::move (master->buffer);
        turn (take.buffer, shift);
    }
    if (mic.has_value())
    {
        // The delay is taken off first: a take from 1000 with a delay of 200 whose microphone
        // capture began at 1200 needs no turning.
        const auto shift = beganAt (*mic) - takeMicDelay - take.start;
        if (master.has_value())
        {
            addTurned (take.buffer, mic->buffer, shift);
        }
        else
        {
            take.buffer = std::move (mic->buffer);
            turn (take.buffer, shift);
        }
    }
    return take;
}

//==============================================================================
bool Looper::record (juce::int64 start, juce::int64 length, juce::int64 micOffset, double seconds)
{
    // Made before anything is touched, because this is the step that can fail.
    auto take = makeTake (start, length, micOffset);
    if (!take.has_value())
        return false;

    playingLoop.exchange (nullptr); // fades out over the next block
    subtractLoop = false;
    overdubPending = false;
    layerCount = 0;
    loopSeconds = seconds;
    takeStart = start;
    armTake (std::move (*take));
    // Comes after the wait inside armTake(), when no running block can still hold a pointer it
    // read before the stop.
    dropLayers();
    // The loop itself stays until the take replaces it or the looper is cleared.
    state = armed;
    return true;
}

bool Looper::overdub (juce::int64 micOffset)
{
    if (state != playing || loop == nullptr || overdubPending)
        return false;
    const juce::int64 length = loop->getNumSamples();
    if (length <= 0)
        return false;

    // 50 ms of lead, 2205 samples at 44100 Hz, so that the captures are normally live before the
    // loop start they wait for.
    const auto ahead = now() + (juce::int64) (sampleRate * 0.05);
    const auto origin = loopOrigin.load();
    // Division rounded up: with origin 1000, length 400 and ahead 1900 it gives 1299 / 400 = 3, so
    // the layer starts at 2200. With ahead at exactly 1800 it gives 2, and that start is used.
    const juce::int64 k = ahead <= origin ? 0 : (ahead - origin - 1 + length) / length;
    auto take = makeTake (origin + k * length, length, micOffset);
    if (!take.has_value())
        return false;
    // The master capture then hears what the decks add, not the loop itself.
    subtractLoop = source != 1;
    // subtractLoop is set before the captures go live, so the loop is already taken out of the
    // first block they record.
    armTake (std::move (*take));
    overdubPending = true;
    return true;
}

bool Looper::adoptTake()
{
    purgeRetired();
    if (state == armed && now() >= takeStart)
        state = recording;
    // While a loop plays, a finished capture belongs to a layer and is left for mergeLayer().
    if (state != armed && state != recording)
        return false;
    auto take = takeRecording();
    if (!take.has_value())
        return false;

    auto old = std::move (loop);
    loop = std::make_unique<Buffer> (std::move (take->buffer));
    // The loop comes in where the take ended: a take of 400 samples from 1000 gives origin 1400.
    // It is set before the loop is published, so a block that sees the new loop also finds its
    // origin.
    loopOrigin = take->start + loop->getNumSamples();
    playingLoop.exchange (loop.get());
    state = playing;
    // record() had already unpublished this loop and waited, so a fade-out is the one reader left
    // to consider.
    release (std::move (old));
    return true;
}

bool Looper::mergeLayer()
{
    if (!overdubPending || loop == nullptr)
        return false;
    auto take = takeRecording();
    if (!take.has_value())
        return false;

    // The layer's own buffer (one loop long, two channels) becomes the new
    // loop: the layer plus the loop.
    auto merged = std::make_unique<Buffer> (std::move (take->buffer));
    const int length = std::min (loop->getNumSamples(), merged->getNumSamples());
    for (int ch = 0; ch < std::min (loop->getNumChannels(), merged->getNumChannels()); ++ch)
        merged->addFrom (ch, 0, *loop, ch, 0, length);

    float peak = 0;
    for (int ch = 0; ch < merged->getNumChannels(); ++ch)
        peak = std::max (peak, merged->getMagnitude (ch, 0, merged->getNumSamples()));
    // The sum is scaled as a whole, older layers included: a peak of 1.2 gives a gain of 0.825.
    if (peak > 0.99f)
        merged->applyGain (0.99f / peak);

    subtractLoop.exchange (false);
    if (state == playing)
        playingLoop.exchange (merged.get());
    // A block that began before the swap may still be reading the old loop, and the oldest layer
    // may be freed below.
    callWait();

    layers.push_back (std::move (loop));
    loop = std::move (merged);
    // A fifth layer pushes out the oldest loop, while layerCount goes on counting: it is then 5
    // with four loops to go back to.
    if ((int) layers.size() > maxLayers)
    {
        auto oldest = std::move (layers.front());
        layers.erase (layers.begin());
        release (std::move (oldest));
    }
    overdubPending = false;
    ++layerCount;
    return true;
}

void Looper::dropTake()
{
    // Held until the function returns, after the wait, as in armTake().
    auto oldMaster = masterCapture.swapIn (nullptr);
    auto oldMic = micCapture.swapIn (nullptr);
    takeMaster = takeMic = false;
    overdubPending = false;
    subtractLoop = false;
    callWait();
}

void Looper::undoLayer()
{
    if (layers.empty())
        return;
    // A layer still being recorded is dropped as well, since it was played over the loop that is
    // about to go.
    if (overdubPending)
        dropTake();
    auto entry = std::move (layers.back());
    layers.pop_back();
    // A stopped looper stays silent: the earlier loop becomes current without being published.
    // loopOrigin stays, because layers keep the loop's length and start.
    if (state == playing)
        playingLoop.exchange (entry.get());
    callWait();
    auto old = std::move (loop);
    loop = std::move (entry);
    release (std::move (old));
    layerCount = layerCount < 2 ? 0 : layerCount - 1;
}

void Looper::togglePlay()
{
    if (state == stopped)
    {
        if (loop != nullptr)
        {
            // loopOrigin isn't moved, so the loop comes back in at the phase it would have reached
            // had it never stopped.
            playingLoop.exchange (loop.get());
            state = playing;
        }
    }
    else if (state == playing)
    {
        if (overdubPending)
            dropTake();
        // The loop stays owned here, so there is nothing to release and no need to wait.
        playingLoop.exchange (nullptr);
        state = stopped;
    }
}

void Looper::clear()
{
    playingLoop.exchange (nullptr);
    dropTake(); // its one wait covers the loop too
    layerCount = 0;
    release (std::move (loop));
    dropLayers();
    loopSeconds = 0;
    state = empty;
}

void Looper::dropLayers()
{
    auto old = std::move (layers);
    // A moved-from vector is valid but its contents are unspecified; this makes it empty for
    // certain.
    layers.clear();
    for (auto& layer : old)
        release (std::move (layer));
}

double Looper::progress() const
{
    if (state == armed || state == recording)
    {
        const auto& capture = takeMaster ? masterCapture : micCapture;
        // A capture with 22050 of 88200 samples written gives 0.25.
        if (capture.isArmed() && !capture.isDone())
            return (double) capture.written() / (double) std::max (1, capture.length());
        return 0;
    }
    if (state == playing && loop != nullptr && loop->getNumSamples() > 0)
    {
        const juce::int64 length = loop->getNumSamples();
        const auto elapsed = now() - loopOrigin.load();
        if (elapsed > 0)
            return (double) (elapsed % length) / (double) length;
    }
    return 0;
}

//==============================================================================
void Looper::release (std::unique_ptr<Buffer> buffer)
{
    // Unpublished already: only a fade-out from lastPlayed can still reach it.
    if (buffer != nullptr && lastPlayed.load() == buffer.get())
        retired.push_back ({ std::move (buffer), 0 });
}

void Looper::purgeRetired()
{
    for (auto it = retired.begin(); it != retired.end();)
    {
        Buffer* b = it->buffer.get();
        if (lastPlayed.load() != b)
        {
            it = retired.erase (it);
            continue;
        }
        // No block has faded out from it for a few ticks (the device is
        // stopped or stalled): take it out of the audio thread's reach.
        if (++it->ticks >= 3)
        {
            // If the exchange succeeds, a running block may have read the pointer just before,
            // hence the wait. If it fails, the audio thread has moved on by itself and the buffer
            // can go at once.
            if (lastPlayed.compare_exchange_strong (b, nullptr))
                callWait();
            it = retired.erase (it);
            continue;
        }
        ++it;
    }
}

const char* Looper::stateName (int state)
{
    switch (state)
    {
        case empty: return "empty";
        case armed: return "waiting";
        case recording: return "recording";
        case playing: return "playing";
        case stopped: return "stopped";
        default: return "?";
    }
}
} // namespace zimo
