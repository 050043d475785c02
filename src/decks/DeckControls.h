#pragma once

#include "ui/Buttons.h"
#include "ui/Controls.h" // ChannelFader and JogWheel live with the shared controls

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The live decks' small controls. None holds application state: owners write
// the public fields from their refresh, repaint, and hear gestures through the
// callbacks. Writing a field never repaints or calls back by itself.

// A downward chevron of width w whose left end starts at p.x, centred on p.y.
void drawChevron (juce::Graphics& g, juce::Point<float> p, float w, juce::Colour colour);

// A large transport key (Play, Cue, Sync, Loop...): icon, upper-case caption
// and an optional menu chevron on a flat, filled or primary face.
class TransportButton : public PressButton
{
public:
    TransportButton (juce::String label, int iconKind, juce::Colour accent);

    juce::String label;
    int iconKind = 0;
    juce::Colour accent;
    juce::Colour primaryColour{ 0xffff713b };
    bool primary = false; // always filled with a gradient of primaryColour
    bool active = false;
    bool ringed = false;
    bool showIcon = true;
    bool hasMenu = false;
    float textHeight = 12.0f;

    // Repaints when what the key shows has changed since this was last asked.
    void refreshShown();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String shownKey;
};

// A small labelled key: loop in and out, beat jump, hot cues, options.
class KeyButton : public PressButton
{
public:
    KeyButton() = default;
    KeyButton (juce::String label, juce::Colour onColour);

    juce::String label;
    juce::Colour onColour;
    std::function<bool()> isOn;         // asked at every paint; empty is never on
    std::function<void()> onRightClick; // when set, a right click runs it instead of the click
    float textHeight = 11.0f;
    float letterSpacing = 0.0f;
    bool dimmed = false;
    bool hasMenu = false;

    // Repaints when what the key shows (its light too) has changed since this
    // was last asked; a key whose face is the same is left alone.
    void refreshShown();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String shownKey;
};

// A deck's headphone cue key.
class CueKey : public PressButton
{
public:
    std::function<bool()> isOn;
    std::function<bool()> isAvailable; // dims the icon when false; empty counts as available

    // Repaints when the light or the availability changed since this was last asked.
    void refreshShown();

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    int shownKey = -1;
};

// A thin horizontal 0..1 bar with a thumb (effect amounts, levels).
class AmountBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    double value = 0.5;
    double defaultValue = 0.5;
    bool active = false; // the thing it controls is on
    std::function<void (double)> onChange;
    juce::Colour colour{ 0xffff713b };

    // A press and every drag step report, even when the value stays the same.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The value under x, 0..1.
    double valueAt (float x) const;
    // The thumb's centre for the current value.
    float thumbX() const;

private:
    void set (double v);
};

// A stem's mute and solo pad: tells its owner of presses and releases, from
// which the owner builds taps and holds.
class StemPad : public PadButton
{
public:
    std::function<void()> onPress;
    std::function<void()> onRelease;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};
