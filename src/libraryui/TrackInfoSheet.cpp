#include "libraryui/TrackInfoSheet.h"

TrackInfoSheet::TrackInfoSheet (AppState& s, const juce::String& id) : state (s), trackId (id) { setSize (720, 780); }

void TrackInfoSheet::commitEdits() {}
