#include "sampler/pads/PatternViews.h"

#include "ui/Theme.h"

namespace
{
// The empty well the views draw into.
void paintWell (juce::Graphics& g, juce::Component& c)
{
    g.setColour (Theme::control.withAlpha (0.5f));
    g.fillRoundedRectangle (c.getLocalBounds().toFloat(), 6.0f);
}
} // namespace

PadsScreen::StepRow::StepRow (SamplerStudio& s) : studio (s) {}

void PadsScreen::StepRow::paint (juce::Graphics& g)
{
    paintWell (g, *this);
}

PadsScreen::NotesGrid::NotesGrid (SamplerStudio& s) : studio (s) {}

void PadsScreen::NotesGrid::paint (juce::Graphics& g)
{
    paintWell (g, *this);
}

PadsScreen::WaveStrip::WaveStrip (SamplerStudio& s, AppState& a) : studio (s), state (a) {}

void PadsScreen::WaveStrip::paint (juce::Graphics& g)
{
    paintWell (g, *this);
}
