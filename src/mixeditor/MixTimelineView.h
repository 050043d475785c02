#pragma once

#include "library/StemKind.h"
#include "mix/GainCurve.h"
#include "mix/MixTimeline.h"

#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class MixEditorController;

namespace tunelark
{
struct Track;
}

// The mix timeline: a panel with a scrolling view of the canvas, the
// playhead on it, and the drop target for tracks dragged from the browser.
// The zoom is the controller's pixelsPerBar; canvas x of mix bar b is
// (b - originBar) * pixelsPerBar.
class MixTimelineView : public juce::Component, public juce::DragAndDropTarget
{
public:
    // The laid-out mix: a ruler on top, one block per clip in two alternating
    // rows, the transitions between them and, for expanded clips, one lane per
    // stem and per shown automation lane inside the block. Geometry, hit
    // testing and painting all use the same rectangles.
    class Canvas : public juce::Component, public TooltipAtPoint
    {
    public:
        explicit Canvas (MixEditorController& controller);

        // What lies under a point.
        struct Hit
        {
            enum Kind : int
            {
                None = 0,
                Ruler = 1,
                TransitionHandle = 2,
                Clip = 3,
                Transition = 4,
                Lane = 5,
                GridLine = 6
            };

            int kind = None;
            int index = -1;   // the clip (Clip, Lane, GridLine) or transition (TransitionHandle, Transition)
            int clip = -1;    // the clip for Clip and GridLine; the clip under a Transition, or -1
            int lane = -1;    // the lane inside the clip for Lane
            int barIndex = 0; // the grid line's bar counted from the track's first beat

            bool operator== (const Hit& o) const
            {
                return kind == o.kind && index == o.index && clip == o.clip && lane == o.lane && barIndex == o.barIndex;
            }
        };

        struct GridLine
        {
            double bar = 0; // mix bar
            bool isBar = false;
            int barIndex = 0;
        };

        // A beat grid being dragged: its clip, the bar line held, the track's
        // first beat when the drag began and how far it has moved.
        struct GridDrag
        {
            int clip = -1;
            int barIndex = 0;
            double startFirstBeat = 0;
            double offsetSeconds = 0;
        };

        static constexpr float rulerHeight = 24.0f;
        static constexpr float rowHeight = 74.0f;   // a row without expanded clips
        static constexpr float blockHeight = 72.0f; // a block without lanes
        static constexpr float lanePitch = 38.0f, laneHeight = 34.0f;
        static constexpr int maxGridLines = 20001;

        // Takes a fresh timeline from the controller and lays out its lanes and rows.
        void rebuild();

        juce::Rectangle<float> blockBounds (int clip) const;
        juce::Rectangle<float> laneBounds (int clip, int lane) const; // empty when there is no such lane
        std::vector<GridLine> gridLines (int clip) const;
        double lastSoundingBar() const;
        Hit hitTest (juce::Point<float> point) const;

        // The clip's library track, valid until the library changes; null when gone.
        const tunelark::Track* trackOfBlock (int clip) const;
        juce::String laneName (int clip, int lane) const;
        std::vector<tunelark::GainCurve::Point> lanePoints (int clip, int lane) const;

        // The number of lanes an expanded clip shows; 0 when it isn't expanded.
        int laneCount (int clip) const;

        // One row of a clip's menu, kept as data so the menu can be read
        // without showing it: its text, state and what choosing it does.
        struct MenuItem
        {
            juce::String text;
            bool separator = false, enabled = true, ticked = false;
            std::function<void()> action;
            std::vector<MenuItem> submenu;
        };

        // The menu of a clip for a pointer at canvas x; empty when the clip shows no track.
        std::vector<MenuItem> clipMenu (int clip, float pointerX);

        // Shows the clip's menu at the pointer; each item runs its own action.
        void blockMenu (int clip);

        // Shows or hides one automation lane under the clip's entry (view state, not saved).
        void toggleLane (int clip, int lane);

        // The menu of a lane: clear its dots and, for an automation lane, hide
        // it. Empty for a stem lane without dots or a lane that isn't there.
        std::vector<MenuItem> laneMenu (int clip, int lane);
        // Shows the lane's menu at the pointer.
        void clearDotsMenu (int clip, int lane);

        // One step of drawing on the pressed lane; the release stores it.
        void drawDots (const juce::MouseEvent&, bool commit);
        // Stores a lane's points in its entry, selects the entry and commits.
        void setLanePoints (int clip, int lane, std::vector<tunelark::GainCurve::Point> points);
        // Draws on a lane as a mouse would, from (startBar, startLevel) to
        // (endBar, endLevel), bars from the clip's file start.
        void dragStemDots (int clip, int lane, double startBar, double startLevel, double endBar, double endLevel, juce::ModifierKeys mods);
        // The bar grid dots snap to: whole beats (1/64 bar with Ctrl) at least 16 px apart.
        double dotStep (bool fine) const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
        void mouseMove (const juce::MouseEvent&) override;
        juce::String getTooltip() override { return getTooltipAt (lastMouse.roundToInt()); }
        // What a gesture there does; over a clip, led by its track's whole
        // title, which a short clip cuts.
        juce::String getTooltipAt (juce::Point<int> position) override;
        void paint (juce::Graphics&) override;

        std::function<void (double factor, float anchorX)> onZoom;

        tunelark::MixTimeline timeline;
        std::optional<GridDrag> gridDrag;
        std::optional<std::vector<tunelark::GainCurve::Point>> pendingPoints; // a lane being drawn
        int drawClip = -1, drawLane = -1;
        std::optional<int> currentPoint; // the point of pendingPoints being moved
        std::optional<double> lastX;
        bool consumed = false;
        juce::String drawEntry; // the entry of the lane being drawn, so a changed mix stores nothing
        int drawKind = -1;      // and that lane's stem kind, or 100 + its automation lane

        MixEditorController& controller;
        float rowHeights[2]{ rowHeight, rowHeight };
        std::vector<std::vector<tunelark::StemKind>> stemLanes; // per clip, in lane order
        std::vector<std::vector<int>> autoLanes;                // per clip; empty unless expanded
        Hit pressed;
        bool moved = false;
        juce::Point<float> lastMouse;

        // Moves the held beat grid with the pointer; the commit stores it.
        void dragGrid (const juce::MouseEvent&, bool commit);
        // What a lane is, kept across rebuilds: its stem kind, or 100 + its automation lane; -1 for none.
        int laneIdentity (int clip, int lane) const;
        // The lane with that identity in the clip's current lanes; -1 when it's gone.
        int laneWithIdentity (int clip, int identity) const;
        // The clip of the entry in the current timeline; -1 when it's gone.
        int clipOfEntry (const juce::String& entryId) const;
        static juce::String idOf (const tunelark::MixTimeline::Clip& clip);

    private:
        bool isExpanded (int clip) const;
        int topmostBlockAt (juce::Point<float> point) const;
        float xOf (double bar) const;
        void paintRuler (juce::Graphics&, juce::Rectangle<int> area);
        void paintTransitionZone (juce::Graphics&, int transition, juce::Rectangle<int> area);
        void paintClip (juce::Graphics&, int clip, juce::Rectangle<int> area);
        void paintBlock (juce::Graphics&, int clip, int areaLeft, int areaWidth);
        void paintStemLane (juce::Graphics&, int clip, int lane, tunelark::StemKind kind, juce::Rectangle<float> r, int areaLeft,
                            int areaWidth);
        void paintAutomationLane (juce::Graphics&, int clip, int lane, int automation, juce::Rectangle<float> r, int areaLeft,
                                  int areaWidth);
        void paintGrid (juce::Graphics&, int clip, juce::Rectangle<float> block, juce::Rectangle<float> inner);
        void paintTransitionLabel (juce::Graphics&, int transition, juce::Rectangle<int> area);
        const std::vector<tunelark::GainCurve::Point>& shownPoints (int clip, int lane,
                                                                    const std::vector<tunelark::GainCurve::Point>& stored) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Canvas)
    };

    // The red line at the play position; dragging it moves through the mix.
    class Playhead : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Playhead();

        bool atStart = true; // stopped at or before the mix's start
        bool dragging = false;
        std::function<void (float canvasX)> onDrag;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void drag (const juce::MouseEvent&);
    };

    explicit MixTimelineView (MixEditorController& controller);
    ~MixTimelineView() override;

    // Rebuilds the canvas and sizes it to the mix, with 8 bars of room after its end.
    void fitToMix();

    // Puts the playhead at the play position; repaints only when it moved.
    void updatePlayhead();

    // Seeks the mix to the bar under canvas x, held within the mix; the playhead's drag.
    void seekToX (float x);

    // Zooms by a factor, keeping canvas x anchorX where it is on screen.
    void zoomAt (double factor, float anchorX);

    void resized() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    MixEditorController& controller;
    juce::Viewport viewport;
    Canvas canvas;
    Playhead playhead;
    bool dropHover = false;
    int lastPlayheadX = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixTimelineView)
};

// A press at `from`, one drag to `to` when the points differ, and a release
// there, sent straight to the component's own handlers without modifiers:
// the scripted demonstrations' way of dragging.
void simulateMouseDrag (juce::Component& component, juce::Point<float> from, juce::Point<float> to);
