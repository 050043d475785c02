#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tunelark
{
// Ease-in-ease-out over [0, 1]: the share of a glide covered at progress m.
float smoothstep (float m);

// Brings the system pointer to a point of the target (its own coordinates),
// at once or over TUNELARK_DEMO_UI_GLIDE ms, then calls done on the message
// thread. done is never called once the target has gone.
void glideTo (juce::Component::SafePointer<juce::Component> target, juce::Point<float> point, std::function<void()> done);

// Moves the system pointer to a screen position in logical pixels.
void placePointer (juce::Point<float> screenPosition);

// Sends synthetic mouse events to whichever window of the process lies under
// a point of the top-level component, as a real pointer would.
class MouseInjector
{
public:
    explicit MouseInjector (juce::Component& top);

    // point: top-level coordinates; flags: juce::ModifierKeys flags. A change
    // of the button flags between two sends makes a press or a release.
    void send (juce::Point<float> point, int flags);

    // The peer that would receive an event at this screen point: the topmost
    // other window under it that takes clicks, else the main window's.
    juce::ComponentPeer* peerAt (juce::Point<float> screenPoint) const;

private:
    juce::ComponentPeer* mainPeer = nullptr;
    juce::Component::SafePointer<juce::Component> root;
};

// Makes the framework's real-time modifier queries report the scripted state
// (juce::ModifierKeys::currentModifiers) instead of the physical mouse.
struct RealtimeHook
{
    // The X11 peers put their pointer query back each time one is created (a
    // menu, a dialog, a tooltip), so the injector installs this again before
    // every event it sends.
    static void install();
};
} // namespace tunelark
