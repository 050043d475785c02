/*
 * Translates between the knobs' positions and the selected pad's stored shape. A turn runs through
 * edit() into the studio; refresh() goes the other way, reading the pad, undoing the curve, and
 * renewing tooltips and enabled states. The curves in the constructor's callbacks and the formulas
 * in refresh() are inverses and have to change together, or a knob would jump away from where it
 * was turned. resized() also records the caption rectangles that paint() draws into.
 */
#include "sampler/pages/ShapePage.h"

#include "sampler/pages/Learnable.h"
#include "sampler/pages/PageHelpers.h"
#include "sampler/studio/SamplerStudio.h"

#include <cmath>
#include <locale>
#include <sstream>

using tunelark::sampler::ModTarget;
using tunelark::sampler::ModTargetKind;
using tunelark::sampler::Pad;
using tunelark::sampler::PadShape;

namespace samplerui
{
using namespace pages;

namespace
{
    // Six significant digits at most, without trailing zeros.
    juce::String general (double v)
    {
        std::ostringstream o;
        // The classic locale keeps the decimal point a point whatever the global locale is.
        o.imbue (std::locale::classic());
        o.precision (6);
        o << v + 0.0; // no "-0"
        return o.str();
    }

    double clamp01 (double v)
    {
        return juce::jlimit (0.0, 1.0, v);
    }
} // namespace

juce::String shapeTimeText (double t)
{
    if (t < 1.0)
        return juce::String (juce::roundToInt (t * 1000.0)) + " ms";
    return juce::String (t, 2) + " s";
}

juce::String shapePercentText (double v)
{
    return juce::String (juce::roundToInt (v * 100.0)) + "%";
}

juce::String shapeCutoffText (double c)
{
    // Exponential scale from 20 Hz at 0 to 20 kHz at 1, so equal turns are equal pitch intervals:
    // 0.5 gives 20 * 1000^0.5 = 632 Hz. Infinity and NaN are read as 1.
    const double f = 20.0 * std::pow (1000.0, clamp01 (std::isfinite (c) ? c : 1.0));
    if (f < 1000.0)
        return juce::String (juce::roundToInt (f)) + " Hz";
    if (f < 10000.0)
        return juce::String (f / 1000.0, 1) + " kHz";
    return general (f / 1000.0) + " kHz";
}

juce::String shapeOctavesText (double e)
{
    // An amount of 1 stands for 4 octaves, shown to a tenth: 0.6 * 40 = 24 gives 2.4.
    return general (std::round (e * 40.0) / 10.0);
}

ShapePage::ShapePage (SamplerStudio& s) : studio (s)
{
    // The defaults are knob positions, not seconds, so the times pass through the inverse curves:
    // this one stands for a decay of 0.3 s, the release one for 0.01 s.
    decayKnob.defaultValue = std::sqrt (0.29 / 3.99);
    sustainKnob.defaultValue = 1.0;
    releaseKnob.defaultValue = std::sqrt (0.005 / 3.995);
    cutoffKnob.defaultValue = 1.0;
    velocityLevelKnob.defaultValue = 1.0;

    for (auto* k : { &attackKnob, &decayKnob, &sustainKnob, &releaseKnob, &cutoffKnob, &resonanceKnob, &envelopeKnob })
    {
        k->maxDiameter = 26.0f;
        k->arcColour = Theme::deckA;
    }
    for (auto* k : { &velocityLevelKnob, &velocityFilterKnob, &velocityDecayKnob })
    {
        k->maxDiameter = 26.0f;
        k->arcColour = Theme::textDim;
    }
    for (auto* k : { &attackKnob, &decayKnob, &sustainKnob, &releaseKnob, &cutoffKnob, &resonanceKnob, &envelopeKnob, &velocityLevelKnob,
                     &velocityFilterKnob, &velocityDecayKnob })
        addAndMakeVisible (k);

    // Cubing and squaring give short times more of the travel: half a turn is an attack of 0.25 s
    // out of 2 s, and a decay of about 1 s out of 4 s.
    attackKnob.onChange = [this] (double x) { edit ([x] (PadShape& p) { p.attack = 2.0 * x * x * x; }); };
    decayKnob.onChange = [this] (double x) { edit ([x] (PadShape& p) { p.decay = 0.01 + 3.99 * x * x; }); };
    sustainKnob.onChange = [this] (double x) { edit ([x] (PadShape& p) { p.sustain = x; }); };
    releaseKnob.onChange = [this] (double x) { edit ([x] (PadShape& p) { p.release = 0.005 + 3.995 * x * x; }); };
    filterChoice.onChange = [this] (int i)
    {
        // Comparing with the stored mode matters because the choice also reports a click on the
        // lit key, and that click must not reset a cutoff the user has set. Low starts near 2.5
        // kHz, High near 159 Hz, Band near 893 Hz.
        edit (
            [i] (PadShape& p)
            {
                // A new mode starts from a cutoff where it is heard.
                if (i != p.filter)
                    p.cutoff = i == 2 ? 0.3 : (i == 3 ? 0.55 : 0.7);
                p.filter = i;
            });
    };

    // The target is worked out when the inner function is called, so it follows the current bank
    // and pad. Pads are numbered across banks: bank 2, pad 5 is 37.
    const auto padTarget = [this] (ModTargetKind kind) {
        return [this, kind] { return ModTarget{ kind, studio.currentBank * 16 + studio.selectedPad }; };
    };
    learnable (cutoffKnob, studio, padTarget (ModTargetKind::padCutoff), [this] (double x) { edit ([x] (PadShape& p) { p.cutoff = x; }); });
    learnable (resonanceKnob, studio, padTarget (ModTargetKind::padResonance),
               [this] (double x) { edit ([x] (PadShape& p) { p.resonance = x; }); });

    // A small dead zone makes an exact zero easy to hit: 0.02 is stored as 0, 0.03 as it is.
    envelopeKnob.onChange = [this] (double x) { edit ([x] (PadShape& p) { p.envAmount = std::abs (x) < 0.03 ? 0.0 : x; }); };
    velocityLevelKnob.onChange = [this] (double x) { edit ([x] (PadShape& p) { p.velLevel = x; }); };
    velocityFilterKnob.onChange = [this] (double x) { edit ([x] (PadShape& p) { p.velFilter = x; }); };
    velocityDecayKnob.onChange = [this] (double x) { edit ([x] (PadShape& p) { p.velDecay = x; }); };

    velocityLevelKnob.setTooltip ("How much a softer hit is quieter");
    velocityFilterKnob.setTooltip ("How much a softer hit closes the filter");
    velocityDecayKnob.setTooltip ("How much a softer hit is shorter");

    addAndMakeVisible (filterChoice);
    refresh();
}

void ShapePage::edit (std::function<void (PadShape&)> change)
{
    studio.editShape (studio.selectedPad, [change = std::move (change)] (Pad& pad) { change (pad.shape); });
}

void ShapePage::refresh()
{
    const auto* pad = selectedPad (studio);
    // Without a pad the page shows a default shape, and its controls are disabled further down.
    const PadShape shape = pad != nullptr ? pad->shape : PadShape{};

    setKnob (attackKnob, std::cbrt (shape.attack / 2.0));
    // A stored decay under 0.01 would put a negative number under the root and give NaN; jmax
    // holds the knob at 0 instead.
    setKnob (decayKnob, std::sqrt (juce::jmax (0.0, (shape.decay - 0.01) / 3.99)));
    setKnob (sustainKnob, shape.sustain);
    setKnob (releaseKnob, std::sqrt (juce::jmax (0.0, (shape.release - 0.005) / 3.995)));
    attackKnob.setTooltip ("Attack " + shapeTimeText (shape.attack));
    decayKnob.setTooltip ("Decay " + shapeTimeText (shape.decay));
    sustainKnob.setTooltip ("Sustain " + shapePercentText (shape.sustain));
    releaseKnob.setTooltip ("Release " + shapeTimeText (shape.release) + " (gate and loop pads, when let go)");

    // A mode the kit file holds outside 0..3 lights no key and is left as it is.
    filterChoice.setSelected (shape.filter);

    setKnob (cutoffKnob, shape.cutoff);
    setKnob (resonanceKnob, shape.resonance);
    setKnob (envelopeKnob, shape.envAmount);
    cutoffKnob.setTooltip ("Cutoff " + shapeCutoffText (shape.cutoff));
    resonanceKnob.setTooltip ("Resonance " + shapePercentText (shape.resonance));
    envelopeKnob.setTooltip ("Envelope to cutoff " + shapeOctavesText (shape.envAmount) + " octaves");

    setKnob (velocityLevelKnob, shape.velLevel);
    setKnob (velocityFilterKnob, shape.velFilter);
    setKnob (velocityDecayKnob, shape.velDecay);

    const bool sound = pad != nullptr && hasSound (*pad);
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &attackKnob, &decayKnob, &sustainKnob, &releaseKnob, &filterChoice,
                                                                       &velocityLevelKnob, &velocityFilterKnob, &velocityDecayKnob })
        c->setEnabled (sound);
    // The filter's own knobs also need a mode other than Off.
    for (auto* k : { &cutoffKnob, &resonanceKnob, &envelopeKnob })
        k->setEnabled (sound && shape.filter != 0);
}

void ShapePage::paint (juce::Graphics& g)
{
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (9.0f, 4));
    g.drawText ("ENVELOPE", envelopeCaption, juce::Justification::centredLeft, true);
    g.drawText ("FILTER", filterCaption, juce::Justification::centredLeft, true);
    g.drawText ("VELOCITY CHANGES", velocityCaption, juce::Justification::centredLeft, true);
}

void ShapePage::resized()
{
    const int w = getWidth();
    // Quarter widths hold for the rows of three knobs too, so their columns line up with the row
    // of four and the last quarter stays empty.
    const int q = w / 4;
    int left = getHeight(), y = 0;
    const auto row = [&] (int height)
    {
        const int top = y;
        const int h = take (left, height);
        y += h;
        return juce::Rectangle<int> (0, top, w, h);
    };
    const auto knobs = [&] (juce::Rectangle<int> r, std::initializer_list<Knob*> list)
    {
        int x = 0, widthLeft = w;
        for (auto* k : list)
        {
            const int kw = take (widthLeft, q);
            k->setBounds (x, r.getY(), kw, r.getHeight());
            x += kw;
        }
    };

    envelopeCaption = row (16);
    knobs (row (56), { &attackKnob, &decayKnob, &sustainKnob, &releaseKnob });
    row (8);
    filterCaption = row (16);
    filterChoice.setBounds (row (24));
    row (2);
    knobs (row (56), { &cutoffKnob, &resonanceKnob, &envelopeKnob });
    row (8);
    velocityCaption = row (16);
    knobs (row (56), { &velocityLevelKnob, &velocityFilterKnob, &velocityDecayKnob });
    // The captions are painted, not child components, so moving them needs a repaint.
    repaint();
}
} // namespace samplerui
