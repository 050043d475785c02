#pragma once

#include "sampler/documents/Kit.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/pages/SamplerControls.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

class AppState;
class SamplerStudio;

namespace patternviews
{
// The step of the current bank the pad engine is playing, or -1: only while
// the engine plays that bank (below 26) and has counted a step.
int playingStep (const SamplerStudio& studio);
// The current bank's step count, 0 when there is no current bank.
int stepCount (const SamplerStudio& studio);
// Whether the selected pad of the current bank has a sample or an instrument.
bool selectedPadHasSound (const SamplerStudio& studio);
} // namespace patternviews

// The selected pad's steps along the bottom panel: a click switches a step,
// a drag paints the state that click gave into every cell it reaches.
class PadsScreen::StepRow : public juce::Component
{
public:
    explicit StepRow (SamplerStudio& studio);

    SamplerStudio& studio;
    bool paintValue = true; // the state a drag writes
    int lastStep = -1;      // the step the press or the drag last touched; -1: this gesture paints nothing

    // Cell width for a width and step count: gaps of 3 inside a group of four,
    // 6 between groups, the cells filling the width exactly.
    static float cellWidth (float width, int steps);
    static float cellX (int step, float cellWidth) { return (float) step * (cellWidth + 3.0f) + (float) (step / 4) * 3.0f; }
    // The cell under x, or -1 for a gap or outside.
    int stepAt (float x) const;
    // The pixels cell i's drawing reaches.
    juce::Rectangle<int> cellArea (int step) const;
    // Asks to repaint the cells that look different from when this last ran
    // (the screen's timer calls it every tick): the playing step moving on
    // repaints the cell it leaves and the one it lights.
    void repaintChanged();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // Per cell: bit 0 on, bit 1 playing; the count and width they were drawn for.
    std::vector<std::uint8_t> shownCells;
    int shownCount = -1;
};

// The selected pad's steps as notes: 13 rows of pitch against the steps, one
// octave at a time, with each note's length and nudge.
class PadsScreen::NotesGrid : public juce::Component
{
public:
    explicit NotesGrid (SamplerStudio& studio);

    SamplerStudio& studio;
    int baseNote = 0;       // offset of the bottom row: 0 or -12
    int dragStep = -1;      // the step the current press works on
    bool tapRemoves = false; // a release without a drag removes the pressed note
    int dragMode = 0;       // 0 nothing, 1 pitch, 2 length, 3 nudge
    tunelark::sampler::StepLock pressedLock;
    samplerui::Toggle higherButton, lowerButton;

    static constexpr int gridLeft = 30;
    float gridWidth() const { return (float) std::max (getWidth() - gridLeft, 0); }
    float stepWidth() const;
    float rowHeight() const { return (float) getHeight() / 13.0f; }

    // Where step j's note with this lock lies, or nothing when its pitch is off
    // the shown octave or no room is left for it.
    std::optional<juce::Rectangle<float>> noteRect (int step, const tunelark::sampler::StepLock& lock) const;
    // The on step whose note is under a point (later steps lie on top), or -1.
    int noteAt (juce::Point<float> position) const;

    // Asks to repaint what looks different from when this last ran: the
    // columns of the playing step it leaves and lights, or everything when
    // the notes or the view changed.
    void repaintChanged();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool onLengthEnd (int step, float x) const;
    juce::Rectangle<int> columnArea (int step) const;
    std::uint64_t notesKey() const;

    std::uint64_t shownKey = 0;
    int shownPlaying = -1;
    bool shownKnown = false;
};

// The last 2 seconds of the pads' output as a bar graph, of all pads or of
// the selected pad alone; a click switches between the two (pads.waveSource).
class PadsScreen::WaveStrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    WaveStrip (SamplerStudio& studio, AppState& state);

    SamplerStudio& studio;
    AppState& appState;

    // true: the selected pad, false: all pads.
    bool showsSelectedPad() const;
    // "PAD " and the selected pad's number, or "ALL PADS".
    juce::String sourceCaption() const;

    // Asks to repaint when the bars or the caption would look different from
    // the last time: a silent engine keeps writing zeros, which show nothing new.
    void repaintChanged();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    std::uint64_t shownKey = 0;
    bool shownKnown = false;
};
