/*
 * Paints the same thing twice onto identical copies of a noise image, once with the framework's
 * software renderer and once with ScreenRenderer, then compares the two results byte for byte. The
 * framework's output is the only reference, so no expected pixels are stored. Picture drawing and
 * bar filling each walk a table of cases, and a separate test checks that the look and feel hands
 * out a ScreenRenderer. Fixed seeds make the noise and the bars repeatable, so a failure comes
 * back on the next run.
 */
#include "ui/ScreenRenderer.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// The same format, size and seed give the same image. Noise rather than a flat colour makes a
// shifted, skipped or doubly blended pixel show up in the comparison.
juce::Image noise (juce::Image::PixelFormat format, int w, int h, int seed)
{
    // The image starts uncleared, which is fine because the loops below write every pixel.
    juce::Image image (format, w, h, false);
    juce::Random random (seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha (format == juce::Image::ARGB ? 0.6f : 1.0f));
    return image;
}

// Both images must share size and format, since a's width, height and pixel stride are used to
// read b as well. Only width times stride bytes of each row are compared, so padding at the end of
// a line cannot cause a mismatch.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace

// Whatever the picture, the move, the opacity and the clip, the program's
// renderer paints exactly what the framework's does: the fast copy where it
// applies, the framework's own drawing everywhere else.
TEST (ScreenRenderer, PaintsPicturesExactlyAsTheFrameworksRenderer)
{
    struct Case
    {
        const char* what;
        juce::Image::PixelFormat target, picture;
        // Called once for each renderer, so it must issue the same drawing both times and keep no
        // state between calls.
        std::function<void (juce::Graphics&, const juce::Image&)> paint;
    };
    // Builds a paint function for a plain move; x and y are captured by value because the function
    // outlives this call.
    const auto at = [] (float x, float y)
    { return [x, y] (juce::Graphics& g, const juce::Image& p) { g.drawImageTransformed (p, juce::AffineTransform::translation (x, y)); }; };
    const Case cases[]{
        { "opaque onto ARGB, whole pixels", juce::Image::ARGB, juce::Image::RGB, at (7, 5) },
        { "partly off every edge", juce::Image::ARGB, juce::Image::RGB, at (-13, -4) },
        { "off the far edges", juce::Image::ARGB, juce::Image::RGB, at (60, 30) },
        { "one pixel wide clip",
          juce::Image::ARGB,
          juce::Image::RGB,
          [] (juce::Graphics& g, const juce::Image& p)
          {
              // The picture starts at x 2, so this strip at x 20 shows only its column 18.
              g.reduceClipRegion (juce::Rectangle<int> (20, 3, 1, 40));
              g.drawImageAt (p, 2, 1);
          } },
        { "narrow clips, one to seven pixels wide",
          juce::Image::ARGB,
          juce::Image::RGB,
          [] (juce::Graphics& g, const juce::Image& p)
          {
              juce::RectangleList<int> list;
              // x advances by the old width plus one before w grows, leaving a one-pixel gap
              // between clips: x 0, 2, 5, 9, 14, 20, 27 for widths 1 to 7.
              for (int w = 1, x = 0; w <= 7; x += w + 1, ++w)
                  list.add ({ x, w, w, 20 });
              g.reduceClipRegion (list);
              g.drawImageAt (p, 0, 0);
          } },
        { "clipped to several rectangles",
          juce::Image::ARGB,
          juce::Image::RGB,
          [] (juce::Graphics& g, const juce::Image& p)
          {
              juce::RectangleList<int> list;
              list.add ({ 0, 0, 30, 10 });
              list.add ({ 40, 20, 11, 31 });
              g.reduceClipRegion (list);
              // The hole lies inside the first rectangle, so rows 2 to 4 there are painted in two
              // separate runs.
              g.excludeClipRegion ({ 5, 2, 3, 3 });
              g.drawImageAt (p, 1, 1);
          } },
        { "through an origin and a translation",
          juce::Image::ARGB,
          juce::Image::RGB,
          [] (juce::Graphics& g, const juce::Image& p)
          {
              g.setOrigin (9, 3);
              // Together with the origin this moves the picture by (7, 7), still whole pixels.
              g.addTransform (juce::AffineTransform::translation (-2.0f, 4.0f));
              g.drawImageAt (p, 0, 0);
          } },
        { "half a pixel over", juce::Image::ARGB, juce::Image::RGB, at (3.5f, 2.0f) },
        { "a scaled picture",
          juce::Image::ARGB,
          juce::Image::RGB,
          [] (juce::Graphics& g, const juce::Image& p) { g.drawImageTransformed (p, juce::AffineTransform::scale (1.5f).translated (2, 2)); } },
        { "half opaque",
          juce::Image::ARGB,
          juce::Image::RGB,
          [] (juce::Graphics& g, const juce::Image& p)
          {
              g.setOpacity (0.5f);
              g.drawImageAt (p, 4, 4);
          } },
        { "a picture with transparency", juce::Image::ARGB, juce::Image::ARGB, at (3, 3) },
        { "onto a three-byte picture", juce::Image::RGB, juce::Image::RGB, at (3, 3) },
        { "clipped to a path",
          juce::Image::ARGB,
          juce::Image::RGB,
          [] (juce::Graphics& g, const juce::Image& p)
          {
              juce::Path round;
              round.addEllipse (5, 5, 40, 30);
              // The ellipse's edge covers some pixels only partly, which no list of whole-pixel
              // rectangles can express.
              g.reduceClipRegion (round);
              g.drawImageAt (p, 0, 0);
          } },
        { "inside a transparency layer",
          juce::Image::ARGB,
          juce::Image::RGB,
          [] (juce::Graphics& g, const juce::Image& p)
          {
              // Drawing goes to a temporary layer until the matching end call blends it in at 0.7.
              g.beginTransparencyLayer (0.7f);
              g.drawImageAt (p, 6, 2);
              g.endTransparencyLayer();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto picture = noise (c.picture, 47, 33, 3);
        // createCopy is needed because a juce::Image is a shared handle: plain assignment would
        // have both renderers paint the same pixels, and the comparison would pass whatever they
        // did.
        auto framework = noise (c.target, 64, 48, 11), program = framework.createCopy();
        {
            juce::LowLevelGraphicsSoftwareRenderer context (framework, { 1, 2 }, juce::RectangleList<int> ({ -1, -2, 64, 48 }));
            juce::Graphics g (context);
            c.paint (g, picture);
        }
        {
            ScreenRenderer context (program, { 1, 2 }, juce::RectangleList<int> ({ -1, -2, 64, 48 }));
            juce::Graphics g (context);
            c.paint (g, picture);
        }
        // EXPECT rather than ASSERT, so the remaining cases still run after a mismatch.
        EXPECT_TRUE (samePixels (framework, program));
    }
}

// The pixel comparisons build ScreenRenderer directly, so they would still pass if the look and
// feel returned some other context.
TEST (ScreenRenderer, IsWhatTheProgramsWindowsPaintThrough)
{
    TunelarkLookAndFeel look;
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    const auto context = look.createGraphicsContext (image, {}, juce::RectangleList<int> (image.getBounds()));
    EXPECT_NE (dynamic_cast<ScreenRenderer*> (context.get()), nullptr);
}

// Bars side by side, as an overview paints them: whatever their heights,
// widths, colours and the transform, the same pixels as the framework's.
TEST (ScreenRenderer, FillsBarsExactlyAsTheFrameworksRenderer)
{
    struct Case
    {
        const char* what;
        juce::Image::PixelFormat target;
        juce::Colour colour;
        juce::AffineTransform transform;
        float left, width, gap; // the first bar's x, each bar's width, the space between
        // In target pixels, because it is applied before the case's transform.
        juce::Rectangle<int> clip;
    };
    const juce::Rectangle<int> all (0, 0, 96, 64);
    const Case cases[]{
        { "one-pixel columns, translucent, on three bytes", juce::Image::RGB, juce::Colour (0xe6ff8000), {}, 3, 1, 0, all },
        { "one-pixel columns, translucent, on four bytes", juce::Image::ARGB, juce::Colour (0x8cffffff), {}, 3, 1, 0, all },
        { "opaque columns", juce::Image::RGB, juce::Colour (0xff20a0c0), {}, 0, 1, 0, all },
        { "columns with gaps", juce::Image::RGB, juce::Colour (0xcc4080ff), {}, 2, 1, 2, all },
        { "wider bars", juce::Image::ARGB, juce::Colour (0xb0ff0000), {}, 1, 3, 1, all },
        { "at twice the scale", juce::Image::RGB, juce::Colour (0xe6ffffff), juce::AffineTransform::scale (2.0f), 1, 1, 0, all },
        { "moved", juce::Image::RGB, juce::Colour (0x99ffffff), juce::AffineTransform::translation (5, 7), 1, 1, 0, all },
        { "moved by a fraction down", juce::Image::RGB, juce::Colour (0x99ffffff), juce::AffineTransform::translation (0, 0.3f), 1, 1, 0, all },
        { "off whole pixels", juce::Image::RGB, juce::Colour (0x99ffffff), {}, 1.5f, 1, 0, all },
        { "overlapping", juce::Image::RGB, juce::Colour (0x99ffffff), {}, 1, 2, -1, all },
        { "cut by the clip", juce::Image::RGB, juce::Colour (0x99ffffff), {}, 1, 1, 0, { 10, 8, 40, 30 } },
        { "scaled by a fraction", juce::Image::RGB, juce::Colour (0x99ffffff), juce::AffineTransform::scale (1.25f), 1, 1, 0, all },
    };

    // One generator runs through all cases, so adding or moving a case changes the bars of those
    // after it.
    juce::Random random (5);
    for (const auto& c : cases)
    {
        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE (juce::String (c.what) + ", round " + juce::String (round));
            juce::RectangleList<float> bars;
            // Gives 2 to 31 bars. With the wider bars, 31 of them reach past the 96-pixel target,
            // so the right edge gets tested too.
            const int count = 2 + random.nextInt (30);
            for (int i = 0; i < count; ++i)
            {
                // Heights in fractions of a pixel, some a sliver within one line.
                const float h = round % 4 == 0 ? random.nextFloat() * 0.9f : random.nextFloat() * 40.0f;
                // Bars are centred on y 30: a height of 10 spans 25 to 35. A sliver of 0.4 would
                // span 29.8 to 30.2 and so always straddle two lines; the extra shift in every
                // third round lets it fall inside one, for example 30.3 to 30.7 with a shift of
                // 0.5.
                const float top = 30.0f - h / 2.0f + (round % 3 == 0 ? random.nextFloat() : 0.0f);
                // Bars are kept as separate rectangles, even touching or overlapping ones. With
                // width 2 and gap -1 they start at 1, 2, 3 and each shares a column with the next.
                bars.addWithoutMerging ({ c.left + (float) i * (c.width + c.gap), top, c.width, h });
            }
            auto framework = noise (c.target, all.getWidth(), all.getHeight(), round), program = framework.createCopy();
            const auto paint = [&] (juce::LowLevelGraphicsContext& context)
            {
                juce::Graphics g (context);
                // Clipping comes before the transform; the other way round, the clip would be
                // moved or scaled along with the bars.
                g.reduceClipRegion (c.clip);
                g.addTransform (c.transform);
                g.setColour (c.colour);
                g.fillRectList (bars);
            };
            {
                juce::LowLevelGraphicsSoftwareRenderer context (framework);
                paint (context);
            }
            {
                ScreenRenderer context (program);
                paint (context);
            }
            // ASSERT ends the whole test at the first mismatch, and the trace names the case and
            // round.
            ASSERT_TRUE (samePixels (framework, program));
        }
    }
}
