/*
 * Paints buttons into images and reads single pixels, ink bounds and text widths back, to pin how
 * each look follows from accent, state, level and size. Most tests set a control's public fields,
 * paint it at a fixed size and compare the result with Theme's colours or with a second painting.
 * The rest call helpers directly: the ideal width, the caption size, the help address and the
 * check on links. Moving a body edge, a label or a padding can therefore shift what a sampled
 * pixel lands on.
 */
#include "ui/LayoutCheck.h"
#include "ui/UiTestSupport.h"

#include "platform/Launcher.h"
#include "ui/Buttons.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace uitest;

namespace
{
// Sums the red, green and blue differences, from 0 to 765, and ignores alpha, so a faded pixel can
// still be matched by hue. White against 0xffffeaea gives 0 + 21 + 21 = 42.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) + std::abs ((int) a.getGreen() - (int) b.getGreen()) +
           std::abs ((int) a.getBlue() - (int) b.getBlue());
}
} // namespace

// White and light greys get the plain chip; everything else is drawn in its own
// colour, with a dark label where the colour is light enough to need one.
TEST (ChromeButtonLook, PlainAndColouredLooksFollowTheAccent)
{
    struct Case
    {
        juce::uint32 accent;
        bool plain;
        bool darkText;
    };
    // darkText is read only for coloured rows; in the plain ones it has no effect.
    const Case cases[] = {
        { 0xffebebeb, true, false },
        { 0xffffffff, true, false },
        { 0xfff5811f, false, false },
        { 0xfff7e08a, false, true },
        { 0xff000000, false, false },
        { 0xff2f7cf6, false, false },
        { 0xffc8c8c8, false, true }, // grey, but not bright enough: coloured,
                                     // dark label
        { 0xffffeaea, true, false }, // faint pink is still plain
    };
    for (const auto& c : cases)
    {
        const juce::Colour accent (c.accent);
        EXPECT_EQ (ChromeButton::usesPlainLook (accent), c.plain) << std::hex << c.accent;
        if (!c.plain)
        {
            EXPECT_EQ (ChromeButton::colouredForeground (accent) == Theme::text, !c.darkText) << std::hex << c.accent;
        }

        ChromeButton button ("Export", {}, accent);
        // Halfway down and near the left end, where the pixel shows the chip's body and not its
        // label.
        const auto body = paintComponent (button, 120, 28).getPixelAt (8, 14);
        if (c.plain)
        {
            EXPECT_EQ (body, Theme::control) << std::hex << c.accent;
        }
        else
        {
            // Coloured bodies need only be near the accent, while plain ones must equal
            // Theme::control exactly.
            EXPECT_LT (colourDistance (body, accent), 60) << std::hex << c.accent;
        }
    }
    EXPECT_EQ (ChromeButton::colouredForeground (juce::Colour (0xfff7e08a)), juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
}

TEST (ChromeButtonLook, DisabledChipIsFadedAndHoverAndPressChangeThePlainFill)
{
    ChromeButton button ("Export", {}, juce::Colour (0xffebebeb));
    button.setEnabled (false);
    const auto faded = paintComponent (button, 120, 28).getPixelAt (8, 14);
    // 0.45 * 255 is 114.75, so alphas 113 to 116 pass.
    EXPECT_NEAR (faded.getAlpha(), 0.45 * 255, 2);
    // The image stores premultiplied colours, and at this low alpha turning them back loses a
    // little to rounding, hence a small allowance instead of equality.
    EXPECT_LT (colourDistance (faded, Theme::control), 6);

    button.setEnabled (true);
    button.setState (juce::Button::buttonOver);
    EXPECT_EQ (paintComponent (button, 120, 28).getPixelAt (8, 14), Theme::controlHover);
    button.setState (juce::Button::buttonDown);
    EXPECT_EQ (paintComponent (button, 120, 28).getPixelAt (10, 14), Theme::control.darker (0.2f));
}

TEST (ChromeButtonLook, IdealWidthFitsTheMeasuredLabel)
{
    ChromeButton iconOnly ({}, Theme::Icon::plus, Theme::accent);
    // With no label only the fixed 19 and 26 of the sum below are left: 45.
    EXPECT_EQ (iconOnly.getIdealWidth(), 45);

    ChromeButton caps ("Export", Theme::Icon::download, Theme::accent);
    // The label is measured in capitals, as it is drawn, plus 0.6 of letter spacing for each of
    // its six letters.
    const auto capsText = Theme::font (11.0f, 4).getStringWidthFloat ("EXPORT") + 0.6f * 6.0f;
    EXPECT_EQ (caps.getIdealWidth(), (int) std::ceil (capsText + 19.0f + 26.0f));

    ChromeButton plain ("Settings", {}, Theme::accent);
    plain.caps = false;
    plain.textHeight = 13.0f;
    // Without capitals there is no letter spacing, and without an icon the fixed part is 30.
    // Rounding up keeps a fraction of a pixel from cutting the label.
    EXPECT_EQ (plain.getIdealWidth(), (int) std::ceil (Theme::font (13.0f, 2).getStringWidthFloat ("Settings") + 30.0f));

    // At its ideal width the whole label shows, clear of both ends of the chip.
    const auto image = paintComponent (caps, caps.getIdealWidth(), 28);
    // The range starts inside out, so a label that left no light, nearly grey pixel keeps right at
    // -1 and fails the assertion below.
    int left = image.getWidth(), right = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.85f && image.getPixelAt (x, y).getSaturation() < 0.2f)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }
    ASSERT_GE (right, 0);
    EXPECT_GE (left, 8);
    // Columns count from 0, so this leaves 8 clear columns on the right, as on the left: at a
    // width of 100, ink may span 8 to 91.
    EXPECT_LE (right, image.getWidth() - 9);
}

TEST (HelpButtonLink, OpensTheScreensPageOnTheProductSite)
{
    HelpButton help ("live-decks");
    EXPECT_EQ (help.helpUrl(), "https://brindlemix.example/live-decks");
    EXPECT_EQ (help.getTooltip(), "Open help for this screen on brindlemix.example");
    // The address must be put together from helpPath at each call, as the path changes here after
    // construction.
    help.helpPath = "library";
    EXPECT_EQ (help.helpUrl(), Theme::siteUrl + "/library");
}

// Links from help pages, catalogues or tags reach the browser only as http or
// https addresses, and never with spaces or control characters in them.
TEST (LinkLauncher, OpensOnlyWebLinks)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://brindlemix.example/help", true },
        { "http://example.org/a?b=c&d=e", true },
        { "HTTPS://EXAMPLE.ORG", true },
        { "https://", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.org", false },
        { "-https://example.org", false },
        { "https://example.org/a b", false },
        { "https://example.org/\n--help", false },
        { "", false },
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ (tunelark::Launcher::isOpenableLink (url), ok) << url;
    // Only a refused link is tried on the real call, so a passing run opens no browser.
    EXPECT_FALSE (tunelark::Launcher::openLink ("file:///etc/passwd"));
}

// How strongly a pad glows and fills follows its level while on.
TEST (PadButtonLook, LevelSetsTheBodyAlpha)
{
    struct Case
    {
        bool on;
        std::optional<double> level;
        int bodyAlpha;
    };
    // Alpha runs in a straight line from 46 at level 0 to 255 at level 1: 0.3 gives 46 + 0.3 * 209
    // = 108.7, so 109. A pad that is on without a level counts as 1, and one that is off stays at
    // 46 whatever its level.
    const Case cases[] = { { true, 0.3, 109 }, { true, {}, 255 }, { false, 0.8, 46 }, { true, 0.0, 46 } };
    for (const auto& c : cases)
    {
        PadButton pad;
        pad.colour = Theme::deckA;
        pad.on = c.on;
        pad.level = c.level;
        EXPECT_FLOAT_EQ (pad.lighting(), c.on ? (float) c.level.value_or (1.0) : 0.0f);
        const auto pixel = paintComponent (pad, 80, 80).getPixelAt (8, 70);
        EXPECT_NEAR (pixel.getAlpha(), c.bodyAlpha, 1) << c.on << " " << c.level.value_or (-1);
    }
}

TEST (PadButtonLook, LongCaptionsShrinkInHalfSteps)
{
    const auto width = 60.0f;
    EXPECT_EQ (PadButton::fittedTextSize ("KICK", 12.0f, width), 12.0f);
    const auto shrunk = PadButton::fittedTextSize ("ATMOSPHERE", 14.0f, width);
    EXPECT_LT (shrunk, 14.0f);
    // Halves are exact in floating point, so the remainder can be compared with zero.
    EXPECT_EQ (std::fmod (14.0f - shrunk, 0.5f), 0.0f);
    EXPECT_LE (Theme::font (shrunk, 4).getStringWidthFloat ("ATMOSPHERE"), width);
    // One step larger no longer fits, so the size returned is the largest step that does, not just
    // one that is small enough.
    EXPECT_GT (Theme::font (shrunk + 0.5f, 4).getStringWidthFloat ("ATMOSPHERE"), width);
    // Shrinking stops at 6, even if the caption is still wider than the pad.
    EXPECT_EQ (PadButton::fittedTextSize ("A CAPTION FAR TOO LONG FOR ANY PAD AT ALL", 12.0f, width), 6.0f);
}

// A disabled pad gets a veil; a disabled toggle key only dims its caption.
TEST (PadButtonLook, DisabledPadsAreVeiledAndTogglesDimmed)
{
    PadButton pad;
    pad.colour = Theme::deckB;
    pad.on = true;
    const auto lit = paintComponent (pad, 80, 80).getPixelAt (8, 70);
    pad.setEnabled (false);
    const auto veiled = paintComponent (pad, 80, 80).getPixelAt (8, 70);
    EXPECT_LT (veiled.getBrightness(), lit.getBrightness() - 0.2f);

    PadButton key;
    key.toggleStyle = true;
    key.caption = "Sync";
    key.textHeight = 14.0f;
    const auto enabled = paintComponent (key, 90, 36);
    key.setEnabled (false);
    const auto disabled = paintComponent (key, 90, 36);
    // The pixel lies in the bottom left corner, clear of the caption, so the difference found
    // below comes from elsewhere in the key.
    EXPECT_EQ (enabled.getPixelAt (4, 30), disabled.getPixelAt (4, 30)) << "no veil on the body";
    EXPECT_FALSE (sameImage (enabled, disabled));
}

TEST (ButtonsCommon, PressShrinksTheBodyAndTabsKeepTheirCaption)
{
    IconButton disc;
    disc.disc = true;
    disc.colour = Theme::deckA;
    // Pressed and released are painted at the same component size, so narrower ink can only come
    // from the drawing.
    const auto up = inkBounds (paintComponent (disc, 40, 40));
    disc.setState (juce::Button::buttonDown);
    const auto down = inkBounds (paintComponent (disc, 40, 40));
    EXPECT_LT (down.getWidth(), up.getWidth());

    ScreenTab tab ("Library", Theme::Icon::libraryTab, Theme::red);
    EXPECT_EQ (tab.getTitle(), "Library");
    EXPECT_FALSE (tab.selected);
    EXPECT_FALSE (tab.compact);
    EXPECT_EQ (tab.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// A label too long for its button (a session's name, say) was cut at both
// ends; now it shortens at its end, or leaves the icon alone, and the
// tooltip begins with the whole of it.
TEST (ChromeButton, ALongLabelShortensAtItsEndAndTheTooltipKeepsIt)
{
    const juce::String name ("Saturday night at the harbour, second set");
    ChromeButton b (name, Theme::Icon::folder, juce::Colour (0xffebebeb));
    // Set before the widths below are worked out, since capitals change the ideal width.
    b.caps = false;
    b.setTooltip ("Sessions: your saved kits");
    struct Case
    {
        int width;
        bool whole, shortened;
    };
    // The last row is neither whole nor shortened: at 44 the label is dropped and the icon stands
    // alone.
    const Case cases[]{ { b.getIdealWidth(), true, false }, { 150, false, true }, { 44, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        b.setSize (c.width, 30);
        const auto check = uitest::checkLayout (b);
        EXPECT_TRUE (check.faults.isEmpty()) << check.report();
        // Spaces are taken out of both sides, so how the text was split into pieces when drawn
        // doesn't matter.
        const auto drawn = check.texts.joinIntoString ("").removeCharacters (" ");
        EXPECT_EQ (drawn == name.removeCharacters (" "), c.whole) << drawn;
        EXPECT_EQ (drawn.endsWith ("..."), c.shortened) << drawn;
        // The tooltip depends on the current width: the same button gives its own text when the
        // label fits, and puts the full name first when it doesn't.
        if (c.whole)
            EXPECT_EQ (b.getTooltip(), "Sessions: your saved kits");
        else
            EXPECT_TRUE (b.getTooltip().startsWith (name)) << b.getTooltip();
    }
}
