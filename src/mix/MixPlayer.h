#pragma once

#include "mix/MixLimiter.h"
#include "mix/MixRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

class DeckEngine;

// Plays a mix through the deck engine while it is edited. The thread
// "Tunelark mix render" renders ahead into a lock-free FIFO through a
// look-ahead limiter at -1 dBFS; the audio thread, as one of the engine's
// extra sources, only copies out of the FIFO: it never renders, allocates or
// waits.
//
// start, stop, position and the rest belong to the message thread.
class MixPlayer : public juce::AudioSource, private juce::Thread
{
public:
    explicit MixPlayer (DeckEngine& engine);
    ~MixPlayer() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Plays a renderer built for the mix at renderRate from a mix time. The
    // render thread of the previous run is asked to stop first; when it
    // hasn't ended after 4 seconds nothing changes (a "[mix] " line says so)
    // and this returns false, since that thread may still be using the
    // renderer, the limiter and the FIFO.
    bool start (std::unique_ptr<MixRenderer> renderer, double renderRate, double fromSeconds);

    // Stops and keeps the position, so a start from startSeconds() resumes there.
    void stop();

    // The mix time of what the device has been given.
    double position() const;
    double startSeconds() const { return firstSecond; }

    bool isPlaying() const { return playing.load(); }
    bool hasEnded() const { return ended.load(); }

    // The smallest limiter gain since the last call (1 when none was lower).
    float takeLowestGain();

    double deviceSampleRate() const { return deviceRate.load(); }

    // The renderer being played, or none. Message thread.
    const MixRenderer* currentRenderer() const { return renderer.get(); }

    static constexpr int fifoFrames = 65536;
    static constexpr int renderBlock = 2048;
    static constexpr int stopTimeoutMs = 4000;

private:
    void run() override;

    // Asks the render thread to end and waits for it, never killing it.
    bool endRenderThread (int timeoutMs);

    DeckEngine& engine;
    std::unique_ptr<MixRenderer> renderer;
    juce::AbstractFifo fifo{ fifoFrames };
    // The FIFO's samples are reached only through these raw pointers: the
    // AudioBuffer's own methods keep a "cleared" flag that both threads
    // would write.
    juce::AudioBuffer<float> fifoBuffer{ 2, fifoFrames };
    float* fifoChannels[2] = { nullptr, nullptr };
    juce::SpinLock lock;
    std::atomic<bool> playing{ false }, renderDone{ false }, ended{ false };
    std::atomic<juce::int64> samplesPlayed{ 0 };
    std::atomic<double> deviceRate{ 44100 };
    MixLimiter limiter;
    std::atomic<float> lowestGain{ 1.0f };
    double firstSecond = 0;
    double renderRate = 44100;
    bool registered = false;

    JUCE_DECLARE_NON_COPYABLE (MixPlayer)
};
