// Putting tracks on the decks: grid, cue point, pads and stems; files,
// the browse knob and the auto-mix queue.

#include "decks/DecksHarness.h"

#include "stems/StemService.h"
#include "support/StemServiceProbe.h"

using namespace deckstest;

namespace
{
void writeStems (const juce::String& trackId, const std::vector<tunelark::StemKind>& kinds, double seconds)
{
    for (auto kind : kinds)
        writeTrack (
            tunelark::stemFileFor (trackId, kind), seconds, [] (int) { return 0.1f; }, [] (int) { return 0.1f; });
}

const std::vector<tunelark::StemKind> fourStems{ tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                                 tunelark::StemKind::other };
} // namespace

class DeckLoading : public DecksTest
{
};

TEST_F (DeckLoading, OpensAtTheCuePointElseTheFirstBeatWithTheTracksGridAndPads)
{
    struct Case
    {
        std::optional<double> bpm;
        double firstBeat;
        std::optional<double> cuePoint;
        double opensAt;
    };
    const Case cases[]{ { 120.0, 0.25, 12.5, 12.5 }, { 120.0, 0.25, std::nullopt, 0.25 }, { std::nullopt, 0.25, std::nullopt, 0.0 } };

    int n = 0;
    for (const auto& c : cases)
    {
        const auto id = "T" + juce::String (n++);
        auto& t = addTrack (id, 20.0, c.bpm, c.firstBeat);
        t.cuePoint = c.cuePoint;
        t.gridAnchors = { { 16.0, 8.3 } };
        t.hotCues[2] = 4.0;
        t.hotCueLoops[2] = 2.0;

        // What the user kept on the deck stays across a load.
        shown (0).syncLock = true;
        decks->phaseSyncDueMs[0] = 0;
        shown (0).volume = 0.5;
        shown (0).slip = true;
        shown (0).loopActive = true;
        shown (0).loopIn = 3.0;

        decks->load (id, 0);
        SCOPED_TRACE (id);
        // Until the audio thread has the load, everything shows the prediction.
        EXPECT_DOUBLE_EQ (deck (0).shownPosition(), c.opensAt);
        EXPECT_FALSE (deck (0).shownPlaying());
        EXPECT_EQ (shown (0).trackId, id);
        EXPECT_DOUBLE_EQ (shown (0).position, c.opensAt);
        EXPECT_EQ (shown (0).hotCues[2], std::optional<double> (4.0));
        EXPECT_EQ (shown (0).hotCueLoops[2], std::optional<double> (2.0));
        EXPECT_FALSE (shown (0).loopActive);
        EXPECT_FALSE (shown (0).loopIn.has_value());
        EXPECT_TRUE (shown (0).slip);
        EXPECT_EQ (shown (0).volume, 0.5);
        EXPECT_TRUE (shown (0).syncLock);
        EXPECT_EQ (decks->phaseSyncDueMs[0], 1u); // aligned at the next tick that finds both decks playing
        EXPECT_EQ (deck (0).beatGrid.has_value(), c.bpm.has_value());
        if (c.bpm.has_value())
        {
            EXPECT_EQ (deck (0).beatGrid->anchors, t.gridAnchors);
        }
        EXPECT_EQ (state->screen, 2);

        ASSERT_TRUE (waitDecoded (0));
        run();
        tick();
        EXPECT_NEAR (deck (0).publishedPosition.load(), c.opensAt, 1e-9);
        EXPECT_NEAR (shown (0).position, c.opensAt, 1e-9);
        EXPECT_FALSE (shown (0).playing);
        state->screen = 0;
    }
}

TEST_F (DeckLoading, PlaysTheStemsOnDiskAndAsksForASplitOnlyOnce)
{
    testsupport::SplitHold hold (state->stems); // the split asked for stays running
    const testsupport::ScopedEnv model ("TUNELARK_STEM_MODEL_6S", temp.file ("model.onnx").getFullPathName());
    temp.file ("model.onnx").replaceWithText ("model");

    // Four stems on disk: the deck plays them as its sources.
    addTrack ("split", 4.0, 120.0).stemStatus = tunelark::StemStatus::ready;
    writeStems ("split", fourStems, 4.0);
    loadAndWait ("split", 0);
    EXPECT_TRUE (deck (0).hasStems);
    EXPECT_EQ (deck (0).stemKinds, fourStems);
    EXPECT_EQ (deck (0).media->sourceCount, 4);

    // A track never split loads its plain file and is queued for a split, once.
    addTrack ("plain", 4.0).stemStatus = tunelark::StemStatus::notSplit;
    loadAndWait ("plain", 1);
    EXPECT_FALSE (deck (1).hasStems);
    EXPECT_EQ (deck (1).media->sourceCount, 1);
    EXPECT_TRUE (state->stems.isSplitting ("plain"));
    EXPECT_EQ (track ("plain").stemStatus, tunelark::StemStatus::splitting);
    decks->load ("plain", 1);
    EXPECT_EQ (track ("plain").stemStatus, tunelark::StemStatus::splitting);

    // Without the model nothing is queued and nothing is said.
    addTrack ("nomodel", 4.0).stemStatus = tunelark::StemStatus::notSplit;
    temp.file ("model.onnx").deleteFile();
    decks->load ("nomodel", 1);
    EXPECT_FALSE (state->stems.isSplitting ("nomodel"));
    EXPECT_EQ (track ("nomodel").stemStatus, tunelark::StemStatus::notSplit);
    EXPECT_TRUE (shown (1).status.isEmpty());
}

// Stems that finish while the deck plays are swapped in without the listener
// noticing: place, tempo, play state and loop stay, the loop ending on the
// same beat of the grid.
TEST_F (DeckLoading, StemsArrivingWhilePlayingKeepRatePositionAndLoop)
{
    // A grid whose beats beyond the last anchor follow its last segment (0.4 s), not 60 / bpm.
    auto& t = addTrack ("live", 30.0, 120.0, 0.0);
    t.gridAnchors = { { 8.0, 4.0 }, { 16.0, 7.2 } };
    const auto grid = *t.beatGrid();
    loadAndWait ("live", 0);
    decks->setPitch (0, 4.0);
    decks->beatJump (0, 20); // beat 20, beyond the last anchor
    run();
    playNow (0);
    decks->quantize = false;
    decks->toggleLoop (0, 4);
    run();
    const double loopStart = shown (0).loopStart;
    const double loopEnd = grid.timeAt (grid.beatAt (loopStart) + 4);
    ASSERT_NEAR (deck (0).loopEndSeconds, loopEnd, 1e-9);
    ASSERT_NEAR (loopEnd - loopStart, 1.6, 1e-9);

    t.stemStatus = tunelark::StemStatus::ready;
    writeStems ("live", fourStems, 30.0);
    tick (1001);
    ASSERT_TRUE (deck (0).hasStems);
    EXPECT_DOUBLE_EQ (deck (0).uiTempoRatio, 1.04);
    EXPECT_DOUBLE_EQ (deck (0).tempoRatio.load(), 1.04);
    EXPECT_TRUE (deck (0).shownPlaying());
    ASSERT_TRUE (waitDecoded (0));
    run();
    EXPECT_TRUE (deck (0).publishedPlaying.load());
    EXPECT_NEAR (deck (0).publishedPosition.load(), loopStart, 0.1);
    EXPECT_NEAR (deck (0).loopStartSeconds, loopStart, 1e-9);
    EXPECT_NEAR (deck (0).loopEndSeconds, loopEnd, 1e-9);
    EXPECT_TRUE (shown (0).loopActive);

    // Nothing more happens while the count on disk matches the deck's.
    const auto media = deck (0).media;
    tick (1001);
    EXPECT_EQ (deck (0).media, media);

    // A manual loop survives a reload too.
    decks->exitLoop (0);
    decks->loopIn (0);
    runSeconds (0.5);
    decks->loopOut (0);
    run();
    const double manualStart = shown (0).loopStart, manualEnd = shown (0).loopEnd;
    ASSERT_TRUE (shown (0).loopEndSet);
    writeStems ("live", { tunelark::StemKind::guitar, tunelark::StemKind::piano }, 30.0);
    tick (1001);
    ASSERT_EQ (deck (0).stemKinds.size(), 6u);
    ASSERT_TRUE (waitDecoded (0));
    run();
    EXPECT_NEAR (deck (0).loopStartSeconds, manualStart, 1e-9);
    EXPECT_NEAR (deck (0).loopEndSeconds, manualEnd, 1e-9);
}

TEST_F (DeckLoading, TheDeckFollowsEditsOfTheTracksGrid)
{
    auto& t = addTrack ("g", 4.0, 120.0, 0.1);
    loadAndWait ("g", 0);
    t.gridAnchors = { { 4.0, 2.2 } };
    tick();
    ASSERT_TRUE (deck (0).beatGrid.has_value());
    EXPECT_EQ (deck (0).beatGrid->anchors, t.gridAnchors);
    t.bpm.reset();
    tick();
    EXPECT_FALSE (deck (0).beatGrid.has_value());
}

TEST_F (DeckLoading, DroppedFilesLoadFromTheLibraryOrAreImportedFirst)
{
    auto& known = addTrack ("known", 2.0);
    const auto knownPath = known.path;
    decks->loadFile (knownPath, 0);
    EXPECT_EQ (shown (0).trackId, "known");
    EXPECT_EQ (state->library.tracks.size(), 1u);

    const auto fresh = writeTrack (
        temp.file ("fresh.wav"), 2.0, [] (int) { return 0.1f; }, [] (int) { return 0.1f; });
    decks->loadFile (fresh.getFullPathName(), 1);
    ASSERT_EQ (state->library.tracks.size(), 2u);
    EXPECT_EQ (shown (1).trackId, state->library.tracks.back().id);
    EXPECT_EQ (state->library.tracks.back().path, fresh.getFullPathName());

    decks->loadFile (temp.file ("nothing here.mp3").getFullPathName(), 1);
    EXPECT_EQ (shown (1).status, "Couldn't open nothing here.mp3");
    decks->loadFile (temp.folder().getFullPathName(), 0);
    EXPECT_EQ (state->library.tracks.size(), 2u); // a folder is not imported from a deck
}

TEST_F (DeckLoading, TheBrowseKnobWalksTheLibraryAndLoadsItsPick)
{
    decks->loadBrowsed (0);
    EXPECT_EQ (shown (0).status, "Turn the browse knob to pick a track first");
    decks->browse (1);
    EXPECT_TRUE (decks->browsedTrackId.isEmpty()); // an empty library has nothing to pick

    for (auto id : { "a", "b", "c" })
        addTrack (id, 2.0);
    decks->browse (1);
    EXPECT_EQ (decks->browsedTrackId, "a");
    decks->browsedTrackId = {};
    decks->browse (-1);
    EXPECT_EQ (decks->browsedTrackId, "c");
    decks->browse (1);
    EXPECT_EQ (decks->browsedTrackId, "c");
    decks->browse (-5);
    EXPECT_EQ (decks->browsedTrackId, "a");
    EXPECT_EQ (state->screen, 2);

    decks->browseList = { "c", "b" };
    decks->browse (1); // "a" isn't in the list: a step down starts at its top
    EXPECT_EQ (decks->browsedTrackId, "c");
    decks->browse (1);
    EXPECT_EQ (decks->browsedTrackId, "b");
    decks->loadBrowsed (1);
    EXPECT_EQ (shown (1).trackId, "b");
}

TEST_F (DeckLoading, DuringAutoMixALoadQueuesTheNextEntryOrIsRefused)
{
    for (auto id : { "e0", "e1", "e2", "new" })
        addTrack (id, 60.0, 125.0);

    LiveDecks::AutoMixState mix;
    mix.masterBpm = 125;
    mix.trackIds = { "e0", "e1", "e2" };
    mix.transitions = { tunelark::TransitionSpec (tunelark::TransitionSpec::blend, 8),
                        tunelark::TransitionSpec (tunelark::TransitionSpec::cut) };
    mix.offsetBars = { 0, 3, 2 };
    mix.stemGains = { {}, {}, { { tunelark::StemKind::vocals, 0.5 } } };
    mix.stemAutomation = { {}, {}, {} };
    mix.cues = { {}, {}, {} };
    mix.currentEntry = 1;
    mix.currentDeck = 0;
    decks->autoMix = mix;

    decks->load ("new", 0);
    EXPECT_EQ (shown (0).status, juce::String::fromUTF8 ("Deck A is playing the mix \xe2\x80\x94 load onto deck B to change what's next"));
    EXPECT_TRUE (shown (0).trackId.isEmpty());

    decks->autoMix->transitionStarted = true;
    decks->load ("new", 1);
    EXPECT_EQ (shown (1).status, "Wait for the transition to finish, then load the next track");
    decks->autoMix->transitionStarted = false;

    // The entry after the playing one is replaced; its transition stays.
    decks->autoMix->pendingLoad = true;
    decks->load ("new", 1);
    const auto& queued = *decks->autoMix;
    EXPECT_EQ (queued.trackIds, juce::StringArray ({ "e0", "e1", "new" }));
    EXPECT_EQ (queued.transitions[1].preset, tunelark::TransitionSpec::cut);
    EXPECT_EQ (queued.offsetBars[2], 0);
    EXPECT_TRUE (queued.stemGains[2].empty());
    EXPECT_FALSE (queued.pendingLoad);
    EXPECT_EQ (queued.timeline.clips.size(), 3u);
    EXPECT_EQ (shown (1).trackId, "new");
    EXPECT_TRUE (shown (1).tempoMatched);
    EXPECT_NEAR (deck (1).uiTempoRatio, 1.0, 1e-9); // 125 BPM into a 125 BPM mix
    EXPECT_EQ (shown (1).status, "Up next in the mix");
    EXPECT_NE (state->screen, 2); // auto-mix loads don't switch screens

    // At the last entry the track is appended with a bass swap into it.
    decks->autoMix->currentEntry = 2;
    decks->autoMix->currentDeck = 1;
    decks->load ("e0", 0);
    const auto& appended = *decks->autoMix;
    ASSERT_EQ (appended.trackIds.size(), 4);
    EXPECT_EQ (appended.trackIds[3], "e0");
    ASSERT_EQ (appended.transitions.size(), 3u);
    EXPECT_EQ (appended.transitions[2].preset, tunelark::TransitionSpec::bassSwap);
    EXPECT_EQ (appended.transitions[2].bars, 16);
    EXPECT_EQ (appended.offsetBars.size(), 4u);
    EXPECT_EQ (appended.cues.size(), 4u);
    EXPECT_EQ (shown (0).trackId, "e0");
}

// A track whose file has gone leaves the deck as it was and tells the user.
TEST_F (DeckLoading, AMissingFileIsReportedAndTheDeckKeepsItsTrack)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    addTrack ("here", 2.0);
    loadAndWait ("here", 0);
    auto& gone = addTrack ("gone", 2.0);
    juce::File (gone.path).deleteFile();
    const auto media = deck (0).media;

    decks->load ("gone", 0);
    EXPECT_EQ (shown (0).trackId, "here");
    EXPECT_EQ (deck (0).media, media);

    const auto box = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;
        return nullptr;
    };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box() != nullptr; }, 5000));
    EXPECT_TRUE (box()->getDescription().contains ("Couldn't load Track gone: the file is missing."));
    box()->exitModalState (0);
    testsupport::pumpUntil ([&] { return box() == nullptr; }, 5000);
}
