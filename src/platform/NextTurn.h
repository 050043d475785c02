#pragma once

#include <functional>

namespace tunelark
{
// Runs fn on the message thread in a later turn of its loop, once the window
// system's events waiting by then (input, exposure, a drop) have been
// handled. juce::MessageManager::callAsync can't promise that here: the
// framework empties its message queue in one go, messages posted meanwhile
// included, so work cut into slices that each post the next through it
// holds the window as long as all of them together. Calls posted this way
// each get a turn of their own, one after another.
//
// Any thread. Calls run in the order posted; those still waiting when the
// framework shuts down are dropped (freed, never run), as are those posted
// without a message manager to run them: then this gives false. A call that
// captures an object checks an alive flag of its own first, as any delayed
// call does.
bool callNextTurn (std::function<void()> fn);
} // namespace tunelark
