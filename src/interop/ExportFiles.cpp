#include "interop/ExportFiles.h"

#include "interop/ImportedFiles.h"
#include "library/FormatManager.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace tunelark::Interop
{
namespace
{
    constexpr int blockFrames = 16384;

    // One rename replaces the old file, so the folder always holds one of the two.
    bool moveOver (const juce::File& whole, const juce::File& target)
    {
        return std::rename (whole.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    // Integer readers give 32-bit samples, which the writer shortens to its
    // depth; floating-point ones are brought to the same form.
    void floatsToIntegers (int* block, int frames)
    {
        const auto* floats = reinterpret_cast<const float*> (block);
        for (int i = 0; i < frames; ++i)
            block[i] = (int) juce::jlimit (-2147483648.0, 2147483647.0, std::round ((double) floats[i] * 2147483648.0));
    }
} // namespace

AudioCopyResult writeAudioCopy (const juce::File& source, const juce::File& destination, const AudioCopyFormat& format,
                                const std::function<bool()>& shouldStop, const std::function<void (double)>& progress)
{
    const auto stop = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };
    if (stop())
        return AudioCopyResult::stopped;

    std::unique_ptr<juce::AudioFormatReader> reader (isRegularFile (source) ? sharedFormatManager().createReaderFor (source) : nullptr);
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1 || reader->sampleRate <= 0)
        return AudioCopyResult::failed;

    const auto channels = (int) std::min<unsigned int> (reader->numChannels, (unsigned int) juce::jmax (1, format.maxChannels));
    const juce::TemporaryFile temp (destination, juce::TemporaryFile::useHiddenFile); // removes what a failure leaves
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile(), 16384);
        if (!stream->openedOk())
            return AudioCopyResult::failed;

        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (format.aiff)
            writer.reset (
                juce::AiffAudioFormat().createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels, format.bits, {}, 0));
        else
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels, format.bits,
                                                                  format.tags, 0));
        if (writer == nullptr)
            return AudioCopyResult::failed;
        stream.release(); // the writer owns it now

        juce::HeapBlock<int> samples ((size_t) channels * blockFrames);
        std::vector<int*> pointers;
        for (int c = 0; c < channels; ++c)
            pointers.push_back (samples.get() + (size_t) c * blockFrames);
        pointers.push_back (nullptr);

        for (juce::int64 at = 0; at < reader->lengthInSamples; at += blockFrames)
        {
            if (stop())
                return AudioCopyResult::stopped;
            const auto frames = (int) std::min<juce::int64> (blockFrames, reader->lengthInSamples - at);
            if (!reader->read (pointers.data(), channels, at, frames, false))
                return AudioCopyResult::failed;
            if (reader->usesFloatingPointData)
                for (int c = 0; c < channels; ++c)
                    floatsToIntegers (pointers[(size_t) c], frames);
            if (!writer->write (const_cast<const int**> (pointers.data()), frames))
                return AudioCopyResult::failed;
            if (progress != nullptr)
                progress ((double) (at + frames) / (double) reader->lengthInSamples);
        }
    } // the writer finishes the file and flushes it to the disk

    // Only a file that reads back whole replaces the old one.
    {
        std::unique_ptr<juce::AudioFormatReader> check (sharedFormatManager().createReaderFor (temp.getFile()));
        if (check == nullptr || check->lengthInSamples != reader->lengthInSamples || (int) check->numChannels != channels ||
            check->sampleRate != reader->sampleRate || check->bitsPerSample != (unsigned int) format.bits)
            return AudioCopyResult::failed;
    }
    if (stop())
        return AudioCopyResult::stopped;
    return moveOver (temp.getFile(), destination) ? AudioCopyResult::written : AudioCopyResult::failed;
}

bool writeTextFile (const juce::File& target, const juce::String& text)
{
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (!out.openedOk() || !out.writeText (text, false, false, nullptr))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // A short write can pass the stream unnoticed: the size on disk tells.
    return temp.getFile().getSize() == (juce::int64) text.getNumBytesAsUTF8() && moveOver (temp.getFile(), target);
}
} // namespace tunelark::Interop
