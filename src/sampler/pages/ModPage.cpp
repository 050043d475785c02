/*
 * Shows and edits the kit's four modulators. The values live in studio.kit.mods; the page itself
 * keeps only `selected`, which the view reads too. Data comes in through refresh(), which copies
 * the selected modulator into the controls, so it has to run after the kit or the selection
 * changes. It goes out through edit() or a drag on the view, both of which hand a small change
 * function to studio.editModulator(). The moving meters and the dot come from the pad engine's
 * modValues instead, read during painting.
 */
#include "sampler/pages/ModPage.h"

#include "sampler/pages/PageHelpers.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <cmath>

using tunelark::sampler::ModTargetKind;
using tunelark::sampler::Modulator;

namespace samplerui
{
using namespace pages;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    bool hasTarget (const Modulator& m)
    {
        return m.target.kind != ModTargetKind::none;
    }

    // What a key and the live dot show of a modulator's output: nothing while it moves nothing.
    float shownOutput (SamplerStudio& studio, int index)
    {
        // Keeps both array reads below inside the four modulators.
        index = juce::jlimit (0, 3, index);
        const auto& m = studio.kit.mods[(size_t) index];
        // Written as !(depth > 0) so that a NaN depth also counts as moving nothing; depth <= 0
        // would let it through.
        if (!hasTarget (m) || !(m.depth > 0))
            return 0.0f;
        // Loaded once, so the test and the clamp see the same number. The finite test is needed
        // because jlimit passes NaN on unchanged.
        const float v = studio.padEngine.modValues[(size_t) index].load();
        return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
    }

} // namespace

// Depends on nothing but the cycle number, so a repaint draws the same values again. Each step is
// reversible in 32-bit wrapping arithmetic, so different cycles never share a hash.
double modRandomValue (int cycle)
{
    // The + 1 keeps cycle 0 from starting at 0, which the shifts and multiplications below would
    // leave at 0.
    auto u = (std::uint32_t) cycle * 7919u + 1u;
    u ^= u >> 16;
    u *= 0x7FEB352Du;
    u ^= u >> 15;
    u *= 0x846CA68Bu;
    u ^= u >> 16;
    // The divisor is half of the largest 32-bit value, so u = 0 gives -1 and u = 4294967295 gives
    // 4294967295 / 2147483647.5 - 1 = 1.
    return u / (2147483648.0 - 0.5) - 1.0;
}

// Only Random looks at `cycle` and only the steps shape at `steps`. An unknown shape number gives
// 0, a flat line.
double modShapeValue (int shape, double f, int cycle, const std::array<double, 16>& steps)
{
    switch (shape)
    {
        case 0: return std::sin (2.0 * pi * f);
        // Starts at 0 and rises, in phase with the sine: f = 0.25 gives 1, 0.5 gives 0 and 0.75
        // gives -1.
        case 1: return f < 0.25 ? 4.0 * f : (f < 0.75 ? 2.0 - 4.0 * f : 4.0 * f - 4.0);
        case 2: return f < 0.5 ? 1.0 : -1.0;
        case 3: return modRandomValue (cycle);
        case 4:
        {
            // f = 0.5 picks step 8. f = 1 would pick step 16, so the index is held at 15.
            const double s = steps[(size_t) juce::jlimit (0, 15, (int) std::trunc (16.0 * f))];
            return std::isfinite (s) ? juce::jlimit (-1.0, 1.0, s) : 0.0;
        }
        default: return 0.0;
    }
}

//==============================================================================
ModPage::ModKey::ModKey (SamplerStudio& s, int i) : studio (s), index (i)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ModPage::ModKey::mouseDown (const juce::MouseEvent&)
{
    // An unset std::function throws when called, so a key without a handler has to be checked for.
    if (onClick)
        onClick();
}

void ModPage::ModKey::paint (juce::Graphics& g)
{
    // The meter takes up to 36 pixels at the right and the two text lines share what is left. A
    // 140 x 36 key gives gw = 122, m = 36 and r = 28: text 86 wide in two 14-pixel lines, and a
    // meter at (95, 14). The jmax calls keep a tiny key from producing negative sizes.
    const int w = getWidth(), h = getHeight();
    const float W = (float) juce::jmax (w - 2, 0), H = (float) juce::jmax (h - 2, 0);
    const float gw = juce::jmax (W - 16.0f, 0.0f), m = juce::jmin (gw, 36.0f), r = juce::jmax (H - 6.0f, 0.0f);

    g.setColour (selected ? Theme::controlHover : Theme::control);
    g.fillRoundedRectangle (1.0f, 1.0f, W, H, 6.0f);
    g.setColour (selected ? Theme::red : Theme::outline);
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (W - 1.0f, 0.0f), juce::jmax (H - 1.0f, 0.0f), 6.0f, selected ? 1.6f : 1.0f);

    g.setColour (Theme::text);
    g.setFont (Theme::font (10.0f, 4));
    g.drawText ("MOD " + juce::String (index + 1), juce::Rectangle<float> (9.0f, 4.0f, gw - m, r / 2.0f), juce::Justification::bottomLeft,
                true);

    const auto& mod = studio.kit.mods[(size_t) juce::jlimit (0, 3, index)];
    juce::String second;
    // Waiting for a knob takes precedence over the target's name. learningMod is the index of the
    // waiting modulator, or -1.
    if (studio.learningMod == index)
    {
        g.setColour (Theme::red);
        // The literal holds non-ASCII bytes, which juce::String must be told to read as UTF-8.
        second = juce::String::fromUTF8 ("Touch a knob\xe2\x80\xa6");
    }
    else
    {
        g.setColour (Theme::textDim);
        // The same condition as in shownOutput(), so a key that reads "Off" also has an empty
        // meter.
        second = hasTarget (mod) && mod.depth > 0 ? studio.kit.targetName (mod.target.kind, mod.target.index) : juce::String ("Off");
    }
    g.setFont (Theme::font (10.5f, 0));
    g.drawText (second, juce::Rectangle<float> (9.0f, 4.0f + r / 2.0f, gw - m, r - r / 2.0f), juce::Justification::topLeft, true);

    const juce::Rectangle<float> meter (9.0f + gw - m, 4.0f + (r - 8.0f) / 2.0f, m, 8.0f);
    g.setColour (Theme::bg);
    g.fillRoundedRectangle (meter, 3.0f);
    const float v = shownOutput (studio, index);
    // The bar grows from the meter's centre. On a 36-pixel meter v = 0.5 gives 9 pixels to the
    // right; v = -0.5 starts 9 pixels left of the centre and ends there.
    const float length = m / 2.0f * std::abs (v);
    if (length > 0)
    {
        g.setColour (Theme::warning);
        g.fillRect (v >= 0 ? meter.getCentreX() : meter.getCentreX() - length, meter.getY(), length, meter.getHeight());
    }
}

//==============================================================================
ModPage::ModView::ModView (SamplerStudio& s, ModPage& p) : studio (s), page (p) {}

std::optional<std::pair<int, double>> ModPage::ModView::stepAt (int w, int h, float x, float y)
{
    // Below 16 x 12 the plot has no width or height to map a pointer onto.
    if (w <= 16 || h <= 12 || !std::isfinite (x) || !std::isfinite (y))
        return std::nullopt;
    // Margins of 8 pixels at the sides and 6 at top and bottom match paint(). On a 176 x 112 view
    // a step is 10 pixels wide, so x = 33 is 25 / 160 * 16 = 2.5, step 2; c is 50, so y = 31 gives
    // 0.5. A pointer dragged past a side keeps setting the first or last step.
    const int s = juce::jlimit (0, 15, (int) std::trunc ((x - 8.0) / (w - 16.0) * 16.0));
    const double c = (h - 12.0) / 2.0;
    double v = (6.0 + c - y) / c;
    if (v > 1)
        v = 1;
    else if (v < -1)
        v = -1;
    // Snaps to an exact zero near the centre line, which is hard to hit by hand: on a
    // 112-pixel-high view, closer than 2 pixels.
    if (std::abs (v) < 0.04)
        v = 0;
    return std::make_pair (s, v);
}

void ModPage::ModView::mouseDown (const juce::MouseEvent& e)
{
    // A press counts as a drag that has not moved yet, so a plain click sets a step.
    mouseDrag (e);
}

void ModPage::ModView::mouseDrag (const juce::MouseEvent& e)
{
    // The other shapes are computed from formulas and have nothing to drag.
    if (page.modulator().shape != 4)
        return;
    const auto hit = stepAt (getWidth(), getHeight(), e.position.x, e.position.y);
    if (!hit)
        return;
    const auto [s, v] = *hit;
    // The copies s = s and v = v are needed because C++17 does not let a lambda capture structured
    // bindings by name.
    studio.editModulator (page.selected, [s = s, v = v] (Modulator& m) { m.steps[(size_t) s] = v; });
}

void ModPage::ModView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The plot's size inside the margins. yOf undoes stepAt()'s mapping: at a height of 112, d is
    // 100 and y0 is 56, so 0.5 is drawn at y = 31, the height that sets 0.5. Change the margins in
    // both places or bars will not follow the pointer.
    const float e = (float) juce::jmax (w - 16, 0), d = (float) juce::jmax (h - 12, 0);
    const float y0 = 6.0f + d / 2.0f;
    const auto yOf = [&] (double v) { return (float) (y0 - v * d / 2.0); };

    const auto whole = getLocalBounds().toFloat();
    g.setColour (Theme::bg.withAlpha ((juce::uint8) 0xB2));
    g.fillRoundedRectangle (whole, 8.0f);
    g.setColour (Theme::outline);
    g.drawRoundedRectangle (whole.reduced (0.5f), 8.0f, 1.0f);

    if (w > 12)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRect (6, h / 2, w - 12, 1);
    }

    const auto& mod = page.modulator();
    if (mod.shape == 4)
    {
        g.setColour (Theme::warning.withAlpha ((juce::uint8) 0xD9));
        for (int s = 0; s < 16; ++s)
        {
            // Samples the middle of the step: s = 3 gives f = 0.21875, and 16 * f = 3.5 truncates
            // back to 3. Going through modShapeValue() also brings its clamping and its zero for a
            // non-finite step.
            const double value = modShapeValue (4, (s + 0.5) / 16.0, 0, mod.steps);
            const float y = yOf (value);
            // Bars run from the centre line to the value, with 3 pixels between neighbours. The
            // extra pixel of height keeps a step of 0 visible.
            g.fillRoundedRectangle (8.0f + s * e / 16.0f + 1.5f, juce::jmin (y0, y), juce::jmax (e / 16.0f - 3.0f, 0.0f),
                                    std::abs (y - y0) + 1.0f, 2.0f);
        }
    }
    else
    {
        juce::Path line;
        // Two cycles at 48 segments each, so that Random shows two different values.
        for (int i = 0; i <= 96; ++i)
        {
            double p = 2.0 * i / 96.0;
            // Moves a point on a cycle's end back into that cycle. Without it the last point, p =
            // 2, would belong to cycle 2 and Random would end on a third value.
            if (p >= 1.0)
                p -= 1e-9;
            const double c = std::floor (p);
            const double value = modShapeValue (mod.shape, p - c, (int) c, mod.steps);
            const float x = 8.0f + i * e / 96.0f, y = yOf (value);
            if (i == 0)
                line.startNewSubPath (x, y);
            else
                line.lineTo (x, y);
        }
        g.setColour (Theme::warning);
        g.strokePath (line, juce::PathStrokeType (1.8f));
    }

    const float live = studio.padEngine.modValues[(size_t) juce::jlimit (0, 3, page.selected)].load();
    g.setColour (Theme::text);
    // The dot's centre lies at e + 6, two pixels inside the plot's right edge.
    g.fillEllipse (e + 6.0f - 3.5f, yOf (std::isfinite (live) ? juce::jlimit (-1.0f, 1.0f, live) : 0.0f) - 3.5f, 7.0f, 7.0f);
}

//==============================================================================
ModPage::ModPage (SamplerStudio& s) : studio (s)
{
    for (int i = 0; i < 4; ++i)
    {
        auto* key = keys.add (new ModKey (studio, i));
        // refresh() repaints the keys and the view and loads the controls, so changing `selected`
        // needs nothing else.
        key->onClick = [this, i]
        {
            selected = i;
            refresh();
        };
    }
    view = std::make_unique<ModView> (studio, *this);

    depthKnob.maxDiameter = 30.0f;
    depthKnob.arcColour = Theme::warning;
    depthKnob.defaultValue = 0.5;
    amountKnob.maxDiameter = 26.0f;
    amountKnob.arcColour = Theme::warning;
    amountKnob.defaultValue = 0.5;
    learnButton.caps = false;
    clearButton.caps = false;
    for (auto* label : { &statusLabel, &drivenByLabel })
    {
        label->setFont (Theme::font (11.5f, 2));
        label->setColour (juce::Label::textColourId, Theme::textDim);
    }
    drivenByLabel.setText ("Driven by", juce::dontSendNotification);

    syncToggle.setTooltip ("Synced: the rate is a number of beats at the pads' tempo. Off: free, in Hz");
    beatsBox.setTooltip ("One cycle in beats (0.25 = a 16th, 4 = a bar)");
    hzBox.setTooltip ("Cycles a second");
    for (auto* b : retriggerChoice.buttons)
        b->setTooltip ("Restart the cycle: never (Free), on each pad hit (Pad: the target pad, or any), or every bar");
    learnButton.setTooltip ("Learn: press, then turn a knob (pad pitch, level, pan, filter, a bus's EQ, level or pan, an effect's amount)");
    clearButton.setTooltip ("Take this modulator off its target");
    for (auto* b : crossFromChoice.buttons)
        b->setTooltip ("Another modulator that moves this one's rate or depth");

    // Each callback copies its new value into the change, while edit() looks up `selected` at the
    // time of the call. One set of controls thus serves all four modulators.
    shapeChoice.onChange = [this] (int i) { edit ([i] (Modulator& m) { m.shape = i; }); };
    // Flips the value held in the kit, not the key's lit state, which refresh() sets from the kit.
    syncToggle.onClick = [this] { edit ([] (Modulator& m) { m.sync = !m.sync; }); };
    beatsBox.onChange = [this] (double v) { edit ([v] (Modulator& m) { m.beats = v; }); };
    hzBox.onChange = [this] (double v) { edit ([v] (Modulator& m) { m.hz = v; }); };
    retriggerChoice.onChange = [this] (int i) { edit ([i] (Modulator& m) { m.retrigger = i; }); };
    depthKnob.onChange = [this] (double v) { edit ([v] (Modulator& m) { m.depth = v; }); };
    // Button 0 is "Off" and stored as -1; buttons 1 to 4 become indexes 0 to 3. refresh() adds the
    // 1 back.
    crossFromChoice.onChange = [this] (int i) { edit ([i] (Modulator& m) { m.crossFrom = i - 1; }); };
    crossTargetChoice.onChange = [this] (int i) { edit ([i] (Modulator& m) { m.crossRate = i == 0; }); };
    amountKnob.onChange = [this] (double v) { edit ([v] (Modulator& m) { m.crossAmount = v; }); };
    clearButton.onClick = [this] { edit ([] (Modulator& m) { m.target = {}; }); };
    learnButton.onClick = [this]
    {
        // A second press cancels: with modulator 2 waiting and selected, the result is -1. With
        // modulator 1 selected instead, the wait moves over to 1.
        studio.learningMod = (studio.learningMod == selected || selected < 0) ? -1 : juce::jmin (selected, 3);
        studio.sendChangeMessage();
    };

    for (auto* key : keys)
        addAndMakeVisible (key);
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &shapeChoice, &syncToggle, &beatsBox, &hzBox, &retriggerChoice,
                                                                       &depthKnob, &amountKnob, &learnButton, &clearButton, &statusLabel,
                                                                       &drivenByLabel, &crossFromChoice, &crossTargetChoice, view.get() })
        addAndMakeVisible (c);

    // Comes last because refresh() uses the keys and dereferences the view.
    refresh();
}

ModPage::~ModPage() = default;

// Returns a reference into the kit, not a copy. The clamp keeps it valid for any value of
// `selected`.
const Modulator& ModPage::modulator() const
{
    return studio.kit.mods[(size_t) juce::jlimit (0, 3, selected)];
}

void ModPage::edit (std::function<void (Modulator&)> change)
{
    studio.editModulator (selected, change);
}

void ModPage::refresh()
{
    const auto& m = modulator();
    const int waiting = studio.learningMod;

    for (int i = 0; i < keys.size(); ++i)
    {
        keys[i]->selected = i == selected;
        keys[i]->repaint();
    }

    shapeChoice.setSelected (m.shape);
    setLit (syncToggle, m.sync);

    beatsBox.setValue (m.beats);
    hzBox.setValue (m.hz);
    // Both boxes occupy the same cell in resized(), so just one may be visible at a time.
    beatsBox.setVisible (m.sync);
    hzBox.setVisible (!m.sync);

    retriggerChoice.setSelected (m.retrigger);
    setKnob (depthKnob, m.depth);
    // Built from the knob's value, after setKnob(), so the text shows the clamped number: a
    // non-finite depth reads "Depth 0%".
    const auto depthLabel = "Depth " + juce::String (juce::roundToInt (depthKnob.value * 100.0)) + "%";
    if (depthKnob.label != depthLabel)
    {
        depthKnob.label = depthLabel;
        depthKnob.repaint();
    }

    // Compares with the selected modulator only. If another one is waiting, its own key says so
    // and these controls stay normal.
    if (waiting == selected)
    {
        learnButton.label = "Waiting";
        learnButton.accent = Theme::red;
        statusLabel.setText (juce::String::fromUTF8 ("Turn the knob it should move\xe2\x80\xa6"), juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, Theme::red);
    }
    else
    {
        learnButton.label = "Learn";
        learnButton.accent = juce::Colour (0xffebebeb);
        statusLabel.setText (hasTarget (m) ? "Moves " + studio.kit.targetName (m.target.kind, m.target.index)
                                           : juce::String ("No target: press Learn, then turn a knob"),
                             juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, Theme::textDim);
    }
    learnButton.setName (learnButton.label);
    learnButton.repaint();

    clearButton.setEnabled (hasTarget (m));

    crossFromChoice.setSelected (m.crossFrom + 1);
    // Button j stands for modulator j - 1, so this stops a modulator from being its own source:
    // with index 1 selected, the button "2" is disabled. "Off" stays available.
    for (int j = 0; j < crossFromChoice.buttons.size(); ++j)
        crossFromChoice.buttons[j]->setEnabled (j == 0 || j - 1 != selected);

    crossTargetChoice.setSelected (m.crossRate ? 0 : 1);
    setKnob (amountKnob, m.crossAmount);
    // Without a source these two have no effect; they still show the stored values.
    crossTargetChoice.setEnabled (m.crossFrom >= 0);
    amountKnob.setEnabled (m.crossFrom >= 0);

    view->setMouseCursor (m.shape == 4 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    view->repaint();
}

void ModPage::resized()
{
    const int W = getWidth(), H = getHeight();

    // A sixth of the width, from 140 to 190 pixels. 840 / 6 is exactly 140, so the column does not
    // jump where the rule changes.
    const int K = juce::jmin (W, W < 840 ? 140 : juce::jmin (W / 6, 190));
    int heightLeft = H, top = 0;
    for (auto* key : keys)
    {
        // Four equal slots of at most 38 pixels, each key inset by a pixel above and below. A page
        // 120 high gives slots of 30 and keys of 28.
        const int slot = juce::jmax (0, juce::jmin (H / 4, 38, heightLeft));
        key->setBounds (0, top + 1, K, juce::jmax (0, slot - 2));
        top += slot;
        heightLeft -= slot;
    }

    int left = W - K;
    // From here `left` is the width still free in a row. take() never hands out more than that, so
    // on a narrow page the later cells shrink to nothing instead of going negative.
    const int gap = take (left, 16);
    const int x0 = K + gap;
    const int R = left;

    // Row 1: shape, sync, the rate box, retrigger.
    const int T = juce::jmin (H, 40);
    int x = x0;
    left = R;
    const int A = take (left, juce::jmin (2 * R / 5, 300));
    // Two fifths of what lies beyond cell A, centred in A. With R = 818, A is 300 and the choice 2
    // * 518 / 5 = 207 wide, 46 pixels in.
    const int shapeWidth = juce::jmin (2 * (R - A) / 5, 300);
    shapeChoice.setBounds (x + (A - shapeWidth) / 2, (T - 26) / 2, shapeWidth, 26);
    x += A;
    x += take (left, 10);
    const int syncCell = take (left, 54);
    syncToggle.setBounds (x + (syncCell - 54) / 2, (T - 26) / 2, 54, 26);
    x += syncCell;
    x += take (left, 6);
    const int boxCell = take (left, 70);
    beatsBox.setBounds (x, 0, boxCell, T);
    hzBox.setBounds (x, 0, boxCell, T);
    x += boxCell;
    x += take (left, 10);
    const int retriggerCell = take (left, 160);
    retriggerChoice.setBounds (x, (T - 26) / 2, retriggerCell, 26);

    // Row 2: depth, Learn, the status and Clear, the cross-modulation cluster.
    int rowsLeft = H - T;
    int y = T + take (rowsLeft, 4);
    const int D = take (rowsLeft, 58);
    x = x0;
    left = R;
    const int depthCell = take (left, 56);
    depthKnob.setBounds (x, y, depthCell, D);
    x += depthCell;
    x += take (left, 8);
    const int learnCell = take (left, 88);
    learnButton.setBounds (x + (learnCell - 88) / 2, y + (D - 28) / 2, 88, 28);
    x += learnCell;
    x += take (left, 8);
    // Q is shared between the status with Clear on the left and the cluster on the right. R = 818
    // leaves Q = 658: the cluster gets 380, Clear 56 and the status 222.
    const int Q = left;
    const int C = juce::jmin (3 * Q / 5, 380);
    int rest = Q - C;
    const int clearCell = juce::jmin (56, rest);
    clearButton.setBounds (x + rest - clearCell + (clearCell - 56) / 2, y + (D - 26) / 2, 56, 26);
    rest -= clearCell;
    statusLabel.setBounds (x, y, rest, D);

    // The cluster is filled from both ends: amount and target from the right, the label from the
    // left, and the source buttons get the middle. A width of 380 leaves them 380 - 52 - 62 - 100
    // - 6 = 160. Right-hand cells are placed at cx + cw - cell before cw shrinks, so the order of
    // these lines matters.
    int cx = x + Q - C, cw = C;
    const int amountCell = juce::jmin (52, cw);
    amountKnob.setBounds (cx + cw - amountCell, y, amountCell, D);
    cw -= amountCell;
    const int drivenCell = juce::jmin (62, cw);
    drivenByLabel.setBounds (cx, y + (D - 26) / 2, drivenCell, 26);
    cx += drivenCell;
    cw -= drivenCell;
    const int targetCell = juce::jmin (100, cw);
    crossTargetChoice.setBounds (cx + cw - targetCell, y + (D - 26) / 2, targetCell, 26);
    cw -= targetCell;
    cw -= juce::jmin (6, cw);
    crossFromChoice.setBounds (cx, y + (D - 26) / 2, cw, 26);

    // The view takes the rest.
    y += D;
    y += take (rowsLeft, 4);
    // A page 300 high leaves 300 - 40 - 4 - 58 - 4 = 194 pixels here.
    view->setBounds (x0, y, R, rowsLeft);
}
} // namespace samplerui
