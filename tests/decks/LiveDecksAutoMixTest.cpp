// Auto-mix on the offline harness: a stored mix played by the decks
// themselves, watched through the master tap and the controller's state.

#include "decks/DecksHarness.h"

using namespace deckstest;

namespace
{
constexpr int markPeriod = 30000;

double barOf (const tunelark::MixTimeline::Clip& clip, double t)
{
    return (t - clip.firstBeat) * clip.bpm / 240.0 + clip.firstBeatBar;
}

double timeOf (const tunelark::MixTimeline::Clip& clip, double bar)
{
    return (bar - clip.firstBeatBar) * 240.0 / clip.bpm + clip.firstBeat;
}
} // namespace

class AutoMix : public DecksTest
{
protected:
    // A 120 BPM library track; its two sides come from functions of the frame.
    void addSided (const juce::String& id, double seconds, const std::function<float (int)>& left, const std::function<float (int)>& right,
                   double bpm = 120.0)
    {
        tunelark::Track t;
        t.id = id;
        t.title = "Track " + id;
        t.path = writeTrack (temp.file (id + ".wav"), seconds, left, right).getFullPathName();
        t.duration = seconds;
        t.bpm = bpm;
        t.firstBeat = 0;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed;
        state->library.tracks.push_back (t);
    }

    tunelark::Mix& addMix (const juce::StringArray& ids, const std::vector<tunelark::TransitionSpec>& transitions)
    {
        tunelark::Mix mix;
        mix.id = "MIX";
        mix.masterBPM = 120;
        for (int i = 0; i < ids.size(); ++i)
        {
            tunelark::MixEntry entry;
            entry.id = "E" + juce::String (i);
            entry.track = ids[i];
            if ((size_t) i < transitions.size())
                entry.transition = transitions[(size_t) i];
            mix.entries.push_back (entry);
        }
        state->library.mixes.push_back (mix);
        return state->library.mixes.back();
    }

    // The master as the tap saw it, by engine sample.
    void tapMaster (int samples)
    {
        left.assign ((size_t) samples, 0.0f);
        right.assign ((size_t) samples, 0.0f);
        engine().setTap (0,
                         [this] (const juce::AudioBuffer<float>& bus, juce::int64 position)
                         {
                             for (int i = 0; i < bus.getNumSamples(); ++i)
                             {
                                 const auto at = (size_t) (position + i);
                                 if (at < left.size())
                                 {
                                     left[at] = bus.getSample (0, i);
                                     right[at] = bus.getSample (1, i);
                                 }
                             }
                         });
    }

    // Plain 120 BPM tracks at a steady level.
    void addPlain (const juce::StringArray& ids, double seconds, double bpm = 120.0)
    {
        for (const auto& id : ids)
            addSided (
                id, seconds, [] (int) { return 0.25f; }, [] (int) { return 0.25f; }, bpm);
    }

    // Callbacks and ticks until the condition holds; false after this many.
    bool playUntil (const std::function<bool()>& condition, int chunks = 20000)
    {
        for (int i = 0; i < chunks; ++i)
        {
            if (condition())
                return true;
            run();
            tick();
        }
        return condition();
    }

    double barOn (int d, int clip) { return barOf (decks->autoMix->timeline.clips[(size_t) clip], deck (d).shownPosition()); }

    std::vector<float> left, right;
};

// Three entries: an echo-out into a blend. The incoming deck starts on the
// sample where the outgoing one reaches the start bar, the outgoing deck
// follows the echo-out's stem curves and echoes, stops when it ends and is
// reloaded with the third entry two bars later.
TEST_F (AutoMix, ThreeEntriesHandOverOnTheStartBarSampleWithTheEchoOutReloadTwoBarsLater)
{
    // Each track numbers its frames, deck A's on the right only, deck B's on
    // the left only, so the master shows which deck plays which frame.
    const auto silent = [] (int) { return 0.0f; };
    const auto numbered = [] (int i) { return step (i % markPeriod + 1); };
    addSided ("a", 30.0, silent, numbered);
    addSided ("b", 30.0, numbered, silent);
    addSided ("c", 30.0, silent, numbered);

    tunelark::TransitionSpec echo (tunelark::TransitionSpec::echoOut);
    for (auto& [kind, curve] : echo.incoming)
        curve.points = { { 0.0, 1.0 } }; // in at full level at once
    echo.isCustom = true;
    addMix ({ "a", "b", "c" }, { echo, tunelark::TransitionSpec (tunelark::TransitionSpec::blend, 4) });

    plainPlayback();
    tapMaster (44100 * 40);
    const auto a0 = engine().sampleCounter.load(); // deck A starts with the next callback
    decks->startAutoMix ("MIX", 0);
    ASSERT_TRUE (decks->autoMix.has_value());
    ASSERT_TRUE (waitDecoded (0));
    ASSERT_TRUE (waitDecoded (1));
    EXPECT_EQ (shown (0).trackId, "a");
    EXPECT_EQ (shown (1).trackId, "b");
    EXPECT_TRUE (shown (0).playing);

    const auto tl = decks->autoMix->timeline;
    ASSERT_EQ (tl.transitions.size(), 2u);
    const double s = tl.transitions[0].startBar;
    const int bars = tl.transitions[0].bars;
    ASSERT_EQ (bars, 4);
    ASSERT_LT (s + bars + 2, tl.transitions[1].startBar - 1) << "the reload must come before the next transition";

    bool echoed = false, followed = false;
    double reloadBar = -1;
    juce::int64 done = 0;
    for (; done < (juce::int64) left.size() - 512 && reloadBar < 0; done += 512)
    {
        run();
        tick();
        if (!decks->autoMix.has_value())
            break;
        const auto& mix = *decks->autoMix;

        if (mix.currentEntry == 0 && mix.transitionStarted)
        {
            const double bar = barOf (tl.clips[0], deck (0).shownPosition());
            if (bar >= s)
            {
                echoed = echoed || (deck (0).tempoDelayAmount.load() == 45.0f && deck (0).tempoDelayBeats.load() == 0.75f);
                // The outgoing deck's stems follow the timeline's curves.
                const tunelark::StemKind kinds[] = { tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                                     tunelark::StemKind::other };
                const auto& gains = shown (0).autoMixStemGains;
                for (int j = 0; j < 4; ++j)
                    ASSERT_NEAR (gains.has_value() ? (*gains)[(size_t) j] : 1.0, tl.stemGainAt (0, kinds[j], bar), gains ? 1e-9 : 1e-3)
                        << "at bar " << bar;
                followed = followed || (gains.has_value() && (*gains)[0] < 0.5);
            }
        }
        if (mix.currentEntry == 1 && shown (0).trackId == "c")
            reloadBar = barOf (tl.clips[1], deck (1).shownPosition());
    }
    EXPECT_TRUE (echoed);
    EXPECT_TRUE (followed);

    // Deck A played its track from the start bar's frame; deck B came in on
    // the sample where A reached the start bar, from its own start-bar frame.
    // (The first samples of each are left out: a deck fades in over them.)
    const auto aFrom = (juce::int64) std::llround (std::max (0.0, timeOf (tl.clips[0], tl.clips[0].startBar)) * 44100.0);
    for (int k = 512; k < 2000; ++k)
        ASSERT_EQ (stepOf (right[(size_t) (a0 + k)]), (aFrom + k) % markPeriod + 1) << "frame " << k;
    const auto atS = (juce::int64) std::llround (timeOf (tl.clips[0], s) * 44100.0);
    const auto bStart = a0 + atS - aFrom;
    EXPECT_EQ (left[(size_t) (bStart - 1)], 0.0f);
    EXPECT_NE (left[(size_t) bStart], 0.0f);
    const auto bFrom = (juce::int64) std::llround (std::max (0.0, timeOf (tl.clips[1], s)) * 44100.0);
    for (int k = 512; k < 2500; ++k)
        ASSERT_EQ (stepOf (left[(size_t) (bStart + k)]), (bFrom + k) % markPeriod + 1) << "frame " << k;

    // Deck A was stopped at the end of the transition and reloaded two bars later.
    ASSERT_TRUE (decks->autoMix.has_value());
    EXPECT_EQ (decks->autoMix->currentEntry, 1);
    EXPECT_EQ (decks->autoMix->currentDeck, 1);
    EXPECT_FALSE (decks->autoMix->pendingLoad);
    EXPECT_GE (reloadBar, s + bars + 2);
    EXPECT_LT (reloadBar, s + bars + 2 + 0.05);
    EXPECT_FALSE (shown (0).playing);
    EXPECT_FALSE (shown (0).autoMixStemGains.has_value());

    decks->stopAutoMix();
    EXPECT_FALSE (decks->autoMix.has_value());
    EXPECT_EQ (deck (0).tempoDelayAmount.load(), 0.0f);
    EXPECT_TRUE (shown (1).playing); // stopping auto-mix leaves the music playing
    engine().setTap (0, {});
}

TEST_F (AutoMix, AOneEntryMixPlaysOutAndEndsWithTheDeckStopped)
{
    addPlain ({ "a" }, 3.0);
    addMix ({ "a" }, {});
    plainPlayback();
    decks->startAutoMix ("MIX", 0);
    ASSERT_TRUE (waitDecoded (0));
    EXPECT_TRUE (shown (1).trackId.isEmpty());
    ASSERT_TRUE (playUntil ([&] { return !decks->autoMix.has_value(); }, 400));
    EXPECT_FALSE (deck (0).shownPlaying());
    EXPECT_FALSE (shown (0).playing);
    EXPECT_GE (deck (0).shownPosition(), 3.0 - 0.05 - 512 / 44100.0);
}

// Starting at entry 3 of 5: deck A holds it from where it comes in, deck B the next.
TEST_F (AutoMix, StartingMidMixBeginsWhereTheEntryComesIn)
{
    addPlain ({ "t0", "t1", "t2", "t3", "t4" }, 40.0);
    auto& mix = addMix ({ "t0", "t1", "t2", "t3", "t4" }, std::vector<tunelark::TransitionSpec> (4, tunelark::TransitionSpec (0, 8)));
    mix.entries[3].cueIn = 4.0; // comes in four bars after its first beat
    decks->startAutoMix ("MIX", 3);
    ASSERT_TRUE (decks->autoMix.has_value());
    EXPECT_EQ (shown (0).trackId, "t3");
    EXPECT_EQ (shown (1).trackId, "t4");
    const auto& tl = decks->autoMix->timeline;
    EXPECT_NEAR (deck (0).shownPosition(), timeOf (tl.clips[3], tl.transitions[2].startBar), 1e-9);
    EXPECT_NEAR (deck (0).shownPosition(), 8.0, 1e-9);
    EXPECT_TRUE (deck (0).shownPlaying());
    EXPECT_FALSE (deck (1).shownPlaying());
    EXPECT_EQ (decks->autoMix->currentEntry, 3);
    EXPECT_EQ (state->screen, 2);
}

TEST_F (AutoMix, NothingStartsForAnUnknownMixAMissingTrackOrAnEntryOutsideTheMix)
{
    addPlain ({ "a", "b" }, 10.0);
    addMix ({ "a", "b" }, { tunelark::TransitionSpec() });
    decks->startAutoMix ("NO SUCH MIX", 0);
    for (const int index : { -1, 2 })
        decks->startAutoMix ("MIX", index);
    state->library.mixes.back().entries[1].track = "GONE";
    decks->startAutoMix ("MIX", 0);
    EXPECT_FALSE (decks->autoMix.has_value());
    EXPECT_TRUE (shown (0).trackId.isEmpty());
    EXPECT_TRUE (shown (1).trackId.isEmpty());
}

// A stem gain changed in the stored mix reaches the playing deck at the next
// tick; a deck whose stems are all full shows no levels.
TEST_F (AutoMix, AStemEditOfTheStoredMixReachesThePlayingDeckAtTheNextTick)
{
    addPlain ({ "a", "b" }, 60.0);
    addMix ({ "a", "b" }, { tunelark::TransitionSpec (0, 4) });
    decks->startAutoMix ("MIX", 0);
    ASSERT_TRUE (waitDecoded (0));
    run();
    tick();
    EXPECT_FALSE (shown (0).autoMixStemGains.has_value());
    EXPECT_TRUE (deck (0).stemGains.empty() || deck (0).stemGains.at (tunelark::StemKind::vocals) >= 0.999);

    state->library.mixes.back().entries[0].stemGains[tunelark::StemKind::bass] = 0.3;
    tick();
    ASSERT_TRUE (shown (0).autoMixStemGains.has_value());
    EXPECT_NEAR ((*shown (0).autoMixStemGains)[2], 0.3, 1e-9); // vocals, drums, bass, other
    EXPECT_NEAR ((*shown (0).autoMixStemGains)[0], 1.0, 1e-9);
    EXPECT_NEAR ((*shown (0).autoMixStemGains)[4], 1.0, 1e-9);
    EXPECT_NEAR (deck (0).stemGains.at (tunelark::StemKind::bass), 0.3, 1e-9);
}

// Stopping in the middle of a transition leaves both decks playing at neutral
// stem gains with the tempo echo off.
TEST_F (AutoMix, StoppingInATransitionLeavesBothDecksPlayingAtNeutralGains)
{
    addPlain ({ "a", "b" }, 12.0);
    addMix ({ "a", "b" }, { tunelark::TransitionSpec (tunelark::TransitionSpec::echoOut) });
    plainPlayback();
    decks->startAutoMix ("MIX", 0);
    ASSERT_TRUE (waitDecoded (0));
    ASSERT_TRUE (waitDecoded (1));
    const double s = decks->autoMix->timeline.transitions[0].startBar;
    ASSERT_TRUE (playUntil ([&] { return decks->autoMix->transitionStarted && barOn (0, 0) >= s + 1; }));
    EXPECT_TRUE (deck (1).shownPlaying());
    EXPECT_EQ (deck (0).tempoDelayAmount.load(), 45.0f);
    EXPECT_TRUE (shown (0).autoMixStemGains.has_value());

    decks->stopAutoMix();
    run();
    tick();
    EXPECT_FALSE (decks->autoMix.has_value());
    for (int d = 0; d < 2; ++d)
    {
        EXPECT_TRUE (deck (d).shownPlaying()) << d;
        EXPECT_TRUE (deck (d).stemGains.empty()) << d;
        EXPECT_FALSE (shown (d).autoMixStemGains.has_value()) << d;
        EXPECT_EQ (deck (d).tempoDelayAmount.load(), 0.0f) << d;
        EXPECT_EQ (deck (d).tempoDelayBeats.load(), 0.75f) << d;
    }
}

// With follow-tempo the decks' rates move with the timeline's tempo through a
// transition; without it the rates set at load stay.
TEST_F (AutoMix, RatesFollowTheTimelinesTempoOnlyWithFollowTempo)
{
    for (const bool follow : { false, true })
    {
        SCOPED_TRACE (follow ? "follow tempo" : "master tempo");
        state->library.tracks.clear();
        state->library.mixes.clear();
        addSided (
            "a", 40.0, [] (int) { return 0.25f; }, [] (int) { return 0.25f; }, 120.0);
        addSided (
            "b", 40.0, [] (int) { return 0.25f; }, [] (int) { return 0.25f; }, 128.0);
        auto& mix = addMix ({ "a", "b" }, { tunelark::TransitionSpec (0, 8) });
        mix.followTempo = follow;
        mix.masterBPM = 124;
        decks->startAutoMix ("MIX", 0);
        ASSERT_TRUE (waitDecoded (0));
        ASSERT_TRUE (waitDecoded (1));
        const auto tl = decks->autoMix->timeline;
        const double loadA = deck (0).uiTempoRatio, loadB = deck (1).uiTempoRatio;
        EXPECT_NEAR (loadA, tunelark::tempoMatch (120, tl.tempoAt (tl.clips[0].firstBeatBar), 100).rate, 1e-12);

        const double s = tl.transitions[0].startBar;
        ASSERT_TRUE (playUntil ([&] { return barOn (0, 0) >= s + 4; }));
        const double bar = barOn (0, 0);
        if (follow)
        {
            EXPECT_NEAR (deck (0).uiTempoRatio, tunelark::tempoMatch (120, tl.tempoAt (bar), 100).rate, 2e-3);
            EXPECT_NEAR (deck (1).uiTempoRatio, tunelark::tempoMatch (128, tl.tempoAt (bar), 100).rate, 2e-3);
            EXPECT_GT (std::abs (deck (0).uiTempoRatio - loadA), 0.01);
        }
        else
        {
            EXPECT_EQ (deck (0).uiTempoRatio, loadA);
            EXPECT_EQ (deck (1).uiTempoRatio, loadB);
            EXPECT_NEAR (loadB * 128, 124, 1e-9);
        }
        decks->stopAutoMix();
        for (int d = 0; d < 2; ++d)
            deck (d).stop();
        run();
    }
}

TEST_F (AutoMix, AligningPutsThePlayingDeckThatManySecondsBeforeTheNextTransition)
{
    addPlain ({ "a", "b" }, 60.0, 125.0);
    auto& mix = addMix ({ "a", "b" }, { tunelark::TransitionSpec (0, 8) });
    mix.masterBPM = 120;
    decks->startAutoMix ("MIX", 0);
    decks->alignAutoMix (8.0);
    const auto& tl = decks->autoMix->timeline;
    EXPECT_NEAR (deck (0).shownPosition(), timeOf (tl.clips[0], tl.transitions[0].startBar) - 8.0 * deck (0).uiTempoRatio, 1e-9);
    EXPECT_NEAR (deck (0).uiTempoRatio, 120.0 / 125.0, 1e-9);
}

// Plain hand-overs reload the freed deck at once at the timeline's rate, and
// the mix ends, with its last deck stopped, when the last entry has played out.
TEST_F (AutoMix, AMixPlaysToItsEndReloadingEachFreedDeckAtOnce)
{
    addPlain ({ "a", "b", "c" }, 10.0, 126.0);
    auto& mix = addMix ({ "a", "b", "c" }, { tunelark::TransitionSpec (tunelark::TransitionSpec::cut), tunelark::TransitionSpec (0, 2) });
    mix.masterBPM = 120;
    plainPlayback();
    decks->startAutoMix ("MIX", 0);
    ASSERT_TRUE (waitDecoded (0));
    ASSERT_TRUE (waitDecoded (1));

    ASSERT_TRUE (playUntil ([&] { return decks->autoMix->currentEntry == 1; }));
    EXPECT_EQ (decks->autoMix->currentDeck, 1);
    EXPECT_EQ (shown (0).trackId, "c");
    EXPECT_FALSE (decks->autoMix->pendingLoad);
    const auto& tl = decks->autoMix->timeline;
    EXPECT_NEAR (deck (0).uiTempoRatio, tl.rateFor (2, tl.clips[2].firstBeatBar), 1e-12);
    EXPECT_NEAR (deck (0).uiTempoRatio, 120.0 / 126.0, 1e-9);
    EXPECT_TRUE (deck (1).shownPlaying());

    ASSERT_TRUE (waitDecoded (0));
    ASSERT_TRUE (playUntil ([&] { return !decks->autoMix.has_value(); }));
    EXPECT_FALSE (deck (0).shownPlaying());
    EXPECT_FALSE (deck (1).shownPlaying());
    EXPECT_EQ (shown (0).trackId, "c");
    EXPECT_GE (deck (0).shownPosition(), 10.0 - 0.05 - 1024 / 44100.0);
}
