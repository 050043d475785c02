#pragma once

// The sampler's real-time engine: the pad engine, its buses and reverb, the
// pad racks' effects, and the groove engine with its arranger. Its process
// calls run on the audio thread and never lock, allocate or touch files; the
// message thread only hands it new state through atomics and snapshots.

#include "performance/TimedCapture.h"
#include "sampler/documents/Kit.h"
#include "sampler/engine/RackEffect.h"
#include "sampler/instruments/InstrumentVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class RecordingWriter;

namespace tunelark::sampler
{
// The sampler's pads on the audio thread: 26 banks of 16 pads with their
// 64-step patterns, songs, arpeggiators, 32 voices, four buses, 16 pooled
// pad racks and the master section, added into the deck engine's master.
//
// The message thread and the audio thread share it without locks: single
// values are atomics, a step's lock is one packed 64-bit word, note events go
// through a 256-place ring, the mix arrives as one of three snapshots, and
// samples are exchanged atomically and freed on the message thread once no
// callback can still be reading them.
class PadEngine : public juce::AudioSource
{
public:
    class BusEffectSlot;
    class BusEqualiser;

    static constexpr int numBanks = 26;
    static constexpr int numPads = 16;
    static constexpr int numSlots = numBanks * numPads;
    static constexpr int numSteps = 64;
    static constexpr int numVoices = 32;
    static constexpr int numRacks = 16;
    static constexpr int ringSize = 256;
    static constexpr int releaseReserve = 64; // ring places only releases may take
    static constexpr int chunkSize = 64;
    static constexpr int maxPending = 256;
    static constexpr std::uint64_t defaultLockWord = 0xB0B864C8C8C8CULL;
    static constexpr std::uint64_t noKnobLocks = ~0ULL;

    // The playable form of one pad.
    struct Sample
    {
        juce::AudioBuffer<float> audio; // 1 or 2 channels; empty for an instrument
        double sampleRate = 44100;
        float gain = 0.8f;
        double pitch = 0; // semitones
        std::int32_t mode = 0; // 0 one-shot, 1 gate, 2 loop
        std::int32_t choke = 0;
        bool instrument = false;
        std::int32_t engine = 1;
    };

    struct Event
    {
        std::int32_t kind = 0; // 0 note on, 1 pad off, 2 stop all, 3 note off
        std::int32_t slot = 0;
        float velocity = 0;
        double value = 0; // semitones; NaN on a note off means every note of the pad
    };

    // What the audio thread reads of a pad.
    struct PadParams
    {
        std::int32_t bus = 0;
        float pan = 0;
        double attack = 0, decay = 0.3, sustain = 1, release = 0.01;
        std::int32_t filter = 0;
        double cutoff = 1, resonance = 0, envAmount = 0;
        double velLevel = 1, velFilter = 0, velDecay = 0;
        std::int32_t engine = 1;
        std::array<float, 8> params{};
        double eqLow = 0, eqMid = 0, eqMidHz = 1000, eqMidQ = 0.7, eqHigh = 0;
        bool arpOn = false, arpHold = false;
        std::int32_t arpPattern = 0, arpRate = 2, arpGate = 50, arpOctaves = 1, arpScale = 0, arpRoot = 0;
        FxRack fxRack;
        std::int32_t rack = -1;
    };

    // Everything the mix needs that changes together.
    struct MixSnapshot
    {
        MixSnapshot();

        std::array<Bus, 4> buses;
        Master master;
        std::array<Modulator, 4> mods;
        std::array<PadParams, numSlots> pads;
        std::array<std::int32_t, numRacks> rackOwner;
    };

    // One sounding note; the audio thread's own.
    struct Voice
    {
        const Sample* sample = nullptr; // null: free
        std::int32_t slot = -1;
        double position = 0;
        double note = 0;
        float velocity = 0;
        bool gate = false;
        bool pendingRetrigger = false;
        std::int32_t delay = 0;
        std::int32_t fade = -1;
        std::int32_t cutAt = -1;
        std::int32_t length = -1;
        std::uint32_t age = 0;
        StepLock lock;
        std::uint64_t knobs = noKnobLocks;
        bool instrument = false;
        bool instrumentReleased = false;
        InstrumentVoice inst;
        std::int32_t stage = 0; // 0 attack, 1 decay, 2 sustain, 3 release
        float level = 0;
        float releaseStep = 0;
        float filterState[4] = {};
        // The last pitch ratio and filter coefficients made, with what they were made from (NaN: none yet).
        double ratioKey = std::numeric_limits<double>::quiet_NaN(), ratio = 1;
        double filterKey[3] = { std::numeric_limits<double>::quiet_NaN(), 0, 0 };
        float filterCoefficients[4] = {}; // a1, a2, a3, k
        struct Biquad
        {
            double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
            double z[2][2] = {};
        };
        std::array<Biquad, 3> eq;
        double eqCache[5] = { -1, -1, -1, -1, -1 };
        bool eqActive = false;
        float gainLeft = -1, gainRight = -1;
    };

    // clock: the device position of the chunk being rendered (empty reads 0).
    // wait: true once no callback that began before the call can still run;
    // empty for an engine that never runs on a device.
    PadEngine (std::function<std::int64_t()> clock = {}, std::function<bool()> wait = {});
    ~PadEngine() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Message thread. A bad slot destroys the sample; the old one is freed
    // once the wait says no callback can read it, else at a later hand-over.
    // Without freeNow the old one only joins the retired ones: exchanging
    // many slots and then calling purgeRetired waits once for them all.
    void setSample (int slot, std::unique_ptr<Sample> sample, bool freeNow = true);
    void purgeRetired();
    int retiredCount() const { return (int) retired.size(); }

    // Note events (message thread). A note-on is dropped when the ring is
    // nearly full: the last places are kept for releases, so that a held
    // note can always be let go. A release that still finds no place is
    // kept as a per-pad flag the audio thread takes after the ring (and the
    // pad takes no new note-on until then), so no release is ever lost.
    void trigger (int slot, float velocity, double semitones);
    void release (int slot);
    void releaseNote (int slot, double semitones);
    void stopAll();

    void setStep (int bank, int pad, int step, const StepLock& lock);
    void setPadParams (int bank, int lane, const ModTarget& target, const float* values64);

    // Copies a whole mix into the free snapshot and hands it to the audio thread.
    void setMix (const MixSnapshot& mix);

    // The pattern step (with its fraction) that a device time falls in.
    double stepPosition (std::int64_t deviceTime) const;

    static std::uint64_t packLock (const StepLock& lock);
    static StepLock unpackLock (std::uint64_t word);
    static int index (int bank, int pad, int step) { return (bank * numPads + pad) * numSteps + step; }

    // For tests and diagnostics, while no callback runs.
    const Voice& voice (int i) const { return voices[(size_t) i]; }
    int pendingCount() const { return pendingTriggers; }
    int waitingEvents() const { return (ringWrite.load() - ringRead.load() + ringSize) % ringSize; }
    // The i-th event still waiting in the ring (0 the oldest), and whether a
    // slot's release waits outside it.
    Event waitingEvent (int i) const { return ring[(size_t) ((ringRead.load() + i) % ringSize)]; }
    bool releaseWaiting (int slot) const;
    const MixSnapshot& mixInUse() const { return snapshots[(size_t) reader]; }

    // A slot's published peak since the last call, taken and reset to 0; 0 for a slot out of range.
    float padPeak (int slot) { return slot >= 0 && slot < numSlots ? padPeaks[(size_t) slot].exchange (0.0f) : 0.0f; }

    //==========================================================================
    std::function<std::int64_t()> clock;
    std::function<bool()> wait;
    TimedCapture capture{ nullptr };

    std::array<std::atomic<Sample*>, numSlots> samples{};

    std::array<std::atomic<std::uint8_t>, numSlots * numSteps> stepVelocity{};
    std::array<std::atomic<std::uint64_t>, numSlots * numSteps> stepLock{};
    std::array<std::atomic<std::uint64_t>, numSlots * numSteps> stepKnobs{};
    std::array<std::atomic<std::int32_t>, numBanks> bankLength{};
    std::array<std::atomic<std::uint16_t>, numBanks> bankMute{}, mixMute{}, bankSolo{};
    std::atomic<std::uint16_t> soloHold{ 0 };
    std::array<std::atomic<std::uint32_t>, numSlots> laneTarget{};
    std::array<std::atomic<float>, numSlots * numSteps> laneValues{};

    std::atomic<bool> playing{ false }, fill{ false };
    std::atomic<std::int64_t> startRequest{ -1 };
    std::atomic<double> tempo{ 120 }, swing{ 0 };
    std::atomic<float> masterVolume{ 0.85f };
    std::atomic<std::uint32_t> activeBanks{ 1 }, queuedBanks{ 0 };
    std::atomic<std::int32_t> queueQuantum{ 16 };
    std::array<std::atomic<std::int32_t>, 64> songEntries{};
    std::atomic<std::int32_t> songLength{ 0 };
    std::atomic<bool> songMode{ false }, songLoop{ true }, metronome{ false };
    std::atomic<std::int64_t> countInStart{ -1 };
    std::atomic<std::int32_t> meterPad{ -1 };
    std::atomic<bool> xyActive{ false };
    std::atomic<float> xyX{ 0.5f }, xyY{ 0.0f };
    std::atomic<std::int32_t> xyBus{ -1 };
    std::atomic<RecordingWriter*> recorder{ nullptr }; // the studio's; every callback's mix is written to it

    // Published by the audio thread.
    std::atomic<std::int64_t> currentStep{ -1 };
    std::atomic<double> playPosition{ -1 };
    std::atomic<std::int64_t> patternStart{ 0 };
    std::atomic<std::int32_t> songIndex{ -1 };
    std::atomic<std::int64_t> songEntryStart{ 0 };
    std::array<std::atomic<int>, numVoices> voiceSlots;
    std::array<std::atomic<float>, 4> modValues{}, busPeaks{}, duckLevelDb{}, duckReductionDb{};
    std::array<std::atomic<float>, numSlots> padPeaks{}; // the loudest sample each slot played since last read
    std::array<std::array<std::atomic<float>, 400>, 2> meterHistory{};
    std::atomic<std::int32_t> meterIndex{ 0 };
    std::atomic<double> deviceRate{ 44100 };

private:
    struct Pending
    {
        std::int64_t time = 0;
        std::int32_t slot = 0;
        float velocity = 0;
        std::int32_t length = -1;
        std::uint64_t lock = defaultLockWord;
        std::uint64_t knobs = noKnobLocks;
    };

    struct Arp
    {
        std::array<std::int32_t, 16> notes{};
        std::array<std::int64_t, 16> releaseAt{};
        std::array<bool, 16> byKey{};
        int count = 0;
        float velocity = 1;
        std::int64_t nextTick = -1;
        std::int64_t counter = 0;
    };

    struct Rack
    {
        std::array<RackEffect, 4> units;
        std::array<bool, 4> wasOn{};
        std::int32_t owner = -1;
        std::int64_t silence = 0;
        float wet = 1;
        float gain = -1;
        juce::AudioBuffer<float> wetIn, dryIn;
    };

    struct AutoOut
    {
        std::int32_t kind = 0, index = 0;
        float value = 0;
    };

    bool post (const Event& e, int keepFree);
    void handleEvent (const Event& e, std::int64_t t0);
    void startVoice (int slot, float velocity, double offset, int delay, int length, const StepLock& lock, std::uint64_t knobs, bool fromArp);
    void arpNoteOn (int slot, float velocity, double note, std::int64_t time, std::int64_t releaseTime);
    void runTransport (std::int64_t t0, int n);
    void stopTransport();
    void scheduleStep (std::int64_t k, std::int64_t start, bool early, std::int64_t t0, int n);
    int findSongEntry (std::int64_t k, std::int32_t& idx, std::int64_t& start, bool& over) const;
    void runPending (std::int64_t t0, int n);
    void runArps (std::int64_t t0, int n);
    void addClicks (const juce::AudioSourceChannelInfo& info, std::int64_t t0, int n);
    bool isArpSlot (int slot) const;
    double stepLength() const;
    double currentStepLength() const;
    std::int64_t stepStart (std::int64_t k) const;
    void releaseVoice (Voice& v);

    void renderChunk (int offset, int c, std::int64_t e);
    void runModulators (int c, double beat);
    void runAutomation (std::int64_t e);
    void renderVoice (Voice& v, int offset, int c);
    void runRacks (int c);
    void runDucks (int c);
    void runBus (int l, int offset, int c, double beat);
    void runXy (float* left, float* right, int c);
    void runMaster (int offset, int c);
    void runMeters (int offset, int c);
    void offsetsFor (int kind, int index, double setting, double& add) const;

    std::array<Sample*, numSlots> lastSeen{};
    std::vector<std::unique_ptr<Sample>> retired;

    std::array<Event, ringSize> ring{};
    std::atomic<int> ringRead{ 0 }, ringWrite{ 0 };
    // Releases that found the ring full: one bit per slot, and a stop-all.
    std::array<std::atomic<std::uint32_t>, (numSlots + 31) / 32> overflowReleases{};
    std::atomic<bool> overflowStop{ false };
    bool postRelease (const Event& e);
    void takeOverflowReleases (std::int64_t t0);

    std::array<MixSnapshot, 3> snapshots;
    std::atomic<int> ready{ 1 };
    int reader = 0, writer = 2;

    // Audio thread only.
    std::array<Voice, numVoices> voices{};
    std::uint32_t startCounter = 0;
    std::array<Arp, numSlots> arps{};
    std::array<Pending, maxPending> pending{};
    int pendingTriggers = 0;

    double rate = 44100;
    bool anchored = false;
    double tempoInUse = 120, rateInUse = 44100, swingInUse = 0;
    std::int64_t anchor = 0, nextStep = 0, nextEarly = 0, switchStep = -1;
    std::int32_t songIdx = 0;
    std::int64_t songStart = 0;
    std::uint32_t activeMask = 1, queuedMask = 0;

    juce::AudioBuffer<float> mixBuffer;
    std::array<juce::AudioBuffer<float>, 4> busFx, busDirect;
    std::array<bool, 4> busSignal{};
    std::array<std::int64_t, 4> busSilence{};
    std::array<float, 8> busGains{};
    std::array<float, 4> duckEnv{}, duckGain{};
    std::array<float, numSlots> slotPeak{};
    float meterPadPeak = 0;
    juce::AudioBuffer<float> instScratch, xyScratch;
    std::array<Rack, numRacks> racks;
    std::array<std::unique_ptr<BusEffectSlot>, 12> busSlots;
    std::array<std::unique_ptr<BusEqualiser>, 4> busEq;
    std::array<RackEffect, 3> xyUnits;
    float xyWet = 0;
    std::array<RackEffect, 4> masterUnits;
    std::array<bool, 4> masterWasOn{};
    float glueEnv = 0, limiterGain = 1;
    float meterAcc[2] = {};
    int meterCount = 0;

    std::array<double, 4> modPhase{}, modOffset{};
    std::array<float, 4> modOut{};
    std::array<bool, 4> modRetrigger{};
    std::array<AutoOut, 64> autoOut{};
    int autoCount = 0;
    double beatNow = 0;

    int clickLeft = 0;
    double clickPhase = 0, clickHz = 1760;
    int clickLength = 0, clickAt = 0;

    JUCE_DECLARE_NON_COPYABLE (PadEngine)
};
} // namespace tunelark::sampler
