/*
 * Answers an engine's questions about its audio device from values fixed at construction. Opening,
 * starting, stopping and closing change nothing, and the device counts as open and playing from
 * the outset. The callback passed to start is not kept, so the test has to make the
 * about-to-start, audio and stopped calls itself.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace testsupport
{
// An audio device that never runs by itself: it only reports a rate, a buffer
// size and its active channels, so an engine can be started on it and its
// callback then driven by hand.
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (double rate = 44100.0, int outputs = 2, int inputs = 0, int bufferSize = 512)
        : juce::AudioIODevice ("Fake", "Fake"), sampleRate (rate), blockSize (bufferSize)
    {
        // Sets the lowest bits, one for each channel: 2 gives channels 0 and 1, and 0 gives none.
        outputChannels.setRange (0, outputs, true);
        inputChannels.setRange (0, inputs, true);
    }

    juce::StringArray getOutputChannelNames() override { return names (outputChannels); }
    juce::StringArray getInputChannelNames() override { return names (inputChannels); }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    // An empty string is JUCE's sign of success. The requested channels, rate and size are
    // ignored, so the constructor's values stand.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputChannels; }
    juce::BigInteger getActiveInputChannels() const override { return inputChannels; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    double sampleRate;
    int blockSize;
    juce::BigInteger outputChannels, inputChannels;

private:
    static juce::StringArray names (const juce::BigInteger& channels)
    {
        juce::StringArray result;
        // The highest bit of an empty set is -1, so no names are made. Two channels have highest
        // bit 1 and give "channel 1" and "channel 2".
        for (int i = 0; i <= channels.getHighestBit(); ++i)
            result.add ("channel " + juce::String (i + 1));
        return result;
    }
};
} // namespace testsupport
