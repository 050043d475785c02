/*
 * Prints the arpeggiator into a pad's steps and works its page, then checks the kit, the engine,
 * the messages and the widgets. Each test that needs a studio builds its own host, so no kit state
 * passes from one to the next. Settings are written straight into the pad or go through the page's
 * callbacks; settle() or refreshPages() then has to run before the widgets show the change. The
 * scale helpers are plain functions and are tested without a host.
 */
#include "sampler/pages/PageHost.h"

#include "sampler/instruments/Arpeggiator.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using pagetest::PageHost;

namespace
{
struct ArpHost : PageHost
{
    ArpHost()
    {
        // Indices count from 0 and the messages from 1, so index 4 is the "pad 5" of the notice.
        // The sound is needed: a pad without one prints nothing and its page is disabled.
        soundOn (0, 4);
        select (0, 4);
    }
};

// One step the print must leave: its velocity and lock.
struct Written
{
    // Nudge and len count ticks, 24 to a step: a 1/16 note at gate 50 gets len 12, a 1/4 note at
    // gate 100 gets 96.
    int step, velocity, pitch, nudge, len;
};
} // namespace

TEST (ArpPrint, WritesOnePassOfTheArpeggiatorIntoThePadsSteps)
{
    struct Case
    {
        const char* name;
        // Semitone offsets of the notes held. Offsets too far up come down by whole octaves: 15
        // over two octaves plays 15 and 27, and both are written as pitch 3.
        std::vector<int> held;
        int rate, gate, octaves, scale, bankLength;
        // Notes written, and notes dropped because an earlier one took their step. At 1/32 notes
        // lie 12 ticks apart: the second, at tick 12, rounds up to step 1 with its nudge of -12
        // held to -11, and the third, at tick 24, finds step 1 taken. A 16-step bank has 32 such
        // notes, so 16 are written and 16 collide; the last rounds past step 15 and counts as a
        // collision too.
        int notes, collisions;
        std::vector<Written> steps; // a few of the steps written
        std::vector<int> empty;     // steps left off
    } cases[] = {
        { "1/16, one note", { 0 }, 2, 50, 1, 0, 16, 16, 0, { { 0, 100, 0, 0, 12 }, { 7, 100, 0, 0, 12 }, { 15, 100, 0, 0, 12 } }, {} },
        { "1/32 collides", { 0 }, 3, 50, 1, 0, 16, 16, 16, { { 0, 100, 0, 0, 6 }, { 1, 100, 0, -11, 6 }, { 15, 100, 0, -11, 6 } }, {} },
        { "1/16T",
          { 0 },
          6,
          50,
          1,
          0,
          16,
          16,
          8,
          { { 0, 100, 0, 0, 8 }, { 1, 100, 0, -8, 8 }, { 2, 100, 0, 0, 8 }, { 3, 100, 0, -8, 8 } },
          {} },
        { "Major snaps down", { 1 }, 2, 50, 1, 1, 16, 16, 0, { { 0, 100, 0, 0, 12 } }, {} },
        { "offset 27 is pitch 3", { 15 }, 2, 50, 2, 0, 16, 16, 0, { { 0, 100, 3, 0, 12 }, { 1, 100, 3, 0, 12 } }, {} },
        { "1/8 over 8 steps", { 0 }, 1, 50, 1, 0, 8, 4, 0, { { 0, 100, 0, 0, 24 }, { 6, 100, 0, 0, 24 } }, { 1, 7, 8 } },
        { "gate 100 at 1/4", { 0 }, 0, 100, 1, 0, 16, 4, 0, { { 12, 100, 0, 0, 96 } }, { 13 } },
        { "gate 1 at 1/32", { 0 }, 3, 1, 1, 0, 16, 16, 16, { { 3, 100, 0, -11, 1 } }, {} },
    };

    for (const auto& c : cases)
    {
        ArpHost host;
        auto& studio = *host.studio;
        auto& settings = host.pad().arp;
        settings = {};
        settings.on = true;
        settings.rate = c.rate;
        settings.gate = c.gate;
        settings.octaves = c.octaves;
        settings.scale = c.scale;
        host.bank().length = c.bankLength;
        // A knob lock on a step of the pad's row, there to show that the print clears the old
        // row's locks as well as its steps.
        host.bank().knobLocks[4][9][2] = 40;
        studio.heldNotes = c.held;

        host.arp->printToPattern();
        host.settle();

        int on = 0;
        // Counts over all 64 steps, not just the bank's length, so a note written past the end of
        // an 8-step bank would show up.
        for (int s = 0; s < 64; ++s)
            on += host.bank().steps[4][(size_t) s] != 0;
        EXPECT_EQ (on, c.notes) << c.name;
        // Has to stop the test when it fails, because the notice is read by index below.
        ASSERT_EQ (host.rig.notices.size(), 1) << c.name;
        auto text = juce::String (c.notes) + " notes are in pad 5's pattern; its arpeggiator is off now so they play as written.";
        if (c.collisions > 0)
            text << " " << c.collisions << " fell on a step that had one already (1/32 is finer than the steps).";
        EXPECT_EQ (host.rig.notices[0], "Printed: " + text) << c.name;
        for (const auto& w : c.steps)
        {
            const auto& lock = host.bank().locks[4][(size_t) w.step];
            EXPECT_EQ (host.bank().steps[4][(size_t) w.step], w.velocity) << c.name << " step " << w.step;
            EXPECT_EQ (lock.pitch, w.pitch) << c.name << " step " << w.step;
            EXPECT_EQ (lock.nudge, w.nudge) << c.name << " step " << w.step;
            EXPECT_EQ (lock.len, w.len) << c.name << " step " << w.step;
            EXPECT_EQ (lock.fx, 100);
        }
        for (int s : c.empty)
            EXPECT_EQ (host.bank().steps[4][(size_t) s], 0) << c.name << " step " << s;
        EXPECT_EQ (host.bank().knobLocks[4][9][2], Bank::knobUnlocked) << "the row's knob locks are cleared";
        EXPECT_FALSE (host.pad().arp.on);
        EXPECT_FALSE (host.arp->arpKey.on);
        // The engine keeps step velocities of its own in atomics; this proves the print reached
        // them and not only the kit.
        EXPECT_EQ (studio.padEngine.stepVelocity[(size_t) PadEngine::index (0, 4, c.steps[0].step)].load(), 100) << c.name;
    }
}

TEST (ArpPrint, UsesTheStepNotesWithoutHeldNotesAndUndoBringsBothBack)
{
    ArpHost host;
    auto& studio = *host.studio;
    auto& bank = host.bank();
    // With no held notes the pitches of the steps become the chord. 5, -3 and 5 make two notes,
    // played upwards as -3, 5, -3 and so on. At 1/8 they land on the even steps, so the old step 9
    // has to end up empty.
    bank.steps[4][2] = 90;
    bank.locks[4][2].pitch = 5;
    bank.steps[4][9] = 90;
    bank.locks[4][9].pitch = -3;
    bank.steps[4][11] = 90;
    bank.locks[4][11].pitch = 5;
    host.pad().arp.on = true;
    host.pad().arp.rate = 1; // 1/8: 8 notes, alternating -3 and 5 going up
    host.refreshPages();
    // A copy of the row, since the print overwrites the original.
    const auto before = bank.steps[4];

    host.arp->printToPattern();
    host.settle();
    EXPECT_EQ (bank.locks[4][0].pitch, -3);
    EXPECT_EQ (bank.locks[4][2].pitch, 5);
    EXPECT_EQ (bank.locks[4][4].pitch, -3);
    EXPECT_EQ (bank.steps[4][9], 0);
    EXPECT_FALSE (host.arp->arpKey.on);

    studio.undo();
    host.settle();
    // The bank is fetched again after the undo, so the check doesn't rely on the earlier reference
    // still meaning the live bank.
    EXPECT_EQ (host.bank().steps[4], before);
    EXPECT_EQ (host.bank().locks[4][2].pitch, 5);
    EXPECT_TRUE (host.pad().arp.on) << "one undo step brings the row and the arpeggiator back together";
    EXPECT_TRUE (host.arp->arpKey.on);
}

TEST (ArpPrint, WithNothingToPlayTellsAndChangesNothing)
{
    ArpHost host;
    auto& studio = *host.studio;
    host.pad().arp.on = true;
    host.arp->printToPattern();
    EXPECT_EQ (host.rig.told.joinIntoString ("|"),
               "Play a chord into the arpeggiator first (16 levels or a MIDI keyboard), or give the pad some steps.");
    // An empty undo list shows that the refusal came before anything was recorded, so the user
    // gets no undo step that does nothing.
    EXPECT_TRUE (studio.padsUndo.empty());
    EXPECT_TRUE (host.pad().arp.on);

    // A pad without a sound prints nothing at all.
    host.select (0, 12);
    // A held note is supplied, so the missing sound is the one reason left for printing nothing.
    studio.heldNotes = { 0 };
    host.arp->printToPattern();
    EXPECT_TRUE (studio.padsUndo.empty());
    EXPECT_EQ (host.rig.notices.size(), 0);
    EXPECT_FALSE (host.arp->isEnabled());
}

TEST (ArpPage, SnapsToTheScaleDownBeforeUp)
{
    struct Case
    {
        // n is the offset from the pad and pitch is the pad's own, and their sum is tested against
        // the scale. In C major, 6 has neighbours 5 and 7 equally near and goes down to 5; 1 on a
        // pad at pitch 1 sounds as 2, which is in the scale, so it stays 1. An unknown scale such
        // as 99 leaves the note alone.
        int n, pitch, root, scale, wanted;
    } cases[] = {
        { 1, 0, 0, 1, 0 }, { 6, 0, 0, 1, 5 },   { 1, 0, 0, 0, 1 },   { 1, 1, 0, 1, 1 }, // the pad's pitch moves the key
        { 3, 0, 2, 1, 2 }, { -1, 0, 0, 1, -1 }, { -2, 0, 0, 7, -2 }, { 4, 0, 0, 7, 3 }, { 13, 0, 0, 8, 12 }, { 2, 0, 0, 99, 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (samplerui::snapToScale (c.n, c.pitch, c.root, c.scale), c.wanted)
            << c.n << " in scale " << c.scale << " root " << c.root;
    // One bit for each semitone above the root, the root lowest: bits 0, 2, 4, 5, 7, 9 and 11 are
    // the major scale.
    EXPECT_EQ (samplerui::arpScaleMask (1), 0xAB5);
    EXPECT_EQ (samplerui::arpScaleName (7), "Minor pentatonic");
}

TEST (ArpPage, RefreshShowsTheSettingsHeldAndEditsGoThroughTheStudio)
{
    ArpHost host;
    auto& studio = *host.studio;
    auto& page = *host.arp;
    EXPECT_EQ (page.modeButton.label, "Up");
    EXPECT_EQ (page.scaleButton.label, "Chromatic");
    EXPECT_EQ (page.rootButton.label, "Root C");
    EXPECT_FALSE (page.rootButton.isEnabled()) << "a chromatic arpeggio has no root";
    EXPECT_TRUE (page.isEnabled());

    auto& a = host.pad().arp;
    a.pattern = 8;
    a.scale = 9;
    a.root = 10;
    // Refresh may show a bad value in range but must not write it back: the gate box reads 1 while
    // the pad keeps 0 and the studio stays clean.
    a.gate = 0; // from a kit file: out of range
    a.octaves = 7;
    a.rate = 11;
    // Set beforehand to a choice the pad doesn't have, so it can be seen that rate 11 doesn't move
    // it.
    page.rateChoice.setSelected (4);
    host.refreshPages();
    EXPECT_EQ (page.modeButton.label, arp::modeName (8));
    EXPECT_EQ (page.scaleButton.label, "Blues");
    EXPECT_EQ (page.rootButton.label, "Root A#");
    EXPECT_TRUE (page.rootButton.isEnabled());
    EXPECT_EQ (page.gateBox.value, 1);
    EXPECT_EQ (page.rateChoice.selected, 4) << "an unknown rate leaves the choice as it was";
    for (auto* b : page.octaveChoice.buttons)
        EXPECT_FALSE (b->on);
    EXPECT_EQ (a.gate, 0);
    EXPECT_EQ (a.octaves, 7);
    EXPECT_FALSE (studio.dirty);

    // Octave buttons stand for their index plus one, rate buttons for the index itself.
    page.octaveChoice.buttons[1]->onClick();
    page.rateChoice.buttons[6]->onClick();
    host.settle();
    EXPECT_EQ (a.octaves, 2);
    EXPECT_EQ (a.rate, 6);
    EXPECT_EQ (a.gate, 1) << "the studio holds the gate in range after an edit";

    // The first argument picks the menu (0 pattern, 1 scale, 2 root). The second is the chosen
    // item counted from 1, because 0 means dismissed: item 3 stores pattern 2, and item 1 stores
    // root 0.
    page.menuClosed (0, 3);
    page.menuClosed (1, 0); // dismissed
    page.menuClosed (2, 1);
    EXPECT_EQ (a.pattern, 2);
    EXPECT_EQ (a.scale, 9);
    EXPECT_EQ (a.root, 0);
    EXPECT_EQ (page.modeButton.label, "Up-down");

    page.arpKey.onClick();
    EXPECT_TRUE (a.on);
    EXPECT_TRUE (page.arpKey.on);
    page.holdKey.onClick();
    EXPECT_TRUE (page.holdKey.on);
}

TEST (ArpPage, Layout)
{
    ArpHost host;
    auto& page = *host.arp;
    // The rows share out a width of 320: two keys of 157 with a gap of 6, or a gate box of 90, a
    // gap of 8 and 222 for the octaves.
    page.setBounds (0, 0, 320, 300);
    EXPECT_EQ (page.arpKey.getBounds(), juce::Rectangle<int> (0, 0, 157, 26));
    EXPECT_EQ (page.holdKey.getBounds(), juce::Rectangle<int> (163, 0, 157, 26));
    EXPECT_EQ (page.patternCaption.getBounds(), juce::Rectangle<int> (0, 36, 320, 14));
    EXPECT_EQ (page.modeButton.getBounds(), juce::Rectangle<int> (0, 50, 320, 28));
    EXPECT_EQ (page.rateChoice.getBounds(), juce::Rectangle<int> (0, 102, 320, 24));
    EXPECT_EQ (page.gateBox.getBounds(), juce::Rectangle<int> (0, 132, 90, 40));
    EXPECT_EQ (page.octaveChoice.getBounds(), juce::Rectangle<int> (98, 140, 222, 24));
    EXPECT_EQ (page.scaleButton.getBounds(), juce::Rectangle<int> (0, 196, 224, 28));
    EXPECT_EQ (page.rootButton.getBounds(), juce::Rectangle<int> (230, 196, 90, 28));
    EXPECT_EQ (page.printButton.getBounds(), juce::Rectangle<int> (0, 236, 320, 30));
    EXPECT_EQ (page.helpText.getBounds(), juce::Rectangle<int> (0, 274, 320, 26)) << "the help text gets what is left";
}
