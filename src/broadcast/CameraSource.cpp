#include "broadcast/CameraSource.h"

namespace broadcast
{
CameraSource::CameraSource (int width, int height) : juce::Thread ("Tunelark camera"), requestedWidth (width), requestedHeight (height) {}

CameraSource::~CameraSource()
{
    stopThread (2000);
}

void CameraSource::run()
{
    while (!threadShouldExit())
        wait (100);
}
} // namespace broadcast
