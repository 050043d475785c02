#include "libraryui/EmptyLibrary.h"

#include "app/AppState.h"
#include "ui/Theme.h"

EmptyLibrary::EmptyLibrary (AppState& s) : state (s)
{
    setComponentID ("EmptyLibrary");
    importButton.setTooltip ("Add music files or folders to the library");
    importButton.onClick = [this] { state.chooseImport(); };
    addAndMakeVisible (importButton);
}

void EmptyLibrary::resized()
{
    const int w = importButton.getIdealWidth();
    importButton.setBounds (getWidth() / 2 - w / 2, getHeight() / 2 + 64, w, 32);
}

void EmptyLibrary::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float cx = (float) W / 2.0f, cy = (float) H / 2.0f;
    const juce::Colour orange (0xffff713b);

    g.setColour (orange);
    g.drawRoundedRectangle ({ cx - 19.0f, cy - 75.0f, 38.0f, 24.0f }, 6.0f, 2.6f);
    Theme::drawIcon (g, Theme::Icon::arrowDown, { cx - 15.0f, cy - 91.0f, 30.0f, 30.0f }, orange, 1.7f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, 4));
    g.drawText ("Add your music", juce::Rectangle<float> (0.0f, cy - 32.0f, (float) W, 30.0f), juce::Justification::centred, true);

    g.setColour (juce::Colour (0xffc4c7cd));
    g.setFont (Theme::font (14.0f));
    g.drawFittedText (juce::String ("Drop audio files or folders here, or press ") + "Ctrl+O" +
                          ". BPM, key and beat grid are detected automatically.",
                      juce::Rectangle<int> ((int) cx - 180, (int) cy + 4, 360, 44), juce::Justification::centredTop, 3, 1.0f);
}
