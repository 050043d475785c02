// Every controller action in every phase: what it does, and that the phases an
// action doesn't use change nothing.

#include "decks/DecksHarness.h"
#include "decks/PadVoices.h"

#include "broadcast/Controller.h"
#include "sampler/studio/SamplerStudio.h"
#include "stems/StemService.h"
#include "support/StemServiceProbe.h"

#include <set>
#include <sstream>

using namespace deckstest;

namespace
{
using A = tunelark::midi::Action;
using C = tunelark::midi::Command;

// Value-initialises nothing beyond the five fields it sets, so each row spells out deck, param and
// value even where the action ignores them; a 0 in the tables often just fills the slot.
C command (A::Type kind, int deck, int param, C::Type type, double value)
{
    C c;
    c.action.type = kind;
    c.action.deck = deck;
    c.action.param = param;
    c.type = type;
    c.value = value;
    return c;
}
} // namespace

// Both tests of "does nothing" and the table rows lean on one idea: take the fingerprint, send a
// command, take it again. The hooks' calls are collected in pads and looper so that a stray
// callback shows up as well.
class ControllerCommands : public DecksTest
{
protected:
    // Everything a command could change, as one text; without the status
    // texts and microphones, which the recorder and microphones own.
    std::string fingerprint (bool all = true)
    {
        std::ostringstream o;
        // The stream's default of 6 significant digits would round away small moves; with 10, a
        // shift of a microsecond in a position such as 12.5 still alters the text.
        o.precision (10);
        for (int d = 0; d < 2; ++d)
        {
            // The state shown to the user and the values the audio engine reads are both recorded,
            // so a command that slips into only one of them is still noticed.
            const auto& s = shown (d);
            Deck& e = deck (d);
            o << s.trackId << '|' << e.shownPlaying() << s.playing << '|' << e.shownPosition() << '|' << s.pitch << ' ' << s.pitchRange
              << '|' << s.eqLow << ' ' << s.eqMid << ' ' << s.eqHigh << ' ' << s.filter << ' ' << s.volume << ' ' << s.gain << '|'
              << s.keyLock << s.syncLock << s.tempoMatched << s.loopActive << s.slip << s.loopIn.has_value() << s.loopBeats.value_or (-1)
              << '|';
            // An empty cue prints as -1, which keeps "no cue" distinct from a cue at position 0.
            for (const auto& h : s.hotCues)
                o << h.value_or (-1) << ',';
            for (bool m : s.stemMuted)
                o << m;
            // postedCount catches a command posted to the deck even when the other values end up
            // the same. The cue point and split state are looked up by the ids a and b, whichever
            // track the deck holds at that moment.
            o << s.soloStem << '|' << (all ? s.status : juce::String()) << '|' << s.echoOn << s.reverbOn << s.crushOn << ' ' << s.echoAmount
              << ' ' << s.reverbAmount << ' ' << s.crushAmount << ' ' << s.echoBeats << ' ' << s.platterAngle << '|' << e.postedCount.load()
              << ' ' << e.tempoRatio.load() << ' ' << e.crossfadeGain.load() << ' ' << e.fader.load() << ' ' << e.trimGain.load() << ' '
              << e.eqLowDb.load() << ' ' << e.eqMidDb.load() << ' ' << e.eqHighDb.load() << ' ' << e.filter.load() << ' '
              << e.keyLock.load() << e.echoOn.load() << e.reverbOn.load() << e.crusherOn.load() << ' ' << e.echoAmount.load()
              << e.reverbAmount.load() << e.crusherAmount.load() << e.echoBeats.load() << '|' << engine().cueOn[(size_t) d].load()
              << decks->headphoneCue[(size_t) d] << '|' << decks->syncPressMs[(size_t) d] << '|'
              << track (d == 0 ? "a" : "b").cuePoint.value_or (-1) << state->stems.isSplitting (d == 0 ? "a" : "b") << "\n";
        }
        // For the hooks only the number of recorded calls goes in, which is enough because each
        // call appends an entry. The broadcast is reduced to whether it exists.
        o << decks->crossfader << ' ' << decks->shiftHeld << ' ' << decks->fxChannel << ' ' << decks->fxSelected << ' '
          << decks->fxChannelPressMs << ' ' << decks->quantize << ' ' << decks->faderFxMode << ' ' << decks->tempoBlend << ' '
          << decks->talkHeld << engine().talkoverHeld.load() << ' ' << decks->cueMix << ' ' << decks->cueVolume << ' '
          << engine().cueMix.load() << ' ' << engine().cueVolume.load() << ' ' << decks->browsedTrackId << ' '
          << (decks->broadcast != nullptr) << ' ' << state->screen << ' ' << pads.size() << ' ' << looper.size() << '\n';
        if (all)
            o << decks->mics[0].on << decks->mics[1].on << decks->mics[0].level << decks->mics[1].level << '\n';
        // The pointer is null until a studio has been made, so the fingerprint also works for the
        // first checks of the test, which run before that.
        if (auto* studio = SamplerStudio::instance)
            o << studio->padEngine.waitingEvents() << padVoices (studio->padEngine, false) << studio->padEngine.playing.load() << studio->padEngine.fill.load()
              << studio->grooveEngine.playing.load() << studio->currentScene;
        return o.str();
    }

    void send (const C& c) { decks->handleCommand (c); }

    std::vector<std::pair<int, bool>> pads;
    std::vector<int> looper;
};

TEST_F (ControllerCommands, EveryActionInEveryPhase)
{
    testsupport::SplitHold hold (state->stems); // the split asked for stays running
    // Both model variables name the same small file, written just below, so the stem row has a
    // model path to work with and a press can start a split.
    const testsupport::ScopedEnv model4 ("TUNELARK_STEM_MODEL", temp.file ("model.onnx").getFullPathName());
    const testsupport::ScopedEnv model6 ("TUNELARK_STEM_MODEL_6S", temp.file ("model.onnx").getFullPathName());
    temp.file ("model.onnx").replaceWithText ("model");

    // At 120 beats per minute a beat lasts 0.5 s, and the beat jump and loop rows depend on that.
    // The third track is there to be browsed to and loaded late in the table.
    addTrack ("a", 20.0, 120.0);
    addTrack ("b", 20.0, 120.0);
    addTrack ("c", 20.0, 120.0);
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    state->setScreen (2);

    // Without the add-ons' hooks and without a sampler studio these do nothing.
    for (auto kind : { A::soundPad, A::looperRecord, A::looperSource, A::looperUndo, A::samplerPad, A::padsPlay, A::groovePlay, A::padsFill,
                       A::padsScene })
        for (auto type : { C::press, C::release })
        {
            // This loop has to run before the hooks are assigned and the studio is created below;
            // afterwards the same commands do have an effect.
            const auto before = fingerprint();
            send (command (kind, 0, 1, type, 0));
            EXPECT_EQ (fingerprint(), before) << tunelark::midi::actionName (kind);
        }

    // The hooks only record what they were given, so a row can compare the last entry: pad number
    // and down flag here, the action code for the looper.
    decks->soundPadTrigger = [this] (int pad, bool down) { pads.push_back ({ pad, down }); };
    decks->looperAction = [this] (int kind) { looper.push_back (kind); };
    // Creating the studio here makes the sampler part of the fingerprint appear, so no fingerprint
    // taken earlier may be compared with one taken later.
    auto& studio = state->samplerStudio();
    // The padsScene row switches to scene 2, so that scene is marked as saved first.
    studio.kit.scenes[2].saved = true;

    double mark = 0; // a value a row's setup keeps for its check
    // References, not copies: the checks read the decks as they are after each command, including
    // after the load row puts another track on deck 1.
    auto& a = shown (0);
    auto& b = shown (1);
    // Pads 3 and 5 are the ones the samplerPad release and press rows play, and they need a sample
    // to give a voice.
    studio.padEngine.setSample (3, padSample (44100));
    studio.padEngine.setSample (5, padSample (44100));
    // The escapes are the UTF-8 bytes of an ellipsis, hence fromUTF8. The space after the last one
    // matters: a hex escape takes in every hex digit that follows it.
    const auto splitting = juce::String::fromUTF8 ("Splitting stems\xe2\x80\xa6 the pads light up when it's done");

    // Setup runs before the reference fingerprint is taken, so what it changes is never counted as
    // the command's doing.
    struct Row
    {
        A::Type kind;
        int deck, param;
        C::Type type;
        double value;
        std::function<void()> setup; // may be empty
        std::function<void()> check; // empty: nothing may change
    };
    const auto nothing = std::function<void()>();
    // The recorder and the microphones answer these and their own tests check
    // how; here nothing else may change.
    std::string kept;
    const auto elsewhere = [&] { EXPECT_EQ (fingerprint (false), kept); };

    // The rows form a script, not independent cases: they run top to bottom on the same decks, and
    // many start from what earlier ones left behind, such as a held shift, a chosen effect channel
    // or an active loop. Building the table runs none of the lambdas; they capture by reference
    // and are called in the last loop. Check the neighbours before moving, adding or removing a
    // row.
    const std::vector<Row> rows = {
        // Faders and knobs: bipolar values with a flat centre where the controls have one.
        { A::pitch, 0, 0, C::absolute, 0.6, nothing,
          [&]
          {
              // 0.6 becomes 0.6 * 2 - 1 = 0.2 on the bipolar scale; times a range of 8 that is 1.6
              // percent, and the engine's ratio is 1 + 1.6 / 100 = 1.016.
              EXPECT_NEAR (a.pitch, 1.6, 1e-9);
              EXPECT_NEAR (deck (0).tempoRatio.load(), 1.016, 1e-9);
          } },
        { A::pitch, 0, 0, C::absolute, 0.505, nothing, [&] { EXPECT_EQ (a.pitch, 0.0); } },
        { A::eqHigh, 0, 0, C::absolute, 0.51, nothing, [&] { EXPECT_EQ (a.eqHigh, 0.0); } },
        { A::eqHigh, 0, 0, C::absolute, 0.52, nothing,
          [&]
          {
              // 0.52 maps to 0.04, just outside the flat centre, while 0.51 in the row above maps
              // to 0.02 and is pulled to 0. The value is not rescaled after the flat part: 0.04 *
              // 6 dB = 0.24 dB.
              EXPECT_NEAR (a.eqHigh, 0.04, 1e-9);
              EXPECT_NEAR (deck (0).eqHighDb.load(), 0.24, 1e-6);
          } },
        { A::eqMid, 1, 0, C::absolute, 0.25, nothing,
          [&]
          {
              // Cut and boost have different scales: -0.5 gives -13 dB, so 26 dB per unit
              // downwards, against 6 dB per unit upwards in the neighbouring rows.
              EXPECT_EQ (b.eqMid, -0.5);
              EXPECT_EQ (deck (1).eqMidDb.load(), -13.0f);
          } },
        { A::eqLow, 0, 0, C::absolute, 1.0, nothing,
          [&]
          {
              EXPECT_EQ (a.eqLow, 1.0);
              EXPECT_EQ (deck (0).eqLowDb.load(), 6.0f);
          } },
        { A::filter, 1, 0, C::absolute, 0.0, nothing,
          [&]
          {
              EXPECT_EQ (b.filter, -1.0);
              EXPECT_EQ (deck (1).filter.load(), -1.0f);
          } },
        { A::volume, 1, 0, C::absolute, 0.3, nothing,
          [&]
          {
              // Volume is not bipolar: 0.3 passes through unchanged, so exact comparison works, as
              // a double in the shown state and as a float in the engine.
              EXPECT_EQ (b.volume, 0.3);
              EXPECT_EQ (deck (1).fader.load(), 0.3f);
          } },
        { A::gain, 0, 0, C::absolute, 1.0, nothing,
          [&]
          {
              // Full gain is a factor of 10^0.6, about 3.98, which is +12 dB. The next row checks
              // that the flat centre gives a factor of exactly 1.
              EXPECT_EQ (a.gain, 1.0);
              EXPECT_NEAR (deck (0).trimGain.load(), std::pow (10.0, 0.6), 1e-5);
          } },
        { A::gain, 0, 0, C::absolute, 0.505, nothing,
          [&]
          {
              EXPECT_EQ (a.gain, 0.0);
              EXPECT_EQ (deck (0).trimGain.load(), 1.0f);
          } },
        { A::effectAmount, 1, 0, C::absolute, 0.3, [&] { b.reverbOn = true; },
          [&]
          {
              // With one effect on, the knob moves only that effect's amount; the other two keep
              // 0.5.
              EXPECT_EQ (b.reverbAmount, 0.3);
              EXPECT_EQ (b.echoAmount, 0.5);
              EXPECT_EQ (b.crushAmount, 0.5);
              EXPECT_EQ (deck (1).reverbAmount.load(), 0.3f);
          } },
        { A::effectAmount, 1, 0, C::absolute, 0.9, [&] { b.reverbOn = false; },
          [&]
          {
              // With no effect on, the knob sets all three amounts together.
              EXPECT_EQ (b.reverbAmount, 0.9);
              EXPECT_EQ (b.echoAmount, 0.9);
              EXPECT_EQ (b.crushAmount, 0.9);
              EXPECT_EQ (deck (1).echoAmount.load(), 0.9f);
          } },
        { A::effectAmount, 2, 0, C::absolute, 0.2, [&] { decks->fxChannel = 1; },
          [&]
          {
              // Deck 2 is not a third deck here: it means the deck or decks chosen by fxChannel,
              // so 1 reaches only deck 1 and leaves deck 0 at 0.5.
              EXPECT_EQ (b.echoAmount, 0.2);
              EXPECT_EQ (a.echoAmount, 0.5);
          } },
        { A::crossfader, 0, 0, C::absolute, 0.75, nothing,
          [&]
          {
              // 0.75 maps to 0.5 towards deck 1, three quarters of the way across. Deck 0 gets
              // sqrt(2) * cos(67.5 degrees) = 0.5412, and deck 1 stays at 1 and does not rise
              // above it. In the centre, as the next row shows for deck 0, the gain is 1 too.
              EXPECT_EQ (decks->crossfader, 0.5);
              EXPECT_NEAR (deck (0).crossfadeGain.load(), 0.5412, 1e-4);
              EXPECT_EQ (deck (1).crossfadeGain.load(), 1.0f);
          } },
        { A::crossfader, 0, 0, C::absolute, 0.51, nothing,
          [&]
          {
              EXPECT_EQ (decks->crossfader, 0.0);
              EXPECT_EQ (deck (0).crossfadeGain.load(), 1.0f);
          } },
        { A::cueMix, 0, 0, C::absolute, 0.3, nothing,
          [&]
          {
              EXPECT_EQ (decks->cueMix, 0.3);
              EXPECT_EQ (engine().cueMix.load(), 0.3f);
          } },
        { A::headphoneVolume, 0, 0, C::absolute, 0.6, nothing,
          [&]
          {
              EXPECT_EQ (decks->cueVolume, 0.6);
              EXPECT_EQ (engine().cueVolume.load(), 0.6f);
          } },
        { A::micLevel, 0, 1, C::absolute, 0.4, nothing, elsewhere },

        // Encoders.
        { A::jog, 0, 0, C::relative, 10, nothing, [&] { EXPECT_NEAR (deck (0).shownPosition(), 0.12, 1e-9); } },
        { A::browse, 0, 0, C::relative, -2, [&] { decks->browsedTrackId = "b"; }, [&] { EXPECT_EQ (decks->browsedTrackId, "a"); } },
        { A::browse, 0, 0, C::relative, 3, nothing, [&] { EXPECT_EQ (decks->browsedTrackId, "b"); } },

        // Releases.
        { A::sync, 0, 0, C::release, 0,
          [&]
          {
              // The press is dated 100 ms back, so this release ends a short press, which switches
              // an active sync lock off.
              a.syncLock = true;
              decks->syncPressMs[0] = ms - 100;
          },
          [&]
          {
              EXPECT_FALSE (a.syncLock);
              EXPECT_EQ (a.status, "Sync off");
          } },
        { A::shift, 0, 0, C::release, 0, [&] { decks->shiftHeld = true; }, [&] { EXPECT_FALSE (decks->shiftHeld); } },
        { A::soundPad, 0, 4, C::release, 0, nothing, [&] { EXPECT_EQ (pads.back(), std::make_pair (4, false)); } },
        { A::talkover, 0, 0, C::release, 0,
          [&]
          {
              // The held state lives in two places, the decks and the engine, and the release has
              // to clear both.
              decks->talkHeld = true;
              engine().talkoverHeld = true;
          },
          [&]
          {
              EXPECT_FALSE (decks->talkHeld);
              EXPECT_FALSE (engine().talkoverHeld.load());
          } },
        { A::samplerPad, 0, 3, C::release, 0, [&] { studio.padEngine.trigger (3, 1.0f, 0.0), padVoices (studio.padEngine); },
          [&]
          {
              // In the voice text a pad number followed by + is an open gate and by - a closed
              // one, so the voice must still be listed, but only with its gate closed.
              const auto voices = padVoices (studio.padEngine);
              EXPECT_NE (voices.find (",3-"), std::string::npos) << voices << ": its gate closed";
              EXPECT_EQ (voices.find (",3+"), std::string::npos) << voices;
          } },
        { A::padsFill, 0, 0, C::release, 0, [&] { studio.padEngine.fill = true; }, [&] { EXPECT_FALSE (studio.padEngine.fill.load()); } },

        // Presses.
        { A::play, 0, 0, C::press, 0, nothing,
          [&]
          {
              // Leaves deck 0 playing, which gives the brake row that follows something to stop.
              EXPECT_TRUE (a.playing);
              EXPECT_TRUE (deck (0).shownPlaying());
          } },
        { A::brake, 0, 0, C::press, 0, nothing,
          [&]
          {
              EXPECT_FALSE (a.playing);
              // postedCount is already one past the newest command, so the last one sits at the
              // count minus 1, wrapped to the ring's size.
              EXPECT_EQ (deck (0).commands[(size_t) (deck (0).postedCount.load() - 1) % Deck::ringSize].type, Deck::CommandType::brake);
          } },
        { A::cue, 1, 0, C::press, 0, [&] { deck (1).seek (3.0); },
          [&]
          {
              // With no cue point stored, cue goes back to the start and doesn't store the
              // position 3.0 as a new one. With shift held, in the next row, it does store the
              // position.
              EXPECT_EQ (b.position, 0.0);
              EXPECT_FALSE (track ("b").cuePoint.has_value());
          } },
        { A::cue, 1, 0, C::press, 0,
          [&]
          {
              // Shift stays held after this row; the sync row that follows clears it in its setup.
              decks->shiftHeld = true;
              deck (1).seek (2.0);
          },
          [&] { EXPECT_EQ (track ("b").cuePoint, 2.0); } },
        { A::sync, 1, 0, C::press, 0, [&] { decks->shiftHeld = false; },
          [&]
          {
              // A plain press only notes its time and leaves the lock alone, since its length is
              // known at the release. With shift held, the next row locks at once.
              EXPECT_EQ (decks->syncPressMs[1], ms);
              EXPECT_FALSE (b.syncLock);
          } },
        { A::sync, 1, 0, C::press, 0, [&] { decks->shiftHeld = true; }, [&] { EXPECT_TRUE (b.syncLock); } },
        { A::keyLock, 1, 0, C::press, 0, [&] { decks->shiftHeld = false; },
          [&]
          {
              // Key lock starts on, so one press of this toggle turns it off.
              EXPECT_FALSE (b.keyLock);
              EXPECT_FALSE (deck (1).keyLock.load());
          } },
        { A::hotCue, 0, 3, C::press, 0, nothing, [&] { EXPECT_TRUE (a.hotCues[3].has_value()); } },
        { A::hotCue, 0, 3, C::press, 0, [&] { decks->shiftHeld = true; }, [&] { EXPECT_FALSE (a.hotCues[3].has_value()); } },
        { A::hotCue, 0, 9, C::press, 0, [&] { decks->shiftHeld = false; }, nothing },
        { A::loop, 1, 4, C::press, 0, nothing,
          [&]
          {
              EXPECT_TRUE (b.loopActive);
              EXPECT_EQ (b.loopBeats, 4);
          } },
        { A::stem, 0, 4, C::press, 0, nothing,
          [&]
          {
              // Without stems for the track, a press starts the split rather than muting anything.
              // The split is held, so track a counts as splitting for all the rows after this one.
              EXPECT_TRUE (state->stems.isSplitting ("a"));
              EXPECT_EQ (a.status, splitting);
          } },
        { A::headphoneCue, 1, 0, C::press, 0, nothing,
          [&]
          {
              // With no headphone output chosen the press is refused: the flag stays off and the
              // status tells the user where to choose one.
              EXPECT_FALSE (decks->headphoneCue[1]);
              EXPECT_EQ (b.status, juce::String::fromUTF8 ("Choose a headphone output in Settings \xe2\x86\x92 Audio"));
          } },
        { A::effect, 0, 0, C::press, 0, nothing,
          [&]
          {
              // Params 0 and 1 name echo and reverb directly; param 3, in the next row, means
              // whichever effect fxSelected points at, there 2 for crush.
              EXPECT_TRUE (a.echoOn);
              EXPECT_TRUE (deck (0).echoOn.load());
          } },
        { A::effect, 0, 3, C::press, 0, [&] { decks->fxSelected = 2; }, [&] { EXPECT_TRUE (a.crushOn); } },
        { A::effect, 2, 1, C::press, 0, [&] { decks->fxChannel = 2; },
          [&]
          {
              // fxChannel 2 stands for both decks, so one press switches reverb on for each.
              EXPECT_TRUE (a.reverbOn);
              EXPECT_TRUE (b.reverbOn);
          } },
        { A::effect, 2, 1, C::press, 0, [&] { decks->fxChannel = 1; },
          [&]
          {
              // The press toggles, and now only for deck 1: its reverb goes off again while deck 0
              // keeps the one from the row above.
              EXPECT_TRUE (a.reverbOn);
              EXPECT_FALSE (b.reverbOn);
          } },
        { A::browseUp, 0, 0, C::press, 0, nothing, [&] { EXPECT_EQ (decks->browsedTrackId, "a"); } },
        { A::browseDown, 0, 0, C::press, 0, nothing, [&] { EXPECT_EQ (decks->browsedTrackId, "b"); } },
        { A::soundPad, 0, 2, C::press, 0, nothing, [&] { EXPECT_EQ (pads.back(), std::make_pair (2, true)); } },
        { A::hotCueDelete, 0, 12, C::press, 0, [&] { a.hotCues[7] = 5.0; }, [&] { EXPECT_FALSE (a.hotCues[7].has_value()); } },
        { A::hotCueDelete, 0, -1, C::press, 0, [&] { a.hotCues[0] = 1.0; }, [&] { EXPECT_FALSE (a.hotCues[0].has_value()); } },
        { A::syncLock, 0, 0, C::press, 0, nothing, [&] { EXPECT_TRUE (a.syncLock); } },
        { A::echoShorter, 2, 0, C::press, 0, [&] { decks->fxChannel = 2; },
          [&]
          {
              // The hotCueDelete rows before this pull the param into range, 12 to slot 7 and -1
              // to slot 0, whereas the hotCue row with param 9 does nothing.
              EXPECT_EQ (a.echoBeats, 0.5);
              EXPECT_EQ (b.echoBeats, 0.5);
          } },
        { A::echoLonger, 1, 0, C::press, 0, nothing,
          [&]
          {
              // Only the addressed deck moves one step up, from the 0.5 the previous row left to
              // 0.75.
              EXPECT_EQ (a.echoBeats, 0.5);
              EXPECT_EQ (b.echoBeats, 0.75);
          } },
        { A::shift, 0, 0, C::press, 0, nothing, [&] { EXPECT_TRUE (decks->shiftHeld); } },
        { A::setCue, 0, 0, C::press, 0,
          [&]
          {
              decks->shiftHeld = false;
              deck (0).seek (1.5);
          },
          [&] { EXPECT_EQ (track ("a").cuePoint, 1.5); } },
        { A::fxSelect, 0, 0, C::press, 0,
          [&]
          {
              // Statuses are cleared so that the check can tell which deck got the message: only
              // the one fxChannel points at. Selection then runs 0, 1, 2 and wraps to 0 over these
              // three rows.
              decks->fxSelected = 0;
              decks->fxChannel = 1;
              a.status = b.status = {};
          },
          [&]
          {
              EXPECT_EQ (decks->fxSelected, 1);
              EXPECT_EQ (b.status, "FX: Reverb");
              EXPECT_TRUE (a.status.isEmpty());
          } },
        { A::fxSelect, 0, 0, C::press, 0, [&] { decks->fxChannel = 2; },
          [&]
          {
              // With fxChannel at 2 the message goes to both decks.
              EXPECT_EQ (a.status, "FX: Crush");
              EXPECT_EQ (b.status, "FX: Crush");
          } },
        { A::fxSelect, 0, 0, C::press, 0, nothing,
          [&]
          {
              EXPECT_EQ (decks->fxSelected, 0);
              EXPECT_EQ (a.status, "FX: Echo");
          } },
        { A::beatFxDeck, 0, 0, C::press, 0, nothing, [&] { EXPECT_EQ (decks->fxChannel, 0); } },
        { A::beatFxDeck, 0, 1, C::press, 0, [&] { ms += 30; }, [&] { EXPECT_EQ (decks->fxChannel, 2); } },
        { A::beatFxDeck, 0, 1, C::press, 0,
          [&]
          {
              // The row before pressed the two channel buttons 30 ms apart, which counts as both
              // together and chooses 2. Here the first press is 200 ms old, so the second counts
              // as a new choice and selects channel 1 alone. Param 2, in the next row, chooses
              // both directly.
              send (command (A::beatFxDeck, 0, 0, C::press, 0));
              ms += 200;
          },
          [&]
          {
              EXPECT_EQ (decks->fxChannel, 1);
              EXPECT_EQ (decks->fxChannelLastPressed, 1);
              EXPECT_EQ (decks->fxChannelPressMs, ms);
          } },
        { A::beatFxDeck, 0, 2, C::press, 0, nothing, [&] { EXPECT_EQ (decks->fxChannel, 2); } },
        { A::beatJumpForward, 0, 0, C::press, 0, [&] { mark = deck (0).shownPosition(); },
          [&] { EXPECT_NEAR (deck (0).shownPosition(), mark + 2, 1e-9); } },
        { A::beatJumpBack, 0, 0, C::press, 0, nothing, [&] { EXPECT_NEAR (deck (0).shownPosition(), mark, 1e-9); } },
        { A::loopIn, 0, 0, C::press, 0, [&] { deck (0).seek (4.0); }, [&] { EXPECT_EQ (a.loopIn, 4.0); } },
        { A::loopOut, 0, 0, C::press, 0, [&] { deck (0).seek (6.0); },
          [&]
          {
              // The beat jump rows before this move 4 beats, 4 * 0.5 s = 2 s, forward and then
              // back to mark. The loop points 4.0 and 6.0 are whole multiples of a beat, and
              // quantize is still on at this point. The reloop row then needs this loop active to
              // switch it off.
              EXPECT_TRUE (a.loopActive);
              EXPECT_EQ (a.loopEnd, 6.0);
          } },
        { A::reloop, 0, 0, C::press, 0, nothing, [&] { EXPECT_FALSE (a.loopActive); } },
        { A::slip, 1, 0, C::press, 0, nothing, [&] { EXPECT_TRUE (b.slip); } },
        { A::quantize, 0, 0, C::press, 0, nothing,
          [&]
          {
              // The toggle is also saved. The fallback of true makes the check fail if the setting
              // was never written.
              EXPECT_FALSE (decks->quantize);
              EXPECT_FALSE (state->settings().getBoolValue ("decks.quantize", true));
          } },
        { A::record, 0, 0, C::press, 0, nothing, elsewhere },
        { A::faderFX, 0, 0, C::press, 0, nothing, [&] { EXPECT_EQ (decks->faderFxMode, 1); } },
        { A::tempoBlend, 0, 0, C::press, 0, nothing, [&] { EXPECT_TRUE (decks->tempoBlend); } },
        { A::broadcast, 0, 0, C::press, 0, nothing, [&] { EXPECT_NE (decks->broadcast, nullptr); } },
        { A::micOn, 0, 1, C::press, 0, nothing, elsewhere },
        { A::talkover, 0, 0, C::press, 0, nothing,
          [&]
          {
              // Sets both flags again after the release row cleared them.
              EXPECT_TRUE (decks->talkHeld);
              EXPECT_TRUE (engine().talkoverHeld.load());
          } },
        { A::looperRecord, 0, 0, C::press, 0, nothing, [&] { EXPECT_EQ (looper.back(), 49); } },
        { A::looperSource, 0, 0, C::press, 0, nothing, [&] { EXPECT_EQ (looper.back(), 50); } },
        { A::looperUndo, 0, 0, C::press, 0, nothing, [&] { EXPECT_EQ (looper.back(), 51); } },
        { A::samplerPad, 0, 5, C::press, 0, nothing,
          [&]
          {
              // The two padsPlay rows after this have to stay a pair: the first starts the pads
              // and the second stops them with the same command.
              const auto voices = padVoices (studio.padEngine);
              EXPECT_NE (voices.find (",5+"), std::string::npos) << voices;
          } },
        { A::padsPlay, 0, 0, C::press, 0, nothing, [&] { EXPECT_TRUE (studio.padEngine.playing.load()); } },
        { A::padsPlay, 0, 0, C::press, 0, nothing, [&] { EXPECT_FALSE (studio.padEngine.playing.load()); } },
        { A::groovePlay, 0, 0, C::press, 0, nothing, [&] { EXPECT_TRUE (studio.grooveEngine.playing.load()); } },
        { A::padsFill, 0, 0, C::press, 0, nothing, [&] { EXPECT_TRUE (studio.padEngine.fill.load()); } },
        { A::padsScene, 0, 2, C::press, 0, nothing, [&] { EXPECT_EQ (studio.currentScene, 2); } },
        { A::load, 1, 0, C::press, 0, [&] { decks->browsedTrackId = "c"; }, [&] { EXPECT_EQ (b.trackId, "c"); } },
    };

    // The phases no row uses must change nothing, for every kind.
    std::set<std::pair<int, int>> used;
    // Only kind and phase are collected, not deck or param, so one row is enough to take that pair
    // out of the check below.
    for (const auto& row : rows)
        used.insert ({ (int) row.kind, (int) row.type });
    // This runs before any row, while the decks are still as loaded, so the result doesn't depend
    // on the script. A new action kind is covered without being added here.
    for (int kind = 0; kind < A::kindCount; ++kind)
    {
        // Every button does something when pressed.
        if (tunelark::midi::isButton ((A::Type) kind))
        {
            // A button kind added without a press row in the table fails here.
            EXPECT_TRUE (used.count ({ kind, (int) C::press }) > 0) << tunelark::midi::actionName ((A::Type) kind);
        }
        for (const auto type : { C::press, C::release, C::absolute, C::relative })
        {
            if (used.count ({ kind, (int) type }) > 0)
                continue;
            const auto before = fingerprint();
            // The values are chosen to show: 0.7 is well away from the flat centre and 1.0 is a
            // real encoder step, so an action that wrongly reacted would leave a trace.
            send (command ((A::Type) kind, 0, 0, type, type == C::absolute ? 0.7 : type == C::relative ? 1.0 : 0.0));
            EXPECT_EQ (fingerprint(), before) << tunelark::midi::actionName ((A::Type) kind) << " phase " << (int) type;
        }
    }

    // Unknown kinds and phases, and a deck past the two, do nothing either.
    for (const auto& c :
         { command ((A::Type) 57, 0, 0, C::press, 0), command (A::play, 0, 0, (C::Type) 4, 0), command (A::play, 3, 0, C::press, 0),
           command (A::volume, -1, 0, C::absolute, 0.2), command (A::play, 2, 0, C::press, 0) })
    {
        // Deck 2 is valid for the effect actions, where it follows fxChannel, but play has no such
        // meaning for it and must ignore it.
        const auto before = fingerprint();
        send (c);
        EXPECT_EQ (fingerprint(), before);
    }

    for (const auto& row : rows)
    {
        // The checks sit in lambdas shared by one loop, so the trace is what names the action,
        // phase and value when one fails.
        SCOPED_TRACE (tunelark::midi::actionName (row.kind).toStdString() + " phase " + std::to_string ((int) row.type) + " value " +
                      std::to_string (row.value));
        if (row.setup)
            row.setup();
        const auto before = fingerprint();
        // The lambda for the recorder and microphone rows compares against this text, so it has to
        // be refreshed after setup and before the command is sent.
        kept = fingerprint (false);
        send (command (row.kind, row.deck, row.param, row.type, row.value));
        if (row.check)
            row.check();
        else
            EXPECT_EQ (fingerprint(), before);
    }
}
