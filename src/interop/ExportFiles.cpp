/*
 * Writes audio copies, converted WAVs and text files so that a destination changes only through
 * one final rename. Each writer gives replaceFile a callback that fills a hidden temporary file,
 * closes it, checks it and returns true; only then is the file moved over the target.
 * writeAudioCopy keeps the source's rate and passes 32-bit integer blocks from reader to writer,
 * while writeWav pulls float blocks through a JUCE audio source, resampled unless the conversion
 * is straight.
 */
#include "interop/ExportFiles.h"

#include "interop/ImportedFiles.h"
#include "library/DataFolder.h"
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
        // rename replaces an existing target in one step, but only within one file system, which
        // is why replaceFile makes its temporary beside the target.
        return std::rename (whole.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    // Integer readers give 32-bit samples, which the writer shortens to its
    // depth; floating-point ones are brought to the same form.
    void floatsToIntegers (int* block, int frames)
    {
        // The same memory is read as float and rewritten as int, sample by sample; both are 32
        // bits wide. 0.5 becomes 1073741824, while 1.0 would give 2147483648, one more than an int
        // holds, and is clamped to 2147483647. Double is used because a float can't hold that
        // limit exactly.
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

    const auto reader = openAudio (source);
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1 || reader->sampleRate <= 0)
        return AudioCopyResult::failed;

    // At least one channel is kept even when maxChannels is 0 or negative. Six source channels
    // with maxChannels 2 give 2; a mono source stays at 1.
    const auto channels = (int) std::min<unsigned int> (reader->numChannels, (unsigned int) juce::jmax (1, format.maxChannels));
    // The callback can only return true or false, so it leaves the reason here. The stop paths set
    // stopped; any other false, or a rename that fails after the callback succeeded, leaves
    // failed.
    auto result = AudioCopyResult::failed;
    const auto write = [&] (const juce::File& temp)
    {
        {
            auto stream = std::make_unique<juce::FileOutputStream> (temp, 16384);
            if (!stream->openedOk())
                return false;

            std::unique_ptr<juce::AudioFormatWriter> writer;
            if (format.aiff)
                writer.reset (
                    juce::AiffAudioFormat().createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels, format.bits, {}, 0));
            else
                writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels,
                                                                      format.bits, format.tags, 0));
            if (writer == nullptr)
                return false;
            stream.release(); // the writer owns it now

            juce::HeapBlock<int> samples ((size_t) channels * blockFrames);
            std::vector<int*> pointers;
            for (int c = 0; c < channels; ++c)
                pointers.push_back (samples.get() + (size_t) c * blockFrames);
            // The writer takes a null-terminated list of channel pointers; the read is given the
            // count and doesn't reach this entry.
            pointers.push_back (nullptr);

            for (juce::int64 at = 0; at < reader->lengthInSamples; at += blockFrames)
            {
                if (stop())
                {
                    result = AudioCopyResult::stopped;
                    return false;
                }
                // The last block takes what is left: 40000 frames go as 16384, 16384 and 7232,
                // with progress at about 0.41, 0.82 and 1.0.
                const auto frames = (int) std::min<juce::int64> (blockFrames, reader->lengthInSamples - at);
                if (!reader->read (pointers.data(), channels, at, frames, false))
                    return false;
                if (reader->usesFloatingPointData)
                    for (int c = 0; c < channels; ++c)
                        floatsToIntegers (pointers[(size_t) c], frames);
                if (!writer->write (const_cast<const int**> (pointers.data()), frames))
                    return false;
                if (progress != nullptr)
                    progress ((double) (at + frames) / (double) reader->lengthInSamples);
            }
        } // the writer finishes the file and flushes it to the disk

        // Only a file that reads back whole replaces the old one.
        std::unique_ptr<juce::AudioFormatReader> check (sharedFormatManager().createReaderFor (temp));
        if (check == nullptr || check->lengthInSamples != reader->lengthInSamples || (int) check->numChannels != channels ||
            check->sampleRate != reader->sampleRate || check->bitsPerSample != (unsigned int) format.bits)
            return false;
        // Asked once more after the read-back; past this point only the rename is left, and that
        // can't be stopped.
        if (stop())
        {
            result = AudioCopyResult::stopped;
            return false;
        }
        return true;
    };
    return replaceFile (destination, write) ? AudioCopyResult::written : result;
}

// The order matters: leftovers go before this call's own temporary exists, then write runs, and
// the rename follows only if it returned true. By then write must have closed the file, or
// buffered data could still be missing from it.
bool replaceFile (const juce::File& target, const std::function<bool (const juce::File& temporary)>& write)
{
    // What an export cut off by a crash left in this folder goes first.
    tunelark::removeStaleHiddenTemporaryFiles (target.getParentDirectory());
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile); // removes what a failure leaves
    return write (temp.getFile()) && moveOver (temp.getFile(), target);
}

std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& source)
{
    return std::unique_ptr<juce::AudioFormatReader> (isRegularFile (source) ? sharedFormatManager().createReaderFor (source) : nullptr);
}

bool writeWav (juce::AudioFormatReader& reader, const juce::File& destination, const WavConversion& conversion)
{
    if (reader.sampleRate <= 0 || reader.numChannels < 1 || conversion.frames < 1 || conversion.rate <= 0)
        return false;

    return replaceFile (
        destination,
        [&] (const juce::File& temp)
        {
            {
                auto stream = std::make_unique<juce::FileOutputStream> (temp, 16384);
                if (!stream->openedOk())
                    return false;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    juce::WavAudioFormat().createWriterFor (stream.get(), conversion.rate, 2, conversion.bits, conversion.tags, 0));
                if (writer == nullptr)
                    return false;
                stream.release(); // the writer owns it now

                constexpr int block = 8192;
                juce::AudioBuffer<float> buffer (2, block);
                // Both false flags leave ownership outside: the reader belongs to the caller, and
                // readerSource is a local declared before the resampler that points to it, so it
                // is destroyed after it.
                juce::AudioFormatReaderSource readerSource (&reader, false);
                readerSource.setNextReadPosition (conversion.startFrame);
                juce::ResamplingAudioSource resampler (&readerSource, false, 2);
                // The ratio is source frames used per output frame: 48000 to 44100 gives about
                // 1.088, 44100 to 48000 about 0.919.
                resampler.setResamplingRatio (std::max (0.0, reader.sampleRate / conversion.rate));
                // A straight conversion takes frames one for one, so it keeps the source's speed
                // only when both rates agree.
                juce::AudioSource& from = conversion.straight ? static_cast<juce::AudioSource&> (readerSource) : resampler;
                from.prepareToPlay (block, conversion.rate);

                for (juce::int64 done = 0; done < conversion.frames;)
                {
                    const auto n = (int) std::min<juce::int64> (block, conversion.frames - done);
                    buffer.clear();
                    from.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, n));
                    if (reader.numChannels == 1)
                        buffer.copyFrom (1, 0, buffer, 0, 0, n);
                    if (!writer->writeFromAudioSampleBuffer (buffer, 0, n))
                        return false;
                    done += n;
                }
                from.releaseResources();
            } // the writer finishes the header and flushes the file

            std::unique_ptr<juce::AudioFormatReader> check (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (temp), true));
            // The WAV header holds the rate as a whole number, so a difference under 1 Hz passes;
            // length, channels and depth must match exactly.
            return check != nullptr && check->lengthInSamples == conversion.frames && check->numChannels == 2 &&
                   check->bitsPerSample == (unsigned int) conversion.bits && std::abs (check->sampleRate - conversion.rate) < 1;
        });
}

// Line ends are written as they stand in the text, so the size check can compare exact bytes:
// "Größe" has 5 characters but must take 7 bytes.
bool writeTextFile (const juce::File& target, const juce::String& text)
{
    return replaceFile (target,
                        [&] (const juce::File& temp)
                        {
                            {
                                juce::FileOutputStream out (temp);
                                if (!out.openedOk() || !out.writeText (text, false, false, nullptr))
                                    return false;
                                // Output is buffered, so a failed write may show only once flush
                                // has pushed it out; the status is read after it for that reason.
                                out.flush();
                                if (out.getStatus().failed())
                                    return false;
                            }
                            // A short write can pass the stream unnoticed: the size on disk tells.
                            return temp.getSize() == (juce::int64) text.getNumBytesAsUTF8();
                        });
}
} // namespace tunelark::Interop
