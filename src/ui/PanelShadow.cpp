/*
 * Renders a path as a blurred single-channel mask and paints that mask in a colour. makeShadow
 * fills the path white into an image sized for the clip, blurSingleChannel blurs it in place, and
 * drawShadow puts it down at the position stored beside it. The blur goes along rows first, then
 * columns, and each pass must read only values from before that pass.
 */
#include "ui/PanelShadow.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tunelark::drawing
{
namespace
{
    inline std::uint8_t mean3 (unsigned a, unsigned b, unsigned c) { return (std::uint8_t) ((a + b + c + 1) / 3); }
    // At an edge the absent neighbour counts as zero, so the divisor stays 3: two values of 255
    // give 170, and the mask fades at its borders.
    inline std::uint8_t mean2 (unsigned a, unsigned b) { return (std::uint8_t) ((a + b + 1) / 3); }

    // One pass along a row of n >= 3 values, each made from the values before the pass.
    void blurRow (const std::uint8_t* in, std::uint8_t* out, int n)
    {
        out[0] = mean2 (in[0], in[1]);
        for (int i = 1; i < n - 1; ++i)
            out[i] = mean3 (in[i - 1], in[i], in[i + 1]);
        out[n - 1] = mean2 (in[n - 2], in[n - 1]);
    }
} // namespace

void blurSingleChannel (juce::Image& image, int radius)
{
    const juce::Image::BitmapData bm (image, juce::Image::BitmapData::readWrite);
    const int width = bm.width, height = bm.height, stride = bm.lineStride, passes = 2 * radius;
    // A row or column needs two ends and a middle; smaller images, and a radius of zero or less,
    // are left unchanged.
    if (width < 3 || height < 3 || passes <= 0)
        return;

    // Along the rows: each row on its own, back and forth between two buffers.
    std::vector<std::uint8_t> a ((size_t) width), b ((size_t) width);
    for (int y = 0; y < height; ++y)
    {
        auto* row = bm.data + (size_t) stride * (size_t) y;
        std::copy (row, row + width, a.data());
        for (int p = 0; p < passes; ++p)
        {
            blurRow (a.data(), b.data(), width);
            std::swap (a, b);
        }
        std::copy (a.begin(), a.end(), row);
    }

    // Along the columns: a block of neighbouring columns at a time, one row
    // after another, so every pass reads and writes whole rows of the block
    // while the block stays in the cache.
    constexpr int blockWidth = 256;
    std::vector<std::uint8_t> before ((size_t) blockWidth), saved ((size_t) blockWidth);
    for (int x0 = 0; x0 < width; x0 += blockWidth)
    {
        const int w = std::min (blockWidth, width - x0);
        const auto rowAt = [&] (int y) { return bm.data + (size_t) stride * (size_t) y + (size_t) x0; };
        for (int p = 0; p < passes; ++p)
        {
            auto* first = rowAt (0);
            const auto* second = rowAt (1);
            // Rows are overwritten in place, so before keeps the previous row as it was ahead of
            // this pass. A column of 0, 90, 0 becomes 30, 30, 30; reading the new first row
            // instead would make the middle 40.
            std::copy (first, first + w, before.data());
            for (int i = 0; i < w; ++i)
                first[i] = mean2 (first[i], second[i]);
            for (int y = 1; y < height - 1; ++y)
            {
                auto* row = rowAt (y);
                const auto* next = rowAt (y + 1);
                std::copy (row, row + w, saved.data());
                for (int i = 0; i < w; ++i)
                    row[i] = mean3 (before[(size_t) i], row[i], next[i]);
                std::swap (before, saved);
            }
            auto* last = rowAt (height - 1);
            for (int i = 0; i < w; ++i)
                last[i] = mean2 (before[(size_t) i], last[i]);
        }
    }
}

Shadow makeShadow (const juce::Path& path, int radius, juce::Point<int> offset, juce::Rectangle<int> clipBounds)
{
    jassert (radius > 0);
    Shadow shadow;
    // The clip is widened too, so that a shape just outside it can still blur into view.
    const auto area = (path.getBounds().getSmallestIntegerContainer() + offset).expanded (radius + 1).getIntersection (clipBounds.expanded (radius + 1));
    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return shadow;

    juce::Image rendered (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g2 (rendered);
        g2.setColour (juce::Colours::white);
        // With an offset of 4 and an area starting at 10, x = 20 in the path lands at 14 in the
        // mask and is drawn at 24.
        g2.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()), (float) (offset.y - area.getY())));
    }
    blurSingleChannel (rendered, radius);
    shadow.mask = rendered;
    shadow.area = area;
    return shadow;
}

void drawShadow (juce::Graphics& g, const Shadow& shadow, juce::Colour colour)
{
    if (!shadow.mask.isValid())
        return;
    g.setColour (colour);
    // The mask serves as opacity for the current colour, so one mask can be drawn in different
    // colours.
    g.drawImageAt (shadow.mask, shadow.area.getX(), shadow.area.getY(), true);
}

void drawShadowForPath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    drawShadow (g, makeShadow (path, radius, offset, g.getClipBounds()), colour);
}
} // namespace tunelark::drawing
