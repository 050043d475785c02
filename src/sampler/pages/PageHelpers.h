#pragma once

// Small pieces every sampler page repeats when it refreshes and lays out.

#include "sampler/pages/SamplerControls.h"
#include "ui/Controls.h"

#include <cmath>

namespace samplerui::pages
{
// Shows a value on a knob without calling it back: clamped into its range,
// stored and repainted only when it differs.
inline void setKnob (Knob& knob, double v)
{
    v = juce::jlimit (knob.minimum, knob.maximum, std::isfinite (v) ? v : knob.minimum);
    if (v != knob.value)
    {
        knob.value = v;
        knob.repaint();
    }
}

// Lights or darkens a key, repainting only a change.
inline void setLit (PadButton& key, bool lit)
{
    if (key.on != lit)
    {
        key.on = lit;
        key.repaint();
    }
}

// A cell of up to n pixels taken from what is left (never below 0).
inline int take (int& left, int n)
{
    const int w = juce::jmax (0, juce::jmin (n, left));
    left -= w;
    return w;
}
} // namespace samplerui::pages

class SamplerStudio;
namespace tunelark::sampler
{
struct Pad;
}

namespace samplerui::pages
{
// The selected pad of the current bank, or null when the studio points at none.
tunelark::sampler::Pad* selectedPad (SamplerStudio& studio);

// A pad has a sound when it has a sample or plays an instrument.
bool hasSound (const tunelark::sampler::Pad& pad);
} // namespace samplerui::pages
