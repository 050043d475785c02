// The hub's looper actions: recording in time with the playing deck, layers,
// the source choice and the strip's main button.

#include "performance/TunelarkZimo.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "decks/LiveDecks.h"

#include <cmath>

namespace
{
const char* const playADeckFirst = "Play a deck first. The looper records in time with the playing deck.";
// microphoneReady shows this when the source is the microphone or both and neither microphone is
// on.
const char* const turnOnAMic = "Turn on a MIC first: the looper is set to record the microphone.";

void sendEvent (const char* name, const juce::NamedValueSet& params)
{
    if (Analytics::isEnabled())
        Analytics::send (name, params);
}

// "1:02:03" for a length in seconds; empty when it can't be told.
juce::String clockTime (double seconds)
{
    // Tested before rounding, because llround has no defined result for NaN, infinity or a value
    // past 64 bits.
    if (!std::isfinite (seconds) || seconds < 0 || seconds > 1.0e12)
        return {};
    // Rounding to whole seconds comes before the split, so 59.6 gives "0:01:00" and never
    // "0:00:60".
    const auto whole = (juce::int64) std::llround (seconds);
    return juce::String (whole / 3600) + ":" + juce::String ((whole / 60) % 60).paddedLeft ('0', 2) + ":" +
           juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

juce::String TunelarkZimo::sourceName (int source)
{
    switch (source)
    {
        case 0: return "master";
        case 1: return "mic";
        case 2: return "both";
        default: return "?";
    }
}

// Source 0, the master, needs no microphone. The other two need at least one of the two
// microphones on; otherwise the user is told and the caller must stop.
bool TunelarkZimo::microphoneReady()
{
    if (looper.source == 0 || decks.mics[0].on || decks.mics[1].on)
        return true;
    tell (turnOnAMic);
    return false;
}

juce::int64 TunelarkZimo::microphoneOffset() const
{
    // What the player hears left the engine this long ago, and what the microphone takes arrives this late.
    auto* device = app.engine.deviceManager.getCurrentAudioDevice();
    const auto latency = (juce::int64) app.engine.outputLatency() + (device != nullptr ? device->getInputLatencyInSamples() : 0);
    // The user's own correction is held to 50 ms either way, and a value that isn't finite counts
    // as none.
    const double ms = juce::jlimit (-50.0, 50.0, std::isfinite (decks.micLoopOffsetMs) ? decks.micLoopOffsetMs : 0.0);
    // In device samples: at 48000 Hz a correction of 10 ms adds 480 to the latency. A negative
    // correction can bring the sum below zero.
    return (juce::int64) std::llround (ms * deviceRate() / 1000.0) + latency;
}

// Works out the take's start and length from the deck's beat grid, then hands both to the looper
// with the microphone offset. Nothing is recorded without a usable deck, a ready microphone when
// one is needed, and a finite tempo above zero.
void TunelarkZimo::recordLoop()
{
    // The decks that play as the screen shows them and have a grid; with
    // both, the one the crossfader leans to (deck A in the middle).
    auto& engine = app.engine;
    const auto usable = [&] (int d)
    {
        const Deck& deck = *engine.decks[(size_t) d];
        return deck.shownPlaying() && deck.beatGrid.has_value() && deck.beatGrid->bpm > 0;
    };
    const bool a = usable (0), b = usable (1);
    if (!a && !b)
    {
        tell (playADeckFirst);
        return;
    }
    const int chosen = a && b ? (decks.crossfader > 0 ? 1 : 0) : (a ? 0 : 1);
    const Deck& deck = *engine.decks[(size_t) chosen];
    const auto transport = deck.readTransport();
    // The transport is read separately from the check above and may have nothing to give, so this
    // is tested again before either optional is used.
    if (!transport.has_value() || !deck.beatGrid.has_value())
    {
        tell (playADeckFirst);
        return;
    }
    const auto& grid = *deck.beatGrid;
    // m is a position in the track's own seconds, and s is how fast those seconds pass.
    const double m = transport->position, s = transport->tempoRatio;
    const auto u = transport->sampleTime;

    if (!microphoneReady())
        return;
    const auto micOffset = microphoneOffset();

    // The deck's tempo here, as it plays.
    const double beatSeconds = grid.secondsPerBeatAt (m);
    // A grid with 0.5 s per beat is 120 BPM; at a ratio of 1.05 the deck plays at 126, and four
    // bars last 240 * 4 / 126 = 7.62 s.
    const double tempo = beatSeconds > 0 ? 60.0 / beatSeconds * s : 0.0;
    const int bars = looperBars;

    if (tempo > 0 && std::isfinite (tempo))
    {
        const double seconds = 240.0 * bars / tempo; // a bar is four beats
        const double samples = seconds * looper.sampleRate;
        // The first whole beat at least 0.05 beats ahead.
        const double next = grid.timeAt (std::ceil (grid.beatAt (m) + 0.05));
        // At beat 7.90 the start is beat 8; at 7.97 it is beat 9, as 8 is less than 0.05 beats
        // away. Dividing by s turns track seconds into real ones: 0.42 s of track at 1.05 is 0.4 s
        // of waiting. The tempo test above has already ruled out s being zero.
        const double delay = deviceRate() * std::max (next - m, 0.0) / s;
        // Must come before the llround calls below; the short circuit keeps them from seeing a
        // length or delay that isn't finite.
        const bool fits = std::isfinite (samples) && samples <= (double) zimo::Looper::longestTake() && std::isfinite (delay);
        if (!fits || !looper.record (u + std::llround (delay), std::llround (samples), micOffset, seconds))
        {
            const auto length = clockTime (seconds);
            tell ("Can't record " + juce::String (bars) + (bars == 1 ? " bar" : " bars") + " at the deck's tempo: the loop would last " +
                  (length.isNotEmpty() ? length : juce::String ("longer")) + ", more than the looper can hold in this computer's memory. " +
                  "Choose fewer bars" + (looper.hasLoop() ? juce::String ("; the loop you have stays.") : juce::String (".")));
        }
    }
    sendEvent ("looper_record", { { "bars", bars }, { "source", sourceName (looper.source) } });
}

void TunelarkZimo::overdubLoop()
{
    if (looper.state != zimo::Looper::playing)
        return;
    if (!microphoneReady())
        return;
    const auto micOffset = microphoneOffset();
    // A second press while a layer is pending is passed over without a message. The memory message
    // appears only when overdub itself refuses.
    if (looper.hasLoop() && !looper.overdubPending && looper.loopLength() > 0 && !looper.overdub (micOffset))
        tell ("Can't record a layer: there isn't memory for another loop's length. The loop keeps playing.");
    sendEvent ("looper_overdub", { { "source", sourceName (looper.source) } });
}

void TunelarkZimo::cycleLooperSource()
{
    // Steps 0, 1, 2 and back to 0, the numbers sourceName and microphoneReady go by. The choice is
    // stored at once; whether a microphone is on is checked only when recording starts.
    looper.source = (looper.source + 1) % 3;
    app.settings().setValue ("zimo.looperSource", looper.source);
}

void TunelarkZimo::looperButton()
{
    switch (looper.state)
    {
        // A press before the take is complete drops it instead of closing the loop early.
        case zimo::Looper::armed:
        case zimo::Looper::recording: looper.clear(); break;
        case zimo::Looper::playing:
        case zimo::Looper::stopped: looper.togglePlay(); break;
        case zimo::Looper::empty: recordLoop(); break;
    }
}
