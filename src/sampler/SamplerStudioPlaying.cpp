/*
 * Translates pads of the current bank into engine slots and forwards presses, releases and
 * transport flags to the pad engine.
 */
#include "sampler/SamplerStudio.h"

bool SamplerStudio::isPadSounding (int pad) const
{
    // The same numbering as padDown uses: bank 2, pad 5 is slot 37.
    const int slot = currentBank * 16 + pad;
    for (const auto& voice : padEngine.voiceSlots)
        if (voice.load() == slot)
            return true;
    return false;
}

void SamplerStudio::padDown (int pad)
{
    // Without this check pad 16 of bank 0 would play slot 16, the first pad of bank 1.
    if (pad >= 0 && pad < 16)
        padEngine.trigger (currentBank * 16 + pad, 1.0f, 0.0);
}

void SamplerStudio::padUp (int pad)
{
    if (pad >= 0 && pad < 16)
        padEngine.releaseNote (currentBank * 16 + pad, 0.0);
}

void SamplerStudio::setFill (bool on)
{
    padEngine.fill = on;
}

void SamplerStudio::startPattern()
{
    padEngine.playing = true;
}

void SamplerStudio::stopPattern()
{
    padEngine.playing = false;
}

void SamplerStudio::pushUndo (const juce::String&) {}
