#pragma once

#include <functional>

namespace tunelark
{
class Library;

// The library's last chance before the program goes: records that haven't
// reached library.json (a save failed and none has worked since, or some
// still wait for the saving thread) are written once more. When that works,
// `quit` runs at once. When it fails and the user can be asked, a box says so
// and offers to try again (Return), to quit without the changes (only by
// its button), or not to quit (Escape); with nobody to ask (a signal) the
// sentence goes to standard output and `quit` runs. A second call while the
// box is up does nothing. Message thread only.
void quitOnceSaved (Library& library, bool canAsk, std::function<void()> quit);
} // namespace tunelark
