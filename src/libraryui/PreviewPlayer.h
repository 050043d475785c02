#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

class DeckEngine;

// The read-ahead transport of the library preview: the audio source that sits
// in the deck engine's extra-source slot for the player's whole life.
//
// The "Tunelark preview" thread decodes and resamples the open file into a
// 32768-frame ring at the device rate; the audio thread only copies out of the
// ring, so it never locks, allocates or reads the disk. A seek or a new file
// starts a new generation: the audio thread drops whatever the ring still
// holds of the old one and plays silence until the read-ahead thread has
// refilled it from the new place.
class PreviewTransport : public juce::AudioSource, private juce::TimeSliceClient
{
public:
    static constexpr int readAheadFrames = 32768;

    explicit PreviewTransport (juce::TimeSliceThread& thread);
    ~PreviewTransport() override;

    // Message thread. The source stays its caller's (null closes); playing
    // stops. The next seek says where to start.
    void setSource (juce::AudioFormatReaderSource* source, double fileSampleRate);

    // Message thread: plays from here (seconds, clamped to the length).
    void setPosition (double seconds);
    void start();
    void stop();

    bool isPlaying() const { return playing.load(); }
    bool hasSource() const { return source != nullptr; }
    double getLengthInSeconds() const;
    double getCurrentPosition() const;

    // The device rate the transport resamples to; 0 before it was prepared.
    double getSampleRate() const { return deviceRate.load(); }

    // Frames decoded ahead for the current position, ready for the audio thread.
    int framesReady() const;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    int useTimeSlice() override;
    void restartAt (double seconds); // under producerLock

    juce::TimeSliceThread& thread;

    // Shared by the message thread and the read-ahead thread, never by the
    // audio thread.
    juce::CriticalSection producerLock;
    juce::AudioFormatReaderSource* source = nullptr;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioBuffer<float> scratch{ 2, 1024 };
    double fileRate = 44100;
    juce::int64 framesLeft = 0; // device-rate frames still to decode for this generation
    int producedGeneration = 0;

    // The ring: written by the read-ahead thread, read by the audio thread.
    juce::AbstractFifo fifo{ readAheadFrames };
    juce::AudioBuffer<float> ring{ 2, readAheadFrames };

    std::atomic<int> generation{ 0 };      // bumped by every seek and source change
    std::atomic<int> readyGeneration{ 0 }; // what the ring holds now
    std::atomic<int> doneGeneration{ -1 }; // the read-ahead reached the end of the file
    std::atomic<int> playedGeneration{ 0 };
    std::atomic<juce::int64> playedFrames{ 0 }; // since the generation's start
    std::atomic<double> startSeconds{ 0 };
    std::atomic<double> lengthSeconds{ 0 };
    std::atomic<double> deviceRate{ 0 };
    std::atomic<bool> playing{ false };

    JUCE_DECLARE_NON_COPYABLE (PreviewTransport)
};

// The library's preview player: plays one library track (or a caller's other
// file, such as a catalogue preview) before it goes on a deck. Every call is
// made on the message thread.
class PreviewPlayer
{
public:
    // Starts the read-ahead thread and adds the transport to the engine's mix.
    explicit PreviewPlayer (DeckEngine& engine);

    // Takes the transport out of the engine before anything is freed.
    ~PreviewPlayer();

    // Plays the file from this fraction of its length (clamped to 0..1),
    // opening it unless it is the open one. A file nothing can read leaves
    // the player empty. Calls onChange.
    void play (const juce::String& trackId, const juce::File& file, double startFraction);

    // Pauses or resumes the open track, or plays another one from its start.
    void toggle (const juce::String& trackId, const juce::File& file);

    // Stops and forgets the current preview, then tells onChange. Safe when
    // nothing plays.
    void stop();

    bool isPlaying() const { return transport.isPlaying(); }
    bool hasSource() const { return reader != nullptr; }

    // Direct transport control for the preview bar and the track table, which
    // call onChange themselves afterwards. Resume needs an open source; the
    // seek is ignored until the transport knows the device rate.
    void pause() { transport.stop(); }
    void resume();
    void seekToFraction (double fraction);

    double positionSeconds() const { return transport.getCurrentPosition(); }
    double lengthSeconds() const { return transport.getLengthInSeconds(); }

    // What the engine mixes: the decks route it to the master or the headphones.
    juce::AudioSource& audioSource() { return transport; }
    PreviewTransport& getTransport() { return transport; }

    // The track being previewed; empty when none.
    const juce::String& currentTrackId() const { return currentId; }

    // Called on the message thread after every play, toggle and stop.
    std::function<void()> onChange;

    // Asked before a file is opened for a track: false keeps it closed (the
    // owner has told the user why, say that the file is missing). Empty
    // lets every file be tried.
    std::function<bool (const juce::String& trackId, const juce::File& file)> mayOpen;

private:
    void close();

    DeckEngine& engine;
    juce::TimeSliceThread readAhead{ "Tunelark preview" };
    std::unique_ptr<juce::AudioFormatReaderSource> reader;
    PreviewTransport transport{ readAhead };
    juce::String currentId;

    JUCE_DECLARE_NON_COPYABLE (PreviewPlayer)
};
