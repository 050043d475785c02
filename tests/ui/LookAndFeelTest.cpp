/*
 * Paints single parts of the program's look into off-screen images and checks colours, rectangles
 * and pixels against fixed numbers, with no window open for the scroll bar, table header and
 * button tests. The error and alert box tests make real JUCE windows, so they skip when
 * processDisplay gives no display. Error boxes appear and close through the message loop, so that
 * test pumps it after each step and finds the boxes again among JUCE's top-level windows.
 */
#include "support/TestSupport.h"
#include "ui/UiTestSupport.h"

#include "ui/ErrorBox.h"
#include "ui/Theme.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

using namespace uitest;

TEST (LookAndFeelColours, FrameworkWidgetsTakeTheDarkTheme)
{
    TunelarkLookAndFeel lnf;
    const std::pair<int, juce::Colour> cases[] = {
        { juce::ResizableWindow::backgroundColourId, Theme::bg },
        { juce::PopupMenu::highlightedBackgroundColourId, Theme::controlHover.brighter (0.15f) },
        { juce::TextEditor::highlightColourId, Theme::accent.withAlpha ((juce::uint8) 0x80) },
        { juce::TextEditor::backgroundColourId, juce::Colour (0x00000000) },
        { juce::ScrollBar::thumbColourId, juce::Colour (0x40ffffff) },
        { juce::AlertWindow::backgroundColourId, Theme::panel },
        { juce::AlertWindow::outlineColourId, Theme::outline },
        { juce::TableHeaderComponent::outlineColourId, Theme::hairline },
        { juce::ProgressBar::foregroundColourId, Theme::deckB },
    };
    // A failure prints the id in hex, the form in which JUCE's headers list their colour ids.
    for (const auto& [id, colour] : cases)
        EXPECT_EQ (lnf.findColour (id), colour) << std::hex << id;
    EXPECT_EQ (lnf.getDefaultScrollbarWidth(), 10);
}

TEST (LookAndFeelComboBox, ArrowStripAndLabelShrinkWithTheBox)
{
    // The strip keeps 4 px free on either side and is at most 16 px wide. A box of 200 gives 200 -
    // 4 - 16 = 180 as its left edge, a box of 20 leaves 20 - 8 = 12 px of width, and a box of 8
    // leaves none.
    EXPECT_EQ (TunelarkLookAndFeel::comboBoxArrowArea (20, 30), juce::Rectangle<float> (4, 6, 12, 18));
    EXPECT_EQ (TunelarkLookAndFeel::comboBoxArrowArea (200, 30), juce::Rectangle<float> (180, 6, 16, 18));
    EXPECT_EQ (TunelarkLookAndFeel::comboBoxArrowArea (8, 30).getWidth(), 0.0f);

    TunelarkLookAndFeel lnf;
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setBounds (0, 0, 200, 30);
    juce::Label label;
    lnf.positionComboBoxText (box, label);
    // The label ends at 4 + 174 = 178, 2 px before the arrow strip that starts at 180. In the box
    // of 20 the strip starts at 4, where the label would, so the label's width must come out as 0
    // and not negative.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (4, 0, 174, 30));
    EXPECT_EQ (label.getFont(), Theme::font (14.0f));
    box.setBounds (0, 0, 20, 30);
    lnf.positionComboBoxText (box, label);
    EXPECT_EQ (label.getWidth(), 0);
    box.setLookAndFeel (nullptr);
}

TEST (LookAndFeelDrawing, ScrollThumbTableArrowsAndPressedButtons)
{
    TunelarkLookAndFeel lnf;
    juce::ScrollBar bar (true);

    const auto thumb =
        paintWith (10, 100, [&] (juce::Graphics& g) { lnf.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 30, false, false); });
    // The thumb is inset by 2 px on both sides of the 10 px bar (2 + 6 + 2) and runs from 20 for
    // 30 px. Its middle is therefore at (5, 35), the pixel read for the alpha: 0x33 is 20% of 255,
    // and 0x59 under the mouse is 35%.
    EXPECT_EQ (inkBounds (thumb, 0), juce::Rectangle<int> (2, 20, 6, 30));
    EXPECT_EQ (thumb.getPixelAt (5, 35).getAlpha(), 0x33);
    const auto hover =
        paintWith (10, 100, [&] (juce::Graphics& g) { lnf.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 30, true, true); });
    EXPECT_EQ (hover.getPixelAt (5, 35).getAlpha(), 0x59);

    juce::TableHeaderComponent header;
    // The column's name is left empty, so no title can put ink where the sort arrow is looked for.
    auto column = [&] (int flags) {
        return paintWith (100, 28, [&] (juce::Graphics& g) { lnf.drawTableHeaderColumn (g, header, {}, 1, 100, 28, false, false, flags); });
    };
    const auto arrowArea = juce::Rectangle<int> (80, 6, 16, 16);
    EXPECT_FALSE (hasInk (column (0).getClippedImage (arrowArea)));
    const auto forwards = column (juce::TableHeaderComponent::sortedForwards);
    const auto backwards = column (juce::TableHeaderComponent::sortedBackwards);
    const auto both = column (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards);
    // With both sort flags set, forwards wins.
    EXPECT_TRUE (sameImage (both, forwards));
    // Forwards is wide at its foot (y 16) and points up; backwards the other way round.
    EXPECT_GT (forwards.getPixelAt (85, 15).getAlpha(), 0xc0);
    // The arrow's middle is at x 88 (80 + 8), so x 85 lies 3 px to its left: inside the triangle
    // near its wide end, outside it near the tip. Reading that column at y 12 and y 15 tells which
    // way the arrow points.
    EXPECT_LT (forwards.getPixelAt (85, 12).getAlpha(), 0x40);
    EXPECT_GT (backwards.getPixelAt (85, 12).getAlpha(), 0xc0);
    EXPECT_LT (backwards.getPixelAt (85, 15).getAlpha(), 0x40);

    juce::TextButton button ("OK");
    auto background = [&] (bool highlighted, bool down)
    {
        return paintWith (80, 30,
                          [&] (juce::Graphics& g)
                          {
                              button.setSize (80, 30);
                              lnf.drawButtonBackground (g, button, Theme::control, highlighted, down);
                          });
    };
    // Once pressed, a button looks the same whether or not the mouse is over it; hovering shows
    // only on a button that is up.
    EXPECT_TRUE (sameImage (background (true, true), background (false, true)));
    EXPECT_FALSE (sameImage (background (true, false), background (false, false)));

    juce::ToggleButton toggle;
    auto tick = [&] (bool enabled)
    { return paintWith (20, 20, [&] (juce::Graphics& g) { lnf.drawTickBox (g, toggle, 0, 0, 20, 20, true, enabled, false, false); }); };
    // The enabled flag makes no difference to how a ticked box is drawn.
    EXPECT_TRUE (sameImage (tick (true), tick (false)));
}

namespace
{
// Finds the boxes by their exact title, so a change of the title in showError has to be made here
// too. The pointers are not owned and may dangle once a box closes; ask again after every close.
std::vector<juce::AlertWindow*> openErrorBoxes()
{
    std::vector<juce::AlertWindow*> boxes;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (alert->getName() == "Something went wrong")
                boxes.push_back (alert);
    return boxes;
}

} // namespace

// The error box returns at once and every failure gets a box of its own.
TEST (ErrorBox, ShowsOneWarningBoxPerFailureWithoutWaiting)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // Without an application object JUCE leaves Xlib's fatal error handler in
    // place, and a window-manager-less Xvfb lacks atoms JUCE sets on windows.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    TunelarkLookAndFeel lnf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);

    showError ("Couldn't write Mix.wav: the disk is full.");
    // A failure without a message still has to get its box.
    showError ({});
    ASSERT_TRUE (testsupport::pumpUntil ([] { return openErrorBoxes().size() == 2; }, 5000));

    auto boxes = openErrorBoxes();
    juce::StringArray messages;
    for (auto* box : boxes)
    {
        EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (box->getNumButtons(), 1);
        // The box describes itself as its title followed by its text, when there is text.
        messages.add (box->getDescription().fromFirstOccurrenceOf ("Something went wrong. ", false, false));
    }
    // Sorted so that the order of the windows doesn't matter. The box without text has no
    // "Something went wrong. " in its description, for which fromFirstOccurrenceOf returns an
    // empty string, and that sorts first.
    messages.sort (false);
    EXPECT_EQ (messages, juce::StringArray ({ "", "Couldn't write Mix.wav: the disk is full." }));

    // Closing one leaves the other.
    boxes.front()->exitModalState (0);
    // The box goes away only as messages are handled, and boxes may then hold a dead pointer, so
    // the one left is fetched afresh.
    ASSERT_TRUE (testsupport::pumpUntil ([] { return openErrorBoxes().size() == 1; }, 5000));
    openErrorBoxes().front()->exitModalState (0);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return openErrorBoxes().empty(); }, 5000));

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// An information box carries the information mark, a question box the
// question mark: the two icons differ, and the info one is a dot over a stem.
TEST (AlertBox, InformationAndQuestionBoxesDrawTheirOwnMarks)
{
    // An alert window is a window of its own, even when only painted.
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // Set here as well, since this test may be run without the one above.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    TunelarkLookAndFeel lnf;
    const auto iconOf = [&lnf] (juce::MessageBoxIconType type)
    {
        juce::AlertWindow alert ("Imported", {}, type);
        alert.setLookAndFeel (&lnf);
        alert.setSize (400, 160);
        juce::Image image (juce::Image::ARGB, 400, 160, true);
        juce::Graphics g (image);
        juce::TextLayout layout;
        lnf.drawAlertBox (g, alert, { 70, 30, 300, 80 }, layout);
        alert.setLookAndFeel (nullptr);
        // The crop around the icon is 34 px square, so its centre column 17 is x 24 + 17 = 41 in
        // the whole image.
        return image.getClippedImage ({ 24, 26, 34, 34 });
    };
    const auto info = iconOf (juce::MessageBoxIconType::InfoIcon);
    const auto question = iconOf (juce::MessageBoxIconType::QuestionIcon);
    int differing = 0;
    for (int y = 0; y < info.getHeight(); ++y)
        for (int x = 0; x < info.getWidth(); ++x)
            differing += info.getPixelAt (x, y) != question.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 20);

    // The stem: brighter down the centre column than beside it, below the dot.
    const auto brightness = [&info] (int x, int y) { return info.getPixelAt (x, y).getPerceivedBrightness(); };
    // At y 20 the stem is compared with a point 6 px to its left. On the centre column the dot is
    // at y 11 and the gap below it at y 13.
    EXPECT_GT (brightness (17, 20), brightness (11, 20) + 0.1f);
    EXPECT_GT (brightness (17, 11), brightness (17, 13) + 0.05f) << "a gap between the dot and the stem";
}
