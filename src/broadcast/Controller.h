#pragma once

#include "broadcast/BroadcastSession.h"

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

// The live broadcast's controller. For now the two hooks its holder fills,
// the session it runs, and the process-wide pointer the top bar's pill reads.
class Controller
{
public:
    Controller();
    ~Controller();

    // The one controller while it exists; message thread only.
    static Controller* instance;

    // The current broadcast, kept after it ends until the next one; none yet.
    std::unique_ptr<BroadcastSession> session;

    // Asked on the message thread to open the setup panel.
    std::function<void()> onOpenPanel;

    // Called on the message thread once a broadcast has ended.
    std::function<void (const Summary&)> onSummary;

private:
    JUCE_DECLARE_NON_COPYABLE (Controller)
};

// Whole seconds as "m:ss" below an hour and "h:mm:ss" from then on; negative is 0:00.
juce::String formatClock (double seconds);

// Opens the broadcast setup dialog over the top-level component; returns at once.
void showDialog (Controller& controller, juce::Component& topLevel);

// Shows the end-of-broadcast box over the parent; returns at once.
void showSummary (const Summary& summary, juce::Component* parent);
} // namespace broadcast
