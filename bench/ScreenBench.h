#pragma once

// What the screen benchmarks share: a window to hold a screen, a collector of
// what it asks to repaint, and an X error handler for a bare process.

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <ctime>
#include <dlfcn.h>

namespace juce
{
// The framework's own loop step on Linux (it runs the program's message loop
// and a plug-in's): waits for a message or an event, then handles one.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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

// Paints what a component asked to repaint since the last call, as a window
// does: into an ARGB picture, as a window's picture on X11 is, at a
// whole-number pixel scale, through the renderer the component's look and
// feel makes. The picture is cleared there first, which stands for what the
// program's window draws under a screen (its backdrop, copied) at about the
// same cost.
inline void paintDirty (juce::Component& component, RepaintCollector& collector, juce::Image& image, int scale = 1)
{
    auto dirty = collector.dirty;
    collector.dirty.clear();
    dirty.clipTo (component.getLocalBounds());
    if (dirty.isEmpty())
        return;
    juce::RectangleList<int> pixels;
    for (const auto& r : dirty)
    {
        image.clear (r * scale);
        pixels.add (r * scale);
    }
    auto context = component.getLookAndFeel().createGraphicsContext (image, {}, pixels);
    context->addTransform (juce::AffineTransform::scale ((float) scale));
    juce::Graphics g (*context);
    component.paintEntireComponent (g, true);
}

inline double threadCpuMs()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1e-6;
}

// Runs the message loop until the given time (the hi-res millisecond
// counter's) the way the program's own loop runs: asleep until a message or
// an event comes. runDispatchLoopUntil instead wakes every millisecond to
// look, which alone costs the thread a point or so of a core. Returns the
// most processor time one turn took, ms.
inline double runMessagesUntil (double dueMs)
{
    struct Wake : juce::Timer
    {
        bool rang = false;
        void timerCallback() override
        {
            rang = true;
            stopTimer();
        }
    } wake;
    const auto left = dueMs - juce::Time::getMillisecondCounterHiRes();
    if (left <= 0)
        return 0;
    wake.startTimer (std::max (1, (int) std::floor (left)));
    double most = 0;
    while (!wake.rang)
    {
        const auto start = threadCpuMs();
        juce::dispatchNextMessageOnSystemQueue (false);
        most = std::max (most, threadCpuMs() - start);
    }
    return most;
}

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
