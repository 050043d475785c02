#include "sampler/pads/PadGrid.h"

#include "sampler/SamplerStudio.h"

PadsScreen::PadGrid::PadGrid (SamplerStudio& s, PadsScreen& p) : studio (s), screen (p) {}

bool PadsScreen::PadGrid::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;
}

void PadsScreen::PadGrid::filesDropped (const juce::StringArray&, int, int) {}

bool PadsScreen::PadGrid::isInterestedInDragSource (const SourceDetails&)
{
    return false;
}

void PadsScreen::PadGrid::itemDropped (const SourceDetails&) {}

void PadsScreen::showPadMenu (int) {}

void PadsScreen::loadTrackOnPad (int, const juce::String&, std::optional<tunelark::StemKind>) {}
