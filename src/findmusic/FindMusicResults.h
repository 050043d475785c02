#pragma once

#include "online/OnlineMusic.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class AppState;
class FindMusicView;

// True when the signed-in user owns a store result.
bool ownsStoreTrack (AppState& state, const tunelark::OnlineTrack& track);

// The scrolled rows of the find-music screen. Rows point into the screen's
// results and are rebuilt after every change of them; clicks hand copies on.
class FindMusicResults : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum RowKind : int
    {
        itemRow = 0,
        trackRow = 1,
        messageRow = 2,
        loadMoreRow = 3,
    };

    struct Row
    {
        RowKind kind = trackRow;
        const tunelark::OnlineTrack* track = nullptr;
        bool child = false;
        int y = 0;
        int height = 0;
    };

    struct RowLayout
    {
        juce::Rectangle<float> previewRect, artworkRect, textRect, durationRect, formatRect, badgeRect, linkRect, actionRect,
            chevronRect, padRect, secondaryRect, bpmRect, keyRect;
    };

    explicit FindMusicResults (FindMusicView& view);

    void layoutRows (int width);
    RowLayout layoutRow (const Row& row) const;
    // The tooltip for a point inside a row; empty when nothing there explains itself.
    juce::String tooltipAt (const Row& row, juce::Point<float> p) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The licence badge's explanation.
    static juce::String licenceTooltip (const juce::String& licence);
    // A text from an answer made fit to draw on one line: control characters become blanks.
    static juce::String drawable (const juce::String& text);
    // The tempo as the column shows it: rounded half to even, "—" when unknown.
    static juce::String bpmText (double bpm);

    FindMusicView& view;
    std::vector<Row> rows;
    int hovered = -1;

private:
    int rowAt (int y) const;
    void paintRow (juce::Graphics&, const Row&, bool isHovered) const;
};
