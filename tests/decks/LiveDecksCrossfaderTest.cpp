// The crossfader law, the stem swap of fader FX, tempo blend and which deck
// the audience hears.

#include "decks/DecksHarness.h"

using namespace deckstest;

namespace
{
const std::vector<tunelark::StemKind> fourStems{ tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                                 tunelark::StemKind::other };
} // namespace

// The harness supplies the scratch library and the controller. These helpers put a known track on
// a deck, move the fader and read back the per-stem gains, so each test can compare plain numbers.
class DeckCrossfader : public DecksTest
{
protected:
    // A 4-stem track loaded on the deck.
    void loadStems (const juce::String& id, int d)
    {
        // The ready status and all four stem files have to be in place before the load, or
        // hasStems below would not hold.
        addTrack (id, 4.0, 120.0).stemStatus = tunelark::StemStatus::ready;
        for (auto kind : fourStems)
            writeTrack (
                tunelark::stemFileFor (id, kind), 4.0, [] (int) { return 0.1f; }, [] (int) { return 0.1f; });
        loadAndWait (id, d);
        ASSERT_TRUE (deck (d).hasStems);
    }

    // Looks the stem up by kind, so no test depends on the order a deck keeps its stems in. A
    // missing stem fails the test without ending it, and -1 matches no expected gain.
    float stemGain (int d, tunelark::StemKind kind)
    {
        for (size_t i = 0; i < deck (d).stemKinds.size(); ++i)
            if (deck (d).stemKinds[i] == kind)
                return deck (d).stemGain[i].load();
        ADD_FAILURE() << "no such stem";
        return -1;
    }

    // Setting the field alone leaves the decks' stored gains and tempos as they were;
    // applyCrossfader carries the position over to them.
    void setCrossfader (double x)
    {
        decks->crossfader = x;
        decks->applyCrossfader();
    }
};

TEST_F (DeckCrossfader, EqualPowerWithAFlatTopKeepsEachDeckFullUpToTheCentre)
{
    struct Case
    {
        double x, a, b;
    };
    // The numbers fit min(1, sqrt(2) * sin(angle)), the fader's travel spanning 0 to 90 degrees.
    // At -0.5 deck B is at 22.5 degrees: 1.4142 * 0.3827 = 0.5412, while deck A's 1.3066 is capped
    // at 1. Position 3 acts as 1.
    for (const auto c :
         { Case{ -1, 1, 0 }, Case{ -0.5, 1, 0.5412 }, Case{ 0, 1, 1 }, Case{ 0.5, 0.5412, 1 }, Case{ 1, 0, 1 }, Case{ 3, 0, 1 } })
    {
        setCrossfader (c.x);
        EXPECT_NEAR (deck (0).crossfadeGain.load(), c.a, 1e-4) << c.x;
        EXPECT_NEAR (deck (1).crossfadeGain.load(), c.b, 1e-4) << c.x;
    }
}

TEST_F (DeckCrossfader, FaderFxSwapsOneStemInANarrowWindowAndLeavesPlainDecksNeutral)
{
    loadStems ("a", 0);
    loadStems ("b", 1);
    using K = tunelark::StemKind;
    struct Case
    {
        int mode;
        double x;
        K stem;
        float a, b;
    };
    // Bass and drums cross linearly, their gains adding up to 1: bass between -0.1 and 0.1, while
    // drums at 0.0375 give B 0.75, which fits a window of 0.075 either side. Vocals leave A before
    // they enter B, so at the centre neither deck has any.
    for (const auto c :
         { Case{ 1, -0.1, K::bass, 1, 0 }, Case{ 1, 0, K::bass, 0.5f, 0.5f }, Case{ 1, 0.1, K::bass, 0, 1 }, Case{ 2, 0, K::vocals, 0, 0 },
           Case{ 2, -0.15, K::vocals, 0.5f, 0 }, Case{ 2, 0.3, K::vocals, 0, 1 }, Case{ 3, 0.0375, K::drums, 0.25f, 0.75f } })
    {
        decks->faderFxMode = c.mode;
        setCrossfader (c.x);
        EXPECT_NEAR (stemGain (0, c.stem), c.a, 1e-6) << c.mode << " at " << c.x;
        EXPECT_NEAR (stemGain (1, c.stem), c.b, 1e-6) << c.mode << " at " << c.x;
        for (auto kind : fourStems)
            if (kind != c.stem)
            {
                EXPECT_EQ (stemGain (0, kind), 1.0f);
                EXPECT_EQ (stemGain (1, kind), 1.0f);
            }
    }

    // Cycling on from drums switches it off: every stem full again.
    decks->cycleFaderFX();
    EXPECT_EQ (decks->faderFxMode, 0);
    EXPECT_EQ (state->settings().getIntValue ("decks.faderFX", -1), 0);
    for (auto kind : fourStems)
        EXPECT_EQ (stemGain (0, kind), 1.0f);

    // A plain track under fader FX keeps its full gain; only the crossfader acts.
    addTrack ("plain", 4.0, 120.0);
    loadAndWait ("plain", 1);
    // From off, one step selects bass. At 0.5 the fader is past the bass window, hence A's bass
    // gain of 0 below.
    decks->cycleFaderFX();
    setCrossfader (0.5);
    EXPECT_EQ (deck (1).fullGain.load(), 1.0f);
    EXPECT_TRUE (deck (1).stemGains.empty());
    EXPECT_EQ (deck (1).crossfadeGain.load(), 1.0f);
    EXPECT_EQ (stemGain (0, K::bass), 0.0f);

    // A deck loaded under fader FX takes the swap at once.
    decks->load ("b", 1);
    // Nothing waits after load, so the deck's stem list must already be filled when it returns;
    // otherwise stemGain reports a missing stem.
    EXPECT_EQ (stemGain (1, K::bass), 1.0f);
}

TEST_F (DeckCrossfader, TempoBlendGlidesFromDeckAsTempoToDeckBsFoldedTempo)
{
    addTrack ("a", 60.0, 120.0);
    addTrack ("b", 60.0, 64.0);
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    playNow (0);
    playNow (1);

    struct Case
    {
        double x, rateA, rateB;
    };
    decks->setTempoBlend (true);
    EXPECT_TRUE (state->settings().getBoolValue ("decks.tempoBlend", false));
    // B's 64 BPM is doubled to 128 to lie near A's 120. At the centre the shared tempo is 124, so
    // A runs at 124/120 and B at 124/128 = 0.96875.
    for (const auto c : { Case{ -1, 1.0, 0.9375 }, Case{ 0, 124.0 / 120.0, 0.96875 }, Case{ 1, 128.0 / 120.0, 1.0 } })
    {
        setCrossfader (c.x);
        EXPECT_NEAR (deck (0).tempoRatio.load(), c.rateA, 1e-9) << c.x;
        EXPECT_NEAR (deck (1).tempoRatio.load(), c.rateB, 1e-9) << c.x;
        EXPECT_NEAR (shown (0).pitch, (c.rateA - 1) * 100, 1e-9);
        EXPECT_NEAR (shown (1).pitch, (c.rateB - 1) * 100, 1e-9);
        // Each move puts the sync off to 200 ms after itself.
        EXPECT_EQ (decks->blendSyncDueMs, ms + 200);
    }
    // The largest shift, 128/120 or +6.67 %, still fits the 8 % range.
    EXPECT_EQ (shown (0).pitchRange, 8.0);

    // Off, the decks keep their tempos and the crossfader no longer moves them.
    decks->setTempoBlend (false);
    setCrossfader (-1);
    EXPECT_NEAR (deck (0).tempoRatio.load(), 128.0 / 120.0, 1e-9);

    // Auto-mix owns the tempos: nothing moves while it runs.
    decks->autoMix.emplace();
    decks->setTempoBlend (true);
    setCrossfader (1);
    EXPECT_NEAR (deck (0).tempoRatio.load(), 128.0 / 120.0, 1e-9);
}

TEST_F (DeckCrossfader, TempoBlendWidensAPitchRangeThatIsTooNarrowAndNeedsBothDecksPlaying)
{
    addTrack ("a", 60.0, 100.0);
    addTrack ("b", 60.0, 120.0);
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    playNow (0);
    // Set directly, so only the setCrossfader calls below can start a blend.
    decks->tempoBlend = true;

    setCrossfader (1); // deck B stopped: nothing
    EXPECT_EQ (deck (0).tempoRatio.load(), 1.0);
    EXPECT_EQ (decks->blendSyncDueMs, 0u);

    // A jog nudge still waiting to put its rate back must not undo the blend.
    playNow (1);
    // Were this entry to stay pending, the deck would go back to rate 1.0 when it fell due.
    decks->jogRestore[0] = { 1.0, ms + 100, true };
    setCrossfader (1);
    EXPECT_NEAR (deck (0).tempoRatio.load(), 1.2, 1e-9);
    EXPECT_FALSE (decks->jogRestore[0].pending);
    // Going from 100 to 120 BPM takes +20 %, beyond 8 %. B stays at its own tempo and keeps its
    // range.
    EXPECT_EQ (shown (0).pitchRange, 50.0);
    EXPECT_EQ (shown (1).pitchRange, 8.0);
}

TEST_F (DeckCrossfader, AudibleDeckIsTheLouderPlayingDeckWithTiesToDeckA)
{
    addTrack ("a", 60.0, 120.0);
    addTrack ("b", 60.0, 120.0);
    EXPECT_EQ (decks->audibleDeck(), -1);
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    playNow (0);
    EXPECT_EQ (decks->audibleDeck(), 0);
    shown (0).volume = 0.04;
    EXPECT_EQ (decks->audibleDeck(), -1);

    playNow (1);
    struct Case
    {
        double x, volumeA, volumeB;
        int expected;
    };
    // Loudness is volume times crossfade gain, and a deck at about 0.04 counts as silent. At -0.5
    // B wins with 0.85 * 0.5412 = 0.46 against 0.4. At 0.9 A's gain is about 0.11: volume 0.4
    // gives 0.044, silent, but 0.85 gives 0.094, heard.
    for (const auto c : { Case{ 0, 0.85, 0.85, 0 }, Case{ 0, 0.8, 0.85, 1 }, Case{ -0.5, 0.4, 0.85, 1 }, Case{ 0.9, 0.4, 0.04, -1 },
                          Case{ 0.9, 0.85, 0.04, 0 }, Case{ 1, 0.85, 0.85, 1 }, Case{ 2, 0.85, 0.06, 1 } })
    {
        // No applyCrossfader here: audibleDeck has to work from the fader position itself, not
        // from the gains last stored on the decks.
        decks->crossfader = c.x;
        shown (0).volume = c.volumeA;
        shown (1).volume = c.volumeB;
        EXPECT_EQ (decks->audibleDeck(), c.expected) << c.x << " " << c.volumeA << " " << c.volumeB;
    }
}
