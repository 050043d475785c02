#pragma once

#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MixEditorController;

namespace tunelark
{
struct Track;
}

// The panel under the timeline from which tracks go into the mix: the
// library's tracks, searched and sorted by title, each with a preview button,
// an "Add" button and a drag onto the timeline, and a dot for keys that mix
// with the mix's last track. The list is worked out again whenever it is
// needed, so it always shows the library as it is.
class MixLibraryBrowser : public juce::Component, public TooltipAtPoint
{
public:
    explicit MixLibraryBrowser (MixEditorController& controller);
    ~MixLibraryBrowser() override;

    class Rows : public juce::Component, public TooltipAtPoint
    {
    public:
        explicit Rows (MixLibraryBrowser& browser);

        static constexpr int rowHeight = 34;

        // The columns of a row as x ranges, from a row's width.
        struct Columns
        {
            juce::Range<float> preview, artwork, add, duration, dot, key, tempo, artist, title;
        };
        static Columns columnsFor (float width);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override { return getTooltipAt (mousePosition.roundToInt()); }
        // What a click there does; over a title or an artist cut short, both whole.
        juce::String getTooltipAt (juce::Point<int> position) override;

        int hoverRow = -1;
        int pressedRow = -1;
        bool dragging = false;
        juce::Point<float> mousePosition;

    private:
        MixLibraryBrowser& browser;

        void paintRow (juce::Graphics&, const tunelark::Track&, int row, const Columns&,
                       const std::optional<std::pair<int, bool>>& reference, const juce::StringArray& inMix);
    };

    // The tracks to list, in order: those matching the query, by title. The
    // list is kept from the last refilter while the library's tracks and the
    // query stay as they were, and made again as soon as either differs.
    const std::vector<const tunelark::Track*>& filteredTracks() const;

    // Lists again (when any title, artist or key changed) and resizes the
    // rows to fit. While the browser isn't showing it only counts the rows,
    // and the list is made when it is first asked for.
    void refilter();

    // Repaints the rows when the preview's track or playing state changed.
    void checkPreview();

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override { return getTooltipAt (getMouseXYRelative()); }
    // Over the "Matches after" line when it is cut short: the whole of it.
    juce::String getTooltipAt (juce::Point<int> position) override;

    // The "Matches after" line and where it is drawn (beside the search field).
    static juce::String matchesLine (const tunelark::Track& last);
    juce::Rectangle<float> matchesLineArea (float badgeWidth) const;
    juce::Rectangle<float> matchesArea;

    MixEditorController& controller;
    SearchField search;
    juce::String query;
    juce::Viewport viewport;
    Rows rows;
    juce::String previewTrackId;
    bool previewPlaying = false;

private:
    // Sorting a large library by natural order takes longer than a frame, and
    // paints, drags and releases all ask for the list, so it is kept together
    // with what it was made from.
    struct Listing
    {
        const tunelark::Track* tracks = nullptr; // the library's track storage
        size_t count = 0;
        juce::String query;
        juce::uint64 contents = 0; // of every title, artist and key
        bool made = false;
        std::vector<const tunelark::Track*> listed;
    };
    mutable Listing listing;

    juce::uint64 contentsSignature() const;
    void makeListing (juce::uint64 contents) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixLibraryBrowser)
};
