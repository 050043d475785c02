#pragma once

#include "performance/TimedCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zimo
{
// The live decks' looper: records whole bars of the master, the microphones or
// both, from a device sample position on, and plays the loop back locked to the
// device clock; layers go on top from a loop start, and undo goes back through
// the loops as they were before each of the last four layers.
//
// An extra source of the deck engine, fed by the hub's master and microphone
// taps. Everything but the rendering and the taps runs on the message thread;
// the audio side sees the loop only through playingLoop, loopOrigin and
// subtractLoop, and a buffer it may still read is freed only after `wait`.
class Looper : public juce::AudioSource
{
public:
    enum State : int
    {
        empty = 0,
        armed = 1, // a take waits for its start
        recording = 2,
        playing = 3,
        stopped = 4 // a loop exists and is silent
    };

    using Buffer = juce::AudioBuffer<float>;

    // The captures of one take, made but not yet published.
    struct PendingTake
    {
        std::unique_ptr<TimedCapture::Capture> master, mic;
        juce::int64 start = 0;
        juce::int64 micDelay = 0; // the microphone capture runs this far behind
    };

    // A finished take and the device position its sample 0 stands for.
    struct Take
    {
        Buffer buffer;
        juce::int64 start = 0;
    };

    static constexpr int workSize = 4096;
    static constexpr int maxLayers = 4;

    Looper (double sampleRate, std::function<juce::int64()> clock, std::function<void()> wait);
    ~Looper() override;

    //==========================================================================
    // Deck engine (AudioSource)
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    //==========================================================================
    // Audio thread: the hub's taps. The master tap takes the loop's own
    // playback out while a layer is captured, then moves the playhead on.
    void processMasterBlock (const Buffer& block, juce::int64 position);
    void processMicBlock (const Buffer& block, juce::int64 position);

    //==========================================================================
    // Message thread

    // The longest take, in samples, the looper will hold: its buffers (the
    // loop, four undo layers, the captures and a merge) stay within the
    // computer's memory, and a take's length fits in 32 bits.
    static juce::int64 longestTake();

    // The captures of a take from `start` (the microphone's `micOffset` later
    // when that is positive), for the current source; nothing when the length
    // is past longestTake() or the memory can't be had.
    std::optional<PendingTake> makeTake (juce::int64 start, juce::int64 length, juce::int64 micOffset) const;

    // Publishes both captures of a take together, waits once, then lets the
    // ones they replace go.
    void armTake (PendingTake take);

    // Both steps; false when the take can't be had (nothing changed).
    bool armTake (juce::int64 start, juce::int64 length, juce::int64 micOffset);

    // The finished take, or nothing. A capture that began late (armed after
    // its start had passed) is lined up by where it really began: a first
    // take's start follows the master's real start, and a layer or a
    // microphone take is turned into place around the loop.
    std::optional<Take> takeRecording();

    // Starts a new loop of `seconds` (`length` samples) from `start`: stops
    // the loop playing, drops the undo layers and arms the take. False, with
    // nothing changed, when the take can't be had.
    bool record (juce::int64 start, juce::int64 length, juce::int64 micOffset, double seconds);

    // Arms a layer from the loop's first start at least 50 ms ahead, one loop
    // long. False when the looper isn't playing a loop, a layer is already
    // pending, or the take can't be had.
    bool overdub (juce::int64 micOffset);

    // The hub's tick: an armed take whose start has come is recording; a
    // finished first take becomes the playing loop. True when the loop changed.
    bool adoptTake();

    // The hub's tick: a finished layer is added to the loop (scaled down to a
    // peak of 0.99 when the sum would pass it) and the loop before it goes on
    // the undo stack. True when a layer was merged.
    bool mergeLayer();

    void undoLayer();
    void togglePlay();
    void clear();

    // Frees the buffers let go while a fade-out could still read them, once
    // it can't; the hub's tick calls it.
    void purgeRetired();

    // 0..1: how far the take or the playing loop has got.
    double progress() const;

    bool hasLoop() const { return loop != nullptr; }
    int loopLength() const { return loop != nullptr ? loop->getNumSamples() : 0; }

    // "empty", "waiting", "recording", "playing", "stopped"; "?" for anything else.
    static const char* stateName (int state);

    //==========================================================================
    Buffer work{ 2, workSize };
    std::atomic<bool> subtractLoop{ false };
    double sampleRate = 44100;
    std::function<juce::int64()> clock;
    std::function<void()> wait;
    TimedCapture masterCapture, micCapture;
    bool takeMaster = false, takeMic = false;
    int source = 0; // 0 the master, 1 the microphones, 2 both
    bool overdubPending = false;
    int layerCount = 0;
    std::vector<std::unique_ptr<Buffer>> layers; // the loops before each layer, oldest first
    State state = empty;
    double loopSeconds = 0;
    juce::int64 takeStart = 0;
    std::unique_ptr<Buffer> loop;
    std::atomic<Buffer*> playingLoop{ nullptr };
    std::atomic<juce::int64> loopOrigin{ 0 }; // where loop sample 0 plays
    std::atomic<float> level{ 0.9f };
    juce::int64 playhead = -1; // audio thread: device position of the next block
    float playbackGain = 0;    // audio thread
    // The buffer rendered in the last block, which a stopped loop fades out
    // from. The audio thread stores it; the message thread takes a buffer out
    // of it (and waits) before freeing that buffer.
    std::atomic<Buffer*> lastPlayed{ nullptr };

private:
    juce::int64 now() const { return clock ? clock() : 0; }
    void callWait()
    {
        if (wait)
            wait();
    }
    // Frees a buffer that is no longer published once the audio thread can't
    // be fading out from it.
    void release (std::unique_ptr<Buffer> buffer);
    // Unpublishes both captures, forgets the take or layer, and waits once.
    void dropTake();
    void dropLayers();

    struct Retired
    {
        std::unique_ptr<Buffer> buffer;
        int ticks = 0;
    };
    std::vector<Retired> retired;
    juce::int64 takeOrigin = 0, takeMicDelay = 0; // of the take armed last

    JUCE_DECLARE_NON_COPYABLE (Looper)
};
} // namespace zimo
