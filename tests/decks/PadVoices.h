#pragma once

// What the sampler's pad engine plays, as the live decks' tests read it.

#include "sampler/engine/PadEngine.h"

#include <memory>
#include <sstream>
#include <string>

namespace deckstest
{
// A one-shot pad sound of `frames` quiet frames.
inline std::unique_ptr<tunelark::sampler::PadEngine::Sample> padSample (int frames)
{
    auto s = std::make_unique<tunelark::sampler::PadEngine::Sample>();
    s->audio.setSize (1, frames);
    for (int i = 0; i < frames; ++i)
        s->audio.setSample (0, i, 0.01f);
    return s;
}

// The engine's voices, after one short callback when asked: ",slot+" for a
// held voice and ",slot-" for a released one, in voice order, then ",".
inline std::string padVoices (tunelark::sampler::PadEngine& pads, bool runCallback = true)
{
    if (runCallback)
    {
        juce::AudioBuffer<float> out (2, 64);
        out.clear();
        pads.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 64));
    }
    std::ostringstream o;
    for (int i = 0; i < tunelark::sampler::PadEngine::numVoices; ++i)
        if (const auto& v = pads.voice (i); v.sample != nullptr)
            o << ',' << v.slot << (v.gate ? '+' : '-');
    o << ',';
    return o.str();
}
} // namespace deckstest
