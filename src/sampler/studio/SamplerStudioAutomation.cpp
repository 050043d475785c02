/*
 * Writes control movements into the current bank's automation lanes while the pads play, and edits
 * the song chain. touchAutomation notes which target moved and when, then records at once;
 * recordAutomation writes that target's present value at the step under the playhead, and can be
 * called again to carry the pass on. The two share the touched target, its time and the last step
 * written, where -1 means no pass is under way. Song edits check their index, change kit.song and
 * end in publishSong, which hands the song to the engine and marks the kit dirty.
 */
#include "sampler/studio/SamplerStudio.h"

#include "sampler/studio/StudioUsage.h"

#include <cmath>

using namespace tunelark::sampler;

void SamplerStudio::touchAutomation (ModTarget target)
{
    if (!autoRecord || !padEngine.playing.load() || target.kind == ModTargetKind::none)
        return;
    autoTouched = true;
    autoTarget = target;
    autoTouchTime = clock ? clock() : juce::Time::getMillisecondCounter();
    recordAutomation();
}

void SamplerStudio::recordAutomation()
{
    if (!autoTouched || !autoRecord || !padEngine.playing.load())
        return;
    if (currentBank < 0 || currentBank >= (int) kit.banks.size() || currentBank >= PadEngine::numBanks)
        return;
    // In overdub a resting knob ends the pass; the next movement starts another.
    if (autoOverdub && (juce::uint32) (now() - autoTouchTime) > 150)
    {
        // Forgetting the last step makes the next movement a new pass: it takes its own undo step,
        // and the gap since this pass is not filled in.
        autoLastStep = -1;
        return;
    }

    // The negated test below turns away NaN as well as negative positions, before either can reach
    // the conversion to int.
    const double position = padEngine.playPosition.load();
    if (!(position >= 0))
        return;
    const int length = juce::jlimit (1, Bank::maxSteps, kit.banks[(size_t) currentBank].length);
    // The position runs on past the pattern and is wrapped here: with 16 steps, 35.7 becomes 3.7
    // and lands on step 3.
    const int step = juce::jlimit (0, length - 1, (int) std::fmod (position, (double) length));

    const auto findLane = [this]
    {
        const auto& lanes = kit.banks[(size_t) currentBank].automation;
        for (size_t i = 0; i < lanes.size(); ++i)
            if (lanes[i].target == autoTarget.kind && lanes[i].index == autoTarget.index)
                return (int) i;
        return -1;
    };

    int lane = findLane();
    if (lane < 0)
    {
        auto& lanes = kit.banks[(size_t) currentBank].automation;
        if (lanes.size() >= 16)
        {
            tell ("This bank has 16 automation lanes already: clear one first.");
            // Disarming here makes later calls return at the first test, so the message isn't
            // repeated on every call.
            autoRecord = false;
            autoTouched = false;
            autoLastStep = -1;
            sendChangeMessage();
            return;
        }
        AutomationLane added;
        added.target = autoTarget.kind;
        added.index = autoTarget.index;
        // The whole lane starts at the control's present value, so steps this pass doesn't reach
        // hold that value.
        added.values.fill ((float) targetValue (autoTarget.kind, autoTarget.index));
        lanes.push_back (added);
        lane = (int) lanes.size() - 1;
    }

    // A new pass is one undo step, taken after a lane it made: undoing it
    // leaves the lane flat. A control that took a step of its own for this
    // very move already holds the pass; and the control's later moves join
    // the pass's step: one drag, one step.
    const auto sinceControl = (juce::uint32) (now() - lastUndoTime);
    const bool controlJoining = lastUndoLabel.isNotEmpty() && sinceControl < 1000;
    // With a control step taken 20 ms ago, this is true and no second step is pushed. At 300 ms
    // only controlJoining holds: a step is pushed, then given the control's label and a fresh
    // time.
    const bool controlTookStep = controlJoining && lastPushTookStep && sinceControl < 50;
    if (autoLastStep < 0 && !controlTookStep)
    {
        const auto controlLabel = lastUndoLabel;
        pushUndo ({});
        if (controlJoining)
        {
            lastUndoLabel = controlLabel;
            lastUndoTime = now();
        }
        lane = findLane();
        if (lane < 0)
            return;
    }

    auto& values = kit.banks[(size_t) currentBank].automation[(size_t) lane].values;
    const auto value = (float) targetValue (autoTarget.kind, autoTarget.index);
    // With 16 steps, a last step of 14 and a present step of 2, the loop fills 15, 0 and 1. The
    // modulo on the last step covers a pattern shortened since the previous write, where the old
    // step could lie past the end.
    if (autoLastStep >= 0 && autoLastStep % length != step)
        for (int s = (autoLastStep + 1) % length; s != step; s = (s + 1) % length)
            values[(size_t) s] = value; // steps the ticks skipped, wrapping past the end
    values[(size_t) step] = value;
    autoLastStep = step;
    autoLane = lane;

    padEngine.setPadParams (currentBank, lane, autoTarget, values.data());

    if (!automationReported)
    {
        automationReported = true;
        sendStudioUsage ("pads_automation", { { "mode", autoOverdub ? "overdub" : "overwrite" } });
    }
    dirty = true;
}

//==============================================================================
// The song chain

void SamplerStudio::publishSong()
{
    pushSongToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::removeSongStep (int index)
{
    if (index < 0 || index >= (int) kit.song.size())
        return;
    kit.song.erase (kit.song.begin() + index);
    publishSong();
}

void SamplerStudio::moveSongStep (int index, int direction)
{
    // Any offset works, not just one place: the two steps swap, and an offset of zero or one
    // leading off either end changes nothing.
    const int other = index + direction;
    const int size = (int) kit.song.size();
    if (index < 0 || index >= size || other < 0 || other >= size || other == index)
        return;
    std::swap (kit.song[(size_t) index], kit.song[(size_t) other]);
    publishSong();
}

void SamplerStudio::setSongStepRepeats (int index, int repeats)
{
    if (index < 0 || index >= (int) kit.song.size())
        return;
    // Out-of-range counts are clamped, not refused: 0 is stored as 1 and 40 as 16.
    kit.song[(size_t) index].repeats = juce::jlimit (1, 16, repeats);
    publishSong();
}
