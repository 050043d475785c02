#include "sampler/SamplerStudio.h"

#include "app/AppState.h"

SamplerStudio* SamplerStudio::instance = nullptr;

SamplerStudio::SamplerStudio (AppState& s)
    : state (s), grooveEngine ([&engine = s.engine] { return (std::int64_t) engine.chunkPosition.load(); },
                               [&engine = s.engine] { return engine.waitForCallbacks(); })
{
    grooveEngine.capture.wait = [&engine = s.engine] { engine.waitForCallbacks(); };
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

void SamplerStudio::padDown (int pad)
{
    if (pad >= 0 && pad < 16)
        padEngine.trigger (currentBank * 16 + pad, 1.0f, 0.0);
}

void SamplerStudio::padUp (int pad)
{
    if (pad >= 0 && pad < 16)
        padEngine.releaseNote (currentBank * 16 + pad, 0.0);
}

void SamplerStudio::recallScene (int slot)
{
    if (slot >= 0 && slot < (int) kit.scenes.size() && kit.scenes[(size_t) slot].saved)
        currentScene = slot;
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

void SamplerStudio::startGroove()
{
    grooveEngine.playing = true;
}

void SamplerStudio::stopGroove()
{
    grooveEngine.playing = false;
}

std::vector<tunelark::sampler::StoredChain> SamplerStudio::loadChains()
{
    return tunelark::sampler::loadStoredChains (tunelark::sampler::storedChainsFile());
}

tunelark::sampler::DocumentSave SamplerStudio::saveChains (const std::vector<tunelark::sampler::StoredChain>& chains)
{
    return tunelark::sampler::saveStoredChains (tunelark::sampler::storedChainsFile(), chains);
}
