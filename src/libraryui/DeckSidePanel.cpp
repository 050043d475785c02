#include "libraryui/DeckSidePanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "ui/Theme.h"

DeckSidePanel::DeckSidePanel (LiveDecks& d) : decks (d)
{
    setComponentID ("DeckSidePanel");
}

DeckSidePanel::~DeckSidePanel() = default;

int DeckSidePanel::readPlacement (AppState& state)
{
    const auto place = state.settings().getValue ("decks.panelPlace", "bottom");
    if (place == "left")
        return 0;
    if (place == "right")
        return 1;
    return 2;
}

void DeckSidePanel::setPlacement (int place)
{
    decks.appState.settings().setValue ("decks.panelPlace", place == 0 ? "left" : place == 1 ? "right" : "bottom");
    if (onPlacementChanged)
        onPlacementChanged();
}

void DeckSidePanel::followAutoMix() {}

void DeckSidePanel::slowRefresh() {}

void DeckSidePanel::paint (juce::Graphics& g)
{
    Theme::drawPanel (g, getLocalBounds().toFloat(), 14.0f);
    Theme::drawCaption (g, "Library", { 14.0f, 10.0f, juce::jmax (0.0f, (float) getWidth() - 28.0f), 16.0f },
                        juce::Justification::centredLeft, Theme::textSoft, 10.0f);
}
