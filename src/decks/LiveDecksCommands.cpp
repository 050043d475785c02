// Controller commands.

#include "decks/LiveDecks.h"

void LiveDecks::handleCommand (const tunelark::midi::Command& command)
{
    // Only the four phases exist; anything else never acts.
    if ((int) command.type < tunelark::midi::Command::press || (int) command.type > tunelark::midi::Command::relative)
        return;
}
