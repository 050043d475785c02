/*
 * Gives the JUCE widgets the program's look: the constructor loads the palette into JUCE's colour
 * ids, and the overrides are called back by the framework when a widget paints, lays out its text
 * or asks for a font. Labels and alert boxes look their colours up by id, so a single widget can
 * override them. Scroll bars, tick boxes, combo box bodies, tooltips and table headers paint with
 * fixed colours chosen in their methods, so a change to those belongs there. Right-to-left text
 * goes through the tunelark helpers, and icons through Theme::drawIcon.
 */
#include "ui/TunelarkLookAndFeel.h"

#include "ui/RightToLeftText.h"
#include "ui/ScreenRenderer.h"
#include "ui/TextField.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour white{ 0xffffffff };
const juce::Colour transparent{ 0x00000000 };

// Callers subtract fixed margins from sizes that may be smaller than the margins. A scroll bar 3
// pixels wide would give a thumb of 3 - 4 = -1; the floor makes that 0, and the position is left
// as it was.
juce::Rectangle<float> clampedRect (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}
} // namespace

// The dark scheme of the base class fills in first, so an id not set below keeps its dark default
// rather than a light one.
TunelarkLookAndFeel::TunelarkLookAndFeel() : juce::LookAndFeel_V4 (getDarkColourScheme())
{
    setColour (juce::ResizableWindow::backgroundColourId, Theme::bg);
    setColour (juce::PopupMenu::backgroundColourId, Theme::control);
    setColour (juce::PopupMenu::textColourId, white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Theme::controlHover.brighter (0.15f));
    setColour (juce::PopupMenu::highlightedTextColourId, white);
    setColour (juce::TextEditor::textColourId, white);
    // The cast picks the overload that takes alpha as 0..255, here 128 / 255 or about half; the
    // float overload expects 0..1. The other withAlpha calls in these methods do the same.
    setColour (juce::TextEditor::highlightColourId, Theme::accent.withAlpha ((juce::uint8) 0x80));
    // With background and outlines transparent, an editor shows only its text, selection and
    // caret, and whatever lies behind it supplies the box.
    setColour (juce::TextEditor::backgroundColourId, transparent);
    setColour (juce::TextEditor::outlineColourId, transparent);
    setColour (juce::TextEditor::focusedOutlineColourId, transparent);
    setColour (juce::CaretComponent::caretColourId, white);
    setColour (juce::ComboBox::textColourId, white);
    setColour (juce::ComboBox::backgroundColourId, Theme::control);
    setColour (juce::ComboBox::arrowColourId, Theme::textSoft);
    setColour (juce::Label::textColourId, white);
    setColour (juce::ListBox::backgroundColourId, transparent);
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x40ffffff));
    setColour (juce::ToggleButton::textColourId, Theme::textSoft);
    setColour (juce::ToggleButton::tickColourId, white);
    setColour (juce::ToggleButton::tickDisabledColourId, Theme::textMuted);
    setColour (juce::TextButton::buttonColourId, Theme::control);
    setColour (juce::TextButton::textColourOffId, white);
    setColour (juce::Slider::thumbColourId, white);
    setColour (juce::Slider::trackColourId, Theme::accent);
    setColour (juce::Slider::backgroundColourId, juce::Colour (0x26ffffff));
    setColour (juce::AlertWindow::backgroundColourId, Theme::panel);
    setColour (juce::AlertWindow::textColourId, white);
    setColour (juce::AlertWindow::outlineColourId, Theme::outline);
    setColour (juce::DocumentWindow::textColourId, white);
    setColour (juce::TooltipWindow::backgroundColourId, Theme::control);
    setColour (juce::TooltipWindow::textColourId, white);
    setColour (juce::TableHeaderComponent::textColourId, Theme::textSoft);
    setColour (juce::TableHeaderComponent::backgroundColourId, Theme::panel);
    setColour (juce::TableHeaderComponent::outlineColourId, Theme::hairline);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, Theme::accent);
    setColour (juce::TreeView::backgroundColourId, Theme::panel);
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0x1affffff));
    setColour (juce::ProgressBar::foregroundColourId, Theme::deckB);
}

// Painting that asks the look and feel for its context gets a ScreenRenderer instead of the
// framework's stock renderer. The caller owns the result.
std::unique_ptr<juce::LowLevelGraphicsContext> TunelarkLookAndFeel::createGraphicsContext (const juce::Image& imageToRenderOn,
                                                                                           juce::Point<int> origin,
                                                                                           const juce::RectangleList<int>& initialClip)
{
    return std::make_unique<ScreenRenderer> (imageToRenderOn, origin, initialClip);
}

// Draws the thumb alone, with no track. The thumb's start and size run along the bar, so they
// serve as y and height when it is vertical and as x and width when it is not. The 2 pixel inset
// on each side turns a 10 pixel bar into a 6 pixel thumb, whose ends the radius of 3 rounds fully.
void TunelarkLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                                         int thumbStartPosition, int thumbSize, bool isMouseOver, bool)
{
    const auto thumb = isScrollbarVertical
                           ? clampedRect ((float) x + 2.0f, (float) thumbStartPosition, (float) width - 4.0f, (float) thumbSize)
                           : clampedRect ((float) thumbStartPosition, (float) y + 2.0f, (float) thumbSize, (float) height - 4.0f);
    g.setColour (white.withAlpha ((juce::uint8) (isMouseOver ? 0x59 : 0x33)));
    g.fillRoundedRectangle (thumb, 3.0f);
}

// Fonts that name no real face carry one of JUCE's default family names; the sans-serif and
// monospaced ones are swapped for the program's own faces here. Any other name goes to the base
// class, so a font that asks for a certain family still gets it.
juce::Typeface::Ptr TunelarkLookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    const auto& name = f.getTypefaceName();
    const bool sans = name == juce::Font::getDefaultSansSerifFontName();
    const bool mono = name == juce::Font::getDefaultMonospacedFontName();
    if (!sans && !mono)
        return juce::LookAndFeel_V4::getTypefaceForFont (f);

    // The match is on part of the style name and ignores case, so "Bold", "SemiBold" and "Bold
    // Italic" all give weight 2.
    const int weight = f.getTypefaceStyle().containsIgnoreCase ("Bold") ? 2 : 0;
    // Only the typeface is taken from this font, and a typeface has no size, so the height of 12
    // does not limit the caller.
    return (sans ? Theme::font (12.0f, weight) : Theme::monoFont (12.0f, weight)).getTypefacePtr();
}

void TunelarkLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                bool highlighted, bool down)
{
    auto colour = backgroundColour;
    // Pressed is tested first because a button under the mouse is usually highlighted as well, and
    // the press has to win.
    if (down)
        colour = colour.darker (0.2f);
    else if (highlighted)
        colour = colour.brighter (0.1f);

    // The half pixel inset centres the 1 pixel outline on whole pixels: on a 100 wide button the
    // edges lie at 0.5 and 99.5, so the line covers 0 to 1 and 99 to 100. Without it the outer
    // half would be cut off and the rest blurred.
    const auto r = clampedRect (0.5f, 0.5f, (float) button.getWidth() - 1.0f, (float) button.getHeight() - 1.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (Theme::hairline);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

juce::Font TunelarkLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return Theme::font (13.0f, 0);
}

// The state shows twice, in the fill and in the tick: accent when ticked, white at 31 / 255 (about
// 12%) when not. The enabled, highlighted and down flags make no difference to the drawing.
void TunelarkLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked, bool, bool,
                                       bool)
{
    g.setColour (ticked ? Theme::accent : white.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle (clampedRect (x + 1.0f, y + 1.0f, w - 2.0f, h - 2.0f), 3.5f);
    if (ticked)
        Theme::drawIcon (g, Theme::Icon::check, clampedRect (x + 2.0f, y + 2.0f, w - 4.0f, h - 4.0f), white, 2.2f);
}

void TunelarkLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The framework's, with the right-to-left cut.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    // While the label is being edited its text is skipped, since the editor on top shows it and
    // the two would overlap. Both branches leave the outline colour set for the drawRect at the
    // end.
    if (!label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const juce::Font font (getLabelFont (label));
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // The line limit is how many whole lines fit: 40 pixels at a font height of 15 gives 2. An
        // area shorter than the font, such as 12 / 15, rounds down to 0, so the floor of 1 keeps
        // the text visible.
        tunelark::drawFittedText (g, label.getText(), textArea, label.getJustificationType(),
                                  juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    g.drawRect (label.getLocalBounds());
}

// Ownership passes to the caller, as JUCE expects of this hook, so each call has to return a new
// caret.
juce::CaretComponent* TunelarkLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return TextField::createCaret (keyFocusOwner);
}

void TunelarkLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                        juce::TextLayout& textLayout)
{
    // The box lays its title and message out a word at a time; a right-to-left
    // line is set again whole, from the same text the box laid out (its
    // message is kept, after the title, in the box's description).
    const auto prefix = alert.getName() + ". ";
    // A box named "Export" with the message "Done" is described as "Export. Done"; cutting the 8
    // characters of "Export. " leaves the message. If the description does not start that way the
    // message cannot be recovered, and the layout is drawn just as it came.
    if (alert.getDescription().startsWith (prefix))
    {
        const auto message = alert.getDescription().substring (prefix.length());
        juce::AttributedString text;
        text.append (alert.getName(), getAlertWindowTitleFont());
        if (message.isNotEmpty())
            text.append ("\n\n" + message, getAlertWindowMessageFont());
        text.setColour (alert.findColour (juce::AlertWindow::textColourId));
        // This has to agree with how the box aligned its own layout, centred without an icon and
        // left-aligned beside one, or the lines set again would not line up with the rest.
        text.setJustification (alert.getAlertType() == juce::MessageBoxIconType::NoIcon ? juce::Justification::centredTop
                                                                                        : juce::Justification::topLeft);
        // Works on the caller's layout in place, so it has to come before textLayout.draw at the
        // end.
        tunelark::showRightToLeftLines (textLayout, text);
    }

    const auto w = (float) alert.getWidth();
    const auto h = (float) alert.getHeight();
    const juce::Rectangle<float> body{ 0.0f, 0.0f, w, h };
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (body, 12.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (body.reduced (0.5f), 12.0f, 1.0f);

    const auto type = alert.getAlertType();
    const bool hasIcon = type != juce::MessageBoxIconType::NoIcon;
    if (hasIcon)
    {
        const bool isWarning = type == juce::MessageBoxIconType::WarningIcon;
        // Warnings get their own colour; information and questions share the other and differ only
        // in the mark drawn on the disc.
        const auto colour = isWarning ? Theme::warning : Theme::info;
        g.setColour (colour.withAlpha ((juce::uint8) 0x29));
        // The disc's centre is (24 + 17, 26 + 17) = (41, 43). The 18 pixel icon at (32, 34) has
        // the same centre, and the dot and stem are both centred on x = 41, so moving the disc
        // means moving all of them.
        g.fillEllipse (24.0f, 26.0f, 34.0f, 34.0f);
        if (type == juce::MessageBoxIconType::InfoIcon)
        {
            // The information mark, a dot over a stem; the question mark belongs to questions.
            g.setColour (colour);
            g.fillEllipse (39.7f, 35.5f, 2.6f, 2.6f);
            juce::Path stem;
            stem.startNewSubPath (41.0f, 41.5f);
            stem.lineTo (41.0f, 50.0f);
            g.strokePath (stem, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        else
            Theme::drawIcon (g, isWarning ? Theme::Icon::warning : Theme::Icon::help, { 32.0f, 34.0f, 18.0f, 18.0f }, colour, 1.8f);
    }

    // With an icon the text starts 12 pixels right of the disc, which ends at 24 + 34 = 58.
    const auto x = hasIcon ? 70.0f : 0.0f;
    const auto b = (float) getAlertWindowButtonHeight();
    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // In a 400 x 200 box with an icon, a button height of 40 would give a text area of 330 x 140
    // at (70, 30). A box too small for that gets an empty area, not a negative one.
    textLayout.draw (g, clampedRect (x, 30.0f, w - x, h - b - 20.0f));
}

juce::Font TunelarkLookAndFeel::getAlertWindowTitleFont()
{
    return Theme::font (16.5f, 2); // the framework's: the message's size and a tenth, bold
}

// The title size is worked out from this by hand, 15 * 1.1 = 16.5, so the two change together.
// drawAlertBox also uses both fonts when it sets the text again.
juce::Font TunelarkLookAndFeel::getAlertWindowMessageFont()
{
    return Theme::font (15.0f, 0);
}

juce::Font TunelarkLookAndFeel::getAlertWindowFont()
{
    return Theme::font (12.0f, 0);
}

void TunelarkLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (Theme::control);
    g.setColour (Theme::outline);
    g.drawRect (0, 0, width, height, 1);
}

// Takes a strip at the right end, at most 24 wide, less 4 on each side. A 100 x 24 box gives x =
// 80, width 16 and height 12, so the icon is 12 pixels high; a box under 8 wide gives an empty
// area.
juce::Rectangle<float> TunelarkLookAndFeel::comboBoxArrowArea (int width, int height)
{
    const auto s = (float) juce::jmin (width, 24);
    return clampedRect ((float) width - s + 4.0f, 6.0f, s - 8.0f, (float) height - 12.0f);
}

void TunelarkLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    auto body = Theme::control;
    // Passing true counts the child components too. The text label covers most of the box, so
    // without it the hover colour would go out as soon as the mouse reached the text.
    if (box.isMouseOver (true))
        body = body.brighter (0.08f);
    g.setColour (body);
    g.fillRoundedRectangle (clampedRect (0.0f, 0.0f, (float) width, (float) height), 6.0f);
    Theme::drawIcon (g, Theme::Icon::chevronsUpDown, comboBoxArrowArea (width, height), Theme::textSoft, 1.4f);
}

juce::Font TunelarkLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Theme::font (14.0f, 0);
}

void TunelarkLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Keeps the text clear of the arrow: in a box 100 wide the label ends at 4 + 74 = 78 and the
    // arrow area starts at 80. A change to comboBoxArrowArea has to be matched here.
    label.setBounds (4, 0, juce::jmax (box.getWidth() - 26, 0), box.getHeight());
    const auto f = getComboBoxFont (box);
    if (label.getFont() != f)
        label.setFont (f);
}

void TunelarkLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (Theme::control);
    g.setColour (Theme::hairline);
    g.drawRect (0, 0, width, height, 1);
    g.setColour (white);
    g.setFont (Theme::font (12.5f, 0));
    // Text keeps 6 pixels free at the sides and 3 above and below, and may take up to 4 lines. The
    // floors keep a tiny tooltip from passing a negative size.
    tunelark::drawFittedText (g, text, { 6, 3, juce::jmax (width - 12, 0), juce::jmax (height - 6, 0) }, juce::Justification::centredLeft, 4);
}

void TunelarkLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.fillAll (Theme::panel);
    g.setColour (Theme::hairline);
    // The rule takes the last pixel row inside the header; one row lower it would be clipped away.
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
}

void TunelarkLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName, int,
                                                 int width, int height, bool isMouseOver, bool, int columnFlags)
{
    const auto colour = isMouseOver ? white : Theme::textSoft;
    g.setColour (colour);
    g.setFont (Theme::font (12.0f, 2));
    g.drawText (columnName, clampedRect (8.0f, 0.0f, (float) width - 16.0f, (float) height), juce::Justification::centredLeft, true);

    const auto x = (float) width - 12.0f;
    const auto y = (float) height / 2.0f;
    juce::Path arrow;
    // y grows downwards, so a tip at y - 3 points up for forwards and one at y + 3 points down for
    // backwards. A column that is not sorted leaves the path empty and gets no arrow.
    if ((columnFlags & juce::TableHeaderComponent::sortedForwards) != 0)
        arrow.addTriangle (x - 4.0f, y + 2.0f, x + 4.0f, y + 2.0f, x, y - 3.0f);
    else if ((columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0)
        arrow.addTriangle (x - 4.0f, y - 2.0f, x + 4.0f, y - 2.0f, x, y + 3.0f);
    // The arrow is painted with the text's colour, still set from above, so both brighten together
    // under the mouse. It has to come before the switch to the hairline colour.
    if (!arrow.isEmpty())
        g.fillPath (arrow);

    g.setColour (Theme::hairline);
    // The divider sits in the column's last pixel and stops 6 short of top and bottom: a header 28
    // high gets a line of 16.
    g.fillRect (width - 1, 6, 1, juce::jmax (height - 12, 0));
}
