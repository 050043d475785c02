#pragma once

#include "engine/NamedThreadPool.h"
#include "findmusic/FindMusicPanels.h"
#include "findmusic/FindMusicResults.h"
#include "online/OnlineMusic.h"
#include "settings/SettingsWidgets.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

class AppState;

// Wraps text to width with every line centred, from topLeft down.
void drawParagraph (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Point<float> topLeft,
                    float width);
// The busy spinner: an arc turned by phase radians.
void drawSpinner (juce::Graphics& g, juce::Rectangle<float> box, float phase, juce::Colour colour);

// Online catalogues and the store, in place of the library's track view: the
// source tabs, the search, the result list and the panels a source needs.
class FindMusicView : public juce::Component, private juce::ChangeListener, private juce::Timer
{
public:
    explicit FindMusicView (AppState& state);
    ~FindMusicView() override;

    void setSource (int index, bool remember);
    void submitSearch();
    void updatePanels();
    void openSignIn();

    // fresh: page 1, replacing the list; else the next page, added to it.
    void search (bool fresh);

    // Opens an Internet Archive item into its recordings, or closes it.
    void expand (const tunelark::OnlineTrack& item);
    // Starts the result's preview, or stops it when it is the one loading or playing.
    void toggleStream (const tunelark::OnlineTrack& track);
    // Fetches the preview into the cache under this key and plays it.
    void startStream (const tunelark::OnlineTrack& track, const juce::String& key);
    // Downloads the result into its source's downloads folder and adds it to the library.
    void importTrack (const tunelark::OnlineTrack& track);
    // Imports the 30-second preview of an Apple Music or Deezer song.
    void importPreview (const tunelark::OnlineTrack& track);
    // The store row's button: sign in, reopen checkout, download, get free or buy.
    void storeAction (const tunelark::OnlineTrack& track);
    // Asks the store for an owned track's link and imports it; event (may be
    // empty) is the usage event sent when the link arrives.
    void importStore (const tunelark::OnlineTrack& track, const juce::String& event);
    // The demonstration's next step after a search or an item listing.
    void continueDemo();
    // The sound-pad menu of a short BBC sound, when the add-ons hub exists.
    void showPadMenu (const tunelark::OnlineTrack& track);
    // Opens an address from an answer: only web links, never through a shell.
    void openLink (const juce::String& url);
    // The second line of a store row whose preview plays.
    void paintPreviewProgress (juce::Graphics& g, const tunelark::OnlineTrack& track, juce::Rectangle<float> textRect) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    AppState& state;
    Segmented sourceTabs;
    TextField searchField;
    ChromeButton searchButton{ "Search", 9, juce::Colour (0xffebebeb) };
    juce::Viewport viewport;
    FindMusicResults results{ *this };
    FMAPanel fmaPanel;
    BBCLicencePanel bbcPanel;
    JamendoKeyPanel jamendoPanel;
    StoreSignInPanel signInPanel;
    StoreFilterBar filterBar;
    SettingsLink sellLink;
    bool showSignIn = false;
    int source = 0;
    std::vector<tunelark::OnlineTrack> tracks;
    std::map<juce::String, std::vector<tunelark::OnlineTrack>> expandedFiles;
    juce::String expandingId;
    bool searching = false;
    int page = 1;
    int searchGeneration = 0;
    bool hasMore = true;
    juce::String statusText;
    std::set<juce::String> downloading;
    std::set<juce::String> imported;
    juce::String playingId, loadingId;
    float spinPhase = 0;
    tunelark::NamedThreadPool pool{ "Tunelark find music", 3 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    // The web requests of the pool's jobs (searches, listings, previews,
    // downloads, store links), cancelled when the screen goes.
    std::shared_ptr<tunelark::RequestCanceller> requests = std::make_shared<tunelark::RequestCanceller>();
    int demoStep = -1;
    juce::String demoQuery;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void startDemo (int index, const juce::String& query);
    void applyAnswer (int generation, const juce::String& query, const std::vector<tunelark::OnlineTrack>& answer,
                      const juce::String& error, bool store, bool purchases);
    void stopOnlinePreview();
    void markBusy (const juce::String& id);
    void previewArrived (const tunelark::OnlineTrack& track, const juce::File& file, const juce::String& error);
    void importArrived (const tunelark::OnlineTrack& track, const juce::File& file, const juce::String& error, const juce::MemoryBlock& artwork);
    void storeLinkArrived (const tunelark::OnlineTrack& track, const juce::String& event, const juce::var& json, bool ok,
                           const juce::String& message);
    void listingArrived (int generation, const juce::String& itemId, const std::vector<tunelark::OnlineTrack>& recordings,
                         const juce::String& error);
    void layOutAgain();
    bool bbcNeedsLicence() const;
    bool jamendoNeedsKey() const;
    int rowsWidth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FindMusicView)
};
