// The controller's state: construction and teardown, settings, what is sent
// to a deck's channel, the controller lights and the sampler keyboard.

#include "decks/LiveDecks.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "broadcast/BroadcastPanel.h"
#include "broadcast/Controller.h"
#include "controllers/GamepadInput.h"
#include "controllers/MidiController.h"
#include "decks/RecordingRecovery.h"
#include "engine/DeckEngine.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/DelayedCalls.h"
#include "ui/ErrorBox.h"

#include <algorithm>
#include <cmath>

// Carries settings, deck values and controller traffic between the stored preferences, this object
// and the audio engine. The constructor reads the settings, fills each deck's state and pushes it
// to the engine, then installs the controller's hooks and starts the tick; the destructor cuts
// those paths before it finishes a recording and closes the microphones. Deck state stays in the
// units of the knobs, and pushChannel and setRate clamp or scale it on its way to the engine.
// lightState answers from that state, the engine and the sampler, and changes nothing.
LiveDecks* LiveDecks::instance = nullptr;

LiveDecks::LiveDecks (AppState& state) : appState (state), engine (state.engine)
{
    instance = this;
    auto& settings = appState.settings();

    for (int d = 0; d < 2; ++d)
    {
        auto& deck = decks[(size_t) d];
        deck.index = d;
        const auto range = settings.getDoubleValue (deckSettingKey ("pitchRange", d), 8.0);
        // Only the three offered ranges are accepted, so a stored 10 falls back to 8.
        deck.pitchRange = (range == 50.0 || range == 8.0 || range == 16.0) ? range : 8.0;
        deck.keyLock = settings.getBoolValue (deckSettingKey ("keyLock", d), true);
        // The engine deck gets its values here, so it starts from this state, such as a fader of
        // 0.85, before any control is touched.
        pushChannel (d);
    }

    quantize = settings.getBoolValue ("decks.quantize", true);
    faderFxMode = juce::jlimit (0, 3, settings.getIntValue ("decks.faderFX", 0));
    tempoBlend = settings.getBoolValue ("decks.tempoBlend", false);
    cueMix = settings.getDoubleValue ("decks.cueMix", 0.0);
    cueVolume = settings.getDoubleValue ("decks.cueVolume", 0.8);
    previewInHeadphones = settings.getBoolValue ("decks.previewInHeadphones", true);

    engine.cueMix = (float) juce::jlimit (0.0, 1.0, cueMix);
    engine.cueVolume = (float) juce::jlimit (0.0, 1.0, cueVolume);
    // Must be set before the preview is routed below, because headphonePairUsable reads the pair
    // back from the engine.
    engine.cueChannel = settings.getIntValue ("decks.cueChannel", -1);

    // The crossfader starts in the centre, where both decks play at full gain.
    applyCrossfader();

    engine.setSourceHeadphonesOnly (&appState.preview.audioSource(), headphonePairUsable() && previewInHeadphones);

    // What a crash or a kill left unfinished is finished before anything new
    // is recorded beside it, and the user hears of it once.
    if (const auto told = tunelark::recoverUnfinishedRecordings (recordingsFolder(), shownFolder (recordingsFolder())); !told.isEmpty())
        tunelark::showBox (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (told.size() == 1 ? "Recording recovered" : "Recordings recovered")
                               .withMessage (told.joinIntoString ("\n"))
                               .withButton ("OK"));
    loadMicPrefs();

    midi = std::make_unique<MidiController> (settings);
    // A damaged mapping was set aside and the controller starts without it:
    // told like the other documents set aside, or the mapping would seem lost.
    if (midi->loadNotice().isNotEmpty())
        showError (midi->loadNotice());
    midi->setGamepad (std::make_unique<GamepadInput> (*midi));
    // These hooks capture this object, which is why the destructor destroys the controller early.
    midi->onCommand = [this] (const tunelark::midi::Command& command) { handleCommand (command); };
    midi->lightState = [this] (const tunelark::midi::Action& action) { return lightState (action); };
    midi->onSamplerPad = [this] (int note, int velocity) { padNoteHook (note, velocity); };
    appState.loadToDeck = [this] (const juce::String& trackId, int deck) { load (trackId, deck); };

    // Started last, so the first tick finds the settings, the controller and the hooks in place.
    startTimer (16);
}

LiveDecks::~LiveDecks()
{
    stopTimer();
    // A call from callAfter may still be waiting. During teardown the shared flag still exists, so
    // its value is what stops such a call; once the object is gone, the weak pointer no longer
    // locks.
    alive->store (false);
    appState.loadToDeck = nullptr;

    // Destroyed before the rest is taken down, so its hooks can't call into a half-closed object.
    midi.reset();
    // The program can close over an open broadcast window, which the modal
    // manager deletes only after every screen: its panel uses the controller
    // until it goes, so it goes first.
    if (auto* dialog = ::broadcast::openDialog())
        dialog->clearContentComponent();
    broadcast.reset();

    // A set being recorded is finished here, with its tracklist, while the
    // library that names its tracks is still there.
    if (isRecording())
        finishRecording();

    for (auto& mic : engine.mics)
        mic.on = false;
    engine.talkoverHeld = false;
    engine.closeMicInputs();

    // Cleared only while it still points here, so a newer controller's registration survives.
    if (instance == this)
        instance = nullptr;
}

// The result is a stored key: "pitchRange" for deck 1 gives "decks.pitchRangeB". Changing the
// pattern would orphan the values users have already saved.
juce::String LiveDecks::deckSettingKey (const char* name, int deck)
{
    return juce::String ("decks.") + name + (deck == 0 ? "A" : "B");
}

//==============================================================================
void LiveDecks::pushChannel (int d)
{
    const auto& s = decks[(size_t) d];
    Deck& deck = *engine.decks[(size_t) d];
    // Cut and boost have different scales: a knob at -0.5 gives -13 dB and one at +0.5 gives +3
    // dB, with limits of -26 and +6 dB.
    const auto eqDb = [] (double value)
    {
        const auto k = juce::jlimit (-1.0, 1.0, value);
        return (float) (k < 0 ? k * 26.0 : k * 6.0);
    };
    deck.eqLowDb = eqDb (s.eqLow);
    deck.eqMidDb = eqDb (s.eqMid);
    deck.eqHighDb = eqDb (s.eqHigh);
    deck.filter = (float) juce::jlimit (-1.0, 1.0, s.filter);
    deck.fader = (float) juce::jlimit (0.0, 1.0, s.volume);
    // The knob spans 12 dB each way and is turned into a linear factor: 0.5 is +6 dB, or 10^0.3,
    // about 2.0; 0 gives exactly 1.
    deck.trimGain = (float) std::pow (10.0, 12.0 * juce::jlimit (-1.0, 1.0, s.gain) * 0.05);
    deck.keyLock = s.keyLock;
    deck.uiKeyLock = s.keyLock;
    deck.echoOn = s.echoOn;
    deck.reverbOn = s.reverbOn;
    deck.crusherOn = s.crushOn;
    deck.echoAmount = (float) juce::jlimit (0.0, 1.0, s.echoAmount);
    deck.reverbAmount = (float) juce::jlimit (0.0, 1.0, s.reverbAmount);
    deck.crusherAmount = (float) juce::jlimit (0.0, 1.0, s.crushAmount);
    deck.echoBeats = (float) s.echoBeats;
}

void LiveDecks::saveSettings()
{
    auto& settings = appState.settings();
    for (int d = 0; d < 2; ++d)
    {
        settings.setValue (deckSettingKey ("pitchRange", d), decks[(size_t) d].pitchRange);
        settings.setValue (deckSettingKey ("keyLock", d), decks[(size_t) d].keyLock);
    }
    settings.setValue ("decks.quantize", quantize);
    settings.setValue ("decks.faderFX", faderFxMode);
    settings.setValue ("decks.tempoBlend", tempoBlend);
    settings.setValue ("decks.cueMix", cueMix);
    settings.setValue ("decks.cueVolume", cueVolume);
    // The engine holds the only copy of this setting, so it is read back from there.
    settings.setValue ("decks.cueChannel", engine.cueChannel.load());
    settings.setValue ("decks.previewInHeadphones", previewInHeadphones);
}

bool LiveDecks::headphonePairUsable() const
{
    const int c = engine.cueChannel.load();
    // A pair starting below output 2 is refused. That covers -1, the default when nothing is
    // stored, and any pair that would overlap the first two outputs.
    if (c < 2)
        return false;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return false;
    const auto active = device->getActiveOutputChannels();
    // Both halves must be switched on: for 2, outputs 2 and 3 counted from zero. A channel past
    // the device's last one reads as a clear bit, so a mono remainder gives false.
    return active[c] && active[c + 1];
}

void LiveDecks::callAfter (int milliseconds, std::function<void()> fn)
{
    // The call holds the flag weakly, so a long delay doesn't keep it alive, and checks it just
    // before running fn.
    auto guarded = [guard = std::weak_ptr<std::atomic<bool>> (alive), fn = std::move (fn)]
    {
        const auto flag = guard.lock();
        if (flag != nullptr && flag->load())
            fn();
    };
    if (clock.schedule)
        clock.schedule (milliseconds, std::move (guarded));
    else
        tunelark::callAfterDelay (milliseconds, std::move (guarded));
}

void LiveDecks::triggerSoundPad (int pad)
{
    // Reports a press only; no matching release is sent from here.
    soundPadTrigger (pad, true);
}

//==============================================================================
std::optional<bool> LiveDecks::lightState (const tunelark::midi::Action& action)
{
    using A = tunelark::midi::Action;
    const int kind = (int) action.type;
    if (kind < 0 || kind >= A::kindCount)
        return std::nullopt;

    // Every deck number but 0 reads deck B here; the effect lights treat deck 2 separately below.
    const int d = action.deck == 0 ? 0 : 1;
    const auto& s = decks[(size_t) d];
    // Effects count from 0 here (echo, reverb, crush), while toggleEffect counts from 1. An
    // unknown number is simply unlit.
    const auto effectOn = [] (const DeckState& deck, int effect) {
        return effect == 0 ? deck.echoOn : effect == 1 ? deck.reverbOn : effect == 2 ? deck.crushOn : false;
    };
    auto* studio = SamplerStudio::instance;

    switch (action.type)
    {
        case A::play: return s.playing;
        case A::cue: return loadedTrack (d) != nullptr && !s.playing;
        case A::sync: return s.tempoMatched || s.syncLock;
        case A::keyLock: return s.keyLock;
        case A::hotCue: return action.param >= 0 && action.param <= 7 && s.hotCues[(size_t) action.param].has_value();
        case A::loop: return s.loopBeats.has_value() && *s.loopBeats == action.param;
        case A::stem:
        {
            if (action.param < 0 || action.param > 5)
                return false;
            const Deck& deck = *engine.decks[(size_t) d];
            int position = -1;
            // The action names a stem kind, but mutes are stored by position in the deck's stem
            // list. If kind 3 stands second in the list, its light follows stemMuted[1]. With no
            // list, kinds 0 to 3 serve as their own positions and 4 and 5 stay dark.
            if (deck.stemKinds.empty())
                position = action.param < 4 ? action.param : -1;
            for (size_t i = 0; i < deck.stemKinds.size(); ++i)
                if ((int) deck.stemKinds[i] == action.param)
                    position = (int) i;
            return position >= 0 && position < 6 && deck.hasStems && !s.stemMuted[(size_t) position];
        }
        case A::headphoneCue: return headphoneCue[(size_t) d];
        case A::load: return loadedTrack (d) != nullptr;
        case A::effect:
        {
            // Parameter 3 stands for whichever effect is currently selected.
            const int effect = action.param == 3 ? fxSelected : action.param;
            // Deck 2 means the decks chosen by fxChannel: 0 is A, 1 is B, and 2 lights when either
            // deck has the effect on.
            if (action.deck == 2)
            {
                if (fxChannel == 0)
                    return effectOn (decks[0], effect);
                if (fxChannel == 1)
                    return effectOn (decks[1], effect);
                if (fxChannel == 2)
                    return effectOn (decks[0], effect) || effectOn (decks[1], effect);
                return false;
            }
            return effectOn (s, effect);
        }
        case A::soundPad:
            // Without a hook there is no answer, which leaves the light as it is rather than
            // turning it off.
            if (soundPadLight)
                return soundPadLight (action.param);
            return std::nullopt;
        case A::syncLock: return s.syncLock;
        case A::shift: return shiftHeld;
        case A::loopIn: return s.loopIn.has_value();
        case A::loopOut:
        case A::reloop: return s.loopActive;
        case A::slip: return s.slip;
        case A::quantize: return quantize;
        case A::record: return engine.liveRecorder.load() != nullptr;
        case A::faderFX: return faderFxMode != 0;
        case A::tempoBlend: return tempoBlend;
        case A::broadcast: return broadcast != nullptr && ::broadcast::isLive (broadcast->session.get());
        case A::micOn: return action.param <= 0 ? mics[0].on : mics[1].on;
        // Also lit while the engine holds the gain below 0.9, so the light stays on after the
        // button is released until the music has nearly recovered.
        case A::talkover: return talkHeld || engine.talkoverGain.load() < 0.9f;
        case A::looperRecord:
        case A::looperSource:
        case A::looperUndo:
            if (looperLight)
                return looperLight (kind);
            return std::nullopt;
        case A::samplerPad:
            if (studio == nullptr)
                return std::nullopt;
            return studio->isPadSounding (action.param);
        case A::padsPlay:
            if (studio == nullptr)
                return std::nullopt;
            return studio->padEngine.playing.load();
        case A::groovePlay:
            if (studio == nullptr)
                return std::nullopt;
            return studio->grooveEngine.playing.load();
        case A::padsFill:
            if (studio == nullptr)
                return std::nullopt;
            return studio->padEngine.fill.load();
        case A::padsScene:
            if (studio == nullptr)
                return std::nullopt;
            return studio->kit.scenes[(size_t) juce::jlimit (0, 7, action.param)].saved;
        default: return std::nullopt;
    }
}

void LiveDecks::padNoteHook (int note, int velocity)
{
    auto* studio = SamplerStudio::instance;
    if (appState.screen != 3 || studio == nullptr)
        return;

    // Pads are numbered through all banks, 16 to a bank: bank 2, pad 5 is slot 37.
    const int slot = studio->currentBank * 16 + studio->selectedPad;
    // Note 48 plays the pad at its own pitch; note 60 is 12 above it. Release must use the same
    // slot and pitch as the trigger.
    const double pitch = note - 48;
    if (velocity <= 0)
    {
        studio->padEngine.releaseNote (slot, pitch);
        // Releases are counted down even when the arpeggiator is off, though presses are counted
        // only when it is on, so the count is held at zero.
        studio->heldCount = std::max (0, studio->heldCount - 1);
        return;
    }

    const auto& banks = studio->kit.banks;
    // The indexes are checked before the pad is read; an invalid selection counts as arpeggiator
    // off.
    const bool arpOn = studio->currentBank >= 0 && studio->currentBank < (int) banks.size() && studio->selectedPad >= 0 &&
                       studio->selectedPad < 16 && banks[(size_t) studio->currentBank].pads[(size_t) studio->selectedPad].arp.on;
    if (arpOn)
    {
        // A first key after all were released starts a new chord. Released notes stay in the list
        // until then, since a release lowers only the count.
        if (studio->heldCount <= 0)
        {
            studio->heldCount = 1;
            studio->heldNotes.clear();
        }
        else
        {
            ++studio->heldCount;
        }
        auto& held = studio->heldNotes;
        const int offset = note - 48;
        // Keeps at most 16 different offsets, in the order they were pressed.
        if (held.size() <= 15 && std::find (held.begin(), held.end(), offset) == held.end())
            held.push_back (offset);
    }
    // Velocity 127 becomes full level and 64 about 0.5.
    studio->padEngine.trigger (slot, (float) juce::jlimit (0.0, 1.0, velocity / 127.0), pitch);
}

//==============================================================================
// Shared steps of the deck operations.

tunelark::Track* LiveDecks::trackOn (int deck)
{
    return loadedTrack (deck);
}

void LiveDecks::setStatus (int deck, const juce::String& text)
{
    auto& d = decks[(size_t) deck];
    d.status = text;
    // Stamped from the replaceable clock, so the age of a status must be measured against that
    // same clock.
    d.statusMs = clock.milliseconds();
}

void LiveDecks::sendEvent (const char* name, const juce::NamedValueSet& params)
{
    if (Analytics::isEnabled())
        Analytics::send (name, params);
}

void LiveDecks::setRate (int deck, double rate)
{
    Deck& d = *engine.decks[(size_t) deck];
    // Limits any tempo to between a quarter and four times normal speed: 5 becomes 4. Both engine
    // values get the same limited number, so they agree after each call.
    const auto r = juce::jlimit (0.25, 4.0, rate);
    d.uiTempoRatio = r;
    d.tempoRatio = r;
}
