/*
 * Checks the layer that covers a host window and holds one sheet: where it puts the sheet, how it
 * follows resizing, and what it does with keys, clicks and painting. Each test hands a plain
 * component of a wanted size to an overlay, which owns it from then on, and reads the results
 * straight from the component tree or an image. No message loop is run, so resizing and key
 * handling must take effect within the call.
 */
#include "settings/SheetOverlay.h"

#include <gtest/gtest.h>

namespace
{
struct Counting : juce::Component
{
    int presses = 0, keys = 0;
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    bool keyPressed (const juce::KeyPress&) override { return ++keys > 0; }
};

// The size set here is the size the sheet would like; the overlay treats it as an upper bound.
std::unique_ptr<juce::Component> sheetOfSize (int w, int h)
{
    auto sheet = std::make_unique<juce::Component>();
    sheet->setSize (w, h);
    return sheet;
}
} // namespace

TEST (SheetOverlay, CoversTheTopLevelComponentAndCentresTheSheet)
{
    struct Case
    {
        int hostW, hostH, sheetW, sheetH;
        juce::Rectangle<int> expected;
    };
    // The sheet gets at most the host's width less 40 and height less 60, never below 0. It is
    // centred across and sits a third of the free height down, kept between 20 and 120. For 1000 x
    // 800 and a sheet of 600 x 720 that gives x = 400 / 2 = 200 and y = 80 / 3 = 26. For 30 x 40
    // nothing is left, and y is the lower limit of 20.
    const Case cases[]{
        { 1000, 800, 600, 720, { 200, 26, 600, 720 } },   { 1000, 1000, 600, 760, { 200, 80, 600, 760 } },
        { 1400, 2000, 600, 400, { 400, 120, 600, 400 } }, // a third down, but never more than 120
        { 500, 800, 600, 500, { 20, 100, 460, 500 } },    // narrower than the sheet plus 40
        { 1000, 500, 600, 720, { 200, 20, 600, 440 } },   // lower than the sheet plus 60
        { 30, 40, 600, 720, { 15, 20, 0, 0 } },           // smaller than the margins
    };
    for (const auto& c : cases)
    {
        juce::Component host, inner;
        host.setSize (c.hostW, c.hostH);
        // Not the top level, and given no size, so an overlay that attached itself here would fail
        // all the checks below.
        host.addAndMakeVisible (inner);
        SheetOverlay overlay (inner, sheetOfSize (c.sheetW, c.sheetH));
        EXPECT_EQ (overlay.getParentComponent(), &host) << "the top-level component, not the parent given";
        EXPECT_EQ (overlay.getBounds(), host.getLocalBounds());
        EXPECT_EQ (host.getIndexOfChildComponent (&overlay), host.getNumChildComponents() - 1) << "in front";
        EXPECT_EQ (overlay.getSheet()->getBounds(), c.expected) << c.hostW << "x" << c.hostH;
    }
}

TEST (SheetOverlay, FollowsTheHostAndOnlyEverShrinksTheSheet)
{
    juce::Component host;
    host.setSize (1000, 800);
    SheetOverlay overlay (host, sheetOfSize (600, 720));

    host.setSize (500, 800);
    EXPECT_EQ (overlay.getBounds(), host.getLocalBounds());
    // The width drops to 500 - 40 = 460, while the height still fits and stays at 720.
    EXPECT_EQ (overlay.getSheet()->getBounds(), juce::Rectangle<int> (20, 26, 460, 720));

    // Growing again: the sheet's current size is the bound, so it stays as small.
    host.setSize (1200, 900);
    // Only the position is worked out anew: x = (1200 - 460) / 2 = 370 and y = (900 - 720) / 3 =
    // 60.
    EXPECT_EQ (overlay.getSheet()->getBounds(), juce::Rectangle<int> (370, 60, 460, 720));
}

TEST (SheetOverlay, SwallowsEveryKeyAndReportsOnlyPlainEscape)
{
    juce::Component host;
    host.setSize (800, 600);
    SheetOverlay overlay (host, sheetOfSize (400, 300));
    int escapes = 0;
    overlay.onEscapeKey = [&] { ++escapes; };

    using KP = juce::KeyPress;
    // The number is how often the callback must run. Each key returns true whether it runs or not,
    // since a key reported as unused would travel on to the components behind the sheet.
    const std::pair<KP, int> keys[]{
        { KP (KP::escapeKey), 1 },
        { KP (KP::escapeKey, juce::ModifierKeys::shiftModifier, 0), 0 },
        { KP (KP::escapeKey, juce::ModifierKeys::ctrlModifier, 0), 0 },
        { KP (KP::escapeKey, juce::ModifierKeys::altModifier, 0), 0 },
        { KP (KP::escapeKey, juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), 0 },
        { KP (KP::returnKey), 0 },
        { KP ('a'), 0 },
        { KP ('1', juce::ModifierKeys::ctrlModifier, 0), 0 },
    };
    for (const auto& [key, calls] : keys)
    {
        escapes = 0;
        EXPECT_TRUE (overlay.keyPressed (key)) << key.getTextDescription();
        EXPECT_EQ (escapes, calls) << key.getTextDescription();
    }

    // Without a callback Escape is still used up, and nothing is called.
    overlay.onEscapeKey = nullptr;
    EXPECT_TRUE (overlay.keyPressed (KP (KP::escapeKey)));
}

TEST (SheetOverlay, ClicksOnTheVeilReachNothingBehind)
{
    juce::Component host;
    Counting behind;
    host.setSize (800, 600);
    behind.setBounds (0, 0, 800, 600);
    host.addAndMakeVisible (behind);
    // JUCE components start out hidden, and getComponentAt finds nothing in a hidden one.
    host.setVisible (true);
    SheetOverlay overlay (host, sheetOfSize (400, 300));

    // The sheet lies at (200, 100, 400, 300), so both corner points are on the veil, with `behind`
    // directly under them.
    EXPECT_EQ (host.getComponentAt (5, 5), &overlay);
    EXPECT_EQ (host.getComponentAt (790, 590), &overlay);
    EXPECT_EQ (host.getComponentAt (overlay.getSheet()->getBounds().getCentre()), overlay.getSheet());
}

TEST (SheetOverlay, PaintsVeilAndPanelUnderTheSheet)
{
    juce::Component host;
    host.setSize (400, 300);
    SheetOverlay overlay (host, sheetOfSize (200, 100));
    juce::Image image (juce::Image::ARGB, 400, 300, true);
    {
        juce::Graphics g (image);
        // Paints the overlay together with its children. The sheet is a plain component that draws
        // nothing, so the colour at its centre is the panel the overlay paints beneath it.
        overlay.paintEntireComponent (g, true);
    }
    const auto sheet = overlay.getSheet()->getBounds();
    // The corner is far enough from the panel to show the veil without its shadow.
    EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), juce::Colour (0x73000000).getARGB());
    EXPECT_EQ (image.getPixelAt (sheet.getCentreX(), sheet.getCentreY()).getARGB(), 0xff191a1du);
    // The shadow darkens the veil just below the panel.
    EXPECT_GT (image.getPixelAt (sheet.getCentreX(), sheet.getBottom() + 6).getAlpha(), 0x73);
}

TEST (SheetOverlay, OutlivesItsHostAndIsStillDeletedCleanly)
{
    auto host = std::make_unique<juce::Component>();
    host->setSize (800, 600);
    // Becomes null when the sheet is deleted, so it can be asked after the overlay has gone.
    juce::Component::SafePointer<juce::Component> sheet;
    {
        auto overlay = std::make_unique<SheetOverlay> (*host, sheetOfSize (400, 300));
        sheet = overlay->getSheet();
        // A JUCE parent lets go of its children without deleting them, so the overlay lives on
        // under its own pointer. Its destructor, at the end of this block, then runs with the host
        // already gone and must not reach for it.
        host.reset();
        EXPECT_EQ (overlay->getParentComponent(), nullptr);
        EXPECT_NE (sheet.getComponent(), nullptr) << "the host going doesn't close the sheet";
    }
    EXPECT_EQ (sheet.getComponent(), nullptr) << "deleting the overlay deletes its sheet";
}
