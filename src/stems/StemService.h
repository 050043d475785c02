#pragma once

#include "library/Library.h"

#include <juce_core/juce_core.h>

#include <map>

// Splits tracks into stems. For now: the model look-up, the stem count to
// split with, the queue of requested splits (no worker takes from it yet) and
// the check of every track's stem state against the files on disk.
class StemService
{
public:
    // Compares every track's stem state with the stem files on disk.
    explicit StemService (tunelark::Library& library);
    ~StemService();

    // The count the user configured, 4 or 6.
    int defaultCount = 6;

    // The accelerated-device choice (used as a bool).
    int accelerated = 0;

    // The count that splits made now use: the configured one, unless six are
    // configured and only the four-stem model is installed.
    int stemCount() const;

    // The model file for this many stems: TUNELARK_STEM_MODEL_6S or
    // TUNELARK_STEM_MODEL when set, else the file in "Models" of the data
    // folder, else beside the program (the data folder's when neither exists).
    static juce::File modelFile (int count);

    // Empty when the model for this count is installed, else what to tell the user.
    static juce::String checkModel (int count);

    // Queues the tracks that aren't split yet (all of them when again is set)
    // and marks them splitting. Nothing is queued without the model.
    void split (const juce::StringArray& trackIds, int count, bool again);

    // True while the track waits for its split or is being split.
    bool isSplitting (const juce::String& trackId) const;

    // Queues a vocal-presence measurement for each of these tracks whose
    // stems are ready, that has no measured presence yet and isn't queued.
    // For now nothing measures them; the queue only keeps the requests.
    void measureVocals (const juce::StringArray& trackIds);

    // The tracks waiting for their vocal presence to be measured.
    juce::StringArray queuedVocalMeasurements() const;

    // The stem count of the track's running or queued split, 0 when there is none.
    int stemCountFor (const juce::String& trackId) const;

    // The track being split now; empty while the service is idle.
    juce::String currentTrackId() const;

private:
    void reconcileWithDisk();

    tunelark::Library& library;
    mutable juce::CriticalSection lock;
    juce::StringArray queue;
    juce::String currentId;
    juce::StringArray vocalQueue;
    std::map<juce::String, int> queuedCounts;

    JUCE_DECLARE_NON_COPYABLE (StemService)
};
