// Live pad playing and the recording of hits: which slot sounds at which
// velocity and pitch in each mode, what lands in the pattern, held lengths.

#include "sampler/studio/StudioHarness.h"

using namespace studiotest;

// Drives the studio's press, release, mute and undo methods as a player would, and checks what
// each leaves in the kit (steps, locks, muted bits), in the pad engine's own copy of it and in the
// sounding voices. A recording case puts "now" somewhere in a running pattern with runningAt and
// then calls padDown, which writes the step and notes it in pendingHits; padUp later turns that
// note into the held length. Hits land in the pattern only while recordArmed is on and the pattern
// runs. Undo grouping depends on ms, so cases move that clock by hand.
class StudioPads : public StudioTest
{
};

// In normal mode the pressed pad plays, records and becomes the selected one. In the other two
// modes the press is a note or a velocity for the selected pad, which stays selected. Take bank 2,
// pad 3 selected and press 14 in chromatic mode: the slot is 2 * 16 + 3 = 35 and the voice sounds
// at 14, but the lock stores 14 - 12 = 2.
TEST_F (StudioPads, EachModePlaysRecordsAndReleases)
{
    struct Row
    {
        const char* name;
        int mode; // 0 normal, 1 chromatic, 2 velocities
        bool mute, solo;
        int bank, selected, press;
        const char* sounding; // the voices after the press
        int selectedAfter;
        int recordedPad;     // -1: nothing recorded
        int velocity, pitch; // of the recorded step; the lock's pitch was 7
        std::uint16_t soloMask;
    };
    const Row rows[] = {
        { "normal", 0, false, false, 0, 0, 5, ",5@0*1+,", 5, 5, 127, 7, 0 },
        { "normal, solo hold", 0, false, true, 0, 0, 5, ",5@0*1+,", 5, 5, 127, 7, 1 << 5 },
        { "chromatic, top pad", 1, false, false, 2, 3, 14, ",35@14*1+,", 3, 3, 127, 2, 0x8000 },
        { "chromatic", 1, false, false, 0, 3, 4, ",3@4*1+,", 3, 3, 127, 4, 0x8000 },
        { "velocities, first pad", 2, false, false, 0, 3, 0, ",3@0*0.0625+,", 3, 3, 8, 7, 0x8000 },
        { "velocities, last pad", 2, false, false, 0, 3, 15, ",3@0*1+,", 3, 3, 127, 7, 0x8000 },
        { "mute mode", 0, true, false, 0, 2, 5, ",", 2, -1, 0, 7, 0x8000 },
        { "mute mode, chromatic", 1, true, false, 0, 2, 5, ",", 2, -1, 0, 7, 0x8000 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        studio->kit.banks.assign (3, {});
        for (int b = 0; b < 3; ++b)
            for (int p = 0; p < 16; ++p)
            {
                giveSound (b, p);
                bank (b).locks[(size_t) p][0].pitch = 7;
            }
        // The previous row can leave a voice fading; without this it would turn up in the string
        // compared below.
        silence();
        studio->currentBank = r.bank;
        studio->selectedPad = r.selected;
        studio->setRecordMode (r.mode);
        studio->muteMode = r.mute;
        studio->soloHold = r.solo;
        // A marker value: rows that expect 0x8000 afterwards check that a press without solo hold
        // leaves the engine's mask alone, while solo hold on pad 5 replaces it with 1 << 5.
        studio->padEngine.soloHold = 0x8000;
        studio->recordArmed = true;
        studio->padsUndo.clear();
        ms += 5000; // a new undo point for each row
        runningAt (0.0);

        studio->padDown (r.press);
        EXPECT_EQ (voices(), r.sounding);
        EXPECT_EQ (studio->selectedPad, r.selectedAfter);
        EXPECT_EQ (studio->padEngine.soloHold.load(), r.soloMask);
        const auto& b = bank (r.bank);
        for (int p = 0; p < 16; ++p)
        {
            // All 16 pads are looked at, so a hit that landed on the pressed pad instead of the
            // selected one fails here, as does a changed pitch on a pad that recorded nothing.
            EXPECT_EQ ((int) b.steps[(size_t) p][0], p == r.recordedPad ? r.velocity : 0) << "pad " << p;
            EXPECT_EQ (b.locks[(size_t) p][0].pitch, p == r.recordedPad ? r.pitch : 7) << "pad " << p;
        }
        EXPECT_EQ (b.muted, r.mute ? 1 << r.press : 0);
        EXPECT_EQ (studio->padsUndo.size(), r.mute || r.recordedPad >= 0 ? 1u : 0u);

        // The release stops what the press started; in mute mode the pressed pad's slot.
        if (r.mute)
            studio->padEngine.trigger (r.bank * 16 + r.press, 1.0f, 0.0), voices();
        studio->padUp (r.press);
        const auto after = voices();
        // A released voice may still be fading and be listed with a minus, so the check is that
        // none is held, not that the list is empty.
        EXPECT_EQ (after.find ('+'), std::string::npos) << after;
    }
}

// The list of held notes and the count of held keys are separate: releases lower the count but
// leave the list, and the first press after the count has reached 0 starts a new list. Notes are
// kept in the order they were pressed.
TEST_F (StudioPads, HeldNotesOfAnArpeggiatorPad)
{
    studio->setRecordMode (1);
    studio->selectedPad = 3;
    bank().pads[3].arp.on = true;

    for (int p : { 0, 4, 7 })
        studio->padDown (p);
    EXPECT_EQ (studio->heldNotes, (std::vector<int>{ 0, 4, 7 }));
    EXPECT_EQ (studio->heldCount, 3);
    // Pad 7 is let go twice; the extra release must not take the count below 0.
    for (int p : { 0, 4, 7, 7 })
        studio->padUp (p);
    EXPECT_EQ (studio->heldNotes, (std::vector<int>{ 0, 4, 7 })) << "the last chord stays after the keys are let go";
    EXPECT_EQ (studio->heldCount, 0);

    studio->padDown (2);
    EXPECT_EQ (studio->heldNotes, (std::vector<int>{ 2 })) << "the next press starts afresh";
    // Pad 2 is still held from the press above, so this run adds the 15 others behind it and the
    // list ends at 16 with 2 in front.
    for (int p = 15; p >= 0; --p)
        studio->padDown (p);
    studio->padDown (2);
    EXPECT_EQ (studio->heldNotes.size(), 16u) << "no pad twice";
    EXPECT_EQ (studio->heldNotes.front(), 2);

    // Other modes and pads without an arpeggiator leave the list alone.
    const auto kept = studio->heldNotes;
    studio->setRecordMode (0);
    studio->padDown (9);
    studio->setRecordMode (1);
    // The press in normal mode made pad 9 the selected pad, so it is this pad's arpeggiator
    // setting that the next chromatic press goes by.
    bank().pads[9].arp.on = false;
    studio->padDown (1);
    EXPECT_EQ (studio->heldNotes, kept);
}

TEST_F (StudioPads, OutOfRangePadsAreIgnored)
{
    giveSound (0, 0);
    // The numbers just outside 0 to 15, and one far outside.
    for (int pad : { -1, 16, 400 })
    {
        studio->padDown (pad);
        studio->padUp (pad);
        studio->toggleMute (pad);
    }
    EXPECT_EQ (voices(), ",");
    EXPECT_EQ (bank().muted, 0);
    EXPECT_TRUE (studio->padsUndo.empty());
}

// Two toggles 100 ms apart give two undo points, unlike recorded hits, which share one when they
// come this close. One undo therefore returns to the state after the first toggle, with pad 3
// muted, and the engine's mask has to follow the kit's.
TEST_F (StudioPads, MuteTogglesAreUndoStepsOfTheirOwn)
{
    studio->toggleMute (3);
    ms += 100;
    studio->toggleMute (3);
    EXPECT_EQ (bank().muted, 0);
    EXPECT_EQ (studio->padsUndo.size(), 2u);
    EXPECT_EQ (studio->loggedFeatures.count ("mute"), 1u);
    studio->undo();
    EXPECT_EQ (bank().muted, 1 << 3);
    EXPECT_EQ (studio->padEngine.bankMute[0].load(), 1 << 3);
    EXPECT_TRUE (studio->dirty);
}

TEST_F (StudioPads, SoloHoldFollowsTheSelectedPad)
{
    // Clears the messages left from setting up, so the counts below belong to setSoloHold alone.
    changes();
    studio->selectedPad = 6;
    studio->setSoloHold (true);
    EXPECT_EQ (studio->padEngine.soloHold.load(), 1 << 6);
    EXPECT_GT (changes(), 0);
    studio->setSoloHold (true);
    EXPECT_EQ (changes(), 0) << "no change, no message";
    studio->padDown (2);
    EXPECT_EQ (studio->padEngine.soloHold.load(), 1 << 2);
    studio->setSoloHold (false);
    EXPECT_EQ (studio->padEngine.soloHold.load(), 0);
    EXPECT_FALSE (studio->dirty) << "solo hold is not part of the kit";
}

// Lengths are counted in 24ths of a step, so 3.5 steps give 3.5 * 24 = 84 and a twelfth of a step
// gives 2. The result is held between 1 and 16 * 24 = 384: 17.25 steps would be 414. A hit has
// length 24, one step, until its release, and it keeps that when the length is fixed, the pattern
// has stopped or the step is no longer on.
TEST_F (StudioPads, ReleaseWritesTheHeldLength)
{
    struct Row
    {
        const char* name;
        bool fixedLength;
        double held; // steps between press and release
        bool stopFirst, offFirst;
        int len;
    };
    const Row rows[] = {
        { "three and a half steps", false, 3.5, false, false, 84 },
        { "let go at once", false, 0.0, false, false, 1 },
        { "a twelfth of a step", false, 1.0 / 12.0, false, false, 2 },
        { "longer than 16 steps", false, 17.25, false, false, 384 },
        { "fixed length", true, 3.5, false, false, 24 },
        { "pattern stopped", false, 3.5, true, false, 24 },
        { "step switched off", false, 3.5, false, true, 24 },
    };
    giveSound (0, 4);
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        state->settings().setValue ("pads.recFixedLength", r.fixedLength);
        bank().steps = {};
        bank().locks[4][2] = {};
        studio->recordArmed = true;
        runningAt (2.0);
        studio->padDown (4);
        ASSERT_EQ ((int) bank().steps[4][2], 127);
        ASSERT_EQ (studio->pendingHits[4].step, 2);
        // The press itself marks the kit as changed; clearing the flag here leaves it to show what
        // the release alone does.
        studio->dirty = false;

        // Only the clock moves between press and release; no audio is rendered, so the held time
        // comes from the sample counter.
        runningAt (2.0 + r.held);
        if (r.stopFirst)
            studio->padEngine.playing = false;
        if (r.offFirst)
            bank().steps[4][2] = 0;
        const auto undoPoints = studio->padsUndo.size();
        studio->padUp (4);
        EXPECT_EQ (bank().locks[4][2].len, r.len);
        EXPECT_EQ (engineLock (0, 4, 2).len, r.len);
        EXPECT_EQ (studio->dirty, r.len != 24);
        EXPECT_EQ (studio->padsUndo.size(), undoPoints) << "the press took the undo point";
        EXPECT_EQ (studio->pendingHits[4].pad, -1);
    }
}

//==============================================================================
class StudioRecording : public StudioTest
{
};

// With quantise at 1 or more the position is first rounded to a grid: 2 steps for 2, one step for
// 1, half a step for 3 and two thirds of a step for 4. The nearest step then takes the hit and the
// rest becomes the nudge in 24ths of a step. For quantise 4 at 0.7, the grid point is 0.667, so
// step 1 gets (0.667 - 1) * 24 = -8. Steps wrap at the pattern's length: 35.9 with quantise off
// and length 16 rounds to 36, which is step 4, with nudge -2.
TEST_F (StudioRecording, HitsAreQuantisedIntoTheBank)
{
    struct Row
    {
        int quantise;
        double at;
        int length;
        int step, nudge;
    };
    const Row rows[] = {
        { 1, 4.4, 16, 4, 0 },    { 1, 4.6, 16, 5, 0 },   { 0, 4.6, 16, 5, -10 },
        { 0, 4.3, 16, 4, 7 },    { 3, 2.4, 16, 3, -11 },                        // halfway between steps: -12 is held at -11
        { 4, 0.7, 16, 1, -8 },   { 4, 1.3, 16, 1, 8 },   { 2, 15.2, 16, 0, 0 }, // wraps past the last step
        { 0, 35.9, 16, 4, -2 },                                                 // third pass through the pattern
        { 0, 40.25, 32, 8, 6 },  { 9, 0.7, 16, 1, -8 },                         // beyond the options: like 1/16T
        { -3, 4.6, 16, 5, -10 },                                                // below them: like off
        { 0, 15.8, 16, 0, -5 },                                                 // nearer the next pass's first step
    };
    giveSound (0, 6);
    studio->recordArmed = true;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "quantise " << r.quantise << " at " << r.at);
        state->settings().setValue ("pads.recQuantise", r.quantise);
        bank().length = r.length;
        // The locks are not cleared, so a hit also has to overwrite the nudge an earlier row left
        // on the same step, as on step 1, which goes from -8 to 8.
        bank().steps = {};
        runningAt (r.at);
        studio->padDown (6);
        int on = 0;
        // Counts over all 64 steps, so a second hit or one beyond the pattern's length is noticed.
        for (int s = 0; s < 64; ++s)
            on += bank().steps[6][(size_t) s] != 0;
        EXPECT_EQ (on, 1);
        EXPECT_NE (bank().steps[6][(size_t) r.step], 0);
        EXPECT_EQ (bank().locks[6][(size_t) r.step].nudge, r.nudge);
        EXPECT_EQ (bank().locks[6][(size_t) r.step].len, 24);
        EXPECT_EQ (engineVelocity (0, 6, r.step), 127);
        EXPECT_EQ (engineLock (0, 6, r.step).nudge, r.nudge);
        // The pending hit keeps the exact position of the press, not the quantised one.
        EXPECT_DOUBLE_EQ (studio->pendingHits[6].position, r.at);
    }
}

// The fixed velocity of 100 wins over both the full 127 and the velocity chosen by the pad. Only
// chromatic mode writes the pitch, with 15 stored as 15 - 12 = 3 and 11 kept as it is; the other
// modes leave the step's -5 in place.
TEST_F (StudioRecording, VelocityAndPitchByMode)
{
    struct Row
    {
        int mode;
        bool fixedVelocity;
        int press;
        int velocity, pitch; // the step's lock had pitch -5
    };
    const Row rows[] = {
        { 2, false, 0, 8, -5 }, // 0.0625 x 127 = 7.94
        { 2, false, 15, 127, -5 }, { 2, true, 0, 100, -5 }, { 0, true, 6, 100, -5 }, { 1, false, 11, 127, 11 }, { 1, true, 15, 100, 3 },
    };
    studio->selectedPad = 6;
    giveSound (0, 6);
    studio->recordArmed = true;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "mode " << r.mode << " press " << r.press);
        studio->setRecordMode (r.mode);
        studio->selectedPad = 6;
        state->settings().setValue ("pads.recFixedVelocity", r.fixedVelocity);
        bank().steps = {};
        bank().locks[6][3].pitch = -5;
        runningAt (3.0);
        studio->padDown (r.press);
        // Read from pad 6, the selected pad, even where the press was on pad 0 or 15.
        EXPECT_EQ ((int) bank().steps[6][3], r.velocity);
        EXPECT_EQ (bank().locks[6][3].pitch, r.pitch);
    }
}

TEST_F (StudioRecording, NothingIsRecordedWithoutASoundOrARunningPattern)
{
    struct Row
    {
        const char* name;
        bool armed, running, sound, instrument;
        std::int64_t currentStep;
        bool recorded;
    };
    const Row rows[] = {
        { "recording", true, true, true, false, 0, true },   { "an instrument pad", true, true, false, true, 0, true },
        { "not armed", false, true, true, false, 0, false }, { "pattern stopped", true, false, true, false, 0, false },
        { "empty pad", true, true, false, false, 0, false }, { "before the first step", true, true, true, false, -1, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        bank() = {};
        if (r.sound)
            bank().pads[2].sample = "kick.wav";
        if (r.instrument)
            bank().pads[2].instrument = tunelark::sampler::Instrument{};
        studio->recordArmed = r.armed;
        studio->padsUndo.clear();
        ms += 5000;
        studio->dirty = false;
        // A leftover hit on step 9. Rows that record must replace it with step 1 and the others
        // must reset it to -1, or a later release could write a length to the wrong step.
        studio->pendingHits[2] = { 2, 9, 1.5 };
        runningAt (1.0);
        // These two come after runningAt, which would otherwise set the pattern playing at step 1
        // again.
        studio->padEngine.playing = r.running;
        studio->padEngine.currentStep = r.currentStep;
        studio->padDown (2);
        EXPECT_EQ (bank().steps[2][1] != 0, r.recorded);
        EXPECT_EQ (studio->padsUndo.size(), r.recorded ? 1u : 0u);
        EXPECT_EQ (studio->dirty, r.recorded);
        EXPECT_EQ (studio->pendingHits[2].step, r.recorded ? 1 : -1) << "every press clears the button's pending hit";
    }
}

// The second hit comes 999 ms after the first and joins its undo point; the third comes 1000 ms
// after the second and opens a new one. The first undo thus removes step 8 alone and the second
// goes back to before step 0.
TEST_F (StudioRecording, HitsWithinASecondAreOneUndoStep)
{
    giveSound (0, 1);
    studio->recordArmed = true;
    runningAt (0.0);
    studio->padDown (1);
    ms += 999;
    runningAt (4.0);
    studio->padDown (1);
    EXPECT_EQ (studio->padsUndo.size(), 1u);
    ms += 1000;
    runningAt (8.0);
    studio->padDown (1);
    EXPECT_EQ (studio->padsUndo.size(), 2u);
    studio->undo();
    EXPECT_EQ (bank().steps[1][8], 0);
    EXPECT_NE (bank().steps[1][4], 0);
    studio->undo();
    EXPECT_EQ (bank().steps[1][0], 0);
}

TEST_F (StudioRecording, ModesAndFixedOptions)
{
    studio->setRecordMode (1);
    EXPECT_TRUE (studio->chromaticMode);
    EXPECT_FALSE (studio->velocitiesMode);
    studio->setRecordMode (2);
    EXPECT_FALSE (studio->chromaticMode);
    EXPECT_TRUE (studio->velocitiesMode);
    studio->setRecordMode (0);
    EXPECT_FALSE (studio->chromaticMode || studio->velocitiesMode);
    changes();

    // The first argument picks the option, true for velocity and false for length; the second is
    // its new value.
    studio->setRecordFixed (true, true);
    studio->setRecordFixed (false, false);
    // Each default is the opposite of the value expected, so a setting that was never stored fails
    // the check.
    EXPECT_TRUE (state->settings().getBoolValue ("pads.recFixedVelocity", false));
    EXPECT_FALSE (state->settings().getBoolValue ("pads.recFixedLength", true));
    EXPECT_GT (changes(), 0);
    EXPECT_FALSE (studio->dirty);
}
