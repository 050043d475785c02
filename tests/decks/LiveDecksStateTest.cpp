// The decks controller's settings, what it sends to the engine's decks, the
// controller lights and the tempo of a deck's grid at its position.

#include "decks/DecksHarness.h"
#include "decks/PadVoices.h"

#include "controllers/MidiController.h"
#include "sampler/studio/SamplerStudio.h"

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace deckstest;
using tunelark::midi::Action;

// Each test works on a real controller and a real engine. It changes the shown state, a setting or
// the library's track, triggers the step that carries it over (remake, pushChannel or tick), then
// reads back what the engine's deck or the controller holds. Here shown (d) is the controller's
// side of a deck and deck (d) the engine's.
class DeckControllerState : public DecksTest
{
protected:
    // A fresh controller that reads the settings as they are now.
    void remake()
    {
        // The old controller goes before the new one is built. Destroying one leaves
        // LiveDecks::instance null and state->loadToDeck empty, and a plain assignment would build
        // the new controller while the old one still exists.
        decks.reset();
        decks = std::make_unique<LiveDecks> (*state);
        decks->stopTimer();
    }
};

TEST_F (DeckControllerState, ReadsItsSettingsKeepingOnlyKnownRangesAndWritesThemBack)
{
    // Index 0 gives the suffix A and 1 gives B; the out-of-range 7 also falls to B.
    EXPECT_EQ (LiveDecks::deckSettingKey ("keyLock", 1), "decks.keyLockB");
    EXPECT_EQ (LiveDecks::deckSettingKey ("pitchRange", 0), "decks.pitchRangeA");
    EXPECT_EQ (LiveDecks::deckSettingKey ("pitchRange", 7), "decks.pitchRangeB");

    // Without any settings.
    for (int d = 0; d < 2; ++d)
    {
        EXPECT_TRUE (shown (d).keyLock);
        EXPECT_EQ (shown (d).pitchRange, 8.0);
        EXPECT_EQ (shown (d).volume, 0.85);
        EXPECT_TRUE (deck (d).keyLock.load());
    }
    EXPECT_TRUE (decks->quantize);
    EXPECT_EQ (decks->faderFxMode, 0);
    EXPECT_FALSE (decks->tempoBlend);
    EXPECT_EQ (engine().cueVolume.load(), 0.8f);
    EXPECT_EQ (engine().cueChannel.load(), -1);
    EXPECT_TRUE (decks->previewInHeadphones);
    EXPECT_FALSE (decks->headphonePairUsable());
    EXPECT_NE (decks->midiController(), nullptr);
    EXPECT_TRUE ((bool) decks->midiController()->onCommand);
    EXPECT_TRUE ((bool) state->loadToDeck);

    // These values mix good and bad: 12 is not a known pitch range, so deck A falls back to 8,
    // while 50 is kept for deck B. A fader mode of 7 comes back as 3, and a cue volume of 3.0
    // reaches the engine as 1.0. They take effect only once remake() builds a controller that
    // reads them.
    auto& settings = state->settings();
    settings.setValue ("decks.pitchRangeA", 12.0);
    settings.setValue ("decks.pitchRangeB", 50.0);
    settings.setValue ("decks.keyLockB", false);
    settings.setValue ("decks.faderFX", 7);
    settings.setValue ("decks.cueVolume", 3.0);
    settings.setValue ("decks.cueChannel", 4);
    remake();
    EXPECT_EQ (shown (0).pitchRange, 8.0);
    EXPECT_EQ (shown (1).pitchRange, 50.0);
    EXPECT_FALSE (shown (1).keyLock);
    EXPECT_FALSE (deck (1).keyLock.load());
    EXPECT_EQ (decks->faderFxMode, 3);
    EXPECT_EQ (engine().cueVolume.load(), 1.0f) << "what the engine gets is clamped";
    EXPECT_EQ (engine().cueChannel.load(), 4);

    shown (0).pitchRange = 16;
    decks->quantize = false;
    decks->saveSettings();
    EXPECT_EQ (settings.getDoubleValue ("decks.pitchRangeA"), 16.0);
    // The default passed here is true, so a key that was never written would fail the check.
    EXPECT_FALSE (settings.getBoolValue ("decks.quantize", true));
    EXPECT_EQ (settings.getIntValue ("decks.cueChannel"), 4);

    decks.reset();
    EXPECT_EQ (LiveDecks::instance, nullptr);
    EXPECT_FALSE ((bool) state->loadToDeck) << "the library can't reach a controller that is gone";
}

TEST_F (DeckControllerState, SendsTheMixerKnobsToTheEngineDeckByTheirLaws)
{
    struct Case
    {
        double knob;
        float eqDb;
        float trim;
    };
    // Above the centre the EQ gives 6 dB per unit, so 0.5 is 3 dB, and full cut is -26 dB. The
    // trim is 10 to the power of 0.6 times the knob, or 12 dB either way: 0.5 gives 10^0.3, about
    // 2.0. The knob at -2 expects the same as at -1, because values outside the range are clamped
    // first.
    for (const auto c : { Case{ -1, -26.0f, (float) std::pow (10.0, -0.6) }, Case{ -2, -26.0f, (float) std::pow (10.0, -0.6) },
                          Case{ 0.5, 3.0f, (float) std::pow (10.0, 0.3) }, Case{ 1, 6.0f, (float) std::pow (10.0, 0.6) } })
    {
        auto& s = shown (1);
        // One value drives every knob, so each row also tests the differing limits: at -1 the
        // filter passes -1 on, while the fader and the echo amount stop at 0.
        s.eqLow = s.eqMid = s.eqHigh = c.knob;
        s.gain = c.knob;
        s.filter = c.knob;
        s.volume = c.knob;
        s.echoAmount = c.knob;
        s.echoBeats = 3.0;
        decks->pushChannel (1);
        EXPECT_FLOAT_EQ (deck (1).eqLowDb.load(), c.eqDb);
        EXPECT_FLOAT_EQ (deck (1).eqMidDb.load(), c.eqDb);
        EXPECT_FLOAT_EQ (deck (1).eqHighDb.load(), c.eqDb);
        EXPECT_FLOAT_EQ (deck (1).trimGain.load(), c.trim);
        EXPECT_FLOAT_EQ (deck (1).filter.load(), (float) juce::jlimit (-1.0, 1.0, c.knob));
        EXPECT_FLOAT_EQ (deck (1).fader.load(), (float) juce::jlimit (0.0, 1.0, c.knob));
        EXPECT_FLOAT_EQ (deck (1).echoAmount.load(), (float) juce::jlimit (0.0, 1.0, c.knob));
        EXPECT_FLOAT_EQ (deck (1).echoBeats.load(), 3.0f) << "the echo length goes as it is";
    }
}

TEST_F (DeckControllerState, LightsAnswerForTheirDeckAndLeaveOthersAlone)
{
    // Only deck B gets a track, so deck A stands for the empty deck in the cases below.
    addTrack ("t", 4.0, 120.0);
    loadAndWait ("t", 1);
    shown (1).hotCues[3] = 1.0;
    shown (1).loopBeats = 4;
    shown (1).echoOn = true;
    decks->fxChannel = 2;

    struct Case
    {
        Action action;
        // An empty optional means the controller has no answer for this light, which differs from
        // false, a light that is off.
        std::optional<bool> light;
    };
    // The numbers after the type are the deck or channel and a value that depends on the type: a
    // hot cue's slot, a loop's length in beats, a pad or an effect. Slot 9 must simply answer
    // false.
    const Case cases[] = {
        { { Action::cue, 1, 0 }, true },  // loaded and stopped
        { { Action::cue, 0, 0 }, false }, // empty
        { { Action::load, 1, 0 }, true },
        { { Action::hotCue, 1, 3 }, true },
        { { Action::hotCue, 1, 2 }, false },
        { { Action::hotCue, 1, 9 }, false },
        { { Action::loop, 1, 4 }, true },
        { { Action::loop, 1, 8 }, false },
        { { Action::effect, 2, 0 }, true }, // the FX channel is both decks and deck B's echo is on
        { { Action::effect, 0, 0 }, false },
        { { Action::effect, 1, 3 }, true }, // the selected effect, echo
        { { Action::keyLock, 1, 0 }, true },
        { { Action::quantize, 0, 0 }, true },
        { { Action::record, 0, 0 }, false },
        { { Action::broadcast, 0, 0 }, false },
        { { Action::pitch, 1, 0 }, std::nullopt },
        { { Action::soundPad, 0, 1 }, std::nullopt }, // no sound pads installed
        { { Action::looperRecord, 0, 0 }, std::nullopt },
        { { Action::samplerPad, 0, 0 }, std::nullopt }, // no sampler studio
        { { (Action::Type) Action::kindCount, 0, 0 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (tunelark::midi::actionName (c.action.type) + " deck " + juce::String (c.action.deck));
        EXPECT_EQ (decks->lightState (c.action), c.light);
    }

    decks->fxChannel = 0;
    EXPECT_EQ (decks->lightState ({ Action::effect, 2, 0 }), std::optional<bool> (false)) << "only deck A's echo counts";
    decks->soundPadLight = [] (int pad) { return std::optional<bool> (pad == 1); };
    EXPECT_EQ (decks->lightState ({ Action::soundPad, 0, 1 }), std::optional<bool> (true));
}

// The grid's own tempo at the shown position, the deck's rate left out.
TEST_F (DeckControllerState, TheTempoAtAPositionFollowsTheGridsSegments)
{
    auto& t = addTrack ("t", 12.0, 100.0, 0.5);
    // Beat 8 lies at 4.0 s and beat 0 at 0.5 s, so a beat lasts 3.5 / 8 = 0.4375 s, about 137.1
    // BPM rather than the track's 100.
    t.gridAnchors = { { 8.0, 4.0 } };
    loadAndWait ("t", 0);
    // A rate other than 1 would show up in the result if it were mixed in: 137.1 would become
    // about 205.7.
    deck (0).uiTempoRatio = 1.5;
    deck (0).tempoRatio = 1.5;
    deck (0).seek (2.0);
    ASSERT_TRUE (deck (0).tempoAtPosition().has_value());
    EXPECT_NEAR (*deck (0).tempoAtPosition(), 60.0 / ((4.0 - 0.5) / 8), 1e-9);
    deck (0).seek (9.0); // one anchor: the same segment on either side
    EXPECT_NEAR (*deck (0).tempoAtPosition(), 60.0 / ((4.0 - 0.5) / 8), 1e-9);

    t.gridAnchors = { { 8.0, 4.0 }, { 16.0, 9.6 } };
    // The deck works on its own grid, so a change to the library's track has to be carried over by
    // a tick before it counts.
    tick();
    // 6.0 s lies between the anchors at 4.0 s and 9.6 s, where 8 beats take 5.6 s: 0.7 s each,
    // about 85.7 BPM.
    deck (0).seek (6.0);
    EXPECT_NEAR (*deck (0).tempoAtPosition(), 60.0 / (5.6 / 8), 1e-9);
    EXPECT_NEAR (*decks->currentBpm (0), 60.0 / (5.6 / 8), 1e-9) << "the fader, not the deck's rate, scales the shown tempo";

    t.bpm.reset();
    tick();
    EXPECT_FALSE (deck (0).tempoAtPosition().has_value());
    EXPECT_FALSE (decks->currentBpm (0).has_value());
}

// Keyboard notes play the sampler's selected pad, only while the Pads screen shows.
TEST_F (DeckControllerState, KeyboardNotesPlayTheSelectedPadAndCountHeldArpeggioKeys)
{
    auto& studio = state->samplerStudio();
    studio.kit.banks.resize (2);
    studio.currentBank = 1;
    studio.selectedPad = 2;
    studio.kit.banks[1].pads[2].arp.on = true;

    // Slot 18 is pad 2 of bank 1, with 16 pads to a bank: 1 * 16 + 2.
    studio.padEngine.setSample (18, padSample (44100));
    auto& pads = studio.padEngine;
    // The voices of slot 18 after a callback: note and velocity, oldest first.
    const auto voices = [&]
    {
        padVoices (pads);
        std::vector<std::tuple<double, float, bool>> found;
        std::vector<const tunelark::sampler::PadEngine::Voice*> list;
        for (int i = 0; i < tunelark::sampler::PadEngine::numVoices; ++i)
            if (pads.voice (i).sample != nullptr && pads.voice (i).slot == 18)
                list.push_back (&pads.voice (i));
        // A voice started later has a higher age, so rising age is the order in which the notes
        // were played.
        std::sort (list.begin(), list.end(), [] (auto* a, auto* b) { return a->age < b->age; });
        for (auto* v : list)
            found.emplace_back (v->note, v->velocity, v->gate);
        return found;
    };

    decks->padNoteHook (60, 127);
    EXPECT_TRUE (voices().empty()) << "not on the Pads screen";

    state->screen = 3;
    decks->padNoteHook (60, 127);
    decks->padNoteHook (64, 64);
    decks->padNoteHook (60, 100); // the same note again is counted but listed once
    using V = std::tuple<double, float, bool>;
    // Notes count from MIDI note 48, so 60 becomes 12 and 64 becomes 16, and velocities are
    // divided by 127. Playing 60 again starts a third voice beside the first.
    EXPECT_EQ (voices(), (std::vector<V>{ { 12.0, 1.0f, true }, { 16.0, 64.0f / 127.0f, true }, { 12.0, 100.0f / 127.0f, true } }));
    EXPECT_EQ (studio.heldNotes, (std::vector<int>{ 12, 16 }));
    EXPECT_EQ (studio.heldCount, 3);

    // Three presses are counted, so the first three note-offs bring the count to 0 and the other
    // two must leave it there. Note 64 is never released by name, so the count does not follow
    // which key was let go.
    for (int i = 0; i < 5; ++i)
        decks->padNoteHook (60, 0);
    EXPECT_EQ (studio.heldCount, 0) << "note-offs never count below no keys";
    const auto after = voices();
    // back() on an empty vector is undefined, so the test has to stop here if no voice is left.
    ASSERT_FALSE (after.empty());
    EXPECT_EQ (std::get<2> (after.back()), false) << "the note-off reached the engine";

    decks->padNoteHook (67, 90); // the first key after all were released starts a new list
    EXPECT_EQ (studio.heldNotes, (std::vector<int>{ 19 }));
    EXPECT_EQ (studio.heldCount, 1);
}
