#pragma once

#include <juce_core/juce_core.h>

class AppState;

namespace tunelark::Interop
{
// The chosen tracks of a stem export, sorted: those with stems and those
// without, which go to splitting when the separation model is there.
struct StemReadiness
{
    juce::StringArray ready, unsplit; // library tracks only, in the given order
    int stems = 0;                    // stem files of the ready ones
    juce::String modelMissing;        // what the separation service says when its model isn't there
    bool splitting = false;           // some unsplit track is splitting now
};

// Sorts the ids (ids of no library track are left out) and queues the
// unsplit ones. Message thread.
StemReadiness queueUnsplit (AppState& app, const juce::StringArray& trackIds);

// What the error box says when none of the tracks has stems: "Nothing to
// export." without tracks, else that they split now, or what the model
// lacks, or otherwise.
juce::String nothingSplitText (const StemReadiness& found, const juce::String& otherwise);
} // namespace tunelark::Interop
