#pragma once

#include "controllers/BuiltInMappings.h"
#include "controllers/ControlActions.h"
#include "controllers/Mapping.h"
#include "controllers/MidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The controller input of the live decks: opens every MIDI input, hands its
// messages from the MIDI thread to the message thread, keeps the mapping (in
// the setting "midi.mapping"), learns bindings, applies a built-in mapping to
// a controller that has one when the user has none of their own, turns
// control movements into commands for the decks, and lights the controller's
// buttons. Everything but the MIDI callbacks runs on the message thread;
// change messages tell the settings pages to look again.
class GamepadInput;

class MidiController : public juce::ChangeBroadcaster, public juce::MidiInputCallback, public juce::Timer
{
public:
    // Reads the stored mapping and the lights switch, opens the devices and
    // starts the 100 ms timer.
    explicit MidiController (juce::PropertiesFile& settings, tunelark::midi::MidiPorts& ports = tunelark::midi::MidiPorts::current());
    ~MidiController() override;

    // Called on the message thread once per translated control.
    std::function<void (const tunelark::midi::Command&)> onCommand;

    // Notes that no binding translates: the sampler's pads played from a keyboard.
    std::function<void (int note, int velocity)> onSamplerPad;

    // Asked for the light of a bound button; no answer leaves the light alone.
    std::function<std::optional<bool> (const tunelark::midi::Action&)> lightState;

    // The framework's MIDI-thread callbacks.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

    // The one MIDI-thread function: decodes a complete note, control-change or
    // pitch-bend message and posts it to the message thread. It touches no
    // member but the alive flag.
    void handleIncomingMidi (const juce::String& deviceId, const juce::MidiMessage& message);

    // Every 100 ms: lights, keep-alive messages, and about once a second a look
    // at the device list.
    void timerCallback() override;

    // Reopens the inputs and detects controllers with a built-in mapping.
    void refreshDevices();

    // One control event from a device (a MIDI input's identifier, or a game
    // controller's name).
    void process (const tunelark::midi::ControlEvent& event, const juce::String& deviceKey);

    // A game controller arrived under this name: it is listed, and applies
    // its built-in mapping when the user has none of their own.
    void addGamepad (const juce::String& name);

    // A device under this key is gone: no longer listed nor lit.
    void removeDevice (const juce::String& name);

    // The game-controller input, owned from now on (null: none).
    void setGamepad (std::unique_ptr<GamepadInput> input);
    GamepadInput* gamepad() const { return pads.get(); }

    // Replaces the mapping with a built-in one.
    void applyMapping (const tunelark::midi::BuiltInMapping& entry);

    // Empty on success, else the text to show; a file that isn't a mapping changes nothing.
    juce::String loadMappingFile (const juce::File& file);

    // Stores the mapping in "midi.mapping"; sends no change message.
    void saveMapping();

    void clearMapping();
    void removeBindings (const tunelark::midi::Action& action);
    void setInvert (const tunelark::midi::Action& action, bool invert);

    // Arms learning for this action, or disarms it when this one is armed.
    void toggleLearn (const tunelark::midi::Action& action);
    // Arms learning for this action, whatever was armed before.
    void armLearn (const tunelark::midi::Action& action);

    const std::optional<tunelark::midi::Action>& learnTarget() const { return learning; }
    const juce::String& lastEvent() const { return lastEventText; }
    const tunelark::midi::Mapping& mapping() const { return current; }

    bool lightsEnabled() const { return lights; }
    void setLightsEnabled (bool on);

    // The open MIDI inputs' names in opening order, then the game controllers'.
    juce::StringArray connectedDevices() const;

    // False when this computer has no MIDI (no ALSA sequencer): there are no inputs.
    bool isMidiAvailable() const { return midiAvailable; }

    // A sentence for the user about the stored mapping (it was damaged and set
    // aside), or empty.
    const juce::String& loadNotice() const { return notice; }

    // Light and output plumbing.
    void sendLight (const tunelark::midi::Binding& binding, bool on);
    void sendSysEx (const juce::String& deviceKey, const tunelark::midi::MidiBytes& bytes);
    tunelark::midi::MidiPorts::Output* outputFor (const juce::String& deviceKey);

    // Lower case without a final " output", " input", " out" or " in", so an
    // output is found for an input of nearly the same name.
    static juce::String normalisePortName (const juce::String& name);

    // Whether a keep-alive of this period (ms) is due at this tick of the
    // 100 ms timer. In 64 bits: tick x 100 outgrows an int in under a month.
    static bool keepAliveDue (juce::int64 tick, int periodMs);

    // The built-in mapping in use ("midi.preset"), or empty.
    juce::String preset() const;

private:
    void setPreset (const juce::String& name);
    void useDetected (const tunelark::midi::BuiltInMapping& entry);
    void sendOffForButtons();
    void setAsideDamagedMapping (const juce::String& text);
    juce::StringArray deviceList();

    juce::String lastEventText;
    std::optional<tunelark::midi::Action> learning;
    std::map<juce::String, const tunelark::midi::BuiltInMapping*> detected; // by input identifier
    juce::int64 ticks = 0;
    juce::PropertiesFile& settings;
    tunelark::midi::MidiPorts& ports;
    tunelark::midi::Mapping current;
    bool lights = true;

    struct OpenInput
    {
        juce::String identifier, name;
        std::unique_ptr<tunelark::midi::MidiPorts::Input> port;
    };
    std::vector<OpenInput> inputs;
    std::map<juce::String, std::unique_ptr<tunelark::midi::MidiPorts::Output>> outputs; // a lookup that found none holds null
    std::set<juce::String> lightTargets;
    std::map<tunelark::midi::Control, bool> sentLights;
    juce::StringArray devicesSeen; // at the last look, to notice a plug or unplug
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    juce::StringArray gamepadNames;
    bool midiAvailable = false;
    juce::String notice;
    std::unique_ptr<GamepadInput> pads; // last: it reports to the members above while it closes

    JUCE_DECLARE_NON_COPYABLE (MidiController)
};
