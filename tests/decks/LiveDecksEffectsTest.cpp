// Effects, stem pads, the headphone cue, the jog wheel and the brake.

#include "decks/DecksHarness.h"

#include "stems/StemService.h"
#include "support/StemServiceProbe.h"

using namespace deckstest;

namespace
{
const std::vector<tunelark::StemKind> fourStems{ tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                                 tunelark::StemKind::other };
} // namespace

// Fixture that swaps the decks' delayed calls for a list the test drives by hand, so a hold on a
// pad takes no real time.
class DeckPerformance : public DecksTest
{
protected:
    void SetUp() override
    {
        DecksTest::SetUp();
        // Delayed calls wait for the fake clock instead of the message loop.
        decks->clock.schedule = [this] (int delay, std::function<void()> fn) {
            // Keeps the absolute due time: a 350 ms delay asked for at ms 1000 is stored as 1350.
            // Nothing in the list runs until advance() is called.
            scheduled.push_back ({ ms + (juce::uint32) delay, std::move (fn) });
        };
    }

    // Moves the fake clock on and runs the delayed calls that came due.
    void advance (juce::uint32 milliseconds)
    {
        // Both clocks move before any call runs, so a due call sees the time at the end of the
        // step, not its own due time.
        ms += milliseconds;
        hiRes += milliseconds;
        // Calls run in the order they were scheduled, not by due time. The size is read again on
        // each pass, so a call added by another one is looked at too.
        for (size_t i = 0; i < scheduled.size();)
        {
            // The signed difference stays right when the 32-bit clock wraps: with ms at 5 and a
            // due time of 0xFFFFFFFB it gives 10, so the call is due.
            if ((juce::int32) (ms - scheduled[i].first) >= 0)
            {
                // Moved out and erased before it is called, because the call may schedule another
                // one and make the vector reallocate. After the erase, i already points at the
                // next entry.
                auto fn = std::move (scheduled[i].second);
                scheduled.erase (scheduled.begin() + (long) i);
                fn();
            }
            else
            {
                ++i;
            }
        }
    }

    void loadStems (const juce::String& id, int d, const std::vector<tunelark::StemKind>& kinds)
    {
        addTrack (id, 4.0, 120.0).stemStatus = tunelark::StemStatus::ready;
        // The files have to be on disk before the load below, which picks its sources from what it
        // finds there.
        for (auto kind : kinds)
            writeTrack (
                tunelark::stemFileFor (id, kind), 4.0, [] (int) { return 0.1f; }, [] (int) { return 0.1f; });
        loadAndWait (id, d);
        ASSERT_TRUE (deck (d).hasStems);
    }

    std::vector<float> stemGains (int d)
    {
        // One gain per stem the deck has, in the order of stemKinds, so a test can compare all its
        // pads at once.
        std::vector<float> g;
        for (size_t i = 0; i < deck (d).stemKinds.size(); ++i)
            g.push_back (deck (d).stemGain[i].load());
        return g;
    }

    std::vector<std::pair<juce::uint32, std::function<void()>>> scheduled;
};

TEST_F (DeckPerformance, EchoLengthStepsThroughItsTableAndSaysSo)
{
    struct Case
    {
        double from;
        int step;
        double to;
        const char* status;
    };
    // Stepping past either end stays there and still sets the status. 1.5 isn't in the table and
    // steps as if it were 0.75: down to 0.5, up to 1.
    for (const auto c : { Case{ 2, 1, 2, "Echo 2 beats" }, Case{ 0.25, -1, 0.25, "Echo 1/4 beat" }, Case{ 1.5, -1, 0.5, "Echo 1/2 beat" },
                          Case{ 1.5, 1, 1, "Echo 1 beat" }, Case{ 0.75, 1, 1, "Echo 1 beat" }, Case{ 0.5, 1, 0.75, "Echo 3/4 beat" } })
    {
        shown (1).echoBeats = c.from;
        decks->stepEchoLength (1, c.step);
        EXPECT_EQ (shown (1).echoBeats, c.to) << c.from << " " << c.step;
        EXPECT_EQ (deck (1).echoBeats.load(), (float) c.to);
        EXPECT_EQ (shown (1).status, c.status);
    }
}

TEST_F (DeckPerformance, EffectSwitchesAndAmountsReachTheDeckWithoutATrack)
{
    // Written past the range straight into the shown state; switching the effect on sends the
    // amount along, limited to 1.
    shown (0).reverbAmount = 1.7;
    decks->toggleEffect (0, 2);
    EXPECT_TRUE (deck (0).reverbOn.load());
    EXPECT_EQ (deck (0).reverbAmount.load(), 1.0f);
    decks->toggleEffect (0, 2);
    EXPECT_FALSE (deck (0).reverbOn.load());

    // 2 is the reverb and 3 the crusher; numbers outside the effects must change nothing.
    for (int kind : { 0, 4, -1 })
        decks->toggleEffect (0, kind);
    EXPECT_FALSE (shown (0).echoOn || shown (0).reverbOn || shown (0).crushOn);

    decks->toggleEffect (0, 3);
    EXPECT_TRUE (deck (0).crusherOn.load());
    EXPECT_FALSE (deck (0).echoOn.load());

    decks->setKeyLock (1, false);
    EXPECT_FALSE (deck (1).keyLock.load());
    // The fallback is true, so only a stored false passes.
    EXPECT_FALSE (state->settings().getBoolValue ("decks.keyLockB", true));
}

// A tap mutes on release; a hold of 350 ms solos while held.
TEST_F (DeckPerformance, StemPadTapMutesAndAHoldSolosUntilReleased)
{
    loadStems ("s", 0, fourStems);

    decks->stemPadDown (0, 1);
    advance (400);
    EXPECT_EQ (shown (0).soloStem, 1);
    EXPECT_EQ (stemGains (0), (std::vector<float>{ 0, 1, 0, 0 }));
    decks->stemPadUp (0, 1);
    EXPECT_EQ (shown (0).soloStem, -1);
    EXPECT_EQ (stemGains (0), (std::vector<float>{ 1, 1, 1, 1 }));
    // The release that ends a solo must not count as a tap as well.
    EXPECT_FALSE (shown (0).stemMuted[1]);

    // Released after 200 ms: a tap, so the stem mutes and no solo follows.
    decks->stemPadDown (0, 2);
    advance (200);
    decks->stemPadUp (0, 2);
    // 500 ms after the press, the hold's call has come due and must find the pad already released.
    advance (300);
    EXPECT_EQ (shown (0).soloStem, -1);
    EXPECT_TRUE (shown (0).stemMuted[2]);
    EXPECT_EQ (stemGains (0), (std::vector<float>{ 1, 1, 0, 1 }));

    // Pressed again within the hold: only the second press's hold counts.
    decks->stemPadDown (0, 3);
    advance (300);
    decks->stemPadUp (0, 3);
    decks->stemPadDown (0, 3);
    // The first press is due at 350 ms and the second, made at 300, at 650. At 400 the first call
    // has run without a solo; at 660 the second one solos.
    advance (100);
    EXPECT_EQ (shown (0).soloStem, -1);
    advance (260);
    EXPECT_EQ (shown (0).soloStem, 3);

    // Pads past the deck's stems do nothing, held or tapped.
    decks->stemPadUp (0, 3);
    const auto before = stemGains (0);
    decks->stemPadDown (0, 5);
    advance (400);
    decks->stemPadUp (0, 5);
    decks->toggleStem (0, 4);
    decks->stemPadDown (0, 6);
    EXPECT_EQ (shown (0).soloStem, -1);
    EXPECT_EQ (stemGains (0), before);
    // Pad 6 was pressed with no advance after it, so an empty list shows that the press scheduled
    // nothing.
    EXPECT_TRUE (scheduled.empty());
}

TEST_F (DeckPerformance, StemPadOfAnUnsplitTrackAsksForASplitOnce)
{
    testsupport::SplitHold hold (state->stems); // the split asked for stays running
    // Both variables name the same file, so deleting it later takes the model away for both.
    const testsupport::ScopedEnv model4 ("TUNELARK_STEM_MODEL", temp.file ("model.onnx").getFullPathName());
    const testsupport::ScopedEnv model6 ("TUNELARK_STEM_MODEL_6S", temp.file ("model.onnx").getFullPathName());
    temp.file ("model.onnx").replaceWithText ("model");
    const auto splitting = juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done");

    decks->toggleStem (0, 0); // no track: nothing
    EXPECT_TRUE (shown (0).status.isEmpty());

    addTrack ("p", 4.0, 120.0);
    loadAndWait ("p", 0);
    decks->toggleStem (0, 0);
    EXPECT_TRUE (state->stems.isSplitting ("p"));
    EXPECT_EQ (shown (0).status, splitting);

    // Cleared so that the next check passes only if the second tap sets the status again.
    shown (0).status = {};
    decks->toggleStem (0, 5);
    EXPECT_EQ (shown (0).status, splitting);

    // Without the model the stem service speaks for itself, in a box of its own.
    juce::String noDisplay;
    // The rest needs a real window, so without a display the test ends here, with the checks above
    // already made.
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    addTrack ("q", 4.0, 120.0);
    loadAndWait ("q", 1);
    temp.file ("model.onnx").deleteFile();
    decks->toggleStem (1, 0);
    EXPECT_FALSE (state->stems.isSplitting ("q"));
    EXPECT_TRUE (shown (1).status.isEmpty());
    // Searched afresh on each call, as the box appears some time after the tap and goes away again
    // after it is closed.
    const auto box = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == "Stem separation")
                    return alert;
        return nullptr;
    };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box() != nullptr; }, 5000));
    EXPECT_TRUE (box()->getDescription().contains ("isn't installed"));
    box()->exitModalState (0);
    testsupport::pumpUntil ([&] { return box() == nullptr; }, 5000);
}

TEST_F (DeckPerformance, StemFocusLabelNamesTheFirstFocusedStemOnTheDeck)
{
    EXPECT_EQ (decks->stemFocusLabel (0), "All");
    shown (0).stemFocus = 1 << 2;
    EXPECT_EQ (decks->stemFocusLabel (0), "All"); // no stems at all

    loadStems ("s", 0, fourStems);
    struct Case
    {
        int mask;
        const char* label;
    };
    // The lowest focused bit the deck has wins: 0b1100 holds bits 2 and 3 and gives Bass. Bit 5,
    // the piano, isn't among these four stems, so alone it gives All and with bit 3 it gives
    // Other.
    for (const auto c :
         { Case{ 0, "All" }, Case{ 1, "Vox" }, Case{ 0b1100, "Bass" }, Case{ 1 << 5, "All" }, Case{ (1 << 5) | 0b1000, "Other" } })
    {
        shown (0).stemFocus = c.mask;
        EXPECT_EQ (decks->stemFocusLabel (0), c.label) << c.mask;
    }
    EXPECT_EQ (LiveDecks::stemShortName (4), "Guitar");
    EXPECT_EQ (LiveDecks::stemShortName (5), "Piano");
    EXPECT_EQ (LiveDecks::stemShortName (9), "Other");
}

TEST_F (DeckPerformance, HeadphoneCueNeedsAHeadphonePairOnTheDevice)
{
    for (int channel : { -1, 0, 1, 4 })
    {
        decks->setCueChannel (channel);
        decks->toggleHeadphoneCue (1);
        EXPECT_FALSE (decks->headphoneCue[1]) << channel;
        EXPECT_FALSE (engine().cueOn[1].load());
        EXPECT_EQ (shown (1).status, juce::String::fromUTF8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio"));
    }
    // The last channel tried is stored even though the cue was refused.
    EXPECT_EQ (state->settings().getIntValue ("decks.cueChannel", -1), 4);

    // A pair that went away switches both cues off.
    decks->headphoneCue = { true, true };
    engine().cueOn[0] = true;
    engine().cueOn[1] = true;
    decks->setCueChannel (2);
    EXPECT_FALSE (decks->headphoneCue[0] || decks->headphoneCue[1]);
    EXPECT_FALSE (engine().cueOn[0].load() || engine().cueOn[1].load());

    decks->setCueMix (1.5);
    decks->setCueVolume (-0.2);
    EXPECT_EQ (decks->cueMix, 1.0);
    EXPECT_EQ (engine().cueMix.load(), 1.0f);
    EXPECT_EQ (engine().cueVolume.load(), 0.0f);
    EXPECT_EQ (state->settings().getDoubleValue ("decks.cueVolume", -1), 0.0);
}

TEST_F (DeckPerformance, JogScrubsWhenStoppedAndNudgesAroundTheSameRateWhenPlaying)
{
    decks->jog (0, 10); // no track: nothing
    EXPECT_EQ (shown (0).platterAngle, 0.0);

    addTrack ("t", 30.0, 120.0);
    loadAndWait ("t", 0);
    deck (0).seek (5.0);
    run();
    decks->jog (0, 10);
    // Ten steps move the track by 0.12 s, 0.012 s a step, and the platter by 0.3 a step.
    EXPECT_NEAR (shown (0).position, 5.12, 1e-9);
    EXPECT_DOUBLE_EQ (shown (0).platterAngle, 3.0);
    EXPECT_EQ (deck (0).tempoRatio.load(), 1.0);

    playNow (0);
    decks->jog (0, 10);
    // Each step is worth 2 %, so ten steps give 1 + 10 x 0.02.
    EXPECT_NEAR (deck (0).tempoRatio.load(), 1.2, 1e-9);
    decks->jog (0, 10); // the same instant: the amounts add, the factor stops at 30 %
    EXPECT_NEAR (deck (0).tempoRatio.load(), 1.3, 1e-9);
    EXPECT_NEAR (deck (0).uiTempoRatio, 1.3, 1e-9);
    tick (100);
    EXPECT_NEAR (deck (0).tempoRatio.load(), 1.3, 1e-9);
    // Decayed over 100 ms, around the first base: 1 + 0.02 x (20 e^(-100/60) - 5).
    decks->jog (0, -5);
    // About 0.9756. The full 20 steps decay, not the 15 that the 30 % limit let through, and the
    // base is still 1.0, not the nudged 1.3.
    EXPECT_NEAR (deck (0).tempoRatio.load(), 1 + 0.02 * (20 * std::exp (-100.0 / 60.0) - 5), 1e-9);
    tick (130);
    // With no further jog the base rate comes back exactly, not merely close to it.
    EXPECT_EQ (deck (0).tempoRatio.load(), 1.0);

    // Never outside 0.25..4.
    deck (0).uiTempoRatio = 3.5;
    deck (0).tempoRatio = 3.5;
    // 30 steps would be 60 %, held to 30 %; 3.5 x 1.3 is 4.55, which the upper bound cuts to 4.
    decks->jog (0, 30);
    EXPECT_EQ (deck (0).tempoRatio.load(), 4.0);
}

TEST_F (DeckPerformance, BrakeStopsOnlyAPlayingDeck)
{
    addTrack ("t", 30.0, 120.0);
    loadAndWait ("t", 0);
    const auto posted = deck (0).postedCount.load();
    decks->brake (0);
    // An unchanged count shows that no command was sent to the stopped deck.
    EXPECT_EQ (deck (0).postedCount.load(), posted);

    playNow (0);
    decks->brake (0);
    EXPECT_FALSE (shown (0).playing);
    // The newest command sits one before the count, wrapped to the ring: after the first post,
    // slot 0.
    EXPECT_EQ (deck (0).commands[(size_t) (deck (0).postedCount.load() - 1) % Deck::ringSize].type, Deck::CommandType::brake);
    // The shown state stops at once, while the deck itself is given 1.2 s of audio to run down
    // before it must report a stop.
    runSeconds (1.2);
    EXPECT_FALSE (deck (0).publishedPlaying.load());
}
