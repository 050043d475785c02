#pragma once

#include "library/StemKind.h"
#include "sampler/pages/SamplerControls.h"
#include "sampler/pages/TrackDrag.h" // the drop targets read the picker's payload with parseTrackDrag
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class AppState;

namespace samplerui
{
// The library's tracks, searchable, with a choice of the picked track's
// stems under them. A row drags out as a track payload; owners read the
// pick directly. Message thread only.
class TrackPicker : public juce::Component, public juce::ListBoxModel, public juce::ChangeListener
{
public:
    explicit TrackPicker (AppState& state);
    ~TrackPicker() override;

    juce::String selectedId;        // the picked track; empty when none
    std::function<void()> onChange; // the picked track or stem changed

private:
    AppState& state;

public:
    SearchField search{ "Search your library" };
    juce::ListBox list;
    Choice stemChoice;
    std::vector<juce::String> ids;         // tracks matching the search, in library order
    std::vector<tunelark::StemKind> stems; // the picked track's stems, in button order after "Full"

    // The picked stem: none for "Full" or any index that isn't a stem's.
    std::optional<tunelark::StemKind> pickedStem() const;

    void refilter();

    // Below this height the picker tightens and its rows take a line each, this high.
    static constexpr int lowHeight = 34 + 6 + 2 * 40 + 6 + 30;
    static constexpr int lineRowHeight = 24;
    // Below this height even the tightened picker would show one row: its
    // field, gaps and stem choice give up a few pixels more.
    static constexpr int twoLinesHeight = 28 + 4 + 2 * lineRowHeight + 4 + 26;

    // What the picker says in place of the list: empty while tracks match.
    juce::String emptyMessage() const;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    // A title cut short, or a one-line row that leaves out the artist: both whole.
    juce::String getTooltipForRow (int row) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The stem buttons' captions and tooltips, "Full" first.
    static juce::String stemCaption (std::optional<tunelark::StemKind> stem);
    static juce::String stemTooltip (std::optional<tunelark::StemKind> stem);
    static juce::Colour stemColour (std::optional<tunelark::StemKind> stem);

private:
    void updateStems();
    bool filtering = false;

    // A library change while the picker's screen is hidden is caught up with
    // when it shows: at 50k tracks each filter costs tens of milliseconds.
    bool listStale = false;
    bool hiddenNow() const;
    struct ShownWatcher : juce::ComponentMovementWatcher
    {
        explicit ShownWatcher (TrackPicker& p) : juce::ComponentMovementWatcher (&p), picker (p) {}
        void componentMovedOrResized (bool, bool) override {}
        void componentPeerChanged() override {}
        void componentVisibilityChanged() override
        {
            if (picker.listStale && !picker.hiddenNow())
                picker.refilter();
        }
        TrackPicker& picker;
    };
    ShownWatcher shownWatcher{ *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackPicker)
};
} // namespace samplerui
