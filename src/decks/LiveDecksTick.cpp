// The controller tick: every 16 ms the controller's view of the decks is
// refreshed from the audio side and the timed behaviour runs.

#include "decks/LiveDecks.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "library/DataFolder.h"
#include "online/StoreAccount.h"

#include <cmath>
#include <cstdio>

namespace
{
// True when a reading of the wrapping millisecond counter has reached a due time.
bool reached (juce::uint32 now, juce::uint32 due)
{
    // The subtraction wraps like the counter and is then read as signed, so a due time just past
    // the wrap still compares correctly. With now = 5 and due = 4294967291 the difference is 10,
    // so it counts as reached. This holds while the two are less than 2^31 ms apart.
    return (std::int32_t) (now - due) >= 0;
}

// A due time some milliseconds ahead that never reads as "none" (0) or "next tick" (1).
juce::uint32 dueAfter (juce::uint32 now, juce::uint32 delay)
{
    // The sum may wrap: 4294967046 + 250 gives 0, which would read as "none" and lose the
    // alignment, so it is moved to 2.
    const auto due = now + delay;
    return due < 2 ? 2 : due;
}

bool sameGrid (const std::optional<tunelark::BeatGrid>& a, const std::optional<tunelark::BeatGrid>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Two missing grids count as equal. The comparison is exact, so even the smallest edit of
    // tempo, first beat or anchors makes the grids differ.
    return !a.has_value() || (a->bpm == b->bpm && a->firstBeat == b->firstBeat && a->anchors == b->anchors);
}
} // namespace

// The decks go first, so the blend alignment, the recorder and the auto mix below work from deck
// state refreshed in this same tick.
void LiveDecks::timerCallback()
{
    const double nowHiRes = clock.hiResMilliseconds();
    const juce::uint32 nowMs = clock.milliseconds();
    if (!previousTickMs.has_value())
        previousTickMs = nowHiRes;

    // A stalled message thread counts as at most 0.1 s, so the platters don't leap afterwards. On
    // the first tick the elapsed time is 0.
    const double frameTime = std::min ((nowHiRes - *previousTickMs) / 1000.0, 0.1);
    // A platter turns 200 degrees a second at tempo ratio 1, which is 33 1/3 turns a minute. A 16
    // ms tick adds 3.2 degrees. A clock that steps back adds nothing.
    const double platterStep = std::max (frameTime, 0.0) * 200.0;
    const bool onceASecond = nowMs - lastSecondMs >= 1001;
    if (onceASecond)
        lastSecondMs = nowMs;

    for (int d = 0; d < 2; ++d)
        tickDeck (d, nowMs, nowHiRes, platterStep, onceASecond);

    // The tempo blend's phase alignment, deferred while the crossfader moves.
    if (blendSyncDueMs != 0 && reached (nowMs, blendSyncDueMs))
    {
        // Cleared before the playing check, so an alignment that comes due while a deck is stopped
        // is dropped and not tried again.
        blendSyncDueMs = 0;
        if (engine.decks[0]->shownPlaying() && engine.decks[1]->shownPlaying())
        {
            // The deck on the far side of the crossfader follows: left of centre that is deck 1,
            // otherwise deck 0. The range of 1000 percent keeps the pitch range setting out of it.
            const int follower = crossfader < 0 ? 1 : 0;
            if (const auto r = engine.computeSync (follower, 1 - follower, 1000))
                decks[(size_t) follower].pitch = (r->rate - 1) * 100;
        }
    }

    followRecorder();
    if (onceASecond && isRecording())
        updateTracklist();

    previousTickMs = nowHiRes;

    // Stepped last, once both decks' positions and playing flags are up to date.
    if (autoMix.has_value())
        stepAutoMix();
}

// The order matters: the grid and stems are brought up to date first, then the deck's position and
// playing flag are copied, and the timed rules after that decide from those copies.
void LiveDecks::tickDeck (int d, juce::uint32 nowMs, double nowHiRes, double platterStep, bool onceASecond)
{
    auto& s = decks[(size_t) d];
    const int o = 1 - d;
    Deck& deck = *engine.decks[(size_t) d];
    Deck& other = *engine.decks[(size_t) o];

    auto* track = loadedTrack (d);
    if (track != nullptr)
    {
        // The deck follows edits of the track's grid.
        const auto wanted = track->beatGrid();
        // Compared first so that an unchanged grid isn't handed to the deck again on every tick.
        if (!sameGrid (deck.beatGrid, wanted))
            deck.setBeatGrid (wanted);

        // Looked at once a second only. A deck that already has stems is left alone until the
        // track's stem status is ready.
        if (onceASecond && (track->stemStatus == tunelark::StemStatus::ready || !deck.hasStems))
            followStems (d, *track, wanted);
    }

    s.position = deck.shownPosition();
    s.level = deck.meterLevel.load();
    s.playing = deck.shownPlaying();

    // An armed start has happened, or has lost the deck it was waiting for.
    // A lost one is dropped on the audio side as well, so it can't fire
    // later when the other deck plays again.
    if (s.startPending && (s.playing || !other.shownPlaying()))
    {
        s.startPending = false;
        if (!s.playing)
            deck.stop();
    }

    if (s.playing)
        s.platterAngle = std::fmod (s.platterAngle + deck.uiTempoRatio * platterStep, 360.0);

    auto& jog = jogRestore[(size_t) d];
    // Ends a nudge by putting back the rate kept for it. A tempo match or a fader move clears the
    // pending flag, so this can't overwrite their newer rate.
    if (jog.pending && reached (nowMs, jog.dueMs))
    {
        setRate (d, jog.rate);
        jog.pending = false;
    }

    if (s.status.isNotEmpty() && nowMs - s.statusMs >= 3001)
        s.status = {};

    // A sync button held for 600 ms locks sync.
    if (syncPressMs[(size_t) d] != 0 && !syncHoldLocked[(size_t) d] && !s.syncLock && nowMs - syncPressMs[(size_t) d] >= 600 &&
        syncHeld[(size_t) d])
    {
        // Set before the lock is tried. If the match fails, the tick doesn't try again for as long
        // as the button stays down, and the release knows the hold was already handled.
        syncHoldLocked[(size_t) d] = true;
        setSyncLock (d, true);
    }

    // Comes after the hold check, so a lock made in this tick is followed at once. A pending nudge
    // is left to finish, as following would replace its rate.
    if (s.syncLock && !autoMix.has_value() && !jog.pending && track != nullptr)
        followSyncLock (d, *track, nowMs);

    auto& phaseDue = phaseSyncDueMs[(size_t) d];
    if (phaseDue != 0)
    {
        // Unlocking cancels an alignment that was still waiting.
        if (!s.syncLock)
        {
            phaseDue = 0;
        }
        else if ((phaseDue == 1 || reached (nowMs, phaseDue)) && !autoMix.has_value() && deck.shownPlaying() && other.shownPlaying())
        {
            // Cleared only here, once both decks play and no auto mix runs. Until then a due
            // alignment stays waiting and happens on the first tick that allows it.
            phaseDue = 0;
            if (const auto r = engine.computeSync (d, o, s.pitchRange))
                s.pitch = (r->rate - 1) * 100;
        }
    }

    // Slip lives only as long as the loop it belongs to.
    if (s.slipActive && !s.loopActive)
        s.slipActive = false;

    tickPlayReport (d, track, nowHiRes);
}

// Reloads the deck when the number of stems available for its track differs from the number it has
// loaded. Only the counts are compared, with a deck without stems counting as 0.
void LiveDecks::followStems (int d, tunelark::Track& track, const std::optional<tunelark::BeatGrid>& wanted)
{
    auto& s = decks[(size_t) d];
    Deck& deck = *engine.decks[(size_t) d];
    const size_t deckStems = deck.hasStems ? deck.stemKinds.size() : 0;
    if (tunelark::availableStemKinds (track.id).size() == deckStems)
        return;

    const auto stems = tunelark::stemFilesFor (track);
    // The files found are counted again, since they may not match the available kinds. Without
    // this check a deck could be reloaded every second with the same number of stems.
    if (!stems.has_value() || (deck.hasStems && deck.stemKinds.size() == stems->size()))
        return;

    // Swap the stems in while keeping what the listener hears: place, tempo, play and loop.
    const double position = deck.shownPosition();
    const double rate = deck.uiTempoRatio;
    const bool wasPlaying = deck.shownPlaying();
    // Position, rate and playing state are read before this call because the load may change them.
    // If it fails, the steps below are skipped and the loop, mutes and solo keep their values.
    if (!deck.load (juce::File (track.path), stems, wanted))
        return;
    // Rate and position are set before play, so the deck resumes at the right speed and place.
    setRate (d, rate);
    deck.seek (position);
    if (wasPlaying && deck.media != nullptr)
        deck.play();

    // The controller still holds the loop, but the newly loaded deck has to be told of it again.
    if (s.loopActive)
    {
        if (const auto end = activeLoopEnd (s, wanted))
        {
            Deck::Command loop;
            loop.type = Deck::CommandType::setLoop;
            loop.value = s.loopStart;
            loop.value2 = *end;
            deck.post (loop);
        }
    }

    // Mutes and solo were chosen for the old set of stems, so they're cleared (-1 is no solo)
    // before the channel is pushed.
    s.stemMuted.fill (false);
    s.soloStem = -1;
    pushChannel (d);
}

void LiveDecks::followSyncLock (int d, tunelark::Track& track, juce::uint32 nowMs)
{
    auto& s = decks[(size_t) d];
    const int o = 1 - d;
    Deck& deck = *engine.decks[(size_t) d];
    Deck& other = *engine.decks[(size_t) o];
    if (!track.bpm.has_value() || loadedTrack (o) == nullptr || !other.beatGrid.has_value())
        return;

    // The dereference relies on the grid check above. A leader at 128 BPM with ratio 1.02 gives
    // 130.56.
    const double leader = *other.tempoAtPosition() * other.uiTempoRatio;
    const double own = deck.tempoAtPosition().value_or (*track.bpm);
    auto match = tunelark::tempoMatch (own, leader, s.pitchRange);
    const double previous = deck.uiTempoRatio;
    // A change under 0.001 percent is ignored, so a steady leader causes no new rate and no new
    // phase alignment on each tick.
    if (std::abs (match.rate - previous) < 1e-5)
        return;

    if (!match.withinRange)
    {
        // Matching again with a very wide range gives the change really needed. The tiny
        // subtraction keeps rounding noise from pushing a need of exactly 8 up to the 16 range.
        const double need = std::abs (tunelark::tempoMatch (own, leader, 1000).rate - 1) * 100 - 1e-9;
        if (need > 50)
            return; // can't be followed even with the widest range
        if (need > s.pitchRange)
        {
            // Takes the smallest range that fits: a need of 10 percent gives 16. The wider range
            // is saved and stays after the lock ends.
            s.pitchRange = need <= 8 ? 8.0 : need <= 16 ? 16.0 : 50.0;
            saveSettings();
            setStatus (d, juce::String::fromUTF8 ("Pitch range widened to \xc2\xb1") + juce::String ((int) s.pitchRange) + "% to follow");
            match = tunelark::tempoMatch (own, leader, s.pitchRange);
        }
    }

    setRate (d, match.rate);
    s.pitch = (match.rate - 1) * 100;
    // A bigger tempo change waits 250 ms of steady tempo before the phase is aligned.
    auto& phaseDue = phaseSyncDueMs[(size_t) d];
    // A change above 0.2 percent restarts the wait each time, so a moving fader keeps putting the
    // alignment off. A smaller one starts a wait only if none is running.
    if (std::abs (match.rate / previous - 1) > 0.002 || phaseDue == 0)
        phaseDue = dueAfter (nowMs, 250);
}

// Adds up the seconds a store track has really played and reports it once it reaches 30. Pauses
// don't count, and a different track starts again from 0.
void LiveDecks::tickPlayReport (int d, const tunelark::Track* track, double nowHiRes)
{
    auto& report = playReports[(size_t) d];
    if (track == nullptr || track->storeId.isEmpty())
    {
        report.trackId = {};
        report.playedSeconds = 0;
        report.reported = false;
        report.lastTickMs = nowHiRes;
        return;
    }

    // The first tick adds nothing, and a stall adds at most half a second.
    const double dt = report.lastTickMs == 0 ? 0.0 : std::min ((nowHiRes - report.lastTickMs) / 1000.0, 0.5);
    // Updated before the early returns, so time spent paused isn't added when play resumes.
    report.lastTickMs = nowHiRes;
    if (report.trackId != track->id)
    {
        report.trackId = track->id;
        report.playedSeconds = 0;
        report.reported = false;
    }
    if (!decks[(size_t) d].playing || report.reported)
        return;

    report.playedSeconds += std::max (dt, 0.0);
    if (report.playedSeconds < 30)
        return;

    // Marked even without usage reports, so this load never reports later.
    report.reported = true;
    if (!Analytics::hasConsent())
        return;

    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    if (!noteDeckPlay (appState.settings(), track->storeId, today))
        return;
    const auto install = tunelark::installId();
    if (install.isEmpty())
        return;
    std::printf ("[store] %s\n", "deck play reported");
    appState.storeAccount().reportDeckPlay (track->storeId, install);
}

// Returns true only for the first play of this store id today. Entries from other days are left
// out when the list is rewritten, so the setting doesn't grow without end.
bool LiveDecks::noteDeckPlay (juce::PropertiesFile& settings, const juce::String& storeId, const juce::String& today)
{
    const auto stored = juce::JSON::parse (settings.getValue ("storeDeckPlays"));
    auto* kept = new juce::DynamicObject();
    // Holds a reference to the counted object, which frees it when the function ends.
    const juce::var keptVar (kept);
    // A missing or unreadable setting gives no object here, and the list simply starts empty.
    if (auto* object = stored.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (property.value.toString() == today)
                kept->setProperty (property.name, property.value);

    // Has to be read before today's entry is added, or each play would look like a repeat.
    const bool already = kept->hasProperty (storeId);
    kept->setProperty (storeId, today);
    settings.setValue ("storeDeckPlays", juce::JSON::toString (keptVar, true));
    return !already;
}
