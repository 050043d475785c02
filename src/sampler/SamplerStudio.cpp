#include "sampler/SamplerStudio.h"

SamplerStudio* SamplerStudio::instance = nullptr;

SamplerStudio::SamplerStudio (AppState& s) : state (s)
{
    instance = this;
}

SamplerStudio::~SamplerStudio()
{
    if (instance == this)
        instance = nullptr;
}

bool SamplerStudio::isPadSounding (int pad) const
{
    const int slot = currentBank * 16 + pad;
    for (const auto& voice : padEngine.voiceSlots)
        if (voice.load() == slot)
            return true;
    return false;
}
