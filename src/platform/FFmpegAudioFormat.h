#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace tunelark
{
// Reads the audio files JUCE has no format for here (MP4/M4A with AAC or ALAC,
// raw AAC, CAF, Opus), and MP3, through FFmpeg's demuxers and decoders, with
// the encoder's delay and padding left out where the file records them. Readers give
// float samples at the file's own rate and channel count, read sample-exactly
// from any position, and carry the container's text tags as metadata.
class FFmpegAudioFormat : public juce::AudioFormat
{
public:
    FFmpegAudioFormat();
    ~FFmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Reading only.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};

// How many frames of a stream really decode (0 when none does), found the way
// the readers above find their length; nothing when FFmpeg can't open it. The
// stream stays the caller's, its position moved.
std::optional<juce::int64> decodedLength (juce::InputStream& stream);

// Sends FFmpeg's own log lines (errors only) to standard output as "FFmpeg: ...".
void installFFmpegLogForwarding();
} // namespace tunelark
