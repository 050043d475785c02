#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The framework's software renderer, with two cases the program paints often
// done faster, painting the same to the bit: an opaque three-byte picture put
// down whole-pixel onto a four-byte one (the pictures the program keeps of
// rows, onto a window's picture) is copied rather than blended, and a list of
// rectangles side by side on whole-pixel columns (the bars of an overview) is
// blended pixel by pixel rather than through an edge table built for it.
class ScreenRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    ScreenRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip);
    explicit ScreenRenderer (const juce::Image& target);

    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void fillRectList (const juce::RectangleList<float>&) override;

private:
    bool copiedOpaque (const juce::Image&, const juce::AffineTransform&);
    bool filledColumns (const juce::RectangleList<float>&);

    struct Span
    {
        int x1, x2, y1, y2; // whole pixels across, 256ths of a pixel down
    };
    std::vector<Span> spans; // kept to spare its allocation
};
