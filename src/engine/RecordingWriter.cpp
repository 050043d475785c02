#include "engine/RecordingWriter.h"

#include "engine/DeckEngine.h"

RecordingWriter::RecordingWriter (std::unique_ptr<juce::AudioFormatWriter> w, juce::TimeSliceThread& t, int fifoSamples)
    : writer (std::move (w)), thread (t), fifo (fifoSamples), buffer (2, fifoSamples), sampleRate (writer->getSampleRate())
{
    buffer.clear();
    headerUpdateEvery = juce::jmax<juce::int64> (1, (juce::int64) (sampleRate * headerUpdateSeconds));
    nextHeaderUpdate = headerUpdateEvery;
    thread.addTimeSliceClient (this);
}

RecordingWriter::~RecordingWriter()
{
    // Waits for a slice in progress; what is left in the FIFO is written here.
    thread.removeTimeSliceClient (this);
    while (drain())
    {
    }
    writer.reset();
}

bool RecordingWriter::write (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return true;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);
    if (size1 + size2 < numSamples)
    {
        dropped.fetch_add (numSamples, std::memory_order_relaxed);
        return false;
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        if (size1 > 0)
            buffer.copyFrom (ch, start1, channels[ch], size1);
        if (size2 > 0)
            buffer.copyFrom (ch, start2, channels[ch] + size1, size2);
    }
    fifo.finishedWrite (size1 + size2);
    return true;
}

int RecordingWriter::useTimeSlice()
{
    return drain() ? 0 : 5;
}

bool RecordingWriter::drain()
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
    if (size1 + size2 <= 0)
        return false;
    bool ok = true;
    if (size1 > 0)
        ok = writer->writeFromAudioSampleBuffer (buffer, start1, size1) && ok;
    if (size2 > 0)
        ok = writer->writeFromAudioSampleBuffer (buffer, start2, size2) && ok;
    fifo.finishedRead (size1 + size2);
    if (ok)
        written += size1 + size2;
    else
        failed = true;

    // The header, rewritten in place, and the stream's buffer handed to the
    // system, on this thread: the audio thread never waits for either.
    // Each whole interval of audio is in the header once the drain that
    // crossed it is done, however the drains fall.
    if (ok && written.load() >= nextHeaderUpdate)
    {
        nextHeaderUpdate = (written.load() / headerUpdateEvery + 1) * headerUpdateEvery;
        writer->flush();
    }
    return true;
}

juce::File partialRecordingFile (const juce::File& file)
{
    return file.getSiblingFile (file.getFileNameWithoutExtension() + ".partial.wav");
}

double recordingRate (DeckEngine& engine)
{
    if (engine.running.load() && engine.sampleRate.load() > 0)
        return engine.sampleRate.load();
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
        if (device->getCurrentSampleRate() > 0)
            return device->getCurrentSampleRate();
    return 44100.0;
}
