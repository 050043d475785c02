#pragma once

#include "broadcast/BroadcastSession.h"
#include "broadcast/CameraSource.h"
#include "platform/CredentialStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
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

// Where a broadcast goes. Destination index 0 Twitch, 1 YouTube, 2 Kick,
// 3 Mixcloud, 4 custom RTMP, 5 Icecast.
struct Destination
{
    int destination = 0;
    juce::String server; // RTMP address
    juce::String key;
    juce::String host; // Icecast
    juce::String password;
    juce::String name;
    juce::String genre;
    juce::String mount = "/stream";
    juce::String user = "source";
    int port = 8000;
    bool tls = false;
};

// The setting word of each destination index.
const std::array<const char*, 6>& destinationKeywords();

struct Settings
{
    Destination destination;
    int scene = 4; // 0 camera, 1 camera and waveform, 2 camera and deck, 3 deck and camera, 4 title card, 5 deck
    bool quality480p = false;
    juce::String camera;
    juce::String cameraName;
    juce::String djName;
};

// The live broadcast's controller. For now the hooks its holder fills, the
// settings it will broadcast with, its camera (not started) and the session
// it runs, and the process-wide pointer the top bar's pill reads. Making one
// opens no camera and no connection.
class Controller : public juce::Timer
{
public:
    explicit Controller (LiveDecks* owner = nullptr);
    ~Controller() override;

    // The one controller while it exists; message thread only.
    static Controller* instance;

    // Goes live when not live, else asks to stop. Nothing can go live yet, so
    // it opens the setup panel where going live will be.
    void toggle();

    void timerCallback() override {}

    // Called on the message thread once a broadcast has ended.
    std::function<void (const Summary&)> onSummary;

    // Asked on the message thread to open the setup panel.
    std::function<void()> onOpenPanel;

    // A picture of the decks this many pixels wide, for scenes that show
    // them; filled by the live decks screen while it exists.
    std::function<juce::Image (int)> deckImage;

    LiveDecks* const owner;
    std::unique_ptr<CredentialStore> credentials;
    Settings settings;
    std::unique_ptr<CameraSource> camera;

    // The current broadcast, kept after it ends until the next one; none yet.
    std::unique_ptr<BroadcastSession> session;

    struct PlayedTrack
    {
        juce::String trackId;
        double seconds = 0; // from the start of the broadcast
    };
    std::vector<PlayedTrack> playedTracks;

    // Loaded from the keyring when going live, never kept in the settings.
    juce::String streamKey;
    juce::String icecastPassword;

private:
    JUCE_DECLARE_NON_COPYABLE (Controller)
};

// Whole seconds as "m:ss" below an hour and "h:mm:ss" from then on; negative is 0:00.
juce::String formatClock (double seconds);

// Opens the broadcast setup dialog over the top-level component; returns at once.
void showDialog (Controller& controller, juce::Component& topLevel);

// Shows the end-of-broadcast box over the parent; returns at once.
void showSummary (const Summary& summary, juce::Component* parent);
} // namespace broadcast
