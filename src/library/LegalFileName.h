#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// A file name made from outside text (a catalogue's title, a tag, a device's
// name, a phrase's name): control characters removed (a newline would split
// a line of any list that names the file), then JUCE's legal file name, with
// no leading "~" (JUCE would read it as the home folder).
juce::String legalFileName (const juce::String& text);
} // namespace tunelark
