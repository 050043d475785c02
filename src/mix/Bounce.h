#pragma once

#include "library/Mix.h"
#include "library/StemKind.h"
#include "library/Track.h"
#include "mix/MixTimeline.h"
#include "ui/ProgressJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppState;

// Renders one entry of a mix, alone and with every edit the mix made to it,
// into a new library track: a FLAC file in the data folder's "Bounces", its
// stems rendered one by one beside it, the source's tags, grid, hot cues and
// artwork carried over. The work runs on a thread behind a progress window.
namespace Bounce
{
// Empty when the entry can be bounced, else why not. Message thread.
juce::String checkSource (AppState& app, const juce::String& mixId, const juce::String& entryId);

// Checks the entry (a failure goes to the error box), then shows the
// progress window over `parent` and starts the job. onDone, when set, takes
// the new track's id in place of the final message box. Message thread.
void start (AppState& app, const juce::String& mixId, const juce::String& entryId, juce::Component* parent,
            std::function<void (const juce::String& trackId)> onDone = {});

// The one-entry timeline of a bounce, at the track's own tempo; with a solo
// stem every other stem of the list is silent.
tunelark::MixTimeline buildTimeline (const tunelark::MixEntry& entry, const tunelark::Track& track, std::optional<tunelark::StemKind> solo,
                                     const std::vector<tunelark::StemKind>& stems);

// Renders [start, end) seconds of the timeline into a 44100 Hz 24-bit stereo
// FLAC file. progress takes the fraction done and returns false to stop.
// With `limit`, the render goes through the mix player's limiter (its delay
// taken out), here holding the true peak at -1 dBTP, so a full mix whose
// stems sum past full scale doesn't clip; the bounce limits its stems the
// same way, each alone. False when the file can't be made or
// written (its last block and header included) or the render was stopped.
bool render (const tunelark::MixTimeline& timeline, const std::map<std::string, juce::File>& files, double start, double end,
             const juce::File& out, const std::function<bool (double)>& progress, bool limit = false);

// The file a bounce of this title goes to, inside "Bounces": the title and
// " (mix edit)" as one legal file name, numbered "(2)", "(3)" ... when taken.
juce::File bounceFileFor (const juce::String& title);

// The bounce itself. Made by start (or by a test, to run its body without a window).
class Job : public tunelark::ProgressJob
{
public:
    // Nothing when the entry can't be bounced (checkSource says why).
    static std::unique_ptr<Job> create (AppState& app, const juce::String& mixId, const juce::String& entryId, juce::Component* parent,
                                        std::function<void (const juce::String& trackId)> onDone);

    ~Job() override;

    // The job thread: every stem, then the full mix.
    void run() override;

    // On the message thread: imports the result, or cleans up after a cancel or a failure.
    void threadComplete (bool userPressedCancel) override;

    // What the final box's button does: 1 loads the track on deck A, 2 on deck B, 0 nothing.
    static void finish (AppState& app, const juce::String& trackId, int result);

    AppState& app;
    tunelark::MixEntry entry;
    tunelark::Track track;
    juce::String mixName;
    std::function<void (const juce::String& trackId)> onDone;
    std::vector<tunelark::StemKind> stems;
    juce::File outFile, stemsFolder;
    double mixStart = 0, mixEnd = 0, fileStart = 0;
    bool rendered = false, failed = false;
    juce::String newTrackId; // once imported

private:
    Job (AppState& app, const juce::String& title, juce::Component* parent);

    bool deleteWhenDone = false;
    friend void start (AppState&, const juce::String&, const juce::String&, juce::Component*, std::function<void (const juce::String&)>);
};
} // namespace Bounce
