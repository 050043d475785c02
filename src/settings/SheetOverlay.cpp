#include "settings/SheetOverlay.h"

#include "ui/Theme.h"

namespace
{
const juce::Colour veil{ 0x73000000 };
const juce::Colour frame{ 0x1fffffff };
constexpr float cornerRadius = 14.0f;
} // namespace

SheetOverlay::SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> content) : sheet (std::move (content))
{
    auto* top = &parent;
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();
    host = top;

    setWantsKeyboardFocus (true);
    if (sheet != nullptr)
        addAndMakeVisible (*sheet);

    if (host != nullptr)
    {
        host->addAndMakeVisible (this);
        host->addComponentListener (this);
        setBounds (host->getLocalBounds());
        toFront (true);
    }
}

SheetOverlay::~SheetOverlay()
{
    if (host != nullptr)
        host->removeComponentListener (this);
    sheet.reset();
    host = nullptr;
}

void SheetOverlay::paint (juce::Graphics& g)
{
    g.fillAll (veil);
    if (sheet == nullptr)
        return;

    juce::Path body;
    body.addRoundedRectangle (sheet->getBounds().toFloat(), cornerRadius);
    juce::DropShadow (juce::Colour (0xb2000000), 30, { 0, 10 }).drawForPath (g, body);
    g.setColour (Theme::panel);
    g.fillPath (body);
    g.setColour (frame);
    g.strokePath (body, juce::PathStrokeType (1.0f));
}

bool SheetOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
        if (onEscapeKey)
            onEscapeKey();
    // Nothing behind a modal sheet hears the keyboard.
    return true;
}

void SheetOverlay::resized()
{
    if (sheet == nullptr)
        return;
    const int W = getWidth(), H = getHeight();
    // The sheet's own size is the upper bound: it only ever shrinks to fit.
    const int w = juce::jmax (0, juce::jmin (W - 40, sheet->getWidth()));
    const int h = juce::jmax (0, juce::jmin (H - 60, sheet->getHeight()));
    const int y = juce::jlimit (20, 120, (H - h) / 3);
    const int x = W / 2 - w / 2;
    sheet->setBounds (x, y, w, h);
}

void SheetOverlay::componentMovedOrResized (juce::Component& component, bool, bool)
{
    setBounds (0, 0, component.getWidth(), component.getHeight());
}

void SheetOverlay::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    host = nullptr;
}
