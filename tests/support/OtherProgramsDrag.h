#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace testsupport
{
// Another program's drag over a window of a display, through the window
// system's drag-and-drop protocol (XDND), on a connection of its own: it
// drops files on the window as a file manager would, and it pings the
// window with a drag the window won't take, hovering over it, whose every
// move the window's program answers once its message loop gets to it.
class OtherProgramsDrag
{
public:
    explicit OtherProgramsDrag (const juce::String& displayName);
    ~OtherProgramsDrag();

    bool isConnected() const;

    // Whether the window (a window id as xdotool gives it) is there to be
    // dragged over: one just found may already be gone again.
    bool reaches (const juce::String& window);

    // Drops the files at (x, y) of the window (a window id as xdotool gives
    // it). True once the window has said it took them.
    bool drop (const juce::String& window, const juce::StringArray& paths, int x, int y, int timeoutMs);

    // Starts hovering over (x, y) of the window with something it won't
    // take; true once the window has answered.
    bool startPinging (const juce::String& window, int x, int y, int timeoutMs);
    // Moves the hovering drag by a pixel and waits for the window to answer;
    // false when it didn't within the time.
    bool ping (int timeoutMs);
    // Leaves the window.
    void stopPinging();

private:
    struct Connection;
    std::unique_ptr<Connection> x;

    JUCE_DECLARE_NON_COPYABLE (OtherProgramsDrag)
};
} // namespace testsupport
