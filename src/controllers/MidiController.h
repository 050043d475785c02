#pragma once

#include "controllers/ControlActions.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <optional>

// The controller input of the live decks: MIDI controllers and game
// controllers, their mappings and lights. For now it opens no device; it
// only carries the hooks its owner fills and the lights switch.
class MidiController : public juce::ChangeBroadcaster
{
public:
    // Reads the lights switch ("midi.lights", on by default).
    explicit MidiController (juce::PropertiesFile& settings);
    ~MidiController() override;

    // Called on the message thread once per translated control.
    std::function<void (const tunelark::midi::Command&)> onCommand;

    // Notes that no binding translates: the sampler's pads played from a keyboard.
    std::function<void (int note, int velocity)> onSamplerPad;

    // Asked for the light of a bound button; no answer leaves the light alone.
    std::function<std::optional<bool> (const tunelark::midi::Action&)> lightState;

    bool lightsEnabled() const { return lights; }

private:
    juce::PropertiesFile& settings;
    bool lights = true;

    JUCE_DECLARE_NON_COPYABLE (MidiController)
};
