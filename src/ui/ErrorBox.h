#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Tells the user that something failed when the failure has no place of its own
// on screen: a warning box titled "Something went wrong" with the message. It
// returns at once; the box stays until the user closes it. Message thread only.
void showError (const juce::String& message);

namespace tunelark
{
// The component boxes come up over: the main window's content, set while it
// lives. While the program is starting and it isn't showing yet, a box asked
// for waits for it, so no box stacks beneath the window and holds it unseen.
void setBoxHost (juce::Component* host);

// That component, for dialogs of their own that come up over it (null when
// there is no main window).
juce::Component* boxHost();

// A box over the main window, modal as JUCE's boxes are. The answer gets
// JUCE's number of the button pressed: 1, 2, ... for the first ones and 0
// for the last. Message thread only.
void showBox (juce::MessageBoxOptions options, std::function<void (int)> answer = {});

// The keys a box answers to. JUCE's boxes also give buttons their first
// letters, so a stray key can press one that loses the user's work; a box
// shown with keys answers only Return and Escape, each pressing the button of
// that text (none when empty).
struct BoxKeys
{
    juce::String onReturn, onEscape;
};
void showBox (juce::MessageBoxOptions options, std::function<void (int)> answer, BoxKeys keys);

// A box that only informs: the window behind keeps working (Stop still stops
// the music), and a button closes it and answers as showBox's do.
void showNoticeBox (juce::MessageBoxOptions options, std::function<void (int)> answer = {});
} // namespace tunelark
