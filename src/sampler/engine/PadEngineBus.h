#pragma once

#include "sampler/documents/Kit.h"
#include "sampler/engine/PadEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tunelark::sampler
{
// One slot of a bus's effect chain. It plays whichever of the ten effect
// kinds its Effect names and keeps that kind's state (delay lines, reverb,
// filters, phases) from chunk to chunk; a different kind clears it first, so
// no tail of the old effect sounds in the new one.
// prepare() on the message thread while the slot is not processing;
// process() on the audio thread (or one offline renderer), without
// allocating or locking.
class PadEngine::BusEffectSlot
{
public:
    enum Kind
    {
        empty = 0,
        filter = 1,
        drive = 2,
        compressor = 3,
        chorus = 4,
        phaser = 5,
        crush = 6,
        wobble = 7,
        stutter = 8, // a gate at amounts up to 0.5
        echo = 9,
        reverb = 10
    };

    // Takes the rate (44100 when not positive), allocates 2.5 s of delay line
    // per channel and clears every state.
    void prepare (double sampleRate);

    // Processes both channels in place. bpm is clamped to 40..250; beatPosition
    // is the beat of the first sample, which the gate and the stutter follow.
    void process (float* left, float* right, int numSamples, const Effect& effect, double bpm, double beatPosition);

    // Clears every state and the delay lines, keeping the kind.
    void reset();

    // The kind the state belongs to (0 until a kind has played).
    int kind() const { return currentKind; }

    // Samples of each delay line (0 until prepared).
    int lineLength() const { return (int) delayLeft.size(); }

private:
    void processFilter (float* left, float* right, int numSamples, float a, float t, float m);
    void processDrive (float* left, float* right, int numSamples, float a, float t, float m);
    void processCompressor (float* left, float* right, int numSamples, float a, float t, float m);
    void processChorus (float* left, float* right, int numSamples, float a, float t, float m);
    void processPhaser (float* left, float* right, int numSamples, float a, float t, float m);
    void processCrush (float* left, float* right, int numSamples, float a, float t, float m);
    void processWobble (float* left, float* right, int numSamples, float a, float t, float m);
    void processStutter (float* left, float* right, int numSamples, float a, float t, float m, double bpm, double beatPosition);
    void processEcho (float* left, float* right, int numSamples, float a, float t, float m, double bpm);
    void processReverb (float* left, float* right, int numSamples, float a, float t, float m);

    // The delay line of a channel read `delay` samples behind the write index,
    // with linear interpolation.
    float readBehind (const float* line, double delay) const;
    void advanceWrite();

    double sampleRate = 44100;
    int currentKind = 0;
    float filterState[4] = {}; // two integrators of the left, then of the right
    float smoothing[2] = {};   // one-pole states (drive, echo feedback, wobble tone)
    float envelope = 0;        // compressor envelope, or the gate's gain
    double phase[2] = {};      // modulation phase, and the wobble's flutter phase
    float allpass[2][4] = {};
    float phaserFeedback[2] = {};
    float phaserCoefficient[2] = {};
    int phaserCountdown = 0; // samples until the all-pass coefficients are due again
    float held[2] = {};
    int holdCounter = 0;
    std::vector<float> delayLeft, delayRight;
    int writeIndex = 0;
    PadReverb reverbUnit;
};

// A bus's five-stage equaliser: low cut, low shelf at 120 Hz, mid peak,
// high shelf and high cut. Coefficients are made again only when a setting
// changes, and a flat bus is not processed at all.
class PadEngine::BusEqualiser
{
public:
    // Takes the rate, clears the filters and forgets the settings so that the
    // next block makes its coefficients afresh.
    void prepare (double sampleRate);

    // Processes both channels in place with the bus's settings; the offsets
    // (dB) come from modulators and automation and add to low, mid and high.
    void process (float* left, float* right, int numSamples, const Bus& bus, double lowOffset, double midOffset, double highOffset);

    // How many times the coefficients have been made since prepare().
    int coefficientUpdates() const { return updates; }

private:
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1 = 0, s2 = 0;

        float run (float x)
        {
            const double in = x;
            const double y = b0 * in + s1;
            s1 = b1 * in - a1 * y + s2;
            s2 = b2 * in - a2 * y;
            return (float) y;
        }
    };

    enum Stage
    {
        highPass,
        lowShelf,
        peak,
        highShelf,
        lowPass,
        stageCount
    };

    void makeCoefficients (double lowCut, double highCut, double low, double mid, double midHz, double high);

    double sampleRate = 44100;
    double cached[6] = { -1, -1, 99, 99, -1, 99 }; // low cut, high cut, low, mid, mid Hz, high
    Biquad stages[2][stageCount];
    int updates = 0;
};
} // namespace tunelark::sampler
