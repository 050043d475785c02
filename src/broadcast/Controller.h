#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace broadcast
{
// What a finished broadcast leaves behind.
struct Summary
{
    double liveSeconds = 0;
    int reconnects = 0;
    int endReason = 0; // 3: ended with a message
    juce::String message;
    juce::String tracklist; // one line per played track
    juce::File tracklistFile;
    juce::File recordingFile;
};

// One broadcast from going live to its end. For now only its state, which
// nothing yet moves out of "not started".
class BroadcastSession
{
public:
    struct Status
    {
        int state = 0; // 0 not started, 1 connecting, 2 live, 3 reconnecting, 4 ended, 5 failed
    };

    Status status() const { return { state.load() }; }

    std::atomic<int> state{ 0 };
};

// True while a session is connecting, live or reconnecting; false without one.
bool isLive (const BroadcastSession* session);

// The live broadcast's controller. For now only the two hooks its holder fills
// and the session, which nothing starts yet.
class Controller
{
public:
    Controller() = default;

    // The current broadcast, kept after it ends until the next one; none yet.
    std::unique_ptr<BroadcastSession> session;

    // Asked on the message thread to open the setup panel.
    std::function<void()> onOpenPanel;

    // Called on the message thread once a broadcast has ended.
    std::function<void (const Summary&)> onSummary;

private:
    JUCE_DECLARE_NON_COPYABLE (Controller)
};

// Opens the broadcast setup dialog over the top-level component; returns at once.
void showDialog (Controller& controller, juce::Component& topLevel);

// Shows the end-of-broadcast box over the parent; returns at once.
void showSummary (const Summary& summary, juce::Component* parent);
} // namespace broadcast
