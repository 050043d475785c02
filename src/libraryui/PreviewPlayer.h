#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

class DeckEngine;

// The library's preview player: one transport in the engine's extra sources
// with its own read-ahead thread. For now it only stops; nothing starts a
// preview yet.
class PreviewPlayer
{
public:
    // Starts the read-ahead thread and adds the transport to the engine's mix.
    explicit PreviewPlayer (DeckEngine& engine);

    // Takes the transport out of the engine before anything is freed.
    ~PreviewPlayer();

    // Stops and forgets the current preview, then tells onChange. Safe when
    // nothing plays.
    void stop();

    // What the engine mixes: the decks route it to the master or the headphones.
    juce::AudioSource& audioSource() { return transport; }

    // The track being previewed; empty when none.
    const juce::String& currentTrackId() const { return currentId; }

    // Called on the message thread after the preview stops or changes.
    std::function<void()> onChange;

private:
    DeckEngine& engine;
    juce::TimeSliceThread readAhead{ "Tunelark preview" };
    std::unique_ptr<juce::AudioFormatReaderSource> reader;
    juce::AudioTransportSource transport;
    juce::String currentId;

    JUCE_DECLARE_NON_COPYABLE (PreviewPlayer)
};
