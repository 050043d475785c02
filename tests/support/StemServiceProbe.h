#pragma once

// Reaches into the stem service for tests: its model session, and splits held
// open on the worker so a test can act while a track is being split.

#include "stems/StemService.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

struct StemServiceProbe
{
    static StemService::Model& prepareModel (StemService& s, int count) { return s.prepareModel (count); }
    static StemService::Model* model (StemService& s) { return s.model.get(); }
    static void runModel (StemService& s, const float* mix, const float* spec, float* specOut, float* waveOut)
    {
        s.runModel (mix, spec, specOut, waveOut);
    }
    static void rearmModel (StemService& s) { s.rearmModel(); }
    static void terminateModel (StemService& s)
    {
        const juce::ScopedLock sl (s.lock);
        s.terminateModelLocked();
    }
    static void setCancelRequested (StemService& s, bool value) { s.cancelRequested = value; }
    static int modelLoads (StemService& s) { return s.modelLoads.load(); }
    static void useRuntime (StemService& s, tunelark::onnx::Runtime* runtime) { s.runtimeInUse = runtime; }
    static bool splitShouldStop (const StemService& s) { return s.splitShouldStop(); }
    static juce::StringArray vocalsInFlight (const StemService& s) { return s.vocalsInFlight; }
    static void swapIntoPlace (StemService& s, const juce::String& trackId, const juce::File& work, const juce::File& final)
    {
        s.swapIntoPlace (trackId, work, final);
    }
    static void failSwapSteps (StemService& s, std::function<bool (int step)> fails) { s.swapStepFails = std::move (fails); }
    static void onSplitStarting (StemService& s, std::function<void (const juce::String&, const juce::File&, int)> hook)
    {
        s.splitStarting = std::move (hook);
    }
};

namespace testsupport
{
// Holds every split of a service open: the worker waits inside the split
// until the test lets go or the split is asked to stop (cancelled, or the
// service going). Install it before anything is queued.
class SplitHold
{
public:
    explicit SplitHold (StemService& service) : state (std::make_shared<State>())
    {
        StemService* s = &service;
        StemServiceProbe::onSplitStarting (service,
                                           [s, st = state] (const juce::String& id, const juce::File& file, int count)
                                           {
                                               // What the split does first is done before it counts as started,
                                               // so a test that waits for the start sees it.
                                               std::function<void (const juce::String&)> whileHeld;
                                               {
                                                   const std::lock_guard<std::mutex> guard (st->lock);
                                                   whileHeld = st->whileHeld;
                                               }
                                               if (whileHeld)
                                                   whileHeld (id);
                                               {
                                                   const std::lock_guard<std::mutex> guard (st->lock);
                                                   st->started.add (id);
                                                   st->files.add (file.getFullPathName());
                                                   st->counts.add (count);
                                               }
                                               while (!st->released.load() && (st->throughStops.load() || !StemServiceProbe::splitShouldStop (*s)))
                                                   juce::Thread::sleep (2);
                                               st->finished.fetch_add (1);
                                           });
    }

    // Lets the held split and every later one run through.
    void release() { state->released = true; }

    // Keeps holding through a stop request, as a split busy in a long step would.
    void holdThroughStops() { state->throughStops = true; }

    // Runs on the worker at the start of every held split, before the split
    // counts as started and waits.
    void setWhileHeld (std::function<void (const juce::String& trackId)> action)
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->whileHeld = std::move (action);
    }

    // The ids whose splits started, in order, with the file and count each got.
    juce::StringArray started() const
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        return state->started;
    }
    juce::StringArray files() const
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        return state->files;
    }
    juce::Array<int> counts() const
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        return state->counts;
    }

    // Splits that have let go, by release or by a stop request.
    int finished() const { return state->finished.load(); }

    // Waits (without the message loop) until this many splits have started.
    bool waitForStarts (int count, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (started().size() < count)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }

private:
    struct State
    {
        mutable std::mutex lock;
        juce::StringArray started, files;
        juce::Array<int> counts;
        std::function<void (const juce::String&)> whileHeld;
        std::atomic<bool> released{ false }, throughStops{ false };
        std::atomic<int> finished{ 0 };
    };
    std::shared_ptr<State> state;
};
} // namespace testsupport
