#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <functional>

// Small drawing helpers shared by the program's buttons and controls.
namespace tunelark::drawing
{
// A rectangle whose size never goes negative, however small its component.
inline juce::Rectangle<float> rect (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}

// An opacity 0..1 as a colour alpha; anything not above 0 (NaN too) is clear.
inline juce::uint8 alphaFrom (float a)
{
    if (!(a > 0.0f))
        return 0;
    if (a >= 1.0f)
        return 0xff;
    return (juce::uint8) juce::roundToInt (255.0f * a);
}

inline juce::Colour whiteAlpha (int alpha)
{
    return juce::Colours::white.withAlpha ((juce::uint8) alpha);
}

// The scale a context's logical units have on its pixels (window scale and
// component transforms together).
inline float pixelScale (juce::Graphics& g)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    return std::isfinite (s) && s > 0.0f ? s : 1.0f;
}

// Something static drawn once into an image for its area and display scale,
// and drawn again only when either changes.
struct CachedImage
{
    juce::Image image;
    juce::Rectangle<int> area;
    float scale = 0;
    int builds = 0; // how many times the image has been drawn anew

    bool fits (juce::Rectangle<int> wanted, float wantedScale) const
    {
        return image.isValid() && area == wanted && std::abs (scale - wantedScale) <= 0.01f;
    }

    // Draws anew unless it still fits; draw works in the area's own logical
    // units, from (0, 0).
    const juce::Image& get (juce::Rectangle<int> wanted, float wantedScale, const std::function<void (juce::Graphics&)>& draw)
    {
        if (!fits (wanted, wantedScale))
        {
            juce::Image fresh (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) wanted.getWidth() * wantedScale)),
                               juce::jmax (1, juce::roundToInt ((float) wanted.getHeight() * wantedScale)), true);
            juce::Graphics g (fresh);
            g.addTransform (juce::AffineTransform::scale (wantedScale));
            draw (g);
            image = fresh;
            area = wanted;
            scale = wantedScale;
            ++builds;
        }
        return image;
    }

    // Made (when it doesn't fit) at the pixel scale the context shows it, and
    // put down over its area pixel for pixel: a plain copy, never a
    // resampled fill.
    void paint (juce::Graphics& g, juce::Rectangle<int> wanted, const std::function<void (juce::Graphics&)>& draw)
    {
        const auto s = pixelScale (g);
        const auto& picture = get (wanted, s, draw);
        juce::Graphics::ScopedSaveState saved (g);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f); // drawn whole, whatever colour was set last
        g.drawImageTransformed (picture, juce::AffineTransform::scale ((float) wanted.getWidth() / (float) picture.getWidth(),
                                                                       (float) wanted.getHeight() / (float) picture.getHeight())
                                             .translated ((float) wanted.getX(), (float) wanted.getY()));
    }
};

// A drop shadow or glow of a path, blurred once and composited after: the
// blur runs again only when the path's shape (or its place within a pixel),
// the radius or the offset change; a move by whole pixels reuses it. The
// colour is laid on at each draw, so a colour change costs no blur. The
// result is what juce::DropShadow::drawForPath draws over an unclipped area.
struct CachedShadow
{
    juce::Image alpha;
    juce::Point<int> corner; // the image's place, relative to the path's whole-pixel origin
    juce::uint64 key = 0;
    int builds = 0; // how many times the blur has run

    void draw (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset = {})
    {
        if (radius <= 0 || path.isEmpty())
            return;
        const auto bounds = path.getBounds();
        const juce::Point<int> whole ((int) std::floor (bounds.getX()), (int) std::floor (bounds.getY()));
        const auto wanted = keyOf (path, whole, radius, offset);
        if (wanted != key || builds == 0)
        {
            key = wanted;
            alpha = {};
            const auto area = (bounds.getSmallestIntegerContainer() + offset).expanded (radius + 1);
            corner = area.getPosition() - whole;
            if (area.getWidth() > 2 && area.getHeight() > 2)
            {
                alpha = juce::Image (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
                // JUCE's own shadow, in white over the whole area: the same blur, kept.
                juce::Graphics ig (alpha);
                ig.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()));
                juce::DropShadow (juce::Colours::white, radius, offset).drawForPath (ig, path);
            }
            ++builds;
        }
        if (!alpha.isValid())
            return;
        g.setColour (colour);
        g.drawImageAt (alpha, whole.x + corner.x, whole.y + corner.y, true);
    }

private:
    static juce::uint64 keyOf (const juce::Path& path, juce::Point<int> whole, int radius, juce::Point<int> offset)
    {
        juce::uint64 h = 1469598103934665603ull;
        const auto mix = [&h] (juce::uint32 v)
        {
            h ^= v;
            h *= 1099511628211ull;
        };
        // To a 1/1024 of a pixel: a shape moved by whole pixels comes back
        // with float noise in its corners' points, and must still match.
        const auto mixFloat = [&mix] (float v) { mix ((juce::uint32) (juce::int32) std::lround ((double) v * 1024.0)); };
        mix ((juce::uint32) radius);
        mix ((juce::uint32) offset.x);
        mix ((juce::uint32) offset.y);
        const auto dx = (float) whole.x, dy = (float) whole.y;
        juce::Path::Iterator it (path);
        while (it.next())
        {
            // Only the points the element has: the others hold whatever came before.
            mix ((juce::uint32) it.elementType);
            const int points = it.elementType == juce::Path::Iterator::closePath     ? 0
                               : it.elementType == juce::Path::Iterator::quadraticTo ? 2
                               : it.elementType == juce::Path::Iterator::cubicTo     ? 3
                                                                                     : 1;
            const float xs[] = { it.x1, it.x2, it.x3 }, ys[] = { it.y1, it.y2, it.y3 };
            for (int i = 0; i < points; ++i)
            {
                mixFloat (xs[i] - dx);
                mixFloat (ys[i] - dy);
            }
        }
        return h;
    }
};
} // namespace tunelark::drawing
