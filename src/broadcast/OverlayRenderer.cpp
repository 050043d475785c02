#include "broadcast/OverlayRenderer.h"

namespace broadcast
{
OverlayRenderer::OverlayRenderer (int frameWidth, int frameHeight) : width (frameWidth), height (frameHeight) {}

OverlayRenderer::~OverlayRenderer() = default;

void OverlayRenderer::publish (const juce::Image& frame)
{
    const std::lock_guard<std::mutex> held (frameLock);
    latestFrame = frame;
    hasFrame = true;
}
} // namespace broadcast
