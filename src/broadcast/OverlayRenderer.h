#pragma once

#include <juce_graphics/juce_graphics.h>

#include <mutex>

namespace broadcast
{
// The broadcast's picture. For now only what the send loop reads: the frame
// size and rate, and the newest finished frame, published under frameLock.
// A published image is never drawn into again, so a copy made under the
// lock is whole.
class OverlayRenderer
{
public:
    OverlayRenderer (int frameWidth, int frameHeight);
    ~OverlayRenderer();

    // Publishes a finished frame (ARGB, width x height).
    void publish (const juce::Image& frame);

    const int width;
    const int height;
    const int fps = 30;

    std::mutex frameLock;
    juce::Image latestFrame; // guarded by frameLock
    bool hasFrame = false;   // guarded by frameLock; never cleared once set

private:
    JUCE_DECLARE_NON_COPYABLE (OverlayRenderer)
};
} // namespace broadcast
