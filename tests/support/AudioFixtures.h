#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace testsupport
{
// A buffer of sines, one frequency per channel, at the given level.
juce::AudioBuffer<float> makeSines (double sampleRate, int frames, const std::vector<double>& frequencies, float level = 0.5f);

// Stereo clicks at 120 BPM: 64 samples at 0.8 at the start of every 2 s bar.
juce::AudioBuffer<float> makeBarClicks (double sampleRate, int frames);

// Writes a buffer as a WAV file (16-bit unless told otherwise).
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits = 16);

// Runs ffmpeg quietly on one input with extra arguments; true on success.
bool ffmpegConvert (const juce::File& input, const juce::File& output, const juce::StringArray& arguments);

// The bytes of an AIFF of one COMM chunk (44.1 kHz, as many frames as it
// claims) and, when soundBytes is not negative, an SSND chunk holding that
// many bytes: hostile headers for the readers.
juce::MemoryBlock aiffBytes (int channels, juce::uint32 claimedFrames, int bits, int soundBytes);

// Reads a whole file through the shared format manager. Empty when it can't be opened.
juce::AudioBuffer<float> readWhole (const juce::File& file, double* sampleRate = nullptr);

// Saves a library in the data folder of `count` analysed tracks of steady
// tones, "Tone 1.wav" ... in `folder`, each `seconds` long.
void writeToneLibrary (const juce::File& folder, int count, double seconds);
} // namespace testsupport
