/*
 * Plays a mix through two threads joined by a FIFO: run renders and limits blocks ahead of time,
 * and getNextAudioBlock copies them out on the audio thread. start touches the renderer, the
 * limiter and the FIFO only once the last render thread has ended, since run uses them without the
 * lock. The lock keeps the callback apart from resets of the FIFO and the played count. At the
 * mix's end run sets renderDone, and the callback stops playback once the FIFO is empty.
 */
#include "mix/MixPlayer.h"

#include "mix/MixExporter.h"

#include "engine/DeckEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

MixPlayer::MixPlayer (DeckEngine& deckEngine) : juce::Thread ("Tunelark mix render"), engine (deckEngine)
{
    fifoBuffer.clear();
    for (int c = 0; c < 2; ++c)
    {
        fifoChannels[c] = fifoBuffer.getWritePointer (c);
        juce::FloatVectorOperations::clear (fifoChannels[c], fifoFrames);
    }
    registered = engine.addSource (this);
}

MixPlayer::~MixPlayer()
{
    // Once removeSource returns the audio thread no longer calls us.
    if (registered)
        engine.removeSource (this);
    playing = false;
    // The renderer, the limiter and the FIFO go with this object: the render
    // thread has to be gone first, however long it takes.
    if (!endRenderThread (stopTimeoutMs))
    {
        std::printf ("[mix] the render thread is still running after %d ms; waiting for it\n", stopTimeoutMs);
        std::fflush (stdout);
        waitForThreadToExit (-1);
    }
}

// run looks at the exit flag once per round, so the wait covers the round under way. Returns true
// at once if no thread is running.
bool MixPlayer::endRenderThread (int timeoutMs)
{
    signalThreadShouldExit();
    return waitForThreadToExit (timeoutMs);
}

void MixPlayer::prepareToPlay (int, double sampleRate)
{
    deviceRate = sampleRate;
}

bool MixPlayer::start (std::unique_ptr<MixRenderer> newRenderer, double rate, double fromSeconds)
{
    if (!endRenderThread (stopTimeoutMs))
    {
        playing = false;
        std::printf ("[mix] playback not started: the previous render thread is still running after %d ms\n", stopTimeoutMs);
        std::fflush (stdout);
        return false;
    }
    playing = false;

    {
        const juce::SpinLock::ScopedLockType hold (lock);
        fifo.reset();
        samplesPlayed = 0;
    }

    firstSecond = fromSeconds;
    renderRate = rate > 0 ? rate : 44100.0;
    renderer = std::move (newRenderer);
    if (renderer != nullptr)
        renderer->seek (std::max (fromSeconds, 0.0));
    // The export's limiter, so that an export is what the player played.
    limiter.prepare (renderRate, (int) std::lround (0.0015 * renderRate), MixLimiter::Detect::fineTruePeak);
    // Has to follow prepare, which puts the ceiling back to the limiter's default.
    limiter.setCeiling ((float) std::pow (10.0, (MixExporter::ceilingDb - MixExporter::truePeakMargin) / 20));

    // Cleared before playing is set: a renderDone left from the last mix, with the FIFO empty,
    // would make the first callback end this one.
    renderDone = false;
    ended = false;
    if (renderer == nullptr)
        return false;
    playing = true;
    startThread (juce::Thread::Priority::high);
    return true;
}

void MixPlayer::stop()
{
    // Read before the count is zeroed; it becomes the new start, so position still gives the place
    // where playback stopped.
    const auto p = position();
    playing = false;
    if (!endRenderThread (stopTimeoutMs))
    {
        std::printf ("[mix] the render thread is still running after %d ms\n", stopTimeoutMs);
        std::fflush (stdout);
    }
    // Under the lock, which the callback re-checks `playing` inside: a block
    // already under way counts before the reset, none can count after it.
    const juce::SpinLock::ScopedLockType hold (lock);
    firstSecond = p;
    samplesPlayed = 0;
}

double MixPlayer::position() const
{
    // Only frames handed to the device count, so a FIFO that runs short holds the position back. A
    // start at 10 s with 88200 frames played at 44100 Hz gives 12 s.
    return firstSecond + (double) samplesPlayed.load() / renderRate;
}

float MixPlayer::takeLowestGain()
{
    // Reads and resets in one step, so a lower gain stored by the render thread in between isn't
    // lost.
    return lowestGain.exchange (1.0f);
}

void MixPlayer::run()
{
    juce::AudioBuffer<float> buffer (2, renderBlock);

    const auto push = [this, &buffer] (int n)
    {
        // The frames become readable when scope is destroyed, after the copies; a second part is
        // there when the write wraps round the FIFO's end.
        const auto scope = fifo.write (n);
        const auto copy = [&] (int start, int size, int from)
        {
            for (int c = 0; c < 2; ++c)
            {
                if (buffer.hasBeenCleared())
                    juce::FloatVectorOperations::clear (fifoChannels[c] + start, size);
                else
                    juce::FloatVectorOperations::copy (fifoChannels[c] + start, buffer.getReadPointer (c, from), size);
            }
        };
        if (scope.blockSize1 > 0)
            copy (scope.startIndex1, scope.blockSize1, 0);
        if (scope.blockSize2 > 0)
            copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);
    };

    while (!threadShouldExit())
    {
        const auto free = fifo.getFreeSpace();
        if (free < renderBlock)
        {
            wait (5);
            continue;
        }

        const auto n = renderer->render (buffer, renderBlock);
        if (n > 0)
        {
            limiter.process (buffer, n);
            const auto m = limiter.takeMinGain();
            auto low = lowestGain.load();
            while (m < low && !lowestGain.compare_exchange_weak (low, m))
            {
            }
            push (n);
            continue;
        }

        // The mix is rendered: push out what the limiter's delay still holds.
        const auto d = limiter.delayLength();
        if (free >= d)
        {
            buffer.clear (0, d);
            buffer.clear (1, d);
            limiter.process (buffer, d);
            if (d > 0)
                push (d);
            // Set after the last push, so whoever sees it knows that nothing more will be added to
            // the FIFO.
            renderDone = true;
            return;
        }
        wait (5);
    }
}

void MixPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    if (!playing.load())
        return;
    // The audio thread mustn't wait: while start or stop holds the lock, the block stays silent.
    const juce::SpinLock::ScopedTryLockType hold (lock);
    if (!hold.isLocked() || !playing.load())
        return;

    auto* out = info.buffer;
    const auto ready = fifo.getNumReady();
    const auto k = std::min (ready, info.numSamples);
    if (k > 0)
    {
        const auto scope = fifo.read (k);
        const auto copy = [&] (int from, int size, int to)
        {
            for (int c = 0; c < std::min (2, out->getNumChannels()); ++c)
                juce::FloatVectorOperations::copy (out->getWritePointer (c, info.startSample + to), fifoChannels[c] + from, size);
        };
        if (scope.blockSize1 > 0)
            copy (scope.startIndex1, scope.blockSize1, 0);
        if (scope.blockSize2 > 0)
            copy (scope.startIndex2, scope.blockSize2, scope.blockSize1);
        samplesPlayed += k;
    }

    // The FIFO is counted again after renderDone is read: the tail may have been pushed since
    // ready was taken, and then it still has to play.
    if (ready < info.numSamples && renderDone.load() && fifo.getNumReady() == 0)
    {
        ended = true;
        playing = false;
    }
}
