#pragma once

#include "broadcast/BroadcastSession.h"
#include "broadcast/BroadcastSettings.h"
#include "broadcast/CameraSource.h"
#include "platform/CredentialStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class LiveDecks;

namespace broadcast
{
// What a finished broadcast leaves behind.
struct Summary
{
    double liveSeconds = 0;
    int reconnects = 0;
    int endReason = 0; // 3: ended with a message
    juce::String message;
    juce::String tracklist; // one line per played track
    juce::File tracklistFile;
    juce::File recordingFile;
};

// The live broadcast's controller: the settings it broadcasts with and their
// secrets in the keyring, its camera, the session it runs, and the
// process-wide pointer the top bar's pill reads. Making one opens no camera
// and no connection.
class Controller : public juce::Timer
{
public:
    explicit Controller (LiveDecks* decks = nullptr);
    ~Controller() override;

    // The one controller while it exists; message thread only.
    static Controller* instance;

    // Goes live when not live, else asks to stop. Nothing can go live yet, so
    // it opens the setup panel where going live will be.
    void toggle();

    void timerCallback() override {}

    // A copy of the settings, with the secrets read from the keyring once.
    Settings settings();

    // Takes over an edited copy and stores it at once: everything but the
    // secrets in the settings store, the secrets in the keyring when they
    // changed. A new destination brings back its own stored server and key.
    void saveSettings (const Settings& edited);

    // Reads the current destination's stream key and the Icecast password
    // from the keyring, once per controller.
    void loadSecrets();

    // Opens the camera for the setup dialog's preview when the scene shows
    // one, else closes it; during a broadcast the camera is the stream's.
    void startPreview();

    // Called on the message thread once a broadcast has ended.
    std::function<void (const Summary&)> onSummary;

    // Asked on the message thread to open the setup panel.
    std::function<void()> onOpenPanel;

    // A picture of the decks this many pixels wide, for scenes that show
    // them; filled by the live decks screen while it exists.
    std::function<juce::Image (int)> deckImage;

    LiveDecks* const decks;
    std::unique_ptr<CredentialStore> credentials;
    Settings current;
    bool secretsLoaded = false;
    std::unique_ptr<CameraSource> cameraSource;

    // The current broadcast, kept after it ends until the next one; none yet.
    std::unique_ptr<BroadcastSession> session;

    bool previewWanted = false;

    struct PlayedTrack
    {
        juce::String trackId;
        double seconds = 0; // from the start of the broadcast
    };
    std::vector<PlayedTrack> playedTracks;

    // Grows with every save; the setup dialog compares it with what it saw.
    int settingsRevision = 0;

    // What the keyring was last read or written with, so an unchanged
    // secret is never written again.
    juce::String keyCache, passwordCache;

private:
    juce::PropertiesFile* store() const;
    void readSettings();

    JUCE_DECLARE_NON_COPYABLE (Controller)
};

// Whole seconds as "m:ss" below an hour and "h:mm:ss" from then on; negative is 0:00.
juce::String formatClock (double seconds);

// Opens the broadcast setup dialog over the top-level component; returns at once.
void showDialog (Controller& controller, juce::Component& topLevel);

// Shows the end-of-broadcast box over the parent; returns at once.
void showSummary (const Summary& summary, juce::Component* parent);
} // namespace broadcast
