/*
 * Checks the deck screen's small components by driving them directly: it builds one, sets its
 * bounds, calls its mouse, key or paint handlers and reads the members or callbacks that changed.
 * The waveform tests need the fixture, since zoom lives in the program's settings and a drag moves
 * a loaded deck in the running engine. The grip, toggle and placeholder tests need no program
 * state, so they construct the component alone and give it lambdas or an image to draw into.
 */
#include "decks/PanelsHarness.h"

#include "decks/DeckWaveforms.h"
#include "decks/LiveDecksScreen.h"
#include "ui/UiTestSupport.h"

#include <cmath>

using namespace deckstest;

TEST_F (PanelsTest, WaveformZoomFromAndToTheSetting)
{
    // Pairs of stored seconds and expected zoom step. 32.005 still matches the 32 s step, index 5,
    // while 12 and -1 both give index 2.
    const std::pair<double, int> stored[] = { { 24, 4 }, { 12, 2 }, { 4, 0 }, { 32.005, 5 }, { -1, 2 } };
    for (const auto& [seconds, index] : stored)
    {
        state->settings().setValue ("decks.overviewSeconds", seconds);
        // Built after the setting is written, because the constructor is what reads it.
        DeckWaveforms waves (*decks);
        EXPECT_EQ (waves.zoomIndex, index) << seconds;
    }

    state->settings().setValue ("decks.overviewSeconds", 32.0);
    DeckWaveforms waves (*decks);
    // A marker value: if zooming past the widest step wrote the setting again, this text would be
    // replaced.
    state->settings().setValue ("decks.overviewSeconds", "untouched");
    waves.zoomBy (1); // already at 32 s
    EXPECT_EQ (state->settings().getValue ("decks.overviewSeconds"), "untouched");
    // One step in from 32 s is 24 s, index 4, and a real change is stored at once.
    waves.zoomBy (-1);
    EXPECT_EQ (waves.zoomIndex, 4);
    EXPECT_EQ (state->settings().getDoubleValue ("decks.overviewSeconds"), 24.0);
    waves.zoomInButton.onClick();
    EXPECT_EQ (waves.span(), 16.0);
}

TEST_F (PanelsTest, WaveformGeometryAndBandGains)
{
    DeckWaveforms waves (*decks);
    waves.setBounds (0, 0, 1180, 170);
    // 136 px of the width go to the columns beside the lanes: 1180 - 136 = 1044.
    EXPECT_EQ (waves.waveWidth(), 1044);
    EXPECT_EQ (waves.laneHeight(), 74);
    EXPECT_EQ (waves.laneTop (0), 8);
    // Second lane: top 8, plus a 74 px lane and a 6 px gap, gives 88; it ends at 162, leaving 8 px
    // below.
    EXPECT_EQ (waves.laneTop (1), 88);
    EXPECT_EQ (waves.zoomOutButton.getBounds(), juce::Rectangle<int> (1106, 33, 30, 28));
    EXPECT_EQ (waves.zoomInButton.getBounds(), juce::Rectangle<int> (1140, 33, 30, 28));
    EXPECT_EQ (waves.zoomLabelArea, juce::Rectangle<int> (1110, 109, 56, 26));

    waves.setBounds (0, 0, 100, 10); // too small for lanes: nothing negative
    EXPECT_EQ (waves.waveWidth(), 0);
    EXPECT_EQ (waves.laneHeight(), -3);

    // The same decibels the engine applies: a killed low band, and +12 dB of trim.
    const auto killed = DeckWaveforms::bandGains (-1.0, 0.0, 0.0, 0.0);
    EXPECT_NEAR (killed[0], std::pow (10.0, -26.0 / 20.0), 1e-6);
    EXPECT_FLOAT_EQ (killed[1], 1.0f);
    // Arguments are the three bands, then trim. Decibels add: full trim is +12, a fully raised
    // band +6, so the third band gets +18 dB.
    const auto trimmed = DeckWaveforms::bandGains (0.0, 0.0, 1.0, 1.0);
    EXPECT_NEAR (trimmed[0], 3.981, 0.001);
    EXPECT_NEAR (trimmed[2], std::pow (10.0, 18.0 / 20.0), 1e-4);
    // NaN counts as neutral, for a band and for trim alike, and out-of-range values clamp to ±1: 5
    // gives +6 dB and -5 gives -26 dB.
    const auto odd = DeckWaveforms::bandGains (std::nan (""), 5.0, -5.0, std::nan (""));
    EXPECT_FLOAT_EQ (odd[0], 1.0f);
    EXPECT_NEAR (odd[1], std::pow (10.0, 6.0 / 20.0), 1e-5);
    EXPECT_NEAR (odd[2], std::pow (10.0, -26.0 / 20.0), 1e-6);
}

TEST_F (PanelsTest, DraggingALaneScrubsItsDeck)
{
    addAnalysedTrack ("a", 30.0, 120.0, "8A");
    loadAndWait ("a", 0);
    engine().decks[0]->seek (10.0);
    run();
    playNow (0);
    // Read back rather than assumed to be 10.0, because starting the deck has already moved it on.
    const double start = shown (0).position;

    DeckWaveforms waves (*decks);
    waves.setBounds (0, 0, 1136, 170); // a 1000 px lane at 10 s

    // Deck B's lane is empty: nothing to drag.
    waves.mouseDown (uitest::mouseAt (waves, { 300, 120 }));
    EXPECT_EQ (waves.dragDeck, -1);
    // Left of the lanes is the badge column.
    waves.mouseDown (uitest::mouseAt (waves, { 40, 40 }));
    EXPECT_EQ (waves.dragDeck, -1);

    waves.mouseDown (uitest::mouseAt (waves, { 300, 40 }));
    // An assertion that stops the test, since the drags below mean nothing unless deck 0 was
    // picked up.
    ASSERT_EQ (waves.dragDeck, 0);
    // Dragging right goes back in time: 100 px of a 1000 px lane showing 10 s is 1 s. No callback
    // or tick runs before the check, so the drag itself must update the shown position.
    waves.mouseDrag (uitest::mouseAt (waves, { 400, 40 }, { 300, 40 }));
    EXPECT_NEAR (shown (0).position, start - 1.0, 1e-6);
    EXPECT_TRUE (engine().decks[0]->shownPlaying());

    // Far to the right clamps at 0; far to the left stops 50 ms before the end.
    waves.mouseDrag (uitest::mouseAt (waves, { 3000, 40 }, { 300, 40 }));
    EXPECT_NEAR (shown (0).position, 0.0, 1e-9);
    // 5300 px to the left asks for 53 s forward, well past the end of the 30 s track.
    waves.mouseDrag (uitest::mouseAt (waves, { -5000, 40 }, { 300, 40 }));
    EXPECT_NEAR (shown (0).position, 30.0 - 0.05, 1e-6);
    waves.mouseUp (uitest::mouseAt (waves, { -5000, 40 }));
    EXPECT_EQ (waves.dragDeck, -1);
}

//==============================================================================
TEST (PanelGrip, DragKeysAndEmptyCallbacks)
{
    PanelGrip grip;
    grip.setBounds (0, 0, 300, 12);
    // Stays at 243 throughout, as the callback below only records requests. Each expected height
    // is therefore an offset from 243.
    int height = 243;
    std::vector<int> asked;
    int commits = 0, resets = 0;
    grip.currentHeight = [&] { return height; };
    grip.onHeightChange = [&] (int h) { asked.push_back (h); };
    grip.onCommit = [&] { ++commits; };
    grip.onReset = [&] { ++resets; };

    grip.mouseDown (uitest::mouseAt (grip, { 100, 6 }));
    EXPECT_TRUE (grip.dragging);
    grip.mouseDrag (uitest::mouseAt (grip, { 100, -24 }, { 100, 6 }));
    grip.mouseDrag (uitest::mouseAt (grip, { 100, 36.4f }, { 100, 6 }));
    grip.mouseUp (uitest::mouseAt (grip, { 100, 36 }));
    // Up 30 px gives 243 + 30 = 273; down 30.4 px gives 212.6, rounded to 213.
    EXPECT_EQ (asked, (std::vector<int>{ 273, 213 }));
    // Dragging only proposes heights; the commit comes once, on release.
    EXPECT_EQ (commits, 1);
    EXPECT_FALSE (grip.dragging);

    asked.clear();
    // Shift+Up adds 40 and plain Down takes 10. Unhandled keys must return false and ask for
    // nothing, so that they can travel on to other components.
    const std::tuple<juce::KeyPress, bool, std::vector<int>> keys[] = {
        { juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0), true, { 283 } },
        { juce::KeyPress (juce::KeyPress::downKey), true, { 233 } },
        { juce::KeyPress (juce::KeyPress::leftKey), false, {} },
        { juce::KeyPress (juce::KeyPress::rightKey), false, {} },
        { juce::KeyPress ('a'), false, {} },
    };
    for (const auto& [key, handled, wanted] : keys)
    {
        asked.clear();
        EXPECT_EQ (grip.keyPressed (key), handled) << key.getTextDescription();
        EXPECT_EQ (asked, wanted) << key.getTextDescription();
    }
    // One from the drag, plus one for each of the two handled keys.
    EXPECT_EQ (commits, 3);
    EXPECT_TRUE (grip.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    grip.mouseDoubleClick (uitest::mouseAt (grip, { 100, 6 }));
    // Return and the double-click each reset once.
    EXPECT_EQ (resets, 2);

    // A click doesn't take the keyboard from the screen.
    EXPECT_TRUE (grip.getWantsKeyboardFocus());
    EXPECT_FALSE (grip.getMouseClickGrabsKeyboardFocus());

    // With no callbacks every input is ignored.
    PanelGrip bare;
    bare.setBounds (0, 0, 300, 12);
    bare.mouseDown (uitest::mouseAt (bare, { 10, 6 }));
    // Without a height callback the drag starts from 0.
    EXPECT_EQ (bare.startHeight, 0);
    bare.mouseDrag (uitest::mouseAt (bare, { 10, 30 }, { 10, 6 }));
    bare.mouseUp (uitest::mouseAt (bare, { 10, 30 }));
    bare.mouseDoubleClick (uitest::mouseAt (bare, { 10, 6 }));
    // Keys the grip knows still count as handled when there is nothing to call.
    EXPECT_TRUE (bare.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (bare.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST (PadsToggle, CollapsedRowAndNarrowToggle)
{
    // Ink in the hint's place only when the row is wide enough for it.
    const auto hintInk = [] (int width)
    {
        PadsToggle toggle;
        toggle.collapsed = true;
        toggle.setBounds (0, 0, width, 40);
        // Cleared to transparent, so only what the toggle paints can count as bright.
        juce::Image image (juce::Image::ARGB, width, 40, true);
        juce::Graphics g (image);
        toggle.paintButton (g, false, false);
        int bright = 0;
        // Scans the middle rows from x = 126, stopping 40 px before the right edge or at 300,
        // whichever comes first; at width 600 that is 126 to 299.
        for (int y = 10; y < 30; ++y)
            for (int x = 126; x < juce::jmin (width - 40, 300); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.45f)
                    ++bright;
        return bright;
    };
    EXPECT_GT (hintInk (600), 20);
    EXPECT_EQ (hintInk (142), 0);

    PadStripPlaceholder placeholder;
    const auto small = uitest::paintComponent (placeholder, 200, 16);
    const auto tall = uitest::paintComponent (placeholder, 200, 80);
    EXPECT_TRUE (uitest::hasInk (small));
    EXPECT_GT (uitest::inkBounds (tall, 100).getHeight(), 0);
}
