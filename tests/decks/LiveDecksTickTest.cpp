// The controller tick under a fake clock: mirrors and the shown-state
// prediction, the platter, status expiry, sync hold and sync-lock follow,
// play reports, and calls that outlive the controller.

#include "app/Analytics.h"
#include "decks/DecksHarness.h"
#include "online/FakeStore.h"
#include "online/StoreAccount.h"

using namespace deckstest;

class DeckTick : public DecksTest
{
};

// Between a command and the callback that applies it, every reader sees the
// command's prediction; afterwards what the audio thread published.
TEST_F (DeckTick, MirrorsShowTheCommandsPredictionUntilTheAudioThreadAppliesIt)
{
    addTrack ("t", 10.0, 120.0);
    loadAndWait ("t", 0);
    plainPlayback();

    decks->togglePlay (0);
    EXPECT_TRUE (shown (0).playing);
    EXPECT_FALSE (deck (0).publishedPlaying.load());
    tick();
    EXPECT_TRUE (shown (0).playing);

    run();
    tick();
    EXPECT_TRUE (deck (0).publishedPlaying.load());
    EXPECT_TRUE (shown (0).playing);
    run(); // publishes where the first callback left off
    tick();
    EXPECT_DOUBLE_EQ (shown (0).position, 512 / 44100.0);
    EXPECT_GT (shown (0).level, 0.0f);

    // A seek and a stop show at once, before any callback.
    decks->beatJump (0, 8);
    tick();
    EXPECT_DOUBLE_EQ (shown (0).position, 4.0 + 512 / 44100.0);
    decks->togglePlay (0);
    tick();
    EXPECT_FALSE (shown (0).playing);
    EXPECT_TRUE (deck (0).publishedPlaying.load());
    run();
    tick();
    EXPECT_FALSE (shown (0).playing);
    EXPECT_NEAR (shown (0).position, 4.0 + 512 / 44100.0, 1e-9);
}

TEST_F (DeckTick, ThePlatterTurnsByTheTickTimeButAtMostATenthOfASecond)
{
    addTrack ("t", 10.0, 120.0);
    loadAndWait ("t", 0);
    playNow (0);
    const double before = shown (0).platterAngle;
    tick (300); // a stalled message loop
    EXPECT_NEAR (shown (0).platterAngle - before, 20.0, 1e-9);
    decks->setPitch (0, 50.0);
    tick (50);
    EXPECT_NEAR (shown (0).platterAngle - before, 35.0, 1e-9);
}

TEST_F (DeckTick, AStatusStaysThreeSeconds)
{
    ms = 1000;
    hiRes = 1000;
    decks->toggleSlip (0);
    EXPECT_EQ (shown (0).statusMs, 1000u);
    ms = 3984;
    tick(); // 4000
    EXPECT_FALSE (shown (0).status.isEmpty());
    tick (1); // 4001
    EXPECT_TRUE (shown (0).status.isEmpty());
}

// A sync press held 600 ms locks once; a shorter one doesn't.
TEST_F (DeckTick, HoldingSyncLocksAfterSixHundredMilliseconds)
{
    addTrack ("a", 30.0, 120.0);
    addTrack ("b", 30.0, 120.0);
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);

    decks->syncPressed (0);
    tick (590);
    decks->syncReleased (0);
    tick (100);
    EXPECT_FALSE (shown (0).syncLock);

    decks->syncPressed (0);
    tick (599);
    EXPECT_FALSE (shown (0).syncLock);
    tick (1);
    EXPECT_TRUE (shown (0).syncLock);
    EXPECT_EQ (shown (0).status, "Sync on: follows the other deck's tempo");
    decks->setSyncLock (0, false);
    tick (500);
    EXPECT_FALSE (shown (0).syncLock); // not again while still held
    decks->syncReleased (0);
    EXPECT_FALSE (shown (0).syncLock);

    // The release of a hold that has just locked keeps the lock.
    decks->syncPressed (1);
    tick (700);
    ASSERT_TRUE (shown (1).syncLock);
    decks->syncReleased (1);
    EXPECT_TRUE (shown (1).syncLock);
    // A tap on the locked deck unlocks it.
    decks->syncPressed (1);
    tick (300);
    decks->syncReleased (1);
    EXPECT_FALSE (shown (1).syncLock);
    EXPECT_EQ (shown (1).status, "Sync off");
}

TEST_F (DeckTick, ASyncLockedDeckFollowsTheOtherWideningItsRangeWhenItMust)
{
    addTrack ("a", 60.0, 120.0);
    addTrack ("b", 60.0, 126.0);
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    playNow (0);
    playNow (1);
    shown (0).syncLock = true;
    decks->phaseSyncDueMs[0] = 0;

    tick();
    EXPECT_NEAR (deck (0).uiTempoRatio, 1.05, 1e-9);
    EXPECT_NEAR (deck (0).tempoRatio.load(), 1.05, 1e-9);
    EXPECT_NEAR (shown (0).pitch, 5.0, 1e-9);
    EXPECT_EQ (decks->phaseSyncDueMs[0], ms + 250);
    EXPECT_TRUE (shown (0).status.isEmpty());

    // Phase alignment 250 ms later, once the tempo has held still.
    run();
    tick (249);
    EXPECT_NE (decks->phaseSyncDueMs[0], 0u);
    tick (1);
    EXPECT_EQ (decks->phaseSyncDueMs[0], 0u);

    // The leader speeds up to 140: 16.67 % is needed, so the range becomes 50.
    deck (1).uiTempoRatio = 140.0 / 126.0;
    deck (1).tempoRatio = 140.0 / 126.0;
    tick();
    EXPECT_EQ (shown (0).pitchRange, 50.0);
    EXPECT_NEAR (deck (0).uiTempoRatio, 140.0 / 120.0, 1e-9);
    EXPECT_EQ (shown (0).status, juce::String::fromUTF8 ("Pitch range widened to \xc2\xb1"
                                                         "50% to follow"));
    EXPECT_EQ (state->settings().getDoubleValue ("decks.pitchRangeA"), 50.0);

    // Beyond 50 % even at half or double time the rate stays as it is.
    deck (1).uiTempoRatio = 400.0 / 126.0;
    tick();
    EXPECT_NEAR (deck (0).uiTempoRatio, 140.0 / 120.0, 1e-9);

    // A jog nudge holds the follow off until it ends.
    deck (1).uiTempoRatio = 1.0;
    decks->jogRestore[0] = { 1.1, ms + 100, true };
    tick();
    EXPECT_NEAR (deck (0).uiTempoRatio, 140.0 / 120.0, 1e-9);
    tick (100); // the nudge's rate is put back, then followed from
    EXPECT_FALSE (decks->jogRestore[0].pending);
    EXPECT_NEAR (deck (0).uiTempoRatio, 1.05, 1e-9);
}

// A store track counts 30 seconds of playing, in steps of at most half a
// second, and is reported once per load.
TEST_F (DeckTick, AStoreTrackCountsThirtySecondsOfPlayingOncePerLoad)
{
    addTrack ("s", 120.0, 120.0).storeId = "store-7";
    loadAndWait ("s", 0);
    playNow (0);
    auto& report = decks->playReports[0];
    EXPECT_EQ (report.trackId, "s");

    tick (10000); // a stall adds half a second
    EXPECT_NEAR (report.playedSeconds, 0.5 + 0.016, 1e-9);
    for (int i = 0; i < 58; ++i)
        tick (500);
    EXPECT_FALSE (report.reported);
    tick (500);
    EXPECT_TRUE (report.reported);

    // Reloading the same track doesn't start another count.
    decks->load ("s", 0);
    tick();
    EXPECT_TRUE (report.reported);

    // A stopped deck doesn't count; a deck without a store track resets.
    addTrack ("plain", 10.0);
    decks->load ("plain", 0);
    tick();
    EXPECT_TRUE (report.trackId.isEmpty());
    EXPECT_FALSE (report.reported);
}

TEST_F (DeckTick, AStoreTrackIsNotedOncePerDay)
{
    auto& settings = state->settings();
    settings.setValue ("storeDeckPlays", "{\"old-1\": \"2024-05-01\", \"today-1\": \"2024-05-02\"}");
    EXPECT_TRUE (LiveDecks::noteDeckPlay (settings, "store-7", "2024-05-02"));
    EXPECT_FALSE (LiveDecks::noteDeckPlay (settings, "store-7", "2024-05-02")); // the other deck, same day
    const auto kept = juce::JSON::parse (settings.getValue ("storeDeckPlays"));
    EXPECT_FALSE (kept.hasProperty ("old-1"));
    EXPECT_EQ (kept["today-1"].toString(), "2024-05-02");
    EXPECT_EQ (kept["store-7"].toString(), "2024-05-02");

    EXPECT_TRUE (LiveDecks::noteDeckPlay (settings, "store-7", "2024-05-03"));
    const auto nextDay = juce::JSON::parse (settings.getValue ("storeDeckPlays"));
    EXPECT_EQ (nextDay.getDynamicObject()->getProperties().size(), 1);

    settings.setValue ("storeDeckPlays", "not json");
    EXPECT_TRUE (LiveDecks::noteDeckPlay (settings, "store-7", "2024-05-03"));
}

// A store track played 30 s goes to the store once a day, signed out
// without a token, and only with the user's consent.
class DeckPlayReport : public DecksTest
{
protected:
    storetest::FakeStore store;
    testsupport::ScopedEnv allowed{ "TUNELARK_ANALYTICS", "1" };

    void playThirtySeconds (int d)
    {
        playNow (d);
        for (int i = 0; i < 62; ++i)
            tick (500);
    }
};

TEST_F (DeckPlayReport, OneEventADayWithItsBodyInOrder)
{
    store.on ("POST /events", storetest::json (202, "{}"));
    state->settings().setValue ("analytics.clientId", "777.1700000000");
    Analytics::start (state->settings());
    ASSERT_TRUE (Analytics::hasConsent());
    const auto install = tunelark::installId();

    addTrack ("s", 120.0, 120.0).storeId = "store-7";
    loadAndWait ("s", 0);
    playThirtySeconds (0);
    loadAndWait ("s", 1); // the same track on the other deck, the same day
    playThirtySeconds (1);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !store.received ("POST /events").empty(); }, 5000));
    testsupport::pumpFor (300);

    const auto sent = store.received ("POST /events");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (storetest::FakeStore::bodyOf (sent[0]), R"({"kind": "deck_play", "track_id": "store-7", "install": ")" + install + R"("})");
    EXPECT_FALSE (sent[0].headers.containsKey ("Authorization"));
    EXPECT_TRUE (state->settings().getValue ("storeDeckPlays").contains ("store-7"));
}

TEST_F (DeckPlayReport, NothingWithoutConsent)
{
    store.on ("POST /events", storetest::json (202, "{}"));
    state->settings().setValue ("analytics.enabled", false);
    Analytics::start (state->settings());
    addTrack ("s", 120.0, 120.0).storeId = "store-7";
    loadAndWait ("s", 0);
    playThirtySeconds (0);
    EXPECT_TRUE (decks->playReports[0].reported);
    testsupport::pumpFor (500);
    EXPECT_TRUE (store.received().empty());
    EXPECT_EQ (state->settings().getValue ("storeDeckPlays"), "");
}

TEST_F (DeckTick, AnArmedStartEndsWhenItsDeckPlaysOrThePartnerStops)
{
    addTrack ("a", 30.0, 120.0);
    addTrack ("b", 30.0, 120.0);
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    playNow (1);
    decks->startOnNextBeat (0, false);
    tick();
    EXPECT_TRUE (shown (0).startPending);
    decks->togglePlay (1);
    run();
    tick();
    EXPECT_FALSE (shown (0).startPending);

    // The start it lost is gone on the audio side too: the partner playing
    // again doesn't start this deck behind the user's back.
    decks->togglePlay (1);
    for (int i = 0; i < 200; ++i)
        run();
    tick();
    EXPECT_FALSE (deck (0).publishedPlaying.load());
    EXPECT_FALSE (shown (0).playing);

    // Started on its beat, the start happened and the flag goes.
    decks->startOnNextBeat (0, false);
    for (int i = 0; i < 100; ++i)
        run();
    tick();
    EXPECT_TRUE (shown (0).playing);
    EXPECT_FALSE (shown (0).startPending);
}

// Nothing posted for later runs once the controller is gone.
TEST_F (DeckTick, DelayedCallsDoNothingOnceTheControllerIsGone)
{
    int ran = 0;
    decks->callAfter (10, [&] { ++ran; });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ran == 1; }, 5000));

    decks->callAfter (10, [&] { ++ran; });
    decks.reset();
    testsupport::pumpFor (100);
    EXPECT_EQ (ran, 1);
    EXPECT_EQ (LiveDecks::instance, nullptr);
    EXPECT_FALSE ((bool) state->loadToDeck);
}

// A deck sync-locked to a partner whose grid bends follows the partner's local
// tempo from segment to segment, and its beats stay on the partner's beats
// across the anchors.
TEST_F (DeckTick, ASyncLockedDeckFollowsAPartnersBentGridAcrossItsAnchors)
{
    addTrack ("steady", 90.0, 120.0, 0.1);
    // The partner's beats: 120 BPM to beat 32, 126 to beat 64, 116 after.
    auto& bent = addTrack ("bent", 90.0, 120.0, 0.3);
    const auto at32 = 0.3 + 32 * 0.5, at64 = at32 + 32 * 60.0 / 126.0, at96 = at64 + 32 * 60.0 / 116.0;
    bent.gridAnchors = { { 32.0, at32 }, { 64.0, at64 }, { 96.0, at96 } };
    loadAndWait ("steady", 0);
    loadAndWait ("bent", 1);
    plainPlayback();
    deck (1).seek (12.0); // eight beats before the first anchor
    deck (0).seek (5.0);
    run();
    tick();
    ASSERT_TRUE (deck (1).beatGrid.has_value());
    ASSERT_EQ (deck (1).beatGrid->anchors.size(), 3u);
    playNow (0);
    playNow (1);
    decks->setSyncLock (0, true); // matches the tempo and moves the follower onto the partner's beat
    ASSERT_TRUE (shown (0).syncLock);

    // Where the follower's beat falls against the partner's, in seconds heard,
    // from the two decks' transports brought to one sample time.
    const auto phaseError = [&]
    {
        const auto a = deck (0).readTransport(), b = deck (1).readTransport();
        const auto later = std::max (a->sampleTime, b->sampleTime);
        const auto tA = a->position + (double) (later - a->sampleTime) / 44100.0 * a->tempoRatio;
        const auto tB = b->position + (double) (later - b->sampleTime) / 44100.0 * b->tempoRatio;
        return tunelark::beatPhaseOffset (*deck (1).beatGrid, tB, *deck (0).beatGrid, tA) / a->tempoRatio;
    };

    // 16 ms ticks with the audio between them, for 40 s: past the anchors at
    // 16.3, 31.5 and 48.1 s of the partner's track.
    double worst = 0, slowest = 10, fastest = 0;
    int samples = 0;
    for (int t = 0; t < 40 * 1000 / 16; ++t)
    {
        const auto due = (int) std::lround ((t + 1) * 16 * 44.1) - (int) std::lround (t * 16 * 44.1);
        run (due / 2);
        run (due - due / 2);
        tick (16);
        const auto ratio = deck (0).uiTempoRatio;
        slowest = std::min (slowest, ratio);
        fastest = std::max (fastest, ratio);
        // From when the first jump has reached the audio thread.
        if (t > 2)
        {
            worst = std::max (worst, std::abs (phaseError()));
            ++samples;
        }
    }
    ASSERT_GT (deck (1).shownPosition(), at96);
    EXPECT_GT (samples, 1000);
    // The follower's rate took each segment's tempo over its own 120.
    EXPECT_NEAR (slowest, 116.0 / 120.0, 1e-6);
    EXPECT_NEAR (fastest, 126.0 / 120.0, 1e-6);
    EXPECT_LT (worst, 0.010) << "the follower's beat drifted from the partner's";
}
