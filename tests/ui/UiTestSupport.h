#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace uitest
{
// A mouse event at pos on c, as if the press had started at down.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, false);
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos)
{
    return mouseAt (c, pos, pos);
}

// Records what a component (and so its children) asks to have repainted, in
// its own coordinates, as a window would collect it; paints nothing itself.
// Attach with attachRepaintLog; the component keeps it.
struct RepaintLog : juce::CachedComponentImage
{
    juce::RectangleList<int> areas;
    int requests = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++requests;
        areas.add ({ 0, 0, 1 << 15, 1 << 15 });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        ++requests;
        areas.add (area);
        return false;
    }
    void releaseResources() override {}
    void clear()
    {
        areas.clear();
        requests = 0;
    }
};

inline RepaintLog& attachRepaintLog (juce::Component& c)
{
    c.setVisible (true);
    auto* log = new RepaintLog();
    c.setCachedComponentImage (log);
    return *log;
}

// Paints a component at the given size into a transparent image.
inline juce::Image paintComponent (juce::Component& c, int w, int h)
{
    c.setBounds (0, 0, w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// Paints with a drawing function into a transparent image.
inline juce::Image paintWith (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// The smallest rectangle holding every pixel whose alpha is above the threshold.
inline juce::Rectangle<int> inkBounds (const juce::Image& image, int threshold = 40)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > threshold)
            {
                x0 = juce::jmin (x0, x);
                y0 = juce::jmin (y0, y);
                x1 = juce::jmax (x1, x);
                y1 = juce::jmax (y1, y);
            }
    if (x1 < 0)
        return {};
    return { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
}

// Sum of alpha down one column, in pixels of full coverage.
inline double columnCoverage (const juce::Image& image, int x)
{
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        sum += image.getPixelAt (x, y).getFloatAlpha();
    return sum;
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

inline bool hasInk (const juce::Image& image)
{
    return !inkBounds (image, 0).isEmpty();
}

// With TUNELARK_PICTURES naming a folder, saves the picture there as name.png
// for a person to look at.
inline void savePicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TUNELARK_PICTURES", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// How many pixels (every second one each way) differ from the backdrop: the
// picture shows something.
inline int drawnPixels (const juce::Image& image, juce::Colour backdrop)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            n += image.getPixelAt (x, y) != backdrop ? 1 : 0;
    return n;
}
} // namespace uitest
