/*
 * Checks the strip under the step grid where one chosen detail of a pad's steps is edited by
 * pressing and dragging in cells. A pointer position becomes a step from x and a value from 0 to 1
 * from y; the current detail then decides how that value is scaled and whether it goes to the
 * step's velocity, its lock, a knob lock or an automation lane. The host's helpers compute pointer
 * positions from a step and a value, so tests can be written in those terms. cellText and valueAt
 * then show what the row reads back.
 */
#include "sampler/pages/PageHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;
using pagetest::PageHost;
using samplerui::StepDetailRow;

namespace
{
// A row 500 x 60 over pad 2 of bank 0, with steps 0, 2, 3 and 5 on.
struct RowHost : PageHost
{
    RowHost()
    {
        soundOn (0, 2);
        select (0, 2);
        for (int s : { 0, 2, 3, 5 })
            bank().steps[2][(size_t) s] = 100;
        row->setBounds (0, 0, 500, 60);
    }

    StepDetailRow& r() { return *row; }
    StepLock& lock (int step) { return bank().locks[2][(size_t) step]; }

    // The middle of a step's cell, and the height that gives value v (the band is 56 px from y 2).
    float xOf (int step) const
    {
        const double c = StepDetailRow::cellWidth (500, 16);
        return (float) (StepDetailRow::cellX (step, c) + c / 2);
    }
    static float yOf (double v) { return (float) (58.0 - 56.0 * v); }

    void pressAt (int step, double v)
    {
        ms += 2000; // each gesture its own undo step
        row->mouseDown (uitest::mouseAt (*row, { xOf (step), yOf (v) }));
        settle();
    }
    // Sends the drag alone, so a pressAt must come first; from only fills in where the event says
    // the button went down.
    void dragTo (int step, double v, int from)
    {
        row->mouseDrag (uitest::mouseAt (*row, { xOf (step), yOf (v) }, { xOf (from), 30.0f }));
        settle();
    }
    void doubleClickAt (int step)
    {
        row->mouseDoubleClick (uitest::mouseAt (*row, { xOf (step), 30.0f }, { xOf (step), 30.0f }, 2));
        settle();
    }
};
} // namespace

// Cells are 3 px apart, with 3 more after every fourth. Sixteen cells in 500 px lose 15 * 3 + 3 *
// 3 = 54, which leaves 446 / 16 = 27.875 each, and step 4 starts at 4 * 27.875 + 15 = 126.5. A
// cell also takes hits up to 2 px outside its edges.
TEST (StepDetailRow, CellGeometry)
{
    EXPECT_DOUBLE_EQ (StepDetailRow::cellWidth (500, 16), 27.875);
    EXPECT_DOUBLE_EQ (StepDetailRow::cellX (4, 27.875), 126.5);
    EXPECT_DOUBLE_EQ (StepDetailRow::cellX (0, 27.875), 0.0);
    EXPECT_EQ (StepDetailRow::cellWidth (500, 0), 0.0);

    RowHost host;
    auto& row = host.r();
    EXPECT_EQ (row.stepAt (124.5f), std::optional<int> (4)) << "2 px before the cell still hits it";
    EXPECT_EQ (row.stepAt (124.4f), std::nullopt) << "the gap between groups hits nothing";
    EXPECT_EQ (row.stepAt (122.0f), std::optional<int> (3));
    EXPECT_EQ (row.stepAt (-2.0f), std::optional<int> (0));
    EXPECT_EQ (row.stepAt (-2.5f), std::nullopt);
    EXPECT_EQ (row.stepAt (499.0f), std::optional<int> (15));
    // The top of the row lies above the band, where the raw value would be 58 / 56, so it is held
    // at 1.
    EXPECT_EQ (row.valueFromY (0.0f), std::optional<double> (1.0));
    EXPECT_EQ (row.valueFromY (58.0f), std::optional<double> (0.0));
    EXPECT_EQ (row.valueFromY (30.0f), std::optional<double> (0.5));
}

TEST (StepDetailRow, EachDetailsDragTextAndDoubleClick)
{
    struct Case
    {
        int detail;
        double v;
        // Velocity lives in the bank's steps and the other details in the lock, so the reader is
        // handed both.
        std::function<int (const StepLock&, std::uint8_t velocity)> read;
        int dragged;
        const char* text;
        int reset;
    };
    const auto velocityOf = [] (const StepLock&, std::uint8_t v) { return (int) v; };
    // Velocity bottoms out at 1, since 0 would switch the step off. Length is 1 + 383 v² in units
    // of 24 to a step: 46 / 383 gives 47, which is pulled to 48 and shown as 2, while 41 is too
    // far from a whole step and reads 41 / 24 = 1.7. Filter and pan run from -100 to 100 and snap
    // near the middle, so 0.51, which is 2, and 0.485, which is -3, both become 0.
    const Case cases[] = {
        { StepDetailRow::velocity, 1.0, velocityOf, 127, "127", 110 },
        { StepDetailRow::velocity, 0.0, velocityOf, 1, "1", 110 },
        { StepDetailRow::length, std::sqrt (46.0 / 383.0), [] (const StepLock& l, std::uint8_t) { return l.len; }, 48, "2", 24 },
        { StepDetailRow::length, std::sqrt (40.0 / 383.0), [] (const StepLock& l, std::uint8_t) { return l.len; }, 41, "1.7", 24 },
        { StepDetailRow::length, 1.0, [] (const StepLock& l, std::uint8_t) { return l.len; }, 384, "16", 24 },
        { StepDetailRow::nudge, 0.0, [] (const StepLock& l, std::uint8_t) { return l.nudge; }, -11, "-11", 0 },
        { StepDetailRow::nudge, 1.0, [] (const StepLock& l, std::uint8_t) { return l.nudge; }, 11, "+11", 0 },
        { StepDetailRow::pitch, 1.0, [] (const StepLock& l, std::uint8_t) { return l.pitch; }, 12, "+12", 0 },
        { StepDetailRow::pitch, 0.5, [] (const StepLock& l, std::uint8_t) { return l.pitch; }, 0, "0", 0 },
        { StepDetailRow::filter, 0.0, [] (const StepLock& l, std::uint8_t) { return l.filter; }, -100, "LP", 0 },
        { StepDetailRow::filter, 0.51, [] (const StepLock& l, std::uint8_t) { return l.filter; }, 0, "-", 0 },
        { StepDetailRow::filter, 0.75, [] (const StepLock& l, std::uint8_t) { return l.filter; }, 50, "HP", 0 },
        { StepDetailRow::pan, 0.485, [] (const StepLock& l, std::uint8_t) { return l.pan; }, 0, "C", 0 },
        { StepDetailRow::pan, 0.25, [] (const StepLock& l, std::uint8_t) { return l.pan; }, -50, "50L", 0 },
        { StepDetailRow::pan, 0.9, [] (const StepLock& l, std::uint8_t) { return l.pan; }, 80, "80R", 0 },
        { StepDetailRow::fx, 0.5, [] (const StepLock& l, std::uint8_t) { return l.fx; }, 50, "50", 100 },
        { StepDetailRow::chance, 0.25, [] (const StepLock& l, std::uint8_t) { return l.chance; }, 25, "25%", 100 },
        { StepDetailRow::ratchet, 1.0, [] (const StepLock& l, std::uint8_t) { return l.ratchet; }, 4, "x4", 1 },
    };
    for (const auto& c : cases)
    {
        // A fresh host for each case keeps one detail's lock from showing up in the next.
        RowHost host;
        auto& row = host.r();
        row.detail = c.detail;
        host.pressAt (3, c.v);
        EXPECT_EQ (c.read (host.lock (3), host.bank().steps[2][3]), c.dragged) << "detail " << c.detail << " at " << c.v;
        EXPECT_EQ (row.cellText (3), c.text) << "detail " << c.detail << " at " << c.v;
        EXPECT_GE (row.valueAt (3), 0.0);
        EXPECT_LE (row.valueAt (3), 1.0);
        EXPECT_NE (host.bank().steps[2][3], 0) << "the step stays on";
        host.doubleClickAt (3);
        EXPECT_EQ (c.read (host.lock (3), host.bank().steps[2][3]), c.reset) << "detail " << c.detail << " reset";
    }
}

// Three presses go through 1 and 2 back to 0, so the two further presses leave when at 2. A
// double-click that reset the value, as it does for other details, would lose that.
TEST (StepDetailRow, FillCyclesOnClicksAndOffStepsAreSkipped)
{
    RowHost host;
    auto& row = host.r();
    row.detail = StepDetailRow::fill;
    const char* const texts[] = { "FILL", "NOT", "-" };
    for (const char* text : texts)
    {
        host.pressAt (2, 0.5);
        EXPECT_EQ (row.cellText (2), text);
        EXPECT_EQ (row.dragStep, -1) << "a fill click starts no drag";
    }
    // A double-click's two presses advance it twice; the double-click itself does nothing.
    host.pressAt (2, 0.5);
    host.pressAt (2, 0.5);
    host.doubleClickAt (2);
    EXPECT_EQ (host.lock (2).when, 2);
    host.pressAt (1, 0.5);
    EXPECT_EQ (host.lock (1).when, 0) << "an off step doesn't cycle";

    // Painting across steps edits only those that are on.
    row.detail = StepDetailRow::velocity;
    host.pressAt (1, 0.5);
    EXPECT_EQ (row.dragStep, -1);
    host.pressAt (2, 0.5);
    // While the pointer is over an off step the drag keeps editing the last step that was on.
    host.dragTo (4, 1.0, 2); // step 4 is off: step 2 takes it
    EXPECT_EQ (host.bank().steps[2][2], 127);
    EXPECT_EQ (host.bank().steps[2][4], 0);
    host.dragTo (5, 0.0, 2);
    EXPECT_EQ (host.bank().steps[2][5], 1);
    EXPECT_EQ (row.dragStep, 5);
}

// Half the cell's height stores 127 and reads back as 50. A reset stores knobUnlocked instead of a
// number, so the row falls back to the instrument's own knob, or to 0 when the pad has no
// instrument.
TEST (StepDetailRow, KnobLocksAndTheInstrumentsOwnValue)
{
    RowHost host;
    auto& row = host.r();
    row.detail = StepDetailRow::knobs;
    row.knob = 3;
    host.pad().instrument = Instrument{};
    host.pad().instrument->params[3] = 0.25f;
    EXPECT_DOUBLE_EQ (row.valueAt (0), 0.25) << "without a lock the pad's own knob value";
    EXPECT_EQ (row.cellText (0), "-");

    host.pressAt (0, 0.5);
    EXPECT_EQ (host.bank().knobLocks[2][0][3], 127);
    EXPECT_EQ (row.cellText (0), "50");
    host.doubleClickAt (0);
    EXPECT_EQ (host.bank().knobLocks[2][0][3], Bank::knobUnlocked);

    host.pad().instrument.reset();
    EXPECT_DOUBLE_EQ (row.valueAt (0), 0.0);
}

TEST (StepDetailRow, AutomationValuesAndTheRowWithoutLanes)
{
    RowHost host;
    auto& studio = *host.studio;
    auto& row = host.r();
    row.detail = StepDetailRow::automation;

    // No lane: the text, and drags change nothing.
    const auto empty = uitest::paintComponent (row, 500, 60);
    EXPECT_TRUE (uitest::hasInk (empty));
    host.pressAt (4, 0.5);
    EXPECT_TRUE (host.bank().automation.empty());
    EXPECT_TRUE (studio.padsUndo.empty());

    AutomationLane lane;
    lane.target = ModTargetKind::busPan;
    lane.index = 1;
    lane.values.fill (0.5f);
    host.bank().automation.push_back (lane);
    // Picks the lane the row edits, as an index into the bank's automation list.
    studio.autoLane = 0;
    host.pressAt (4, 0.75); // an off step: lanes have no steps to be on
    EXPECT_FLOAT_EQ (host.bank().automation[0].values[4], 0.75f);
    EXPECT_EQ (row.cellText (4), "75");
    EXPECT_EQ (studio.padsUndo.size(), 1u);
    EXPECT_TRUE (studio.dirty);
    // An edit has to reach the engine's own copy as well as the kit, or the change would not be
    // heard.
    EXPECT_FLOAT_EQ (studio.padEngine.laneValues[(size_t) PadEngine::index (0, 0, 4)].load(), 0.75f);
    host.dragTo (6, 0.25, 4);
    EXPECT_FLOAT_EQ (host.bank().automation[0].values[6], 0.25f);
    host.doubleClickAt (6);
    EXPECT_FLOAT_EQ (host.bank().automation[0].values[6], 0.25f) << "a double-click resets no lane value";

    // The bank has one lane, so index 3 names none: the press is ignored and the value stays at
    // its fill of 0.5.
    studio.autoLane = 3;
    host.pressAt (8, 0.1);
    EXPECT_FLOAT_EQ (host.bank().automation[0].values[8], 0.5f);
}

// The band is the row's height less 4 px, so at 4 or below nothing is left to divide by.
// valueFromY then returns no value, and the press and drag must leave velocity, locks and knob
// locks as they were.
TEST (StepDetailRow, ARowTooLowToMapAPointerIgnoresDrags)
{
    for (int height : { 4, 2, 0 })
    {
        RowHost host;
        auto& row = host.r();
        row.setBounds (0, 0, 500, height);
        for (int detail = 0; detail < StepDetailRow::detailCount; ++detail)
        {
            row.detail = detail;
            row.mouseDown (uitest::mouseAt (row, { host.xOf (3), 1.0f }));
            row.mouseDrag (uitest::mouseAt (row, { host.xOf (5), 0.0f }, { host.xOf (3), 1.0f }));
        }
        EXPECT_EQ (host.bank().steps[2][3], 100) << height;
        // A copy, so clearing when for the comparison leaves the bank's own lock alone.
        auto lock = host.lock (3);
        lock.when = 0; // a fill click is a click, not a drag: it still cycles
        EXPECT_TRUE (lock.isDefault()) << height;
        EXPECT_EQ (host.bank().knobLocks[2][3][0], Bank::knobUnlocked);
        EXPECT_FALSE (row.valueFromY (1.0f).has_value());
    }
}

TEST (StepDetailRow, CellTextOnlyWhereThereIsRoom)
{
    // All steps on at velocity 1: the bars stay at the bottom, so any ink in the
    // top 12 px beyond the cell backgrounds is the text.
    const auto brightTop = [] (const juce::Image& image)
    {
        int bright = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                bright += image.getPixelAt (x, y).getBrightness() > 0.5f;
        return bright;
    };
    // At 1200 px the cells are about 34 px wide with 32 steps but only about 15 px with 64, which
    // is too narrow for text.
    for (int length : { 16, 32, 64 })
    {
        RowHost host;
        host.bank().length = length;
        for (int s = 0; s < 64; ++s)
            host.bank().steps[2][(size_t) s] = 1;
        const auto image = uitest::paintComponent (host.r(), 1200, 40);
        if (length <= 32)
            EXPECT_GT (brightTop (image), 0) << length;
        else
            EXPECT_EQ (brightTop (image), 0) << length;
    }
}
