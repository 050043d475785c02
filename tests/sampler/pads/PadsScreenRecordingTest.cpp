// Recording on the pads screen: the record options menu, "Rec steps" and the
// metronome, "Record", sampling MIC 1 onto a pad on a clock the test sets,
// the sampling buttons, "+", the record-mode keys and the notes view.
#include "CaughtMenus.h"
#include "RefreshRig.h"

#include "app/ScopedAnalytics.h"
#include "decks/LiveDecks.h"
#include "sampler/pads/PadGrid.h"
#include "sampler/pads/PatternViews.h"
#include "support/FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tunelark::sampler;

namespace
{
// Opens one device that reports 48 kHz and never calls back: the engine's
// sample position stays where the test puts it.
class RateDeviceType : public juce::AudioIODeviceType
{
public:
    // The name is what SetUp selects this type by, so the two strings must stay equal.
    RateDeviceType() : juce::AudioIODeviceType ("Test rate") {}
    void scanForDevices() override {}
    // There is one output and no input, so the tests need no recording device on the machine that
    // runs them.
    juce::StringArray getDeviceNames (bool inputs) const override { return inputs ? juce::StringArray() : juce::StringArray ("Out"); }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override { return d != nullptr && !asInput ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        // JUCE's caller takes ownership of the returned device. 48000 is the rate that the
        // expected capture lengths below are worked out from.
        return new testsupport::FakeAudioDevice (48000);
    }
};

// The sub-menu captions and the ticked items, in order.
juce::String ticks (const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    // Passing true makes the iterator go down into sub-menus, so a caption is followed by the
    // ticked item inside it, as in "> Quantise: 1/8 | 12".
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        // An entry that opens a sub-menu gives its caption and nothing else; a plain item gives
        // its id if ticked and is dropped otherwise. A wrong tick therefore shows up as a changed,
        // extra or absent number.
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            parts.add ("> " + item.text);
        else if (item.isTicked)
            parts.add (juce::String (item.itemID));
    }
    return parts.joinIntoString (" | ");
}

// Fixture with two sample rates that differ on purpose: 48 kHz on the audio device and 96 kHz on
// the pad engine. Capture lengths are expected at the first and bar lines of a playing pattern at
// the second, so code that mixes them up is out by a factor of two. Menus are caught instead of
// shown, and a test answers them itself.
class PadsRecording : public padstest::RefreshRig, public padstest::CaughtMenus
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the lines below already use state and studio.
        RefreshRig::SetUp();
        auto& devices = state->engine.deviceManager;
        devices.addAudioDeviceType (std::make_unique<RateDeviceType>());
        // Choosing the type also opens its default device, which is how the 48 kHz device becomes
        // the current one.
        devices.setCurrentAudioDeviceType ("Test rate", true);
        // This must be an ASSERT: the next line dereferences the pointer.
        ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (devices.getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
        // Not the device's rate: each rate must be read where it belongs.
        studio->padEngine.deviceRate = 96000.0;
        // 125 BPM gives whole sample counts, so the tests can compare exactly. A beat is 60 / 125
        // = 0.48 s, which is 23040 samples at 48 kHz and 46080 at 96 kHz.
        studio->kit.bpm = 125;

        catchMenus();
    }

    void TearDown() override
    {
        // Tear-down runs in the reverse order of SetUp: the menu catching ends while the rig still
        // exists.
        releaseMenus();
        RefreshRig::TearDown();
    }

    juce::PropertiesFile& settings() { return state->settings(); }

    // The record-mode flags as "c" (chromatic), "v" (velocities), both or neither ("-").
    juce::String modeFlags() const
    {
        // With both flags set the result is "cv", so a test expecting one letter also proves that
        // the other flag is off.
        const juce::String flags = juce::String (studio->chromaticMode ? "c" : "") + (studio->velocitiesMode ? "v" : "");
        return flags.isEmpty() ? "-" : flags;
    }

};
} // namespace

//==============================================================================
// The record options menu

TEST_F (PadsRecording, TheMenuOnAFreshInstallHasEveryEntryInOrder)
{
    // In this listing "#" marks a heading, ">" a sub-menu with its items indented below it, and
    // "*" a ticked item. The numbers are the ids that recordMenuChosen takes, so renumbering an
    // entry means changing both. Nothing is stored at this point, so the ticks show the defaults:
    // 1/16 quantise, free velocity, fixed length, no metronome and no count-in.
    EXPECT_EQ (padstest::describeMenu (screen->makeRecordMenu()), "# Record mode\n"
                                                    "1 Normal *\n"
                                                    "2 Chromatic (16 levels)\n"
                                                    "3 16 velocities\n"
                                                    "# New notes\n"
                                                    "> Quantise: 1/16\n"
                                                    "  10 Off\n"
                                                    "  11 1/16 *\n"
                                                    "  12 1/8\n"
                                                    "  13 1/32\n"
                                                    "  14 1/16T\n"
                                                    "20 Fixed velocity (100)\n"
                                                    "21 Fixed length (one step) *\n"
                                                    "# Metronome\n"
                                                    "> Metronome: Off\n"
                                                    "  30 Off *\n"
                                                    "  31 On\n"
                                                    "  32 When recording\n"
                                                    "> Count-in: none\n"
                                                    "  40 None *\n"
                                                    "  41 1 bar\n"
                                                    "  42 2 bars\n");
}

TEST_F (PadsRecording, TheMenuTicksAndCaptionsFollowTheFlagsAndTheStoredSettings)
{
    // An item's id is its group's first id plus the stored index, after the index is clamped to
    // the group. Quantise 9 becomes 4, so 10 + 4 = 14 is ticked; metronome -1 becomes 0, giving
    // 30; count-in 5 becomes 2, giving 42. With both mode flags set, chromatic wins and id 2 is
    // the one ticked.
    const struct
    {
        const char* name;
        bool chromatic, velocities;
        int quantise, metronome, countIn;
        bool fixedVelocity, fixedLength;
        const char* expected;
    } cases[] = {
        { "both mode flags (never made by the studio)", true, true, 2, 1, 2, true, false,
          "2 | > Quantise: 1/8 | 12 | 20 | > Metronome: On | 31 | > Count-in: 2 bars | 42" },
        { "velocities, settings out of range", false, true, 9, -1, 5, false, true,
          "3 | > Quantise: 1/16T | 14 | 21 | > Metronome: Off | 30 | > Count-in: 2 bars | 42" },
        { "one bar of count-in", false, false, 3, 2, 1, false, true,
          "1 | > Quantise: 1/32 | 13 | 21 | > Metronome: When recording | 32 | > Count-in: 1 bar | 41" },
        { "quantise off, negative count-in", false, false, 0, 7, -4, false, true,
          "1 | > Quantise: Off | 10 | 21 | > Metronome: When recording | 32 | > Count-in: none | 40" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio->chromaticMode = c.chromatic;
        studio->velocitiesMode = c.velocities;
        // The values are written straight to the settings, which is how numbers that no menu entry
        // offers can get in.
        settings().setValue ("pads.recQuantise", c.quantise);
        settings().setValue ("pads.metronome", c.metronome);
        settings().setValue ("pads.countIn", c.countIn);
        settings().setValue ("pads.recFixedVelocity", c.fixedVelocity);
        settings().setValue ("pads.recFixedLength", c.fixedLength);
        EXPECT_EQ (ticks (screen->makeRecordMenu()), c.expected);
    }
}

TEST_F (PadsRecording, EachChoiceAppliesItselfAndEveryAnswerRefreshesLast)
{
    // The fallback "unset" tells an absent key from a stored one. Values are compared as text, so
    // a stored bool reads "1" or "0".
    const auto stored = [this] (const char* key) { return settings().getValue (key, "unset"); };
    const struct
    {
        int id;
        std::function<void()> before;
        std::function<void()> check;
        // Whether the choice must announce a change. It is true even for id 11, where the stored
        // result equals the default.
        bool changes;
    } cases[] = {
        { 2, [] {}, [&] { EXPECT_EQ (modeFlags(), "c"); }, true },
        { 3, [] {}, [&] { EXPECT_EQ (modeFlags(), "v"); }, true },
        { 1, [&] { studio->chromaticMode = studio->velocitiesMode = true; }, [&] { EXPECT_EQ (modeFlags(), "-"); }, true },
        { 12, [] {}, [&] { EXPECT_EQ (stored ("pads.recQuantise"), "2"); }, true },
        // The grid already ticked is written again.
        { 11, [] {}, [&] { EXPECT_EQ (stored ("pads.recQuantise"), "1"); }, true },
        { 20, [] {}, [&] { EXPECT_EQ (stored ("pads.recFixedVelocity"), "1"); }, true },
        // Fixed length is on by default, so the first choice turns it off.
        { 21, [] {}, [&] { EXPECT_EQ (stored ("pads.recFixedLength"), "0"); }, true },
        { 21, [&] { settings().setValue ("pads.recFixedLength", false); }, [&] { EXPECT_EQ (stored ("pads.recFixedLength"), "1"); },
          true },
        { 31, [] {}, [&] { EXPECT_TRUE (studio->padEngine.metronome.load()); }, true },
        { 32, [] {}, [&] { EXPECT_FALSE (studio->padEngine.metronome.load()); }, true },
        { 32, [&] { studio->recordArmed = true; }, [&] { EXPECT_TRUE (studio->padEngine.metronome.load()); }, true },
        { 30, [&] { studio->padEngine.metronome = true; }, [&] { EXPECT_FALSE (studio->padEngine.metronome.load()); }, true },
        { 42, [] {}, [&] { EXPECT_EQ (stored ("pads.countIn"), "2"); }, true },
        { 40, [&] { settings().setValue ("pads.countIn", 2); }, [&] { EXPECT_EQ (stored ("pads.countIn"), "0"); }, true },
        // Dismissed, or an id the menu doesn't have: nothing changes, and the screen still reads the studio.
        { 0, [] {}, [] {}, false },
        { 99, [] {}, [] {}, false },
    };
    const char* keys[] = { "pads.recQuantise", "pads.recFixedVelocity", "pads.recFixedLength", "pads.metronome", "pads.countIn" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Stored choices would leak from one case to the next: the first case for id 21 expects
        // "0" because an absent key counts as on.
        for (auto* key : keys)
            settings().removeValue (key);
        // recordArmed is cleared too, because it decides what id 32 does to the metronome: silent
        // when off, sounding when on.
        studio->chromaticMode = studio->velocitiesMode = studio->recordArmed = false;
        studio->padEngine.metronome = false;
        c.before();
        // Read after before() has run, so the cases that change nothing are compared with the
        // state they really started from.
        const auto flags = modeFlags();
        // Changes left over from the preparation are dealt with here, so the count further down
        // belongs to the menu choice alone.
        pendingChanges();
        // A change the screen hasn't read yet: the answer's refresh shows it.
        studio->soloHold = true;
        // Proves that the screen is still out of date; without this, the check for a lit solo key
        // below could pass with no refresh at all.
        ASSERT_FALSE (screen->soloKey.on);

        screen->recordMenuChosen (c.id);
        c.check();
        EXPECT_TRUE (screen->soloKey.on);
        EXPECT_EQ (screen->levelsKey.on, studio->chromaticMode);
        EXPECT_EQ (screen->velocitiesKey.on, studio->velocitiesMode);
        // Ids 0 and 99 must refresh the screen and yet announce nothing, so the refresh can't be
        // left to a change message.
        EXPECT_EQ (pendingChanges() > 0, c.changes);
        if (!c.changes)
        {
            EXPECT_EQ (modeFlags(), flags);
            // A value equal to the default would still be a write, so the test looks for the key
            // itself and not for its value.
            for (auto* key : keys)
                EXPECT_FALSE (settings().containsKey (key)) << key;
        }
        // The screen has to read the cleared flag before the next case, which asserts that the
        // solo key is off.
        studio->soloHold = false;
        screen->refresh();
    }
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (PadsRecording, TheDotsKeyShowsTheMenuAtItselfAndItsAnswerIsApplied)
{
    screen->recordOptionsKey.onClick();
    EXPECT_EQ (menuTarget, &screen->recordOptionsKey);
    // The caught text is compared with a freshly built menu, so this test needs no edit when
    // entries change; the full listing is pinned by the fresh-install test.
    EXPECT_EQ (shownMenu, padstest::describeMenu (screen->makeRecordMenu()));
    // Calling an empty std::function throws, so the test stops here if no answer was caught.
    ASSERT_TRUE (menuAnswer != nullptr);
    menuAnswer (21);
    // The fallback is the opposite of the expected value: false can come from nothing but a stored
    // choice.
    EXPECT_FALSE (settings().getBoolValue ("pads.recFixedLength", true));

    // An answer that comes after the screen is gone does nothing.
    screen->recordOptionsKey.onClick();
    // The caught answer outlives the screen it was made for. It must notice that the screen has
    // gone and not reach through a dangling pointer; id 20 would otherwise store fixed velocity.
    screen.reset();
    menuAnswer (20);
    EXPECT_FALSE (settings().getBoolValue ("pads.recFixedVelocity", false));
}

//==============================================================================
// "Rec steps" and "Record"

TEST_F (PadsRecording, RecStepsFlipsStepRecordingAndTheMetronomeFollowsTheStoredChoice)
{
    // Stored 0 is off, 1 is on and 2 is on while step recording is armed. Out-of-range values
    // clamp to the nearest end, so -3 acts as 0 and 7 as 2. With 2 the second click silences the
    // metronome again; with 1 it goes on sounding.
    const struct
    {
        int stored;
        bool whileRecording, afterwards;
    } cases[] = { { 0, false, false }, { 1, true, true }, { 2, true, false }, { -3, false, false }, { 7, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        settings().setValue ("pads.metronome", c.stored);
        pendingChanges();
        screen->recStepsKey.onClick();
        EXPECT_TRUE (studio->recordArmed);
        EXPECT_TRUE (screen->recStepsKey.on);
        EXPECT_EQ (studio->padEngine.metronome.load(), c.whileRecording);
        EXPECT_GE (pendingChanges(), 1);
        screen->recStepsKey.onClick();
        EXPECT_FALSE (studio->recordArmed);
        EXPECT_FALSE (screen->recStepsKey.on);
        EXPECT_EQ (studio->padEngine.metronome.load(), c.afterwards);
    }

    // "When recording" chosen while Rec steps is off stays silent until Rec steps goes on.
    screen->recordMenuChosen (32);
    EXPECT_FALSE (studio->padEngine.metronome.load());
    screen->recStepsKey.onClick();
    EXPECT_TRUE (studio->padEngine.metronome.load());
}

TEST_F (PadsRecording, RecordStartsAndStopsThePadsRecording)
{
    screen->recordButton.onClick();
    // The flag passed to isRecording picks between two recordings. The button must start the one
    // for false and leave the other alone.
    EXPECT_TRUE (studio->isRecording (false));
    EXPECT_FALSE (studio->isRecording (true));
    screen->recordButton.onClick();
    EXPECT_FALSE (studio->isRecording (false));
}

//==============================================================================
// Sampling onto the selected pad

TEST_F (PadsRecording, RecordInputWhileStoppedStartsSoonAndLastsTheBarsAtTheKitTempoAndDeviceRate)
{
    // With MIC 1 off the button arms nothing and shows a message instead.
    state->engine.mics[0].on = true;
    studio->currentBank = 2;
    banks (3);
    // Bank 2 and pad 9 are not the first ones, so a take that ignored the selection would be
    // noticed.
    studio->selectedPad = 9;
    // 125 BPM at 48 kHz: a bar is 92160 samples.
    const struct
    {
        int index, bars;
        juce::int64 length;
        const char* label;
    } cases[] = { { 0, 1, 92160, "Input 1 bar" },
                  { 1, 2, 184320, "Input 2 bars" },
                  { 3, 8, 737280, "Input 8 bars" },
                  { 7, 8, 737280, "Input 8 bars" },
                  { -2, 1, 92160, "Input 1 bar" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        // With nothing playing there is no bar line to wait for, so the capture starts a fixed 512
        // samples after the press: 123456 + 512 = 123968.
        state->engine.sampleCounter = 123456;
        screen->sampleBars.selected = c.index;
        pendingChanges();
        screen->recordInputButton.onClick();
        const auto* capture = studio->captureB.current.get();
        ASSERT_NE (capture, nullptr);
        // current holds the capture and armed points to the same object, so the two must agree
        // after each press.
        EXPECT_EQ (studio->captureB.armed.load(), capture);
        EXPECT_EQ (capture->start, 123456 + 512);
        EXPECT_EQ (capture->length, c.length);
        const auto& take = studio->pendingCapture;
        // Source 3 is an input take; the resample test below expects 1.
        EXPECT_EQ (take.source, 3);
        EXPECT_EQ (take.toGroove, 0);
        EXPECT_EQ (take.bank, 2);
        EXPECT_EQ (take.pad, 9);
        EXPECT_EQ (take.bars, c.bars);
        EXPECT_EQ (take.bpm, 125.0);
        EXPECT_EQ (take.label.value_or ("none"), c.label);
        EXPECT_GE (pendingChanges(), 1);
    }
    EXPECT_TRUE (messages.isEmpty());
}

TEST_F (PadsRecording, RecordInputWhilePlayingStartsOnTheNextBarLineAtLeast256SamplesAhead)
{
    state->engine.mics[0].on = true;
    auto& engine = studio->padEngine;
    engine.playing = true;
    studio->kit.swing = 0.5; // odd steps half a step late
    const juce::int64 origin = 1000000;
    // Bar lines are counted from patternStart, not from sample zero.
    engine.patternStart = origin;
    // 125 BPM on the pad engine's 96 kHz: a step is 11520 samples, a bar 184320.
    const juce::int64 bar = 184320;
    // The start is the first bar line at least 256 samples ahead. With 300 samples left the coming
    // line is used; with 200 left it is too near and the start moves a whole bar on, to origin +
    // 368640. Swing must not shift the lines: the fifth case is 178160 samples into the bar, 400
    // before the last step's swung start at 172800 + 5760, and still gets the plain line at
    // 184320. Before the pattern starts, origin itself is the next line.
    const struct
    {
        const char* name;
        juce::int64 now, start;
    } cases[] = {
        { "just after the start", origin + 100, origin + bar },
        { "a bar line 300 ahead", origin + bar - 300, origin + bar },
        { "a bar line only 200 ahead", origin + bar - 200, origin + 2 * bar },
        { "just past a bar line, its swung step next", origin + bar + 10, origin + 2 * bar },
        { "on the late swung last step of a bar", origin + bar - 11520 / 2 - 400, origin + bar },
        { "ten bars in", origin + 10 * bar + 5, origin + 11 * bar },
        { "counting in: the pattern starts later", origin - 50000, origin },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        state->engine.sampleCounter = c.now;
        screen->sampleBars.selected = 2;
        screen->recordInputButton.onClick();
        const auto* capture = studio->captureB.current.get();
        ASSERT_NE (capture, nullptr);
        EXPECT_EQ (capture->start, c.start);
        EXPECT_GE (capture->start, c.now + 256);
        // Catches a start that follows a swung step, which would leave a remainder of half a step,
        // 5760.
        EXPECT_EQ ((capture->start - origin) % bar, 0);
        EXPECT_EQ (capture->length, 4 * 92160); // the device's rate, not the engine's
        EXPECT_EQ (studio->pendingCapture.label.value_or ("none"), "Input 4 bars");
    }
}

TEST_F (PadsRecording, ASecondRecordInputReplacesTheFirstEntirely)
{
    state->engine.mics[0].on = true;
    state->engine.sampleCounter = 1000;
    screen->sampleBars.selected = 3;
    studio->selectedPad = 4;
    screen->recordInputButton.onClick();
    // This pointer is just checked for null. The second press may free its object, and a new one
    // may get the same address, so it is not compared with the second.
    const auto* first = studio->captureB.current.get();
    ASSERT_NE (first, nullptr);

    state->engine.sampleCounter = 5000;
    screen->sampleBars.selected = 0;
    studio->selectedPad = 11;
    screen->recordInputButton.onClick();
    const auto* second = studio->captureB.current.get();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (studio->captureB.armed.load(), second);
    // The start is taken from the clock at the second press, 5000 + 512, and not from the first
    // press at 1000.
    EXPECT_EQ (second->start, 5512);
    EXPECT_EQ (second->length, 92160);
    EXPECT_EQ (studio->pendingCapture.pad, 11);
    EXPECT_EQ (studio->pendingCapture.bars, 1);
    EXPECT_EQ (studio->pendingCapture.label.value_or ("none"), "Input 1 bar");
}

TEST_F (PadsRecording, RecordInputWithMic1OffSaysHowToTurnItOnAndArmsNothing)
{
    // The button asks the live decks for the microphone when they exist, so this case depends on
    // there being none.
    ASSERT_EQ (LiveDecks::instance, nullptr);
    state->engine.mics[0].on = false;
    // An earlier take is put in place so the test can show that a refused press leaves it
    // untouched, label included.
    studio->pendingCapture = SamplerStudio::PendingCapture{ 1, 0, 0, 3, 2, 120, juce::String ("Resampled 2 bars") };
    pendingChanges();
    screen->recordInputButton.onClick();
    EXPECT_EQ (messages.joinIntoString ("|"), "Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record an input.");
    EXPECT_FALSE (studio->captureB.isArmed());
    EXPECT_EQ (studio->pendingCapture.source, 1);
    EXPECT_EQ (studio->pendingCapture.label.value_or ("none"), "Resampled 2 bars");
    EXPECT_EQ (pendingChanges(), 0);
}

TEST_F (PadsRecording, RecordInputAsksTheLiveDecksForMic1AndArmsOnlyWhenItCameOn)
{
    state->engine.mics[0].on = false;
    auto decks = std::make_unique<LiveDecks> (*state);
    // With the timer stopped, nothing but the button press can act on the decks during the test.
    decks->stopTimer();
    ASSERT_EQ (LiveDecks::instance, decks.get());

    // A device input is opened later, after the press: it tells how, and arms nothing.
    screen->recordInputButton.onClick();
    // The press may ask for the microphone, but it arms nothing unless the microphone is already
    // on when that request returns.
    EXPECT_FALSE (state->engine.mics[0].on.load());
    EXPECT_EQ (messages.joinIntoString ("|"), "Turn on MIC 1 (the decks' mixer, or Settings > Microphones) to record an input.");
    EXPECT_FALSE (studio->captureB.isArmed());

    // The demonstration microphone comes on at once: the same press records it.
    messages.clear();
    // The variable is set after the first press, so the same button is tried both without and with
    // the demonstration microphone.
    const testsupport::ScopedEnv demo ("TUNELARK_DEMO_MIC", "voice.wav");
    screen->recordInputButton.onClick();
    EXPECT_TRUE (state->engine.mics[0].on.load());
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_TRUE (studio->captureB.isArmed());
    EXPECT_EQ (studio->pendingCapture.source, 3);
    // The decks go before the environment variable is restored; left to scope end, the
    // later-declared demo would be destroyed first.
    decks.reset();
}

TEST_F (PadsRecording, SampleMasterAndResampleTakeTheSelectedPadAndTheBars)
{
    studio->selectedPad = 6;
    screen->sampleBars.selected = 3;
    screen->sampleMasterButton.onClick();
    EXPECT_EQ (messages.joinIntoString ("|"), "Play a deck first: sampling starts on its next bar.");
    // The refused press must not leave a pending take behind, or the resample checks below could
    // pass on its values.
    EXPECT_FALSE (studio->pendingCapture.label.has_value());

    messages.clear();
    screen->resampleButton.onClick();
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (studio->pendingCapture.source, 1);
    EXPECT_EQ (studio->pendingCapture.pad, 6);
    EXPECT_EQ (studio->pendingCapture.bars, 8);
    // Resampling arms the pad engine's own capture, while input recording uses the studio's
    // captureB.
    EXPECT_TRUE (studio->padEngine.capture.isArmed());
}

//==============================================================================
// "+", the record-mode keys and the notes view

TEST_F (PadsRecording, PlusAddsABankAndSelectsItLikeAPlainBankKeyClick)
{
    const struct
    {
        const char* name;
        int banks;
        bool playing;
        int layered; // a bank with its layer flag on, or -1
        int banksAfter, current, queued;
        // In both masks bit n stands for bank n. Playing with 3 banks and bank 2 layered, "+"
        // makes bank 3: bank 0 keeps sounding with the layer, 1 + 4 = 5, and the queue holds the
        // new bank with the layer, 8 + 4 = 12. When stopped, the new bank becomes current at once
        // and nothing is queued.
        std::uint32_t active, queuedMask;
    } cases[] = {
        { "25 banks: the 26th, shown at once", 25, false, -1, 26, 25, -1, 1u << 25, 0 },
        { "26 banks: nothing", 26, false, -1, 26, 0, -1, 1u, 0 },
        { "stopped, with a layered bank", 3, false, 1, 4, 3, -1, (1u << 3) | (1u << 1), 0 },
        { "playing: queued for the pattern's end", 3, true, 2, 4, 0, 3, 1u | (1u << 2), (1u << 3) | (1u << 2) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new kit also drops the banks and layer flags left by the case before.
        studio->kit = Kit{};
        banks (c.banks);
        if (c.layered >= 0)
            studio->kit.banks[(size_t) c.layered].layer = true;
        // 32 differs from a new bank's default length, so the checks below can tell which bank a
        // length came from.
        studio->kit.banks[0].length = 32;
        studio->currentBank = 0;
        studio->pendingBank = -1;
        studio->padsUndo.clear();
        studio->dirty = false;
        auto& engine = studio->padEngine;
        engine.playing = c.playing;
        engine.activeBanks = 1;
        engine.queuedBanks = 0;
        screen->refresh();
        pendingChanges();

        screen->addBankKey.onClick();
        const bool added = c.banksAfter > c.banks;
        EXPECT_EQ ((int) studio->kit.banks.size(), c.banksAfter);
        EXPECT_EQ (studio->currentBank, c.current);
        EXPECT_EQ (studio->pendingBank, c.queued);
        EXPECT_EQ (engine.activeBanks.load(), c.active);
        EXPECT_EQ (engine.queuedBanks.load(), c.queuedMask);
        // Queued banks change over when the current bank's pattern ends, so the quantum is that
        // bank's 32 steps. The loop does not reset the quantum, and the playing case comes last.
        EXPECT_EQ (engine.queueQuantum.load(), c.playing ? 32 : 16); // queued: the current bank's length
        EXPECT_EQ (studio->padsUndo.size(), added ? 1u : 0u);
        EXPECT_EQ (studio->dirty, added);
        if (added)
        {
            // The engine must be told the new bank's default length; it is not copied from bank 0.
            EXPECT_EQ (engine.bankLength[(size_t) c.banksAfter - 1].load(), Bank{}.length);
            EXPECT_GE (pendingChanges(), 1);
            EXPECT_EQ (screen->bankKeys.size(), c.banksAfter);
            // The 26th bank is the last one, so adding it hides the key.
            EXPECT_EQ (screen->addBankKey.isVisible(), c.banksAfter < 26);
        }
        else
        {
            EXPECT_EQ (pendingChanges(), 0);
        }
    }
}

TEST_F (PadsRecording, SixteenLevelsAndSixteenVelSwitchEachOtherOff)
{
    // Clicking a key turns its mode off if that mode is in force, and otherwise turns it on and
    // clears the other. With both flags set chromatic is the one in force, as in the menu, so "16
    // levels" clears both while "16 vel" leaves velocities alone.
    const struct
    {
        bool chromatic, velocities;
        bool levelsKey; // which key is clicked: 16 levels, else 16 vel
        const char* after;
    } cases[] = {
        { false, false, true, "c" }, { false, true, true, "c" }, { true, false, true, "-" }, { true, true, true, "-" },
        { false, false, false, "v" }, { true, false, false, "v" }, { false, true, false, "-" }, { true, true, false, "v" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.levelsKey ? "16 levels" : "16 vel") + " from " + modeFlags());
        studio->chromaticMode = c.chromatic;
        studio->velocitiesMode = c.velocities;
        screen->refresh();
        (c.levelsKey ? screen->levelsKey : screen->velocitiesKey).onClick();
        EXPECT_EQ (modeFlags(), c.after);
        EXPECT_EQ (screen->levelsKey.on, studio->chromaticMode);
        EXPECT_EQ (screen->velocitiesKey.on, studio->velocitiesMode);
    }
}

TEST_F (PadsRecording, NotesSwitchesTheViewRemembersItAndReportsOncePerRun)
{
    testsupport::ScopedAnalytics analytics (state->settings());
    ASSERT_TRUE (Analytics::isEnabled());
    screen->labTab.setSelected (0);
    screen->layoutPatternPanel();
    ASSERT_FALSE (screen->notesKey.on);

    // The notes view is turned on twice, so an event sent for each switch would appear more than
    // once in the list below.
    for (bool on : { true, false, true })
    {
        SCOPED_TRACE (on);
        screen->notesKey.onClick();
        EXPECT_EQ (screen->notesKey.on, on);
        // The fallback is the opposite of the expected value, so the check fails if nothing was
        // stored.
        EXPECT_EQ (settings().getBoolValue ("pads.notesView", !on), on);
        EXPECT_EQ (screen->notesGrid->isVisible(), on);
        EXPECT_EQ (screen->stepRow->isVisible(), !on);
        EXPECT_EQ (screen->laneChoice.isVisible(), !on);
    }

    // A metronome choice's own event comes after it, so once that is in, "pads_notes" was sent once.
    screen->recordMenuChosen (32);
    // Sending happens in the background, so the test waits up to 10 seconds for two requests
    // before reading them.
    ASSERT_TRUE (analytics.collector.waitForRequests (2, 10000));
    juce::StringArray names;
    for (const auto& request : analytics.collector.requests())
    {
        const auto event = juce::JSON::parse (request.body)["events"][0];
        // The mode is added after a colon if the event has one, so the metronome event reads
        // "pads_metronome:recording".
        names.add (event["name"].toString() + (event["params"]["mode"].isVoid() ? "" : ":" + event["params"]["mode"].toString()));
    }
    EXPECT_EQ (names.joinIntoString (","), "pads_notes,pads_metronome:recording");
    Analytics::setEnabled (false);
}

TEST_F (PadsRecording, TheLaneRowKeysGoAndComeBackWithTheStepView)
{
    screen->labTab.setSelected (0);
    screen->laneChoice.setSelected (11); // the Auto lane: target, Rec auto and Overdub
    screen->layoutPatternPanel();
    screen->refresh();
    // The keys must be showing at the start, or finding them hidden later would prove nothing.
    ASSERT_TRUE (screen->recAutoKey.isVisible());
    ASSERT_TRUE (screen->laneTargetButton.isVisible());

    screen->notesKey.onClick();
    // The keys are of different classes, so the list holds them as pointers to their common base,
    // Component.
    for (auto* key : std::initializer_list<juce::Component*>{ &screen->laneTargetButton, &screen->recAutoKey, &screen->overdubKey })
        EXPECT_FALSE (key->isVisible());

    // An edit while the notes show: the lane row comes back as it now is.
    pad().sample = "hit.wav";
    studio->editNote (studio->selectedPad, 0, 2);
    pendingChanges();
    screen->notesKey.onClick();
    for (auto* key : std::initializer_list<juce::Component*>{ &screen->laneTargetButton, &screen->recAutoKey, &screen->overdubKey })
        EXPECT_TRUE (key->isVisible());
    // The label is checked as well as visibility, because a row that merely reappeared could still
    // show its old text.
    EXPECT_EQ (screen->laneTargetButton.label, "No lanes");
}
