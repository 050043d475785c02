// The five sampler pages painted over a kit in use, without a display. With
// TUNELARK_PICTURES naming a folder, each is saved there as a PNG.

#include "sampler/pages/PageHost.h"

#include "app/AppState.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using pagetest::PageHost;
using samplerui::StepDetailRow;

namespace
{
// Writes straight into the studio's data, which sends no change message here, so the pages see
// nothing of it until the select call at the end refreshes them.
void kitInUse (PageHost& host)
{
    auto& studio = *host.studio;
    // soundOn adds banks only while the index is past the end, so with bank 0 it adds none and
    // this reference holds.
    auto& bank = studio.kit.banks[0];
    struct Named
    {
        int pad;
        const char* name;
        int bus;
    } named[] = {
        { 0, "Kick", 0 }, { 1, "Snare", 0 }, { 2, "Bass stab", 1 }, { 3, "Keys chord", 2 }, { 5, "Vox chop", 3 }, { 6, "Hat", 0 }
    };
    for (const auto& n : named)
    {
        auto& pad = host.soundOn (0, n.pad, juce::String (n.name) + " 1f2e3d4c.wav");
        pad.name = n.name;
        pad.bus = n.bus;
    }
    bank.pads[4].name = "Poly";
    bank.pads[4].instrument = Instrument{ 1, { 0.2f, 0.5f, 0.7f, 0.1f, 0.4f, 0.6f, 0.3f, 0.8f } };

    auto& bass = bank.pads[2];
    bass.shape = { 0.004, 0.45, 0.6, 0.18, 1, 0.42, 0.35, 0.4, 0.8, 0.3, 0.2 };
    bass.arp.on = true;
    bass.arp.pattern = 2;
    bass.arp.gate = 60;
    bass.arp.octaves = 2;
    bass.arp.scale = 2;
    bass.arp.root = 9;

    // Parallel to pitches: entry i of both describes one note, so the two lists must keep the same
    // length.
    const int on[] = { 0, 3, 6, 8, 10, 11, 14 };
    const int pitches[] = { 0, 3, 7, 0, -2, 5, 12 };
    for (size_t i = 0; i < std::size (on); ++i)
    {
        const int s = on[i];
        // Velocities climb by 8 a note, from 70 at step 0 to 118 at step 14, so the bars of the
        // velocity row differ in height.
        bank.steps[2][(size_t) s] = (std::uint8_t) (70 + 8 * (int) i);
        bank.locks[2][(size_t) s].pitch = pitches[i];
        // Notes 0, 3 and 6, on steps 0, 8 and 14, are long and the rest short; only note 4, on
        // step 10, is panned.
        bank.locks[2][(size_t) s].len = i % 3 == 0 ? 48 : 18;
        bank.locks[2][(size_t) s].pan = i == 4 ? -40 : 0;
    }
    bank.knobLocks[2][6][0] = 200;
    for (int s : { 0, 4, 8, 12 })
        bank.steps[0][(size_t) s] = 110;

    auto& mods = studio.kit.mods;
    mods[0].target = { ModTargetKind::padCutoff, 2 };
    mods[0].depth = 0.6;
    mods[1].shape = 4;
    mods[1].target = { ModTargetKind::busLevel, 1 };
    mods[1].steps = { { 1, 0.5, 0, -0.5, -1, -0.25, 0.25, 0.75, 1, 0.6, 0.2, -0.2, -0.6, -1, 0, 0.4 } };
    mods[1].crossFrom = 0;
    mods[1].crossRate = true;
    mods[3].shape = 3;
    mods[3].sync = false;
    mods[3].hz = 2.5;
    mods[3].target = { ModTargetKind::effectAmount, 4 };
    // Set by hand so that the modulators show a value other than rest in the pictures.
    studio.padEngine.modValues[0] = 0.7f;
    studio.padEngine.modValues[1] = -0.4f;
    studio.padEngine.modValues[3] = 0.2f;

    AutomationLane lane;
    lane.target = ModTargetKind::padCutoff;
    lane.index = 2;
    // The curve runs between 0.1 and 0.9, about four waves over the 64 steps.
    for (int s = 0; s < 64; ++s)
        lane.values[(size_t) s] = (float) (0.5 + 0.4 * std::sin (s * 0.4));
    bank.automation.push_back (lane);
    studio.autoLane = 0;
    host.select (0, 2);
}

} // namespace

TEST (SamplerPagePictures, TheFivePagesOverAKitInUse)
{
    PageHost host;
    kitInUse (host);

    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*host.shape, 420, 258, "pads-shape-page")));
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*host.arp, 360, 330, "pads-arp-page")));
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*host.synth, 420, 484, "pads-synth-page")));

    // Modulator 1 has the drawn steps and the cross source, so its page is the fullest; modulator
    // 0 follows for the second picture.
    host.mod->keys[1]->mouseDown (uitest::mouseAt (*host.mod->keys[1], { 4.0f, 4.0f }));
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*host.mod, 980, 250, "pads-mod-page")));
    host.mod->keys[0]->mouseDown (uitest::mouseAt (*host.mod->keys[0], { 4.0f, 4.0f }));
    host.studio->learningMod = 2;
    // Setting learningMod is a plain write, so the refresh is called by hand.
    host.refreshPages();
    EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*host.mod, 980, 250, "pads-mod-page-sine-learning")));

    for (auto detail :
         { StepDetailRow::velocity, StepDetailRow::pitch, StepDetailRow::length, StepDetailRow::knobs, StepDetailRow::automation })
    {
        // No refresh is needed, since shoot paints the whole row anew each time.
        host.row->detail = detail;
        EXPECT_TRUE (uitest::hasInk (pagetest::shoot (*host.row, 640, 56, "pads-step-row-" + juce::String (detail))));
    }
}
