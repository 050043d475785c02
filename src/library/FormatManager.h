#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tunelark
{
// A new manager with every format the program reads: JUCE's basic formats
// first, then the FFmpeg-backed one for the formats JUCE lacks here.
std::unique_ptr<juce::AudioFormatManager> makeFormatManager();

// The process-wide manager every part opens audio files through. Made once,
// on the first call from any thread, and never destroyed. After it is made
// it is only read; each caller makes its own readers.
juce::AudioFormatManager& sharedFormatManager();
} // namespace tunelark
