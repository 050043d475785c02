/*
 * Plays the kit live with an XY effect pad, eight scene slots and a crossfader between two of
 * them. The pad writes its position straight into the pad engine's atomics. The crossfader takes
 * the path fadeTo(), blend(), kit.applyScene(), pushMixToEngine(), so the kit is updated before
 * the engine. The chosen scenes and the fader's position live in the studio as sceneA, sceneB and
 * sceneMix, and the XY bus in the settings. refresh() copies all of these back into the controls.
 */
#include "sampler/pages/PerformPage.h"

#include "app/AppState.h"
#include "sampler/pages/PageHelpers.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <cmath>

using namespace tunelark::sampler;

namespace samplerui
{
namespace
{
    const juce::Colour amber{ 0xfffaa63d }, green{ 0xff40d77a };

    // -1 stands for all buses and 0 to 3 for one of them. A missing setting reads as -1, and a
    // stored number outside the range is clamped.
    int xyBusSetting (SamplerStudio& studio)
    {
        return juce::jlimit (-1, 3, studio.state.settings().getIntValue ("pads.xyBus", -1));
    }

    double linear (double a, double b, double t)
    {
        return a + (b - a) * t;
    }
    // Moves by equal ratios rather than equal differences: halfway from 100 to 10000 is 1000,
    // where linear() gives 5050. A ratio needs two positive ends, so a zero or negative one falls
    // back to linear().
    double geometric (double a, double b, double t)
    {
        return a > 0 && b > 0 ? a * std::pow (b / a, t) : linear (a, b, t);
    }

    void styleLabel (juce::Label& l, const juce::String& text)
    {
        l.setText (text, juce::dontSendNotification);
        l.setFont (Theme::font (11.5f, 2));
        l.setColour (juce::Label::textColourId, Theme::textDim);
    }

    void setCaption (ChromeButton& b, const juce::String& text)
    {
        if (b.label != text)
        {
            b.label = text;
            b.repaint();
        }
    }
} // namespace

//==============================================================================
PerformPage::SceneKey::SceneKey (int i) : Toggle (juce::String (i + 1), green), index (i)
{
    textHeight = 12.0f;
}

void PerformPage::SceneKey::mouseDown (const juce::MouseEvent& e)
{
    // Returns before Toggle sees the event, so opening the menu does not also count as a click,
    // which would save or recall the scene.
    if (e.mods.isPopupMenu())
    {
        if (onMenu)
            onMenu (index);
        return;
    }
    Toggle::mouseDown (e);
}

void PerformPage::SceneKey::paintOverChildren (juce::Graphics& g)
{
    if (badge.isEmpty())
        return;
    g.setColour (Theme::text);
    g.setFont (Theme::font (8.5f, 4));
    g.drawText (badge, juce::Rectangle<int> (6, 4, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 8)),
                juce::Justification::topRight, true);
}

PerformPage::XYPad::XYPad (SamplerStudio& s) : studio (s)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

// Sends the pad's current state. The bus is read from the settings each time, so a press uses the
// latest choice. On release the last position goes out along with xyActive = false.
void PerformPage::XYPad::publish (bool on)
{
    auto& engine = studio.padEngine;
    engine.xyActive.exchange (on);
    engine.xyX.exchange (x);
    engine.xyY.exchange (y);
    engine.xyBus.exchange (xyBusSetting (studio));
}

void PerformPage::XYPad::mouseDown (const juce::MouseEvent& e)
{
    // Set before mouseDrag(), which publishes and repaints, so the effect starts on the press
    // itself and the first repaint already shows the dot.
    held = true;
    mouseDrag (e);
}

void PerformPage::XYPad::mouseDrag (const juce::MouseEvent& e)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // y is turned over so that the top is 1: on a 200 x 100 pad, (50, 25) gives x = 0.25 and y =
    // 0.75. Dragging outside the pad holds the edge value, and a pad without size gives 0.5 and 0
    // instead of dividing by zero.
    x = juce::jlimit (0.0f, 1.0f, w > 0 ? e.position.x / w : 0.5f);
    y = juce::jlimit (0.0f, 1.0f, h > 0 ? 1.0f - e.position.y / h : 0.0f);
    publish (true);
    studio.logFeature ("xy");
    repaint();
}

void PerformPage::XYPad::mouseUp (const juce::MouseEvent&)
{
    held = false;
    publish (false);
    repaint();
}

void PerformPage::XYPad::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Theme::bg.withAlpha ((juce::uint8) 0xb2));
    g.fillRoundedRectangle (0, 0, w, h, 10.0f);
    g.setColour (Theme::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1), juce::jmax (0.0f, h - 1), 10.0f, 1.0f);
    for (int i = 1; i <= 3; ++i)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (i == 2 ? 0x1f : 0x0d)));
        // The cast to int puts each line on a whole pixel, so it is not smeared over two: a width
        // of 202 puts the first at 50, not 50.5. The middle line is the brighter one.
        g.fillRect ((float) (int) (w * (float) i / 4.0f), 0.0f, 1.0f, h);
        g.fillRect (0.0f, (float) (int) (h * (float) i / 4.0f), w, 1.0f);
    }
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (8.5f, 4));
    const juce::Rectangle<float> inner (8, 8, w - 16, h - 16);
    g.drawText ("LOW-PASS", inner, juce::Justification::bottomLeft, false);
    g.drawText ("HIGH-PASS", inner, juce::Justification::bottomRight, false);
    g.drawText ("ECHO + REVERB", inner, juce::Justification::centredTop, false);
    if (held)
    {
        // Turns y back over to screen coordinates, undoing mouseDrag().
        const float cx = x * w, cy = (1 - y) * h;
        g.setColour (Theme::red.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (cx - 22, cy - 22, 44, 44);
        g.setColour (Theme::red);
        g.fillEllipse (cx - 7, cy - 7, 14, 14);
    }
    else
    {
        g.setFont (Theme::font (11.5f, 0));
        g.drawFittedText ("Hold and move", juce::Rectangle<int> (20, 20, getWidth() - 40, getHeight() - 40), juce::Justification::centred,
                          2);
    }
}

//==============================================================================
PerformPage::PerformPage (SamplerStudio& s) : studio (s), xyBusChoice ({ "All", "1", "2", "3", "4" }, amber)
{
    xyPad = std::make_unique<XYPad> (studio);
    styleLabel (xyLabel, "XY effect on");
    styleLabel (hintLabel, "Scenes: click an empty one to save, a saved one to recall (right-click for more)");
    styleLabel (fadeLabel, {});
    for (auto* b : xyBusChoice.buttons)
        b->setTooltip ("Which bus the XY effect plays on (All: the whole kit)");
    xyBusChoice.onChange = [this] (int i) { chooseXyBus (i); };
    for (int i = 0; i < 8; ++i)
    {
        auto* key = sceneKeys.add (new SceneKey (i));
        key->setTooltip ("Scene " + juce::String (i + 1) + ": the buses, effects and modulators (Shift-click saves over it)");
        key->onClick = [this, i]
        {
            // Looks at the slot when clicked, not when built, so the same key saves first and
            // recalls afterwards. Shift forces a save over a saved scene.
            if (!studio.kit.scenes[(size_t) i].saved || juce::ModifierKeys::currentModifiers.isShiftDown())
                studio.saveScene (i);
            else
                studio.recallScene (i);
        };
        key->onMenu = [this] (int slot) { showSceneMenu (slot); };
    }
    aButton.setTooltip ("The scene at the crossfader's left");
    aButton.onClick = [this] { pickScene (true); };
    bButton.setTooltip ("The scene at the crossfader's right");
    bButton.onClick = [this] { pickScene (false); };
    crossfader.colour = Theme::red;
    crossfader.onChange = [this] (double v) { fadeTo (v); };

    addAndMakeVisible (*xyPad);
    addAndMakeVisible (xyLabel);
    addAndMakeVisible (hintLabel);
    addAndMakeVisible (fadeLabel);
    addAndMakeVisible (xyBusChoice);
    for (auto* key : sceneKeys)
        addAndMakeVisible (key);
    addAndMakeVisible (aButton);
    addAndMakeVisible (bButton);
    addAndMakeVisible (crossfader);
    refresh();
}

PerformPage::~PerformPage() = default;

// Mixes two scenes without changing either. The result starts as a copy of the nearer one, so
// whatever is not blended below switches over at t = 0.5, while the numbers set below move
// gradually.
Scene PerformPage::blend (const Scene& a, const Scene& b, double t)
{
    const bool nearA = t < 0.5;
    // 1 at either end and 0 in the middle. It scales the mix of a chain slot whose effect differs
    // between the scenes, so the effect is swapped while its mix is 0: a mix of 0.6 in the first
    // scene is 0.3 at t = 0.25 and gone at 0.5.
    const double U = nearA ? 1 - 2 * t : 2 * t - 1;
    Scene out = nearA ? a : b;
    for (size_t k = 0; k < 4; ++k)
    {
        const auto &x = a.buses[k], &y = b.buses[k];
        auto& o = out.buses[k];
        o.lowCut = geometric (x.lowCut, y.lowCut, t);
        o.highCut = geometric (x.highCut, y.highCut, t);
        o.midHz = geometric (x.midHz, y.midHz, t);
        o.low = linear (x.low, y.low, t);
        o.mid = linear (x.mid, y.mid, t);
        o.high = linear (x.high, y.high, t);
        o.pan = linear (x.pan, y.pan, t);
        // A muted bus counts as level 0, so it fades in instead of jumping. From a muted bus to
        // one at 0.8, t = 0.25 gives 0.2. That works only because the result is muted solely when
        // both are.
        o.level = linear (x.mute ? 0.0 : x.level, y.mute ? 0.0 : y.level, t);
        o.mute = x.mute && y.mute;
        for (size_t j = 0; j < 3; ++j)
        {
            const auto &e = x.chain[j], &f = y.chain[j];
            auto& r = o.chain[j];
            if (e.kind == f.kind)
            {
                r.amount = linear (e.amount, f.amount, t);
                // For kinds 8 and 9 the tone is not interpolated; it stays that of the nearer
                // scene.
                if (e.kind != 8 && e.kind != 9)
                    r.tone = linear (e.tone, f.tone, t);
                // An effect that is off counts as mix 0 and fades like the muted level. It
                // therefore has to stay on while either scene uses it.
                r.mix = linear (e.on ? e.mix : 0.0, f.on ? f.mix : 0.0, t);
                r.on = e.on || f.on;
            }
            else
                r.mix = (nearA ? e : f).mix * U;
        }
    }
    // The one master value that glides; the rest of the master comes from the nearer scene.
    out.master.glueAmount = linear (a.master.glueAmount, b.master.glueAmount, t);
    for (size_t m = 0; m < 4; ++m)
    {
        const auto &x = a.mods[m], &y = b.mods[m];
        auto& o = out.mods[m];
        // Rates move by ratio: halfway between 1 and 4 beats is 2, not 2.5.
        o.beats = geometric (x.beats, y.beats, t);
        o.hz = geometric (x.hz, y.hz, t);
        o.crossAmount = linear (x.crossAmount, y.crossAmount, t);
        // Depths are mixed only when both move the same target. Otherwise target and depth switch
        // together at the middle, so a depth is not applied to the other scene's target.
        if (x.target.kind == y.target.kind && x.target.index == y.target.index)
            o.depth = linear (x.depth, y.depth, t);
        // Steps mean something only if both scenes use the steps shape; otherwise the nearer
        // scene's stay.
        if (x.shape == 4 && y.shape == 4)
            for (size_t i = 0; i < 16; ++i)
                o.steps[i] = linear (x.steps[i], y.steps[i], t);
    }
    return out;
}

void PerformPage::fadeTo (double v)
{
    // The fader runs from -1 to 1 and blend() from 0 to 1: v = -0.5 gives t = 0.25. The position
    // is stored even when no fade is possible, because refresh() places the handle from sceneMix.
    const double t = juce::jlimit (0.0, 1.0, (v + 1) / 2);
    studio.sceneMix = t;
    const int A = studio.sceneA, B = studio.sceneB;
    const auto valid = [] (int i) { return i >= 0 && i < 8; };
    // The range checks come first, so && stops before an invalid index reaches the array. Fading
    // needs two different, saved scenes.
    if (valid (A) && valid (B) && A != B && studio.kit.scenes[(size_t) A].saved && studio.kit.scenes[(size_t) B].saved)
    {
        studio.kit.applyScene (blend (studio.kit.scenes[(size_t) A], studio.kit.scenes[(size_t) B], t));
        studio.logFeature ("scene_fade");
        studio.pushMixToEngine();
        studio.dirty = true;
    }
    studio.sendChangeMessage();
}

// The item numbers are the ones applySceneMenu() acts on. An empty slot offers only saving.
juce::PopupMenu PerformPage::sceneMenu (int i) const
{
    const bool saved = studio.kit.scenes[(size_t) i].saved;
    juce::PopupMenu menu;
    menu.addItem (1, saved ? "Save over it" : "Save here");
    menu.addItem (2, "Recall", saved);
    menu.addSeparator();
    menu.addItem (3, "Crossfade from it (A)", saved);
    menu.addItem (4, "Crossfade to it (B)", saved);
    menu.addSeparator();
    menu.addItem (5, "Clear", saved);
    return menu;
}

void PerformPage::applySceneMenu (int i, int r)
{
    if (i < 0 || i > 7)
        return;
    const bool saved = studio.kit.scenes[(size_t) i].saved;
    // Saving is handled before the check for a saved scene, as it is the one action that makes
    // sense on an empty slot. r = 0, a menu closed without a choice, matches no branch.
    if (r == 1)
        studio.saveScene (i);
    else if (!saved)
        return;
    else if (r == 2)
        studio.recallScene (i);
    else if (r == 3 || r == 4)
        pickSlot (r == 3, i);
    else if (r == 5)
    {
        studio.kit.scenes[(size_t) i] = Scene();
        studio.dirty = true;
        studio.sendChangeMessage();
    }
}

void PerformPage::showSceneMenu (int i)
{
    // The menu is asynchronous and the page may be deleted while it is open. The SafePointer then
    // turns null, where a plain `this` would dangle.
    juce::Component::SafePointer<PerformPage> self (this);
    sceneMenu (i).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (sceneKeys[i]),
                                 [self, i] (int r)
                                 {
                                     if (self != nullptr)
                                         self->applySceneMenu (i, r);
                                 });
}

juce::PopupMenu PerformPage::sceneList (bool a) const
{
    juce::PopupMenu menu;
    for (int k = 0; k < 8; ++k)
    {
        const bool saved = studio.kit.scenes[(size_t) k].saved;
        // Numbers start at 1 because the menu reports 0 when it is dismissed. The tick marks the
        // scene now at that end.
        menu.addItem (k + 1, "Scene " + juce::String (k + 1) + (saved ? "" : " (empty)"), saved, k == (a ? studio.sceneA : studio.sceneB));
    }
    return menu;
}

// Puts a scene at one end and moves the fader's handle to that end: 0 for A, 1 for B. It does not
// apply the scene, so the mix stays as it is until a fade or recall.
void PerformPage::pickSlot (bool a, int k)
{
    if (k < 0 || k > 7)
        return;
    (a ? studio.sceneA : studio.sceneB) = k;
    studio.sceneMix = a ? 0.0 : 1.0;
    refresh();
}

void PerformPage::pickScene (bool a)
{
    juce::Component::SafePointer<PerformPage> self (this);
    sceneList (a).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (a ? &aButton : &bButton),
                                 [self, a] (int r)
                                 {
                                     if (self != nullptr && r >= 1 && r <= 8)
                                         self->pickSlot (a, r - 1);
                                 });
}

void PerformPage::chooseXyBus (int i)
{
    // Button 0, "All", is stored as -1 and button 3 as 2. The setting must be written before
    // xyBusSetting() reads it back below.
    studio.state.settings().setValue ("pads.xyBus", i <= 0 ? -1 : juce::jmin (i - 1, 3));
    auto& engine = studio.padEngine;
    // Choosing a bus also switches the effect off and returns it to the middle of the bottom edge.
    engine.xyActive.exchange (false);
    engine.xyX.exchange (0.5f);
    engine.xyY.exchange (0.0f);
    engine.xyBus.exchange (xyBusSetting (studio));
    studio.sendChangeMessage();
}

void PerformPage::refresh()
{
    const int bus = xyBusSetting (studio);
    xyBusChoice.setSelected (bus < 0 ? 0 : bus + 1);
    for (int k = 0; k < 4; ++k)
    {
        // Button 0 is "All", so bus k belongs to button k + 1. Its caption follows the bus's name
        // in the kit.
        auto& key = *xyBusChoice.buttons[k + 1];
        if (key.caption != studio.kit.buses[(size_t) k].name)
        {
            key.caption = studio.kit.buses[(size_t) k].name;
            key.repaint();
        }
    }
    for (int i = 0; i < 8; ++i)
    {
        auto& key = *sceneKeys[i];
        pages::setLit (key, studio.kit.scenes[(size_t) i].saved);
        // If the same scene is at both ends, the key shows "A".
        const juce::String badge = i == studio.sceneA ? "A" : i == studio.sceneB ? "B" : "";
        if (key.badge != badge)
        {
            key.badge = badge;
            key.repaint();
        }
    }
    setCaption (aButton, "A: Scene " + juce::String (studio.sceneA + 1));
    setCaption (bButton, "B: Scene " + juce::String (studio.sceneB + 1));
    const auto savedAt = [this] (int i) { return i >= 0 && i < 8 && studio.kit.scenes[(size_t) i].saved; };
    // The same condition as in fadeTo(), so the crossfader is enabled just when moving it would
    // change the mix.
    const bool fades = savedAt (studio.sceneA) && savedAt (studio.sceneB) && studio.sceneA != studio.sceneB;
    crossfader.setEnabled (fades);
    // Reverses fadeTo()'s conversion: a sceneMix of 0.25 gives -0.5. Setting the value directly
    // does not call onChange, so a refresh cannot start another fade.
    const double value = juce::jlimit (-1.0, 1.0, 2 * studio.sceneMix - 1);
    if (crossfader.value != value)
    {
        crossfader.value = value;
        crossfader.repaint();
    }
    const juce::String text = fades ? "Crossfade" : "Crossfade: save two scenes first";
    if (fadeLabel.getText() != text)
        fadeLabel.setText (text, juce::dontSendNotification);
}

void PerformPage::resized()
{
    const int W = getWidth(), H = getHeight();
    // The XY pad is at most a quarter of the width and no wider than it is high: a 1000 x 200 page
    // gives a 200-pixel square.
    const int P = juce::jmin (W / 4, H, W);
    xyPad->setBounds (0, 0, P, H);
    int R = W - P;
    int x = P + pages::take (R, 12);
    const int c = juce::jmin (R / 5, 230);
    const int T = juce::jmin (H, 20);
    xyLabel.setBounds (x, 0, c, T);
    xyBusChoice.setBounds (x, T, c, juce::jmax (0, juce::jmin (H - T, 26)));
    x += pages::take (R, c);
    x += pages::take (R, 20);
    const int R2 = R;
    // The rest is split between the scene keys (M) and the crossfader block (r). That 1000 x 200
    // page leaves R2 = 611, so r is 244 and M is 367.
    const int r = juce::jmin (2 * R2 / 5, 300), M = R2 - r;
    hintLabel.setBounds (x, 0, M, T);
    int below = juce::jmax (0, H - T);
    const int y0 = T + pages::take (below, 4);
    const int Y = below;
    int colsLeft = M;
    // Two rows of at most 44 pixels with 6 between them. Y = 60 gives 27 + 6 + 27; below 6 the
    // jmax turns a negative height into 0.
    const int row1 = juce::jmax (0, juce::jmin ((Y - 6) / 2, 44));
    int hLeft = Y - row1;
    const int gap = pages::take (hLeft, 6);
    const int row2 = juce::jmax (0, juce::jmin ((Y - 6) / 2, hLeft, 44));
    int cx = x;
    for (int col = 0; col < 4; ++col)
    {
        const int cw = pages::take (colsLeft, M / 4);
        // Each column includes its 6-pixel gap: M = 367 gives columns of 91 and keys of 85. Scenes
        // 1 to 4 go on top and 5 to 8 below.
        const int kw = cw < 7 ? 0 : cw - 6;
        sceneKeys[col]->setBounds (cx, y0, kw, row1);
        sceneKeys[col + 4]->setBounds (cx, y0 + row1 + gap, kw, row2);
        cx += cw;
    }
    // The gap comes out of the block's own width, so its right edge stays at the page's: r = 244
    // leaves rw = 224.
    const int g = juce::jmin (juce::jmin (2 * R2 / 5, R2), 20);
    const int rx = x + M + g, rw = juce::jmax (0, r - g);
    fadeLabel.setBounds (rx, 0, rw, T);
    // Half the width less 4, which makes room for the 8 pixels between the keys: 224 gives 108 for
    // A, 8 between and 108 for B.
    const int aw = juce::jmax (0, juce::jmin (rw / 2 - 4, rw));
    const int bh = juce::jmin (Y, 28);
    aButton.setBounds (rx, y0, aw, bh);
    int restW = rw - aw;
    const int bx = rx + aw + pages::take (restW, 8);
    bButton.setBounds (bx, y0, restW, bh);
    int restH = Y - bh;
    const int fy = y0 + bh + pages::take (restH, 8);
    crossfader.setBounds (rx, fy, rw, juce::jmax (0, juce::jmin (44, restH)));
}
} // namespace samplerui
