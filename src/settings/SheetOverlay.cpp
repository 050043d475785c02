#include "settings/SheetOverlay.h"

#include "ui/Theme.h"

namespace
{
const juce::Colour veil{ 0x73000000 };
const juce::Colour frame{ 0x1fffffff };
constexpr float cornerRadius = 14.0f;
} // namespace

SheetOverlay::SheetOverlay (juce::Component& parent, std::unique_ptr<juce::Component> content, Fit fit) : sheet (std::move (content))
{
    auto* top = &parent;
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();
    host = top;

    setWantsKeyboardFocus (true);
    if (sheet != nullptr)
    {
        largest = { sheet->getWidth(), sheet->getHeight() };
        if (fit == Fit::scroll)
        {
            scroller = std::make_unique<juce::Viewport>();
            scroller->setScrollBarsShown (true, false);
            scroller->setScrollBarThickness (10);
            scroller->setViewedComponent (sheet.get(), false);
            addAndMakeVisible (*scroller);
        }
        else
            addAndMakeVisible (*sheet);
    }

    if (host != nullptr)
    {
        host->addAndMakeVisible (this);
        host->addComponentListener (this);
        setBounds (host->getLocalBounds());
        toFront (true);
    }
    juce::Desktop::getInstance().addFocusChangeListener (this);
    // The window may not have handed over the keyboard: hear it where it is.
    globalFocusChanged (juce::Component::getCurrentlyFocusedComponent());
}

SheetOverlay::~SheetOverlay()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (listened != nullptr)
        listened->removeKeyListener (this);
    if (host != nullptr)
        host->removeComponentListener (this);
    if (scroller != nullptr)
        scroller->setViewedComponent (nullptr, false);
    scroller.reset();
    sheet.reset();
    host = nullptr;
}

bool SheetOverlay::isPlainEscape (const juce::KeyPress& key) const
{
    const auto mods = key.getModifiers();
    return key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
}

void SheetOverlay::globalFocusChanged (juce::Component* focused)
{
    if (listened != nullptr)
        listened->removeKeyListener (this);
    listened = nullptr;
    // The overlay hears its own keys; every other holder of the keyboard, on
    // the sheet or behind it, is heard before it handles a key itself.
    // Menus and boxes in windows of their own keep their keys.
    const bool inWindow = focused != nullptr && host != nullptr && (host.getComponent() == focused || host->isParentOf (focused));
    if (inWindow && focused != this && !inFront (*focused))
    {
        listened = focused;
        focused->addKeyListener (this);
    }
    // With no holder, the keys go to the window itself.
    else if (focused == nullptr && host != nullptr)
    {
        listened = host.getComponent();
        host->addKeyListener (this);
    }
}

bool SheetOverlay::inFront (juce::Component& c) const
{
    // A sheet opened over this one (Settings over a track's sheet) keeps its keys.
    auto* child = &c;
    while (child->getParentComponent() != nullptr && child->getParentComponent() != host.getComponent())
        child = child->getParentComponent();
    return child != this && child->getParentComponent() == host.getComponent() &&
           host->getIndexOfChildComponent (child) > host->getIndexOfChildComponent (this);
}

bool SheetOverlay::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (isPlainEscape (key))
    {
        if (onEscapeKey)
            onEscapeKey();
        return true;
    }
    // A field on the sheet types; nothing behind the sheet hears the keyboard.
    return origin == nullptr || !isParentOf (origin);
}

void SheetOverlay::paint (juce::Graphics& g)
{
    g.fillAll (veil);
    if (sheet == nullptr)
        return;

    juce::Path body;
    body.addRoundedRectangle (panelBounds().toFloat(), cornerRadius);
    juce::DropShadow (juce::Colour (0xb2000000), 30, { 0, 10 }).drawForPath (g, body);
    g.setColour (Theme::panel);
    g.fillPath (body);
    g.setColour (frame);
    g.strokePath (body, juce::PathStrokeType (1.0f));
}

bool SheetOverlay::keyPressed (const juce::KeyPress& key)
{
    if (isPlainEscape (key))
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
    // The sheet's own size is the upper bound: it only ever shrinks to fit
    // (a scrolling one keeps its height inside the panel and grows back).
    const auto bound = scroller != nullptr ? largest : juce::Point<int> (sheet->getWidth(), sheet->getHeight());
    const int w = juce::jmax (0, juce::jmin (W - 40, bound.x));
    const int h = juce::jmax (0, juce::jmin (H - 60, bound.y));
    const int y = juce::jlimit (20, 120, (H - h) / 3);
    const int x = W / 2 - w / 2;
    if (scroller == nullptr)
    {
        sheet->setBounds (x, y, w, h);
        return;
    }
    scroller->setBounds (x, y, w, h);
    const bool scrolls = h < largest.y;
    sheet->setSize (w - (scrolls ? scroller->getScrollBarThickness() : 0), largest.y);
}

juce::Rectangle<int> SheetOverlay::panelBounds() const
{
    if (scroller != nullptr)
        return scroller->getBounds();
    return sheet != nullptr ? sheet->getBounds() : juce::Rectangle<int>();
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
