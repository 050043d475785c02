/*
 * Paints the live decks' keys and amount bars and turns mouse gestures into the owners' callbacks.
 * An owner writes the public fields and then calls refreshShown, which packs fields that shape the
 * face into a key and asks for a repaint only when that key differs from the last one. The paint
 * methods then read the same fields afresh. AmountBar keeps no such key: its gestures go through
 * the private set, which repaints and reports. StemPad wraps its base class's mouse handling with
 * press and release callbacks.
 */
#include "decks/DeckControls.h"

#include "ui/DrawingHelpers.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
using tunelark::drawing::rect;
using tunelark::drawing::whiteAlpha;

// A value the owner wrote, made safe to draw with.
double finiteOr (double v, double fallback)
{
    // NaN and both infinities give the fallback. A finite value passes unchanged even when it lies
    // outside 0..1, so callers still have to clamp it.
    return std::isfinite (v) ? v : fallback;
}

float textWidth (const juce::Font& f, const juce::String& s)
{
    return f.getStringWidthFloat (s);
}
} // namespace

void drawChevron (juce::Graphics& g, juce::Point<float> p, float w, juce::Colour colour)
{
    juce::Path chevron;
    // With w = 8 and p = (10, 20) the line runs (10, 18), (14, 22), (18, 18): p.y is the middle of
    // the chevron's height, not its top.
    chevron.startNewSubPath (p.x, p.y - 0.25f * w);
    chevron.lineTo (p.x + 0.5f * w, p.y + 0.25f * w);
    chevron.lineTo (p.x + w, p.y - 0.25f * w);
    g.setColour (colour);
    // The stroke is 0.22 of the width but at least 1.3, so a chevron narrower than about 5.9 px
    // still has a visible line.
    g.strokePath (chevron,
                  juce::PathStrokeType (juce::jmax (0.22f * w, 1.3f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
TransportButton::TransportButton (juce::String label_, int iconKind_, juce::Colour accent_)
    : label (std::move (label_)), iconKind (iconKind_), accent (accent_)
{
    // Reads the member because label_ has already been moved from. The title is set once, here;
    // writing label later doesn't change it.
    setTitle (label);
}

void TransportButton::refreshShown()
{
    juce::String key;
    // Each of the six flags is one digit, so the icon number in front of them stays unambiguous:
    // icon 5 with just showIcon and enabled set gives "5000101". A new field that changes the face
    // has to be added here too, or a refresh won't notice it.
    key << label << "|" << iconKind << (int) active << (int) ringed << (int) primary << (int) showIcon << (int) hasMenu << (int) isEnabled()
        << "|" << (juce::int64) primaryColour.getARGB() << "|" << (juce::int64) accent.getARGB();
    if (key != shownKey)
    {
        shownKey = key;
        repaint();
    }
}

void TransportButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = pressInset (rect (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f), down);
    // The radius follows the height up to a limit: a face 27 high gets 7.56, while one 41 high
    // would get 11.48 and is held at 9.
    const auto c = juce::jmin (0.28f * r.getHeight(), 9.0f);

    juce::Colour content;
    // primary wins over active: an active primary key gets the halo and a brighter gradient, not
    // the flat accent fill.
    if (primary)
    {
        auto base = primaryColour;
        if (active)
        {
            // The halo goes down before the face, which then covers its middle and leaves the glow
            // around the edge.
            juce::Path halo;
            halo.addRoundedRectangle (rect (r.getX() + 2.0f, r.getY() + 2.0f, r.getWidth() - 4.0f, r.getHeight() - 4.0f), c);
            shadow.draw (g, halo, primaryColour.withAlpha ((juce::uint8) 0x8c), 14);
            base = primaryColour.brighter (0.15f);
        }
        g.setGradientFill (
            juce::ColourGradient (base.brighter (0.12f), r.getX(), r.getY(), base.darker (0.2f), r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, c);
        if (highlighted)
        {
            g.setColour (juce::Colour (0x1fffffff));
            g.fillRoundedRectangle (r, c);
        }
        content = juce::Colour (0xd1000000);
    }
    else if (active)
    {
        g.setColour (accent);
        g.fillRoundedRectangle (r, c);
        content = juce::Colour (0xd1000000);
    }
    else
    {
        g.setColour (highlighted ? Theme::controlHover : Theme::control);
        g.fillRoundedRectangle (r, c);
        g.setColour (highlighted ? Theme::outline.brighter (0.25f) : Theme::outline);
        g.drawRoundedRectangle (r.reduced (0.5f), c, 1.0f);
        content = Theme::text;
    }
    // Painted over whichever face was chosen, so a key can be ringed and active or primary at
    // once.
    if (ringed)
    {
        g.setColour (accent.brighter (0.3f));
        g.drawRoundedRectangle (r.reduced (1.0f), c, 2.2f);
    }
    // Only the icon, caption and chevron fade; the face and the ring keep their full colours.
    if (!isEnabled()) // also false while any parent is disabled
        content = content.withMultipliedAlpha (0.4f);

    const auto th = textHeight;
    const auto font = Theme::font (th, 4);
    const auto text = label.toUpperCase();
    const auto spacing = 0.08f * th;
    const auto tw = text.isEmpty() ? 0.0f : textWidth (font, text) + spacing * (float) text.length();

    const auto icon = showIcon ? 1.05f * th : 0.0f;
    const auto gap = (showIcon && text.isNotEmpty()) ? 0.5f * th : 0.0f;
    const auto menu = hasMenu ? 0.55f * th + 0.5f * th : 0.0f;
    // Icon, gap, caption and chevron are centred as one block. At th = 14 with an icon and a
    // caption 40 wide that is 14.7 + 7 + 40 = 61.7, so the block starts 30.85 left of the centre.
    const auto startX = r.getCentreX() - (tw + icon + gap + menu) / 2.0f;

    if (showIcon)
        Theme::drawIcon (g, iconKind, { startX, r.getCentreY() - icon / 2.0f, icon, icon }, content, juce::jmax (0.16f * th, 1.6f));

    const auto textX = startX + icon + gap;
    if (text.isNotEmpty())
    {
        g.setColour (content);
        g.setFont (font);
        Theme::drawTrackedText (g, text, { textX, r.getY(), tw + 4.0f, r.getHeight() }, juce::Justification::centredLeft, spacing);
    }
    if (hasMenu)
    {
        // A lone chevron has nothing to stand clear of, so it gets no lead.
        const auto lead = (text.isEmpty() && !showIcon) ? 0.0f : 0.5f * th;
        drawChevron (g, { textX + tw + lead, r.getCentreY() }, 0.55f * th, content);
    }
}

//==============================================================================
KeyButton::KeyButton (juce::String label_, juce::Colour onColour_) : label (std::move (label_)), onColour (onColour_) {}

void KeyButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick)
        return; // the right button has its own action: the key doesn't go down
    PressButton::mouseDown (e);
}

void KeyButton::mouseUp (const juce::MouseEvent& e)
{
    // Makes the same test as mouseDown: the base class never saw this press, so it mustn't see the
    // release. There is no position test, so the action runs even when the button comes up outside
    // the key.
    if (e.mods.isRightButtonDown() && onRightClick)
    {
        onRightClick();
        return;
    }
    PressButton::mouseUp (e);
}

void KeyButton::refreshShown()
{
    juce::String key;
    // isOn is asked here just to notice a change; paintButton asks it again for the colour it
    // draws.
    key << label << "|" << (int) (isOn && isOn()) << (int) dimmed << (int) hasMenu << (int) isEnabled() << "|"
        << (juce::int64) onColour.getARGB();
    if (key != shownKey)
    {
        shownKey = key;
        repaint();
    }
}

void KeyButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = pressInset (getLocalBounds().toFloat(), down);
    const auto c = juce::jmin (0.25f * r.getHeight(), 6.0f);
    const bool on = isOn && isOn();

    if (on)
    {
        g.setColour (onColour);
        g.fillRoundedRectangle (r, c);
    }
    else
    {
        const auto top = highlighted ? Theme::controlHover.brighter (0.08f) : Theme::controlHover;
        g.setGradientFill (juce::ColourGradient (top, r.getX(), r.getY(), Theme::control.darker (0.15f), r.getX(), r.getBottom(), false));
        g.fillRoundedRectangle (r, c);
        g.setColour (whiteAlpha (highlighted ? 0x24 : 0x14));
        g.drawRoundedRectangle (r.reduced (0.5f), c, 1.0f);
    }

    const auto content = on ? juce::Colours::black : Theme::text.withAlpha ((juce::uint8) 0xeb);
    const auto th = textHeight;
    const auto font = Theme::font (th, 4);
    g.setFont (font);

    auto drawCaption = [&] (juce::Rectangle<float> area, juce::Justification justification)
    {
        g.setColour (content);
        // Letter-spaced drawing is used only for a positive spacing; plain text is cut with an
        // ellipsis when the area is too narrow.
        if (letterSpacing > 0.0f)
            Theme::drawTrackedText (g, label, area, justification, letterSpacing);
        else
            g.drawText (label, area, justification, true);
    };

    if (!hasMenu)
    {
        drawCaption (r, juce::Justification::centred);
    }
    else
    {
        const auto aw = textWidth (font, label) + letterSpacing * (float) label.length();
        // One 0.6 * th is the gap, the other the chevron. At th = 12 and a caption 20 wide the
        // block is 34.4 wide, starts 17.2 left of the centre and has its chevron 27.2 after the
        // start.
        const auto startX = r.getCentreX() - (aw + 0.6f * th + 0.6f * th) / 2.0f;
        drawChevron (g, { startX + aw + 0.6f * th, r.getCentreY() }, 0.6f * th, content);
        drawCaption (rect (startX, r.getY(), aw + 2.0f, r.getHeight()), juce::Justification::centredLeft);
    }

    // A translucent veil laid over face and caption last, so the lit or unlit colours still show
    // through. It doesn't stop clicks.
    if (dimmed)
    {
        g.setColour (juce::Colour (0x99191a1d));
        g.fillRoundedRectangle (r, c);
    }
}

//==============================================================================
void CueKey::refreshShown()
{
    // One bit per state: lit, available and enabled together give 1 + 2 + 4 = 7. The initial -1
    // matches no combination, so the first call repaints.
    const int key = (isOn && isOn() ? 1 : 0) | (!isAvailable || isAvailable() ? 2 : 0) | (isEnabled() ? 4 : 0);
    if (key != shownKey)
    {
        shownKey = key;
        repaint();
    }
}

void CueKey::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto r = pressInset (getLocalBounds().toFloat(), down).reduced (2.0f);
    const bool on = isOn && isOn();
    const bool available = !isAvailable || isAvailable();

    juce::Colour iconColour;
    if (on)
    {
        juce::Path face;
        face.addRoundedRectangle (r, 6.0f);
        shadow.draw (g, face, Theme::warning, 10);
        g.setColour (Theme::warning);
        g.fillPath (face);
        iconColour = juce::Colour (0xbf000000);
    }
    else
    {
        g.setColour (Theme::control);
        g.fillRoundedRectangle (r, 6.0f);
        iconColour = available ? Theme::textSoft : Theme::textMuted;
    }
    // Centred on the full bounds rather than on the face, so the icon stays put while the face is
    // pressed in.
    Theme::drawIcon (g, Theme::Icon::headphones, juce::Rectangle<float> (14.0f, 14.0f).withCentre (getLocalBounds().toFloat().getCentre()),
                     iconColour, 1.8f);
}

//==============================================================================
double AmountBar::valueAt (float x) const
{
    // The track starts at x = 1 and ends 1 px before the right edge. At a width of 102, x = 26
    // gives 25 / 100 = 0.25, and x = 0 gives -0.01, clamped to 0. The lower limit of 1 avoids
    // dividing by zero on a tiny bar.
    const auto v = ((double) x - 1.0) / juce::jmax ((double) getWidth() - 2.0, 1.0);
    return juce::jlimit (0.0, 1.0, v);
}

float AmountBar::thumbX() const
{
    const auto W = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    // The centre stays 5.5 px from both ends so that the 9 px thumb isn't cut off. At a width of
    // 68 the values 0, 0.5 and 1 give 5.5, 34 and 62.5.
    const auto x = (float) finiteOr (value, 0.0) * W + 1.0f;
    if (x < 5.5f)
        return 5.5f;
    return juce::jmin (x, (float) getWidth() - 5.5f);
}

void AmountBar::set (double v)
{
    value = v;
    repaint();
    // Comes last, so the owner's callback finds the new value already stored.
    if (onChange)
        onChange (value);
}

void AmountBar::mouseDown (const juce::MouseEvent& e)
{
    set (valueAt (e.position.x));
}

void AmountBar::mouseDrag (const juce::MouseEvent& e)
{
    set (valueAt (e.position.x));
}

// The presses of the double click have already set the value under the pointer, so the owner hears
// those before the default. A non-finite default leaves that value standing.
void AmountBar::mouseDoubleClick (const juce::MouseEvent&)
{
    // The owner's default is kept to the bar's range, so the callback only
    // ever hears a value the bar can show.
    if (std::isfinite (defaultValue))
        set (juce::jlimit (0.0, 1.0, defaultValue));
}

void AmountBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto W = juce::jmax (w - 2.0f, 0.0f);
    const auto y0 = h / 2.0f - 2.5f;
    const auto v = (float) juce::jlimit (0.0, 1.0, finiteOr (value, 0.0));

    g.setColour (Theme::hairline);
    g.fillRoundedRectangle (rect (1.0f, y0, W, 5.0f), 2.5f);
    g.setColour (colour.withAlpha (active ? (juce::uint8) 0xff : (juce::uint8) 0x59));
    // At least 5 px long, as long as the bar is high: at 0 a round dot remains, within the thumb's
    // outline.
    g.fillRoundedRectangle (rect (1.0f, y0, juce::jmax (v * W, 5.0f), 5.0f), 2.5f);
    g.setColour (juce::Colour (active ? 0xf2ffffffu : 0x80ffffffu));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ thumbX(), h / 2.0f }));
}

//==============================================================================
void StemPad::mouseDown (const juce::MouseEvent& e)
{
    // The base class's handling may delete this pad. The pointer is tested first because onPress
    // is a member and would be gone with it.
    juce::Component::SafePointer<StemPad> self (this);
    PadButton::mouseDown (e);
    if (self != nullptr && onPress)
        onPress();
}

void StemPad::mouseUp (const juce::MouseEvent& e)
{
    // The click may remove the pad; the release is only reported while it lives.
    juce::Component::SafePointer<StemPad> self (this);
    // The base class goes first, so a click it raises is handled before the owner hears of the
    // release.
    PadButton::mouseUp (e);
    if (self != nullptr && onRelease)
        onRelease();
}
