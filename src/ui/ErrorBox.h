#pragma once

#include <juce_core/juce_core.h>

// Tells the user that something failed when the failure has no place of its own
// on screen: a warning box titled "Something went wrong" with the message. It
// returns at once; the box stays until the user closes it. Message thread only.
void showError (const juce::String& message);
