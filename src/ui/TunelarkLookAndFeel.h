#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's one look and feel: gives the framework's own widgets (menus,
// combo boxes, editors, alerts, tooltips, scroll bars, tables...) the dark
// theme, and routes the framework's default font names to the embedded faces.
// The program's own widgets paint themselves.
class TunelarkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TunelarkLookAndFeel();

    // Windows paint through the renderer that copies opaque pictures fast.
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& initialClip) override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 10; }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Labels and tooltips cut a right-to-left line at its end as it reads.
    void drawLabel (juce::Graphics&, juce::Label&) override;
    // A text field's caret stands where the field shows its place.
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    // The boxes' texts name the embedded faces themselves, so a title or a
    // path in another script draws from the fallback faces whatever a font
    // of the default names was looked up as before.
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId, int width,
                                int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

    // Where the combo box's arrow goes, for a box of this size.
    static juce::Rectangle<float> comboBoxArrowArea (int width, int height);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunelarkLookAndFeel)
};
