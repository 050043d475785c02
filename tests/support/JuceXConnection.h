#pragma once

#include <juce_core/juce_core.h>

// JUCE's one X connection, which it opens the first time anything needs the
// window system and keeps until the process ends. Only TestSupport uses these.
namespace testsupport::xconnection
{
// The display JUCE is connected to, or empty when it has not tried yet or
// found none.
juce::String connectedDisplay();

// Forgets the window system JUCE set up while no display answered and
// connects again, to the display DISPLAY names now. True when there was one
// to forget.
bool forgetWindowSystemWithoutDisplay();

// True when an X server answers at this display name.
bool answers (const juce::String& displayName);
} // namespace testsupport::xconnection
