#include "libraryui/LibrarySidebar.h"

LibrarySidebar::LibrarySidebar (AppState& s) : state (s) { setComponentID ("LibrarySidebar"); }
