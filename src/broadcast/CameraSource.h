#pragma once

#include <juce_core/juce_core.h>

namespace broadcast
{
// Captures the chosen camera on its own thread for the broadcast's picture.
// For now it only holds what it was asked for: open restarts its thread with
// the camera's id, and the thread opens no device.
class CameraSource : public juce::Thread
{
public:
    CameraSource (int width, int height);
    ~CameraSource() override;

    void run() override;

    // (Re)starts the capture with this camera.
    void open (const juce::String& id);

    const int requestedWidth;
    const int requestedHeight;
    juce::String cameraId; // empty: none chosen
    bool hasFrame = false;

private:
    JUCE_DECLARE_NON_COPYABLE (CameraSource)
};
} // namespace broadcast
