#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Shows one modal sheet over the whole main window: a dark veil over the
// top-level component with the sheet on a rounded, shadowed panel, centred
// and kept centred as the window changes size. It takes the keyboard and
// swallows every key, reporting a plain Escape to its owner. The owner keeps
// the overlay and deletes it to close the sheet; it never closes itself.
class SheetOverlay : public juce::Component, private juce::ComponentListener
{
public:
    // Covers the top-level component above parent, visible and focused at once.
    SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> sheet);
    ~SheetOverlay() override;

    std::function<void()> onEscapeKey;

    juce::Component* getSheet() const { return sheet.get(); }

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;

    juce::Component::SafePointer<juce::Component> host;
    std::unique_ptr<juce::Component> sheet;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SheetOverlay)
};
