#include "library/DataFolder.h"
#include "library/Library.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
using namespace tunelark;

namespace
{
// Counts the library's change messages as the message loop delivers them.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (Library& l) : library (l) { library.addChangeListener (this); }
    ~ChangeCounter() override { library.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        toldIdle = toldIdle || library.analysesRunning == 0;
    }

    // The messages sent so far, once they have arrived.
    int settle()
    {
        pumpFor (30);
        return count;
    }

    // A message came once no analysis was running: the one that tells of
    // the last result has arrived.
    bool toldIdle = false;
    Library& library;
    int count = 0;
};

// What a fresh start would read, once every save has reached the disk.
std::unique_ptr<Library> reread (Library& library)
{
    EXPECT_TRUE (library.flushSaves()) << library.saveError();
    auto fresh = std::make_unique<Library>();
    fresh->load();
    return fresh;
}

juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
    return file;
}

Track track (const juce::String& id, const juce::String& path = {})
{
    Track t;
    t.id = id;
    t.title = "Title " + id;
    t.path = path.isEmpty() ? "/music/" + id + ".mp3" : path;
    return t;
}

MixEntry entry (const juce::String& id, const juce::String& trackId)
{
    MixEntry e;
    e.id = id;
    e.track = trackId;
    return e;
}

std::vector<juce::String> entryIds (const Mix& mix)
{
    std::vector<juce::String> ids;
    for (const auto& e : mix.entries)
        ids.push_back (e.id);
    return ids;
}

juce::File artworkFile (const juce::String& id, const char* extension)
{
    return appDataFolder().getChildFile ("Artwork").getChildFile (id + extension);
}
} // namespace

TEST (LibraryImport, TakesTheMusicFilesByExtension)
{
    const std::pair<const char*, bool> names[]{
        { "a.mp3", true },    { "a.m4a", true },      { "a.aac", true },      { "a.wav", true },      { "a.aif", true },
        { "a.aiff", true },   { "a.flac", true },     { "a.caf", true },      { "a.alac", true },     { "a.ogg", true },
        { "LOUD.MP3", true }, { "x.FlAc", true },     { "notes.txt", false }, { "video.mp4", false }, { "song.opus", false },
        { "noext", false },   { "trailing.", false }, { "mp3", false },       { "a.mp3.txt", false }, { "a.txt.mp3", true },
        { ".mp3", true },
    };
    for (const auto& [name, audio] : names)
        EXPECT_EQ (isAudioFile (juce::File ("/music").getChildFile (name)), audio) << name;
}

TEST (LibraryImport, AddsEveryMusicFileBelowTheFoldersOnce)
{
    ScopedDataFolder data;
    TempFolder temp;
    const auto music = temp.file ("music");

    // Real audio where it is cheap to make; the import itself never reads the files.
    ASSERT_TRUE (music.getChildFile ("sub/deeper").createDirectory());
    const auto sine = makeSines (44100, 4410, { 440.0 });
    ASSERT_TRUE (writeWav (music.getChildFile ("Intro.wav"), sine, 44100));
    ASSERT_TRUE (writeWav (music.getChildFile ("sub/deeper/Deep One - Low.wav"), sine, 44100));
    const juce::File audio[]{
        music.getChildFile ("Intro.wav"),
        music.getChildFile ("sub/deeper/Deep One - Low.wav"),
        touch (music.getChildFile ("Some Artist - Some Title.mp3")),
        touch (music.getChildFile ("A - B - C.flac")),
        touch (music.getChildFile ("Track-One.mp3")),
        touch (music.getChildFile ("LOUD.MP3")),
        touch (music.getChildFile ("sub/.hidden.ogg")),
        touch (music.getChildFile ("sub/deeper/  Spaced  -  Out  .aiff")),
        touch (music.getChildFile ("sub/x.m4a")),
        touch (music.getChildFile ("sub/x.caf")),
        touch (music.getChildFile ("sub/x.alac")),
        touch (music.getChildFile ("sub/x.aac")),
        touch (music.getChildFile ("sub/x.AIF")),
    };
    for (const auto* other : { "notes.txt", "video.mp4", "song.opus", "noext", "sub/cover.jpg", "sub/deeper/trailing." })
        touch (music.getChildFile (other));
    // A link back up the tree must not send the walk round in circles.
    ASSERT_EQ (symlink (music.getFullPathName().toRawUTF8(), music.getChildFile ("sub/loop").getFullPathName().toRawUTF8()), 0);
    const auto single = touch (temp.file ("elsewhere/Solo - Song.ogg"));

    Library library;
    library.tracks.push_back (track ("OLD", music.getChildFile ("LOUD.MP3").getFullPathName()));
    ChangeCounter changes (library);
    const auto before = juce::Time::getCurrentTime();
    library.importFiles ({ music, single, single, music.getChildFile ("Intro.wav"), temp.file ("nothing here.mp3"), juce::File(),
                           music.getChildFile ("notes.txt") });
    EXPECT_TRUE (library.importing()) << "the folder is walked on a thread of its own";
    ASSERT_TRUE (pumpUntil ([&] { return !library.importing(); }, 20000));
    changes.toldIdle = false; // the walked tracks' analyses run from here
    const auto after = juce::Time::getCurrentTime();

    std::set<juce::String> expected;
    for (const auto& f : audio)
        expected.insert (f.getFullPathName());
    expected.insert (single.getFullPathName());
    std::multiset<juce::String> imported;
    for (const auto& t : library.tracks)
        imported.insert (t.path);
    EXPECT_EQ (imported, std::multiset<juce::String> (expected.begin(), expected.end())) << "each music file once, the known one not again";
    EXPECT_EQ (library.tracks.front().id, "OLD");

    // Names come from the file names.
    const std::tuple<juce::File, const char*, const char*> names[]{
        { music.getChildFile ("Some Artist - Some Title.mp3"), "Some Title", "Some Artist" },
        { music.getChildFile ("A - B - C.flac"), "B - C", "A" },
        { music.getChildFile ("Intro.wav"), "Intro", "Unknown artist" },
        { music.getChildFile ("Track-One.mp3"), "Track-One", "Unknown artist" },
        { music.getChildFile ("sub/deeper/  Spaced  -  Out  .aiff"), "Out", "Spaced" },
        { music.getChildFile ("sub/.hidden.ogg"), ".hidden", "Unknown artist" },
    };
    for (const auto& [file, title, artist] : names)
    {
        const auto found =
            std::find_if (library.tracks.begin(), library.tracks.end(), [&] (const Track& t) { return t.path == file.getFullPathName(); });
        ASSERT_NE (found, library.tracks.end()) << file.getFullPathName();
        EXPECT_EQ (found->title, title);
        EXPECT_EQ (found->artist, artist);
    }

    std::set<juce::String> ids;
    for (size_t i = 1; i < library.tracks.size(); ++i)
    {
        const auto& t = library.tracks[i];
        ids.insert (t.id);
        ASSERT_EQ (t.id.length(), 36) << t.id;
        EXPECT_EQ (t.id, t.id.toUpperCase());
        EXPECT_EQ (t.id[14], '4') << "a random (version 4) UUID";
        EXPECT_TRUE (juce::String ("89AB").containsChar (t.id[19])) << t.id;
        EXPECT_NE (t.analysis, AnalysisState::pending) << "analysed at once";
        EXPECT_EQ (t.stemStatus, StemStatus::notSplit);
        // As they came in (one whose analysis is back by now has its measures).
        if (t.analysis != AnalysisState::done)
        {
            EXPECT_EQ (t.energy, 0.5);
            EXPECT_FALSE (t.bpm.has_value());
            EXPECT_TRUE (t.key.isEmpty());
        }
        EXPECT_GE (t.addedAt.toMilliseconds(), before.toMilliseconds());
        EXPECT_LE (t.addedAt.toMilliseconds(), after.toMilliseconds());
    }
    EXPECT_EQ (ids.size(), library.tracks.size() - 1);

    // Each new track's analysis comes back: the two real files are measured,
    // the rest can't be decoded.
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }, 60000));
    for (size_t i = 1; i < library.tracks.size(); ++i)
        EXPECT_EQ (library.tracks[i].analysis, library.tracks[i].path.endsWith (".wav") ? AnalysisState::done : AnalysisState::failed)
            << library.tracks[i].path;
    EXPECT_GE (changes.settle(), 1);
    EXPECT_EQ (reread (library)->tracks.size(), library.tracks.size()) << "the import was saved";

    // The same folder again adds nothing and saves nothing.
    ASSERT_TRUE (pumpUntil ([&] { return changes.toldIdle; }, 20000)) << "the last results are told";
    const auto changesBefore = changes.settle();
    ASSERT_TRUE (libraryFile().deleteFile());
    library.importFiles ({ music, temp.folder() });
    ASSERT_TRUE (pumpUntil ([&] { return !library.importing(); }, 20000));
    EXPECT_EQ (library.tracks.size(), expected.size());
    EXPECT_TRUE (library.flushSaves());
    EXPECT_FALSE (libraryFile().exists());
    EXPECT_EQ (changes.settle(), changesBefore);
}

// A folder of thousands is walked on a thread of its own: importFiles comes
// back at once, and the tracks come in through the message loop, in the
// walk's batches, each file once, the file named after the folder too.
TEST (LibraryImport, AFolderIsWalkedWhileTheWindowGoesOn)
{
    ScopedDataFolder data;
    TempFolder temp;
    std::set<juce::String> expected;
    for (int i = 0; i < 1200; ++i)
        expected.insert (
            touch (temp.file ("Music/Crate " + juce::String (i / 400) + "/Track " + juce::String (i) + ".wav")).getFullPathName());
    const auto after = touch (temp.file ("Elsewhere/After.mp3"));
    expected.insert (after.getFullPathName());

    Library library;
    ChangeCounter changes (library);
    library.importFiles ({ temp.file ("Music"), temp.file ("Music/Crate 0/Track 5.wav"), after });
    EXPECT_TRUE (library.importing());
    EXPECT_TRUE (library.tracks.empty()) << "nothing is looked for on the message thread";
    ASSERT_TRUE (pumpUntil ([&] { return !library.importing(); }, 60000));

    std::multiset<juce::String> imported;
    for (const auto& t : library.tracks)
        imported.insert (t.path);
    EXPECT_EQ (imported, std::multiset<juce::String> (expected.begin(), expected.end()));
    ASSERT_FALSE (library.tracks.empty());
    EXPECT_EQ (library.tracks.back().path, after.getFullPathName()) << "what follows the folder comes after it";
    EXPECT_GE (changes.settle(), 1);
    EXPECT_TRUE (library.flushSaves());
    EXPECT_EQ (reread (library)->tracks.size(), expected.size());
}

// A library that goes while a folder is still being walked (the program
// quitting at once) ends the walk, and the batches it sent meanwhile drop out.
TEST (LibraryImport, AFolderWalkEndsWithTheLibrary)
{
    ScopedDataFolder data;
    TempFolder temp;
    for (int i = 0; i < 3000; ++i)
        touch (temp.file ("Music/Track " + juce::String (i) + ".wav"));

    {
        Library library;
        library.importFiles ({ temp.file ("Music") });
        EXPECT_TRUE (library.importing());
    }
    pumpFor (100);
    Library reread;
    reread.load();
    EXPECT_TRUE (reread.tracks.empty()) << "nothing comes in once the library is gone";
}

TEST (LibraryEditing, RemovingTracksRemovesWhatRefersToThem)
{
    ScopedDataFolder data;
    TempFolder temp;
    const auto audio = touch (temp.file ("gone.mp3"));

    Library library;
    library.tracks = { track ("T1", audio.getFullPathName()), track ("T2"), track ("T3") };
    library.mixes.resize (3);
    library.mixes[0].id = "M1";
    library.mixes[0].entries = { entry ("e1", "T1"), entry ("e2", "T2"), entry ("e3", "T1"), entry ("e4", "T3") };
    library.mixes[1].id = "M2";
    library.mixes[1].entries = { entry ("e5", "T1") };
    library.mixes[2].id = "M3";
    library.mixes[2].entries = { entry ("e6", "T3") };

    for (const auto& id : { "T1", "T2" })
    {
        ASSERT_TRUE (writeWaveformFile (waveformFile (id), {}));
        touch (artworkFile (id, ".jpg"));
    }
    touch (artworkFile ("T1", ".png")); // a leftover of the other kind goes too
    touch (artworkFile ("T9", ".png"));
    library.waveform ("T1");

    std::vector<juce::StringArray> hookCalls;
    library.onTracksRemoved = [&] (const juce::StringArray& ids) { hookCalls.push_back (ids); };
    ChangeCounter changes (library);
    library.removeTracks ({ "T1", "T9" });

    ASSERT_EQ (library.tracks.size(), 2u);
    EXPECT_EQ (library.tracks[0].id, "T2");
    EXPECT_EQ (library.tracks[1].id, "T3");
    EXPECT_EQ (entryIds (library.mixes[0]), (std::vector<juce::String>{ "e2", "e4" }));
    EXPECT_TRUE (library.mixes[1].entries.empty());
    EXPECT_EQ (library.mixes.size(), 3u) << "an emptied mix stays";
    EXPECT_EQ (entryIds (library.mixes[2]), (std::vector<juce::String>{ "e6" }));

    EXPECT_FALSE (waveformFile ("T1").exists());
    EXPECT_FALSE (artworkFile ("T1", ".jpg").exists());
    EXPECT_FALSE (artworkFile ("T1", ".png").exists());
    EXPECT_FALSE (artworkFile ("T9", ".png").exists()) << "files of unknown ids go too";
    EXPECT_EQ (library.waveforms.count ("T1"), 0u);
    EXPECT_TRUE (waveformFile ("T2").existsAsFile());
    EXPECT_TRUE (artworkFile ("T2", ".jpg").existsAsFile());
    EXPECT_TRUE (audio.existsAsFile()) << "the music itself stays";

    ASSERT_EQ (hookCalls.size(), 1u);
    EXPECT_EQ (hookCalls[0], juce::StringArray ({ "T1", "T9" }));
    EXPECT_EQ (changes.settle(), 1);

    const auto saved = reread (library);
    ASSERT_EQ (saved->tracks.size(), 2u);
    EXPECT_EQ (entryIds (saved->mixes[0]), (std::vector<juce::String>{ "e2", "e4" }));
    EXPECT_TRUE (saved->mixes[1].entries.empty());

    // Ids that match nothing still clean up, tell the hook, save and notify.
    ASSERT_TRUE (libraryFile().deleteFile());
    library.removeTracks ({ "nobody" });
    EXPECT_EQ (hookCalls.size(), 2u);
    EXPECT_EQ (library.tracks.size(), 2u);
    EXPECT_EQ (changes.settle(), 2);
    EXPECT_EQ (reread (library)->tracks.size(), 2u);
}

TEST (LibraryEditing, ReanalysingStartsAnAnalysisAndSaves)
{
    ScopedDataFolder data;
    Library library;
    library.tracks = { track ("T1"), track ("T2") };
    library.tracks[0].analysis = AnalysisState::done;
    library.tracks[1].analysis = AnalysisState::failed;
    ChangeCounter changes (library);

    // An unknown id changes nothing, saves nothing and says nothing.
    library.reanalyse ("nobody");
    EXPECT_TRUE (library.flushSaves());
    EXPECT_FALSE (libraryFile().exists());
    EXPECT_EQ (changes.settle(), 0);

    library.reanalyse ("T2");
    EXPECT_EQ (library.tracks[1].analysis, AnalysisState::analysing);
    EXPECT_EQ (library.tracks[0].analysis, AnalysisState::done);
    EXPECT_TRUE (library.flushSaves());
    EXPECT_TRUE (libraryFile().exists()) << "saved at once";

    // Its file is missing, so the analysis that follows marks it failed.
    ASSERT_TRUE (pumpUntil ([&] { return library.analysesRunning == 0; }, 20000));
    EXPECT_GE (changes.settle(), 1);
    const auto saved = reread (library);
    EXPECT_EQ (saved->tracks[1].analysis, AnalysisState::failed);
    EXPECT_EQ (saved->tracks[0].analysis, AnalysisState::done);
}

TEST (LibrarySaving, EditsMadeWhileWritingAllReachTheDisk)
{
    ScopedDataFolder data;
    auto library = std::make_unique<Library>();
    for (int i = 0; i < 4000; ++i)
        library->tracks.push_back (track ("T" + juce::String (i)));

    // Saves pile up faster than they can be written: every one of them comes
    // out, in one of the whole files, with the newest last.
    for (int edit = 0; edit < 60; ++edit)
    {
        library->tracks[(size_t) edit].rating = 1 + edit % 5;
        library->tracks.back().title = "edit " + juce::String (edit);
        library->saveAndNotify();
        if (edit % 20 == 0)
            pumpFor (5); // lets a finished write hand over the edits it gathered
    }
    library.reset(); // quitting writes what is still waiting

    Library saved;
    saved.load();
    ASSERT_EQ (saved.tracks.size(), 4000u);
    EXPECT_EQ (saved.tracks.back().title, "edit 59");
    for (int edit = 0; edit < 60; ++edit)
        EXPECT_EQ (saved.tracks[(size_t) edit].rating, 1 + edit % 5);
    EXPECT_EQ (data.folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file is left";
}

TEST (LibrarySaving, AForegroundSaveIsNeverOverwrittenByAnOlderBackgroundOne)
{
    ScopedDataFolder data;
    Library library;
    for (int i = 0; i < 6000; ++i)
        library.tracks.push_back (track ("T" + juce::String (i)));

    for (int round = 0; round < 5; ++round)
    {
        library.tracks[0].title = "background " + juce::String (round);
        library.saveInBackground();
        library.tracks[0].title = "later";
        library.saveInBackground(); // gathered for after the write under way
        library.tracks[0].title = "newest " + juce::String (round);
        ASSERT_TRUE (library.save());
        pumpFor (20);
        ASSERT_TRUE (library.flushSaves());

        Library saved;
        saved.load();
        ASSERT_EQ (saved.tracks.size(), 6000u);
        EXPECT_EQ (saved.tracks[0].title, "newest " + juce::String (round));
    }
}

// A large library is copied for the saving thread over several turns of the
// message loop (here a block of tracks a turn); the file must still come out
// as the library was, whatever happened to it between the turns.
TEST (LibrarySaving, ACopyMadeOverSeveralTurnsSavesWhatChangedDuringIt)
{
    struct Case
    {
        const char* what;
        std::function<void (Library&)> meanwhile;
        std::function<void (const Library&)> check;
    };
    const std::vector<Case> cases {
        { "a track already copied and one not yet, each edited and saved",
          [] (Library& l)
          {
              l.tracks.front().title = "edited first";
              l.tracks.back().title = "edited last";
              l.saveAndNotify();
          },
          [] (const Library& saved)
          {
              ASSERT_EQ (saved.tracks.size(), 4000u);
              EXPECT_EQ (saved.tracks.front().title, "edited first");
              EXPECT_EQ (saved.tracks.back().title, "edited last");
          } },
        { "a track already copied taken out of the records",
          [] (Library& l) { l.tracks.erase (l.tracks.begin() + 1); },
          [] (const Library& saved)
          {
              ASSERT_EQ (saved.tracks.size(), 3999u);
              EXPECT_EQ (saved.tracks[0].id, "T0");
              EXPECT_EQ (saved.tracks[1].id, "T2");
              EXPECT_EQ (saved.tracks.back().id, "T3999");
          } },
        { "tracks added at the end",
          [] (Library& l)
          {
              l.tracks.push_back (track ("T4000"));
              l.saveAndNotify();
          },
          [] (const Library& saved)
          {
              ASSERT_EQ (saved.tracks.size(), 4001u);
              EXPECT_EQ (saved.tracks.back().id, "T4000");
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedDataFolder data;
        Library library;
        library.snapshotTurnMs = 0;
        for (int i = 0; i < 4000; ++i)
            library.tracks.push_back (track ("T" + juce::String (i)));

        library.saveInBackground(); // the first block is copied now, the rest in later turns
        c.meanwhile (library);
        // The copy's own write, finished, before anything is flushed: a flush
        // would write the records as they are and hide a copy out of step.
        ASSERT_TRUE (pumpUntil ([] { return libraryFile().existsAsFile(); }, 10000));
        pumpFor (20);
        ASSERT_TRUE (library.flushSaves()) << library.saveError();

        Library saved;
        saved.load();
        c.check (saved);
    }
}

TEST (LibrarySaving, BackgroundFailuresAreReportedOnceOnTheMessageThread)
{
    ScopedDataFolder data;
    Library library;
    library.tracks = { track ("T1") };
    juce::StringArray messages;
    bool onMessageThread = true;
    library.onSaveFailed = [&] (const juce::String& message)
    {
        messages.add (message);
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    };

    // library.json is a folder: no save can replace it.
    ASSERT_TRUE (libraryFile().createDirectory());
    testing::internal::CaptureStdout();
    library.saveInBackground();
    EXPECT_TRUE (pumpUntil ([&] { return messages.size() == 1; }, 10000));
    EXPECT_FALSE (library.flushSaves()) << "the newest records are not on disk";
    pumpFor (30);
    EXPECT_EQ (messages, juce::StringArray ("Couldn't save the library to " + libraryFile().getFullPathName() +
                                            " (is the drive read-only or full?)"));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (library.saveError(), messages[0]);

    // Reported by the flush itself when the loop never ran.
    library.saveInBackground();
    EXPECT_FALSE (library.flushSaves());
    EXPECT_EQ (messages.size(), 2);
    pumpFor (30);
    EXPECT_EQ (messages.size(), 2) << "and not again when the message arrives";
    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_NE (output.find ("[library] save failed"), std::string::npos);

    // With the way clear the next save works and the error clears.
    ASSERT_TRUE (libraryFile().deleteRecursively());
    library.saveInBackground();
    EXPECT_TRUE (library.flushSaves());
    EXPECT_TRUE (library.saveError().isEmpty());
    pumpFor (30);
    EXPECT_TRUE (library.saveError().isEmpty());
    EXPECT_EQ (messages.size(), 2);
}

// Names written by another system in Latin-1 or CP1252 aren't valid UTF-8,
// and a path kept as text can't reach them: every such file the import
// would take and every such folder is named to the user, with U+FFFD for
// the bytes that aren't text, whether it was met in a folder or handed over
// by name (a drop, the chooser), and the rest of the import goes on.
TEST (LibraryImport, NamesThatArentUtf8AreNamedAsLeftOut)
{
    ScopedDataFolder data;
    TempFolder temp;
    const auto music = temp.file ("Old Crate");
    ASSERT_TRUE (music.createDirectory());
    const auto bytesPath = [&] (const char* name) { return music.getFullPathName().toStdString() + "/" + name; };
    const auto makeRaw = [&] (const char* name)
    {
        const auto fd = ::open (bytesPath (name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE (fd, 0) << name;
        ::close (fd);
    };
    ASSERT_EQ (::mkdir (bytesPath ("Caf\xe9 del Mar").c_str(), 0755), 0);
    ::close (::open ((bytesPath ("Caf\xe9 del Mar") + "/inner.wav").c_str(), O_CREAT | O_WRONLY, 0644));
    makeRaw ("D\xe9j\xe0 vu.mp3");       // Latin-1
    makeRaw ("\x93Quoted\x94 Mix.flac"); // CP1252's curly quotes
    makeRaw ("Pochette \xe9t\xe9.jpg");  // not music: nothing to say
    const auto fine = touch (music.getChildFile ("Fine.wav"));
    const juce::String replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    const auto shown = [&] (const juce::String& name) { return music.getChildFile (name.replace ("?", replacement)).getFullPathName(); };
    const auto list = [] (std::initializer_list<juce::String> items)
    {
        juce::StringArray a;
        for (const auto& i : items)
            a.add (i);
        return a;
    };

    Library library;
    std::vector<juce::StringArray> told;
    library.onImportLeftOut = [&] (const juce::StringArray& paths) { told.push_back (paths); };

    // A folder walked.
    library.importFiles ({ music });
    ASSERT_TRUE (pumpUntil ([&] { return !library.importing(); }, 30000));
    ASSERT_EQ (library.tracks.size(), 1u);
    EXPECT_EQ (library.tracks[0].path, fine.getFullPathName());
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0], list ({ shown ("Caf? del Mar"), shown ("D?j? vu.mp3"), shown ("?Quoted? Mix.flac") }))
        << told[0].joinIntoString ("\n");

    // Handed over by name (a drop keeps the bytes in the text, a listing
    // turns them into other characters, which name nothing).
    const auto handedOver = juce::File (juce::String::fromUTF8 (bytesPath ("D\xe9j\xe0 vu.mp3").c_str()));
    juce::String turned;
    const auto folderBytes = bytesPath ("Caf\xe9 del Mar");
    for (juce::CharPointer_UTF8 at (folderBytes.c_str()); const auto c = at.getAndAdvance();)
        turned += juce::String::charToString (c);
    ASSERT_FALSE (juce::File (turned).exists());
    told.clear();
    library.importFiles ({ handedOver, juce::File (turned), fine });
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0], list ({ shown ("D?j? vu.mp3"), shown ("Caf? del Mar") })) << told[0].joinIntoString ("\n");
    EXPECT_EQ (library.tracks.size(), 1u);

    // With a folder after it, one list tells of both.
    told.clear();
    const auto other = temp.file ("Other");
    ASSERT_TRUE (other.createDirectory());
    ASSERT_EQ (::mkdir ((other.getFullPathName().toStdString() + "/Gr\xfc\xdf"
                                                                 "e")
                            .c_str(),
                        0755),
               0);
    library.importFiles ({ handedOver, other });
    ASSERT_TRUE (pumpUntil ([&] { return !library.importing(); }, 30000));
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0], list ({ shown ("D?j? vu.mp3"), other.getChildFile ("Gr" + replacement + replacement + "e").getFullPathName() }))
        << told[0].joinIntoString ("\n");

    // A file that is simply gone is no such case.
    told.clear();
    library.importFiles ({ music.getChildFile ("Never Was.wav") });
    EXPECT_TRUE (told.empty());
    EXPECT_EQ (library.tracks.size(), 1u);
}
