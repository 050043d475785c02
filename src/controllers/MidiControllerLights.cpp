// The controller's timer, its lights and keep-alive messages, and the outputs
// they go to.

#include "controllers/MidiController.h"

#include <algorithm>
#include <cstring>

using namespace tunelark::midi;

void MidiController::timerCallback()
{
    // The switch, the targets and the callback matter only to the lights; keep-alive messages and
    // the device check below run regardless.
    if (lights && !lightTargets.empty() && lightState)
    {
        for (size_t i = 0; i < current.bindings.size(); ++i)
        {
            // The copy and the index stay usable even if the lightState callback changes the
            // bindings, where a reference or an iterator could be left dangling.
            const auto b = current.bindings[i];
            if (!isButton (b.action.type) || b.kind == ControlKind::pitchBend)
                continue;
            const auto state = lightState (b.action);
            if (!state)
                continue;
            // Only changes are sent. After sentLights is cleared nothing is found here, so each
            // button's light goes out afresh on the next tick.
            const auto sent = sentLights.find (b.control());
            if (sent != sentLights.end() && sent->second == *state)
                continue;
            sendLight (b, *state);
        }
    }

    // Raised before it is tested, so counting starts at 1; tick 0 would count as due for every
    // positive period.
    ++ticks;
    for (const auto& [identifier, entry] : detected)
        if (keepAliveDue (ticks, entry->keepAliveMs))
            sendSysEx (identifier, entry->keepAliveSysEx);

    // The device list, about once a second: a controller plugged in or out.
    if (ticks % 10 == 0 && deviceList() != devicesSeen)
        refreshDevices();
}

bool MidiController::keepAliveDue (juce::int64 tick, int periodMs)
{
    // A period of 300 is due at ticks 3, 6 and 9. Zero or less means no keep-alive, and testing
    // that first avoids a division by zero.
    return periodMs > 0 && (tick * 100) % periodMs == 0;
}

void MidiController::setLightsEnabled (bool on)
{
    lights = on;
    settings.setValue ("midi.lights", on);
    // sendLight doesn't look at the switch, so these messages still go out although lights is
    // already false. They also fill sentLights, which is why it is cleared afterwards.
    if (!on)
        sendOffForButtons();
    sentLights.clear();
    sendChangeMessage();
}

void MidiController::sendLight (const Binding& binding, bool on)
{
    if (binding.kind == ControlKind::pitchBend)
        return;
    // Noted even when nothing is sent below, so the timer doesn't try a control without a light
    // again on every tick.
    sentLights[binding.control()] = on;

    juce::MidiMessage message;
    const auto* entry = builtInNamed (preset());
    // A built-in with a light table decides alone: a control missing from it gets no message.
    // Without a table the light echoes the control itself, so note 36 on channel 0 sends 0x90, 36,
    // 127 for on and 0x80, 36, 0 for off.
    if (entry != nullptr && !entry->lights.empty())
    {
        const auto light = entry->lights.find (binding.control());
        if (light == entry->lights.end())
            return;
        const auto& l = light->second;
        message = juce::MidiMessage (0xb0 + juce::jlimit (0, 15, l.channel), (on ? l.onCode : l.offCode) & 0x7f, l.number & 0x7f);
    }
    else
    {
        const int channel = juce::jlimit (0, 15, binding.channel), number = binding.number & 0x7f;
        if (binding.kind == ControlKind::note)
            message = on ? juce::MidiMessage (0x90 + channel, number, 127) : juce::MidiMessage (0x80 + channel, number, 0);
        else
            message = juce::MidiMessage (0xb0 + channel, number, on ? 127 : 0);
    }

    for (const auto& target : lightTargets)
        if (auto* out = outputFor (target))
            out->send (message);
}

void MidiController::sendSysEx (const juce::String& deviceKey, const MidiBytes& bytes)
{
    // Entries may have no such message, so the size is tested before front and back are read. The
    // bytes must carry their own 0xf0 and 0xf7 frame with something between.
    if (bytes.size() <= 2 || bytes.front() != 0xf0 || bytes.back() != 0xf7)
        return;
    if (auto* out = outputFor (deviceKey))
        out->send (juce::MidiMessage (bytes.data(), (int) bytes.size()));
}

MidiPorts::Output* MidiController::outputFor (const juce::String& deviceKey)
{
    // A stored null is an answer too: a device without an output isn't searched for again until
    // refreshDevices clears the map.
    if (const auto known = outputs.find (deviceKey); known != outputs.end())
        return known->second.get();

    juce::String inputName;
    bool isInput = false;
    for (const auto& d : ports.inputs())
        if (d.identifier == deviceKey)
        {
            inputName = d.name;
            isInput = true;
            break;
        }

    std::unique_ptr<MidiPorts::Output> output;
    if (isInput)
    {
        const auto available = ports.outputs();
        // An exact name wins; the normalised comparison is tried only when there is none.
        const auto* match = std::find_if (available.begin(), available.end(), [&] (const juce::MidiDeviceInfo& d) { return d.name == inputName; });
        if (match == available.end())
        {
            const auto wanted = normalisePortName (inputName);
            match = std::find_if (available.begin(), available.end(),
                                  [&] (const juce::MidiDeviceInfo& d) { return normalisePortName (d.name) == wanted; });
        }
        if (match != available.end())
            output = ports.openOutput (match->identifier);
    }
    // The map keeps ownership, so callers use the pointer at once and don't store it.
    return (outputs[deviceKey] = std::move (output)).get();
}

juce::String MidiController::normalisePortName (const juce::String& name)
{
    auto n = name.toLowerCase();
    // "Deck Input" and "Deck Output" both become "deck". The endings are tried in turn on what is
    // left, so "Deck In Out" loses both.
    for (const char* ending : { " output", " input", " out", " in" })
        if (n.endsWithIgnoreCase (ending))
            n = n.dropLastCharacters ((int) std::strlen (ending));
    return n.trim();
}
