// Stand-in: the lanes' gestures and drawing are still to come.
#include "sampler/groove/GrooveLanes.h"

GrooveScreen::Lanes::Lanes (SamplerStudio& s, GrooveScreen& g) : studio (s), screen (g) {}
