// Steps of the current bank and the pattern's transport: toggles, velocities,
// clearing, start with count-in and metronome, tempo, fill and follow.

#include "sampler/studio/StudioHarness.h"

using namespace studiotest;

class StudioSteps : public StudioTest
{
protected:
    // The velocity the pad engine holds for bank 0, as opposed to the one in the kit. Comparing
    // both shows whether an edit was handed on.
    std::uint8_t engineStep (int pad, int step) const { return engineVelocity (0, pad, step); }
};

TEST_F (StudioSteps, ToggleWithinTheBankOnly)
{
    struct Row
    {
        int pad, step;
        bool toggles;
    };
    // The bank has its default length, at which steps 16 and 20 are already outside. Rows that
    // don't toggle must leave no undo point either.
    const Row rows[] = { { 0, 0, true },   { 15, 15, true }, { 3, 16, false }, { 3, 20, false },
                         { 3, -1, false }, { -1, 2, false }, { 16, 2, false }, { 1000, 2, false } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "pad " << r.pad << " step " << r.step);
        studio->padsUndo.clear();
        // The clock doesn't move between rows. With the old label left in place, a later toggle
        // would merge into a point that was just cleared and the stack would stay empty.
        studio->lastUndoLabel = {};
        bank().steps = {};
        studio->toggleStep (r.pad, r.step);
        if (r.toggles)
        {
            EXPECT_EQ (bank().steps[(size_t) r.pad][(size_t) r.step], 110);
            EXPECT_EQ (engineStep (r.pad, r.step), 110);
        }
        EXPECT_EQ (studio->padsUndo.size(), r.toggles ? 1u : 0u);
    }
}

TEST_F (StudioSteps, QuickTogglesAreOneUndoStep)
{
    // A lock set by hand before the toggles, so that switching the step on and off again has
    // something to lose.
    bank().locks[2][4].pitch = 5;
    studio->toggleStep (2, 4);
    // Gaps of 400 ms stay under the one-second merge window. The third toggle is on another step
    // and still joins the same point, so merging doesn't depend on which step was hit.
    ms += 400;
    studio->toggleStep (2, 4);
    ms += 400;
    studio->toggleStep (2, 5);
    EXPECT_EQ (bank().steps[2][4], 0);
    EXPECT_EQ (bank().locks[2][4].pitch, 5) << "a toggle keeps the lock";
    EXPECT_EQ (studio->padsUndo.size(), 1u);
    EXPECT_TRUE (studio->dirty);
    // One undo takes back all three toggles, in the kit and in the engine.
    studio->undo();
    EXPECT_EQ (bank().steps[2][5], 0);
    EXPECT_EQ (engineStep (2, 5), 0);
}

TEST_F (StudioSteps, VelocityOfAStepThatIsOn)
{
    struct Row
    {
        int pad, step;
        unsigned int velocity;
        int stored; // -1: unchanged
    };
    bank().length = 32;
    // Velocities above 127 are stored as 127, even the largest unsigned value, which would turn
    // into -1 if made signed before the limit. The refused rows are a step that is off, a step
    // past the length, and two pads that don't exist.
    const Row rows[] = { { 1, 3, 64, 64 },  { 1, 3, 200, 127 }, { 1, 3, 0xFFFFFFFFu, 127 }, { 1, 4, 64, -1 },
                         { 1, 40, 64, -1 }, { 16, 3, 64, -1 },  { -2, 3, 64, -1 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "pad " << r.pad << " step " << r.step << " velocity " << r.velocity);
        // Restored for each row, since accepted rows overwrite step 3 and the refused ones are
        // checked against 110.
        bank().steps[1][3] = 110;
        bank().steps[1][40] = 110; // beyond the length once it is 32
        bank().length = 32;
        studio->padsUndo.clear();
        studio->lastUndoLabel = {};
        studio->editStepDetail (r.pad, r.step, r.velocity);
        if (r.stored >= 0)
        {
            EXPECT_EQ (bank().steps[1][(size_t) r.step], r.stored);
            EXPECT_EQ (engineStep (1, r.step), r.stored);
        }
        else
        {
            EXPECT_EQ (bank().steps[1][4], 0);
            EXPECT_EQ (bank().steps[1][3], 110);
        }
        // A refused edit must not leave an undo point that would appear to do nothing.
        EXPECT_EQ (studio->padsUndo.size(), r.stored >= 0 ? 1u : 0u);
    }
    EXPECT_EQ (studio->loggedFeatures.count ("step_detail"), 1u);
}

TEST_F (StudioSteps, ClearingKeepsLengthLanesAndPads)
{
    auto& b = bank();
    b.length = 48;
    b.steps[3][40] = 100;
    b.locks[3][40].ratchet = 3;
    b.knobLocks[3][40][2] = 17;
    // Bits 0 and 15, so the first and last pads are muted.
    b.muted = 0x8001;
    b.mixMute = 2;
    b.automation.push_back ({});
    b.pads[3].name = "Hat";
    // The lines above write to the bank directly, which the engine doesn't see. Without this push,
    // the zero checked after clearing would prove nothing.
    studio->pushPatternToEngine();
    ASSERT_EQ (engineStep (3, 40), 100);

    studio->clearPattern();
    EXPECT_EQ (b.steps[3][40], 0);
    EXPECT_TRUE (b.locks[3][40].isDefault());
    // 255 is what a knob lock reads when cleared, since 0 could be a real value.
    EXPECT_EQ (b.knobLocks[3][40][2], 255);
    EXPECT_EQ (b.muted, 0);
    // The pattern's own mutes are cleared, but the separate mixMute survives along with length,
    // lanes and pads.
    EXPECT_EQ (b.mixMute, 2);
    EXPECT_EQ (b.length, 48);
    EXPECT_EQ (b.automation.size(), 1u);
    EXPECT_EQ (b.pads[3].name, "Hat");
    EXPECT_EQ (engineStep (3, 40), 0);
    EXPECT_EQ (studio->padEngine.bankMute[0].load(), 0);
    studio->undo();
    // Asks for the bank afresh, because undo restores the banks and the reference b may no longer
    // point at the live one.
    EXPECT_EQ (bank().muted, 0x8001);
    EXPECT_EQ (bank().knobLocks[3][40][2], 17);
}

//==============================================================================
class StudioTransport : public StudioTest
{
protected:
    // The base set-up has to run first, as it provides the studio and state used here. The fixed
    // tempo and sample counter make the start positions exact numbers.
    void SetUp() override
    {
        StudioTest::SetUp();
        studio->kit.bpm = 120;
        state->engine.sampleCounter = 777000;
    }
};

TEST_F (StudioTransport, WithoutADeckStartsSoon)
{
    studio->padEngine.songMode = true;
    studio->startPattern();
    auto& pads = studio->padEngine;
    // With nothing to line up to, the start is asked for 1024 samples ahead of the engine's
    // counter, about 21 ms at 48 kHz.
    EXPECT_EQ (pads.startRequest.load(), 777000 + 1024);
    EXPECT_EQ (pads.countInStart.load(), -1);
    EXPECT_TRUE (pads.playing.load());
    EXPECT_FALSE (pads.songMode.load());
    // Starting is not an edit, so there is nothing to save or undo.
    EXPECT_FALSE (studio->dirty);
    EXPECT_TRUE (studio->padsUndo.empty());
}

TEST_F (StudioTransport, CountInAndMetronome)
{
    struct Row
    {
        bool armed;
        int countIn, metronome;
        std::int64_t countInSamples; // -1: no count-in
        bool click;
    };
    // A bar at 120 bpm is 96000 samples. The count-in is held to two bars, so 5 gives 192000, and
    // it needs recording to be armed. Metronome 1 clicks in either state, while 2 clicks only when
    // armed: compare the third and fourth rows.
    const Row rows[] = {
        { true, 1, 0, 96000, false }, { true, 2, 1, 192000, true }, { true, 5, 2, 192000, true }, { false, 1, 2, -1, false },
        { false, 2, 1, -1, true },    { true, 0, 3, -1, true },     { true, -4, -1, -1, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "armed " << r.armed << " count-in " << r.countIn << " metronome " << r.metronome);
        studio->recordArmed = r.armed;
        state->settings().setValue ("pads.countIn", r.countIn);
        state->settings().setValue ("pads.metronome", r.metronome);
        studio->startPattern();
        auto& pads = studio->padEngine;
        if (r.countInSamples < 0)
        {
            EXPECT_EQ (pads.countInStart.load(), -1);
            EXPECT_EQ (pads.startRequest.load(), 777000 + 1024);
        }
        else
        {
            // The count-in takes the place where the pattern would have started, and the pattern
            // is pushed back by its length.
            EXPECT_EQ (pads.countInStart.load(), 777000 + 1024);
            EXPECT_EQ (pads.startRequest.load() - pads.countInStart.load(), r.countInSamples);
        }
        EXPECT_EQ (pads.metronome.load(), r.click);
    }
}

TEST_F (StudioTransport, PlaysTheCurrentAndLayeredBanks)
{
    studio->kit.banks.resize (4);
    studio->currentBank = 1;
    studio->kit.banks[3].layer = true;
    studio->startPattern();
    // One bit for each bank: bit 1 for the current bank and bit 3 for the layered one, giving
    // 0b1010.
    EXPECT_EQ (studio->padEngine.activeBanks.load(), 0b1010u);

    // Puts the engine in the state of a song playing bank 2 alone. Stopping must bring back the
    // mask of current and layered banks, not keep the song's.
    studio->padEngine.songMode = true;
    studio->padEngine.activeBanks = 1u << 2;
    studio->padEngine.currentStep = 12;
    studio->stopPattern();
    EXPECT_FALSE (studio->padEngine.playing.load());
    EXPECT_EQ (studio->padEngine.currentStep.load(), -1);
    EXPECT_FALSE (studio->padEngine.songMode.load());
    EXPECT_EQ (studio->padEngine.activeBanks.load(), 0b1010u);
}

TEST_F (StudioTransport, TempoIsClampedAndSettles)
{
    struct Row
    {
        double asked, stored;
    };
    // Tempos are held between 40 and 250, and fractions within that range pass unchanged.
    for (const auto& r : { Row{ 300, 250 }, Row{ 12, 40 }, Row{ 97.5, 97.5 } })
    {
        // Set on the kit only. Seeing it in the engine afterwards shows that setBpm hands over the
        // swing together with the tempo.
        studio->kit.swing = 0.25;
        studio->dirty = false;
        // Moves the clock on so each row's tempoChangedAt differs from the one before and can't
        // pass on an old value.
        ms += 10;
        studio->setBpm (r.asked);
        EXPECT_EQ (studio->kit.bpm, r.stored);
        EXPECT_EQ (studio->padEngine.tempo.load(), r.stored);
        EXPECT_EQ (studio->padEngine.swing.load(), 0.25);
        EXPECT_EQ (studio->tempoChangedAt, ms);
        EXPECT_TRUE (studio->dirty);
    }
    EXPECT_EQ (studio->groove.bpm, 120) << "the groove keeps its own tempo";
    EXPECT_TRUE (studio->padsUndo.empty());
}

TEST_F (StudioTransport, FillAndFollowSettings)
{
    studio->setFill (true);
    EXPECT_TRUE (studio->padEngine.fill.load());
    studio->setFill (false);
    studio->setFill (true);
    studio->setFill (false);
    EXPECT_FALSE (studio->padEngine.fill.load());
    EXPECT_EQ (studio->loggedFeatures.count ("fill"), 1u);
    EXPECT_FALSE (studio->dirty) << "fill is a performance state";

    studio->setFollowDecks (false);
    studio->setGrooveFollow (false);
    // The fallback is the opposite of the expected value, so a setting that was never written
    // would fail the check. The last check below does the same the other way round.
    EXPECT_FALSE (state->settings().getBoolValue ("pads.follow", true));
    EXPECT_FALSE (state->settings().getBoolValue ("groove.follow", true));
    studio->setFollowDecks (true);
    EXPECT_TRUE (state->settings().getBoolValue ("pads.follow", false));
}
