#pragma once

#include "app/ImportReading.h"
#include "app/LifecycleTrace.h"
#include "app/SmartCrate.h"
#include "engine/DeckEngine.h"
#include "engine/NamedThreadPool.h"
#include "library/Library.h"
#include "libraryui/PreviewPlayer.h"
#include "stems/StemService.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class DownloadsWatcher;
class SamplerStudio;
class StoreAccount;

// The one central state object of the process, owned by the root component.
// Its constructor is the start-up of everything below the window and its
// destructor the shutdown: the members come up in declaration order and go
// in the reverse. Its change message says the visible screen or the open mix
// may have changed. Everything in it belongs to the message thread.
class AppState : public juce::ChangeBroadcaster
{
public:
    AppState();
    ~AppState() override;

    // The settings store ("settings.xml" in the data folder), made on first use.
    juce::PropertiesFile& settings();

    // Shows another screen (0..4); the preview plays on only while the library shows.
    void setScreen (int index);

    // Opens a mix in the mix editor and shows it.
    void openMix (const juce::String& mixId);

    // The services made on first use and kept until the end. The downloads
    // watcher is made during start-up already.
    DownloadsWatcher& downloadsWatcher();
    StoreAccount& storeAccount();
    SamplerStudio& samplerStudio();

    // Opens the import chooser; what the user picks goes to importFiles.
    void chooseImport();

    // Imports chosen files and folders into the library, in order: Serato
    // folders, rekordbox XML files and M3U/M3U8 playlists become tracks and
    // mixes, everything else goes to the library's own import in one call.
    // When any of the former is among them, they are read on the import
    // thread and all of it is applied later on the message thread, where a
    // box titled "Imported" says what came of each; music alone is imported
    // at once.
    void importFiles (const juce::Array<juce::File>& filesAndFolders);

    // True for what the import flow reads as another DJ program's library: a
    // Serato folder ("_Serato_", or any folder holding "Subcrates"), a
    // rekordbox XML file or an M3U/M3U8 playlist.
    static bool isDjLibraryItem (const juce::File& item);

    // Opens the smart-crate dialog for the crate with this id, or for a new
    // crate when the id is empty, and returns at once. Saving it stores the
    // crate and selects it in the library.
    void editSmartCrate (const juce::String& id);

    // Writes the smart crates to the settings and tells the screens.
    void saveSmartCrates();

    // True when a library track from the store with this id has its audio file here.
    bool hasStoreTrack (const juce::String& storeId) const;

    // "library", "mix_editor", "live_decks", "pads", "groove"; empty for other indexes.
    static juce::String screenName (int index);

    // The long-lived engines, by value so their addresses never change. The
    // deck engine opens the audio device as it is built.
    tunelark::Library library;
    tunelark::LifecycleStep libraryLoaded;
    DeckEngine engine;
    tunelark::LifecycleStep engineStarted;
    PreviewPlayer preview;
    tunelark::LifecycleStep previewStarted;
    StemService stems;
    tunelark::LifecycleStep stemsStarted;

    int screen = 0; // 0 Library, 1 Mix Editor, 2 Live Decks, 3 Pads, 4 Groove
    bool findMusicSelected = false;
    juce::String openMixId;
    std::vector<SmartCrate> smartCrates;
    juce::String librarySelection; // empty for all tracks, else a smart crate's id

    // Slots through which screens reach each other. The part that answers one
    // fills it while it exists; callers do nothing while a slot is empty.
    std::function<void()> exportMix;
    std::function<void (const juce::String& trackId)> showTrackInfo;
    std::function<void()> stopMixPlayback;
    std::function<void (const juce::String& trackId, int deck)> loadToDeck;
    std::function<void()> openSettings;

    std::unique_ptr<juce::FileChooser> importChooser;
    std::unique_ptr<juce::AlertWindow> smartCrateDialog;
    std::unique_ptr<juce::PropertiesFile> settingsFile;
    std::unique_ptr<DownloadsWatcher> downloads;
    std::unique_ptr<StoreAccount> store;
    std::unique_ptr<SamplerStudio> sampler;

private:
    void loadLibrary();
    void trackAddedToMix (const juce::String& trackId);

    // importFiles, with the summary lines handed to `done` on the message
    // thread (at once, and empty, for music alone).
    void importItems (const juce::Array<juce::File>& filesAndFolders, std::function<void (const juce::StringArray& messages)> done);

    // What the import thread read, applied a slice at a time, one slice a
    // turn of the message loop, so that a collection of tens of thousands
    // never holds the window; then the rest goes to the library's import
    // and the summary lines to `done`.
    struct ImportApplying;
    void applyImport (const std::shared_ptr<ImportApplying>& applying);
    // The next slice of a rekordbox collection's track entries; true once
    // they are all in.
    bool applyRekordboxEntries (ImportApplying& applying, double sliceEnd);

    // The next slice of a mix per playlist that holds at least one music
    // file, each joining the library whole; true once they are all made (the
    // number made is in `applying`), saved and told.
    bool makeMixesFromPlaylists (ImportApplying& applying, const std::vector<tunelark::ReadPlaylist>& playlists,
                                 const juce::String& namePrefix, double sliceEnd);
    // The summary line of a read that is all in.
    void summarise (ImportApplying& applying, const tunelark::DjLibraryRead& read);

    // How the import thread reads a library item (the tests put a slower one in).
    std::function<tunelark::DjLibraryRead (const juce::File&, tunelark::DjLibraryKind)> readLibraryItem = tunelark::readDjLibrary;
    // False once this state is gone, for the results still on their way.
    std::shared_ptr<bool> importAlive = std::make_shared<bool> (true);
    // Reads other DJ programs' libraries, made at the first such import; asked
    // to end and waited for first when the state goes.
    std::unique_ptr<tunelark::NamedThreadPool> importReader;

    friend struct AppStateImportProbe; // lets the tests reach the summary lines

    JUCE_DECLARE_NON_COPYABLE (AppState)
};
