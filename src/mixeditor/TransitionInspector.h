#pragma once

#include "library/StemKind.h"
#include "mix/TransitionSpec.h"
#include "mixeditor/CurveEditor.h"
#include "mixeditor/MixToolbarWidgets.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MixEditorController;

namespace tunelark
{
struct Track;
}

// The right column while no clip is selected: one transition of the mix
// (the selected one, else the first) with its tracks, tempo and key verdict,
// preset, length, tempo mode, the mix's follow-tempo switch and each stem's
// out and in curves. Every edit goes straight into the stored transition.
class TransitionInspector : public juce::Component
{
public:
    explicit TransitionInspector (MixEditorController& controller);

    // Brings every child up to date with the current mix and selection.
    void refresh();

    // Applies an edit to the transition the selection designates, and commits.
    void editTransition (const std::function<void (tunelark::TransitionSpec&)>& edit);

    // The entry whose outgoing transition is shown; -1 for none.
    int designatedIndex();

    // The curve a row shows for a stem, as the mix plays it: its own, else
    // (for guitar and piano) other's, else full level throughout.
    static tunelark::GainCurve shownCurve (const tunelark::StemCurves& curves, tunelark::StemKind kind);

    // "124.0 → 128.0 BPM · incoming -3.1%", and whether the stretch is within reach.
    static juce::String tempoText (double outgoingBpm, double incomingBpm, bool& withinRange);

    // Whether two keys go together: nothing unless both are Camelot codes.
    static std::optional<bool> keysMatch (const juce::String& outgoingKey, const juce::String& incomingKey);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The height everything takes at its full size; a shorter screen scrolls it.
    int preferredHeight() const;

    MixEditorController& controller;
    std::vector<std::unique_ptr<PadButton>> presetButtons;
    juce::ComboBox lengthBox;
    Segmented tempoModeSwitch;
    juce::ToggleButton followTempoToggle;
    LinkButton resetLink;
    std::vector<std::unique_ptr<CurveEditor>> outgoingEditors, incomingEditors;
    std::vector<tunelark::StemKind> stemKinds;
    juce::Rectangle<int> tracksArea, lengthCaptionArea, tempoCaptionArea, tempoTextArea, keyRowArea, curvesCaptionArea, hintArea;
    juce::Rectangle<int> stemLabelAreas[6];
    int shownIndex = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransitionInspector)
};
