#include "broadcast/Controller.h"

namespace broadcast
{
// Nothing can be broadcast yet, so there is no dialog and no summary to show.
void showDialog (Controller&, juce::Component&) {}

void showSummary (const Summary&, juce::Component*) {}

bool isLive (const BroadcastSession* session)
{
    if (session == nullptr)
        return false;
    const auto state = session->status().state;
    return state >= 1 && state <= 3;
}
} // namespace broadcast
