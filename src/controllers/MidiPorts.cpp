/*
 * Chooses which set of MIDI ports callers get, and implements the system's set on JUCE. current()
 * returns the ports put in place through setCurrent, or the shared system ports when there are
 * none. Listing and opening probe the ALSA sequencer device first and give an empty list or null
 * if it can't be opened. An opened device is handed out in a wrapper that owns it, so deleting the
 * wrapper closes it.
 */
#include "controllers/MidiPorts.h"

#include <fcntl.h>
#include <unistd.h>

namespace tunelark::midi
{
namespace
{
    // Borrowed: nothing here deletes it, and null means the system's ports.
    MidiPorts* replacement = nullptr;

    struct SystemInput : MidiPorts::Input
    {
        // openDevice returns an input that isn't running yet, so it is started here.
        explicit SystemInput (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) { input->start(); }
        ~SystemInput() override { input->stop(); }
        std::unique_ptr<juce::MidiInput> input;
    };

    struct SystemOutput : MidiPorts::Output
    {
        explicit SystemOutput (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}
        void send (const juce::MidiMessage& message) override { output->sendMessageNow (message); }
        std::unique_ptr<juce::MidiOutput> output;
    };

    class SystemPorts : public MidiPorts
    {
    public:
        // Asking the framework while the sequencer is missing makes ALSA print
        // an error for every attempt, so the device is looked at first.
        bool isAvailable() override
        {
            // Opening for reading and writing tests access as well as presence; the descriptor is
            // closed again at once, so the probe holds nothing.
            const int fd = ::open ("/dev/snd/seq", O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return false;
            ::close (fd);
            return true;
        }

        juce::Array<juce::MidiDeviceInfo> inputs() override
        {
            return isAvailable() ? juce::MidiInput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
        }

        juce::Array<juce::MidiDeviceInfo> outputs() override
        {
            return isAvailable() ? juce::MidiOutput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
        }

        std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
        {
            if (!isAvailable())
                return nullptr;
            auto input = juce::MidiInput::openDevice (identifier, &callback);
            // A failed open stays null instead of reaching the wrapper, whose constructor calls
            // start() on the device.
            return input != nullptr ? std::make_unique<SystemInput> (std::move (input)) : nullptr;
        }

        std::unique_ptr<Output> openOutput (const juce::String& identifier) override
        {
            if (!isAvailable())
                return nullptr;
            auto output = juce::MidiOutput::openDevice (identifier);
            return output != nullptr ? std::make_unique<SystemOutput> (std::move (output)) : nullptr;
        }
    };
} // namespace

MidiPorts& MidiPorts::system()
{
    static SystemPorts ports;
    return ports;
}

MidiPorts& MidiPorts::current()
{
    return replacement != nullptr ? *replacement : system();
}

void MidiPorts::setCurrent (MidiPorts* ports)
{
    replacement = ports;
}
} // namespace tunelark::midi
