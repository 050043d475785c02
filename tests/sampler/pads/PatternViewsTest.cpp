// The pattern panel's views: the step row, the notes grid and the wave strip,
// each over a studio of its own; and the hold key.
#include "sampler/pads/PatternViews.h"
#include "sampler/pages/HoldKey.h"
#include "sampler/studio/GrooveStudioRig.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

using tunelark::sampler::StepLock;

namespace
{
// Builds a single-click mouse event on c. The moved-since-press flag is always false, even for
// drags, so a view under test has to judge movement from pos against down. Both times are now, so
// no press ever looks long.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::Point<float> down, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, false);
}

// Compares red, green and blue separately, each within the tolerance, and leaves alpha out.
// Callers looking for traces of a colour pass a wider tolerance so that blended edge pixels count
// too.
bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Shorthand for the data the views edit. Every accessor looks up currentBank and selectedPad again
// on each call, so a test that changes either one is working on another pad's steps from then on,
// and has to give that pad a sound itself.
class PatternViews : public groovetest::StudioTest
{
protected:
    tunelark::sampler::Bank& bank() { return studio->kit.banks[(size_t) studio->currentBank]; }
    std::uint8_t& step (int i) { return bank().steps[(size_t) studio->selectedPad][(size_t) i]; }
    StepLock& lock (int i) { return bank().locks[(size_t) studio->selectedPad][(size_t) i]; }
    void giveSound() { bank().pads[(size_t) studio->selectedPad].sample = "hit.wav"; }

    // Collects the steps with a non-zero velocity, looking no further than the bank's length; a
    // step set beyond it would go unnoticed.
    std::set<int> onSteps()
    {
        std::set<int> on;
        for (int i = 0; i < bank().length; ++i)
            if (step (i) != 0)
                on.insert (i);
        return on;
    }

    // Puts the engine's fields into a playing state directly, without running any audio.
    // activeBanks is a bit mask, so only the shown bank's bit is set: bank 0 gives 1, bank 2 gives
    // 4.
    void play (int counter, int length)
    {
        auto& e = studio->padEngine;
        e.playing = true;
        e.activeBanks = 1u << studio->currentBank;
        e.currentStep = counter;
        e.bankLength[(size_t) studio->currentBank] = length;
    }
};

//==============================================================================
using StepRow = PatternViews;

// With 16 cells there are 12 gaps of 3 and 3 of 6, 54 pixels in all, so a cell is (700 - 54) / 16
// = 40.375 wide. With 64 cells the gaps take 234 and a cell is only about 7.3 wide.
TEST_F (StepRow, CellsFillTheWidthInGroupsOfFourAndOnlyShortPatternsAreNumbered)
{
    giveSound();
    for (const int n : { 16, 32, 48, 64 })
    {
        SCOPED_TRACE (n);
        bank().length = n;
        // The last step moves with n, so the one set by the previous length has to go: step 15
        // would otherwise still be on in the 32-step pattern.
        bank().steps = {};
        step (0) = 110;
        step (n - 1) = 90;
        PadsScreen::StepRow row (*studio);
        const auto image = uitest::paintComponent (row, 700, 40);

        const float b = PadsScreen::StepRow::cellWidth (700.0f, n);
        EXPECT_NEAR (PadsScreen::StepRow::cellX (n - 1, b) + b, 700.0f, 0.01f);
        int numbered = 0;
        for (int i = 0; i < n; ++i)
        {
            const float x = PadsScreen::StepRow::cellX (i, b);
            // Bit 2 of the index flips every four cells, so off cells 0-3 take the lighter grey,
            // 4-7 the darker, 8-11 the lighter again. An on cell is red in either group.
            const auto expected = step (i) != 0 ? juce::Colour (0xffe53935) : (i & 4) == 0 ? juce::Colour (0xff303238) : juce::Colour (0xff25272b);
            // Row 3 lies above the band searched for digits below, so the fill is read without a
            // number in the way.
            EXPECT_EQ (image.getPixelAt ((int) (x + b / 2), 3), expected) << "cell " << i;
            EXPECT_EQ (row.stepAt (x + b / 2), i);
            if (i < n - 1)
            {
                // The gap after cells 3, 7, 11 and so on is the wide one. The last cell is left
                // out because the row ends there.
                const float gap = (i % 4 == 3 ? 6.0f : 3.0f);
                EXPECT_EQ (image.getPixelAt ((int) (x + b + gap / 2), 20).getAlpha(), 0) << "gap after " << i;
                EXPECT_EQ (row.stepAt (x + b + gap / 2), -1);
            }
            // None of the three fill colours has a green above 0x39, so a green over 0x60 inside
            // the cell can only come from its number. Starting at the rounded-up x keeps the
            // partly covered left column out.
            bool ink = false;
            for (int px = (int) std::ceil (x); px < (int) (x + b); ++px)
                for (int y = 8; y < 32; ++y)
                    ink = ink || image.getPixelAt (px, y).getGreen() > 0x60;
            numbered += ink ? 1 : 0;
        }
        EXPECT_EQ (numbered, n <= 32 ? n : 0);
    }
}

// The expected step is the counter less the song entry's start, wrapped at the bank's length: 21 %
// 16 = 5, 40 % 32 = 8, and 37 - 30 = 7. Whenever there is nothing to show, the answer is -1.
TEST_F (StepRow, ThePlayingStepFollowsTheEnginesCounterForTheShownBank)
{
    struct Case
    {
        const char* name;
        bool playing;
        // Bit mask of the playing banks: 5 is banks 0 and 2. The last case sets all 32 bits, so
        // its -1 can't be put down to a clear bit for bank 26.
        std::uint32_t banks;
        int shown;
        std::int64_t counter, songStart;
        int length, expected;
    };
    const Case cases[] = {
        { "plays bank A", true, 1, 0, 21, 0, 16, 5 },
        { "stopped", false, 1, 0, 21, 0, 16, -1 },
        { "another bank plays", true, 2, 0, 21, 0, 16, -1 },
        { "one of two layered banks", true, 5, 2, 40, 0, 32, 8 },
        { "before the first step", true, 1, 0, -1, 0, 16, -1 },
        { "no step count", true, 1, 0, 21, 0, 0, -1 },
        { "a song entry started at 30", true, 1, 0, 37, 30, 16, 7 },
        { "before the song entry's start", true, 1, 0, 20, 30, 16, -1 },
        { "a bank past the engine's 26", true, 0xffffffffu, 26, 21, 0, 16, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio->currentBank = c.shown;
        auto& e = studio->padEngine;
        e.playing = c.playing;
        e.activeBanks = c.banks;
        e.currentStep = c.counter;
        e.songEntryStart = c.songStart;
        // Bank 26 has no entry in the engine's array, so its length must not be written.
        if (c.shown < tunelark::sampler::PadEngine::numBanks)
            e.bankLength[(size_t) c.shown] = c.length;
        EXPECT_EQ (patternviews::playingStep (*studio), c.expected);
    }
    // The last case leaves 26 in currentBank, which bank() would use as an index into kit.banks
    // without a check.
    studio->currentBank = 0;
}

// Counter 21 in 16 steps is cell 5; its neighbours 4 and 6 show that the outline stays on one
// cell.
TEST_F (StepRow, ThePlayingCellIsOutlined)
{
    play (21, 16);
    PadsScreen::StepRow row (*studio);
    const auto image = uitest::paintComponent (row, 700, 40);
    const float b = PadsScreen::StepRow::cellWidth (700.0f, 16);
    for (const int i : { 4, 5, 6 })
    {
        // One pixel inside the left edge is where the outline runs. This relies on the steps being
        // off: the red of an on cell has a brightness of about 0.9 and would pass for an outline.
        const auto pixel = image.getPixelAt ((int) (PadsScreen::StepRow::cellX (i, b) + 1.0f), 20);
        EXPECT_EQ (pixel.getBrightness() > 0.8f, i == 5) << "cell " << i;
    }
}

// The press flips its own cell, and that new state is what the drag writes. Pressing step 1 while
// it is on paints off, so 2, 3 and 5 end up off, while 4, which no event touched, stays on: cells
// between two events are not filled in.
TEST_F (StepRow, ADragPaintsTheStateThePressGaveIntoTheCellsItReaches)
{
    // Stands for a pointer between two cells in the press and drag lists.
    constexpr int gap = -1;
    struct Case
    {
        const char* name;
        bool sound;
        std::set<int> before;
        int press;
        float pressY;
        std::vector<int> drag;
        float dragY;
        std::set<int> after;
    };
    const Case cases[] = {
        { "off over on and off steps, one skipped", true, { 1, 3, 4, 5 }, 1, 20, { 2, 3, 5 }, 20, { 4 } },
        { "on, and back over painted cells", true, {}, 0, 20, { 1, 2, 1, 0 }, 20, { 0, 1, 2 } },
        { "only the pointer's x counts", true, {}, 6, 20, { 7, 8 }, -30, { 6, 7, 8 } },
        { "across a group's gap", true, { 9 }, 2, 20, { 3, gap, 4 }, 20, { 2, 3, 4, 9 } },
        { "a press in a gap", true, { 3 }, gap, 20, { 3, 4 }, 20, { 3 } },
        { "a press below the row", true, { 3 }, 3, 40, { 4 }, 20, { 3 } },
        { "a pad without a sound", false, { 2 }, 2, 20, { 3, 4 }, 20, { 2 } },
    };
    PadsScreen::StepRow row (*studio);
    // The hit test works from the row's width, so the bounds have to match the 700 used for b
    // below.
    row.setBounds (0, 0, 700, 40);
    const float b = PadsScreen::StepRow::cellWidth (700.0f, 16);
    // The middle of a cell, or of the gap after cell 3.
    const auto x = [b] (int i) { return i == gap ? PadsScreen::StepRow::cellX (3, b) + b + 3.0f : PadsScreen::StepRow::cellX (i, b) + b / 2; };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the sample along with the steps, so the sound has to be given again after this.
        // The new bank also brings back the default length, which b takes to be 16.
        bank() = {};
        if (c.sound)
            giveSound();
        for (const int i : c.before)
            step (i) = 100;
        const juce::Point<float> down (x (c.press), c.pressY);
        // The row is shared by all cases and never gets a mouseUp, so each press has to replace
        // the drag before it. The press in a gap depends on that: if the previous case's painting
        // carried on, step 4 would come on.
        row.mouseDown (mouse (row, down, down));
        for (const int i : c.drag)
            row.mouseDrag (mouse (row, { x (i), c.dragY }, down));
        EXPECT_EQ (onSteps(), c.after);
    }
}

//==============================================================================
// 16 steps over a 640-pixel grid and 13 rows of 10: steps are 40 wide, step j
// starts at 30 + 40j, the bottom row (note 0 at first) spans y 120..130.
class NotesGrid : public PatternViews
{
protected:
    // The 670 pixels are 30 for the octave keys on the left and 640 for the steps. The grid is
    // built over *studio, so the base class has to make the studio first.
    void SetUp() override
    {
        PatternViews::SetUp();
        giveSound();
        grid = std::make_unique<PadsScreen::NotesGrid> (*studio);
        grid->setBounds (0, 0, 670, 130);
    }

    void TearDown() override
    {
        // The grid refers to the studio, so it goes before the base class's TearDown.
        grid.reset();
        PatternViews::TearDown();
    }

    // Writes a note straight into the pattern, past the grid's own editing. len and nudge are in
    // ticks, 24 to a step, so one tick is 40 / 24 = 1.67 pixels. Resetting the lock first keeps
    // values from an earlier case out of this one.
    void note (int j, int pitch, int len = 24, int nudge = 0, int velocity = 127)
    {
        step (j) = (std::uint8_t) velocity;
        lock (j) = {};
        lock (j).pitch = pitch;
        lock (j).len = len;
        lock (j).nudge = nudge;
    }

    std::unique_ptr<PadsScreen::NotesGrid> grid;
};

// A note starts at 30 + 40 * step + nudge * 40 / 24, plus 1, and is len * 40 / 24 - 2 wide. Step 2
// nudged by 6 gives 110 + 10 + 1 = 121. Nudged by -11, step 0 would start at 12.67 and end at
// 50.67; cut at the grid's left edge, 30, that leaves 20.67.
TEST_F (NotesGrid, NotesLieAtTheirPitchLengthAndNudgeInEitherOctave)
{
    using R = juce::Rectangle<float>;
    struct Case
    {
        const char* name;
        int baseNote, step, pitch, len, nudge;
        // Empty when the pitch is outside baseNote to baseNote + 12. Both ends are included, so
        // pitch 0 has a row in either octave.
        std::optional<R> rect;
    };
    const Case cases[] = {
        { "note 0 on the bottom row", 0, 2, 0, 24, 0, R (111, 121, 38, 7) },
        { "+12 on the top row", 0, 2, 12, 24, 0, R (111, 1, 38, 7) },
        { "+5, half a step long", 0, 2, 5, 12, 0, R (111, 71, 18, 7) },
        { "the shortest is 3 wide less the gap", 0, 2, 0, 1, 0, R (111, 121, 1, 7) },
        { "nudged a quarter step late", 0, 2, 0, 24, 6, R (121, 121, 38, 7) },
        { "nudged early before the grid", 0, 0, 0, 24, -11, R (30, 121, 50.0f / 3.0f + 4.0f, 7) },
        { "cut at the grid's right edge", 0, 15, 0, 384, 0, R (631, 121, 39, 7) },
        { "below the upper octave", 0, 2, -5, 24, 0, std::nullopt },
        { "above the lower octave", -12, 2, 5, 24, 0, std::nullopt },
        { "-12 on the lower octave's bottom row", -12, 2, -12, 24, 0, R (111, 121, 38, 7) },
        { "0 on the lower octave's top row", -12, 2, 0, 24, 0, R (111, 1, 38, 7) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bank().steps = {};
        note (c.step, c.pitch, c.len, c.nudge);
        grid->baseNote = c.baseNote;
        const auto rect = grid->noteRect (c.step, lock (c.step));
        ASSERT_EQ (rect.has_value(), c.rect.has_value());
        const auto image = uitest::paintComponent (*grid, 670, 130);
        if (!rect.has_value())
        {
            // A note out of the shown octave must leave no green anywhere to the right of the
            // keys. The assert ends the test at the first such pixel instead of reporting
            // thousands.
            for (int y = 0; y < 130; ++y)
                for (int x = 30; x < 670; ++x)
                    ASSERT_FALSE (near (image.getPixelAt (x, y), juce::Colour (0xff40d77a), 40)) << x << "," << y;
            continue;
        }
        EXPECT_NEAR (rect->getX(), c.rect->getX(), 0.01f);
        EXPECT_NEAR (rect->getY(), c.rect->getY(), 0.01f);
        EXPECT_NEAR (rect->getWidth(), c.rect->getWidth(), 0.01f);
        EXPECT_NEAR (rect->getHeight(), c.rect->getHeight(), 0.01f);
        // Leaves out the one-pixel note, which has no pixel sure to be fully covered.
        if (rect->getWidth() >= 6)
        {
            EXPECT_EQ (image.getPixelAt ((int) rect->getCentreX(), (int) rect->getCentreY()), juce::Colour (0xff40d77a));
            // For the note cut at the right edge this reads x 671, outside the image, where
            // getPixelAt returns transparent black; that counts as not green.
            EXPECT_FALSE (near (image.getPixelAt ((int) rect->getRight() + 1, (int) rect->getCentreY()), juce::Colour (0xff40d77a), 40));
        }
    }
}

// Both notes end at 229, so on the shared part, the end included, only the later step may answer.
// Step 3 can be reached from its hit box's left edge, 150, up to where step 4's note begins.
TEST_F (NotesGrid, TheLastStepLiesOnTopAndTheEndOfANoteResizes)
{
    note (3, 0, 48); // reaches under step 4's note: 151..229
    note (4, 0);     // 191..229
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        bool alt;
        int hit;
        bool resizeCursor;
    };
    const Case cases[] = {
        { "where both lie", { 200, 124 }, false, 4, false },
        { "step 3 alone", { 170, 124 }, false, 3, false },
        { "the hit box's extra pixel", { 150.5f, 124 }, false, 3, false },
        { "left of it", { 149.5f, 124 }, false, -1, false },
        { "the last 6 pixels", { 226, 124 }, false, 4, true },
        { "Alt anywhere on a note", { 170, 124 }, true, 3, true },
        { "Alt off the notes", { 300, 124 }, true, -1, false },
        { "a row above", { 200, 115 }, false, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (grid->noteAt (c.at), c.hit);
        // The cursor stays on the grid from one case to the next, so a move has to set the plain
        // hand again as well as the resize arrow.
        grid->mouseMove (mouse (*grid, c.at, c.at, c.alt ? juce::ModifierKeys::altModifier : 0));
        const auto expected = c.resizeCursor ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::PointingHandCursor;
        EXPECT_TRUE (grid->getMouseCursor() == juce::MouseCursor (expected));
    }
}

TEST_F (NotesGrid, AClickWritesANoteAndPlaysItAndATapOnItRemovesIt)
{
    // A second bank and pad 6 make the slot tell both indices apart: 1 * 16 + 6 = 22. SetUp gave
    // its sound to the pad selected at that time, so this one needs its own.
    studio->kit.banks.emplace_back();
    studio->currentBank = 1;
    studio->selectedPad = 6;
    giveSound();
    const juce::Point<float> bottomOfStep5 (250, 125);
    auto& engine = studio->padEngine;
    // Taken as a baseline, so events already in the queue don't upset the counts.
    const int waiting = engine.waitingEvents();

    grid->mouseDown (mouse (*grid, bottomOfStep5, bottomOfStep5));
    grid->mouseUp (mouse (*grid, bottomOfStep5, bottomOfStep5));
    EXPECT_EQ (onSteps(), std::set<int> ({ 5 }));
    EXPECT_EQ (step (5), 110);
    EXPECT_EQ (lock (5).pitch, 0);
    // Has to be an assert, since the next line reads both new entries: the note on, then its note
    // off.
    ASSERT_EQ (engine.waitingEvents(), waiting + 2);
    const auto on = engine.waitingEvent (waiting), off = engine.waitingEvent (waiting + 1);
    EXPECT_EQ (on.kind, 0);
    EXPECT_EQ (on.slot, 22);
    EXPECT_FLOAT_EQ (on.velocity, 0.8f);
    EXPECT_EQ (on.value, 0.0);
    EXPECT_EQ (off.kind, 1);
    EXPECT_EQ (off.slot, 22);

    // A press on an existing note could still turn into a drag, so the removal has to wait for a
    // release without movement.
    grid->mouseDown (mouse (*grid, bottomOfStep5, bottomOfStep5));
    EXPECT_EQ (step (5), 110); // still there until the release
    grid->mouseUp (mouse (*grid, bottomOfStep5, bottomOfStep5));
    EXPECT_TRUE (onSteps().empty());
    EXPECT_EQ (engine.waitingEvents(), waiting + 2); // a removal plays nothing
    EXPECT_EQ (grid->dragStep, -1);
}

// Pitch follows the row under the pointer, length is measured from the note's start, and nudge is
// counted from the press. Shift at x 190 gives (190 - 110) * 24 / 40 = 48 ticks, wherever the end
// was grabbed. Alt over 10 pixels gives 6 ticks on top of the old nudge.
TEST_F (NotesGrid, DragsMovePitchLengthAndNudgeInTheirSteps)
{
    // Step 2's note spans 111..149 on the bottom row; its start is at 110.
    using P = juce::Point<float>;
    const auto shift = juce::ModifierKeys::shiftModifier, alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        const char* name;
        // In ticks. Without Shift a new length goes to the nearest 6: x 154 is 26.4 ticks and
        // becomes 24, x 158 is 28.8 and becomes 30. The 360-tick note runs past the grid, so its
        // handle is the last 6 pixels before the edge at 670.
        int len, nudge;
        P press;
        int mods;
        P to;
        // Whether the step survives. Below 3 pixels a plain press on the body is a tap and removes
        // the note, even if it crossed a row's edge as 122 to 119.6 does. With Alt the same small
        // movement keeps the note and changes nothing.
        bool on;
        int pitch, newLen, newNudge;
    };
    const Case cases[] = {
        { "the body 2 px up is a tap", 24, 0, { 120, 122 }, 0, { 120, 119.6f }, false, 0, 24, 0 },
        { "the body 3 px up a row", 24, 0, { 120, 122 }, 0, { 120, 119 }, true, 1, 24, 0 },
        { "the body four rows up", 24, 0, { 120, 125 }, 0, { 120, 85 }, true, 4, 24, 0 },
        { "Shift, two steps right of the start", 24, 0, { 147, 125 }, shift, { 190, 125 }, true, 0, 48, 0 },
        { "a little past a step rounds to 24", 24, 0, { 147, 125 }, 0, { 154, 125 }, true, 0, 24, 0 },
        { "a little more rounds to 30", 24, 0, { 147, 125 }, 0, { 158, 125 }, true, 0, 30, 0 },
        { "never below 6", 24, 0, { 147, 125 }, 0, { 40, 125 }, true, 0, 6, 0 },
        { "Shift, never below 1", 24, 0, { 147, 125 }, shift, { 40, 125 }, true, 0, 1, 0 },
        { "never above 384", 360, 0, { 667, 125 }, 0, { 800, 125 }, true, 0, 384, 0 },
        { "Alt 2 px: nothing", 24, 0, { 120, 125 }, alt, { 122, 125 }, true, 0, 24, 0 },
        { "Alt 3 px: 2 ticks", 24, 0, { 120, 125 }, alt, { 123, 125 }, true, 0, 24, 2 },
        { "Alt half a step is the limit, 11", 24, 0, { 120, 125 }, alt, { 140, 125 }, true, 0, 24, 11 },
        { "Alt half a step back from -5", 24, -5, { 115, 125 }, alt, { 95, 125 }, true, 0, 24, -11 },
        { "Alt on the end nudges too", 24, 0, { 147, 125 }, alt, { 157, 125 }, true, 0, 24, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bank().steps = {};
        note (2, 0, c.len, c.nudge, 100);
        grid->mouseDown (mouse (*grid, c.press, c.press, c.mods));
        grid->mouseDrag (mouse (*grid, c.to, c.press, c.mods));
        grid->mouseUp (mouse (*grid, c.to, c.press, c.mods));
        EXPECT_EQ (step (2) != 0, c.on);
        // A removed note has no pitch, length or nudge worth checking.
        if (!c.on)
            continue;
        EXPECT_EQ (lock (2).pitch, c.pitch);
        EXPECT_EQ (lock (2).len, c.newLen);
        EXPECT_EQ (lock (2).nudge, c.newNudge);
        EXPECT_EQ (onSteps(), std::set<int> ({ 2 }));
    }
}

// Each key is clicked twice to show that the view stops at its end: -12 below and 0 above. Pitch 5
// has no row while -12 to 0 is shown, so it can be neither drawn nor hit.
TEST_F (NotesGrid, TheOctaveKeysShowOneOctaveAtATime)
{
    note (2, 5);
    const juce::Point<float> onTheNote (130, 75);
    ASSERT_EQ (grid->noteAt (onTheNote), 2);
    grid->lowerButton.onClick();
    grid->lowerButton.onClick();
    EXPECT_EQ (grid->baseNote, -12);
    EXPECT_FALSE (grid->noteRect (2, lock (2)).has_value());
    EXPECT_EQ (grid->noteAt (onTheNote), -1);
    grid->higherButton.onClick();
    grid->higherButton.onClick();
    EXPECT_EQ (grid->baseNote, 0);
    EXPECT_EQ (grid->noteAt (onTheNote), 2);
    EXPECT_EQ (grid->higherButton.getBounds(), juce::Rectangle<int> (2, 1, 22, 63));
    EXPECT_EQ (grid->lowerButton.getBounds(), juce::Rectangle<int> (2, 66, 22, 63));
}

//==============================================================================
class WaveStrip : public PatternViews
{
protected:
    // The strip takes the state as well as the studio, because the choice of source has to outlast
    // the studio.
    void SetUp() override
    {
        PatternViews::SetUp();
        strip = std::make_unique<PadsScreen::WaveStrip> (*studio, *state);
    }

    void TearDown() override
    {
        strip.reset();
        PatternViews::TearDown();
    }

    // Replaces the studio, the state and the strip, so a choice seen afterwards can't come from
    // the old objects. The strip goes first because it refers to the other two, and the listener
    // is taken off while the studio still exists.
    void restart()
    {
        strip.reset();
        studio->removeChangeListener (&changes);
        studio = nullptr;
        state.reset();
        makeStudio();
        strip = std::make_unique<PadsScreen::WaveStrip> (*studio, *state);
    }

    void click()
    {
        strip->mouseDown (mouse (*strip, { 10, 10 }, { 10, 10 }));
    }

    // The rightmost grey caption pixel in the left half's caption band.
    static int captionRight (const juce::Image& image)
    {
        // Grey means three nearly equal channels, which keeps the orange and green bars out; the
        // left half keeps the time caption out. Stays -1 if there is no caption.
        int right = -1;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < image.getWidth() / 2; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getBrightness() > 0.3f && std::abs (p.getRed() - p.getGreen()) < 0x20 && std::abs (p.getGreen() - p.getBlue()) < 0x20)
                    right = std::max (right, x);
            }
        return right;
    }

    // Loose limits, so a slightly blended bar pixel still counts, but a column only partly covered
    // by a bar's edge does not.
    static bool orange (juce::Colour c) { return c.getRed() > 0xc0 && c.getGreen() < 0x90; }
    static bool green (juce::Colour c) { return c.getGreen() > 0xb0 && c.getRed() < 0x60; }

    std::unique_ptr<PadsScreen::WaveStrip> strip;
};

TEST_F (WaveStrip, SilenceIsAThinLineOf400BarsAtAnyWidth)
{
    // 35 high: the centre line is y 17..18, one pixel row.
    for (const int w : { 800, 300 })
    {
        SCOPED_TRACE (w);
        const auto image = uitest::paintComponent (*strip, w, 35);
        int full = 0, above = 0, below = 0;
        // Rows 16 and 18 are held to a much lower limit than row 17, so even a faint spill from a
        // line thicker than one pixel is caught.
        for (int x = 0; x < w; ++x)
        {
            full += orange (image.getPixelAt (x, 17)) ? 1 : 0;
            above += image.getPixelAt (x, 16).getRed() > 0x40 ? 1 : 0;
            below += image.getPixelAt (x, 18).getRed() > 0x40 ? 1 : 0;
        }
        EXPECT_EQ (full, w >= 400 ? 400 : w); // 2-pixel pitch with 1.7 wide bars, or width 1 overlapping
        EXPECT_EQ (above, 0);
        EXPECT_EQ (below, 0);
    }
}

// meterIndex is the slot written next, so it holds the oldest level, and the slot before it holds
// the newest. The display starts there and wraps round: bar 0 is slot 123 and bar 399, at x 798,
// is slot 122.
TEST_F (WaveStrip, TheOldestLevelIsOnTheLeft)
{
    auto& engine = studio->padEngine;
    engine.meterIndex = 123;
    engine.meterHistory[0][123] = 1.0f;  // the oldest: full height, 2..33
    engine.meterHistory[0][122] = 0.25f; // the newest: half, 9.75..25.25
    const auto image = uitest::paintComponent (*strip, 800, 35);
    EXPECT_TRUE (orange (image.getPixelAt (0, 30)));
    // Row 12 is inside the half-height bar and row 30 is below it. A level of 0.25 fills half the
    // height, as its square root would; drawn in proportion it would miss row 12.
    EXPECT_TRUE (orange (image.getPixelAt (798, 12)));
    EXPECT_FALSE (orange (image.getPixelAt (798, 30)));
    EXPECT_FALSE (orange (image.getPixelAt (400, 30)));
}

TEST_F (WaveStrip, AClickSwitchesToTheSelectedPadAndTheChoiceOutlivesARestart)
{
    const auto captionWidth = [] (const juce::String& text) { return Theme::font (8.0f, 4).getStringWidthFloat (text); };
    studio->selectedPad = 4;
    // Ring 0 is the mix of all pads and stays silent here, so a tall bar at the left edge shows
    // that the strip has changed its source, not just its caption.
    studio->padEngine.meterHistory[1][0] = 1.0f; // the selected pad's ring alone has a loud value

    auto image = uitest::paintComponent (*strip, 800, 35);
    EXPECT_EQ (strip->sourceCaption(), "ALL PADS");
    EXPECT_NEAR (captionRight (image), 6 + captionWidth ("ALL PADS"), 3.0);
    EXPECT_TRUE (orange (image.getPixelAt (0, 17)));
    EXPECT_FALSE (image.getPixelAt (0, 30).getRed() > 0x40);

    click();
    image = uitest::paintComponent (*strip, 800, 35);
    EXPECT_EQ (strip->sourceCaption(), "PAD 5");
    EXPECT_NEAR (captionRight (image), 6 + captionWidth ("PAD 5"), 3.0);
    EXPECT_TRUE (green (image.getPixelAt (0, 30)));

    restart();
    // The new studio starts with its own selection; only the choice between all pads and one pad
    // is expected to carry over.
    studio->selectedPad = 4;
    EXPECT_EQ (strip->sourceCaption(), "PAD 5");
    // The new engine's rings are silent, so the colour is read on the centre line, not at row 30
    // as before.
    EXPECT_TRUE (green (uitest::paintComponent (*strip, 800, 35).getPixelAt (0, 17)));
    click();
    EXPECT_EQ (strip->sourceCaption(), "ALL PADS");
}

// At a height of 22 a full bar would run straight through the caption text, so every level is set
// to the maximum to force the clash.
TEST_F (WaveStrip, LoudBarsStopShortOfTheCaptions)
{
    for (auto& level : studio->padEngine.meterHistory[0])
        level = 1.0f;
    const auto font = Theme::font (8.0f, 4);
    for (const int w : { 800, 300 })
    {
        SCOPED_TRACE (w);
        const auto image = uitest::paintComponent (*strip, w, 22);
        // Counts orange pixels over the height of the caption's text between two columns.
        const auto within = [&] (int x0, int x1)
        {
            int n = 0;
            for (int y = 2; y < 2 + (int) font.getHeight(); ++y)
                for (int x = x0; x < x1; ++x)
                    n += orange (image.getPixelAt (x, y)) ? 1 : 0;
            return n;
        };
        EXPECT_EQ (within (6, 6 + (int) font.getStringWidthFloat ("ALL PADS")), 0) << "the source caption";
        EXPECT_EQ (within (w - 6 - (int) font.getStringWidthFloat ("2 S"), w - 6), 0) << "the time caption";
        // Guards against passing for the wrong reason: a strip that drew no bars, or only short
        // ones, would keep clear of the captions too.
        EXPECT_GT (within (w / 2 - 20, w / 2 + 20), 100) << "full bars between them";
    }
}

//==============================================================================
TEST (HoldKey, ReportsEachPressAndReleaseOnce)
{
    using S = juce::Button::ButtonState;
    // heard lists the calls expected: true for a press, false for a release. A release shows up as
    // a change to over or to normal, depending on where the pointer is, and must be reported once;
    // changes between those two are only hovering.
    struct Case
    {
        const char* name;
        std::vector<S> states;
        std::vector<bool> heard;
    };
    const Case cases[] = {
        { "hover, press, release over it, leave", { S::buttonOver, S::buttonDown, S::buttonOver, S::buttonNormal }, { true, false } },
        { "press, let go outside", { S::buttonDown, S::buttonNormal }, { true, false } },
        { "hovering only", { S::buttonOver, S::buttonNormal, S::buttonOver }, {} },
        { "pressed twice", { S::buttonDown, S::buttonOver, S::buttonDown, S::buttonNormal }, { true, false, true, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new key for each case, so none starts out held by the one before.
        samplerui::HoldKey key ("Fill", juce::Colour (0xff40d77a));
        std::vector<bool> heard;
        key.onHold = [&heard] (bool down) { heard.push_back (down); };
        // Sets the button's state directly, so no mouse, window or studio is needed.
        for (const auto s : c.states)
            key.setState (s);
        EXPECT_EQ (heard, c.heard);
        // Every list ends with the button up, so the key must not believe it is still down.
        EXPECT_FALSE (key.held);
    }
}
} // namespace
