/*
 * Binds the groove screen to the application state and its sampler studio.
 */
#include "sampler/GrooveScreen.h"

#include "app/AppState.h"

GrooveScreen::GrooveScreen (AppState& s) : state (s), studio (s.samplerStudio())
{
    setComponentID ("GrooveScreen");
}

GrooveScreen::~GrooveScreen() = default;
