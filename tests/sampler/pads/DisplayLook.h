#pragma once

// A connection of the test's own to a private display, to read what it shows
// at once: a program started for each picture (import, xwd) takes a good part
// of a second on a busy machine, longer than a step of a running pattern.

#include <juce_graphics/juce_graphics.h>

namespace padstest
{
class DisplayLook
{
public:
    explicit DisplayLook (const juce::String& displayName);
    ~DisplayLook();
    bool isOpen() const { return connection != nullptr; }

    // The pixels of an area of the screen; an invalid image when it can't
    // be read (no connection, an area off the screen).
    juce::Image grab (juce::Rectangle<int> area);

private:
    void* x11 = nullptr;
    void* connection = nullptr;
    JUCE_DECLARE_NON_COPYABLE (DisplayLook)
};
} // namespace padstest
