#pragma once

#include "ui/Controls.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class TunelarkZimo;

namespace ZimoUI
{
// The looper's strip in the mixer: the loop length in bars, what it records,
// the main button (record, cancel, stop, play), clear, progress, a caption
// and the loop level. Shift-click on the main button records a layer; a
// right-click opens the menu with overdub, undo, the source and saving the
// loop into the library. The hub's tick calls refresh.
class LooperStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum MenuItem
    {
        overdubItem = 1,
        undoItem,
        masterItem,
        microphoneItem,
        bothItem,
        saveItem
    };

    explicit LooperStrip (TunelarkZimo& hub);
    ~LooperStrip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Repaints when what it shows has changed.
    void refresh();

    // The right-click menu, and what choosing one of its items does.
    juce::PopupMenu makeMenu() const;
    void showMenu();
    void menuChosen (int item);

    // Writes the loop as a 24-bit WAV at the looper's rate into the data
    // folder's "Loops" folder and imports it into the library. False when
    // there is no loop or it couldn't be written: then there is no file and
    // no import, and the user is told why.
    bool saveLoopToLibrary();

    // The tooltip for a point of the strip; empty where there is none.
    juce::String tooltipAt (juce::Point<float> point) const;

    // The colour of the main button and the progress bar for a looper state.
    static juce::Colour stateColour (int state);

    TunelarkZimo& hub;
    Knob knob;
    std::array<juce::Rectangle<float>, 4> barCells;
    juce::Rectangle<float> mainButton, clearButton, progressBar, captionArea, sourceCell;
    int drawnLayers = -1, drawnSource = 0;
    bool drawnOverdub = false;
    bool pressed = false;
    int drawnState = 0;
    double drawnProgress = -1;
    int drawnBars = 0;

    // The time a saved loop is named after.
    std::function<juce::Time()> now = [] { return juce::Time::getCurrentTime(); };

    static constexpr int barChoices[4] = { 1, 2, 4, 8 };

private:
    bool takeBusy() const; // armed or recording: the cells don't change

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperStrip)
};

// Writes a loop as a 2-channel 24-bit WAV at this rate: through a temporary
// file beside the target, every write checked, moved into place only once
// whole. Empty when it worked, else what went wrong (and no file is left).
juce::String writeLoopFile (const juce::AudioBuffer<float>& loop, double sampleRate, const juce::File& target);
} // namespace ZimoUI
