#pragma once

#include "sampler/engine/PadEngineReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tunelark::sampler
{
// One effect unit of a four-slot rack: kinds 1 Filter, 2 Echo, 3 Reverb,
// 4 Crush (any other kind passes audio untouched). It keeps the state of the
// kind it last played and clears it when asked for another kind.
// prepare() on the message thread while nothing renders; process() on the
// audio thread, without allocating or locking.
class RackEffect
{
public:
    enum Kind
    {
        filter = 1,
        echo = 2,
        reverb = 3,
        crush = 4
    };

    // With allocate, the echo gets 2.5 s of delay line; without it the echo is silent.
    void prepare (double sampleRate, bool allocate);

    // Processes both channels in place; either may be null (the reverb needs both).
    void process (float* left, float* right, int numSamples, int kind, float amount, double bpm, bool wetOnly);

    // Clears the state of every kind, keeping the current kind.
    void reset();

    // The echo's delay, in samples, at a tempo.
    int echoDelay (double bpm) const;

    bool saturate = false; // soft-clip the filter input and the echo feedback

private:
    void processFilter (float* left, float* right, int numSamples, float amount);
    void processEcho (float* left, float* right, int numSamples, float amount, double bpm, bool wetOnly);
    void processReverb (float* left, float* right, int numSamples, float amount, bool wetOnly);
    void processCrush (float* left, float* right, int numSamples, float amount);

    double sampleRate = 44100;
    float filterState[4] = {}; // ic1, ic2 of the left, then of the right
    std::vector<float> delayLeft, delayRight;
    int writeIndex = 0;
    float damping[2] = {};
    PadReverb reverbUnit;
    float held[2] = {};
    int holdCounter = 0;
    int currentKind = 0;
};
} // namespace tunelark::sampler
