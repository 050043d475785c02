#pragma once

#include "broadcast/BroadcastSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace broadcast
{
// The top bar's badge of a running broadcast: state, health dot and clock. It
// shows itself while a broadcast is connecting, live or reconnecting, hides
// itself afterwards, and asks its parent to lay out again at each change. A
// click opens the broadcast dialog.
class LivePill : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    LivePill();
    ~LivePill() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    // The snapshot the last tick took.
    BroadcastSession::Status status;

    // One look at the controller's session, as the 250 ms timer takes it.
    void refresh() { timerCallback(); }

    // The text the pill shows for a status.
    static juce::String textFor (const BroadcastSession::Status& status);

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivePill)
};
} // namespace broadcast
