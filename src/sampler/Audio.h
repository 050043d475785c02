#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace tunelark::sampler
{
// Decoded audio, shared by the sampler's caches and engines.
struct Audio
{
    juce::AudioBuffer<float> buffer; // 2 channels once decoded, or nothing
    double sampleRate = 44100;
};

// The stretch startSeconds..endSeconds of a file, at most maxSeconds long, at
// the file's own rate; a mono file fills both channels. Anything unreadable
// (missing, damaged, empty, not audio, an impossible rate) gives an Audio
// without samples; this never throws.
Audio decodeAudio (const juce::File& file, double startSeconds, double endSeconds, double maxSeconds);

// Writes a 24-bit WAV of every channel at the given rate. The file is written
// beside the target and moved into place only once whole, so a failed write
// (a full disk, an unwritable folder) keeps whatever file was there and
// returns false.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

// The errno of the last writeWav on this thread that failed (EIO when the
// system gave none); 0 after one that worked.
int lastWavWriteError();

// A 2-channel copy of the part of the source between two fractions of its
// length, reversed when asked, with short linear fades at both ends; at
// least one sample long.
juce::AudioBuffer<float> sliceAudio (const juce::AudioBuffer<float>& source, double startFraction, double endFraction, bool reverse);

// The source stretched or squeezed to targetSamples samples at targetRate
// and transposed by semitones: 2 channels of max(targetSamples, 1) samples.
// Throws std::bad_alloc when the work buffers can't be had.
juce::AudioBuffer<float> fitAudio (const Audio& source, int targetSamples, double targetRate, double semitones);
} // namespace tunelark::sampler
