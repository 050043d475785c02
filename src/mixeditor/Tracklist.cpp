#include "mixeditor/Tracklist.h"

#include "mixeditor/MixEditorController.h"
#include "ui/Theme.h"

Tracklist::Tracklist (MixEditorController& c) : controller (c)
{
    viewport.setViewedComponent (&rows, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
}

Tracklist::~Tracklist()
{
    viewport.setViewedComponent (nullptr, false);
}

void Tracklist::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
    Theme::drawCaption (
        g, "Tracklist",
        { 14.0f, 12.0f, (float) juce::jmax (getWidth() - 28, 0), (float) juce::jmin (juce::jmax (getHeight() - 24, 0), 16) },
        juce::Justification::centredLeft, Theme::text, 11.0f);
}

void Tracklist::resized()
{
    viewport.setBounds (10, 36, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 48, 0));
    const auto* mix = controller.currentMix();
    const auto n = mix != nullptr ? (int) mix->entries.size() : 0;
    rows.setBounds (rows.getX(), rows.getY(), viewport.getMaximumVisibleWidth(), n > 0 ? 72 * n - 12 : 0);
}
