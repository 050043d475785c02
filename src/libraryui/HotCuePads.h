#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AppState;
class BeatGridEditor;

namespace tunelark
{
struct Track;
}

// A cue time as minutes, two-digit seconds and tenths ("1:05.3"); negative times show as 0:00.0.
juce::String formatCueTime (double seconds);

// The track info sheet's row of eight hot-cue pads. A click on an empty pad
// sets a cue where the preview plays the track (or at the middle of the
// sheet's zoomed waveform), snapped to the beat; a click on a set pad centres
// the zoomed waveform on it and previews from there; a right-click offers
// jump, move or set, rename and clear. Every change goes straight into the
// library's record of the track, found by id each time, and is saved.
// Message thread only.
class HotCuePads : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The editor is the sheet's and outlives the pads.
    HotCuePads (AppState& state, const juce::String& trackId, BeatGridEditor* editor);
    ~HotCuePads() override;

    // Sets the pad's cue at cueTarget().
    void set (int pad);
    // Centres the editor on a set cue and previews the track from there.
    void jump (int pad);
    // Opens the name prompt for the pad.
    void rename (int pad);
    // Empties the pad: its time and its name (the loop length stays).
    void clear (int pad);

    // Where a new cue would go, in seconds, at least 0.
    double cueTarget() const;

    // The pad (0..7) under a point of a w x h row, or -1 (gaps, outside, and
    // every point when the row is narrower than 56).
    static int padAt (double w, double h, juce::Point<float> point);

    // One entry of a pad's right-click menu.
    struct MenuItem
    {
        juce::String text;
        bool enabled = true;
        bool separator = false;
        std::function<void()> action;
    };
    // The right-click menu of a pad, as the pads would show it now.
    std::vector<MenuItem> menuFor (int pad);

    // The open rename prompt, or null.
    juce::AlertWindow* namePrompt() const { return prompt.get(); }

    int hoveredPad() const { return hovered; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    AppState& state;
    const juce::String trackId;
    BeatGridEditor* editor;
    int hovered = -1;
    std::unique_ptr<juce::AlertWindow> prompt;
    int promptNumber = 0; // which prompt is the open one

    double padWidth() const;
    void commitEdit (const std::function<void (tunelark::Track&)>& edit);
    void repaintBoth();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotCuePads)
};
