#pragma once

#include <juce_core/juce_core.h>

namespace broadcast
{
// Captures the chosen camera on its own thread for the broadcast's picture.
// For now it only holds what it was asked for; its thread is made but never
// started here, so no camera is opened.
class CameraSource : public juce::Thread
{
public:
    CameraSource (int width, int height);
    ~CameraSource() override;

    void run() override;

    const int requestedWidth;
    const int requestedHeight;
    juce::String cameraId; // empty: none chosen
    bool hasFrame = false;

private:
    JUCE_DECLARE_NON_COPYABLE (CameraSource)
};
} // namespace broadcast
