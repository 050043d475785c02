#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// The files the hardware exports write. Each is written into a temporary file
// beside its destination and only then moved over whatever was there, so the
// destination always holds either the old file or a whole new one.
namespace tunelark::Interop
{
struct AudioCopyFormat
{
    bool aiff = false;          // AIFF, else WAV
    int bits = 24;              // 16 or 24
    juce::StringPairArray tags; // WAV INFO values by id ("INAM", "IART", "ISFT"); AIFF takes none
    int maxChannels = 2;        // more source channels than this keep the first ones
};

enum class AudioCopyResult
{
    written,
    failed,  // the source can't be read as audio, or the destination can't be written
    stopped, // shouldStop said so; nothing was replaced
};

// A copy of a source's audio, opened only as audio through the shared format
// manager, as integer PCM at its own rate, read back whole before it replaces
// the destination. Any thread. shouldStop is asked between blocks; progress
// gets the share done, 0..1. Either may be empty.
AudioCopyResult writeAudioCopy (const juce::File& source, const juce::File& destination, const AudioCopyFormat& format,
                                const std::function<bool()>& shouldStop, const std::function<void (double)>& progress);

// The text as UTF-8 without a byte-order mark, flushed to the disk before it
// replaces the target. False when any of it failed; the old file then stays.
bool writeTextFile (const juce::File& target, const juce::String& text);
} // namespace tunelark::Interop
