#pragma once

#include "ui/DrawingHelpers.h"
#include "ui/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The program's own value controls. They have no setters: owners write the
// public fields and repaint. A control calls its callback only from its own
// mouse or keyboard handling and only when the value really changed, after
// storing it and repainting. At sizes too small to map a position to a value
// (a fader with no travel, a knob with an empty range, a control of no width)
// the mouse changes nothing, so no callback ever sees a value that isn't finite.

// A tooltip that depends on where the pointer is, such as the whole of a
// line drawn cut short under it: getTooltip asks for the pointer's place.
class TooltipAtPoint : public juce::TooltipClient
{
public:
    virtual juce::String getTooltipAt (juce::Point<int> position) = 0;
};

// A row of mutually exclusive segments.
class Segmented : public juce::Component, public TooltipAtPoint
{
public:
    juce::StringArray items;
    int selected = 0;
    std::function<void (int)> onChange;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The segment under x, or nothing when there are no segments or no width.
    std::optional<int> segmentAt (float x) const;

    // Where each segment starts, and the right edge last: equal shares while
    // every item fits one, else shares after the items' own widths.
    std::vector<float> edges() const;
    // The width an item's text needs, its margins included.
    float neededWidth (int item) const;
    // The item under the pointer, when its segment shows it shortened.
    juce::String getTooltip() override { return getTooltipAt (getMouseXYRelative()); }
    juce::String getTooltipAt (juce::Point<int> position) override;
};

// A rotary control turned by dragging up and down: 150 pixels cover the range.
class Knob : public juce::Component, public juce::SettableTooltipClient
{
public:
    Knob (juce::String label, std::pair<double, double> range);

    juce::String label;
    float maxDiameter = 34.0f;
    float labelSize = 9.0f;               // the caption's font height
    juce::Colour arcColour{ 0x00000000 }; // transparent: no value arc
    std::optional<double> defaultValue;
    double minimum = 0.0, maximum = 1.0;
    double value = 0.0;
    double dragStartValue = 0.0;
    std::function<void (double)> onChange;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    // The pointer's angle in degrees clockwise from 12 o'clock, -135..135.
    double pointerAngle() const;
    // Where the value arc starts: 0 for a range around zero, else -135.
    double arcStartAngle() const;

private:
    bool hasRange() const;
    void change (double newValue);
};

// A vertical fader, 0 at the bottom and 1 at the top: the channel, pitch and
// stem faders. The cap is 22 px tall and travels height - 22 px.
class ChannelFader : public juce::Component, public juce::SettableTooltipClient
{
public:
    ChannelFader();

    double defaultValue = 0.0; // what a double-click returns to, when hasDefault
    bool hasDefault = false;
    std::function<void (double)> onChange;
    juce::Colour capColour{ 0xffe53935 };
    bool showScale = false; // eleven ticks down both edges
    double value = 0.85;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::Rectangle<float> capBounds() const;
    // The value a pointer at y stands for; nothing when the fader has no travel.
    std::optional<double> valueAt (float y) const;

    tunelark::drawing::CachedShadow capShadow;

private:
    void change (double newValue);
};

// The horizontal crossfader, -1 full left to 1 full right.
class Crossfader : public juce::Component
{
public:
    Crossfader();

    std::function<void (double)> onChange;
    juce::Colour colour;
    double value = 0.0;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    juce::Rectangle<float> capBounds() const;

    tunelark::drawing::CachedShadow capShadow;

private:
    void change (double newValue);
};

// A turntable platter that reports how far it is turned and when it is touched.
class JogWheel : public juce::Component
{
public:
    JogWheel();

    double angle = 0.0;  // degrees, platter rotation written by the owner
    juce::Colour accent; // the glow ring's colour
    std::function<void (double degrees, double arcPixels)> onTurn;
    std::function<void (bool touched)> onTouch;
    double lastAngle = 0.0; // pointer angle at the last press or step, degrees
    bool dragging = false;  // lastAngle is valid

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The platter's radius; 0 when the wheel is too small to have one.
    double platterRadius() const;
    // A turn in degrees brought into -180..180.
    static double wrapDegrees (double delta);

    // The still glow ring and rim, drawn once per size, colour and scale.
    tunelark::drawing::CachedImage ringCache;
    tunelark::drawing::CachedImage shadeCache; // the platter's shading, for shadeDisc
    juce::Rectangle<float> shadeDisc;

private:
    juce::Colour ringColour;
    bool inDeadZone (juce::Point<float> p) const;
    double angleAt (juce::Point<float> p) const;
};

// A one-line text field with a magnifier.
class SearchField : public juce::Component
{
public:
    explicit SearchField (const juce::String& placeholder);

    TextField editor;
    std::function<void (const juce::String&)> onChange;
    bool boxed = false;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The editor's top indent that centres one line of its font in this height.
    static int topIndentFor (int editorHeight, const juce::Font& font);

private:
    void report (const juce::String& text);
    juce::String lastReported;
};
