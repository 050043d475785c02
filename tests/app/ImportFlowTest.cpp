/*
 * Writes playlists, Serato crates, rekordbox XML and short audio files into a temporary folder,
 * imports them through AppState, and compares the summary lines, tracks and mixes that result.
 * Results come back through the message loop, so a test that waits for one has to pump that loop;
 * the probe hands over a shared slot which the import's callback fills. The data folder is set up
 * before the AppState in a test, and a second Library or AppState then reads back what was stored.
 * Two tests swap the reader for one they can hold open, to look at the state while a read is still
 * running.
 */
#include "app/AppState.h"

#include "engine/NamedThreadPool.h"
#include "interop/ImportedFiles.h"
#include "interop/SeratoFixtures.h"
#include "libraryui/TrackTable.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;

// Reaches the import flow's summary lines, which otherwise only show in a box,
// and its reader.
struct AppStateImportProbe
{
    using Lines = std::shared_ptr<std::optional<juce::StringArray>>;

    // Starts importing the items; the lines fill in once the result has come
    // through the message loop.
    static Lines start (AppState& state, const juce::Array<juce::File>& items)
    {
        // The slot is shared with the callback, so either side may let go first. Unset means no
        // result yet, while a set but empty list means the import finished with nothing to say;
        // callers must test has_value() before reading.
        auto lines = std::make_shared<std::optional<juce::StringArray>>();
        state.importItems (items, [lines] (const juce::StringArray& messages) { *lines = messages; });
        return lines;
    }

    // Imports one library item and waits for its summary line.
    static juce::String import (AppState& state, const juce::File& item)
    {
        const auto lines = start (state, { item });
        // EXPECT doesn't end the function, so a timeout is reported here and the check below then
        // returns an empty string instead of reading an unset optional.
        EXPECT_TRUE (pumpUntil ([&] { return lines->has_value(); }, 30000)) << item.getFullPathName();
        if (!lines->has_value())
            return {};
        // One item must give one line. If there were more, joining them keeps the extra text
        // visible in the caller's comparison.
        EXPECT_EQ ((*lines)->size(), 1);
        return (*lines)->joinIntoString ("\n");
    }

    // A reader pool that doesn't exist counts as having no jobs, so zero alone doesn't prove that
    // a read ever took place.
    static int jobs (AppState& state) { return state.importReader != nullptr ? state.importReader->getNumJobs() : 0; }

    // Has to be called before start, since it is the import that calls the stored function. A
    // test's reader can block or record its thread and still pass the work on to readDjLibrary.
    static void setReader (AppState& state, std::function<tunelark::DjLibraryRead (const juce::File&, tunelark::DjLibraryKind)> reader)
    {
        state.readLibraryItem = std::move (reader);
    }
};

namespace
{
// Makes the parent folder too, so tests can name nested paths directly. The tune is 4410 samples
// at 44100 per second, a tenth of a second, which keeps writing and analysis short.
juce::File writeTune (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (writeWav (file, makeSines (44100, 4410, { 440.0 }), 44100));
    return file;
}

// Compares the full path as an exact string and gives null when no track has it. The pointer leads
// into the library's own list, so look the track up again after an import rather than keep an old
// pointer.
const tunelark::Track* trackAt (AppState& state, const juce::File& file)
{
    for (const auto& track : state.library.tracks)
        if (track.path == file.getFullPathName())
            return &track;
    return nullptr;
}

// The mixes by name, each as the file names of its entries' tracks.
std::map<juce::String, juce::StringArray> mixesOf (AppState& state)
{
    std::map<juce::String, juce::StringArray> mixes;
    for (const auto& mix : state.library.mixes)
    {
        // The index creates the entry even for a mix without tracks, so an unexpected empty mix
        // still shows up in a comparison. Two mixes of the same name would run together into one
        // list.
        auto& names = mixes[mix.name];
        for (const auto& entry : mix.entries)
            if (const auto* track = state.library.findTrack (entry.track))
                names.add (juce::File (track->path).getFileName());
    }
    return mixes;
}

juce::String fileUrl (const juce::File& file)
{
    return "file://localhost" + file.getFullPathName().replace (" ", "%20");
}

// Returns void because GoogleTest's ASSERT macros need that. A failed ASSERT leaves only this
// helper, and the calling test carries on.
void writeCrate (const juce::File& file, const std::vector<juce::File>& tracks)
{
    std::string bytes = seratofixtures::record ("vrsn", seratofixtures::utf16 (u"1.0/Serato ScratchLive Crate"));
    for (const auto& track : tracks)
    {
        // Serato writes the path from the top of the drive, without its leading slash.
        const auto path = track.getFullPathName().substring (1);
        const auto utf16 = path.toUTF16(); // points into path, which outlives it
        bytes += seratofixtures::track (std::u16string (reinterpret_cast<const char16_t*> (utf16.getAddress())));
    }
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}
} // namespace

// Covers the ways a playlist can name a file, and the answer for a list with nothing to offer.
TEST (ImportFlow, PlaylistsBecomeMixes)
{
    // Both folders are declared before the AppState, so they are destroyed after it and still
    // exist while it shuts down.
    ScopedDataFolder data;
    TempFolder temp;
    const auto a = writeTune (temp.file ("Music/a b.wav"));
    const auto c = writeTune (temp.file ("c.wav"));
    temp.file ("Music/notes.txt").replaceWithText ("not music");
    temp.file ("Lists").createDirectory();
    // Six entries in mixed forms: a URL with %20, a path relative to Lists, a missing file, a text
    // file ending in CRLF, and a URL with an upper-case scheme and no host. The first two name the
    // same tune. The list's own extension is in capitals, so matching it must ignore case.
    temp.file ("Lists/Friday.M3U8")
        .replaceWithText ("#EXTM3U\n#EXTINF:1,A\n" + fileUrl (a) +
                          "\n../Music/a b.wav\n../Music/missing.wav\n../Music/notes.txt\r\nFILE:///" + c.getFullPathName().substring (1) +
                          "\n");
    temp.file ("Lists/gone.m3u").replaceWithText ("missing.mp3\n");

    AppState state;
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("Lists/Friday.M3U8")), "Playlist Friday made into a mix");
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("Lists/gone.m3u")), "None of the files in gone.m3u are on this computer");
    // A playlist that doesn't exist gets the same answer as one whose files are all missing.
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("Lists/never there.m3u")),
               "None of the files in never there.m3u are on this computer");

    // The tune named twice stands twice in the mix, but the library holds it once: three entries,
    // two tracks.
    const std::map<juce::String, juce::StringArray> expected{ { "Friday", { "a b.wav", "a b.wav", "c.wav" } } };
    EXPECT_EQ (mixesOf (state), expected);
    EXPECT_EQ (state.library.tracks.size(), 2u) << "the text file is no track";
}

// Checks which files in a Serato folder count as crates, how their names are shown, and in what
// order the mixes are added.
TEST (ImportFlow, SeratoCratesBecomeMixesInNaturalOrder)
{
    ScopedDataFolder data;
    TempFolder temp;
    const auto a = writeTune (temp.file ("Music/House/a.wav"));
    const auto b = writeTune (temp.file ("Music/b.wav"));
    const auto crates = temp.file ("_Serato_/Subcrates");
    // The doubled percent sign separates a parent crate from its child and is shown as " / ". The
    // repeated track must stay repeated in the mix.
    writeCrate (crates.getChildFile ("House%%Deep.crate"), { a, b, a });
    // Plain character order would put "Set 10" ahead of "set 2", both for the capital S and for 1
    // before 2. The expected order needs a comparison that ignores case and reads digits as
    // numbers.
    writeCrate (crates.getChildFile ("Set 10.crate"), { b });
    writeCrate (crates.getChildFile ("set 2.crate"), { a });
    // Its only track is missing, so this crate counts among the four but makes no mix. The nested
    // crate and the text file below aren't counted at all.
    writeCrate (crates.getChildFile ("Elsewhere.crate"), { temp.file ("Music/gone.wav") });
    writeCrate (crates.getChildFile ("Sub/Nested.crate"), { a });
    crates.getChildFile ("notes.txt").replaceWithText ("not a crate");
    // Two folders without crates: a _Serato_ with no Subcrates in it, and a folder of another name
    // that does hold Subcrates. Both must be taken for Serato libraries and report zero of zero.
    temp.file ("Empty/_Serato_").createDirectory();
    temp.file ("Other/Subcrates").createDirectory();

    AppState state;
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("_Serato_")),
               "Serato: 3 of 4 crates made into mixes (the rest had no files on this computer)");
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("Empty/_Serato_")), "Serato: 0 of 0 crates made into mixes");
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("Other")), "Serato: 0 of 0 crates made into mixes");

    // Names are gathered in library order here because mixesOf returns a map, which sorts by name
    // and would hide the order being tested.
    juce::StringArray names;
    for (const auto& mix : state.library.mixes)
        names.add (mix.name);
    EXPECT_EQ (names, juce::StringArray ({ "Serato: House / Deep", "Serato: set 2", "Serato: Set 10" }));
    EXPECT_EQ (mixesOf (state)["Serato: House / Deep"], juce::StringArray ({ "a.wav", "b.wav", "a.wav" }));
}

// A crate named on another system in its own encoding still becomes a mix,
// its name shown with U+FFFD for the bytes that aren't text; the folder's
// other crates are read as ever.
TEST (ImportFlow, ACrateNamedInAnotherEncodingBecomesAMixAllTheSame)
{
    ScopedDataFolder data;
    TempFolder temp;
    const auto a = writeTune (temp.file ("Music/a.wav"));
    const auto crates = temp.file ("_Serato_/Subcrates");
    writeCrate (crates.getChildFile ("Plain.crate"), { a });
    // The same crate under a Latin-1 name.
    ASSERT_TRUE (crates.getChildFile ("Plain.crate").copyFileTo (crates.getChildFile ("copy")));
    // The name is passed as raw bytes to rename, since a juce::String holds Unicode text and can't
    // carry a lone Latin-1 byte. A hex escape in C++ runs on for as long as hex digits follow; the
    // space and the t end the two used here.
    ASSERT_EQ (::rename (crates.getChildFile ("copy").getFullPathName().toRawUTF8(),
                         (crates.getFullPathName().toStdString() + "/\xe0 la f\xeate.crate").c_str()),
               0);

    AppState state;
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("_Serato_")), "Serato: 2 of 2 crates made into mixes");
    const juce::String replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    // Each of the two bad bytes becomes one U+FFFD, and the letters around them stay. Both mixes
    // hold the same single track.
    const std::map<juce::String, juce::StringArray> expected{ { "Serato: Plain", { "a.wav" } },
                                                              { "Serato: " + replacement + " la f" + replacement + "te", { "a.wav" } } };
    EXPECT_EQ (mixesOf (state), expected);
}

// Imports one tune the library doesn't know and one it has already, with cues set by hand, to show
// what the XML may fill in and what it must leave alone.
TEST (ImportFlow, RekordboxTracksBringTheirGridsCuesAndPlaylists)
{
    ScopedDataFolder data;
    TempFolder temp;
    const auto fresh = writeTune (temp.file ("Music/fresh one.wav"));
    const auto cued = writeTune (temp.file ("Music/cued.wav"));
    const auto xml = temp.file ("rekordbox.xml");
    // Track 1 changes tempo at 30 seconds, has two marks on pad 0, a loop on pad 2 and two memory
    // cues, which have Num -1. Track 2 has one tempo, a mark on pad 1 and a memory cue. Track 3
    // names a missing file. Playlist Club lists them as 2, 3, 1, and Gone holds only track 3.
    xml.replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION Entries=\"3\">"
        "<TRACK TrackID=\"1\" Location=\"" +
        fileUrl (fresh) +
        "\" Album=\"LP\" Genre=\"House\" Comments=\"warm\" Tonality=\"Am\">"
        "<TEMPO Inizio=\"0\" Bpm=\"120\" Battito=\"1\"/><TEMPO Inizio=\"30\" Bpm=\"124\" Battito=\"1\"/>"
        "<POSITION_MARK Name=\"Intro\" Type=\"0\" Start=\"1.5\" Num=\"0\"/>"
        "<POSITION_MARK Name=\"Roll\" Type=\"4\" Start=\"10\" End=\"18.05\" Num=\"2\"/>"
        "<POSITION_MARK Type=\"0\" Start=\"3\" Num=\"-1\"/><POSITION_MARK Type=\"0\" Start=\"4\" Num=\"-1\"/>"
        "<POSITION_MARK Name=\"Later\" Type=\"0\" Start=\"2\" Num=\"0\"/></TRACK>"
        "<TRACK TrackID=\"2\" Location=\"" +
        fileUrl (cued) +
        "\" Genre=\"Techno\" Tonality=\"F#\">"
        "<TEMPO Inizio=\"0.5\" Bpm=\"128\" Battito=\"1\"/><POSITION_MARK Type=\"0\" Start=\"9\" Num=\"1\"/>"
        "<POSITION_MARK Type=\"0\" Start=\"8\" Num=\"-1\"/></TRACK>"
        "<TRACK TrackID=\"3\" Location=\"" +
        fileUrl (temp.file ("Music/gone.wav")) +
        "\"/>"
        "</COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\"><NODE Type=\"0\" Name=\"Gigs\"><NODE Type=\"1\" Name=\"Club\" "
        "KeyType=\"0\">"
        "<TRACK Key=\"2\"/><TRACK Key=\"3\"/><TRACK Key=\"1\"/></NODE></NODE><NODE Type=\"1\" Name=\"Gone\"><TRACK Key=\"3\"/></NODE>"
        "</NODE></PLAYLISTS></DJ_PLAYLISTS>");

    AppState state;
    // Brings in only this tune ahead of the XML, so that it meets the import as a known track
    // while the other one is new.
    state.library.importFiles ({ cued });
    // Its own analysis done first, so the DJ's edits below stay as they are.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto done = trackAt (state, cued)->analysis;
            return done == tunelark::AnalysisState::done || done == tunelark::AnalysisState::failed;
        },
        30000));
    {
        // trackAt gives a const view of a track that isn't const itself, so it may be written
        // through the cast. The values differ from the XML's F# and 128 BPM, so the checks below
        // can tell which side won.
        auto* track = const_cast<tunelark::Track*> (trackAt (state, cued));
        ASSERT_NE (track, nullptr);
        track->hotCues[3] = 7.0;
        track->key = "5A";
        track->bpm = 90;
    }

    // Playlist Gone makes no mix because its one file is missing. That file is also listed in
    // Club, yet it counts once as not found.
    EXPECT_EQ (AppStateImportProbe::import (state, xml),
               "rekordbox: 2 tracks (2 with their beat grid and cues), 1 playlist made into a mix, 1 file not found on this computer");

    const auto* track = trackAt (state, fresh);
    ASSERT_NE (track, nullptr);
    EXPECT_TRUE (track->importedGrid);
    ASSERT_TRUE (track->bpm.has_value());
    // With several tempos in the grid, the track's own BPM is that of the first, 120 and not 124.
    EXPECT_EQ (*track->bpm, 120);
    const auto grid = track->beatGrid();
    ASSERT_TRUE (grid.has_value());
    // At 120 BPM a beat lasts half a second, so beat 60 falls on 30 seconds, where 124 BPM takes
    // over. Beat 80 is then at 30 + 20 * 60 / 124, about 39.68 seconds.
    for (int beat = 0; beat <= 80; ++beat)
        ASSERT_NEAR (grid->timeAt (beat), beat <= 60 ? beat * 0.5 : 30 + (beat - 60) * 60.0 / 124, 1e-6) << beat;
    // The XML's Am is stored in Camelot notation as 8A.
    EXPECT_EQ (track->key, "8A");
    EXPECT_EQ (track->hotCues[0], 2.0) << "a later mark on the same pad wins";
    EXPECT_EQ (track->hotCueNames[0], "Later");
    EXPECT_EQ (track->hotCues[2], 10.0);
    EXPECT_EQ (track->hotCueNames[2], "Roll");
    // The loop runs from 10 to 18.05 seconds, all before the tempo change. 8.05 seconds at two
    // beats a second is 16.1 beats, and the nearest quarter beat is 16.0.
    EXPECT_EQ (track->hotCueLoops[2], 16.0) << "16.1 beats to the nearest quarter";
    EXPECT_FALSE (track->hotCueLoops[0].has_value());
    EXPECT_EQ (track->cuePoint, 3.0) << "the first memory cue";
    EXPECT_EQ (track->album + track->genre + track->comment, "LPHousewarm");

    // A track with a hot cue of its own keeps every cue and its key, but
    // takes the grid and the tags it lacks.
    track = trackAt (state, cued);
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->hotCues[3], 7.0);
    // The XML's mark on pad 1 and its memory cue are both dropped, although those places were
    // free: the one hot cue on pad 3 protects the whole set.
    EXPECT_FALSE (track->hotCues[1].has_value());
    EXPECT_FALSE (track->cuePoint.has_value());
    EXPECT_EQ (track->key, "5A");
    // Tempo belongs to the grid, so 90 gives way to 128, and the first beat comes from the TEMPO
    // element's Inizio.
    EXPECT_EQ (track->bpm, 128.0);
    EXPECT_EQ (track->firstBeat, 0.5);
    EXPECT_EQ (track->genre, "Techno");

    // The folder Gigs becomes part of the mix's name and ROOT is left out. Without the missing
    // track 3, the playlist's order 2, 3, 1 leaves cued before fresh one.
    const std::map<juce::String, juce::StringArray> expected{ { "rekordbox: Gigs / Club", { "cued.wav", "fresh one.wav" } } };
    EXPECT_EQ (mixesOf (state), expected);

    // What was taken over is stored.
    ASSERT_TRUE (state.library.flushSaves());
    // A fresh Library knows only what is on disk, so the flush above has to succeed before it
    // loads.
    tunelark::Library stored;
    stored.load();
    ASSERT_EQ (stored.tracks.size(), 2u);
    ASSERT_EQ (stored.mixes.size(), 1u);
}

// A collection comes in a slice at a time: every entry still finds its
// track, also one naming a file that an earlier slice brought in, and each
// file comes in once.
TEST (ImportFlow, ALargeRekordboxCollectionComesInWhole)
{
    ScopedDataFolder data;
    TempFolder temp;
    std::vector<tunelark::Interop::RekordboxTrack> entries;
    for (int i = 0; i < 1300; ++i)
    {
        const auto file = temp.file ("Music/Track " + juce::String (i) + ".wav");
        // Skips 99, 199 and so on up to 1299, which makes 13 missing files and 1287 present ones.
        // The files are empty, because the import must take them in before any analysis has looked
        // inside.
        if (i % 100 != 99) // 13 not on this computer
        {
            ASSERT_TRUE (file.create());
        }
        tunelark::Interop::RekordboxTrack entry;
        entry.path = file.getFullPathName();
        entry.genre = "Genre " + juce::String (i);
        entries.push_back (entry);
    }
    // Names the first file again as the very last entry, now with a grid but no genre. That puts
    // as many entries as possible between the two.
    tunelark::Interop::RekordboxTrack again;
    again.path = entries.front().path;
    again.bpm = 125.0;
    again.grid = tunelark::BeatGrid{ 125.0, 0.25, {} };
    entries.push_back (again);
    const auto xml = temp.file ("rekordbox.xml");
    ASSERT_TRUE (xml.replaceWithText (tunelark::Interop::writeRekordboxXml (entries, {})));

    AppState state;
    // The line counts entries and not files: 1301 entries less 13 missing gives 1288, one more
    // than the library's 1287 tracks, because Track 0 is named twice.
    EXPECT_EQ (AppStateImportProbe::import (state, xml),
               "rekordbox: 1288 tracks (1288 with their beat grid and cues), 0 playlists made into mixes, 13 files not found on this "
               "computer");

    ASSERT_EQ (state.library.tracks.size(), 1287u);
    std::set<juce::String> paths;
    for (const auto& track : state.library.tracks)
        paths.insert (track.path);
    EXPECT_EQ (paths.size(), 1287u) << "each file once";
    const auto* first = trackAt (state, temp.file ("Music/Track 0.wav"));
    ASSERT_NE (first, nullptr);
    // The last entry has no genre, and it must not wipe the one the first entry gave.
    EXPECT_EQ (first->genre, "Genre 0");
    EXPECT_TRUE (first->importedGrid) << "the last entry found the track the first brought in";
    EXPECT_EQ (first->bpm, 125.0);
    const auto* late = trackAt (state, temp.file ("Music/Track 1250.wav"));
    ASSERT_NE (late, nullptr);
    EXPECT_EQ (late->genre, "Genre 1250");

    ASSERT_TRUE (state.library.flushSaves());
    tunelark::Library stored;
    stored.load();
    EXPECT_EQ (stored.tracks.size(), 1287u);
}

// A DJ's curated keys outlive the analysis of the new files and a reload;
// only "Re-analyse" from the track menu replaces them with the detected ones.
TEST (ImportFlow, RekordboxKeysOutliveTheAnalysis)
{
    // The test builds a TrackTable and needs a display. Without one it is skipped, and the string
    // gives the reason.
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // JUCE treats a program with createInstance set as a standalone application. The stub makes no
    // application object.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ScopedDataFolder data;
    TempFolder temp;
    // A C major chord, so the detector has a key of its own to offer.
    const auto chord = makeSines (44100, 3 * 44100, { 261.63, 329.63, 392.0 });
    // Camelot codes pass through unchanged, and note names are converted: Am to 8A, F# to 2B, Db
    // to 3B. Both arrays are read by the same index.
    const juce::String keys[]{ "8A", "Am", "F#", "11A", "Db" };
    const juce::String expected[]{ "8A", "8A", "2B", "11A", "3B" };
    juce::String entries;
    std::vector<juce::File> files;
    // Six files for five keys: the index 5 is the one without a key, and the Tonality expression
    // must not read keys there.
    for (int i = 0; i <= 5; ++i)
    {
        const auto file = temp.file ("Music/" + juce::String (i) + ".wav");
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (writeWav (file, chord, 44100));
        files.push_back (file);
        // The last entry carries no key: it shows what the detector makes of the chord.
        entries << "<TRACK TrackID=\"" << (i + 1) << "\" Location=\"" << fileUrl (file) << "\""
                << (i < 5 ? " Tonality=\"" + keys[i] + "\"" : juce::String()) << "/>";
    }
    const auto xml = temp.file ("rekordbox.xml");
    xml.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\"><COLLECTION Entries=\"6\">" +
                         entries + "</COLLECTION></DJ_PLAYLISTS>");

    // The size check matters because all_of is true for an empty list and would pass before the
    // import had added anything. A failed analysis doesn't count as done, so it ends in a timeout.
    const auto allAnalysed = [] (AppState& state)
    {
        return state.library.tracks.size() == 6 && std::all_of (state.library.tracks.begin(), state.library.tracks.end(),
                                                                [] (const auto& t) { return t.analysis == tunelark::AnalysisState::done; });
    };
    // Kept outside the block because the check after the menu action needs it, when the first
    // AppState is long gone.
    juce::String detected;
    {
        AppState state;
        AppStateImportProbe::import (state, xml);
        ASSERT_TRUE (pumpUntil ([&] { return allAnalysed (state); }, 60000));
        detected = trackAt (state, files[5])->key;
        ASSERT_TRUE (detected.isNotEmpty());
        for (int i = 0; i < 5; ++i)
        {
            // If the detector found the same key as the XML gave, a kept key and a replaced one
            // would look alike and the test would prove nothing.
            ASSERT_NE (expected[i], detected) << "the fixture needs keys the detector doesn't give";
            EXPECT_EQ (trackAt (state, files[(size_t) i])->key, expected[i]) << i;
        }

        // A file changed on disk is analysed again, and still keeps its curated key.
        const auto id = trackAt (state, files[0])->id;
        state.library.reanalyse (id);
        ASSERT_TRUE (pumpUntil ([&] { return allAnalysed (state); }, 30000));
        EXPECT_EQ (trackAt (state, files[0])->key, "8A");
    }

    // The protection is stored with the track.
    AppState state;
    // The first AppState ended with its block and nothing is imported here, so these six tracks
    // can only have come from disk.
    ASSERT_EQ (state.library.tracks.size(), 6u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE (trackAt (state, files[(size_t) i])->importedKey) << i;
        EXPECT_EQ (trackAt (state, files[(size_t) i])->key, expected[i]) << i;
    }
    EXPECT_FALSE (trackAt (state, files[5])->importedKey);

    TrackTable table (state);
    // Tracks are chosen by id, and only the second and third files. The others show that the
    // action stays within the selection.
    const juce::StringArray chosen{ trackAt (state, files[1])->id, trackAt (state, files[2])->id };
    const auto menu = table.buildMenu (chosen);
    const auto again = std::find_if (menu.begin(), menu.end(), [] (const auto& e) { return e.text == "Re-analyse"; });
    ASSERT_NE (again, menu.end());
    // Runs the entry's action directly, without opening the menu.
    again->action();
    ASSERT_TRUE (pumpUntil ([&] { return allAnalysed (state); }, 30000));
    for (int i = 0; i < 5; ++i)
    {
        const auto* track = trackAt (state, files[(size_t) i]);
        // For the two chosen tracks the detected key arrives and the imported mark goes. The other
        // three keep both, which is why key and mark are checked together.
        const bool replaced = i == 1 || i == 2;
        EXPECT_EQ (track->key, replaced ? detected : expected[i]) << i;
        EXPECT_EQ (track->importedKey, !replaced) << i;
    }
}

// An XML file of another kind and an empty one get the same message, while a missing file gets its
// own with the full path. The extension .Xml shows again that case doesn't matter.
TEST (ImportFlow, BadLibraryFilesSayWhatIsWrongAndImportNothing)
{
    ScopedDataFolder data;
    TempFolder temp;
    temp.file ("page.xml").replaceWithText ("<html><body>not a library</body></html>");
    temp.file ("empty.Xml").replaceWithText ("");

    AppState state;
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("page.xml")), "page.xml: Not a rekordbox XML file");
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("empty.Xml")), "empty.Xml: Not a rekordbox XML file");
    EXPECT_EQ (AppStateImportProbe::import (state, temp.file ("gone.xml")),
               "gone.xml: File not found: " + temp.file ("gone.xml").getFullPathName());
    EXPECT_TRUE (state.library.tracks.empty());
    EXPECT_TRUE (state.library.mixes.empty());
}

// Uses the public importFiles, and so the real message box, where other tests read the lines
// through the probe.
TEST (ImportFlow, OneBoxSaysWhatCameOfTheLibraryItems)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ScopedDataFolder data;
    TempFolder temp;
    const auto a = writeTune (temp.file ("a.wav"));
    const auto b = writeTune (temp.file ("Album/b.wav"));
    temp.file ("set.m3u").replaceWithText ("a.wav\n");
    temp.file ("_Serato_").createDirectory();

    // Finds open boxes by their title among JUCE's top-level windows. The list is built anew on
    // each call because a dismissed box is deleted and an old pointer to it would dangle.
    const auto boxes = []
    {
        std::vector<juce::AlertWindow*> found;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == "Imported")
                    found.push_back (alert);
        return found;
    };

    AppState state;
    state.importFiles ({ a });                                                                  // music only: no box
    state.importFiles ({ temp.file ("Album"), temp.file ("set.m3u"), temp.file ("_Serato_") }); // one box, a line each
    ASSERT_TRUE (pumpUntil ([&] { return !boxes().empty(); }, 5000));
    ASSERT_EQ (boxes().size(), 1u);
    auto* box = boxes().front();
    EXPECT_EQ (box->getNumButtons(), 1);
    // The lines follow the order of the items passed in. The plain folder Album adds none, since
    // it isn't a library item.
    EXPECT_EQ (box->getDescription(), "Imported. Playlist set made into a mix\nSerato: 0 of 0 crates made into mixes");
    EXPECT_TRUE (pumpUntil ([&] { return trackAt (state, b) != nullptr; }, 5000)) << "a plain folder goes to the library's import";
    // The box closes through the message loop, so the wait below is needed to keep it from staying
    // open into the next test.
    box->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&] { return boxes().empty(); }, 5000));
}

// Crates store paths from the top of the drive they lie on, so the same text must be resolved
// against the crate's own file system and not against the system root.
TEST (ImportFlow, SeratoPathsStartAtTheTopOfTheirDrive)
{
    // A drive of its own stands for another drive letter: /dev/shm is usually
    // a file system mounted apart from the one above it.
    const juce::File drive ("/dev/shm");
    if (!drive.isDirectory() || tunelark::Interop::fileSystemRootOf (drive) != drive)
        GTEST_SKIP() << "needs /dev/shm mounted as a file system of its own";
    // Picks a name not yet in use, since /dev/shm is shared with other programs.
    const auto top = drive.getNonexistentChildFile ("tunelark-import", "");
    ASSERT_TRUE (top.createDirectory());
    // Deletes the folder however the test ends, also when an ASSERT returns early. It is declared
    // before the AppState and so runs after that is destroyed.
    struct Remove
    {
        juce::File folder;
        ~Remove() { folder.deleteRecursively(); }
    } remove{ top };

    ScopedDataFolder data;
    const auto a = writeTune (top.getChildFile ("Music/a.wav"));
    const auto b = writeTune (top.getChildFile ("Music/b.wav"));
    const auto fromTop = [&] (const juce::File& file) { return file.getRelativePathFrom (drive); };

    std::string bytes;
    // Four spellings of a path: without a leading slash, with one, with backslashes, and with a
    // drive letter. Only the first two name files here, giving a.wav and b.wav. This crate also
    // has no version record, unlike those from writeCrate.
    for (const auto& path : { fromTop (a), "/" + fromTop (b), fromTop (a).replaceCharacter ('/', '\\'), juce::String ("E:/Music/a.wav") })
    {
        const auto utf16 = path.toUTF16();
        bytes += seratofixtures::track (std::u16string (reinterpret_cast<const char16_t*> (utf16.getAddress())));
    }
    const auto crate = top.getChildFile ("_Serato_/Subcrates/Mine.crate");
    crate.getParentDirectory().createDirectory();
    ASSERT_TRUE (crate.replaceWithData (bytes.data(), bytes.size()));

    AppState state;
    EXPECT_EQ (AppStateImportProbe::import (state, top.getChildFile ("_Serato_")), "Serato: 1 of 1 crate made into a mix");
    const std::map<juce::String, juce::StringArray> expected{ { "Serato: Mine", { "a.wav", "b.wav" } } };
    EXPECT_EQ (mixesOf (state), expected) << "a Windows separator or another drive's letter names no file here";
}

// A big collection takes seconds to read: the window goes on meanwhile, and
// the library changes only once the result is back on the message thread,
// with the items applied in their order.
TEST (ImportFlow, LibrariesAreReadWhileTheWindowGoesOn)
{
    ScopedDataFolder data;
    TempFolder temp;
    const auto a = writeTune (temp.file ("a.wav"));
    const auto b = writeTune (temp.file ("b.wav"));
    temp.file ("set.m3u").replaceWithText ("a.wav\n");

    AppState state;
    juce::WaitableEvent release;
    // Starts as true, so finding it false later proves that the reader ran and set it.
    std::atomic<bool> reading{ false }, onMessageThread{ true };
    AppStateImportProbe::setReader (state,
                                    [&] (const juce::File& item, tunelark::DjLibraryKind kind)
                                    {
                                        // Recorded before reading is raised, because the test
                                        // checks this value as soon as it sees reading turn true.
                                        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                        reading = true;
                                        // Waits in steps of 5 ms instead of once without limit, so
                                        // the job also ends when it is asked to exit and not only
                                        // when the test releases it.
                                        while (!release.wait (5) && !tunelark::NamedThreadPool::currentJobShouldExit())
                                        {
                                        }
                                        return tunelark::readDjLibrary (item, kind);
                                    });

    // The playlist comes before b, which needs no reading. Only an import that keeps the order of
    // its items will hold b back.
    const auto lines = AppStateImportProbe::start (state, { temp.file ("set.m3u"), b });
    ASSERT_TRUE (pumpUntil ([&] { return reading.load(); }, 5000));
    EXPECT_FALSE (onMessageThread);

    bool ran = false;
    juce::MessageManager::callAsync ([&ran] { ran = true; });
    ASSERT_TRUE (pumpUntil ([&] { return ran; }, 2000)) << "the message loop runs while the list is read";
    EXPECT_FALSE (lines->has_value());
    EXPECT_TRUE (state.library.tracks.empty()) << "the music beside the list waits for it, so the order holds";
    EXPECT_TRUE (state.library.mixes.empty());

    release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return lines->has_value(); }, 10000));
    EXPECT_EQ (**lines, juce::StringArray ({ "Playlist set made into a mix" }));
    ASSERT_EQ (state.library.tracks.size(), 2u);
    // The playlist's track is first and b second, as the items were given.
    EXPECT_EQ (state.library.tracks[0].path, a.getFullPathName());
    EXPECT_EQ (state.library.tracks[1].path, b.getFullPathName());
    const std::map<juce::String, juce::StringArray> expected{ { "set", { "a.wav" } } };
    EXPECT_EQ (mixesOf (state), expected);

    // Music alone needs no reading: it is in the library at once.
    const auto c = writeTune (temp.file ("c.wav"));
    const auto none = AppStateImportProbe::start (state, { c });
    // Nothing was pumped since start, so the callback must have run inside that call. The list is
    // set but empty, as music alone has no summary line.
    ASSERT_TRUE (none->has_value());
    EXPECT_TRUE ((*none)->isEmpty());
    EXPECT_NE (trackAt (state, c), nullptr);
}

// Quitting or closing while a list is read: the reader is asked to end and
// waited for, a result already on its way finds nobody, and nothing changes.
TEST (ImportFlow, AStateGoneWhileAListIsReadEndsCleanly)
{
    ScopedDataFolder data;
    TempFolder temp;
    writeTune (temp.file ("a.wav"));
    temp.file ("set.m3u").replaceWithText ("a.wav\n");

    {
        // Held by pointer so that the test can destroy it at a chosen moment and go on to watch
        // what happens afterwards.
        auto state = std::make_unique<AppState>();
        std::atomic<bool> reading{ false }, askedToEnd{ false };
        AppStateImportProbe::setReader (*state,
                                        [&] (const juce::File& item, tunelark::DjLibraryKind kind)
                                        {
                                            reading = true;
                                            // Ends only when the job is asked to exit. It then
                                            // still returns a real result, so there is something
                                            // that must not be applied.
                                            while (!tunelark::NamedThreadPool::currentJobShouldExit())
                                                juce::Thread::sleep (2);
                                            askedToEnd = true;
                                            return tunelark::readDjLibrary (item, kind);
                                        });
        const auto lines = AppStateImportProbe::start (*state, { temp.file ("set.m3u") });
        ASSERT_TRUE (pumpUntil ([&] { return reading.load(); }, 5000));
        state.reset();
        // Checked straight after the reset, with no pumping, so the destructor must both ask the
        // reader to stop and wait for it. The reader also refers to locals of this block and must
        // not outlive them.
        EXPECT_TRUE (askedToEnd);
        // Gives a result that is still on its way the chance to arrive, so that the check below
        // means something.
        pumpFor (200);
        EXPECT_FALSE (lines->has_value());
    }
    {
        auto state = std::make_unique<AppState>();
        const auto lines = AppStateImportProbe::start (*state, { temp.file ("set.m3u") });
        // Not pumping: the finished read waits in the message queue.
        for (int i = 0; i < 5000 && AppStateImportProbe::jobs (*state) > 0; ++i)
            juce::Thread::sleep (1);
        ASSERT_EQ (AppStateImportProbe::jobs (*state), 0);
        EXPECT_FALSE (lines->has_value());
        // Destroys the state between the end of the read and its delivery. The pumping that
        // follows lets the late message run with no state left to receive it.
        state.reset();
        pumpFor (200);
        EXPECT_FALSE (lines->has_value());
    }

    tunelark::Library stored;
    stored.load();
    EXPECT_TRUE (stored.tracks.empty());
    EXPECT_TRUE (stored.mixes.empty());
}

// An old folder whose names another system wrote in Latin-1: the rest comes
// in, and one box names what was left out and why, with U+FFFD where the
// bytes aren't text; more than eight are counted, not listed.
TEST (ImportFlow, NamesThatArentUtf8AreToldInOneBox)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    ScopedDataFolder data;
    TempFolder temp;
    const auto folder = temp.file ("Vieux");
    const auto fine = writeTune (folder.getChildFile ("Fine.wav"));
    // Ten empty files whose names hold Latin-1 bytes, made with open because a juce::File path
    // can't carry them.
    for (int i = 0; i < 10; ++i)
    {
        const auto bytes = folder.getFullPathName().toStdString() + "/Chanson " + std::to_string (i) + " \xe9t\xe9.mp3";
        ::close (::open (bytes.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    // The same search as in the test for library items, but for another title: this box tells of
    // names that couldn't be taken.
    const auto boxes = []
    {
        std::vector<juce::AlertWindow*> found;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == "Some files weren't imported")
                    found.push_back (alert);
        return found;
    };

    AppState state;
    state.importFiles ({ folder });
    // Waits for the box and for the end of the import, as either may come first. The extra pumping
    // then gives a second box time to appear before they are counted.
    ASSERT_TRUE (pumpUntil ([&] { return !boxes().empty() && !state.library.importing(); }, 30000));
    pumpFor (100);
    ASSERT_EQ (boxes().size(), 1u);
    const auto text = boxes().front()->getDescription();
    const juce::String replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    EXPECT_TRUE (text.contains ("valid UTF-8")) << text;
    EXPECT_TRUE (text.contains (folder.getChildFile ("Chanson 0 " + replacement + "t" + replacement + ".mp3").getFullPathName())) << text;
    // Ten names were refused and eight are listed, which leaves two to be counted.
    EXPECT_TRUE (text.contains ("and 2 more")) << text;
    ASSERT_EQ (state.library.tracks.size(), 1u);
    EXPECT_EQ (state.library.tracks[0].path, fine.getFullPathName());
    boxes().front()->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&] { return boxes().empty(); }, 5000));
}
