#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tunelark
{
// A buffered file output stream that remembers whether anything failed to
// reach the file: a write, a seek, a flush, or the last buffered block when
// it closes. JUCE's own buffered stream drops the outcome of a flush that
// writes only part of its buffer (a disk that fills up as a writer completes
// its file), so this one does its own buffering over an unbuffered stream.
class CheckedFileStream : public juce::OutputStream
{
public:
    // The flag is shared with whoever owns the stream's writer, so it can be
    // read after the writer (and this stream with it) is gone.
    CheckedFileStream (const juce::File& file, size_t bufferSize, std::shared_ptr<bool> failed);
    ~CheckedFileStream() override;

    bool openedOk() const { return out.openedOk(); }

    void flush() override;
    juce::int64 getPosition() override { return out.getPosition() + (juce::int64) used; }
    bool setPosition (juce::int64 position) override;
    bool write (const void* data, size_t bytes) override;

private:
    bool writeBuffer();

    juce::FileOutputStream out; // unbuffered: a short write is a failed write
    juce::HeapBlock<char> buffer;
    size_t size, used = 0;
    std::shared_ptr<bool> failed;
};

// An audio file writer on a checked stream, writing a new file from its
// start (a file already there is replaced). finish() completes the file and
// says whether every byte of it, header included, was written.
class CheckedAudioWriter
{
public:
    // Nothing when the file can't be opened or the format refuses the options.
    static std::unique_ptr<CheckedAudioWriter> create (juce::AudioFormat& format, const juce::File& file, double sampleRate,
                                                       int bitsPerSample);

    ~CheckedAudioWriter();

    // False once anything has failed.
    bool write (const juce::AudioBuffer<float>& buffer, int startFrame, int frames);

    // Destroys the writer, which writes its header and last block; true when
    // all of it reached the file (and every write before it did).
    bool finish();

    static constexpr size_t bufferSize = 16384;

private:
    CheckedAudioWriter() = default;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::shared_ptr<bool> failed = std::make_shared<bool> (false);
};
} // namespace tunelark
