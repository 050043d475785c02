#pragma once

#include "sampler/Audio.h"
#include "sampler/documents/Groove.h"
#include "sampler/engine/GrooveEngine.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace tunelark::sampler
{
// Fitted phrase audio kept across arrangement builds, by version key, and the
// phrases whose audio the latest build could not have.
struct PhraseCache
{
    std::map<juce::String, std::shared_ptr<juce::AudioBuffer<float>>> versions;
    std::set<juce::String> missing;
};

namespace GrooveArranger
{
    struct Options
    {
        int track = -1;          // the only lane built; -1 builds every lane
        bool unity = false;      // built lanes get gains 1/1
        bool pruneCache = false; // afterwards the cache keeps only what this build used
    };

    // The name of one fitted version of a phrase: its id, its file (so new audio
    // under the same id is fitted afresh), its bars, the tempo, the rate and the pitch.
    juce::String versionKey (const Phrase& phrase, double bpm, double sampleRate, double semitones);
} // namespace GrooveArranger

using PhraseLoader = std::function<const Audio*(const Phrase&)>;

// Turns the groove into the sample-exact snapshot the engine plays at one
// sample rate, fitting each phrase version once into the cache. Message thread.
void buildArrangement (PhraseCache& cache, std::unique_ptr<GrooveEngine::Arrangement>& result, const Groove& groove, double sampleRate,
                       const PhraseLoader& loader, GrooveArranger::Options options);
} // namespace tunelark::sampler
