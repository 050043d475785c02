#pragma once

// What the screen benchmarks share: a window to hold a screen, a collector of
// what it asks to repaint, and an X error handler for a bare process.

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace screenbench
{
// Collects what the screen asks to repaint, in the window's own units, the
// way the window's peer would; nothing is painted through it.
struct RepaintCollector : juce::CachedComponentImage
{
    juce::RectangleList<int> dirty;
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        dirty.add ({ 0, 0, 1 << 15, 1 << 15 });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return false;
    }
    void releaseResources() override {}
};

// On a display without a window manager the framework asks for window
// properties that don't exist; the program's own X error handler ignores
// those errors, a bare process has Xlib's, which would end it.
inline void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

struct Window : juce::Component
{
    Window() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (Theme::bg); }
};
} // namespace screenbench
