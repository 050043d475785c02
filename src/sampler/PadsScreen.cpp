#include "sampler/PadsScreen.h"

#include "app/AppState.h"

PadsScreen::PadsScreen (AppState& s) : state (s), studio (s.samplerStudio())
{
    setComponentID ("PadsScreen");
}

PadsScreen::~PadsScreen() = default;
