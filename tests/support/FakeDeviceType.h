/*
 * Lets a test play out device listing, opening and failure without hardware. The type lists its
 * specs by name and makes a device holding its own copy of the chosen spec. That device then
 * follows the usual order: open settles the active channels, start takes a callback and announces
 * itself, and stop, close or destruction lets the callback go. Later edits to the type's specs
 * show in its lists and new devices, not in devices already made.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace testsupport
{
// A device type whose devices are described by the test: their names, their
// output channel count, their input channel names, and whether they refuse
// to open. Opened devices start their callback's lifetime (about to start,
// stopped) like real ones but never call it: the test does, when it wants.
class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    struct Spec
    {
        juce::String name;
        int outputs = 2;
        // The number of names is also the number of input channels; with none, the device is left
        // out of the input list.
        juce::StringArray inputs;
        juce::String openError; // not empty: open fails with this text
    };

    class Device : public juce::AudioIODevice
    {
    public:
        explicit Device (const Spec& s, const juce::String& typeName = "Fake") : juce::AudioIODevice (s.name, typeName), spec (s) {}
        // Closing here means a callback still attached hears that the device stopped.
        ~Device() override { close(); }

        juce::StringArray getOutputChannelNames() override
        {
            juce::StringArray names;
            for (int i = 0; i < spec.outputs; ++i)
                names.add ("Out " + juce::String (i + 1));
            return names;
        }
        juce::StringArray getInputChannelNames() override { return spec.inputs; }
        juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
        int getDefaultBufferSize() override { return 512; }

        juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
        {
            // A refusal returns before anything is changed, so the device stays closed.
            if (spec.openError.isNotEmpty())
                return spec.openError;
            activeOutputs = outs;
            // Clears the requested channels the device doesn't have: asked for channels 0 to 3
            // with two outputs, it keeps 0 and 1.
            activeOutputs.setRange (spec.outputs, 256, false);
            activeInputs = ins;
            activeInputs.setRange (spec.inputs.size(), 256, false);
            opened = true;
            return {};
        }
        void close() override
        {
            // Stopping comes first, so the callback gets its stopped call while the device still
            // reports itself open.
            stop();
            opened = false;
        }
        bool isOpen() override { return opened; }
        void start (juce::AudioIODeviceCallback* cb) override
        {
            // A second start without a stop between is ignored, so the first callback stays and is
            // not announced twice.
            if (cb != nullptr && callback == nullptr)
            {
                // Stored before the call, so the device already reports itself playing when the
                // callback asks.
                callback = cb;
                callback->audioDeviceAboutToStart (this);
            }
        }
        void stop() override
        {
            // The pointer is cleared before the call, so a repeated stop, even one made from
            // inside audioDeviceStopped, does nothing.
            if (auto* cb = std::exchange (callback, nullptr))
                cb->audioDeviceStopped();
        }
        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 512; }
        double getCurrentSampleRate() override { return 44100.0; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        Spec spec;
        juce::BigInteger activeOutputs, activeInputs;
        bool opened = false;
        juce::AudioIODeviceCallback* callback = nullptr;
    };

    explicit FakeDeviceType (std::vector<Spec> devices, const juce::String& typeName = "Fake")
        : juce::AudioIODeviceType (typeName), specs (std::move (devices))
    {
    }

    void scanForDevices() override { ++scans; }

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;
        for (const auto& s : specs)
            if (!wantInputNames || !s.inputs.isEmpty())
                names.add (s.name);
        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        // The index belongs to the list asked for. If only the second of two devices has inputs,
        // it is 1 among outputs but 0 among inputs. An unknown name gives -1.
        return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (device->getName());
    }

    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // The output name wins when both are given; the input name counts only without one.
        const auto& name = outputName.isNotEmpty() ? outputName : inputName;
        for (const auto& s : specs)
            if (s.name == name)
                return new Device (s, getTypeName());
        // No spec has the name. A device that is made belongs to the caller, who must delete it.
        return nullptr;
    }

    std::vector<Spec> specs;
    // Goes up with each scan, so a test can tell whether the devices were looked for again.
    int scans = 0;
};
} // namespace testsupport
