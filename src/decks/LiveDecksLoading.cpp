// Putting tracks on the decks: from the library, from dropped files, from
// the browse knob, and into a running auto-mix.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "library/DataFolder.h"
#include "ui/ErrorBox.h"

// Puts a track on a deck, whether it comes by id, by path or from the browse knob. load is the
// common gate: without an auto-mix it goes straight to loadNow; with one it accepts only the deck
// that isn't playing the mix, writes the track into the queue as the next entry, rebuilds the
// timeline, then loads and matches the tempo. loadNow leaves the deck's state alone until the
// engine has accepted the file. buildAutoMixTimeline turns the queue's parallel lists into the
// timeline that load reads back.
void LiveDecks::load (const juce::String& trackId, int deck)
{
    if (!autoMix.has_value())
    {
        loadNow (trackId, deck, true);
        return;
    }

    auto& mix = *autoMix;
    if (deck == mix.currentDeck)
    {
        setStatus (deck,
                   juce::String::fromUTF8 (deck == 0 ? "Deck A is playing the mix \xe2\x80\x94 load onto deck B to change what's next"
                                                     : "Deck B is playing the mix \xe2\x80\x94 load onto deck A to change what's next"));
        return;
    }
    if (mix.transitionStarted)
    {
        setStatus (deck, "Wait for the transition to finish, then load the next track");
        return;
    }

    // The track becomes the entry after the one playing; its transition and cue points stay.
    const int next = mix.currentEntry + 1;
    const auto n = (size_t) next;
    if (next < mix.trackIds.size())
    {
        mix.trackIds.set (next, trackId);
        // The bar offset and the stem data belonged to the track being replaced. A list that
        // doesn't reach this entry has nothing to clear.
        if (n < mix.offsetBars.size())
            mix.offsetBars[n] = 0;
        if (n < mix.stemGains.size())
            mix.stemGains[n].clear();
        if (n < mix.stemAutomation.size())
            mix.stemAutomation[n].clear();
    }
    else
    {
        mix.trackIds.add (trackId);
        // Lists may be shorter than the queue; the new entry's values go at its own index.
        mix.transitions.resize (n - 1);
        mix.transitions.emplace_back (tunelark::TransitionSpec::bassSwap, std::nullopt, tunelark::TransitionSpec::ramp);
        mix.offsetBars.resize (n);
        mix.offsetBars.push_back (0);
        mix.stemGains.resize (n);
        mix.stemGains.emplace_back();
        mix.stemAutomation.resize (n);
        mix.stemAutomation.emplace_back();
        mix.cues.resize (n);
        mix.cues.emplace_back();
    }
    mix.pendingLoad = false;
    // Has to follow the queue changes, because the clip and tempo used below come from the new
    // timeline.
    buildAutoMixTimeline (mix.timeline, mix);

    loadNow (mix.trackIds[next], deck, false);
    // The tempo is matched after loadNow, which sets the rate back to 1 and the pitch to 0.
    if (n < mix.timeline.clips.size())
    {
        const auto& clip = mix.timeline.clips[n];
        const auto rate = tunelark::tempoMatch (clip.bpm, mix.timeline.tempoAt (clip.firstBeatBar), 100).rate;
        setRate (deck, rate);
        // The pitch is kept in percent: a rate of 1.03 is stored as 3.
        decks[(size_t) deck].pitch = (rate - 1) * 100;
        decks[(size_t) deck].tempoMatched = true;
        pushChannel (deck);
    }
    setStatus (deck, "Up next in the mix");
}

void LiveDecks::loadNow (const juce::String& trackId, int deck, bool showDecks)
{
    auto* track = appState.library.findTrack (trackId);
    // An unknown id is ignored without a message.
    if (track == nullptr)
        return;

    const auto& path = track->path;
    // Looked at as the library does, so a missing file is marked in the table
    // and a replaced one is analysed again.
    if (path.isEmpty() || !juce::File::isAbsolutePath (path) || !appState.library.checkFile (trackId))
    {
        showError ("Couldn't load " + track->title + ": the file is missing.");
        return;
    }
    const juce::File file (path);

    // Never split: ask for stems in the background and play the plain file meanwhile.
    if (track->stemStatus == tunelark::StemStatus::notSplit)
    {
        const int count = appState.stems.stemCount();
        // The split is requested only when the model check finds no problem, so loading a track
        // doesn't bring up the stem service's message about a missing model.
        if (StemService::checkModel (count).isEmpty())
            appState.stems.split ({ track->id }, count, false);
    }

    const auto grid = track->beatGrid();
    Deck& engineDeck = *engine.decks[(size_t) deck];
    if (!engineDeck.load (file, tunelark::stemFilesFor (*track), grid))
        return; // the deck refused it and plays on as it was

    // Runs only once the new track is in, so a refused load doesn't change the speed of the track
    // still playing.
    setRate (deck, 1.0);
    if (track->cuePoint.has_value())
        engineDeck.seek (*track->cuePoint);

    // Loops, slip position, mutes and solo belong to the track that was there before; its loop
    // times would mean nothing in the new one. The slip and sync switches and the effects aren't
    // touched here and carry over.
    auto& d = decks[(size_t) deck];
    d.trackId = track->id;
    d.playing = false;
    d.pitch = 0;
    d.tempoMatched = false;
    d.stemMuted.fill (false);
    d.soloStem = -1;
    d.loopBeats.reset();
    d.loopIn.reset();
    d.lastLoop.reset();
    d.loopActive = false;
    d.loopEndSet = false;
    d.slipActive = false;
    d.autoMixStemGains.reset();
    d.stemFocus = 0;
    engineDeck.fxStemMask = 0;
    d.hotCues = track->hotCues;
    d.hotCueLoops = track->hotCueLoops;
    // The position shown is the cue point if there is one, else the first beat of a track with a
    // tempo, else the start.
    d.position = track->cuePoint.has_value() ? *track->cuePoint : (track->bpm.has_value() ? track->firstBeat : 0.0);
    d.status = {};

    // A due time of 1 ms has already passed on a running clock, so the phase sync is due without a
    // wait.
    if (d.syncLock)
        phaseSyncDueMs[(size_t) deck] = 1;

    pushChannel (deck);
    applyFaderFX();
    if (isRecording())
        updateTracklist();

    if (showDecks)
        appState.setScreen (2);
}

// Gives null both for an empty deck and for a track that has left the library since it was loaded.
tunelark::Track* LiveDecks::loadedTrack (int deck)
{
    const auto& id = decks[(size_t) deck].trackId;
    return id.isEmpty() ? nullptr : appState.library.findTrack (id);
}

void LiveDecks::loadFile (const juce::String& path, int deck)
{
    const auto findByPath = [this] (const juce::String& p) -> const tunelark::Track*
    {
        // Paths are compared as plain text, so another spelling of the same path isn't recognised
        // here.
        for (const auto& t : appState.library.tracks)
            if (t.path == p)
                return &t;
        return nullptr;
    };

    if (const auto* known = findByPath (path))
    {
        load (known->id, deck);
        return;
    }

    // Only a file is imported: an empty path or a folder dropped on a deck
    // would otherwise pull whole folders into the library.
    if (path.isNotEmpty())
    {
        // A relative path is resolved against the working directory, and an absolute one is taken
        // as it is.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (file.existsAsFile())
        {
            appState.library.importFiles ({ file });
            // Searched again after the import, first by the path as given and then by its full
            // form, since the library may hold either.
            const auto* imported = findByPath (path);
            if (imported == nullptr)
                imported = findByPath (file.getFullPathName());
            if (imported != nullptr)
            {
                load (imported->id, deck);
                return;
            }
        }
    }

    // Cuts at both kinds of separator, so a Windows and a Unix path each leave just the file name.
    const auto name = path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
    setStatus (deck, "Couldn't open " + name);
}

void LiveDecks::loadBrowsed (int deck)
{
    if (browsedTrackId.isNotEmpty() && appState.library.findTrack (browsedTrackId) != nullptr)
    {
        load (browsedTrackId, deck);
        return;
    }
    setStatus (deck, "Turn the browse knob to pick a track first");
}

void LiveDecks::browse (int step)
{
    // The hook runs before the list is read, so it can still change what is browsed.
    if (beforeBrowse)
        beforeBrowse();
    auto list = browseList;
    // Without a list of its own, the knob goes through the whole library.
    if (list.isEmpty())
        for (const auto& t : appState.library.tracks)
            list.add (t.id);
    if (list.isEmpty())
        return;

    const int count = list.size();
    const int at = list.indexOf (browsedTrackId);
    // The ends don't wrap: in ten tracks, a step of +3 from index 8 stops at 9. With nothing
    // picked yet, a positive step starts at the first track and any other step at the last.
    const int index = at >= 0 ? juce::jlimit (0, count - 1, at + step) : (step <= 0 ? count - 1 : 0);
    browsedTrackId = list[index];
    appState.setScreen (2);
}

void LiveDecks::buildAutoMixTimeline (tunelark::MixTimeline& out, const AutoMixState& state)
{
    std::vector<tunelark::MixTimeline::Item> items;
    for (int i = 0; i < state.trackIds.size(); ++i)
    {
        const auto n = (size_t) i;
        tunelark::MixTimeline::Item item;
        item.entryId = juce::String (i).toStdString();
        // An entry whose track is gone keeps its item with default values, so the later items stay
        // at their queue index.
        if (const auto* track = appState.library.findTrack (state.trackIds[i]))
        {
            item.duration = track->duration;
            item.bpm = track->bpm;
            item.firstBeat = track->firstBeat;
        }
        // Each list may be shorter than the queue, and an entry beyond its end keeps the item's
        // defaults.
        if (n < state.transitions.size())
            item.transition = state.transitions[n];
        if (n < state.offsetBars.size())
            item.offsetBars = state.offsetBars[n];
        if (n < state.stemGains.size())
            item.stemGains = state.stemGains[n];
        if (n < state.stemAutomation.size())
            item.stemAutomation = state.stemAutomation[n];
        if (n < state.cues.size())
        {
            item.cueIn = state.cues[n].cueIn;
            item.cueOut = state.cues[n].cueOut;
            // The first entry has nothing before it to join.
            item.joined = state.cues[n].joined && i > 0;
        }
        items.push_back (std::move (item));
    }
    // out can be the timeline inside state, as it is when load calls this, so it is written only
    // after the items have been gathered.
    out = tunelark::MixTimeline::build (std::move (items), state.masterBpm, state.followTempo);
}
