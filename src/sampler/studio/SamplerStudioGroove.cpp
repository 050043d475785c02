// Editing the groove: clips, lanes, length and master volume, and its undo.
#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "decks/LiveDecks.h"

#include <algorithm>

using namespace tunelark::sampler;

namespace
{
void sendEvent (const juce::String& name, const juce::NamedValueSet& params)
{
    if (Analytics::isEnabled())
        Analytics::send (name, params);
}

int coveringClip (const GrooveTrack& track, int bar)
{
    for (size_t i = 0; i < track.clips.size(); ++i)
    {
        const auto& c = track.clips[i];
        if (c.bar <= bar && bar < c.bar + c.bars)
            return (int) i;
    }
    return -1;
}

bool sameClip (const Clip& a, const Clip& b)
{
    return a.phrase == b.phrase && a.bar == b.bar && a.bars == b.bars && a.trimStart == b.trimStart && a.trimEnd == b.trimEnd &&
           a.offset == b.offset && a.gainDb == b.gainDb && a.fadeIn == b.fadeIn && a.fadeOut == b.fadeOut && a.reverse == b.reverse &&
           a.semitones == b.semitones && a.cents == b.cents;
}

const Phrase* findPhrase (const Groove& groove, const juce::String& id)
{
    for (const auto& p : groove.phrases)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Upper end first, then the floor: a limit below zero still leaves zero.
double clampBeats (double value, double upper)
{
    return value < 0 ? 0.0 : std::min (value, std::max (upper, 0.0));
}
} // namespace

void SamplerStudio::finishGrooveEdit()
{
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::placePhrase (int track, const juce::String& phraseId, int bar)
{
    const auto* phrase = findPhrase (groove, phraseId);
    if (phrase == nullptr)
        return;
    pushGrooveUndo ({});
    Clip clip;
    clip.phrase = phraseId;
    clip.bar = bar;
    clip.bars = phrase->bars;
    groove.placeClip (track, clip);
    rebuildArrangement();
    finishGrooveEdit();
}

void SamplerStudio::removeClipAt (int track, int bar)
{
    if (track < 0 || track >= (int) groove.tracks.size())
        return;
    auto& clips = groove.tracks[(size_t) track].clips;
    const int index = coveringClip (groove.tracks[(size_t) track], bar);
    if (index < 0)
        return;
    pushGrooveUndo ({});
    clips.erase (clips.begin() + index);
    rebuildArrangement();
    finishGrooveEdit();
}

void SamplerStudio::editClip (int track, int bar, const ClipEdit& edit)
{
    if (track < 0 || track >= (int) groove.tracks.size())
        return;
    const int index = coveringClip (groove.tracks[(size_t) track], bar);
    if (index < 0)
        return;

    pushGrooveUndo ("clip " + juce::String (track) + ":" + juce::String (groove.tracks[(size_t) track].clips[(size_t) index].bar));
    // The undo push copies the groove, never resizes this lane: the reference holds.
    auto& clip = groove.tracks[(size_t) track].clips[(size_t) index];
    const Clip before = clip;
    edit (clip);

    if (const auto* phrase = findPhrase (groove, clip.phrase))
    {
        const double length = clip.bars * 4.0;
        const double phraseLength = phrase->bars * 4.0;
        clip.trimStart = clampBeats (clip.trimStart, length - 0.25);
        clip.trimEnd = clampBeats (clip.trimEnd, length - 0.25 - clip.trimStart);
        clip.offset = clampBeats (clip.offset, phraseLength - 0.25);
        clip.gainDb = juce::jlimit (-24.0, 12.0, clip.gainDb);
        clip.fadeIn = clampBeats (clip.fadeIn, length - clip.trimStart - clip.trimEnd);
        clip.fadeOut = clampBeats (clip.fadeOut, length - clip.trimStart - clip.trimEnd - clip.fadeIn);
        clip.semitones = juce::jlimit (-24, 24, clip.semitones);
        clip.cents = juce::jlimit (-50, 50, clip.cents);
    }

    if (sameClip (before, clip))
        return;
    if (before.reverse != clip.reverse || before.semitones != clip.semitones || before.cents != clip.cents)
        sendEvent ("groove_clip_edit", { { "kind", "pitch_reverse" } });
    rebuildArrangement();
    finishGrooveEdit();
}

void SamplerStudio::publishLaneGains()
{
    bool anySolo = false;
    for (const auto& t : groove.tracks)
        anySolo = anySolo || t.solo;
    const int lanes = std::min ((int) groove.tracks.size(), GrooveEngine::maxLanes);
    for (int j = 0; j < lanes; ++j)
    {
        const auto& t = groove.tracks[(size_t) j];
        const bool audible = anySolo ? t.solo : !t.mute;
        const float g = audible ? (float) t.volume : 0.0f;
        const float p = (float) t.pan;
        grooveEngine.laneGainLeft[(size_t) j] = std::min (1.0f - p, 1.0f) * g;
        grooveEngine.laneGainRight[(size_t) j] = std::min (1.0f + p, 1.0f) * g;
    }
}

void SamplerStudio::editTrack (int track, const TrackEdit& edit)
{
    if (track < 0 || track >= (int) groove.tracks.size())
        return;
    const auto before = groove.tracks[(size_t) track].clips;
    pushGrooveUndo ("track " + juce::String (track));
    auto& lane = groove.tracks[(size_t) track];
    edit (lane);

    const bool clipsSame = before.size() == lane.clips.size() && std::equal (before.begin(), before.end(), lane.clips.begin(), sameClip);
    if (!clipsSame)
    {
        rebuildArrangement();
        finishGrooveEdit();
        return;
    }

    publishLaneGains();
    if (track == armedTrack && lane.monitor)
        requireMicrophone();
    publishMonitoring();
    finishGrooveEdit();
}

void SamplerStudio::setGrooveBars (int bars)
{
    pushGrooveUndo ({});
    groove.bars = juce::jlimit (1, 256, bars);
    for (size_t t = 0; t < groove.tracks.size(); ++t)
    {
        const auto clips = std::move (groove.tracks[t].clips);
        groove.tracks[t].clips.clear();
        for (const auto& clip : clips)
            if (clip.bar < groove.bars)
                groove.placeClip ((int) t, clip);
    }
    rebuildArrangement();
    finishGrooveEdit();
}

void SamplerStudio::setGrooveVolume (double volume)
{
    pushGrooveUndo ("master");
    groove.masterVolume = juce::jlimit (0.0, 1.0, volume);
    grooveEngine.masterVolume = (float) groove.masterVolume;
    finishGrooveEdit();
}

bool SamplerStudio::requireMicrophone()
{
    auto& mic = state.engine.mics[0].on;
    if (!mic.load() && LiveDecks::instance != nullptr)
        LiveDecks::instance->setMicOn (0, true);
    if (mic.load())
        return true;
    tell ("Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record or hear an input: allow the microphone if asked.");
    return false;
}

//==============================================================================
// Undo

bool SamplerStudio::grooveTakeExists() const
{
    return grooveEngine.takeSlot.owned != nullptr;
}

void SamplerStudio::pushGrooveUndo (const juce::String& label)
{
    const auto t = now();
    if (label.isNotEmpty() && label == lastGrooveUndoLabel)
    {
        const auto elapsed = (juce::uint32) (t - lastGrooveUndoTime);
        lastGrooveUndoTime = t;
        if (elapsed < 1000)
            return;
    }
    lastGrooveUndoLabel = label;
    lastGrooveUndoTime = t;
    grooveUndo.push_back (groove);
    if (grooveUndo.size() > 12)
        grooveUndo.pop_front();
    grooveRedo.clear();
}

void SamplerStudio::undoGroove()
{
    if (grooveUndo.empty() || grooveTakeExists())
        return;
    auto present = groove;
    auto snapshot = std::move (grooveUndo.back());
    grooveUndo.pop_back();
    grooveRedo.push_back (std::move (present));
    if (grooveRedo.size() > 12)
        grooveRedo.pop_front();
    restoreGroove (std::move (snapshot));
    if (!grooveUndoReported)
    {
        grooveUndoReported = true;
        sendEvent ("groove_undo", {});
    }
}

void SamplerStudio::redoGroove()
{
    if (grooveRedo.empty() || grooveTakeExists())
        return;
    auto present = groove;
    auto snapshot = std::move (grooveRedo.back());
    grooveRedo.pop_back();
    grooveUndo.push_back (std::move (present));
    if (grooveUndo.size() > 12)
        grooveUndo.pop_front();
    restoreGroove (std::move (snapshot));
}

void SamplerStudio::restoreGroove (Groove snapshot)
{
    lastGrooveUndoLabel = {};
    groove = std::move (snapshot);
    const int lanes = (int) groove.tracks.size();
    if (armedTrack >= lanes)
        armedTrack = -1;
    if (selectedClipTrack < 0 || selectedClipTrack >= lanes ||
        coveringClip (groove.tracks[(size_t) selectedClipTrack], selectedClipBar) < 0)
        selectedClipTrack = -1;
    if (findPhrase (groove, selectedPhrase) == nullptr)
        selectedPhrase = {};
    publishMonitoring();
    rebuildArrangement();
    finishGrooveEdit();
}
