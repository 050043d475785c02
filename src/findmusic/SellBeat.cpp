#include "findmusic/SellBeat.h"

namespace SellBeat
{
void show (AppState&, juce::Component*) {}
} // namespace SellBeat
