/*
 * Paints single deck controls into images and sends them hand-built mouse events, then checks the
 * pixels, the callbacks that ran and the values reported, with no deck or engine behind the
 * controls. The look tests set public fields, paint at a fixed size, and reduce the image to one
 * pixel, a bounding box or a peak brightness. The gesture tests call the mouse handlers directly,
 * a press before its release or drag, and record what reaches the callbacks. Tests share no state,
 * but inside a test one control is often reused, so later steps build on what earlier ones left
 * set.
 */
#include "ui/UiTestSupport.h"

#include "decks/DeckControls.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace uitest;

namespace
{
// Event and originator are both the given component, and the press position equals the current
// one, so the event reads as a single click that has not been dragged. The modifiers are passed in
// because they are what tells a right press from a left one.
juce::MouseEvent mouseWith (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1, false);
}

// The smallest rectangle of pixels brighter than the threshold.
juce::Rectangle<int> brightBounds (const juce::Image& image, float threshold)
{
    // The box starts inside out, so the first matching pixel sets all four edges. x1 still at -1
    // after the scan means nothing matched.
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    // A pixel must also be nearly opaque (alpha above 200), so faint glow or soft edges cannot
    // widen the box.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > threshold && image.getPixelAt (x, y).getAlpha() > 200)
            {
                x0 = juce::jmin (x0, x);
                y0 = juce::jmin (y0, y);
                x1 = juce::jmax (x1, x);
                y1 = juce::jmax (y1, y);
            }
    // x1 and y1 are the last matching pixels, hence the + 1: a lone pixel at (5, 7) gives a 1 by 1
    // rectangle, not an empty one.
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Alpha plays no part here, and an image without pixels gives 0.
float brightest (const juce::Image& image)
{
    float b = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            b = juce::jmax (b, image.getPixelAt (x, y).getBrightness());
    return b;
}

// Compares channel by channel, alpha included, so a see-through pixel does not pass for an opaque
// one of the same colour. The channels widen to int before the subtraction, so the differences can
// go negative without wrapping.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}
} // namespace

//==============================================================================
// An icon without a caption sits in the middle; a caption pushes it left.
TEST (TransportButtonLook, IconAloneIsCentredAndACaptionMovesIt)
{
    TransportButton alone ({}, Theme::Icon::play, Theme::deckA);
    const auto icon = brightBounds (paintComponent (alone, 120, 44), 0.8f);
    // Stops the test here when nothing was bright enough, since the centre of an empty rectangle
    // would say nothing about layout.
    ASSERT_FALSE (icon.isEmpty());
    EXPECT_NEAR (icon.getCentreX(), 60, 1.5);
    EXPECT_NEAR (icon.getCentreY(), 22, 1.5);
    EXPECT_EQ (alone.getTitle(), "");

    TransportButton play ("Play", Theme::Icon::play, Theme::deckA);
    EXPECT_EQ (play.getTitle(), "Play");
    const auto both = brightBounds (paintComponent (play, 120, 44), 0.8f);
    // The two checks work together: the left edge moves out by more than 10 px while the middle of
    // the whole group stays within 3 px of 60.
    EXPECT_LT (both.getX(), icon.getX() - 10) << "icon and caption are centred as one";
    EXPECT_NEAR (both.getCentreX(), 60, 3);

    play.hasMenu = true;
    const auto withMenu = brightBounds (paintComponent (play, 120, 44), 0.8f);
    EXPECT_GT (withMenu.getRight(), both.getRight() + 3) << "the chevron follows the caption";
}

// Active primary keys glow around their face (visible in the corners the
// rounded face leaves open) and are brighter; off again, the fill stays.
TEST (TransportButtonLook, PrimaryActiveGlowsAndBrightens)
{
    TransportButton cue ({}, Theme::Icon::backToStart, Theme::deckA);
    // With no caption and no icon, the centre pixel sampled below is bare face rather than a
    // glyph.
    cue.showIcon = false;
    cue.primary = true;
    const auto idle = paintComponent (cue, 100, 50);
    cue.active = true;
    const auto lit = paintComponent (cue, 100, 50);

    EXPECT_EQ (idle.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (lit.getPixelAt (0, 0).getAlpha(), 0) << "the glow shows in the corner";
    EXPECT_GT (lit.getPixelAt (50, 25).getGreen(), idle.getPixelAt (50, 25).getGreen() + 10) << "brighter when active";
    EXPECT_GT (idle.getPixelAt (50, 25).getRed(), 200) << "primary keys are filled even when off";

    TransportButton sync ("Sync", Theme::Icon::link, Theme::deckB);
    sync.showIcon = false;
    sync.active = true;
    // The pixel at x = 6 is close to the left edge, away from the caption, so it shows the face
    // colour alone.
    EXPECT_TRUE (near (paintComponent (sync, 100, 50).getPixelAt (6, 25), Theme::deckB)) << "active keys take the accent";
    sync.active = false;
    EXPECT_TRUE (near (paintComponent (sync, 100, 50).getPixelAt (6, 25), Theme::control));
}

TEST (TransportButtonLook, DisabledParentDimsTheContent)
{
    juce::Component parent;
    TransportButton play ("Play", Theme::Icon::play, Theme::deckA);
    parent.addAndMakeVisible (play);
    const auto enabled = brightest (paintComponent (play, 120, 44));
    // Only the parent is disabled; the button's own flag is untouched. A JUCE component counts as
    // disabled when any parent is, and the drawing has to follow that.
    parent.setEnabled (false);
    const auto disabled = brightest (paintComponent (play, 120, 44));
    EXPECT_GT (enabled, 0.9f);
    // 40 % of the caption's light over the dark face.
    EXPECT_NEAR (disabled, 0.4f * Theme::text.getBrightness() + 0.6f * Theme::control.getBrightness(), 0.06f);
}

//==============================================================================
// (right button, onRightClick set) -> clicks, right clicks, whether the key went down.
TEST (KeyButtonGesture, RightClickRunsItsOwnActionOnly)
{
    struct Case
    {
        bool right, handler;
        int clicks, rightClicks;
        bool wentDown;
    };
    const Case cases[] = {
        { false, false, 1, 0, true },
        { false, true, 1, 0, true },
        { true, false, 1, 0, true }, // without a handler a right click is a click
        { true, true, 0, 1, false },
    };
    for (const auto& c : cases)
    {
        // A fresh key for each row keeps a handler or a pressed state from carrying over to the
        // next.
        KeyButton key ("IN", Theme::deckA);
        key.setBounds (0, 0, 60, 30);
        // A juce::Button ignores presses while it is invisible, so without this no row would see
        // the key go down.
        key.setVisible (true);
        int clicks = 0, rightClicks = 0;
        key.onClick = [&] { ++clicks; };
        if (c.handler)
            key.onRightClick = [&] { ++rightClicks; };

        const auto mods = c.right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        key.mouseDown (mouseWith (key, { 30, 15 }, juce::ModifierKeys (mods)));
        // Has to be read between press and release, because the release takes the key out of the
        // down state.
        const bool wentDown = key.getState() == juce::Button::buttonDown;
        key.mouseUp (mouseWith (key, { 30, 15 }, juce::ModifierKeys (mods)));

        EXPECT_EQ (clicks, c.clicks) << c.right << c.handler;
        EXPECT_EQ (rightClicks, c.rightClicks) << c.right << c.handler;
        EXPECT_EQ (wentDown, c.wentDown) << c.right << c.handler;
    }
}

// The face: on-colour while isOn says so (an empty isOn is never on), the dark
// gradient otherwise, and a veil over both when dimmed.
TEST (KeyButtonLook, OnStateAndVeil)
{
    const auto green = juce::Colour (0xff20e040);
    struct Case
    {
        int isOn; // -1 empty, 0 false, 1 true
        bool dimmed;
        juce::Colour expected;
    };
    // 0x99 is 60 % alpha, so 40 % of the green remains: its green channel goes from 224 to about
    // 0.4 * 224 + 0.6 * 26 = 105.
    const auto veiled = green.overlaidWith (juce::Colour (0x99191a1d));
    // An empty expected colour is transparent and stands for "no exact colour, just dark"; the
    // loop then checks brightness instead.
    const Case cases[] = {
        { -1, false, {} },
        { 0, false, {} },
        { 1, false, green },
        { 1, true, veiled },
    };
    for (const auto& c : cases)
    {
        KeyButton key ({}, green);
        if (c.isOn >= 0)
            key.isOn = [on = c.isOn == 1] { return on; };
        key.dimmed = c.dimmed;
        const auto centre = paintComponent (key, 60, 30).getPixelAt (30, 15);
        if (c.expected.isTransparent())
            EXPECT_LT (centre.getBrightness(), 0.25f) << c.isOn;
        else
            EXPECT_TRUE (near (centre, c.expected)) << c.isOn << " " << centre.toDisplayString (true);
    }
}

TEST (KeyButtonLook, MenuKeyCentresCaptionAndChevronAsAPair)
{
    KeyButton key ("4", Theme::deckA);
    key.textHeight = 14.0f;
    const auto plain = brightBounds (paintComponent (key, 80, 30), 0.7f);
    key.hasMenu = true;
    const auto pair = brightBounds (paintComponent (key, 80, 30), 0.7f);
    // 40 is the middle of the 80 px key. The second box runs from caption to chevron, so its
    // centre tests the pair and not the caption.
    EXPECT_NEAR (plain.getCentreX(), 40, 1.5);
    EXPECT_NEAR (pair.getCentreX(), 40, 2.0);
    EXPECT_LT (pair.getX(), plain.getX() - 3) << "the caption moves left to make room";
}

//==============================================================================
TEST (CueKeyLook, OnIsAmberOffDimsWhenUnavailable)
{
    CueKey key;
    const auto offImage = paintComponent (key, 40, 30);
    // (10, 6) lies outside the central area scanned for the icon further down, so it samples the
    // face.
    EXPECT_TRUE (near (offImage.getPixelAt (10, 6), Theme::control));
    const auto bright = brightest (offImage);

    key.isAvailable = [] { return false; };
    const auto dim = brightest (paintComponent (key, 40, 30));
    EXPECT_LT (dim, bright - 0.1f) << "an unavailable cue draws its icon dim";

    // isAvailable still returns false at this point, so the amber face is expected even on an
    // unavailable cue.
    key.isOn = [] { return true; };
    const auto on = paintComponent (key, 40, 30);
    EXPECT_TRUE (near (on.getPixelAt (10, 6), Theme::warning));
    // Starts at full brightness and scans the 14 by 14 px block around the centre (20, 15), where
    // the icon is.
    float darkest = 1.0f;
    for (int y = 8; y < 22; ++y)
        for (int x = 13; x < 27; ++x)
            darkest = juce::jmin (darkest, on.getPixelAt (x, y).getBrightness());
    EXPECT_LT (darkest, 0.4f) << "dark icon on amber";
}

//==============================================================================
// A press maps x to 0..1 over the inner width; every press and drag reports.
TEST (AmountBarGesture, PressAndDragMapAndAlwaysReport)
{
    AmountBar bar;
    bar.setSize (102, 14);
    std::vector<double> reports;
    bar.onChange = [&] (double v)
    {
        EXPECT_TRUE (std::isfinite (v));
        reports.push_back (v);
    };

    // The bar is 102 px wide with 1 px left out at each end: x = 51 gives (51 - 1) / 100 = 0.5.
    // Presses beyond either end are held to 0 or 1.
    const std::pair<float, double> presses[] = { { 1.0f, 0.0 }, { 101.0f, 1.0 }, { 51.0f, 0.5 }, { -20.0f, 0.0 }, { 300.0f, 1.0 } };
    for (const auto& [x, v] : presses)
    {
        bar.mouseDown (mouseAt (bar, { x, 7.0f }));
        EXPECT_DOUBLE_EQ (bar.value, v) << x;
    }
    // The value is already 1.0 from the last press, yet the drag must still report: five presses
    // plus one drag make six.
    bar.mouseDrag (mouseAt (bar, { 400.0f, 7.0f }, { 300.0f, 7.0f }));
    EXPECT_EQ (reports.size(), 6u) << "an unchanged value is reported too";

    // A default outside the range is brought into it; one that is no number is ignored.
    const std::pair<double, double> defaults[] = { { 0.25, 0.25 }, { 3.0, 1.0 }, { -1.0, 0.0 }, { std::nan (""), 0.0 } };
    // Row order matters: the NaN row expects 0.0 because the -1 row left the bar there. That row
    // reports nothing, so the total grows by three, from 6 to 9.
    for (const auto& [d, v] : defaults)
    {
        bar.defaultValue = d;
        bar.mouseDoubleClick (mouseAt (bar, { 10, 7 }, { 10, 7 }, 2));
        EXPECT_DOUBLE_EQ (bar.value, v) << d;
        EXPECT_DOUBLE_EQ (reports.back(), v);
    }
    EXPECT_EQ (reports.size(), 9u);

    // At these widths the inner width is zero or less, so mapping a press must not divide by it.
    // Painting only has to get through.
    for (int width : { 0, 1, 2 })
    {
        AmountBar tiny;
        tiny.setSize (width, 10);
        tiny.onChange = [] (double v) { EXPECT_TRUE (std::isfinite (v)); };
        tiny.mouseDown (mouseAt (tiny, { 0.5f, 5.0f }));
        paintComponent (tiny, width, 10);
    }
}

TEST (AmountBarLook, ThumbStaysInsideAndFillFollowsActive)
{
    AmountBar bar;
    bar.setSize (102, 14);
    // The thumb centre follows 1 + 100 * value but is held between 5.5 and 96.5: 0.02 would land
    // at 3 and is moved to 5.5, while 0.5 stays at 51.
    const std::pair<double, float> thumbs[] = { { 0.0, 5.5f }, { 0.02, 5.5f }, { 0.5, 51.0f }, { 1.0, 96.5f }, { 7.0, 96.5f } };
    for (const auto& [v, x] : thumbs)
    {
        bar.value = v;
        EXPECT_FLOAT_EQ (bar.thumbX(), x) << v;
    }

    bar.colour = juce::Colour (0xff2080ff);
    bar.value = 0.8;
    // At 0.8 the fill reaches about x = 81, so x = 40 is well inside it and clear of the thumb.
    const auto idle = paintComponent (bar, 102, 14).getPixelAt (40, 7);
    bar.active = true;
    const auto active = paintComponent (bar, 102, 14).getPixelAt (40, 7);
    EXPECT_TRUE (near (active, bar.colour));
    EXPECT_TRUE (near (idle, Theme::hairline.overlaidWith (bar.colour.withAlpha ((juce::uint8) 0x59)), 4))
        << "an idle bar shows its fill at 35 % over the track";
}

//==============================================================================
// A press and a release each tell the owner, after the button's own handling.
TEST (StemPadGesture, PressAndReleaseReachTheOwner)
{
    StemPad pad;
    pad.setBounds (0, 0, 60, 60);
    pad.setVisible (true);
    std::vector<juce::String> events;
    pad.onClick = [&] { events.push_back ("click"); };
    pad.onPress = [&]
    {
        EXPECT_EQ (pad.getState(), juce::Button::buttonDown) << "the button is already down";
        events.push_back ("press");
    };
    pad.onRelease = [&] { events.push_back ("release"); };

    pad.mouseDown (mouseAt (pad, { 30, 30 }));
    pad.mouseUp (mouseAt (pad, { 30, 30 }));
    // The click comes before the release because the button's own mouseUp, which fires onClick,
    // runs ahead of onRelease.
    EXPECT_EQ (events, (std::vector<juce::String>{ "press", "click", "release" }));

    // A click that removes the pad ends there: its release is never reported.
    auto owned = std::make_unique<StemPad>();
    owned->setBounds (0, 0, 60, 60);
    owned->setVisible (true);
    int releases = 0;
    // Destroys the pad while its own mouseUp is still running, so after the click the pad must not
    // touch any member, onRelease included, unless it knows it still exists.
    owned->onClick = [&] { owned.reset(); };
    owned->onRelease = [&] { ++releases; };
    // The plain pointer is what the calls below go through, since owned becomes null during the
    // release.
    auto* raw = owned.get();
    raw->mouseDown (mouseAt (*raw, { 30, 30 }));
    raw->mouseUp (mouseAt (*raw, { 30, 30 }));
    EXPECT_EQ (owned, nullptr);
    EXPECT_EQ (releases, 0);
}
