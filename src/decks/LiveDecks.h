#pragma once

#include "controllers/ControlActions.h"
#include "library/BeatGrid.h"
#include "library/StemKind.h"
#include "mix/GainCurve.h"
#include "mix/MixTimeline.h"
#include "mix/TransitionSpec.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppState;
class DeckEngine;
class MidiController;

namespace broadcast
{
class Controller;
}

namespace tunelark
{
struct Track;
}

// The message-thread controller of both live decks: what the user sees and
// changes about a deck that isn't audio (track, tempo fader, mixer knobs, hot
// cues, loops, slip, sync, status), mirrored from what the audio side
// reports. It reaches the engine's decks only through their command rings and
// parameter atomics. Deck 0 is deck A, deck 1 deck B.
//
// The juce::String members that other screens read (trackId, browsedTrackId,
// status) are replaced by assignment, which swaps the string's pointer
// atomically.
class LiveDecks : public juce::Timer
{
public:
    struct DeckState
    {
        int index = 0;
        juce::String trackId; // empty for an empty deck
        bool playing = false; // mirrors of the audio side, refreshed by the tick
        double position = 0;
        double platterAngle = 0; // degrees
        float level = 0;
        bool tempoMatched = false; // the last tempo match succeeded
        bool syncLock = false;
        double gain = 0; // trim, -1..1 for -12..+12 dB
        bool startPending = false;
        bool startOnDownbeat = false;
        bool keyLock = true;
        double pitchRange = 8; // percent: 8, 16 or 50
        double pitch = 0;      // percent; rate = 1 + pitch / 100
        double eqLow = 0, eqMid = 0, eqHigh = 0;
        double filter = 0;
        double volume = 0.85;
        std::array<std::optional<double>, 8> hotCues;
        std::array<bool, 6> stemMuted{};
        int soloStem = -1;
        std::optional<int> loopBeats;
        double loopStart = 0;
        bool loopActive = false;
        double loopEnd = 0;
        bool loopEndSet = false; // the active loop has an explicit end
        std::optional<double> loopIn;
        std::optional<std::pair<double, double>> lastLoop;
        std::array<std::optional<double>, 8> hotCueLoops; // beats
        bool slip = false;
        double slipPosition = 0;
        double slipStartMs = 0;
        double slipRate = 1;
        bool slipActive = false;
        int beatJumpBeats = 4;
        int stemFocus = 0; // stem positions the filter and effects act on, 0 = the whole deck
        std::optional<std::array<double, 6>> autoMixStemGains;
        juce::String status;
        juce::uint32 statusMs = 0;
        bool echoOn = false, reverbOn = false, crushOn = false;
        double echoAmount = 0.5, reverbAmount = 0.5, crushAmount = 0.5;
        double echoBeats = 0.75;
    };

    struct MicState
    {
        bool on = false;
        double level = 0.8;
        int left = 0;
        int right = -1;
        bool speakers = false;
        bool show = true;
        bool phones = false;
        float gain = 0; // dB
        bool highPass = true;
        float low = 0, mid = 0, high = 0;
        bool gate = true;
        float gateThreshold = -50.0f; // dB
        bool compressor = true;
    };

    struct PlayReport
    {
        juce::String trackId;
        double playedSeconds = 0;
        bool reported = false;
        double lastTickMs = 0; // high-resolution milliseconds, 0 = none
    };

    struct JogRestore
    {
        double rate = 1;
        juce::uint32 dueMs = 0;
        bool pending = false;
    };

    struct JogNudge
    {
        double amount = 0;
        double lastMs = 0;
    };

    // A track heard in the set recording, first heard this many seconds in.
    struct TracklistEntry
    {
        juce::String trackId;
        double seconds = 0;
    };

    struct AutoMixCue
    {
        std::optional<double> cueIn, cueOut;
        bool joined = false;
    };

    // A stored mix being played on the decks by themselves.
    struct AutoMixState
    {
        juce::String mixId;
        double masterBpm = 124;
        bool followTempo = false;
        juce::StringArray trackIds;
        std::vector<tunelark::TransitionSpec> transitions;
        std::vector<int> offsetBars;
        std::vector<std::map<tunelark::StemKind, double>> stemGains;
        std::vector<std::map<tunelark::StemKind, tunelark::GainCurve>> stemAutomation;
        std::vector<AutoMixCue> cues;
        tunelark::MixTimeline timeline;
        int currentEntry = 0;
        int currentDeck = 0;
        bool transitionStarted = false;
        int pendingIndex = 0;
        int pendingDeck = 0;
        double pendingAtBar = 0;
        bool pendingLoad = false;
    };

    // The two clocks every timed step reads: the wrapping millisecond counter
    // and high-resolution milliseconds. Tests put their own in.
    struct Clock
    {
        std::function<juce::uint32()> milliseconds = [] { return juce::Time::getMillisecondCounter(); };
        std::function<double()> hiResMilliseconds = [] { return juce::Time::getMillisecondCounterHiRes(); };
        // When set, runs a delayed call in place of the message thread's timer.
        std::function<void (int milliseconds, std::function<void()> fn)> schedule;
    };

    explicit LiveDecks (AppState& state);
    ~LiveDecks() override;

    // The one live decks controller while it exists; message thread only.
    static LiveDecks* instance;

    // "decks." + name + "A" for deck 0, + "B" for any other deck.
    static juce::String deckSettingKey (const char* name, int deck);

    //==========================================================================
    // State, settings and the controller's hooks

    // Sends the deck's mixer and effect values to its engine deck.
    void pushChannel (int deck);

    // Writes the decks.* settings.
    void saveSettings();

    // Made on first use; the same controller until this one ends.
    ::broadcast::Controller& broadcastController();

    // The controller input this one owns, or null.
    MidiController* midiController() const { return midi.get(); }

    // Performs one controller command.
    void handleCommand (const tunelark::midi::Command& command);

    // The light of a bound controller button; no answer leaves it alone.
    std::optional<bool> lightState (const tunelark::midi::Action& action);

    // A keyboard note plays the sampler's selected pad while the Pads screen shows.
    void padNoteHook (int note, int velocity);

    // Starts a sound pad; the caller checks that soundPadTrigger is set.
    void triggerSoundPad (int pad);

    // True when the engine's headphone pair (cueChannel and the next output)
    // exists on the open device.
    bool headphonePairUsable() const;

    // Runs fn on the message thread after this many milliseconds, unless this
    // controller is gone by then.
    void callAfter (int milliseconds, std::function<void()> fn);

    //==========================================================================
    // Loading

    // Loads a track now or, while auto-mix plays, queues it as the next entry.
    void load (const juce::String& trackId, int deck);
    void loadNow (const juce::String& trackId, int deck, bool showDecks);

    // The library track on the deck; null for an empty deck or a removed track.
    tunelark::Track* loadedTrack (int deck);

    // Loads an audio file, importing it into the library first when it isn't there.
    void loadFile (const juce::String& path, int deck);
    void loadBrowsed (int deck);
    void browse (int step);

    // The timeline of an auto-mix queue; clip i is entry i.
    void buildAutoMixTimeline (tunelark::MixTimeline& out, const AutoMixState& state);

    //==========================================================================
    // Transport, cues and hot cues
    void togglePlay (int deck);
    void cue (int deck);
    void setCue (int deck);
    double cuePoint (int deck);
    void hotCue (int deck, int pad);
    void clearHotCue (int deck, int pad);

    //==========================================================================
    // Loops, slip and beat jump
    void toggleLoop (int deck, int beats);
    void loopIn (int deck);
    void loopOut (int deck);
    void reloop (int deck);
    void exitLoop (int deck);
    void toggleSlip (int deck);
    void beatJump (int deck, int beats);

    //==========================================================================
    // Sync, tempo and start on the next beat
    void syncPressed (int deck);
    void syncReleased (int deck);
    void setSyncLock (int deck, bool on);

    // One tempo and phase match to the other deck. True when the deck now
    // plays at the other deck's tempo (at one, half or double time).
    bool matchTempo (int deck);

    void setPitch (int deck, double percent);
    std::optional<double> currentBpm (int deck);
    void startOnNextBeat (int deck, bool downbeat);

    //==========================================================================
    // Effects, stems and headphone cue

    // Flips echo (1), reverb (2) or crush (3); other kinds are ignored.
    void toggleEffect (int deck, int kind);

    // Publishes the deck's effect switches, amounts and echo length, each
    // amount before its switch.
    void pushEffects (int deck);

    // The next echo length in 1/4, 1/2, 3/4, 1, 2 beats (-1 shorter, +1 longer).
    void stepEchoLength (int deck, int step);

    void setKeyLock (int deck, bool on);

    // Mutes or unmutes the stem at this position of the deck's stem list, or
    // asks for a split when the track has no stems yet.
    void toggleStem (int deck, int position);

    // A stem pad went down: held for 350 ms it solos the stem.
    void stemPadDown (int deck, int position);

    // A stem pad came up: ends its solo, else a tap mutes or unmutes it.
    void stemPadUp (int deck, int position);

    // "All", or the short name of the first stem the filter and effects act on.
    juce::String stemFocusLabel (int deck) const;

    // "Vox", "Drums", "Bass", "Other", "Guitar", "Piano"; "Other" for anything else.
    static juce::String stemShortName (int kind);

    // "1/4", "1/2", "3/4", "1" or "2" for the echo lengths, else the number.
    static juce::String echoLengthLabel (double beats);

    void toggleHeadphoneCue (int deck);
    void setCueMix (double value);
    void setCueVolume (double value);

    // The first output channel of the headphone pair.
    void setCueChannel (int first);

    // Signed jog steps: a scrub while stopped, a tempo nudge while playing.
    void jog (int deck, double delta);

    // Stops a playing deck along the one-second brake ramp.
    void brake (int deck);

    //===================================================================    // Crossfader, fader FX and tempo blend

    // Deck gains from the crossfader, then the fader FX, then the tempo blend.
    void applyCrossfader();

    // Both decks' stem gains from the crossfader under the fader FX mode.
    void applyFaderFX();

    // Both decks' tempos from the crossfader while the tempo blend is on.
    void applyTempoBlend();

    // Off, bass, vocals, drums, then off again.
    void cycleFaderFX();
    void setTempoBlend (bool on);

    // 0 deck A, 1 deck B, -1 none: the deck the audience hears.
    int audibleDeck() const;

    //==========================================================================
    // Set recording
    // Starts a recording of what the audience hears when none runs, else stops it.
    void toggleRecording();
    // Notes the audible deck's track in the recording's tracklist when it is new there.
    void updateTracklist();
    bool isRecording() const;
    // Seconds of audio in the file: chunks dropped by a full writer don't count.
    double recordedSeconds() const;
    // "Tunelark Recordings" in the data folder named by TUNELARK_DATA, else in the music folder.
    static juce::File recordingsFolder();
    // A recordings folder as the user knows it: "Music / Tunelark Recordings"
    // for the usual one, else its full path.
    static juce::String shownFolder (const juce::File& folder);
    // The tracklist text (CR LF line ends); empty when no listed track is in the library.
    juce::String tracklistText() const;

    //==========================================================================
    // Microphones
    void loadMicPrefs();
    void saveMicPrefs();
    // Opens the device inputs the switched-on microphones need, or closes all
    // when none is on. True when they are open (or none is needed).
    bool applyMicInputs();
    void setMicOn (int mic, bool on);
    void setMicLevel (int mic, double level);

    //==========================================================================
    // Auto-mix of a stored mix
    void startAutoMix (const juce::String& mixId, int startIndex);
    void stopAutoMix();
    // One step, run by the tick while auto-mix runs.
    void stepAutoMix();
    // Seeks the playing deck to this many seconds of real time before the next transition.
    void alignAutoMix (double seconds);
    void applyAutoMixStemGains (int deck, int clip, double bar, const tunelark::MixTimeline& timeline);
    void applyAutoMixTempo (int deck, int clip, double bar, const tunelark::MixTimeline& timeline);

    //==========================================================================
    // The per-deck text of the scripted runs' trace line.
    juce::String traceDecks (int deck);

    //==========================================================================
    // The controller tick, every 16 ms.
    void timerCallback() override;

    // Notes a store track's 30-second play in storeDeckPlays (only today's
    // entries are kept); true when it is the track's first play today.
    static bool noteDeckPlay (juce::PropertiesFile& settings, const juce::String& storeId, const juce::String& today);

    //==========================================================================
    AppState& appState;
    DeckEngine& engine;
    std::array<DeckState, 2> decks;
    double crossfader = 0;
    bool shiftHeld = false;
    int fxChannel = 2;
    int fxSelected = 0;
    bool quantize = true;
    int faderFxMode = 0;
    bool tempoBlend = false;
    juce::File recordingFile;
    std::vector<TracklistEntry> recordingTracklist;
    std::function<void()> onRecordingSaved;
    std::array<MicState, 2> mics;
    juce::String micDevice;
    bool talkover = true;
    double talkoverDepth = 12.0;
    bool talkHeld = false;
    bool showMic2 = false;
    double micLoopOffsetMs = 0;
    std::function<void (int)> looperAction;
    std::function<std::optional<bool> (int)> looperLight;
    std::array<juce::uint32, 2> micOnSinceMs{};
    std::array<bool, 2> headphoneCue{};
    double cueMix = 0;
    double cueVolume = 0.8;
    bool previewInHeadphones = true;
    std::optional<AutoMixState> autoMix;
    std::unique_ptr<MidiController> midi;
    std::function<void (int pad, bool down)> soundPadTrigger;
    std::function<std::optional<bool> (int pad)> soundPadLight;
    juce::StringArray browseList;
    std::function<void()> beforeBrowse; // brings browseList up to date
    juce::String browsedTrackId;
    std::unique_ptr<::broadcast::Controller> broadcast;
    std::array<PlayReport, 2> playReports;
    juce::uint32 blendSyncDueMs = 0;
    double recordingStartMs = 0;
    std::array<juce::uint32, 2> syncPressMs{};
    juce::uint32 fxChannelPressMs = 0;
    int fxChannelLastPressed = -1;
    std::array<bool, 2> syncHoldLocked{};
    std::array<bool, 2> syncHeld{};
    std::array<juce::uint32, 2> phaseSyncDueMs{}; // 0 none, 1 at the next tick
    std::array<JogRestore, 2> jogRestore;
    std::array<bool, 2> pausedWhileHeld{};
    std::array<JogNudge, 2> jogNudge;
    std::array<std::array<juce::uint32, 6>, 2> stemPadPress{};
    juce::uint32 lastSecondMs = 0;

    Clock clock;

private:
    // The library track on a deck and its grid (present only with a tempo).
    tunelark::Track* trackOn (int deck);
    void setStatus (int deck, const juce::String& text);
    void sendEvent (const char* name, const juce::NamedValueSet& params = {});
    void savePads (int deck, tunelark::Track& track);
    double phaseKeptJump (int deck, const tunelark::BeatGrid& grid, double target);
    void startSlip (int deck, double position);
    void setRate (int deck, double rate);
    std::optional<double> activeLoopEnd (const DeckState& d, const std::optional<tunelark::BeatGrid>& grid) const;
    void tickDeck (int deck, juce::uint32 nowMs, double nowHiRes, double platterStep, bool onceASecond);
    void followStems (int deck, tunelark::Track& track, const std::optional<tunelark::BeatGrid>& wanted);
    void followSyncLock (int deck, tunelark::Track& track, juce::uint32 nowMs);
    void tickPlayReport (int deck, const tunelark::Track* track, double nowHiRes);
    void followRecorder();
    bool startRecording();
    void finishRecording();
    // Tells of a finished recording: saved, or nothing captured (and not kept).
    void announceRecording();
    void micSwitchedOn (int mic);
    void startMicDemo();

    std::unique_ptr<juce::Timer> micTrace; // the demonstration microphone's trace
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::optional<double> previousTickMs;

    JUCE_DECLARE_NON_COPYABLE (LiveDecks)
};
