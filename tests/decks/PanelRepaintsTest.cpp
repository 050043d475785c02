// What the live decks' panels ask to repaint on a tick: nothing when what they
// show is unchanged, and only the moving part when something moves.

#include "decks/PanelsHarness.h"

#include "decks/DeckPanel.h"
#include "decks/DeckWaveforms.h"
#include "decks/MixerPanel.h"
#include "ui/UiTestSupport.h"

using namespace deckstest;

namespace
{
bool touches (const juce::RectangleList<int>& areas, juce::Rectangle<int> r)
{
    return areas.intersects (r);
}

// Every repainted area lies inside the rectangle.
bool allWithin (const juce::RectangleList<int>& areas, juce::Rectangle<int> r)
{
    for (const auto& a : areas)
        if (!r.contains (a))
            return false;
    return true;
}
} // namespace

class PanelRepaints : public PanelsTest
{
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        addAnalysedTrack ("a", 95.0, 124.0, "8A").hotCues[0] = 8.0;
        addAnalysedTrack ("b", 80.0, 122.0, "9B");
        loadAndWait ("a", 0);
        loadAndWait ("b", 1);
        engine().decks[0]->seek (20.0);
        run();
        tick();
    }
};

TEST_F (PanelRepaints, WaveformLanesRepaintOnlyWhatMoved)
{
    DeckWaveforms waves (*decks);
    waves.setBounds (0, 0, 1180, 170);
    auto& log = uitest::attachRepaintLog (waves);
    waves.refresh();
    EXPECT_GT (log.requests, 0) << "the first refresh shows both lanes";

    log.clear();
    for (int i = 0; i < 5; ++i)
        waves.refresh();
    EXPECT_EQ (log.requests, 0) << "two still decks: nothing to repaint";

    // Deck A moves: its lane, not deck B's, not the zoom keys beside.
    shown (0).position += 0.25;
    waves.refresh();
    EXPECT_TRUE (touches (log.areas, waves.laneArea (0)));
    EXPECT_TRUE (allWithin (log.areas, waves.laneArea (0)));
    EXPECT_FALSE (touches (log.areas, waves.laneArea (1)));
    EXPECT_FALSE (touches (log.areas, waves.zoomLabelArea));

    // What changes a still lane's picture repaints it too: the EQ, a hot cue, the zoom.
    const std::function<void()> changes[] = { [&] { shown (1).eqLow = -0.6; }, [&] { shown (1).hotCues[4] = 30.0; } };
    for (const auto& change : changes)
    {
        log.clear();
        change();
        waves.refresh();
        EXPECT_TRUE (touches (log.areas, waves.laneArea (1)));
        EXPECT_FALSE (touches (log.areas, waves.laneArea (0)));
    }

    // A lane painted alone still shows its deck: the clip holding one lane paints only it.
    const auto whole = uitest::paintComponent (waves, 1180, 170);
    juce::Image part (juce::Image::ARGB, 1180, 170, true);
    {
        juce::Graphics g (part);
        g.reduceClipRegion (waves.laneArea (1));
        waves.paintEntireComponent (g, true);
    }
    const auto r = waves.laneArea (1);
    for (int y = r.getY(); y < r.getBottom(); y += 3)
        for (int x = r.getX(); x < r.getRight(); x += 5)
            ASSERT_EQ (part.getPixelAt (x, y).getARGB(), whole.getPixelAt (x, y).getARGB()) << x << ", " << y;
}

TEST_F (PanelRepaints, StillDeckPanelAsksForNothing)
{
    DeckPanel panel (*decks, 0);
    panel.setBounds (0, 0, 650, 420);
    auto& log = uitest::attachRepaintLog (panel);
    for (int t = 0; t < 48; ++t)
        panel.refresh (t);

    // Forty-eight more ticks over a deck that stands still: no repaint at all.
    log.clear();
    for (int t = 48; t < 96; ++t)
    {
        tick();
        panel.refresh (t);
    }
    EXPECT_EQ (log.requests, 0);

    // A hot cue set: its key and the overview's marks, not the other keys.
    shown (0).hotCues[3] = 40.0;
    panel.refresh (96);
    EXPECT_TRUE (touches (log.areas, panel.hotCueButtons[3]->getBounds()));
    EXPECT_TRUE (touches (log.areas, panel.overviewArea));
    EXPECT_FALSE (touches (log.areas, panel.hotCueButtons[5]->getBounds()));
    EXPECT_FALSE (touches (log.areas, panel.loopInButton.getBounds()));
    for (const auto& still : { panel.titleArea, panel.artworkArea, panel.timeArea })
        EXPECT_FALSE (touches (log.areas, still)) << still.toString();
}

TEST_F (PanelRepaints, PlayingDeckRepaintsTheMovingParts)
{
    DeckPanel panel (*decks, 0);
    panel.setBounds (0, 0, 650, 420);
    auto& log = uitest::attachRepaintLog (panel);
    for (int t = 0; t < 12; ++t)
        panel.refresh (t);

    // A few seconds on: the play mark moves over a sliver of the overview,
    // and the remaining time changes; the rest of the header stays.
    log.clear();
    shown (0).position += 3.0;
    panel.refresh (12);
    EXPECT_TRUE (touches (log.areas, panel.timeArea));
    EXPECT_TRUE (touches (log.areas, panel.overviewArea));
    EXPECT_FALSE (touches (log.areas, panel.titleArea));
    EXPECT_FALSE (touches (log.areas, panel.artworkArea));
    EXPECT_FALSE (touches (log.areas, panel.badgeArea));
    auto overview = log.areas;
    overview.clipTo (panel.overviewArea);
    EXPECT_LT (overview.getBounds().getWidth(), 30) << "only the stretch the play mark crossed";
}

TEST_F (PanelRepaints, MixerMetersRepaintWhenASegmentChanges)
{
    MixerPanel mixer (*decks);
    mixer.setBounds (0, 0, 260, 420);
    auto& log = uitest::attachRepaintLog (mixer);
    for (int t = 0; t < 30; ++t)
        mixer.refresh (t);

    log.clear();
    for (int t = 30; t < 60; ++t)
        mixer.refresh (t);
    EXPECT_EQ (log.requests, 0) << "silent decks, still controls";

    shown (0).level = 0.7f;
    mixer.refresh (60);
    EXPECT_TRUE (touches (log.areas, mixer.meterArea));
    EXPECT_TRUE (allWithin (log.areas, mixer.meterArea));

    // A level change inside one segment shows no different picture.
    for (int t = 61; t < 200; ++t)
        mixer.refresh (t); // the peak hold falls back to the level
    log.clear();
    shown (0).level = 0.7001f;
    mixer.refresh (200);
    EXPECT_EQ (log.requests, 0);
}
