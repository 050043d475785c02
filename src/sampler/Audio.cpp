/*
 * Decodes part of an audio file into a stereo buffer, writes buffers out as 24-bit WAV, and cuts,
 * reverses, stretches or transposes them in memory. Input that can't be used gives an Audio
 * without samples from decodeAudio, but a silent buffer of at least one sample from sliceAudio and
 * fitAudio. The one thing kept here between calls is the last write error, held per thread:
 * lastWavWriteError must be asked on the thread that ran writeWav, before its next write.
 */
#include "sampler/Audio.h"

#include "engine/SpectralStretcher.h"
#include "library/FormatManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace tunelark::sampler
{
namespace
{
    // No real audio file runs faster than this; a header that says so is damaged.
    constexpr double highestFileRate = 768000.0;

    // Compares as doubles before converting, because turning a NaN, infinite or out-of-range
    // double into an integer is undefined. An infinite end time therefore means the end of the
    // file.
    juce::int64 clampInt64 (double value, juce::int64 low, juce::int64 high)
    {
        if (!(value > (double) low)) // NaN too
            return low;
        if (value >= (double) high)
            return high;
        return std::clamp ((juce::int64) value, low, high);
    }
} // namespace

Audio decodeAudio (const juce::File& file, double startSeconds, double endSeconds, double maxSeconds)
{
    Audio result;
    if (!file.existsAsFile())
        return result;
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return result;
    const double r = reader->sampleRate;
    if (!(r > 0.0) || r > highestFileRate || reader->numChannels < 1)
        return result;
    // Set before the range is worked out, so an empty range still tells the file's rate.
    result.sampleRate = r;

    // The manager's readers report what the file really holds, whatever its header claims.
    const juce::int64 length = std::max<juce::int64> (reader->lengthInSamples, 0);
    const auto start = clampInt64 (std::round (std::max (startSeconds, 0.0) * r), 0, length);
    const auto end = clampInt64 (std::round (std::max (endSeconds, 0.0) * r), start, length);
    // At 44100 Hz, 1 s to 3 s with a maximum of 1.5 s gives start 44100, end 132300 and limit
    // 110250, so 66150 samples. An end before the start was raised to the start above and gives a
    // count of 0.
    const auto limit = start + clampInt64 (std::trunc (maxSeconds * r), 0, length);
    const auto count = std::min (limit, end) - start;
    if (count <= 0 || count > std::numeric_limits<int>::max())
        return result;

    try
    {
        result.buffer.setSize (2, (int) count);
        result.buffer.clear();
        // A failed read drops the whole buffer, so a caller never gets a partly filled one.
        if (!reader->read (&result.buffer, 0, (int) count, start, true, true))
            return Audio{ {}, r };
        if (reader->numChannels == 1)
            result.buffer.copyFrom (1, 0, result.buffer, 0, 0, (int) count);
    }
    catch (const std::bad_alloc&)
    {
        return Audio{ {}, r };
    }
    return result;
}

namespace
{
    thread_local int wavWriteError = 0;

    // Why more can't be written to a file: a short write leaves no error of
    // its own (the limit or the full drive answers only the next one), so one
    // byte is tried at its end. 0 when that byte went in.
    int appendError (const juce::File& file)
    {
        // Without O_CREAT a missing file is an error, not a new file. The byte tried really stays
        // in the file, so this is only for a partial file about to be thrown away.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            return errno;
        const char byte = 0;
        const int error = ::write (fd, &byte, 1) == 1 ? 0 : errno;
        ::close (fd);
        return error;
    }

    // Keeps why a write failed and says false. A stream's failure is read
    // from its status, which holds the system's words for errno as it was
    // then: errno itself is often changed by the clean-up that follows.
    bool wavFailed (const juce::Result& status = juce::Result::ok())
    {
        // Taken first, since the string work below may change errno. It stands when no system
        // message matches the status; "No space left on device" matches ENOSPC.
        int error = errno;
        if (status.failed())
            for (int e = 1; e < 200; ++e)
                if (status.getErrorMessage() == juce::String (std::strerror (e)))
                {
                    error = e;
                    break;
                }
        wavWriteError = error != 0 ? error : EIO;
        return false;
    }
} // namespace

int lastWavWriteError()
{
    return wavWriteError;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    wavWriteError = 0;
    // Cleared so that a failure the system gives no error for ends up as EIO, not as a number left
    // by earlier work.
    errno = 0;
    if (!file.getParentDirectory().createDirectory())
        return wavFailed();
    const int channels = audio.getNumChannels();
    const int length = audio.getNumSamples();
    const juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile); // removes what a failure leaves
    const auto& partial = temp.getFile();
    {
        auto stream = std::make_unique<juce::FileOutputStream> (partial, 32768);
        if (stream->failedToOpen())
            return wavFailed (stream->getStatus());
        // Stays valid after the release below, as the writer keeps the stream until this block
        // ends; the status is read through it.
        auto* out = stream.get();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, sampleRate, (unsigned int) channels, 24, {}, 0));
        if (writer == nullptr)
            return wavFailed();
        stream.release(); // the writer owns it now
        const bool wrote = writer->writeFromFloatArrays (audio.getArrayOfReadPointers(), channels, length);
        const bool flushed = writer->flush();
        // The stream holds back up to 32768 bytes, so a write error may show only once they are
        // flushed; the status is checked after that.
        out->flush();
        if (!wrote || !flushed || out->getStatus().failed())
        {
            if (!out->getStatus().failed())
                errno = appendError (partial);
            return wavFailed (out->getStatus());
        }
    }
    // The header is rewritten as the writer closes: check what reached the disk.
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (partial.createInputStream().release(), true));
        // The size is checked besides the header, which could promise more than was stored: one
        // second of stereo at 44100 Hz needs at least 44100 * 2 * 3 = 264600 bytes.
        if (reader == nullptr || reader->lengthInSamples != length || (int) reader->numChannels != channels ||
            partial.getSize() < (juce::int64) length * channels * 3)
            return wavFailed();
    }
    return temp.overwriteTargetFileWithTemporary() || wavFailed();
}

juce::AudioBuffer<float> sliceAudio (const juce::AudioBuffer<float>& source, double startFraction, double endFraction, bool reverse)
{
    const int total = source.getNumSamples();
    // The end is clamped to no less than the start: of 1000 samples, 0.25 to 0.75 gives 250 to
    // 750, while 0.75 to 0.25 gives an empty cut.
    const auto at = [total] (double fraction, int low)
    { return std::clamp ((int) std::llround (std::clamp (fraction, 0.0, 1.0) * total), low, total); };
    const int s = at (startFraction, 0);
    const int e = at (endFraction, s);
    const int n = e - s;

    juce::AudioBuffer<float> result (2, std::max (n, 1));
    result.clear();
    if (n <= 0 || source.getNumChannels() < 1)
        return result;

    for (int ch = 0; ch < 2; ++ch)
    {
        const float* in = source.getReadPointer (std::min (ch, source.getNumChannels() - 1));
        float* out = result.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            out[i] = reverse ? in[e - 1 - i] : in[s + i];
    }

    if (n >= 4)
    {
        // A quarter of the length at most, so the two fades can't overlap: 400 samples get 100,
        // 1000 get 132. The n >= 4 test keeps the divisor below from being 0.
        const int fade = std::min (n / 4, 132);
        for (int ch = 0; ch < 2; ++ch)
        {
            float* out = result.getWritePointer (ch);
            for (int i = 0; i < std::max (fade, 1); ++i)
            {
                const float g = (float) i / (float) fade;
                out[i] *= g;
                out[n - 1 - i] *= g;
            }
        }
    }
    return result;
}

juce::AudioBuffer<float> fitAudio (const Audio& source, int targetSamples, double targetRate, double semitones)
{
    const int n = source.buffer.getNumSamples();
    const int c = targetSamples;
    juce::AudioBuffer<float> result (2, std::max (c, 1));
    result.clear();
    if (n <= 0 || c <= 0 || !(source.sampleRate > 0.0) || source.buffer.getNumChannels() < 1 || !(targetRate > 0.0))
        return result;
    const auto channelOf = [&] (int ch) { return source.buffer.getReadPointer (std::min (ch, source.buffer.getNumChannels() - 1)); };

    // Nothing to stretch or transpose, so the samples are copied unchanged; when the target is one
    // sample longer, the last one stays silent.
    if (std::abs (source.sampleRate - targetRate) < 0.5 && std::abs (semitones) < 1e-6 && std::abs (c - n) < 2)
    {
        for (int ch = 0; ch < 2; ++ch)
            result.copyFrom (ch, 0, channelOf (ch), std::min (c, n));
        return result;
    }

    const float rate = (float) targetRate;
    SpectralStretcher stretcher;
    stretcher.configure (2, (int) (0.12f * rate), (int) (0.03f * rate), false);
    // The rate ratio makes up for the change of rate: 48000 Hz samples played at 44100 Hz would
    // sound lower, so they are raised by about 1.088 even at 0 semitones.
    stretcher.setTransposeFactor ((float) (std::pow (2.0, semitones / 12.0) * (source.sampleRate / targetRate)), 1.0f);

    const int latency = stretcher.inputLatency() + stretcher.outputLatency();
    juce::AudioBuffer<float> input (2, n + latency);
    input.clear();
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, channelOf (ch), n);
    // The silence added after the input is stretched by the same ratio as the source. With n =
    // 1000, c = 2000 and a latency of 300, h is 600: 1300 samples in, 2600 out, still 1 to 2.
    const int h = (int) std::llround ((double) latency * c / n);
    // The extra outputLatency keeps the copy below inside the buffer even when h is smaller than
    // it, as a strong squeeze can make it.
    juce::AudioBuffer<float> output (2, stretcher.outputLatency() + c + h);
    output.clear();
    stretcher.process (input.getArrayOfReadPointers(), n + latency, output.getArrayOfWritePointers(), c + h);
    for (int ch = 0; ch < 2; ++ch)
        result.copyFrom (ch, 0, output, ch, stretcher.outputLatency(), c);
    return result;
}
} // namespace tunelark::sampler
