#pragma once

#include "libraryui/TrackTable.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The library's track view: the search field above the track table.
class LibraryPanel : public juce::Component
{
public:
    explicit LibraryPanel (AppState& state);

    AppState& state;
    TrackTable table;
    SearchField searchField{ "Search title, artist, album, label, genre, ISRC or key (8A)" };

    // Reads the library again.
    void refresh();
    // Makes a mix of these tracks (none for an empty one) and opens it.
    void createMix (const juce::StringArray& trackIds);
    // Follows the preview player: repaints the previewed row.
    void updatePreviewBar();

    void resized() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)
};
