#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace broadcast
{
class CameraSource;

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

// Draws the broadcast's picture 30 times a second on its own thread
// "Tunelark video", from the camera, a snapshot of the decks and
// the track now playing, in the layout of the chosen scene, and publishes
// each finished frame for the send loop. Lengths are laid out for 720 lines
// and scaled by height / 720, so every frame size shares one layout.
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

private:
    double now() const;

    JUCE_DECLARE_NON_COPYABLE (OverlayRenderer)
};
} // namespace broadcast
