#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace tunelark
{
// Encodes 16-bit stereo PCM into AAC at 192 kbit/s inside an MP4 (.m4a)
// container, through FFmpeg's own AAC encoder, set up so that what players
// decode stays close to what went in, the same in every decoder (no noise
// substitution, no intensity stereo). The encoder's start-up delay is
// recorded in the container's edit list, so players (and our own reader)
// skip it and decode exactly the frames that went in.
//
// Writes to a seekable stream that stays the caller's: the container's
// index goes at the end and its box sizes are written back. One thread.
class AacWriter
{
public:
    enum class Opened
    {
        ok,
        noEncoder,       // this FFmpeg has no AAC encoder
        unsupportedRate, // the encoder doesn't take this sample rate
        cannotCreate,    // the container couldn't be started in the stream
        setupFailed      // the encoder refused the rest of its settings
    };

    static constexpr int bitRate = 192000;

    // The container follows the file name's extension (".m4a" when unknown).
    AacWriter (juce::OutputStream& stream, const juce::String& fileName);
    ~AacWriter();

    AacWriter (const AacWriter&) = delete;
    AacWriter& operator= (const AacWriter&) = delete;

    Opened open (int sampleRate);

    // Interleaved frames, left then right. False once anything has failed.
    bool write (const std::int16_t* interleaved, int frames);

    // Encodes what the encoder still holds and completes the container. True
    // when all of it was written.
    bool finish();

    // True when this FFmpeg has an AAC encoder that takes the rate.
    static bool encoderAvailable();
    static bool supportsRate (int sampleRate);

private:
    struct State;
    std::unique_ptr<State> state;
};
} // namespace tunelark
