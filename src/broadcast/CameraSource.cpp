#include "broadcast/CameraSource.h"

namespace broadcast
{
CameraSource::CameraSource (int width, int height) : juce::Thread ("Tunelark camera"), requestedWidth (width), requestedHeight (height) {}

CameraSource::~CameraSource()
{
    stopThread (3000);
}

void CameraSource::open (const juce::String& id)
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    cameraId = id;
    startThread();
}

void CameraSource::run()
{
    while (!threadShouldExit())
        wait (100);
}
} // namespace broadcast
