#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <mutex>

namespace broadcast
{
// Captures one camera through FFmpeg on its own thread "Tunelark camera" and
// keeps only the newest frame, scaled to cover 1280 x 720 with even sides.
// A camera id is a video4linux2 device path ("/dev/video0"), or "lavfi:"
// followed by one of FFmpeg's test sources (testsrc, testsrc2, smptebars,
// color) with plain options; anything else is refused as if the device
// were missing, so a hand-edited setting can't make FFmpeg read files.
class CameraSource : public juce::Thread
{
public:
    CameraSource();
    ~CameraSource() override;

    void run() override;

    // Message thread: stops any capture, forgets its frame and error and
    // starts capturing from this camera.
    void open (const juce::String& id);

    // Asks the capture to end and waits up to timeoutMs for it; a blocked
    // read is interrupted, and the thread is never killed.
    void stop (int timeoutMs = 3000);

    struct Snapshot
    {
        juce::Image frame;
        double frameTime = 0;
        juce::String error;
    };

    // The newest frame, when it was stored and the last failure; any thread.
    Snapshot read() const;

    // Whether an id names something this source may open.
    static bool isAllowedId (const juce::String& id);

    // The size a frame of this size is delivered at: scaled to cover
    // 1280 x 720, each side rounded to even (2 at least).
    static juce::Point<int> deliveredSize (int frameWidth, int frameHeight);

    const int width = 1280;
    const int height = 720;
    juce::String device; // message thread, only while the thread is stopped
    std::atomic<bool> failed{ false };

    mutable std::mutex lock; // guards frame, error and frameTime
    juce::Image frame;
    juce::String error;
    double frameTime = 0;

private:
    void fail (const juce::String& message);
    static int interruptCallback (void* opaque);

    JUCE_DECLARE_NON_COPYABLE (CameraSource)
};
} // namespace broadcast
