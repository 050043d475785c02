#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <optional>

namespace tunelark
{
// The longest file, in frames, any reader of the manager opens: whoever
// decodes a track keeps it in buffers counted in ints.
constexpr juce::int64 maxReadableFrames = std::numeric_limits<int>::max();

// The most channels a file any reader of the manager opens has.
constexpr int maxReadableChannels = 64;

// Whether the file is a plain file, the only kind any reader opens: opening a
// named pipe or a device waits for whoever is at its other end, possibly for
// ever, and nothing can cancel that wait.
bool isPlainFile (const juce::File& file);

// A new manager with every format the program reads: JUCE's basic formats
// first (MP3 aside), then the FFmpeg-backed one for MP3 and the formats JUCE
// lacks here. Each
// reader's length is what its file really holds, whatever the header says
// (a cut-off download, a recording that never finished); a file longer than
// maxReadableFrames, or of no channel or more than maxReadableChannels, gets
// no reader.
std::unique_ptr<juce::AudioFormatManager> makeFormatManager();

// What the last file this thread asked for a reader of claimed, when it got
// none for being longer than maxReadableFrames; nothing otherwise. Taking it
// clears it, so a caller takes it before and after its own request.
struct RefusedLength
{
    juce::int64 frames = 0;
    double sampleRate = 0;
};
std::optional<RefusedLength> takeRefusedLength();

// The process-wide manager every part opens audio files through. Made once,
// on the first call from any thread, and never destroyed. After it is made
// it is only read; each caller makes its own readers.
juce::AudioFormatManager& sharedFormatManager();
} // namespace tunelark
