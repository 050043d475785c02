/*
 * Edits a pattern through the studio and checks two copies of the result: the kit's own bank and
 * the packed atomic values the pad engine plays from. Notes, step locks, knob locks, pattern
 * tools, automation and song steps are covered, together with how edits group into undo points.
 * For automation the engine is taken off the audio device and its position is set by hand or
 * advanced by rendering, so the tests decide which step is passing. Direct writes to the kit don't
 * reach the engine until a studio call hands them over.
 */
#include "ShapingRig.h"

#include "sampler/studio/PatternTools.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace tunelark::sampler;
using shaping::StudioRig;

namespace
{
// A step's knob locks share one integer, a byte per knob from the lowest up: knob 3 is read by
// shifting right 24 bits, and the cast drops the knobs above it. The knob must be 0 to 7.
std::uint8_t engineKnob (SamplerStudio& studio, int pad, int step, int knob)
{
    return (std::uint8_t) (studio.padEngine.stepKnobs[(size_t) PadEngine::index (studio.currentBank, pad, step)].load() >> (8 * knob));
}

// Returns the lock as the engine will play it, which can differ from the bank's copy where values
// are limited during the hand-over.
StepLock engineLock (SamplerStudio& studio, int pad, int step)
{
    return PadEngine::unpackLock (studio.padEngine.stepLock[(size_t) PadEngine::index (studio.currentBank, pad, step)].load());
}
} // namespace

TEST (ShapingSteps, NotesTimingAndKnobLocksAreHeldAndHandedToTheEngine)
{
    StudioRig rig;
    auto& studio = rig.start();
    auto& bank = studio.kit.banks[0];
    // Notes are refused on a pad without a sound, as pad 3 shows below. The name is enough; no
    // such file has to exist.
    bank.pads[2].sample = "x.wav";

    // Notes.
    studio.editNote (2, 5, 20);
    // A note on an empty step gets velocity 110, while a step that already has one keeps it, like
    // the 64 below. Pitch is limited to an octave either way, so 20 becomes 12 and -30 becomes
    // -12.
    EXPECT_EQ (bank.steps[2][5], 110);
    EXPECT_EQ (bank.locks[2][5].pitch, 12);
    EXPECT_EQ (studio.padEngine.stepVelocity[(size_t) PadEngine::index (0, 2, 5)].load(), 110);
    EXPECT_EQ (engineLock (studio, 2, 5).pitch, 12);
    bank.steps[2][6] = 64;
    studio.editNote (2, 6, -30);
    EXPECT_EQ (bank.steps[2][6], 64);
    EXPECT_EQ (bank.locks[2][6].pitch, -12);
    bank.locks[2][6].chance = 40;
    // No pitch means the note is removed: velocity and pitch go to 0, but other locks such as the
    // chance of 40 stay on the step.
    studio.editNote (2, 6, std::nullopt);
    EXPECT_EQ (bank.steps[2][6], 0);
    EXPECT_EQ (bank.locks[2][6].pitch, 0);
    EXPECT_EQ (bank.locks[2][6].chance, 40);
    studio.editNote (3, 0, 0); // no sound on pad 3
    EXPECT_EQ (bank.steps[3][0], 0);
    EXPECT_TRUE (studio.notesUsedLogged);

    // Timing clamps; the step lock stores what it is given and the engine plays it clamped.
    struct Timing
    {
        int len, nudge, storedLen, storedNudge;
    };
    // Length is held within 1 to 384 and nudge within -11 to 11 in the bank itself; the last row
    // passes through unchanged.
    for (const auto& t : { Timing{ 0, 30, 1, 11 }, Timing{ 500, -30, 384, -11 }, Timing{ 48, 3, 48, 3 } })
    {
        studio.editTiming (2, 7,
                           [&] (StepLock& l)
                           {
                               l.len = t.len;
                               l.nudge = t.nudge;
                           });
        EXPECT_EQ (bank.locks[2][7].len, t.storedLen);
        EXPECT_EQ (bank.locks[2][7].nudge, t.storedNudge);
        EXPECT_EQ (engineLock (studio, 2, 7).len, t.storedLen);
    }
    studio.editStepLock (2, 8, [] (StepLock& l) { l.chance = 250; });
    EXPECT_EQ (bank.locks[2][8].chance, 250);
    EXPECT_EQ (engineLock (studio, 2, 8).chance, 100);
    EXPECT_EQ (studio.loggedFeatures.count ("step_detail"), 1u);

    // Knob locks.
    struct Knob
    {
        std::optional<double> value;
        int stored;
    };
    // Values are limited to 0..1 and stored as 0 to 254, leaving 255 free to mean unlocked. 0.5
    // gives 127, and 0.25 gives 63.5, which rounds to 64.
    for (const auto& k : { Knob{ 0.5, 127 }, Knob{ 1.7, 254 }, Knob{ -0.2, 0 }, Knob{ std::nullopt, 255 }, Knob{ 0.25, 64 } })
    {
        studio.setKnobLock (2, 9, 3, k.value);
        EXPECT_EQ (bank.knobLocks[2][9][3], k.stored);
        EXPECT_EQ (engineKnob (studio, 2, 9, 3), k.stored);
    }
    // Knob 8 is one past the last; ignoring it keeps it from spilling into another knob's byte.
    studio.setKnobLock (2, 9, 8, 0.5);
    EXPECT_EQ (engineKnob (studio, 2, 9, 0), 255);

    // A step at the bank's length (or a pad outside it) is ignored by all four.
    studio.dirty = false;
    const auto before = bank.locks;
    // The arrays have room beyond the bank's 16 steps, so a write to step 16 would succeed unseen
    // and turn up once the pattern was lengthened.
    studio.editNote (2, 16, 3);
    studio.editTiming (2, 16, [] (StepLock& l) { l.len = 5; });
    studio.editStepLock (2, 16, [] (StepLock& l) { l.pan = 5; });
    studio.setKnobLock (2, 16, 0, 0.5);
    studio.editStepLock (16, 0, [] (StepLock& l) { l.pan = 5; });
    studio.editNote (2, -1, 3);
    EXPECT_FALSE (studio.dirty);
    EXPECT_EQ (bank.steps[2][16], 0);
    EXPECT_EQ (bank.knobLocks[2][16][0], 255);
    EXPECT_EQ (bank.locks[2][16], before[2][16]);
}

TEST (ShapingSteps, PatternToolsFollowTheToolsAllSettingAndAreRefusedAloud)
{
    StudioRig rig;
    auto& studio = rig.start();
    auto& bank = studio.kit.banks[0];
    // The same step on two pads: pad 5 is the selected one, and pad 0 shows whether a tool reached
    // beyond it.
    bank.steps[0][3] = 100;
    bank.steps[5][3] = 100;
    studio.selectedPad = 5;

    studio.applyPatternTool (toolShift, 1);
    EXPECT_EQ (bank.steps[0][3], 100);
    EXPECT_EQ (bank.steps[5][4], 100);
    EXPECT_EQ (studio.padEngine.stepVelocity[(size_t) PadEngine::index (0, 5, 4)].load(), 100);

    // With this setting on, the shift moves pad 0 from step 3 to 4 and pad 5 from 4 to 5.
    rig.state->settings().setValue ("pads.toolsAll", true);
    studio.applyPatternTool (toolShift, 1);
    EXPECT_EQ (bank.steps[0][4], 100);
    EXPECT_EQ (bank.steps[5][5], 100);

    studio.applyPatternTool (toolHalve, 0);
    EXPECT_EQ (rig.told.joinIntoString ("|"), juce::StringArray ({ "Only 32 and 64 step patterns halve." }).joinIntoString ("|"));
    // Doubling copies the pattern into the new half, so the note on step 5 also appears on 5 + 16
    // = 21. The engine must receive the new length as well.
    studio.applyPatternTool (toolDouble, 0);
    EXPECT_EQ (bank.length, 32);
    EXPECT_EQ (studio.padEngine.bankLength[0].load(), 32);
    EXPECT_EQ (bank.steps[5][21], 100);
}

TEST (ShapingSteps, AutomationWritesTheKnobAsThePatternPasses)
{
    StudioRig rig;
    auto& studio = rig.start();
    rig.playByHand();
    auto& engine = studio.padEngine;
    auto& bank = studio.kit.banks[0];
    studio.kit.buses[2].level = 0.25;

    engine.playing = true;
    // Stands in for playback: places the engine at a step and runs one round of recording.
    // Positions count on past the pattern's end, so 17.2 in a 16-step bank is step 1.
    const auto at = [&] (double step)
    {
        engine.playPosition = step;
        studio.recordAutomation();
    };

    // Nothing without the flags.
    at (1);
    EXPECT_TRUE (bank.automation.empty());

    studio.autoRecord = true;
    studio.autoTouched = true;
    studio.autoTarget = { ModTargetKind::busLevel, 2 };
    studio.autoTouchTime = studio.clock();
    at (14.5);
    ASSERT_EQ (bank.automation.size(), 1u);
    // This refers to an element of bank.automation, so it may no longer be valid once the loop
    // further down adds lanes; it isn't used after that.
    auto& lane = bank.automation[0];
    EXPECT_EQ (lane.target, ModTargetKind::busLevel);
    EXPECT_EQ (lane.index, 2);
    for (float v : lane.values)
        EXPECT_EQ (v, 0.25f); // a new lane starts flat at the present value

    // Step 14 keeps 0.25 because it was written before the level moved. Steps jumped over between
    // two rounds get the present value, so a slow timer leaves no holes.
    studio.kit.buses[2].level = 0.75;
    at (17.2); // step 1 of the next pass: 15 and 0 are filled too
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (lane.values[(size_t) s], s == 15 || s == 0 || s == 1 ? 0.75f : 0.25f) << s;
    EXPECT_EQ (studio.autoLastStep, 1);
    // For lane values the lane's number takes the place of the pad in the index: this is lane 0 at
    // step 15.
    EXPECT_EQ (engine.laneValues[(size_t) PadEngine::index (0, 0, 15)].load(), 0.75f);

    // The timer keeps writing in overwrite mode, round after round.
    engine.playPosition = 40.0; // step 8
    studio.timerCallback();
    for (int s = 2; s <= 8; ++s)
        EXPECT_EQ (lane.values[(size_t) s], 0.75f) << s;

    // Overdub: a knob at rest for over 150 ms ends the pass.
    studio.autoOverdub = true;
    studio.autoTouchTime = studio.clock() - 200;
    studio.kit.buses[2].level = 0.5;
    at (10);
    // With the last step back at -1 the pass is over, and the next one starts without filling the
    // gap from here.
    EXPECT_EQ (studio.autoLastStep, -1);
    EXPECT_EQ (lane.values[10], 0.25f);

    // A 32-step bank records into its own length only.
    bank.length = 32;
    studio.autoOverdub = false;
    // 40 modulo 32 is step 8. Taking the position as it stands would have written to value 40,
    // which has to stay at 0.25.
    at (40.5);
    EXPECT_EQ (lane.values[8], 0.5f);
    EXPECT_EQ (lane.values[40], 0.25f);

    // Sixteen lanes are all a bank holds.
    while (bank.automation.size() < 16)
        bank.automation.push_back ({ ModTargetKind::padPan, (int) bank.automation.size(), {} });
    studio.autoTarget = { ModTargetKind::busPan, 0 };
    // The target has no lane yet, so it would need a seventeenth. Recording is switched off along
    // with the refusal, and the message appears once.
    at (3);
    EXPECT_EQ (rig.told.joinIntoString ("|"),
               juce::StringArray ({ "This bank has 16 automation lanes already: clear one first." }).joinIntoString ("|"));
    EXPECT_FALSE (studio.autoRecord);
    EXPECT_FALSE (studio.autoTouched);
    EXPECT_EQ (bank.automation.size(), 16u);
    EXPECT_TRUE (studio.automationReported);
}

TEST (ShapingSteps, ARecordedCutoffLaneIsHeard)
{
    StudioRig rig;
    auto& studio = rig.start();
    rig.playByHand();
    auto& engine = studio.padEngine;
    // The limiter could change the two levels compared at the end, so it is off.
    studio.editMaster ([] (Master& m) { m.limiter = false; });

    Audio audio;
    audio.sampleRate = 48000;
    // At 6 kHz the tone is far above a nearly closed low-pass, so whether the filter is open shows
    // plainly in the peak.
    audio.buffer = makeSines (48000, 48000, { 6000.0, 6000.0 }, 0.5f);
    const auto name = studio.saveSample (audio, "high");
    studio.editPad (0,
                    [&] (Pad& p)
                    {
                        p.sample = name;
                        p.mode = 2; // loops while held
                        p.gain = 1;
                        p.shape.filter = 1;
                        p.shape.cutoff = 0.02;
                    });

    engine.startRequest = rig.position;
    engine.playing = true;
    engine.trigger (0, 1.0f, 0.0);
    studio.autoRecord = true;
    studio.autoTouched = true;
    studio.autoTarget = { ModTargetKind::padCutoff, 0 };
    studio.autoTouchTime = studio.clock();
    // 220 blocks of 512 are 112640 samples, about 2.35 s at 48 kHz, so every step gets written. A
    // block lasts under 11 ms against 125 ms for a step.
    for (int i = 0; i < 220; ++i) // one whole pass of 16 steps at 120 BPM is 2 s
    {
        rig.render (512);
        studio.recordAutomation();
    }
    // Recording has to stop before the cutoff is opened below, or the lane would take on the new
    // value.
    studio.autoRecord = false;
    ASSERT_EQ (studio.kit.banks[0].automation.size(), 1u);
    for (float v : studio.kit.banks[0].automation[0].values)
        ASSERT_NEAR (v, 0.02f, 1e-6);

    // The pad itself opens up again; the lane keeps it closed.
    studio.editShape (0, [] (Pad& p) { p.shape.cutoff = 1; });
    // The first 4800 samples, a tenth of a second, are left out so that sound from before the
    // change doesn't set the peak.
    const float withLane = StudioRig::peak (rig.render (24000), 4800);
    studio.kit.banks[0].automation.clear();
    // Clearing the kit's list directly doesn't tell the engine, which would go on playing the old
    // lane.
    studio.pushPatternToEngine();
    const float withoutLane = StudioRig::peak (rig.render (24000), 4800);
    EXPECT_GT (withoutLane, 0.1f);
    EXPECT_LT (withLane, withoutLane * 0.3f);
}

TEST (ShapingSteps, SongStepsAreRemovedMovedAndRepeatedWithinTheirRanges)
{
    StudioRig rig;
    auto& studio = rig.start();
    auto& song = studio.kit.song;
    song = { { 0, 1 }, { 1, 2 }, { 2, 3 } };
    const auto banksOf = [&]
    {
        std::vector<int> banks;
        for (const auto& s : song)
            banks.push_back (s.bank);
        return banks;
    };
    // Index 3 is one past the end; like the moves off either end below, it changes nothing.
    studio.removeSongStep (3);
    EXPECT_EQ (banksOf(), (std::vector<int>{ 0, 1, 2 }));
    studio.moveSongStep (0, -1);
    studio.moveSongStep (2, 1);
    EXPECT_EQ (banksOf(), (std::vector<int>{ 0, 1, 2 }));
    studio.moveSongStep (1, -1);
    EXPECT_EQ (banksOf(), (std::vector<int>{ 1, 0, 2 }));
    studio.removeSongStep (0);
    EXPECT_EQ (banksOf(), (std::vector<int>{ 0, 2 }));
    studio.setSongStepRepeats (1, 0);
    EXPECT_EQ (song[1].repeats, 1);
    studio.setSongStepRepeats (1, 20);
    EXPECT_EQ (song[1].repeats, 16);
    EXPECT_EQ (studio.padEngine.songLength.load(), 2);
    // An entry holds the bank in its low byte and the repeats above it: 2 + 16 * 256 = 4098.
    EXPECT_EQ (studio.padEngine.songEntries[1].load(), 2 | 16 << 8);

    // Filled in directly, past the usual checks, so the edit that follows hands bad values over.
    // The engine gets the first 64 entries, with bank 30 held to 25 and 0 repeats raised to 1.
    song.assign (70, { 30, 0 });
    studio.setSongStepRepeats (69, 0);
    EXPECT_EQ (studio.padEngine.songLength.load(), 64);
    EXPECT_EQ (studio.padEngine.songEntries[63].load(), 25 | 1 << 8);
}

TEST (ShapingSteps, EditsOfOneThingWithinASecondAreOneUndoStep)
{
    StudioRig rig;
    auto& studio = rig.start();
    // The test owns the clock, so the time between two edits is exact and doesn't depend on how
    // fast it runs.
    juce::uint32 now = 10000;
    studio.clock = [&now] { return now; };
    studio.kit.banks[0].pads[2].sample = "x.wav";

    struct Case
    {
        const char* what;
        std::function<void()> first, second;
        size_t steps;
    };
    // These build the edits for the table. The index is captured by value because the returned
    // lambda outlives the call that made it.
    const auto pad = [&] (int p) { return [&studio, p] { studio.editPad (p, [] (Pad& x) { x.gain = 0.5; }); }; };
    const auto knob = [&] (int k) { return [&studio, k] { studio.setKnobLock (2, 4, k, 0.5); }; };
    const auto lock = [&] (int s) { return [&studio, s] { studio.editStepLock (2, s, [] (StepLock& l) { l.pan = 9; }); }; };
    // Edits merge when they concern the same thing: two knobs of one step share a point, but two
    // steps don't, nor do a note and a timing edit on the same step.
    const std::vector<Case> cases{
        { "pad 7 twice", pad (7), pad (7), 1 },
        { "pad 7 then pad 8", pad (7), pad (8), 2 },
        { "knobs 1 and 2 of one step", knob (1), knob (2), 1 },
        { "the locks of steps 5 and 6", lock (5), lock (6), 2 },
        { "a note and a timing edit of one step", [&] { studio.editNote (2, 3, 1); },
          [&] { studio.editTiming (2, 3, [] (StepLock& l) { l.len = 12; }); }, 2 },
        { "the arpeggiator of pad 3 twice", [&] { studio.editArp (3, [] (arp::Settings& a) { a.gate = 20; }); },
          [&] { studio.editArp (3, [] (arp::Settings& a) { a.gate = 30; }); }, 1 },
        { "the eq of pad 3 twice", [&] { studio.editEq (3, [] (PadEq& e) { e.low = 2; }); },
          [&] { studio.editEq (3, [] (PadEq& e) { e.low = 3; }); }, 1 },
        { "a refused halve leaves no point", [&] { studio.applyPatternTool (toolHalve, 0); },
          [&] { studio.applyPatternTool (toolHalve, 0); }, 0 },
    };
    for (const auto& c : cases)
    {
        // History, label and a gap of five seconds keep a case from merging with the one before;
        // the 400 ms between its two edits stays within the second.
        studio.padsUndo.clear();
        studio.lastUndoLabel = {};
        now += 5000;
        c.first();
        now += 400;
        c.second();
        EXPECT_EQ (studio.padsUndo.size(), c.steps) << c.what;
    }
}

TEST (ShapingSteps, UndoTakesBackANormaliseAndAnAutomationPass)
{
    StudioRig rig;
    auto& studio = rig.start();
    rig.playByHand();
    Audio tone;
    tone.sampleRate = 44100;
    tone.buffer = makeSines (44100, 44100, { 440.0, 440.0 }, 0.25f);
    const auto name = studio.saveSample (tone, "tone");
    studio.kit.banks[0].pads[0].sample = name;
    studio.kit.banks[0].pads[0].start = 0.25;
    studio.kit.banks[0].pads[0].reverse = true;
    studio.normalise (0);
    // Had normalising left the sample as it was, the undo checks below would pass without proving
    // anything.
    ASSERT_NE (studio.kit.banks[0].pads[0].sample, name);
    studio.undo();
    EXPECT_EQ (studio.kit.banks[0].pads[0].sample, name);
    EXPECT_EQ (studio.kit.banks[0].pads[0].start, 0.25);
    EXPECT_TRUE (studio.kit.banks[0].pads[0].reverse);

    // The lane a pass made stays, flat at the value the target had, when the pass is undone.
    studio.padsUndo.clear();
    studio.kit.buses[1].level = 0.4;
    studio.padEngine.playing = true;
    studio.autoRecord = studio.autoTouched = true;
    studio.autoTarget = { ModTargetKind::busLevel, 1 };
    studio.autoTouchTime = studio.clock();
    // The first round creates the lane, flat at 0.4. The second, at step 6, fills steps 3 to 6
    // with 0.9, and both rounds share a single undo point.
    studio.padEngine.playPosition = 2.0;
    studio.recordAutomation();
    studio.kit.buses[1].level = 0.9;
    studio.padEngine.playPosition = 6.0;
    studio.recordAutomation();
    EXPECT_EQ (studio.padsUndo.size(), 1u);
    EXPECT_EQ (studio.kit.banks[0].automation[0].values[5], 0.9f);
    studio.undo();
    ASSERT_EQ (studio.kit.banks[0].automation.size(), 1u);
    for (float v : studio.kit.banks[0].automation[0].values)
        EXPECT_EQ (v, 0.4f);
}
