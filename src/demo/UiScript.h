#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tunelark
{
// Plays a script of steps such as "click:640,360", "key:return" or "wait:1.5"
// on the program's own interface, one step after the other on the message
// thread, printing a "[ui]" trace line per step. Performs step index now; the
// rest follows from timer callbacks.
void runUiScript (juce::Component::SafePointer<juce::Component> target, juce::StringArray steps, int index);

// One step cut into its parts: "verb:argument", the argument cut at commas.
struct ParsedStep
{
    juce::String verb, argument;
    juce::StringArray args;
};
ParsedStep parseStep (const juce::String& step);

// The key code a "key" step sends for its argument.
int keyCodeFor (const juce::String& argument);

// The pause (ms) after a step of this verb; "wait" and unknown verbs aside.
int pauseAfter (const juce::String& verb, bool gliding);

// The continuation every step carries until it schedules the next one.
struct ScriptCursor
{
    juce::Component::SafePointer<juce::Component> target;
    juce::StringArray steps;
    int index = 0;

    // Prints the step line and runs the next step after the delay.
    void advance (int delayMs) const;
};
} // namespace tunelark
