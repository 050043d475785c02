#pragma once

#include <functional>

namespace tunelark
{
// Makes SIGTERM (a shutdown), SIGHUP (a logout, a closed terminal) and SIGINT
// (Ctrl+C) end the program as its own quit does: the handler only writes a
// byte to a pipe, and onQuit runs on the message thread when the message loop
// reads it. A second signal while
// that quit is under way ends the program at once, as the signal would have.
// Call on the message thread once the message manager exists.
void installQuitSignals (std::function<void()> onQuit);

// Puts the signals' default handling back and stops listening to the pipe.
void removeQuitSignals();
} // namespace tunelark
