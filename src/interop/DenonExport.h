#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The export of tracks for a Denon player.
namespace DenonExport
{
// Opens the export for these tracks and returns at once. Not built yet: it
// says so in the error box.
void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent);
} // namespace DenonExport
