#pragma once

#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MixEditorController;

namespace tunelark
{
struct MixEntry;
struct Track;
} // namespace tunelark

// The left column: the mix's tracks in play order with a line for each
// transition between them. A click selects a track or a transition, a drag
// reorders, a right-click removes. It keeps no mix data: every paint and
// gesture looks the current mix up again through the controller.
class Tracklist : public juce::Component
{
public:
    explicit Tracklist (MixEditorController& controller);
    ~Tracklist() override;

    // The strip of rows: 72 px per entry, the last one 52 px high.
    class Rows : public juce::Component, public TooltipAtPoint
    {
    public:
        explicit Rows (MixEditorController& controller);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override { return getTooltipAt (getMouseXYRelative()); }
        // Over a track whose title or second line is cut: both whole; else how to use the list.
        juce::String getTooltipAt (juce::Point<int> position) override;

        // A row's right-click menu: "Remove from mix", acting on the entry by id when chosen.
        juce::PopupMenu rowMenu (int row);

        // "Remove from mix": the entry goes, and with it the selection and expansion it had.
        void removeEntry (const juce::String& entryId);

        // Where a row's title starts: after the cover, or, in a list too
        // narrow for both to read, where the cover would be.
        static int textLeft (int width);

        // The second line of a row: tempo and the bars that play.
        static juce::String subtitle (const tunelark::MixEntry& entry, const tunelark::Track* track);
        // Whether two neighbouring tracks go together by key and tempo; a missing track counts as fine.
        static bool compatible (const tunelark::Track* outgoing, const tunelark::Track* incoming);

        MixEditorController& controller;
        int pressedRow = -1;
        int dropSlot = -1;
        bool dragging = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Rows)
    };

    void paint (juce::Graphics&) override;
    void resized() override;

    MixEditorController& controller;
    juce::Viewport viewport;
    Rows rows;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tracklist)
};
