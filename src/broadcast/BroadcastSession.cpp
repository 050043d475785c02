/*
 * Sends the app's audio, and optionally the overlay picture, to a streaming server through FFmpeg
 * on its own thread. The tap from streamTap puts samples into a ring, and run() takes them out,
 * resamples and encodes them, and lets the count of encoded audio samples decide when video frames
 * are due. When a send fails, resetForReconnect closes the encoder and the loop in run() tries
 * again with growing waits until it connects, is stopped or gives up. The ring is shared through
 * two atomic indices, while the status lives behind statusLock, which is held just for short
 * updates and not while connecting, encoding or closing.
 */
#include "broadcast/BroadcastSession.h"

#include "broadcast/FFmpegLog.h"
#include "broadcast/OverlayRenderer.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace broadcast
{
// The clock yields seconds, so the times and waits here are in seconds; ioDeadlineMs is the
// exception and uses the raw millisecond counter.
BroadcastSession::BroadcastSession (OverlayRenderer* overlayToUse)
    : juce::Thread ("Tunelark stream"), // Linux shows a thread's name only up to 15 characters
      clock ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }), overlay (overlayToUse),
      ringLeft ((size_t) ringCapacity, 0.0f), ringRight ((size_t) ringCapacity, 0.0f), encoder (std::make_unique<Encoder>())
{
}

BroadcastSession::~BroadcastSession()
{
    stopRequested = true;
    waitForEnd();
    running = false;
    // The stream thread uses the encoder without a lock, so it must have ended before the encoder
    // is closed here.
    closeEncoder();
}

void BroadcastSession::waitForEnd()
{
    // Never killed: the interrupt callback answers the stop request, so
    // whatever FFmpeg is blocked in ends promptly.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

// Starting while a broadcast is running ends the old one first and blocks until its thread is
// gone.
void BroadcastSession::start (const Config& newConfig)
{
    if (isThreadRunning())
    {
        stopRequested = true;
        waitForEnd();
        running = false;
    }

    // The stream thread reads config without a lock, which works because it is written while no
    // stream thread exists.
    config = newConfig;
    setLogSecrets ({ outputUrl (config.destination), config.destination.key.trim(), config.destination.password });

    stopRequested = false;
    backoffExponent = 0;
    firstFailureTime = -1;
    downSince = -1;
    bitrateStep = 0;

    const auto spec = outputSpec();
    {
        const std::lock_guard<std::mutex> held (statusLock);
        current = Status();
        current.state = 1;
        current.targetKbps = (spec.video ? spec.videoKbps : 0) + spec.audioKbps;
    }
    dropQueuedAudio();
    startTime = clock();
    // The tap ignores audio until this is set, so it comes after the ring has been emptied.
    running = true;
    startThread (juce::Thread::Priority::high);
}

// Blocks until the thread has said its goodbye to the server. If the thread has already ended by
// itself, the final status and its end reason stay as they are.
void BroadcastSession::stop()
{
    if (!isThreadRunning())
        return;
    stopRequested = true;
    waitForEnd();
    running = false;
}

// Combines the locked snapshot with live values from the atomics, so the buffer fill and frame
// counters can be slightly newer than the rest.
BroadcastSession::Status BroadcastSession::status() const
{
    Status copy;
    {
        const std::lock_guard<std::mutex> held (statusLock);
        copy = current;
    }
    copy.bufferFill = fillFraction();
    copy.audioFramesDropped = framesDropped.load();
    copy.audioFramesCaptured = framesCaptured.load();
    return copy;
}

void BroadcastSession::publish (const Status& status)
{
    const std::lock_guard<std::mutex> held (statusLock);
    current = status;
}

// The double modulo keeps the distance positive after the write index has wrapped: with a capacity
// of 8, write 2 and read 6 give -4, then 4 queued frames. One slot stays empty to tell full from
// empty, so the divisor is 7 and the result about 0.57.
double BroadcastSession::fillFraction() const
{
    const int fill = ((writeIndex.load() - readIndex.load()) % ringCapacity + ringCapacity) % ringCapacity;
    return fill / (double) (ringCapacity < 3 ? 1 : ringCapacity - 1);
}

// Empties the ring by moving the read index up to the write index. The read index belongs to the
// consumer, so this may run on the stream thread or while that thread does not exist.
void BroadcastSession::dropQueuedAudio()
{
    readIndex.store (writeIndex.load());
}

// Maps the loss code kept in Status::lost to one word; 0, meaning no loss, and unknown codes give
// an empty string. lossSentence must cover the same codes.
juce::String lossWord (int lost)
{
    switch (lost)
    {
        case 1: return "refused";
        case 2: return "stalled";
        case 3: return "dropped";
        case 4: return "closed";
        default: return {};
    }
}

juce::String lossSentence (int lost)
{
    switch (lost)
    {
        case 1: return "the server refused the connection";
        case 2: return "the server stopped taking the stream";
        case 3: return "the network is dropping what is sent";
        case 4: return "the server closed the connection";
        default: return {};
    }
}

// Callers go straight back to the top of the loop afterwards, because the codecs, frames and
// resampler they were using may be gone. The lock is released before closeEncoder so that status()
// does not wait for a slow server.
void BroadcastSession::resetForReconnect (int lost)
{
    // The audience lost the stream when the send failed: say so before the
    // goodbye to the old connection, which a stalled server can hold up.
    {
        const std::lock_guard<std::mutex> held (statusLock);
        current.state = 3;
        current.lost = lost;
        current.kbps = 0;
        current.health = 2;
    }
    downSince = clock();
    closeEncoder();
    dropQueuedAudio();
}

// Adds the time since downSince to the total and clears it, so a second call for the same outage
// adds nothing: down at 100 and back at 107.5 adds 7.5 seconds. It takes statusLock itself, and
// that mutex is not recursive, so callers must not hold it.
void BroadcastSession::countOutage (double now)
{
    if (downSince < 0)
        return;
    const std::lock_guard<std::mutex> held (statusLock);
    current.outage += std::max (0.0, now - downSince);
    downSince = -1;
}

// Runs on the stream thread. A stop during a reconnect skips the flush and trailer, since there is
// no connection to write them to, but still counts the outage up to now.
void BroadcastSession::endOnRequest()
{
    running = false;
    countOutage (clock());
    auto& e = *encoder;
    if (e.muxer != nullptr && e.connected)
    {
        // Only the deadline bounds the end: the stop request that brought
        // us here would otherwise cut every write of it at once.
        e.shouldStop = nullptr;
        e.ioDeadlineMs = juce::Time::getMillisecondCounterHiRes() + 3000;
        // What the encoders still hold (the AAC encoder keeps a frame or
        // two) goes out before the trailer.
        if (e.videoCodec != nullptr)
            encodeAndWrite (e.videoCodec, e.videoStream, nullptr);
        if (e.audioCodec != nullptr)
            encodeAndWrite (e.audioCodec, e.audioStream, nullptr);
        // The trailer gets three seconds of its own instead of whatever the flush left over.
        e.ioDeadlineMs = juce::Time::getMillisecondCounterHiRes() + 3000;
        av_write_trailer (e.muxer);
        e.ioDeadlineMs = 0;
    }
    closeEncoder();
    const std::lock_guard<std::mutex> held (statusLock);
    current.state = 4;
    current.endReason = 1;
    current.waiting = false;
}

void BroadcastSession::run()
{
    // Before the first connection, so the encoder's threads inherit it.
    runBelowAudio();
    // The most input frames taken from the ring in one pass.
    constexpr int block = 1024;
    std::vector<float> left (block, 0.0f), right (block, 0.0f);
    const auto firstSpec = outputSpec();
    std::vector<uint8_t> frameBuffer;
    // Allocated once, at 4 bytes per pixel, and zeroed so that areas the overlay does not cover
    // start out as zero. Frames are later copied in by the size in the current connection's spec,
    // so a reconnect must not use a larger picture than this one.
    if (firstSpec.video)
        frameBuffer.assign ((size_t) firstSpec.width * (size_t) firstSpec.height * 4, 0);

    // Writes to current without locking, so both callers take statusLock first. An audio-only
    // connection has no video codec, and its target is the audio rate alone.
    const auto connected = [this]
    {
        // The plan follows the connection: a lower video rate after a
        // backlog is what "good" is measured against from then on.
        const auto& spec = encoder->spec;
        current.targetKbps = (encoder->videoCodec != nullptr ? spec.videoKbps : 0) + spec.audioKbps;
        current.state = 2;
        current.videoEncoder = encoder->videoEncoderName;
        current.audioEncoder = encoder->audioEncoderName;
    };

    {
        juce::String error, code;
        // A failed first connection ends the broadcast at once with the error shown; the retries
        // below apply after a connection has been made. A stop request during the attempt counts
        // as a normal end, not a failure.
        if (!connect (error, code))
        {
            running = false;
            const std::lock_guard<std::mutex> held (statusLock);
            current.message = error;
            current.errorCode = code;
            current.state = stopRequested ? 4 : 5;
            current.endReason = stopRequested ? 1 : 3;
            return;
        }
        const std::lock_guard<std::mutex> held (statusLock);
        connected();
    }

    double lastAudioTime = clock(), lastStatsTime = clock();
    // A negative value means that no attempt is scheduled and that there is no backlog.
    double nextTryTime = -1, backlogSince = -1;
    float peak = 0;
    juce::int64 lastBytes = 0;
    bool silent = false;
    auto& e = *encoder;

    for (;;)
    {
        if (threadShouldExit())
            return endOnRequest();
        auto now = clock();
        {
            const std::lock_guard<std::mutex> held (statusLock);
            current.elapsed = now - startTime;
        }
        if (stopRequested)
            return endOnRequest();

        if (!e.connected)
        {
            // Repeated on each pass while disconnected, so the ring does not fill up and make the
            // tap count drops.
            dropQueuedAudio();
            if (nextTryTime < 0)
            {
                if (firstFailureTime < 0)
                    firstFailureTime = now;
                // Measured from the start of this outage, and checked when a new attempt is about
                // to be scheduled, so a wait already begun still gets its attempt.
                if (now - firstFailureTime >= 300)
                {
                    running = false;
                    countOutage (now);
                    closeEncoder();
                    const std::lock_guard<std::mutex> held (statusLock);
                    current.state = 5;
                    current.endReason = 3;
                    current.message = "Lost the connection for 5 minutes, so the broadcast ended.";
                    current.errorCode = "reconnect_gave_up";
                    current.waiting = false;
                    return;
                }
                // The waits are 2, 4, 8 and 16 seconds, then 30 each time, since 2 * 2^4 = 32 is
                // capped.
                const double wait = std::min (2.0 * std::pow (2.0, backoffExponent), 30.0);
                ++backoffExponent;
                nextTryTime = now + wait;
            }
            if (now < nextTryTime)
            {
                {
                    const std::lock_guard<std::mutex> held (statusLock);
                    current.nextTryIn = nextTryTime - now;
                    current.waiting = true;
                }
                // Waiting in short slices lets a stop request be noticed within about 50 ms
                // instead of after the full wait.
                juce::Thread::sleep (50);
                continue;
            }
            {
                const std::lock_guard<std::mutex> held (statusLock);
                current.waiting = false;
            }
            juce::String error, code; // not shown while reconnecting, but why it failed is
            const bool ok = connect (error, code);
            // Clearing this makes the next pass after a failure schedule a new, longer wait.
            nextTryTime = -1;
            if (!ok)
            {
                const std::lock_guard<std::mutex> held (statusLock);
                current.lost = code == "connect_timeout" ? 2 : 1;
                continue;
            }
            // A later outage starts again with a 2 second wait and a full five minutes.
            backoffExponent = 0;
            firstFailureTime = -1;
            // Connecting can take seconds. With the old time the outage would come out too short,
            // and the silence code below would try to fill the time spent connecting.
            now = clock();
            countOutage (now);
            // What the decks played while the connection was being made is
            // old news to the audience, and a ring that full would hold the
            // picture back until it drained.
            dropQueuedAudio();
            {
                const std::lock_guard<std::mutex> held (statusLock);
                connected();
                current.reconnects += 1;
                current.lost = 0;
            }
            silent = false;
            lastBytes = 0;
            lastAudioTime = lastStatsTime = now;
            continue;
        }

        if (serverStalled())
        {
            resetForReconnect (e.lost);
            continue;
        }

        // Audio in: whatever the tap has queued, up to one block.
        const int w = writeIndex.load (std::memory_order_acquire);
        const int r = readIndex.load (std::memory_order_relaxed);
        const int fill = ((w - r) % ringCapacity + ringCapacity) % ringCapacity;
        int n = std::min (fill, block);
        if (n > 0)
        {
            // The block may wrap around the end of the ring: with a capacity of 8, read index 6
            // and 4 frames, two come from the end and two from the start.
            const int first = std::min (n, ringCapacity - r);
            std::memcpy (left.data(), ringLeft.data() + r, sizeof (float) * (size_t) first);
            std::memcpy (right.data(), ringRight.data() + r, sizeof (float) * (size_t) first);
            if (n > first)
            {
                std::memcpy (left.data() + first, ringLeft.data(), sizeof (float) * (size_t) (n - first));
                std::memcpy (right.data() + first, ringRight.data(), sizeof (float) * (size_t) (n - first));
            }
            // Published after the copy, because the tap may overwrite these slots as soon as it
            // sees the new index.
            readIndex.store ((r + n) % ringCapacity, std::memory_order_release);
            lastAudioTime = now;
            silent = false;
        }
        else if (now - lastAudioTime < 0.25 && !silent)
        {
            // A short gap is normal between engine blocks, so silence starts after a quarter
            // second without audio. Once silence is running, that grace no longer applies until
            // real audio returns.
            juce::Thread::sleep (3);
            continue;
        }
        else
        {
            // Nothing from the engine for a while: keep the stream's clock
            // running in real time with silence.
            const auto missing = (juce::int64) ((now - lastAudioTime) * config.inputSampleRate);
            // Gaps of less than 64 frames wait for a later pass. At 48000 Hz a quarter second is
            // 12000 missing frames, sent as blocks of up to 1024 without sleeping in between.
            // lastAudioTime advances by the silence produced rather than jumping to now, so the
            // rest stays owed.
            if (missing > 63)
            {
                n = (int) std::min<juce::int64> (missing, block);
                std::fill (left.begin(), left.begin() + n, 0.0f);
                std::fill (right.begin(), right.begin() + n, 0.0f);
                lastAudioTime += n / config.inputSampleRate;
                silent = true;
            }
            else
            {
                juce::Thread::sleep (3);
                silent = true;
                continue;
            }
        }

        for (int i = 0; i < n; ++i)
            peak = std::max ({ peak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });

        // Audio out: resample, queue, and encode every whole encoder frame.
        const int outSamples = swr_get_out_samples (e.resampler, n);
        if (outSamples > e.resampledCapacity)
        {
            if (e.resampled != nullptr)
            {
                // The sample block hangs off the first plane pointer and the pointer array is a
                // separate allocation, so the block must be freed first.
                av_freep (&e.resampled[0]);
                av_freep (&e.resampled);
            }
            // Zeroed before allocating, so a failure does not leave a capacity for a buffer that
            // is gone.
            e.resampledCapacity = 0;
            if (av_samples_alloc_array_and_samples (&e.resampled, nullptr, 2, outSamples, e.audioCodec->sample_fmt, 0) < 0)
            {
                // A reason already recorded by the encoder wins; otherwise the loss is reported as
                // 4, closed.
                resetForReconnect (e.lost != 0 ? e.lost : 4);
                continue;
            }
            e.resampledCapacity = outSamples;
        }
        const float* in[2]{ left.data(), right.data() };
        const int converted = swr_convert (e.resampler, e.resampled, e.resampledCapacity, (const uint8_t**) in, n);
        if (converted < 0)
        {
            resetForReconnect (e.lost != 0 ? e.lost : 4);
            continue;
        }
        bool lost = false;
        // The resampler may return nothing yet, in which case there is nothing to queue.
        if (converted > 0 && av_audio_fifo_write (e.audioFifo, (void**) e.resampled, converted) < converted)
            lost = true;
        // The encoder takes frames of a fixed size, so a remainder waits in the FIFO: with 1024
        // samples per frame, 1500 queued give one frame and leave 476.
        while (!lost && av_audio_fifo_size (e.audioFifo) >= e.audioFrame->nb_samples)
        {
            // The encoder may still hold a reference to the previous frame's data, which must not
            // be overwritten.
            if (av_frame_make_writable (e.audioFrame) < 0)
            {
                lost = true;
                break;
            }
            const int got = av_audio_fifo_read (e.audioFifo, (void**) e.audioFrame->data, e.audioFrame->nb_samples);
            // Time stamps count samples, so this frame starts where the previous one ended. The
            // same counter decides below which video frames are due.
            e.audioFrame->pts = e.audioSamplesSent;
            e.audioSamplesSent += got;
            if (!encodeAndWrite (e.audioCodec, e.audioStream, e.audioFrame))
                lost = true;
        }
        if (lost)
        {
            resetForReconnect (e.lost != 0 ? e.lost : 4);
            continue;
        }

        // Video out: frame k goes once k/fps seconds of audio are encoded, so
        // the picture never runs ahead of the sound; a backlog skips frames.
        // While silence stands in for the engine there is no ring to fill:
        // the backlog is then how far the silence lags the clock.
        const bool behind = fillFraction() > 0.3 || (silent && now - lastAudioTime > 0.25);
        if (e.videoCodec != nullptr)
        {
            const auto& spec = e.spec;
            // Multiplying both sides avoids fractions. At 30 fps a frame is due every 1600
            // samples: after 1024 samples just frame 0 is due, after 2048 frame 1 as well.
            while (!lost && e.videoFramesSent * 48000 <= (juce::int64) spec.fps * e.audioSamplesSent)
            {
                bool copied = false, unchanged = false;
                if (!behind && overlay != nullptr)
                {
                    // Held for the comparison and copy, then released before scaling and encoding,
                    // so the renderer does not wait for the network.
                    const std::lock_guard<std::mutex> held (overlay->frameLock);
                    if (overlay->hasFrame && overlay->latestFrame.isValid())
                    {
                        // The picture the encoder got last time, again: its
                        // converted frame goes out once more with a new time stamp.
                        unchanged = overlay->latestFrame == e.picture;
                        if (unchanged)
                            copied = true;
                        else if (const juce::Image::BitmapData pixels (overlay->latestFrame, juce::Image::BitmapData::readOnly);
                                 pixels.pixelStride == 4)
                        {
                            // An overlay larger than the stream is cropped, and a smaller one
                            // leaves the remaining pixels as they were. Rows are copied one by one
                            // because the image may pad its lines while frameBuffer does not.
                            const int rows = std::min (pixels.height, spec.height);
                            const auto bytes = (size_t) std::min (pixels.width, spec.width) * 4;
                            for (int y = 0; y < rows; ++y)
                                std::memcpy (frameBuffer.data() + (size_t) y * (size_t) spec.width * 4, pixels.getLinePointer (y), bytes);
                            // This shares the pixels rather than copying them, and the comparison
                            // above tests for the same image, not equal pixels. The renderer must
                            // therefore publish a new image for a change to be seen.
                            e.picture = overlay->latestFrame;
                            copied = true;
                        }
                    }
                }
                if (!copied)
                {
                    // A skipped frame still uses up its number, so later frames keep the right
                    // time stamps and the viewer sees a held picture instead of growing delay.
                    ++e.videoFramesSent;
                    const std::lock_guard<std::mutex> held (statusLock);
                    ++current.videoFramesSkipped;
                    continue;
                }
                if (!e.connected)
                {
                    lost = true;
                    break;
                }
                if (!unchanged)
                {
                    // As with audio, the encoder may still refer to this buffer. A repeated
                    // picture skips this step because its pixels are not written.
                    if (av_frame_make_writable (e.videoFrame) < 0)
                    {
                        lost = true;
                        break;
                    }
                    const uint8_t* planes[1]{ frameBuffer.data() };
                    const int strides[1]{ spec.width * 4 };
                    sws_scale (e.scaler, planes, strides, 0, spec.height, e.videoFrame->data, e.videoFrame->linesize);
                }
                // Keyframes go by the clock, not by frames encoded: frames
                // skipped under load would otherwise stretch the two seconds
                // the ingest servers expect.
                const juce::int64 gop = 2 * (juce::int64) spec.fps;
                const bool keyframe = e.videoFramesSent >= e.nextKeyframe;
                // The frame object is reused, so the type has to be set back to none or each later
                // frame would be forced to a keyframe too.
                e.videoFrame->pict_type = keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
                // The next keyframe is rounded up to the two-second grid. At 30 fps, if frame 60
                // was skipped and frame 64 becomes the keyframe, the next is due at (64 / 60 + 1)
                // * 60 = 120, not 124.
                if (keyframe)
                    e.nextKeyframe = (e.videoFramesSent / gop + 1) * gop;
                e.videoFrame->pts = e.videoFramesSent++;
                if (!encodeAndWrite (e.videoCodec, e.videoStream, e.videoFrame))
                    lost = true;
            }
            if (lost)
            {
                resetForReconnect (e.lost != 0 ? e.lost : 4);
                continue;
            }
        }

        // A lasting backlog lowers the video rate of the next connection.
        if (behind)
        {
            if (backlogSince < 0)
                backlogSince = now;
            // It takes more than five seconds of unbroken backlog to go down one step, and the
            // timer then restarts. The step goes no higher than 3, and one pass without backlog
            // clears the timer.
            if (now - backlogSince > 5 && bitrateStep.load() <= 2)
            {
                ++bitrateStep;
                backlogSince = now;
                const std::lock_guard<std::mutex> held (statusLock);
                current.bitrateStep = bitrateStep.load();
            }
        }
        else
            backlogSince = -1;

        if (now - lastStatsTime >= 2)
        {
            // Seeking by zero from the current position moves nothing and returns the byte
            // position. 1,500,000 bytes more after 2 seconds give 6000 kbps.
            const juce::int64 bytes = e.muxer->pb != nullptr ? avio_seek (e.muxer->pb, 0, SEEK_CUR) : 0;
            const double kbps = (double) (bytes - lastBytes) * 8.0 / 1000.0 / (now - lastStatsTime);
            const double f = fillFraction();
            const std::lock_guard<std::mutex> held (statusLock);
            current.kbps = kbps;
            current.peak = peak;
            const auto target = current.targetKbps;
            // The worse of ring fill and send rate decides. With a target of 6000 kbps, less than
            // 3000 gives 2 and less than 4800 gives 1; a target of 0 leaves the ring as the sole
            // measure.
            current.health = (f > 0.6 || (target > 0 && kbps < 0.5 * target))    ? 2
                             : (f > 0.25 || (target > 0 && kbps < 0.8 * target)) ? 1
                                                                                 : 0;
            // The peak covers one statistics interval, so it starts over here.
            peak = 0;
            lastBytes = bytes;
            lastStatsTime = now;
        }
    }
}

// The callback keeps a plain pointer, so the session must outlive it. It takes no lock and
// allocates nothing, which live audio needs, and must be called from one thread at a time because
// it alone advances the write index.
std::function<void (const juce::AudioBuffer<float>&, juce::int64)> streamTap (BroadcastSession& sessionToFeed)
{
    auto* session = &sessionToFeed;
    return [session] (const juce::AudioBuffer<float>& buffer, juce::int64)
    {
        auto& s = *session;
        if (!s.running.load (std::memory_order_acquire) || buffer.getNumChannels() < 1)
            return;
        const int n = buffer.getNumSamples();
        const int cap = s.ringCapacity;
        const int r = s.readIndex.load (std::memory_order_acquire);
        const int w = s.writeIndex.load (std::memory_order_relaxed);
        // With a capacity of 8, write 6 and read 3, 4 slots are free. Of 5 incoming frames, two go
        // at the end and two at the start, the write index becomes 2, and one frame is dropped.
        // New audio is dropped rather than old audio overwritten, because the reader may be
        // copying it.
        const int free = r - w - 1 + (w >= r ? cap : 0);
        const int m = std::min (free, n);
        const int first = std::min (m, cap - w);
        const int second = m - first > 0 ? std::min (r, m - first) : 0;
        const float* inL = buffer.getReadPointer (0);
        // Mono input goes to both sides, and channels beyond the second are ignored.
        const float* inR = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);
        if (first > 0)
        {
            std::memcpy (s.ringLeft.data() + w, inL, sizeof (float) * (size_t) first);
            std::memcpy (s.ringRight.data() + w, inR, sizeof (float) * (size_t) first);
        }
        if (second > 0)
        {
            std::memcpy (s.ringLeft.data(), inL + first, sizeof (float) * (size_t) second);
            std::memcpy (s.ringRight.data(), inR + first, sizeof (float) * (size_t) second);
        }
        // The release store comes after the copies, so the stream thread cannot see the index
        // before the samples it covers.
        s.writeIndex.store ((w + first + second) % cap, std::memory_order_release);
        s.framesCaptured.fetch_add (first + second, std::memory_order_relaxed);
        if (first + second < n)
            s.framesDropped.fetch_add (n - (first + second), std::memory_order_relaxed);
    };
}
} // namespace broadcast
