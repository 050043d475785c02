/*
 * Writes audio files in such a way that a failure at any stage, closing included, can still be
 * reported. The stream and the writer share one flag, which the stream sets and the writer can
 * read after the stream is gone. Bytes gather in the stream's buffer and reach the file when it is
 * full, on a seek or on a flush. finish has to be the last call, since it destroys the format's
 * writer.
 */
#include "mix/CheckedAudioWriter.h"

#include <algorithm>
#include <cstring>

namespace tunelark
{
CheckedFileStream::CheckedFileStream (const juce::File& file, size_t bufferSize, std::shared_ptr<bool> failedFlag)
    : out (file, 0), buffer (std::max<size_t> (bufferSize, 1)), size (std::max<size_t> (bufferSize, 1)), failed (std::move (failedFlag))
{
    if (out.openedOk())
    {
        // A new file from its start: an older one of that name is cut off.
        if (!out.setPosition (0) || out.truncate().failed())
            *failed = true;
    }
    else
    {
        *failed = true;
    }
}

CheckedFileStream::~CheckedFileStream()
{
    if (out.openedOk())
        flush();
}

bool CheckedFileStream::writeBuffer()
{
    if (used == 0)
        return true;
    const auto ok = out.write (buffer.get(), used);
    // Emptied even after a failure, so the same bytes aren't tried again; the flag keeps the
    // failure.
    used = 0;
    if (!ok || out.getStatus().failed())
        *failed = true;
    return ok;
}

void CheckedFileStream::flush()
{
    writeBuffer();
    out.flush();
    if (out.getStatus().failed())
        *failed = true;
}

bool CheckedFileStream::setPosition (juce::int64 position)
{
    if (position == getPosition())
        return true;
    // The buffered bytes belong at the old position, so they go out before the move.
    auto ok = writeBuffer();
    ok = out.setPosition (position) && ok;
    if (!ok)
        *failed = true;
    return ok;
}

bool CheckedFileStream::write (const void* data, size_t bytes)
{
    if (used + bytes <= size)
    {
        std::memcpy (buffer.get() + used, data, bytes);
        used += bytes;
        return true;
    }
    // With 16000 of 16384 bytes used, a write of 500 first sends the 16000, then starts the buffer
    // afresh with the 500.
    if (!writeBuffer())
        return false;
    if (bytes <= size)
    {
        std::memcpy (buffer.get(), data, bytes);
        used = bytes;
        return true;
    }
    // Too big for the buffer, which is empty by now, so writing directly keeps the bytes in order.
    const auto ok = out.write (data, bytes);
    if (!ok || out.getStatus().failed())
        *failed = true;
    return ok;
}

std::unique_ptr<CheckedAudioWriter> CheckedAudioWriter::create (juce::AudioFormat& format, const juce::File& file, double sampleRate,
                                                                int bitsPerSample)
{
    std::unique_ptr<CheckedAudioWriter> result (new CheckedAudioWriter());
    auto stream = std::make_unique<CheckedFileStream> (file, bufferSize, result->failed);
    if (!stream->openedOk() || *result->failed)
        return nullptr;

    // The format takes the stream only when it makes a writer.
    result->writer.reset (format.createWriterFor (stream.get(), sampleRate, 2, bitsPerSample, {}, 0));
    if (result->writer == nullptr)
        return nullptr;
    // The writer owns the stream from here; keeping it would delete it twice.
    stream.release();
    return result;
}

CheckedAudioWriter::~CheckedAudioWriter() = default;

bool CheckedAudioWriter::write (const juce::AudioBuffer<float>& buffer, int startFrame, int frames)
{
    if (writer == nullptr || *failed)
        return false;
    if (!writer->writeFromAudioSampleBuffer (buffer, startFrame, frames))
        *failed = true;
    return !*failed;
}

bool CheckedAudioWriter::finish()
{
    if (writer == nullptr)
        return false;
    writer.reset();
    return !*failed;
}
} // namespace tunelark
