#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A one-shot stereo recording of an exact stretch of the device's sample
// timeline. The message thread arms it with a start position and a length;
// the audio thread offers it every block of a tap or an engine, tagged with
// the position of the block's first sample; once the stretch is complete the
// message thread takes the buffer back. A capture armed for a position the
// device has already passed starts with the next block instead, and its
// result's end position tells where it really began (end - length).
//
// The audio side never allocates, locks or frees: a capture is published and
// unpublished by one atomic exchange, and freed or moved out only after the
// wait function has returned.
class TimedCapture
{
public:
    struct Capture
    {
        juce::AudioBuffer<float> buffer; // 2 x length, zero and flagged clear when made
        juce::int64 start = 0;
        juce::int64 end = 0; // just after the last captured sample; valid once done
        std::int32_t length = 1;
        std::atomic<std::int32_t> written{ 0 };
        std::atomic<bool> done{ false };
    };

    struct Result
    {
        juce::AudioBuffer<float> buffer;
        juce::int64 endPosition = 0;
    };

    // `wait` must return only once the audio thread can no longer be inside
    // process() with a capture that was unpublished before the call; empty
    // waits for nothing.
    explicit TimedCapture (std::function<void()> wait);

    // Frees the capture without waiting: whoever feeds process() has stopped.
    ~TimedCapture();

    // A capture of `length` samples (at least 1) from `start`, not yet
    // published; null when its buffer can't be had.
    static std::unique_ptr<Capture> make (juce::int64 start, std::int32_t length);

    // Publishes a capture (null unpublishes) and returns the one it replaces.
    // The audio thread may still be filling that one until `wait` has run:
    // owners that arm several captures publish them all, wait once and then
    // let the old ones go.
    std::unique_ptr<Capture> swapIn (std::unique_ptr<Capture> capture);

    // Starts a new capture; any capture armed before is dropped. False (and
    // the capture armed before stays armed) when the buffer can't be had.
    bool arm (juce::int64 start, std::int32_t length);

    // Audio thread: one block whose sample 0 is at device position `position`.
    // Channels 0 and 1 are read; a one-channel block feeds both sides.
    void process (const juce::AudioBuffer<float>& block, juce::int64 position);

    // The finished capture, once; nothing while it fills or when none is armed.
    std::optional<Result> take();

    // Drops the capture, finished or not.
    void reset();

    // For progress displays: what the armed capture holds so far and will hold.
    bool isArmed() const { return current != nullptr; }
    bool isDone() const { return current != nullptr && current->done.load (std::memory_order_acquire); }
    std::int32_t written() const { return current != nullptr ? current->written.load() : 0; }
    std::int32_t length() const { return current != nullptr ? current->length : 0; }

    std::function<void()> wait;
    std::atomic<Capture*> armed{ nullptr };
    std::unique_ptr<Capture> current; // message thread only

private:
    JUCE_DECLARE_NON_COPYABLE (TimedCapture)
};
