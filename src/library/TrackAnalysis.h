#pragma once

#include "library/AnalysisSignal.h"
#include "library/BeatGrid.h"
#include "library/EnergySections.h"
#include "library/MusicalKey.h"
#include "library/TagReader.h"
#include "library/Track.h"
#include "library/WaveformAnalysis.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tunelark
{
class Library;

// What the audio of a track measures.
struct TrackAnalysis
{
    double duration = 0;           // seconds
    std::optional<BeatGrid> grid;  // tempo and first beat, never with anchors here
    std::optional<MusicalKey> key; // none when no key was found
    Waveform waveform;             // the overview, 50 points a second
    double energy = 0;             // 0..1
};

// What one analysis hands to the message thread, where the library applies it.
struct AnalysisResult
{
    Library* library = nullptr;
    juce::String trackId;
    TrackTags tags;                        // as read, never with artwork (that is saved by the job)
    std::optional<TrackAnalysis> analysis; // empty when the audio couldn't be decoded
    std::shared_ptr<std::atomic<bool>> alive;
    int generation = 0;                    // which of the track's analyses this is
    std::vector<BeatGrid::Anchor> anchors; // detected grid anchors (beat, seconds)
    std::vector<SectionLabel> sections;    // at most 4, in time order
    std::optional<FileStamp> file;         // the audio file as it was when its reading began
    juce::String problem;                  // why there is no analysis, a sentence for the user
};

// The sample rate every track is analysed at.
inline constexpr double analysisSampleRate = 44100.0;

// The work of one track's analysis, apart from handing it over: its tags
// (an embedded cover is saved as its artwork), then, when the audio decodes,
// duration, tempo and first beat, key, overview, energy, grid anchors and
// section labels, and the overview written to `waveformTarget`. Nothing when
// it was stopped; the library and alive members are left for the caller.
std::optional<AnalysisResult> analyseTrack (const juce::String& trackId, const juce::File& audio, const juce::File& waveformTarget,
                                            const StopCheck& shouldStop = {});
} // namespace tunelark
