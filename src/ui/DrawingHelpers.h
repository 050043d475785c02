#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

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

namespace detail
{
using SoftwareState = juce::RenderingHelpers::SoftwareRendererSavedState;

// The software renderer's current state: its pixels, clip and transform. The
// renderer keeps it in its state stack, reached here through a member pointer
// taken in a class derived from it; nothing is ever made of that class.
inline SoftwareState* softwareState (juce::Graphics& g)
{
    struct Peek : juce::LowLevelGraphicsSoftwareRenderer
    {
        static SoftwareState& of (juce::LowLevelGraphicsSoftwareRenderer& context)
        {
            const auto stack = &Peek::stack;
            return *(context.*stack);
        }
    };
    auto* software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    return software != nullptr ? &Peek::of (*software) : nullptr;
}

// One row of premultiplied pixels laid over another exactly as the renderer
// blends them, but a clear pixel is skipped and an opaque one set outright,
// which is what the blend gives for them.
template <class Dest>
void blendRow (juce::uint8* dest, int destStride, const juce::PixelARGB* source, int width)
{
    for (int x = 0; x < width; ++x, dest += destStride)
    {
        const auto& p = source[x];
        const auto alpha = p.getAlpha();
        if (alpha == 0)
            continue;
        if (alpha == 0xff)
            reinterpret_cast<Dest*> (dest)->set (p);
        else
            reinterpret_cast<Dest*> (dest)->blend (p);
    }
}
} // namespace detail

// The transform from a context's logical units to its pixels, where the
// context is JUCE's software renderer (every window and image this program
// paints on): known exactly, so a picture can be put down on whole pixels.
inline std::optional<juce::AffineTransform> deviceTransform (juce::Graphics& g)
{
    if (auto* state = detail::softwareState (g))
        return state->transform.getTransform();
    return std::nullopt;
}


// Puts part of a picture on the software renderer's own pixels with its
// corner at a whole pixel, each pixel as the renderer's plain copy of an
// image would: an opaque picture in the pixels' own format by copying its
// rows (JUCE copies rows only between two RGB images; a window's picture on
// X11 is ARGB), an ARGB one by blending, with its clear and opaque pixels
// spared the arithmetic. It does so only where the clip is a list of
// rectangles and the context at full opacity; anywhere else it draws nothing
// and says no.
inline bool putOnPixels (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> part, juce::Point<int> at, bool opaque)
{
    using Rectangles = juce::RenderingHelpers::ClipRegions<detail::SoftwareState>::RectangleListRegion;
    auto* state = detail::softwareState (g);
    if (state == nullptr || !picture.isValid())
        return false;
    if (state->clip == nullptr)
        return true; // nothing of it shows
    const auto* clip = dynamic_cast<const Rectangles*> (state->clip.get());
    const auto destFormat = state->image.getFormat(), sourceFormat = picture.getFormat();
    const bool copy = opaque && sourceFormat == destFormat;
    if (clip == nullptr || !state->image.isValid() || state->fillType.colour.getAlpha() != 0xff ||
        (destFormat != juce::Image::ARGB && destFormat != juce::Image::RGB) || (!copy && sourceFormat != juce::Image::ARGB))
        return false;
    part = part.getIntersection (picture.getBounds());
    const auto target = (part - part.getPosition() + at).getIntersection (state->image.getBounds());
    if (target.isEmpty())
        return true;
    const juce::Image::BitmapData from (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (state->image, target.getX(), target.getY(), target.getWidth(), target.getHeight(),
                                      juce::Image::BitmapData::readWrite);
    if (copy && from.pixelStride != to.pixelStride)
        return false;
    for (const auto& r : clip->clip)
    {
        const auto area = r.getIntersection (target);
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            auto* dest = to.getPixelPointer (area.getX() - target.getX(), y - target.getY());
            const auto* source = from.getPixelPointer (part.getX() + area.getX() - at.x, part.getY() + y - at.y);
            if (copy)
                std::memcpy (dest, source, (size_t) (area.getWidth() * to.pixelStride));
            else if (destFormat == juce::Image::ARGB)
                detail::blendRow<juce::PixelARGB> (dest, to.pixelStride, reinterpret_cast<const juce::PixelARGB*> (source), area.getWidth());
            else
                detail::blendRow<juce::PixelRGB> (dest, to.pixelStride, reinterpret_cast<const juce::PixelARGB*> (source), area.getWidth());
        }
    }
    return true;
}

// g.drawImageTransformed (picture, placing), but where the renderer would put
// the picture down as a plain move, it goes on the pixels by putOnPixels.
inline void drawImage (juce::Graphics& g, const juce::Image& picture, const juce::AffineTransform& placing, bool opaque = false)
{
    if (auto* state = detail::softwareState (g))
    {
        const auto t = state->transform.getTransformWith (placing);
        constexpr float tolerance = 0.002f; // the renderer's own, for a plain move
        if (std::abs (t.mat01) < tolerance && std::abs (t.mat10) < tolerance && std::abs (t.mat00 - 1.0f) < tolerance &&
            std::abs (t.mat11 - 1.0f) < tolerance)
        {
            // Rounded as the renderer rounds it; a move by a fraction the
            // renderer would resample is left to it.
            const auto tx = (int) (t.getTranslationX() * 256.0f), ty = (int) (t.getTranslationY() * 256.0f);
            if ((state->interpolationQuality == juce::Graphics::lowResamplingQuality || ((tx | ty) & 224) == 0) &&
                putOnPixels (g, picture, picture.getBounds(), { (tx + 128) >> 8, (ty + 128) >> 8 }, opaque))
                return;
        }
    }
    g.drawImageTransformed (picture, placing);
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
            findSolidPart();
        }
        return image;
    }

    // Where the picture's corner goes on the context's pixels, when they are
    // known and the picture is shown upright at the scale it was made:
    // rounded as the renderer rounds a copy of it over its area.
    std::optional<juce::Point<int>> corner (const juce::AffineTransform& device, juce::Rectangle<int> wanted) const
    {
        const auto s = std::abs (scale);
        if (!image.isValid() || device.mat01 != 0.0f || device.mat10 != 0.0f || std::abs (device.mat00 - s) > 0.001f * s ||
            std::abs (device.mat11 - s) > 0.001f * s)
            return std::nullopt;
        const auto t = placing (wanted).followedBy (device);
        return juce::Point<int> (((int) (t.getTranslationX() * 256.0f) + 128) >> 8, ((int) (t.getTranslationY() * 256.0f) + 128) >> 8);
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
        const auto device = deviceTransform (g);
        const auto at = device ? corner (*device, wanted) : std::nullopt;
        if (!at)
        {
            g.drawImageTransformed (picture, placing (wanted));
            return;
        }
        // Each part goes on the pixels by a whole-pixel move: back through the
        // context's transform, so what the renderer sees is a plain copy.
        const auto toPixels = device->inverted();
        const auto put = [&] (const juce::Image& part, juce::Point<int> offset)
        { g.drawImageTransformed (part, juce::AffineTransform::translation ((*at + offset).toFloat()).followedBy (toPixels)); };
        if (!split)
        {
            if (!putOnPixels (g, picture, picture.getBounds(), *at, false))
                put (picture, {});
            return;
        }
        // An opaque pixel blended is the pixel itself, and a clear one
        // changes nothing: where the picture is opaque its plain copy is put
        // down row by row, and only what is neither is blended.
        for (size_t i = 0; i < solidParts.size(); ++i)
        {
            const auto r = solidArea.getRectangle ((int) i);
            // Copied from whichever of the two has the pixels' format.
            if (!putOnPixels (g, solid, r, *at + r.getPosition(), true) && !putOnPixels (g, image, r, *at + r.getPosition(), true))
                put (solidParts[i], r.getPosition());
        }
        for (size_t i = 0; i < blendParts.size(); ++i)
        {
            const auto r = blendArea.getRectangle ((int) i);
            if (!putOnPixels (g, image, r, *at + r.getPosition(), false))
                put (blendParts[i], r.getPosition());
        }
    }

    // Found at the last drawing, in the picture's own pixels: where it is
    // opaque (solid holds that part without alpha), and where it is neither
    // opaque nor clear; each as a few bands of rows, and the picture's parts
    // in them.
    bool split = false;
    juce::Image solid;
    juce::RectangleList<int> solidArea, blendArea;
    std::vector<juce::Image> solidParts, blendParts;

private:
    juce::AffineTransform placing (juce::Rectangle<int> wanted) const
    {
        return juce::AffineTransform::scale ((float) wanted.getWidth() / (float) image.getWidth(),
                                             (float) wanted.getHeight() / (float) image.getHeight())
            .translated ((float) wanted.getX(), (float) wanted.getY());
    }

    void findSolidPart()
    {
        split = false;
        solid = {};
        solidArea.clear();
        blendArea.clear();
        solidParts.clear();
        blendParts.clear();
        const int w = image.getWidth(), h = image.getHeight();
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        // Each row's longest run of opaque pixels, and the span of its pixels
        // that aren't clear.
        std::vector<juce::Range<int>> opaque ((size_t) h), shown ((size_t) h);
        for (int y = 0; y < h; ++y)
        {
            const auto* line = pixels.getLinePointer (y);
            juce::Range<int> best, current;
            int first = w, last = -1;
            for (int x = 0; x < w; ++x)
            {
                const auto alpha = reinterpret_cast<const juce::PixelARGB*> (line + x * pixels.pixelStride)->getAlpha();
                if (alpha != 0)
                {
                    first = juce::jmin (first, x);
                    last = x;
                }
                if (alpha == 0xff)
                {
                    current = current.isEmpty() ? juce::Range<int> (x, x + 1) : current.withEnd (x + 1);
                    if (current.getLength() > best.getLength())
                        best = current;
                }
                else
                {
                    current = {};
                }
            }
            opaque[(size_t) y] = best;
            if (last >= first)
                shown[(size_t) y] = { first, last + 1 };
        }

        // Rows joined into a few bands, so the parts stay few: an opaque
        // band gives up at most a few pixels at its sides to the blended
        // part, a shown band takes in at most a few clear ones.
        constexpr int slack = 4, narrowest = 8;
        const auto bands = [h] (const std::vector<juce::Range<int>>& runs, bool shrink, auto&& add)
        {
            int top = 0;
            juce::Range<int> inner, outer; // what every row of the band has, and what any has
            for (int y = 0; y <= h; ++y)
            {
                const auto run = y < h ? runs[(size_t) y] : juce::Range<int>();
                const auto in = inner.getIntersectionWith (run), out = outer.getUnionWith (run);
                if (y > top && !run.isEmpty() && !in.isEmpty() && in.getStart() - out.getStart() <= slack &&
                    out.getEnd() - in.getEnd() <= slack)
                {
                    inner = in;
                    outer = out;
                    continue;
                }
                if (y > top && !inner.isEmpty())
                    add (shrink ? inner : outer, top, y);
                top = run.isEmpty() ? y + 1 : y;
                inner = outer = run;
            }
        };
        bands (opaque, true,
               [this] (juce::Range<int> run, int top, int bottom)
               {
                   if (run.getLength() >= narrowest)
                       solidArea.addWithoutMerging ({ run.getStart(), top, run.getLength(), bottom - top });
               });
        bands (shown, false, [this] (juce::Range<int> run, int top, int bottom)
               { blendArea.addWithoutMerging ({ run.getStart(), top, run.getLength(), bottom - top }); });

        double blended = 0;
        for (const auto& r : blendArea)
            blended += (double) r.getWidth() * r.getHeight();
        if (solidArea.isEmpty() && blended > 0.9 * w * h)
            return; // nothing worth the parts
        split = true;
        blendArea.subtract (solidArea);
        blendArea.consolidate();
        for (const auto& r : blendArea)
            blendParts.push_back (image.getClippedImage (r));
        if (solidArea.isEmpty())
            return;
        solid = juce::Image (juce::Image::RGB, w, h, true);
        juce::Graphics (solid).drawImageAt (image, 0, 0);
        for (const auto& r : solidArea)
            solidParts.push_back (solid.getClippedImage (r));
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
