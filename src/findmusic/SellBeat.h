#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// Putting the current bank's pattern on the store as a beat.
namespace SellBeat
{
// Opens the dialog (modal, returns at once); parent centres the later progress window.
void show (AppState& app, juce::Component* parent);
} // namespace SellBeat
