#pragma once

#include "findmusic/FindMusicView.h"
#include "libraryui/LibraryPanel.h"
#include "libraryui/LibrarySidebar.h"
#include "interop/CdjExport.h"
#include "interop/DenonExport.h"
#include "interop/SpExport.h"
#include "library/Library.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AppState;
class SheetOverlay;
class TrackInfoSheet;

// The library screen: the sidebar on the left and, beside it, the library's
// track view or the find-music view. It opens a track's info sheet, keeps the
// preview bar and the previewed row moving while the preview plays, and
// re-reads the library on every change. Rows dragged out of the table travel
// inside this screen. Message thread only.
class LibraryScreen : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::ChangeListener,
                      public juce::Timer
{
public:
    explicit LibraryScreen (AppState& state);
    ~LibraryScreen() override;

    // Sets up the table's eleven columns, its header and its list box.
    static void setUpTrackTable (TrackTable& table);

    // Opens the info sheet of a library track in place of any open one;
    // nothing for an id no track has.
    void showInfo (const juce::String& trackId);

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // Runs the demonstration hooks once.
    void runDemoHooks();

    // Pieces of the demonstration, on their own so they can be checked.
    // The ids of the tracks whose stems are ready, in library order.
    static juce::StringArray readyTrackIds (const tunelark::Library& library);
    // The first track in library order whose title holds the text, ignoring case; empty for none.
    static juce::String firstTitleMatch (const tunelark::Library& library, const juce::String& text);
    // The direct exports' options from the TUNELARK_DEMO_ variables.
    static CdjExport::Options demoCdjOptions();
    static DenonExport::Options demoDenonOptions();
    static SpExport::Options demoSpOptions();

    AppState& state;
    LibrarySidebar sidebar;
    LibraryPanel panel;
    FindMusicView findMusic;
    std::unique_ptr<SheetOverlay> infoOverlay;
    TrackInfoSheet* infoSheet = nullptr;
    std::function<void()> previousPreviewHook;
    bool demoPending = false;

private:
    void followPreview();
    void showFindMusic (bool show);

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryScreen)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryScreen)
};
