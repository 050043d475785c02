// Pads undo and redo: stack depth, label merging by time, what a restore
// brings back and what it hands the engine.

#include "sampler/studio/StudioHarness.h"

using namespace studiotest;

class StudioUndo : public StudioTest
{
protected:
    // An edit as a page makes it: an undo point, then a change of the banks.
    void edit (const juce::String& label, int step)
    {
        // The order matters: the undo point records the state before the change, so pushing it
        // afterwards would make undo restore the edited pattern.
        studio->pushUndo (label);
        bank().steps[0][(size_t) step] = (std::uint8_t) (bank().steps[0][(size_t) step] + 1);
    }

    // Adds up the velocities of pad 0's steps. Since edit raises a step by one each time, the sum
    // is the number of edits in force.
    int stepsOn() const
    {
        int n = 0;
        for (auto v : studio->kit.banks[0].steps[0])
            n += v;
        return n;
    }
};

TEST_F (StudioUndo, TwelvePointsKept)
{
    // Each label is different, so none of the thirteen edits merge. The oldest point is dropped at
    // the thirteenth, which is why twelve undos stop one edit short of the empty pattern.
    for (int i = 0; i < 13; ++i)
        edit ("edit " + juce::String (i), i);
    EXPECT_EQ (studio->padsUndo.size(), 12u);
    for (int i = 0; i < 12; ++i)
        studio->undo();
    EXPECT_EQ (stepsOn(), 1) << "back to the state after the first edit";
    EXPECT_EQ (bank().steps[0][0], 1);
    EXPECT_TRUE (studio->undoReported) << "dealt with once, whether or not reports are allowed";

    // Reading the count also resets it, so the changes from the undos above don't hide what the
    // next one does.
    changes();
    studio->dirty = false;
    studio->undo();
    EXPECT_EQ (stepsOn(), 1);
    EXPECT_EQ (changes(), 0) << "an empty stack does nothing";
    EXPECT_FALSE (studio->dirty);
    EXPECT_EQ (studio->padsRedo.size(), 12u);

    for (int i = 0; i < 12; ++i)
        studio->redo();
    // Twelve redos on top of the one edit that couldn't be undone make thirteen.
    EXPECT_EQ (stepsOn(), 13);
    EXPECT_TRUE (studio->padsRedo.empty());
    EXPECT_GT (changes(), 0);
    studio->dirty = false;
    studio->redo();
    EXPECT_EQ (changes(), 0);
    EXPECT_FALSE (studio->dirty);
}

TEST_F (StudioUndo, SameLabelsMergeWithinASecond)
{
    struct Row
    {
        const char* first;
        const char* second;
        juce::uint32 gap;
        size_t points;
    };
    // The window is open-ended: 999 ms still merges and exactly 1000 ms doesn't.
    const Row rows[] = {
        { "knob:3", "knob:3", 999, 1 },
        { "knob:3", "knob:3", 1000, 2 },
        { "knob:3", "knob:4", 10, 2 },
        { "", "", 0, 2 }, // an empty label never merges
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << '"' << r.first << "\" then \"" << r.second << "\" " << r.gap << " ms later");
        studio->padsUndo.clear();
        studio->lastUndoLabel = {};
        // 256 ms before the 32-bit clock wraps. A gap of 999 ends at 743, and only unsigned
        // subtraction still gives 999.
        ms = 0xFFFFFF00u; // the counter wraps between the two edits
        edit (r.first, 0);
        ms += r.gap;
        edit (r.second, 1);
        EXPECT_EQ (studio->padsUndo.size(), r.points);
    }
}

TEST_F (StudioUndo, ARunMergesWhileNoGapReachesASecond)
{
    for (int i = 0; i < 20; ++i)
    {
        edit ("nudge", i);
        // The run lasts 9.5 s from first to last edit but stays one point, so the window is
        // measured from the latest edit and not from the first.
        ms += 500;
    }
    EXPECT_EQ (studio->padsUndo.size(), 1u);
    studio->undo();
    EXPECT_EQ (stepsOn(), 0);

    // After an undo the same label starts a new point and empties redo.
    edit ("nudge", 0);
    EXPECT_EQ (studio->padsUndo.size(), 1u);
    EXPECT_TRUE (studio->padsRedo.empty());
}

TEST_F (StudioUndo, RedoGivesBackBanksBankAndPad)
{
    studio->kit.banks.resize (3);
    studio->currentBank = 2;
    studio->selectedPad = 9;
    studio->pushUndo ("x");
    // Everything changed after the point is what redo has to bring back, so undo must record this
    // state before it restores the old one.
    studio->kit.banks.resize (1);
    bank().pads[4].name = "Snare";
    studio->currentBank = 0;
    studio->selectedPad = 4;

    studio->undo();
    EXPECT_EQ (studio->kit.banks.size(), 3u);
    EXPECT_EQ (studio->currentBank, 2);
    EXPECT_EQ (studio->selectedPad, 9);
    EXPECT_EQ (bank().pads[4].name, "");
    EXPECT_TRUE (studio->dirty);

    studio->redo();
    EXPECT_EQ (studio->kit.banks.size(), 1u);
    EXPECT_EQ (studio->currentBank, 0);
    EXPECT_EQ (studio->selectedPad, 4);
    EXPECT_EQ (bank().pads[4].name, "Snare");
}

TEST_F (StudioUndo, RestoredPlacesAreKeptInRange)
{
    struct Row
    {
        int bank, pad;
        size_t banks;
        int bankAfter, padAfter;
    };
    // A bank past the end falls to the last, a pad above 15 to 15, and negatives to 0. The last
    // row has no banks at all.
    const Row rows[] = { { 7, 3, 2, 1, 3 }, { -3, 20, 2, 0, 15 }, { 1, -4, 2, 1, 0 }, { 0, 0, 0, 0, 0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "bank " << r.bank << " pad " << r.pad);
        studio->padsUndo.clear();
        // The point is built by hand so it can hold places out of range. The last member shows
        // that the master effects travel with it.
        studio->padsUndo.push_back ({ std::vector<tunelark::sampler::Bank> (r.banks), r.bank, r.pad, studio->kit.master.effects });
        studio->undo();
        EXPECT_EQ (studio->kit.banks.size(), std::max<size_t> (r.banks, 1)) << "a kit always has a bank";
        EXPECT_EQ (studio->currentBank, r.bankAfter);
        EXPECT_EQ (studio->selectedPad, r.padAfter);
    }
}

TEST_F (StudioUndo, OnlyChangedPadsAreRebuilt)
{
    auto& engine = studio->padEngine;
    giveSound (0, 0);
    giveSound (0, 1);
    studio->soloHold = true;
    studio->pushUndo ({});
    // After the point: two more banks with sounds, and pad 1 changed.
    for (int b = 1; b < 3; ++b)
        for (int p = 0; p < 16; ++p)
            giveSound (b, p);
    bank().pads[1].gain = 0.5;
    bank().steps[2][5] = 90;
    bank().muted = 0x10;
    // The address is compared later: a pad that was rebuilt would not hold this same sample
    // object.
    const auto* kept = engine.samples[0].load();

    studio->undo();
    EXPECT_EQ (engine.samples[0].load(), kept) << "an unchanged pad keeps its sample";
    EXPECT_EQ (engine.samples[1].load(), nullptr) << "pad 1 rebuilt from the kit (whose sample file doesn't exist)";
    // Slots are bank * 16 + pad, so banks 1 and 2 fill 16 to 47. Their sounds have to leave the
    // engine along with the banks.
    for (int slot = 16; slot < 48; ++slot)
        EXPECT_EQ (engine.samples[(size_t) slot].load(), nullptr) << "slot " << slot << " of a bank that went";
    EXPECT_EQ (engineVelocity (0, 2, 5), 0) << "the pattern is pushed";
    EXPECT_EQ (engine.bankMute[0].load(), 0);
    EXPECT_EQ (engine.soloHold.load(), 1) << "solo hold on the restored selected pad";
    EXPECT_EQ (studio->lastUndoLabel, "");
}

TEST_F (StudioUndo, TempoAndMixAreNotUndone)
{
    studio->pushUndo ("x");
    // These live in the kit beside the banks. An undo that put back the whole kit would lose all
    // three changes.
    studio->kit.bpm = 99;
    studio->kit.buses[1].level = 0.25;
    studio->kit.songLoop = false;
    studio->undo();
    EXPECT_EQ (studio->kit.bpm, 99);
    EXPECT_EQ (studio->kit.buses[1].level, 0.25);
    EXPECT_FALSE (studio->kit.songLoop);
}
