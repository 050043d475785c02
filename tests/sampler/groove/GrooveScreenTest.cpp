// The groove screen's panels, layout, keys and live status.
#include "GrooveScreenRig.h"

#include "sampler/groove/GrooveClipEditor.h"
#include "support/TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using groovetest::ScreenTest;

namespace
{
// Visible children of a panel that overlap each other (with some area).
juce::StringArray overlaps (juce::Component& panel)
{
    // Only direct children are compared, and each pair once since j starts after i. Rectangles
    // that merely share an edge don't intersect. The result carries the child indices and both
    // bounds, so that a failing test shows which items collide.
    juce::StringArray found;
    for (int i = 0; i < panel.getNumChildComponents(); ++i)
        for (int j = i + 1; j < panel.getNumChildComponents(); ++j)
        {
            auto* a = panel.getChildComponent (i);
            auto* b = panel.getChildComponent (j);
            if (a->isVisible() && b->isVisible() && a->getBounds().intersects (b->getBounds()))
                found.add (juce::String (i) + "/" + juce::String (j) + " " + a->getBounds().toString() + " " + b->getBounds().toString());
        }
    return found;
}

GrooveTrack lane (bool recording)
{
    // Only the name and the kind are set; the rest stays at the lane's defaults.
    GrooveTrack t;
    t.name = recording ? "Rec" : "Track";
    t.recording = recording;
    return t;
}
} // namespace

TEST_F (ScreenTest, PanelWidthsFollowTheWindow)
{
    // The inner width is the window's less 12 on either side. The phrases panel gets a quarter of
    // it, held to 240 to 310: 1188 / 4 = 297 at a width of 1212, and 1400 / 4 = 350 becomes 310 at
    // 1424. The XY panel gets a quarter of what is left after the phrases and a gap of 12, held to
    // 220 to 300: at 1424 that is (1400 - 310 - 12) / 4 = 269, rounded down, and at 1646 it is
    // 1300 / 4 = 325, cut to 300.
    struct Case
    {
        int width, phrases, xy;
    } cases[] = {
        { 983, 240, 220 },  // inner 959
        { 984, 240, 220 },  // inner 960: a quarter is 240
        { 1424, 310, 269 }, // inner 1400
        { 1212, 297, 220 }, // what the XY panel is cut from: 879
        { 1213, 297, 220 }, // 880
        { 1646, 310, 300 }, // 1300
    };
    for (const auto& c : cases)
    {
        screen->setBounds (0, 0, c.width, 900);
        // The top panel ends at 12 + 74 = 86, and a gap of 12 puts the others at 98. They end 12
        // above the window's bottom, which makes them 900 - 98 - 12 = 790 high.
        EXPECT_EQ (screen->groovePanel.getBounds(), juce::Rectangle<int> (12, 12, c.width - 24, 74));
        EXPECT_EQ (screen->phrasesPanel.getBounds(), juce::Rectangle<int> (12, 98, c.phrases, 790)) << c.width;
        EXPECT_EQ (screen->xyPanel.getWidth(), c.xy) << c.width;
        EXPECT_EQ (screen->xyPanel.getRight(), c.width - 12);
        // The tracks panel has no width rule of its own: it fills what lies between its
        // neighbours, less a gap of 12 on each side.
        EXPECT_EQ (screen->tracksPanel.getX(), 12 + c.phrases + 12);
        EXPECT_EQ (screen->tracksPanel.getRight(), screen->xyPanel.getX() - 12);
    }
}

TEST_F (ScreenTest, RowsShrinkWithoutOverlapDownToTheSmallestWindow)
{
    for (int width : { 1440, 980 })
    {
        // The height is small here too, so the panels' columns are squeezed along with their rows.
        screen->setBounds (0, 0, width, 600);
        for (auto* panel : { &screen->groovePanel, &screen->phrasesPanel, &screen->tracksPanel, &screen->xyPanel })
            EXPECT_TRUE (overlaps (*panel).isEmpty()) << width << ": " << overlaps (*panel).joinIntoString ("; ");
    }

    // At full width every item has its own size.
    screen->setBounds (0, 0, 1440, 900);
    // Bounds are relative to the panel that holds the item. The items of this row differ in height
    // but share the panel's middle, y = 37: the button is 20 + 34 / 2, the tempo box 16 + 42 / 2,
    // the toggle 22 + 30 / 2.
    EXPECT_EQ (screen->playButton.getBounds(), juce::Rectangle<int> (96, 20, 100, 34));
    EXPECT_EQ (screen->tempoBox.getBounds(), juce::Rectangle<int> (206, 16, 84, 42));
    EXPECT_EQ (screen->followToggle.getBounds(), juce::Rectangle<int> (300, 22, 110, 30));
    EXPECT_EQ (screen->barsChoice.getBounds(), juce::Rectangle<int> (464, 23, 200, 28));
    const int pw = screen->groovePanel.getWidth();
    EXPECT_EQ (screen->exportButton.getBounds(), juce::Rectangle<int> (pw - 16 - 36 - 170, 20, 170, 34));
    EXPECT_EQ (screen->undoButton.getRight(), screen->redoButton.getX() - 6);
    // The recording status takes the space that remains: it starts where the bars choice ends, 464
    // + 200, and stops 12 short of the undo button, so it is the item that gives way when the row
    // changes.
    EXPECT_EQ (screen->recordingStatus.getX(), 664);
    EXPECT_EQ (screen->recordingStatus.getRight(), screen->undoButton.getX() - 12);
    EXPECT_EQ (screen->groovePanel.help.getBounds(), juce::Rectangle<int> (pw - 44, 24, 28, 26));

    // The tracks panel's header buttons and bottom row.
    const int tw = screen->tracksPanel.getWidth();
    // Placed from the right: the content is tw - 28 wide from x = 14, and 34 stay free at its end.
    // At this window tw is 809, so the button starts at 583.
    EXPECT_EQ (screen->addRecordingTrackButton.getBounds(), juce::Rectangle<int> (14 + tw - 28 - 34 - 178, 11, 178, 24));
    EXPECT_EQ (screen->addTrackButton.getRight(), screen->addRecordingTrackButton.getX() - 8);
    EXPECT_EQ (screen->missingNotice.getX(), 94);
    // The bottom row is 34 high and ends 12 above the panel's bottom, so it starts at 744; the
    // button sits 2 inside it, at 746.
    EXPECT_EQ (screen->takeButton.getBounds(), juce::Rectangle<int> (14, 790 - 12 - 34 + 2, 140, 30));
    EXPECT_EQ (screen->takeStartChoice.getX(), 164);
    // The sum walks the row from left to right over the controls and gaps before the status, and
    // comes to 624.
    EXPECT_EQ (screen->takeStatus.getX(), 164 + 150 + 14 + 58 + 4 + 124 + 14 + 84 + 12);
    // The lanes start below the header, at 40, and are 696 high, which ends them at 736, a gap of
    // 8 above the bottom row. This holds with no clip selected, as the clip editor takes its
    // height from the lanes.
    EXPECT_EQ (screen->lanes->getBounds(), juce::Rectangle<int> (14, 12 + 22 + 6, tw - 28, 790 - 12 - 34 - 8 - 40));
}

TEST_F (ScreenTest, SourceChoiceSwapsTheLeftPanelWithoutTouchingTheStudio)
{
    const auto before = studio->groove.phrases.size();
    const int ph = screen->phrasesPanel.getHeight();
    // The result isn't used here: it is the second call, after both clicks, that has to return 0.
    pendingChanges();
    // isVisible tells a component's own flag, so these checks hold although the screen itself
    // isn't on show.
    EXPECT_TRUE (screen->phraseList->isVisible());
    EXPECT_FALSE (screen->trackPicker->isVisible());
    EXPECT_EQ (screen->phraseLengthChoice.getY(), 12 + (ph - 24) - 116);

    screen->sourceChoice.buttons[1]->triggerClick();
    // triggerClick only posts the click, so messages have to run before the choice changes. The
    // wait's own result isn't checked: a click that never arrives shows up in the visibility
    // checks that follow.
    testsupport::pumpUntil ([&] { return screen->sourceChoice.selected == 1; }, 2000);
    for (auto* c : std::initializer_list<juce::Component*>{ screen->phraseList.get(), &screen->recordMasterButton,
                                                            &screen->recordPadsButton, &screen->tipLabel })
        EXPECT_FALSE (c->isVisible());
    for (auto* c : std::initializer_list<juce::Component*>{ screen->trackPicker.get(), &screen->fromBarBox, &screen->addPhraseButton })
        EXPECT_TRUE (c->isVisible());
    // The length choice moves down by 34 (116 - 82) when the left panel shows the tracks, and must
    // return to its first place when the phrases come back.
    EXPECT_EQ (screen->phraseLengthChoice.getY(), 12 + (ph - 24) - 82);
    // An inset of 4 at the top and at the bottom keeps the button centred on the box beside it.
    EXPECT_EQ (screen->addPhraseButton.getY(), screen->fromBarBox.getY() + 4);
    EXPECT_EQ (screen->addPhraseButton.getHeight(), screen->fromBarBox.getHeight() - 8);

    screen->sourceChoice.buttons[0]->triggerClick();
    testsupport::pumpUntil ([&] { return screen->sourceChoice.selected == 0; }, 2000);
    EXPECT_TRUE (screen->phraseList->isVisible());
    EXPECT_EQ (screen->phraseLengthChoice.getY(), 12 + (ph - 24) - 116);
    EXPECT_EQ (pendingChanges(), 0);
    EXPECT_EQ (studio->groove.phrases.size(), before);
}

TEST_F (ScreenTest, LaneButtonsShowWhileTheirLanesCanBeAdded)
{
    // Each kind has a limit of its own, eight ordinary and four recording lanes, and a button
    // depends only on its own kind: 4 + 4 still offers a track, and 8 + 2 still offers a recording
    // track. Counts beyond a limit, as in 9 + 4, hide the button just as a full set does.
    struct Case
    {
        int ordinary, recording;
        bool addTrack, addRecording;
    } cases[] = { { 4, 0, true, true }, { 8, 0, false, true }, { 4, 4, true, false }, { 8, 2, false, true }, { 9, 4, false, false } }; // the last from a damaged file
    for (const auto& c : cases)
    {
        auto& tracks = studio->groove.tracks;
        tracks.clear();
        for (int i = 0; i < c.ordinary; ++i)
            tracks.push_back (lane (false));
        for (int i = 0; i < c.recording; ++i)
            tracks.push_back (lane (true));
        // The lanes were put straight into the groove, past the studio's own calls, so the screen
        // has to be told to look again.
        screen->refresh();
        EXPECT_EQ (screen->addTrackButton.isVisible(), c.addTrack) << c.ordinary << "+" << c.recording;
        EXPECT_EQ (screen->addRecordingTrackButton.isVisible(), c.addRecording) << c.ordinary << "+" << c.recording;
    }
}

TEST_F (ScreenTest, KeysReachTheTransportUndoAndTheSelection)
{
    // Something to undo and redo.
    studio->setGrooveBars (8);
    studio->setGrooveBars (32);
    studio->selectedClipTrack = -1;

    using K = juce::KeyPress;
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier, alt = juce::ModifierKeys::altModifier;
    // The cases run in order on one studio, and each starts from the state the one before it left.
    // Space with Shift or Ctrl is not consumed and leaves the groove playing, so the next plain
    // Space is the one that stops it. Alt doesn't keep Ctrl+Z from undoing, while a plain z does
    // nothing. A key that isn't consumed must also change nothing, hence the playing state and the
    // bars are checked every time.
    struct Case
    {
        K key;
        bool consumed;
        bool playing; // after the key
        int bars;
    } cases[] = {
        { K (K::spaceKey), true, true, 32 },           { K (K::spaceKey, shift, 0), false, true, 32 },
        { K (K::spaceKey, ctrl, 0), false, true, 32 }, { K (K::spaceKey), true, false, 32 },
        { K ('z', ctrl, 0), true, false, 8 },          { K ('Z', ctrl | shift, 0), true, false, 32 },
        { K ('Z', ctrl | alt, 0), true, false, 8 },    { K ('z', 0, 0), false, false, 8 },
        { K (K::escapeKey), false, false, 8 }, // no clip selected
        { K ('a', ctrl, 0), false, false, 8 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (screen->keyPressed (c.key), c.consumed) << c.key.getTextDescription();
        EXPECT_EQ (studio->grooveEngine.playing.load(), c.playing) << c.key.getTextDescription();
        EXPECT_EQ (studio->groove.bars, c.bars) << c.key.getTextDescription();
    }

    // Escape deselects a selected clip: the editor goes, the lanes take its place.
    addPhrase ("p", 2);
    studio->placePhrase (0, "p", 4);
    studio->selectedClipTrack = 0;
    // The clip covers bars 4 and 5, so a selection on its second bar is still a selection of that
    // clip.
    studio->selectedClipBar = 5;
    screen->refresh();
    ASSERT_TRUE (screen->clipEditor->isVisible());
    const int lanesHigh = screen->lanes->getHeight();
    // Only the plain key deselects: with Shift it isn't consumed, and the selection has to survive
    // for the next press.
    EXPECT_FALSE (screen->keyPressed (K (K::escapeKey, shift, 0)));
    EXPECT_TRUE (screen->keyPressed (K (K::escapeKey)));
    EXPECT_EQ (studio->selectedClipTrack, -1);
    EXPECT_FALSE (screen->clipEditor->isVisible());
    // No refresh is called after the key: the press itself has to lay the screen out again and
    // give the lanes back the 58 pixels that the editor took.
    EXPECT_EQ (screen->lanes->getHeight(), lanesHigh + 58);
}

TEST_F (ScreenTest, RefreshShowsTheStoredGrooveAndOptions)
{
    auto& settings = state->settings();
    // One button is lit whatever number is stored: 0 and -3 light the first, 99 and 100 the last.
    // A count without a button of its own, such as 3 or 5, lights one of the buttons in between.
    struct Case
    {
        int loopBars;
        int lit;
    } loops[] = { { 0, 0 }, { -3, 0 }, { 1, 0 }, { 3, 1 }, { 5, 2 }, { 8, 3 }, { 99, 3 }, { 100, 3 } };
    for (const auto& c : loops)
    {
        settings.setValue ("groove.rec.loopBars", c.loopBars);
        screen->refresh();
        EXPECT_EQ (screen->loopBarsChoice.selected, c.lit) << c.loopBars;
    }

    // Unlike the loop bars, the length lights a button only on an exact match. 12 and 256 are
    // valid lengths without a button, so the index is -1 and nothing is lit; showing the nearest
    // button would misstate the groove.
    struct Bars
    {
        int bars, lit;
    } lengths[] = { { 4, 0 }, { 16, 2 }, { 64, 4 }, { 12, -1 }, { 256, -1 } };
    for (const auto& c : lengths)
    {
        studio->groove.bars = c.bars;
        screen->refresh();
        EXPECT_EQ (screen->barsChoice.selected, c.lit) << c.bars;
        // The index alone isn't enough: each button's own state is compared, so one left lit from
        // the case before is caught.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (screen->barsChoice.buttons[i]->on, i == c.lit);
    }

    settings.setValue ("groove.rec.now", true);
    settings.setValue ("groove.rec.overdub", true);
    settings.setValue ("groove.follow", false);
    studio->groove.bpm = 97.26;
    screen->refresh();
    EXPECT_EQ (screen->takeStartChoice.selected, 1);
    EXPECT_FALSE (screen->loopToggle.on);
    EXPECT_TRUE (screen->overdubToggle.on);
    EXPECT_FALSE (screen->followToggle.on);
    // The box rounds to one decimal, 97.26 to 97.3, while the groove keeps its exact tempo.
    EXPECT_EQ (screen->tempoBox.numberText(), "97.3");

    // The missing-files notice.
    screen->refresh();
    EXPECT_TRUE (screen->missingNotice.getText().isEmpty());
    studio->missingPhrases = { "a" };
    screen->refresh();
    EXPECT_EQ (screen->missingNotice.getText(), "1 phrase file is missing: right-click it to relink");
    studio->missingPhrases = { "a", "b" };
    screen->refresh();
    EXPECT_EQ (screen->missingNotice.getText(), "2 phrase files are missing: right-click it to relink");
}

TEST_F (ScreenTest, TakeStatusLineNamesTheLaneAndTheTime)
{
    studio->grooveEngine.prepareToPlay (512, 44100);
    EXPECT_EQ (screen->takeStatusText(), "Arm a lane (R) to record onto it");
    studio->armedTrack = 0;
    EXPECT_EQ (screen->takeStatusText(), "Armed: Track 1");
    // The groove has four lanes, so an index of 9 names none and is treated as if nothing were
    // armed.
    studio->armedTrack = 9; // beyond the lanes
    EXPECT_EQ (screen->takeStatusText(), "Arm a lane (R) to record onto it");

    // Time is elapsed samples over the engine's rate, rounded down: 5 * 44100 + 44099 is one
    // sample short of 6 seconds and still reads 0:05. A loop shows elapsed / loopLength + 1
    // instead: 240000 / 96000 gives 2, so pass 3. With a loop length of 0 the divisor becomes 1,
    // which avoids a division by zero and makes sample 1 pass 2. A take exactly at its start, with
    // 0 elapsed, is still waiting.
    struct Case
    {
        double rate;
        bool loop;
        std::int64_t elapsed, loopLength;
        const char* text;
    } cases[] = {
        { 44100, false, 75 * 44100, 1000, "Recording Track 2  1:15" },
        { 44100, false, 5 * 44100 + 44099, 1000, "Recording Track 2  0:05" },
        { 44100, false, 600 * 44100, 1000, "Recording Track 2  10:00" },
        { 48000, true, 5 * 48000, 2 * 48000, "Recording Track 2  pass 3" },
        { 48000, true, 1, 0, "Recording Track 2  pass 2" }, // no loop length: counted as 1
        { 44100, false, 0, 1000, "Waiting for bar 5 to record Track 2\xe2\x80\xa6" },
        { 44100, true, -300, 1000, "Waiting for bar 5 to record Track 2\xe2\x80\xa6" },
    };
    for (const auto& c : cases)
    {
        // The rate has to be set for each case, as the same number of samples means a different
        // time at 48000.
        studio->grooveEngine.prepareToPlay (512, c.rate);
        putTake (1, 4, c.loop, c.elapsed, c.loopLength);
        // The ellipsis is written as its UTF-8 bytes, so the text has to go through fromUTF8 to
        // compare equal.
        EXPECT_EQ (screen->takeStatusText(), juce::String::fromUTF8 (c.text));
        screen->timerCallback();
        // Waiting and recording share the red: it marks that a take exists, not that sound is
        // being written.
        EXPECT_EQ (screen->takeStatus.findColour (juce::Label::textColourId), Theme::red);
    }
    putTake (7, 0, false, 10); // its lane was removed
    // A take can outlive its lane. The name is then empty, which leaves three spaces in a row, and
    // 10 samples round down to 0:00.
    EXPECT_EQ (screen->takeStatusText(), "Recording   0:00");
}

TEST_F (ScreenTest, LiveStatusFollowsTheEngineBetweenChanges)
{
    // Undo and redo wait for a take.
    studio->setGrooveBars (8);
    studio->setGrooveBars (16);
    // After one undo there is a step in each direction, so both buttons start out enabled and the
    // take alone can disable them.
    studio->undoGroove();
    screen->timerCallback();
    EXPECT_TRUE (screen->undoButton.isEnabled());
    EXPECT_TRUE (screen->redoButton.isEnabled());
    // The take has 0 samples elapsed, so it is still waiting: being armed is enough to block undo
    // and redo, since either could change the lanes under it.
    putTake (0, 0, false, 0);
    screen->timerCallback();
    EXPECT_FALSE (screen->undoButton.isEnabled());
    EXPECT_FALSE (screen->redoButton.isEnabled());
    EXPECT_EQ (screen->takeButton.label, "Stop take");
    EXPECT_EQ (screen->takeButton.icon, std::optional<int> (Theme::Icon::stop));
    studio->grooveEngine.setTake (nullptr);
    screen->timerCallback();
    EXPECT_EQ (screen->takeButton.label, "Record take");
    EXPECT_EQ (screen->takeStatus.findColour (juce::Label::textColourId), Theme::textFaint);

    // Play caption and icon.
    studio->grooveEngine.playing = true;
    screen->timerCallback();
    EXPECT_EQ (screen->playButton.label, "Stop");
    EXPECT_EQ (screen->playButton.icon, std::optional<int> (Theme::Icon::stop));
    studio->grooveEngine.playing = false;
    screen->timerCallback();
    EXPECT_EQ (screen->playButton.label, "Play");

    // The tip gives way to a phrase recording's status.
    EXPECT_TRUE (screen->tipLabel.getText().startsWith ("Tip: drag a phrase onto a track"));
    studio->pendingCapture.source = 2;
    studio->pendingCapture.label = "Groove";
    // Both halves are needed for the status: the pending capture with its label, and the engine's
    // armed capture. It hasn't begun, so the text is the waiting one.
    ASSERT_TRUE (studio->grooveEngine.capture.arm (1 << 30, 1000));
    screen->timerCallback();
    EXPECT_TRUE (screen->recordingStatus.getText().startsWith ("Waiting for the next bar to record"));
    EXPECT_TRUE (screen->tipLabel.getText().isEmpty());
    // The capture is still armed in the engine, but without a label the screen no longer reports
    // it and the tip comes back.
    studio->pendingCapture.label.reset();
    screen->timerCallback();
    EXPECT_TRUE (screen->tipLabel.getText().isNotEmpty());

    // Following the decks, the box catches up only past 0.05 BPM.
    studio->groove.bpm = 120;
    screen->refresh();
    // 0.04 away from the shown tempo, so the box is left alone; the 120.1 below is 0.1 away, past
    // the threshold, and is taken over by the timer without a refresh.
    studio->groove.bpm = 120.04;
    screen->timerCallback();
    EXPECT_EQ (screen->tempoBox.numberText(), "120.0");
    studio->groove.bpm = 120.1;
    screen->timerCallback();
    EXPECT_EQ (screen->tempoBox.numberText(), "120.1");

    // The limit light: lit with the limiter, amber while it pulls.
    studio->grooveEngine.limiterGain = 0.5f;
    screen->timerCallback();
    EXPECT_TRUE (screen->masterStrip->limit.on);
    EXPECT_EQ (screen->masterStrip->limit.colour, Theme::warning);
    EXPECT_TRUE (screen->masterStrip->limiting);
    studio->groove.limiter = false;
    screen->timerCallback();
    EXPECT_FALSE (screen->masterStrip->limit.on);
    EXPECT_EQ (screen->masterStrip->limit.colour, Theme::deckB);
}

TEST_F (ScreenTest, ClipEditorShowsExactlyWhileItsClipExists)
{
    addPhrase ("p", 2);
    studio->placePhrase (1, "p", 3);
    // The clip is two bars long from bar 3 on lane 1, so bars 3 and 4 select it and bar 5 is just
    // past its end. Lane 0 has no clip, 9 lies beyond the lanes and -1 means no selection: each
    // must hide the editor rather than read a lane that isn't there.
    struct Case
    {
        int lane, bar;
        bool shown;
    } cases[] = { { 1, 3, true }, { 1, 4, true }, { 1, 5, false }, { 0, 3, false }, { 9, 3, false }, { -1, 3, false } };
    for (const auto& c : cases)
    {
        studio->selectedClipTrack = c.lane;
        studio->selectedClipBar = c.bar;
        screen->refresh();
        EXPECT_EQ (screen->clipEditor->isVisible(), c.shown) << c.lane << ":" << c.bar;
        if (c.shown)
        {
            // The button sits 2 inside the bottom row, so this puts the editor 8 above the row. It
            // is checked only while the editor shows.
            EXPECT_EQ (screen->clipEditor->getBottom(), screen->takeButton.getY() - 2 - 8);
        }
    }
}

TEST_F (ScreenTest, ShownScreenTicksAndTakesTheKeyboard)
{
    // JUCE components start out invisible and the fixture never shows the screen, so its timer
    // isn't running yet.
    EXPECT_FALSE (screen->isTimerRunning());
    screen->setVisible (true);
    EXPECT_TRUE (screen->isTimerRunning());
    // A tick every 33 ms is about 30 updates a second.
    EXPECT_EQ (screen->getTimerInterval(), 33);
    screen->setVisible (false);
    EXPECT_FALSE (screen->isTimerRunning());
    EXPECT_TRUE (screen->getWantsKeyboardFocus());

    // Hidden, it still follows the studio's changes.
    studio->setGrooveBars (8);
    // Change messages are delivered later, through the message loop; dispatching them here makes
    // the delivery happen now, without pumping.
    studio->dispatchPendingMessages();
    EXPECT_EQ (screen->barsChoice.selected, 1);
    state->settings().setValue ("groove.rec.loop", true);
    // The setting is written directly, so the test sends the change message itself. The screen
    // then reads the options again along with the groove.
    studio->sendChangeMessage();
    studio->dispatchPendingMessages();
    EXPECT_TRUE (screen->loopToggle.on);
}

TEST (GrooveScreenDemoHook, RunsOnceThreeSecondsAfterConstructionWhileTheScreenExists)
{
    // Only the scheduling is the screen's; a deleted screen runs nothing.
    testsupport::ScopedDataFolder data;
    // The folder and the variable must be in place before the state and the screen are built,
    // which is why this test doesn't use the fixture: its SetUp would already have made a screen.
    // Being declared first, both also outlast the state.
    testsupport::ScopedEnv demo ("TUNELARK_DEMO_GROOVE", "a b");
    AppState state;
    {
        GrooveScreen gone (state);
    }
    // The wait goes beyond the three seconds, so the delayed call comes due after the screen is
    // gone. Getting through it is the whole test.
    testsupport::pumpFor (3300); // would crash on a dangling screen
    SUCCEED();
}

// An undo or a redo changes the groove under the controls: each control
// showing a value it restores shows that value again at once (it is told to
// repaint, without waiting for a resize or the pointer), the master strip
// as a drag left it and as the undo put it back.
TEST_F (ScreenTest, EveryControlShowsTheValueUndoAndRedoRestore)
{
    screen->refresh();
    auto& strip = *screen->masterStrip;
    // The drag below turns a volume into an x by multiplying with the width, so a strip without a
    // width would make every position 0.
    ASSERT_GT (strip.getWidth(), 0);
    const auto dragTo = [&] (double volume)
    {
        // The press lands on the handle, at the volume the groove has now, and the drag goes on
        // from there. The full width stands for 0 to 1.
        const juce::Point<float> from ((float) (studio->groove.masterVolume * strip.getWidth()), 36.0f);
        const juce::Point<float> to ((float) (volume * strip.getWidth()), 36.0f);
        strip.mouseDown (uitest::mouseAt (strip, from));
        strip.mouseDrag (uitest::mouseAt (strip, to, from));
        strip.mouseUp (uitest::mouseAt (strip, to, from));
    };
    const auto ctrlZ = [&] (bool shift)
    {
        const auto mods = juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
        // The shortcut goes through the screen's own key handling, as a user's would; Shift turns
        // the undo into a redo.
        EXPECT_TRUE (screen->keyPressed (juce::KeyPress ('z', mods, 0)));
    };

    studio->groove.masterVolume = 0.85;
    studio->sendChangeMessage();
    testsupport::pumpFor (50);
    // The logs are attached once the first refresh has been delivered, so its repaints aren't in
    // them.
    auto& stripLog = uitest::attachRepaintLog (strip);
    auto& tempoLog = uitest::attachRepaintLog (screen->tempoBox);
    auto& barsLog = uitest::attachRepaintLog (screen->barsChoice);
    auto& limitLog = uitest::attachRepaintLog (strip.limit);
    // The value and the handle: all the strip draws of the volume.
    const juce::Rectangle<int> volumeDrawn (0, 0, strip.getWidth(), 46);
    const auto repainted = [] (uitest::RepaintLog& log, juce::Rectangle<int> area)
    {
        // What the logged areas leave uncovered. Nothing left means that together they cover the
        // whole area, so several partial repaints count as well as one big one.
        juce::RectangleList<int> left (area);
        for (const auto& r : log.areas)
            left.subtract (r);
        return left.isEmpty();
    };

    // `make` performs the edit through the control or the studio, and `shows` tells whether the
    // edited value (true) or the one from before (false) is in place. The log and the control
    // belong together: the log's areas are in that control's coordinates.
    struct Edit
    {
        const char* what;
        std::function<void()> make;
        std::function<bool (bool edited)> shows;
        uitest::RepaintLog* log;
        juce::Component* control;
    };
    const Edit edits[]{
        { "the master volume dragged to -8.4 dB", [&] { dragTo (0.381); },
          [&] (bool edited) { return std::abs (studio->groove.masterVolume - (edited ? 0.381 : 0.85)) < 0.002; }, &stripLog, &strip },
        { "the tempo", [&] { screen->tempoBox.onChange (97.0); },
          [&] (bool edited) { return std::abs (screen->tempoBox.value - (edited ? 97.0 : 120.0)) < 1e-6; }, &tempoLog, &screen->tempoBox },
        { "the length", [&] { studio->setGrooveBars (32); },
          [&] (bool edited) { return screen->barsChoice.selected == (edited ? 3 : GrooveScreen::barsChoiceIndex (16)); }, &barsLog,
          &screen->barsChoice },
        { "the limiter", [&] { strip.limit.onClick(); }, [&] (bool edited) { return strip.limit.on == !edited; }, &limitLog, &strip.limit },
    };
    studio->groove.bpm = 120;
    studio->setGrooveBars (16);
    studio->groove.limiter = true;
    // Cleared after the starting values are set, because setting the length can leave a step of
    // its own. From here on each undo takes back exactly the edit under test.
    studio->grooveUndo.clear();
    studio->sendChangeMessage();
    testsupport::pumpFor (50);

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.what);
        e.make();
        testsupport::pumpFor (50);
        ASSERT_TRUE (e.shows (true));
        // Undo first, then redo, as a redo needs something undone. `redo` also says which value to
        // expect: false the old one, true the edited one.
        for (const bool redo : { false, true })
        {
            // Emptied just before the key, so that the repaints of the edit itself can't stand in
            // for those of the undo.
            e.log->clear();
            ctrlZ (redo);
            // The control is told to repaint, on the studio's change message.
            // What shows the restored value: the strip's volume, the lit bars
            // button, the whole of the others.
            auto drawn = e.control == &strip ? volumeDrawn : e.control->getLocalBounds();
            // Only the button that has to light up is required: index 3 for 32 bars after a redo,
            // the one for 16 after an undo. Its bounds are taken in the parent because the log
            // belongs to the whole choice.
            if (e.control == &screen->barsChoice)
                drawn = screen->barsChoice.buttons[redo ? 3 : GrooveScreen::barsChoiceIndex (16)]->getBoundsInParent();
            // The change message arrives through the message loop, so the repaint is waited for,
            // up to two seconds, instead of being expected right after the key.
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return repainted (*e.log, drawn); }, 2000))
                << (redo ? "redo" : "undo") << " left it showing the old value";
            EXPECT_TRUE (e.shows (redo)) << (redo ? "redo" : "undo");
        }
        // The redo left the edit in place. Undoing it once more returns the groove to the starting
        // values, which the next edit's checks rely on; that is why the last check is an ASSERT
        // and stops the test.
        ctrlZ (false);
        testsupport::pumpFor (50);
        ASSERT_TRUE (e.shows (false));
    }
}
