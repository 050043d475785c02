#pragma once

// MIDI ports that exist only in the test: devices are listed from arrays the
// test fills, inputs "open" unless told not to, and every message sent to an
// output is recorded with that output's identifier.

#include "controllers/MidiPorts.h"

#include <vector>

namespace miditest
{
using Bytes = std::vector<juce::uint8>;

inline juce::String hex (const Bytes& bytes)
{
    juce::StringArray parts;
    for (auto b : bytes)
        parts.add (juce::String::toHexString ((int) b).paddedLeft ('0', 2).toUpperCase());
    return parts.joinIntoString (" ");
}

class FakePorts : public tunelark::midi::MidiPorts
{
public:
    struct Sent
    {
        juce::String output;
        Bytes bytes;
    };

    bool available = true;
    juce::Array<juce::MidiDeviceInfo> ins, outs;
    juce::StringArray unopenable; // identifiers that fail to open
    juce::StringArray opened;     // inputs opened, in order
    std::vector<Sent> sent;

    // An input and an output of one controller.
    void plug (const juce::String& inName, const juce::String& inId, const juce::String& outName, const juce::String& outId)
    {
        ins.add ({ inName, inId });
        if (outName.isNotEmpty())
            outs.add ({ outName, outId });
    }

    void unplugAll()
    {
        ins.clear();
        outs.clear();
    }

    // What went to one output, as hexadecimal texts, in order.
    juce::StringArray sentTo (const juce::String& outputId) const
    {
        juce::StringArray list;
        for (const auto& s : sent)
            if (s.output == outputId)
                list.add (hex (s.bytes));
        return list;
    }

    bool isAvailable() override { return available; }
    juce::Array<juce::MidiDeviceInfo> inputs() override { return available ? ins : juce::Array<juce::MidiDeviceInfo>(); }
    juce::Array<juce::MidiDeviceInfo> outputs() override { return available ? outs : juce::Array<juce::MidiDeviceInfo>(); }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback&) override
    {
        if (!available || unopenable.contains (identifier))
            return nullptr;
        opened.add (identifier);
        return std::make_unique<Input>();
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        if (!available || unopenable.contains (identifier))
            return nullptr;
        return std::make_unique<RecordingOutput> (*this, identifier);
    }

private:
    struct RecordingOutput : Output
    {
        RecordingOutput (FakePorts& p, const juce::String& id) : ports (p), identifier (id) {}
        void send (const juce::MidiMessage& message) override
        {
            const auto* raw = message.getRawData();
            ports.sent.push_back ({ identifier, Bytes (raw, raw + message.getRawDataSize()) });
        }
        FakePorts& ports;
        juce::String identifier;
    };
};

// Controllers built in the scope (the live decks' too) use these ports.
struct ScopedPorts
{
    explicit ScopedPorts (tunelark::midi::MidiPorts& ports) { tunelark::midi::MidiPorts::setCurrent (&ports); }
    ~ScopedPorts() { tunelark::midi::MidiPorts::setCurrent (nullptr); }
};
} // namespace miditest
