// Controller commands: one table from each action and phase to what it does.

#include "decks/LiveDecks.h"

#include "broadcast/Controller.h"
#include "engine/DeckEngine.h"
#include "sampler/studio/SamplerStudio.h"

#include <cmath>

namespace
{
// A fader or knob position 0..1 as -1..+1.
double bipolar (double value)
{
    // 0 gives -1, 0.5 gives 0 and 1 gives +1.
    return 2 * value - 1;
}

// The same with a small flat centre, so a knob left near the middle is exactly neutral.
double withDeadZone (double value)
{
    // Values between about 0.485 and 0.515 become 0: 0.504 would be 0.008 and is flattened.
    // Outside the zone the value is not rescaled, so it steps from 0 straight to about 0.03.
    const double c = bipolar (value);
    return std::abs (c) < 0.03 ? 0.0 : c;
}
} // namespace

// Absolute, relative and release commands each have their own block that returns, so what reaches
// the last switch is a press. An action without a case in its phase is ignored.
void LiveDecks::handleCommand (const tunelark::midi::Command& command)
{
    using A = tunelark::midi::Action;
    using C = tunelark::midi::Command;
    const auto kind = command.action.type;
    const int deck = command.action.deck;
    const int param = command.action.param;
    const double value = command.value;

    // Deck 2 on the effect actions stands for the FX channel's decks.
    if (deck == 2 && (kind == A::effect || kind == A::effectAmount || kind == A::echoShorter || kind == A::echoLonger))
    {
        if (fxChannel == 0 || fxChannel == 2)
        {
            auto copy = command;
            copy.action.deck = 0;
            handleCommand (copy);
        }
        if (fxChannel == 1 || fxChannel == 2)
        {
            auto copy = command;
            copy.action.deck = 1;
            handleCommand (copy);
        }
        return;
    }

    // Only the four phases and the known kinds exist; a deck other than A or B
    // (from a hand-edited mapping) would reach past the two decks.
    if ((int) command.type < C::press || (int) command.type > C::relative)
        return;
    // Actions that concern no deck, such as record or crossfader, must also carry deck 0 or 1 to
    // get past this.
    if ((int) kind < 0 || (int) kind >= A::kindCount || deck < 0 || deck > 1)
        return;

    auto& s = decks[(size_t) deck];
    // May be null, so each use below checks it first.
    auto* studio = SamplerStudio::instance;

    if (command.type == C::absolute)
    {
        switch (kind)
        {
            case A::pitch:
            {
                // The fader covers the deck's own pitch range: with a range of 8, a value of 0.75
                // gives +4 percent. The flat centre scales along, here anything under 0.16
                // percent.
                double p = bipolar (value) * s.pitchRange;
                if (std::abs (p) < 0.02 * s.pitchRange)
                    p = 0;
                setPitch (deck, p);
                break;
            }
            case A::eqHigh:
                s.eqHigh = withDeadZone (value);
                pushChannel (deck);
                break;
            case A::eqMid:
                s.eqMid = withDeadZone (value);
                pushChannel (deck);
                break;
            case A::eqLow:
                s.eqLow = withDeadZone (value);
                pushChannel (deck);
                break;
            case A::filter:
                s.filter = withDeadZone (value);
                pushChannel (deck);
                break;
            case A::volume:
                // Volume runs from 0 to 1 and is taken as it comes, with no centre to protect.
                s.volume = value;
                pushChannel (deck);
                break;
            case A::gain:
                s.gain = juce::jlimit (-1.0, 1.0, withDeadZone (value));
                pushChannel (deck);
                break;
            case A::effectAmount:
            {
                // The knob moves the amount of each effect that is on. With none on it sets all
                // three, so whichever is switched on next starts at the knob's position.
                const bool any = s.echoOn || s.reverbOn || s.crushOn;
                if (s.echoOn || !any)
                    s.echoAmount = value;
                if (s.reverbOn || !any)
                    s.reverbAmount = value;
                if (s.crushOn || !any)
                    s.crushAmount = value;
                pushEffects (deck);
                break;
            }
            case A::crossfader:
                crossfader = withDeadZone (value);
                // Also reapplies fader FX and tempo blend, which both depend on the crossfader's
                // position.
                applyCrossfader();
                break;
            case A::cueMix: setCueMix (value); break;
            case A::headphoneVolume: setCueVolume (value); break;
            case A::micLevel: setMicLevel (param > 0 ? 1 : 0, value); break;
            default: break;
        }
        return;
    }

    if (command.type == C::relative)
    {
        // Jog passes the full movement on, while browse uses only its direction and moves one row
        // per command, however large the value.
        if (kind == A::jog)
            jog (deck, value);
        else if (kind == A::browse)
            browse (value > 0 ? 1 : -1);
        return;
    }

    if (command.type == C::release)
    {
        switch (kind)
        {
            case A::sync: syncReleased (deck); break;
            // One flag serves both decks: shift held on either side changes cue, sync and hot cue
            // presses on both.
            case A::shift: shiftHeld = false; break;
            case A::soundPad:
                if (soundPadTrigger)
                    soundPadTrigger (param, false);
                break;
            case A::talkover:
                // Undoes both flags set by the press; the engine keeps its own copy.
                talkHeld = false;
                engine.talkoverHeld = false;
                break;
            case A::samplerPad:
                if (studio != nullptr)
                    studio->padUp (param);
                break;
            case A::padsFill:
                if (studio != nullptr)
                    studio->setFill (false);
                break;
            default: break;
        }
        return;
    }

    // Presses.
    switch (kind)
    {
        case A::play: togglePlay (deck); break;
        case A::cue:
            if (shiftHeld)
                setCue (deck);
            else
                cue (deck);
            break;
        case A::sync:
            if (shiftHeld)
                setSyncLock (deck, !s.syncLock);
            else
                syncPressed (deck);
            break;
        case A::keyLock: setKeyLock (deck, !s.keyLock); break;
        case A::hotCue:
            // A deck has eight hot cues, 0 to 7; any other number is ignored.
            if (param < 0 || param > 7)
                break;
            if (shiftHeld)
                clearHotCue (deck, param);
            else
                hotCue (deck, param);
            break;
        case A::loop: toggleLoop (deck, param); break;
        case A::stem:
        {
            // The command names a stem by its kind, while toggleStem takes a position in the
            // deck's list. If the list holds kinds 1 and 3, param 3 becomes position 1. Without a
            // list, params 0 to 3 are used as positions directly, and a kind that is not found
            // stays -1.
            const auto& kinds = engine.decks[(size_t) deck]->stemKinds;
            int position = -1;
            if (kinds.empty())
                position = param >= 0 && param <= 3 ? param : -1;
            for (size_t i = 0; i < kinds.size() && position < 0; ++i)
                if ((int) kinds[i] == param)
                    position = (int) i;
            toggleStem (deck, position);
            break;
        }
        case A::headphoneCue: toggleHeadphoneCue (deck); break;
        case A::load: loadBrowsed (deck); break;
        // Param 3 stands for the effect chosen with fxSelect. toggleEffect counts from 1, so a
        // selection of 2, Crush, is passed as 3.
        case A::effect: toggleEffect (deck, (param == 3 ? fxSelected : param) + 1); break;
        case A::browseUp: browse (-1); break;
        case A::browseDown: browse (1); break;
        case A::soundPad:
            if (soundPadTrigger)
                soundPadTrigger (param, true);
            break;
        case A::hotCueDelete: clearHotCue (deck, juce::jlimit (0, 7, param)); break;
        case A::syncLock: setSyncLock (deck, !s.syncLock); break;
        case A::echoShorter: stepEchoLength (deck, -1); break;
        case A::echoLonger: stepEchoLength (deck, 1); break;
        case A::shift: shiftHeld = true; break;
        case A::setCue: setCue (deck); break;
        case A::fxSelect:
        {
            // Steps from Echo to Reverb to Crush and back to Echo. Nothing is switched on; only
            // the target of later effect presses changes, and the decks on the FX channel show its
            // name.
            fxSelected = (fxSelected + 1) % 3;
            const juce::String text = juce::String ("FX: ") + (fxSelected == 0 ? "Echo" : fxSelected == 1 ? "Reverb" : "Crush");
            if (fxChannel == 0 || fxChannel == 2)
                setStatus (0, text);
            if (fxChannel == 1 || fxChannel == 2)
                setStatus (1, text);
            break;
        }
        case A::beatFxDeck:
        {
            // Deck A and deck B pressed together (within 60 ms) mean both decks.
            const auto now = clock.milliseconds();
            // Deck A at 1000 ms selects A, and deck B at 1040 ms then selects both; at 1100 ms it
            // would have selected B alone. Pressing the same deck twice quickly does not count as
            // a pair, nor does a press that follows the "both" button.
            if (param <= 1 && now - fxChannelPressMs <= 59 && fxChannelLastPressed != param && fxChannelLastPressed < 2)
                fxChannel = 2;
            else
                fxChannel = param;
            // Remembered after every press, so each one is measured against the press just before
            // it.
            fxChannelPressMs = now;
            fxChannelLastPressed = param;
            break;
        }
        case A::beatJumpBack: beatJump (deck, -s.beatJumpBeats); break;
        case A::beatJumpForward: beatJump (deck, s.beatJumpBeats); break;
        case A::loopIn: loopIn (deck); break;
        case A::loopOut: loopOut (deck); break;
        case A::reloop: reloop (deck); break;
        case A::slip: toggleSlip (deck); break;
        case A::brake: brake (deck); break;
        case A::quantize:
            quantize = !quantize;
            saveSettings();
            break;
        case A::record: toggleRecording(); break;
        case A::faderFX: cycleFaderFX(); break;
        case A::tempoBlend: setTempoBlend (!tempoBlend); break;
        case A::broadcast: broadcastController().toggle(); break;
        case A::micOn:
        {
            const int mic = param > 0 ? 1 : 0;
            // Param picks the microphone, 0 for the first and anything above for the second, and
            // the press flips its current state.
            setMicOn (mic, !mics[(size_t) mic].on);
            break;
        }
        case A::talkover:
            talkHeld = true;
            engine.talkoverHeld = true;
            break;
        case A::looperRecord:
        case A::looperSource:
        case A::looperUndo:
            if (looperAction)
                looperAction ((int) kind);
            break;
        case A::samplerPad:
            if (studio != nullptr)
                studio->padDown (param);
            break;
        case A::padsPlay:
            if (studio != nullptr)
            {
                // Whether to start or stop is read from the engine itself, so the button stays
                // right when the pattern was started or stopped elsewhere.
                if (studio->padEngine.playing.load())
                    studio->stopPattern();
                else
                    studio->startPattern();
            }
            break;
        case A::groovePlay:
            if (studio != nullptr)
            {
                if (studio->grooveEngine.playing.load())
                    studio->stopGroove();
                else
                    studio->startGroove();
            }
            break;
        case A::padsFill:
            // Fill lasts as long as the pad is held; the release switch turns it off again.
            if (studio != nullptr)
                studio->setFill (true);
            break;
        case A::padsScene:
            if (studio != nullptr)
                studio->recallScene (param);
            break;
        // Faders, knobs and encoders do nothing on a press.
        case A::pitch:
        // This switch has no default, so a new action needs its own case here before a press does
        // anything.
        case A::jog:
        case A::eqHigh:
        case A::eqMid:
        case A::eqLow:
        case A::filter:
        case A::volume:
        case A::effectAmount:
        case A::crossfader:
        case A::cueMix:
        case A::headphoneVolume:
        case A::browse:
        case A::gain:
        case A::micLevel: break;
    }
}
