// The mix toolbar: its layout over widths, the tempo's typing, nudges,
// stepper, drags and clicks, the play button's arrow zone and its menus,
// the clock's texts and typed positions, auto order with its preview and
// undo, and the self-test's lines.

#include "mixeditor/MixEditorHarness.h"

#include "libraryui/WaveformPainters.h"
#include "mixeditor/AutoOrderPreview.h"
#include "ui/Theme.h"

using namespace mixtest;

namespace
{
// Mouse events with Shift held, through the window system as PeerMouse sends them.
void sendShifted (juce::Component& c, juce::Point<float> p, bool button, juce::int64 time)
{
    // The real pointer is moved to the same spot as the event, so that code asking the desktop for
    // the pointer's place and code reading the event agree.
    testsupport::holdThePointer();
    juce::Desktop::setMousePosition (c.localPointToGlobal (p).roundToInt());
    // Shift stays in the modifiers for both kinds of event, and the left button is added only
    // while it is held. A press or a drag is thus sent with button true, and the release with
    // button false.
    auto mods = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    if (button)
        mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    // The peer exists only for a component that is on the desktop, so callers must have got past
    // putOnDesktop() first. The point goes to the peer as it stands, which is right when c is
    // itself the desktop window, as the screen is here.
    c.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                   juce::MouseInputSource::defaultOrientation, time);
}

// A copy of what the tests need from a popup menu's item, so that it outlives the temporary menu
// it was read from and its action can be run without showing the menu.
struct MenuItem
{
    juce::String text;
    bool enabled = false, ticked = false;
    std::function<void()> action;
};

// Flattens a menu's top level into a list, in menu order. Separators are left out, so the indices
// used in the tests count only real items: the play menu's loop item is number 3 however many
// lines are drawn between the items. The iterator is not asked to go into submenus.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (!item.isSeparator)
            items.push_back ({ item.text, item.isEnabled, item.isTicked, item.action });
    }
    return items;
}

// Fixture for the toolbar's tests. Mouse events go to the whole screen, so places laid out in the
// toolbar's own coordinates must pass through at() before they are clicked.
class MixToolbarTest : public MixEditorTest
{
protected:
    // A point of the toolbar in the screen's coordinates.
    juce::Point<float> at (juce::Point<int> p) { return screen->getLocalPoint (&screen->toolbar, p).toFloat(); }

    // Three tracks at 120 BPM (a bar is 2 s), the first at 127.3, in a mix at 124.
    tunelark::Mix& threeTracks()
    {
        // The first tempo lies off the half on purpose for the double-click test, which needs
        // 127.3 to become 127.5. The mix's own tempo of 124 differs from all three tracks, so a
        // value taken from the wrong place shows.
        addTrack ("a", 62, 127.3, "8A");
        addTrack ("b", 92, 120.0, "3B");
        addTrack ("c", 124, 120.0, "9A");
        auto& mix = addMix ("Friday", { "a", "b", "c" });
        mix.masterBPM = 124.0;
        return mix;
    }
};
} // namespace

// Walks the toolbar from wide to narrow and checks that the controls leave one at a time in a
// fixed order, then checks the exact sizes of the two extremes.
TEST_F (MixToolbarTest, NarrowingDropsControlsInItsOrder)
{
    threeTracks();
    auto& s = makeScreen();
    auto& t = s.toolbar;
    // Read once, before any narrowing, because the narrow layouts empty this button's label while
    // the widths below are worked out for the labelled button.
    const auto autoW = t.autoOrderButton.getIdealWidth();

    // What is shown at a width: zoom, unit switch, caption, Auto order label, previous / next, play label, stepper.
    const auto shown = [&] (int width)
    {
        // setSize lays the toolbar out at once when the size changes, so the state can be read
        // straight after it. The array lists the controls in the order they are dropped, which
        // lets an index be compared with the number dropped.
        t.setSize (width, 58);
        return std::array<bool, 7>{ t.zoomInButton.isVisible(), t.unitSwitch.isVisible(),
                                    t.showBpmCaption,           t.autoOrderButton.label.isNotEmpty(),
                                    t.prevButton.isVisible(),   !t.compactPlay,
                                    t.bpmStepper.isVisible() };
    };
    // Widths by what is spare after the fixed parts; each step down drops one more.
    const int spares[]{ 200, 80, 20, -10, -60, -150, -200, -300 };
    // The index into the spares is also the number of controls expected to be gone. With a spare
    // of -10, index 3, the width is the Auto order button's ideal width plus 670: the zoom, the
    // unit switch and the caption are hidden while the other four remain.
    for (int dropped = 0; dropped < 8; ++dropped)
    {
        const auto width = spares[dropped] + 104 + autoW + 552 + 24;
        SCOPED_TRACE (width);
        const auto state = shown (width);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (state[(size_t) i], i >= dropped) << "control " << i;
    }

    // Wide: the play button at 118, the tempo area at 92 with its caption; narrow: 64 and 58.
    shown (1400);
    EXPECT_EQ (t.playButton.getWidth(), 118);
    EXPECT_EQ (t.bpmArea.getWidth(), 92);
    EXPECT_EQ (t.clockArea.getWidth(), 104);
    EXPECT_EQ (t.playButton.label, "Play");
    EXPECT_EQ (t.autoOrderButton.getRight(), 1400 - 12);
    shown (400);
    EXPECT_EQ (t.playButton.getWidth(), 64);
    EXPECT_EQ (t.bpmArea.getWidth(), 58);
    EXPECT_TRUE (t.playButton.label.isEmpty());
    EXPECT_TRUE (t.autoOrderButton.label.isEmpty());

    // The bars clock is wider.
    state->settings().setValue ("mix.clockBars", true);
    // The toolbar was left at 400, so this is a real change of size. JUCE doesn't call resized()
    // for a size that is already set, and a repeated 1400 would not lay the clock out again.
    shown (1400);
    EXPECT_EQ (t.clockArea.getWidth(), 118);
}

// Takes the tempo through each way of changing it, in one go on one screen. The sections set the
// stored tempo themselves where they need a known start, but the typed rows and the Escape check
// build on the value left before them.
TEST_F (MixToolbarTest, TheTempoTypedNudgedSteppedDraggedAndClicked)
{
    auto& mix = threeTracks();
    auto& s = makeScreen (1440, 900);
    // The clicks and drags below go through the window's peer, which needs a window on a real
    // display; without one the test is skipped rather than failed.
    if (!putOnDesktop())
        GTEST_SKIP() << "needs a display";
    auto& t = s.toolbar;
    auto& field = t.bpmField;
    // Looks the mix up again at each call, so the checks see what is stored in the library and not
    // what the field shows.
    const auto bpm = [&] { return library().findMix (mix.id)->masterBPM; };

    // Typed, then Return: within 60..200 it is kept to one decimal; anything else is dropped.
    const struct
    {
        const char* typed;
        // The tempo expected after the row, which for a dropped text is the one left by the rows
        // before, so the order matters. 250 and 200.05 leave 60.0, which shows that a tempo out of
        // range is neither clamped to 200 nor rounded into range. The last row leaves 124.3 for
        // the Escape check further down.
        double stored;
    } typed[]{ { "124.34", 124.3 }, { "60", 60.0 },  { "59.99", 60.0 }, { "250", 60.0 },   { "200.05", 60.0 },
               { "200", 200.0 },    { "..", 200.0 }, { "", 200.0 },     { "124.3", 124.3 } };
    for (const auto& k : typed)
    {
        SCOPED_TRACE (k.typed);
        t.openField (field, t.bpmArea);
        EXPECT_TRUE (field.isVisible());
        // With everything selected the inserted text replaces the old tempo; otherwise it would be
        // added to it and run into the limit of six characters.
        field.selectAll();
        field.insertTextAtCaret (k.typed);
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        testsupport::pumpFor (30); // the field tells of Return and Escape by a message
        EXPECT_FALSE (field.isVisible());
        EXPECT_DOUBLE_EQ (bpm(), k.stored);
    }
    // Only digits and points, at most six.
    t.openField (field, t.bpmArea);
    field.selectAll();
    // The letters are removed before the length is cut: 1a2b4.3456 becomes 124.3456 and then
    // 124.34. Cut first, it would end as 124. with no decimals.
    field.insertTextAtCaret ("1a2b4.3456");
    EXPECT_EQ (field.getText(), "124.34");
    field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    testsupport::pumpFor (30);
    EXPECT_FALSE (field.isVisible());
    EXPECT_DOUBLE_EQ (bpm(), 124.3) << "Escape drops the text";

    // Arrow nudges while typing: 0.5, or 0.1 with Shift, never past 200.
    t.openField (field, t.bpmArea);
    // The stored tempo is changed behind the open field, which still shows 124.3. The nudge starts
    // from the stored value: 199.9 and 0.1 give 200.0, and the field's text is then rewritten to
    // match.
    library().findMix (mix.id)->masterBPM = 199.9;
    field.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_DOUBLE_EQ (bpm(), 200.0);
    EXPECT_EQ (field.getText(), "200.0");
    // A plain step would give 200.5, so the upper limit holds it at 200.0. The step down after it
    // starts from there and gives 199.5.
    field.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_DOUBLE_EQ (bpm(), 200.0);
    field.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_DOUBLE_EQ (bpm(), 199.5);
    field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    testsupport::pumpFor (30);
    EXPECT_FALSE (field.isVisible());

    // The stepper's halves, clicked through the window.
    PeerMouse mouse (s);
    const auto stepper = t.bpmStepper.getBoundsInParent();
    // Here the stepper lands on whole tempos, unlike the arrow nudge, which adds its 0.5 to the
    // value as it is. 124.3 goes up to 125.0 and down to 124.0; at the ends 200.0 stays where it
    // is and 60.2 stops at 60.0.
    for (const auto& [from, upper, to] :
         { std::tuple{ 124.3, true, 125.0 }, { 124.3, false, 124.0 }, { 200.0, true, 200.0 }, { 60.2, false, 60.0 } })
    {
        library().findMix (mix.id)->masterBPM = from;
        mouse.pause (1000);
        // Five pixels in from the top or the bottom edge is well inside one half, so the click
        // doesn't depend on which half owns the middle line.
        mouse.click (at ({ stepper.getCentreX(), upper ? stepper.getY() + 5 : stepper.getBottom() - 5 }));
        EXPECT_DOUBLE_EQ (bpm(), to) << from << (upper ? " up" : " down");
    }

    // A drag on the tempo: 0.5 per 6 px (0.1 with Shift); under 4 px nothing.
    const auto centre = t.bpmArea.getCentre();
    library().findMix (mix.id)->masterBPM = 124.0;
    mouse.pause (1000);
    mouse.down (at (centre));
    // Three pixels are still within the threshold, so this movement may yet turn out to be a
    // click.
    mouse.drag (at (centre.translated (0, -3)));
    EXPECT_DOUBLE_EQ (bpm(), 124.0);
    // The distance counts from the press and not from where the threshold was passed: 12 px up are
    // two steps of 6, and 124.0 becomes 125.0. Upwards raises the tempo.
    mouse.drag (at (centre.translated (0, -12)));
    EXPECT_DOUBLE_EQ (bpm(), 125.0);
    mouse.up (at (centre.translated (0, -12)));
    EXPECT_FALSE (t.bpmDragging);

    library().findMix (mix.id)->masterBPM = 124.0;
    // The stamps start 5 s ahead of the clock and rise by 30 ms with each event, so the press, the
    // drag and the release keep the same spacing however slowly the test runs.
    auto time = juce::Time::currentTimeMillis() + 5000;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier); // as the window system keeps it
    sendShifted (s, at (centre), true, time += 30);
    sendShifted (s, at (centre.translated (0, -12)), true, time += 30);
    // The same 12 px as in the plain drag, but two steps of 0.1.
    EXPECT_DOUBLE_EQ (bpm(), 124.2);
    sendShifted (s, at (centre.translated (0, -12)), false, time += 30);
    // The current modifiers are one global of JUCE. Left with Shift in it, the clicks that follow
    // could be read as Shift-clicks.
    juce::ModifierKeys::currentModifiers = {};
    // Longer than the 420 ms a single click waits before it opens the field, so a wrongly started
    // wait would have run out by the check.
    testsupport::pumpFor (600);
    EXPECT_FALSE (field.isVisible()) << "a drag opens nothing";

    // A double click takes the first track's tempo to the half and opens nothing.
    mouse.pause (20000);
    mouse.click (at (centre));
    mouse.click (at (centre));
    // The result comes from the first track's 127.3, rounded to the nearest half, and not from the
    // 124.2 the drag left in the mix.
    EXPECT_DOUBLE_EQ (bpm(), 127.5);
    // The first click of the pair could have begun the wait for opening the field; pumping past
    // 420 ms shows that the second click ended it.
    testsupport::pumpFor (600);
    EXPECT_FALSE (field.isVisible());

    // A single click opens the field, once no second click has come for 420 ms.
    mouse.pause (2000);
    // Taken before the click, so the measured time can't come out shorter than the real wait. The
    // counter is unsigned, and the subtraction below stays right even if it wraps round in
    // between.
    const auto clicked = juce::Time::getMillisecondCounter();
    mouse.click (at (centre));
    // Seen open sooner than 400 ms after the click is a fault; a busy machine
    // only sees it later.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return field.isVisible(); }, 20000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - clicked, 400u);
    EXPECT_EQ (field.getText(), "127.5");
    field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
}

// Covers the play button's two zones, its Shift-click, and the play and mix menus. The menus'
// actions are run directly from the item lists, so no menu has to be open for that part.
TEST_F (MixToolbarTest, ThePlayButtonsArrowZoneAndMenus)
{
    auto& mix = threeTracks();
    // The ids are copied because later steps add mixes and open another one, while these still
    // have to name the first mix and its entries.
    const auto mixId = mix.id;
    const auto first = mix.entries[0].id, second = mix.entries[1].id;
    auto& s = makeScreen (1440, 900);
    if (!putOnDesktop())
        GTEST_SKIP() << "needs a display";
    auto& t = s.toolbar;
    auto& c = s.controller;
    const auto play = t.playButton.getBoundsInParent();
    ASSERT_EQ (play.getWidth(), 118);
    const auto zone = 35; // 30 % of 118, truncated

    PeerMouse mouse (s);
    // Two pixels inside the arrow zone; the next click is two pixels outside it. Together they pin
    // the border to within four pixels.
    mouse.click (at ({ play.getRight() - zone + 2, play.getCentreY() }));
    // Dismissing returns true only if a menu was open, so this one call is both the check and the
    // clean-up.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the arrow opens the play menu";
    // The menu closes by way of messages, which need to run before the playing state is checked
    // and the next click is sent.
    testsupport::pumpFor (100);
    EXPECT_FALSE (c.playing);
    mouse.pause (1000);
    mouse.click (at ({ play.getRight() - zone - 2, play.getCentreY() }));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (c.playing);
    // The button's label, lit state and icon are brought up to date here by a direct call, so the
    // checks don't wait for a timer.
    t.updateClock();
    EXPECT_EQ (t.playButton.label, "Pause");
    EXPECT_TRUE (t.playButton.active);
    EXPECT_EQ (t.playButton.iconKind, Theme::Icon::pause);
    mouse.pause (1000);
    mouse.click (at ({ play.getRight() - zone + 2, play.getCentreY() }));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "also while playing";
    testsupport::pumpFor (100);
    EXPECT_TRUE (c.playing);
    c.stopPlayback();

    // Shift-click with nothing selected: the first transition, from a bar before.
    const auto timeline = c.buildTimeline();
    // The expected start is computed from the same timeline the controller builds: the bar before
    // the first transition, turned into seconds.
    const auto transition = timeline.timeAtBar (timeline.transitions[0].startBar - 1);
    auto time = juce::Time::currentTimeMillis() + 5000;
    const auto shiftClick = [&]
    {
        // As the window system keeps it while Shift is held.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
        // Each Shift-click comes a second after the last one, too late to count as a double click,
        // and its release follows after 30 ms.
        sendShifted (s, at (play.getCentre()), true, time += 1000);
        sendShifted (s, at (play.getCentre()), false, time += 30);
        // Messages are pumped while Shift still counts as held, so a handler that runs late and
        // asks for the current modifiers still finds it.
        testsupport::pumpFor (30);
        juce::ModifierKeys::currentModifiers = {};
    };
    shiftClick();
    EXPECT_TRUE (c.playing);
    EXPECT_NEAR (c.startSeconds, transition, 1e-9);
    shiftClick();
    EXPECT_FALSE (c.playing) << "a Shift-click while playing stops";
    c.selectEntry (second);
    shiftClick();
    // Of the clip's two bars the later one is expected as the start. The Shift-click before this
    // one had stopped playback, so this one starts it again.
    EXPECT_NEAR (c.startSeconds, timeline.timeAtBar (std::max (timeline.clips[1].fromBar, timeline.clips[1].startBar)), 1e-9)
        << "from the selected track";
    c.stopPlayback();

    // The play menu: with a track selected the transition items are off.
    auto items = itemsOf (t.playMenu());
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].text, "Play from the start");
    EXPECT_EQ (items[1].text, "Play from the selected track");
    EXPECT_TRUE (items[1].enabled);
    EXPECT_EQ (items[2].text, "Play the transition (click one first)");
    EXPECT_FALSE (items[2].enabled);
    EXPECT_EQ (items[3].text, "Loop the transition");
    EXPECT_FALSE (items[3].enabled);

    // With nothing selected, the first transition; its loop arms and plays.
    c.selectedEntry = {};
    items = itemsOf (t.playMenu());
    EXPECT_EQ (items[1].text, "Play from the selected track (click a track first)");
    EXPECT_FALSE (items[1].enabled);
    EXPECT_EQ (items[2].text, "Play the transition (from a bar before)");
    EXPECT_TRUE (items[2].enabled);
    ASSERT_TRUE (items[3].enabled);
    items[3].action();
    EXPECT_TRUE (c.looping);
    // The loop begins at the transition itself, without the extra bar before it that plain playing
    // of the transition takes, and ends after the transition's own number of bars.
    EXPECT_NEAR (c.loopStart, timeline.timeAtBar (timeline.transitions[0].startBar), 1e-9);
    EXPECT_NEAR (c.loopEnd, timeline.timeAtBar (timeline.transitions[0].startBar + timeline.transitions[0].bars), 1e-9);
    items = itemsOf (t.playMenu());
    EXPECT_EQ (items[3].text, "Stop looping");
    EXPECT_TRUE (items[3].ticked);
    items[3].action();
    EXPECT_FALSE (c.looping);
    // Ending the loop only lets playback run on; it doesn't stop it.
    EXPECT_TRUE (c.playing);
    items[0].action();
    EXPECT_EQ (c.startSeconds, 0.0);
    c.stopPlayback();

    // The mix menu ticks the open mix and counts " tracks)" for one too.
    const auto& other = addMix ("Solo", { "b" });
    const auto otherId = other.id;
    // Adding a mix also opens it, so the first mix is opened again here to have the tick on it.
    state->openMixId = mixId;
    items = itemsOf (t.mixMenu());
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].text, "Friday  (3 tracks)");
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (items[1].text, "Solo  (1 tracks)");
    EXPECT_FALSE (items[1].ticked);
    EXPECT_EQ (items[2].text, "Rename this mix");
    EXPECT_EQ (items[3].text, "New mix");
    // A selection and an expanded track are planted first, so that the checks after the switch can
    // tell that opening another mix clears both.
    c.selectedTransition = second;
    c.expandedEntries.insert (first);
    items[1].action();
    EXPECT_EQ (state->openMixId, otherId);
    EXPECT_TRUE (c.selectedTransition.isEmpty());
    EXPECT_TRUE (c.expandedEntries.empty());
    EXPECT_EQ (t.nameField.getText(), "Solo");
    EXPECT_FALSE (t.nextButton.isEnabled()) << "one track: no next transition";
    EXPECT_FALSE (t.autoOrderButton.isEnabled());
    items[3].action();
    // Two mixes existed and the action adds the third, whose default name carries that number.
    EXPECT_EQ (library().mixes.size(), 3u);
    EXPECT_EQ (library().mixes.back().name, "Mix 3");
}

TEST_F (MixToolbarTest, NameZoomAndBrowserControls)
{
    auto& mix = threeTracks();
    const auto id = mix.id;
    auto& s = makeScreen();
    auto& t = s.toolbar;

    // The name is put in without a notification, so that only the commitName() call can store it.
    // The blanks at both ends are trimmed.
    t.nameField.setText ("  Saturday  ", juce::dontSendNotification);
    t.commitName();
    EXPECT_EQ (library().findMix (id)->name, "Saturday");
    t.nameField.setText ("   ", juce::dontSendNotification);
    t.commitName();
    EXPECT_EQ (library().findMix (id)->name, "Saturday") << "an empty name isn't stored";

    // Zooming in multiplies by 1.4: 50 would become 70 and is held at the limit of 60, where the
    // button is disabled. Zooming out from 0.5 would give about 0.36 and is held at 0.4 in the
    // same way.
    s.controller.pixelsPerBar = 50;
    t.zoomInButton.triggerClick();
    // triggerClick() only posts the click, so it takes effect once messages have run.
    testsupport::pumpFor (50);
    EXPECT_DOUBLE_EQ (s.controller.pixelsPerBar, 60.0);
    EXPECT_FALSE (t.zoomInButton.isEnabled());
    s.controller.pixelsPerBar = 0.5;
    t.zoomOutButton.triggerClick();
    testsupport::pumpFor (50);
    EXPECT_DOUBLE_EQ (s.controller.pixelsPerBar, 0.4);
    EXPECT_FALSE (t.zoomOutButton.isEnabled());

    t.browserToggle.triggerClick();
    testsupport::pumpFor (50);
    EXPECT_FALSE (s.controller.browserVisible);
    EXPECT_FALSE (t.browserToggle.browserShown);
    EXPECT_FALSE (s.browser.isVisible());
    EXPECT_EQ (t.zoomInButton.getTooltip(), "Zoom in (Ctrl+scroll on the timeline)");
}

TEST_F (MixToolbarTest, TypedPositions)
{
    threeTracks();
    auto& c = controller();
    const auto timeline = c.buildTimeline();
    // The expected values below count bars from zero, which agrees with the typed numbers only
    // while the timeline starts at bar 0.
    ASSERT_EQ (timeline.originBar, 0.0);
    const auto bar = [&] (double b) { return timeline.timeAtBar (b); };
    const struct
    {
        const char* text;
        // A text with a colon is a time, with empty parts as zero. Otherwise it is a bar counted
        // from 1, with an optional beat: 57.2 is 56 whole bars and one beat of four, 56.25. A beat
        // of 0 counts as 1, and 7 is held at 4, giving 56.75. No value means the text is refused,
        // as for bar 0.
        std::optional<double> seconds;
    } cases[]{
        { "2:11", 131.0 },       { "1:02:03", 3723.0 }, { "2:", 120.0 },      { ":30", 30.0 },         { "::", 0.0 },
        { "2:11.5", 131.5 },     { "bar 9", bar (8) },  { "BAR9", bar (8) },  { " Bar 9 ", bar (8) },  { "57", bar (56) },
        { "57.2", bar (56.25) }, { "57.1", bar (56) },  { "57.0", bar (56) }, { "57.7", bar (56.75) }, { "0", std::nullopt },
        { ".5", std::nullopt },  { "x", std::nullopt }, { "", std::nullopt }, { "bar", std::nullopt }, { "-3", std::nullopt },
    };
    for (const auto& k : cases)
    {
        const auto got = MixToolbar::parseTypedPosition (k.text, timeline);
        // Asserted and not just expected, because the comparison below reads both optionals and
        // needs them to agree on having a value.
        ASSERT_EQ (got.has_value(), k.seconds.has_value()) << "'" << k.text << "'";
        if (got)
        {
            EXPECT_NEAR (*got, *k.seconds, 1e-9) << "'" << k.text << "'";
        }
    }
}

TEST_F (MixToolbarTest, TheClockInTimeAndInBars)
{
    auto& mix = threeTracks();
    auto& s = makeScreen();
    auto& c = s.controller;
    auto& t = s.toolbar;
    const auto timeline = c.buildTimeline();

    // The seconds are cut and not rounded: 131.9 shows as 2:11, not 2:12.
    c.seek (131.9);
    t.updateClock();
    EXPECT_EQ (t.clockText, "2:11 / " + formatTime (timeline.timeAtBar (lastSoundingBar (timeline))));

    state->settings().setValue ("mix.clockBars", true);
    c.seek (0.0);
    t.updateClock();
    // The total is rounded up, so a last bar that sounds only in part still counts as a whole one.
    EXPECT_EQ (t.clockText, "1.1 / " + juce::String ((int) std::ceil (lastSoundingBar (timeline))) + " bars");
    // Bar 56.6 counted from zero is in the 57th bar. Its rest of 0.6 is 2.4 beats of four, which
    // puts it in the third beat.
    c.seek (timeline.timeAtBar (56.6));
    EXPECT_EQ (MixToolbar::clockPartText (c, true), "57.3");

    // A first track moved earlier puts the origin before bar 0; the clock still starts at bar 1.
    mix.entries[0].offsetBars = -3;
    c.seek (0.0);
    EXPECT_EQ (MixToolbar::clockPartText (c, true), "1.1");

    // Typed past the end, the position is the end of the last sounding bar.
    state->settings().setValue ("mix.clockBars", false);
    // 99 minutes lies far past the end of this mix, so the commit has to hold the position back at
    // the end.
    t.timeField.setText ("99:00", juce::dontSendNotification);
    t.timeField.setVisible (true);
    t.commitTimeField();
    // Moving the first track has changed the bars, so the timeline taken at the start of the test
    // is out of date and a fresh one gives the expected end.
    const auto now = c.buildTimeline();
    EXPECT_NEAR (c.playheadSeconds(), now.timeAtBar (lastSoundingBar (now)), 1e-9);
    EXPECT_FALSE (t.timeField.isVisible());
    const auto before = c.playheadSeconds();
    t.timeField.setText ("x", juce::dontSendNotification);
    t.timeField.setVisible (true);
    t.commitTimeField();
    EXPECT_EQ (c.playheadSeconds(), before) << "unreadable text changes nothing";

    // An empty mix gives finite texts in both units.
    addMix ("Empty", {});
    // With no tracks there is nothing to measure, and the texts must still come out as plain zeros
    // or as the first bar. The parsed bar 9 at the end is checked for being finite for the same
    // reason.
    EXPECT_EQ (MixToolbar::clockPartText (c, true), "0:00");
    EXPECT_EQ (MixToolbar::clockPartText (c, false), "0:00");
    state->settings().setValue ("mix.clockBars", true);
    EXPECT_EQ (MixToolbar::clockPartText (c, true), "1.1");
    EXPECT_EQ (MixToolbar::clockPartText (c, false), "0 bars");
    EXPECT_TRUE (MixToolbar::parseTypedPosition ("bar 9", c.buildTimeline()).has_value());
    EXPECT_TRUE (std::isfinite (*MixToolbar::parseTypedPosition ("bar 9", c.buildTimeline())));
}

// Tests two of the toolbar's widgets alone, without a screen or a mix, by calling their handlers
// directly.
TEST (MixToolbarWidgets, StepperHalvesAndFieldArrows)
{
    Stepper stepper;
    stepper.setSize (20, 28);
    std::vector<int> steps;
    stepper.onStep = [&] (int step) { steps.push_back (step); };
    // A click by keyboard or code has no mouse position to choose a half from, so it needs a
    // default direction.
    stepper.triggerClick();
    testsupport::pumpFor (20);
    EXPECT_EQ (steps, std::vector<int> ({ 1 })) << "a click without a press steps up";

    const auto press = [&] (float y)
    {
        // A mouse event can't be made without an input source. The assertion leaves only this
        // lambda, not the whole test.
        const auto* source = juce::Desktop::getInstance().getMouseSource (0);
        ASSERT_NE (source, nullptr);
        stepper.mouseDown (juce::MouseEvent (*source, { 10, y }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &stepper, &stepper,
                                             juce::Time::getCurrentTime(), { 10, y }, juce::Time::getCurrentTime(), 1, false));
    };
    const auto click = [&]
    {
        stepper.triggerClick();
        testsupport::pumpFor (20);
    };
    // One press is followed by two clicks and both step down: the half is chosen at the press and
    // kept until the next one. In a height of 28, y 20 is in the lower half and y 5 in the upper.
    press (20);
    click();
    click();
    press (5);
    click();
    EXPECT_EQ (steps, std::vector<int> ({ 1, -1, -1, 1 }));

    // Arrows nudge only with onNudge set, and never reach the text then.
    MixToolbar::FieldEditor field;
    field.setText ("124.0");
    field.setCaretPosition (2);
    field.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (field.getText(), "124.0");
    // With no onNudge the arrow key went on to the text editor, which can move the caret, so it is
    // put back before the check that nudges leave it at 2.
    field.setCaretPosition (2);
    std::vector<std::pair<int, bool>> nudges;
    field.onNudge = [&] (int d, bool fine) { nudges.emplace_back (d, fine); };
    EXPECT_TRUE (field.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (field.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (field.getCaretPosition(), 2);
    EXPECT_EQ (nudges, (std::vector<std::pair<int, bool>>{ { 1, false }, { -1, true } }));
}

// Follows a proposal through applying, undoing, the cases that withdraw the undo, and a mix that
// has changed since the proposal was made.
TEST_F (MixToolbarTest, AutoOrderAppliesUndoesAndRefusesAStaleProposal)
{
    // Three keys that follow each other best as a, c, b.
    addTrack ("a", 60, 120.6, "8A");
    addTrack ("b", 60, 128.0, "2B");
    addTrack ("c", 60, 121.0, "9A");
    auto& mix = addMix ("Order", { "a", "b", "c" });
    mix.masterBPM = 124.0;
    const auto mixId = mix.id;
    const auto ids = [&]
    {
        juce::StringArray out;
        for (const auto& e : library().findMix (mixId)->entries)
            out.add (e.track);
        return out.joinIntoString (",");
    };
    auto& s = makeScreen();
    auto& c = s.controller;

    auto proposal = c.autoOrderProposal();
    ASSERT_EQ (proposal.entries.size(), 3u);
    EXPECT_EQ (proposal.entries[0].track, "a") << "the first stays first";
    // The proposed tempo is the first track's 120.6, rounded to the nearest half.
    EXPECT_DOUBLE_EQ (proposal.masterBpm, 120.5);
    const auto proposed = [&]
    {
        juce::StringArray out;
        for (const auto& e : proposal.entries)
            out.add (e.track);
        return out.joinIntoString (",");
    }();
    // If the proposal equalled the present order, the apply and undo checks below would pass
    // without anything having moved.
    ASSERT_NE (proposed, "a,b,c");

    // An edit made after the proposal survives the apply.
    mix.entries[1].stemGains[tunelark::StemKind::bass] = 0.25;
    c.applyOrder (proposal.entries, proposal.masterBpm);
    EXPECT_EQ (ids(), proposed);
    EXPECT_DOUBLE_EQ (library().findMix (mix.id)->masterBPM, 120.5);
    for (const auto& e : library().findMix (mix.id)->entries)
        if (e.track == "b")
        {
            EXPECT_EQ (e.stemGains.at (tunelark::StemKind::bass), 0.25);
        }
    EXPECT_TRUE (c.canUndoOrder());
    // The undo button's visibility is set when the screen is rebuilt, so it is checked only after
    // that, here and after the undo.
    s.rebuild();
    EXPECT_TRUE (s.toolbar.undoButton.isVisible());

    c.undoOrder();
    EXPECT_EQ (ids(), "a,b,c");
    EXPECT_DOUBLE_EQ (library().findMix (mix.id)->masterBPM, 124.0);
    EXPECT_FALSE (c.canUndoOrder()) << "once";
    s.rebuild();
    EXPECT_FALSE (s.toolbar.undoButton.isVisible());

    // Reordering by hand takes the undo away; opening another mix too, until it's back.
    proposal = c.autoOrderProposal();
    c.applyOrder (proposal.entries, proposal.masterBpm);
    auto& entries = library().findMix (mix.id)->entries;
    // The swap bypasses the controller, so the undo can't be withdrawn by an event. It depends on
    // the present order still being the applied one, and swapping back therefore brings it back.
    std::swap (entries[1], entries[2]);
    EXPECT_FALSE (c.canUndoOrder());
    std::swap (entries[1], entries[2]);
    EXPECT_TRUE (c.canUndoOrder());
    addMix ("Other", { "a", "b", "c" });
    EXPECT_FALSE (c.canUndoOrder());
    state->openMixId = mixId;
    EXPECT_TRUE (c.canUndoOrder());
    // Puts the mix back to a, b, c, so that the last part starts from a known order.
    c.undoOrder();

    // A proposal gone stale: an entry removed and another added meanwhile. Nothing changes.
    proposal = c.autoOrderProposal();
    auto& now = *library().findMix (mixId);
    const auto removedId = now.entries[1].id;
    now.entries.erase (now.entries.begin() + 1);
    // The new entry uses the same track as the removed one, so the count and the tracks match the
    // proposal again. Only the entry's id shows that the proposal no longer fits.
    library().appendEntry (now, "b");
    const auto before = ids();
    c.applyOrder (proposal.entries, proposal.masterBpm);
    EXPECT_EQ (ids(), before);
    EXPECT_FALSE (c.canUndoOrder());
    for (const auto& e : library().findMix (mixId)->entries)
        EXPECT_NE (e.id, removedId) << "the removed entry doesn't come back";
}

TEST_F (MixToolbarTest, TheAutoOrderPreviewsTextsAndHeights)
{
    // Five tempos from 120 to 128 and keys that jump five numbers at a time, so neighbours in the
    // list fit badly and the longer mixes give the proposal something to move.
    for (int i = 0; i < 15; ++i)
        addTrack ("t" + juce::String (i), 60, 120.0 + (i % 5) * 2, juce::String (1 + (i * 5) % 12) + (i % 2 ? "A" : "B"));
    juce::StringArray all;
    for (int i = 0; i < 15; ++i)
        all.add ("t" + juce::String (i));
    auto& c = controller();

    // Each row takes 24 px: twelve tracks are 240 px higher than two, 410 against 170. Beyond
    // twelve no rows are added, only 18 px more, which makes 428 for fifteen.
    for (const auto& [n, height] : { std::pair{ 15, 428 }, { 12, 410 }, { 2, 170 } })
    {
        SCOPED_TRACE (n);
        juce::StringArray ids;
        for (int i = 0; i < n; ++i)
            ids.add (all[i]);
        addMix ("Mix " + juce::String (n), ids);
        AutoOrderPreview preview (c);
        EXPECT_EQ (preview.getHeight(), height);
        EXPECT_EQ (preview.getWidth(), 360);
        EXPECT_EQ (preview.proposal.entries.front().id, c.currentMix()->entries.front().id);
        // Apply is offered only when at least one track would move; otherwise the one button left
        // just closes the preview.
        EXPECT_EQ (preview.applyButton.isVisible(), preview.moved > 0);
        EXPECT_EQ (preview.cancelButton.label, preview.moved > 0 ? "Cancel" : "OK");

        // The preview is painted into an image, so its pixels can be checked without a window.
        juce::Image image (juce::Image::ARGB, preview.getWidth(), preview.getHeight(), true);
        juce::Graphics g (image);
        preview.paintEntireComponent (g, true);
        // The first row never moves; a moved row carries the orange bar at its left edge.
        EXPECT_NE (image.getPixelAt (14, 72 + 12).getARGB(), juce::Colour (0xfff5811f).getARGB());
        for (int row = 0; row < std::min (n, 12); ++row)
        {
            const auto moved = preview.proposal.entries[(size_t) row].id != c.currentMix()->entries[(size_t) row].id;
            // Samples the middle of each row near its left edge, for row 2 at y 72 + 48 + 12 =
            // 132. The orange must be there exactly when the proposal has another entry in that
            // place.
            EXPECT_EQ (image.getPixelAt (14, 72 + 24 * row + 12).getARGB() == juce::Colour (0xfff5811f).getARGB(), moved) << "row " << row;
        }
    }

    // A mix already in its best order: nothing to apply, "OK".
    addMix ("Two", { "t0", "t0" });
    AutoOrderPreview same (c);
    EXPECT_EQ (same.moved, 0);
    EXPECT_FALSE (same.applyButton.isVisible());
    EXPECT_EQ (same.cancelButton.label, "OK");
}

TEST_F (MixToolbarTest, TheSelfTestPrintsItsSteps)
{
    threeTracks();
    auto& s = makeScreen();
    auto& c = s.controller;
    const auto timeline = c.buildTimeline();
    const auto times = c.transitionTimes();
    ASSERT_EQ (times.size(), 2u);

    // The capture has to be ended by fetching its text before another can start, so each run here
    // is a closed pair.
    testing::internal::CaptureStdout();
    s.toolbar.runDemoAction ("check");
    const auto lines = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStdout()));

    const auto two = [] (double v) { return juce::String (v, 2); };
    const auto b = timeline.barAtTime (120.0);
    // The clock's own arithmetic: the whole bars plus one, then the rest times four, cut, plus
    // one. A position of 60.3 bars would read 61.2.
    const auto barsAt120 = juce::String ((int) std::floor (b) + 1) + "." + juce::String ((int) std::floor ((b - std::floor (b)) * 4) + 1);
    const auto lastBar = lastSoundingBar (timeline);
    juce::StringArray expected{
        "[toolbar] transitions at 2 points, first " + two (times[0].first) + " s",
        "[toolbar] next -> " + two (times[0].first) + " s, selected " + library().mixes[0].entries[0].id,
        "[toolbar] next -> " + two (times[1].first) + " s",
        "[toolbar] prev -> " + two (times[0].first) + " s",
        "[toolbar] '1:30' -> 90.00 s",
        "[toolbar] '57' -> " + two (timeline.timeAtBar (56)) + " s",
        "[toolbar] '57.3' -> " + two (timeline.timeAtBar (56.5)) + " s",
        "[toolbar] 'bar 9' -> " + two (timeline.timeAtBar (8)) + " s",
        "[toolbar] 'x' -> ignored",
        "[toolbar] typed 2:00 -> 120.00 s, shows 2:00",
        "[toolbar] bars clock: " + barsAt120 + " / " + juce::String ((int) std::ceil (lastSoundingBar (timeline))) + " bars",
        "[toolbar] typed BPM 124.3 -> 124.3",
        "[toolbar] nudge up -> 124.8",
    };
    // Reading past the end of a StringArray gives an empty string, so a run that prints too few
    // lines fails here line by line and doesn't crash.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[i], expected[i]) << "line " << i;
    // Fitting divides the view's width, less 24 px, by the bars from the origin to the last
    // sounding one, and keeps the result within the same zoom limits as the buttons.
    const auto fit = juce::jlimit (0.4, 60.0, (c.viewWidth - 24) / (lastBar - timeline.originBar));
    EXPECT_EQ (lines[13], "[toolbar] fit -> " + two (fit) + " px/bar for " + juce::String (lastBar, 1) + " bars in " +
                              juce::String (c.viewWidth) + " px");
    // The current zoom can stand for the printed one because the steps after this one leave it
    // alone; the next check ties it to the fitted value times 1.4.
    EXPECT_EQ (lines[14], "[toolbar] zoom in -> " + two (c.pixelsPerBar));
    EXPECT_NEAR (c.pixelsPerBar, std::min (fit * 1.4, 60.0), 1e-9);
    EXPECT_EQ (lines[15], "[toolbar] applied order, undo offered: yes");
    EXPECT_EQ (lines[16], "[toolbar] undone, back to reversed: yes");
    EXPECT_EQ (lines[17], "[toolbar] check done");
    EXPECT_EQ (lines[18], "[toolbar] opened check");

    // The mix is left in its order, at its tempo to the half.
    EXPECT_EQ (library().mixes[0].entries[0].track, "a");
    EXPECT_EQ (library().mixes[0].entries[2].track, "c");
    EXPECT_DOUBLE_EQ (library().mixes[0].masterBPM, 124.0);
    // The default given is true, so this passes only if the self-test has really stored false on
    // its way out.
    EXPECT_FALSE (state->settings().getBoolValue ("mix.clockBars", true));

    // Without a mix it still ends; an unknown value only says so.
    library().mixes.clear();
    testing::internal::CaptureStdout();
    s.toolbar.runDemoAction ("check");
    s.toolbar.runDemoAction ("nonsense");
    const auto empty = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_TRUE (empty.contains ("[toolbar] check done"));
    EXPECT_TRUE (empty.contains ("[toolbar] opened nonsense\n"));
}

TEST_F (MixToolbarTest, ADemonstrationActionWaitsForTheToolbarToShow)
{
    threeTracks();
    // The variable is set before the screen is made, so that it is in place when the toolbar is
    // built, and lasts to the end of the test.
    const testsupport::ScopedEnv demo ("TUNELARK_DEMO_TOOLBAR", "playmenu");
    testing::internal::CaptureStdout();
    makeScreen(); // never on the desktop: not showing
    // Messages are pumped for a while so that a delayed action would have time to run; silence
    // right after construction would prove nothing.
    testsupport::pumpFor (2800);
    const auto said = juce::String (testing::internal::GetCapturedStdout());
    EXPECT_FALSE (said.contains ("[toolbar]")) << said;
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}

// The mix's name at a laptop's width, the smallest window's and a wide one:
// the field shows it whole, or gives the whole of it in its tooltip.
TEST_F (MixToolbarTest, TheMixNameReadsWholeOrInItsTooltip)
{
    auto& mix = threeTracks();
    struct Case
    {
        int width; // the screen's, inside a window of this less the margins
        const char* name;
        bool whole;
    };
    const Case cases[]{
        // The smallest window leaves the name a few letters between the clock and the tempo.
        { 944, "Warm-up set", false },
        { 1244, "Warm-up set", true },
        { 1244, "Friday night warm-up at the harbour", false },
        { 1600, "Friday night warm-up at the harbour", true },
        { 944, "Saturday rooftop, from sunset into the small hours (second take)", false },
        { 2400, "Saturday rooftop, from sunset into the small hours (second take)", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + ": " + c.name);
        // The name is written straight into the mix, so each case makes a new screen and refreshes
        // the toolbar to bring it into the field.
        mix.name = c.name;
        auto& t = makeScreen (c.width, 560).toolbar;
        t.refresh();
        auto& field = t.nameField;
        ASSERT_EQ (field.getText(), c.name);
        // The bounds of the laid-out text, joined into one rectangle in the field's coordinates.
        // The name counts as shown only if that rectangle lies wholly inside the field, so text
        // scrolled or cut at either side fails.
        const auto text = field.getTextBounds ({ 0, field.getText().length() }).getBounds();
        const bool shown = field.getLocalBounds().contains (text);
        const auto tip = field.getTooltip();
        EXPECT_EQ (shown, c.whole) << "the text spans " << text.toString() << " of a field " << field.getWidth() << " wide";
        // The rule itself, checked apart from the table: whichever way the width falls, the full
        // name can be read somewhere.
        EXPECT_TRUE (shown || tip.contains (c.name)) << tip;
        EXPECT_TRUE (tip.contains ("rename"));
        if (shown)
        {
            EXPECT_FALSE (tip.contains (c.name)) << "a name that shows whole needs no tooltip of it";
        }
    }
}
