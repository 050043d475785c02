/*
 * Opens a file for preview and feeds it to the engine through a ring buffer. PreviewPlayer owns
 * the reader and lends it to the transport, whose useTimeSlice() resamples chunks into the ring on
 * the read-ahead thread while getNextAudioBlock() copies them out on the audio thread. A seek or
 * source change goes through restartAt(), which raises the generation number. The audio thread
 * then empties the ring, the read-ahead thread marks it ready for the new number, and the audio
 * thread restarts its frame count. The transport must let go of a reader before that reader is
 * freed.
 */
#include "libraryui/PreviewPlayer.h"

#include "engine/DeckEngine.h"
#include "library/FormatManager.h"

#include <cmath>

PreviewTransport::PreviewTransport (juce::TimeSliceThread& t) : thread (t)
{
    ring.clear();
    thread.addTimeSliceClient (this);
}

PreviewTransport::~PreviewTransport()
{
    // Returns only once a running useTimeSlice() has finished, so the members it uses can go.
    thread.removeTimeSliceClient (this);
}

void PreviewTransport::setSource (juce::AudioFormatReaderSource* newSource, double fileSampleRate)
{
    playing = false;
    std::unique_ptr<juce::ResamplingAudioSource> fresh;
    // The false leaves the reader source with the caller. The resampler is built before the lock
    // is taken, which keeps the read-ahead thread from waiting on the allocation.
    if (newSource != nullptr)
        fresh = std::make_unique<juce::ResamplingAudioSource> (newSource, false, 2);

    // Declared outside the locked block, so the old resampler is destroyed after the lock is
    // released.
    std::unique_ptr<juce::ResamplingAudioSource> old;
    {
        const juce::ScopedLock sl (producerLock);
        source = newSource;
        old = std::move (resampler);
        resampler = std::move (fresh);
        fileRate = fileSampleRate > 0 ? fileSampleRate : 44100.0;
        lengthSeconds = source != nullptr ? (double) source->getTotalLength() / fileRate : 0.0;
        const double rate = deviceRate.load();
        if (resampler != nullptr && rate > 0)
        {
            // The ratio is input frames per output frame: a 48000 Hz file on a 96000 Hz device
            // gives 0.5.
            resampler->setResamplingRatio (fileRate / rate);
            resampler->prepareToPlay (scratch.getNumSamples(), rate);
        }
        // Runs for a null source too, since the new generation is what makes the audio thread
        // discard the old file's frames.
        restartAt (0);
    }
}

void PreviewTransport::restartAt (double seconds)
{
    const double length = lengthSeconds.load();
    const double s = juce::jlimit (0.0, length, seconds);
    startSeconds = s;
    if (source != nullptr)
    {
        // Source positions count in file frames, framesLeft in device frames. Starting a 200 s
        // file at 50 s leaves 150 s, or 7,200,000 frames at 48000 Hz. The flush drops input the
        // resampler still holds from the old place.
        source->setNextReadPosition ((juce::int64) std::llround (s * fileRate));
        if (resampler != nullptr)
            resampler->flushBuffers();
    }
    framesLeft = (juce::int64) std::llround ((length - s) * deviceRate.load());
    // From here the ring counts as stale, and the position reads as startSeconds until the audio
    // thread takes up the new number.
    generation.fetch_add (1);
}

void PreviewTransport::setPosition (double seconds)
{
    const juce::ScopedLock sl (producerLock);
    restartAt (seconds);
}

void PreviewTransport::start()
{
    if (hasSource())
        playing = true;
}

void PreviewTransport::stop()
{
    playing = false;
}

double PreviewTransport::getLengthInSeconds() const
{
    return lengthSeconds.load();
}

double PreviewTransport::getCurrentPosition() const
{
    const double start = startSeconds.load();
    const double rate = deviceRate.load();
    // Until the audio thread has taken up this generation, playedFrames still counts from the
    // previous start.
    if (playedGeneration.load() != generation.load() || rate <= 0)
        return start;
    return juce::jmin (lengthSeconds.load(), start + (double) playedFrames.load() / rate);
}

int PreviewTransport::framesReady() const
{
    return readyGeneration.load() == generation.load() ? fifo.getNumReady() : 0;
}

void PreviewTransport::prepareToPlay (int, double sampleRate)
{
    if (sampleRate <= 0)
        return;
    const juce::ScopedLock sl (producerLock);
    // Taken before the new rate is stored, because playedFrames was counted at the old one: 48000
    // frames are 1 s at 48000 Hz but would read as about 1.09 s at 44100 Hz.
    const double position = getCurrentPosition();
    deviceRate = sampleRate;
    if (resampler != nullptr)
    {
        resampler->setResamplingRatio (fileRate / sampleRate);
        resampler->prepareToPlay (scratch.getNumSamples(), sampleRate);
    }
    // What the ring holds was made for the old rate.
    restartAt (position);
}

void PreviewTransport::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    // Read once, so the whole block is judged against one generation even if a seek arrives
    // meanwhile.
    const int g = generation.load();
    if (readyGeneration.load() != g)
    {
        // Left over from before a seek or a new file: never heard.
        fifo.finishedRead (fifo.getNumReady());
        return;
    }
    // The count is zeroed before its generation is published; the other way round, the position
    // could add the old count to the new start.
    if (playedGeneration.load() != g)
    {
        playedFrames = 0;
        playedGeneration = g;
    }
    // Checked after the stale frames are dropped, so a seek while paused still gets the ring
    // refilled.
    if (!playing.load())
        return;

    // When the ring runs short, the rest of the block stays silent and only the copied frames are
    // counted, so the position waits for the sound.
    const int n = juce::jmin (fifo.getNumReady(), info.numSamples);
    {
        const auto scope = fifo.read (n);
        const int outChannels = info.buffer->getNumChannels();
        for (int ch = 0; ch < outChannels; ++ch)
        {
            // Output channels past the second repeat the ring's second channel.
            const int from = juce::jmin (ch, 1);
            // Copied from the samples themselves: copying the ring as a buffer
            // would read its cleared flag, which the read-ahead thread writes.
            if (scope.blockSize1 > 0)
                info.buffer->copyFrom (ch, info.startSample, ring.getReadPointer (from, scope.startIndex1), scope.blockSize1);
            if (scope.blockSize2 > 0)
                info.buffer->copyFrom (ch, info.startSample + scope.blockSize1, ring.getReadPointer (from, scope.startIndex2), scope.blockSize2);
        }
    }
    playedFrames.fetch_add (n);

    // The end of the file: the transport stops by itself.
    if (n < info.numSamples && doneGeneration.load() == g && fifo.getNumReady() == 0)
        playing = false;
}

int PreviewTransport::useTimeSlice()
{
    // Held through the decoding, so setSource() and setPosition() wait for at most the chunk in
    // progress and the source cannot change under it.
    const juce::ScopedLock sl (producerLock);
    const int g = generation.load();
    // The return value is the number of milliseconds until the next call.
    if (source == nullptr || resampler == nullptr || deviceRate.load() <= 0)
        return 20;

    if (producedGeneration != g)
    {
        // The audio thread drops the old generation's frames; start once it has.
        if (fifo.getNumReady() > 0)
            return 1;
        // Set only once the ring is empty; old frames still in it would otherwise be played as the
        // new position's.
        producedGeneration = g;
        readyGeneration = g;
    }
    // A seek to the very end arrives here with nothing to write, and still has to report the end
    // so that the audio thread can stop.
    if (framesLeft <= 0)
    {
        doneGeneration = g;
        return 10;
    }
    const int space = fifo.getFreeSpace();
    if (space < 256)
        return 5;

    // A chunk is limited by the scratch buffer's 1024 frames, the free space and what is left:
    // with 300 frames left it is 300. The comparison is made in 64 bits before narrowing.
    const int n = (int) juce::jmin ((juce::int64) juce::jmin (space, scratch.getNumSamples()), framesLeft);
    resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));
    {
        const auto scope = fifo.write (n);
        // A write that passes the ring's end comes as two blocks; the second continues in scratch
        // where the first stopped.
        for (int ch = 0; ch < 2; ++ch)
        {
            if (scope.blockSize1 > 0)
                ring.copyFrom (ch, scope.startIndex1, scratch, ch, 0, scope.blockSize1);
            if (scope.blockSize2 > 0)
                ring.copyFrom (ch, scope.startIndex2, scratch, ch, scope.blockSize1, scope.blockSize2);
        }
    }
    framesLeft -= n;
    if (framesLeft <= 0)
        doneGeneration = g;
    return 0;
}

//==============================================================================
PreviewPlayer::PreviewPlayer (DeckEngine& e) : engine (e)
{
    readAhead.startThread (juce::Thread::Priority::normal);
    engine.addSource (&transport);
}

PreviewPlayer::~PreviewPlayer()
{
    // Out of the audio thread's reach first, then taken apart.
    engine.removeSource (&transport);
    transport.setSource (nullptr, 0);
    // Asked, then waited for; its reads are of plain files only, which always return.
    readAhead.stopThread (-1);
}

void PreviewPlayer::close()
{
    // The transport holds a bare pointer to the reader, so it is detached before the reader is
    // destroyed.
    transport.stop();
    transport.setSource (nullptr, 0);
    reader.reset();
    currentId.clear();
}

void PreviewPlayer::play (const juce::String& trackId, const juce::File& file, double startFraction)
{
    if (trackId != currentId || reader == nullptr)
    {
        close();
        std::unique_ptr<juce::AudioFormatReader> fileReader;
        // mayOpen is asked before the file is looked for, so it hears of missing files too.
        if ((!mayOpen || mayOpen (trackId, file)) && file.existsAsFile())
            fileReader.reset (tunelark::sharedFormatManager().createReaderFor (file));
        // The previous preview is already closed by now, so a failed open leaves no current track.
        if (fileReader == nullptr)
        {
            if (onChange)
                onChange();
            return;
        }
        // Read before release() hands the file reader to the new source, which deletes it from
        // then on.
        const double rate = fileReader->sampleRate;
        reader = std::make_unique<juce::AudioFormatReaderSource> (fileReader.release(), true);
        transport.setSource (reader.get(), rate);
        currentId = trackId;
    }
    // Seeking before starting keeps the old position from being heard first.
    seekToFraction (startFraction);
    transport.start();
    if (onChange)
        onChange();
}

void PreviewPlayer::toggle (const juce::String& trackId, const juce::File& file)
{
    if (trackId == currentId && reader != nullptr)
    {
        if (transport.isPlaying())
            transport.stop();
        else
            transport.start();
        if (onChange)
            onChange();
        return;
    }
    play (trackId, file, 0.0);
}

void PreviewPlayer::stop()
{
    close();
    if (onChange)
        onChange();
}

void PreviewPlayer::resume()
{
    if (reader != nullptr)
        transport.start();
}

void PreviewPlayer::seekToFraction (double fraction)
{
    // The length is in seconds, so 0.25 of a 200 s track seeks to 50 s.
    if (transport.getSampleRate() > 0)
        transport.setPosition (juce::jlimit (0.0, 1.0, fraction) * transport.getLengthInSeconds());
}
