#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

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

// The live broadcast's controller. For now only the two hooks its holder fills.
class Controller
{
public:
    Controller() = default;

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
