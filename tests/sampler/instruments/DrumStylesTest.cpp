// The eight built-in drum kits.

#include "sampler/instruments/DrumStyles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;

namespace
{
// Checks the table of built-in drum kits: the styles' order and keys, the values worked out for
// the toms, and the layout the styles share. padNamed() returns the first pad of a style with the
// given name; if there is none it records a failure and hands back an empty pad, so the calling
// test runs on and reports its other mismatches too. Other checks go by pad position, which rests
// on the first twelve pads having the same order in each style.
const DrumStylePad& padNamed (const DrumStyle& style, const char* name)
{
    for (const auto& p : style.pads)
        if (p.name == name)
            return p;
    // Static, because the caller gets a reference that must outlive this call.
    static const DrumStylePad none;
    ADD_FAILURE() << "no pad " << name << " in " << style.name;
    return none;
}
} // namespace

TEST (DrumStyles, EightStylesInMenuOrder)
{
    const auto& styles = drumStyles();
    // Stops the test here on a wrong count, as the loop below indexes eight styles.
    ASSERT_EQ (styles.size(), 8u);
    const char* keys[] = { "boom", "dust", "trap", "house", "electro", "minimal", "garage", "classic" };
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (styles[i].key, keys[i]);
        EXPECT_EQ (styles[i].pads.size(), i == 2 ? 13u : 12u) << styles[i].name;
    }
    EXPECT_EQ (styles[7].name, "Classic analog");
    // The third style's extra pad comes last, so pads 0 to 11 keep their shared positions.
    const auto& sub = styles[2].pads.back();
    EXPECT_EQ (sub.name, "Sub kick");
    EXPECT_EQ (sub.engine, engineKick);
    EXPECT_EQ (sub.values, (std::array<float, 8> { 0.15f, 0.35f, 1.0f, 0.05f, 0.25f, 0, 0, 0 }));
}

TEST (DrumStyles, DerivedTomValuesAreFloatArithmetic)
{
    const auto& styles = drumStyles();
    struct Case { size_t style; const char* pad; float pitch, decay, sweep; };
    // The sums and products are left written out to be worked in floats. For style 3 the mid tom
    // has 0.9 of the low tom's decay of 0.45; for style 0 the high tom's pitch is 0.2 + 0.4.
    const Case cases[] = {
        { 3, "Mid tom", 0.5f, 0.45f * 0.9f, 0.35f },
        { 3, "Low tom", 0.3f, 0.45f, 0.35f },
        { 5, "High tom", 0.8f, 0.2f, 0.2f },
        { 0, "High tom", 0.2f + 0.4f, 0.5f * 0.8f, 0.3f },
    };
    for (const auto& c : cases)
    {
        const auto& p = padNamed (styles[c.style], c.pad);
        EXPECT_EQ (p.engine, engineTom);
        EXPECT_EQ (p.values[0], c.pitch) << c.pad;
        EXPECT_EQ (p.values[1], c.decay) << c.pad;
        EXPECT_EQ (p.values[2], c.sweep) << c.pad;
    }
    // The product is taken in floats: one step below the float nearest 0.405.
    const float midDecay = padNamed (styles[3], "Mid tom").values[1];
    EXPECT_NEAR (midDecay, 0.405, 1e-7);
    // Floats near 0.405 lie about 3e-8 apart, so the looser check above passes for either
    // neighbour. This one fails if the product is replaced by a plain 0.405f.
    EXPECT_EQ (midDecay, std::nextafter (0.405f, 0.0f));
}

TEST (DrumStyles, PadsShareLayoutShakerAndHatPair)
{
    const auto& styles = drumStyles();
    const auto& shaker = padNamed (styles[0], "Shaker");
    for (const auto& style : styles)
    {
        const auto& s = padNamed (style, "Shaker");
        EXPECT_EQ (s.engine, enginePerc);
        EXPECT_EQ (s.values, shaker.values);
        EXPECT_EQ (s.gain, 0.5 * drumKitLevel);
        EXPECT_EQ (s.pan, 0.3);

        // The hats are one sound in two states: same choke number, pan and slot 1, with slot 2,
        // the Open knob, at 0 or 1.
        const auto& closed = style.pads[3];
        const auto& open = style.pads[4];
        EXPECT_EQ (closed.name, "Closed hat");
        EXPECT_EQ (open.name, "Open hat");
        EXPECT_EQ (closed.choke, 1);
        EXPECT_EQ (open.choke, 1);
        EXPECT_EQ (closed.values[1], open.values[1]);
        EXPECT_EQ (closed.values[2], 0.0f);
        EXPECT_EQ (open.values[2], 1.0f);
        EXPECT_NE (closed.values[0], open.values[0]);
        EXPECT_EQ (closed.gain, 0.6 * drumKitLevel);
        EXPECT_EQ (open.gain, 0.55 * drumKitLevel);
        EXPECT_EQ (closed.pan, open.pan);

        const char* names[] = { "Kick", "Snare", "Clap", "Closed hat", "Open hat", "Rim", "Low tom", "Mid tom", "High tom", "Perc", "Bell", "Shaker" };
        const InstrumentEngine engines[] = { engineKick, engineSnare, engineClap, engineHats, engineHats, engineRim, engineTom, engineTom, engineTom, enginePerc, engineBell, enginePerc };
        // Twelve and not pads.size(), which leaves out the one style's extra pad.
        for (size_t k = 0; k < 12; ++k)
        {
            EXPECT_EQ (style.pads[k].name, names[k]);
            EXPECT_EQ (style.pads[k].engine, engines[k]);
            // Slots beyond an engine's knobs must stay zero; the bell has three knobs, so its
            // slots 3 to 7 are checked.
            for (size_t slot = engineParams (engines[k]).size(); slot < 8; ++slot)
                EXPECT_EQ (style.pads[k].values[slot], 0.0f);
        }
    }
    // The loop only compared the shakers with the first style's, so its actual numbers are pinned
    // once here.
    EXPECT_EQ (shaker.values, (std::array<float, 8> { 0.8f, 0.95f, 0.12f, 0.0f, 0, 0, 0, 0 }));
    // A style's own numbers reach its pads.
    EXPECT_EQ (styles[1].pads[0].values[4], 0.8f);
    // Pad 9 is Perc in the layout above, and its slot 3 is the pitch drop.
    EXPECT_EQ (styles[4].pads[9].values[3], 0.95f);
    EXPECT_EQ (styles[2].pads[10].values[2], 0.7f);
    EXPECT_EQ (styles[6].pads[5].values, (std::array<float, 8> { 0.6f, 0.25f, 0, 0, 0, 0, 0, 0 }));
}
