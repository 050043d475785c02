#pragma once

#include "decks/LiveDecks.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The performance screen. Building it builds the live decks controller; for
// now the page itself is empty.
class LiveDecksScreen : public juce::Component
{
public:
    explicit LiveDecksScreen (AppState& state);
    ~LiveDecksScreen() override;

    LiveDecks decks;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveDecksScreen)
};
