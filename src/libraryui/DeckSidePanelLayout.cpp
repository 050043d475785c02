// The side panel's two forms: which children show and where (resized), and
// its background, captions and empty-list texts (paint).

#include "libraryui/DeckSidePanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "library/Library.h"
#include "ui/Theme.h"

// Sets which children show, then hands their placement to layoutWide or layoutCompact; 600 px of
// width separates the two forms. A call that arrives before tabBar exists does nothing.
void DeckSidePanel::resized()
{
    if (tabBar == nullptr)
        return;
    const bool wide = getWidth() >= 600;
    const bool mixTab = tab == 1, nextTab = tab == 5;

    // Lists filtered under the other form are stale: the compact form lists everything.
    if (built && wide != listedWide)
    {
        listedWide = wide;
        // Tab 5 is left out because its list holds suggestions, which a library refresh would
        // replace.
        if (!nextTab)
            refreshLibraryList();
    }

    compactTabs.setVisible (!wide);
    tabBar->setVisible (wide);
    sourceViewport.setVisible (wide);
    // Every pass shows the chips again, and layoutWide then hides those that don't fit. This must
    // therefore stay ahead of the layout, or a chip once hidden would not return when the panel
    // grows.
    for (auto& chip : filterChips)
        chip.setVisible (wide && !mixTab && !nextTab);
    listViewButton.setVisible (wide && !mixTab);
    gridViewButton.setVisible (wide && !mixTab);
    search.setVisible (!mixTab && !nextTab);
    mixChooser.setVisible (!wide && mixTab && !mixIds.isEmpty());
    playMixButton.setVisible (mixTab && !mixIds.isEmpty());
    vocalsChoice.setVisible (!wide && nextTab);
    mixViewport.setVisible (mixTab);
    libraryViewport.setVisible (!mixTab);
    libraryHeader->setVisible (wide && !mixTab && !libraryList->grid);

    // Leaves a margin of 14 px left and right and 12 px above and below, clamped at 0 for a tiny
    // panel.
    const int w = juce::jmax (getWidth() - 28, 0), h = juce::jmax (getHeight() - 24, 0);
    if (wide)
        layoutWide (w, h);
    else
        layoutCompact (w, h);
}

// Stacks the rows from the top down. rest is the height still free, and each part takes at most
// that much, so it never drops below 0. With h = 300 the top row takes 28 and the gap 12, leaving
// rest = 260 and y = 52.
void DeckSidePanel::layoutCompact (int w, int h)
{
    const int pb = juce::jmin (w, 28);
    const int r = w - pb;
    const int rh = juce::jmin (h, 28);
    int rest = h - rh;
    placeButton.setBounds (r + 14, 12, pb, rh);
    compactTabs.setBounds (14, 12, juce::jmin (r - juce::jmin (r, 6), 272), rh);
    const int g = juce::jmin (rest, 12);
    rest -= g;
    int y = rh + g + 12;

    if (tab == 1)
    {
        // The compact form shows no inline transitions. Refreshing only on a change avoids
        // rebuilding the rows at every resize.
        if (mixList->inlineTransitions)
        {
            mixList->inlineTransitions = false;
            mixList->refresh();
        }
        const int bh = juce::jmin (rest, 40);
        rest -= bh;
        const int bw = juce::jmin (w, 40);
        playMixButton.setBounds (w - bw + 14, y, bw, bh);
        // The chooser stays 28 px high, centred on the play button: beside a 40 px button it sits
        // 6 px lower. It is at most 180 px wide.
        mixChooser.setBounds (14, y + (bh - 28) / 2, juce::jmax (0, juce::jmin (w - bw, 188) - 8), 28);
        const int gap = juce::jmin (rest, 8);
        rest -= gap;
        const int ch = juce::jmin (rest, 14);
        captionArea = { 14, y + bh + gap, w, ch };
        rest -= ch;
        const int gap2 = juce::jmin (rest, 6);
        rest -= gap2;
        mixViewport.setBounds (14, y + bh + gap + ch + gap2, w, rest);
        // Position and height are kept: the position is the viewport's scroll offset, and the
        // height was set by the list's own refresh.
        mixList->setBounds (mixList->getX(), mixList->getY(), juce::jmax (0, w - 4), mixList->getHeight());
        return;
    }

    if (tab == 5)
    {
        const int vh = juce::jmin (rest, 26);
        vocalsChoice.setBounds (14, y, juce::jmin (w, 240), vh);
        y += vh;
        rest -= vh;
        const int gap = juce::jmin (rest, 6);
        y += gap;
        rest -= gap;
        const int ch = juce::jmin (rest, 14);
        captionArea = { 14, y, w, ch };
        y += ch;
        rest -= ch;
        const int gap2 = juce::jmin (rest, 4);
        y += gap2;
        rest -= gap2;
    }
    else
    {
        const int sh = juce::jmin (rest, 28);
        search.setBounds (14, y, w, sh);
        y += sh;
        rest -= sh;
        const int gap = juce::jmin (rest, 6);
        y += gap;
        rest -= gap;
        // Clears the area left over from another tab, since this tab has no caption.
        captionArea = {};
    }
    // The 10 px taken off the width go to the list as well, so the rows are measured at the width
    // they will have.
    libraryViewport.setBounds (14, y, w, wholeRows (rest, w - 10));
    sizeLibraryList (w - 10);
}

// Places the tab row, then the sources on the left and the current tab's content beside them. In
// the tab row, r is the width still free; controls are taken off its right end first, then the
// tabs off its left.
void DeckSidePanel::layoutWide (int w, int h)
{
    const bool mixTab = tab == 1, nextTab = tab == 5;
    // A low panel (below the decks in a small window) tightens its tab row,
    // gaps and header so that its list keeps whole rows to read.
    const bool low = getHeight() < shortHeight;
    const int pb = juce::jmin (w, 28);
    int r = w - pb;
    const int bh = juce::jmin (h, low ? 30 : 38);
    placeButton.setBounds (r + 14 - (28 - pb) / 2, 12 + (bh - 28) / 2, 28, 28);
    r -= juce::jmin (r, 8);

    if (!mixTab)
    {
        // The two view buttons share 80 px, 40 each, and each is drawn 4 px narrower to leave
        // space between them.
        const int v = juce::jmin (r, 80);
        const int x0 = r - v;
        const int l = juce::jmin (r, 40);
        listViewButton.setBounds (x0 + 16, 14, juce::jmax (l - 4, 0), juce::jmax (bh - 4, 0));
        gridViewButton.setBounds (x0 + 16 + l, 14, juce::jmax (v - l - 4, 0), juce::jmax (bh - 4, 0));
        r = x0 - juce::jmin (x0, 10);
    }

    // Where chips and search share the row, 580 px are held back for them before the tabs may use
    // their full width. With r = 1000 the tabs get 420; if they need more, they go compact at 44
    // px per tab plus 8.
    const int room = mixTab || nextTab ? r : r - 580;
    const int natural = tabBar->naturalWidth();
    tabBar->compact = room < natural;
    const int tw = juce::jmin (tabBar->compact ? 44 * (int) tabBar->tabs.size() + 8 : natural, r);
    tabBar->setBounds (14, 12, tw, bh);
    tabBar->repaint();
    r -= tw;

    if (!mixTab && !nextTab)
    {
        const int gap = juce::jmin (r, 16);
        const int sx = 14 + tw + gap;
        r -= gap;
        const int ch = juce::jmax (bh - 4, 0);
        // Chips are placed from the right edge leftwards, so they read BPM, Key, Genre, Duration,
        // and Duration gets the first claim on the space.
        const std::array<int, 4> order{ 3, 2, 1, 0 };
        const std::array<int, 4> least{ 38, 28, 46, 64 }; // by chip: BPM, Key, Genre, Duration
        for (const int k : order)
        {
            auto& chip = filterChips[(size_t) k];
            const int cw = juce::jmax ((int) Theme::font (13.0f, 4).getStringWidthFloat (chip.label), least[(size_t) k]);
            // A chip is placed only if more than 110 px remain after its cw + 40. At the least
            // widths and r = 300, Duration takes 104 and the gap leaves 188. Genre needs more than
            // 196 and hides, its gap leaving 180. Key needs more than 178 and fits, leaving 104
            // after its gap. BPM hides, and the search field ends up 88 px wide.
            if (cw + 150 < r)
            {
                chip.setBounds (sx + r - (cw + 40), 14, cw + 40, ch);
                r -= cw + 40;
            }
            else
            {
                chip.setVisible (false);
            }
            r -= juce::jmin (r, 8);
        }
        const int sh = juce::jmin (bh, 34);
        search.setBounds (sx, 12 + (bh - sh) / 2, r - juce::jmin (r, 8), sh);
    }

    const int g = juce::jmin (h - bh, low ? 6 : 12);
    int y = bh + g + 12;
    int rest = h - bh - g;
    // The source column is 180 px wide up to a panel of 1080, then a sixth of the panel up to 250:
    // 200 px at 1200, and 250 from 1500 on.
    const int sw = juce::jmin (getWidth() >= 1080 ? juce::jmin (getWidth() / 6, 250) : 180, w);
    sourceViewport.setBounds (14, y, sw, rest);
    sourceList->setBounds (sourceList->getX(), sourceList->getY(), juce::jmax (0, sw - 8), sourceList->getHeight());

    const int gap = juce::jmin (w - sw, 14);
    const int x = 14 + sw + gap;
    const int cw = w - sw - gap;

    if (mixTab)
    {
        // A low panel puts the play button and the caption in the tab row,
        // beside the tabs, when there is room there, and gives the tracklist the height.
        const int inTabRow = r - juce::jmin (r, 16);
        const bool besideTabs = low && inTabRow >= 300;
        // The rows have to be rebuilt before wholeRows adds up their heights below.
        if (mixList->inlineTransitions != low)
        {
            mixList->inlineTransitions = low;
            mixList->refresh();
        }
        if (besideTabs)
        {
            const int bs = juce::jmin (bh, 26);
            const int bx = 14 + tw + 16;
            playMixButton.setBounds (bx, 12 + (bh - bs) / 2, bs, bs);
            captionArea = { bx + bs + 10, 12, inTabRow - bs - 10, bh };
            // The negative width tells wholeRows to measure the mix tracklist instead of the
            // library list.
            mixViewport.setBounds (x, y, cw, wholeRows (rest, -1));
        }
        else
        {
            const int bs = juce::jmin (rest, low ? 26 : 32);
            const int bw = juce::jmin (cw, bs);
            playMixButton.setBounds (x, y, bw, bs);
            const int cg = juce::jmin (cw - bw, 10);
            captionArea = { x + bw + cg, y, cw - bw - cg, bs };
            const int below = juce::jmin (rest - bs, low ? 4 : 6);
            mixViewport.setBounds (x, y + bs + below, cw, wholeRows (rest - bs - below, -1));
        }
        mixList->setBounds (mixList->getX(), mixList->getY(), juce::jmax (0, cw - 4), mixList->getHeight());
        return;
    }

    captionArea = {};
    if (nextTab)
    {
        const int ch = juce::jmin (rest, 18);
        captionArea = { x, y, cw, ch };
        y += ch;
        rest -= ch;
        const int below = juce::jmin (rest, 4);
        y += below;
        rest -= below;
    }
    if (!libraryList->grid)
    {
        const int hh = juce::jmin (rest, low ? 24 : 30);
        // As wide as the list under it, which is also 10 px narrower than the viewport, so header
        // and rows line up.
        libraryHeader->setBounds (x, y, juce::jmax (cw, 10) - 10, hh);
        y += hh;
        rest -= hh;
    }
    // Only list rows are cut to whole ones; the grid scrolls in all the remaining height.
    libraryViewport.setBounds (x, y, cw, libraryList->grid ? rest : wholeRows (rest, cw - 10));
    sizeLibraryList (cw - 10);
}

// Returns the largest height within room that ends on a row boundary, so no row is cut off at the
// bottom. A listWidth of 0 or more stands for the library list, a negative one for the mix
// tracklist.
int DeckSidePanel::wholeRows (int room, int listWidth) const
{
    int shown = 0;
    if (listWidth >= 0)
    {
        const int rh = LibraryList::rowHeightFor (listWidth);
        // Library rows share one height: with rows of 36 px, a room of 250 gives 250 - 34 = 216,
        // six rows.
        shown = room - room % rh;
    }
    else
    {
        // Mix rows can differ in height, so they are added one by one until the next would
        // overflow.
        for (const auto& row : mixList->rows)
        {
            if (shown + mixList->rowHeight (row) > room)
                break;
            shown += mixList->rowHeight (row);
        }
        // Every row fits: the room stays, for what the list draws under them.
        if (shown == 0 || shown >= mixList->getHeight() - 30)
            return room;
    }
    // An empty list, or one whose first row doesn't fit, keeps the whole room
    // for its note or its scrolling.
    return shown > 0 ? shown : room;
}

// Gives the list its new width first, with a placeholder height of 10, because updateHeight
// derives the real height from that width. The callback runs although the tracks are the same, as
// the list's size may have changed.
void DeckSidePanel::sizeLibraryList (int width)
{
    auto& list = *libraryList;
    list.setBounds (list.getX(), list.getY(), juce::jmax (0, width), 10);
    list.updateHeight();
    list.repaint();
    if (list.onRefreshed)
        list.onRefreshed();
}

//==============================================================================
void DeckSidePanel::paint (juce::Graphics& g)
{
    const bool wide = getWidth() >= 600;
    const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The image is made at the display's pixel scale and drawn back at the inverse scale, which
    // keeps it sharp. Panel size and scale suffice to request it, since layoutWide derives the
    // source column, and with it the dividing line, from the panel's size alone.
    const auto& background = backgroundCache.get (getLocalBounds(), scale,
                                                  [this, wide] (juce::Graphics& bg)
                                                  {
                                                      ++backgroundDraws;
                                                      Theme::setPanelRadius (*this, 16.0f);
                                                      Theme::drawPanel (bg, getLocalBounds().toFloat(), 16.0f);
                                                      if (wide)
                                                      {
                                                          const auto s = sourceViewport.getBounds();
                                                          bg.setColour (Theme::hairline);
                                                          bg.fillRect (juce::Rectangle<int> (s.getRight() + 6, s.getY(), 1, s.getHeight()));
                                                      }
                                                  });
    if (!g.getClipBounds().isEmpty())
        g.drawImageTransformed (background, juce::AffineTransform::scale (1.0f / backgroundCache.scale));

    if (listViewButton.isVisible())
    {
        // Painted here because a component paints before its children: the highlight ends up
        // behind the buttons.
        const auto& active = libraryList->grid ? gridViewButton : listViewButton;
        g.setColour (Theme::red.withAlpha ((juce::uint8) 0xd9));
        g.fillRoundedRectangle (active.getBounds().toFloat(), 7.0f);
        g.setColour (Theme::hairline);
        g.drawRoundedRectangle (listViewButton.getBounds().getUnion (gridViewButton.getBounds()).expanded (1).toFloat(), 8.0f, 1.0f);
    }

    const auto caption = [&] (const juce::String& text)
    { Theme::drawCaption (g, text, captionArea.toFloat(), juce::Justification::centredLeft, Theme::textSoft, 9.0f); };
    const auto note = [&] (const juce::String& text, juce::Rectangle<int> area, int maxHeight, int lines)
    {
        g.setFont (Theme::font (13.0f, 0));
        g.setColour (Theme::textMuted);
        g.drawFittedText (text, area.withHeight (juce::jmin (area.getHeight(), maxHeight)), juce::Justification::topLeft, lines, 1.0f);
    };

    if (tab == 1)
    {
        // Null when no mix has the chosen id, as with an empty library; the hint to create one
        // then replaces the caption.
        const auto* mix = decks.appState.library.findMix (chosenMixId);
        if (mix != nullptr)
        {
            if (decks.autoMix.has_value() && decks.autoMix->mixId == chosenMixId)
                caption ("Auto-mixing at " + juce::String (mix->masterBPM, 1) + " BPM");
            else
                caption ("Tracklist " + juce::String::fromUTF8 ("\xc2\xb7") + " click a track to start there");
        }
        else
        {
            note ("Create a mix in the Mix editor, then play it here across both decks.", mixViewport.getBounds().reduced (4), 60, 3);
        }
        // The mix tab hides the library list, so the texts about that list must not be reached.
        return;
    }

    const bool empty = libraryList->ids.isEmpty();
    // The same message serves both cases: a one-line caption above the suggestions, or a note of
    // up to four lines in place of the empty list.
    if (tab == 5)
    {
        if (!empty)
            caption (nextMessage);
        else
            note (nextMessage, libraryViewport.getBounds().reduced (2, 4), 80, 4);
        return;
    }
    if (empty)
        note (tab == 4 ? "No favorites yet: rate tracks 4 or 5 stars in the Tracks tab"
                       : "No tracks match. Clear the search or the filters, or pick All Tracks.",
              libraryViewport.getBounds().reduced (4, 8), 60, 3);
}
