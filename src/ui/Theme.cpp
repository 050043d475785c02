#include "ui/Theme.h"

#include "ui/FallbackTypeface.h"

#include <BinaryData.h>

#include <array>
#include <cmath>

namespace Theme
{
namespace
{
    // JUCE 7 has no synthetic italics: a font given the italic flag looks for a
    // face of that style by name and would leave the embedded faces behind. This
    // face keeps the upright outlines and leans them instead.
    class SlantedTypeface : public juce::Typeface
    {
    public:
        explicit SlantedTypeface (juce::Typeface::Ptr uprightFace)
            : juce::Typeface (uprightFace->getName(), italicStyleOf (uprightFace->getStyle())), upright (std::move (uprightFace))
        {
        }

        float getAscent() const override { return upright->getAscent(); }
        float getDescent() const override { return upright->getDescent(); }
        float getHeightToPointsFactor() const override { return upright->getHeightToPointsFactor(); }
        float getStringWidth (const juce::String& s) override { return upright->getStringWidth (s); }

        void getGlyphPositions (const juce::String& s, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
        {
            upright->getGlyphPositions (s, glyphs, offsets);
        }

        bool getOutlineForGlyph (int glyph, juce::Path& path) override
        {
            if (!upright->getOutlineForGlyph (glyph, path))
                return false;
            // Glyph space has y growing downwards from the baseline, so a
            // negative shear leans the tops to the right (about 11 degrees).
            path.applyTransform (juce::AffineTransform::shear (-0.2f, 0.0f));
            return true;
        }

    private:
        static juce::String italicStyleOf (const juce::String& style)
        {
            return style.equalsIgnoreCase ("Regular") || style.isEmpty() ? juce::String ("Italic") : style + " Italic";
        }

        juce::Typeface::Ptr upright;
    };

    struct Typefaces
    {
        juce::Typeface::Ptr inter[6];
        juce::Typeface::Ptr mono[6];
        juce::Typeface::Ptr interBlackItalic;
        juce::Typeface::Ptr interSlanted[4]; // weights 0..3 leaned
    };

    juce::Typeface::Ptr embedded (const char* data, int size)
    {
        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        jassert (face != nullptr);
        return new tunelark::FallbackTypeface (face, data, (size_t) size);
    }

    Typefaces makeTypefaces()
    {
        using namespace TunelarkFonts;
        Typefaces t;
        t.inter[0] = embedded (InterRegular_otf, InterRegular_otfSize);
        t.inter[1] = embedded (InterMedium_otf, InterMedium_otfSize);
        t.inter[2] = embedded (InterSemiBold_otf, InterSemiBold_otfSize);
        t.inter[3] = embedded (InterBold_otf, InterBold_otfSize);
        t.inter[4] = embedded (InterExtraBold_otf, InterExtraBold_otfSize);
        t.inter[5] = embedded (InterBlack_otf, InterBlack_otfSize);
        t.interBlackItalic = embedded (InterBlackItalic_otf, InterBlackItalic_otfSize);

        t.mono[0] = embedded (JetBrainsMonoRegular_ttf, JetBrainsMonoRegular_ttfSize);
        t.mono[1] = t.mono[0];
        t.mono[2] = embedded (JetBrainsMonoSemiBold_ttf, JetBrainsMonoSemiBold_ttfSize);
        t.mono[3] = embedded (JetBrainsMonoBold_ttf, JetBrainsMonoBold_ttfSize);
        t.mono[4] = embedded (JetBrainsMonoExtraBold_ttf, JetBrainsMonoExtraBold_ttfSize);
        t.mono[5] = t.mono[4];

        for (int w = 0; w < 4; ++w)
            t.interSlanted[w] = new SlantedTypeface (t.inter[w]);
        return t;
    }

    const Typefaces& typefaces()
    {
        static const Typefaces t = makeTypefaces();
        return t;
    }

    int checkedWeight (int weight)
    {
        jassert (weight >= 0 && weight <= 5);
        return juce::jlimit (0, 5, weight);
    }

    struct PanelWatcher : public juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component&, bool, bool) override { notify(); }
        void componentVisibilityChanged (juce::Component&) override { notify(); }
        void componentParentHierarchyChanged (juce::Component&) override { notify(); }

        void componentBeingDeleted (juce::Component& c) override
        {
            c.removeComponentListener (this);
            notify();
        }

        static void notify()
        {
            if (panelChanged)
                panelChanged();
        }
    };

    PanelWatcher& panelWatcher()
    {
        static PanelWatcher watcher;
        return watcher;
    }
} // namespace

const juce::Identifier panelRadiusProperty{ "tunelarkPanelRadius" };
const juce::Identifier panelGlowProperty{ "tunelarkPanelGlow" };
std::function<void()> panelChanged;

//==============================================================================
void loadTypefaces()
{
    typefaces();
}

juce::Font font (float height, int weight, bool italic)
{
    const auto& t = typefaces();
    weight = checkedWeight (weight);
    juce::Typeface::Ptr face;
    if (italic)
        face = weight >= 4 ? t.interBlackItalic : t.interSlanted[weight];
    else
        face = t.inter[weight];
    return juce::Font (face).withHeight (height);
}

juce::Font monoFont (float height, int weight)
{
    return juce::Font (typefaces().mono[checkedWeight (weight)]).withHeight (height);
}

//==============================================================================
namespace
{
    juce::ColourGradient edgeGradient (juce::Rectangle<float> r)
    {
        return juce::ColourGradient (outline.brighter (0.15f), r.getX(), r.getY(), outline.withAlpha ((juce::uint8) 0x99), r.getX(), r.getBottom(), false);
    }

    // The outline a one-pixel stroke of the panel's edge fills, as strokePath
    // would make it at this pixel scale. A panel is drawn in a few pieces a
    // frame (a scrolled list's repaint reaches its corners and sides), and
    // stroking the whole rounded outline for each cost more than filling it,
    // so the last few are kept (on each thread that draws panels).
    const juce::Path& strokedEdge (juce::Rectangle<float> r, float radius, float scale)
    {
        struct Kept
        {
            juce::Rectangle<float> r;
            float radius = 0, scale = 0;
            juce::Path stroke;
        };
        thread_local std::array<Kept, 4> kept;
        thread_local size_t next = 0;
        for (const auto& k : kept)
            if (k.scale != 0 && k.r == r && k.radius == radius && k.scale == scale)
                return k.stroke;
        auto& k = kept[next];
        next = (next + 1) % kept.size();
        juce::Path edge;
        edge.addRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                                  juce::jmax (r.getHeight() - 1.0f, 0.0f), juce::jmax (radius - 0.5f, 0.0f));
        k.stroke.clear();
        juce::PathStrokeType (1.0f).createStrokedPath (k.stroke, edge, {}, scale);
        k.r = r;
        k.radius = radius;
        k.scale = scale;
        return k.stroke;
    }

    // The body, its sheen and its edge, as far as the clip reaches.
    void drawPanelShapes (juce::Graphics& g, juce::Rectangle<float> r, float radius)
    {
        juce::Path body;
        body.addRoundedRectangle (r, radius);
        g.setColour (panel);
        g.fillPath (body);

        // Below its top 40 pixels the sheen is clear and blending it changes nothing.
        if ((float) g.getClipBounds().getY() < r.getY() + juce::jmin (r.getHeight(), 40.0f))
        {
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x09), r.getX(), r.getY(),
                                                     juce::Colours::white.withAlpha ((juce::uint8) 0), r.getX(),
                                                     r.getY() + juce::jmin (r.getHeight(), 40.0f), false));
            g.fillPath (body);
        }

        g.setGradientFill (edgeGradient (r));
        g.fillPath (strokedEdge (r, radius, g.getInternalContext().getPhysicalPixelScaleFactor()));
    }
} // namespace

void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float radius)
{
    // Only what the clip reaches is drawn: inside the rounded corners the
    // body is one colour, and below its top 40 pixels the sheen is clear,
    // so a small repaint deep in a panel costs a plain fill.
    const auto clip = g.getClipBounds().toFloat();
    const auto inner = r.reduced (juce::jmax (radius, 1.0f) + 1.0f);
    if (inner.contains (clip) && clip.getY() >= r.getY() + 40.0f)
    {
        g.setColour (panel);
        g.fillRect (clip);
        return;
    }

    // A large repaint that reaches the edge (a scrolled list) fills its
    // plain middle the same way and draws the shapes only where they show:
    // above and below the straight part of the sides, cut only along lines,
    // and along each side's edge. A shape cut by a clip's right edge loses a
    // little of its last pixel there, so the left side's strip takes one
    // column more, which the plain middle then paints over. At a scale
    // between whole pixels the middle's edge would blend, so there the
    // shapes cover all.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = g.getClipBounds();
    const int top = (int) std::ceil (r.getY() + juce::jmax (40.0f, radius + 1.0f)), bottom = (int) std::floor (r.getBottom() - radius - 1.0f);
    const int outerLeft = (int) std::floor (r.getX()), left = (int) std::ceil (r.getX()) + 1;
    const int right = (int) std::floor (r.getRight()) - 1, outerRight = (int) std::ceil (r.getRight());
    const int from = juce::jmax (top, bounds.getY()), to = juce::jmin (bottom, bounds.getBottom());
    if (scale < 1.0f || std::abs (scale - std::round (scale)) > 1.0e-4f || right - left < 8 || to - from < 8)
    {
        drawPanelShapes (g, r, radius);
        return;
    }
    const auto shapesWithin = [&] (juce::Rectangle<int> zone)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        if (!zone.isEmpty() && g.reduceClipRegion (zone))
            drawPanelShapes (g, r, radius);
    };
    shapesWithin (bounds.withBottom (juce::jmin (bounds.getBottom(), top)));
    shapesWithin (bounds.withTop (juce::jmax (bounds.getY(), bottom)));
    if (r.getX() == (float) outerLeft)
    {
        // On whole pixels the left side's straight part is one column of
        // body under the edge line, both covering it whole.
        const juce::Rectangle<int> column (outerLeft, from, 1, to - from);
        const juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (column))
        {
            g.setColour (panel);
            g.fillRect (column);
            g.setGradientFill (edgeGradient (r));
            g.fillRect (column);
        }
    }
    else
    {
        shapesWithin ({ outerLeft, from, left + 1 - outerLeft, to - from });
    }
    // Where the clip itself cuts the body on the right, that cut's column is
    // left to the shapes too, as painting them whole would leave it. Between
    // the corners the shapes are the body's sides and the edge line's, drawn
    // as such: on those lines they cover the same, and the whole rounded
    // outline needn't be stroked for a column (a list's scroll bar moving).
    const int edge = juce::jmax (left, juce::jmin (right, bounds.getRight() - 1));
    {
        const juce::Rectangle<int> zone (edge, from, outerRight - edge, to - from);
        const juce::Graphics::ScopedSaveState saved (g);
        if (!zone.isEmpty() && g.reduceClipRegion (zone))
        {
            const auto y1 = (float) from - 1.0f, y2 = (float) to + 1.0f;
            juce::Path body;
            body.addRectangle (r.getX(), y1, r.getWidth(), y2 - y1);
            g.setColour (panel);
            g.fillPath (body);
            // The edge lines lie left of `left` and from `right` on: a clip
            // between them (a list's left margin) is only body.
            const auto reached = g.getClipBounds();
            if (reached.getX() < left || reached.getRight() > right)
            {
                juce::Path sides;
                sides.startNewSubPath (r.getX() + 0.5f, y1);
                sides.lineTo (r.getX() + 0.5f, y2);
                sides.startNewSubPath (r.getRight() - 0.5f, y1);
                sides.lineTo (r.getRight() - 0.5f, y2);
                g.setGradientFill (edgeGradient (r));
                g.strokePath (sides, juce::PathStrokeType (1.0f));
            }
        }
    }
    const juce::Graphics::ScopedSaveState saved (g);
    if (g.reduceClipRegion (juce::Rectangle<int> (left, from, edge - left, to - from)))
    {
        g.setColour (panel);
        g.fillRect (bounds);
    }
}

void setPanelRadius (juce::Component& c, float radius)
{
    auto& props = c.getProperties();
    const auto current = (double) props.getWithDefault (panelRadiusProperty, 0.0);
    if (std::abs (current - (double) radius) < 0.01)
        return;

    if (current <= 0.0)
        c.addComponentListener (&panelWatcher());

    if (radius > 0.0f)
    {
        props.set (panelRadiusProperty, (double) radius);
    }
    else
    {
        props.remove (panelRadiusProperty);
        c.removeComponentListener (&panelWatcher());
    }

    if (panelChanged)
        panelChanged();
}

void setPanelGlow (juce::Component& c, juce::Colour glow)
{
    auto& props = c.getProperties();
    const auto argb = (int) glow.getARGB();
    if ((int) props.getWithDefault (panelGlowProperty, 0) == argb)
        return;
    props.set (panelGlowProperty, argb);
    if (panelChanged)
        panelChanged();
}

void collectPanels (juce::Component& root, juce::Component& parent, std::vector<PanelRecord>& out)
{
    for (auto* child : parent.getChildren())
    {
        if (!child->isVisible())
            continue;

        const auto radius = (float) (double) child->getProperties().getWithDefault (panelRadiusProperty, 0.0);
        if (radius > 0.0f)
        {
            PanelRecord record;
            record.bounds = root.getLocalArea (child, child->getLocalBounds()).toFloat();
            record.radius = radius;
            record.glow = (int) child->getProperties().getWithDefault (panelGlowProperty, 0);
            out.push_back (record);
        }
        collectPanels (root, *child, out);
    }
}

//==============================================================================
void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                      float tracking)
{
    const auto f = g.getCurrentFont();
    juce::GlyphArrangement glyphs;
    float x = 0.0f;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto character = juce::String::charToString (p.getAndAdvance());
        glyphs.addLineOfText (f, character, x, 0.0f);
        x += f.getStringWidthFloat (character) + tracking;
    }
    const auto width = juce::jmax (x - tracking, 0.0f);

    auto left = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        left = area.getCentreX() - width / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        left = area.getRight() - width;

    const auto baseline = area.getCentreY() + (f.getAscent() - f.getDescent()) / 2.0f;
    glyphs.draw (g, juce::AffineTransform::translation (left, baseline));
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                  juce::Colour colour, float size)
{
    g.setColour (colour);
    g.setFont (font (size, 4, false));
    drawTrackedText (g, text.toUpperCase(), area, justification, 0.13f * size);
}

std::optional<juce::Colour> keyBadgeColour (const juce::String& key)
{
    if (key.isEmpty())
        return std::nullopt;
    const auto number = key.dropLastCharacters (1).getIntValue();
    if (number < 1 || number > 12)
        return std::nullopt;
    const auto saturation = key.endsWith ("A") ? 0.45f : 0.65f;
    return juce::Colour ((float) (number - 1) / 12.0f, saturation, 0.95f, (juce::uint8) 255);
}

float drawKeyBadge (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> area, juce::Justification justification)
{
    const auto colour = keyBadgeColour (key);
    if (!colour)
    {
        g.setColour (textMuted);
        g.setFont (font (13.0f, 0, false));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), area, justification, false);
        return 12.0f;
    }

    const auto f = font (11.5f, 4, false);
    const auto width = f.getStringWidthFloat (key) + 14.0f;
    auto x = area.getCentreX() - width / 2.0f;
    if (justification.testFlags (juce::Justification::left))
        x = area.getX();
    else if (justification.testFlags (juce::Justification::right))
        x = area.getRight() - width;

    const juce::Rectangle<float> pill{ x, area.getCentreY() - 9.0f, width, 18.0f };
    g.setColour (*colour);
    g.fillRoundedRectangle (pill, 9.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    g.setFont (f);
    g.drawText (key, pill, juce::Justification::centred, true);
    return width;
}

int meterPeakSegment (float peak, int segments)
{
    if (!(peak > 0.001f))
        return -1;
    return juce::jmin (juce::jmax ((int) std::ceil (peak * (float) segments) - 1, 0), segments - 1);
}

juce::uint32 meterLitSegments (float level, int segments, float peak)
{
    const auto n = juce::jlimit (5, 32, segments);
    const auto peakSegment = meterPeakSegment (peak, n);
    juce::uint32 lit = 0;
    for (int i = 0; i < n; ++i)
        if (level > (float) i / (float) n || i == peakSegment)
            lit |= 1u << i;
    return lit;
}

void drawSegmentMeter (juce::Graphics& g, juce::Rectangle<float> r, float level, int segments, float peak)
{
    jassert (segments >= 5);
    const auto n = juce::jmax (segments, 5);
    const auto height = juce::jmax ((r.getHeight() - (float) (n - 1) * 2.0f) / (float) n, 3.0f);
    const auto peakSegment = meterPeakSegment (peak, n);

    auto y = r.getY();
    for (int i = n - 1; i >= 0; --i)
    {
        auto colour = i >= n - 2 ? red : (i >= n - 4 ? warning : success);
        const bool lit = level > (float) i / (float) n || i == peakSegment;
        g.setColour (lit ? colour : colour.withAlpha ((juce::uint8) 0x21));
        g.fillRoundedRectangle ({ r.getX(), y, r.getWidth(), height }, 1.5f);
        y += height + 2.0f;
    }
}

void drawFaderCap (juce::Graphics& g, juce::Rectangle<float> r, bool vertical, juce::Colour colour, tunelark::drawing::CachedShadow* shadow)
{
    juce::Path cap;
    cap.addRoundedRectangle (r, 3.0f);
    const juce::DropShadow drop (juce::Colours::black.withAlpha ((juce::uint8) 0x99), 4, { 0, 2 });
    if (shadow != nullptr)
        shadow->draw (g, cap, drop.colour, drop.radius, drop.offset);
    else
        drop.drawForPath (g, cap);

    juce::ColourGradient fill (colour.brighter (0.35f), r.getX(), r.getY(), colour.darker (0.45f), r.getX(), r.getBottom(), false);
    fill.addColour (0.5, colour);
    g.setGradientFill (fill);
    g.fillPath (cap);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    const auto centre = r.getCentre();
    if (vertical)
        g.fillRect (juce::Rectangle<float> (18.0f, 2.0f).withCentre (centre));
    else
        g.fillRect (juce::Rectangle<float> (2.0f, 18.0f).withCentre (centre));
}
} // namespace Theme
