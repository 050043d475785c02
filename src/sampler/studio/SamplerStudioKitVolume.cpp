#include "sampler/studio/SamplerStudio.h"
#include <cmath>

void SamplerStudio::setKitVolume (double volume)
{
    kit.volume = juce::jlimit (0.0, 1.0, std::isfinite (volume) ? volume : kit.volume);
    padEngine.masterVolume = (float) kit.volume;
    dirty = true;
    sendChangeMessage();
}
