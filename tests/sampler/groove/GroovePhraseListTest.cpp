// The groove's phrase list: its rows, its menu, renaming and deleting.
#include "sampler/groove/GroovePhraseList.h"
#include "sampler/studio/GrooveStudioRig.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

namespace
{
// Builds a phrase in memory and writes no audio. The file name comes from the id, so "one" gets
// "one.wav"; rows can be tested without such a file on disk.
Phrase phrase (const char* id, const char* name, double bpm, int bars)
{
    Phrase p;
    p.id = id;
    p.name = name;
    p.file = juce::String (id) + ".wav";
    p.bpm = bpm;
    p.bars = bars;
    return p;
}

} // namespace

// Holds a phrase list built on the rig's studio, with its menu hook replaced: a right click stores
// the menu and its callback instead of opening a popup. A test reads the stored menu through
// itemEnabled and answers it by calling menuChosen with an item id: 1 renames, 2 deletes, 3
// relinks.
class GroovePhrases : public groovetest::StudioTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes before the list, which is built on *studio.
        StudioTest::SetUp();
        list = std::make_unique<GrooveScreen::PhraseList> (*studio);
        // The lambda writes into the fixture's own members, so a menu and its callback stay
        // readable after the list has gone.
        list->showMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> chosen)
        {
            shownMenu = menu;
            menuChosen = std::move (chosen);
        };
        list->setSize (300, 400);
    }

    void TearDown() override
    {
        // The list goes before the base tears down the studio it was built on. A test may already
        // have reset it; a second reset does nothing.
        list.reset();
        StudioTest::TearDown();
    }

    // A missing id adds a failure as well as giving false. Without that, EXPECT_FALSE on an item
    // that isn't in the menu would pass. Submenus are not searched.
    bool itemEnabled (int id)
    {
        for (juce::PopupMenu::MenuItemIterator it (shownMenu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        ADD_FAILURE() << "no item " << id;
        return false;
    }

    // Calls the row's click handler directly with a made-up event. The right button modifier is
    // what makes it a menu click; the row comes from the argument, not from the mouse position,
    // which is left at zero.
    void rightClick (int row)
    {
        const juce::ModifierKeys right{ juce::ModifierKeys::rightButtonModifier };
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, right, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, list.get(),
                                  list.get(), now, {}, now, 1, false);
        list->listBoxItemClicked (row, e);
    }

    std::unique_ptr<GrooveScreen::PhraseList> list;
    juce::PopupMenu shownMenu;
    // Keeps the callback of the last menu shown, so a test that expects no menu has to clear it
    // first.
    std::function<void (int)> menuChosen;
};

TEST_F (GroovePhrases, RowsShowBarsAndTempoOrTheMissingFile)
{
    EXPECT_EQ (list->getNumRows(), 0);
    studio->groove.phrases.push_back (phrase ("one", "One", 120.0, 1));
    studio->groove.phrases.push_back (phrase ("long", "Long", 93.5, 32));
    studio->groove.phrases.push_back (phrase ("lost", "Lost", 120.0, 4));
    // Missing is decided by this set of ids, not by looking on disk: no audio was written for
    // "one" or "long" here, yet both show bars and tempo.
    studio->missingPhrases.insert ("lost");
    EXPECT_EQ (list->getNumRows(), 3);
    EXPECT_EQ (list->rowDetail (0), "1 bar  120.0 BPM");
    EXPECT_EQ (list->rowDetail (1), "32 bars  93.5 BPM");
    EXPECT_EQ (list->rowDetail (2), "FILE MISSING  right-click to relink");
    // Row 3 is one past the last of three phrases and gives empty text.
    EXPECT_EQ (list->rowDetail (3), "");

    // The image starts fully transparent, so alpha 0 further down means the pixel was not painted.
    juce::Image image (juce::Image::ARGB, 300, 42, true);
    juce::Graphics g (image);
    list->paintListBoxItem (5, g, 300, 42, false);
    EXPECT_EQ (image.getPixelAt (150, 20).getAlpha(), 0) << "a row beyond the phrases draws nothing";
    list->paintListBoxItem (0, g, 300, 42, true);
    EXPECT_EQ (image.getPixelAt (3, 20), Theme::red) << "the selected row's accent";
}

TEST_F (GroovePhrases, SelectingAndDraggingARow)
{
    studio->groove.phrases.push_back (phrase ("a", "A", 120.0, 1));
    studio->groove.phrases.push_back (phrase ("b", "B", 120.0, 2));
    list->selectedRowsChanged (1);
    EXPECT_EQ (studio->selectedPhrase, "b");
    // JUCE passes -1 when the selection becomes empty. Row 7 below is past the two phrases;
    // neither may clear or change the selected phrase.
    list->selectedRowsChanged (-1);
    EXPECT_EQ (studio->selectedPhrase, "b") << "no row selected keeps the selection";
    list->selectedRowsChanged (7);
    EXPECT_EQ (studio->selectedPhrase, "b");

    EXPECT_TRUE (list->getDragSourceDescription ({}).isVoid()) << "no row selected, no drag";
    juce::SparseSet<int> rows;
    // JUCE ranges leave out their end, so { 1, 2 } is row 1 alone, which is phrase "b".
    rows.addRange ({ 1, 2 });
    EXPECT_EQ (list->getDragSourceDescription (rows).toString(), "phrase:b");
    juce::SparseSet<int> beyond;
    beyond.addRange ({ 4, 5 });
    EXPECT_TRUE (list->getDragSourceDescription (beyond).isVoid());
}

TEST_F (GroovePhrases, TheMenuRelinksOnlyAMissingFile)
{
    studio->groove.phrases.push_back (phrase ("a", "A", 120.0, 1));
    juce::String relinked;
    list->onRelink = [&] (juce::String id) { relinked = id; };

    rightClick (0);
    ASSERT_TRUE (menuChosen != nullptr);
    EXPECT_TRUE (itemEnabled (1));
    EXPECT_FALSE (itemEnabled (3)) << "the file is there";
    EXPECT_TRUE (itemEnabled (2));

    // The menu is built afresh at the click, so the change shows after the next rightClick, not in
    // the menu already stored.
    studio->missingPhrases.insert ("a");
    rightClick (0);
    EXPECT_TRUE (itemEnabled (3));
    menuChosen (3);
    EXPECT_EQ (relinked, "a");

    // Drops the callback of the earlier click; otherwise the null check below would see that one.
    menuChosen = nullptr;
    rightClick (3);
    EXPECT_TRUE (menuChosen == nullptr) << "a row beyond the phrases has no menu";

    // Answered after the list is gone: nothing happens.
    rightClick (0);
    auto chosen = menuChosen;
    list.reset();
    // Item 2 is delete. If the callback still acted, the phrase count would fall from 1 to 0.
    chosen (2);
    EXPECT_EQ (studio->groove.phrases.size(), 1u);
}

TEST_F (GroovePhrases, RenameTrimsAndABlankNameKeepsTheOld)
{
    studio->groove.phrases.push_back (phrase ("a", "Old", 120.0, 1));
    list->renamePhrase ("a", "  Word  ");
    EXPECT_EQ (studio->groove.phrases[0].name, "Word");
    EXPECT_TRUE (studio->dirty);
    list->renamePhrase ("a", "   ");
    EXPECT_EQ (studio->groove.phrases[0].name, "Word");
    EXPECT_EQ (studio->grooveUndo.size(), 2u) << "even a rename that changes nothing is an undo step";
    // An unknown id renames nothing but still adds a step, taking the count from 2 to 3.
    list->renamePhrase ("gone", "New");
    EXPECT_EQ (studio->grooveUndo.size(), 3u);
}

TEST_F (GroovePhrases, TheRenameWindowHoldsTheNameAndRenamesOnRename)
{
    juce::String noDisplay;
    // The rename window needs a display, so without one the test is skipped with the reason given
    // in noDisplay.
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    studio->groove.phrases.push_back (phrase ("a", "Old name", 120.0, 1));
    rightClick (0);
    menuChosen (1);
    auto* manager = juce::ModalComponentManager::getInstance();
    ASSERT_EQ (manager->getNumModalComponents(), 1);
    auto* window = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Rename phrase");
    auto* editor = window->getTextEditor ("name");
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "Old name");
    editor->setText (" New name ");
    // Ends the window with result 1, the rename answer. JUCE delivers that result later through
    // the message loop, so the new name has to be waited for.
    window->exitModalState (1);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return studio->groove.phrases[0].name == "New name"; }, 2000));
    EXPECT_EQ (manager->getNumModalComponents(), 0);
}

TEST_F (GroovePhrases, DeletingAPhraseTakesItsClipsInOneUndoStep)
{
    addPhrase ("a", 1);
    addPhrase ("b", 1);
    // Layer files belong to the phrase too, and have to reach the trash along with its main file.
    studio->groove.phrases[0].layers = { "a-layer1.wav", "a-layer2.wav" };
    // The lane number serves as the bar too: "a" gets a clip at bar 0 of lane 0 and one at bar 2
    // of lane 2.
    for (int lane : { 0, 2 })
    {
        Clip c;
        c.phrase = "a";
        c.bar = lane;
        studio->groove.placeClip (lane, c);
    }
    Clip other;
    other.phrase = "b";
    other.bar = 5;
    // A clip of "b" shares lane 0 with one of "a", which shows that clips are removed by phrase
    // and not by lane.
    studio->groove.placeClip (0, other);
    studio->selectedPhrase = "a";

    rightClick (0);
    menuChosen (2);
    ASSERT_EQ (studio->groove.phrases.size(), 1u);
    EXPECT_EQ (studio->groove.phrases[0].id, "b");
    ASSERT_EQ (studio->groove.tracks[0].clips.size(), 1u);
    EXPECT_EQ (studio->groove.tracks[0].clips[0].phrase, "b");
    EXPECT_TRUE (studio->groove.tracks[2].clips.empty());
    EXPECT_TRUE (studio->selectedPhrase.isEmpty()) << "a click on an empty bar now places nothing";
    // The set-up above edited the groove directly without an undo step, so this one step is the
    // whole deletion: the phrase and its clips on both lanes.
    EXPECT_EQ (studio->grooveUndo.size(), 1u);

    const auto trash = groovetest::phrasesFolder().getChildFile ("trash.txt").loadFileAsString();
    for (const auto* name : { "a.wav", "a-layer1.wav", "a-layer2.wav" })
        EXPECT_TRUE (trash.contains (name)) << name;

    studio->undoGroove();
    EXPECT_EQ (studio->groove.phrases.size(), 2u);
    EXPECT_EQ (studio->groove.tracks[2].clips.size(), 1u);
}

TEST_F (GroovePhrases, TheHintShowsOnlyWithoutPhrases)
{
    // Tells whether anything was painted in the top 60 pixel rows. It calls paint directly, so
    // child components add no ink.
    const auto ink = [this]
    {
        juce::Image image (juce::Image::ARGB, 300, 400, true);
        juce::Graphics g (image);
        list->paint (g);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return true;
        return false;
    };
    EXPECT_TRUE (ink());
    studio->groove.phrases.push_back (phrase ("a", "A", 120.0, 1));
    EXPECT_FALSE (ink());
}
