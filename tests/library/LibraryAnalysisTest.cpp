/*
 * Exercises the analysis of tracks along two routes: real audio files go through import,
 * background jobs and the message loop, while hand-made results go straight to applyAnalysis.
 * analysesRunning ties them together, as it counts the jobs whose results are still to be handled,
 * and the tests wait for it to reach zero before they read a track. Several tests then load a
 * second Library to see what reached the disk, which needs flushSaves first. Each test that builds
 * a Library declares its ScopedDataFolder earlier, so the library is destroyed before the folder
 * guard.
 */
#include "app/SettingsStore.h"
#include "library/AnalysisFixtures.h"
#include "library/AutoHotCues.h"
#include "library/DataFolder.h"
#include "library/Library.h"
#include "library/Waveform.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace tunelark;
using namespace testsupport;

namespace
{
// Sets the automatic hot-cue flag for the scope.
struct ScopedAutoCues
{
    // The old value is read in the initialiser, before the body overwrites it. The destructor puts
    // it back even when a failed ASSERT leaves the test early, so the shared flag does not leak
    // into the next test.
    explicit ScopedAutoCues (bool on) : before (autoHotCues.load()) { autoHotCues = on; }
    ~ScopedAutoCues() { autoHotCues = before; }
    bool before;
};

// Passes on the result of the write, so a caller can stop with ASSERT_TRUE before it analyses a
// file that isn't there.
bool writeMono (const juce::File& file, const std::vector<float>& samples, double rate)
{
    juce::AudioBuffer<float> audio (1, (int) samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        audio.setSample (0, (int) i, samples[i]);
    return writeWav (file, audio, rate);
}

// 120 BPM clicks over a 60 Hz bass, in 16-second phrases (8 bars of 4
// beats) at these levels: a track with an intro, drops, a break and an outro.
std::vector<float> structuredTrack (const std::vector<float>& phraseLevels)
{
    using namespace analysisfixtures;
    const auto seconds = 16.0 * (double) phraseLevels.size();
    auto samples = clickTrack (steadyBeats (120, 0.5, seconds), seconds, rate, 1.0f);
    const auto bass = tones ({ 60.0 }, seconds, 1.0f);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Picks the level by time: second 20 gives 20 / 16 = 1, the second phrase. The min keeps a
        // sample at the very end on the last phrase instead of reading past the list.
        const auto level = phraseLevels[std::min (phraseLevels.size() - 1, (size_t) ((double) i / rate / 16.0))];
        // The weights add up to 0.9, so clicks and bass that each stay within 1 can't clip
        // together at level 1.
        samples[i] = level * (0.6f * samples[i] + 0.3f * bass[i]);
    }
    return samples;
}

// Without a file the path is empty, which is enough for tests that apply results by hand and never
// decode. "Unknown artist" matters: it is the placeholder a tag may overwrite.
Track trackAt (const juce::String& id, const juce::File& file = {})
{
    Track t;
    t.id = id;
    t.title = "From the name";
    t.artist = "Unknown artist";
    t.path = file.getFullPathName();
    return t;
}

// The pointer leads into library.tracks, so it lasts only while that vector isn't resized or
// replaced. A null result means that no track has this exact path.
Track* byPath (Library& library, const juce::File& file)
{
    for (auto& t : library.tracks)
        if (t.path == file.getFullPathName())
            return &t;
    return nullptr;
}

// A result as the job would deliver it for this library.
AnalysisResult resultFor (Library& library, const juce::String& id, bool withAnalysis = true)
{
    // The generation keeps its default; a test that needs an outdated result sets it. With
    // withAnalysis false the analysis stays empty, which applyAnalysis takes as a failed one.
    AnalysisResult r;
    r.library = &library;
    r.trackId = id;
    // Shares the library's own flag, so the result counts as live for as long as the library does.
    r.alive = library.alive;
    if (withAnalysis)
    {
        auto& a = r.analysis.emplace();
        a.duration = 200;
        a.grid = BeatGrid{ 125, 0.4, {} };
        a.key = MusicalKey{ 2, true };
        a.energy = 0.7;
        // The three bands get equal lengths, as columns of one overview.
        a.waveform.low = a.waveform.mid = a.waveform.high = { 0.1f, 0.2f };
        r.anchors = { { 64, 31.0 }, { 128, 61.5 } };
        r.sections = { { 0.4, "Start" }, { 31.1, "Drop" } };
    }
    return r;
}
} // namespace

TEST (LibraryAnalysis, AFolderOfFixturesIsAnalysedInTheBackground)
{
    ScopedDataFolder data;
    ScopedAutoCues cues (true);
    TempFolder temp;
    const auto music = temp.folder().getChildFile ("music");
    ASSERT_TRUE (music.createDirectory());

    // A structured track, one whose tags name it, one too short for a
    // tempo, and two that can't be decoded.
    const auto structured = music.getChildFile ("structured.wav");
    // Six phrases of 16 s make 96 s: a quiet intro, a loud stretch of two phrases, a quiet break,
    // a loud phrase and a quiet outro. The expected duration, overview size and cue places below
    // all follow from these levels.
    ASSERT_TRUE (writeMono (structured, structuredTrack ({ 0.1f, 1.0f, 1.0f, 0.1f, 1.0f, 0.1f }), 44100));
    const auto tagged = music.getChildFile ("tagged.mp3");
    ASSERT_TRUE (ffmpegConvert (structured, tagged,
                                { "-t", "20", "-c:a", "libmp3lame", "-metadata", "title=Tagged Title", "-metadata", "artist=Tagged Artist",
                                  "-metadata", "album=Tagged Album", "-metadata", "date=2004" }));
    const auto tiny = music.getChildFile ("tiny.wav");
    // A thousand samples are about 23 ms, less than a single beat at any usual tempo.
    ASSERT_TRUE (writeWav (tiny, makeSines (44100, 1000, { 440 }), 44100));
    const auto broken = music.getChildFile ("broken.flac");
    broken.replaceWithText ("this is not a FLAC file at all");
    const auto empty = music.getChildFile ("empty.wav");
    ASSERT_TRUE (writeWav (empty, juce::AudioBuffer<float> (1, 0), 44100));

    Library library;
    library.importFiles ({ music });
    // Two waits are needed: the count of analyses may still be zero while the import is under way,
    // so waiting for it alone could end too soon.
    ASSERT_TRUE (pumpUntil ([&] { return !library.importing(); }, 20000));
    // The two undecodable files become tracks as well; only their analysis fails.
    ASSERT_EQ (library.tracks.size(), 5u);
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }, 120000));

    // The structured track: tempo, grid, key, energy, overview and hot cues
    // at its sections.
    const auto* s = byPath (library, structured);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->analysis, AnalysisState::done);
    EXPECT_NEAR (s->duration, 96.0, 0.001);
    ASSERT_TRUE (s->bpm.has_value());
    EXPECT_NEAR (*s->bpm, 120.0, 0.05);
    // The remainder folds away whole beats of half a second, so a first beat at 0.0, 0.5 or 1.0
    // passes equally. Only the phase of the grid is checked.
    EXPECT_NEAR (std::remainder (s->firstBeat - 0.5, 0.5), 0.0, 0.01);
    EXPECT_EQ (s->detectedFirstBeat, std::optional<double> (s->firstBeat));
    EXPECT_TRUE (s->gridAnchors.empty());
    EXPECT_FALSE (s->key.isEmpty());
    EXPECT_GT (s->energy, 0.0);
    // The overview has 50 columns a second, so 96 s give 4800. On disk that is a fixed 12 bytes
    // plus 12 for each column, 57,612 in all.
    EXPECT_EQ (library.waveform (s->id).size(), 96u * 50);
    EXPECT_EQ (waveformFile (s->id).getSize(), 12 + 12 * 96 * 50);
    const char* names[] = { "Start", "Drop", "Break", "Outro" };
    // Section starts in bars from the first beat. Phrases 0, 1, 3 and 5 begin at bars 0, 8, 24 and
    // 40; the loud phrase at bar 32 is a second drop and gets no cue of its own.
    const double bars[] = { 0, 8, 24, 40 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (s->hotCueNames[(size_t) i], names[i]);
        ASSERT_TRUE (s->hotCues[(size_t) i].has_value()) << names[i];
        // A bar is four beats of 0.5 s, hence the factor 2: the break at bar 24 lies 48 s after
        // the first beat.
        EXPECT_NEAR (*s->hotCues[(size_t) i], s->firstBeat + bars[i] * 2.0, 0.01) << names[i];
    }
    for (int i = 4; i < hotCueSlots; ++i)
        EXPECT_FALSE (s->hotCues[(size_t) i].has_value());
    // The file it was made from is noted with it.
    EXPECT_EQ (s->fileSize, structured.getSize());
    EXPECT_EQ (s->fileModified, structured.getLastModificationTime().toMilliseconds());
    // This is the comparison a later look at the file makes; if the stamp didn't match right after
    // the analysis, the track would be analysed again for nothing.
    EXPECT_EQ (checkAnalysedFile (*s), AnalysedFile::same);

    // Tags replace the names taken from the file.
    const auto* t = byPath (library, tagged);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->analysis, AnalysisState::done);
    EXPECT_EQ (t->title, "Tagged Title");
    EXPECT_EQ (t->artist, "Tagged Artist");
    EXPECT_EQ (t->album, "Tagged Album");
    EXPECT_EQ (t->year, 2004);

    // Too short for a tempo: done, without a grid.
    const auto* shortOne = byPath (library, tiny);
    EXPECT_EQ (shortOne->analysis, AnalysisState::done);
    EXPECT_FALSE (shortOne->bpm.has_value());
    // Without a tempo the first beat stays at zero, so bpm is what tells whether there is a grid.
    EXPECT_EQ (shortOne->firstBeat, 0.0);

    // Undecodable: failed, nothing written.
    for (const auto& file : { broken, empty })
    {
        const auto* f = byPath (library, file);
        EXPECT_EQ (f->analysis, AnalysisState::failed) << file.getFileName();
        EXPECT_FALSE (waveformFile (f->id).exists());
        EXPECT_FALSE (f->bpm.has_value());
        // No stamp is kept for a failed file.
        EXPECT_FALSE (f->fileSize.has_value());
    }

    // All of it is in library.json.
    ASSERT_TRUE (library.flushSaves());
    // A second library sees only what was written, so this proves the save and not the state in
    // memory. The pointer s stays valid, since it leads into the first library, which is
    // unchanged.
    Library reread;
    reread.load();
    ASSERT_EQ (reread.tracks.size(), 5u);
    const auto* again = byPath (reread, structured);
    EXPECT_EQ (again->bpm, s->bpm);
    EXPECT_EQ (again->fileSize, s->fileSize);
    EXPECT_EQ (again->fileModified, s->fileModified);
    EXPECT_EQ (again->hotCueNames[1], "Drop");
    // The failure is stored too, so a restart doesn't turn the track back into a pending one.
    EXPECT_EQ (byPath (reread, broken)->analysis, AnalysisState::failed);
}

TEST (LibraryAnalysis, QuittingDuringAnAnalysisReturnsSoon)
{
    ScopedDataFolder data;
    TempFolder temp;
    // Eight minutes at 48 kHz take far longer to analyse than the quit may wait.
    const auto file = temp.file ("long.wav");
    ASSERT_TRUE (writeMono (file, analysisfixtures::tones ({ 220.0, 331.0 }, 480, 0.2f, 48000), 48000));

    auto library = std::make_unique<Library>();
    // Both tracks use the same long file, so two jobs are busy at once when the library goes.
    library->tracks = { trackAt ("LONG", file), trackAt ("NEXT", file) };
    library->startAnalysis ("LONG");
    library->startAnalysis ("NEXT");
    ASSERT_EQ (library->analysesRunning, 2);
    juce::Thread::sleep (300); // both are running by now

    const auto start = std::chrono::steady_clock::now();
    // The destructor runs here, on the test's own thread, so the measured time is the whole wait
    // for the jobs.
    library.reset();
    const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (took, 10.0) << "the library waits at most 10 s for its analyses";
    // The overview file serves as evidence: had the job run to its end, it would exist.
    EXPECT_FALSE (waveformFile ("LONG").exists()) << "the job stopped before its end";

    // Whatever was posted before the end is dropped.
    pumpFor (100);
}

TEST (LibraryAnalysis, ReanalysingWhileRunningQueuesASecondJob)
{
    ScopedDataFolder data;
    TempFolder temp;
    const auto file = temp.file ("clicks.wav");
    ASSERT_TRUE (writeMono (file, analysisfixtures::clickTrack (analysisfixtures::steadyBeats (128, 0.2, 20), 20), 44100));

    Library library;
    library.tracks = { trackAt ("T", file) };
    library.startAnalysis ("T");
    // The second request doesn't take the place of the first in the count. Both jobs have to
    // report back before it returns to zero.
    library.reanalyse ("T");
    EXPECT_EQ (library.analysesRunning, 2);
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }, 60000));
    EXPECT_EQ (library.tracks[0].analysis, AnalysisState::done);
    EXPECT_NEAR (library.tracks[0].bpm.value_or (0), 128, 0.05);

    // An unknown id starts nothing.
    library.startAnalysis ("nobody");
    // The count must not rise for an unknown id, as no job would ever bring it down again.
    EXPECT_EQ (library.analysesRunning, 0);
}

TEST (LibraryAnalysis, AnOlderAnalysisFinishingLateChangesNothing)
{
    ScopedDataFolder data;
    TempFolder temp;
    // The first analysis reads a long file that takes a while; before it ends
    // the track's file changes (a download finished) and is analysed again.
    const auto slow = temp.file ("slow.wav");
    // The two files differ in tempo (100 and 140) and length (240 s and 20 s), so the values in
    // the track tell which analysis won.
    ASSERT_TRUE (writeMono (slow, analysisfixtures::clickTrack (analysisfixtures::steadyBeats (100, 0.2, 240), 240, 48000), 48000));
    const auto quick = temp.file ("quick.wav");
    ASSERT_TRUE (writeMono (quick, analysisfixtures::clickTrack (analysisfixtures::steadyBeats (140, 0.2, 20), 20), 44100));

    Library library;
    library.tracks = { trackAt ("T", slow) };
    library.startAnalysis ("T");
    // The path is changed before reanalyse, so that the new job reads the quick file.
    library.tracks[0].path = quick.getFullPathName();
    library.reanalyse ("T");

    // Zero means that the slow job has been dealt with as well, so its chance to overwrite the
    // newer values has passed.
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }, 120000));
    EXPECT_EQ (library.tracks[0].analysis, AnalysisState::done);
    EXPECT_NEAR (library.tracks[0].bpm.value_or (0), 140, 0.05);
    EXPECT_NEAR (library.tracks[0].duration, 20, 0.01);
    // The overview on disk is the newer one too.
    const auto stored = readWaveformFile (waveformFile ("T"));
    // Compares disk with memory: a late job that wrote its overview file but had its result
    // dropped would leave the two with different lengths.
    EXPECT_EQ (stored.size(), library.waveforms.at ("T")->size());

    // A result of the replaced analysis that was already on its way is dropped.
    auto late = resultFor (library, "T");
    // The first analysis is generation 1 and reanalyse has moved the track on, so this result no
    // longer matches. Its tempo would be 125, which the last check would notice.
    late.generation = 1;
    // applyAnalysis takes one off the count even for a result it drops, so the job that never ran
    // is added by hand.
    ++library.analysesRunning;
    library.applyAnalysis (late);
    EXPECT_EQ (library.analysesRunning, 0);
    EXPECT_NEAR (library.tracks[0].bpm.value_or (0), 140, 0.05);
}

TEST (LibraryAnalysis, ApplyingTagsAndMeasurements)
{
    ScopedDataFolder data;
    ScopedAutoCues cues (true);
    Library library;

    // Tags: a title always, an artist only over "Unknown artist" or nothing,
    // the other texts and the year only where the track has none.
    library.tracks = { trackAt ("A"), trackAt ("B") };
    // B has its own artist, album and year but no genre, so of its tags only title and genre may
    // land.
    library.tracks[1].artist = "Someone";
    library.tracks[1].album = "Own album";
    library.tracks[1].year = 1990;
    // Stands for two running jobs; each applied result takes one off.
    library.analysesRunning = 2;
    for (const auto* id : { "A", "B" })
    {
        auto r = resultFor (library, id);
        r.tags.title = "Tag title";
        r.tags.artist = "Tag artist";
        r.tags.album = "Tag album";
        r.tags.genre = "Tag genre";
        r.tags.year = 2011;
        library.applyAnalysis (r);
    }
    // These references stay good through the later calls, because no track is added or removed.
    const auto& a = library.tracks[0];
    const auto& b = library.tracks[1];
    EXPECT_EQ (library.analysesRunning, 0);
    EXPECT_EQ (a.title, "Tag title");
    EXPECT_EQ (a.artist, "Tag artist");
    EXPECT_EQ (a.album, "Tag album");
    EXPECT_EQ (a.year, 2011);
    EXPECT_EQ (b.title, "Tag title");
    EXPECT_EQ (b.artist, "Someone");
    EXPECT_EQ (b.album, "Own album");
    EXPECT_EQ (b.genre, "Tag genre");
    EXPECT_EQ (b.year, 1990);

    // Measurements.
    EXPECT_EQ (a.analysis, AnalysisState::done);
    EXPECT_EQ (a.duration, 200);
    EXPECT_EQ (a.bpm, std::optional<double> (125));
    EXPECT_EQ (a.firstBeat, 0.4);
    EXPECT_EQ (a.detectedFirstBeat, std::optional<double> (0.4));
    EXPECT_EQ (a.gridAnchors, (std::vector<BeatGrid::Anchor>{ { 64, 31.0 }, { 128, 61.5 } }));
    // The anchors are stored twice: those in use and those detected. They are equal here because
    // no imported grid stands in the way.
    EXPECT_EQ (a.detectedAnchors, a.gridAnchors);
    EXPECT_EQ (a.key, "7A"); // D minor
    EXPECT_EQ (a.energy, 0.7);
    EXPECT_EQ (library.waveform ("A").low, (std::vector<float>{ 0.1f, 0.2f }));
    EXPECT_EQ (a.hotCueNames[0], "Start");
    EXPECT_EQ (a.hotCues[1], std::optional<double> (31.1));
    EXPECT_FALSE (a.hotCues[2].has_value());

    // A later analysis without tempo or key drops the old ones.
    auto none = resultFor (library, "A");
    none.analysis->grid.reset();
    none.analysis->key.reset();
    none.anchors.clear();
    library.applyAnalysis (none);
    EXPECT_FALSE (a.bpm.has_value());
    EXPECT_EQ (a.firstBeat, 0.0);
    EXPECT_FALSE (a.detectedFirstBeat.has_value());
    EXPECT_TRUE (a.gridAnchors.empty());
    EXPECT_TRUE (a.key.isEmpty());

    // A failed analysis applies its tags and leaves the measurements.
    auto failed = resultFor (library, "B", false);
    // B already has a title from a tag, and the new one replaces it even though the analysis
    // failed.
    failed.tags.title = "Retitled";
    library.applyAnalysis (failed);
    EXPECT_EQ (b.analysis, AnalysisState::failed);
    EXPECT_EQ (b.title, "Retitled");
    // The tempo from the earlier success outlives the failure, so a failed state doesn't mean that
    // the track has no measurements.
    EXPECT_EQ (b.bpm, std::optional<double> (125));

    ASSERT_TRUE (library.flushSaves());
    Library reread;
    reread.load();
    ASSERT_EQ (reread.tracks.size(), 2u);
    EXPECT_EQ (reread.tracks[1].title, "Retitled");
    EXPECT_EQ (reread.tracks[1].analysis, AnalysisState::failed);
}

TEST (LibraryAnalysis, AutomaticHotCuesAndImportedGrids)
{
    ScopedDataFolder data;
    struct Case
    {
        const char* name;
        bool setting, importedGrid, oneCueSet;
        size_t sections;
        int expectedCues;
    };
    // The last column counts all cues set afterwards. For "a cue already set" the 1 is the cue
    // placed by hand in slot 5: a single existing cue keeps every automatic one away. An imported
    // grid does the same.
    const Case cases[] = {
        { "two sections", true, false, false, 2, 2 }, { "six sections give four", true, false, false, 6, 4 },
        { "setting off", false, false, false, 2, 0 }, { "a cue already set", true, false, true, 2, 1 },
        { "imported grid", true, true, false, 2, 0 }, { "no sections", true, false, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedAutoCues cues (c.setting);
        Library library;
        library.tracks = { trackAt ("T") };
        auto& t = library.tracks[0];
        t.importedGrid = c.importedGrid;
        // The old grid differs from the result in every part (100 against 125, 0.1 against 0.4,
        // one anchor against two), so a grid mixed from both would be noticed.
        t.bpm = 100;
        t.firstBeat = 0.1;
        t.gridAnchors = { { 32, 19.3 } };
        if (c.oneCueSet)
            t.hotCues[5] = 12.0;

        auto r = resultFor (library, "T");
        r.sections.clear();
        for (size_t i = 0; i < c.sections; ++i)
            r.sections.push_back ({ 10.0 * (double) i, "Label " + juce::String ((int) i) });
        library.applyAnalysis (r);

        const auto set = std::count_if (t.hotCues.begin(), t.hotCues.end(), [] (const auto& cue) { return cue.has_value(); });
        EXPECT_EQ (set, c.expectedCues);
        if (!c.oneCueSet && c.expectedCues > 0)
        {
            // Cues take the sections from the front: with six sections, the fourth slot must hold
            // "Label 3" and not the last label.
            EXPECT_EQ (t.hotCueNames[(size_t) c.expectedCues - 1], "Label " + juce::String (c.expectedCues - 1));
        }

        // An imported grid stays; the detected one is always updated.
        EXPECT_EQ (t.bpm, std::optional<double> (c.importedGrid ? 100 : 125));
        // Tempo, first beat and anchors move together; replacing only some of them would put the
        // beats in the wrong places.
        EXPECT_EQ (t.firstBeat, c.importedGrid ? 0.1 : 0.4);
        EXPECT_EQ (t.gridAnchors.size(), c.importedGrid ? 1u : 2u);
        EXPECT_EQ (t.detectedFirstBeat, std::optional<double> (0.4));
        EXPECT_EQ (t.detectedAnchors.size(), 2u);
    }
}

TEST (LibraryAnalysis, AnImportedKeyStaysUntilReplacedByChoice)
{
    ScopedDataFolder data;
    struct Case
    {
        const char* name;
        bool importedKey;
        const char* key;
        bool detected;
        const char* expectedKey;
        bool expectedImported;
    };
    // The result's key is D minor, "7A".
    const Case cases[] = {
        { "imported key kept", true, "11B", true, "11B", true },
        { "kept without a detected key", true, "11B", false, "11B", true },
        { "detected key replaces its own", false, "11B", true, "7A", false },
        { "an empty imported key is no key", true, "", true, "7A", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Library library;
        library.tracks = { trackAt ("T") };
        auto& t = library.tracks[0];
        t.importedKey = c.importedKey;
        t.key = c.key;
        auto r = resultFor (library, "T");
        if (!c.detected)
            r.analysis->key.reset();
        library.applyAnalysis (r);
        EXPECT_EQ (t.key, c.expectedKey);
        // The flag must follow the key: left on after a detected key went in, it would guard that
        // key as if it had been imported.
        EXPECT_EQ (t.importedKey, c.expectedImported);
        EXPECT_EQ (t.analysis, AnalysisState::done);
    }
}

TEST (LibraryAnalysis, ResultsForAGoneTrackOrLibraryChangeNothing)
{
    ScopedDataFolder data;
    Library library;
    library.tracks = { trackAt ("T") };
    // Starts at two so that both outcomes can be read from the count: the removed track takes it
    // to one, and the result of the dying library leaves it there.
    library.analysesRunning = 2;

    // A removed track: the count goes down, nothing is saved.
    library.applyAnalysis (resultFor (library, "removed"));
    EXPECT_EQ (library.analysesRunning, 1);
    EXPECT_TRUE (library.flushSaves());
    // A flush with nothing changed succeeds and writes no file.
    EXPECT_FALSE (libraryFile().exists());

    // A result whose library has begun to go is dropped whole.
    auto late = resultFor (library, "T");
    // Only the result's flag is swapped. The library itself lives on, so the test can still look
    // at it and see that nothing was touched.
    late.alive = std::make_shared<std::atomic<bool>> (false);
    library.applyAnalysis (late);
    EXPECT_EQ (library.analysesRunning, 1);
    EXPECT_EQ (library.tracks[0].analysis, AnalysisState::pending);
    EXPECT_TRUE (library.waveforms.empty());
}

TEST (LibraryAnalysis, AutomaticHotCueSetting)
{
    TempFolder temp;
    // Starts from false, so the load below has to turn the flag on for the check to pass.
    ScopedAutoCues restore (false);
    auto settings = makeSettingsStore (temp.file ("settings.xml"));
    loadAutoHotCues (*settings);
    EXPECT_TRUE (autoHotCues.load()) << "on when the setting is missing";
    setAutoHotCues (*settings, false);
    EXPECT_FALSE (autoHotCues.load());
    // The fallback given is true, so false can only come from the stored setting.
    EXPECT_FALSE (settings->getBoolValue (autoCuesSettingKey, true));
    // Set against the stored value, so the second load has to change it back.
    autoHotCues = true;
    loadAutoHotCues (*settings);
    EXPECT_FALSE (autoHotCues.load());
}

// A file replaced after its analysis (another size or time) is analysed again
// and a deleted one is marked missing, whichever road finds it: the look a
// load or a preview takes, the start's look over every track, or the start
// after the program ended. An unchanged file and one analysed before stamps
// were kept are left alone, and a file put back clears the mark.
TEST (LibraryAnalysis, AFileReplacedOrGoneSinceItsAnalysisIsFound)
{
    using namespace analysisfixtures;
    // The three differ in what leads to the look: checkFile for one track at a time, checkFiles
    // over the whole library, or checkFiles after the library was rebuilt from disk.
    enum class Road
    {
        aLook,
        theStartsLook,
        theNextStart
    };
    for (const auto road : { Road::aLook, Road::theStartsLook, Road::theNextStart })
    {
        SCOPED_TRACE ((int) road);
        ScopedDataFolder data;
        TempFolder temp;
        const auto replaced = temp.file ("replaced.wav"), gone = temp.file ("gone.wav"), same = temp.file ("same.wav"),
                   old = temp.file ("old.wav");
        // 20 s here against 45 s for the replacement changes the file size too, so the change is
        // found even if both writes carry the same time.
        ASSERT_TRUE (writeMono (replaced, clickTrack (steadyBeats (124, 0.5, 20), 20), rate));
        for (const auto& f : { gone, same, old })
            ASSERT_TRUE (writeMono (f, clickTrack (steadyBeats (128, 0.25, 6), 6), rate));

        auto library = std::make_unique<Library>();
        library->importFiles ({ replaced, gone, same, old });
        ASSERT_EQ (library->tracks.size(), 4u);
        ASSERT_TRUE (pumpUntil ([&] { return library->analysesRunning == 0; }, 120000));
        const auto idOf = [&] (const juce::File& f) { return byPath (*library, f)->id; };
        // The ids are copied out because the library may be destroyed and rebuilt below, which
        // would leave track pointers dangling.
        const auto ids = std::map<juce::String, juce::String>{
            { "replaced", idOf (replaced) }, { "gone", idOf (gone) }, { "same", idOf (same) }, { "old", idOf (old) }
        };
        // Captures the library pointer by reference and searches anew at each call, so it also
        // works on the rebuilt library.
        const auto track = [&] (const char* name) { return library->findTrack (ids.at (name)); };
        ASSERT_NEAR (track ("replaced")->duration, 20.0, 0.01);
        ASSERT_TRUE (track ("replaced")->bpm.has_value());
        // As a track of an older library would be: analysed, no stamp.
        track ("old")->fileSize.reset();
        track ("old")->fileModified.reset();
        // Saved now so that the next start reads the track without its stamp; otherwise that road
        // would test something else.
        ASSERT_TRUE (library->save());

        // Another piece of music at the same path, and a file deleted; the
        // old track's file is replaced too, but nothing says it was.
        ASSERT_TRUE (writeMono (replaced, clickTrack (steadyBeats (97, 0.3, 45), 45), rate));
        ASSERT_TRUE (gone.deleteFile());
        ASSERT_TRUE (writeMono (old, clickTrack (steadyBeats (97, 0.3, 45), 45), rate));

        if (road == Road::theNextStart)
        {
            // The old library is gone before the new one is made, as when the program ends and
            // starts again.
            library.reset();
            library = std::make_unique<Library>();
            library->load();
            ASSERT_EQ (library->tracks.size(), 4u);
            // Loading alone changes nothing: the track still counts as done with its old values
            // until the files are looked at.
            EXPECT_EQ (track ("replaced")->analysis, AnalysisState::done);
        }
        // Capturing has to begin before the look, which may print its message at once.
        testing::internal::CaptureStdout();
        if (road == Road::aLook)
        {
            // The answer tells whether the file is there, not whether it is unchanged, so a
            // replaced file gives true as well.
            EXPECT_TRUE (library->checkFile (ids.at ("replaced")));
            EXPECT_FALSE (library->checkFile (ids.at ("gone")));
            EXPECT_TRUE (library->checkFile (ids.at ("same")));
            EXPECT_TRUE (library->checkFile (ids.at ("old")));
        }
        else
            library->checkFiles();

        // Waits for the effects themselves first, since the count may still be zero before the new
        // analysis has begun. The second wait then lets every job finish before the output is
        // read.
        ASSERT_TRUE (
            pumpUntil ([&] { return track ("gone")->fileMissing && std::abs (track ("replaced")->duration - 45.0) < 0.01; }, 120000));
        ASSERT_TRUE (pumpUntil ([&] { return library->analysesRunning == 0; }, 120000));
        const auto said = juce::StringArray::fromLines (testing::internal::GetCapturedStdout());
        juce::StringArray again;
        for (const auto& line : said)
            if (line.contains ("analysing it again"))
                again.add (line);
        // Exactly one line proves that the unchanged file and the one without a stamp were left
        // alone, which their values alone would not show for the unchanged one.
        ASSERT_EQ (again.size(), 1) << "only the replaced file is analysed again\n" << said.joinIntoString ("\n");
        EXPECT_TRUE (again[0].contains (replaced.getFullPathName())) << again[0];
        const auto* r = track ("replaced");
        EXPECT_EQ (r->analysis, AnalysisState::done);
        EXPECT_NEAR (r->duration, 45.0, 0.01);
        ASSERT_TRUE (r->bpm.has_value());
        EXPECT_NEAR (*r->bpm, 97.0, 0.5);
        // The new analysis must bring a new stamp; with the old one, each look would start yet
        // another analysis.
        EXPECT_EQ (checkAnalysedFile (*r), AnalysedFile::same);
        EXPECT_FALSE (r->fileMissing);

        const auto* g = track ("gone");
        EXPECT_TRUE (g->fileMissing);
        EXPECT_EQ (g->analysis, AnalysisState::done) << "its analysis stays for when the file is back";
        EXPECT_FALSE (track ("same")->fileMissing);
        // The file now holds 45 s of music, yet the track keeps its 6 s: without a stamp there is
        // nothing to compare.
        EXPECT_NEAR (track ("old")->duration, 6.0, 0.01);

        // What was found is saved; the missing mark is not, it is looked for anew.
        ASSERT_TRUE (library->flushSaves());
        {
            Library reread;
            reread.load();
            const auto* saved = reread.findTrack (ids.at ("replaced"));
            ASSERT_NE (saved, nullptr);
            EXPECT_NEAR (saved->duration, 45.0, 0.01);
            // The file is still gone at this point; the mark is absent only because this library
            // has loaded but not looked.
            EXPECT_FALSE (reread.findTrack (ids.at ("gone"))->fileMissing);
        }

        // Put back, the file is found again.
        ASSERT_TRUE (writeMono (gone, clickTrack (steadyBeats (128, 0.25, 6), 6), rate));
        // One look is enough to clear the mark, with no reload or new import.
        EXPECT_TRUE (library->checkFile (ids.at ("gone")));
        EXPECT_FALSE (track ("gone")->fileMissing);
    }
}
