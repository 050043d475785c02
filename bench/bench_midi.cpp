// The MIDI controller service with the 132-binding "Denon DJ MC6000MK2"
// mapping on ports of our own: one light tick in which every light changes,
// one in which none does, and a burst of 1000 control changes from another
// thread until the last has reached the command hook on the message thread.
// No peer tool exists for this.

#include "Bench.h"
#include "app/SettingsStore.h"
#include "controllers/MidiController.h"

#include <atomic>
#include <thread>

namespace
{
// A controller and its output; sent messages are only counted.
class BenchPorts : public tunelark::midi::MidiPorts
{
public:
    int sent = 0;

    bool isAvailable() override { return true; }
    juce::Array<juce::MidiDeviceInfo> inputs() override { return one ("1-0"); }
    juce::Array<juce::MidiDeviceInfo> outputs() override { return one ("1-1"); }
    std::unique_ptr<Input> openInput (const juce::String&, juce::MidiInputCallback&) override { return std::make_unique<Input>(); }
    std::unique_ptr<Output> openOutput (const juce::String&) override { return std::make_unique<Counter> (*this); }

private:
    static juce::Array<juce::MidiDeviceInfo> one (const juce::String& identifier)
    {
        juce::Array<juce::MidiDeviceInfo> list;
        list.add (juce::MidiDeviceInfo ("MC6000MK2 MIDI 1", identifier));
        return list;
    }

    struct Counter : Output
    {
        explicit Counter (BenchPorts& p) : ports (p) {}
        void send (const juce::MidiMessage&) override { ++ports.sent; }
        BenchPorts& ports;
    };
};
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile settingsFile (".xml");
    auto settings = tunelark::makeSettingsStore (settingsFile.getFile());
    BenchPorts ports;
    MidiController midi (*settings, ports);
    midi.stopTimer();
    if (midi.mapping().name != "Denon DJ MC6000MK2")
    {
        std::printf ("the MC6000MK2 mapping was not applied\n");
        return 1;
    }

    bool on = false;
    midi.lightState = [&on] (const tunelark::midi::Action&) -> std::optional<bool> { return on; };
    midi.process ({ tunelark::midi::ControlKind::note, 0, 67, 127 }, "1-0"); // the controller becomes a light target
    midi.timerCallback();

    ports.sent = 0;
    const auto changed = bench::measure (200,
                                         [&]
                                         {
                                             on = !on;
                                             midi.timerCallback();
                                         });
    const int perTick = ports.sent / 200;
    const auto steady = bench::measure (200, [&] { midi.timerCallback(); });
    std::printf ("Denon DJ MC6000MK2: %d bindings, %d light messages per changed tick\n", (int) midi.mapping().bindings.size(), perTick);
    bench::report ("light tick, every light changed", changed.wallSeconds * 1e6, "us");
    bench::report ("light tick, steady", steady.wallSeconds * 1e6, "us");

    int commands = 0;
    midi.onCommand = [&commands] (const tunelark::midi::Command&) { ++commands; };
    const auto burst = bench::measure (5,
                                       [&]
                                       {
                                           commands = 0;
                                           std::thread feeder (
                                               [&midi]
                                               {
                                                   for (int i = 0; i < 1000; ++i)
                                                       midi.handleIncomingMidi ("1-0", juce::MidiMessage::controllerEvent (1, 22, i % 128));
                                               });
                                           while (commands < 1000)
                                               juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                                           feeder.join();
                                       });
    bench::report ("1000-message burst to onCommand", burst.wallSeconds * 1e3, "ms");
    bench::report ("per message", burst.wallSeconds * 1e6 / 1000, "us");
    return 0;
}
