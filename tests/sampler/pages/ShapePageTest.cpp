/*
 * Checks the page that edits a pad's envelope, filter and velocity settings, in both directions. A
 * knob turn runs from the knob's position through a curve into the pad's PadShape, and the refresh
 * that follows applies the inverse curve to place the knob and rewrite its tooltip. Tests that
 * write the shape directly have to call refreshPages before they look at the knobs. A refresh only
 * shows values: it must neither change the pad nor add an undo step.
 */
#include "sampler/pages/PageHost.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;
using pagetest::PageHost;

namespace
{
// Puts a sound on pad 2 of bank 0 and selects it, because the page disables its controls for a pad
// without one.
struct ShapeHost : PageHost
{
    ShapeHost()
    {
        soundOn (0, 2);
        select (0, 2);
    }

    samplerui::ShapePage& page() { return *shape; }

    void doubleClick (Knob& k)
    {
        k.mouseDoubleClick (uitest::mouseAt (k, { 10.0f, 10.0f }, { 10.0f, 10.0f }, 2));
        settle();
    }

    // Turns a knob to a position: what the knob reports after a drag there.
    void turn (Knob& k, double position)
    {
        // The knob is moved before its callback runs, as in a real drag. After settle its value is
        // whatever the page put there, which may differ from position.
        k.value = position;
        k.onChange (position);
        settle();
    }
};

int litIndex (const samplerui::Choice& c)
{
    for (int i = 0; i < c.buttons.size(); ++i)
        if (c.buttons[i]->on)
            return i;
    return -1;
}
} // namespace

TEST (ShapePage, DefaultPadShowsItsValuesInTooltipsAndTheFilterOff)
{
    ShapeHost host;
    auto& page = host.page();
    EXPECT_EQ (page.attackKnob.getTooltip(), "Attack 0 ms");
    EXPECT_EQ (page.decayKnob.getTooltip(), "Decay 300 ms");
    EXPECT_EQ (page.sustainKnob.getTooltip(), "Sustain 100%");
    EXPECT_EQ (page.releaseKnob.getTooltip(), "Release 10 ms (gate and loop pads, when let go)");
    EXPECT_EQ (page.cutoffKnob.getTooltip(), "Cutoff 20 kHz");
    EXPECT_EQ (page.resonanceKnob.getTooltip(), "Resonance 0%");
    EXPECT_EQ (page.envelopeKnob.getTooltip(), "Envelope to cutoff 0 octaves");
    EXPECT_EQ (page.velocityLevelKnob.getTooltip(), "How much a softer hit is quieter");
    EXPECT_EQ (litIndex (page.filterChoice), 0);
    // Times are stored in seconds and the knob follows a square curve, so the position is a root:
    // decay is 0.01 + 3.99 p², and (0.3 - 0.01) / 3.99 gives the figure here. Release is 0.005 +
    // 3.995 p².
    EXPECT_NEAR (page.decayKnob.value, std::sqrt (0.29 / 3.99), 1e-12);
    EXPECT_NEAR (page.releaseKnob.value, std::sqrt (0.005 / 3.995), 1e-12);

    EXPECT_TRUE (page.attackKnob.isEnabled());
    EXPECT_TRUE (page.filterChoice.isEnabled());
    EXPECT_TRUE (page.velocityDecayKnob.isEnabled());
    for (auto* k : { &page.cutoffKnob, &page.resonanceKnob, &page.envelopeKnob })
        EXPECT_FALSE (k->isEnabled()) << k->label;

    // Without a sound nothing can be used.
    host.select (0, 9);
    EXPECT_FALSE (page.attackKnob.isEnabled());
    EXPECT_FALSE (page.filterChoice.isEnabled());
    EXPECT_FALSE (page.velocityLevelKnob.isEnabled());
}

// Times switch to seconds at 1.0 exactly, so 0.9996 is still milliseconds and rounds to "1000 ms".
// Cutoff is 20 Hz * 1000^p: 0.5 gives 632 Hz, 0.7 gives 2518 Hz, shown as 2.5 kHz, and 3.0 is held
// at the top, 20 kHz. Octaves are four times the amount, so 0.6 reads 2.4, and -0.001 must read
// "0" with no minus sign.
TEST (ShapePage, ValueTexts)
{
    struct Case
    {
        const char* got;
        const char* want;
    };
    const juce::String texts[] = {
        samplerui::shapeTimeText (2.0),       samplerui::shapeTimeText (0.9996),  samplerui::shapeTimeText (1.25),
        samplerui::shapeTimeText (0.012),     samplerui::shapeCutoffText (0.3),   samplerui::shapeCutoffText (0.55),
        samplerui::shapeCutoffText (0.9),     samplerui::shapeCutoffText (0.5),   samplerui::shapeCutoffText (0.6),
        samplerui::shapeCutoffText (0.7),     samplerui::shapeCutoffText (1.0),   samplerui::shapeCutoffText (3.0),
        samplerui::shapeOctavesText (0.5),    samplerui::shapeOctavesText (0.6),  samplerui::shapeOctavesText (-0.375),
        samplerui::shapeOctavesText (-0.001), samplerui::shapeOctavesText (0.03), samplerui::shapePercentText (0.8),
    };
    const char* const wanted[] = { "2.00 s",  "1000 ms", "1.25 s", "12 ms", "159 Hz", "893 Hz", "10.0237 kHz", "632 Hz", "1.3 kHz",
                                   "2.5 kHz", "20 kHz",  "20 kHz", "2",     "2.4",    "-1.5",   "0",           "0.1",    "80%" };
    // The two arrays are paired by index, so a new text needs its wanted string at the same place.
    for (size_t i = 0; i < std::size (wanted); ++i)
        EXPECT_EQ (texts[i], wanted[i]) << i;
}

TEST (ShapePage, DoubleClicksResetToTheirDefaults)
{
    ShapeHost host;
    auto& page = host.page();
    // Moves the shape off its defaults, so the resets below have something to undo.
    host.pad().shape = { 1.0, 2.0, 0.2, 3.0, 1, 0.4, 0.6, 0.5, 0.3, 0.7, 0.9 };
    host.refreshPages();

    struct Case
    {
        Knob* knob;
        // A pointer to member lets one loop read a different field of the shape for each knob.
        double PadShape::*field;
        double wanted;
    } cases[] = {
        { &page.attackKnob, &PadShape::attack, 0.0 },
        { &page.decayKnob, &PadShape::decay, 0.3 },
        { &page.sustainKnob, &PadShape::sustain, 1.0 },
        { &page.releaseKnob, &PadShape::release, 0.01 },
        { &page.cutoffKnob, &PadShape::cutoff, 1.0 },
        { &page.resonanceKnob, &PadShape::resonance, 0.0 },
        { &page.envelopeKnob, &PadShape::envAmount, 0.0 },
        { &page.velocityLevelKnob, &PadShape::velLevel, 1.0 },
        { &page.velocityFilterKnob, &PadShape::velFilter, 0.0 },
        { &page.velocityDecayKnob, &PadShape::velDecay, 0.0 },
    };
    for (const auto& c : cases)
    {
        host.doubleClick (*c.knob);
        EXPECT_NEAR (host.pad().shape.*c.field, c.wanted, 1e-12) << c.knob->label;
    }
    EXPECT_EQ (page.decayKnob.getTooltip(), "Decay 300 ms");
    EXPECT_EQ (page.releaseKnob.getTooltip(), "Release 10 ms (gate and loop pads, when let go)");
    EXPECT_EQ (host.studio->padsUndo.size(), 1u) << "one pad's shape edits within a second are one undo step";
}

TEST (ShapePage, TurnsStoreTheirCurvesAndTheEnvelopeSnapsToTheCentre)
{
    ShapeHost host;
    auto& page = host.page();
    host.pad().shape.filter = 1;
    host.refreshPages();

    // Attack follows a cube, 2 p³ seconds, so the full turn is 2 s and the inverse below is a cube
    // root.
    host.turn (page.attackKnob, 1.0);
    EXPECT_DOUBLE_EQ (host.pad().shape.attack, 2.0);
    EXPECT_EQ (page.attackKnob.getTooltip(), "Attack 2.00 s");
    host.pad().shape.attack = 0.9996;
    host.refreshPages();
    EXPECT_EQ (page.attackKnob.getTooltip(), "Attack 1000 ms");
    EXPECT_NEAR (page.attackKnob.value, std::cbrt (0.9996 / 2), 1e-12);

    host.turn (page.decayKnob, 0.5);
    EXPECT_NEAR (host.pad().shape.decay, 0.01 + 3.99 * 0.25, 1e-12);
    EXPECT_NEAR (page.decayKnob.value, 0.5, 1e-12) << "the refresh's inverse puts the knob where it was";

    // Small amounts on either side of zero are pulled to it, so the centre is easy to hit. The
    // value 0.03 lies outside that zone and is kept; times four octaves it is 0.12, shown as 0.1.
    for (double x : { 0.02, -0.02 })
    {
        host.turn (page.envelopeKnob, x);
        EXPECT_EQ (host.pad().shape.envAmount, 0.0) << x;
        EXPECT_EQ (page.envelopeKnob.value, 0.0) << "back to the centre";
    }
    host.turn (page.envelopeKnob, 0.03);
    EXPECT_NEAR (host.pad().shape.envAmount, 0.03, 1e-12);
    EXPECT_EQ (page.envelopeKnob.getTooltip(), "Envelope to cutoff 0.1 octaves");
}

TEST (ShapePage, AFilterChangeResetsTheCutoff)
{
    ShapeHost host;
    auto& page = host.page();
    auto& shape = host.pad().shape;
    const auto pick = [&] (int i)
    {
        // Calls the handler directly instead of triggerClick, so the change is made before settle
        // starts.
        page.filterChoice.buttons[i]->onClick();
        host.settle();
    };

    pick (2);
    EXPECT_EQ (shape.filter, 2);
    EXPECT_DOUBLE_EQ (shape.cutoff, 0.3);
    EXPECT_EQ (page.cutoffKnob.getTooltip(), "Cutoff 159 Hz");
    EXPECT_TRUE (page.cutoffKnob.isEnabled());

    shape.cutoff = 0.42;
    pick (2);
    EXPECT_DOUBLE_EQ (shape.cutoff, 0.42) << "the same mode again leaves the cutoff alone";

    pick (3);
    EXPECT_DOUBLE_EQ (shape.cutoff, 0.55);
    EXPECT_EQ (page.cutoffKnob.getTooltip(), "Cutoff 893 Hz");
    pick (1);
    EXPECT_DOUBLE_EQ (shape.cutoff, 0.7);
    EXPECT_EQ (page.cutoffKnob.getTooltip(), "Cutoff 2.5 kHz");
    // Mode 1 has just left the cutoff at 0.7, the same value that switching off sets. Moving it to
    // 0.2 first makes that reset visible.
    shape.cutoff = 0.2;
    pick (0);
    EXPECT_DOUBLE_EQ (shape.cutoff, 0.7);
    EXPECT_FALSE (page.cutoffKnob.isEnabled());
}

// The controls show the nearest value they can, 1.0 for a sustain of 4.0 and 0.0 for an attack of
// -1.0, while the pad keeps its own numbers. Writing the shown values back would alter a kit just
// by looking at it.
TEST (ShapePage, RefreshShowsAnotherPadWithoutEditingAndNeverWritesBackOddValues)
{
    ShapeHost host;
    auto& page = host.page();
    auto& other = host.soundOn (1, 7);
    other.shape.filter = 7; // from a kit file: no such mode
    other.shape.cutoff = 0.9;
    other.shape.sustain = 4.0;
    other.shape.attack = -1.0;
    // Taken after the pad is set up, so that only selecting and refreshing can change the count.
    const auto undoBefore = host.studio->padsUndo.size();

    host.select (1, 7);
    host.settle();
    EXPECT_EQ (litIndex (page.filterChoice), -1);
    EXPECT_EQ (page.cutoffKnob.getTooltip(), "Cutoff 10.0237 kHz");
    EXPECT_EQ (page.sustainKnob.value, 1.0);
    EXPECT_EQ (page.attackKnob.value, 0.0);
    EXPECT_EQ (other.shape.filter, 7);
    EXPECT_EQ (other.shape.sustain, 4.0);
    EXPECT_EQ (other.shape.attack, -1.0);
    EXPECT_EQ (host.studio->padsUndo.size(), undoBefore);
    EXPECT_FALSE (host.studio->dirty);
}

// Four columns of 400 / 4 = 100 pixels hold the knobs. Going down, a 16 px caption and 56 px knobs
// end at 72, and a gap of 8 puts the next caption at 80. The choice row runs from 96 to 120, its
// knobs from 122 to 178, and another gap of 8 leads to 186.
TEST (ShapePage, LayoutRowsAndCaptions)
{
    ShapeHost host;
    auto& page = host.page();
    page.setBounds (0, 0, 400, 300);
    EXPECT_EQ (page.envelopeCaption, juce::Rectangle<int> (0, 0, 400, 16));
    EXPECT_EQ (page.attackKnob.getBounds(), juce::Rectangle<int> (0, 16, 100, 56));
    EXPECT_EQ (page.releaseKnob.getBounds(), juce::Rectangle<int> (300, 16, 100, 56));
    EXPECT_EQ (page.filterCaption.getY(), 80);
    EXPECT_EQ (page.filterChoice.getBounds(), juce::Rectangle<int> (0, 96, 400, 24));
    EXPECT_EQ (page.envelopeKnob.getBounds(), juce::Rectangle<int> (200, 122, 100, 56));
    EXPECT_EQ (page.velocityCaption.getY(), 186);
    EXPECT_EQ (page.velocityDecayKnob.getBounds(), juce::Rectangle<int> (200, 202, 100, 56));
}
