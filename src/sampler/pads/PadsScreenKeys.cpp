#include "sampler/PadsScreen.h"

#include "sampler/pads/PadGrid.h"
#include "sampler/ui/ScreenVisibility.h"

void PadsScreen::visibilityChanged()
{
    samplerui::screenVisibilityChanged (*this, *this);
}

bool PadsScreen::keyPressed (const juce::KeyPress&)
{
    return false;
}

bool PadsScreen::keyStateChanged (bool)
{
    return false;
}

void PadsScreen::releaseHeldKeys() {}

void PadsScreen::timerCallback()
{
    if (padGrid != nullptr)
        padGrid->repaint();
}
