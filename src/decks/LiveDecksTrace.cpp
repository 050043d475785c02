// The per-deck text of the scripted runs' trace line.

#include "decks/LiveDecks.h"

juce::String LiveDecks::traceDecks (int)
{
    return {};
}
