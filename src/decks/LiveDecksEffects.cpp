// Effects, stems, key lock, the headphone cue, the jog wheel and the brake.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "library/Track.h"

#include <array>
#include <cmath>

namespace
{
// Applies pad, knob and jog wheel input to a deck's effects, stems, headphone cue and speed. The
// handlers change the controller's own state and copy it to the engine, where effects go through
// pushEffects. The stem pads work as a pair: stemPadDown stamps the press and starts a timer that
// turns a long hold into a solo, and stemPadUp either ends that solo or passes a short press to
// toggleStem. The jog wheel moves a stopped deck, but bends the rate of a playing one for a
// moment.
constexpr std::array<double, 5> echoLengths{ 0.25, 0.5, 0.75, 1.0, 2.0 };

juce::String splittingText()
{
    // The literal holds raw UTF-8 bytes, which JUCE's plain String constructor doesn't accept.
    return juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done");
}
} // namespace

// Sends the whole effect state on each call. The amounts are limited to 0..1 only in the engine's
// copy, and the stored values stay as they are.
void LiveDecks::pushEffects (int deck)
{
    const auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];
    // Each amount lands before its switch, so an effect never starts at a stale amount.
    d.echoAmount = (float) juce::jlimit (0.0, 1.0, s.echoAmount);
    d.echoOn = s.echoOn;
    d.reverbAmount = (float) juce::jlimit (0.0, 1.0, s.reverbAmount);
    d.reverbOn = s.reverbOn;
    d.crusherAmount = (float) juce::jlimit (0.0, 1.0, s.crushAmount);
    d.crusherOn = s.crushOn;
    d.echoBeats = (float) s.echoBeats;
}

// Kind 1 is echo, 2 is reverb and 3 is crush; other values are ignored. The event is sent for
// switching on, not for switching off.
void LiveDecks::toggleEffect (int deck, int kind)
{
    if (kind < 1 || kind > 3)
        return;
    auto& s = decks[(size_t) deck];
    bool& on = kind == 1 ? s.echoOn : kind == 2 ? s.reverbOn : s.crushOn;
    on = !on;
    if (on)
    {
        juce::NamedValueSet params;
        params.set ("effect", kind == 1 ? "echo" : kind == 2 ? "reverb" : "crush");
        sendEvent ("deck_effect", params);
    }
    pushEffects (deck);
}

juce::String LiveDecks::echoLengthLabel (double beats)
{
    // The order has to match echoLengths, because the index found there picks the label.
    static const std::array<const char*, 5> labels{ "1/4", "1/2", "3/4", "1", "2" };
    for (size_t i = 0; i < echoLengths.size(); ++i)
        if (std::abs (beats - echoLengths[i]) < 1e-6)
            return labels[i];
    return juce::String (beats);
}

void LiveDecks::stepEchoLength (int deck, int step)
{
    auto& s = decks[(size_t) deck];
    int index = 2; // a length outside the table counts as 3/4
    for (size_t i = 0; i < echoLengths.size(); ++i)
        if (std::abs (s.echoBeats - echoLengths[i]) < 1e-6)
            index = (int) i;
    // Stepping stops at both ends instead of wrapping: from 2.0, a step of +1 stays at 2.0. A
    // length of 0.6 counts as index 2, so +1 gives 1.0.
    index = juce::jlimit (0, (int) echoLengths.size() - 1, index + step);
    s.echoBeats = echoLengths[(size_t) index];
    pushEffects (deck);
    setStatus (deck, "Echo " + echoLengthLabel (s.echoBeats) + (s.echoBeats > 1 ? " beats" : " beat"));
}

void LiveDecks::setKeyLock (int deck, bool on)
{
    decks[(size_t) deck].keyLock = on;
    pushChannel (deck);
    saveSettings();
}

//==============================================================================
void LiveDecks::toggleStem (int deck, int position)
{
    auto* track = trackOn (deck);
    if (track == nullptr)
        return;
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];

    if (d.hasStems)
    {
        if (position < 0 || position >= (int) d.stemKinds.size() || position >= Deck::maxSources)
            return;
        s.stemMuted[(size_t) position] = !s.stemMuted[(size_t) position];
        // The controller's and the engine's flags are both set before applyStemGains runs, so the
        // two stay in step.
        d.stemMuted[(size_t) position] = s.stemMuted[(size_t) position];
        d.applyStemGains();
        return;
    }

    // Either sign is enough: the status stored with the track or the service's own answer.
    if (track->stemStatus == tunelark::StemStatus::splitting || appState.stems.isSplitting (track->id))
    {
        setStatus (deck, splittingText());
        return;
    }

    const int count = appState.stems.stemCount();
    // The result only decides whether the splitting message appears. The split is requested either
    // way.
    const auto problem = StemService::checkModel (count);
    // The stem service tells the user itself when the model is missing.
    appState.stems.split ({ track->id }, count, false);
    if (problem.isEmpty())
        setStatus (deck, splittingText());
}

void LiveDecks::stemPadDown (int deck, int position)
{
    if (position < 0 || position > 5)
        return;
    auto stamp = clock.milliseconds();
    if (stamp == 0)
        stamp = 1; // 0 means released
    stemPadPress[(size_t) deck][(size_t) position] = stamp;

    // A hold of 350 ms turns into a solo. The copied stamp ties the timer to this press: pressed
    // at 1000 and released at 1200, the timer at 1350 finds 0 and does nothing.
    callAfter (350,
               [this, deck, position, stamp]
               {
                   Deck& d = *engine.decks[(size_t) deck];
                   // Released or pressed again since, or a pad the deck's stems don't reach:
                   // soloing it would silence the whole deck.
                   if (stemPadPress[(size_t) deck][(size_t) position] != stamp || !d.hasStems || position >= (int) d.stemKinds.size())
                       return;
                   decks[(size_t) deck].soloStem = position;
                   d.soloStem = position;
                   d.applyStemGains();
               });
}

void LiveDecks::stemPadUp (int deck, int position)
{
    if (position < 0 || position > 5)
        return;
    // Clearing the stamp first disarms a timer that is still waiting.
    stemPadPress[(size_t) deck][(size_t) position] = 0;
    auto& s = decks[(size_t) deck];
    // Ending a solo returns here, so a long hold doesn't also flip the mute.
    if (s.soloStem == position)
    {
        Deck& d = *engine.decks[(size_t) deck];
        s.soloStem = -1;
        d.soloStem = -1;
        d.applyStemGains();
        return;
    }
    toggleStem (deck, position);
}

juce::String LiveDecks::stemShortName (int kind)
{
    static const std::array<const char*, 6> names{ "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    return kind >= 0 && kind < (int) names.size() ? names[(size_t) kind] : "Other";
}

juce::String LiveDecks::stemFocusLabel (int deck) const
{
    // A bit mask in which bit i stands for the deck's stem i. The lowest set bit that has a stem
    // gives the label: 4 names the third stem. An empty mask, or bits beyond the stems, reads
    // "All".
    const int focus = decks[(size_t) deck].stemFocus;
    const auto& kinds = engine.decks[(size_t) deck]->stemKinds;
    // The limit of 31 keeps the shift below within the positive range of an int.
    for (int i = 0; i < (int) kinds.size() && i < 31; ++i)
        if ((focus & (1 << i)) != 0)
            return stemShortName ((int) kinds[(size_t) i]);
    return "All";
}

//==============================================================================
void LiveDecks::toggleHeadphoneCue (int deck)
{
    // Without a usable pair the cue can be switched neither on nor off.
    if (!headphonePairUsable())
    {
        setStatus (deck, juce::String::fromUTF8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio"));
        return;
    }
    auto& on = headphoneCue[(size_t) deck];
    on = !on;
    engine.cueOn[(size_t) deck] = on;
}

// The new channel is stored before the check for a usable pair runs.
void LiveDecks::setCueChannel (int first)
{
    engine.cueChannel = first;
    const bool usable = headphonePairUsable();
    // Both cues are dropped here because toggleHeadphoneCue refuses to act without a usable pair,
    // so they couldn't be switched off by hand.
    if (!usable)
    {
        for (size_t d = 0; d < 2; ++d)
        {
            headphoneCue[d] = false;
            engine.cueOn[d] = false;
        }
    }
    engine.setSourceHeadphonesOnly (&appState.preview.audioSource(), usable && previewInHeadphones);
    saveSettings();
}

void LiveDecks::setCueMix (double value)
{
    cueMix = juce::jlimit (0.0, 1.0, value);
    engine.cueMix = (float) cueMix;
    saveSettings();
}

void LiveDecks::setCueVolume (double value)
{
    cueVolume = juce::jlimit (0.0, 1.0, value);
    engine.cueVolume = (float) cueVolume;
    saveSettings();
}

//==============================================================================
void LiveDecks::jog (int deck, double delta)
{
    if (trackOn (deck) == nullptr)
        return;
    auto& s = decks[(size_t) deck];
    Deck& d = *engine.decks[(size_t) deck];
    s.platterAngle += 0.3 * delta;

    if (!d.shownPlaying())
    {
        // On a stopped deck the wheel moves the position directly: a delta of 5 is 0.06 s.
        d.jumpBy (0.012 * delta);
        s.position = d.shownPosition();
        return;
    }

    // A nudge: movements add up and fade with a 60 ms time constant, all
    // around the rate the deck had before the first of them.
    auto& nudge = jogNudge[(size_t) deck];
    const double now = clock.hiResMilliseconds();
    // With 2 left over and 60 ms gone by, about 0.74 remains; a delta of 1 makes it 1.74.
    nudge.amount = nudge.amount * std::exp (-(now - nudge.lastMs) / 60.0) + delta;
    nudge.lastMs = now;
    // An amount of 1.74 gives a factor of about 1.035. The limit of 30 percent either way is
    // reached at an amount of 15.
    const double factor = 1 + juce::jlimit (-0.3, 0.3, 0.02 * nudge.amount);
    auto& restore = jogRestore[(size_t) deck];
    // While a restore is pending, the saved rate is the base. Taking the current rate would
    // multiply one nudge onto the next, and the deck would not return to its old speed.
    const double base = restore.pending ? restore.rate : d.uiTempoRatio;
    setRate (deck, base * factor);
    // Each movement pushes the time for restoring the rate to 120 ms from now.
    restore = { base, clock.milliseconds() + 120, true };
}

void LiveDecks::brake (int deck)
{
    Deck& d = *engine.decks[(size_t) deck];
    if (!d.shownPlaying())
        return;
    Deck::Command command;
    command.type = Deck::CommandType::brake;
    command.value = 1.0;
    // Only an accepted command marks the deck as stopped. If posting fails, the state shown still
    // matches a playing deck.
    if (!d.post (command))
        return;
    d.predictedPlaying = false;
    decks[(size_t) deck].playing = false;
    sendEvent ("deck_brake");
}
