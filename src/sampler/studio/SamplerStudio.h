#pragma once

// The sampler's studio: SamplerStudio and the concerns it is split into (pads,
// steps, mix, sessions, recordings, takes, the groove's phrases and export).
// It owns the kit and the groove, keeps the engines and the files in step with
// them, and runs on the message thread only.

#include "engine/RecordingWriter.h"
#include "library/StemKind.h"
#include "performance/TimedCapture.h"
#include "sampler/Audio.h"
#include "sampler/documents/Groove.h"
#include "sampler/documents/Kit.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/documents/StoredChains.h"
#include "sampler/engine/GrooveArranger.h"
#include "sampler/engine/GrooveEngine.h"
#include "sampler/engine/PadEngine.h"
#include "sampler/generators/PatternGenerator.h"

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

namespace tunelark
{
struct Track;
}

namespace tunelark::sampler
{
// The "Sessions" folder inside the data folder's "Sampler" folder (not created here).
juce::File sessionsFolder();

// A session's file in the sessions folder. A name that isn't one plain
// file-name component ("", ".", "..", anything with a slash or backslash)
// names no file: the result is then a default File.
juce::File sessionFile (const juce::String& name);

// A typed session name made fit for a file name: trimmed, without any of
// / \ : * ? " < > |, at most 60 characters, trimmed again; may be empty.
juce::String sanitiseFileName (const juce::String& name);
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
    // Makes a pad (clamped to 0..15) the selected one; the solo follows it.
    void selectPad (int pad);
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
        tunelark::sampler::FxRack kitRack; // the master's effects, edited on the same page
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
    bool lastPushTookStep = false; // the last pushUndo made a step rather than joining one
    bool undoReported = false;
    bool soloHoldReported = false;

private:
    void restorePads (PadsSnapshot&& snapshot);

public:
    // ---- end of pad playing ----

    // ---- loading, editing and shaping pads ----
    // Pads outside 0..15 are ignored by every pad operation here: controller
    // mappings reach them with any number.

    // Cuts startSeconds..endSeconds (at most 60 s) of a library track, or of
    // one of its stems, onto a pad of the current bank; a dropped file goes
    // on from its start. What can't be read or saved is told and leaves the
    // pad as it was.
    void loadTrack (int pad, const juce::String& trackId, std::optional<tunelark::StemKind> stem, double startSeconds, double endSeconds);
    void loadFile (int pad, const juce::File& file);

    // The general pad edit: an undo point, the change, the pad's new sound to the engine.
    void editPad (int pad, const std::function<void (tunelark::sampler::Pad&)>& change);
    // Resets the pad, its steps, locks and knob locks (masks, lanes and length stay).
    void clearPad (int pad);
    void editShape (int pad, const std::function<void (tunelark::sampler::Pad&)>& change);
    void editModulator (int index, const std::function<void (tunelark::sampler::Modulator&)>& change);
    // Gives the modulator waiting to learn this target; false when none waits.
    bool learn (tunelark::sampler::ModTarget target);
    int learningMod = -1;

    // One step of a pad of the current bank; steps at or past the bank's length are ignored.
    void editStepLock (int pad, int step, const std::function<void (tunelark::sampler::StepLock&)>& edit);
    void editNote (int pad, int step, std::optional<int> pitch);
    void editTiming (int pad, int step, const std::function<void (tunelark::sampler::StepLock&)>& edit);
    void setKnobLock (int pad, int step, int knob, std::optional<double> value);

    // Quantise, shift, double, halve, reverse, humanise, transpose (0..6) on the current bank.
    void applyPatternTool (int tool, int argument);

    void editBus (int bus, const std::function<void (tunelark::sampler::Bus&)>& edit);
    void editDuck (int bus, const std::function<void (tunelark::sampler::Duck&)>& edit);
    void editEffect (int bus, int slot, const std::function<void (tunelark::sampler::Effect&)>& edit);
    void moveEffect (int bus, int from, int to);
    void editMaster (const std::function<void (tunelark::sampler::Master&)>& edit);
    // The kit's volume (held to 0..1), handed to the pad engine; no undo step.
    void setKitVolume (double volume);
    void editEq (int pad, const std::function<void (tunelark::sampler::PadEq&)>& edit);
    // A modulation target's present value, 0..1.
    double targetValue (tunelark::sampler::ModTargetKind kind, int index) const;
    std::set<juce::String> reportedMixEvents;

    void saveScene (int slot);
    // Puts a stored chain on a bus (0..3).
    void loadChain (int bus, const std::array<tunelark::sampler::Effect, 3>& chain);
    int sceneA = 0, sceneB = 1; // the perform page's crossfade moves between these slots
    double sceneMix = 0;        // 0 = all sceneA, 1 = all sceneB

    // Writes the touched knob's value into its lane as the pattern passes.
    void recordAutomation();
    // A knob of this target moved: while "Rec auto" is on and the pattern
    // plays, it becomes the touch that recordAutomation writes.
    void touchAutomation (tunelark::sampler::ModTarget target);
    void removeSongStep (int index);
    void moveSongStep (int index, int direction);
    void setSongStepRepeats (int index, int repeats);
    bool autoRecord = false;  // "Rec auto"
    bool autoOverdub = false; // off "overwrite", on "overdub"
    bool autoTouched = false;
    tunelark::sampler::ModTarget autoTarget;
    juce::uint32 autoTouchTime = 0;
    int autoLastStep = -1; // the step written last in this pass; -1 = no pass
    int autoLane = 0;
    bool automationReported = false;

    void setInstrument (int pad, int engine);
    void loadKitPreset (int row);
    void editArp (int pad, const std::function<void (tunelark::sampler::arp::Settings&)>& edit);

    // Rewrites the pad's played section as a new sample peaking at -1 dB.
    void normalise (int pad);

    // Where the studio's notices (title, text) go: an information box; tests catch them here.
    static std::function<void (const juce::String&, const juce::String&)> showNotice;

private:
    tunelark::sampler::Pad* padOf (int pad);
    void publishSong();
    void putSampleOnPad (int pad, const juce::String& name, const juce::String& fileName, double sourceBpm,
                         const juce::String& sourceKey);
    void tellSampleNotSaved();

public:
    // ---- end of shaping pads ----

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
    // The song chain alone (part of the pattern push).
    void pushSongToEngine();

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
    std::map<juce::String, std::vector<float>> phrasePeaks; // 512-value overviews by phrase file, made by the lanes' drawing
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

    // ---- groove editing, bounces, sampling and takes ----
    using ClipEdit = std::function<void (tunelark::sampler::Clip&)>;
    using TrackEdit = std::function<void (tunelark::sampler::GrooveTrack&)>;

    // Edits of the groove; each pushes an undo point first. Lanes out of
    // range, bars no clip covers and unknown phrase ids change nothing.
    void placePhrase (int track, const juce::String& phraseId, int bar);
    void removeClipAt (int track, int bar);
    void editClip (int track, int bar, const ClipEdit& edit);
    // A mix-only lane edit (mute, solo, volume, pan, monitoring) writes the
    // lane gains straight into the engine instead of rebuilding.
    void editTrack (int track, const TrackEdit& edit);
    void setGrooveBars (int bars);
    void setGrooveVolume (double volume);

    // Whole-groove snapshots, 12 each way; same-label pushes within a second merge.
    void pushGrooveUndo (const juce::String& label);
    void undoGroove();
    void redoGroove();
    // True while the groove engine owns an armed or recording take.
    bool grooveTakeExists() const;

    // One pass of the groove rendered offline at the engine's rate; an empty
    // buffer (the user told) when its memory can't be had.
    juce::AudioBuffer<float> renderGroove (tunelark::sampler::GrooveArranger::Options options, bool applyMaster);
    // source: a lane or -1 for the audible mix; destination: a lane, -1 a new
    // lane, below -1 the phrase list only.
    void bounce (int source, int destination);
    // Writes audio as a new WAV in the phrases folder; its file name, or empty.
    juce::String storePhraseAudio (const juce::AudioBuffer<float>& audio, const juce::String& name, double sampleRate);
    static juce::String newPhraseId();

    // The one armed sampling capture; pending while `label` holds a value.
    struct PendingCapture
    {
        std::int32_t source = 0; // 0 the master (capture A), 1 the pads, 2 the groove, 3 MIC 1 (capture B)
        std::int32_t toGroove = 0;
        std::int32_t bank = 0;
        std::int32_t pad = 0;
        std::int32_t bars = 1;
        double bpm = 120;
        std::optional<juce::String> label;
    };

    void sampleFromDeck (int pad, int bars);
    void resample (int pad, int bars);
    void matchKey (int pad);
    juce::String recordingStatus() const;
    bool requireMicrophone();

    struct GrooveRecordOptions
    {
        bool now = false, loop = false, overdub = false;
        int loopBars = 4;
    };

    // What the groove screen armed a take with.
    struct TakeContext
    {
        int track = -1;
        int bar = 0;
        int offset = 0; // samples from the bar's start to the first recorded one
        double bpm = 120;
        bool now = false, loop = false, overdub = false;
        int loopBars = 4;
    };

    void setGrooveRecordOptions (const GrooveRecordOptions& options);
    tunelark::sampler::Phrase makeTakePhrase (const juce::String& baseName, double bpm, int bars, double sampleRate,
                                              const juce::AudioBuffer<float>& pass, int takeNumber);
    bool addLayer (tunelark::sampler::Phrase& phrase, const std::vector<juce::AudioBuffer<float>>& passes);
    void undoLayer (int track, int bar);
    void trashPhraseFile (const juce::String& name);
    bool importPhrase (tunelark::sampler::Phrase& phrase, const juce::File& source);

    // The timer's watches over the groove take and the pending capture.
    void watchGrooveTake();
    void watchPendingCapture();

    juce::String selectedPhrase;
    int selectedClipTrack = -1;
    int selectedClipBar = 0;
    std::deque<tunelark::sampler::Groove> grooveUndo, grooveRedo;
    juce::String lastGrooveUndoLabel;
    juce::uint32 lastGrooveUndoTime = 0;
    bool grooveUndoReported = false;
    PendingCapture pendingCapture;
    TakeContext takeContext;

private:
    void restoreGroove (tunelark::sampler::Groove snapshot);
    void collectGrooveTake();
    void publishLaneGains();
    void finishGrooveEdit();

public:
    // ---- end of groove ----

    // ---- recordings, renders, generating and sessions ----
    // Starts or stops the free-running WAV recording of the pads (false) or
    // the groove (true); both may run at once. A stopped recording goes into
    // the library.
    void toggleRecording (bool groove);
    bool isRecording (bool groove) const;
    // The timer's watch: a recording whose file the disk refuses is stopped
    // with what was written.
    void watchRecordings();
    std::array<juce::File, 2> recordingFiles; // kept after a stop until the slot's next start

    // Prints a pad of the current bank through its bus's effect chain and EQ
    // onto an empty pad, tail and all.
    void resampleThroughChain (int pad);

    // The session files' names, in natural order ("Beat 2" before "Beat 10").
    static juce::StringArray listSessions();
    // Empty when it opened (or is open already), else the sentence to show;
    // a session that can't be read changes nothing.
    juce::String openSession (const juce::String& name);
    // Makes the kit the studio's: the pattern stopped, bank and pad 0, the
    // undo lists emptied, the engine given all of it, saved.
    void applySession (tunelark::sampler::Kit&& newKit);
    // The kit and its sample files as a ZIP; empty on success, else the
    // sentence to show. A failed write keeps the file that was there.
    juce::String writeKitPackage (const juce::File& destination, const juce::String& packageName);

    // A bank's pattern rendered offline at 48 kHz: bars of four beats at the
    // kit's tempo, then 3 s of tail (folded onto the start with loop).
    // soloBus 0..3 mutes the other buses in this render only.
    tunelark::sampler::Audio renderBank (const tunelark::sampler::Bank& bank, int bars, bool loop, int soloBus);
    // Renders a bank as a 1..8 bar loop onto an empty pad of the current
    // bank; the pad's index, or -1 when nothing was done.
    int renderPatternToPad (int bankIndex, int bars, const juce::String& padName);
    // The mix as the engine reads it, for these banks as banks 0, 1...
    void fillMix (tunelark::sampler::PadEngine::MixSnapshot& mix, const std::vector<tunelark::sampler::Bank>& banks) const;

    // Runs the generator for generateOptions on the current bank from the
    // selected pad (in Drums mode with a role heard from each pad's sound),
    // then applies what it made or tells why nothing came out.
    void generate();
    // Writes a result into the kit: the current bank (keeping its layer flag
    // and muted rows), its variations into the banks after it (up to the
    // 26th); one pads undo point and one generate-undo entry.
    void applyGenerated (const tunelark::sampler::GeneratedKit& result, const tunelark::sampler::GenerateOptions& options);

    struct SavedBank
    {
        int index = 0;
        tunelark::sampler::Bank bank;
    };
    // What one apply overwrote: the bank count before it and the banks, current first.
    struct GenerateUndo
    {
        int bankCount = 0;
        int bankCountAfter = 0; // the bank count the apply left
        std::vector<SavedBank> banks;
    };
    tunelark::sampler::GenerateOptions generateOptions; // the generate page's settings; not saved
    std::vector<GenerateUndo> generateUndo;             // newest last, 20 at most
    int lastVariationCount = 0;                         // variation banks the last apply wrote
    // ---- end of recordings ----

    // A sentence for the user through showMessage (nothing for an empty one).
    static void tell (const juce::String& message);
    // The file a library track, or one of its stems, plays from; a default File,
    // with the user told what is missing, when it isn't there.
    static juce::File trackSourceFile (const tunelark::Track* track, std::optional<tunelark::StemKind> stem);

private:
    juce::uint32 now() const;

    // The mix snapshot filled before it goes to the engine (large: kept).
    std::unique_ptr<tunelark::sampler::PadEngine::MixSnapshot> mixScratch;

    JUCE_DECLARE_NON_COPYABLE (SamplerStudio)
};
