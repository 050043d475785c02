#pragma once

#include "performance/TimedCapture.h"
#include "sampler/engine/RackEffect.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class RecordingWriter;

namespace tunelark::sampler
{
// A recording of live input onto a lane, in one or more passes over the loop.
// The owner fills it on the message thread; the engine's pushInput writes it.
struct GrooveTake
{
    std::int64_t start = 0;      // latency-corrected device position of pass 0
    std::int64_t passLength = 1; // distance between the starts of two passes
    std::int64_t latency = 0;    // subtracted from each input block's position
    std::int32_t passSamples = 0;
    std::int32_t passes = 1;
    std::int32_t source = 0; // 0 the microphone bus, 1 the device inputs
    bool stereo = false;
    std::uint8_t flags[3] = {};      // the owner's own
    juce::AudioBuffer<float> buffer; // 2 x passes x passSamples; pass p at p x passSamples
    std::atomic<std::int64_t> stopAt{ std::numeric_limits<std::int64_t>::max() };
    std::atomic<std::int64_t> progress{ 0 }; // furthest latency-corrected position received

    // Where recording ends.
    std::int64_t end() const { return std::min (stopAt.load(), start + (std::int64_t) (passes - 1) * passLength + passSamples); }
    bool isComplete() const { return progress.load() >= end(); }
};

// Deletes a take: its buffer, then the record.
void freeTake (GrooveTake* take);

// Plays the groove's arrangement on the audio thread as an endless loop locked
// to the device clock, with lane gains and meters, live input through one
// monitored lane, the XY effects, the master volume and a -1 dBFS limiter.
// Also renders arrangements offline.
//
// Hand-overs (arrangement, take, recorder) are exchanged atomically; what is
// swapped out is freed on the message thread once the wait function says no
// callback can still use it, or, when it says otherwise, at a later hand-over
// that it does.
class GrooveEngine : public juce::AudioSource
{
public:
    struct Arrangement
    {
        struct Placement
        {
            std::int64_t start = 0; // first sample on the loop timeline
            std::int64_t length = 0;
            const juce::AudioBuffer<float>* audio = nullptr; // owned by the arrangement's buffers
            float gain = 1;
            std::int64_t sourceOffset = 0; // the audio sample that sounds at start
            std::int64_t soundStart = 0;   // first sounding sample, from start
            std::int64_t soundEnd = -1;    // where sound stops, from start; -1 until the audio or placement ends
            std::int32_t fadeIn = 0;
            std::int32_t fadeOut = 0;
        };

        struct Lane
        {
            std::vector<Placement> placements;
            float gainLeft = 0;
            float gainRight = 0;
        };

        std::int64_t length = 0; // loop length in samples
        double bpm = 120;
        double sampleRate = 44100;
        float masterVolume = 0.85f;
        bool limiter = true;
        std::vector<Lane> lanes;
        std::vector<std::shared_ptr<juce::AudioBuffer<float>>> buffers;
    };

    // The armed take and its owner.
    struct TakeSlot
    {
        std::function<bool()> handOver; // as the engine's wait
        std::atomic<GrooveTake*> active{ nullptr };
        std::unique_ptr<GrooveTake> owned;
    };

    static constexpr int maxLanes = 12;
    static constexpr int ringSamples = 8192;

    // clock: the device position of the current block's first sample (0 when
    // empty). wait: true once no callback that began before the call can
    // still be running (empty: nothing ever runs).
    GrooveEngine (std::function<std::int64_t()> clock, std::function<bool()> wait);

    // Frees everything without waiting: the engine must have left the audio thread.
    ~GrooveEngine() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Message thread: takes the arrangement (emptying the pointer); the lane
    // gains go first, so gains and placements change within one block.
    void setArrangement (std::unique_ptr<Arrangement>& arrangement);

    // Message thread: arms a take (null disarms), freeing the previous one
    // once the hand-over allows.
    void setTake (std::unique_ptr<GrooveTake> take);

    // Message thread: the armed take once complete, no longer armed; null
    // while it records, when none is armed, or when a callback may still be
    // writing it (a later call then gives it).
    std::unique_ptr<GrooveTake> collectTake();

    // Message thread: swaps the recorder in (null stops recording) and gives
    // back the one it replaces, or null when none was set or a callback may
    // still write it (it is then freed at a later hand-over).
    std::unique_ptr<RecordingWriter> setRecorder (std::unique_ptr<RecordingWriter> writer);

    // Frees what earlier hand-overs had to keep, when the wait now allows.
    void purgeRetired();
    int retiredCount() const { return (int) (retiredArrangements.size() + retiredTakes.size() + retiredRecorders.size()); }

    // Audio thread: one block of input from a source (0 microphone bus, 1 device inputs).
    void pushInput (const juce::AudioBuffer<float>& block, std::int64_t position, int source);

    // Renders an arrangement without a device, from loop position 0.
    static juce::AudioBuffer<float> renderOffline (std::unique_ptr<Arrangement> arrangement, std::int64_t samples);

    TimedCapture capture{ nullptr };
    TakeSlot takeSlot;
    std::function<std::int64_t()> clock;
    std::function<bool()> wait;
    std::atomic<Arrangement*> current{ nullptr };
    std::atomic<bool> playing{ false }, xyActive{ false }, limiterOn{ true }, tailsActive{ false };
    std::atomic<std::int64_t> startRequest{ -1 };
    std::atomic<float> xyX{ 0.5f }, xyY{ 0.0f }, masterVolume{ 0.85f }, masterMeter{ 0.0f }, limiterGain{ 1.0f };
    std::atomic<double> playPhase{ 0.0 };
    std::atomic<double> sampleRate{ 44100.0 };
    std::atomic<bool> rateChanged{ false }; // raised when prepareToPlay moves the rate; the owner rebuilds and clears it
    std::atomic<RecordingWriter*> recorder{ nullptr };
    std::array<std::atomic<float>, maxLanes> laneGainLeft, laneGainRight, laneMeters;
    std::atomic<int> monitorLane{ -1 }, monitorSource{ 0 };
    std::atomic<bool> monitorStereo{ false };
    std::atomic<std::int64_t> publishedAnchor{ 0 }, publishedLength{ 0 };

private:
    void renderLanes (const Arrangement& arr, int lanes, std::int64_t pos0, int skip, int m);
    void addMonitor (int lane, int n);
    void mixLanes (int count, int n);
    void runXy (int n, double bpm);
    bool freeWhenSafe();

    juce::AudioBuffer<float> laneScratch;
    std::array<float, maxLanes> previousLeft{}, previousRight{}, meterState{};
    std::int64_t anchor = 0, loopLength = 0;
    float previousMaster = -1, masterMeterState = 0;
    juce::AudioBuffer<float> mix, effect, send, echoBuffer;
    bool mixSilent = true;
    int capacity = 0;
    RackEffect filterUnit, echoUnit, reverbUnit;
    double limiterRate = 44100;
    float envelope = 1;
    float wetLevel = 0, sendLevel = 0, latchedY = 0;
    bool wasEngaged = false, tails = false, restartPending = false;
    int silentSamples = 0;
    juce::AudioBuffer<float> ring;
    int ringWrite = 0, ringPending = 0;

    std::vector<std::unique_ptr<Arrangement>> retiredArrangements;
    std::vector<std::unique_ptr<GrooveTake>> retiredTakes;
    std::vector<std::unique_ptr<RecordingWriter>> retiredRecorders;

    JUCE_DECLARE_NON_COPYABLE (GrooveEngine)
};
} // namespace tunelark::sampler
