/*
 * Reads pixels from an X display through libX11, which is loaded while the program runs, so the
 * tests need no link to it. The constructor loads the library and opens the connection; if either
 * fails the object stays closed and grab returns an invalid image. The function pointers aren't
 * stored: they are looked up again from the library handle where they are needed. The connection
 * depends on that handle, so it has to be closed first.
 */
#include "DisplayLook.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

namespace padstest
{
namespace
{
    // The Xlib functions used here, null until found. The types come from the X11 headers, but the
    // functions are called only through these pointers.
    struct Calls
    {
        Display* (*open) (const char*) = nullptr;
        int (*close) (Display*) = nullptr;
        Window (*root) (Display*) = nullptr;
        int (*screenWidth) (Display*, int) = nullptr;
        int (*screenHeight) (Display*, int) = nullptr;
        XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    };

    // A null library gives a table of nulls, and so does a missing symbol for its own entry;
    // complete() has to be asked before the first call through a new table.
    Calls callsOf (void* x11)
    {
        Calls c;
        if (x11 == nullptr)
            return c;
        c.open = (Display * (*) (const char*) )::dlsym (x11, "XOpenDisplay");
        c.close = (int (*) (Display*))::dlsym (x11, "XCloseDisplay");
        c.root = (Window (*) (Display*))::dlsym (x11, "XDefaultRootWindow");
        c.screenWidth = (int (*) (Display*, int))::dlsym (x11, "XDisplayWidth");
        c.screenHeight = (int (*) (Display*, int))::dlsym (x11, "XDisplayHeight");
        c.getImage =
            (XImage * (*) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) )::dlsym (x11, "XGetImage");
        return c;
    }

    bool complete (const Calls& c)
    {
        return c.open != nullptr && c.close != nullptr && c.root != nullptr && c.screenWidth != nullptr && c.screenHeight != nullptr &&
               c.getImage != nullptr;
    }

    // The shift that brings a colour mask's lowest bit to bit 0.
    int shiftOf (unsigned long mask)
    {
        int shift = 0;
        // A red mask of 0xff0000 gives 16. The test for 0 keeps an empty mask from looping for
        // ever and gives it a shift of 0.
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }
} // namespace

DisplayLook::DisplayLook (const juce::String& displayName) : x11 (::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
{
    const auto calls = callsOf (x11);
    // The connection is opened only with a complete table, so wherever it isn't null the pointers
    // can be called without asking again.
    if (!complete (calls) || displayName.isEmpty())
        return;
    connection = calls.open (displayName.toRawUTF8());
}

DisplayLook::~DisplayLook()
{
    // Closed while the library is still loaded, since the code that closes it lives there.
    if (connection != nullptr)
        callsOf (x11).close ((Display*) connection);
    if (x11 != nullptr)
        ::dlclose (x11);
}

juce::Image DisplayLook::grab (juce::Rectangle<int> area)
{
    if (connection == nullptr || area.isEmpty())
        return {};
    const auto calls = callsOf (x11);
    auto* display = (Display*) connection;
    const juce::Rectangle<int> screen (0, 0, calls.screenWidth (display, 0), calls.screenHeight (display, 0));
    // Asking X for pixels outside the root window is a protocol error, and Xlib's default handler
    // answers that by ending the program, so the area is checked first.
    if (!screen.contains (area))
        return {};
    auto* image = calls.getImage (display, calls.root (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                  (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    const int rs = shiftOf (image->red_mask), gs = shiftOf (image->green_mask), bs = shiftOf (image->blue_mask);
    // The image isn't cleared on creation because the loops below write each of its pixels.
    juce::Image out (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    {
        const juce::Image::BitmapData pixels (out, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
        {
            auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // The XImage carries its own access functions, so neither this nor destroy_image
                // needs a symbol lookup. The pixel is packed by the masks: with 8 bits a colour,
                // 0x336699 splits into 0x33, 0x66 and 0x99.
                const auto p = image->f.get_pixel (image, x, y);
                line[x].setARGB (0xff, (juce::uint8) ((p & image->red_mask) >> rs), (juce::uint8) ((p & image->green_mask) >> gs),
                                 (juce::uint8) ((p & image->blue_mask) >> bs));
            }
        }
    }
    // Frees the pixel data along with the structure.
    image->f.destroy_image (image);
    return out;
}
} // namespace padstest
