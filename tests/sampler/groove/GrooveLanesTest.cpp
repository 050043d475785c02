// The groove lanes through synthetic mouse events, their menus and drops, and
// what their drawing reads and stores.
#include "sampler/groove/GrooveLanes.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/studio/GrooveStudioRig.h"
#include "ui/LayoutCheck.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using groovetest::phrasesFolder;

namespace
{
// Builds an event at one position for a press that began at another. The drag distance comes from
// the two points, and the final flag marks the event as dragged as soon as they differ. A release
// 3 px away is therefore already flagged as a drag, so a test of the 4 px limit depends on the
// lanes measuring the distance themselves.
juce::MouseEvent press (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, at != down);
}

const juce::ModifierKeys left{ juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys right{ juce::ModifierKeys::rightButtonModifier };

struct Item
{
    int id = 0;
    juce::String text;
    bool enabled = false;
    juce::String submenu; // the submenu's name, empty at the top level
};

// Flattens a menu into one list by recursion. A row that opens a submenu is replaced by that
// submenu's items, which carry its text as their submenu name, and separators are left out. An
// item can then be looked up by id wherever it sits in the menu.
std::vector<Item> itemsOf (const juce::PopupMenu& menu, const juce::String& submenu = {})
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            const auto inner = itemsOf (*item.subMenu, item.text);
            items.insert (items.end(), inner.begin(), inner.end());
        }
        else if (!item.isSeparator)
            items.push_back ({ item.itemID, item.text, item.isEnabled, submenu });
    }
    return items;
}

Clip clipOf (const char* phrase, int bar)
{
    Clip c;
    c.phrase = phrase;
    c.bar = bar;
    return c;
}

// Returns the first item with the id, or null if the menu has none, which is how the tests check
// that an item is not offered. The pointer goes into the caller's vector and is valid only as long
// as that vector lives and is unchanged.
const Item* findItem (const std::vector<Item>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}
} // namespace

// Holds a lanes component that the tests drive by calling its mouse, drag and paint methods
// directly. A menu is not opened: it is kept in shownMenu, and a test answers it by calling
// menuChosen with an item id. Tests set up a state by writing to studio->groove, then check the
// groove, the undo list and the lanes' own drag fields.
class GrooveLanes : public groovetest::StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        screen = std::make_unique<GrooveScreen> (*state);
        // The lanes are built on a reference to the screen, so the screen has to be created first
        // and destroyed last.
        lanes = std::make_unique<GrooveScreen::Lanes> (*studio, *screen);
        // Every menu the lanes ask for replaces the one kept before, so a test that opens a second
        // menu must read its items again.
        lanes->showMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> chosen)
        {
            shownMenu = menu;
            menuChosen = std::move (chosen);
        };
        // 16 bars of 50 px after the 168 px header; four lanes of 86 px.
        lanes->setSize (168 + 16 * 50, 600);
    }

    // The order mirrors SetUp: the lanes go before the screen they refer to, and both go before
    // the base class tears down the studio and state they were built on.
    void TearDown() override
    {
        lanes.reset();
        screen.reset();
        StudioTest::TearDown();
    }

    // A press without a release. That is enough to open a menu, but after a left press the drag
    // state stays until mouseUp is sent, so the drag tests send their own release.
    void down (juce::Point<float> at, juce::ModifierKeys mods = left) { lanes->mouseDown (press (*lanes, at, at, mods)); }
    void click (juce::Point<float> at, juce::ModifierKeys mods = left)
    {
        down (at, mods);
        lanes->mouseUp (press (*lanes, at, at, mods));
    }
    // The centre of a bar cell of a lane.
    juce::Point<float> cell (int lane, int bar) const { return { 168.0f + bar * 50.0f + 25.0f, 24.0f + lane * 86.0f + 40.0f }; }
    const GrooveTrack& track (int i) const { return studio->groove.tracks[(size_t) i]; }

    // Places the clip on the groove itself and not through the lanes, so no undo step is recorded.
    // Tests can therefore count the steps of the gesture alone.
    void placeClip (int lane, const juce::String& phrase, int bar, int bars = 1)
    {
        Clip c;
        c.phrase = phrase;
        c.bar = bar;
        c.bars = bars;
        studio->groove.placeClip (lane, c);
    }

    // The text is the whole payload of the drag. The source component is null, so the lanes have
    // to decide from the text and the position.
    juce::DragAndDropTarget::SourceDetails drag (const juce::String& text, juce::Point<float> at)
    {
        return { juce::var (text), nullptr, at.roundToInt() };
    }

    std::unique_ptr<GrooveScreen> screen;
    std::unique_ptr<GrooveScreen::Lanes> lanes;
    juce::PopupMenu shownMenu;
    std::function<void (int)> menuChosen;
};

TEST_F (GrooveLanes, LanesAndBarsAreFoundWhereTheyAreDrawn)
{
    ASSERT_EQ (studio->groove.tracks.size(), 4u);
    EXPECT_FLOAT_EQ (lanes->laneHeight(), 86.0f) << "600 px for four lanes gives the 86 px cap, not 144";
    EXPECT_FLOAT_EQ (lanes->barWidth(), 50.0f);

    struct Case
    {
        float y;
        int lane;
    };
    // Lane 1 starts at 24 + 86 = 110. The four lanes end at 24 + 4 * 86 = 368, but a y below that
    // still counts as the last lane, while the ruler above the lanes gives -1.
    for (const auto& c : { Case{ 23.9f, -1 }, Case{ 24.0f, 0 }, Case{ 109.9f, 0 }, Case{ 110.0f, 1 }, Case{ 500.0f, 3 }, Case{ 599.0f, 3 } })
        EXPECT_EQ (lanes->laneAt (c.y), c.lane) << "y " << c.y;

    struct BarCase
    {
        float x;
        int bar;
    };
    // The header gives -1, and an x past the last bar is held at bar 15 of the 16, so the result
    // can be used as a bar index once it is not negative.
    for (const auto& c : { BarCase{ 167.9f, -1 }, BarCase{ 168.0f, 0 }, BarCase{ 217.9f, 0 }, BarCase{ 218.0f, 1 }, BarCase{ 5000.0f, 15 } })
        EXPECT_EQ (lanes->barAt (c.x), c.bar) << "x " << c.x;

    studio->groove.tracks.clear();
    EXPECT_EQ (lanes->laneAt (300.0f), -1) << "no tracks, no lane";
    studio->selectedPhrase = addPhrase ("p", 1).id;
    click ({ 300.0f, 300.0f });
    lanes->mouseDoubleClick (press (*lanes, { 300.0f, 300.0f }, { 300.0f, 300.0f }, left, 2));
    lanes->itemDropped (drag ("phrase:p", { 300.0f, 300.0f }));
    EXPECT_TRUE (studio->grooveUndo.empty()) << "with no tracks every press, double-click and drop is ignored";
}

TEST_F (GrooveLanes, HeaderKeysAndBarsReactInTheirHitAreas)
{
    // Lane 1: T = 110, the 6 px bars at Y = 110 + 70 = 180, hit 176..190.
    click ({ 110.0f, 120.0f });
    EXPECT_TRUE (track (1).mute) << "mute key 100..120 x T+8..T+25";
    click ({ 110.0f, 118.0f }, right);
    EXPECT_FALSE (track (1).mute) << "a right-click on the mute key toggles it like a left click";
    click ({ 143.9f, 134.9f });
    EXPECT_TRUE (track (1).solo);
    click ({ 144.0f, 120.0f });
    EXPECT_TRUE (track (1).solo) << "x 144 is outside the solo key";

    struct Bar
    {
        float x;
        bool volume;
        double value;
    };
    // The volume bar starts at x 10 and is 77.72 px wide, so 48.86 gives 38.86 / 77.72 = 0.5. The
    // pan bar has its centre at 122.56 and reaches 21.44 px to either side, so 143.9 gives 21.34 /
    // 21.44 = 0.9953. No mouseDrag is sent here: a press alone has to set the value.
    for (const auto& b : { Bar{ 10.0f, true, 0.0 }, Bar{ 87.7f, true, 0.99974 }, Bar{ 48.86f, true, 0.5 }, Bar{ 122.56f, false, 0.0 },
                           Bar{ 101.12f, false, -1.0 }, Bar{ 143.9f, false, 0.9953 } })
    {
        down ({ b.x, 183.0f });
        lanes->mouseUp (press (*lanes, { b.x, 183.0f }, { b.x, 183.0f }, left));
        EXPECT_NEAR (b.volume ? track (1).volume : track (1).pan, b.value, 1e-3) << "x " << b.x;
    }

    // The expected 0.5 is left from the press at x 48.86 above, as the pan presses after it do not
    // touch the volume.
    click ({ 40.0f, 190.5f });
    EXPECT_NEAR (track (1).volume, 0.5, 1e-4) << "below the bars' hit zone nothing is dragged";
    down ({ 50.0f, 183.0f });
    // The pointer is far outside the bar by now, over the clip area. A drag keeps the control it
    // started on, and the value is limited to the end of the bar's range.
    lanes->mouseDrag (press (*lanes, { 300.0f, 183.0f }, { 50.0f, 183.0f }, left));
    lanes->mouseUp (press (*lanes, { 300.0f, 183.0f }, { 50.0f, 183.0f }, left));
    EXPECT_DOUBLE_EQ (track (1).volume, 1.0) << "past the bar's end the volume is full";
    down ({ 20.0f, 176.0f }, right);
    EXPECT_EQ (lanes->dragMode, GrooveScreen::Lanes::volumeDrag) << "a right-click on the volume bar starts a volume drag";
    lanes->mouseUp (press (*lanes, { 20.0f, 176.0f }, { 20.0f, 176.0f }, right));
    EXPECT_EQ (lanes->dragMode, 0);
}

TEST_F (GrooveLanes, ArmingTogglesAndIsIgnoredWhileATakeExists)
{
    // This click and the one that disarms hit opposite corners of the arm key: x 76 to just under
    // 96, and 8 to just under 25 px below the lane's top, which is 24 + 172 = 196 for lane 2.
    click ({ 76.0f, 24.0f + 86.0f * 2 + 8.0f });
    EXPECT_EQ (studio->armedTrack, 2);
    EXPECT_TRUE (studio->grooveUndo.empty()) << "arming is no document edit";
    EXPECT_FALSE (studio->dirty);
    click ({ 95.9f, 24.0f + 86.0f * 2 + 24.9f });
    EXPECT_EQ (studio->armedTrack, -1) << "the armed lane's key disarms it";

    click ({ 80.0f, 24.0f + 8.0f });
    ASSERT_EQ (studio->armedTrack, 0);
    // An empty take in the slot is enough to lock the arming; it needs no recorded samples.
    studio->grooveEngine.takeSlot.owned = std::make_unique<GrooveTake>();
    click ({ 80.0f, 24.0f + 86.0f + 8.0f });
    EXPECT_EQ (studio->armedTrack, 0) << "a take keeps the armed lane";
    studio->grooveEngine.takeSlot.owned.reset();
}

TEST_F (GrooveLanes, TheSecondKeyRowReactsOnlyWhereItIsShown)
{
    // The row needs two things: a lane that is armed or marked as recording, and a lane height of
    // at least 62 px. The clicks below change one of these at a time.
    const auto inputKey = [] (float laneTop) { return juce::Point<float> (20.0f, laneTop + 30.0f); };
    click (inputKey (24.0f));
    EXPECT_EQ (track (0).input, 0) << "an ordinary lane that is not armed has no second row";

    studio->groove.tracks[1].recording = true;
    click (inputKey (110.0f));
    EXPECT_EQ (track (1).input, 1);
    click ({ 60.0f, 140.0f });
    EXPECT_TRUE (track (1).stereo);
    click ({ 110.0f, 140.0f });
    EXPECT_TRUE (track (1).monitor);

    studio->armedTrack = 0;
    click (inputKey (24.0f));
    EXPECT_EQ (track (0).input, 1) << "the armed ordinary lane shows and uses the row";

    // 268 px high: lanes of 61 px hide the row even on a recording lane.
    lanes->setSize (lanes->getWidth(), 24 + 61 * 4);
    click (inputKey (24.0f + 61.0f));
    EXPECT_EQ (track (1).input, 1);
    // The height left under the ruler is shared by the four lanes, here 62 px each. The input goes
    // from 1 back to 0, which shows that the click at 61 px was ignored and this one was taken.
    lanes->setSize (lanes->getWidth(), 24 + 62 * 4);
    click (inputKey (24.0f + 62.0f));
    EXPECT_EQ (track (1).input, 0) << "from 62 px the row is live";
}

TEST_F (GrooveLanes, APressSelectsAClipAndOnlyADragPastFourPixelsMovesIt)
{
    addPhrase ("a", 2);
    // The clip covers bars 4 and 5, and the presses below land on its second bar. That separates
    // the clip's own start from the bar under the pointer.
    placeClip (0, "a", 4, 2);
    const auto from = cell (0, 5);
    down (from);
    // No mouseDrag comes before this release, so mouseUp has to judge the distance on its own.
    lanes->mouseUp (press (*lanes, from + juce::Point<float> (3.0f, 0.0f), from, left));
    EXPECT_EQ (studio->selectedPhrase, "a");
    EXPECT_EQ (studio->selectedClipTrack, 0);
    EXPECT_EQ (studio->selectedClipBar, 4) << "the clip's own bar, not the pressed one";
    EXPECT_EQ (track (0).clips[0].bar, 4) << "3 px moves nothing";
    EXPECT_TRUE (studio->grooveUndo.empty());

    // Released on its own lane and first bar: nothing happens, no undo step.
    const auto ownBar = cell (0, 4);
    // This release is 50 px from the press, well past the limit, but its target is lane 0, bar 4,
    // where the clip already starts. A move to the same place must not leave an undo step that
    // changes nothing.
    down (from);
    lanes->mouseUp (press (*lanes, ownBar, from, left));
    EXPECT_TRUE (studio->grooveUndo.empty());

    // Dragged past 4 px onto lane 2, bar 9: moved as one undo step, still selected.
    const auto to = cell (2, 9);
    // The clip is held by its second bar, yet it lands with its first bar under the pointer, at
    // bar 9. The grip inside the clip is not subtracted from the target.
    down (from);
    lanes->mouseDrag (press (*lanes, to, from, left));
    EXPECT_EQ (lanes->dropLane, 2);
    EXPECT_EQ (lanes->dropBar, 9);
    EXPECT_EQ (lanes->dropPhrase, "a");
    lanes->mouseUp (press (*lanes, to, from, left));
    EXPECT_TRUE (track (0).clips.empty());
    ASSERT_EQ (track (2).clips.size(), 1u);
    EXPECT_EQ (track (2).clips[0].bar, 9);
    EXPECT_EQ (track (2).clips[0].bars, 2);
    EXPECT_EQ (studio->grooveUndo.size(), 1u);
    EXPECT_EQ (studio->selectedClipTrack, 2);
    EXPECT_EQ (studio->selectedClipBar, 9);
    // The release has to clear the drop target, or the outline of the drop would stay on the lanes
    // after the move.
    EXPECT_EQ (lanes->dropLane, -1);
    EXPECT_TRUE (studio->dirty);

    studio->undoGroove();
    ASSERT_EQ (track (0).clips.size(), 1u);
    EXPECT_EQ (track (0).clips[0].bar, 4);
}

TEST_F (GrooveLanes, AnEmptyBarTakesTheSelectedPhraseAndADoubleClickRemovesAClip)
{
    addPhrase ("a", 1);
    click (cell (1, 3));
    EXPECT_TRUE (track (1).clips.empty()) << "no phrase selected, nothing placed";

    studio->selectedPhrase = "a";
    click (cell (1, 3));
    ASSERT_EQ (track (1).clips.size(), 1u);
    EXPECT_EQ (track (1).clips[0].bar, 3);

    lanes->mouseDoubleClick (press (*lanes, cell (1, 3), cell (1, 3), left, 2));
    EXPECT_TRUE (track (1).clips.empty());
    // One step is from placing the clip and one from removing it, so each gesture can be undone by
    // itself.
    EXPECT_EQ (studio->grooveUndo.size(), 2u);
    lanes->mouseDoubleClick (press (*lanes, cell (1, 3), cell (1, 3), left, 2));
    EXPECT_EQ (studio->grooveUndo.size(), 2u) << "a double-click on an empty bar does nothing";
}

TEST_F (GrooveLanes, ATwoSecondVolumeDragIsOneUndoStep)
{
    // The middle of lane 0's volume bar: the lane's top at 24, the bars 70 px below it, and half
    // of their 6 px height.
    const float y = 24.0f + 70.0f + 3.0f;
    down ({ 10.0f, y });
    for (int i = 1; i <= 20; ++i)
    {
        ms += 100;
        lanes->mouseDrag (press (*lanes, { 10.0f + i * 3.0f, y }, { 10.0f, y }, left));
    }
    lanes->mouseUp (press (*lanes, { 70.0f, y }, { 10.0f, y }, left));
    // The last drag event is at x 70, which is 60 px into the 77.72 px bar, or about 0.772. All
    // twenty moves must end up in the one undo step that holds the volume from before the press.
    EXPECT_NEAR (track (0).volume, 60.0 / 77.72, 1e-4);
    EXPECT_EQ (studio->grooveUndo.size(), 1u);
    studio->undoGroove();
    EXPECT_NEAR (track (0).volume, 0.8, 1e-9) << "the one step goes back to before the drag";
}

TEST_F (GrooveLanes, TheClipMenuOffersWhatTheBarHolds)
{
    // The phrase has layers and is also listed as missing, so one right-click brings up both the
    // relink item and the layer item, which the empty bar below must not offer.
    addPhrase ("layered", 1);
    studio->groove.phrases.back().layers = { "l1.wav", "l2.wav" };
    placeClip (0, "layered", 2);
    studio->missingPhrases.insert ("layered");

    down (cell (0, 2), right);
    ASSERT_TRUE (menuChosen != nullptr);
    auto items = itemsOf (shownMenu);
    // Ids in the hundreds bounce the clicked lane and those in the two hundreds bounce the mix. An
    // existing target lane is the base plus 10 plus its index, so 111 is lane 1, shown as "Track
    // 2". Id 110 would be lane 0 itself, which is why it must be absent while 210 is there.
    for (int id : { 5, 1, 3, 4, 100, 101, 200, 201 })
        ASSERT_NE (findItem (items, id), nullptr) << id;
    EXPECT_TRUE (findItem (items, 5)->enabled);
    EXPECT_EQ (findItem (items, 3)->text, juce::String::fromUTF8 ("Relink the missing file\xe2\x80\xa6"));
    EXPECT_EQ (findItem (items, 111)->text, "Track 2");
    EXPECT_EQ (findItem (items, 110), nullptr) << "the lane is not offered as a target of its own bounce";
    EXPECT_NE (findItem (items, 210), nullptr) << "the mix goes onto any lane";

    // An empty bar: edit and remove disabled, no relink or layer items, bounces enabled.
    down (cell (0, 7), right);
    items = itemsOf (shownMenu);
    EXPECT_FALSE (findItem (items, 5)->enabled);
    EXPECT_FALSE (findItem (items, 1)->enabled);
    EXPECT_EQ (findItem (items, 3), nullptr);
    EXPECT_EQ (findItem (items, 4), nullptr);
    EXPECT_TRUE (findItem (items, 100)->enabled);
    EXPECT_TRUE (findItem (items, 201)->enabled);

    // "Edit clip" selects the clip without touching the selected phrase.
    studio->selectedPhrase = {};
    down (cell (0, 2), right);
    menuChosen (5);
    EXPECT_EQ (studio->selectedClipTrack, 0);
    EXPECT_EQ (studio->selectedClipBar, 2);
    EXPECT_TRUE (studio->selectedPhrase.isEmpty());

    down (cell (0, 2), right);
    menuChosen (1);
    EXPECT_TRUE (track (0).clips.empty());

    // A bounce of an empty lane reaches the studio with that lane as its source.
    down (cell (3, 0), right);
    // The refusal comes from the studio and not from the menu, where the bounce items stay enabled
    // on an empty lane. Lane 3 holds no clips, so the message also shows that the clicked lane was
    // passed on.
    menuChosen (100);
    EXPECT_TRUE (messages.contains ("This track has nothing on it to bounce.")) << messages.joinIntoString ("|");
}

TEST_F (GrooveLanes, WithEightOrdinaryLanesANewLaneIsDisabled)
{
    auto& tracks = studio->groove.tracks;
    // Ten lanes, of which the last two are marked as recording, leave exactly eight ordinary ones.
    // Recording lanes do not count towards the limit, so the total alone must not decide it.
    while (tracks.size() < 10)
        tracks.push_back (GrooveTrack{});
    tracks[8].recording = tracks[9].recording = true;
    lanes->setSize (lanes->getWidth(), 24 + 10 * 50);

    // A point 2 px below the lane's top lies in the header above the keys, which start 8 px down.
    // A right-click there opens the track menu instead of toggling a key.
    down ({ 20.0f, 24.0f + 2.0f }, right);
    const auto items = itemsOf (shownMenu);
    ASSERT_NE (findItem (items, 2), nullptr) << "the track menu";
    EXPECT_FALSE (findItem (items, 101)->enabled);
    EXPECT_FALSE (findItem (items, 201)->enabled);

    // The first two calls remove the recording lanes and the third removes an ordinary one, which
    // brings the count from eight to seven.
    tracks.pop_back();
    tracks.pop_back();
    tracks.pop_back();
    down ({ 20.0f, 24.0f + 2.0f }, right);
    EXPECT_TRUE (findItem (itemsOf (shownMenu), 101)->enabled) << "seven ordinary lanes leave one free";
}

TEST_F (GrooveLanes, TheTrackMenuClearsALaneInOneStep)
{
    addPhrase ("a", 1);
    placeClip (1, "a", 0);
    placeClip (1, "a", 5);
    down ({ 30.0f, 24.0f + 86.0f + 3.0f }, right);
    ASSERT_TRUE (menuChosen != nullptr);
    // JUCE reports 0 when a menu is closed without a choice, so 0 must not be treated as an item.
    menuChosen (0);
    EXPECT_EQ (track (1).clips.size(), 2u) << "a dismissed menu does nothing";
    menuChosen (2);
    EXPECT_TRUE (track (1).clips.empty());
    EXPECT_EQ (studio->grooveUndo.size(), 1u);
}

TEST_F (GrooveLanes, AMenuAnsweredAfterTheLanesAreGoneDoesNothing)
{
    addPhrase ("a", 1);
    placeClip (0, "a", 2);
    down (cell (0, 2), right);
    // The callback can outlive the component, as a menu is answered at some later time. It has to
    // notice that the lanes are gone before it uses them. Id 1 is the remove item, so the clip
    // that is still there shows that nothing was carried out.
    auto chosen = menuChosen;
    lanes.reset();
    chosen (1);
    EXPECT_EQ (track (0).clips.size(), 1u);
}

TEST_F (GrooveLanes, DropsOfPhrasesAndTracks)
{
    addPhrase ("four", 4);
    // The payload is a prefix and an id, and the lanes accept just the phrase and track prefixes.
    // A track prefix with nothing after it is refused while the drag is still hovering.
    EXPECT_TRUE (lanes->isInterestedInDragSource (drag ("phrase:four", {})));
    EXPECT_TRUE (lanes->isInterestedInDragSource (drag ("track:t42:drums", {})));
    EXPECT_FALSE (lanes->isInterestedInDragSource (drag ("track:", {})));
    EXPECT_FALSE (lanes->isInterestedInDragSource (drag ("pad:3", {})));
    EXPECT_FALSE (lanes->isInterestedInDragSource (drag ("Phrase:four", {}))) << "the prefix is case-sensitive";

    lanes->itemDragMove (drag ("phrase:four", cell (2, 6)));
    EXPECT_EQ (lanes->dropLane, 2);
    EXPECT_EQ (lanes->dropBar, 6);
    EXPECT_EQ (lanes->dropPhrase, "four");
    lanes->itemDragMove (drag ("track:t1:full", cell (1, 1)));
    EXPECT_TRUE (lanes->dropPhrase.isEmpty()) << "a track drag outlines one bar";
    lanes->itemDragExit (drag ("track:t1:full", cell (1, 1)));
    EXPECT_EQ (lanes->dropLane, -1);

    lanes->itemDropped (drag ("phrase:four", { 100.0f, 200.0f }));
    EXPECT_TRUE (studio->grooveUndo.empty()) << "a drop on the header places nothing";
    // The phrase may have been deleted between the start of the drag and the drop, so the id is
    // looked up again and an unknown one is ignored.
    lanes->itemDropped (drag ("phrase:nobody", cell (2, 6)));
    EXPECT_TRUE (track (2).clips.empty()) << "an unknown phrase id places nothing";
    lanes->itemDropped (drag ("phrase:four", cell (2, 6)));
    ASSERT_EQ (track (2).clips.size(), 1u);
    EXPECT_EQ (track (2).clips[0].bar, 6);
    // The clip takes the length of the dropped phrase, 4 bars, and so covers bars 6 to 9.
    EXPECT_EQ (track (2).clips[0].bars, 4);
    EXPECT_EQ (lanes->dropBar, -1);
}

// A clip's settings pill never covers its name: beside it when there is
// room, under it on a tall clip, else left out; a wide clip keeps it.
TEST_F (GrooveLanes, TheSettingsPillLeavesTheClipsNameReadable)
{
    studio->groove.tracks.resize (2);
    addPhrase ("wide", 4);
    addPhrase ("narrow", 1);
    // The names differ from the ids, so a name found in the drawn text can't be an id drawn by
    // mistake.
    for (auto& p : studio->groove.phrases)
        p.name = p.id == "wide" ? "Bass line" : "Chord stab";
    const std::tuple<int, const char*, int, int> clips[]{ { 0, "wide", 0, 4 }, { 0, "narrow", 5, 1 }, { 1, "narrow", 2, 1 } };
    // The three clips get the same reverse, pitch and gain, so they share one label text. The
    // number of times it is drawn then tells how many clips show it.
    for (const auto& [lane, phrase, bar, bars] : clips)
    {
        Clip c = clipOf (phrase, bar);
        c.bars = bars;
        c.reverse = true;
        c.semitones = -3;
        c.gainDb = -6.0;
        studio->groove.placeClip (lane, c);
    }
    const auto pill = clipSettingsLabel (studio->groove.tracks[0].clips[0]);
    for (const int height : { 24 + 4 * 86, 24 + 4 * 40 })
    {
        SCOPED_TRACE (height);
        lanes->setSize (168 + 16 * 50, height);
        // The clips are drawn into the lanes' cached still layer.
        const auto check = uitest::checkDrawing (*lanes, [this] (juce::Graphics& g) { lanes->paintStill (g); });
        for (const auto& fault : check.faults)
            EXPECT_FALSE (fault.contains ("print over each other")) << fault;
        // The drawn texts are joined with a bar between them, and spaces are removed here and from
        // the label, so spacing does not affect the search. A bar followed by "Chor" means that
        // some text starts with those letters, so a shortened name passes too.
        const auto drawn = check.texts.joinIntoString ("|").removeCharacters (" ");
        const auto shownPill = pill.removeCharacters (" ");
        EXPECT_TRUE (drawn.contains (shownPill)) << "the wide clip shows its settings: " << drawn;
        // The first and last position are equal only if the label occurs once, which leaves it to
        // the wide clip.
        EXPECT_EQ (drawn.indexOf (shownPill), drawn.lastIndexOf (shownPill)) << "the narrow clips have no room for them: " << drawn;
        EXPECT_TRUE (drawn.contains ("|Chor")) << "the narrow clips keep their names: " << drawn;
    }
}

//==============================================================================
TEST (GrooveClipLabel, KeepsThePitchsSign)
{
    struct Case
    {
        bool reverse;
        int semitones, cents;
        double gainDb;
        const char* label;
    };
    // Semitones and cents are added before printing: -3 and +5 cents make -295 cents, shown as
    // -2.95. With 0 semitones the sign has to come from the cents, or -25 would lose its minus.
    // Decimals appear when there are cents, and parts at their default are left out, down to an
    // empty label.
    for (const auto& c : { Case{ true, 3, 5, -6.0, "REV  +3.05 ST  -6.0 dB" }, Case{ false, 0, -25, 0.0, "-0.25 ST" },
                           Case{ false, -3, 5, 0.0, "-2.95 ST" }, Case{ false, 0, 25, 0.0, "+0.25 ST" }, Case{ false, -3, 0, 0.0, "-3 ST" },
                           Case{ false, 2, 0, 3.0, "+2 ST  +3.0 dB" }, Case{ true, 0, 0, 0.0, "REV" }, Case{ false, 0, 0, 0.0, "" } })
    {
        Clip clip;
        clip.reverse = c.reverse;
        clip.semitones = c.semitones;
        clip.cents = c.cents;
        clip.gainDb = c.gainDb;
        EXPECT_EQ (clipSettingsLabel (clip), juce::String (c.label)) << c.semitones << " st " << c.cents << " ct";
    }
}

TEST (GroovePhraseOverview, TakesEachBucketsLoudestSampleOfBothSides)
{
    // With 1024 samples each of the 512 buckets covers two. Bucket 0 holds -0.75 on the left and
    // 0.5 on the right, and the larger size wins without its sign. Sample 1023 falls into bucket
    // 511, where 3.0 is cut to 1.
    juce::AudioBuffer<float> audio (2, 1024);
    audio.clear();
    audio.setSample (0, 0, -0.75f); // bucket 0, left, negative
    audio.setSample (1, 1, 0.5f);
    audio.setSample (1, 1023, 3.0f); // the last bucket, limited to 1
    const auto peaks = phraseOverview (audio);
    ASSERT_EQ (peaks.size(), 512u);
    EXPECT_FLOAT_EQ (peaks[0], 0.75f);
    EXPECT_FLOAT_EQ (peaks[1], 0.0f);
    EXPECT_FLOAT_EQ (peaks[511], 1.0f);

    // Three samples are spread over 512 buckets, so neighbouring buckets repeat a sample. Bucket
    // 511 reads index 511 * 3 / 512, rounded down to 2, and bucket 0 reads index 0. A bucket must
    // not come out with no sample to read.
    juce::AudioBuffer<float> shortAudio (2, 3); // fewer samples than buckets: each bucket reads one
    shortAudio.clear();
    shortAudio.setSample (0, 2, 0.25f);
    const auto few = phraseOverview (shortAudio);
    EXPECT_FLOAT_EQ (few[511], 0.25f);
    EXPECT_FLOAT_EQ (few[0], 0.0f);
}

//==============================================================================
TEST_F (GrooveLanes, EachOverviewIsComputedOnceAndAFileThatWontDecodeIsTriedOnce)
{
    addPhrase ("good", 1, 0.5f);
    placeClip (0, "good", 0);
    placeClip (1, "good", 3);

    tunelark::sampler::Phrase gone;
    gone.id = "gone";
    gone.file = "gone.wav";
    studio->groove.phrases.push_back (gone);
    placeClip (3, "gone", 0);
    // This clip names a phrase that is not in the groove at all, unlike "gone", which is in the
    // groove but has no file. Neither may lead to an attempt to decode.
    placeClip (3, "deleted phrase", 4);
    studio->rebuildArrangement();
    ASSERT_TRUE (studio->missingPhrases.count ("gone") > 0);

    // Added after the rebuild, which would list it as missing: the drawing meets it first.
    tunelark::sampler::Phrase bad;
    bad.id = "bad";
    bad.name = "Broken";
    bad.file = "bad.wav";
    const auto badFile = phrasesFolder().getChildFile ("bad.wav");
    ASSERT_TRUE (badFile.replaceWithText ("RIFF this is no audio at all"));
    studio->groove.phrases.push_back (bad);
    placeClip (2, "bad", 1);

    for (int repaint = 0; repaint < 3; ++repaint)
        uitest::paintComponent (*lanes, lanes->getWidth(), lanes->getHeight());
    // A failed attempt has to be remembered as well as a good overview. Otherwise the broken file
    // would be opened again at every repaint.
    EXPECT_EQ (lanes->overviewsComputed, 1) << "one overview for the good phrase's two clips, over three repaints";
    EXPECT_EQ (lanes->overviewAttempts, 2) << "the bad file once; the missing file and the deleted phrase never";
    // The peaks are kept in the studio under the file's name, not the phrase's id, so two clips of
    // one phrase share them.
    ASSERT_EQ (studio->phrasePeaks.count ("good.wav"), 1u);
    EXPECT_NEAR (studio->phrasePeaks["good.wav"][100], 0.5f, 1e-3);

    // Once the file changes it is tried again, and now it decodes.
    ASSERT_TRUE (writeWav (badFile, groovetest::level (44100, 0.25f), 44100));
    uitest::paintComponent (*lanes, lanes->getWidth(), lanes->getHeight());
    // Only the broken file is tried again. The good phrase's overview is still in the store, so
    // both counters go up by one.
    EXPECT_EQ (lanes->overviewAttempts, 3);
    EXPECT_EQ (lanes->overviewsComputed, 2);
    EXPECT_EQ (studio->phrasePeaks.count ("bad.wav"), 1u);
}

TEST_F (GrooveLanes, ADamagedGrooveIsDrawnWithoutCrashing)
{
    addPhrase ("a", 1);
    auto& g = studio->groove;
    g.bars = 12;
    while (g.tracks.size() < 13)
        g.tracks.push_back (GrooveTrack{});
    // The clips are pushed straight into the tracks, past placeClip, so the drawing meets them as
    // they are. This one sits in the last lane and the last of the 12 bars, where an index one too
    // high would leave the range.
    g.tracks[12].clips.push_back (clipOf ("a", 11));
    g.tracks[0].clips.push_back (clipOf ("no such phrase", 0));
    g.tracks[1].clips.push_back (clipOf ("a", 3));
    g.tracks[1].clips.back().fadeIn = 1;
    g.tracks[1].clips.back().trimEnd = 2;
    g.tracks[1].clips.back().gainDb = -120;
    g.tracks[1].clips.back().reverse = true;
    g.tracks[2].solo = true;
    g.tracks[3].recording = true;
    studio->armedTrack = 3;
    studio->grooveEngine.laneMeters[0] = 2.0f;
    studio->grooveEngine.playing = true;
    studio->grooveEngine.playPhase = 0.5;
    lanes->dropLane = 12;
    lanes->dropBar = 11;
    lanes->dropPhrase = "a";

    // The small sizes are narrower than the 168 px header and lower than the 24 px ruler, so the
    // room left for bars and lanes would be negative. Lane and bar sizes must still come out
    // usable.
    for (const auto size : { juce::Point<int> (1920, 1080), juce::Point<int> (100, 20), juce::Point<int> (1, 1) })
    {
        uitest::paintComponent (*lanes, size.x, size.y);
        // With no height left below the ruler there is no lane to find. At full size a y below the
        // lanes gives the last one, lane 12.
        EXPECT_EQ (lanes->laneAt ((float) size.y + 100.0f), size.y < 24 ? -1 : 12) << size.x;
    }

    // The playhead is a 2 px red column halfway across the bars.
    const auto image = uitest::paintComponent (*lanes, 168 + 12 * 50, 600);
    // Half of 12 bars of 50 px is 300 px after the header.
    const int x = 168 + 300;
    EXPECT_EQ (image.getPixelAt (x, 12), Theme::red) << "the playhead crosses the ruler";
}

TEST_F (GrooveLanes, TakeProgressGrowsOnTheTakesLaneFromItsStart)
{
    studio->groove.bpm = 120; // 2 s a bar: 88200 samples at 44.1 kHz
    auto take = std::make_unique<GrooveTake>();
    take->start = 1000000;
    take->passSamples = 4 * 88200;
    take->passLength = 4 * 88200;
    // Progress is a position on the same count as start, not a length. The recorded part is the
    // difference, 88200 samples, or one bar at this tempo.
    take->progress = 1000000 + 88200;
    studio->grooveEngine.takeSlot.owned = std::move (take);
    studio->takeContext.track = 1;
    studio->takeContext.bar = 2;
    // Half a bar at this tempo, which moves the start of the box from bar 2 to 2.5.
    studio->takeContext.offset = 44100;

    // One bar recorded from bar 2.5: a red box over x 168 + 2.5 x 50 .. + 50.
    const auto image = uitest::paintComponent (*lanes, lanes->getWidth(), lanes->getHeight());
    // The box runs from x 293 to 343. This pixel is at 318, in its middle, and the next one is at
    // 358, just past its end. Red is compared with green, so the brightness of the lane behind the
    // box does not matter.
    const auto inside = image.getPixelAt (168 + 150, 24 + 86 + 6);
    const auto beyond = image.getPixelAt (168 + 190, 24 + 86 + 6);
    EXPECT_GT (inside.getRed(), inside.getGreen() + 10) << "inside the progress box red shows";
    EXPECT_LE (beyond.getRed(), beyond.getGreen() + 20) << "past the recorded bar it doesn't";

    // The position now lies before the take's start, so the difference is negative and must not
    // turn into a box that runs backwards.
    studio->grooveEngine.takeSlot.owned->progress = 0;
    const auto before = uitest::paintComponent (*lanes, lanes->getWidth(), lanes->getHeight());
    const auto early = before.getPixelAt (168 + 150, 24 + 86 + 6);
    EXPECT_LE (early.getRed(), early.getGreen() + 20) << "before the take's start nothing is drawn";
    studio->grooveEngine.takeSlot.owned.reset();
}

TEST_F (GrooveLanes, TheDrawingShowsRulerKeysAndDimmingWhereTheLanesSay)
{
    // True if any pixel of the rectangle has an alpha above 60. The ruler's own background has to
    // stay below that, or the check for a missing number could not pass.
    const auto inkIn = [] (const juce::Image& image, juce::Rectangle<int> r)
    {
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 60)
                    return true;
        return false;
    };

    // Ruler: 20 px bars number every fourth bar, 23 px bars every bar.
    auto image = uitest::paintComponent (*lanes, 168 + 16 * 20, 600);
    // A bar's number is drawn from 3 px after the bar's left edge, so 171 belongs to bar 1. At 20
    // px a bar, the second bar starts at 188 and its number would be looked for from 191.
    EXPECT_TRUE (inkIn (image, { 171, 0, 8, 24 })) << "bar 1";
    EXPECT_FALSE (inkIn (image, { 191, 0, 8, 24 })) << "no 2 at 20 px";
    EXPECT_TRUE (inkIn (image, { 168 + 4 * 20 + 3, 0, 8, 24 })) << "5";
    image = uitest::paintComponent (*lanes, 168 + 16 * 23, 600);
    EXPECT_TRUE (inkIn (image, { 168 + 23 + 3, 0, 8, 24 })) << "2 at 23 px";

    // The second key row of a recording lane shows from 62 px lanes on.
    studio->groove.tracks[1].recording = true;
    // Paints the lanes at a height that gives each of the four the wanted size, then reads one
    // pixel in lane 1, 36 px below its top, where the second key row lies if it is shown.
    const auto micKey = [&] (int laneHeight)
    {
        const auto shot = uitest::paintComponent (*lanes, 968, 24 + laneHeight * 4);
        return shot.getPixelAt (45, 24 + laneHeight + 36);
    };
    EXPECT_LT (micKey (61).getRed(), 60) << "the header panel";
    EXPECT_GT (micKey (62).getRed(), 80) << "the lit MIC key";

    // Soloing lane 0 dims lane 1's volume fill though lane 1 isn't muted.
    const auto volumeFill = [&]
    {
        const auto shot = uitest::paintComponent (*lanes, 968, 600);
        return shot.getPixelAt (20, 24 + 86 + 70 + 3);
    };
    const auto audible = volumeFill();
    studio->groove.tracks[0].solo = true;
    const auto dimmed = volumeFill();
    EXPECT_GT (audible.getGreen(), 150);
    EXPECT_LT (dimmed.getGreen(), 110);
}

TEST_F (GrooveLanes, TicksReuseTheStillDrawingUntilSomethingItShowsChanges)
{
    addPhrase ("a", 1);
    placeClip (0, "a", 1);
    const auto paint = [&] { return uitest::paintComponent (*lanes, lanes->getWidth(), lanes->getHeight()); };
    paint();
    studio->grooveEngine.playing = true;
    studio->grooveEngine.playPhase = 0.25;
    studio->grooveEngine.laneMeters[0] = 0.95f;
    const auto ticked = paint();
    // The count includes the first paint above, so 1 means that the second paint drew no new still
    // layer.
    EXPECT_EQ (lanes->stillLayerRenders, 1) << "playhead and meters move over the kept drawing";
    EXPECT_EQ (ticked.getPixelAt (168 + 200, 12), Theme::red) << "the playhead at a quarter";
    EXPECT_EQ (ticked.getPixelAt (154, 24 + 10 + 2), Theme::red) << "the meter's top segment lit";

    // Each edit changes another kind of state the still layer shows: a track, a clip, the
    // selection, the missing list and a phrase's name. They are not taken back, so every step
    // compares the counter with its own earlier value. A new item shown in that layer needs an
    // entry here.
    for (const auto& edit : std::vector<std::function<void()>>{ [&] { studio->groove.tracks[2].mute = true; },
                                                               [&] { studio->groove.tracks[0].clips[0].gainDb = -6; },
                                                               [&] { studio->selectedPhrase = "a"; },
                                                               [&] { studio->missingPhrases.insert ("a"); },
                                                               [&] { studio->groove.phrases[0].name = "Renamed"; } })
    {
        const int before = lanes->stillLayerRenders;
        edit();
        paint();
        EXPECT_EQ (lanes->stillLayerRenders, before + 1);
    }
}

TEST_F (GrooveLanes, TicksRepaintNothingStillAndOnlyWhatMoves)
{
    addPhrase ("a", 1);
    placeClip (0, "a", 1);
    uitest::paintComponent (*lanes, lanes->getWidth(), lanes->getHeight()); // the kept drawing made
    auto& log = uitest::attachRepaintLog (*lanes);
    // The first call lets the lanes take note of the current state. What it asks for is cleared
    // from the log, so the ticks below are measured against a settled picture.
    lanes->repaintChanged();
    log.clear();

    // A second of ticks over a stopped groove: nothing.
    for (int i = 0; i < 30; ++i)
        lanes->repaintChanged();
    EXPECT_EQ (log.requests, 0);

    // Checks that every requested area lies inside the allowed one, by cutting the allowed part
    // out and looking for a rest. It is false when nothing was requested, so a tick that forgets
    // to repaint does not pass as one that repaints little.
    const auto within = [&] (juce::RectangleList<int> allowed)
    {
        for (const auto& a : log.areas)
        {
            juce::RectangleList<int> rest (a);
            rest.subtract (allowed);
            if (!rest.isEmpty())
                return false;
        }
        return log.requests > 0;
    };

    // The playhead moves: its old and new columns only.
    auto& engine = studio->grooveEngine;
    engine.playing = true;
    engine.playPhase = 0.25;
    lanes->repaintChanged();
    // The area follows the current phase, so the old one has to be kept before the playhead moves
    // on. At 0.25 the line is at x 368 and at 0.26 at 376. Without a repaint of the old column the
    // line would stay visible there.
    const auto first = lanes->playheadArea();
    EXPECT_TRUE (within (first));
    log.clear();
    engine.playPhase = 0.26;
    lanes->repaintChanged();
    juce::RectangleList<int> both (first);
    both.add (lanes->playheadArea());
    EXPECT_TRUE (within (both));
    log.clear();

    // A lane's meter lights a segment: that meter only; a level within the same segment asks for nothing.
    engine.laneMeters[1] = 0.55f;
    lanes->repaintChanged();
    EXPECT_TRUE (within (lanes->meterArea (1)));
    log.clear();
    engine.laneMeters[1] = 0.58f;
    lanes->repaintChanged();
    EXPECT_EQ (log.requests, 0);

    // What the kept drawing shows changes: all of it.
    studio->groove.tracks[2].mute = true;
    lanes->repaintChanged();
    EXPECT_TRUE (log.areas.containsRectangle (lanes->getLocalBounds()));
}
