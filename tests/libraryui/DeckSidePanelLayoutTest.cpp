// The deck-side panel's two forms: what shows at 599 and 600 px, the source
// column's width, when the tab bar turns to icons and which chips drop, the
// grid without a header, the empty-list texts and the cached background.

#include "libraryui/SidePanelHarness.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "ui/Theme.h"

using namespace sidepanel;

class SidePanelLayout : public SidePanelTest
{
protected:
    juce::String shown() const
    {
        auto& p = *panel;
        juce::StringArray out;
        const std::pair<const juce::Component*, const char*> children[]{
            { &p.compactTabs, "switch" },
            { p.tabBar.get(), "tabs" },
            { &p.sourceViewport, "sources" },
            { &p.filterChips[0], "bpm" },
            { &p.filterChips[3], "length" },
            { &p.listViewButton, "view" },
            { &p.search, "search" },
            { &p.mixChooser, "chooser" },
            { &p.playMixButton, "play" },
            { &p.vocalsChoice, "vocals" },
            { &p.mixViewport, "mixlist" },
            { &p.libraryViewport, "list" },
            { p.libraryHeader.get(), "header" },
            { &p.placeButton, "place" },
        };
        for (const auto& [c, name] : children)
            if (c->isVisible())
                out.add (name);
        return out.joinIntoString (" ");
    }

    // Chip labels visible at this width, right to left.
    juce::String chipsAt (int width)
    {
        panel->setSize (width, 420);
        juce::StringArray out;
        for (int k = 3; k >= 0; --k)
            if (panel->filterChips[(size_t) k].isVisible())
                out.add (panel->filterChips[(size_t) k].label);
        return out.joinIntoString (",");
    }
};

TEST_F (SidePanelLayout, WhatShowsInEachFormAndTab)
{
    records ({ { "a", "A" } });
    addMix ("m", "Mix", { "a" });
    auto& p = build (599);
    const std::tuple<int, int, const char*> cases[]{
        { 599, 0, "switch search list place" },
        { 599, 1, "switch chooser play mixlist place" },
        { 599, 5, "switch vocals list place" },
        { 1400, 0, "tabs sources bpm length view search list header place" },
        { 600, 0, "tabs sources view search list header place" },
        { 1400, 1, "tabs sources play mixlist place" },
        { 1400, 5, "tabs sources view list header place" },
    };
    for (const auto& [width, tab, wanted] : cases)
    {
        p.setSize (width, 420);
        p.setTab (tab);
        EXPECT_EQ (shown(), wanted) << width << " px, tab " << tab;
    }

    // Grid: no header, and the list starts right below the top bar's gap.
    p.setTab (0);
    p.gridViewButton.onClick();
    EXPECT_FALSE (p.libraryHeader->isVisible());
    EXPECT_EQ (p.libraryViewport.getY(), 38 + 12 + 12);
    p.listViewButton.onClick();
    EXPECT_EQ (p.libraryHeader->getBounds().getY(), 62);
    EXPECT_EQ (p.libraryViewport.getY(), 92);
}

TEST_F (SidePanelLayout, SourceColumnWidth)
{
    auto& p = build();
    for (const auto& [width, column] : { std::pair{ 600, 180 }, { 1079, 180 }, { 1080, 180 }, { 1200, 200 }, { 1800, 250 } })
    {
        p.setSize (width, 420);
        EXPECT_EQ (p.sourceViewport.getWidth(), column) << width;
        EXPECT_EQ (p.sourceList->getWidth(), column - 8);
    }
}

// The tab bar keeps its labels while they fit the room it has: all of the bar
// on the mix tab, what the search field and chips leave on the list tabs.
TEST_F (SidePanelLayout, TabBarTurnsToIconsFromMeasuredWidths)
{
    auto& p = build (900);
    const int natural = p.tabBar->naturalWidth();
    // At 900 px: 872 inside, less the 28 px placement button and 8 px gap.
    for (const auto& [tab, room] : { std::pair{ 1, 836 }, { 5, 746 }, { 0, 746 - 580 } })
    {
        p.setTab (tab);
        EXPECT_EQ (p.tabBar->compact, room < natural) << "tab " << tab << ", natural " << natural;
        EXPECT_EQ (p.tabBar->getWidth(), p.tabBar->compact ? 44 * 6 + 8 : natural);
    }

    // A panel wide enough for labels beside the search field and chips.
    p.setTab (0);
    p.setSize (natural + 580 + 154, 420);
    EXPECT_FALSE (p.tabBar->compact);
    p.setSize (natural + 580 + 153, 420);
    EXPECT_TRUE (p.tabBar->compact);
}

// Chips are laid right to left, each only while it and 150 px more fit, so
// narrowing the panel drops the leftmost, "BPM", first; what is left then
// depends on the measured widths of the labels.
TEST_F (SidePanelLayout, ChipsDropFromTheLeftAsThePanelNarrows)
{
    settings().setValue ("decks.panelTab", "library");
    build (1300);
    EXPECT_EQ (chipsAt (1300), "Duration,Genre,Key,BPM");
    juce::StringArray seen;
    for (int width = 1300; width >= 600; --width)
        seen.addIfNotAlreadyThere (chipsAt (width));
    ASSERT_GE (seen.size(), 3);
    EXPECT_EQ (seen[1], "Duration,Genre,Key");
    EXPECT_EQ (seen[2], "Duration,Genre");
    EXPECT_EQ (seen[seen.size() - 1], "") << "no chips at 600 px";

    // Each visible chip keeps 16 px to the search field and 8 px between chips.
    chipsAt (1300);
    const auto& p = *panel;
    EXPECT_EQ (p.filterChips[0].getX() - p.search.getRight(), 16);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (p.filterChips[(size_t) k + 1].getX() - p.filterChips[(size_t) k].getRight(), 8);
    EXPECT_EQ (p.filterChips[3].getRight(), p.listViewButton.getX() - 12);

    // A wider label on the right can go while a narrower one to its left stays.
    panel->keyFilter = "fit";
    panel->updateFilterChips();
    bool keyGoneBpmStays = false;
    for (int width = 1300; width >= 600 && !keyGoneBpmStays; --width)
        keyGoneBpmStays = chipsAt (width) == "Duration,Genre,BPM";
    EXPECT_TRUE (keyGoneBpmStays);
}

// The empty texts show only while the list has no rows; suggestions turn the
// next tab's message into a caption.
TEST_F (SidePanelLayout, EmptyTextsAndCaptions)
{
    settings().setValue ("decks.panelTab", "library");
    auto& p = build (900);
    const auto inkIn = [&] (juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        {
            juce::Graphics g (image);
            p.paint (g); // the panel alone, without its children
        }
        int bright = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                bright += image.getPixelAt (x, y).getBrightness() > 0.35f;
        return bright;
    };
    const auto listArea = [&] { return p.libraryViewport.getBounds(); };

    EXPECT_GT (inkIn (listArea()), 50) << "an empty library says how to find tracks";
    record ({ "a", "A", "", "", 124.0, "8A" });
    p.refreshList();
    EXPECT_EQ (inkIn (listArea()), 0);
    p.setTab (4);
    EXPECT_GT (inkIn (listArea()), 50) << "no favorites yet";

    p.setTab (5);
    EXPECT_EQ (p.nextMessage, "Load a track on a deck to see what fits next");
    EXPECT_GT (inkIn (listArea()), 50);
    record ({ "b", "B", "", "", 124.0, "8A" });
    decks->decks[0].trackId = "a";
    p.refreshList();
    ASSERT_EQ (listed(), "b");
    EXPECT_EQ (inkIn (listArea()), 0);
    EXPECT_GT (inkIn (p.captionArea), 20);

    p.setTab (1);
    EXPECT_GT (inkIn (p.mixViewport.getBounds()), 50) << "no mixes: how to make one";
}

TEST_F (SidePanelLayout, BackgroundIsCachedPerSizeAndScale)
{
    auto& p = build (900, 300);
    const auto paintAt = [&] (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (900 * scale), juce::roundToInt (300 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        p.paint (g);
    };
    paintAt (1.0f);
    const int first = p.backgroundDraws;
    EXPECT_GE (first, 1);
    paintAt (1.0f);
    paintAt (1.005f);
    EXPECT_EQ (p.backgroundDraws, first);
    paintAt (1.25f);
    EXPECT_EQ (p.backgroundDraws, first + 1);
    EXPECT_EQ (p.backgroundCache.image.getWidth(), juce::roundToInt (900 * 1.25f));
    p.setSize (901, 300);
    paintAt (1.25f);
    EXPECT_EQ (p.backgroundDraws, first + 2);
}
