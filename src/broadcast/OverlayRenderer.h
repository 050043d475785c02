#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace broadcast
{
class CameraSource;

// Puts the calling thread below the audio device's (nice 10): the stream
// has seconds of buffer where the decks have milliseconds. Threads it starts
// afterwards, such as an encoder's own, inherit it.
void runBelowAudio();

// What the picture says about the music: the track heard, its cover and,
// for the waveform scene, the levels around the play position.
struct NowPlaying
{
    juce::String title;
    juce::String artist;
    juce::Image artwork;         // cover art; null when the track has none
    std::vector<float> waveform; // levels 0..1, the play position at the middle
};

// The DJ name as the lower third credits it: "DJ " in front, unless the
// name already starts with it.
juce::String djCredit (const juce::String& djName);

// Draws the broadcast's picture on its own thread "Tunelark video", from
// the camera, a snapshot of the decks and the track now playing, in the
// layout of the chosen scene, and publishes a frame 30 times a second for
// the send loop. A frame is drawn only when something it shows has changed;
// otherwise the previous picture is published again, so a still card costs
// next to nothing. Lengths are laid out for 720 lines and scaled by
// height / 720, so every frame size shares one layout.
class OverlayRenderer : public juce::Thread
{
public:
    OverlayRenderer (int frameWidth, int frameHeight);
    ~OverlayRenderer() override;

    void run() override;

    // A new title or artist restarts the lower third's slide-in.
    void setNowPlaying (const NowPlaying& playing);

    // The snapshot of the decks (not cover art).
    void setArtwork (const juce::Image& snapshot);

    void setWaveform (std::vector<float> levels);

    // Draws one frame into a new image that replaces out; any thread.
    void renderFrame (juce::Image& out);

    // The render loop's step: draws a new frame when what the picture shows
    // differs from what the last one drawn here showed, else keeps that one;
    // then publishes it. True when it drew.
    bool renderIfChanged();

    // Publishes a finished frame (ARGB, width x height).
    void publish (const juce::Image& frame);

    // The millisecond clock the picture is timed by; the high-resolution
    // counter unless replaced before the thread starts.
    std::function<double()> clock;

    const int width;
    const int height;
    const int fps = 30;

    std::mutex lock; // guards scene to nowPlayingSince; may be held while the camera's is taken
    int scene = 4;   // 4 "card"
    juce::String djName;
    NowPlaying nowPlaying;
    CameraSource* camera = nullptr; // not owned
    juce::Image deckImage;
    double nowPlayingSince = 0;

    std::mutex frameLock;
    juce::Image latestFrame; // guarded by frameLock; never drawn into once published
    bool hasFrame = false;   // guarded by frameLock; never cleared once set
    std::atomic<int> framesPublished{ 0 };
    std::atomic<int> framesRendered{ 0 }; // frames actually drawn

private:
    // Everything one frame is drawn from, copied out under the locks; images
    // compare by identity, and every source makes a new image for new content.
    struct Inputs
    {
        int scene = 4;
        juce::Image cameraFrame, snapshot;
        juce::String dj;
        NowPlaying playing;
        float slide = 1; // the lower third's slide-in, 0..1

        bool operator== (const Inputs& other) const;
    };

    double now() const;
    Inputs gather();
    void draw (const Inputs& in, juce::Image& out);

    Inputs lastDrawn;      // the render loop's only
    juce::Image lastFrame; // the render loop's only

    JUCE_DECLARE_NON_COPYABLE (OverlayRenderer)
};
} // namespace broadcast
