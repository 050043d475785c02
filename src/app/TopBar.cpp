#include "app/TopBar.h"

#include "app/AppState.h"
#include "ui/Theme.h"

TopBar::TopBar (AppState& s) : state (s)
{
    const struct
    {
        const char* caption;
        int icon;
        juce::Colour accent;
    } tabInfo[]{ { "Library", 12, Theme::deckA },
                 { "Mix Editor", 27, Theme::deckA },
                 { "Live Decks", 29, Theme::deckB },
                 { "Pads", 33, Theme::deckA },
                 { "Groove", 3, Theme::deckB } };
    for (int i = 0; i < 5; ++i)
    {
        tabs[(size_t) i] = std::make_unique<ScreenTab> (tabInfo[i].caption, tabInfo[i].icon, tabInfo[i].accent);
        tabs[(size_t) i]->onClick = [this, i] { state.setScreen (i); };
        addAndMakeVisible (*tabs[(size_t) i]);
    }
    collapseButton.collapsed = state.settings().getBoolValue ("ui.topBarCollapsed", false);
    Theme::setPanelRadius (*this, collapseButton.collapsed ? 12.0f : 16.0f);
    updateHelpTarget();
}

TopBar::~TopBar() = default;

void TopBar::updateHelpTarget()
{
    for (int i = 0; i < 5; ++i)
    {
        tabs[(size_t) i]->selected = state.screen == i;
        tabs[(size_t) i]->repaint();
    }
    static const char* const pages[]{ "library", "mix-editor", "live-decks", "pads", "groove" };
    if (state.screen == 0 && state.findMusicSelected)
        help = "find-music";
    else if (state.screen >= 0 && state.screen < 5)
        help = pages[state.screen];
    else
        help = "getting-started";
}

void TopBar::paint (juce::Graphics& g)
{
    Theme::drawPanel (g, getLocalBounds().toFloat(), collapseButton.collapsed ? 12.0f : 16.0f);
}

void TopBar::resized()
{
    const bool compact = collapseButton.collapsed;
    const int tabWidth = compact ? 52 : 120;
    auto area = getLocalBounds().reduced (8, compact ? 4 : 10);
    area = area.withSizeKeepingCentre (juce::jmin (area.getWidth(), tabWidth * 5), area.getHeight());
    for (auto& tab : tabs)
    {
        tab->compact = compact;
        tab->setBounds (area.removeFromLeft (tabWidth));
    }
}
