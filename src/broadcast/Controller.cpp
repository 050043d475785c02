#include "broadcast/Controller.h"

#include <cmath>

namespace broadcast
{
Controller* Controller::instance = nullptr;

const std::array<const char*, 6>& destinationKeywords()
{
    static const std::array<const char*, 6> words{ "twitch", "youtube", "kick", "mixcloud", "custom", "icecast" };
    return words;
}

Controller::Controller (LiveDecks* ownerToUse) : owner (ownerToUse)
{
    instance = this;
}

Controller::~Controller()
{
    stopTimer();
    session.reset();
    if (camera != nullptr)
        camera->stopThread (2000);
    if (instance == this)
        instance = nullptr;
}

void Controller::toggle()
{
    if (!isLive (session.get()) && onOpenPanel)
        onOpenPanel();
}

juce::String formatClock (double seconds)
{
    const auto s = seconds > 0 && seconds < 1.0e12 ? (juce::int64) std::floor (seconds) : (juce::int64) 0;
    const auto two = [] (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); };
    if (s < 3600)
        return juce::String (s / 60) + ":" + two (s % 60);
    return juce::String (s / 3600) + ":" + two (s / 60 % 60) + ":" + two (s % 60);
}

// Nothing can be broadcast yet, so there is no dialog and no summary to show.
void showDialog (Controller&, juce::Component&) {}

void showSummary (const Summary&, juce::Component*) {}
} // namespace broadcast
