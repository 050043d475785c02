// The library's track table and screen over the program's real state: which
// rows show and in what order, what clicks, keys and drags do, how the Stems
// cell reads in each state, what the context menu offers, and the screen's
// frame around it.

#include "libraryui/TrackTable.h"
#include "app/AppState.h"
#include "library/ArtworkCache.h"
#include "library/DataFolder.h"
#include "library/Waveform.h"
#include "libraryui/LibraryScreen.h"
#include "libraryui/TrackInfoSheet.h"
#include "support/AudioFixtures.h"
#include "support/StemServiceProbe.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"
#include "ui/TunelarkLookAndFeel.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <set>
#include <sys/resource.h>
#include <tuple>

using namespace testsupport;
using tunelark::AnalysisState;
using tunelark::StemStatus;

namespace
{
class TrackTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String noDisplay;
        if (processDisplay (&noDisplay).isEmpty())
            GTEST_SKIP() << noDisplay;
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        data = std::make_unique<ScopedDataFolder>();
        // The service only looks for the model files before it queues a split.
        const auto models = data->folder().getChildFile ("Models");
        models.createDirectory();
        for (const auto* name : { "htdemucs.onnx", "htdemucs_6s.onnx" })
            models.getChildFile (name).replaceWithText ("a model");
        modelEnv = std::make_unique<ScopedEnv> ("TUNELARK_STEM_MODEL", models.getChildFile ("htdemucs.onnx").getFullPathName());
        model6Env = std::make_unique<ScopedEnv> ("TUNELARK_STEM_MODEL_6S", models.getChildFile ("htdemucs_6s.onnx").getFullPathName());
        state = std::make_unique<AppState>();
        table = std::make_unique<TrackTable> (*state);
        LibraryScreen::setUpTrackTable (*table);
        table->setSize (1400, 600);
        table->onSelectionChanged = [this] { ++selectionChanges; };
    }

    void TearDown() override
    {
        table.reset();
        state.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    tunelark::Track& add (const juce::String& id, const juce::String& title, std::function<void (tunelark::Track&)> more = {})
    {
        tunelark::Track t;
        t.id = id;
        t.title = title;
        t.analysis = AnalysisState::done;
        t.addedAt = juce::Time (1700000000000 + 1000 * (juce::int64) state->library.tracks.size());
        if (more)
            more (t);
        state->library.tracks.push_back (t);
        return state->library.tracks.back();
    }

    // A readable two-second file for the track, so the preview can open it.
    void giveAudio (tunelark::Track& t)
    {
        const auto file = temp.file (t.id + ".wav");
        EXPECT_TRUE (writeWav (file, makeSines (44100, 88200, { 330.0, 330.0 }), 44100));
        t.path = file.getFullPathName();
        t.duration = 2.0;
        // No audio device here: the transport learns a rate so seeks land.
        state->preview.getTransport().prepareToPlay (512, 44100.0);
    }

    void selectIds (const juce::StringArray& ids)
    {
        juce::SparseSet<int> set;
        for (const auto& id : ids)
            set.addRange ({ table->rows.indexOf (id), table->rows.indexOf (id) + 1 });
        table->table.setSelectedRows (set);
    }

    juce::String menuTexts (const std::vector<TrackTable::MenuEntry>& menu)
    {
        juce::StringArray texts;
        for (const auto& e : menu)
            texts.add (e.separator ? "-" : (e.enabled ? e.text : "(" + e.text + ")"));
        return texts.joinIntoString ("|");
    }

    const TrackTable::MenuEntry* entry (const std::vector<TrackTable::MenuEntry>& menu, const juce::String& text)
    {
        for (const auto& e : menu)
            if (e.text == text)
                return &e;
        return nullptr;
    }

    TunelarkLookAndFeel lookAndFeel;
    TempFolder temp;
    std::unique_ptr<ScopedEnv> modelEnv, model6Env;
    std::unique_ptr<ScopedDataFolder> data;
    std::unique_ptr<AppState> state;
    std::unique_ptr<TrackTable> table;
    int selectionChanges = 0;
};

juce::Array<juce::AlertWindow*> errorBoxes()
{
    juce::Array<juce::AlertWindow*> boxes;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (box->getName() == "Something went wrong")
                boxes.add (box);
    return boxes;
}

TEST (TrackTableKeys, SortTextPadsTheNumberAndDropsWhatIsNoCode)
{
    const std::pair<const char*, const char*> cases[] = { { "8A", "08A" }, { "12B", "12B" }, { "1A", "01A" }, { "A", "" },
                                                          { "", "" },      { "0A", "" },     { "XA", "" },    { "3", "" } };
    for (const auto& [key, text] : cases)
        EXPECT_EQ (TrackTable::keySortText (key), text) << key;
}

// Text columns sort in the framework's natural order without case (numbers
// by value, spaces, punctuation before letters), whatever the text holds.
TEST (TrackTableKeys, TextsSortInTheFrameworksNaturalOrder)
{
    const juce::String pieces[] = { " ", "  ", "\t", "0", "00", "1", "2", "9", "10", "a", "A", "b", "B", "z", "Z",
                                    "-", "_", ".", "~", "(", "\xc3\xa9", "\xc4\xb1", "I", "ab", "Ab",
                                    "\xc3\x89", "\xc3\x9f", "\xc3\xb6", "\xc3\x96", "\xe2\x80\x94", "\xc2\xa0", "\xe3\x80\x80",
                                    "\xe6\x97\xa5", "\xf0\x9f\x8e\xb5", "\x7f", "\xd9\xa3", "\xef\xbc\x91" };
    juce::Random random (11);
    const auto text = [&]
    {
        juce::String t;
        for (int n = random.nextInt (7); n > 0; --n)
            t += juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))].toRawUTF8());
        return t;
    };
    const auto sign = [] (int v) { return (v > 0) - (v < 0); };
    for (int i = 0; i < 20000; ++i)
    {
        tunelark::Track a, b;
        a.title = text();
        b.title = random.nextInt (4) == 0 ? a.title : text();
        const int expected = a.title.isEmpty() != b.title.isEmpty() ? (a.title.isNotEmpty() ? -1 : 1) : sign (a.title.compareNatural (b.title, false));
        ASSERT_EQ (sign (TrackTable::compare (a, b, TrackTable::titleColumn)), expected) << "'" << a.title << "' and '" << b.title << "'";
    }
}

TEST_F (TrackTableTest, SearchIgnoresCaseAsTheFrameworkDoes)
{
    const char* const titles[] = { "Deep House", "DEEP house", "deephouse", "Caf\xc3\xa9 Del Mar", "CAF\xc3\x89", "D\xc4\xb1sco",
                                   "DISCO", "ab_cd", "Tab\there", "", "x" };
    int n = 0;
    for (const auto* title : titles)
        add ("t" + juce::String (n++), juce::String::fromUTF8 (title), [] (auto& t) { t.artist = "Some Artist"; });
    const char* const searches[] = { "house", "HOUSE", "p h", "caf\xc3\xa9", "caf", "disco", "Di", "_c", "b\th", "artist", "zz" };
    for (const auto* raw : searches)
    {
        const auto search = juce::String::fromUTF8 (raw);
        juce::StringArray expected;
        for (const auto& t : state->library.tracks)
            if (t.title.containsIgnoreCase (search) || t.artist.containsIgnoreCase (search))
                expected.add (t.id);
        table->search = search;
        table->refresh();
        auto shown = table->rows;
        shown.sort (true);
        expected.sort (true);
        EXPECT_EQ (shown.joinIntoString (","), expected.joinIntoString (",")) << raw;
    }
}

// Select all, a scattered selection, sorts and searches over thousands of
// rows: the same tracks stay selected and the list box shows exactly their rows.
TEST_F (TrackTableTest, ABigSelectionFollowsSortsAndSearches)
{
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        add ("id" + juce::String (i), "Title " + juce::String ((i * 7919) % count), [i] (auto& t) { t.genre = i % 2 == 0 ? "House" : "Techno"; });
    table->refresh();
    const auto shownSelection = [this]
    {
        juce::StringArray ids;
        const auto set = table->table.getSelectedRows();
        for (int r = 0; r < table->rows.size(); ++r)
            if (set.contains (r))
                ids.add (table->rows[r]);
        return ids;
    };

    table->table.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)); // Ctrl+A
    EXPECT_EQ (table->selectedIds(), table->rows);
    selectionChanges = 0;
    table->sortOrderChanged (TrackTable::titleColumn, true);
    EXPECT_EQ (table->selectedIds(), table->rows) << "all still selected, in the new order";
    EXPECT_EQ (table->table.getSelectedRows().getNumRanges(), 1);
    EXPECT_EQ (selectionChanges, 0);

    // Every third track, then a search that hides half of them and a sort.
    juce::StringArray every3;
    for (int i = 0; i < count; i += 3)
        every3.add ("id" + juce::String (i));
    selectIds (every3);
    const auto sorted = [] (juce::StringArray a)
    {
        a.sort (true);
        return a;
    };
    EXPECT_EQ (sorted (table->selectedIds()), sorted (every3));
    table->sortOrderChanged (TrackTable::genreColumn, false);
    EXPECT_EQ (table->selectedIds(), shownSelection()) << "selected ids in display order are the rows shown selected";
    EXPECT_EQ (sorted (table->selectedIds()), sorted (every3));

    table->search = "house";
    table->refresh();
    juce::StringArray evenOfThree;
    for (int i = 0; i < count; i += 6)
        evenOfThree.add ("id" + juce::String (i));
    EXPECT_EQ (sorted (table->selectedIds()), sorted (evenOfThree));
    EXPECT_EQ (table->selectedIds(), shownSelection());
    table->search = {};
    table->refresh();
    EXPECT_EQ (sorted (table->selectedIds()), sorted (evenOfThree)) << "hidden tracks are not selected again";
    EXPECT_EQ (table->selectedIds(), shownSelection());
}

TEST_F (TrackTableTest, SearchAndCrateChooseTheRows)
{
    add ("a", "Night Drive", [] (auto& t) { t.key = "8A"; t.isrc = "GBABC1234567"; });
    add ("b", "Track 8a", [] (auto& t) { t.key = "3B"; });
    add ("c", "Other", [] (auto& t) { t.genre = "House"; t.label = "Warp"; t.bpm = 124.0; });
    add ("d", "Fourth", [] (auto& t) { t.artist = "Someone"; t.album = "Deep Album"; t.bpm = 55.0; });
    SmartCrate fast;
    fast.id = "fast";
    fast.bpmMin = 120;
    state->smartCrates.push_back (fast);

    struct Case
    {
        const char* search;
        const char* crate;
        const char* rows; // newest first
    };
    const Case cases[] = {
        { "", "", "d,c,b,a" },
        { "8a", "", "b,a" },             // the key exactly, and the words anywhere
        { "8", "", "b" },                // not half a key
        { "gbabc1234567", "", "a" },     // the ISRC upper-cased
        { "GBABC123", "", "" },          // not half an ISRC
        { "warp", "", "c" },             { "deep", "", "d" }, { "house", "", "c" }, { "someone", "", "d" }, { "nobody", "", "" },
        { "", "fast", "c" },             // a crate's rules
        { "", "gone", "d,c,b,a" },       // a crate that no longer exists filters nothing
        { "o", "fast", "c" },
    };
    for (const auto& c : cases)
    {
        table->search = c.search;
        state->librarySelection = c.crate;
        table->refresh();
        EXPECT_EQ (table->rows.joinIntoString (","), c.rows) << "search '" << c.search << "' crate '" << c.crate << "'";
    }
}

TEST_F (TrackTableTest, EachColumnSortsBothWays)
{
    add ("t10", "Song 10", [] (auto& t) { t.bpm = 128.0; t.key = "12B"; t.duration = 300; t.energy = 0.9; t.year = 2001; t.label = "b"; });
    add ("t2", "Song 2", [] (auto& t) { t.bpm = 90.0; t.key = "1A"; t.duration = 200; t.energy = 0.1; t.year = 1999; t.genre = "Techno"; });
    add ("up", "SONG 2", [] (auto& t) { t.bpm = 128.0; t.key = "1B"; t.duration = 100; t.energy = 0.5; t.label = "A"; t.genre = "house"; });
    add ("none", "", [] (auto& t) { t.key = "X"; t.duration = 0; t.energy = 0.3; });

    struct Case
    {
        int column;
        bool forwards;
        const char* rows;
    };
    const Case cases[] = {
        { TrackTable::titleColumn, true, "t2,up,t10,none" },  // 2 before 10, case ties keep library order, untitled last
        { TrackTable::titleColumn, false, "none,t10,t2,up" }, // untitled first
        { TrackTable::bpmColumn, true, "none,t2,t10,up" },    // no tempo first, equal tempi in library order
        { TrackTable::bpmColumn, false, "t10,up,t2,none" },
        { TrackTable::keyColumn, true, "t2,up,t10,none" },    // 1A, 1B, 12B, then no code
        { TrackTable::keyColumn, false, "none,t10,up,t2" },
        { TrackTable::timeColumn, true, "none,up,t2,t10" },
        { TrackTable::energyColumn, false, "t10,up,none,t2" },
        { TrackTable::labelColumn, true, "up,t10,t2,none" },  // A, b, then the empty ones in library order
        { TrackTable::genreColumn, true, "up,t2,t10,none" },
        { TrackTable::yearColumn, true, "up,none,t2,t10" },   // year 0 first
        { TrackTable::addedColumn, false, "none,up,t2,t10" },
        { TrackTable::overviewColumn, true, "t10,t2,up,none" }, // unsortable columns fall back to the added date
    };
    for (const auto& c : cases)
    {
        table->sortOrderChanged (c.column, c.forwards);
        EXPECT_EQ (table->rows.joinIntoString (","), c.rows) << "column " << c.column << (c.forwards ? " up" : " down");
    }
}

// Thousands of tracks with texts of every kind (numbers, spaces, punctuation,
// case, accents, empty, digit runs too long to number) and many ties: every
// column in both directions gives the rows a stable sort by the column's
// comparison gives, also after titles are edited, tracks removed, added and
// moved, and the search finds what the framework's search finds.
TEST_F (TrackTableTest, RowsAreTheStableSortOfEveryColumnThroughEdits)
{
    const juce::String pieces[] = { " ", "  ", "0", "00", "1", "2", "9", "10", "a", "A", "b", "Z", "-", "_", ".", "(",
                                    "\xc3\xa9", "\xc4\xb1", "I", "ab", "Ab", "house", "99999999999999999999" };
    juce::Random random (5);
    const auto text = [&]
    {
        juce::String t;
        for (int n = random.nextInt (6); n > 0; --n)
            t += juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))].toRawUTF8());
        return t;
    };
    const char* const keys[] = { "", "8A", "12B", "1A", "X", "0A", "3" };
    const auto fillIn = [&] (tunelark::Track& t)
    {
        t.title = text();
        t.artist = text();
        t.label = random.nextInt (3) == 0 ? juce::String() : text();
        t.genre = random.nextInt (5) == 0 ? "House" : text();
        t.key = keys[random.nextInt ((int) std::size (keys))];
        if (random.nextInt (4) != 0)
            t.bpm = 120.0 + random.nextInt (5);
        t.duration = random.nextInt (3) * 60.0;
        t.energy = random.nextInt (4) * 0.25;
        t.year = random.nextInt (3) == 0 ? 0 : 1990 + random.nextInt (4);
        t.addedAt = juce::Time (1700000000000 + 1000 * (juce::int64) random.nextInt (50));
    };
    int made = 0;
    for (; made < 2500; ++made)
        add ("id" + juce::String (made), {}, fillIn);

    const int columns[] = { TrackTable::titleColumn,  TrackTable::bpmColumn,   TrackTable::keyColumn,     TrackTable::timeColumn,
                            TrackTable::energyColumn, TrackTable::labelColumn, TrackTable::genreColumn,   TrackTable::yearColumn,
                            TrackTable::addedColumn,  TrackTable::stemsColumn, TrackTable::overviewColumn };
    const auto expectEveryOrder = [&] (const char* when)
    {
        for (const int column : columns)
            for (const bool forwards : { true, false })
            {
                std::vector<const tunelark::Track*> kept;
                for (const auto& t : state->library.tracks)
                    kept.push_back (&t);
                std::stable_sort (kept.begin(), kept.end(),
                                  [&] (const auto* a, const auto* b)
                                  {
                                      const int c = TrackTable::compare (*a, *b, column);
                                      return forwards ? c < 0 : c > 0;
                                  });
                juce::StringArray expected;
                for (const auto* t : kept)
                    expected.add (t->id);
                table->sortOrderChanged (column, forwards);
                ASSERT_EQ (table->rows, expected) << when << ", column " << column << (forwards ? " up" : " down");
            }
    };
    expectEveryOrder ("at first");

    auto& tracks = state->library.tracks;
    for (int i = 0; i < 300; ++i)
    {
        auto& t = tracks[(size_t) random.nextInt ((int) tracks.size())];
        t.title = random.nextBool() ? text() : t.title + "a";
        t.genre = text();
        t.key = keys[random.nextInt ((int) std::size (keys))];
    }
    expectEveryOrder ("after edits");

    tracks.erase (tracks.begin() + 100, tracks.begin() + 160);
    std::swap (tracks[3], tracks[2000]);
    for (int i = 0; i < 70; ++i, ++made)
        add ("id" + juce::String (made), {}, fillIn);
    expectEveryOrder ("after removing, moving and adding tracks");

    const auto expectSearch = [&] (const juce::String& search)
    {
        juce::StringArray expected;
        for (const auto& t : tracks)
            if (t.title.containsIgnoreCase (search) || t.artist.containsIgnoreCase (search) || t.album.containsIgnoreCase (search)
                || t.label.containsIgnoreCase (search) || t.genre.containsIgnoreCase (search) || t.key == search.toUpperCase())
                expected.add (t.id);
        table->search = search;
        table->sortOrderChanged (TrackTable::addedColumn, true);
        auto shown = table->rows;
        shown.sort (false);
        expected.sort (false);
        EXPECT_EQ (shown, expected) << "search '" << search << "'";
    };
    for (int i = 7; i < 10; ++i)
        tracks[(size_t) i].title = tracks[(size_t) i].artist = tracks[(size_t) i].album = tracks[(size_t) i].label =
            tracks[(size_t) i].genre = "Plain";
    for (const auto* search : { "house", "a b", "1a", "8a", "\xc3\xa9", "I", "0 0", "_", "zz" })
        expectSearch (juce::String::fromUTF8 (search));
    tracks[7].title = "Deep Zz";
    tracks[8].artist = juce::String::fromUTF8 ("Caf\xc3\xa9 zZ");
    tracks[9].album = "ZZ top";
    expectSearch ("zz");

    // Tracks only added at the end (an import's batches) keep the keys made
    // for the others; the new ones sort and are found as any.
    for (int i = 0; i < 45; ++i, ++made)
        add ("id" + juce::String (made), {}, fillIn);
    tracks.back().title = "New zz";
    add ("id3", "Again zz"); // an id already in the list
    expectSearch ("zz");
    expectSearch ("house");
    table->search = {};
    expectEveryOrder ("after adding tracks at the end");
}

// The order a column keeps from refresh to refresh, updated with only the
// tracks that changed, is at every refresh the stable sort of the whole
// library by that column: through rounds of values changed (to one another
// track has, to a new one, to none, to the same text in a new string), tracks
// arriving at the end, removed, moved, and now and then most of them changed,
// in both directions and with a search keeping part of the rows.
TEST_F (TrackTableTest, AKeptOrderIsTheWholeSortAfterEveryChange)
{
    struct Case
    {
        int column;
        const char* name;
    };
    const Case cases[] = { { TrackTable::titleColumn, "title" },   { TrackTable::bpmColumn, "tempo" },
                           { TrackTable::keyColumn, "key" },       { TrackTable::timeColumn, "time" },
                           { TrackTable::energyColumn, "energy" }, { TrackTable::labelColumn, "label" },
                           { TrackTable::genreColumn, "genre" },   { TrackTable::yearColumn, "year" },
                           { TrackTable::addedColumn, "added" },   { TrackTable::stemsColumn, "an unsortable column" } };
    const juce::String pieces[] = {
        " ", "0", "00", "1", "2", "10", "a", "A", "b", "Z", "-", ".", "\xc3\xa9", "I", "ab", "house", "99999999999999999999"
    };
    const char* const keys[] = { "", "8A", "12B", "1A", "X", "3" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Random random (c.column * 31 + 7);
        const auto text = [&]
        {
            juce::String t;
            for (int n = random.nextInt (4); n > 0; --n)
                t += juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))].toRawUTF8());
            return t;
        };
        // Each value from a few, so that most of them tie.
        const auto change = [&] (tunelark::Track& t, int column)
        {
            switch (column)
            {
                case TrackTable::titleColumn: t.title = text(); break;
                case TrackTable::keyColumn: t.key = keys[random.nextInt ((int) std::size (keys))]; break;
                case TrackTable::labelColumn: t.label = random.nextInt (3) == 0 ? juce::String() : text(); break;
                case TrackTable::genreColumn: t.genre = text(); break;
                case TrackTable::bpmColumn:
                    if (random.nextInt (4) == 0)
                        t.bpm.reset();
                    else
                        t.bpm = 120.0 + random.nextInt (5);
                    break;
                case TrackTable::timeColumn: t.duration = random.nextInt (4) * 60.0; break;
                case TrackTable::energyColumn: t.energy = random.nextInt (4) * 0.25; break;
                case TrackTable::yearColumn: t.year = random.nextInt (3) == 0 ? 0 : 1990 + random.nextInt (4); break;
                default: t.addedAt = juce::Time (1700000000000 + 1000 * (juce::int64) random.nextInt (40)); break;
            }
        };
        const auto changeColumn = [&] (tunelark::Track& t) { change (t, c.column); };
        state->library.tracks.clear();
        std::set<juce::String> chosen;
        int made = 0;
        const auto arrive = [&]
        {
            add ("id" + juce::String (made++), {},
                 [&] (tunelark::Track& t)
                 {
                     for (const auto& every : cases)
                         change (t, every.column);
                 });
        };
        for (int i = 0; i < 600; ++i)
            arrive();

        auto& tracks = state->library.tracks;
        const auto expectWholeSort = [&] (bool forwards, int round)
        {
            const auto search = table->search;
            const auto upper = search.toUpperCase();
            std::vector<const tunelark::Track*> kept;
            for (const auto& t : tracks)
                if (search.isEmpty() || t.title.containsIgnoreCase (search) || t.artist.containsIgnoreCase (search) ||
                    t.album.containsIgnoreCase (search) || t.label.containsIgnoreCase (search) || t.genre.containsIgnoreCase (search) ||
                    t.key == upper || t.isrc == upper)
                    kept.push_back (&t);
            std::stable_sort (kept.begin(), kept.end(),
                              [&] (const auto* a, const auto* b)
                              {
                                  const int d = TrackTable::compare (*a, *b, c.column);
                                  return forwards ? d < 0 : d > 0;
                              });
            juce::StringArray expected;
            for (const auto* t : kept)
                expected.add (t->id);
            table->sortOrderChanged (c.column, forwards);
            ASSERT_EQ (table->rows, expected) << "round " << round << (forwards ? ", up" : ", down")
                                              << (search.isEmpty() ? "" : ", searched");
            // The selection keeps the chosen tracks still shown, wherever they went.
            std::set<juce::String> shown (expected.begin(), expected.end()), stillChosen;
            for (const auto& id : chosen)
                if (shown.count (id) != 0)
                    stillChosen.insert (id);
            chosen = stillChosen;
            const auto selected = table->selectedIds();
            ASSERT_EQ (std::set<juce::String> (selected.begin(), selected.end()), chosen) << "round " << round;
        };

        table->search = {};
        table->sortOrderChanged (c.column, true);
        for (int i = 0; i < 40; ++i)
            chosen.insert (tracks[(size_t) random.nextInt ((int) tracks.size())].id);
        juce::StringArray choice;
        for (const auto& id : chosen)
            choice.add (id);
        selectIds (choice);
        expectWholeSort (true, -1);
        for (int round = 0; round < 40; ++round)
        {
            const int what = random.nextInt (10);
            if (what == 0)
            {
                // The library loaded anew: the same number of other tracks.
                const auto n = tracks.size();
                tracks.clear();
                while (tracks.size() < n)
                    arrive();
            }
            if (what == 9)
                // Most of the library at once.
                for (auto& t : tracks)
                    if (random.nextInt (4) != 0)
                        changeColumn (t);
            for (int i = random.nextInt (12); i > 0; --i)
                changeColumn (tracks[(size_t) random.nextInt ((int) tracks.size())]);
            // A value copied from another track: a tie with it, in library order.
            {
                auto& to = tracks[(size_t) random.nextInt ((int) tracks.size())];
                const auto& from = tracks[(size_t) random.nextInt ((int) tracks.size())];
                to.title = from.title;
                to.key = from.key;
                to.label = from.label;
                to.genre = from.genre;
                to.bpm = from.bpm;
                to.duration = from.duration;
                to.energy = from.energy;
                to.year = from.year;
                to.addedAt = from.addedAt;
            }
            // The same texts in strings of their own, as a reload gives.
            for (int i = random.nextInt (3); i > 0; --i)
            {
                auto& t = tracks[(size_t) random.nextInt ((int) tracks.size())];
                t.title = juce::String (t.title.toRawUTF8());
                t.genre = juce::String (t.genre.toRawUTF8());
            }
            // Changes to what this column doesn't show move nothing.
            tracks[(size_t) random.nextInt ((int) tracks.size())].artist = text();
            if (what == 1 || what == 2)
                for (int i = random.nextInt (4) + 1; i > 0; --i)
                    tracks.erase (tracks.begin() + random.nextInt ((int) tracks.size()));
            if (what == 3)
                std::swap (tracks[(size_t) random.nextInt ((int) tracks.size())], tracks[(size_t) random.nextInt ((int) tracks.size())]);
            if (what >= 4)
                for (int i = random.nextInt (20); i > 0; --i)
                    arrive();
            table->search = round % 4 == 3 ? "a" : "";
            const bool forwardsFirst = random.nextBool();
            expectWholeSort (forwardsFirst, round);
            expectWholeSort (!forwardsFirst, round);
            if (chosen.size() < 10 && table->rows.size() > 0)
            {
                // Others chosen in the rows as they are now.
                juce::StringArray more;
                for (int i = 0; i < 40; ++i)
                    more.addIfNotAlreadyThere (table->rows[random.nextInt (table->rows.size())]);
                selectIds (more);
                chosen = std::set<juce::String> (more.begin(), more.end());
            }
        }
    }
}

TEST_F (TrackTableTest, TheSelectionFollowsTracksThroughSearchSortAndRemoval)
{
    add ("a", "Lone");
    for (const auto* id : { "b", "c", "d" })
        add (id, juce::String ("Title ") + id);
    table->refresh();
    selectIds ({ "a", "b", "c" });
    EXPECT_EQ (table->selectedIds().joinIntoString (","), "c,b,a");
    selectionChanges = 0;

    table->search = "Title"; // hides a
    table->refresh();
    table->search = "";
    table->refresh();
    EXPECT_EQ (table->selectedIds().joinIntoString (","), "c,b") << "a hidden track is not selected again";
    EXPECT_EQ (table->rows.size(), 4);
    EXPECT_EQ (selectionChanges, 1);

    table->sortOrderChanged (TrackTable::titleColumn, true);
    EXPECT_EQ (table->rows.joinIntoString (","), "a,b,c,d");
    EXPECT_TRUE (table->table.isRowSelected (1) && table->table.isRowSelected (2));
    EXPECT_FALSE (table->table.isRowSelected (0));
    EXPECT_EQ (selectionChanges, 1) << "a re-sort keeps the same tracks";

    state->library.tracks.erase (state->library.tracks.begin() + 2); // c
    table->refresh();
    EXPECT_EQ (table->selectedIds().joinIntoString (","), "b");
    EXPECT_EQ (selectionChanges, 2);
    EXPECT_EQ (table->table.getSelectedRows().size(), 1);
}

TEST_F (TrackTableTest, ClicksActByColumnAndPlace)
{
    auto& played = add ("p", "Played");
    giveAudio (played);
    add ("ready", "Ready", [] (auto& t) { t.stemStatus = StemStatus::ready; t.stemCount = 4; });
    add ("failed", "Failed", [] (auto& t) { t.stemStatus = StemStatus::failed; });
    add ("unread", "Unread", [] (auto& t) { t.analysis = AnalysisState::failed; });
    add ("fresh", "Fresh");
    SplitHold hold (state->stems);
    table->sortOrderChanged (TrackTable::titleColumn, true);
    const auto row = [this] (const char* id) { return table->rows.indexOf (id); };

    table->clickCell (row ("p"), TrackTable::titleColumn, 5, false);
    EXPECT_TRUE (state->preview.currentTrackId().isEmpty()) << "5 px only selects";
    table->clickCell (row ("p"), TrackTable::titleColumn, 6, false);
    EXPECT_EQ (state->preview.currentTrackId(), "p");
    EXPECT_TRUE (state->preview.isPlaying());
    table->clickCell (row ("p"), TrackTable::titleColumn, 34, false);
    EXPECT_FALSE (state->preview.isPlaying()) << "the second click pauses";
    state->preview.stop();

    // The middle of a 180 px overview previews from half-way.
    table->table.getHeader().setStretchToFitActive (false);
    table->table.getHeader().setColumnWidth (TrackTable::overviewColumn, 180);
    table->clickCell (row ("p"), TrackTable::overviewColumn, 90, false);
    EXPECT_EQ (state->preview.currentTrackId(), "p");
    EXPECT_NEAR (state->preview.positionSeconds() / state->preview.lengthSeconds(), 0.5, 0.02);
    state->preview.stop();

    // A missing file plays nothing, and says so.
    table->clickCell (row ("fresh"), TrackTable::titleColumn, 20, false);
    EXPECT_FALSE (state->preview.isPlaying());
    EXPECT_FALSE (state->preview.hasSource());
    ASSERT_TRUE (pumpUntil ([] { return errorBoxes().size() == 1; }, 10000));
    EXPECT_EQ (errorBoxes()[0]->getDescription(), "Something went wrong. Couldn't preview Fresh: the file is missing.");
    errorBoxes()[0]->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return errorBoxes().isEmpty(); }, 5000));

    for (const auto* id : { "ready", "unread" })
        table->clickCell (row (id), TrackTable::stemsColumn, 40, false);
    table->clickCell (row ("fresh"), TrackTable::stemsColumn, 3, false);
    table->clickCell (row ("fresh"), TrackTable::stemsColumn, 91, false);
    EXPECT_FALSE (state->stems.isSplitting ("ready") || state->stems.isSplitting ("unread") || state->stems.isSplitting ("fresh"));
    table->clickCell (row ("fresh"), TrackTable::stemsColumn, 4, false);
    table->clickCell (row ("failed"), TrackTable::stemsColumn, 90, false);
    EXPECT_TRUE (state->stems.isSplitting ("fresh"));
    EXPECT_TRUE (state->stems.isSplitting ("failed")) << "a failed split is retried";
    state->stems.cancel ({ "fresh", "failed" });
    hold.release();
}

// The same rules reached as the mouse reaches them: the row's own component
// gets the press and release, and the table turns the event's position into
// the place inside the clicked column.
TEST_F (TrackTableTest, MouseClicksLandWhereTheyAreInTheColumn)
{
    auto& played = add ("p", "Played");
    giveAudio (played);
    add ("fresh", "Fresh");
    table->sortOrderChanged (TrackTable::titleColumn, true);
    SplitHold hold (state->stems);
    auto& header = table->table.getHeader();
    const auto columnX = [&] (int columnId) { return header.getColumnPosition (header.getIndexOfColumnId (columnId, true)).getX(); };
    const auto click = [this] (const char* id, int tableX, juce::ModifierKeys mods)
    {
        auto* rowComponent = table->table.getComponentForRowNumber (table->rows.indexOf (id));
        ASSERT_NE (rowComponent, nullptr);
        const auto at = rowComponent->getLocalPoint (&table->table, juce::Point<int> (tableX, 0)).withY (23).toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      rowComponent, rowComponent, now, at, now, 1, false);
        rowComponent->mouseDown (press);
        rowComponent->mouseUp (press.withNewPosition (at));
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    ASSERT_GT (columnX (TrackTable::stemsColumn), 300) << "columns away from the table's edge";

    // A press on an unselected row acts at once, one on a selected row when it is let go.
    click ("p", columnX (TrackTable::titleColumn) + 5, left);
    EXPECT_TRUE (table->selectedIds() == juce::StringArray ("p"));
    EXPECT_TRUE (state->preview.currentTrackId().isEmpty()) << "5 px only selects";
    click ("p", columnX (TrackTable::titleColumn) + 6, left);
    EXPECT_TRUE (state->preview.isPlaying());
    state->preview.stop();

    const int overviewWidth = header.getColumnWidth (TrackTable::overviewColumn);
    click ("p", columnX (TrackTable::overviewColumn) + 6 + (overviewWidth - 12) / 4, left);
    EXPECT_NEAR (state->preview.positionSeconds() / state->preview.lengthSeconds(), 0.25, 0.02);
    state->preview.stop();

    click ("fresh", columnX (TrackTable::stemsColumn) + 3, left);
    EXPECT_FALSE (state->stems.isSplitting ("fresh"));
    click ("fresh", columnX (TrackTable::stemsColumn) + 4, left);
    EXPECT_TRUE (state->stems.isSplitting ("fresh"));
    state->stems.cancel ({ "fresh" });

    // The right button on the play button opens the menu and plays nothing.
    click ("p", columnX (TrackTable::titleColumn) + 20,
           juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (table->selectedIds() == juce::StringArray ("p"));
    EXPECT_TRUE (pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 5000)) << "the menu opened";
    EXPECT_FALSE (state->preview.isPlaying());
    hold.release();
}

TEST_F (TrackTableTest, KeysDragsAndTooltips)
{
    auto& a = add ("a", "A", [] (auto& t) { t.bpm = 124.0; });
    giveAudio (a);
    add ("b", "B");
    add ("c", "C");
    table->sortOrderChanged (TrackTable::titleColumn, true);

    const juce::KeyPress space (juce::KeyPress::spaceKey);
    EXPECT_FALSE (table->keyPressed (space)) << "nothing selected: the key goes on";
    selectIds ({ "b", "a" });
    EXPECT_FALSE (table->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (table->keyPressed (space));
    EXPECT_EQ (state->preview.currentTrackId(), "a") << "the upper selected row";
    state->preview.stop();

    table->table.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    table->table.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (state->library.tracks.size(), 3u) << "Delete removes nothing";

    juce::SparseSet<int> rows;
    rows.addRange ({ 0, 3 });
    rows.addRange ({ 7, 9 });
    EXPECT_EQ (table->getDragSourceDescription (rows).toString(), "track:a,b,c");
    EXPECT_TRUE (table->getDragSourceDescription ({}).isVoid());

    EXPECT_EQ (table->getCellTooltip (0, TrackTable::titleColumn), "Preview track (Space)");
    EXPECT_EQ (table->getCellTooltip (0, TrackTable::overviewColumn), "Click to preview from here");
    EXPECT_EQ (table->getCellTooltip (0, TrackTable::bpmColumn), "");
    const auto four = table->getCellTooltip (0, TrackTable::stemsColumn);
    EXPECT_TRUE (four == "Split: separate vocals, drums, bass and other"
                 || four == "Split: separate vocals, drums, bass, guitar, piano and other");
    EXPECT_EQ (four == "Split: separate vocals, drums, bass, guitar, piano and other", state->stems.stemCount() == 6);

    int infoOpened = 0;
    state->showTrackInfo = [&] (const juce::String& id) { infoOpened += id == "b" ? 1 : 100; };
    table->returnKeyPressed (1);
    table->returnKeyPressed (9);
    EXPECT_EQ (infoOpened, 1);
}

// Ctrl+A, pressed as the keyboard presses it (through the window, the list
// holding the keyboard), selects every row and leaves the view where it was,
// from the top, from the middle and near the end.
TEST_F (TrackTableTest, CtrlASelectsEveryRowWhereTheListIs)
{
    for (int i = 0; i < 300; ++i)
        add ("id" + juce::String (i), "Title " + juce::String (i).paddedLeft ('0', 3));
    table->sortOrderChanged (TrackTable::titleColumn, true);
    table->addToDesktop (0);
    table->setVisible (true);
    ASSERT_NE (table->getPeer(), nullptr);
    table->table.grabKeyboardFocus();
    auto& view = *table->table.getViewport();
    for (const int row : { 0, 120, 280 })
    {
        SCOPED_TRACE (row);
        table->table.deselectAllRows();
        table->table.selectRow (row);
        view.setViewPosition (0, row * table->table.getRowHeight());
        const auto before = view.getViewPositionY();
        EXPECT_TRUE (table->getPeer()->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
        EXPECT_EQ (table->selectedIds(), table->rows) << "every row is selected";
        EXPECT_EQ (view.getViewPositionY(), before) << "and the list stays where it was";
    }
    // Shift or Alt with it is no select-all.
    table->table.deselectAllRows();
    table->getPeer()->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0));
    EXPECT_TRUE (table->selectedIds().isEmpty());
    table->removeFromDesktop();
}

// A title or artist line the column cuts has its whole text in the title
// cell's tooltip; one that fits keeps the preview hint.
TEST_F (TrackTableTest, ACutTitleHasItsWholeTextInItsTooltip)
{
    add ("short", "Dawn", [] (auto& t) { t.artist = "Ana"; });
    add ("long", "Low Tide (Extended Club Mix featuring the Tidewater Choir and the Harbour Strings)",
         [] (auto& t)
         {
             t.artist = "Saltmarsh";
             t.album = "Harbour Sessions";
         });
    add ("byline", "Dusk",
         [] (auto& t)
         {
             t.artist = "The Very Long Name of an Ensemble That Plays at Night";
             t.album = "Songs";
         });
    add ("hebrew",
         juce::String::fromUTF8 ("\xd7\x9e\xd7\xa1\xd7\x99\xd7\x91\xd7\x94 DJ Mix 2024 [Part 3] (Live at the Harbour, Extended)"));
    table->sortOrderChanged (TrackTable::titleColumn, true);
    table->setSize (900, 400);
    table->resized();
    auto& header = table->table.getHeader();
    header.setColumnWidth (TrackTable::titleColumn, 260);
    const auto tooltip = [&] (const juce::String& id) { return table->getCellTooltip (table->rows.indexOf (id), TrackTable::titleColumn); };
    EXPECT_EQ (tooltip ("short"), "Preview track (Space)");
    EXPECT_TRUE (
        tooltip ("long").startsWith ("Low Tide (Extended Club Mix featuring the Tidewater Choir and the Harbour Strings)\nSaltmarsh"))
        << tooltip ("long");
    EXPECT_TRUE (tooltip ("byline").contains ("The Very Long Name of an Ensemble That Plays at Night")) << tooltip ("byline");
    EXPECT_TRUE (tooltip ("hebrew").startsWith (juce::String::fromUTF8 ("\xd7\x9e\xd7\xa1\xd7\x99\xd7\x91\xd7\x94 DJ Mix")))
        << tooltip ("hebrew");
    // Widened until it fits: the hint again.
    header.setColumnWidth (TrackTable::titleColumn, 900);
    table->setSize (1600, 400);
    EXPECT_EQ (tooltip ("byline"), "Preview track (Space)");
}

// A track the analysis couldn't read says why in its status cell's
// tooltip; a readable one keeps the Split tooltip.
TEST_F (TrackTableTest, AnUnreadableTrackSaysWhyInsteadOfOfferingASplit)
{
    const auto empty = temp.file ("empty.mp3"), damaged = temp.file ("damaged.wav");
    empty.create();
    damaged.replaceWithText ("RIFF but not really a wave file");
    struct Case
    {
        const char* id;
        juce::String path, tooltip, stored;
    };
    // The reason stored when the analysis failed outranks what the file looks like now.
    const juce::String crashed = "The program ended while this file was being analysed, so it isn't analysed again on its own.";
    const Case cases[] = {
        { "missing", "/no/such/folder/gone.wav", "Can't read: the file is missing (/no/such/folder/gone.wav).", {} },
        { "empty", empty.getFullPathName(), "Can't read: empty.mp3 is empty.", {} },
        { "damaged",
          damaged.getFullPathName(),
          "Can't read: damaged.wav is damaged, or isn't audio in a format Brindlemix can decode.",
          {} },
        { "crashed", damaged.getFullPathName(), crashed, crashed },
        { "long", damaged.getFullPathName(),
          "Can't analyse: long.wav is too long (20.5 hours). Brindlemix analyses tracks of up to 13 hours.",
          "Can't analyse: long.wav is too long (20.5 hours). Brindlemix analyses tracks of up to 13 hours." },
    };
    for (const auto& c : cases)
        add (c.id, c.id,
             [&c] (tunelark::Track& t)
             {
                 t.path = c.path;
                 t.analysis = AnalysisState::failed;
                 t.analysisProblem = c.stored;
             });
    giveAudio (add ("fine", "fine"));
    table->refresh();
    for (const auto& c : cases)
        EXPECT_EQ (table->getCellTooltip (table->rows.indexOf (c.id), TrackTable::stemsColumn), c.tooltip) << c.id;
    EXPECT_TRUE (table->getCellTooltip (table->rows.indexOf ("fine"), TrackTable::stemsColumn).startsWith ("Split: "));
}

// Scrolling paints from the layouts the cells keep; those pixels must be the
// ones a fresh paint gives, over odd values, at scroll positions that reuse a
// row's kept layouts for another row, after a re-sort and after tracks change.
TEST_F (TrackTableTest, KeptCellLayoutsPaintWhatAFreshPaintDoes)
{
    const char* const titles[] = { "",
                                   "Night Drive",
                                   "A title long enough to run well past the edge of its column and end in an ellipsis",
                                   "\xe5\xa4\x9c\xe3\x81\xae\xe3\x83\x89\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\x96",
                                   "\xd7\xa9\xd7\x99\xd7\xa8 \xd7\x9c\xd7\x99\xd7\x9c\xd7\x94",
                                   "\xc3\x89mile & \xc3\x9cn\xc3\xaf"
                                   "code \xe2\x80\x94 \xe2\x80\x98quoted\xe2\x80\x99",
                                   "\xf0\x9f\x8e\xa7 Headphones",
                                   "   spaced   " };
    const char* const keys[] = { "", "8A", "12B", "13A", "A", "1", "Am", "08a", "3B" };
    const char* const words[] = { "", "Warp", "A label with a name far too long for the column it sits in" };
    const std::optional<double> bpms[] = { std::nullopt, 0.0, 127.95, 1000.04, 60.0, 99.999 };
    const double durations[] = { 0.0, -1.0, 59.999, 3.0 * 3600 + 1, 215.5, std::nan ("") };
    const int years[] = { 0, 1999, -5, 12345 };
    const double energies[] = { 0.0, 0.5, 1.0, std::nan (""), 0.2 };

    // Overviews on disk for most tracks: a few shapes, one empty, some missing;
    // rows 128 apart have different ones, of one length.
    std::vector<tunelark::Waveform> shapes (4);
    juce::Random random (3);
    for (size_t s = 1; s < shapes.size(); ++s)
        for (int i = 0; i < 400; ++i)
        {
            shapes[s].low.push_back (random.nextFloat());
            shapes[s].mid.push_back (random.nextFloat() * 0.8f);
            shapes[s].high.push_back (random.nextFloat() * 1.2f);
        }

    for (int i = 0; i < 300; ++i)
    {
        const auto id = "t" + juce::String (i);
        add (id, juce::String::fromUTF8 (titles[i % 8]) + (i % 3 == 0 ? juce::String() : " " + juce::String (i)),
             [&] (tunelark::Track& t)
             {
                 t.artist = i % 4 < 2 ? juce::String() : "Artist " + juce::String (i % 7);
                 t.album = i % 4 == 1 || i % 4 == 3 ? "Album " + juce::String (i % 5) : juce::String();
                 t.bpm = bpms[i % 6];
                 t.duration = durations[i % 6 == 5 ? 5 : (i / 6) % 5];
                 t.key = keys[i % 9];
                 t.year = years[i % 4];
                 t.label = words[i % 3];
                 t.genre = words[(i + 1) % 3];
                 t.energy = energies[i % 5];
                 t.addedAt = juce::Time (i % 11 == 0 ? 0 : 1600000000000 + (juce::int64) i * 86400000);
                 const AnalysisState analysis[] = { AnalysisState::done, AnalysisState::pending, AnalysisState::failed,
                                                    AnalysisState::analysing };
                 t.analysis = i % 13 < 10 ? AnalysisState::done : analysis[i % 4];
                 const StemStatus stems[] = { StemStatus::notSplit, StemStatus::ready, StemStatus::failed };
                 t.stemStatus = stems[i % 3];
                 t.stemCount = i % 2 ? 6 : 4;
             });
        if (i % 10 != 9)
        {
            ASSERT_TRUE (tunelark::writeWaveformFile (tunelark::waveformFile (id), shapes[i % 17 == 0 ? 0 : (size_t) (i % 3) + 1]));
        }
    }
    table->refresh();
    selectIds ({ "t1", "t2", "t130", "t131", "t299" });

    // Where the table paints rows as it always did, over something other than
    // the panel (as over the library panel's edge and corners).
    const auto setEdges = [this]
    {
        const int w = table->getWidth(), h = table->getHeight();
        juce::RectangleList<int> edges;
        edges.add ({ 0, 0, 2, h });
        edges.add ({ 0, h - 24, 24, 24 });
        edges.add ({ w - 40, h - 30, 40, 30 });
        table->setAreaPaintedFresh (edges);
        return edges;
    };
    auto edges = setEdges();

    const auto paint = [&] (bool layouts, bool pictures, float scale)
    {
        table->reuseCellLayout = layouts;
        table->reuseRowPictures = pictures;
        juce::Image image (juce::Image::ARGB, (int) std::ceil ((float) table->getWidth() * scale),
                           (int) std::ceil ((float) table->getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (Theme::panel);
        for (const auto& r : edges)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colours::red, (float) r.getX(), (float) r.getY(), juce::Colours::blue,
                                                     (float) r.getRight(), (float) r.getBottom(), false));
            g.fillRect (r);
        }
        table->paintEntireComponent (g, false);
        return image;
    };
    // The pixels that differ (where the first is), and the most any channel of one does.
    struct Difference
    {
        int pixels = 0, most = 0;
        juce::String first;
    };
    const auto compare = [] (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        Difference d;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
                if (p == q)
                    continue;
                if (d.pixels++ == 0)
                    d.first = juce::String (x) + "," + juce::String (y);
                for (const auto channel :
                     { &juce::Colour::getRed, &juce::Colour::getGreen, &juce::Colour::getBlue, &juce::Colour::getAlpha })
                    d.most = juce::jmax (d.most, std::abs ((int) (p.*channel)() - (int) (q.*channel)()));
            }
        return d;
    };
    // The pictures go to TUNELARK_SNAPSHOTS when set, to hold against another build's.
    const auto snapshots = juce::SystemStats::getEnvironmentVariable ("TUNELARK_SNAPSHOTS", {});
    int painted = 0;
    auto* viewport = table->table.getViewport();
    // Each place is painted from the row pictures kept from before (some made
    // before a change among the rows, which they must not show), again with
    // nothing changed, from pictures all made afresh, with kept layouts and
    // no pictures, and as always. The first three and the last two match
    // exactly. Pictures and the old way can't quite: the renderer rounds a
    // shape's edges a little differently at each place a row sits on screen
    // (the old way paints a row's edge pixels slightly differently at two
    // scroll positions as well), and a picture is painted at one place and
    // put down at others. So there only edge pixels may differ, and by little.
    const auto compareAt = [&] (const juce::String& when, int top, float scale = 1.0f)
    {
        viewport->setViewPosition (0, top);
        const auto kept = paint (true, true, scale);
        const int before = table->rowPicturesPainted;
        const auto again = paint (true, true, scale);
        EXPECT_EQ (table->rowPicturesPainted, before) << when << ": nothing changed, so no row is painted afresh";
        table->forgetRowPictures();
        const auto remade = paint (true, true, scale);
        const auto layouts = paint (true, false, scale);
        const auto fresh = paint (false, false, scale);
        if (snapshots.isNotEmpty() && juce::File (snapshots).createDirectory())
        {
            const auto file = juce::File (snapshots).getChildFile ("track-table-" + juce::String (painted++) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (kept, out);
        }
        const auto where = when + " at " + juce::String (top) + " x" + juce::String (scale);
        for (const auto& [name, a, b] : { std::tuple ("kept pictures", &kept, &remade), std::tuple ("painted again", &again, &remade),
                                          std::tuple ("kept layouts", &layouts, &fresh) })
        {
            const auto d = compare (*a, *b);
            EXPECT_EQ (d.pixels, 0) << where << ", " << name << ", first at " << d.first;
        }
        const auto d = compare (remade, fresh);
        EXPECT_LE (d.pixels, remade.getWidth() * remade.getHeight() / 5000) << where << ", pictures against the old way";
        EXPECT_LE (d.most, 32) << where << ", pictures against the old way, first at " << d.first;
        // Only rows near the view keep pictures: a screen's worth each side.
        const int shown = table->getHeight() / TrackTable::rowHeight + 2;
        EXPECT_LE (table->rowPicturesKept(), 3 * shown) << when;
    };

    // Row 130 keeps its layouts where row 2 kept its; 160 and 3 lie between rows.
    for (const int top : { 0, 3 * TrackTable::rowHeight + 17, 130 * TrackTable::rowHeight, 0, 160 * TrackTable::rowHeight + 3 })
        compareAt ("first paints", top);
    EXPECT_GT (table->rowPicturesKept(), 0);

    table->sortOrderChanged (TrackTable::titleColumn, true);
    compareAt ("sorted by title", 0);
    compareAt ("sorted by title", 128 * TrackTable::rowHeight);

    // Tracks change under rows whose layouts are kept.
    for (int row = 0; row < 20; ++row)
    {
        auto* t = state->library.findTrack (table->rows[row]);
        ASSERT_NE (t, nullptr);
        t->title = "Changed " + t->title;
        t->artist = t->artist + " too";
        t->bpm = t->bpm ? std::optional<double> (*t->bpm + 1.05) : std::optional<double> (120.0);
        t->duration += 61.0;
        t->key = t->key == "8A" ? "9B" : "8A";
        t->year += 1;
        t->addedAt = t->addedAt + juce::RelativeTime::days (40);
        t->label = "Relabelled";
    }
    compareAt ("tracks changed", 128 * TrackTable::rowHeight);
    compareAt ("tracks changed", 0);

    // What else a row shows changes while its picture is kept.
    const auto trackOfRow = [this] (int row) { return state->library.findTrack (table->rows[row]); };
    selectIds ({ table->rows[0], table->rows[3], table->rows[4] });
    compareAt ("selection changed", 0);
    for (int row = 5; row < 9; ++row)
    {
        auto* t = trackOfRow (row);
        t->energy = 0.9;
        t->genre = "Changed genre";
        t->analysis = row % 2 ? AnalysisState::analysing : AnalysisState::done;
        t->stemStatus = row == 5 ? StemStatus::ready : StemStatus::failed;
        t->stemCount = 6;
    }
    compareAt ("analysis and stems changed", 0);

    // A row with an overview, where the play position shows.
    int previewRow = 2;
    while (state->library.waveform (table->rows[previewRow]).empty())
        ++previewRow;
    auto* previewed = trackOfRow (previewRow);
    giveAudio (*previewed);
    state->preview.play (previewed->id, juce::File (previewed->path), 0.25);
    ASSERT_TRUE (state->preview.hasSource());
    compareAt ("previewed", 0);
    state->preview.play (previewed->id, juce::File (previewed->path), 0.6);
    compareAt ("preview moved on", 0);
    state->preview.toggle (previewed->id, juce::File (previewed->path));
    ASSERT_FALSE (state->preview.isPlaying());
    compareAt ("preview paused", 0);
    state->preview.stop();
    compareAt ("preview stopped", 0);

    {
        SplitHold hold (state->stems);
        auto* split = trackOfRow (1);
        split->analysis = AnalysisState::done;
        split->stemStatus = StemStatus::notSplit;
        split->path = temp.file ("split.wav").getFullPathName();
        trackOfRow (6)->path = temp.file ("queued.wav").getFullPathName();
        trackOfRow (6)->analysis = AnalysisState::done;
        state->stems.split ({ split->id, trackOfRow (6)->id }, 4, false);
        ASSERT_TRUE (hold.waitForStarts (1, 5000));
        split->stemProgress = 0.37;
        compareAt ("splitting", 0);
        split->stemProgress = 0.52;
        compareAt ("split further", 0);
        const juce::StringArray ids (split->id, trackOfRow (6)->id);
        state->stems.cancel (ids);
        hold.release();
        // The service lets the tracks go on its own time; the rows show that next.
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                for (const auto& id : ids)
                    if (state->stems.isSplitting (id) || state->library.findTrack (id)->stemStatus == StemStatus::splitting)
                        return false;
                return true;
            },
            5000));
        compareAt ("split stopped", 0);
    }

    // Artwork and an overview arrive for rows that had none.
    {
        const auto id = table->rows[3];
        const auto file = tunelark::appDataFolder().getChildFile ("Artwork").getChildFile (id + ".png");
        file.getParentDirectory().createDirectory();
        juce::Image art (juce::Image::RGB, 64, 64, true);
        juce::Graphics (art).fillCheckerBoard ({ 0.0f, 0.0f, 64.0f, 64.0f }, 8.0f, 8.0f, juce::Colours::orange, juce::Colours::teal);
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (art, out));
        }
        ASSERT_EQ (tunelark::findArtworkFile (id), file);
        ArtworkCache::getInstance()->forgetTrack (id);
        ASSERT_TRUE (ArtworkCache::getInstance()->forTrack (id).isValid());
        compareAt ("artwork arrived", 0);
    }
    for (int row = 0; row < 12; ++row)
        if (state->library.waveform (table->rows[row]).empty())
            state->library.waveforms[table->rows[row]] = std::make_shared<const tunelark::Waveform> (shapes[(size_t) row % 3 + 1]);
    compareAt ("overviews arrived", 0);

    // Other pixel scales: whole ones from pictures made at them, others as always.
    compareAt ("twice the scale", 0, 2.0f);
    compareAt ("twice the scale", 3 * TrackTable::rowHeight + 17, 2.0f);
    const int madeBefore = table->rowPicturesPainted;
    compareAt ("a fractional scale", 0, 1.25f);
    compareAt ("a fractional scale", 130 * TrackTable::rowHeight + 5, 1.25f);
    EXPECT_EQ (table->rowPicturesPainted, madeBefore) << "no pictures between pixels";

    // Narrower columns lay the same texts out in less room; a shorter table shows fewer rows.
    table->setSize (900, 600);
    edges = setEdges();
    compareAt ("narrower", 0);
    table->setSize (1100, 333);
    edges = setEdges();
    compareAt ("shorter", 2 * TrackTable::rowHeight);
    compareAt ("shorter", 2 * TrackTable::rowHeight, 2.0f);
}

// Rows near the view are painted ahead on a thread of their own; scrolled
// into view, they show what rows painted on the message thread show, and a
// row that changed since it was painted ahead shows the change.
TEST_F (TrackTableTest, RowsPaintedAheadShowWhatRowsPaintedHereShow)
{
    tunelark::Waveform shape;
    juce::Random random (5);
    for (int i = 0; i < 300; ++i)
    {
        shape.low.push_back (random.nextFloat());
        shape.mid.push_back (random.nextFloat() * 0.7f);
        shape.high.push_back (random.nextFloat() * 0.4f);
    }
    const char* const keys[] = { "8A", "", "12B", "3A" };
    for (int i = 0; i < 120; ++i)
    {
        const auto id = "r" + juce::String (i);
        add (id, "Row title " + juce::String (i) + (i % 5 == 0 ? juce::String::fromUTF8 (" \xe6\x9d\xb1\xe4\xba\xac") : juce::String()),
             [&] (tunelark::Track& t)
             {
                 t.artist = "Artist " + juce::String (i % 9);
                 t.album = i % 2 ? "Album " + juce::String (i % 4) : juce::String();
                 t.bpm = i % 7 == 0 ? std::nullopt : std::optional<double> (100.0 + i * 0.37);
                 t.duration = 120.0 + i * 3.1;
                 t.key = keys[i % 4];
                 t.year = 1990 + i % 30;
                 t.label = "Label " + juce::String (i % 6);
                 t.genre = i % 3 ? "House" : "Techno";
                 t.energy = (i % 10) / 10.0;
                 t.stemStatus = i % 4 == 1 ? StemStatus::ready : StemStatus::notSplit;
                 t.analysis = i % 11 == 10 ? AnalysisState::pending : AnalysisState::done;
             });
        if (i % 6 != 5)
        {
            ASSERT_TRUE (tunelark::writeWaveformFile (tunelark::waveformFile (id), shape));
        }
    }
    table->sortColumn = TrackTable::titleColumn;
    table->sortForwards = true;
    table->refresh();
    auto* viewport = table->table.getViewport();

    const auto paint = [&] (float scale)
    {
        juce::Image image (juce::Image::ARGB, (int) ((float) table->getWidth() * scale), (int) ((float) table->getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (Theme::panel);
        table->paintEntireComponent (g, false);
        return image;
    };
    const auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return juce::String ("line ") + juce::String (y);
        return juce::String();
    };
    // Paints at the top until the rows below the view have been painted ahead
    // (their overviews are read ahead first), then scrolls five rows down.
    const auto scrollIntoRowsAhead = [&] (float scale, const std::function<void()>& meanwhile)
    {
        table->paintRowsAhead = true;
        table->forgetRowPictures();
        viewport->setViewPosition (0, 0);
        const int ahead = table->rowPicturesPaintedAhead;
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                paint (scale);
                return table->rowPicturesPaintedAhead >= ahead + 8 && table->rowPicturesAheadLanded();
            },
            10000));
        meanwhile();
        const int painted = table->rowPicturesPainted;
        viewport->setViewPosition (0, 5 * TrackTable::rowHeight);
        const auto image = paint (scale);
        return std::make_pair (image, table->rowPicturesPainted - painted);
    };
    const auto paintedHere = [&] (float scale)
    {
        table->paintRowsAhead = false;
        table->forgetRowPictures();
        return paint (scale);
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto where = "x" + juce::String (scale);
        const auto [ahead, painted] = scrollIntoRowsAhead (scale, [] {});
        EXPECT_EQ (painted, 0) << where << ": the rows scrolled into view were painted ahead";
        EXPECT_EQ (samePixels (ahead, paintedHere (scale)), "") << where;

        // Two rows below the view change after they were painted ahead.
        const auto [changed, repainted] = scrollIntoRowsAhead (scale,
                                                               [&]
                                                               {
                                                                   state->library.findTrack (table->rows[14])->title = "Retitled";
                                                                   selectIds ({ table->rows[15] });
                                                               });
        EXPECT_EQ (repainted, 2) << where << ": only the rows that changed are painted again";
        EXPECT_EQ (samePixels (changed, paintedHere (scale)), "") << where;
        selectIds ({});
        state->library.findTrack (table->rows[14])->title = "Row title";
    }

    // Paging: one paint far down, whose rows ahead have no overviews yet;
    // they are painted ahead as their overviews land, with no paint between.
    table->paintRowsAhead = true;
    table->forgetRowPictures();
    state->library.waveforms.clear();
    viewport->setViewPosition (0, 60 * TrackTable::rowHeight);
    paint (1.0f);
    // Overviews are read for the rows the view moves towards before those it
    // left: as the first behind it lands, those ahead have landed.
    struct Landings : juce::ChangeListener
    {
        std::function<void()> heard;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { heard(); }
    } landings;
    const int screen = table->table.getNumRowsOnScreen();
    const auto loaded = [&] (int row) { return state->library.loadedWaveform (table->rows[row]) != nullptr; };
    int aheadWhenBehindLanded = -1;
    landings.heard = [&]
    {
        if (aheadWhenBehindLanded < 0 && loaded (59))
        {
            aheadWhenBehindLanded = 0;
            for (int r = 60 + screen; r < 60 + 2 * screen; ++r)
                aheadWhenBehindLanded += loaded (r) ? 1 : 0;
        }
    };
    state->library.waveformsLanded.addChangeListener (&landings);
    EXPECT_TRUE (pumpUntil ([&] { return table->rowPicturesReadyAhead() >= 8 && table->rowPicturesAheadLanded(); }, 10000))
        << "rows ahead whose overviews came after the paint were not painted ahead";
    state->library.waveformsLanded.removeChangeListener (&landings);
    EXPECT_EQ (aheadWhenBehindLanded, screen) << "the rows ahead of the view were read first";
    const int paintedBefore = table->rowPicturesPainted;
    viewport->setViewPosition (0, 65 * TrackTable::rowHeight);
    const auto paged = paint (1.0f);
    EXPECT_EQ (table->rowPicturesPainted - paintedBefore, 0) << "the rows scrolled into view were painted ahead";
    EXPECT_EQ (samePixels (paged, paintedHere (1.0f)), "");

    // Page Down moves a lone selection by a page: the row it selects next is
    // painted ahead selected, though it had a picture already.
    table->paintRowsAhead = true;
    selectIds ({ table->rows[65] });
    const int aheadBefore = table->rowPicturesPaintedAhead;
    // Every row asked for lands and is taken, the upcoming one among them,
    // however long a busy machine takes to paint them.
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            paint (1.0f);
            return table->rowPicturesPaintedAhead > aheadBefore && table->rowPicturesAheadLanded() && table->rowPicturesReadyAhead() == 0;
        },
        10000));
    const int paintedBeforePage = table->rowPicturesPainted;
    table->table.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey));
    ASSERT_EQ (table->table.getSelectedRow (0), 65 + table->table.getNumRowsOnScreen());
    const auto pagedDown = paint (1.0f);
    EXPECT_EQ (table->rowPicturesPainted - paintedBeforePage, 0) << "the row Page Down selected was painted ahead";
    EXPECT_EQ (samePixels (pagedDown, paintedHere (1.0f)), "");
}

// Overviews the library lets go while their rows stay in view (another view
// asked for many since) are read again without the view moving or painting,
// and the rows about to be shown count as asked for at each paint.
TEST_F (TrackTableTest, OverviewsLetGoWhileTheirRowsShowAreReadAgainWithoutAScroll)
{
    tunelark::Waveform shape;
    for (int i = 0; i < 300; ++i)
    {
        shape.low.push_back ((float) (i % 7) / 7.0f);
        shape.mid.push_back (0.5f);
        shape.high.push_back (0.25f);
    }
    for (int i = 0; i < 120; ++i)
    {
        const auto id = "w" + juce::String (i).paddedLeft ('0', 3);
        add (id, "Title " + juce::String (i).paddedLeft ('0', 3));
        ASSERT_TRUE (tunelark::writeWaveformFile (tunelark::waveformFile (id), shape));
    }
    auto& library = state->library;
    library.waveformBudget = 80 * (3 * shape.low.size() * sizeof (float) + 256);
    table->refresh(); // in the header's order, newest first
    auto* viewport = table->table.getViewport();
    viewport->setViewPosition (0, 50 * TrackTable::rowHeight);
    const int first = viewport->getViewPositionY() / TrackTable::rowHeight;
    const int end = (viewport->getViewPositionY() + viewport->getViewHeight() + TrackTable::rowHeight - 1) / TrackTable::rowHeight;
    ASSERT_GT (end - first, 5);
    const auto loadedIn = [&] (int from, int to)
    {
        int loaded = 0;
        for (int r = juce::jmax (from, 0); r < juce::jmin (to, table->rows.size()); ++r)
            loaded += library.loadedWaveform (table->rows[r]) != nullptr ? 1 : 0;
        return loaded;
    };
    const auto shownLoaded = [&] { return loadedIn (first, end); };

    juce::Image image (juce::Image::ARGB, table->getWidth(), table->getHeight(), true);
    {
        juce::Graphics g (image);
        table->paintEntireComponent (g, false);
    }
    // The rows a screen either side have theirs read ahead.
    const int screen = end - first;
    ASSERT_TRUE (pumpUntil ([&] { return loadedIn (first - screen, end + screen) == 3 * screen; }, 10000));

    // Another view reads the overviews of tracks far from this one's rows.
    for (int r = 0; r < 120; ++r)
        if (r < first - 30 || r >= end + 30)
            library.waveform (table->rows[r]);
    // The far reads land over several turns, a busy machine's far apart:
    // within its budget with the first of them in isn't yet their end.
    ASSERT_TRUE (pumpUntil ([&] { return library.waveformBytes() <= library.waveformBudget && library.waveforms.size() < 80u; }, 10000))
        << library.waveforms.size() << " overviews kept in " << library.waveformBytes() << " bytes: the cache let none go";
    EXPECT_TRUE (pumpUntil ([&] { return shownLoaded() == end - first; }, 10000))
        << shownLoaded() << " of " << end - first << " shown rows have their overviews";
}

TEST_F (TrackTableTest, StemsCellsInEveryState)
{
    add ("pending", "Waiting", [] (auto& t) { t.analysis = AnalysisState::pending; });
    add ("unread", "Damaged", [] (auto& t) { t.analysis = AnalysisState::failed; });
    add ("fresh", "Not split");
    add ("retry", "Split failed", [] (auto& t) { t.stemStatus = StemStatus::failed; });
    add ("four", "Four stems", [] (auto& t) { t.stemStatus = StemStatus::ready; t.stemCount = 4; });
    add ("six", "Six stems", [] (auto& t) { t.stemStatus = StemStatus::ready; t.stemCount = 6; });
    add ("now", "Splitting");
    add ("q1", "Queued one");
    add ("q2", "Queued two");
    for (const auto* id : { "now", "q1", "q2" })
        state->library.findTrack (id)->path = temp.file (juce::String (id) + ".wav").getFullPathName();

    SplitHold hold (state->stems);
    state->stems.split ({ "now", "q1", "q2" }, 4, false);
    ASSERT_TRUE (hold.waitForStarts (1, 5000));
    state->library.findTrack ("now")->stemProgress = 0.37;
    table->sortOrderChanged (TrackTable::addedColumn, true);

    const int w = 240, h = TrackTable::rowHeight;
    juce::Image image (juce::Image::ARGB, w, h * table->rows.size(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF16181D));
        for (int i = 0; i < table->rows.size(); ++i)
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin ({ 0, i * h });
            table->paintCell (g, i, TrackTable::stemsColumn, w, h, false);
        }
    }
    // The picture goes to TUNELARK_SNAPSHOTS when set, else the test's temporary folder.
    const auto snapshots = juce::SystemStats::getEnvironmentVariable ("TUNELARK_SNAPSHOTS", {});
    const auto dir = snapshots.isNotEmpty() ? juce::File (snapshots) : temp.file ("snapshots");
    if (dir.isDirectory() || dir.createDirectory())
    {
        dir.getChildFile ("stems-cells.png").deleteFile();
        juce::FileOutputStream out (dir.getChildFile ("stems-cells.png"));
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Each state leaves its own colour: amber rings and text, red warnings, the dots.
    const auto has = [&] (int row, juce::Colour colour) {
        for (int y = row * h; y < (row + 1) * h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - colour.getRed()) < 12 && std::abs (p.getGreen() - colour.getGreen()) < 12
                    && std::abs (p.getBlue() - colour.getBlue()) < 12)
                    return true;
            }
        return false;
    };
    const juce::Colour amber (0xFFFAA63D), red (0xFFFF291F), vocals (0xFFFFD14C), piano (0xFFA88FFF);
    const auto row = [this] (const char* id) { return table->rows.indexOf (id); };
    EXPECT_TRUE (has (row ("pending"), amber));
    EXPECT_TRUE (has (row ("unread"), red));
    EXPECT_TRUE (has (row ("retry"), red));
    EXPECT_FALSE (has (row ("fresh"), red) || has (row ("fresh"), amber));
    EXPECT_TRUE (has (row ("four"), vocals) && !has (row ("four"), piano));
    EXPECT_TRUE (has (row ("six"), vocals) && has (row ("six"), piano));
    for (const auto* id : { "now", "q1", "q2" })
        EXPECT_TRUE (has (row (id), amber)) << id;
    EXPECT_EQ (state->stems.currentTrackId(), "now");
    EXPECT_EQ (state->stems.stemCountFor ("q1"), 4);

    state->stems.cancel ({ "now", "q1", "q2" });
    hold.release();
}

TEST_F (TrackTableTest, TheMenuFitsTheSelection)
{
    add ("a", "A");
    add ("b", "B");
    add ("c", "C");
    add ("s4", "Four", [] (auto& t) { t.stemStatus = StemStatus::ready; t.stemCount = 4; });
    add ("s4b", "Four too", [] (auto& t) { t.stemStatus = StemStatus::ready; t.stemCount = 4; });
    add ("s6", "Six", [] (auto& t) { t.stemStatus = StemStatus::ready; t.stemCount = 6; });
    for (auto& t : state->library.tracks)
        t.path = temp.file (t.id + ".wav").getFullPathName();
    table->refresh();

    const juce::String one = juce::String::fromUTF8 ("Preview|Get info\xe2\x80\xa6|-|(Load to deck A)|(Load to deck B)|-|Add to mix|New mix from "
                                                     "selection|-|Split stems|Export stems for CDJ\xe2\x80\xa6|Export for Denon "
                                                     "player\xe2\x80\xa6|Export stems for SP sampler\xe2\x80\xa6|Re-analyse|Show in file "
                                                     "manager|-|Remove from library");
    EXPECT_EQ (menuTexts (table->buildMenu ({ "a" })), one);

    const auto three = table->buildMenu ({ "s4", "s4b", "s6" });
    EXPECT_TRUE (menuTexts (three).contains ("|New mix from 3 tracks|-|(Split stems)|Split again with 6 stems (2 tracks)|Split again with 4 "
                                             "stems|Export"))
        << menuTexts (three);
    EXPECT_TRUE (menuTexts (three).endsWith ("Remove 3 tracks from library"));

    // No mixes: only "New mix…" in the submenu. With one, it comes first.
    const auto* addTo = entry (three, "Add to mix");
    ASSERT_NE (addTo, nullptr);
    EXPECT_EQ (menuTexts (addTo->submenu), juce::String::fromUTF8 ("New mix\xe2\x80\xa6"));
    tunelark::Mix mix;
    mix.id = "m1";
    mix.name = "Friday";
    state->library.mixes.push_back (mix);
    EXPECT_EQ (menuTexts (entry (table->buildMenu ({ "a" }), "Add to mix")->submenu), juce::String::fromUTF8 ("Friday|-|New mix\xe2\x80\xa6"));

    int loads = 0;
    state->loadToDeck = [&] (const juce::String& id, int deck) { loads += id == "b" ? deck + 1 : 100; };
    const auto loading = table->buildMenu ({ "b", "a" });
    EXPECT_TRUE (entry (loading, "Load to deck B")->enabled);
    entry (loading, "Load to deck B")->action();
    EXPECT_EQ (loads, 2);

    juce::StringArray newMix;
    table->onNewMix = [&] (const juce::StringArray& ids) { newMix = ids; };
    entry (loading, "New mix from 2 tracks")->action();
    EXPECT_EQ (newMix.joinIntoString (","), "b,a");

    // Splitting and queued tracks: stop them, or split only the rest.
    SplitHold hold (state->stems);
    state->stems.split ({ "a", "b" }, 4, false);
    ASSERT_TRUE (hold.waitForStarts (1, 5000));
    const auto both = table->buildMenu ({ "a", "b" });
    ASSERT_NE (entry (both, "Stop splitting 2 tracks"), nullptr) << menuTexts (both);
    const auto mixed = table->buildMenu ({ "a", "c" });
    EXPECT_EQ (entry (mixed, "Stop splitting"), nullptr);
    EXPECT_TRUE (entry (mixed, "Split stems")->enabled);
    entry (both, "Stop splitting 2 tracks")->action();
    EXPECT_FALSE (state->stems.isSplitting ("b"));
    hold.release();
}

TEST_F (TrackTableTest, RemovingThePreviewedTrackStopsThePreviewFirst)
{
    giveAudio (add ("a", "A"));
    add ("b", "B");
    table->refresh();
    state->preview.play ("a", juce::File (state->library.findTrack ("a")->path), 0.0);
    ASSERT_TRUE (state->preview.isPlaying());

    bool stoppedBeforeRemoval = false;
    state->library.onTracksRemoved = [&] (const juce::StringArray&) { stoppedBeforeRemoval = state->preview.currentTrackId().isEmpty(); };
    const auto menu = table->buildMenu ({ "a" });
    entry (menu, "Remove from library")->action();
    EXPECT_TRUE (stoppedBeforeRemoval);
    EXPECT_EQ (state->library.findTrack ("a"), nullptr);
    EXPECT_FALSE (state->preview.hasSource());
}

// A drive that is full: a file-size limit stops every new write part-way, as
// a full disk does; the signal it raises becomes a plain write error.
struct FullDisk
{
    FullDisk()
    {
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &oldLimit);
        auto limit = oldLimit;
        limit.rlim_cur = 64;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        setrlimit (RLIMIT_FSIZE, &oldLimit);
        std::signal (SIGXFSZ, oldHandler);
    }
    rlimit oldLimit{};
    void (*oldHandler) (int) = nullptr;
};

TEST_F (TrackTableTest, AFailedSaveOfAddToMixOrRemoveTellsTheLibrarysSentence)
{
    add ("a", "A");
    add ("b", "B");
    tunelark::Mix mix;
    mix.id = "m1";
    mix.name = "Friday";
    state->library.mixes.push_back (mix);
    ASSERT_TRUE (state->library.save());
    table->refresh();
    const auto before = tunelark::libraryFile().loadFileAsString();
    const auto sentence =
        "Couldn't save the library to " + tunelark::libraryFile().getFullPathName() + " (is the drive read-only or full?)";

    {
        FullDisk full;
        entry (entry (table->buildMenu ({ "a", "b" }), "Add to mix")->submenu, "Friday")->action();
        ASSERT_TRUE (pumpUntil ([] { return errorBoxes().size() == 1; }, 10000));
        EXPECT_TRUE (errorBoxes()[0]->getDescription().contains (sentence)) << errorBoxes()[0]->getDescription();
        EXPECT_TRUE (state->library.findMix ("m1")->entries.size() == 2) << "the records in memory stay";

        // While that box is open, the next failure adds no second one.
        entry (table->buildMenu ({ "b" }), "Remove from library")->action();
        ASSERT_TRUE (pumpUntil ([this] { return !state->library.flushSaves(); }, 10000));
        pumpFor (50);
        EXPECT_EQ (errorBoxes().size(), 1);
        errorBoxes()[0]->exitModalState (0);
        // The box goes on the message loop, later under load.
        ASSERT_TRUE (pumpUntil ([] { return errorBoxes().isEmpty(); }, 5000));

        entry (table->buildMenu ({ "a" }), "Remove from library")->action();
        ASSERT_TRUE (pumpUntil ([] { return errorBoxes().size() == 1; }, 10000));
        EXPECT_TRUE (errorBoxes()[0]->getDescription().contains (sentence));
        EXPECT_TRUE (state->library.tracks.empty());
    }
    EXPECT_EQ (tunelark::libraryFile().loadFileAsString(), before) << "library.json stays whole, as it was";
    errorBoxes()[0]->exitModalState (0);
    pumpFor (20);

    // With room again the newest records go to disk.
    ASSERT_TRUE (state->library.save());
    tunelark::Library reread;
    reread.load();
    EXPECT_TRUE (reread.tracks.empty());
    ASSERT_EQ (reread.mixes.size(), 1u);
    EXPECT_TRUE (reread.mixes[0].entries.empty()) << "its entries went with the removed tracks";
}

// The track's folder comes from its tags or another program's library: it
// reaches the file manager as one argument, and nothing in its name runs.
TEST_F (TrackTableTest, ShowInFileManagerHandsOverTheFolderAsOneArgument)
{
    const auto bin = temp.file ("bin");
    bin.createDirectory();
    const auto log = temp.file ("xdg-open.log");
    const auto writeStub = [&] (const char* name, int status, bool record) {
        const auto script = bin.getChildFile (name);
        juce::String text = "#!/bin/sh\n";
        if (record)
            text << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << log.getFullPathName() << "'\nprintf '\\036' >> '"
                 << log.getFullPathName() << "'\n";
        text << "exit " << status << "\n";
        script.replaceWithText (text, false, false, "\n");
        script.setExecutePermission (true);
    };
    writeStub ("xdg-open", 0, true);
    writeStub ("dbus-send", 1, false); // no file manager answers, so the folder opens
    ScopedEnv path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    const auto folder = temp.file ("Music").getChildFile ("$(touch pwned) `touch pwned` it's \"q\"\nline");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    add ("a", "A", [&] (auto& t) { t.path = folder.getChildFile ("a.mp3").getFullPathName(); });
    table->refresh();
    entry (table->buildMenu ({ "a" }), "Show in file manager")->action();
    ASSERT_TRUE (pumpUntil ([&] { return log.getSize() > 0; }, 5000));

    juce::MemoryBlock bytes;
    log.loadFileAsData (bytes);
    const auto folderPath = folder.getFullPathName().toStdString();
    EXPECT_EQ (std::string ((const char*) bytes.getData(), bytes.getSize()), folderPath + std::string (1, '\0') + "\x1e")
        << "one argument, the folder itself";
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("pwned").exists());
}

//==============================================================================
TEST_F (TrackTableTest, TheScreenLaysOutOpensInfoAndGivesBackThePreviewHook)
{
    int earlierHook = 0;
    state->preview.onChange = [&] { ++earlierHook; };
    giveAudio (add ("a", "A"));
    add ("b", "B");
    const auto file = juce::File (state->library.findTrack ("a")->path);
    auto screen = std::make_unique<LibraryScreen> (*state);
    EXPECT_EQ (screen->panel.table.rows.size(), 2);

    struct Case
    {
        int width, sidebar, panelX, panelWidth;
    };
    for (const auto& c : { Case{ 240, 240, 240, 0 }, Case{ 245, 240, 245, 0 }, Case{ 1440, 240, 250, 1190 }, Case{ 100, 100, 100, 0 } })
    {
        screen->setSize (c.width, 800);
        EXPECT_EQ (screen->sidebar.getWidth(), c.sidebar) << c.width;
        EXPECT_EQ (screen->panel.getX(), c.panelX) << c.width;
        EXPECT_EQ (screen->panel.getWidth(), c.panelWidth) << c.width;
        EXPECT_EQ (screen->findMusic.getBounds(), screen->panel.getBounds());
    }

    // The timer runs only while the preview plays.
    EXPECT_FALSE (screen->isTimerRunning());
    state->preview.play ("a", file, 0.0);
    EXPECT_GE (earlierHook, 1) << "the earlier hook still runs";
    EXPECT_TRUE (screen->isTimerRunning());
    state->preview.pause();
    screen->timerCallback();
    EXPECT_FALSE (screen->isTimerRunning());
    state->preview.stop();

    // Info: a second track replaces the sheet, an unknown id leaves it.
    ASSERT_TRUE ((bool) state->showTrackInfo);
    state->showTrackInfo ("a");
    ASSERT_NE (screen->infoSheet, nullptr);
    EXPECT_EQ (screen->infoSheet->trackId, "a");
    state->showTrackInfo ("b");
    EXPECT_EQ (screen->infoSheet->trackId, "b");
    state->showTrackInfo ("nope");
    ASSERT_NE (screen->infoSheet, nullptr);
    EXPECT_EQ (screen->infoSheet->trackId, "b");
    screen->infoSheet->onClose();
    pumpFor (30);
    EXPECT_EQ (screen->infoSheet, nullptr);
    EXPECT_EQ (screen->infoOverlay, nullptr);

    // A close that arrives after the screen is gone does nothing.
    state->showTrackInfo ("a");
    const auto close = screen->infoSheet->onClose;
    close();
    screen.reset();
    pumpFor (30);
    EXPECT_FALSE ((bool) state->showTrackInfo);
    const int before = earlierHook;
    state->preview.onChange();
    EXPECT_EQ (earlierHook, before + 1) << "the hook from before the screen is back";
}
} // namespace

// Hebrew and Arabic titles and artists start at the title cell's right edge,
// as they read, and one too long for its cell keeps its beginning there and
// loses its end on the left; Latin ones start at the left as ever.
TEST_F (TrackTableTest, RightToLeftTitlesStartAtTheRightOfTheirCell)
{
    struct Row
    {
        const char* id;
        const char* title;
        const char* artist;
        bool rightToLeft;
    };
    const Row rows[] = {
        { "he", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d",
          "\xd7\xa2\xd7\x95\xd7\x9e\xd7\xa8 \xd7\x90\xd7\x93\xd7\x9d", true },
        { "ar", "\xd9\x86\xd9\x88\xd8\xb1 \xd8\xa7\xd9\x84\xd8\xb9\xd9\x8a\xd9\x86",
          "\xd8\xb9\xd9\x85\xd8\xb1\xd9\x88 \xd8\xaf\xd9\x8a\xd8\xa7\xd8\xa8", true },
        { "mixed", "\xd7\x9c\xd7\x99\xd7\x9c\xd7\x94 \xd7\x98\xd7\x95\xd7\x91 (Tel Aviv Mix) 2024", "DJ Noa", true },
        { "long",
          "\xd7\xa9\xd7\x99\xd7\xa8 \xd7\x90\xd7\xa8\xd7\x95\xd7\x9a \xd7\x9e\xd7\x90\xd7\x95\xd7\x93 \xd7\xa9\xd7\x9c\xd7\x90 "
          "\xd7\xa0\xd7\x9b\xd7\xa0\xd7\xa1 \xd7\x91\xd7\xa9\xd7\x95\xd7\xa8\xd7\x94 \xd7\x90\xd7\x97\xd7\xaa "
          "\xd7\x91\xd7\x98\xd7\x91\xd7\x9c\xd7\x94 "
          "\xd7\x94\xd7\x96\xd7\x90\xd7\xaa \xd7\x91\xd7\x9b\xd7\x9c\xd7\x9c \xd7\x95\xd7\x9c\xd7\x90 "
          "\xd7\x91\xd7\xa9\xd7\xaa\xd7\x99\xd7\x99\xd7\x9d",
          "", true },
        { "latin", "Night Drive (Extended Mix)", "Kid Halcyon", false },
    };
    for (const auto& r : rows)
        add (r.id, juce::String::fromUTF8 (r.title), [&r] (auto& t) { t.artist = juce::String::fromUTF8 (r.artist); });
    table->sortOrderChanged (TrackTable::addedColumn, true);

    const int w = 300, h = TrackTable::rowHeight, textLeft = 78, textRight = w - 6;
    for (const auto& r : rows)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            table->paintCell (g, table->rows.indexOf (r.id), TrackTable::titleColumn, w, h, false);
        }
        const auto ink = uitest::inkBounds (image.getClippedImage ({ textLeft, 0, w - textLeft, h / 2 })).translated (textLeft, 0);
        ASSERT_FALSE (ink.isEmpty()) << r.id;
        if (r.rightToLeft)
        {
            EXPECT_GE (ink.getRight(), textRight - 4) << r.id;
            if (juce::String (r.id) != "long")
            {
                EXPECT_GT (ink.getX(), textLeft + 20) << r.id;
            }
        }
        else
        {
            EXPECT_LE (ink.getX(), textLeft + 4) << r.id;
            EXPECT_LT (ink.getRight(), textRight - 20) << r.id;
        }
    }

    // The long one keeps its first word at the right edge, where a short
    // title of that word alone sits.
    add ("first", juce::String::fromUTF8 ("\xd7\xa9\xd7\x99\xd7\xa8"));
    table->sortOrderChanged (TrackTable::addedColumn, true);
    const auto titleLine = [&] (const char* id)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            table->paintCell (g, table->rows.indexOf (id), TrackTable::titleColumn, w, h, false);
        }
        return image.getClippedImage ({ textLeft, 0, w - textLeft, h / 2 });
    };
    const auto longLine = titleLine ("long"), firstAlone = titleLine ("first");
    const auto word = uitest::inkBounds (firstAlone);
    EXPECT_NEAR (uitest::inkBounds (longLine).getRight(), word.getRight(), 1);
    // The same letters there: as much ink, column by column, give or take the
    // renderer's rounding at another fraction of a pixel.
    const auto inkOf = [&] (const juce::Image& image, int x)
    {
        int sum = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };
    int total = 0, apart = 0;
    for (int x = word.getX() + 1; x < word.getRight() - 1; ++x)
    {
        total += inkOf (firstAlone, x);
        apart += std::abs (inkOf (firstAlone, x) - inkOf (longLine, x));
    }
    EXPECT_LT (apart, total / 4);

    // A picture of the table to look at.
    table->setSize (1100, 40 + TrackTable::rowHeight * table->rows.size());
    uitest::savePicture (table->createComponentSnapshot (table->getLocalBounds()), "track-table-right-to-left");
}

// A track whose file has gone: its preview says so instead of doing nothing,
// and the table marks it Missing (a warning where the Split offer was, with
// the path in the tooltip), found by the preview, by a load's look or at the
// start. A file put back plays again and loses the mark.
TEST_F (TrackTableTest, APreviewOfAMissingFileSaysSoAndTheRowIsMarkedMissing)
{
    giveAudio (add ("gone", "Gone Track"));
    const juce::File file (state->library.findTrack ("gone")->path);
    giveAudio (add ("here", "Here"));
    add ("unread", "Unread", [] (auto& t) { t.analysis = AnalysisState::failed; });
    ASSERT_TRUE (file.moveFileTo (temp.file ("elsewhere.wav")));
    table->refresh();
    const auto row = [this] (const char* id) { return table->rows.indexOf (id); };

    const int w = 240, h = TrackTable::rowHeight;
    const auto stemsCell = [&] (const char* id)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF16181D));
        table->paintCell (g, row (id), TrackTable::stemsColumn, w, h, false);
        return image;
    };
    const auto hasRed = [&] (const juce::Image& image)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 200 && p.getGreen() < 80 && p.getBlue() < 80)
                    return true;
        return false;
    };
    const auto same = [&] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    EXPECT_FALSE (hasRed (stemsCell ("gone"))) << "nobody has looked yet";

    table->clickCell (row ("gone"), TrackTable::titleColumn, 20, false);
    EXPECT_FALSE (state->preview.isPlaying());
    EXPECT_FALSE (state->preview.hasSource());
    ASSERT_TRUE (pumpUntil ([] { return errorBoxes().size() == 1; }, 10000));
    EXPECT_EQ (errorBoxes()[0]->getDescription(),
               "Something went wrong. Couldn't preview Gone Track: the file is missing (" + file.getFullPathName() + ").");
    errorBoxes()[0]->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return errorBoxes().isEmpty(); }, 5000));

    EXPECT_TRUE (state->library.findTrack ("gone")->fileMissing);
    const auto missing = stemsCell ("gone");
    EXPECT_TRUE (hasRed (missing));
    EXPECT_FALSE (same (missing, stemsCell ("unread"))) << "Missing, not Can't read";
    EXPECT_FALSE (hasRed (stemsCell ("here")));
    EXPECT_EQ (table->getCellTooltip (row ("gone"), TrackTable::stemsColumn),
               "The file is missing (" + file.getFullPathName() + "). Put it back, or remove the track from the library.");

    // Put back, it plays and the mark goes.
    ASSERT_TRUE (temp.file ("elsewhere.wav").moveFileTo (file));
    table->clickCell (row ("gone"), TrackTable::titleColumn, 20, false);
    EXPECT_TRUE (state->preview.isPlaying());
    EXPECT_FALSE (state->library.findTrack ("gone")->fileMissing);
    EXPECT_FALSE (hasRed (stemsCell ("gone")));
    EXPECT_TRUE (errorBoxes().isEmpty());
    state->preview.stop();

    // Gone while the program wasn't running: the next start marks it.
    ASSERT_TRUE (state->library.save());
    ASSERT_TRUE (file.deleteFile());
    table.reset();
    state.reset();
    state = std::make_unique<AppState>();
    table = std::make_unique<TrackTable> (*state);
    LibraryScreen::setUpTrackTable (*table);
    table->setSize (1400, 600);
    ASSERT_TRUE (pumpUntil (
        [this] { return state->library.findTrack ("gone") != nullptr && state->library.findTrack ("gone")->fileMissing; }, 20000));
    table->refresh();
    EXPECT_TRUE (hasRed (stemsCell ("gone")));
    EXPECT_FALSE (state->library.findTrack ("here")->fileMissing);
}

// An analysed track in which no beat was found (silence) says so in
// its BPM cell, where a track not yet analysed shows a dash.
TEST_F (TrackTableTest, ATrackWithoutABeatSaysSoInItsBpmCell)
{
    add ("silent", "Silent");
    add ("waiting", "Waiting", [] (auto& t) { t.analysis = AnalysisState::pending; });
    add ("beat", "Beat", [] (auto& t) { t.bpm = 128.0; });
    table->refresh();
    const auto row = [this] (const char* id) { return table->rows.indexOf (id); };
    EXPECT_EQ (table->getCellTooltip (row ("silent"), TrackTable::bpmColumn),
               "No beats were found in this track, so it has no tempo or beat grid.");
    EXPECT_EQ (table->getCellTooltip (row ("waiting"), TrackTable::bpmColumn), "");
    EXPECT_EQ (table->getCellTooltip (row ("beat"), TrackTable::bpmColumn), "");

    const int w = 90, h = TrackTable::rowHeight;
    const juce::Colour background (0xFF16181D);
    const auto cell = [&] (const char* id)
    {
        juce::Image image (juce::Image::RGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (background);
        table->paintCell (g, row (id), TrackTable::bpmColumn, w, h, false);
        return image;
    };
    // The columns written in: words reach much further than a dash.
    const auto ink = [&] (const juce::Image& image)
    {
        int columns = 0;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                if (const auto p = image.getPixelAt (x, y); std::abs (p.getBrightness() - background.getBrightness()) > 0.1f)
                {
                    ++columns;
                    break;
                }
        return columns;
    };
    const auto silent = ink (cell ("silent")), dash = ink (cell ("waiting"));
    EXPECT_GT (dash, 0);
    EXPECT_GT (silent, 3 * dash);
}
