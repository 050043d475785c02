// Glows, shadows and static backgrounds drawn once and composited after: they
// look as drawing them afresh does, and are drawn again only when their size
// or state changes.

#include "decks/DeckControls.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"
#include "ui/DrawingHelpers.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using tunelark::drawing::CachedImage;
using tunelark::drawing::CachedShadow;

namespace
{
juce::Path roundedRect (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                juce::jmax (std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue())));
        }
    return worst;
}

juce::Image onBackground (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    return uitest::paintWith (w, h,
                              [&] (juce::Graphics& g)
                              {
                                  g.fillAll (juce::Colour (0xff26282c));
                                  draw (g);
                              });
}
} // namespace

TEST (CachedShadow, LooksAsTheFrameworkShadowAndBlursOnlyOnChange)
{
    CachedShadow shadow;
    const juce::Colour colour (0xb3ff713b);
    struct Case
    {
        juce::Rectangle<float> r;
        int radius;
        juce::Point<int> offset;
        int buildsAfter;
    };
    // The same shape again, then moved by whole pixels: one blur. A new
    // size, a move within a pixel, another radius: a blur each.
    const Case cases[] = {
        { { 20.0f, 20.0f, 60.0f, 30.0f }, 14, {}, 1 },      { { 20.0f, 20.0f, 60.0f, 30.0f }, 14, {}, 1 },
        { { 33.0f, 41.0f, 60.0f, 30.0f }, 14, {}, 1 },      { { 33.0f, 41.0f, 64.0f, 30.0f }, 14, {}, 2 },
        { { 33.5f, 41.0f, 64.0f, 30.0f }, 14, {}, 3 },      { { 33.5f, 41.0f, 64.0f, 30.0f }, 10, {}, 4 },
        { { 33.5f, 41.0f, 64.0f, 30.0f }, 4, { 0, 2 }, 5 },
    };
    for (const auto& c : cases)
    {
        const auto path = roundedRect (c.r, 8.0f);
        const auto cached = onBackground (140, 120, [&] (juce::Graphics& g) { shadow.draw (g, path, colour, c.radius, c.offset); });
        const auto fresh =
            onBackground (140, 120, [&] (juce::Graphics& g) { juce::DropShadow (colour, c.radius, c.offset).drawForPath (g, path); });
        EXPECT_EQ (largestDifference (cached, fresh), 0) << c.r.toString();
        EXPECT_EQ (shadow.builds, c.buildsAfter) << c.r.toString();
    }

    // Another colour is laid on the same blur.
    const auto path = roundedRect (cases[6].r, 8.0f);
    const auto green = onBackground (140, 120, [&] (juce::Graphics& g) { shadow.draw (g, path, juce::Colours::green, 4, { 0, 2 }); });
    const auto fresh = onBackground (140, 120,
                                     [&] (juce::Graphics& g) {
                                         juce::DropShadow (juce::Colours::green, 4, { 0, 2 }).drawForPath (g, path);
                                     });
    EXPECT_EQ (largestDifference (green, fresh), 0);
    EXPECT_EQ (shadow.builds, 5);
}

TEST (CachedShadow, ButtonGlowIsRebuiltOnASizeOrStateChangeOnly)
{
    TransportButton play ("Play", 5, Theme::success);
    play.primary = true;
    play.active = true;
    for (int i = 0; i < 4; ++i)
        uitest::paintComponent (play, 120, 44);
    EXPECT_EQ (play.shadow.builds, 1) << "painted four times, blurred once";

    uitest::paintComponent (play, 140, 44);
    EXPECT_EQ (play.shadow.builds, 2) << "a new size";
    uitest::paintComponent (play, 140, 44);
    EXPECT_EQ (play.shadow.builds, 2);

    // Pressed, the body shrinks and so does its halo; released, it grows back.
    play.setState (juce::Button::buttonDown);
    uitest::paintComponent (play, 140, 44);
    EXPECT_EQ (play.shadow.builds, 3);
    play.setState (juce::Button::buttonNormal);
    uitest::paintComponent (play, 140, 44);
    EXPECT_EQ (play.shadow.builds, 4);

    // The halo goes with the state: none while inactive, no blur for it.
    play.active = false;
    uitest::paintComponent (play, 140, 44);
    EXPECT_EQ (play.shadow.builds, 4);
}

TEST (CachedImage, MadeAtTheScaleItIsShownAndCopiedWhole)
{
    CachedImage cache;
    int draws = 0;
    const auto draw = [&] (juce::Graphics& g)
    {
        ++draws;
        g.setColour (juce::Colours::orange);
        g.fillRoundedRectangle (4.0f, 4.0f, 92.0f, 52.0f, 10.0f);
    };

    // At scale 1 the picture is what drawing it directly gives.
    const auto direct = onBackground (100, 60, draw);
    for (int i = 0; i < 3; ++i)
    {
        const auto cached = onBackground (100, 60, [&] (juce::Graphics& g) { cache.paint (g, { 0, 0, 100, 60 }, draw); });
        EXPECT_LE (largestDifference (cached, direct), 2);
    }
    EXPECT_EQ (cache.builds, 1);

    // Shown scaled (a component transform, a display at scale 2), it is made
    // at that scale: its pixels are the screen's, one for one.
    for (const float scale : { 0.9f, 2.0f, 1.3f })
    {
        const int w = juce::roundToInt (100 * scale), h = juce::roundToInt (60 * scale);
        const auto scaled = onBackground (w, h,
                                          [&] (juce::Graphics& g)
                                          {
                                              g.addTransform (juce::AffineTransform::scale (scale));
                                              cache.paint (g, { 0, 0, 100, 60 }, draw);
                                          });
        EXPECT_EQ (cache.image.getWidth(), w) << scale;
        EXPECT_EQ (cache.image.getHeight(), h) << scale;
        const auto madeThere = onBackground (w, h,
                                             [&] (juce::Graphics& g)
                                             {
                                                 g.addTransform (juce::AffineTransform::scale (scale));
                                                 draw (g);
                                             });
        EXPECT_LE (largestDifference (scaled, madeThere), 2) << scale;
    }
    EXPECT_EQ (cache.builds, 4);
    EXPECT_EQ (draws, 1 + 4 + 3);
}

TEST (CachedImage, OpaqueAndClearPartsAreLaidDownAsTheWholePicture)
{
    // A picture with opaque, translucent and clear parts, shown over a ground
    // that varies, so a pixel blended twice or left out would show.
    const auto draw = [] (juce::Graphics& g)
    {
        g.setColour (juce::Colours::orange.withAlpha (0.4f));
        g.fillEllipse (0.0f, 0.0f, 132.0f, 110.0f);
        g.setColour (juce::Colour (0xff203040));
        g.fillRoundedRectangle (12.5f, 10.0f, 105.0f, 88.0f, 14.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x30));
        g.fillRect (30.0f, 30.3f, 50.0f, 9.4f);
        g.setColour (juce::Colours::cyan);
        g.fillEllipse (40.2f, 44.0f, 20.0f, 20.0f);
    };
    const auto ground = [] (juce::Graphics& g, int w, int h)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff102a80), 0.0f, 0.0f, juce::Colour (0xffe0c020), (float) w, (float) h, false));
        g.fillAll();
    };
    std::vector<juce::RectangleList<int>> clips (3);
    clips[0].add ({ 0, 0, 160, 130 });
    clips[1].add ({ 10, 8, 33, 60 });
    clips[1].add ({ 60, 40, 70, 13 });
    clips[2].add ({ 50, 50, 2, 2 });
    // Whole display scales, and the decks row's fraction of one moved by a
    // fraction of a pixel, as a component transform places it.
    const struct
    {
        float scale;
        juce::Point<float> shift;
    } shows[] = { { 1.0f, {} }, { 2.0f, {} }, { 1.5f, {} }, { 10.0f / 11.0f, { 3.37f, 1.6f } }, { 20.0f / 11.0f, { 6.74f, 3.2f } } };
    const juce::Rectangle<int> area (7, 5, 132, 110); // a whole number of pixels at every one of those scales
    for (const auto& show : shows)
    {
        CachedImage cache;
        const auto transform = juce::AffineTransform::scale (show.scale).translated (show.shift);
        const int w = juce::roundToInt (160 * show.scale) + 8, h = juce::roundToInt (130 * show.scale) + 8;
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
            for (const auto& clip : clips)
            {
                // Parted as the cache puts it down, and the whole picture put
                // over its area as it was before it was parted.
                const auto paint = [&] (bool whole)
                {
                    juce::Image out (format, w, h, true);
                    juce::Graphics g (out);
                    ground (g, w, h);
                    g.addTransform (transform);
                    g.reduceClipRegion (clip);
                    if (!whole)
                    {
                        cache.paint (g, area, draw);
                        return out;
                    }
                    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                    g.drawImageTransformed (cache.image,
                                            juce::AffineTransform::scale ((float) area.getWidth() / (float) cache.image.getWidth(),
                                                                          (float) area.getHeight() / (float) cache.image.getHeight())
                                                .translated ((float) area.getX(), (float) area.getY()));
                    return out;
                };
                const auto parted = paint (false);
                EXPECT_EQ (largestDifference (parted, paint (true)), 0) << show.scale << " " << (int) format;
            }
        EXPECT_EQ (cache.builds, 1);
        ASSERT_TRUE (cache.split) << show.scale;
        EXPECT_FALSE (cache.solidArea.isEmpty());
        EXPECT_EQ (cache.solidParts.size(), (size_t) cache.solidArea.getNumRectangles());
        // Every pixel the opaque part claims is opaque; every one neither part
        // holds is clear; the parts don't overlap.
        int solidPixels = 0;
        for (int y = 0; y < cache.image.getHeight(); ++y)
            for (int x = 0; x < cache.image.getWidth(); ++x)
            {
                const auto alpha = cache.image.getPixelAt (x, y).getAlpha();
                const bool solid = cache.solidArea.containsPoint ({ x, y }), blended = cache.blendArea.containsPoint ({ x, y });
                EXPECT_FALSE (solid && blended);
                if (solid)
                {
                    EXPECT_EQ (alpha, 0xff) << x << "," << y;
                }
                if (!solid && !blended)
                {
                    EXPECT_EQ (alpha, 0) << x << "," << y;
                }
                solidPixels += solid ? 1 : 0;
            }
        EXPECT_GT (solidPixels, cache.image.getWidth() * cache.image.getHeight() / 3) << "most of the opaque body is copied";
    }
}

TEST (CachedImage, SmallPictureAtAFractionOfAScaleIsCopiedOntoWholePixels)
{
    // At a scale where the picture's pixel size is rounded (40 x 30 at 10/11
    // is 36.4 x 27.3), it is still put down as a plain copy at the nearest
    // whole pixel, not resampled: it looks as drawing it there does.
    const juce::Rectangle<int> area (13, 9, 40, 30);
    const auto draw = [] (juce::Graphics& g)
    {
        g.setColour (Theme::deckA);
        g.drawEllipse (2.0f, 2.0f, 36.0f, 26.0f, 2.2f);
        g.setColour (juce::Colour (0xff0b0b0d));
        g.fillEllipse (5.5f, 5.0f, 29.0f, 20.0f);
    };
    const float scale = 10.0f / 11.0f;
    const auto transform = juce::AffineTransform::scale (scale).translated (3.37f, 1.6f);
    CachedImage cache;
    juce::Point<int> corner;
    const auto shown = onBackground (64, 48,
                                     [&] (juce::Graphics& g)
                                     {
                                         g.addTransform (transform);
                                         cache.paint (g, area, draw);
                                         corner = *cache.corner (transform, area);
                                     });
    const auto exact = juce::Point<float> ((float) area.getX(), (float) area.getY()).transformedBy (transform);
    EXPECT_LE (corner.toFloat().getDistanceFrom (exact), 0.71f);

    const auto drawnThere = onBackground (64, 48,
                                          [&] (juce::Graphics& g)
                                          {
                                              g.addTransform (juce::AffineTransform::scale (scale).translated (corner.toFloat()));
                                              draw (g);
                                          });
    EXPECT_LE (largestDifference (shown, drawnThere), 2);
    const auto copied = onBackground (64, 48, [&] (juce::Graphics& g) { g.drawImageAt (cache.image, corner.x, corner.y); });
    EXPECT_EQ (largestDifference (shown, copied), 0) << "pixel for pixel the cached picture";

    // Squeezed, or turned, it isn't on the pixels one for one: drawn through
    // the transform as before.
    EXPECT_FALSE (cache.corner (juce::AffineTransform::scale (scale, scale * 0.8f), area));
    EXPECT_FALSE (cache.corner (juce::AffineTransform::rotation (0.3f).scaled (scale), area));
}

TEST (CachedImage, JogRingAndFaderCapsKeepTheirLook)
{
    // The jog wheel's still ring, and a fader cap's shadow, drawn from their
    // caches look as drawn afresh, whatever the platter's angle.
    JogWheel jog;
    jog.accent = Theme::deckA;
    jog.setBounds (0, 0, 220, 220);
    for (const double angle : { 0.0, 33.0, 271.5 })
    {
        jog.angle = angle;
        const auto reused = onBackground (220, 220, [&] (juce::Graphics& g) { jog.paintEntireComponent (g, true); });
        JogWheel fresh;
        fresh.accent = Theme::deckA;
        fresh.angle = angle;
        fresh.setBounds (0, 0, 220, 220);
        const auto drawn = onBackground (220, 220, [&] (juce::Graphics& g) { fresh.paintEntireComponent (g, true); });
        EXPECT_EQ (largestDifference (reused, drawn), 0) << angle;
    }
    EXPECT_EQ (jog.ringCache.builds, 1) << "the ring stands still while the platter turns";
    EXPECT_EQ (jog.shadeCache.builds, 1) << "so does the platter's shading";
    jog.accent = Theme::deckB;
    onBackground (220, 220, [&] (juce::Graphics& g) { jog.paintEntireComponent (g, true); });
    EXPECT_EQ (jog.ringCache.builds, 1) << "a new colour starts a new ring";
    jog.setBounds (0, 0, 200, 200);
    onBackground (200, 200, [&] (juce::Graphics& g) { jog.paintEntireComponent (g, true); });
    EXPECT_EQ (jog.ringCache.builds, 2) << "a new size";
    EXPECT_EQ (jog.shadeCache.builds, 2) << "a new size";
    jog.setBounds (0, 0, 201, 200); // the same platter half a pixel across
    onBackground (201, 200, [&] (juce::Graphics& g) { jog.paintEntireComponent (g, true); });
    EXPECT_EQ (jog.shadeCache.builds, 3) << "moved within a pixel";

    ChannelFader fader;
    fader.value = 0.5;
    fader.setBounds (0, 0, 40, 200);
    for (int i = 0; i < 3; ++i)
        onBackground (40, 200, [&] (juce::Graphics& g) { fader.paintEntireComponent (g, true); });
    EXPECT_EQ (fader.capShadow.builds, 1);
    const auto cached = onBackground (40, 200, [&] (juce::Graphics& g) { fader.paintEntireComponent (g, true); });
    const auto fresh = onBackground (40, 200,
                                     [&] (juce::Graphics& g)
                                     {
                                         g.setColour (juce::Colours::black);
                                         g.fillRoundedRectangle (tunelark::drawing::rect (17.0f, 0.0f, 6.0f, 200.0f), 3.0f);
                                         Theme::drawFaderCap (g, fader.capBounds(), true, fader.capColour);
                                     });
    EXPECT_EQ (largestDifference (cached, fresh), 0);
}

TEST (CachedImage, PicturesPutOnThePixelsAreTheRenderersOwnToTheByte)
{
    // A translucent picture with clear, opaque and in-between pixels, and an
    // opaque one, put down by drawing::drawImage over a ground that varies,
    // must give the very bytes the renderer's own drawImageTransformed gives,
    // on an ARGB window's picture (cleared, as on X11) and on an RGB one,
    // whether it went on the pixels or was left to the renderer (a wrong
    // choice would show as a move the renderer resamples, or a clip or an
    // opacity not kept).
    juce::Image translucent (juce::Image::ARGB, 61, 37, true), opaque (juce::Image::ARGB, 61, 37, true);
    {
        juce::Graphics g (translucent);
        g.setColour (juce::Colours::orange.withAlpha (0.45f));
        g.fillEllipse (0.0f, 0.0f, 61.0f, 37.0f);
        g.setColour (juce::Colour (0xff203040));
        g.fillRoundedRectangle (8.3f, 6.0f, 40.0f, 24.0f, 7.0f);
        juce::Graphics o (opaque);
        o.setGradientFill (juce::ColourGradient (juce::Colours::teal, 0.0f, 0.0f, juce::Colours::pink, 61.0f, 37.0f, false));
        o.fillAll();
    }
    const auto sameBytes = [] (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData p (a, juce::Image::BitmapData::readOnly), q (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (p.getLinePointer (y), q.getLinePointer (y), (size_t) (a.getWidth() * p.pixelStride)) != 0)
                return false;
        return true;
    };
    const struct
    {
        const char* what;
        juce::AffineTransform placing;
        juce::Graphics::ResamplingQuality quality;
        bool shapedClip;
        float opacity;
    } cases[] = {
        { "whole-pixel move", juce::AffineTransform::translation (9.0f, 4.0f), juce::Graphics::mediumResamplingQuality, false, 1.0f },
        { "partly off the pixels", juce::AffineTransform::translation (-13.0f, 60.0f), juce::Graphics::mediumResamplingQuality, false, 1.0f },
        { "fraction, low quality", juce::AffineTransform::translation (9.4f, 4.6f), juce::Graphics::lowResamplingQuality, false, 1.0f },
        { "fraction, resampled", juce::AffineTransform::translation (9.4f, 4.6f), juce::Graphics::mediumResamplingQuality, false, 1.0f },
        { "scaled", juce::AffineTransform::scale (1.3f).translated (5.0f, 5.0f), juce::Graphics::lowResamplingQuality, false, 1.0f },
        { "shaped clip", juce::AffineTransform::translation (9.0f, 4.0f), juce::Graphics::lowResamplingQuality, true, 1.0f },
        { "half opacity", juce::AffineTransform::translation (9.0f, 4.0f), juce::Graphics::lowResamplingQuality, false, 0.5f },
    };
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto* picture : { &translucent, &opaque })
            for (const auto& c : cases)
            {
                const auto label = juce::String (c.what) + (format == juce::Image::RGB ? " on RGB" : " on ARGB") +
                                   (picture == &opaque ? ", opaque" : ", translucent");
                // A window's picture on X11 starts cleared; an RGB one holds a ground.
                const auto paint = [&] (const std::function<void (juce::Graphics&)>& put)
                {
                    juce::Image out (format, 90, 80, true);
                    juce::Graphics g (out);
                    if (format == juce::Image::RGB)
                    {
                        g.setGradientFill (
                            juce::ColourGradient (juce::Colour (0xff102a80), 0.0f, 0.0f, juce::Colour (0xffe0c020), 90.0f, 80.0f, false));
                        g.fillAll();
                    }
                    g.addTransform (juce::AffineTransform::translation (2.0f, 3.0f)); // a child component's origin
                    if (c.shapedClip)
                        g.reduceClipRegion (roundedRect ({ 3.0f, 2.0f, 70.0f, 60.0f }, 12.0f));
                    else
                    {
                        juce::RectangleList<int> rects ({ 0, 0, 50, 30 });
                        rects.add ({ 20, 28, 60, 40 });
                        g.reduceClipRegion (rects);
                    }
                    g.setImageResamplingQuality (c.quality);
                    g.setOpacity (c.opacity);
                    put (g);
                    return out;
                };
                const auto ours = paint ([&] (juce::Graphics& g) { tunelark::drawing::drawImage (g, *picture, c.placing, picture == &opaque); });
                const auto theirs = paint ([&] (juce::Graphics& g) { g.drawImageTransformed (*picture, c.placing); });
                EXPECT_TRUE (sameBytes (ours, theirs)) << label;
                bool put = false;
                paint ([&] (juce::Graphics& g) { put = tunelark::drawing::putOnPixels (g, *picture, picture->getBounds(), { 11, 7 }, picture == &opaque); });
                EXPECT_EQ (put, !c.shapedClip && c.opacity == 1.0f) << label;
            }
}
