#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace tunelark::midi
{
// The MIDI devices the controller service talks to: list them, open inputs
// and outputs, send. The system's ports go through the framework's MIDI over
// the ALSA sequencer; tests and demonstrations put ports of their own in place.
class MidiPorts
{
public:
    // An open, started input; closing it (deleting) stops its callbacks.
    struct Input
    {
        virtual ~Input() = default;
    };

    struct Output
    {
        virtual ~Output() = default;
        virtual void send (const juce::MidiMessage& message) = 0;
    };

    virtual ~MidiPorts() = default;

    // Whether this computer has MIDI at all (here: an ALSA sequencer). Listing
    // and opening give nothing while it hasn't.
    virtual bool isAvailable() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> inputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> outputs() = 0;

    // Null when the device can't be opened. The callback runs on the MIDI thread.
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;

    // The ports new controllers use: the system's unless others were put in place.
    static MidiPorts& current();

    // Puts other ports in place for controllers built from now on (null: the
    // system's again). Message thread; the ports must outlive those controllers.
    static void setCurrent (MidiPorts* ports);

    // The system's ports.
    static MidiPorts& system();
};
} // namespace tunelark::midi
