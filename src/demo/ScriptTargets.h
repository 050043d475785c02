#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tunelark
{
// A readable run-time class name ("juce::TextButton").
juce::String runtimeClassName (const juce::Component& c);

// When args[0] is "@name" or "@#n", replaces the start of args with the
// centre of the control it names, in top's coordinates (plus the offsets in
// args[1] and args[2]); prints "[ui] not found" when nothing matches.
void resolveTarget (juce::StringArray& args, juce::Component& top);

// False while args[0] names a control ("@name", "@#n") that doesn't show yet.
bool targetShows (const juce::StringArray& args, juce::Component& top);

// The first showing component below container whose title, tooltip, button
// text or accessibility title begins with name (case ignored), depth first.
juce::Component* findByLabel (juce::Component& container, const juce::String& name);

// The framework's popup-menu windows shown inside c.
void collectMenuWindows (juce::Component& c, juce::Array<juce::Component*>& found);

// A container's visible rows of at least 41 x 14 px, top edge first: the
// items a "@#n" target counts.
juce::Array<juce::Component*> menuItemsOf (juce::Component& container);

// One "[dump]" line per showing component below c of at least 4 x 4 px.
void dumpComponents (juce::Component& c, int depth);
} // namespace tunelark
