// The pads screen's grid: where presses land and what they do, the pad menu,
// dropped files and tracks, putting a section of a track on a pad, and what
// each pad shows.

#include "sampler/studio/ShapingRig.h"

#include "library/DataFolder.h"
#include "library/Library.h"
#include "sampler/Audio.h"
#include "sampler/pads/PadGrid.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/pages/InstrumentPage.h"
#include "sampler/pages/TrackDrag.h"
#include "support/AudioFixtures.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;
using tunelark::StemKind;

namespace
{
// The grid's size in these tests: pads of 95 x 75 with gaps of 10.
constexpr int gridW = 410, gridH = 330;

// Builds a mouse event by hand, at a position in the component's own coordinates. The same event
// serves for going down and letting go; the handler it is passed to makes the difference.
juce::MouseEvent press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto altLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

struct MenuItem
{
    int id;
    juce::String text;
    bool enabled;
};

// The menu's entries in their shown order. Headers and separators have an id of 0 and are left
// out, and sub-menus aren't entered.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (const auto& item = it.getItem(); item.itemID != 0)
            items.push_back ({ item.itemID, item.text, item.isEnabled });
    return items;
}

// A missing item is a failure of its own, since the false returned for it would otherwise pass
// where a disabled item is expected.
bool enabled (const juce::PopupMenu& menu, int id)
{
    for (const auto& item : itemsOf (menu))
        if (item.id == id)
            return item.enabled;
    ADD_FAILURE() << "no item " << id;
    return false;
}

bool sox (const juce::StringArray& arguments)
{
    juce::StringArray command{ "sox" };
    command.addArray (arguments);
    return testsupport::runProgram (command);
}

// Runs the pads screen on a studio rig with its menus caught. A test that needs tracks calls
// storeTracks first, then start, which loads the app's state and builds the screen; pad(), bank()
// and grid are usable only after that. Menus aren't shown: the last one is kept with its answer
// function, and the test calls that with an item's id.
class PadGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The two menu functions are static and outlive the test, so the old ones are put back in
        // TearDown.
        savedMenu = PadsScreen::PadGrid::showMenu;
        savedKitMenu = samplerui::InstrumentPage::showMenu;
        PadsScreen::PadGrid::showMenu = [this] (juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> answer)
        {
            // A copy, so the test can look through the entries after the code that built the menu
            // has returned.
            shownMenu = menu;
            menuTarget = target;
            menuAnswer = std::move (answer);
        };
        music = rig.data.folder().getChildFile ("music");
        music.createDirectory();
    }

    void TearDown() override
    {
        // The screen goes first, while the rig it refers to and the caught menu functions are
        // still there.
        screen.reset();
        PadsScreen::PadGrid::showMenu = savedMenu;
        samplerui::InstrumentPage::showMenu = savedKitMenu;
    }

    // The library the app starts with, kept through the library's own save.
    void storeTracks (const std::vector<tunelark::Track>& tracks)
    {
        tunelark::Library library;
        library.tracks = tracks;
        ASSERT_TRUE (library.save());
    }

    // A track that counts as analysed, in key 8A. Without a tempo it has no beat grid, so a drop
    // can't cut it by bars.
    static tunelark::Track trackOf (const juce::String& id, const juce::File& file, std::optional<double> bpm, double firstBeat = 0.0)
    {
        tunelark::Track t;
        t.id = id;
        t.title = "Title " + id;
        t.path = file.getFullPathName();
        t.bpm = bpm;
        t.firstBeat = firstBeat;
        t.key = "8A";
        t.analysis = tunelark::AnalysisState::done;
        return t;
    }

    void start()
    {
        // The rig owns the studio; the fixture keeps a plain pointer to it, as it does to the
        // screen's grid.
        studio = &rig.start();
        screen = std::make_unique<PadsScreen> (*rig.state);
        grid = screen->padGrid.get();
        // The size is set by hand after the screen's own layout, so the fixed coordinates in the
        // tests hit the pads they name.
        grid->setBounds (0, 0, gridW, gridH);
    }

    // Looked up anew with each call, so it follows the studio's current bank.
    Bank& bank() { return studio->kit.banks[(size_t) studio->currentBank]; }
    Pad& pad (int p) { return bank().pads[(size_t) p]; }

    // A sox-made mono sine of this many seconds.
    juce::File sine (const juce::String& name, double seconds)
    {
        const auto file = music.getChildFile (name);
        // At 8000 Hz the sample counts are small and easy to check: half a second is 4000. A
        // failed sox is reported with EXPECT, since ASSERT can't be used in a function that
        // returns a value.
        EXPECT_TRUE (sox ({ "-n", "-r", "8000", "-c", "1", "-b", "16", file.getFullPathName(), "synth", juce::String (seconds), "sine",
                            "440", "vol", "0.5" }));
        return file;
    }

    // The audio a pad's sample file holds.
    juce::AudioBuffer<float> sampleOf (int p, double* rate = nullptr)
    {
        // The pad stores just a file name, which is looked up in the rig's samples folder.
        return testsupport::readWhole (rig.samplesFolder().getChildFile (pad (p).sample), rate);
    }

    shaping::StudioRig rig;
    juce::File music;
    SamplerStudio* studio = nullptr;
    std::unique_ptr<PadsScreen> screen;
    PadsScreen::PadGrid* grid = nullptr;

    juce::PopupMenu shownMenu;
    juce::Component* menuTarget = nullptr;
    std::function<void (int)> menuAnswer;

private:
    decltype (PadsScreen::PadGrid::showMenu) savedMenu;
    decltype (samplerui::InstrumentPage::showMenu) savedKitMenu;
};
} // namespace

TEST_F (PadGridTest, PressesLandOnPadsAndNeverInTheGaps)
{
    start();
    struct Case
    {
        float x, y;
        int pad;
    } cases[] = {
        { 0, 0, 0 },      { 94.9f, 74.9f, 0 }, { 95, 10, -1 },   { 104.9f, 10, -1 },     { 105, 10, 1 },
        { 10, 75, -1 },   { 10, 85, 4 },       { 409, 329, 15 }, { 409.5f, 329.5f, 15 }, // the last pixel is pad 16's
        { 410, 329, -1 }, { 409, 330, -1 },    { -1, 10, -1 },   { 210, 170, 10 },
    };
    // A pad and its gap take 105 x 85, and a pad's far edge already belongs to the gap: x = 94.9
    // is pad 1, 95 to 104.9 is nothing, and 105 is pad 2. The point 210, 170 is the corner of the
    // third column and third row, so index 10.
    for (const auto& c : cases)
        EXPECT_EQ (grid->padAt ({ c.x, c.y }), c.pad) << c.x << "," << c.y;

    // Laid out by the screen, whatever its size, the same holds.
    for (auto [w, h] : { std::pair{ 980, 600 }, std::pair{ 1440, 900 } })
    {
        // Here the screen's own layout decides the grid's size, so the pad size has to be worked
        // out from it.
        screen->setBounds (0, 0, w, h);
        const float gw = (float) grid->getWidth(), gh = (float) grid->getHeight();
        ASSERT_GT (gw, 100.0f) << w;
        // Three gaps of 10 come off before the rest is shared by four pads, whose size may then be
        // a fraction of a pixel.
        const float padW = (gw - 30) / 4, padH = (gh - 30) / 4;
        EXPECT_EQ (grid->padAt ({ gw - 0.5f, gh - 0.5f }), 15) << w;
        EXPECT_EQ (grid->padAt ({ padW + 5, 5 }), -1) << w;
        EXPECT_EQ (grid->padAt ({ 5, padH + 5 }), -1) << w;
        EXPECT_EQ (grid->padAt ({ padW + 10, padH + 10 }), 5) << w;
    }
    // Back to the fixed size, which the presses below count on.
    grid->setBounds (0, 0, gridW, gridH);

    // Pressed in mute mode, a pad flips its row's mute: a gap flips none.
    studio->muteMode = true;
    // x = 100 lies in the gap between the first two pads.
    grid->mouseDown (press (*grid, { 100, 40 }, left));
    grid->mouseUp (press (*grid, { 100, 40 }, left));
    EXPECT_EQ (bank().muted, 0);
    EXPECT_EQ (grid->pressedPad, -1);
    grid->mouseDown (press (*grid, { 409, 329 }, left));
    EXPECT_EQ (grid->pressedPad, 15);
    grid->mouseUp (press (*grid, { 409, 329 }, left));
    // The mutes are one bit for each pad, with pad 16 in bit 15.
    EXPECT_EQ (bank().muted, 1 << 15);
    EXPECT_EQ (grid->pressedPad, -1);
}

TEST_F (PadGridTest, ThePressedPadIsReleasedWhereverThePointerGoesAndAltOnlySelects)
{
    start();
    // An arpeggiator pad in 16 levels counts the keys held on it.
    pad (0).sample = "hit.wav";
    pad (0).arp.on = true;
    // In this mode the grid's pads are sixteen pitches of one sound, so the press on pad 3 below
    // is a key held on pad 1's arpeggiator.
    studio->chromaticMode = true;

    grid->mouseDown (press (*grid, { 220, 10 }, left)); // pad 3
    EXPECT_EQ (studio->heldCount, 1);
    // The release goes to the pad remembered from the press, not to the one under the pointer.
    // Otherwise letting go outside the grid would leave the key held.
    grid->mouseUp (press (*grid, { -50, 900 }, left)); // let go far off the grid
    EXPECT_EQ (studio->heldCount, 0);

    // Alt: selected without a sound, and no release follows.
    studio->chromaticMode = false;
    // Set by hand so that a stray release would show: it would bring the count down to 0.
    studio->heldCount = 1;
    studio->muteMode = true;                               // a press would flip the mute
    grid->mouseDown (press (*grid, { 10, 260 }, altLeft)); // pad 13
    // The row is y / 85, so 260 falls in the fourth row and the press selects its first pad, index
    // 12.
    EXPECT_EQ (studio->selectedPad, 12);
    EXPECT_EQ (grid->pressedPad, -1);
    grid->mouseUp (press (*grid, { 10, 260 }, altLeft));
    EXPECT_EQ (bank().muted, 0);
    EXPECT_EQ (studio->heldCount, 1);
    EXPECT_TRUE (rig.told.isEmpty());
}

TEST_F (PadGridTest, RightClickSelectsAndOffersWhatThePadCanDo)
{
    start();
    studio->muteMode = true;                              // a played pad would flip its mute
    // The pad is empty on purpose, since the menu has to open for a pad without a sound too.
    grid->mouseDown (press (*grid, { 120, 100 }, right)); // pad 6, empty
    grid->mouseUp (press (*grid, { 120, 100 }, right));
    EXPECT_EQ (studio->selectedPad, 5);
    EXPECT_EQ (bank().muted, 0) << "a right-click doesn't play the pad";
    EXPECT_EQ (menuTarget, grid);

    const auto items = itemsOf (shownMenu);
    // Ids don't follow the shown order: "Clear pad" is 5 but comes last. The answers are given by
    // id, so both the order and the ids are checked.
    const std::vector<std::pair<int, const char*>> order{ { 1, "Load the picked track here" },
                                                          { 2, "Sample the master here" },
                                                          { 3, "Resample the pads here" },
                                                          { 4, "Match the playing deck's key" },
                                                          { 6, "Resample through its bus's chain" },
                                                          { 7, "Mute its pattern row" },
                                                          { 8, "Reset its step details" },
                                                          { 9, "Load a drum kit into this bank\xe2\x80\xa6" },
                                                          { 5, "Clear pad" } };
    ASSERT_EQ (items.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_EQ (items[i].id, order[i].first);
        // The ellipsis in the kit item is written as UTF-8 bytes, which a plain conversion from
        // char* wouldn't read as one character.
        EXPECT_EQ (items[i].text, juce::String::fromUTF8 (order[i].second));
    }

    // What is enabled follows the picker and the pad.
    struct Case
    {
        const char* picked;
        bool sample, instrument, muted;
        bool load, sound;
        const char* muteText;
    } cases[] = {
        { "", false, false, false, false, false, "Mute its pattern row" },
        { "t1", false, false, true, true, false, "Unmute its pattern row" },
        { "", true, false, false, false, true, "Mute its pattern row" },
        { "t1", false, true, false, true, true, "Mute its pattern row" }, // an instrument is a sound
    };
    // Item 1 depends on the picker alone, items 4, 5 and 6 on the pad having a sound, and the rest
    // can be chosen in each case.
    for (const auto& c : cases)
    {
        screen->trackPicker.selectedId = c.picked;
        pad (5).sample = c.sample ? "hit.wav" : "";
        // Emptied each time, so an instrument from one case doesn't stay for the next.
        pad (5).instrument.reset();
        if (c.instrument)
            pad (5).instrument = Instrument{};
        bank().muted = c.muted ? 1 << 5 : 0;
        // The menu is built directly, without a click, so nothing but the state set above can
        // shape it.
        const auto menu = PadsScreen::PadGrid::makePadMenu (*screen, 5);
        EXPECT_EQ (enabled (menu, 1), c.load) << c.picked;
        for (int id : { 2, 3, 7, 8, 9 })
            EXPECT_TRUE (enabled (menu, id)) << id;
        for (int id : { 4, 6, 5 })
            EXPECT_EQ (enabled (menu, id), c.sound) << id << " " << c.sample << c.instrument;
        // The sixth entry is the mute item, as the order above fixed.
        EXPECT_EQ (itemsOf (menu)[5].text, c.muteText);
    }
}

TEST_F (PadGridTest, MenuAnswersActOnThePadAndNothingOnceTheScreenHasGone)
{
    start();
    auto& b = bank();
    pad (2).sample = "hit.wav";
    b.steps[2][4] = 100;
    b.locks[2][4].pitch = 5;
    // Step 60 lies beyond the 16 steps a bank plays by default. The reset has to reach it too, or
    // the detail would come back once the pattern is made longer.
    b.locks[2][60].chance = 10;
    b.knobLocks[2][4][3] = 40;
    b.locks[3][4].pitch = 7; // another pad's details stay

    // This binds the answer to pad 3. The answers that follow reuse the same function until the
    // next menu is opened.
    screen->showPadMenu (2);
    const auto undoBefore = studio->padsUndo.size();
    menuAnswer (8);
    // The whole reset is one step to undo, however many details it clears.
    EXPECT_EQ (studio->padsUndo.size(), undoBefore + 1);
    // Goes to maxSteps rather than the bank's length, so the details on hidden steps are checked
    // as well.
    for (int s = 0; s < Bank::maxSteps; ++s)
    {
        EXPECT_TRUE (b.locks[2][(size_t) s].isDefault()) << s;
        for (auto v : b.knobLocks[2][(size_t) s])
            EXPECT_EQ (v, Bank::knobUnlocked) << s;
    }
    EXPECT_EQ (b.steps[2][4], 100) << "the steps themselves stay";
    EXPECT_EQ (b.locks[3][4].pitch, 7);
    EXPECT_TRUE (studio->dirty);

    // JUCE reports 0 for a menu closed without a choice. Neither that nor an id the menu doesn't
    // have may change anything.
    menuAnswer (0); // dismissed
    menuAnswer (42);
    EXPECT_EQ (b.muted, 0);
    menuAnswer (7);
    EXPECT_EQ (b.muted, 1 << 2);

    // Resampling takes the sampling length's bars (an index past the list: 8).
    for (auto [index, bars] : { std::pair{ 2, 4 }, std::pair{ 9, 8 } })
    {
        screen->sampleBars.selected = index;
        menuAnswer (3);
        EXPECT_EQ (studio->pendingCapture.pad, 2);
        EXPECT_EQ (studio->pendingCapture.bars, bars);
    }

    // The kit item opens the kit menu at the grid.
    juce::Component* kitTarget = nullptr;
    // Replaces the fixture's hook for the kit menu, which TearDown puts back.
    samplerui::InstrumentPage::showMenu = [&] (juce::PopupMenu&, juce::Component* target, std::function<void (int)>)
    { kitTarget = target; };
    menuAnswer (9);
    EXPECT_EQ (kitTarget, grid);

    menuAnswer (5);
    EXPECT_TRUE (pad (2).sample.isEmpty());

    // A menu left open while the screen goes: its answer does nothing.
    pad (2).sample = "hit.wav";
    screen->showPadMenu (2);
    // Copied, so the answer outlives the screen it was made for. The bank belongs to the studio,
    // which stays, so b can still be read afterwards.
    auto late = menuAnswer;
    screen.reset();
    // These three would mute the row, clear the pad and reset its details if the answer still
    // reached the pad through the screen.
    late (7);
    late (5);
    late (8);
    EXPECT_EQ (b.muted, 1 << 2);
    EXPECT_EQ (pad (2).sample, "hit.wav");
}

TEST_F (PadGridTest, DroppedFilesFillPadsFromTheOneHitAndWhatCantBeReadIsTold)
{
    start();
    const auto a = sine ("a.wav", 0.2), b = sine ("b.wav", 0.3);
    const juce::StringArray five{ a.getFullPathName(), b.getFullPathName(), a.getFullPathName(), b.getFullPathName(), a.getFullPathName() };
    // A point well inside a pad, from the pad's index: 13 is the second column of the fourth row,
    // so 145, 295.
    const auto at = [] (int p) { return juce::Point<int> ((p % 4) * 105 + 40, (p / 4) * 85 + 40); };

    // Five files on pad 14: pads 14 to 16 take three, the rest find no pad.
    grid->filesDropped (five, at (13).x, at (13).y);
    EXPECT_EQ (pad (13).name, "a");
    EXPECT_EQ (pad (14).name, "b");
    EXPECT_EQ (pad (15).name, "a");
    EXPECT_TRUE (pad (12).sample.isEmpty());
    // A loaded file is copied into the samples folder, so the count tells how many loads took
    // place: three, with nothing left behind by the two that found no pad.
    EXPECT_EQ (rig.samplesFolder().getNumberOfChildFiles (juce::File::findFiles), 3);

    // A drop in a gap loads nothing.
    grid->filesDropped (five, 100, 40);
    EXPECT_EQ (rig.samplesFolder().getNumberOfChildFiles (juce::File::findFiles), 3);

    // A text file then a WAV on pad 1: the drag is taken, the text is told, the WAV goes on pad 2.
    const auto text = music.getChildFile ("notes.txt");
    text.replaceWithText ("hello");
    const juce::StringArray mixed{ text.getFullPathName(), a.getFullPathName() };
    EXPECT_TRUE (grid->isInterestedInFileDrag (mixed));
    pad (0).name = "Kept";
    pad (0).sample = "kept.wav";
    grid->filesDropped (mixed, at (0).x, at (0).y);
    EXPECT_EQ (rig.told.joinIntoString ("|"), "Couldn't read notes.txt");
    // A file that can't be read still uses up its turn: pad 1 keeps what it had and the WAV goes
    // to pad 2 instead of moving up.
    EXPECT_EQ (pad (0).name, "Kept");
    EXPECT_EQ (pad (0).sample, "kept.wav");
    EXPECT_EQ (pad (1).name, "a");

    // Which drags are taken at all.
    struct Case
    {
        juce::StringArray files;
        bool taken;
    } cases[] = {
        { { "/x/notes.txt" }, false },
        { { "/x/a.WAV" }, true },
        { { "/x/a.aiff" }, true },
        { { "/x/a.m4a", "/x/b.txt" }, true },
        { { "/x/a.caf" }, true },
        { { "/x/a.opus" }, false },
        { {}, false },
    };
    // One known extension among the files is enough, in capitals or not. These paths don't exist,
    // so the answer comes from the names alone; whether a file can be read is found out at the
    // drop.
    for (const auto& c : cases)
        EXPECT_EQ (grid->isInterestedInFileDrag (c.files), c.taken) << c.files.joinIntoString (" ");
}

TEST_F (PadGridTest, HostileFilesAreToldOneByOneWhileTheOthersLoad)
{
    start();
    const auto good = sine ("good.wav", 0.25);
    music.getChildFile ("text.wav").replaceWithText ("RIFF? no, just words");
    // A folder with a sample's extension passes the test by name, so it has to fail when it is
    // opened.
    music.getChildFile ("folder.wav").createDirectory();
    // A WAV header promising hours of audio, with none behind it.
    juce::MemoryOutputStream hours;
    hours.write ("RIFF", 4);
    // RIFF sizes are little-endian, which is what writeInt and writeShort produce. The fields that
    // follow describe 16-bit stereo at 44100 Hz, or 176400 bytes a second.
    hours.writeInt (0x7ffffff0);
    hours.write ("WAVEfmt ", 8);
    hours.writeInt (16);
    hours.writeShort (1);
    hours.writeShort (2);
    hours.writeInt (44100);
    hours.writeInt (44100 * 4);
    hours.writeShort (4);
    hours.writeShort (16);
    hours.write ("data", 4);
    // About 2.1 billion bytes, or nearly three and a half hours at that rate, while the file ends
    // right here. A loader that made room for the promised length would ask for gigabytes.
    hours.writeInt (0x7fffffc0);
    music.getChildFile ("hours.wav").replaceWithData (hours.getData(), hours.getDataSize());
    // An m4a whose header promises its length while none of its audio is there.
    const auto m4a = music.getChildFile ("whole.m4a");
    // faststart moves the index ahead of the audio. Cutting the file inside the audio then leaves
    // a complete header, so the file opens and reports its length.
    ASSERT_TRUE (testsupport::ffmpegConvert (good, m4a, { "-c:a", "aac", "-movflags", "+faststart" }));
    juce::MemoryBlock whole;
    m4a.loadFileAsData (whole);
    const std::string bytes (static_cast<const char*> (whole.getData()), whole.getSize());
    const auto mdat = bytes.find ("mdat");
    ASSERT_NE (mdat, std::string::npos);
    // Keeps the mdat tag and 16 bytes after it.
    music.getChildFile ("damaged.m4a").replaceWithData (whole.getData(), mdat + 4 + 16);

    // Gives the pads a sample beforehand, so one that a failed file had emptied would show.
    for (int p = 0; p < 16; ++p)
        pad (p).sample = "before.wav";
    const juce::StringArray files{
        music.getChildFile ("text.wav").getFullPathName(),  music.getChildFile ("folder.wav").getFullPathName(),  good.getFullPathName(),
        music.getChildFile ("hours.wav").getFullPathName(), music.getChildFile ("damaged.m4a").getFullPathName(), good.getFullPathName()
    };
    grid->filesDropped (files, 10, 10);

    EXPECT_EQ (rig.told.joinIntoString ("|"),
               "Couldn't read text.wav|Couldn't read folder.wav|Couldn't read hours.wav|Couldn't read damaged.m4a");
    // The files take pads 1 to 6 in their order, so the four that fail leave indices 0, 1, 3 and 4
    // as they were. Index 6 is the first pad past the drop.
    for (int p : { 0, 1, 3, 4, 6 })
        EXPECT_EQ (pad (p).sample, "before.wav") << p;
    EXPECT_EQ (pad (2).name, "good");
    EXPECT_EQ (pad (5).name, "good");
    // Two good loads and two files: the failed ones leave no part of a copy behind.
    EXPECT_EQ (rig.samplesFolder().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (PadGridTest, M4aAndCafDecodeOntoPads)
{
    start();
    const auto wav = sine ("tone.wav", 0.5);
    const auto m4a = music.getChildFile ("tone.m4a"), caf = music.getChildFile ("tone.caf");
    ASSERT_TRUE (testsupport::ffmpegConvert (wav, m4a, { "-c:a", "aac" }));
    ASSERT_TRUE (testsupport::ffmpegConvert (wav, caf, { "-c:a", "pcm_s16le" }));
    grid->filesDropped ({ m4a.getFullPathName(), caf.getFullPathName() }, 10, 10);
    EXPECT_TRUE (rig.told.isEmpty()) << rig.told.joinIntoString ("|");
    for (int p : { 0, 1 })
    {
        double rate = 0;
        const auto audio = sampleOf (p, &rate);
        // The sample keeps the rate of its source and isn't brought to the engine's.
        EXPECT_EQ (rate, 8000) << p;
        EXPECT_NEAR (audio.getNumSamples(), 4000, 1100) << p; // the encoder may pad a frame
        // The sine was made at half level, so a peak over 0.3 shows that real audio was decoded,
        // not silence of the right length.
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.3f) << p;
    }
}

TEST_F (PadGridTest, TrackDropsLoadASectionOnTheBeatGridOrTheFirstTwoSeconds)
{
    // A 10 s ramp: each sample tells the time it was taken at.
    const auto ramp = music.getChildFile ("ramp.wav");
    {
        // Ten seconds at 8000 Hz. Sample i holds i / 80000, so ten times a value is the second it
        // came from.
        juce::AudioBuffer<float> audio (1, 80000);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, (float) i / 80000.0f);
        ASSERT_TRUE (testsupport::writeWav (ramp, audio, 8000, 24));
    }
    auto anchored = trackOf ("anchored", ramp, 120.0, 0.5);
    // Beat 4 lies at 2.5 s and beat 8 at 4.0 s, so a beat there takes 1.5 / 4 = 0.375 s. Beat 16
    // is then 4.0 + 8 x 0.375 = 7.0 s, where the plain tempo would give 8.5 s.
    anchored.gridAnchors = { { 4.0, 2.5 }, { 8.0, 4.0 } }; // beats past 8 follow the last stretch: 0.375 s each
    // Stored before start, which is when the library is read.
    storeTracks ({ trackOf ("plain", ramp, 120.0, 0.5), trackOf ("untimed", ramp, std::nullopt), anchored, trackOf ("zero", ramp, 0.0) });
    start();

    struct Case
    {
        const char* id;
        int fromBar, chop;
        double start, end;
    } cases[] = {
        { "plain", 3, 3, 4.5, 8.5 },    // beats 8 to 16
        { "plain", 1, 0, 0.5, 1.0 },    // one beat
        { "plain", 2, 4, 2.5, 4.5 },    // "Hits" cut a bar
        { "anchored", 3, 3, 4.0, 7.0 }, // beats 8 to 16 along the anchors
        { "untimed", 3, 3, 0.0, 2.0 },  // whatever the controls say
        { "zero", 3, 3, 0.0, 2.0 },     // a tempo of 0 is none
    };
    // For "plain" from bar 3, eight beats lie ahead of the cut at 0.5 s each, after a first beat
    // at 0.5 s: 4.5 s. The fourth choice of length takes eight beats, so it ends at 8.5 s.
    for (const auto& c : cases)
    {
        screen->chopFromBar.setValue (c.fromBar);
        screen->chopBy.setSelected (c.chop);
        // Goes through the drag text that a real drag carries. Without a stem it stands for the
        // track's own file.
        grid->itemDropped ({ samplerui::trackDragText (c.id, std::nullopt), nullptr, { 120, 100 } }); // pad 6
        const auto audio = sampleOf (5);
        ASSERT_GT (audio.getNumSamples(), 0) << c.id;
        EXPECT_NEAR (audio.getNumSamples() / 8000.0, c.end - c.start, 0.001) << c.id << " " << c.fromBar;
        // The first sample of the ramp tells where the cut began, which its length alone can't.
        EXPECT_NEAR (audio.getSample (0, 0) * 10.0, c.start, 0.01) << c.id << " " << c.fromBar;
        EXPECT_EQ (pad (5).name, "Title " + juce::String (c.id));
    }
    EXPECT_EQ (pad (5).sourceKey, "8A");
    EXPECT_TRUE (rig.told.isEmpty()) << rig.told.joinIntoString ("|");
}

TEST_F (PadGridTest, StemDropsNeedTheStemAndOtherDragsChangeNothing)
{
    // Three seconds and no tempo, so a load takes the first two seconds and its length shows that
    // the rule was used.
    const auto file = sine ("song.wav", 3.0);
    storeTracks ({ trackOf ("t1", file, std::nullopt), trackOf ("t2", file, std::nullopt) });
    start();
    pad (0).sample = "before.wav";
    const auto drop = [&] (const juce::var& description) { grid->itemDropped ({ description, nullptr, { 10, 10 } }); };

    // No drums stem yet.
    EXPECT_TRUE (grid->isInterestedInDragSource ({ "track:t1:drums", nullptr, {} }));
    drop ("track:t1:drums");
    EXPECT_EQ (rig.told.joinIntoString ("|"), "Split this track's stems first.");
    EXPECT_EQ (pad (0).sample, "before.wav");

    // Once the stem is there it is what loads; "full" takes the track's own file.
    const auto stem = tunelark::stemFileFor ("t1", StemKind::drums);
    // No split has run for this track, so the folder its stems belong in is made by hand.
    stem.getParentDirectory().createDirectory();
    ASSERT_TRUE (sox ({ file.getFullPathName(), stem.getFullPathName() }));
    rig.told.clear();
    drop ("track:t1:drums");
    EXPECT_EQ (pad (0).name, "Title t1 Drums");
    drop ("track:t1:full");
    EXPECT_EQ (pad (0).name, "Title t1");
    EXPECT_TRUE (rig.told.isEmpty()) << rig.told.joinIntoString ("|");

    // Not track drags, or a track gone from the library: nothing happens, nothing is said.
    rig.state->library.removeTracks ({ "t2" });
    // A fresh pad, so the name and settings left by the earlier loads can't hide a change.
    pad (0) = Pad{};
    pad (0).sample = "before.wav";
    for (const juce::var& d : { juce::var ("file:/tmp/a.wav"), juce::var ("track:"), juce::var (42), juce::var(), juce::var ("Track:t1") })
    {
        EXPECT_FALSE (grid->isInterestedInDragSource ({ d, nullptr, {} })) << d.toString();
        // Dropped even though the grid has refused the drag, since itemDropped must cope with the
        // text by itself. A missing id, a number, an empty value and a capital T are all refused.
        drop (d);
    }
    drop ("track:t2");
    drop ("track:nobody:drums");
    EXPECT_EQ (pad (0).sample, "before.wav");
    EXPECT_TRUE (rig.told.isEmpty()) << rig.told.joinIntoString ("|");

    // The menu's first item loads the picker's pick the same way.
    screen->trackPicker.selectedId = "t1";
    screen->showPadMenu (3);
    menuAnswer (1);
    EXPECT_EQ (pad (3).name, "Title t1");
    // The same two-second rule as for a drop: 16000 samples at 8000 Hz.
    EXPECT_NEAR (sampleOf (3).getNumSamples(), 2 * 8000, 1);
}

TEST_F (PadGridTest, DragsOverThePadsMarkTheOneUnderThem)
{
    start();
    // Counts the repaints asked for, so the test can tell a move that changes the mark from one
    // that doesn't.
    auto& log = uitest::attachRepaintLog (*grid);
    const juce::StringArray files{ "/x/a.wav" };
    grid->fileDragMove (files, 10, 10);
    EXPECT_EQ (grid->dropTargetPad, 0);
    // The first move has marked the pad and asked for its repaint; only what the second one asks
    // for is of interest.
    log.clear();
    grid->fileDragMove (files, 20, 20);
    EXPECT_EQ (log.requests, 0) << "the same pad: nothing to repaint";
    // A gap holds no pad, so the mark goes instead of staying on the last pad passed.
    grid->fileDragMove (files, 100, 20);
    EXPECT_EQ (grid->dropTargetPad, -1);
    grid->itemDragMove ({ "track:t1", nullptr, { 409, 329 } });
    EXPECT_EQ (grid->dropTargetPad, 15);
    grid->itemDragExit ({ "track:t1", nullptr, {} });
    EXPECT_EQ (grid->dropTargetPad, -1);
    grid->fileDragMove (files, 10, 10);
    // The file can't be read, yet the mark has to go: it is cleared by the drop itself, not by a
    // load that works.
    grid->filesDropped ({ "/x/none.txt" }, 10, 10);
    EXPECT_EQ (grid->dropTargetPad, -1);
    EXPECT_EQ (grid->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (PadGridTest, PadsShowTheirModeValuesAndTags)
{
    start();
    studio->velocitiesMode = true;
    // Pad p shows (p + 1) x 127 / 16, rounded: the first is 7.94 and so 8, the eighth 63.5 and so
    // 64, the last exactly 127.
    const char* const velocities[] = { "8", "16", "24", "32", "40", "48", "56", "64", "71", "79", "87", "95", "103", "111", "119", "127" };
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ (grid->modeValue (p), velocities[p]) << p;
    studio->velocitiesMode = false;
    studio->chromaticMode = true;
    // In this mode a pad shows its distance in semitones from the first one.
    EXPECT_EQ (grid->modeValue (0), "+0");
    EXPECT_EQ (grid->modeValue (15), "+15");
    studio->chromaticMode = false;
    EXPECT_EQ (grid->modeValue (7), "");

    struct Case
    {
        std::function<void (Bank&)> set;
        const char* tag;
    } cases[] = {
        { [] (Bank&) {}, "" },
        { [] (Bank& b) { b.steps[0][3] = 90; }, "SEQ" },
        { [] (Bank& b) { b.steps[0][3] = 90, b.muted = 1; }, "MUTED" },
        { [] (Bank& b) { b.steps[0][20] = 90; }, "" }, // past the bank's 16 steps
        { [] (Bank& b) { b.steps[0][20] = 90, b.length = 32; }, "SEQ" },
        { [] (Bank& b) { b.pads[0].choke = 2, b.pads[0].mode = 2; }, "" }, // no sound: no settings
        { [] (Bank& b)
          {
              auto& p = b.pads[0];
              // Engine 6 is tagged KICK: an instrument shows its engine's name.
              p.instrument = Instrument{ 6, {} };
              p.arp.on = true, p.mode = 2, p.reverse = true, p.sync = true, p.choke = 2;
              p.fxRack.slots[FxRack::crushSlot].on = true;
              b.steps[0][0] = 1;
          },
          "KICK ARP LOOP REV SYNC C2 FX+ SEQ" },
        { [] (Bank& b) { b.pads[0].sample = "x.wav", b.pads[0].mode = 1; }, "GATE" },
    };
    // Each case starts from a fresh bank. The tags keep a fixed order, MUTED takes the place of
    // SEQ, and both need a step within the bank's length; the play settings show only for a pad
    // with a sound.
    for (const auto& c : cases)
    {
        Bank b;
        c.set (b);
        EXPECT_EQ (PadsScreen::PadGrid::tagLine (b, 0), c.tag);
    }
}

TEST_F (PadGridTest, ThePaintedGridShowsSoundsSelectionMutesAndValues)
{
    start();
    auto& b = bank();
    pad (0).name = "Kick";
    pad (0).sample = "kick.wav";
    pad (3).name = "Open hat";
    pad (3).sample = "hat.wav";
    pad (3).mode = 2;
    pad (3).choke = 1;
    b.muted = 1 << 3;
    b.steps[3][0] = 100;
    b.steps[9][0] = 100; // an empty pad with steps
    studio->selectedPad = 5;

    const auto image = uitest::paintComponent (*grid, gridW, gridH);
    // Reads a pixel by its distance from a pad's top left corner.
    const auto at = [&] (int p, float dx, float dy)
    {
        const auto r = grid->padBounds (p);
        return image.getPixelAt ((int) (r.getX() + dx), (int) (r.getY() + dy));
    };
    // An empty pad is opaque grey; a sound is its column's tint, fainter on a muted row.
    EXPECT_EQ (at (1, 40, 30).getARGB(), 0xff25272bu);
    // The grid is painted on a transparent image, so a body's own alpha can be read back: 0x38 for
    // a sound, 0x14 on a muted row.
    EXPECT_EQ (at (0, 60, 30).getAlpha(), 0x38);
    // The alpha is set to full so that the tint is compared alone.
    EXPECT_EQ (at (0, 60, 30).withAlpha ((juce::uint8) 255).getARGB(), 0xffff713bu);
    EXPECT_EQ (at (3, 60, 30).getAlpha(), 0x14);
    // The selected pad's edge is bright.
    EXPECT_GT (at (5, 40, 0).getBrightness(), 0.6f);
    EXPECT_LT (at (6, 40, 0).getBrightness(), 0.3f);

    // Sounding: the body goes nearly opaque and its caption dark. Soloing
    // the selected pad rings it in amber and dims every other sound.
    for (auto& v : studio->padEngine.voiceSlots)
        v = -1;
    // A slot of -1 is an idle voice and 0 is the first pad, so with the others silenced just pad 1
    // counts as sounding.
    studio->padEngine.voiceSlots[0] = 0;
    studio->selectedPad = 0;
    studio->soloHold = true;
    const auto lit = uitest::paintComponent (*grid, gridW, gridH);
    const auto litAt = [&] (int p, float dx, float dy)
    {
        const auto r = grid->padBounds (p);
        return lit.getPixelAt ((int) (r.getX() + dx), (int) (r.getY() + dy));
    };
    EXPECT_GT (litAt (0, 60, 30).getAlpha(), 0xf2);
    const auto ring = litAt (0, 40, 3);
    EXPECT_GT (ring.getRed(), 200);
    EXPECT_LT (ring.getBlue(), 120);
    EXPECT_GT (litAt (3, 60, 30).getAlpha(), 0x14 + 0x60) << "the dimming covers the faint muted body";
    EXPECT_LT (litAt (3, 60, 30).getBrightness(), 0.15f);
    // Put back, so that the values and pictures below are painted without a lit or soloed pad.
    studio->padEngine.voiceSlots[0] = -1;
    studio->soloHold = false;
    studio->selectedPad = 5;

    // Amber values take the names' place only in the two modes.
    const auto amberIn = [] (const juce::Image& img, juce::Rectangle<int> area)
    {
        // Counts pixels in an amber range instead of one exact colour, since the edges of text are
        // blended with what lies behind them.
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = img.getPixelAt (x, y); c.getRed() > 200 && c.getGreen() > 120 && c.getGreen() < 190 && c.getBlue() < 110)
                    ++n;
        return n;
    };
    // The middle of pad 8, without its edges. The pad is empty, so amber found here can come only
    // from a value.
    const auto middle = grid->padBounds (7).reduced (10, 22).toNearestInt();
    // The image painted before either mode was on is the reference: no amber there, so what is
    // counted next comes from the mode.
    EXPECT_EQ (amberIn (image, middle), 0);
    studio->velocitiesMode = true;
    const auto withValues = uitest::paintComponent (*grid, gridW, gridH);
    EXPECT_GT (amberIn (withValues, middle), 10);

    // Pictures to look at, on the panel they sit on.
    const auto shoot = [&] (const juce::String& name)
    {
        // 12 pixels of panel on each side, which the shifted origin below leaves free.
        juce::Image picture (juce::Image::ARGB, gridW + 24, gridH + 24, true);
        juce::Graphics g (picture);
        g.fillAll (Theme::panel);
        g.setOrigin (12, 12);
        grid->paintEntireComponent (g, true);
        uitest::savePicture (picture, name);
    };
    shoot ("pad-grid-16-velocities");
    studio->velocitiesMode = false;
    studio->muteMode = true;
    // Set directly to get the drop mark into the picture without a drag.
    grid->dropTargetPad = 10;
    shoot ("pad-grid");
}
