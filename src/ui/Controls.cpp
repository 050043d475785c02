/*
 * Draws the segmented switch, knob, faders, jog wheel and search field, and turns mouse and text
 * input into callbacks to their owner. The knob and both faders work out a position from the
 * mouse, clamp it and pass it through change and applyChange, so onChange runs after the new value
 * is stored and a repaint requested. Painting and hit testing share the same geometry, so the
 * constants on both sides must change together. The jog wheel reports touches and turns relative
 * to the last angle instead of a value. The search field forwards its editor's text and remembers
 * what it last reported.
 */
#include "ui/Controls.h"

#include "ui/DrawingHelpers.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
using tunelark::drawing::alphaFrom;
using tunelark::drawing::rect;
using tunelark::drawing::whiteAlpha;

// A NaN fails both comparisons and comes back unchanged; applyChange then refuses it, so it never
// reaches a stored value.
double clampTo (double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The shared change rule: store, repaint, then report, and only for a real,
// finite change.
template <typename T>
bool applyChange (juce::Component& c, T& stored, T newValue)
{
    // NaN needs this check of its own: it is unequal even to itself, so the comparison below would
    // count it as a change each time.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite (newValue))
            return false;
    if (newValue == stored)
        return false;
    // Callers invoke onChange only after this returns true, so a callback that reads the control
    // back already finds the new value.
    stored = newValue;
    c.repaint();
    return true;
}

// Shared press handler of the faders: a press is a drag to the pressed point.
template <typename Fader>
void pressAsDrag (Fader& fader, const juce::MouseEvent& e)
{
    // This works only while mouseDrag reads nothing but the event's own position; a handler that
    // relied on a remembered starting point would need it set here first.
    fader.mouseDrag (e);
}
} // namespace

//==============================================================================
float Segmented::neededWidth (int item) const
{
    // The 12 pixels cover the 10 that paint keeps free around a label, plus 2 to spare.
    return Theme::font (15.0f, 0).getStringWidthFloat (items[item]) + 12.0f;
}

// Gives one more entry than there are items, so segment i always runs from entry i to entry i + 1;
// without items the list is empty. paint, segmentAt and getTooltipAt all take their borders from
// here.
std::vector<float> Segmented::edges() const
{
    const auto n = items.size();
    const auto w = (float) getWidth();
    std::vector<float> at;
    if (n == 0)
        return at;
    float widest = 0.0f, total = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        widest = juce::jmax (widest, neededWidth (i));
        total += neededWidth (i);
    }
    // Segments are equal if the widest label fits an equal share, otherwise proportional to need.
    // With needs of 30, 40 and 80 in a width of 200, 80 * 3 = 240 is too much, so the shares are
    // 200 * 30 / 150 = 40, then 53.3 and 106.7. In a width of 300 each gets 100.
    const bool equal = widest * (float) n <= w || !(total > 0.0f);
    float x = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        at.push_back (x);
        x += equal ? w / (float) n : w * neededWidth (i) / total;
    }
    // The last border is the width itself, not the running sum, so rounding errors can't leave a
    // gap at the right.
    at.push_back (w);
    return at;
}

// Returns nothing without items, width or a finite x. Otherwise a position off either end counts
// as the nearest segment, so a result is always a valid index into items.
std::optional<int> Segmented::segmentAt (float x) const
{
    const auto n = items.size();
    const auto w = (float) getWidth();
    if (n == 0 || !(w > 0.0f) || !std::isfinite (x))
        return std::nullopt;
    const auto at = edges();
    // Searching from the right finds the last border at or before x. A border belongs to the
    // segment on its right: with borders at 0, 40 and 93.3, x = 40 gives segment 1, and anything
    // below 40 falls through to 0.
    for (int i = n - 1; i > 0; --i)
        if (x >= at[(size_t) i])
            return i;
    return 0;
}

juce::String Segmented::getTooltipAt (juce::Point<int> position)
{
    const auto i = segmentAt ((float) position.x);
    if (!i)
        return {};
    const auto at = edges();
    // As paint fits it: squeezed to 80 % at most, then cut.
    juce::Array<int> glyphs;
    juce::Array<float> ends;
    Theme::font (15.0f, 0).getGlyphPositions (items[*i].trim(), glyphs, ends);
    // Must equal the width of the text area in paint, rounding included, or tooltips and shortened
    // labels stop matching.
    const auto room = (float) juce::jmax (juce::roundToInt (at[(size_t) *i + 1] - at[(size_t) *i] - 10.0f), 0);
    // With room for 60 pixels, a text 75 wide needs 75 * 0.8 = 60 and gets the tooltip, while one
    // 74 wide needs 59.2 and gets none.
    return !ends.isEmpty() && ends.getLast() * 0.8f >= room ? items[*i] : juce::String();
}

void Segmented::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto all = rect (0.0f, 0.0f, W, H);
    g.setColour (Theme::control);
    g.fillRoundedRectangle (all, 7.0f);
    g.setColour (Theme::outline);
    g.drawRoundedRectangle (all.reduced (0.5f), 7.0f, 1.0f);

    g.setFont (Theme::font (15.0f, 0));
    const auto n = items.size();
    if (n == 0)
        return;
    const auto at = edges();
    const auto x = [&at] (int i) { return at[(size_t) i]; };
    const auto sw = [&at] (int i) { return at[(size_t) i + 1] - at[(size_t) i]; };

    const auto s = selected;
    // A selected index outside the items is allowed and simply highlights nothing.
    if (s >= 0 && s < n)
    {
        g.setColour (Theme::red.withAlpha ((juce::uint8) 0x38));
        g.fillRoundedRectangle (rect (x (s) + 2.0f, 2.0f, sw (s) - 4.0f, H - 4.0f), 5.5f);
        g.setColour (Theme::red.withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (rect (x (s) + 2.5f, 2.5f, sw (s) - 5.0f, H - 5.0f), 5.5f, 1.2f);
    }

    g.setColour (juce::Colours::white);
    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<int> area (juce::roundToInt (x (i) + 5.0f), 0, juce::jmax (juce::roundToInt (sw (i) - 10.0f), 0),
                                         getHeight());
        g.drawFittedText (items[i], area, juce::Justification::centred, 1, 0.8f);
    }

    g.setColour (whiteAlpha (0x26));
    // Leaves out the separators at both sides of the selected segment, where its own outline
    // stands. With segment 1 selected, those are borders 1 and 2.
    for (int i = 1; i < n; ++i)
        if (i != s && i != s + 1)
            g.fillRect (rect (x (i), 7.0f, 1.0f, H - 14.0f));
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    const auto i = segmentAt (e.position.x);
    if (!i || *i == selected)
        return;
    // Stored before onChange runs, so a callback that looks at selected sees the new segment.
    // Pressing the segment already selected never gets this far.
    selected = *i;
    repaint();
    if (onChange)
        onChange (selected);
}

//==============================================================================
Knob::Knob (juce::String label_, std::pair<double, double> range)
    : label (std::move (label_)), minimum (range.first), maximum (range.second)
{
    // A range such as -12 to 12 starts at 0, and 20 to 100 starts at 20. mouseDoubleClick repeats
    // this rule when no default is set, so keep the two alike.
    value = (minimum <= 0.0 && 0.0 < maximum) ? 0.0 : minimum;
    dragStartValue = value;
    // Uses the member, because the parameter label_ has been moved from by now.
    setTooltip (label + ": drag to turn, double-click to reset");
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

// The mouse handlers check this before clamping. Equal limits pass: the knob then has a single
// possible value.
bool Knob::hasRange() const
{
    return std::isfinite (minimum) && std::isfinite (maximum) && minimum <= maximum;
}

// Degrees clockwise from straight up, from -135 at the minimum to 135 at the maximum. In a range
// of -12 to 12, the value 6 lies at 0.75 of the span and gives 0.75 * 270 - 135 = 67.5. An empty
// or non-finite span points to the minimum's stop.
double Knob::pointerAngle() const
{
    const auto span = maximum - minimum;
    double proportion = 0.0;
    if (span > 0.0 && std::isfinite (span) && std::isfinite (value))
        proportion = (value - minimum) / span;
    return proportion * 270.0 - 135.0;
}

// In a range such as -12 to 12 the coloured arc grows from the top to either side; in a one-sided
// range such as 0 to 100 it fills up from the lower left stop.
double Knob::arcStartAngle() const
{
    return (minimum < 0.0 && 0.0 < maximum) ? 0.0 : -135.0;
}

void Knob::change (double newValue)
{
    if (applyChange (*this, value, newValue) && onChange)
        onChange (value);
}

void Knob::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // A label takes 14 pixels off the bottom: 12 for the caption and 2 for the gap above it.
    const auto d = label.isEmpty() ? H : juce::jmax (H - 14.0f, 0.0f);
    // The 6 pixels kept free are for the black rim, which is drawn that much wider than the face.
    // The outer jmax stops a tiny component from giving a negative size.
    const auto e = juce::jmax (juce::jmin (maxDiameter, W - 6.0f, d - 6.0f), 0.0f);
    const auto cx = W / 2.0f, cy = d / 2.0f;
    const auto angle = (float) pointerAngle();

    if (arcColour.getAlpha() > 0)
    {
        // The arc runs 5.5 pixels outside the face, but at least 1.5 inside the area's edge, so
        // half of its 2.2 pixel stroke still fits. With a 60 by 60 area and a face of 40, that is
        // min (28.5, 25.5) = 25.5.
        const auto ra = juce::jmax (juce::jmin (juce::jmin (W, d) / 2.0f - 1.5f, e / 2.0f + 5.5f), 0.0f);
        const juce::PathStrokeType stroke (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        juce::Path track;
        track.addCentredArc (cx, cy, ra, ra, 0.0f, juce::degreesToRadians (-135.0f), juce::degreesToRadians (135.0f), true);
        g.setColour (whiteAlpha (0x14));
        g.strokePath (track, stroke);

        const auto a0 = juce::degreesToRadians ((float) arcStartAngle());
        const auto a1 = juce::degreesToRadians (angle);
        // Below 0.01 radians, about 0.57 degrees, only the track shows, so a knob resting at the
        // arc's start has no coloured speck.
        if (std::abs (a1 - a0) > 0.01f)
        {
            juce::Path arc;
            arc.addCentredArc (cx, cy, ra, ra, 0.0f, juce::jmin (a0, a1), juce::jmax (a0, a1), true);
            g.setColour (arcColour);
            g.strokePath (arc, stroke);
        }
    }

    g.setColour (juce::Colours::black);
    g.fillEllipse (juce::Rectangle<float> (e + 6.0f, e + 6.0f).withCentre ({ cx, cy }));

    const auto face = juce::Rectangle<float> (e, e).withCentre ({ cx, cy });
    g.setGradientFill (juce::ColourGradient (Theme::controlHover.brighter (0.25f), face.getX() + 0.35f * e, face.getY() + 0.3f * e,
                                             Theme::bg, face.getX() + e, face.getY() + e, true));
    g.fillEllipse (face);

    juce::Path pointer;
    // Built pointing up around the origin, so that it can be rotated about the knob's centre first
    // and moved into place afterwards. For a face of 40 it reaches from 17.2 to 4.4 pixels above
    // the centre.
    pointer.addRoundedRectangle (-1.25f, -0.43f * e, 2.5f, 0.32f * e, 1.25f);
    g.setColour (juce::Colours::white);
    g.fillPath (pointer, juce::AffineTransform::rotation (juce::degreesToRadians (angle)).translated (cx, cy));

    if (label.isNotEmpty())
    {
        const auto h = juce::jmin (H, 12.0f);
        Theme::drawCaption (g, label, { 0.0f, H - h, W, h }, juce::Justification::centred, Theme::textSoft, labelSize);
    }
}

void Knob::mouseDown (const juce::MouseEvent&)
{
    // mouseDrag measures from this value, so it must be taken at each press.
    dragStartValue = value;
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (!hasRange())
        return;
    const auto dy = (double) e.getDistanceFromDragStartY();
    // Full travel is 150 pixels, and upwards is negative y, hence the minus. From 0 in a range of
    // -12 to 12, dragging up 75 pixels gives 0 + 75 / 150 * 24 = 12. Working from the start value
    // instead of adding steps keeps rounding from piling up.
    change (clampTo (dragStartValue - dy / 150.0 * (maximum - minimum), minimum, maximum));
}

void Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (!hasRange())
        return;
    const auto target = defaultValue ? *defaultValue : ((minimum <= 0.0 && 0.0 < maximum) ? 0.0 : minimum);
    // Clamped because defaultValue may lie outside the range.
    change (clampTo (target, minimum, maximum));
}

//==============================================================================
ChannelFader::ChannelFader()
{
    setTooltip ("Drag to adjust");
}

void ChannelFader::change (double newValue)
{
    if (applyChange (*this, value, newValue) && onChange)
        onChange (value);
}

// The cap is 22 pixels high, so its top travels the height less 22, with 1 at the top and 0 at the
// bottom. At a height of 122 and a value of 0.25 the top is at 75. The scale's longest ticks need
// 7 pixels on each side, hence the 14 taken off the width.
juce::Rectangle<float> ChannelFader::capBounds() const
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto c = juce::jmax (H - 22.0f, 0.0f);
    const auto cw = juce::jmax (juce::jmin (30.0f, W - (showScale ? 14.0f : 4.0f)), 0.0f);
    return { W / 2.0f - cw / 2.0f, c * (1.0f - (float) value), cw, 22.0f };
}

void ChannelFader::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto c = juce::jmax (H - 22.0f, 0.0f);

    if (showScale)
    {
        g.setColour (whiteAlpha (0x2e));
        for (int k = 0; k <= 10; ++k)
        {
            // Half a pixel above the cap's centre line, 11 below its top, so a tick one pixel high
            // is centred on the position it marks: tick 0 on the value 1, tick 10 on the value 0.
            const auto y = (float) k * c / 10.0f + 10.5f;
            const auto length = (k % 5 == 0) ? 7.0f : 4.0f;
            g.fillRect (rect (0.0f, y, length, 1.0f));
            g.fillRect (rect (W - length, y, length, 1.0f));
        }
    }

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (rect (W / 2.0f - 3.0f, 0.0f, 6.0f, H), 3.0f);

    // capBounds computes with the value, so a non-finite one would give a cap without a usable
    // position; only the groove is drawn then.
    if (std::isfinite (value))
        Theme::drawFaderCap (g, capBounds(), true, capColour, &capShadow);
}

void ChannelFader::mouseDown (const juce::MouseEvent& e)
{
    pressAsDrag (*this, e);
}

std::optional<double> ChannelFader::valueAt (float y) const
{
    const auto travel = (double) getHeight() - 22.0;
    if (!(travel > 0.0) || !std::isfinite (y))
        return std::nullopt; // no room to move: any position would mean every value
    // The inverse of capBounds, taking y as the cap's centre: at a height of 122, y = 86 gives 1 -
    // 75 / 100 = 0.25. Positions past either end stop at 1 or 0.
    return clampTo (1.0 - ((double) y - 11.0) / travel, 0.0, 1.0);
}

void ChannelFader::mouseDrag (const juce::MouseEvent& e)
{
    if (const auto v = valueAt (e.position.y))
        change (*v);
}

void ChannelFader::mouseDoubleClick (const juce::MouseEvent&)
{
    // Without a default a double-click leaves the cap where the press put it.
    if (hasDefault)
        change (clampTo (defaultValue, 0.0, 1.0));
}

//==============================================================================
Crossfader::Crossfader() : colour (Theme::textSoft) {}

void Crossfader::change (double newValue)
{
    if (applyChange (*this, value, newValue) && onChange)
        onChange (value);
}

// The value runs from -1 at the left to 1 at the right. In a width of 222 the travel is 200, so 0
// puts the cap's left edge at 100 and its centre at 111, on the middle line.
juce::Rectangle<float> Crossfader::capBounds() const
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto x = juce::jmax (W - 22.0f, 0.0f) * ((float) value + 1.0f) / 2.0f;
    return { x, H / 2.0f - 15.0f, 22.0f, 30.0f };
}

void Crossfader::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    g.setColour (whiteAlpha (0x40));
    g.fillRect (rect (W / 2.0f - 0.5f, 0.0f, 1.0f, H));
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (rect (0.0f, H / 2.0f - 3.0f, W, 6.0f), 3.0f);
    if (std::isfinite (value))
        Theme::drawFaderCap (g, capBounds(), false, colour, &capShadow);
}

void Crossfader::mouseDown (const juce::MouseEvent& e)
{
    pressAsDrag (*this, e);
}

void Crossfader::mouseDrag (const juce::MouseEvent& e)
{
    const auto travel = (double) getWidth() - 22.0;
    if (travel <= 0.0)
        return;
    // The inverse of capBounds with x as the cap's centre: in a width of 222, x = 161 gives 2 *
    // 150 / 200 - 1 = 0.5.
    change (clampTo (2.0 * ((double) e.position.x - 11.0) / travel - 1.0, -1.0, 1.0));
}

void Crossfader::mouseDoubleClick (const juce::MouseEvent&)
{
    change (0.0);
}

//==============================================================================
JogWheel::JogWheel() : accent (Theme::deckA) {}

// Leaves 13 pixels around the platter for the ring, whose centre line lies 9 outside this radius.
// mouseDrag uses the same radius to turn angles into distance.
double JogWheel::platterRadius() const
{
    return juce::jmax (((double) juce::jmin (getWidth(), getHeight()) - 26.0) / 2.0, 0.0);
}

// Takes the short way round where angles jump from 180 to -180: from 179 to -179 the difference is
// -358, which becomes 2. The difference of two angleAt results is never beyond 360 either way, so
// one step is enough.
double JogWheel::wrapDegrees (double delta)
{
    while (delta > 180.0)
        delta -= 360.0;
    while (delta < -180.0)
        delta += 360.0;
    return delta;
}

// This close to the centre, a move of a pixel swings the angle widely, so such points are not used
// for turning.
bool JogWheel::inDeadZone (juce::Point<float> p) const
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    return p.getDistanceFrom (centre) < 6.0f;
}

// Screen y grows downwards, so angles grow clockwise from 0 at the right: straight below the
// centre is 90.
double JogWheel::angleAt (juce::Point<float> p) const
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    return juce::radiansToDegrees (std::atan2 ((double) (p.y - centre.y), (double) (p.x - centre.x)));
}

void JogWheel::paint (juce::Graphics& g)
{
    const auto R = (float) platterRadius();
    const auto cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    const auto a = (float) juce::degreesToRadians (std::isfinite (angle) ? angle : 0.0);
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    const auto outer = juce::Rectangle<float> (2.0f * (R + 9.0f), 2.0f * (R + 9.0f)).withCentre ({ cx, cy });
    // The cached ring has the accent painted into it, so a new accent must discard it.
    if (ringColour != accent)
    {
        ringColour = accent;
        ringCache = {};
    }
    // The middle of the ring's picture lies under the platter's opaque ground
    // drawn below: put down all but a square inside it.
    const auto u = 0.76f * R;
    {
        juce::Graphics::ScopedSaveState beforeRing (g);
        // Half the side of the largest square in a circle of radius u. Its edges are rounded
        // inwards so that it stays under the platter: for u = 76 and a centre at 113, 59.3 to
        // 166.7 becomes 60 to 166.
        const auto half = u / juce::MathConstants<float>::sqrt2;
        g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (cx - half), (int) std::ceil (cy - half),
                                                                       (int) std::floor (cx + half), (int) std::floor (cy + half)));
        ringCache.paint (g, getLocalBounds(),
                         [&] (juce::Graphics& ig)
                         {
                             const float glowWidths[] = { 11.0f, 8.0f, 5.0f };
                             const float glowAlphas[] = { 0.07f, 0.14f, 0.21f };
                             // Widest and faintest first: the strokes overlap, so the glow grows
                             // stronger towards the ring.
                             for (int i = 0; i < 3; ++i)
                             {
                                 ig.setColour (accent.withAlpha (alphaFrom (glowAlphas[i])));
                                 ig.drawEllipse (outer, glowWidths[i]);
                             }
                             ig.setColour (accent.withAlpha ((juce::uint8) 0xf2));
                             ig.drawEllipse (outer, 2.2f);

                             ig.setColour (juce::Colour (0xff0b0b0d));
                             // Drawn last to cover the part of the glow that falls inside the
                             // ring.
                             ig.fillEllipse (outer.reduced (1.5f));
                         });
    }

    // The ticks in two shapes (they never overlap), not 64 lines.
    juce::Path majorTicks, minorTicks;
    for (int i = 0; i < 64; ++i)
    {
        // Four long ticks, a quarter turn apart.
        const bool major = i % 16 == 0;
        const auto t = a + (float) i * twoPi / 64.0f;
        const auto r1 = (major ? 0.8f : 0.83f) * R, r2 = 0.95f * R;
        (major ? majorTicks : minorTicks)
            .addLineSegment ({ cx + r1 * std::cos (t), cy + r1 * std::sin (t), cx + r2 * std::cos (t), cy + r2 * std::sin (t) },
                             major ? 2.0f : 1.3f);
    }
    g.setColour (juce::Colour (0xffd9d9d9));
    g.fillPath (majorTicks);
    g.setColour (juce::Colour (0xcc8c8c8c));
    g.fillPath (minorTicks);

    g.setColour (juce::Colour (0xff050506));
    g.fillEllipse (juce::Rectangle<float> (2.0f * u + 4.0f, 2.0f * u + 4.0f).withCentre ({ cx, cy }));

    for (int j = 0; j < 96; ++j)
    {
        const auto step = twoPi / 96.0f;
        const auto t0 = a + (float) j * step;
        // The extra 0.01 radians laps each wedge under the next, so no hairline gaps show between
        // them.
        const auto t1 = a + (float) (j + 1) * step + 0.01f;
        // Twice the angle in the cosine gives two bright sectors opposite each other, with grey
        // levels from 28 to 71. The angle is taken without the wheel's own, so the sheen turns
        // with the platter.
        const auto v = 0.11f + 0.17f * (0.5f + 0.5f * std::cos (2.0f * ((float) j * step - 0.8f)));
        const auto level = (juce::uint8) juce::roundToInt (255.0f * v);
        juce::Path wedge;
        wedge.addTriangle (cx, cy, cx + u * std::cos (t0), cy + u * std::sin (t0), cx + u * std::cos (t1), cy + u * std::sin (t1));
        g.setColour (juce::Colour (level, level, level));
        g.fillPath (wedge);
    }

    if (u > 0.0f)
    {
        // The platter's shading stands still while it turns: drawn once per size.
        const auto disc = juce::Rectangle<float> (2.0f * u, 2.0f * u).withCentre ({ cx, cy });
        if (disc != shadeDisc)
        {
            shadeDisc = disc;
            shadeCache.image = {}; // drawn anew at the next paint
        }
        const auto box = disc.getSmallestIntegerContainer();
        shadeCache.paint (g, box,
                          [&] (juce::Graphics& ig)
                          {
                              // The drawing below uses the wheel's coordinates; this shifts them
                              // so that the corner of box lands on the picture's origin.
                              ig.addTransform (juce::AffineTransform::translation ((float) -box.getX(), (float) -box.getY()));
                              ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, cx, cy,
                                                                        juce::Colours::black.withAlpha ((juce::uint8) 0x8c), cx + u, cy,
                                                                        true));
                              ig.fillEllipse (disc);
                          });
    }

    g.setColour (whiteAlpha (0x14));
    g.drawEllipse (juce::Rectangle<float> (juce::jmax (2.0f * u - 2.0f, 0.0f), juce::jmax (2.0f * u - 2.0f, 0.0f)).withCentre ({ cx, cy }),
                   1.0f);

    g.setColour (whiteAlpha (0x59));
    // Sine and negated cosine put the dot at the top when the angle is 0, and it moves clockwise
    // as the angle grows.
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ cx + 0.86f * u * std::sin (a), cy - 0.86f * u * std::cos (a) }));
}

// A press in the dead zone still counts as a touch, but has no usable angle; dragging stays false
// until the pointer leaves the zone.
void JogWheel::mouseDown (const juce::MouseEvent& e)
{
    if (inDeadZone (e.position))
    {
        dragging = false;
    }
    else
    {
        lastAngle = angleAt (e.position);
        dragging = true;
    }
    if (onTouch)
        onTouch (true);
}

void JogWheel::mouseDrag (const juce::MouseEvent& e)
{
    if (inDeadZone (e.position))
        return;
    const auto now = angleAt (e.position);
    if (dragging && onTurn)
    {
        const auto delta = wrapDegrees (now - lastAngle);
        // The second argument is the distance along the platter's rim in pixels: 90 degrees at a
        // radius of 100 is about 157. The wheel's drawn angle isn't changed here.
        if (delta != 0.0)
            onTurn (delta, delta * juce::MathConstants<double>::pi / 180.0 * platterRadius());
    }
    // After a press in the dead zone, the first point outside it only sets this reference, so the
    // wheel doesn't jump.
    lastAngle = now;
    dragging = true;
}

void JogWheel::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    if (onTouch)
        onTouch (false);
}

//==============================================================================
SearchField::SearchField (const juce::String& placeholder)
{
    addAndMakeVisible (editor);
    editor.setTextToShowWhenEmpty (placeholder, Theme::textMuted);
    // A narrow field shortens the placeholder; the tooltip keeps the whole of it.
    editor.setTooltip (placeholder);
    editor.setFont (Theme::font (15.0f, 0));
    // The top indent is only a starting value; resized works it out from the real height.
    editor.setIndents (2, 4);

    editor.onTextChange = [this] { report (editor.getText()); };
    editor.onReturnKey = [this] { repaint(); };
    editor.onEscapeKey = [this]
    {
        editor.clear();
        // lastReported is emptied before onChange runs, so the editor's notice of the cleared text
        // finds nothing new in report.
        editor.repaint();
        // Reported at once, even when the field was already empty.
        lastReported = {};
        if (onChange)
            onChange ({});
    };
    editor.onFocusLost = [this] { repaint(); };
}

void SearchField::report (const juce::String& text)
{
    // Clearing with Escape reports at once; the editor's own late notice of the
    // same change is not passed on again.
    if (text == lastReported)
        return;
    lastReported = text;
    if (onChange)
        onChange (text);
}

// Centres a line of text, less one pixel. A height of 30 with a font of 18 gives 6 - 1 = 5; with a
// height of 20 the half is 1, and the indent is 0, as it is for a field lower than its text.
int SearchField::topIndentFor (int editorHeight, const juce::Font& font)
{
    const auto f = (int) std::ceil (font.getHeight());
    const auto half = (editorHeight - f) / 2;
    return half >= 2 ? half - 1 : 0;
}

void SearchField::resized()
{
    // Both layouts start the text 8 pixels after the icon drawn in paint, which ends at 26 in the
    // box and at 18 without it. The box also keeps 8 free at the right.
    if (boxed)
        editor.setBounds (34, 0, juce::jmax (getWidth() - 42, 0), getHeight());
    else
        editor.setBounds (26, 0, juce::jmax (getWidth() - 26, 0), getHeight());

    const auto top = topIndentFor (editor.getHeight(), editor.getFont());
    if (editor.getTopIndent() != top || editor.getLeftIndent() != 2)
        editor.setIndents (2, top);
}

void SearchField::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    if (boxed)
    {
        const auto r = rect (0.5f, 0.5f, W - 1.0f, H - 1.0f);
        g.setColour (Theme::control);
        g.fillRoundedRectangle (r, 7.0f);
        // The outline depends on the focus, which is why losing it makes the field repaint.
        g.setColour (editor.hasKeyboardFocus (true) ? Theme::textDim : Theme::outline);
        g.drawRoundedRectangle (r, 7.0f, 1.0f);
        Theme::drawIcon (g, Theme::Icon::search, { 10.0f, H / 2.0f - 8.0f, 16.0f, 16.0f }, Theme::textDim, 1.6f);
    }
    else
    {
        Theme::drawIcon (g, Theme::Icon::search, { 0.0f, H / 2.0f - 9.0f, 18.0f, 18.0f }, Theme::textMuted, 1.6f);
    }
}
