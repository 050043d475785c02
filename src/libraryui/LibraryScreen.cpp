#include "libraryui/LibraryScreen.h"

LibraryScreen::LibraryScreen (AppState& s) : state (s)
{
    setComponentID ("LibraryScreen");
}

LibraryScreen::~LibraryScreen() = default;
