// Sync, tempo matching and starting on the other deck's next beat, over the
// engine on a fake device.

#include "decks/DecksHarness.h"
#include "decks/LiveDecksDemo.h"
#include "library/TrackAnalysis.h"
#include "platform/ChildProgram.h"

#include <atomic>
#include <cmath>
#include <ostream>

using namespace deckstest;
namespace demo = tunelark::decksdemo;

class DeckSyncing : public DecksTest
{
protected:
    // Deck A holds a track at `own` BPM, deck B one at `other` BPM, both loaded.
    void loadPair (double own, double other, double length = 20.0)
    {
        addTrack ("a", length, own);
        addTrack ("b", length, other);
        loadAndWait ("a", 0);
        loadAndWait ("b", 1);
    }
};

struct MatchCase
{
    double own, other, range;
    double rate;        // deck A's tempo ratio afterwards
    double rangeAfter;  // deck A's pitch range afterwards
    const char* status; // UTF-8
    bool matched;
};

// Names the case in test listings by its tempos and range.
void PrintTo (const MatchCase& c, std::ostream* out)
{
    *out << c.own << " to " << c.other << " within " << c.range << "%";
}

class DeckSyncMatch : public DeckSyncing, public ::testing::WithParamInterface<MatchCase>
{
};

TEST_P (DeckSyncMatch, MatchesAtTheNearestOfNormalHalfOrDoubleTimeWideningTheRangeWhenNeeded)
{
    const auto& c = GetParam();
    loadPair (c.own, c.other);
    shown (0).pitchRange = c.range;

    EXPECT_EQ (decks->matchTempo (0), c.matched);
    EXPECT_NEAR (deck (0).uiTempoRatio, c.rate, 1e-9);
    EXPECT_NEAR (deck (0).tempoRatio.load(), c.rate, 1e-9);
    EXPECT_EQ (shown (0).pitchRange, c.rangeAfter);
    EXPECT_EQ (shown (0).status, juce::String::fromUTF8 (c.status));
    EXPECT_EQ (shown (0).tempoMatched, c.matched);
    if (c.matched)
    {
        EXPECT_NEAR (shown (0).pitch, (c.rate - 1) * 100, 1e-9);
        ASSERT_TRUE (decks->currentBpm (0).has_value());
        EXPECT_NEAR (*decks->currentBpm (0), c.own * c.rate, 1e-6);
    }
    // A widened range is kept in the settings.
    if (c.rangeAfter != c.range)
    {
        EXPECT_EQ (state->settings().getDoubleValue ("decks.pitchRangeA"), c.rangeAfter);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, DeckSyncMatch,
                          ::testing::Values (MatchCase{ 126, 128, 8, 128.0 / 126.0, 8, "", true },
                                             MatchCase{ 126, 140, 8, 140.0 / 126.0, 16,
                                                        "Pitch range widened to \xc2\xb1"
                                                        "16% to match",
                                                        true },
                                             MatchCase{ 70, 128, 16, 64.0 / 70.0, 16, "Matched at half time", true },
                                             MatchCase{ 70, 128, 8, 64.0 / 70.0, 16,
                                                        "Pitch range widened to \xc2\xb1"
                                                        "16% to match at half time",
                                                        true },
                                             MatchCase{ 60, 70, 8, 70.0 / 60.0, 50,
                                                        "Pitch range widened to \xc2\xb1"
                                                        "50% to match",
                                                        true },
                                             MatchCase{ 100, 170, 8, 0.85, 16,
                                                        "Pitch range widened to \xc2\xb1"
                                                        "16% to match at half time",
                                                        true },
                                             MatchCase{ 60, 190, 8, 1.0, 8, "Too far apart to match (58.3333% even at half or double time)",
                                                        false }));

// Locking needs a match that worked now: an earlier match's flag never locks.
TEST_F (DeckSyncing, SyncLockSwitchesOnOnlyWhenTheMatchSucceeds)
{
    loadPair (126, 128);
    ASSERT_TRUE (decks->matchTempo (0));
    ASSERT_TRUE (shown (0).tempoMatched);

    // The other deck's track loses its tempo: the match fails before it can
    // touch the flag, which still says true.
    track ("b").bpm.reset();
    decks->setSyncLock (0, true);
    EXPECT_FALSE (shown (0).syncLock);
    EXPECT_EQ (shown (0).status, "Load an analysed track on both decks");

    // The other deck has no grid: no message, and still no lock.
    track ("b").bpm = 128.0;
    deck (1).setBeatGrid (std::nullopt);
    shown (0).status = {};
    decks->setSyncLock (0, true);
    EXPECT_FALSE (shown (0).syncLock);
    EXPECT_TRUE (shown (0).status.isEmpty());

    // With the grid back it locks, and moving the tempo fader unlocks it.
    tick();
    ASSERT_TRUE (deck (1).beatGrid.has_value());
    decks->setSyncLock (0, true);
    EXPECT_TRUE (shown (0).syncLock);
    EXPECT_EQ (shown (0).status, "Sync on: follows the other deck's tempo");
    decks->setPitch (0, 2.0);
    EXPECT_FALSE (shown (0).syncLock);
    EXPECT_FALSE (shown (0).tempoMatched);
    EXPECT_NEAR (deck (0).uiTempoRatio, 1.02, 1e-12);
    EXPECT_EQ (shown (0).status, "Sync off (pitch moved)");
}

TEST_F (DeckSyncing, ATapOnALockedDeckUnlocksItAndALongPressDoesNot)
{
    loadPair (120, 124);
    decks->setSyncLock (0, true);
    ASSERT_TRUE (shown (0).syncLock);

    decks->syncPressed (0);
    tick (700);
    decks->syncReleased (0);
    EXPECT_TRUE (shown (0).syncLock) << "a long press leaves the lock";

    decks->syncPressed (0);
    tick (300);
    decks->syncReleased (0);
    EXPECT_FALSE (shown (0).syncLock);
    EXPECT_EQ (shown (0).status, "Sync off");
}

// The armed deck starts on the exact sample where the other deck reaches its
// next beat (or bar), from its own nearest beat.
TEST_F (DeckSyncing, ANextBeatStartLandsOnTheOtherDecksBeatToTheSample)
{
    struct Case
    {
        bool downbeat;
        double partnerTarget; // seconds on deck B's grid
        double ownStart;      // seconds on deck A's grid
    };
    for (const auto c : { Case{ false, 3.0, 0.5 }, Case{ true, 4.0, 0.0 } })
    {
        SCOPED_TRACE (c.downbeat ? "bar" : "beat");
        TearDown();
        SetUp();
        addTrack ("a", 20.0, 120.0, 0.0, 0.25f);
        addTrack ("b", 20.0, 120.0, 0.0, 0.0f); // silent, so the master carries deck A alone
        loadAndWait ("a", 0);
        loadAndWait ("b", 1);
        plainPlayback();

        // Deck A waits 0.26 s in, nearest to its beat 1 (0.5 s) and its bar 0;
        // deck B plays from 2.47 s, so 60 ms on it is at beat 5.06.
        deck (0).seek (0.26);
        deck (1).seek (2.47);
        run();
        playNow (1);
        ASSERT_GE (deck (1).shownPosition(), 2.47);
        ASSERT_LT (deck (1).shownPosition(), 2.48);

        std::atomic<juce::int64> firstSound{ -1 };
        std::atomic<juce::int64> chunkStart{ -1 };
        engine().setTap (0,
                         [&] (const juce::AudioBuffer<float>& bus, juce::int64 position)
                         {
                             if (chunkStart.load() < 0)
                                 chunkStart = position;
                             if (firstSound.load() >= 0)
                                 return;
                             for (int i = 0; i < bus.getNumSamples(); ++i)
                                 if (bus.getSample (0, i) != 0.0f)
                                 {
                                     firstSound = position + i;
                                     return;
                                 }
                         });

        decks->startOnNextBeat (0, c.downbeat);
        EXPECT_TRUE (shown (0).startPending);
        EXPECT_EQ (shown (0).status, c.downbeat ? "Starts on the next downbeat" : "Starts on the next beat");
        const double partnerFrames = deck (1).position; // where deck B stands as the next chunk starts
        for (int k = 0; k < 200 && firstSound.load() < 0; ++k)
            run();
        engine().setTap (0, {});

        ASSERT_GE (firstSound.load(), 0) << "deck A never started";
        const auto expected = chunkStart.load() + (juce::int64) std::ceil (c.partnerTarget * 44100.0 - partnerFrames - 1e-9);
        EXPECT_EQ (firstSound.load(), expected);
        run();
        tick();
        EXPECT_TRUE (shown (0).playing);
        EXPECT_FALSE (shown (0).startPending) << "the armed start ends once the deck plays";
        const double aheadOfBeat = deck (0).position / 44100.0 - c.ownStart;
        EXPECT_NEAR (aheadOfBeat, deck (1).position / 44100.0 - c.partnerTarget, 0.5 / 44100.0) << "deck A runs from its own beat";
    }
}

TEST_F (DeckSyncing, ANextBeatStartCancelsOnASecondPressAndStartsAtOnceWithoutAPartner)
{
    loadPair (120, 120);
    plainPlayback();

    decks->startOnNextBeat (0, false);
    EXPECT_FALSE (shown (0).startPending);
    EXPECT_TRUE (shown (0).playing);
    EXPECT_EQ (shown (0).status, "The other deck isn't playing: started now");
    decks->startOnNextBeat (0, false);
    EXPECT_EQ (shown (0).status, "Already playing");

    decks->togglePlay (0);
    run();
    tick();
    ASSERT_FALSE (shown (0).playing);
    playNow (1);
    decks->startOnNextBeat (0, true);
    ASSERT_TRUE (shown (0).startPending);
    decks->startOnNextBeat (0, true);
    EXPECT_FALSE (shown (0).startPending);
    EXPECT_EQ (shown (0).status, "Cancelled");
    runSeconds (3.0);
    tick();
    EXPECT_FALSE (shown (0).playing) << "a cancelled start never plays";
}

// Two steady real tracks analysed as the library analyses them: the track of
// Debian's asc-music sequenced at 120 BPM, and another of its tracks played
// 4 % fast by resampling, so its true tempo is exactly 124.8. SYNC sets the
// ratio of the two, not a half- or double-time match of a wrong grid.
TEST_F (DeckSyncing, SteadyRealTracksMatchByTheRatioOfTheirTrueTempos)
{
    const juce::File ascMusic ("/usr/share/games/asc/music");
    ASSERT_TRUE (ascMusic.getChildFile ("machine_wars.mp3").existsAsFile()) << "tools/setup installs asc-music";
    struct Excerpt
    {
        const char* id;
        const char* file;
        const char* filter; // resampling that plays the file faster
    };
    for (const auto& e :
         { Excerpt{ "a", "machine_wars.mp3", "anull" }, Excerpt{ "b", "time_to_strike.mp3", "asetrate=22932,aresample=44100" } })
    {
        const auto wav = temp.file (juce::String (e.id) + "-excerpt.wav");
        tunelark::ChildProgram ffmpeg;
        ASSERT_TRUE (ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-y", "-i", ascMusic.getChildFile (e.file).getFullPathName(),
                                                      "-af", e.filter, "-ar", "44100", wav.getFullPathName() }));
        ffmpeg.readAllProcessOutput();
        ASSERT_TRUE (wav.existsAsFile()) << e.file;

        auto& track = addTrack (e.id, 1.0);
        track.path = wav.getFullPathName();
        auto result = tunelark::analyseTrack (e.id, wav, temp.file (juce::String (e.id) + ".waveform"));
        ASSERT_TRUE (result.has_value() && result->analysis.has_value() && result->analysis->grid.has_value()) << e.file;
        result->library = &state->library;
        result->alive = std::make_shared<std::atomic<bool>> (true);
        state->library.applyAnalysis (*result);
        ASSERT_TRUE (track.bpm.has_value());
        EXPECT_TRUE (track.gridAnchors.empty()) << e.file;
    }
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    EXPECT_NEAR (*track ("b").bpm / *track ("a").bpm, 1.04, 1.04 * 0.001) << *track ("a").bpm << " and " << *track ("b").bpm;

    ASSERT_TRUE (decks->matchTempo (0));
    EXPECT_NEAR (deck (0).uiTempoRatio, 1.04, 1.04 * 0.001);
    EXPECT_NEAR (shown (0).pitch, 4.0, 0.1);
    EXPECT_TRUE (shown (0).status.isEmpty()) << shown (0).status; // no half- or double-time match
}

namespace
{
// Where within a beat of `period` seconds the kicks of a recording fall, in
// seconds from its first sample: the low band's rises (below about 150 Hz,
// in 1 ms steps) folded onto one beat, at the place they gather most.
double kickPhase (const std::vector<float>& mono, double period, double rate = 44100.0)
{
    const auto alpha = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 150.0 / rate));
    const auto step = (int) (rate / 1000);
    const auto bins = (int) std::lround (period * 1000);
    std::vector<double> folded ((size_t) bins, 0.0);
    float low1 = 0, low2 = 0, energy = 0, previous = 0;
    for (size_t i = 0; i < mono.size(); ++i)
    {
        low1 += alpha * (mono[i] - low1);
        low2 += alpha * (low1 - low2);
        energy += 0.02f * (low2 * low2 - energy);
        if ((int) i % step == 0)
        {
            const auto rise = std::max (0.0f, energy - previous);
            previous = energy;
            const auto seconds = (double) i / rate;
            folded[(size_t) ((int) std::floor ((seconds - period * std::floor (seconds / period)) * 1000) % bins)] += rise;
        }
    }
    int best = 0;
    double bestSum = -1;
    for (int b = 0; b < bins; ++b)
    {
        double sum = 0;
        for (int d = -3; d <= 3; ++d)
            sum += folded[(size_t) ((b + d + bins) % bins)];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = b;
        }
    }
    return best / 1000.0;
}
} // namespace

// Two excerpts of Debian's funnyboat song, whose kick is clear, the second
// played 4 % fast and from further on: SYNC on the second deck puts its kicks
// on the first's in what the master plays, with key lock on, off or on one deck
// only, and the trace line tells the phase that is heard.
TEST_F (DeckSyncing, SyncLinesUpTheKicksThatAreHeard)
{
    const juce::File song ("/usr/share/games/funnyboat/data/JDruid-Trip_on_the_Funny_Boat.ogg");
    ASSERT_TRUE (song.existsAsFile()) << "tools/setup installs funnyboat";
    struct Excerpt
    {
        const char* id;
        const char* from;
        const char* filter;
    };
    for (const auto& e : { Excerpt{ "a", "20", "anull" }, Excerpt{ "b", "95", "asetrate=45864,aresample=44100" } })
    {
        const auto wav = temp.file (juce::String (e.id) + "-excerpt.wav");
        tunelark::ChildProgram ffmpeg;
        ASSERT_TRUE (ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-y", "-ss", e.from, "-t", "50", "-i",
                                                      song.getFullPathName(), "-af", e.filter, "-ar", "44100", wav.getFullPathName() }));
        ffmpeg.readAllProcessOutput();
        ASSERT_TRUE (wav.existsAsFile()) << e.id;
        auto& track = addTrack (e.id, 1.0);
        track.path = wav.getFullPathName();
        auto result = tunelark::analyseTrack (e.id, wav, temp.file (juce::String (e.id) + ".waveform"));
        ASSERT_TRUE (result.has_value() && result->analysis.has_value() && result->analysis->grid.has_value()) << e.id;
        result->library = &state->library;
        result->alive = std::make_shared<std::atomic<bool>> (true);
        state->library.applyAnalysis (*result);
        ASSERT_TRUE (track.bpm.has_value());
    }
    const auto period = 60.0 / *track ("a").bpm;

    struct Case
    {
        const char* name;
        bool keyLockA, keyLockB;
    };
    for (const auto& c : { Case{ "key lock on both", true, true }, Case{ "varispeed on both", false, false },
                           Case{ "key lock on the first only", true, false } })
    {
        SCOPED_TRACE (c.name);
        loadAndWait ("a", 0);
        loadAndWait ("b", 1);
        for (int d = 0; d < 2; ++d)
        {
            shown (d).keyLock = d == 0 ? c.keyLockA : c.keyLockB;
            shown (d).volume = 1.0;
            decks->pushChannel (d);
        }
        deck (1).seek (3.1); // well off the first deck's beat
        run();
        EXPECT_FALSE (demo::traceLine (*decks, 0.0).contains (" phase ")); // nothing plays: no phase to tell
        playNow (0);
        playNow (1);
        runSeconds (1.0);

        decks->syncPressed (1);
        tick();
        decks->syncReleased (1);
        for (int i = 0; i < 60; ++i) // a second of controller ticks
        {
            runSeconds (0.016);
            tick();
        }

        const auto trace = demo::traceLine (*decks, 1.0);
        const auto phaseAt = trace.indexOf (" phase ");
        ASSERT_GE (phaseAt, 0) << trace;
        const auto shownMs = trace.substring (phaseAt + 7).upToFirstOccurrenceOf (" ms", false, false);
        EXPECT_NEAR (shownMs.getDoubleValue(), 0.0, 10.0) << trace;

        // Each deck heard alone in turn while both play on.
        const auto record = [&] (int heard)
        {
            for (int d = 0; d < 2; ++d)
            {
                shown (d).volume = d == heard ? 1.0 : 0.0;
                decks->pushChannel (d);
            }
            runSeconds (0.2);
            std::vector<float> master;
            for (int done = 0; done < (int) (8.0 * 44100); done += 512)
            {
                run();
                master.insert (master.end(), out[0].begin(), out[0].end());
            }
            return master;
        };
        // The two recordings lie a whole number of callbacks apart; that many
        // samples is taken off the second's phase.
        const auto first = record (0);
        const auto gap = (double) (first.size() + (size_t) (std::lround (0.2 * 44100 / 512.0) + 1) * 512) / 44100.0;
        const auto second = record (1);
        auto apart = kickPhase (second, period) + gap - kickPhase (first, period);
        apart = std::remainder (apart, period);
        EXPECT_LT (std::abs (apart), 0.010) << "the kicks are " << apart * 1000 << " ms apart";

        for (int d = 0; d < 2; ++d)
            decks->togglePlay (d);
        run();
        tick();
    }
}
