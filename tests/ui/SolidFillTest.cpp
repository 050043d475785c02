#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

// Four-byte pictures (the window's own among them) have opaque and replacing
// fills written as whole runs: each must still set exactly the pixels of its
// rectangle, to exactly the colour the framework's pixel loop would.
TEST (SolidFill, ReplacesExactlyThePixelsOfItsRectangle)
{
    struct Case
    {
        const char* what;
        juce::Colour colour;
        juce::Rectangle<int> area;
        bool clear; // Image::clear (replaces, whatever the alpha) or an opaque fillRect
    };
    const Case cases[]{
        { "cleared to transparent black", juce::Colour(), { 3, 2, 41, 9 }, true },
        { "cleared to a translucent colour", juce::Colour (0x80ff4020), { 0, 0, 17, 5 }, true },
        { "filled white", juce::Colours::white, { 5, 1, 1, 12 }, false },
        { "filled with a colour of unlike bytes", juce::Colour (0xff1a2b3c), { 1, 3, 62, 7 }, false },
        { "filled three pixels wide, to the right edge", juce::Colour (0xff102030), { 61, 0, 3, 16 }, false },
        { "past every edge", juce::Colour (0xff405060), { -4, -3, 80, 30 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Image image (juce::Image::ARGB, 64, 16, false);
        juce::Random random (7);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()));
        const auto before = image.createCopy();

        if (c.clear)
        {
            image.clear (c.area, c.colour);
        }
        else
        {
            juce::Graphics g (image);
            g.setColour (c.colour);
            g.fillRect (c.area);
        }

        const juce::Image::BitmapData now (image, juce::Image::BitmapData::readOnly), was (before, juce::Image::BitmapData::readOnly);
        const auto filled = c.colour.getPixelARGB().getNativeARGB();
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = reinterpret_cast<const juce::PixelARGB*> (now.getPixelPointer (x, y))->getNativeARGB();
                const auto old = reinterpret_cast<const juce::PixelARGB*> (was.getPixelPointer (x, y))->getNativeARGB();
                ASSERT_EQ (pixel, c.area.contains (x, y) ? filled : old) << "at " << x << ", " << y;
            }
    }
}
