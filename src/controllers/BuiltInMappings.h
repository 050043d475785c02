#pragma once

#include "controllers/Mapping.h"

#include <map>
#include <vector>

namespace tunelark::midi
{
using MidiBytes = std::vector<juce::uint8>;

// A controller's own light message for one control: sent as the control
// change B0 + channel, onCode or offCode, number.
struct LightMessage
{
    int channel = 0;
    int number = 0;
    int onCode = 0x4a;
    int offCode = 0x4b;
};

// A ready-made mapping for a controller, picked by its device name.
struct BuiltInMapping
{
    juce::String name;         // its identity: the value of "midi.preset"
    juce::StringArray matches;  // fits a device whose name holds any of these, ignoring case
    juce::StringArray excludes; // unless the name holds any of these
    Mapping mapping;
    MidiBytes connectSysEx; // sent once when a fitting device is first seen
    MidiBytes keepAliveSysEx;
    int keepAliveMs = 0; // 0: no keep-alive
    std::map<Control, LightMessage> lights; // empty: lights echo the controls
    std::vector<MidiBytes> initMessages;    // short channel messages sent once at first sight
};

// The 23 built-in mappings in menu order, built on first use and never changed.
const std::vector<BuiltInMapping>& builtInMappings();

// The first entry that fits a device name (excludes tested first), or null.
const BuiltInMapping* findBuiltIn (const juce::String& deviceName);

// The entry with exactly this name (case matters), or null.
const BuiltInMapping* builtInNamed (const juce::String& name);
} // namespace tunelark::midi
