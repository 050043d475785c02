#pragma once

#include "engine/NamedThreadPool.h"
#include "library/Library.h"
#include "stems/SeparationCore.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

struct OrtSession;
struct OrtRunOptions;
struct OrtMemoryInfo;

namespace tunelark::onnx
{
class Runtime;
}

// The one stem-separation service of the process. Tracks asked for are queued
// first in, first out and split one at a time on the worker thread
// "Tunelark stems"; every change to a track is made on the message thread.
// The service also keeps every track's stem state in step with its files,
// deletes the stems of removed tracks, tells render threads where a track's
// stems are (tunelark::stemFilesLookup) and registers its settings section.
// Every public call is made on the message thread unless it says otherwise.
class StemService : private juce::Thread, private juce::ChangeListener
{
public:
    // Registers the settings section, fills the stem lookup, brings every
    // track's stem state in line with its files (saving when one changed),
    // takes the library's removal hook and starts the worker.
    explicit StemService (tunelark::Library& library);

    // Drops the queue, stops the split in progress and waits for the worker;
    // nothing it posted runs afterwards. The stem lookup stays filled.
    ~StemService() override;

    // The stem count splits use when none is given: 4 or 6.
    int defaultCount = 6;

    // 1 when the user chose a hardware accelerator (it is part of the cached
    // model's key); 0 while none is offered. Read by the worker.
    std::atomic<int> accelerated{ 0 };

    // The accelerator this computer offers for the model, by name; empty
    // when there is none (always, here).
    static juce::String acceleratorName() { return {}; }

    // The count that splits made now use: the configured one, unless six are
    // configured and only the four-stem model is installed.
    int stemCount() const;

    // The model file for this many stems: TUNELARK_STEM_MODEL_6S or
    // TUNELARK_STEM_MODEL when set, else the file in "Models" of the data
    // folder, else beside the program (the data folder's when neither exists).
    // Any thread.
    static juce::File modelFile (int count);

    // Empty when the model for this count is installed, else what to tell the user.
    static juce::String checkModel (int count);

    // Queues the tracks, in order, that aren't split yet (all of them when
    // again is set) and aren't waiting or splitting already, and marks them
    // splitting. Without the model the user is told what's missing and
    // nothing is queued.
    void split (const juce::StringArray& trackIds, int count, bool again);

    // split with stemCount() and again false.
    void splitWithDefaultCount (const juce::StringArray& trackIds);

    // Drops these tracks from the queue, returning them to their state on
    // disk, and asks the split in progress to stop when it is one of them
    // (that track keeps splitting until the worker lets it go).
    void cancel (const juce::StringArray& trackIds);

    // True while the track waits for its split or is being split.
    bool isSplitting (const juce::String& trackId) const;

    // The stem count of the track's running or queued split, 0 when there is none.
    int stemCountFor (const juce::String& trackId) const;

    // The track being split now; empty while the service is idle.
    juce::String currentTrackId() const;

    // What the sidebar shows of the work: tracks waiting, and the one being split.
    struct QueueState
    {
        int waiting = 0;
        juce::String current;
    };
    QueueState queueState() const;

    // Shows the warning box "Stem separation" with the message, and returns at
    // once; without a display the message goes to standard output.
    static void reportError (const juce::String& message);

    // Measures, one after another on the pool "Tunelark vocals", the vocal
    // presence of each of these tracks whose stems are ready, that has no
    // value yet and isn't being measured already; each result is set on its
    // track and saved. Returns at once.
    void measureVocals (const juce::StringArray& trackIds);

    // The share of the track's one-second windows with sound in which its
    // vocals stem is clearly audible, from its stem files; nothing when a
    // base stem is missing or can't be decoded. Any thread; reads no library state.
    static std::optional<double> measureVocalPresence (const juce::String& trackId);

    // The decoded track a split works on: two channels at 44100 Hz.
    using SplitInput = tunelark::SplitInput;

    // The stem kind of each of the model's outputs, in the model's order.
    static constexpr tunelark::StemKind modelStemOrder[6]{ tunelark::StemKind::drums,  tunelark::StemKind::bass,
                                                           tunelark::StemKind::other,  tunelark::StemKind::vocals,
                                                           tunelark::StemKind::guitar, tunelark::StemKind::piano };

    // The ONNX Runtime the model runs on; opened on first use.
    tunelark::onnx::Runtime& modelRuntime() const;

    // The cached model session: loaded on the worker when a split needs it,
    // kept for later splits with the same stem count and device choice.
    struct Model
    {
        Model() = default;
        ~Model();

        bool accelerated = false;
        int stemCount = 4;
        juce::String deviceLabel;

        tunelark::onnx::Runtime* runtime = nullptr; // the one the objects below came from
        OrtSession* session = nullptr;
        OrtRunOptions* runOptions = nullptr;
        OrtMemoryInfo* memoryInfo = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Model)
    };

    // The model's tensor sizes: a segment of stereo samples, and the spectrum
    // (channels, bins, frames) the model takes beside it.
    static constexpr std::int64_t segmentSamples = 343980;
    static constexpr std::int64_t specChannels = 4, specBins = 2048, specFrames = 336;

private:
    void run() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The body of one split: decodes the track, separates it, writes its
    // stems and swaps them in, bringing the track to its end state. Throws nothing.
    void process (const juce::String& trackId, const juce::File& audioFile, int stemCount);

    // Posts a change of the track's stem state; a "ready" that arrives when
    // the track's stems are gone becomes "not split".
    void postStatus (const juce::String& trackId, tunelark::StemStatus status, double progress, bool save);

    // The end of a split that was stopped: ready when its stems are on disk, else not split.
    void postStopped (const juce::String& trackId);

    // Replaces the track's stem folder with the work folder, keeping the
    // earlier stems until the new ones are in place and putting them back
    // when the move fails. Throws with the sentence for the user.
    void swapIntoPlace (const juce::String& trackId, const juce::File& workFolder, const juce::File& finalFolder);

    void printDemoReport (const juce::String& trackId, const juce::File& audioFile, const SplitInput& input,
                          const juce::String& deviceLabel, double t0, double t1);

    // Posts to the message thread; dropped once the service is going.
    void post (std::function<void()> function);

    // True once the split in progress should stop: cancelled, or the service is going.
    bool splitShouldStop() const;

    // Sets the track's stem state from its files: the count on disk, ready
    // with progress 1 when there are stems, else not split (or failed, when
    // keepFailed and it was). True when the status or count changed.
    static bool takeStateFromDisk (tunelark::Track& track, bool keepFailed);
    // The same with the track's stem count on disk already known.
    static bool takeStateFromDisk (tunelark::Track& track, bool keepFailed, int countOnDisk);

    void reconcileWithDisk();
    void tracksRemoved (const juce::StringArray& trackIds);
    void runDemo();
    void removeDuringDemo();

    // The cached model for this count, loaded when there is none or its key
    // differs. Worker thread. Throws std::runtime_error with a sentence for the user.
    Model& prepareModel (int count);

    // One model call on the cached model over buffers of the model's shapes.
    // Throws std::runtime_error ("The stem model failed: ...") when the call
    // fails or is stopped, Ort::Exception when a buffer can't be wrapped.
    void runModel (const float* mix, const float* spec, float* specOut, float* waveOut);

    // At the start of a split: clears a stop request left on the cached
    // model, unless this split is already cancelled.
    void rearmModel();

    // Under lock: asks a model call in progress to stop.
    void terminateModelLocked();

    tunelark::NamedThreadPool vocalsPool{ "Tunelark vocals", 1 };
    juce::StringArray vocalsInFlight;
    tunelark::Library& library;

    mutable juce::CriticalSection lock;
    std::deque<juce::String> queue;
    std::map<juce::String, juce::File> queuedFiles;
    std::map<juce::String, int> queuedCounts;
    juce::String currentId;
    int currentCount = 0;
    std::atomic<bool> cancelRequested{ false };
    juce::WaitableEvent wakeEvent;
    std::unique_ptr<Model> model;

    std::atomic<int> demoCount{ 0 };
    bool demoStarted = false;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::set<juce::String> removedWhileSplitting;

    // Held-open splits for tests: when set, called on the worker in place of
    // every split's own work; the split then ends as a stopped one.
    std::function<void (const juce::String& trackId, const juce::File& audioFile, int stemCount)> splitStarting;
    std::atomic<int> modelLoads{ 0 };
    std::function<bool (int step)> swapStepFails;    // tests: makes a step of the swap fail
    tunelark::onnx::Runtime* runtimeInUse = nullptr; // another than the program's, for tests

    friend struct StemServiceProbe;

    JUCE_DECLARE_NON_COPYABLE (StemService)
};

// Decodes a whole file to two channels at 44100 Hz (a mono file's one channel
// twice, a many-channel file's first two), resampled without delay when its
// rate differs by 0.5 Hz or more. Nothing when it can't be read, holds no
// frames or more than fit an int. May throw std::bad_alloc. Any thread.
std::optional<StemService::SplitInput> loadSplitInput (const juce::File& file);
