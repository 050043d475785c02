#pragma once

#include "app/SmartCrateCounter.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class AppState;

// The library screen's left column: what the track table shows ("All tracks"
// or a smart crate), the online music finder, the stored mixes (a click opens
// one, tracks dropped on one are appended, tracks dropped below the list make
// a new mix), and the analysis and stem-splitting status at its foot. Rows
// and counts are worked out from the application state at every use, so a
// change needs only a repaint. Message thread only.
class LibrarySidebar : public juce::Component, public juce::SettableTooltipClient, public juce::DragAndDropTarget
{
public:
    explicit LibrarySidebar (AppState& state);

    AppState& state;
    IconButton newMixButton;
    int hoverIndex = -1;
    int dropTarget = -1; // -1 none, -2 the new-mix zone, else a mix row's index

    std::function<void (bool show)> onShowFindMusic;
    std::function<void()> onNewMix;
    std::function<void (const juce::StringArray& ids)> onNewMixFromTracks;

    enum RowKind
    {
        allTracks = 0,
        findMusic = 1,
        mix = 2,
        smartCrate = 3,
        newSmartCrate = 4
    };

    struct Row
    {
        juce::Rectangle<int> bounds;
        RowKind kind = allTracks;
        juce::String id; // the crate's or mix's
    };

    // The rows for the current size; mixes only as far as they fit.
    std::vector<Row> rows() const;
    // Where the mixes' divider goes: 10 below the lowest row that is not a mix.
    int mixesTop() const;
    // The first row holding the point, else -1.
    int rowAt (juce::Point<int> p) const;
    // A mix row (2 px of margin above and below), -2 for the new-mix zone, else -1.
    int dropTargetAt (juce::Point<int> p) const;

    // A crate's rules in a few words ("every track" for none).
    static juce::String ruleSummary (const SmartCrate& crate);
    juce::String tooltipFor (int rowIndex) const;

    static juce::String analysisText (int running);
    // w tracks waiting or being split, the running one at p percent.
    static juce::String stemText (int w, int p);
    // The stem line as the service stands now; nothing while it is idle.
    std::optional<juce::String> stemStatus() const;

    // What a release of this mouse button on the row does.
    void clickRow (int rowIndex, bool rightButton);
    // Removes the crate; the table shows all tracks when it was the chosen one.
    void deleteSmartCrate (const juce::String& id);

    // Tracks dropped at a point: appended to a mix row, a new mix below the list.
    void dropTracks (const juce::String& description, juce::Point<int> p);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void drawRow (juce::Graphics& g, juce::Rectangle<float> bounds, int iconKind, const juce::String& label, int count, bool selected,
                  bool hovered) const;
    bool isSelected (const Row& row) const;
    void setDropTarget (int target);

    SmartCrateCounter crateCounter;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibrarySidebar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibrarySidebar)
};
