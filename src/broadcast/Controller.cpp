#include "broadcast/Controller.h"

namespace broadcast
{
// Nothing can be broadcast yet, so there is no dialog and no summary to show.
void showDialog (Controller&, juce::Component&) {}

void showSummary (const Summary&, juce::Component*) {}
} // namespace broadcast
