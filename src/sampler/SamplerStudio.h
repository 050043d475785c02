#pragma once

#include "engine/RecordingWriter.h"
#include "performance/TimedCapture.h"
#include "sampler/Audio.h"
#include "sampler/Groove.h"
#include "sampler/GrooveArranger.h"
#include "sampler/GrooveEngine.h"
#include "sampler/Kit.h"
#include "sampler/PadEngine.h"
#include "sampler/SamplerDocument.h"
#include "sampler/StoredChains.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class AppState;

namespace tunelark::sampler
{
// The "Sessions" folder inside the data folder's "Sampler" folder (not created here).
juce::File sessionsFolder();

// A session's file in the sessions folder. A name that isn't one plain
// file-name component ("", ".", "..", anything with a slash or backslash)
// names no file: the result is then a default File.
juce::File sessionFile (const juce::String& name);
} // namespace tunelark::sampler

// The sampler's one controller: it owns the kit and the groove, keeps both in
// the pad and groove engines, and keeps the documents on disk. Everything
// here runs on the message thread; the engines and the taps run on the audio
// thread and meet the studio only through atomics and hand-overs.
class SamplerStudio : public juce::ChangeBroadcaster, private juce::Timer
{
public:
    // The wrapping millisecond counter every timed duty reads; tests put their own in.
    using Clock = std::function<juce::uint32()>;

    explicit SamplerStudio (AppState& state);
    ~SamplerStudio() override;

    // The one studio while it exists, else null; message thread only.
    static SamplerStudio* instance;

    // ---- pad playing, undo, transport and hit recording ----
    // A pad of the current bank (0..15) pressed and released, played by the
    // mute mode and the record mode; a press may also be recorded.
    void padDown (int pad);
    void padUp (int pad);
    // Flips a pad's row mute in the current bank, as its own undo step.
    void toggleMute (int pad);
    // True while one of the pad engine's voices plays this pad of the current bank.
    bool isPadSounding (int pad) const;
    // While on, the engine solos the selected pad.
    void setSoloHold (bool on);

    // One pads undo or redo point: every bank, and where the user was.
    struct PadsSnapshot
    {
        std::vector<tunelark::sampler::Bank> banks;
        int bank = 0;
        int pad = 0;
    };
    // Called before an edit of the banks; a repeat of the same non-empty
    // label within a second of the previous call joins its undo point.
    void pushUndo (const juce::String& label);
    void undo();
    void redo();

    // Steps of the current bank and the pattern's transport.
    void toggleStep (int pad, int step);
    void editStepDetail (int pad, int step, unsigned int velocity);
    void clearPattern();
    // Starts on the playing deck's next bar when pads.follow is on, else
    // 1024 samples from now; a recording start may count in first.
    void startPattern();
    void stopPattern();
    void setBpm (double bpm);
    void setFill (bool on);
    void setFollowDecks (bool on);
    void setGrooveFollow (bool on);

    // Writes a press into the current bank's pattern while recording runs.
    void recordHit (int button, int pad, float velocity, int pitch);
    // 0 normal, 1 chromatic, 2 velocities.
    void setRecordMode (int mode);
    // true: pads.recFixedVelocity, false: pads.recFixedLength.
    void setRecordFixed (bool velocity, bool value);

    bool muteMode = false;      // a press toggles the pad's mute instead of playing it
    bool soloHold = false;
    std::vector<int> heldNotes; // notes held on an arpeggiator pad, at most 16, in order of first press
    int heldCount = 0;          // keys held on an arpeggiator pad, never below 0
    bool recordArmed = false;
    bool chromaticMode = false, velocitiesMode = false; // both off: normal

    // What a recorded press left for its release to measure the held length from.
    struct PendingHit
    {
        int pad = -1, step = -1;
        double position = 0; // pattern steps at the press
    };
    std::array<PendingHit, 16> pendingHits{};

    std::deque<PadsSnapshot> padsUndo, padsRedo; // newest at the back, 12 at most
    juce::String lastUndoLabel;
    juce::uint32 lastUndoTime = 0;
    bool undoReported = false;
    bool soloHoldReported = false;

private:
    void restorePads (PadsSnapshot&& snapshot);

public:
    // ---- end of pad playing ----

    // The stored bus chains of chains.json, in list order; they need no studio.
    static std::vector<tunelark::sampler::StoredChain> loadChains();
    static tunelark::sampler::DocumentSave saveChains (const std::vector<tunelark::sampler::StoredChain>& chains);

    // Recalls one of the 8 scene slots.
    void recallScene (int slot);

    // The groove's transport: starts on the playing deck's next bar when
    // groove.follow is on and a deck plays, else 1024 samples from now.
    void startGroove();
    void stopGroove();

    // Rebuilds the groove's arrangement and swaps it into the engine.
    void rebuildArrangement();
    // Writes the armed lane's input monitoring into the groove engine.
    void publishMonitoring();

    // Copies the kit into the pad engine: the pattern tables, the mix
    // snapshot, and every pad's playable sample.
    void pushPatternToEngine();
    void pushMixToEngine();
    void pushSamplesToEngine();

    // The playable form of a pad at the engine's rate; empty = silent.
    std::unique_ptr<tunelark::sampler::PadEngine::Sample> makePadSample (const tunelark::sampler::Pad& pad, double targetRate);

    // Decoded audio of the "Samples" / "Phrases" folders, cached by file
    // name; null when the name isn't one plain file name or won't decode.
    const tunelark::sampler::Audio* loadSample (const juce::String& name);
    const tunelark::sampler::Audio* loadPhraseAudio (const juce::String& name);

    // Writes the audio as a new WAV in "Samples"; its file name, or empty on failure.
    juce::String saveSample (const tunelark::sampler::Audio& audio, const juce::String& name);

    // Layers a bank into the pattern (or takes it out).
    void setLayered (int bank, bool on);

    // The bits of the banks the pattern plays when no song drives it.
    std::uint32_t activeBanksMask() const;
    void publishActiveBanks();

    // Usage events sent once per studio life.
    void logFeature (const juce::String& feature);
    void logNotesUsed();

    // Writes kit.json, the open session's file and groove.json. False (with
    // the studio still dirty and the failure told once) when one couldn't be written.
    bool saveNow();

    // The 50 ms duties; public so tests can tick a studio by hand.
    void timerCallback() override;

    // The tempo the playing deck is heard at now, and the engine-clock
    // position of its next bar; empty while no deck plays with a beat grid.
    std::optional<double> deckTempo() const;
    std::optional<std::int64_t> deckBeatInfo() const;

    // The deck the sampler follows: 0, 1, or -1 for none.
    static int playingDeck (AppState& state);

    //==========================================================================
    AppState& state;
    tunelark::sampler::Kit kit;
    tunelark::sampler::Groove groove;
    tunelark::sampler::PadEngine padEngine;
    tunelark::sampler::GrooveEngine grooveEngine; // clocked by the deck engine's chunk position
    int currentBank = 0;
    int selectedPad = 0;   // 0..15 of the current bank
    int pendingBank = -1;  // a bank switch the engine applies at its boundary
    int currentScene = -1; // the scene slot last recalled
    juce::String sessionName;

    int armedTrack = -1; // groove lane armed for recording and monitoring
    std::set<juce::String> missingPhrases;
    tunelark::sampler::PhraseCache arrangementCache;

    std::map<juce::String, tunelark::sampler::Audio> sampleCache;
    std::map<juce::String, tunelark::sampler::Audio> phraseCache;
    std::set<juce::String> loggedFeatures;
    bool notesUsedLogged = false;

    double syncedBpm = 120;
    juce::uint32 tempoChangedAt = 0;
    bool dirty = false;
    juce::uint32 lastSaveTime = 0;
    // A failed save is told once until a save works again, and retried.
    bool saveFailureTold = false;

    TimedCapture captureA{ nullptr }; // the deck engine's recording bus
    TimedCapture captureB{ nullptr }; // the microphone bus
    juce::TimeSliceThread recorderThread{ "Tunelark pads recorder" };
    std::unique_ptr<RecordingWriter> padRecording, grooveRecording;

    Clock clock = [] { return juce::Time::getMillisecondCounter(); };
    // Where the studio's sentences for the user go (the shared warning box);
    // tests catch them here.
    static std::function<void (const juce::String&)> showMessage;

private:
    void tell (const juce::String& message);
    juce::uint32 now() const;

    // The mix snapshot filled before it goes to the engine (large: kept).
    std::unique_ptr<tunelark::sampler::PadEngine::MixSnapshot> mixScratch;

    JUCE_DECLARE_NON_COPYABLE (SamplerStudio)
};
