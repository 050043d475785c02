#pragma once

#include "ui/DrawingHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The program's own push buttons. Each paints itself with the theme; owners set
// the public fields (selected, on, lit...) and repaint, and react through
// onClick. The framework's toggle state is never drawn.
class PressButton : public juce::Button
{
public:
    PressButton();

    // The button's glow or halo, blurred once per shape and composited at each paint.
    tunelark::drawing::CachedShadow shadow;

protected:
    // The body shrinks by 7 % while pressed.
    static juce::Rectangle<float> pressInset (juce::Rectangle<float> r, bool down);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PressButton)
};

// One of the top bar's screen tabs.
class ScreenTab : public PressButton
{
public:
    ScreenTab (juce::String caption, int iconKind, juce::Colour accent);

    juce::String caption;
    int iconKind = 0;
    juce::Colour accent;
    bool selected = false;
    bool compact = false; // icon only

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// A small labelled chip of the top bar and the toolbars.
class ChromeButton : public PressButton
{
public:
    ChromeButton (juce::String label, std::optional<int> icon, juce::Colour accent);

    juce::String label;
    // Shown instead of the label where the label doesn't fit and this does
    // (the word that tells the button from its neighbours); empty: none.
    juce::String shortLabel;
    std::optional<int> icon;
    juce::Colour accent;
    float textHeight = 11.0f;
    bool caps = true; // capitals, letter-spaced

    // The width at which the label and icon fit.
    int getIdealWidth() const;

    // The narrowest width at which the label still shows whole, with a
    // slimmer margin than the ideal width's.
    int getLeastWidth() const;
    // Narrower than its least width the button shortens its label with an
    // ellipsis, or shows only its icon when not even that fits; its tooltip
    // then begins with the whole label.
    bool labelFits() const;
    juce::String getTooltip() override;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // White and light greys get the plain look; every other accent is drawn in its own colour.
    static bool usesPlainLook (juce::Colour accent);
    // The text and icon colour on an accent in the coloured look.
    static juce::Colour colouredForeground (juce::Colour accent);

    // Whether the short label shows in place of one that doesn't fit.
    bool showsShortLabel() const;
    // The least width of the short label (of the label when there is none).
    int getShortLeastWidth() const;

private:
    juce::String shownText() const;
    juce::String shownText (const juce::String& caption) const;
    juce::Font textFont() const;
    float textWidth() const;
    float textWidth (const juce::String& caption) const;
    int leastWidthFor (const juce::String& caption) const;
};

// The round "?" that opens the current screen's help page.
class HelpButton : public PressButton
{
public:
    explicit HelpButton (juce::String helpPath);

    juce::String helpPath; // below the site address, without a leading slash

    juce::String helpUrl() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void clicked() override;
};

// A bare icon, or an icon on a filled disc.
class IconButton : public PressButton
{
public:
    int iconKind = 0;
    juce::Colour colour{ 0xfff2f3f5 };
    bool disc = false;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// A glossy round transport-style button.
class RoundButton : public PressButton
{
public:
    int iconKind = 0;
    juce::Colour colour{ 0xffe53935 };
    bool lit = false;  // glowing and fully coloured
    bool ring = false; // a coloured ring around the bezel

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

// A rectangular pad or toggle key with a caption.
class PadButton : public PressButton
{
public:
    juce::String caption;
    juce::String subLabel;
    juce::Colour colour{ 0xffe53935 };
    bool on = false;
    std::optional<double> level; // how strongly an on pad is lit; absent is fully
    float textHeight = 12.0f;
    float inset = 0.0f; // margin between the edge and the body
    std::optional<int> icon;
    bool toggleStyle = false;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // How strongly the pad look is lit: level (or 1) when on, else 0.
    float lighting() const;
    // The largest size, down to 6 in half-pixel steps, at which text fits a width.
    static float fittedTextSize (const juce::String& text, float startSize, float width);
};
