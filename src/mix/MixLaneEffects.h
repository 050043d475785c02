#pragma once

#include "mix/MixTimeline.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The fixed chain one voice of the mix renderer runs its clip through, driven
// by the clip's automation lanes: volume, filter, crush, reverb, echo, pan.
// Lanes are read once per chunk (at most 512 frames) at the chunk's first bar
// and every change is ramped across the chunk, so no lane move clicks.
//
// Everything is allocated at construction; process and processIdle allocate
// nothing. A chain belongs to one thread at a time.
class MixLaneEffects
{
public:
    static constexpr int maxChunk = 512;

    explicit MixLaneEffects (double sampleRate);

    // A ramp from a to b over n frames, at frame i: it reaches b on the last frame.
    static float ramp (float a, float b, int i, int n) noexcept { return a + (float) (i + 1) * (b - a) / (float) n; }

    // A voice starts a clip: volume from the lane's value there, pan centred,
    // filter and reverb cleared, echo target 0. The echo line and its current
    // amount are kept, so the last clip's echo rings on and fades.
    void startClip (float volume) noexcept;

    // After a seek: the echo (lines, amounts, filters), the filter and the
    // reverb start silent.
    void clear() noexcept;

    // Whether the echo may still be heard from here on (before a seek clears
    // it). When it can't and it is silent, its line is no longer kept up,
    // which changes nothing that is heard.
    void setEchoHeardLater (bool heard) noexcept { echoHeardLater = heard; }

    // Runs the chain in place over n frames of a voice that plays `clip`,
    // with the lanes read at `bar`.
    void process (const tunelark::MixTimeline& timeline, int clip, double bar, float* left, float* right, int n) noexcept;

    // An idle voice: only the echo's tail, while it still sounds, written into
    // the (silent) channels.
    void processIdle (float* left, float* right, int n) noexcept;

    float echoTarget() const noexcept { return echoTargetAmount; }
    float echoAmount() const noexcept { return echoCurrentAmount; }
    int echoDelay() const noexcept { return echoDelayFrames; }
    int filterType() const noexcept { return activeFilter; } // 0 none, -1 low-pass, +1 high-pass
    int crushHold() const noexcept { return crushHoldFrames; }

private:
    void runEcho (float* left, float* right, int n, bool silentInput) noexcept;

    double sampleRate;

    float previousVolume = 1;

    double fb0 = 0, fb1 = 0, fb2 = 0, fa1 = 0, fa2 = 0;
    double filterState[2][2] = { { 0, 0 }, { 0, 0 } };
    int activeFilter = 0;

    int crushHoldFrames = 1;
    float crushHeld[2] = { 0, 0 };
    int crushCounter = 0; // frames, modulo the hold length

    juce::Reverb reverb;
    juce::AudioBuffer<float> reverbBuffer;
    float previousReverb = 0;

    std::vector<float> echoLines[2];
    int echoLength = 0;
    int echoWrite = 0;
    int echoDelayFrames = 0;
    float echoLowPass[2] = { 0, 0 };
    float echoSmoothing = 0; // the one-pole low-pass's pole, for 6 kHz
    float echoTargetAmount = 0, echoCurrentAmount = 0;
    bool echoHeardLater = true;

    float previousPan[2] = { 1, 1 };
};
