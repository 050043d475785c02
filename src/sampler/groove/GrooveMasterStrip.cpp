// Stand-in: the master strip's volume bar and meter are still to come.
#include "sampler/groove/GrooveMasterStrip.h"

#include "ui/Theme.h"

GrooveScreen::MasterStrip::MasterStrip (SamplerStudio& s) : studio (s), limit ("LIMIT", Theme::deckB)
{
    addAndMakeVisible (limit);
}

void GrooveScreen::MasterStrip::resized()
{
    limit.setBounds (getLocalBounds().removeFromRight (60).reduced (0, 14));
}
