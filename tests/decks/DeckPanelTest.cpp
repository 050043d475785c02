#include "decks/PanelsHarness.h"

#include "decks/DeckPanel.h"
#include "ui/UiTestSupport.h"

#include <cmath>

using namespace deckstest;

//==============================================================================
// The panel's own rules.

TEST (DeckPanelRules, PitchFromTheFader)
{
    struct Case
    {
        double value, range, percent;
    };
    const Case cases[] = {
        { 0.5, 8, 0 },           { 0.0, 8, 8 },   { 1.0, 8, -8 },
        { 0.505, 16, 0 }, // inside the 2 % dead zone
        { 0.52, 16, -0.64 },     { 0.25, 16, 8 }, { 0.495, 50, 0 },
        { 0.48, 50, 2 },         { 2.0, 8, -8 },  { -1.0, 8, 8 }, // out of range clamps
        { std::nan (""), 8, 0 }, { 0.0, 0, 0 },   { 0.0, std::nan (""), 0 },
        { 0.0, -8, 0 },
    };
    for (const auto& c : cases)
    {
        const auto p = deckpanel::pitchForFader (c.value, c.range);
        EXPECT_TRUE (std::isfinite (p));
        EXPECT_NEAR (p, c.percent, 1e-9) << c.value << " at range " << c.range;
    }
}

TEST (DeckPanelRules, FaderFromThePitch)
{
    struct Case
    {
        double percent, range, value;
    };
    const Case cases[] = {
        { 0, 8, 0.5 },
        { 8, 8, 0.0 },
        { -8, 8, 1.0 },
        { 4, 16, 0.375 },
        { 100, 8, 0.0 }, // beyond the range sits at the end
        { 0, 0, 0.5 },
        { 5, 0, 0.5 },
        { std::nan (""), 8, 0.5 },
        { 3, std::numeric_limits<double>::infinity(), 0.5 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (deckpanel::faderForPitch (c.percent, c.range), c.value) << c.percent << " at range " << c.range;
}

TEST (DeckPanelRules, CyclesOfRangeJumpAndStemTarget)
{
    const std::pair<double, double> ranges[] = { { 8, 16 }, { 16, 50 }, { 50, 8 }, { 12, 8 }, { 0, 8 } };
    for (const auto& [from, to] : ranges)
        EXPECT_EQ (deckpanel::nextPitchRange (from), to) << from;

    const std::pair<int, int> jumps[] = { { 1, 4 }, { 4, 16 }, { 16, 32 }, { 32, 1 }, { 2, 1 }, { 0, 1 } };
    for (const auto& [from, to] : jumps)
        EXPECT_EQ (deckpanel::nextBeatJump (from), to) << from;

    // All -> each stem in turn -> All.
    const std::vector<int> fourStems{ 0, 1, 2, 4, 8, 0 };
    const std::vector<int> sixStems{ 0, 1, 2, 4, 8, 16, 32, 0 };
    for (const auto& [n, cycle] : { std::make_pair (4, fourStems), std::make_pair (6, sixStems) })
        for (size_t i = 0; i + 1 < cycle.size(); ++i)
            EXPECT_EQ (deckpanel::nextStemTarget (cycle[i], n), cycle[i + 1]) << "stems " << n << " from " << cycle[i];
    EXPECT_EQ (deckpanel::nextStemTarget (64, 4), 0); // no bit below the stem count
    EXPECT_EQ (deckpanel::nextStemTarget (3, 4), 2);  // the lowest set bit counts
    EXPECT_EQ (deckpanel::nextStemTarget (4, 0), 4);  // no stems: unchanged
}

TEST (DeckPanelRules, TextsOfTheKeysAndTheHeader)
{
    const std::pair<double, const char*> echoes[] = { { 0.25, "\xc2\xbc" }, { 0.5, "\xc2\xbd" }, { 0.75, "\xc2\xbe" }, { 1, "1" },
                                                      { 2, "2" },           { 1.5, "1.5" },      { 0.125, "0.12" } };
    for (const auto& [beats, text] : echoes)
        EXPECT_EQ (deckpanel::echoLengthLabel (beats), juce::String::fromUTF8 (text)) << beats;

    const std::tuple<double, double, const char*> times[] = {
        { 237, 30, "-03:27" }, { 60, 30.5, "-00:29" }, { 60, 75, "-00:00" }, { 3600, 0, "-60:00" }
    };
    for (const auto& [d, p, text] : times)
        EXPECT_EQ (deckpanel::remainingText (d, p), text);

    EXPECT_EQ (deckpanel::pitchText (0), "+0.0%");
    EXPECT_EQ (deckpanel::pitchText (-2.5), "-2.5%");
    EXPECT_EQ (deckpanel::pitchText (std::nan ("")), "+0.0%");
}

TEST (DeckPanelRules, DragDescriptionsAndTheLoopArrow)
{
    const std::pair<const char*, std::optional<juce::String>> drops[] = {
        { "track:abc", juce::String ("abc") }, { "track:a,b,c", juce::String ("a") }, { "track:", juce::String() },
        { "Track:abc", std::nullopt },         { "file:abc", std::nullopt },          { " track:abc", std::nullopt },
    };
    for (const auto& [description, id] : drops)
        EXPECT_EQ (deckpanel::draggedTrackId (description), id) << description;

    // The arrow is the right min(0.3 w, 36) pixels.
    const std::tuple<int, int, bool> clicks[] = { { 129, 130, true }, { 95, 130, true }, { 94, 130, false },
                                                  { 0, 130, false },  { 71, 100, true }, { 70, 100, false } };
    for (const auto& [x, w, arrow] : clicks)
        EXPECT_EQ (deckpanel::onLoopArrow (x, w), arrow) << x << " of " << w;
}

//==============================================================================
// The panel over the live decks controller.

TEST_F (PanelsTest, LayoutOfBothDecksAt650)
{
    DeckPanel a (*decks, 0), b (*decks, 1);
    a.setBounds (0, 0, 650, 420);
    b.setBounds (0, 0, 650, 420);

    // The transport row is the same on both decks.
    for (auto* p : { &a, &b })
    {
        EXPECT_EQ (p->cueButton.getBounds(), juce::Rectangle<int> (58, 118, 130, 42));
        EXPECT_EQ (p->syncButton.getBounds(), juce::Rectangle<int> (206, 118, 130, 42));
        EXPECT_EQ (p->loopButton.getBounds(), juce::Rectangle<int> (354, 118, 130, 42));
        EXPECT_EQ (p->playButton.getBounds(), juce::Rectangle<int> (502, 118, 132, 42));
        EXPECT_EQ (p->headphoneCueKey.getBounds(), juce::Rectangle<int> (606, 14, 30, 30));
        EXPECT_EQ (p->overviewArea, juce::Rectangle<int> (154, 82, 478, 26));
        EXPECT_LT (p->jumpBackButton.getX(), p->jumpForwardButton.getX());
        EXPECT_LT (p->jumpSizeButton.getX(), p->quantiseButton.getX());
    }

    // Deck B mirrors each group as a whole.
    const std::tuple<juce::Component*, juce::Component*, int, int> mirrored[] = {
        { &a.jogWheel, &b.jogWheel, 79, 345 },
        { &a.loopInButton, &b.loopInButton, 16, 578 },
        { &a.jumpForwardButton, &b.jumpForwardButton, 46, 608 },
        { &a.pitchFader, &b.pitchFader, 328, 286 },
        { &a.pitchRangeButton, &b.pitchRangeButton, 321, 279 },
        { a.hotCueButtons[0].get(), b.hotCueButtons[0].get(), 392, 16 },
        { a.hotCueButtons[7].get(), b.hotCueButtons[7].get(), 602, 226 },
        { &a.stemTargetButton, &b.stemTargetButton, 594, 218 },
        { &a.nextBarButton, &b.nextBarButton, 556, 180 },
    };
    for (const auto& [ca, cb, xa, xb] : mirrored)
    {
        EXPECT_EQ (ca->getX(), xa);
        EXPECT_EQ (cb->getX(), xb);
        EXPECT_EQ (ca->getY(), cb->getY());
        EXPECT_EQ (ca->getWidth(), cb->getWidth());
    }

    // Four default pads 56 wide, six pads 37 wide.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (a.stemPads[(size_t) i].getBounds(), juce::Rectangle<int> (392 + 62 * i, 241, 56, 30)) << i;
    EXPECT_FALSE (a.stemPads[4].isVisible());
    a.stemOrder = { 0, 1, 2, 3, 4, 5 };
    a.resized();
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (a.stemPads[(size_t) i].getBounds(), juce::Rectangle<int> (392 + 41 * i, 241, 37, 30)) << i;
        EXPECT_EQ (a.stemPads[(size_t) i].textHeight, 10.0f);
    }

    // The plug-in slot takes its place when handed over and leaves it empty when taken back.
    auto strip = std::make_unique<juce::Component>();
    auto* raw = strip.get();
    a.setPluginStrip (std::move (strip));
    EXPECT_EQ (raw->getBounds(), juce::Rectangle<int> (490, 334, 100, 28));
    EXPECT_EQ (raw->getParentComponent(), &a);
    a.setPluginStrip (nullptr);
    EXPECT_EQ (a.pluginStrip, nullptr);
}

TEST_F (PanelsTest, LoopBeatsSettingIsClamped)
{
    const std::pair<int, int> cases[] = { { 0, 1 }, { -3, 1 }, { 8, 8 }, { 20, 16 } };
    for (const auto& [stored, shownBeats] : cases)
    {
        state->settings().setValue ("decks.loopBeats", stored);
        DeckPanel panel (*decks, 0);
        EXPECT_EQ (panel.loopBeats, shownBeats);
        EXPECT_EQ (panel.loopButton.label, "Loop " + juce::String (shownBeats));
    }
}

TEST_F (PanelsTest, PitchFaderAndRefreshNeverCarryNaN)
{
    addAnalysedTrack ("a", 20.0, 120.0, "8A");
    loadAndWait ("a", 0);
    DeckPanel panel (*decks, 0);
    panel.setBounds (0, 0, 650, 420);

    // A fader with no travel (22 px or less) turns no drag into a pitch.
    panel.pitchFader.setBounds (0, 0, 36, 22);
    panel.pitchFader.mouseDown (uitest::mouseAt (panel.pitchFader, { 18, 2 }));
    panel.pitchFader.mouseDrag (uitest::mouseAt (panel.pitchFader, { 18, 20 }, { 18, 2 }));
    panel.pitchMoved (std::nan (""));
    EXPECT_EQ (shown (0).pitch, 0.0);

    // A range of 0 would divide by zero on the way back to the fader.
    shown (0).pitchRange = 0;
    shown (0).pitch = 3;
    panel.refresh (0);
    EXPECT_EQ (panel.pitchFader.value, 0.5);

    // A real move: range 16, the fader at a quarter from the bottom speeds the deck up 8 %.
    shown (0).pitchRange = 16;
    panel.pitchMoved (0.25);
    EXPECT_NEAR (shown (0).pitch, 8.0, 1e-9);
    panel.refresh (0);
    EXPECT_DOUBLE_EQ (panel.pitchFader.value, 0.25);
}

TEST_F (PanelsTest, SyncButtonStateMachine)
{
    addAnalysedTrack ("a", 30.0, 120.0, "8A");
    addAnalysedTrack ("b", 30.0, 126.0, "9A");
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    DeckPanel panel (*decks, 1);

    // Shift-press locks; its release does nothing.
    panel.syncStateChanged (true, true);
    EXPECT_TRUE (shown (1).syncLock);
    EXPECT_TRUE (panel.syncShiftHandled);
    tick (50);
    panel.syncStateChanged (false, false);
    EXPECT_TRUE (shown (1).syncLock);
    EXPECT_FALSE (panel.syncShiftHandled);

    // A second report of the same state is ignored.
    panel.syncStateChanged (false, false);
    EXPECT_TRUE (shown (1).syncLock);

    // A plain tap under 600 ms on a locked deck unlocks it.
    panel.syncStateChanged (true, false);
    tick (200);
    panel.syncStateChanged (false, false);
    EXPECT_FALSE (shown (1).syncLock);

    // A plain press on an unlocked deck matches the tempo; a short release leaves it unlocked.
    decks->setPitch (1, 0.0);
    shown (1).tempoMatched = false;
    panel.syncStateChanged (true, false);
    EXPECT_TRUE (shown (1).tempoMatched);
    EXPECT_NEAR (shown (1).pitch, (120.0 / 126.0 - 1.0) * 100.0, 0.01);
    tick (100);
    panel.syncStateChanged (false, false);
    EXPECT_FALSE (shown (1).syncLock);

    // Holding it past 600 ms locks, and the release keeps the lock.
    panel.syncStateChanged (true, false);
    for (int i = 0; i < 40; ++i)
        tick (16);
    EXPECT_TRUE (shown (1).syncLock);
    panel.syncStateChanged (false, false);
    EXPECT_TRUE (shown (1).syncLock);

    // Shift-press on a locked deck unlocks.
    panel.syncStateChanged (true, true);
    EXPECT_FALSE (shown (1).syncLock);
    panel.syncStateChanged (false, true);
    EXPECT_FALSE (shown (1).syncLock);
}

TEST_F (PanelsTest, LoopButtonAndLoopMenu)
{
    addAnalysedTrack ("a", 30.0, 120.0, "8A");
    loadAndWait ("a", 0);
    DeckPanel panel (*decks, 0);
    panel.setBounds (0, 0, 650, 420);

    // The menu: a header and 1, 2, 4, 8, 16 beats with the current one ticked.
    const auto menu = panel.loopMenu();
    juce::StringArray names;
    juce::Array<int> ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            EXPECT_EQ (item.text, "Loop length");
        else
            names.add (item.text);
        if (item.isTicked)
            ticked.add (item.itemID);
    }
    EXPECT_EQ (names, juce::StringArray ({ "1 beat", "2 beats", "4 beats", "8 beats", "16 beats" }));
    EXPECT_EQ (ticked, juce::Array<int> ({ 4 }));

    // With no loop running a choice only changes the key and the setting.
    panel.chooseLoopBeats (8);
    EXPECT_FALSE (shown (0).loopActive);
    EXPECT_EQ (panel.loopButton.label, "Loop 8");
    EXPECT_FALSE (panel.loopButton.active);
    EXPECT_EQ (state->settings().getIntValue ("decks.loopBeats"), 8);

    // A click off the arrow makes an 8-beat loop; the key lights.
    panel.loopClicked (10);
    ASSERT_TRUE (shown (0).loopActive);
    EXPECT_EQ (shown (0).loopBeats, 8);
    panel.refresh (1);
    EXPECT_TRUE (panel.loopButton.active);

    // While it runs: choosing 4 re-makes it with 4 beats; choosing 4 again leaves it.
    panel.chooseLoopBeats (4);
    EXPECT_TRUE (shown (0).loopActive);
    EXPECT_EQ (shown (0).loopBeats, 4);
    EXPECT_EQ (panel.loopButton.label, "Loop 4");
    panel.chooseLoopBeats (4);
    EXPECT_TRUE (shown (0).loopActive);
    EXPECT_EQ (shown (0).loopBeats, 4);

    // A manual loop shows the chosen length, lit.
    decks->exitLoop (0);
    decks->loopIn (0);
    engine().decks[0]->seek (3.0);
    run();
    decks->loopOut (0);
    ASSERT_TRUE (shown (0).loopEndSet);
    panel.chooseLoopBeats (16);
    EXPECT_TRUE (shown (0).loopEndSet); // not replaced by a beat loop
    EXPECT_EQ (panel.loopButton.label, "Loop 16");
    EXPECT_TRUE (panel.loopButton.active);
}

TEST_F (PanelsTest, EchoAndHotCueMenus)
{
    addAnalysedTrack ("a", 30.0, 120.0, "8A");
    loadAndWait ("a", 0);
    DeckPanel panel (*decks, 0);
    shown (0).echoBeats = 1.0;

    juce::StringArray names;
    juce::StringArray ticked;
    const auto echoMenu = panel.echoMenu();
    for (juce::PopupMenu::MenuItemIterator it (echoMenu); it.next();)
        if (!it.getItem().isSectionHeader)
        {
            names.add (it.getItem().text);
            if (it.getItem().isTicked)
                ticked.add (it.getItem().text);
        }
    juce::StringArray expected;
    expected.add (juce::String::fromUTF8 ("\xc2\xbd beat"));
    expected.add (juce::String::fromUTF8 ("\xc2\xbe beat"));
    expected.add ("1 beat");
    expected.add ("2 beats");
    EXPECT_EQ (names, expected);
    EXPECT_EQ (ticked, juce::StringArray ({ "1 beat" }));

    panel.chooseEchoBeats (0.5);
    EXPECT_EQ (shown (0).echoBeats, 0.5);
    EXPECT_EQ (panel.echoLengthButton.label, juce::String::fromUTF8 ("\xc2\xbd"));

    // "Clear cue" is there only to clear a cue that is set.
    shown (0).hotCues[2] = 4.0;
    for (const auto& [pad, enabled] : { std::make_pair (2, true), std::make_pair (3, false) })
    {
        const auto menu = panel.hotCueMenu (pad);
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "Clear cue");
        EXPECT_EQ (it.getItem().isEnabled, enabled) << pad;
        EXPECT_FALSE (it.next());
    }
}

TEST_F (PanelsTest, DropsLoadTheFirstTrackOrFile)
{
    addAnalysedTrack ("a", 10.0, 120.0, "8A");
    addAnalysedTrack ("b", 10.0, 120.0, "8A");
    DeckPanel panel (*decks, 1);
    juce::Component source;

    const auto details = [&] (const char* text) { return juce::DragAndDropTarget::SourceDetails (juce::var (text), &source, {}); };
    EXPECT_FALSE (panel.isInterestedInDragSource (details ("Track:a")));
    EXPECT_FALSE (panel.isInterestedInDragSource (details ("a")));
    ASSERT_TRUE (panel.isInterestedInDragSource (details ("track:b,a")));

    panel.itemDragEnter (details ("track:b,a"));
    EXPECT_TRUE (panel.dropHighlight);
    panel.itemDropped (details ("track:b,a"));
    EXPECT_FALSE (panel.dropHighlight);
    EXPECT_EQ (shown (1).trackId, "b");

    // Files: the first of the drop, whatever its extension.
    EXPECT_TRUE (panel.isInterestedInFileDrag ({ "/x/y.txt" }));
    panel.fileDragEnter ({ "/x/y.txt" }, 0, 0);
    EXPECT_TRUE (panel.dropHighlight);
    panel.filesDropped ({ track ("a").path, track ("b").path }, 0, 0);
    EXPECT_FALSE (panel.dropHighlight);
    EXPECT_EQ (shown (1).trackId, "a");

    panel.filesDropped ({ temp.file ("missing.wav").getFullPathName() }, 0, 0);
    EXPECT_EQ (shown (1).trackId, "a");
    EXPECT_EQ (shown (1).status, "Couldn't open missing.wav");
}

TEST_F (PanelsTest, StemTargetStepsThroughTheDecksStems)
{
    addAnalysedTrack ("a", 10.0, 120.0, "8A");
    loadAndWait ("a", 0);
    DeckPanel panel (*decks, 0);
    auto& e = *engine().decks[0];

    // Without stems it says why and keeps the target.
    panel.cycleStemTarget();
    EXPECT_EQ (shown (0).stemFocus, 0);
    EXPECT_EQ (shown (0).status, "Effects on one stem need the track's stems");

    // Four stems: All -> Vox -> Drums -> Bass -> Other -> All, in the engine too.
    e.hasStems = true;
    e.stemKinds = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass, tunelark::StemKind::other };
    const std::pair<int, const char*> steps[] = { { 1, "Vox" }, { 2, "Drums" }, { 4, "Bass" }, { 8, "Other" }, { 0, "All" } };
    for (const auto& [mask, name] : steps)
    {
        panel.cycleStemTarget();
        EXPECT_EQ (shown (0).stemFocus, mask);
        EXPECT_EQ (e.fxStemMask.load(), mask);
        EXPECT_EQ (shown (0).status, juce::String ("Filter and effects on: ") + name);
    }
}

TEST_F (PanelsTest, APanelBuiltOnADeckWithStemsFitsItsPads)
{
    auto& e = *engine().decks[1];
    e.hasStems = true;
    e.stemKinds = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                    tunelark::StemKind::guitar, tunelark::StemKind::piano, tunelark::StemKind::other };
    DeckPanel panel (*decks, 1);
    panel.setBounds (0, 0, 650, 420);
    EXPECT_EQ (panel.stemOrder.size(), 6u);
    EXPECT_EQ (panel.stemPads[5].getBounds(), juce::Rectangle<int> (16 + 205, 241, 37, 30));
}

TEST_F (PanelsTest, StemPadsFollowTheEnginesStems)
{
    addAnalysedTrack ("a", 10.0, 120.0, "8A");
    loadAndWait ("a", 0);
    DeckPanel panel (*decks, 0);
    panel.setBounds (0, 0, 650, 420);
    auto& e = *engine().decks[0];

    e.hasStems = true;
    e.stemKinds = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                    tunelark::StemKind::guitar, tunelark::StemKind::piano, tunelark::StemKind::other };
    shown (0).stemMuted[1] = true;
    panel.refresh (1);
    const std::tuple<const char*, const char*, int, bool> pads[] = { { "Vox", "Vocals", 42, true },  { "Drums", "Drums", 43, false },
                                                                     { "Bass", "Bass", 44, true },   { "Guitar", "Guitar", 45, true },
                                                                     { "Piano", "Piano", 46, true }, { "Other", "Other", 47, true } };
    for (int i = 0; i < 6; ++i)
    {
        const auto& [caption, title, icon, lit] = pads[i];
        auto& pad = panel.stemPads[(size_t) i];
        EXPECT_TRUE (pad.isVisible());
        EXPECT_EQ (pad.caption, caption);
        EXPECT_EQ (pad.getTitle(), title);
        EXPECT_EQ (pad.getTooltip(), juce::String (title) + ": tap to mute, hold to hear it alone");
        EXPECT_EQ (pad.icon, icon);
        EXPECT_EQ (pad.on, lit) << i;
        EXPECT_EQ (pad.getWidth(), 37);
    }

    // A solo lights only its pad.
    shown (0).soloStem = 4;
    panel.refresh (2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (panel.stemPads[(size_t) i].on, i == 4) << i;

    // A track without stems goes back to the four default pads, unlit.
    e.hasStems = false;
    e.stemKinds.clear();
    panel.refresh (3);
    EXPECT_EQ (panel.stemOrder, (std::vector<int>{ 0, 1, 2, 3 }));
    EXPECT_FALSE (panel.stemPads[4].isVisible());
    EXPECT_EQ (panel.stemPads[0].getWidth(), 56);
    EXPECT_FALSE (panel.stemPads[0].on);
    EXPECT_TRUE (panel.stemPads[0].isEnabled()); // a tap asks for a split
}

TEST_F (PanelsTest, RefreshShowsTheDecksState)
{
    addAnalysedTrack ("a", 30.0, 120.0, "8A");
    loadAndWait ("a", 0);
    DeckPanel panel (*decks, 0);

    auto& s = shown (0);
    s.beatJumpBeats = 16;
    s.echoOn = false;
    s.reverbOn = true;
    s.reverbAmount = 0.3;
    s.crushAmount = 0.9;
    s.pitchRange = 50;
    s.startPending = true;
    s.startOnDownbeat = true;
    panel.refresh (0);
    EXPECT_EQ (panel.jumpSizeButton.label, "16");
    EXPECT_TRUE (panel.echoLengthButton.dimmed);
    EXPECT_DOUBLE_EQ (panel.effectAmountKnob.value, 0.3); // the first effect that is on
    EXPECT_DOUBLE_EQ (panel.effectAmountBars[2].value, 0.9);
    EXPECT_TRUE (panel.effectAmountBars[1].active);
    EXPECT_EQ (panel.pitchRangeButton.label, juce::String::fromUTF8 ("\xc2\xb1") + "50");
    EXPECT_EQ (panel.stemTargetButton.label, "ALL");

    // Only the armed button blinks: on for 8 ticks, off for 8.
    const std::tuple<int, bool> blink[] = { { 0, true }, { 7, true }, { 8, false }, { 15, false }, { 16, true } };
    for (const auto& [t, on] : blink)
    {
        panel.refresh (t);
        EXPECT_EQ (panel.nextBarButton.active, on) << t;
        EXPECT_FALSE (panel.nextBeatButton.active);
    }

    // Play shows Pause while playing.
    s.startPending = false;
    playNow (0);
    panel.refresh (1);
    EXPECT_EQ (panel.playButton.label, "Pause");
    EXPECT_EQ (panel.playButton.iconKind, 6);
    EXPECT_EQ (panel.playButton.getTitle(), "Pause");
}

TEST_F (PanelsTest, EffectAmountKnobSetsTheEffectsThatAreOn)
{
    DeckPanel panel (*decks, 0);
    auto& s = shown (0);
    s.reverbOn = true;
    panel.effectAmountTurned (0.2);
    EXPECT_EQ (s.echoAmount, 0.5);
    EXPECT_EQ (s.reverbAmount, 0.2);
    EXPECT_EQ (s.crushAmount, 0.5);

    s.reverbOn = false;
    panel.effectAmountTurned (1.4); // clamped
    EXPECT_EQ (s.echoAmount, 1.0);
    EXPECT_EQ (s.reverbAmount, 1.0);
    EXPECT_EQ (s.crushAmount, 1.0);

    panel.effectAmountTurned (std::nan (""));
    EXPECT_EQ (s.echoAmount, 1.0);
}

TEST_F (PanelsTest, JogWheelStopsAndResumesAPlayingDeck)
{
    addAnalysedTrack ("a", 30.0, 120.0, "8A");
    DeckPanel panel (*decks, 0);

    // Nothing happens on an empty deck.
    panel.jogTouched (true);
    EXPECT_FALSE (decks->pausedWhileHeld[0]);

    loadAndWait ("a", 0);
    playNow (0);
    panel.jogTouched (true);
    EXPECT_TRUE (decks->pausedWhileHeld[0]);
    EXPECT_FALSE (engine().decks[0]->shownPlaying());
    run();

    // A turn while held moves the stopped deck by arc x 4 ms.
    const double before = engine().decks[0]->shownPosition();
    const double angle = shown (0).platterAngle;
    panel.jogTurned (30.0, 100.0);
    EXPECT_NEAR (engine().decks[0]->shownPosition(), before + 0.4, 1e-6);
    EXPECT_NEAR (shown (0).platterAngle, angle + 30.0, 1e-9);

    panel.jogTouched (false);
    EXPECT_FALSE (decks->pausedWhileHeld[0]);
    EXPECT_TRUE (engine().decks[0]->shownPlaying());
}

TEST_F (PanelsTest, StemPadTapMutesAndHoldSolos)
{
    addAnalysedTrack ("a", 10.0, 120.0, "8A");
    loadAndWait ("a", 0);
    DeckPanel panel (*decks, 0);
    auto& e = *engine().decks[0];
    e.hasStems = true;
    e.stemKinds = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass, tunelark::StemKind::other };

    // A tap: released before the 350 ms are up, so it mutes and never solos.
    panel.stemPadPressed (1);
    EXPECT_EQ (decks->stemPadPress[0][1], ms);
    ms += 120;
    panel.stemPadReleased (1);
    EXPECT_EQ (decks->stemPadPress[0][1], 0u);
    EXPECT_TRUE (shown (0).stemMuted[1]);
    bool past = false;
    decks->callAfter (380, [&] { past = true; }); // after the tap's own 350 ms check
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return past; }, 5000));
    EXPECT_EQ (shown (0).soloStem, -1);

    // A second tap unmutes.
    panel.stemPadPressed (1);
    panel.stemPadReleased (1);
    EXPECT_FALSE (shown (0).stemMuted[1]);

    // A hold solos while held; the release lifts the solo and mutes nothing.
    ms += 1000;
    panel.stemPadPressed (2);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return shown (0).soloStem == 2; }, 5000));
    EXPECT_EQ (e.soloStem, 2);
    panel.stemPadReleased (2);
    EXPECT_EQ (shown (0).soloStem, -1);
    EXPECT_EQ (e.soloStem, -1);
    EXPECT_FALSE (shown (0).stemMuted[2]);

    // Without stems, a tap asks for a split (or says one runs).
    e.hasStems = false;
    e.stemKinds.clear();
    track ("a").stemStatus = tunelark::StemStatus::splitting;
    panel.stemPadPressed (0);
    panel.stemPadReleased (0);
    EXPECT_TRUE (shown (0).status.startsWith ("Splitting stems"));

    // Let the last press's own check run before the controller goes.
    past = false;
    decks->callAfter (380, [&] { past = true; });
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return past; }, 5000));
}
