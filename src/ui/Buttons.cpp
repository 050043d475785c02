/*
 * Draws the program's custom buttons and works out how much room their captions need. Apart from
 * the help button, each paint method first shrinks its rectangle through pressInset and places
 * everything else inside the result, so a pressed button shrinks as a whole. Layers go from back
 * to front: glow, body, outline or gloss, then icon and text. The chrome button's width methods
 * and its painting share the same text measurements, so a change to padding, tracking or icon size
 * has to be made in both.
 */
#include "ui/Buttons.h"

#include "platform/Launcher.h"
#include "ui/DrawingHelpers.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
using tunelark::drawing::alphaFrom;
using tunelark::drawing::rect;
using tunelark::drawing::whiteAlpha;

juce::Path rounded (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

// A 1-pixel line just inside the rectangle.
void outlineRect (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour)
{
    g.setColour (colour);
    // A stroke is centred on its path, so moving the path half a pixel inwards keeps the whole
    // line inside.
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
}

// Only sets the fill; the caller draws the shape afterwards, and the gradient spans the height of
// r.
void verticalGradient (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour top, juce::Colour bottom)
{
    g.setGradientFill (juce::ColourGradient (top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
}

// Each button passes its own cache. Call this before filling the body, which has to cover the
// middle of the glow.
void glow (juce::Graphics& g, tunelark::drawing::CachedShadow& cache, const juce::Path& shape, juce::Colour colour, int radius)
{
    cache.draw (g, shape, colour, radius);
}

float lineWidth (const juce::Font& f, const juce::String& s)
{
    return f.getStringWidthFloat (s);
}
} // namespace

//==============================================================================
PressButton::PressButton() : juce::Button ({})
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Takes 3.5% off each side, so a pressed button is drawn at 93% about the same centre: 100 x 40
// becomes 93 x 37.2. Only the drawing shrinks; the component's bounds stay as they are.
juce::Rectangle<float> PressButton::pressInset (juce::Rectangle<float> r, bool down)
{
    if (!down)
        return r;
    return r.reduced (0.035f * r.getWidth(), 0.035f * r.getHeight());
}

//==============================================================================
ScreenTab::ScreenTab (juce::String caption_, int iconKind_, juce::Colour accent_)
    : caption (std::move (caption_)), iconKind (iconKind_), accent (accent_)
{
    // The button's name is empty, so the title is what assistive technology gets to read.
    setTitle (caption);
}

void ScreenTab::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = pressInset (rect (0.5f, 0.5f, (float) getWidth() - 1.0f, (float) getHeight() - 1.0f), down);

    if (selected)
    {
        // The glow's shape is a pixel smaller than the tab on each side, so its own edge stays
        // hidden under the body.
        glow (g, shadow, rounded (rect (r.getX() + 1.0f, r.getY() + 1.0f, r.getWidth() - 2.0f, r.getHeight() - 2.0f), 10.0f),
              Theme::red.withAlpha ((juce::uint8) 0x73), 10);
        verticalGradient (g, r, Theme::red.brighter (0.1f), Theme::red.darker (0.35f));
        g.fillRoundedRectangle (r, 10.0f);
        outlineRect (g, r, 10.0f, whiteAlpha (0x2e));
    }
    else
    {
        g.setColour (highlighted ? Theme::controlHover : Theme::control.darker (0.15f));
        g.fillRoundedRectangle (r, 10.0f);
        outlineRect (g, r, 10.0f, whiteAlpha (highlighted ? 0x29 : 0x17));
    }

    const auto f = (selected || highlighted) ? Theme::text : Theme::text.withAlpha ((juce::uint8) 0xd9);
    const auto font = Theme::font (15.0f, 2);
    const auto t = compact ? 0.0f : lineWidth (font, caption);
    const auto gap = compact ? 0.0f : 10.0f;
    // Centres icon, gap and caption as one group: a 60-pixel caption makes it 20 + 10 + 60 = 90
    // wide, starting 45 left of the centre. In compact mode only the icon's 20 pixels count.
    const auto x0 = r.getCentreX() - (20.0f + gap + t) / 2.0f;

    Theme::drawIcon (g, iconKind, { x0, r.getCentreY() - 10.0f, 20.0f, 20.0f }, f, 1.4f);
    if (!compact)
    {
        g.setColour (f);
        g.setFont (font);
        // The 30 is the icon plus the gap. Four pixels more than the measured width keep rounding
        // from cutting the caption short.
        g.drawText (caption, rect (x0 + 30.0f, r.getY(), t + 4.0f, r.getHeight()), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
ChromeButton::ChromeButton (juce::String label_, std::optional<int> icon_, juce::Colour accent_)
    : label (std::move (label_)), icon (icon_), accent (accent_)
{
    setTitle (label);
}

// True for bright colours that are almost grey. (240, 240, 235) has a saturation of 0.02 and a
// brightness of 0.94 and is plain; a mid grey of 128 is too dark at 0.5. Black would divide by
// zero, so its saturation is taken as 0, and it fails on brightness.
bool ChromeButton::usesPlainLook (juce::Colour accent)
{
    const auto r = (int) accent.getRed(), gr = (int) accent.getGreen(), b = (int) accent.getBlue();
    const auto mx = juce::jmax (r, gr, b), mn = juce::jmin (r, gr, b);
    const auto saturation = mx == 0 ? 0.0f : (float) (mx - mn) / (float) mx;
    const auto brightness = (float) mx / 255.0f;
    return saturation < 0.1f && brightness > 0.8f;
}

// Picks dark text for light accents by a weighted brightness in which green counts most and blue
// least. Pure yellow gives about 0.97 and gets black; pure blue gives about 0.26 and gets the
// normal text colour.
juce::Colour ChromeButton::colouredForeground (juce::Colour accent)
{
    const auto r = accent.getFloatRed(), gr = accent.getFloatGreen(), b = accent.getFloatBlue();
    const auto perceived = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
    return perceived > 0.72f ? juce::Colours::black.withAlpha ((juce::uint8) 0xcc) : Theme::text;
}

juce::String ChromeButton::shownText() const
{
    return shownText (label);
}

// Both measuring and painting go through here, because capitals are wider than the letters they
// replace.
juce::String ChromeButton::shownText (const juce::String& caption) const
{
    return caps ? caption.toUpperCase() : caption;
}

juce::Font ChromeButton::textFont() const
{
    return Theme::font (textHeight, caps ? 4 : 2);
}

float ChromeButton::textWidth() const
{
    return textWidth (label);
}

float ChromeButton::textWidth (const juce::String& caption) const
{
    const auto text = shownText (caption);
    // The same 0.6 pixels per character that paintButton passes to drawTrackedText; if the two
    // differ, the caption no longer matches its measured width.
    const auto tracking = caps ? 0.6f : 0.0f;
    return lineWidth (textFont(), text) + tracking * (float) text.length();
}

// The width with comfortable padding. A 50-pixel text at height 13 with an icon and no capitals
// needs 50 + 21 + 30 = 101.
int ChromeButton::getIdealWidth() const
{
    auto width = textWidth();
    if (icon)
        width += textHeight + 8.0f;
    width += caps ? 26.0f : 30.0f;
    return (int) std::ceil (width);
}

// The same sum with the padding cut to 12 pixels in both styles (26 - 14 or 30 - 18), which is
// also the margin paintButton subtracts when it works out the room for a shortened label. The 101
// of the ideal width becomes 83.
int ChromeButton::leastWidthFor (const juce::String& caption) const
{
    auto width = textWidth (caption);
    if (icon)
        width += textHeight + 8.0f;
    width += caps ? 26.0f : 30.0f;
    return (int) std::ceil (width) - (caps ? 14 : 18);
}

// Must agree with leastWidthFor (label), since labelFits uses this one and the short label is
// tested with the other.
int ChromeButton::getLeastWidth() const
{
    return getIdealWidth() - (caps ? 14 : 18);
}

int ChromeButton::getShortLeastWidth() const
{
    return leastWidthFor (shortLabel.isNotEmpty() ? shortLabel : label);
}

// The short label steps in only where the full one doesn't fit and the short one does. Narrower
// still, the full label is used again and cut with an ellipsis.
bool ChromeButton::showsShortLabel() const
{
    return shortLabel.isNotEmpty() && !labelFits() && getWidth() >= leastWidthFor (shortLabel);
}

bool ChromeButton::labelFits() const
{
    return label.isEmpty() || getWidth() >= getLeastWidth();
}

// Puts the full label on top of the tooltip whenever the button can't show it whole, including
// when the short label is shown. A tooltip that already starts with the label is left alone, so it
// isn't said twice.
juce::String ChromeButton::getTooltip()
{
    const auto tip = PressButton::getTooltip();
    if (labelFits() || tip.startsWith (label))
        return tip;
    return tip.isEmpty() ? label : label + "\n" + tip;
}

void ChromeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = pressInset (rect (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f), down);
    const bool enabled = isEnabled();
    const bool hover = highlighted && enabled;

    // Fades everything drawn from here on as one picture, so overlapping layers don't show through
    // each other. The layer has to be ended at the bottom, so no path may return in between.
    if (!enabled)
        g.beginTransparencyLayer (0.45f);

    juce::Colour f;
    if (usesPlainLook (accent))
    {
        auto fill = Theme::control;
        if (down)
            fill = Theme::control.darker (0.2f);
        else if (hover)
            fill = Theme::controlHover;
        g.setColour (fill);
        g.fillRoundedRectangle (r, 7.0f);
        outlineRect (g, r, 7.0f, hover ? Theme::outline.brighter (0.25f) : Theme::outline);
        f = Theme::text;
    }
    else
    {
        verticalGradient (g, r, accent.brighter (0.12f), accent.darker (0.18f));
        g.fillRoundedRectangle (r, 7.0f);
        if (hover)
        {
            g.setColour (whiteAlpha (0x1f));
            g.fillRoundedRectangle (r, 7.0f);
        }
        outlineRect (g, r, 7.0f, juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        f = colouredForeground (accent);
    }

    // Halves the text's alpha on top of the layer's 0.45, so an opaque text colour ends at about
    // 22% and fades more than the body.
    if (!enabled)
        f = f.withAlpha ((juce::uint8) juce::jmin (0xff, juce::roundToInt (f.getAlpha() / 2.0f)));

    const bool useShort = showsShortLabel();
    const auto text = useShort ? shownText (shortLabel) : shownText();
    float t = useShort ? textWidth (shortLabel) : textWidth();
    float i = 0.0f, gap = 0.0f;
    if (icon)
    {
        i = textHeight + 2.0f;
        gap = text.isNotEmpty() ? 7.0f : 0.0f;
    }
    // Too narrow: the label shortens with an ellipsis, and gives way to the
    // icon alone when not even a few letters would show.
    const bool fits = labelFits() || useShort;
    bool showText = text.isNotEmpty();
    if (!fits && showText)
    {
        // What is left for text after margin, icon and gap. At width 60 and text height 13 with an
        // icon, that is 60 - 12 - 15 - 7 = 26, less than 3 x 13 = 39, so only the icon stays.
        // Without an icon the text is kept, however little room it has.
        const auto room = (float) getWidth() - 12.0f - i - gap;
        if (icon && room < 3.0f * textHeight)
        {
            showText = false;
            gap = 0.0f;
            t = 0.0f;
        }
        else
            t = juce::jmax (0.0f, room);
    }
    // Clearing t and gap above is what centres a lone icon here.
    const auto x0 = r.getCentreX() - (t + i + gap) / 2.0f;

    if (icon)
        Theme::drawIcon (g, *icon, { x0, r.getCentreY() - i / 2.0f, i, i }, f, caps ? 2.0f : 1.6f);

    if (showText)
    {
        g.setColour (f);
        g.setFont (textFont());
        // Tracked drawing is used only for a caption that fits; a shortened one goes through
        // drawText for its ellipsis, and its box gets no spare pixels because t is already all the
        // room there is.
        if (fits && caps)
            Theme::drawTrackedText (g, text, rect (x0 + i + gap, r.getY(), t + 4.0f, r.getHeight()), juce::Justification::centredLeft,
                                    0.6f);
        else if (fits)
            g.drawText (text, rect (x0 + i + gap, r.getY(), t + 4.0f, r.getHeight()), juce::Justification::centredLeft, true);
        else
            g.drawText (text, rect (x0 + i + gap, r.getY(), t, r.getHeight()), juce::Justification::centredLeft, true);
    }

    if (!enabled)
        g.endTransparencyLayer();
}

//==============================================================================
HelpButton::HelpButton (juce::String helpPath_) : helpPath (std::move (helpPath_))
{
    setTooltip ("Open help for this screen on " + juce::URL (Theme::siteUrl).getDomain());
}

juce::String HelpButton::helpUrl() const
{
    // Adds the slash itself, so helpPath is given without a leading one.
    return Theme::siteUrl + "/" + helpPath;
}

void HelpButton::clicked()
{
    tunelark::Launcher::openLink (helpUrl());
}

void HelpButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // The disc keeps its 22 pixels whatever size the button has. The pressed state is ignored, so
    // this button doesn't shrink.
    const juce::Rectangle<float> disc{ (float) getWidth() / 2.0f - 11.0f, (float) getHeight() / 2.0f - 11.0f, 22.0f, 22.0f };
    g.setColour (whiteAlpha (highlighted ? 0x29 : 0x14));
    g.fillEllipse (disc);
    g.setColour (Theme::textSoft);
    g.setFont (Theme::font (14.0f, 2));
    g.drawText ("?", disc, juce::Justification::centred, false);
}

//==============================================================================
void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = pressInset (getLocalBounds().toFloat(), down);
    const auto s = juce::jmin (r.getWidth(), r.getHeight());
    const auto c = r.getCentre();

    if (disc)
    {
        const auto d = rect (c.x - s / 2.0f + 1.0f, c.y - s / 2.0f + 1.0f, s - 2.0f, s - 2.0f);
        g.setColour (highlighted ? colour.brighter (0.2f) : colour);
        g.fillEllipse (d);
        // A margin of 30% on each side leaves the icon 40% of the disc: a 32-pixel button has a
        // disc of 30, margins of 9 and an icon of 12.
        const auto m = 0.3f * d.getWidth();
        auto area = rect (d.getX() + m, d.getY() + m, d.getWidth() - 2.0f * m, d.getHeight() - 2.0f * m);
        // A play triangle has its weight on the left, so it looks centred only when moved a little
        // to the right.
        if (iconKind == Theme::Icon::play)
            area = area.translated (1.0f, 0.0f);
        Theme::drawIcon (g, iconKind, area, Theme::panel, 1.6f);
    }
    else
    {
        const auto side = 0.7f * s;
        Theme::drawIcon (g, iconKind, juce::Rectangle<float> (side, side).withCentre (c), highlighted ? colour.brighter (0.3f) : colour,
                         1.6f);
    }
}

//==============================================================================
void RoundButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto r = pressInset (getLocalBounds().toFloat(), down);
    const auto c = r.getCentre();
    // Leaves 3 pixels all round for the bezel: a 40-pixel button has a face of 34. The lower limit
    // of 0 keeps a tiny button from getting a negative size.
    const auto e = juce::jmax (juce::jmin (r.getWidth(), r.getHeight()) - 6.0f, 0.0f);
    const auto face = juce::Rectangle<float> (e, e).withCentre (c);

    if (lit)
    {
        juce::Path shape;
        shape.addEllipse (face);
        glow (g, shadow, shape, colour.withAlpha ((juce::uint8) 0xe6), 20);
    }

    const auto bezel = juce::Rectangle<float> (e + 6.0f, e + 6.0f).withCentre (c);
    g.setColour (juce::Colours::black);
    g.fillEllipse (bezel);

    if (ring)
    {
        g.setColour (colour);
        g.drawEllipse (bezel.reduced (0.5f), 2.5f);
    }

    // A radial gradient whose centre lies above and left of the middle, as if lit from there. When
    // the button isn't lit, the lower alphas let the black bezel beneath show through and darken
    // the face.
    g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) (lit ? 0xff : 0xd9)), face.getX() + 0.4f * e,
                                             face.getY() + 0.3f * e, colour.withAlpha ((juce::uint8) (lit ? 0xcc : 0x73)), face.getX() + e,
                                             face.getY() + e, true));
    g.fillEllipse (face);

    // The highlight is inset by 4 pixels on each side, so a face of 8 or less has no room for it.
    if (e > 8.0f)
    {
        g.setGradientFill (juce::ColourGradient (whiteAlpha (0x8c), face.getX() + e / 2.0f, face.getY() + 4.0f, whiteAlpha (0),
                                                 face.getX() + e / 2.0f, face.getY() + e / 2.0f, false));
        g.fillEllipse (face.getX() + 4.0f, face.getY() + 4.0f, e - 8.0f, e - 8.0f);
    }

    const auto side = 0.36f * e;
    Theme::drawIcon (g, iconKind, juce::Rectangle<float> (side, side).withCentre (c), juce::Colours::black.withAlpha ((juce::uint8) 0xa6),
                     2.2f);
}

//==============================================================================
float PadButton::lighting() const
{
    // An off pad is dark whatever its level; an on pad without a level is fully lit.
    return on ? (float) level.value_or (1.0) : 0.0f;
}

// Steps down by half a point until the text fits or the size is 6 or less, so the text may still
// be too wide for the result. From 11, a text that fits at 9.5 is measured at 11, 10.5, 10 and
// 9.5.
float PadButton::fittedTextSize (const juce::String& text, float startSize, float width)
{
    auto size = startSize;
    while (size > 6.0f && lineWidth (Theme::font (size, 4), text) > width)
        size -= 0.5f;
    return size;
}

void PadButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = pressInset (rect (inset, inset, (float) getWidth() - 2.0f * inset, (float) getHeight() - 2.0f * inset), down);
    const bool enabled = isEnabled();

    // The toggle look is complete in itself and returns early. It shows a disabled button only by
    // fainter text, without the veil at the end of the method.
    if (toggleStyle)
    {
        if (on)
        {
            glow (g, shadow, rounded (r, 9.0f), colour.withAlpha ((juce::uint8) 0x80), 12);
            verticalGradient (g, r, colour.brighter (0.1f), colour.darker (0.35f));
            g.fillRoundedRectangle (r, 9.0f);
            outlineRect (g, r, 9.0f, whiteAlpha (0x33));
        }
        else
        {
            verticalGradient (g, r, highlighted ? Theme::controlHover.brighter (0.08f) : Theme::controlHover,
                              Theme::control.darker (0.15f));
            g.fillRoundedRectangle (r, 9.0f);
            outlineRect (g, r, 9.0f, whiteAlpha (highlighted ? 0x24 : 0x14));
        }

        // Never smaller than can be read: past that the caption shortens and
        // the owner's tooltip names the choice.
        const auto text = caption.toUpperCase();
        g.setFont (Theme::font (juce::jmax (8.0f, fittedTextSize (text, textHeight, r.getWidth() - 10.0f)), 4));
        g.setColour (Theme::text.withAlpha ((juce::uint8) (enabled ? 0xff : 0x66)));
        g.drawText (text, r, juce::Justification::centred, true);
        return;
    }

    const auto u = lighting();
    // A component's drawing is clipped to its bounds, so the glow is drawn only when the inset
    // leaves at least 4 pixels around the pad for it.
    if (u > 0.0f && inset >= 4.0f)
        glow (g, shadow, rounded (r, 9.0f), colour.withAlpha (alphaFrom (0.85f * u)), 18);

    // Even an unlit pad shows 18% of its colour. A level of 0.5 gives 0.18 + 0.41 = 0.59, and full
    // light is opaque.
    g.setColour (colour.withAlpha (alphaFrom (0.18f + 0.82f * u)));
    g.fillRoundedRectangle (r, 9.0f);

    const auto gloss = rect (r.getX() + 3.0f, r.getY() + 3.0f, r.getWidth() - 6.0f, r.getHeight() - 6.0f);
    // The gloss fades out at half height. It follows the on state rather than the level, so a
    // dimly lit pad has the bright gloss too.
    g.setGradientFill (
        juce::ColourGradient (whiteAlpha (on ? 0x80 : 0x1f), r.getX(), r.getY() + 3.0f, whiteAlpha (0), r.getX(), r.getCentreY(), false));
    g.fillRoundedRectangle (gloss, 7.0f);

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (rect (r.getX() + 1.0f, r.getY() + 1.0f, r.getWidth() - 2.0f, r.getHeight() - 2.0f), 9.0f, 2.0f);

    // Dark text on a pad lit above one half, otherwise the pad's own colour on its dim body.
    const auto k = u > 0.5f ? juce::Colours::black.withAlpha ((juce::uint8) 0xb2) : colour.withAlpha ((juce::uint8) 0xe6);

    // A sub-label takes precedence over an icon. It rests on the bottom of the upper half, with
    // the caption from 45% of the height down: on a 60-pixel pad, 0 to 30 and 27 to 60. The
    // caption stays white and as written, not in capitals.
    if (subLabel.isNotEmpty())
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (8.0f, 4));
        g.drawText (subLabel, r.withHeight (r.getHeight() / 2.0f), juce::Justification::centredBottom, true);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (textHeight, 4));
        g.drawText (caption, rect (r.getX(), r.getY() + 0.45f * r.getHeight(), r.getWidth(), 0.55f * r.getHeight()),
                    juce::Justification::centredTop, true);
    }
    else if (icon)
    {
        const auto side = 0.66f * juce::jmin (r.getWidth(), r.getHeight());
        Theme::drawIcon (g, *icon, juce::Rectangle<float> (side, side).withCentre (r.getCentre()),
                         u > 0.5f ? juce::Colours::black.withAlpha ((juce::uint8) 0xb2) : colour.withAlpha ((juce::uint8) 0xf2), 1.8f);
    }
    else
    {
        const auto text = caption.toUpperCase();
        // Unlike the toggle look, this has no minimum of 8, so long captions can shrink to about 6
        // before they are cut.
        g.setFont (Theme::font (fittedTextSize (text, textHeight, r.getWidth() - 8.0f), 4));
        g.setColour (k);
        g.drawText (text, r, juce::Justification::centred, true);
    }

    // Painted last, so the half-transparent veil dims the glow's inner part, body, icon and text
    // alike.
    if (!enabled)
    {
        g.setColour (Theme::panel.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (r, 9.0f);
    }
}
