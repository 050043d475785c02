/*
 * Draws sixteen channel strips for the current bank's pads, turns presses and drags on them into
 * studio edits, and provides a small pop-up box for a pad's EQ. Painting, meter repaints and hit
 * tests all take their geometry from strip, so what is drawn and what reacts to the mouse stay
 * together. The mix itself lives in the studio's kit; the page keeps the meter levels, the meter
 * heights last shown and the drag in progress. mouseDown chooses the pad and the kind of drag, and
 * mouseDrag relies on both. The EQ box can outlive the page, so it confirms that its studio still
 * exists before using it.
 */
#include "sampler/pages/MixerPage.h"

#include "sampler/pages/PageHelpers.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"
#include "ui/Controls.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

namespace samplerui
{
namespace
{
    const juce::Colour raised{ 0xff25272b }, raisedHi{ 0xff303238 }, orange{ 0xffff713b }, green{ 0xff40d77a }, amber{ 0xfffaa63d };

    // Up to n of what is left, never below 0.
    float take (float& left, float n)
    {
        // With 3 left and 14 asked for, this gives 3 and leaves 0, so later takers get nothing
        // rather than a negative size.
        const float v = juce::jmax (0.0f, juce::jmin (n, left));
        left -= v;
        return v;
    }

    // Null when the current bank index is outside the kit; the pointer is meant for use straight
    // away, not for keeping.
    tunelark::sampler::Bank* bankOf (SamplerStudio& studio)
    {
        if (studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size())
            return nullptr;
        return &studio.kit.banks[(size_t) studio.currentBank];
    }

    // The studio the box was made for, while it still exists: a call-out box may
    // outlive the page and the studio behind it.
    SamplerStudio* alive (SamplerStudio* studio)
    {
        return SamplerStudio::instance == studio ? studio : nullptr;
    }

    // Inverse of the knob's 100 * 100^x, so the knob covers 100 Hz to 10 kHz evenly by ratio: 1000
    // Hz sits at 0.5. The tiny lower bound keeps the logarithm defined for zero or negative input.
    double eqPositionHz (double hz)
    {
        return juce::jlimit (0.0, 1.0, std::log (juce::jmax (hz, 1.0e-9) / 100.0) / std::log (100.0));
    }
    // Inverse of 0.3 * (100/3)^x, which runs from a Q of 0.3 at position 0 to 10 at position 1.
    double eqPositionQ (double q)
    {
        return juce::jlimit (0.0, 1.0, std::log (juce::jmax (q, 1.0e-9) / 0.3) / std::log (100.0 / 3.0));
    }
    // Gains within 0.3 dB of flat become exactly 0, which lets the strip's EQ key go dark again:
    // paint compares the bands with 0.
    double deadZone (double x)
    {
        return std::abs (x) < 0.3 ? 0.0 : x;
    }

    juce::String fixed (double v, int decimals)
    {
        return juce::String (v, decimals);
    }

    // A pad's own three-band EQ in five knobs.
    class PadEqBox : public juce::Component, public juce::ChangeListener
    {
    public:
        PadEqBox (SamplerStudio& s, int padIndex) : studio (&s), pad (padIndex)
        {
            for (auto* k : knobs())
            {
                k->arcColour = green;
                k->maxDiameter = 30.0f;
                addAndMakeVisible (*k);
            }
            title.setText ("Pad " + juce::String (pad + 1) + " EQ", juce::dontSendNotification);
            title.setFont (Theme::font (12.0f, 3));
            title.setColour (juce::Label::textColourId, Theme::text);
            addAndMakeVisible (title);

            low.onChange = [this] (double x) { edit ([x] (auto& eq) { eq.low = deadZone (x); }); };
            mid.onChange = [this] (double x) { edit ([x] (auto& eq) { eq.mid = deadZone (x); }); };
            // The two positions are turned into Hz and Q here and back again in refresh, so each
            // pair of formulas must change together.
            midHz.onChange = [this] (double x) { edit ([x] (auto& eq) { eq.midHz = 100.0 * std::pow (100.0, x); }); };
            q.onChange = [this] (double x) { edit ([x] (auto& eq) { eq.midQ = 0.3 * std::pow (100.0 / 3.0, x); }); };
            high.onChange = [this] (double x) { edit ([x] (auto& eq) { eq.high = deadZone (x); }); };
            low.defaultValue = 0.0;
            mid.defaultValue = 0.0;
            midHz.defaultValue = 0.5;
            // The knob position of a Q of 0.7, about 0.24; the default has to be given as a
            // position, not as a Q.
            q.defaultValue = std::log (0.7 / 0.3) / std::log (100.0 / 3.0);
            high.defaultValue = 0.0;
            refresh();
            s.addChangeListener (this);
        }

        // The studio may be gone already, and then there is no listener list left to leave.
        ~PadEqBox() override
        {
            if (auto* s = alive (studio))
                s->removeChangeListener (this);
        }

        // Reads the values back from the kit, so undo and edits made elsewhere show up through the
        // change callback. With no studio, bank or valid pad the knobs keep what they last showed.
        void refresh()
        {
            auto* s = alive (studio);
            auto* bank = s != nullptr ? bankOf (*s) : nullptr;
            if (bank == nullptr || pad < 0 || pad > 15)
                return;
            const auto& eq = bank->pads[(size_t) pad].eq;
            pages::setKnob (low, eq.low);
            pages::setKnob (mid, eq.mid);
            pages::setKnob (midHz, eqPositionHz (eq.midHz));
            pages::setKnob (q, eqPositionQ (eq.midQ));
            pages::setKnob (high, eq.high);
            low.setTooltip (fixed (eq.low, 1) + " dB at 120 Hz");
            mid.setTooltip (fixed (eq.mid, 1) + " dB");
            midHz.setTooltip (juce::String (juce::roundToInt (eq.midHz)) + " Hz");
            q.setTooltip ("Q " + fixed (eq.midQ, 2));
            high.setTooltip (fixed (eq.high, 1) + " dB at 8 kHz");
        }

        void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

        void resized() override
        {
            const int w = juce::jmax (getWidth() - 20, 0), h = juce::jmax (getHeight() - 16, 0);
            const int th = juce::jmin (h, 18);
            title.setBounds (10, 8, w, th);
            // Whole-pixel columns: at the box's width of 330, w is 310 and each knob gets 62. Any
            // remainder of the division stays free on the right.
            const int col = w / 5;
            int x = 10, left = w;
            for (auto* k : knobs())
            {
                const int kw = juce::jmin (col, left);
                k->setBounds (x, 8 + th, kw, h - th);
                x += kw;
                left -= kw;
            }
        }

        SamplerStudio* studio;
        int pad;
        juce::Label title;
        Knob low{ "Low", { -15.0, 15.0 } }, mid{ "Mid", { -15.0, 15.0 } }, midHz{ "Mid Hz", { 0.0, 1.0 } }, q{ "Q", { 0.0, 1.0 } },
            high{ "High", { -15.0, 15.0 } };

    private:
        // The order here is also the order from left to right in resized.
        std::array<Knob*, 5> knobs() { return { &low, &mid, &midHz, &q, &high }; }

        // Every knob goes through here: the studio makes the change, then refresh shows what the
        // kit really holds, such as 0 after a move inside the dead zone.
        void edit (std::function<void (tunelark::sampler::PadEq&)> change)
        {
            if (auto* s = alive (studio))
            {
                s->editEq (pad, change);
                refresh();
            }
        }
    };

    bool hasSound (const tunelark::sampler::Pad& pad)
    {
        return pages::hasSound (pad);
    }
} // namespace

std::unique_ptr<juce::Component> makePadEqBox (SamplerStudio& studio, int pad)
{
    auto box = std::make_unique<PadEqBox> (studio, pad);
    box->setSize (330, 110);
    return box;
}

// The box is placed in the top-level component, so the key's rectangle is converted to that
// component's coordinates first. The call-out takes ownership of the box.
void showPadEq (SamplerStudio& studio, int pad, juce::Component& page, juce::Rectangle<int> key)
{
    auto* top = page.getTopLevelComponent();
    const auto area = top->getLocalArea (&page, key);
    juce::CallOutBox::launchAsynchronously (makePadEqBox (studio, pad), area, top);
}

//==============================================================================
MixerPage::MixerPage (SamplerStudio& s) : studio (s)
{
    std::fill (std::begin (levels), std::end (levels), 0.0f);
    // repaintMeters never produces -1: its values are 0 or more, or well below -1 for a red meter.
    // The first call therefore repaints every meter.
    std::fill (std::begin (shownMeters), std::end (shownMeters), -1);
    setTooltip ("Each pad of the bank: drag the fader for its level and the bar for its pan (double-click resets), M mutes it, "
                "S solos it, the bus key moves it to the next bus, EQ opens its own EQ");
}

// Lays out one strip by taking rows from the remaining height: name, EQ, bus, M and S, then pan,
// and the fader gets the rest. On a short page the fader shrinks first. At a height of 200 the
// fader starts at 18 and is 118 high, pan is at 139, M and S at 150, the bus at 167 and EQ at 183.
MixerPage::Strip MixerPage::strip (int p, float width, float height)
{
    Strip s;
    const float c = width / 16.0f;
    s.x = (float) p * c + 2.0f;
    s.sw = juce::jmax (c - 4.0f, 0.0f);
    s.sh = juce::jmax (height, 0.0f);
    s.x0 = s.x + 3.0f;
    s.iw = juce::jmax (s.sw - 6.0f, 0.0f);
    float left = juce::jmax (s.sh - 6.0f, 0.0f);
    const float bottom = 3.0f + left;
    s.nameH = take (left, 13.0f);
    s.y0 = 3.0f + s.nameH + take (left, 2.0f);
    s.eqH = take (left, 14.0f);
    s.eqY = bottom - s.eqH;
    const float g1 = take (left, 2.0f);
    s.busH = take (left, 14.0f);
    s.busY = s.eqY - g1 - s.busH;
    const float g2 = take (left, 2.0f);
    s.msH = take (left, 15.0f);
    s.msY = s.busY - g2 - s.msH;
    take (left, 3.0f);
    float iwLeft = s.iw;
    // M takes half the width less one pixel, then comes a gap of 2, and S gets the remainder. An
    // inner width of 90 gives 44 + 2 + 44. The gap must be taken before sW reads what is left.
    s.mW = take (iwLeft, s.iw / 2.0f - 1.0f);
    s.sX = s.x0 + s.mW + take (iwLeft, 2.0f);
    s.sW = iwLeft;
    float f = left; // the fader area, from y0
    s.panH = take (f, 8.0f);
    s.panY = s.y0 + left - s.panH;
    take (f, 3.0f);
    s.fh = f;
    float w = s.iw;
    s.meterW = take (w, 5.0f);
    s.meterX = s.x0 + s.iw - s.meterW;
    take (w, 3.0f);
    s.fw = w;
    s.wellX = s.x0 + (s.fw - 6.0f) / 2.0f;
    return s;
}

void drawKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool on, juce::Colour onColour)
{
    g.setColour (on ? onColour : raisedHi);
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (on ? Theme::bg : Theme::textDim);
    g.setFont (Theme::font (8.0f, 4));
    g.drawText (text, r, juce::Justification::centred, true);
}

// Repaints only the meters whose picture changed since the last call, so steady or silent pads
// cost no drawing.
void MixerPage::repaintMeters()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    for (int p = 0; p < 16; ++p)
    {
        const auto s = strip (p, W, H);
        // The square root lifts quiet levels: a level of 0.25 fills half the meter. paint uses the
        // same formula, and the two must agree or changes would be missed.
        const float m = juce::jmin (std::sqrt (juce::jmax (levels[p], 0.0f)), 1.0f) * s.fh;
        // A bar under a hundredth of a pixel shows nothing: the level rests there.
        if (m < 0.01f)
            levels[p] = 0.0f;
        // Height in 1/256 pixel steps, plus 1 so that a visible bar never equals the 0 of an empty
        // one.
        const int height = m < 0.01f ? 0 : juce::roundToInt (m * 256.0f) + 1;
        // A negative value marks the red state, so crossing 0.95 repaints even if the height comes
        // out the same.
        const int shown = levels[p] > 0.95f ? -height - 1 : height;
        if (shown == shownMeters[p])
            continue;
        shownMeters[p] = shown;
        repaint (juce::Rectangle<float> (s.meterX, s.y0, s.meterW, s.fh).getSmallestIntegerContainer().expanded (1));
    }
}

void MixerPage::paint (juce::Graphics& g)
{
    const auto* bank = bankOf (studio);
    const float W = (float) getWidth(), H = (float) getHeight();
    for (int p = 0; p < 16; ++p)
    {
        const auto s = strip (p, W, H);
        // A meter's repaint draws only its own strip.
        if (!g.clipRegionIntersects (juce::Rectangle<float> (s.x, 0.0f, s.sw, s.sh).getSmallestIntegerContainer().expanded (2)))
            continue;
        // Stands in when there is no current bank, so the strips are still drawn, with default
        // values.
        static const tunelark::sampler::Pad noPad;
        const auto& pad = bank != nullptr ? bank->pads[(size_t) p] : noPad;
        const bool sound = hasSound (pad);
        const std::uint16_t bit = (std::uint16_t) (1u << p);
        const std::uint16_t mute = bank != nullptr ? bank->mixMute : 0, solo = bank != nullptr ? bank->solo : 0;

        g.setColour (sound ? raised : raised.withAlpha ((juce::uint8) 0x66));
        g.fillRoundedRectangle (s.x, 0, s.sw, s.sh, 6.0f);
        if (p == studio.selectedPad)
        {
            g.setColour (Theme::text.withAlpha ((juce::uint8) 0xcc));
            g.drawRoundedRectangle (s.x + 0.5f, 0.5f, juce::jmax (s.sw - 1.0f, 0.0f), juce::jmax (s.sh - 1.0f, 0.0f), 6.0f, 1.5f);
        }

        g.setFont (Theme::font (9.5f, 2));
        g.setColour (sound ? Theme::text : Theme::textFaint);
        tunelark::drawFittedText (g, juce::String (p + 1) + " " + (sound ? pad.name : juce::String ("-")),
                                  { juce::roundToInt (s.x0), 3, juce::roundToInt (s.iw), juce::roundToInt (s.nameH) },
                                  juce::Justification::centredLeft, 1, 0.8f);

        g.setColour (Theme::bg);
        g.fillRoundedRectangle (s.wellX, s.y0, 6.0f, s.fh, 3.0f);
        // The fader's top edge, linear in gain: with a well from 18 to 136, a gain of 0.8 puts it
        // at 41.6.
        const float b = s.y0 + s.fh, t = b - (float) pad.gain * s.fh;
        g.setColour (orange.withAlpha ((juce::uint8) (sound ? 0xb2 : 0x40)));
        g.fillRoundedRectangle (s.wellX, t, 6.0f, juce::jmax (b - t, 0.0f), 3.0f);
        g.setColour (sound ? Theme::text : raisedHi);
        g.fillRoundedRectangle (s.x0 + 2.0f, t - 3.0f, s.fw - 4.0f, 6.0f, 2.0f);

        g.setColour (Theme::bg);
        g.fillRect (s.meterX, s.y0, s.meterW, s.fh);
        const float L = levels[p], m = juce::jmin (std::sqrt (juce::jmax (L, 0.0f)), 1.0f);
        g.setColour (L > 0.95f ? Theme::red : green);
        g.fillRect (s.meterX, b - m * s.fh, s.meterW, m * s.fh);

        g.setColour (Theme::bg);
        g.fillRoundedRectangle (s.x0, s.panY, s.iw, s.panH, 3.0f);
        const float centre = s.x0 + s.iw / 2.0f, point = centre + (float) pad.pan * s.iw / 2.0f;
        g.setColour (orange.withAlpha ((juce::uint8) 0xcc));
        // The bar grows from the centre towards the pan's side and is at least 1.5 pixels wide, so
        // a centred pan still shows a mark.
        g.fillRect (juce::jmin (centre, point), s.panY + 1.0f, juce::jmax (std::abs (point - centre), 1.5f), s.panH - 2.0f);

        drawKey (g, { s.x0, s.msY, s.mW, s.msH }, "M", (mute & bit) != 0, Theme::red);
        drawKey (g, { s.sX, s.msY, s.sW, s.msH }, "S", (solo & bit) != 0, amber);
        const int busIndex = juce::jlimit (0, 3, pad.bus);
        drawKey (g, { s.x0, s.busY, s.iw, s.busH }, studio.kit.buses[(size_t) busIndex].name.toUpperCase(), false, Theme::text);
        // Lit only by a band gain other than 0; the mid frequency and Q alone change nothing here.
        drawKey (g, { s.x0, s.eqY, s.iw, s.eqH }, "EQ", pad.eq.low != 0 || pad.eq.mid != 0 || pad.eq.high != 0, green);

        // Dims the fader of a pad that is muted, or not soloed while another pad of the bank is.
        // Mute wins over the pad's own solo.
        if (sound && ((mute & bit) != 0 || ((solo & bit) == 0 && solo != 0)))
        {
            g.setColour (Theme::bg.withAlpha ((juce::uint8) 0x73));
            g.fillRoundedRectangle (s.x0, s.y0, s.iw, s.fh, 3.0f);
        }
    }
}

void MixerPage::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on each press, so that a press on a key or between strips cannot continue an earlier
    // drag.
    dragPad = -1;
    const float x = e.position.x, y = e.position.y, W = (float) getWidth(), H = (float) getHeight();
    int p = -1;
    Strip s;
    for (int i = 0; i < 16 && p < 0; ++i)
    {
        s = strip (i, W, H);
        if (s.x <= x && x < s.x + s.sw && 0 <= y && y < s.sh)
            p = i;
    }
    auto* bank = bankOf (studio);
    if (p < 0 || bank == nullptr)
        return;
    downAt = e.position;

    if (p != studio.selectedPad)
    {
        studio.selectedPad = p;
        // The engine's held solo follows the selection: its mask becomes the new pad's single bit,
        // or 0 when the hold is off.
        studio.padEngine.soloHold = (std::uint16_t) (studio.soloHold ? 1u << (unsigned) p : 0u);
        studio.sendChangeMessage();
    }

    const auto inRow = [&] (float rx, float rw, float ry, float rh) { return rx <= x && x < rx + rw && ry <= y && y < ry + rh; };
    // Toggles the pad's bit in the bank's mute or solo mask, with the undo step taken before the
    // change. Pad index 3 is bit 8. Both masks are then copied to the engine, which is skipped for
    // banks outside 0 to 25.
    const auto flip = [&] (bool soloKey)
    {
        studio.pushUndo ({});
        auto& mask = soloKey ? bank->solo : bank->mixMute;
        mask = (std::uint16_t) (mask ^ (1u << (unsigned) p));
        if (studio.currentBank >= 0 && studio.currentBank < 26)
        {
            studio.padEngine.mixMute[(size_t) studio.currentBank] = bank->mixMute;
            studio.padEngine.bankSolo[(size_t) studio.currentBank] = bank->solo;
        }
        // insert reports success only when the entry is new, so later solo presses send no further
        // usage event while it stays in the set.
        if (soloKey && studio.loggedFeatures.insert ("solo").second)
            sendStudioUsage ("pads_mixer", { { "feature", "solo" } });
        studio.dirty = true;
        studio.sendChangeMessage();
    };
    if (inRow (s.x0, s.mW, s.msY, s.msH))
        return flip (false);
    if (inRow (s.sX, s.sW, s.msY, s.msH))
        return flip (true);

    const auto& pad = bank->pads[(size_t) p];
    // M and S were handled above and so work on an empty pad too; the bus, EQ, fader and pan need
    // a sound.
    if (!hasSound (pad))
        return;
    // Clamping first means that even an out-of-range bus moves to a valid one; bus 3 wraps to 0.
    if (inRow (s.x0, s.iw, s.busY, s.busH))
        return studio.editShape (p, [] (auto& pd) { pd.bus = (juce::jlimit (0, 3, pd.bus) + 1) % 4; });
    if (inRow (s.x0, s.iw, s.eqY, s.eqH))
        return showPadEq (studio, p, *this,
                          { juce::roundToInt (s.x0), juce::roundToInt (s.eqY), juce::roundToInt (s.iw), juce::roundToInt (s.eqH) });
    // The grab area reaches past the well by a few pixels and includes the meter. It overlaps the
    // pan bar's area just below by 4 pixels, and being tested first, the fader wins there.
    if (inRow (s.x0 - 2.0f, s.fw + 4.0f, s.y0 - 4.0f, s.fh + 8.0f) || inRow (s.meterX, s.meterW, s.y0, s.fh))
    {
        dragPad = p;
        dragKind = 1;
        dragStart = pad.gain;
        // Moves the fader to the pointer on the press itself; dragPad and dragKind must already be
        // set for this.
        mouseDrag (e);
        return;
    }
    if (inRow (s.x0, s.iw, s.panY - 3.0f, s.panH + 6.0f))
    {
        dragPad = p;
        dragKind = 2;
        dragStart = pad.pan;
    }
}

void MixerPage::mouseDrag (const juce::MouseEvent& e)
{
    if (dragPad < 0)
        return;
    const auto s = strip (dragPad, (float) getWidth(), (float) getHeight());
    if (dragKind == 1)
    {
        // A page too small for a fader has no level to read from the pointer.
        if (!(s.fh > 0.0f))
            return;
        // Absolute, from the pointer's height: with the well from 18 to 136, a pointer at 77 gives
        // (136 - 77) / 118 = 0.5.
        const double level = juce::jlimit (0.0, 1.0, (double) (s.y0 + s.fh - e.position.y) / s.fh);
        studio.editPad (dragPad, [level] (auto& pd) { pd.gain = level; });
    }
    else if (dragKind == 2)
    {
        if (!(s.iw > 0.0f))
            return;
        // Pan is relative to where the press began, so pressing alone does not change it. Half the
        // inner width is a full turn: at 90 pixels wide, 18 to the right adds 0.4.
        const double dx = std::round (e.position.x - downAt.x);
        double pan = juce::jlimit (-1.0, 1.0, dragStart + dx / (s.iw / 2.0));
        // Snaps to the exact centre, which would be hard to hit by whole pixels.
        if (std::abs (pan) < 0.04)
            pan = 0;
        studio.editShape (dragPad, [pan] (auto& pd) { pd.pan = pan; });
    }
}

// JUCE calls this after the ordinary mouseDown, so the reset replaces the level that the press has
// just set. The areas and their order match mouseDown's for the fader well and the pan bar: gain
// returns to 0.8 and pan to 0.
void MixerPage::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* bank = bankOf (studio);
    if (bank == nullptr)
        return;
    const float x = e.position.x, y = e.position.y;
    for (int p = 0; p < 16; ++p)
    {
        if (!hasSound (bank->pads[(size_t) p]))
            continue;
        const auto s = strip (p, (float) getWidth(), (float) getHeight());
        const auto in = [&] (float rx, float rw, float ry, float rh) { return rx <= x && x < rx + rw && ry <= y && y < ry + rh; };
        if (in (s.x0 - 2.0f, s.fw + 4.0f, s.y0 - 4.0f, s.fh + 8.0f))
            return studio.editPad (p, [] (auto& pd) { pd.gain = 0.8; });
        if (in (s.x0, s.iw, s.panY - 3.0f, s.panH + 6.0f))
            return studio.editShape (p, [] (auto& pd) { pd.pan = 0; });
    }
}
} // namespace samplerui
