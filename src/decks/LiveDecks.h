#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class AppState;

namespace broadcast
{
class Controller;
}

// The controller of both live decks. For now it only publishes itself and
// owns the broadcast controller.
class LiveDecks
{
public:
    explicit LiveDecks (AppState& state);
    ~LiveDecks();

    // The one live decks controller while it exists; message thread only.
    static LiveDecks* instance;

    // Made on first use; the same controller until this one ends.
    broadcast::Controller& broadcastController();

    // The track at the browse position; empty when nothing is picked.
    juce::String browsedTrackId;

    AppState& state;

private:
    std::unique_ptr<broadcast::Controller> broadcaster;

    JUCE_DECLARE_NON_COPYABLE (LiveDecks)
};
