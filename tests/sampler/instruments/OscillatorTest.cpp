// The synth page's oscillator and the note and quantise names.

#include "sampler/instruments/Oscillator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;

TEST (Oscillator, PhasesAdvanceAndWrapOnce)
{
    std::uint64_t noise = 1;
    OscillatorState s;
    // The sample is taken before the phase moves: a sine at phase 0 gives exactly 0, and the step
    // of 0.25 shows up only in the state afterwards.
    EXPECT_EQ (oscillatorSample (&s, 0, 0.25, &noise), 0.0);
    EXPECT_EQ (s.phase, 0.25);

    // 0.5 + 0.75 passes 1 and must come back as 0.25.
    OscillatorState half { 0.5, 0.0 };
    oscillatorSample (&half, 0, 0.75, &noise);
    EXPECT_DOUBLE_EQ (half.phase, 0.25);

    OscillatorState other { 0.0, 0.0 };
    // A wave number without a wave is silent, yet its phase keeps running.
    EXPECT_EQ (oscillatorSample (&other, 9, 0.1, &noise), 0.0);
    EXPECT_DOUBLE_EQ (other.phase, 0.1);
}

TEST (Oscillator, SawIsCorrectedAroundTheWrap)
{
    std::uint64_t noise = 1;
    const double d = 0.1;
    struct Case { double phase; double expected; };
    // Just after the wrap x = p/d: 2p - 1 - (2x - x^2 - 1); just before: x = (p-1)/d.
    const Case cases[] = { { 0.05, 2 * 0.05 - 1 - (2 * 0.5 - 0.25 - 1) }, { 0.95, 2 * 0.95 - 1 - (0.25 - 1 + 1) }, { 0.5, 0.0 } };
    // At 0.05 with a step of 0.1, x is 0.5 and the value becomes -0.9 + 0.25 = -0.65; at 0.95 it
    // mirrors to 0.65. Phase 0.5 is more than a step from the wrap, so it stays uncorrected at 0.
    for (const auto& c : cases)
    {
        OscillatorState s { c.phase, 0.0 };
        EXPECT_NEAR (oscillatorSample (&s, 2, d, &noise), c.expected, 1e-12) << c.phase;
    }
    // The step across the wrap is smaller than the uncorrected 1.8.
    OscillatorState s { 0.95, 0.0 };
    // The first call moves the phase from 0.95 to 0.05, so the two samples lie on either side of
    // the wrap: 0.65 and -0.65.
    const double before = oscillatorSample (&s, 2, d, &noise);
    const double after = oscillatorSample (&s, 2, d, &noise);
    EXPECT_NEAR (std::abs (before - after), 1.3, 1e-12);
}

TEST (Oscillator, SquareTriangleAndNoise)
{
    std::uint64_t noise = 1;
    OscillatorState sq { 0.25, 0.0 };
    EXPECT_EQ (oscillatorSample (&sq, 3, 0.01, &noise), 1.0);
    OscillatorState sq2 { 0.75, 0.0 };
    EXPECT_EQ (oscillatorSample (&sq2, 3, 0.01, &noise), -1.0);

    // With d = 0 nothing is integrated and the integrator stays put.
    OscillatorState tri { 0.3, 0.42 };
    // The triangle is a running sum kept in the state's second member, which is also what it
    // returns.
    EXPECT_EQ (oscillatorSample (&tri, 1, 0.0, &noise), 0.42);
    OscillatorState fresh;
    EXPECT_NEAR (oscillatorSample (&fresh, 1, 0.01, &noise), 0.0, 0.05);

    std::uint64_t state = 1;
    OscillatorState n;
    const double first = oscillatorSample (&n, 4, 0.01, &state);
    // One draw is one step of a 48-bit linear congruential generator. From state 1 the result is
    // tiny beside 2^48, so the noise value comes out just above -1.
    EXPECT_EQ (state, (25214903917ull + 11ull) & ((1ull << 48) - 1));
    EXPECT_GE (first, -1.0);
    EXPECT_LT (first, -0.99);
}

TEST (NoteNames, NoteAndQuantiseNames)
{
    struct Case { int note; const char* name; };
    // The octave is the note divided by 12, less one, so 60 is C4 and the lowest octave, 0 to 11,
    // is numbered -1.
    const Case cases[] = { { 60, "C4" }, { 48, "C3" }, { 61, "C#4" }, { 24, "C1" }, { 96, "C7" }, { 11, "B-1" }, { 0, "C-1" }, { 70, "A#4" } };
    for (const auto& c : cases)
        EXPECT_EQ (noteName (c.note), c.name);

    const char* names[] = { "Off", "1/16", "1/8", "1/32", "1/16T", "Off" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (quantiseName (i), names[i]);
    // Numbers below the list fall back to "Off" just as 5, past its end, does above.
    EXPECT_EQ (quantiseName (-1), "Off");
}
