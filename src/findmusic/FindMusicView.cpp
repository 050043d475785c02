#include "findmusic/FindMusicView.h"

FindMusicView::FindMusicView (AppState& s) : state (s) { setComponentID ("FindMusicView"); }
