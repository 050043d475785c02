#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Shows one modal sheet over the whole main window: a dark veil over the
// top-level component with the sheet on a rounded, shadowed panel, centred
// and kept centred as the window changes size. It takes the keyboard and
// swallows every key, reporting a plain Escape to its owner, wherever the
// keyboard focus is: in one of the sheet's fields (which keep their other
// keys) or still behind the veil. The owner keeps the overlay and deletes it
// to close the sheet; it never closes itself.
class SheetOverlay : public juce::Component,
                     private juce::ComponentListener,
                     private juce::FocusChangeListener,
                     private juce::KeyListener
{
public:
    // How a sheet taller than the window shows.
    enum class Fit
    {
        shrink, // the sheet is made shorter and lays itself out in what it gets
        scroll  // the sheet keeps its height and scrolls inside the panel
    };

    // Covers the top-level component above parent, visible and focused at once.
    // The sheet's size when it is given is the largest it is shown at.
    SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> sheet, Fit fit = Fit::shrink);
    ~SheetOverlay() override;

    std::function<void()> onEscapeKey;

    juce::Component* getSheet() const { return sheet.get(); }
    // The scrolling panel of a Fit::scroll sheet, else nothing.
    juce::Viewport* getScroller() const { return scroller.get(); }

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void globalFocusChanged (juce::Component* focused) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool isPlainEscape (const juce::KeyPress& key) const;
    bool inFront (juce::Component& c) const;
    juce::Rectangle<int> panelBounds() const;

    juce::Component::SafePointer<juce::Component> host;
    std::unique_ptr<juce::Component> sheet;
    std::unique_ptr<juce::Viewport> scroller;
    juce::Point<int> largest;
    juce::Component::SafePointer<juce::Component> listened; // the focused component we hear the keys of

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SheetOverlay)
};
