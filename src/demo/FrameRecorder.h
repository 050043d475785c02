#pragma once

#include "engine/NamedThreadPool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace tunelark
{
// Films the main window, with every menu, dialog and tooltip over it, the
// overlay and a drawn pointer, as numbered 1920-px JPEGs at 30 fps plus
// frames.txt, which ties the film to the audio clock.
class FrameRecorder : private juce::Timer
{
public:
    ~FrameRecorder() override;

    // Starts recording root into folder and makes it the current recorder.
    static void start (juce::Component& root, const juce::File& folder);
    static FrameRecorder* current();

    void capture();
    // One frame as capture draws it: the window, the other windows over it,
    // the overlay and the pointer, 1920 px wide.
    juce::Image paintFrame();
    // Waits for every frame still being written (at most 120 s), then
    // completes frames.txt once. Safe to call again.
    void stop();

    float getScale() const { return scale; }
    bool isRecording() const { return !stopped; }
    int framesHandedOut() const { return nextFrame; }
    // Frame numbers filled by copies because a capture came late.
    int framesCopied() const { return copied; }

    // The names the recorder writes: six or more digits and ".jpg".
    static bool isFrameFileName (const juce::String& name);

    // Writes one picture as the frames first to last (a late capture fills
    // several); returns how many of those files could not be written.
    static int writeFrames (const juce::Image& image, int first, int last, const juce::File& folder);

private:
    FrameRecorder (juce::Component& root, const juce::File& folder);
    void timerCallback() override;
    int dueFrame() const;

    juce::Component::SafePointer<juce::Component> root;
    juce::File folder;
    float scale = 1.0f;
    juce::int64 startTime = 0;
    double startCounter = 0;
    int nextFrame = 0;
    int copied = 0;
    bool stopped = false;
    std::shared_ptr<std::atomic<int>> failed = std::make_shared<std::atomic<int>> (0);
    NamedThreadPool pool{ "Tunelark Frames", 4 };
};
} // namespace tunelark
