#pragma once

#include "engine/Deck.h"
#include "engine/NamedThreadPool.h"
#include "engine/RecordingWriter.h"
#include "mix/MixLimiter.h"
#include "mix/TempoMatch.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tunelark
{
// Seconds of follower time that put the follower's beat phase on the
// leader's: at most half a beat either way, positive moves it forward.
double beatPhaseOffset (const BeatGrid& leaderGrid, double leaderTime, const BeatGrid& followerGrid, double followerTime);
} // namespace tunelark

// The program's one audio engine: the audio device, both decks, the
// microphones, the buses and the slots through which other parts hand taps,
// sources and plug-in inserts to the audio thread.
//
// Everything handed to the audio thread is swapped in with one atomic
// exchange on the message thread and freed there only once no callback that
// could have seen it is still running; nothing is allocated, locked or freed
// on the audio thread.
class DeckEngine : public juce::AudioIODeviceCallback, public juce::ChangeListener
{
public:
    static constexpr int chunkSize = 512;
    static constexpr int sourceSlotCount = 16;
    static constexpr int tapSlotCount = 4;
    static constexpr int micTapSlotCount = 2;
    static constexpr int maxChannels = 64;
    // The speakers and the recording bus pass a look-ahead peak limiter at
    // -1 dBFS, transparent below it; this is its delay in frames at every
    // rate (about 1 ms), so what they carry is the mix of this many frames
    // earlier. Taps 1 to 3 get the recording bus with its position moved
    // back by as much, so captures of it still line up.
    static constexpr int masterLatency = 48;

    // Called on the audio thread with a two-channel bus holding the current
    // chunk (at most 512 samples) and the engine position of its first sample.
    // The buffer is valid only during the call.
    using Tap = std::function<void (const juce::AudioBuffer<float>&, juce::int64)>;

    struct SourceSlot
    {
        std::atomic<juce::AudioSource*> source{ nullptr };
        std::atomic<bool> headphonesOnly{ false };
    };

    struct Insert
    {
        juce::AudioProcessor* processor = nullptr; // not owned
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    // Always copied as one block; each bool fills a whole 32-bit field.
    struct MicSettings
    {
        float gainDb = 0;
        std::int32_t highPass = 1;
        float eqLow = 0, eqMid = 0, eqHigh = 0;
        std::int32_t gate = 1;
        float gateThresholdDb = -50;
        std::int32_t compressor = 1;
    };

    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };

    struct MicChannel
    {
        MicChannel();

        std::atomic<bool> on{ false };
        std::atomic<bool> toSpeakers{ false };
        std::atomic<bool> toShow{ true };
        std::atomic<bool> toPhones{ false };
        std::atomic<bool> hasSignal{ false };
        std::atomic<float> level{ 0.8f };
        std::atomic<float> meter{ 0 };
        std::atomic<int> leftInput{ -1 };
        std::atomic<int> rightInput{ -1 };
        juce::SpinLock settingsLock;
        MicSettings settings;
        std::atomic<int> settingsVersion{ 1 };
        double sampleRate = 48000;
        MicSettings active, pending;
        bool filtersDirty = true;
        std::array<Biquad, 8> filters{}; // per channel: high-pass, low shelf, peak, high shelf
        float gateEnvelope = 0, gateGain = 1, compEnvelope = 0, limiterGain = 1, blockPeak = 0;
        int gateHold = 0;
        int appliedVersion = 0;
        float lastLevel = 0, peakHold = 0;
        juce::AudioBuffer<float> buffer;
    };

    // How the engine comes up: with the audio device opened from the saved
    // state, or without one (an offline host drives the callback itself).
    enum class AudioDevice
    {
        open,
        none
    };

    DeckEngine();
    explicit DeckEngine (AudioDevice device);
    ~DeckEngine() override;

    // How long the destructor waits for the audio device to close.
    static constexpr int deviceCloseTimeoutMs = 2000;

    //==========================================================================
    // Device callbacks
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Message thread. Empty while an output device is open (or the engine was
    // made without one); otherwise what the user is told, with the device's
    // own reason when it gave one.
    juce::String outputProblem() const;
    static constexpr const char* noOutputSentence = "No sound output: choose a device in Settings > Audio.";
    // The last reason a device didn't open, for outputProblem (message thread).
    juce::String lastDeviceError;

    // Renders one chunk (at most 512 samples) at this offset of the device buffers.
    void renderBlock (float* const* outputs, int numOutputs, const float* const* inputs, int numInputs, int offset, int n);

    //==========================================================================
    // Message thread

    // Frames from a sample's engine position to its sound at the speakers:
    // the device's output latency and the master limiter's delay.
    int outputLatency() const;

    // Writes audio-device.xml when a device is open and the user chose it.
    void saveDeviceState();

    // Detaches and closes the set recorder's writer; returns at once without one.
    void stopRecording();

    // Adds a source to the master mix (prepared first when the device runs).
    // False when all 16 slots are taken: the source is then neither prepared
    // nor mixed. A source already added stays where it is (true).
    bool addSource (juce::AudioSource* source);

    // Takes a source out of the mix and releases it; once this returns the
    // audio thread no longer calls it and its owner may delete it.
    void removeSource (juce::AudioSource* source);

    void setSourceHeadphonesOnly (juce::AudioSource* source, bool headphonesOnly);

    // Installs, replaces or (null) removes a deck's plug-in insert. The
    // processor stays its owner's. Without a mark to fill in, this waits for
    // as long as a callback is still inside the old processor, and it is not
    // called once this returns. With one, it waits at most 300 ms: false then
    // says a callback still holds the old processor, and its owner may free
    // it only once callbacksEndedSince (mark) says so.
    bool setInsert (int deck, juce::AudioProcessor* processor, juce::uint64* mark = nullptr);
    // True once every callback that had begun when the mark was taken has
    // ended, or the device has stopped.
    bool callbacksEndedSince (juce::uint64 mark) const { return isUnused (mark); }

    // Installs, replaces or (empty function) removes a tap.
    void setTap (int slot, Tap tap);
    void setMicTap (int slot, Tap tap);
    void setInputTap (Tap tap);

    // Waits (at most 300 ms) until no callback that started before this call
    // is still running. True when that is so: what was unpublished before the
    // call is then out of the audio thread's reach.
    bool waitForCallbacks();

    // Switches both microphones off and closes the device's inputs.
    void closeMicInputs();

    // Sets the follower's tempo to the leader's audible tempo (at one, double
    // or half time, within maxPercent) and, while both play, moves it by less
    // than half a beat onto the leader's beats. Nothing when either has no grid.
    std::optional<tunelark::TempoMatch> computeSync (int follower, int leader, double maxPercent);

    // Objects waiting to be freed because a callback was still running when
    // they were handed over (for the curious and for tests).
    int deferredCount() const { return (int) deferred.size(); }

    //==========================================================================
    bool reopenPending = false;
    std::shared_ptr<bool> alive;
    std::array<MicChannel, 2> mics;
    std::atomic<bool> talkoverEnabled{ true };
    std::atomic<bool> talkoverHeld{ false };
    std::atomic<float> talkoverDepthDb{ 12 };
    std::atomic<float> talkoverGain{ 1 };
    double talkoverRate = 48000;
    float duckGain = 1;
    int talkoverHold = 0;
    float duckGainApplied = 1;
    std::array<std::atomic<Tap*>, micTapSlotCount> liveMicTaps{};
    std::array<std::unique_ptr<Tap>, micTapSlotCount> micTaps;
    std::atomic<Tap*> liveInputTap{ nullptr };
    std::unique_ptr<Tap> inputTap;
    juce::AudioBuffer<float> inputTapBuffer;
    std::array<int, maxChannels> inputChannelMap{};
    juce::AudioBuffer<float> demoMicBuffer;
    int demoMicPosition = 0;
    // Held on the heap: a device whose server never answers its close is
    // left to the program's end, manager and all, rather than waited for.
    std::unique_ptr<juce::AudioDeviceManager> ownedDeviceManager = std::make_unique<juce::AudioDeviceManager>();
    juce::AudioDeviceManager& deviceManager = *ownedDeviceManager;
    bool opensDevice = false; // made to play on a device
    std::array<std::unique_ptr<Deck>, 2> decks;
    tunelark::NamedThreadPool decodePool{ "Tunelark deck decode", 2 };
    std::atomic<juce::int64> chunkPosition{ 0 };
    std::array<SourceSlot, sourceSlotCount> sourceSlots;
    juce::Array<juce::AudioSource*> addedSources;
    std::array<std::atomic<Insert*>, 2> liveInserts{};
    std::array<std::unique_ptr<Insert>, 2> inserts;
    std::array<std::atomic<Tap*>, tapSlotCount> liveTaps{};
    std::array<std::unique_ptr<Tap>, tapSlotCount> taps;
    std::array<std::atomic<bool>, 2> cueOn{};
    std::atomic<float> cueMix{ 0.0f };
    std::atomic<float> cueVolume{ 0.8f };
    std::atomic<float> masterGain{ 1.0f };
    std::atomic<int> cueChannel{ -1 };
    bool silent = false;
    juce::AudioBuffer<float> deckBus, masterBus, cueBus, headphoneSourceBus, sourceBus, micBus, micSpeakersBus, micShowBus, micPhonesBus,
        recordBus;
    std::array<int, maxChannels> outputChannelMap{};
    std::atomic<juce::int64> sampleCounter{ 0 };
    std::atomic<juce::uint64> callbackCounter{ 0 };
    std::atomic<bool> running{ false };
    std::atomic<RecordingWriter*> liveRecorder{ nullptr };
    std::unique_ptr<RecordingWriter> recorder;
    juce::TimeSliceThread recorderThread{ "Tunelark recorder" };
    std::atomic<juce::int64> recordedSamples{ 0 };
    MixLimiter masterLimiter, recordLimiter;
    double recordSampleRate = 44100;
    std::atomic<double> sampleRate{ 44100.0 };
    int blockSize = 512;

private:
    // Something handed over while a callback that may still use it was
    // running; freed once that callback has ended or the device has stopped.
    struct Deferred
    {
        std::unique_ptr<Tap> tap;
        std::unique_ptr<Insert> insert;
        std::unique_ptr<RecordingWriter> writer;
        juce::uint64 mustComplete = 0;
    };

    void deviceChanged();
    bool handOverWait (juce::uint64& mustComplete);
    bool isUnused (juce::uint64 mustComplete) const;
    void waitUntilUnused(); // for what the caller owns and frees once we return
    void purgeDeferred();
    void swapTap (std::atomic<Tap*>& live, std::unique_ptr<Tap>& owner, Tap tap);
    void renderDeck (int index, int n);
    void renderMicrophones (const float* const* inputs, int numInputs, int offset, int n);
    void applyTalkover (int n);
    static void callTap (std::atomic<Tap*>& slot, juce::AudioBuffer<float>& bus, int n, juce::int64 position);

    // Callbacks begun; with callbackCounter (callbacks ended) it tells
    // whether a callback that could have seen an old pointer still runs.
    std::atomic<juce::uint64> callbackStarts{ 0 };
    std::vector<Deferred> deferred;
    int numDeviceInputs = 0;

    JUCE_DECLARE_NON_COPYABLE (DeckEngine)
};
