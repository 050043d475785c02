// What the pads screen's ticks ask to repaint: nothing while nothing plays or
// changes, and only the cells and pads that light up or go out when it does.

#include "sampler/pads/PadGrid.h"
#include "sampler/pads/PatternViews.h"
#include "sampler/pads/RefreshRig.h"
#include "ui/UiTestSupport.h"

namespace
{
bool allWithin (const juce::RectangleList<int>& areas, const juce::RectangleList<int>& allowed)
{
    for (const auto& a : areas)
    {
        juce::RectangleList<int> rest (a);
        rest.subtract (allowed);
        if (!rest.isEmpty())
            return false;
    }
    return true;
}

class PadsRepaints : public padstest::RefreshRig
{
protected:
    void SetUp() override
    {
        RefreshRig::SetUp();
        // A kit that shows something: sounds, a row of steps, a muted row.
        for (int p : { 0, 1, 2, 5 })
            bank().pads[(size_t) p].sample = "hit.wav";
        bank().pads[1].name = "Snare";
        for (int s : { 0, 4, 8, 12 })
            bank().steps[0][(size_t) s] = 110;
        bank().steps[5][2] = 90;
        bank().muted = 1u << 5;
        studio->selectedPad = 0;
        screen->refresh();
        grid = &uitest::attachRepaintLog (*screen->padGrid);
        steps = &uitest::attachRepaintLog (*screen->stepRow);
        screen->timerCallback(); // whatever the first look asks for
        grid->clear();
        steps->clear();
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            screen->timerCallback();
    }

    juce::RectangleList<int> cells (std::initializer_list<int> which) const
    {
        juce::RectangleList<int> list;
        for (int i : which)
            list.add (screen->stepRow->cellArea (i));
        return list;
    }

    uitest::RepaintLog* grid = nullptr;
    uitest::RepaintLog* steps = nullptr;
};
} // namespace

TEST_F (PadsRepaints, ASecondOfStillTicksRepaintsNoPadAndNoStep)
{
    ticks (30);
    EXPECT_EQ (grid->requests, 0);
    EXPECT_EQ (steps->requests, 0);

    // A stopped pattern whose engine still counts shows nothing new either.
    studio->padEngine.currentStep = 7;
    ticks (30);
    EXPECT_EQ (grid->requests, 0);
    EXPECT_EQ (steps->requests, 0);
}

TEST_F (PadsRepaints, APlayingStepRepaintsOnlyTheCellsItLightsAndLeaves)
{
    auto& e = studio->padEngine;
    const int b = studio->currentBank;
    e.activeBanks = 1u << b;
    e.bankLength[(size_t) b] = bank().length;
    e.currentStep = 3;
    e.playing = true;
    ticks (1);
    EXPECT_TRUE (steps->areas.intersects (screen->stepRow->cellArea (3)));
    EXPECT_TRUE (allWithin (steps->areas, cells ({ 3 }))) << "the first lit cell alone";

    steps->clear();
    e.currentStep = 4;
    ticks (1);
    EXPECT_TRUE (steps->areas.intersects (screen->stepRow->cellArea (3)));
    EXPECT_TRUE (steps->areas.intersects (screen->stepRow->cellArea (4)));
    EXPECT_TRUE (allWithin (steps->areas, cells ({ 3, 4 })));
    EXPECT_EQ (grid->requests, 0) << "no pad sounds, so no pad changes";

    // Ticks within the same step ask for nothing more.
    steps->clear();
    ticks (5);
    EXPECT_EQ (steps->requests, 0);

    // Switching a step repaints that cell, not its neighbours.
    bank().steps[0][9] = 110;
    ticks (1);
    EXPECT_TRUE (allWithin (steps->areas, cells ({ 9 })));
    EXPECT_TRUE (steps->areas.intersects (screen->stepRow->cellArea (9)));
}

TEST_F (PadsRepaints, APadRepaintsAloneWhenWhatItShowsChanges)
{
    const auto only = [this] (int pad)
    {
        const bool ok = grid->requests > 0 && allWithin (grid->areas, juce::RectangleList<int> (screen->padGrid->padArea (pad)));
        grid->clear();
        return ok;
    };

    // A voice starts on pad 2, then ends.
    studio->padEngine.voiceSlots[0] = studio->currentBank * 16 + 2;
    ticks (1);
    EXPECT_TRUE (only (2));
    ticks (3);
    EXPECT_EQ (grid->requests, 0) << "a pad that keeps sounding is not drawn again";
    studio->padEngine.voiceSlots[0] = -1;
    ticks (1);
    EXPECT_TRUE (only (2));

    // A renamed pad and a pad given steps.
    bank().pads[1].name = "Rim";
    ticks (1);
    EXPECT_TRUE (only (1));
    bank().steps[2][3] = 100;
    ticks (1);
    EXPECT_TRUE (only (2)) << "its tag gains SEQ";

    // Selecting another pad repaints the two whose outline moves, and the step row.
    studio->selectedPad = 5;
    ticks (1);
    juce::RectangleList<int> both (screen->padGrid->padArea (0));
    both.add (screen->padGrid->padArea (5));
    EXPECT_TRUE (allWithin (grid->areas, both));
    EXPECT_TRUE (grid->areas.intersects (screen->padGrid->padArea (0)) && grid->areas.intersects (screen->padGrid->padArea (5)));
    EXPECT_GT (steps->requests, 0) << "the row shows pad 6's steps now";
}

TEST_F (PadsRepaints, APadRepaintedAloneLooksAsWhenTheWholeGridIsDrawn)
{
    // The clip holding one pad draws that pad as the whole grid draws it.
    screen->padGrid->setCachedComponentImage (nullptr);
    auto& g = *screen->padGrid;
    const int w = g.getWidth(), h = g.getHeight();
    const auto whole = uitest::paintComponent (g, w, h);
    const auto r = g.padArea (5);
    juce::Image part (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics gr (part);
        gr.reduceClipRegion (r);
        g.paintEntireComponent (gr, true);
    }
    for (int y = r.getY(); y < r.getBottom(); y += 2)
        for (int x = r.getX(); x < r.getRight(); x += 2)
            ASSERT_EQ (part.getPixelAt (x, y).getARGB(), whole.getPixelAt (x, y).getARGB()) << x << ", " << y;
}
