#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace zimo
{
// The six built-in pad sounds, synthesised whenever a pad holding one is
// (re)loaded. The value is what the bank stores.
enum BuiltInSound : int
{
    airHorn = 0,
    siren = 1,
    laser = 2,
    riser = 3,
    noiseSweep = 4,
    boom = 5
};

// The built-in sound of `kind` at `sampleRate`, one channel, finished (peak
// 0.7, 4 ms edge fades). Any other kind gives an empty buffer.
juce::AudioBuffer<float> synthesiseBuiltIn (int kind, double sampleRate);

// The noise sweep's band-pass centre at frame i of its `frames`, in Hz: 300 up
// to 9000 and back, never above a sixth of the rate (the filter's limit).
double noiseSweepCentre (int i, int frames, double sampleRate);

// The audio source of the six sound pads: each sounds while held, loops its
// sound and fades out over 18 ms when let go. The message thread owns the
// sounds, held flags and counters; the audio thread sees only raw pointers
// and hold codes through atomics, so it never allocates, locks or frees.
class SoundPads : public juce::AudioSource
{
public:
    static constexpr int padCount = 6;
    static constexpr double longestSeconds = 30.0;

    struct Sample
    {
        juce::AudioBuffer<float> audio; // two channels, one frame or more
    };

    struct Voice
    {
        Sample* sample = nullptr;
        int lastCode = 0;
        bool active = false;
        bool releasing = false;
        int position = 0;
        float fade = 0.0f;
    };

    explicit SoundPads (double startRate);
    ~SoundPads() override;

    void prepareToPlay (int samplesPerBlockExpected, double rate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Message thread. A held pad is released first; no frames empties the pad.
    void setSample (juce::AudioBuffer<float> audio, int pad);
    // Empty on success, else the sentence for the user.
    juce::String loadFile (const juce::File& file, int pad);
    void makeBuiltIn (int kind, int pad);

    // The hold protocol: count the transition and publish its code.
    void publishPress (int pad);
    void publishRelease (int pad);

    static juce::String unreadableText();
    static juce::String tooLongText();

    std::function<void (double)> onRateChange;
    std::function<void()> waitForAudio;
    double sampleRate = 44100.0;
    std::array<std::shared_ptr<Sample>, padCount> samples;
    std::array<bool, padCount> held{};
    std::array<int, padCount> presses{};
    std::array<std::atomic<Sample*>, padCount> liveSamples{};
    std::array<std::atomic<int>, padCount> holdCodes{};
    std::atomic<float> level{ 0.8f };
    std::atomic<float> peak{ 0.0f };
    std::array<Voice, padCount> voices{};
    float rampLevel = 0.8f;

private:
    JUCE_DECLARE_NON_COPYABLE (SoundPads)
};
} // namespace zimo
