/*
 * Builds the complete AppState on a temporary data folder and checks its start-up, its shutdown
 * and what it keeps between runs. The constructor reads the library, the settings, the stem files
 * and some environment variables, so a test puts these in place first. Many checks on saved data
 * are made after an inner scope has ended, because the destructor is part of what is tested.
 * Change messages, alert boxes and imports need the message loop, which the tests run with
 * pumpUntil and pumpFor. The last two tests follow the store token from the settings into the
 * keyring.
 */
#include "app/AppState.h"
#include "app/SettingsStore.h"
#include "library/AutoHotCues.h"
#include "library/DataFolder.h"
#include "online/StoreAccount.h"
#include "platform/CredentialStore.h"
#include "platform/PrivateKeyring.h"
#include "sampler/studio/SamplerStudio.h"
#include "support/AudioFixtures.h"
#include "support/StemServiceProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using tunelark::StemKind;
using tunelark::StemStatus;

namespace
{
// Writes library.json with these tracks (and mixes) through the library itself.
void storeLibrary (const std::vector<tunelark::Track>& tracks, const std::vector<tunelark::Mix>& mixes = {})
{
    // Takes no path: the library is saved in the data folder in force, so a ScopedDataFolder has
    // to exist before this is called.
    tunelark::Library library;
    library.tracks = tracks;
    library.mixes = mixes;
    // A failure here ends this helper, not the test that called it.
    ASSERT_TRUE (library.save());
}

// The id also serves as title and file name. The analysis is marked done so that start-up doesn't
// begin one for a path the test never creates.
tunelark::Track makeTrack (const juce::String& id, StemStatus status = StemStatus::notSplit)
{
    tunelark::Track t;
    t.id = id;
    t.title = id;
    t.path = "/music/" + id + ".wav";
    t.stemStatus = status;
    t.analysis = tunelark::AnalysisState::done;
    return t;
}

// The files hold a word instead of audio; it's their presence that start-up goes by.
void writeStems (const juce::String& trackId, std::initializer_list<StemKind> kinds)
{
    for (auto kind : kinds)
    {
        const auto file = tunelark::stemFileFor (trackId, kind);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("stem");
    }
}

// Counts the messages delivered, which can be fewer than the changes made, since a broadcaster
// merges those made before the loop runs.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// The store saves its changes when it's destroyed. A one-line settingsIn (data)->setValue (...)
// therefore has the value on disk by the end of the statement, ready for an AppState to read.
std::unique_ptr<juce::PropertiesFile> settingsIn (const ScopedDataFolder& data)
{
    return tunelark::makeSettingsStore (data.folder().getChildFile ("settings.xml"));
}
} // namespace

TEST (AppState, StartsAndStopsInItsFixedOrder)
{
    ScopedDataFolder data;
    juce::StringArray trace;
    // Set before the AppState exists, so the steps of its constructor are recorded as well.
    tunelark::setLifecycleRecorder ([&] (const juce::String& step) { trace.add (step); });
    {
        AppState state;
        // The studio is made on first use; without this call there would be none to delete at
        // shutdown.
        state.samplerStudio();
        trace.add ("-- running --");
    }
    // The recorder refers to the local trace and must not stay behind when the test ends.
    tunelark::setLifecycleRecorder ({});

    // Below the window: the library is loaded before the engine opens the
    // device, the stem service comes last and everything goes in reverse.
    const char* const expected[] { "library ready",
                                   "engine ready",
                                   "preview ready",
                                   "stems ready",
                                   "state ready",
                                   "-- running --",
                                   "preview stopped",
                                   "sampler studio deleted",
                                   "downloads watcher deleted",
                                   "store account deleted",
                                   "settings saved",
                                   "stems going",
                                   "preview going",
                                   "engine going",
                                   "library going" };
    // Joined into one string so that a failure shows the two orders in full, side by side.
    EXPECT_EQ (trace.joinIntoString (", "), juce::StringArray (expected, (int) std::size (expected)).joinIntoString (", "));
}

TEST (AppState, StartUpComparesEveryTracksStemsWithTheDisk)
{
    ScopedDataFolder data;
    // The ids tell the case: what the library has stored and what the disk holds. Stored states
    // that disagree with the files are put right at start-up.
    storeLibrary ({ makeTrack ("ready-gone", StemStatus::ready), makeTrack ("four-found"), makeTrack ("six-found"),
                    makeTrack ("failed-none", StemStatus::failed), makeTrack ("three-of-four", StemStatus::ready),
                    makeTrack ("failed-but-found", StemStatus::failed) });
    writeStems ("four-found", { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other });
    writeStems ("six-found", { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other, StemKind::guitar, StemKind::piano });
    // Three files are no complete set: the track goes back to notSplit with a count of 0, not 3.
    writeStems ("three-of-four", { StemKind::vocals, StemKind::drums, StemKind::bass });
    writeStems ("failed-but-found", { StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other });

    // Four or six files make a track ready, even one stored as failed. With no files, ready falls
    // back to notSplit while failed stays failed, so the user still sees that a split went wrong.
    const struct
    {
        const char* id;
        StemStatus status;
        int count;
        double progress;
    } expected[]{ { "ready-gone", StemStatus::notSplit, 0, 0.0 },    { "four-found", StemStatus::ready, 4, 1.0 },
                  { "six-found", StemStatus::ready, 6, 1.0 },        { "failed-none", StemStatus::failed, 0, 0.0 },
                  { "three-of-four", StemStatus::notSplit, 0, 0.0 }, { "failed-but-found", StemStatus::ready, 4, 1.0 } };

    AppState state;
    for (const auto& e : expected)
    {
        const auto* track = state.library.findTrack (e.id);
        ASSERT_NE (track, nullptr) << e.id;
        EXPECT_EQ (track->stemStatus, e.status) << e.id;
        EXPECT_EQ (track->stemCount, e.count) << e.id;
        EXPECT_EQ (track->stemProgress, e.progress) << e.id;
        // Start-up also enters the stored tracks in the path index, which finds a track's id by
        // its file.
        EXPECT_EQ (tunelark::pathindex::lookup (juce::File (track->path)).value_or ("none"), e.id) << "path index";
    }

    // The changed states are on disk.
    ASSERT_TRUE (state.library.flushSaves());
    tunelark::Library reread;
    reread.load();
    for (const auto& e : expected)
        EXPECT_EQ (reread.findTrack (e.id)->stemStatus, e.status) << e.id << " as stored";
}

TEST (AppState, StartUpWithoutTracksSavesNothing)
{
    ScopedDataFolder data;
    {
        AppState state;
        EXPECT_TRUE (state.library.tracks.empty());
        EXPECT_TRUE (state.openMixId.isEmpty());
    }
    // Checked after the AppState is gone, so neither start-up nor shutdown may write the file.
    EXPECT_FALSE (tunelark::libraryFile().exists());
}

TEST (AppState, ADamagedLibraryFileIsToldAtStartUp)
{
    juce::String noDisplay;
    // The notice is a real window and needs a display.
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // JUCE takes a set createInstance as the sign of a stand-alone program. The function itself
    // supplies no application.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    ScopedDataFolder data;
    tunelark::libraryFile().getParentDirectory().createDirectory();
    // The text breaks off inside the first track, so neither the object nor the list is closed.
    ASSERT_TRUE (tunelark::libraryFile().replaceWithText ("{\"tracks\": [ {\"id\": \"a\""));
    // Looks the window up afresh on each call, because a pointer kept from before would be left
    // dangling once the box is closed.
    const auto openBox = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == "Something went wrong")
                    return alert;
        return nullptr;
    };
    AppState state;
    ASSERT_TRUE (state.library.loadNotice().isNotEmpty());
    // The box doesn't have to be there when the constructor returns; it may come up once the
    // message loop runs.
    ASSERT_TRUE (pumpUntil ([&] { return openBox() != nullptr; }, 5000)) << "nothing told of the damaged file";
    openBox()->exitModalState (0);
    // The box goes away through the message loop too, so the loop runs on before the state is
    // destroyed.
    pumpUntil ([&] { return openBox() == nullptr; }, 2000);
}

TEST (AppState, ADamagedSettingsFileIsToldAtStartUp)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    ScopedDataFolder data;
    // Breaks off inside an attribute, so the file isn't well-formed XML.
    ASSERT_TRUE (data.folder().getChildFile ("settings.xml").replaceWithText ("<PROPERTIES><VALUE name=\"ui.scale\" val=\"12"));
    const auto openBox = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == "Something went wrong")
                    return alert;
        return nullptr;
    };
    {
        AppState state;
        ASSERT_TRUE (pumpUntil ([&] { return openBox() != nullptr; }, 5000)) << "nothing told of the damaged settings";
        // Compared up to the opening bracket, since the rest of the kept file's name varies.
        EXPECT_TRUE (openBox()->getDescription().contains ("The settings file couldn't be read. It was kept as \"settings (damaged "))
            << openBox()->getDescription();
        openBox()->exitModalState (0);
        pumpUntil ([&] { return openBox() == nullptr; }, 2000);
    }
    // Counted after shutdown, whose own save of the settings must neither remove the kept copy nor
    // add another.
    EXPECT_EQ (data.folder().findChildFiles (juce::File::findFiles, false, "settings (damaged *).xml").size(), 1);
}

TEST (AppState, OpensTheFirstMixAndImportsTheStartUpPath)
{
    ScopedDataFolder data;
    tunelark::Mix first, second;
    first.id = "mix-1";
    first.name = "First";
    second.id = "mix-2";
    second.name = "Second";
    storeLibrary ({}, { first, second });

    TempFolder music;
    // 4410 samples at 44100 Hz are 0.1 s, which keeps the import short.
    ASSERT_TRUE (writeWav (music.file ("tune.wav"), makeSines (44100, 4410, { 440.0, 440.0 }), 44100));
    // Names the folder, not the file, and is set before the AppState that reads it.
    ScopedEnv import ("TUNELARK_IMPORT", music.folder().getFullPathName());

    AppState state;
    EXPECT_EQ (state.openMixId, "mix-1");
    // The import goes on in the background after the constructor returns, so the tracks are looked
    // at once it's over.
    ASSERT_TRUE (pumpUntil ([&] { return !state.library.importing(); }, 20000));
    ASSERT_EQ (state.library.tracks.size(), 1u);
    EXPECT_EQ (state.library.tracks[0].path, music.file ("tune.wav").getFullPathName());
}

TEST (AppState, QuittingWithAnalysesRunningEndsWithinTheWaits)
{
    ScopedDataFolder data;
    TempFolder music;
    std::vector<tunelark::Track> tracks;
    for (int i = 0; i < 4; ++i)
    {
        const auto file = music.file ("long " + juce::String (i) + ".wav");
        // 90 seconds of sound in each of four files keep analyses busy until the quit below.
        ASSERT_TRUE (writeWav (file, makeSines (44100, 44100 * 90, { 110.0 * (i + 1), 220.0 }), 44100));
        auto track = makeTrack ("t" + juce::String (i));
        track.path = file.getFullPathName();
        // Overrides the done state from makeTrack; a pending track is what start-up picks up.
        track.analysis = tunelark::AnalysisState::pending;
        tracks.push_back (track);
    }
    storeLibrary (tracks);

    // Lives outside the inner scope because the time to measure is that of the destructor, which
    // runs where that scope closes.
    juce::uint32 quitAt = 0;
    {
        AppState state;
        ASSERT_GT (state.library.analysesRunning, 0) << "pending tracks are analysed from start-up on";
        quitAt = juce::Time::getMillisecondCounter();
    }
    const auto took = juce::Time::getMillisecondCounter() - quitAt;
    // The longest waits of the shutdown added up: the analysis pool's 10 s,
    // the stem service's 4 s and 10 s, the engine's 2 s and 4 s, the preview's 1 s.
    EXPECT_LT (took, 31000u);

    // What was cut off is analysed again at the next start.
    tunelark::Library reread;
    reread.load();
    ASSERT_EQ (reread.tracks.size(), 4u);
    const auto pending = std::count_if (reread.tracks.begin(), reread.tracks.end(),
                                        [] (const tunelark::Track& t) { return t.analysis == tunelark::AnalysisState::pending; });
    // Some analyses may have finished before the quit, so one left pending is enough.
    EXPECT_GT (pending, 0);
}

TEST (AppState, ReadsTheStemSettings)
{
    // A count other than 4 or 6 is brought to one of them: 5 becomes 4 and 7 becomes 6. A missing
    // one gives 6.
    const struct
    {
        const char* count;
        const char* device;
        int expectedCount, expectedAccelerated;
    } cases[]{
        // No accelerator is offered here, so the stored choice leaves the model on the CPU.
        { nullptr, nullptr, 6, 0 }, { "5", "cpu", 4, 0 }, { "4", "accelerated", 4, 0 }, { "6", "", 6, 0 }, { "7", "accelerated", 6, 0 }
    };
    for (const auto& c : cases)
    {
        ScopedDataFolder data;
        {
            // The inner scope destroys this store, and so saves it, before the AppState opens the
            // same file.
            auto store = settingsIn (data);
            if (c.count != nullptr)
                store->setValue ("stems.count", c.count);
            if (c.device != nullptr)
                store->setValue ("stems.device", c.device);
        }
        AppState state;
        // The switch is a global the AppState sets from the settings; no row stores the key, so
        // this is the default.
        EXPECT_TRUE (tunelark::autoHotCues.load()) << "library.autoCues missing: automatic hot cues are on";
        EXPECT_EQ (state.stems.defaultCount, c.expectedCount) << (c.count ? c.count : "missing");
        EXPECT_EQ (state.stems.accelerated, c.expectedAccelerated) << (c.device ? c.device : "missing");
    }
}

TEST (AppState, TakesTheAutomaticHotCueSwitchFromTheSettings)
{
    ScopedDataFolder data;
    settingsIn (data)->setValue ("library.autoCues", false);
    {
        AppState state;
        EXPECT_FALSE (tunelark::autoHotCues.load());
    }
    // The global outlives the AppState that switched it off, so it's put back by hand.
    tunelark::autoHotCues = true;
}

// The model files come and go while one AppState runs, and the count changes with them, so the
// service looks at the disk on each question instead of once at start-up.
TEST (AppState, StemCountFollowsTheInstalledModels)
{
    ScopedDataFolder data;
    TempFolder models;
    // Names a file that doesn't exist yet; it's written further down.
    ScopedEnv four ("TUNELARK_STEM_MODEL", models.file ("four.onnx").getFullPathName());
    ScopedEnv six ("TUNELARK_STEM_MODEL_6S", models.file ("six.onnx").getFullPathName());
    AppState state;

    EXPECT_EQ (state.stems.stemCount(), 6) << "neither installed: six, and the split says what's missing";
    EXPECT_TRUE (state.stems.checkModel (6).startsWith ("Six stems need the 6-stem separation model, which isn't installed."));
    EXPECT_TRUE (state.stems.checkModel (4).startsWith ("Splitting needs the stem separation model, which isn't installed."));

    models.file ("four.onnx").replaceWithText ("model");
    // Six is still the preferred count, but just the smaller model is there, so the count drops to
    // 4.
    EXPECT_EQ (state.stems.stemCount(), 4);
    EXPECT_EQ (state.stems.checkModel (4), "");

    models.file ("six.onnx").createDirectory(); // a folder is no model
    EXPECT_EQ (state.stems.stemCount(), 4);
    // The folder has to go first, or the text file of the same name couldn't be written.
    models.file ("six.onnx").deleteRecursively();
    models.file ("six.onnx").replaceWithText ("model");
    EXPECT_EQ (state.stems.stemCount(), 6);

    // With both models installed, the preference decides.
    state.stems.defaultCount = 4;
    EXPECT_EQ (state.stems.stemCount(), 4);
}

TEST (AppState, ATrackAddedToAMixIsSplitOnlyWithTheModel)
{
    ScopedDataFolder data;
    TempFolder models;
    ScopedEnv four ("TUNELARK_STEM_MODEL", models.file ("four.onnx").getFullPathName());
    ScopedEnv six ("TUNELARK_STEM_MODEL_6S", models.file ("six.onnx").getFullPathName());
    storeLibrary ({ makeTrack ("a"), makeTrack ("b") });

    AppState state;
    // Keeps the split from ending, so the two checks at the end can't come too late.
    testsupport::SplitHold hold (state.stems); // the split asked for stays running
    const auto mix = state.library.createMix ("Set", {});
    state.library.addToMix (mix.id, { "a" });
    // Adding to a mix asks for a split by itself, but without a model the request is dropped
    // quietly: the track isn't even marked failed.
    EXPECT_FALSE (state.stems.isSplitting ("a")) << "no model: nothing queued, nothing said";
    EXPECT_EQ (state.library.findTrack ("a")->stemStatus, StemStatus::notSplit);

    // The file has no real model in it; its presence is what lets the split be queued. It appears
    // after start-up, so the check is made when the track is added.
    models.file ("four.onnx").replaceWithText ("model");
    // Track "a" isn't checked again; the request is for the track being added.
    state.library.addToMix (mix.id, { "b" });
    EXPECT_TRUE (state.stems.isSplitting ("b"));
    EXPECT_EQ (state.library.findTrack ("b")->stemStatus, StemStatus::splitting);
}

TEST (AppState, ScreenChangesAreAnnouncedOnlyWhenTheScreenChanges)
{
    ScopedDataFolder data;
    AppState state;
    ChangeCounter counter;
    state.addChangeListener (&counter);

    // Screen 0 shows from the start, so this is no change.
    state.setScreen (0);
    pumpFor (30);
    EXPECT_EQ (counter.count, 0) << "already showing";

    state.setScreen (3);
    // Made before the loop runs, so the message for screen 3 hasn't gone out yet and one message
    // covers both.
    state.setScreen (4);
    EXPECT_TRUE (pumpUntil ([&] { return counter.count > 0; }, 2000));
    // Runs the loop a little longer so that a second message would be counted.
    pumpFor (30);
    EXPECT_EQ (counter.count, 1) << "changes in one turn of the loop come as one message";
    EXPECT_EQ (state.screen, 4);

    // The valid numbers are 0 to 4, so -1 and 5 lie just outside. Such a number is ignored, not
    // moved to the nearest valid one.
    for (int bad : { -1, 5, 99 })
        state.setScreen (bad);
    pumpFor (30);
    EXPECT_EQ (state.screen, 4) << "there are only five screens";
    EXPECT_EQ (counter.count, 1);

    state.setScreen (1);
    pumpUntil ([&] { return counter.count == 2; }, 2000);
    // Screen 1 already shows, so the message can't come from a change of screen. The id belongs to
    // no stored mix and is taken as it is.
    state.openMix ("mix-7");
    EXPECT_TRUE (pumpUntil ([&] { return counter.count == 3; }, 2000)) << "opening a mix always announces itself";
    EXPECT_EQ (state.screen, 1);
    EXPECT_EQ (state.openMixId, "mix-7");
    // The counter is declared after the state and destroyed before it, so it must be taken off the
    // list first.
    state.removeChangeListener (&counter);
}

TEST (AppState, ThePreviewStopsOnlyWhenTheLibraryIsLeft)
{
    ScopedDataFolder data;
    AppState state;
    int stops = 0;
    // A stop calls onChange even with nothing playing, which makes it a counter of stops here.
    state.preview.onChange = [&] { ++stops; };

    state.setScreen (0);
    EXPECT_EQ (stops, 0) << "the library already shows";
    state.setScreen (2);
    EXPECT_EQ (stops, 1);
    state.setScreen (2);
    EXPECT_EQ (stops, 1) << "no change, no stop";
    state.setScreen (0);
    EXPECT_EQ (stops, 1) << "back to the library: the preview may play";
    // Leaving the library brings the count to 2, and openMix on the next line adds the third stop.
    state.setScreen (1);
    state.openMix ("m");
    EXPECT_EQ (stops, 3) << "opening a mix stops it even with the mix editor showing";
    // The callback refers to stops, which is destroyed before the state, and shutdown stops the
    // preview once more.
    state.preview.onChange = nullptr;
}

TEST (AppState, ServicesAreMadeOnFirstUseAndKept)
{
    ScopedDataFolder data;
    AppState state;
    // The members are looked at directly, because asking through samplerStudio() or storeAccount()
    // would make the services.
    EXPECT_EQ (state.sampler, nullptr);
    EXPECT_EQ (state.store, nullptr);
    ASSERT_NE (state.downloads, nullptr) << "made at start-up";
    EXPECT_EQ (&state.downloadsWatcher(), state.downloads.get());
    auto& studio = state.samplerStudio();
    // The second call returns the same object, so references to the studio stay good while the
    // state lives.
    EXPECT_EQ (&studio, &state.samplerStudio());
    EXPECT_EQ (&studio.state, &state);
}

TEST (AppState, SmartCratesComeFromTheSettings)
{
    // Text that isn't a JSON list gives no crates, and neither does a single object. In a list
    // each object counts, so the bare {} in the last row makes a second crate.
    const struct
    {
        const char* stored;
        size_t crates;
    } cases[]{ { "", 0 },
               { "not json", 0 },
               { "{\"id\": \"x\"}", 0 },
               { "[]", 0 },
               { "[{\"id\":\"A\",\"name\":\"Warm-up\",\"bpmMin\":120.5,\"key\":\"8A\",\"stems\":1},{}]", 2 } };
    for (const auto& c : cases)
    {
        ScopedDataFolder data;
        settingsIn (data)->setValue ("library.smartCrates", c.stored);
        AppState state;
        // An ASSERT, because the code below indexes the list.
        ASSERT_EQ (state.smartCrates.size(), c.crates) << c.stored;
        if (c.crates == 2)
        {
            EXPECT_EQ (state.smartCrates[0].name, "Warm-up");
            EXPECT_EQ (state.smartCrates[0].bpmMin, 120.5);
            EXPECT_EQ (state.smartCrates[0].key, "8A");
            EXPECT_EQ (state.smartCrates[0].stems, 1);
            EXPECT_EQ (state.smartCrates[1].id, "") << "missing properties read as empty";

            // Saved and read back unchanged.
            state.smartCrates[1].name = "Late";
            state.saveSmartCrates();
            // Reads the value back from the running store by the same parser that start-up depends
            // on.
            const auto again = SmartCrate::listFromSetting (state.settings().getValue ("library.smartCrates"));
            ASSERT_EQ (again.size(), 2u);
            EXPECT_EQ (again[1].name, "Late");
            EXPECT_EQ (again[0].bpmMin, 120.5);
        }
    }
}

TEST (AppState, DropsAndImportsRecogniseOtherDjLibraries)
{
    TempFolder temp;
    temp.file ("_Serato_").createDirectory();
    // An ordinary name: it's the Subcrates folder inside that makes this one a library.
    temp.file ("Music").getChildFile ("Subcrates").createDirectory();
    // Differs from the first folder in case alone and must not be recognised. The two can exist
    // side by side only where file names are case-sensitive.
    temp.file ("_serato_").createDirectory();
    const std::pair<const char*, bool> cases[]{ { "_Serato_", true },   { "Music", true },          { "_serato_", false },
                                                { "set.M3U8", true },   { "collection.Xml", true }, { "list.m3u", true },
                                                { "notes.txt", false }, { "tune.wav", false } };
    // The playlist and collection files are never created, so they are judged by extension, in
    // upper or lower case.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (AppState::isDjLibraryItem (temp.file (name)), expected) << name;
}

TEST (StoreToken, LeavesTheSettingsForTheKeyringAtStartUp)
{
    juce::String whyNot;
    if (!startPrivateKeyring (whyNot))
        GTEST_SKIP() << whyNot;

    // Makes the token new for this run, so one left from an earlier run can't pass for it.
    const auto unique = juce::Uuid().toString();
    // The letter outside ASCII checks that the text survives both stores. The file is searched for
    // the unique part, since the settings' XML may hold that letter in escaped form.
    const auto token = juce::String::fromUTF8 ("bearer-Ω-") + unique;
    CredentialStore keyring (CredentialStore::programServiceId);
    keyring.write (tunelark::storeTokenName, "");

    ScopedDataFolder data;
    const auto file = data.folder().getChildFile ("settings.xml");
    {
        auto store = settingsIn (data);
        store->setValue ("storeToken", token);
        store->setValue ("storeEmail", "dj@example.com");
    }
    // Makes sure the token was in the file to begin with; otherwise its absence later would prove
    // nothing.
    ASSERT_TRUE (file.loadFileAsString().contains (unique));

    {
        AppState state;
        // Gone from the file at once, before the store account is ever used.
        EXPECT_FALSE (file.loadFileAsString().contains ("storeToken"));
        EXPECT_FALSE (file.loadFileAsString().contains (unique));
        // The token alone is removed; the address beside it stays.
        EXPECT_TRUE (file.loadFileAsString().contains ("dj@example.com"));
        EXPECT_EQ (keyring.read (tunelark::storeTokenName), token);
        // The account is made by this call and may get its token later, hence the wait.
        EXPECT_TRUE (pumpUntil ([&] { return state.storeAccount().token() == token; }, 5000));
    }
    // Checked again after shutdown, whose save of the settings must not bring the token back.
    EXPECT_FALSE (file.loadFileAsString().contains (unique));

    // A token the keyring already holds is newer than one left in the settings.
    settingsIn (data)->setValue ("storeToken", "stale");
    {
        AppState state;
        // The entry in the keyring isn't overwritten, and the stale one is still removed from the
        // file.
        EXPECT_EQ (keyring.read (tunelark::storeTokenName), token);
        EXPECT_FALSE (file.loadFileAsString().contains ("stale"));
    }
    keyring.write (tunelark::storeTokenName, "");
}

TEST (StoreToken, IsDroppedRatherThanKeptInTheClearWithoutAKeyring)
{
    // Never the user's own keyring: a bus that isn't there, unless this process
    // already talks to its private one.
    TempFolder nowhere;
    // The path lies in a fresh folder where nothing listens, so a connection to it fails.
    ScopedEnv bus ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere.file ("no-bus").getFullPathName());
    ScopedDataFolder data;
    settingsIn (data)->setValue ("storeToken", "left-by-an-old-version");
    // A service name of its own keeps the test's entry apart from the program's.
    CredentialStore keyring ("test." + juce::Uuid().toString());
    // Opened after the statement that stored the token, so it has read the token from the file.
    auto store = settingsIn (data);
    // True tells that a token was found and taken out of the settings, even if no keyring could
    // keep it.
    EXPECT_TRUE (tunelark::moveStoreTokenToKeyring (*store, keyring));
    // The store is still open here, so the removal was saved at once and not left to its
    // destructor.
    EXPECT_FALSE (data.folder().getChildFile ("settings.xml").loadFileAsString().contains ("left-by-an-old-version"));
    EXPECT_FALSE (tunelark::moveStoreTokenToKeyring (*store, keyring)) << "nothing left to move";
    keyring.write (tunelark::storeTokenName, "");
}
