// Stand-in: the XY pad's gestures and drawing are still to come.
#include "sampler/groove/GrooveXYPad.h"

GrooveScreen::XYPad::XYPad (SamplerStudio& s) : studio (s) {}
