#include "ui/ScreenRenderer.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

namespace
{
// One line of three-byte pixels (blue, green, red) as opaque four-byte ones.
void opaqueLine (const juce::uint8* src, juce::uint32* dst, int n)
{
    // Four bytes read for each pixel but the last, whose three are read
    // alone, so no read passes the line's end.
    for (int i = 0; i < n - 1; ++i, src += 3)
    {
        juce::uint32 bgr;
        std::memcpy (&bgr, src, 4);
        dst[i] = bgr | 0xff000000u;
    }
    if (n > 0)
        dst[n - 1] = 0xff000000u | ((juce::uint32) src[2] << 16) | ((juce::uint32) src[1] << 8) | src[0];
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels at a time, by one byte shuffle; sixteen bytes are read for
// twelve, so the last pixels are left to the plain loop.
__attribute__ ((target ("ssse3"))) void opaqueLineShuffled (const juce::uint8* src, juce::uint32* dst, int n)
{
    const auto spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto opaque = _mm_set1_epi32 ((int) 0xff000000u);
    int i = 0;
    for (; i + 6 <= n; i += 4)
    {
        const auto bytes = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (src + 3 * i));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dst + i), _mm_or_si128 (_mm_shuffle_epi8 (bytes, spread), opaque));
    }
    opaqueLine (src + 3 * i, dst + i, n - i);
}

// Asked as the program's statics are made, so the processor is looked at first.
const bool canShuffle = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("ssse3") != 0;
}();
#endif

void copyOpaqueLine (const juce::uint8* src, juce::uint32* dst, int n)
{
#if defined(__x86_64__) || defined(__i386__)
    if (canShuffle)
    {
        opaqueLineShuffled (src, dst, n);
        return;
    }
#endif
    opaqueLine (src, dst, n);
}

// The clip as a list of rectangles, or none when a path or a picture's shape cut it.
const juce::RectangleList<int>* rectanglesOf (const juce::RenderingHelpers::SoftwareRendererSavedState& state)
{
    using Region = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;
    const auto* region = dynamic_cast<const Region*> (state.clip.get());
    return region != nullptr ? &region->clip : nullptr;
}
} // namespace

ScreenRenderer::ScreenRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip)
    : juce::LowLevelGraphicsSoftwareRenderer (target, origin, initialClip)
{
}

ScreenRenderer::ScreenRenderer (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

void ScreenRenderer::drawImage (const juce::Image& picture, const juce::AffineTransform& t)
{
    if (!copiedOpaque (picture, t))
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (picture, t);
}

bool ScreenRenderer::copiedOpaque (const juce::Image& picture, const juce::AffineTransform& t)
{
    auto& state = *stack;
    if (state.clip == nullptr || state.fillType.colour.getAlpha() != 0xff || !picture.isValid() || picture.getFormat() != juce::Image::RGB ||
        !state.image.isValid() || state.image.getFormat() != juce::Image::ARGB)
        return false;

    // Only a move by whole pixels, as the renderer itself would round it.
    const auto whole = state.transform.getTransformWith (t);
    if (whole.mat00 != 1.0f || whole.mat11 != 1.0f || whole.mat01 != 0.0f || whole.mat10 != 0.0f)
        return false;
    const auto tx = (int) (whole.getTranslationX() * 256.0f), ty = (int) (whole.getTranslationY() * 256.0f);
    if (((tx | ty) & 255) != 0)
        return false;

    const auto* clip = rectanglesOf (state);
    if (clip == nullptr)
        return false;

    const juce::Rectangle<int> placed (tx >> 8, ty >> 8, picture.getWidth(), picture.getHeight());
    const juce::Image::BitmapData from (picture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (state.image, juce::Image::BitmapData::readWrite);
    for (const auto& clipped : *clip)
    {
        const auto area = clipped.getIntersection (placed).getIntersection (state.image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            copyOpaqueLine (from.getPixelPointer (area.getX() - placed.getX(), y - placed.getY()),
                            reinterpret_cast<juce::uint32*> (to.getPixelPointer (area.getX(), y)), area.getWidth());
        }
    }
    return true;
}

void ScreenRenderer::fillRectList (const juce::RectangleList<float>& list)
{
    if (!filledColumns (list))
        juce::LowLevelGraphicsSoftwareRenderer::fillRectList (list);
}

namespace
{
// The framework's edge table gives each line of a rectangle a coverage: the
// part of the line's height it covers, in 256ths, rounded as it rounds them.
template <typename Pixel, typename Spans>
void fillSpans (const juce::Image::BitmapData& to, const Spans& spans, juce::PixelARGB colour)
{
    // As the edge table is walked: a rectangle's first pixel on each line is
    // blended by its coverage, the rest of the line as a run, whose colour is
    // scaled by the coverage first (which rounds a little differently).
    const auto line = [&] (int y, int x1, int x2, int level)
    {
        auto* p = reinterpret_cast<Pixel*> (to.getPixelPointer (x1, y));
        if (level >= 255)
            p->blend (colour);
        else
            p->blend (colour, (juce::uint32) level);
        auto run = colour;
        run.multiplyAlpha (level);
        const bool opaque = run.getAlpha() >= 0xff;
        for (int x = x1 + 1; x < x2; ++x)
        {
            p = juce::addBytesToPointer (p, to.pixelStride);
            if (opaque)
                p->set (run);
            else
                p->blend (run);
        }
    };
    for (const auto& s : spans)
    {
        int y = s.y1 >> 8;
        const int last = s.y2 >> 8;
        if (y == last)
        {
            line (y, s.x1, s.x2, s.y2 - s.y1);
            continue;
        }
        line (y++, s.x1, s.x2, 255 - (s.y1 & 255));
        while (y < last)
            line (y++, s.x1, s.x2, 255);
        if ((s.y2 & 255) != 0)
            line (y, s.x1, s.x2, s.y2 & 255);
    }
}
} // namespace

bool ScreenRenderer::filledColumns (const juce::RectangleList<float>& list)
{
    auto& state = *stack;
    // One rectangle takes the framework's own path for a rectangle.
    if (state.clip == nullptr || list.getNumRectangles() < 2 || !state.fillType.isColour() || state.transform.isRotated ||
        !state.image.isValid() || (state.image.getFormat() != juce::Image::RGB && state.image.getFormat() != juce::Image::ARGB))
        return false;
    const auto* clip = rectanglesOf (state);
    if (clip == nullptr)
        return false;

    juce::RectangleList<float> placed (list);
    if (!state.transform.isIdentity())
    {
        if (state.transform.isOnlyTranslated)
            placed.offsetAll (state.transform.offset.toFloat());
        else
            placed.transformAll (state.transform.getTransform());
    }

    for (const auto& r : placed)
        if (!std::isfinite (r.getX()) || !std::isfinite (r.getY()) || !std::isfinite (r.getRight()) || !std::isfinite (r.getBottom()))
            return false;

    // Only where the clip cuts nothing: cutting merges runs, which changes
    // how their pixels round.
    auto bounds = placed.getBounds().getSmallestIntegerContainer();
    bounds.setHeight (bounds.getHeight() + 1);
    bool inside = false;
    for (const auto& r : *clip)
        inside = inside || r.contains (bounds);
    if (!inside)
        return false;

    // Side by side, left to right, on whole pixels: no two share a pixel.
    spans.clear();
    int right = std::numeric_limits<int>::min();
    for (const auto& r : placed)
    {
        const Span s{ juce::roundToInt (256.0f * r.getX()), juce::roundToInt (256.0f * r.getRight()), juce::roundToInt (256.0f * r.getY()),
                      juce::roundToInt (256.0f * r.getBottom()) };
        if (s.x2 <= s.x1 || s.y2 <= s.y1)
            continue;
        if ((s.x1 & 255) != 0 || (s.x2 & 255) != 0 || s.x1 < right)
            return false;
        right = s.x2;
        spans.push_back ({ s.x1 >> 8, s.x2 >> 8, s.y1, s.y2 });
    }

    const juce::Image::BitmapData to (state.image, juce::Image::BitmapData::readWrite);
    const auto colour = state.fillType.colour.getPixelARGB();
    if (state.image.getFormat() == juce::Image::RGB)
        fillSpans<juce::PixelRGB> (to, spans, colour);
    else
        fillSpans<juce::PixelARGB> (to, spans, colour);
    return true;
}
