#include "sampler/pads/PatternViews.h"

PadsScreen::StepRow::StepRow (SamplerStudio& s) : studio (s) {}
PadsScreen::NotesGrid::NotesGrid (SamplerStudio& s) : studio (s) {}
PadsScreen::WaveStrip::WaveStrip (SamplerStudio& s, AppState& a) : studio (s), state (a) {}
