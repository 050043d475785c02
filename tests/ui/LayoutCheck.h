#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace uitest
{
// What a person reading a screen needs: controls large enough to hit and
// texts large enough to read.
struct LayoutLimits
{
    int minControlSize = 16;    // height (and width) of every button, slider, list and field
    float minTextHeight = 7.5f; // font height of every drawn text, in pixels: the smallest captions the screens are drawn with
};

// The screen as painted, and every way it fails a reader: a child sticking out
// of its parent, two texts or text-bearing boxes over each other, a text cut
// (ellipsis, glyphs dropped or clipped) where no tooltip tells the whole of
// it, a text too small to read, a control too small to use.
struct LayoutCheck
{
    juce::Image picture;
    juce::StringArray faults;
    juce::StringArray texts;                      // every line of text drawn, in painting order (spaces guessed from the gaps)
    std::vector<const juce::Component*> painters; // who drew each line of texts

    // The lines one component drew itself.
    juce::StringArray textsOf (const juce::Component& c) const
    {
        juce::StringArray out;
        for (size_t i = 0; i < painters.size(); ++i)
            if (painters[i] == &c)
                out.add (texts[(int) i]);
        return out;
    }

    // A line drawn inside a scrolled view (a list's rows), shown whole or cut
    // by the view's top or bottom edge; lines the view hides are left out.
    struct Listed
    {
        juce::String text;
        const juce::Component* owner;
        bool whole;
    };
    std::vector<Listed> listed;

    // The lines a list (a component and what it holds) shows, and which of them are cut.
    juce::StringArray listedIn (const juce::Component& list, bool whole) const
    {
        juce::StringArray out;
        for (const auto& l : listed)
            if (l.whole == whole && (l.owner == &list || list.isParentOf (l.owner)))
                out.add (l.text);
        return out;
    }

    juce::String report() const { return faults.joinIntoString ("\n"); }
};

// Paints root and every visible child one by one (as the window would, but
// knowing who draws each glyph) and checks the rules above. root is laid out
// at its current size.
LayoutCheck checkLayout (juce::Component& root, const LayoutLimits& limits = {});

// The same checks of what one drawing function paints for a component at its
// size, for drawings a component keeps in a cached image.
LayoutCheck checkDrawing (juce::Component& owner, const std::function<void (juce::Graphics&)>& draw, const LayoutLimits& limits = {});

// The class and name of a component and its parents, for a fault's sentence.
juce::String describe (const juce::Component& c);
} // namespace uitest
