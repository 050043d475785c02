/*
 * Exercises the page that chains banks into a song, from the entries in the kit to the sound the
 * engine renders. Entries are edited through card clicks or the page's methods, packed into the
 * engine's atomic table, and followed back through songIndex to the lit card. Tests that write the
 * kit directly must refresh the page themselves, and push to the engine where its table is
 * checked. Repeats stay within 1 to 16 when changed by the card keys, and adding stops at 64
 * entries.
 */
#include "sampler/pages/SongPage.h"
#include "sampler/pages/MixPagesHost.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

namespace
{
struct SongHost : pagetest::MixPagesHost
{
    SongHost()
    {
        song = std::make_unique<samplerui::SongPage> (*studio);
        addAndMakeVisible (*song);
        song->setBounds (0, 0, 900, 300);
        song->refresh();
    }

    void entries (std::initializer_list<std::pair<int, int>> list)
    {
        studio->kit.song.clear();
        for (auto [bank, repeats] : list)
        {
            SongStep s;
            s.bank = bank;
            s.repeats = repeats;
            studio->kit.song.push_back (s);
        }
        song->refresh();
    }

    void click (float x, float y)
    {
        song->mouseDown (uitest::mouseAt (*song, { x, y }));
        settle();
    }

    // As a member of the derived class the page is destroyed before the base's studio, which it
    // was built on.
    std::unique_ptr<samplerui::SongPage> song;
};
} // namespace

// Sixteen steps make a bar of four beats, which lasts 2 s at 120 BPM. Bank 0 twice and the 32-step
// bank 1 once are 16 * 2 + 32 = 64 steps: 4 bars, 8 s. At 90 BPM a bar takes 2.67 s, so three
// again give 0:08.
TEST (SongPage, TheStatusTellsEntriesBarsAndTime)
{
    SongHost host;
    host.soundOn (1, 0);
    host.studio->kit.banks[1].length = 32;
    struct Case
    {
        std::vector<std::pair<int, int>> song;
        double bpm;
        const char* text;
    };
    const Case cases[] = {
        { {}, 120, "Add banks to play them in order. Each plays its pattern as many times as its repeats." },
        { { { 0, 1 } }, 120, "1 entry, 1 bars, 0:02 at 120 BPM" },
        { { { 0, 2 }, { 1, 1 } }, 120, "2 entries, 4 bars, 0:08 at 120 BPM" },
        { { { 9, 3 } }, 90, "1 entry, 3 bars, 0:08 at 90 BPM" }, // a bank that is gone counts 16 steps
        { { { 1, 16 }, { 1, 16 } }, 120, "2 entries, 64 bars, 2:08 at 120 BPM" },
    };
    for (const auto& c : cases)
    {
        host.studio->kit.song.clear();
        for (auto [bank, repeats] : c.song)
            host.studio->kit.song.push_back ({ bank, repeats });
        host.studio->kit.bpm = c.bpm;
        host.song->refresh();
        EXPECT_EQ (host.song->status.getText(), c.text);
    }
}

TEST (SongPage, AnEmptySongWontPlayAndAddingPacksTheTable)
{
    SongHost host;
    host.song->play();
    EXPECT_EQ (host.rig.notices.joinIntoString ("|"), "Song: Add a bank to the song first.") << "a notice, not an error";
    EXPECT_TRUE (host.rig.told.isEmpty());
    EXPECT_FALSE (host.studio->padEngine.playing.load());

    host.soundOn (2, 0);
    host.select (2, 0);
    host.song->refresh();
    EXPECT_EQ (host.song->addButton.label, "Add bank C");
    host.song->addBank();
    host.studio->kit.song[0].repeats = 5;
    host.studio->pushSongToEngine();
    // One integer holds a whole entry, the bank in the low 8 bits and the repeats above them: 2 +
    // 256 * 5 = 1282.
    EXPECT_EQ (host.studio->padEngine.songEntries[0].load(), 2 + 256 * 5);
    EXPECT_EQ (host.studio->padEngine.songLength.load(), 1);
    EXPECT_TRUE (host.studio->dirty);
    host.song->toggleLoop();
    EXPECT_EQ (host.studio->padEngine.songLoop.load(), host.studio->kit.songLoop);
    EXPECT_EQ (host.song->loopKey.on, host.studio->kit.songLoop);

    while (host.studio->kit.song.size() < 64)
        host.song->addBank();
    host.song->addBank();
    EXPECT_EQ (host.studio->kit.song.size(), 64u) << "no 65th entry";
}

// The limits fit cards 140 px apart starting at x 186, with no need for the 8 px gap after the
// last: (598 - 186 + 8) / 140 is exactly 3, and one pixel less gives 2. The result is held at 1 or
// more, even for width 0.
TEST (SongPage, CardsFillThreeColumnsFrom598Pixels)
{
    struct Case
    {
        int width, columns;
    };
    for (const auto& c : { Case{ 598, 3 }, Case{ 597, 2 }, Case{ 0, 1 }, Case{ 186, 1 }, Case{ 1906, 12 } })
        EXPECT_EQ (samplerui::SongPage::columns (c.width), c.columns) << c.width;
}

TEST (SongPage, CardKeysEditTheEntries)
{
    SongHost host;
    host.soundOn (1, 0);
    host.entries ({ { 0, 1 }, { 1, 16 }, { 0, 2 } });
    host.click (186 + 10, 40); // "-" of entry 0 at 1
    EXPECT_EQ (host.studio->kit.song[0].repeats, 1);
    host.click (186 + 140 + 110, 40); // "+" of entry 1 at 16
    EXPECT_EQ (host.studio->kit.song[1].repeats, 16);
    host.click (186 + 45, 10); // "<" of the first entry
    EXPECT_EQ (host.studio->kit.song[0].bank, 0);
    // This key moves the entry itself, not its bank number: bank 1 changes places with the entry
    // before it.
    host.click (186 + 140 + 45, 10); // "<" of entry 1
    EXPECT_EQ (host.studio->kit.song[0].bank, 1);
    host.click (186 + 280 + 110, 10); // "x" of entry 2
    EXPECT_EQ (host.studio->kit.song.size(), 2u);
    // The second argument counts banks from one, so 1 puts bank 0 on an entry that held bank 1.
    host.song->applyBank (0, 1);
    EXPECT_EQ (host.studio->kit.song[0].bank, 0);
    host.song->applyBank (0, 9);
    host.song->applyBank (5, 1);
    EXPECT_EQ (host.studio->kit.song[0].bank, 0) << "a bank or entry that isn't there changes nothing";
}

// The song asks for bank 7, which the kit lacks. Starting it must still leave currentBank usable
// as an index into kit.banks.
TEST (SongPage, StartingOnAMissingBankKeepsTheCurrentBankValid)
{
    SongHost host;
    host.soundOn (1, 0);
    host.entries ({ { 7, 1 } });
    host.song->play();
    EXPECT_EQ (host.studio->currentBank, 1);
    EXPECT_LT (host.studio->currentBank, (int) host.studio->kit.banks.size());
    host.song->play(); // stops
    EXPECT_FALSE (host.studio->padEngine.playing.load() && host.studio->padEngine.songMode.load());
}

TEST (SongPage, TheSongPlaysInOrderOnTheEngineAndTheLitCardFollows)
{
    SongHost host;
    host.rig.playByHand();
    host.soundOn (1, 0);
    host.select (1, 0);
    host.sineOn (0, 0);
    host.bank().steps[0][0] = 100;
    // Leaves bank 0 current, so the move to bank 1 after play shows that the song chose it.
    host.select (0, 0);
    host.studio->pushPatternToEngine();
    host.entries ({ { 1, 1 }, { 0, 1 } });
    host.studio->padEngine.playing = true; // the pattern plays, not the song
    host.song->refresh();
    EXPECT_EQ (host.song->playButton.label, "Play song");
    host.studio->padEngine.playing = false;

    host.song->play();
    host.settle();
    EXPECT_EQ (host.studio->currentBank, 1);
    EXPECT_EQ (host.song->playButton.label, "Stop");
    const auto start = host.studio->padEngine.startRequest.load();
    const auto audio = host.rig.render (48000);
    size_t first = 0;
    // Skips silence up to the first audible sample, which gives the start position to compare.
    while (first < audio.size() && std::abs (audio[first]) < 1e-6f)
        ++first;
    EXPECT_EQ ((std::int64_t) first, start + 1) << "bank B's first step sounds at the start sample (a sine is 0 there)";
    EXPECT_EQ (host.studio->padEngine.songIndex.load(), 0);

    const auto cardTone = [&] (int entry)
    {
        const auto image = uitest::paintComponent (*host.song, 900, 300);
        return image.getPixelAt (186 + entry * 140 + 20, 10); // inside the badge: red while playing
    };
    EXPECT_GT (cardTone (0).getRed(), 200);
    EXPECT_LT (cardTone (1).getRed(), 100);

    // With the 48000 samples already rendered this makes 3 s at 48 kHz, inside the second entry,
    // which runs from 2 s to 4 s.
    host.rig.render (96000); // past the first entry's 2 s
    EXPECT_EQ (host.studio->padEngine.songIndex.load(), 1);
    EXPECT_GT (cardTone (1).getRed(), 200);
    EXPECT_LT (cardTone (0).getRed(), 100);
}
