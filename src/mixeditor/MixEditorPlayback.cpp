// The controller's playback: starting the mix player at a time of the mix,
// stopping, seeking, jumping between transitions, the loop, the end of the
// mix and the restart after edits.

#include "mixeditor/MixEditorController.h"

#include "app/AppState.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int refreshDelayMs = 250;
} // namespace

double MixEditorController::deviceRate()
{
    if (auto* device = app.engine.deviceManager.getCurrentAudioDevice())
    {
        const auto rate = device->getCurrentSampleRate();
        return rate > 0 ? rate : player.deviceSampleRate();
    }
    // A host that drives the engine's callback itself prepared the player with its rate.
    return app.engine.running.load() ? player.deviceSampleRate() : 44100.0;
}

void MixEditorController::play (double fromSeconds)
{
    const auto* mix = currentMix();
    if (mix == nullptr || mix->entries.empty())
        return;

    for (auto& deck : app.engine.decks)
        deck->stop();
    app.preview.pause();

    const auto from = std::max (fromSeconds, 0.0);
    playingMixId = mix->id;
    playhead = from;

    std::map<std::string, juce::File> files;
    for (const auto& entry : mix->entries)
        if (const auto* track = library.findTrack (entry.track))
            files[entry.id.toStdString()] = juce::File (track->path);
    auto timeline = buildTimeline();

    sampleRate = deviceRate();
    startSeconds = from;
    // The player waits for the previous render thread; if that is stuck it
    // refuses, and nothing it may still use is touched.
    playing = player.start (std::make_unique<MixRenderer> (std::move (timeline), std::move (files), sampleRate), sampleRate, from);
    if (!playing)
        looping = false;

    stemsAtPlay.clear();
    for (const auto& entry : mix->entries)
        if (const auto* track = library.findTrack (entry.track); track != nullptr && track->stemStatus == tunelark::StemStatus::ready)
            stemsAtPlay[track->id] = track->stemCount;

    if (onChange)
        onChange();
}

void MixEditorController::stopPlayback()
{
    if (!playing)
        return;
    looping = false;
    player.stop();
    playhead = startSeconds = player.startSeconds();
    playing = false;
    if (onChange)
        onChange();
}

void MixEditorController::togglePlay()
{
    const auto* mix = currentMix();
    if (mix == nullptr)
        return;
    if (playingMixId == mix->id)
    {
        if (playing)
            stopPlayback();
        else
            play (playhead);
        return;
    }
    play (0.0);
}

void MixEditorController::seek (double seconds)
{
    const auto* mix = currentMix();
    if (mix == nullptr)
        return;
    const auto t = std::max (seconds, 0.0);
    looping = false;
    if (playing && playingMixId == mix->id)
    {
        play (t);
        return;
    }
    // Another mix still playing would go on writing its position into this
    // one's playhead at every tick: it stops first.
    if (playing)
        stopPlayback();
    const auto id = mix->id;
    playingMixId = id;
    playhead = t;
    if (onChange)
        onChange();
}

double MixEditorController::playheadSeconds()
{
    const auto* mix = currentMix();
    if (mix == nullptr || playingMixId != mix->id)
        return 0.0;
    return playing ? player.position() : playhead;
}

std::vector<std::pair<double, juce::String>> MixEditorController::transitionTimes()
{
    const auto timeline = buildTimeline();
    std::vector<std::pair<double, juce::String>> times;
    times.reserve (timeline.transitions.size());
    for (const auto& t : timeline.transitions)
        times.emplace_back (timeline.timeAtBar (t.startBar), juce::String (t.outgoingId));
    return times;
}

void MixEditorController::jumpTransition (int direction)
{
    if (currentMix() == nullptr)
        return;
    const auto x = playheadSeconds();
    const auto times = transitionTimes();

    const std::pair<double, juce::String>* taken = nullptr;
    if (direction < 0)
    {
        for (auto it = times.rbegin(); it != times.rend() && taken == nullptr; ++it)
            if (it->first < x - 1.0)
                taken = &*it;
        if (taken == nullptr)
        {
            seek (0.0);
            return;
        }
    }
    else
    {
        for (const auto& t : times)
            if (t.first > x + 0.05)
            {
                taken = &t;
                break;
            }
        if (taken == nullptr)
            return;
    }

    const auto [time, id] = *taken;
    selectedTransition = id;
    selectedEntry = {};
    if (onChange)
        onChange();
    seek (time);
}

bool MixEditorController::playLoop (double start, double end)
{
    if (!(end > start + shortestLoop))
        return false;
    play (start);
    if (!playing)
        return false;
    looping = true;
    loopStart = start;
    loopEnd = end;
    if (onChange)
        onChange();
    return true;
}

void MixEditorController::followPlayback()
{
    if (!playing)
        return;
    playhead = player.position();
    if (looping && playhead >= loopEnd)
    {
        // The restart keeps the range as it was.
        const auto start = loopStart, end = loopEnd;
        play (start);
        loopStart = start;
        loopEnd = end;
        looping = playing;
        return;
    }
    if (!player.isPlaying())
    {
        playing = false;
        if (player.hasEnded())
            playhead = 0.0;
        if (onChange)
            onChange();
    }
}

void MixEditorController::refreshPlaybackSoon()
{
    // Every call moves the refresh on: a burst of edits restarts once, after the last.
    refreshDue = juce::Time::getMillisecondCounterHiRes() + refreshDelayMs;
    startTimer (refreshDelayMs);
}

void MixEditorController::timerCallback()
{
    const auto left = refreshDue - juce::Time::getMillisecondCounterHiRes();
    if (left > 0)
    {
        startTimer (juce::jmax (1, (int) std::ceil (left)));
        return;
    }
    stopTimer();
    const auto* mix = currentMix();
    if (mix != nullptr && playing && playingMixId == mix->id)
        play (player.position());
}
