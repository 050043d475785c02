#pragma once

#include "engine/Biquad.h"
#include "engine/DelayLine.h"
#include "engine/SpectralStretcher.h"
#include "library/BeatGrid.h"
#include "library/StemKind.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DeckEngine;

// One of the engine's two playing decks. The user side (message thread) loads
// media, posts commands and writes the parameter atomics; the audio side
// (device thread) applies the commands, renders and publishes the transport.
// The two sides meet only in the command ring, the parameter atomics and the
// published transport.
class Deck
{
public:
    static constexpr int maxSources = 6;
    static constexpr int ringSize = 128;
    static constexpr int chunkSize = 512;
    static constexpr int stretchInputCapacity = 65536; // frames the stretchers can be fed at once

    // A deck's decoded audio: one 16-bit interleaved stereo buffer per source.
    // Shared by the deck, its decode job and the retire list; the audio
    // thread holds a plain pointer that stays valid until the deck has seen
    // the replacing load applied.
    struct Media
    {
        int sourceCount = 1;
        std::atomic<bool> ready{ false };  // every source has its full size
        std::atomic<bool> failed{ false }; // a file couldn't be opened or the memory had
        std::atomic<bool> cancel{ false }; // retired or deck gone: the decode job stops
        std::atomic<juce::int64> length{ 0 };
        std::atomic<double> sampleRate{ 44100.0 };
        std::array<std::vector<std::int16_t>, maxSources> sources;
        std::atomic<juce::int64> decodedFrames{ 0 }; // frames at or beyond it read as silence

        // Ready and not failed; acquires what the decode job wrote before.
        bool isPlayable() const { return ready.load (std::memory_order_acquire) && !failed.load(); }
    };

    enum class CommandType : std::int32_t
    {
        load = 0,
        play = 1,
        stop = 2,
        seek = 3,
        jump = 4,
        glide = 5,
        setLoop = 6,
        clearLoop = 7,
        syncedStart = 8,
        brake = 9
    };

    struct Command
    {
        CommandType type = CommandType::play;
        double value = 0;  // seconds
        double value2 = 0; // seconds
        double value3 = 0; // not read
        std::int32_t partner = 0;
        Media* media = nullptr;
    };

    struct Transport
    {
        double position = 0; // seconds
        juce::int64 sampleTime = 0;
        double tempoRatio = 1;
    };

    Deck (int index, DeckEngine& engine);
    ~Deck();

    //==========================================================================
    // User side: message thread only.

    // Loads a track, or its stems when more than one stem file is given. The
    // media decodes in the background and plays as soon as it is ready. False
    // when the command ring is full: then nothing has changed.
    bool load (const juce::File& track, const std::optional<std::vector<tunelark::StemFile>>& stems,
               const std::optional<tunelark::BeatGrid>& grid);

    void applyStemGains();
    void setStemGains (const std::map<tunelark::StemKind, double>& gains);
    void setBeatGrid (const std::optional<tunelark::BeatGrid>& grid);

    // Retires what the audio thread has moved past, then queues the command.
    // False when the ring is full and the command was dropped.
    bool post (const Command& command);

    void seek (double seconds);
    void jumpBy (double seconds);  // a jump while playing, else a glide
    void shiftBy (double seconds); // a jump whatever the play state
    void play();
    void stop();

    // What every user-side reader shows: its own prediction until the audio
    // thread has applied the command that made it, then the published transport.
    double shownPosition() const;
    bool shownPlaying() const;

    // Seconds of the current media when it is ready and not empty, else 0.
    double duration() const;

    // The grid's tempo (without the deck's rate) at the shown position;
    // nothing without a grid.
    std::optional<double> tempoAtPosition() const;

    //==========================================================================
    // Any thread: the published snapshot while the deck plays, else nothing.
    std::optional<Transport> readTransport() const;

    //==========================================================================
    // Audio side: device thread only.
    void drainCommands();
    void applyCommand (const Command& command);
    void publishTransport (juce::int64 sampleTime);

    // Sizes and resets the audio side for a device rate (device start, no callback running).
    void prepare (double deviceRate);

    // Renders this chunk's playback into the deck's bus (both channels
    // cleared first), with the stems under the effects stem mask in fxOutput;
    // then runs the effects and EQ over it.
    void renderPlayback (float* left, float* right, int n);

    // Reads `count` source frames (at most the stretcher input's capacity)
    // from readIndex on into mainInput, and the stems under `mask` into
    // fxInput, with the gains ramped across them; advances readIndex and
    // folds it back at the end of an active loop.
    void readSourceFrames (int count, std::int32_t mask);
    void renderEffects (float* left, float* right, int n);

    // The deck's built-in EQ and effects chain, in place.
    void processEq (float* left, float* right, int n);
    void processEffects (float* left, float* right, int n);
    void processTempoDelay (float* left, float* right, int n);

    //==========================================================================
    // User side
    juce::File file;
    const int index;
    DeckEngine& engine;
    std::vector<std::shared_ptr<Media>> liveMedia;
    struct Retired
    {
        std::shared_ptr<Media> media;
        std::uint32_t retireAfter = 0;
    };
    std::vector<Retired> retiredMedia;
    std::shared_ptr<Media> media;
    std::optional<tunelark::BeatGrid> beatGrid;
    double uiTempoRatio = 1.0;
    bool uiKeyLock = true;
    bool hasStems = false;
    std::vector<tunelark::StemKind> stemKinds;
    std::array<bool, maxSources> stemMuted{};
    int soloStem = -1;
    std::map<tunelark::StemKind, double> stemGains;
    double predictedPosition = 0;
    bool hasPrediction = false;
    std::uint32_t predictedUntil = 0;
    bool predictedPlaying = false;
    juce::AbstractFifo commandFifo{ ringSize };
    std::array<Command, ringSize> commands{};

    std::atomic<std::uint32_t> postedCount{ 0 };
    std::atomic<std::uint32_t> appliedCount{ 0 };

    // Parameter block: single atomics written by the message thread, read once per chunk.
    std::atomic<double> tempoRatio{ 1.0 };
    std::atomic<double> bpm{ 0.0 };
    std::atomic<bool> keyLock{ true };
    std::atomic<float> fullGain{ 1.0f };
    std::array<std::atomic<float>, maxSources> stemGain{};
    std::atomic<float> eqLowDb{ 0 }, eqMidDb{ 0 }, eqHighDb{ 0 };
    std::atomic<float> filter{ 0 };
    std::atomic<float> fader{ 0.85f };
    std::atomic<float> crossfadeGain{ 1.0f };
    std::atomic<float> trimGain{ 1.0f };
    std::atomic<float> tempoDelayAmount{ 0 };
    std::atomic<float> tempoDelayBeats{ 0.75f };
    std::atomic<bool> echoOn{ false }, reverbOn{ false }, crusherOn{ false };
    std::atomic<float> echoAmount{ 0.5f }, reverbAmount{ 0.5f }, crusherAmount{ 0.5f };
    std::atomic<float> echoBeats{ 0.75f };
    std::atomic<std::int32_t> fxStemMask{ 0 };

    // Published by the audio thread.
    std::atomic<float> meterLevel{ 0 };
    std::atomic<std::uint32_t> loopWrapCount{ 0 };
    std::atomic<std::uint32_t> transportSeq{ 0 };
    std::atomic<double> publishedPosition{ 0 };
    std::atomic<double> publishedTempoRatio{ 1.0 };
    std::atomic<juce::int64> publishedSampleTime{ 0 };
    std::atomic<bool> publishedPlaying{ false };

    // Audio side
    Media* playMedia = nullptr;
    bool playing = false;
    bool keyLockPathActive = true;
    bool discontinuity = true;
    double position = 0; // frames of the media, fractional
    juce::int64 readIndex = 0;
    juce::int64 decodedLimit = 0;
    double stretchCarry = 0;
    double pendingSeek = 0;
    bool hasPendingSeek = false;
    juce::int64 loopStartFrame = -1, loopEndFrame = -1;
    double loopStartSeconds = -1, loopEndSeconds = -1;
    std::int32_t syncPartner = 0;
    double syncPartnerPosition = 0, syncStartPosition = 0;
    bool syncPending = false;
    std::int32_t startOffset = 0;
    double deviceSampleRate = 44100.0;
    std::array<float, maxSources + 1> lastGains{};
    float lastFader = 0, lastTrim = 1.0f, lastTempoDelayAmount = 0, lastEchoWet = 0, lastReverbWet = 0;
    float meterHold = 0;
    juce::AudioBuffer<float> scratch, fxOutput;
    // Key lock: one stretcher for the main group and one for the stems under
    // the effects mask, and their input buffers.
    tunelark::SpectralStretcher mainStretcher, fxStretcher;
    juce::AudioBuffer<float> mainInput, fxInput;
    std::int32_t activeFxMask = 0;
    double brakeLength = 0, brakeRemaining = 0;
    double glideTarget = -1;
    double glideVelocity = 0;

    // Built-in EQ, filter and effects state (audio side).
    std::array<tunelark::StereoBiquad, 3> eqBands; // low shelf, peak, high shelf
    tunelark::StereoBiquad filterBiquad;
    double eqLowNow = 99, eqMidNow = 99, eqHighNow = 99; // dB; 99 makes the next chunk compute afresh
    double filterCutoffNow = 0;                          // Hz, negative for the low-pass
    bool filterActive = false;
    tunelark::DelayLine tempoDelay, echo;
    juce::Reverb reverb;
    float crusherHeldLeft = 0, crusherHeldRight = 0;
    std::int32_t crusherCounter = 0;

private:
    void retireMedia();
    bool loopActive() const { return loopStartFrame >= 0 && loopStartFrame < loopEndFrame; }
    juce::int64 foldIndex (juce::int64 i) const;
    void renderVarispeed (float* left, float* right, int k0, int n, double r);
    void renderKeyLock (float* left, float* right, int k0, int n, double r);
    void renderGlide (float* left, float* right, int n);
    void currentGains (std::array<float, maxSources + 1>& out) const;
    void prepareEffects (double deviceRate);
    void clearTempoDelay();

    JUCE_DECLARE_NON_COPYABLE (Deck)
};
