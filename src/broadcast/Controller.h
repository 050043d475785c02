#pragma once

#include "broadcast/BroadcastSession.h"
#include "broadcast/BroadcastSettings.h"
#include "broadcast/CameraSource.h"
#include "broadcast/OverlayRenderer.h"
#include "library/Waveform.h"
#include "platform/CredentialStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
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
    int endReason = 0; // 1 stopped by the user, 3 ended by an error
    juce::String message;
    juce::String tracklist;     // one line per played track
    juce::File tracklistFile;   // empty when nothing was played
    juce::String recordingFile; // the set recording that ran meanwhile, or empty
};

// A track heard during a broadcast, first time only.
struct PlayedTrack
{
    juce::String trackId;
    double secondsFromStart = 0;
};

// One asynchronous box the controller asks the user with; the answer is
// the button's result (the first button 1, the second 0).
struct Box
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::InfoIcon;
    juce::String title, message;
    juce::StringArray buttons; // empty: the single default button
};

// The live broadcast's controller: the settings it broadcasts with and their
// secrets in the keyring, its camera and pictures, the session it runs, and
// the process-wide pointer the top bar's pill reads. It decides when a
// broadcast may start, asks before ending one, follows the session every
// 100 ms, tells the stream what is playing and, at the end, lets go of the
// audio tap and the picture threads, saves the tracklist and hands over a
// summary. Message thread only.
class Controller : public juce::Timer
{
public:
    explicit Controller (LiveDecks* decks = nullptr);
    ~Controller() override;

    // The one controller while it exists; message thread only.
    static Controller* instance;

    // Ends after asking when live; else goes live, or opens the setup panel
    // while the settings are incomplete.
    void toggle();

    // Goes live after validation and the one-time notices.
    void goLive();

    // Asks, then ends the broadcast and handles its end at once.
    void confirmStop();

    // For the window's close: calls quit at once when nothing is live, else
    // asks as confirmStop does and, if told to end, ends the broadcast and
    // then calls quit.
    void confirmQuit (std::function<void()> quit);

    // For a quit nobody can be asked about (a signal, a logout): ends a
    // running broadcast as Stop does, tracklist included, without the summary box.
    void endForQuit();

    void timerCallback() override;

    // The tracks heard so far, one line each: time, artist – title.
    juce::String tracklistText() const;

    // The tracks on the decks and in the open mix not cleared for streaming.
    juce::StringArray unclearedTracks() const;

    // A copy of the settings, with the secrets read from the keyring once.
    Settings settings();

    // Takes over an edited copy and stores it at once: everything but the
    // secrets in the settings store, the secrets in the keyring when they
    // changed. A new destination brings back its own stored server and key.
    void saveSettings (const Settings& edited);

    // Reads the current destination's stream key and the Icecast password
    // from the keyring, once per controller.
    void loadSecrets();

    // Set once the keyring failed to read or keep a secret; secrets are
    // then kept for this run only.
    bool keyringMissing = false;

    // What the panel says about keeping secrets: empty while the keyring works.
    juce::String secretsNotice() const;

    // Opens the camera for the setup dialog's preview when the scene shows
    // one, else closes it; during a broadcast the camera is the stream's.
    void startPreview();

    // The usage events of a session that ended with this status, in order.
    static std::vector<std::pair<juce::String, juce::NamedValueSet>> endEvents (const BroadcastSession::Status& status);

    // The title update's address (query included) and its header lines for
    // this song; the password goes only into the Authorization header.
    static std::pair<juce::URL, juce::String> titleRequest (const Destination& d, const juce::String& song);

    // Shows a box and calls back with the result on the message thread;
    // the framework's alert window unless replaced.
    std::function<void (const Box&, std::function<void (int)>)> showBox;

    std::function<void()> onOpenPanel;
    std::function<void (const Summary&)> onSummary;
    // A picture of the decks this many pixels wide, for scenes that show
    // them; filled by the live decks screen while it exists.
    std::function<juce::Image (int)> deckImage;

    LiveDecks* const decks;
    std::unique_ptr<CredentialStore> credentials;
    Settings current;
    bool secretsLoaded = false;
    std::unique_ptr<CameraSource> cameraSource;
    std::unique_ptr<OverlayRenderer> overlay;        // the stream's; kept after the end until the next start
    std::unique_ptr<OverlayRenderer> previewOverlay; // the setup dialog's, made when first needed
    // The current broadcast, kept after it ends until the next one; none yet.
    std::unique_ptr<BroadcastSession> session;
    int lastState = 0;
    bool openReported = false;
    bool previewWanted = false;
    juce::String nowPlayingId;
    std::vector<PlayedTrack> played;
    double startMs = 0;
    juce::String recordingFile;

    // Grows with every save; the setup dialog compares it with what it saw.
    int settingsRevision = 0;

    // What the keyring was last read or written with, so an unchanged
    // secret is never written again.
    juce::String keyCache, passwordCache;

    // High-resolution milliseconds; the framework's counter unless replaced.
    std::function<double()> clock;

    // Title requests still running; waited for (bounded) on destruction.
    struct TitleRequests;

private:
    void start();
    void sendIcecastTitle();
    void sendTitle (const juce::String& song);
    juce::String titleSong;          // the Icecast title of the track heard
    int titleSentForConnection = -1; // the connection (by its reconnect count) that has it
    void removeTap();
    void stopPictures();
    juce::File saveTracklist (const juce::String& text) const;
    juce::PropertiesFile* store() const;
    void readSettings();
    double now() const;
    void ask (const Box& box, std::function<void (Controller&, int)> then);
    void keepSecret (const juce::String& name, const juce::String& value);
    void restoreServerKey();
    void keepServer();
    void showOnStream (bool cameraChanged);
    bool quitting = false;
    juce::String secret (const juce::String& name);
    std::map<juce::String, juce::String> secrets; // by name, as this run last read or wrote them

    std::shared_ptr<TitleRequests> titleRequests;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Controller)
    JUCE_DECLARE_NON_COPYABLE (Controller)
};

// What the panel says when the keyring can't keep a stream key or the password.
extern const char* const keyNotKeptNotice;
extern const char* const passwordNotKeptNotice;

// The waveform strip: 240 levels over 12 s centred on the position.
std::vector<float> waveformStrip (const tunelark::Waveform& waveform, double position);

// Whole seconds as "m:ss" below an hour and "h:mm:ss" from then on; negative is 0:00.
juce::String formatClock (double seconds);

// Opens the broadcast setup dialog over the top-level component; returns at once.
void showDialog (Controller& controller, juce::Component& topLevel);

// Shows the end-of-broadcast box over the parent; returns at once.
void showSummary (const Summary& summary, juce::Component* parent);
} // namespace broadcast
