// The pads screen's computer keyboard, driven through JUCE key events with a
// key state of the test's own, and its 33 ms tick.

#include "RefreshRig.h"

#include "sampler/pads/PatternViews.h"
#include "sampler/pages/BusPage.h"
#include "sampler/pages/MixerPage.h"
#include "sampler/pages/SongPage.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <cctype>
#include <set>
#include <string>

namespace
{
// One keyboard scenario: what names the test and its failure message, script is the input for
// run(), and events and flags are the exact texts that events() and flags() must give afterwards.
struct KeyCase
{
    const char* what;
    const char* script;
    const char* events;
    const char* flags;
};

// A pads screen whose pad engine no audio callback reads, so that the
// notes it was sent stay in its ring for the test.
class KeysRig : public padstest::RefreshRig
{
protected:
    // The base class goes first, as it makes the state and the studio that the next lines use.
    void SetUp() override
    {
        RefreshRig::SetUp();
        state->engine.removeSource (&studio->padEngine);
        state->settings().setValue ("pads.follow", false);
    }

    // The pad engine's notes so far: "+5" a note-on of pad 5, "-5" its release.
    juce::String events() const
    {
        // Reads the waiting notes without taking them out, so the text is the full history since
        // the start and may be asked for again: "+5" while a key is held becomes "+5 -5" once it
        // is let go.
        juce::StringArray out;
        const auto& engine = studio->padEngine;
        for (int i = 0; i < engine.waitingEvents(); ++i)
        {
            const auto e = engine.waitingEvent (i);
            // Events of kind 2 are left out of the trace. Slots count across banks from 0, so slot
            // 4 and slot 20 both read as pad 5.
            if (e.kind != 2)
                out.add ((e.kind == 0 ? "+" : "-") + juce::String (e.slot % 16 + 1));
        }
        // The unused presses come after all the notes, whatever their place in the script. The
        // trim drops the leading space when there were no notes.
        return (out.joinIntoString (" ") + unused).trim();
    }

    juce::String unused;
};

class PadsKeys : public KeysRig, public ::testing::WithParamInterface<KeyCase>
{
protected:
    void SetUp() override
    {
        KeysRig::SetUp();
        // The screen asks this function which keys are still down. Answering from the test's own
        // set makes the result independent of the real keyboard and of window focus.
        screen->keyIsDown = [this] (int code) { return down.count (code) > 0; };
    }

    // Plays a script of space-separated steps:
    //   q Q 1 ...  press (a capital holds Shift); pressed again while down, an auto-repeat
    //   ^z ^Z      Ctrl+Z, Ctrl+Shift+Z
    //   _ S_       Space, Shift+Space
    //   /q         the key comes up
    //   .          a tick, 33 ms on
    //   hide       the screen shown, then hidden
    //   !edit !mute !fill   a pattern edit; mute mode from its toggle; fill from a controller
    // A press the screen doesn't use writes "unused" into the trace.
    void run (const juce::String& script)
    {
        for (const auto& step : juce::StringArray::fromTokens (script, " ", ""))
        {
            if (step == ".")
            {
                // The clock moves before the tick, and the callback is called directly, so a
                // script has exactly as many ticks as it has dots.
                ms += 33;
                screen->timerCallback();
            }
            else if (step == "hide")
            {
                // JUCE reports a change of visibility only when the flag really changes, so the
                // screen has to be shown first for the hiding to reach it.
                screen->setVisible (true);
                screen->setVisible (false);
            }
            else if (step == "!edit")
            {
                ms += 2000; // apart enough to be two undo points
                // The number of undo points picks the step, so two edits in a row toggle steps 0
                // and 1 rather than switching the same one on and off.
                studio->toggleStep (0, (int) studio->padsUndo.size());
            }
            else if (step == "!mute")
                studio->muteMode = true;
            else if (step == "!fill")
                studio->setFill (true);
            else if (step.startsWith ("/"))
            {
                // The key leaves the set before the screen hears of it, so a screen that asks
                // keyIsDown from inside the call already gets the new answer.
                down.erase (keyCode (step.substring (1)));
                screen->keyStateChanged (false);
            }
            else
                press (step);
        }
    }

    // The last character is the key and anything before it a modifier: "S_" gives Space and "^Z"
    // gives 'Z'. Case is kept, so a key pressed as "Q" must come up as "/Q"; "/q" would take out
    // another code.
    static int keyCode (const juce::String& key) { return key.getLastCharacter() == '_' ? ' ' : (int) key.getLastCharacter(); }

    void press (const juce::String& key)
    {
        const int code = keyCode (key);
        const bool ctrl = key.startsWith ("^");
        const bool shift = key.startsWith ("S") || juce::CharacterFunctions::isUpperCase ((juce::juce_wchar) code);
        // For "^z" this gives Ctrl alone, with the code 'z' (0x7a) and the text 0x1a. "^Z" has the
        // same text but adds Shift, which is what tells redo from undo.
        const int mods = (ctrl ? juce::ModifierKeys::ctrlModifier : 0) | (shift ? juce::ModifierKeys::shiftModifier : 0);
        // With Ctrl the typed character is the control code, as X11 gives it.
        const auto text = (juce::juce_wchar) (ctrl ? (code & 0x1f) : code);
        // Inserting a code that is already there reports false, so an auto-repeat arrives as a
        // keyPressed without a change of key state, while a first press brings both.
        if (down.insert (code).second)
            screen->keyStateChanged (true);
        if (!screen->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), text)))
            unused << " unused";
    }

    // What is on: "play", "mute", "solo", "fill", undo and redo points, pads held.
    juce::String flags() const
    {
        // Lists what is on or non-empty, in a fixed order, so an empty text also proves that
        // nothing else was switched on as a side effect.
        juce::StringArray out;
        if (studio->padEngine.playing.load())
            out.add ("play");
        if (studio->muteMode)
            out.add ("mute");
        if (studio->soloHold)
            out.add ("solo");
        if (studio->padEngine.fill.load())
            out.add ("fill");
        if (!studio->padsUndo.empty())
            out.add ("u" + juce::String ((int) studio->padsUndo.size()));
        if (!studio->padsRedo.empty())
            out.add ("r" + juce::String ((int) studio->padsRedo.size()));
        if (!screen->heldPadKeys.empty())
            out.add ("held" + juce::String ((int) screen->heldPadKeys.size()));
        return out.joinIntoString (" ");
    }

    // Codes of the keys the script holds down, written by press() and the "/" steps and read by
    // the screen through keyIsDown.
    std::set<int> down;
};

// "a held O toggles solo once" -> "AHeldOTogglesSoloOnce".
std::string testName (const char* what)
{
    // GoogleTest takes only letters, digits and underscores in a parameter name and wants each one
    // unique, so two descriptions must differ in more than punctuation or spacing.
    std::string name;
    bool start = true;
    for (const char* c = what; *c != 0; ++c)
    {
        // The cast matters because isalnum is undefined for a negative char.
        if (!std::isalnum ((unsigned char) *c))
        {
            start = true;
            continue;
        }
        name += start ? (char) std::toupper ((unsigned char) *c) : *c;
        start = false;
    }
    return name;
}

// Pads are let go at ticks, not at key-ups. In "q /q q . q /q ." the first release is followed by
// a press before the tick, so q still counts as held and no second note is sent; the last release
// is seen by the last tick and gives -5. Pads due at the same tick go in pad order, hence "-1 -5".
// Two edits make u2, two undos move both over, and the redo brings one back: "u1 r1". Mute and
// fill end with their key only if that key began them.
const KeyCase keyCases[] = {
    { "q held plays pad 5 once over its repeats and ticks", "q q . q q .", "+5", "held1" },
    { "a release-press pair between ticks is a repeat; the key up at a tick lets go", "q /q q . q /q .", "+5 -5", "" },
    { "a key up is let go at a tick, not at once", "q /q", "+5", "held1" },
    { "Shift+Q plays pad 5 and lets go when its key comes up", "Q Q /Q .", "+5 -5", "" },
    { "z plays pad 13", "z /z .", "+13 -13", "" },
    { "the next press after a release plays again", "q /q . 1 q /1 /q .", "+5 -5 +1 +5 -1 -5", "" },
    { "Ctrl+Z undoes and repeats while held; Ctrl+Shift+Z redoes", "!edit !edit ^z ^z ^Z", "", "u1 r1" },
    { "Shift+Space is not used", "S_", "unused", "" },
    { "a held Space starts the pattern once", "_ _ _ .", "", "play" },
    { "Space pressed again stops it", "_ /_ . _", "", "" },
    { "M held is mute mode until it comes up", "m m . m", "", "mute" },
    { "M let go ends mute mode", "m m /m .", "", "" },
    { "mute mode from its toggle outlasts M", "!mute m /m .", "", "mute" },
    { "a held O toggles solo once", "o o o .", "", "solo" },
    { "O pressed again toggles it back", "o o /o . o", "", "" },
    { "G held is fill until it comes up", "g g . g", "", "fill" },
    { "G let go ends fill", "g /g .", "", "" },
    { "a controller's fill outlasts the keys", "!fill q g /g /q .", "+5 -5", "fill" },
    { "hiding the screen lets go of q and G", "q g hide", "+5 -5", "" },
    { "after hiding, the next press plays", "q g m hide q", "+5 -5 +5", "held1" },
    { "keys of nothing are not used", "p ^x", "unused unused", "" },
};
} // namespace

TEST_P (PadsKeys, PlayPadsAndRunThePattern)
{
    const auto& c = GetParam();
    run (c.script);
    EXPECT_EQ (events(), c.events) << c.what << ": " << c.script;
    EXPECT_EQ (flags(), c.flags) << c.what << ": " << c.script;
}

// Makes one test per row, so a failure names its scenario: "z plays pad 13" runs as
// Keys/PadsKeys.PlayPadsAndRunThePattern/ZPlaysPad13.
INSTANTIATE_TEST_SUITE_P (Keys, PadsKeys, ::testing::ValuesIn (keyCases),
                          [] (const ::testing::TestParamInfo<KeyCase>& info) { return testName (info.param.what); });

//==============================================================================
using PadsTimer = KeysRig;

// Sets the kit and the engine by hand, runs one tick and reads the bank keys and the status text
// back.
TEST_F (PadsTimer, BankKeysAndStatusShowTheSoundingBanks)
{
    struct Case
    {
        int banks, current;
        const char* layered; // letters of the layered banks
        bool playing;
        const char* inMask; // letters of the engine's playing banks
        // Index of the bank waiting to take over, or -1 for none.
        int queued;
        const char* status;
        const char* lit;
    };
    // The text needs two sounding banks and changes with the transport: "Playing A + C" or "Plays
    // B + C". Keys light only while the pattern plays, and a lone bank lights only if it is
    // layered. With two banks and one sounding, its key lights but the text stays empty.
    const Case cases[] = {
        { 3, 0, "C", true, "AC", -1, "Playing A + C", "AC" },
        { 3, 1, "C", false, "BC", -1, "Plays B + C", "" },
        { 1, 0, "", true, "A", -1, "", "" },
        { 1, 0, "A", true, "A", -1, "", "A" },
        { 2, 0, "", true, "A", 1, "", "A" },
        { 2, 1, "", false, "B", -1, "", "" },
    };
    auto& engine = studio->padEngine;
    for (const auto& c : cases)
    {
        banks (c.banks);
        studio->currentBank = c.current;
        // Bit i stands for bank i, so "AC" becomes binary 101. The engine has no audio callback
        // here, so nothing overwrites the mask before the tick reads it.
        std::uint32_t mask = 0;
        for (int i = 0; i < c.banks; ++i)
        {
            const auto letter = (juce::juce_wchar) ('A' + i);
            studio->kit.banks[(size_t) i].layer = juce::CharPointer_ASCII (c.layered).indexOf (letter) >= 0;
            if (juce::CharPointer_ASCII (c.inMask).indexOf (letter) >= 0)
                mask |= 1u << i;
        }
        engine.activeBanks = mask;
        engine.playing = c.playing;
        studio->pendingBank = c.queued;
        screen->refresh(); // the keys for the bank count

        screen->timerCallback();
        // Collecting letters turns three flags per key into short texts, so one comparison covers
        // all the keys and a mismatch shows which bank is wrong.
        juce::String lit, layered, queued;
        for (int i = 0; i < screen->bankKeys.size(); ++i)
        {
            const auto letter = juce::String::charToString ((juce::juce_wchar) ('A' + i));
            const auto& key = *screen->bankKeys[i];
            lit << (key.lit ? letter : "");
            layered << (key.layered ? letter : "");
            queued << (key.queued ? letter : "");
        }
        const auto what = juce::String (c.banks) + " banks, " + (c.playing ? "playing " : "stopped ") + c.inMask;
        EXPECT_EQ (screen->bankStatus.getText(), c.status) << what;
        EXPECT_EQ (lit, c.lit) << what;
        EXPECT_EQ (layered, c.layered) << what;
        EXPECT_EQ (queued, c.queued >= 0 ? juce::String::charToString ((juce::juce_wchar) ('A' + c.queued)) : "") << what;
    }
}

TEST_F (PadsTimer, TransportUndoAndRecordFollowTheStudio)
{
    auto& engine = studio->padEngine;
    // Written straight to the engine: the button must follow the engine's state, whoever started
    // or stopped it, and not just its own clicks.
    engine.playing = true;
    screen->timerCallback();
    EXPECT_EQ (screen->playButton.label, "Stop");
    EXPECT_EQ (screen->playButton.icon, std::optional<int> (Theme::Icon::stop));
    engine.playing = false;
    screen->timerCallback();
    EXPECT_EQ (screen->playButton.label, "Play");
    EXPECT_EQ (screen->playButton.icon, std::optional<int> (Theme::Icon::play));

    EXPECT_FALSE (screen->undoKey.on);
    studio->toggleStep (0, 0);
    screen->timerCallback();
    // For undo and redo, on means that there is something to undo or redo. The keys learn of it at
    // the tick, which is why one follows every change.
    EXPECT_TRUE (screen->undoKey.on);
    EXPECT_FALSE (screen->redoKey.on);
    studio->undo();
    screen->timerCallback();
    EXPECT_FALSE (screen->undoKey.on);
    EXPECT_TRUE (screen->redoKey.on);

    studio->toggleRecording (false);
    // Asserted, because the label and colour checks say nothing if recording did not start.
    ASSERT_TRUE (studio->isRecording (false));
    screen->timerCallback();
    EXPECT_EQ (screen->recordButton.label, "Stop recording");
    EXPECT_EQ (screen->recordButton.accent, juce::Colour (0xffe53935));
    studio->toggleRecording (false);
    screen->timerCallback();
    EXPECT_EQ (screen->recordButton.label, "Record");
    EXPECT_EQ (screen->recordButton.accent, juce::Colour (0xffebebeb));

    EXPECT_EQ (screen->samplingStatus.getText(), "");
    studio->resample (0, 1);
    screen->timerCallback();
    // The second check alone would pass with the wrong text on both sides, so this one pins what
    // the studio is saying.
    EXPECT_TRUE (screen->samplingStatus.getText().startsWith ("Waiting for the next bar to record")) << screen->samplingStatus.getText();
    EXPECT_EQ (screen->samplingStatus.getText(), studio->recordingStatus());
}

TEST_F (PadsTimer, FollowingTheDecksTheTempoBoxShowsTheKitsTempo)
{
    auto& box = screen->bpmBox;
    state->settings().setValue ("pads.follow", true);
    studio->kit.bpm = 123.456;
    screen->timerCallback();
    // The box shows one decimal, and its value is rounded with it: 123.456 becomes 123.5 in both,
    // not just in the text.
    EXPECT_EQ (box.numberText(), "123.5");
    EXPECT_NEAR (box.value, 123.5, 1e-9);
    // Beyond the box's range, so it stops at its upper end, 250.
    studio->kit.bpm = 300;
    screen->timerCallback();
    EXPECT_EQ (box.value, 250.0);

    state->settings().setValue ("pads.follow", false);
    studio->kit.bpm = 100;
    screen->timerCallback();
    EXPECT_EQ (box.value, 250.0) << "not following, the box keeps what it shows";
}

// The pages shown take the engine's peaks (read once, then 0) and fall
// slowly; the strip's pad and the song's entry follow the selection.
TEST_F (PadsTimer, LivePagesTakeTheEnginesPeaks)
{
    auto& engine = studio->padEngine;
    banks (2);
    studio->currentBank = 1;
    studio->selectedPad = 4;
    // Pages that aren't visible take no peaks, so all four are shown first. The casts give the
    // list one element type.
    for (juce::Component* page : { (juce::Component*) screen->busPage.get(), (juce::Component*) screen->mixerPage.get(),
                                   (juce::Component*) screen->songPage.get(), (juce::Component*) screen->waveStrip.get() })
        page->setVisible (true);

    engine.busPeaks[2] = 0.8f;
    // Peaks are stored across banks: 16 + 3 is pad 3 of the second bank, which the mixer page
    // shows as its level 3 because that bank is current.
    engine.padPeaks[16 + 3] = 0.5f;
    engine.fill = true;
    screen->timerCallback();
    EXPECT_FLOAT_EQ (screen->busPage->meters[2]->level, 0.8f);
    EXPECT_FLOAT_EQ (screen->mixerPage->levels[3], 0.5f);
    // Taking a peak sets it back to 0, so the engine can gather the next one from scratch.
    EXPECT_EQ (engine.busPeaks[2].load(), 0.0f);
    EXPECT_EQ (engine.padPeaks[16 + 3].load(), 0.0f);
    // The strip is pointed at the selected pad by its number across the banks, 16 + 4 = 20.
    EXPECT_EQ (engine.meterPad.load(), 20);
    EXPECT_TRUE (screen->fillKey.on);

    // No new peak has come in, so the meters fall by their own factors: the bus from 0.8 to 0.68
    // and the pad from 0.5 to 0.41.
    screen->timerCallback();
    EXPECT_FLOAT_EQ (screen->busPage->meters[2]->level, 0.8f * 0.85f);
    EXPECT_FLOAT_EQ (screen->mixerPage->levels[3], 0.5f * 0.82f);

    engine.playing = true;
    engine.songMode = true;
    engine.songIndex = 2;
    screen->timerCallback();
    EXPECT_EQ (screen->songPage->shownEntry, 2);
    // Outside song mode no entry is marked, even though the pattern plays on and songIndex is
    // still 2.
    engine.songMode = false;
    screen->timerCallback();
    EXPECT_EQ (screen->songPage->shownEntry, -1);

    screen->busPage->setVisible (false);
    engine.busPeaks[2] = 0.3f;
    screen->timerCallback();
    EXPECT_EQ (engine.busPeaks[2].load(), 0.3f) << "a hidden page takes nothing";
}

//==============================================================================
// The screen in a window on the process's display, keys typed by xdotool:
// the real key state and the real auto-repeat.
class PadsKeysOnScreen : public KeysRig
{
protected:
    void SetUp() override
    {
        // Before anything opens the display.
        haveDisplay = testsupport::processDisplay (&noDisplay).isNotEmpty();
        KeysRig::SetUp();
        // Here the ticks come from the running message loop, so the studio needs real time instead
        // of the counter the other tests step by hand.
        studio->clock = [] { return juce::Time::getMillisecondCounter(); };
    }

    bool xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command ("xdotool");
        command.addArray (arguments);
        return testsupport::runProgram (command, nullptr, 10000);
    }

    bool haveDisplay = false;
    // Why there is no display, given as the reason for the skip.
    juce::String noDisplay;
};

TEST_F (PadsKeysOnScreen, AHeldQPlaysOnceAndLetsGoWhenItComesUp)
{
    if (!haveDisplay)
        GTEST_SKIP() << noDisplay;
    if (!testsupport::haveProgram ("xdotool"))
        GTEST_SKIP() << "needs xdotool (tools/setup installs it)";

    // As in the program: the window's content, above the screen, takes the
    // keyboard when the window is activated; the screen's tick takes it over.
    testsupport::ignoreXErrors();
    // The window is a local while the screen belongs to the fixture, so the screen is taken out
    // again at the end, before the window is destroyed.
    juce::Component root;
    root.setWantsKeyboardFocus (true);
    root.setSize (1440, 900);
    // Making the screen visible also starts its timer, which the hand-over of the keyboard below
    // depends on.
    root.addAndMakeVisible (*screen);
    root.addToDesktop (0);
    root.setVisible (true);
    testsupport::pumpFor (300); // mapped before it can take the keyboard
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", juce::String ((juce::pointer_sized_int) root.getPeer()->getNativeHandle()) }));
    root.grabKeyboardFocus();
    // Both have to hold before a key is typed: xdotool's keys go to the focused X window, and JUCE
    // passes them on to its focused component.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return screen->hasKeyboardFocus (false) && root.getPeer()->isFocused(); }, 5000));

    ASSERT_TRUE (xdotool ({ "keydown", "q" }));
    // Long enough for the X server's auto-repeat to set in, so the single "+5" shows that the
    // repeats were swallowed.
    testsupport::pumpFor (1000);
    EXPECT_EQ (events(), "+5") << "held for a second, q plays pad 5 once";
    // Held pads are kept as indices from 0, so pad 5 is 4.
    EXPECT_EQ (screen->heldPadKeys, std::set<int>{ 4 });

    ASSERT_TRUE (xdotool ({ "keyup", "q" }));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return screen->heldPadKeys.empty(); }, 3000));
    EXPECT_EQ (events(), "+5 -5");

    // Held while another window takes the keyboard: let go all the same.
    ASSERT_TRUE (xdotool ({ "keydown", "z" }));
    // The note must have started before the focus moves, or the release checked below would have
    // nothing to release.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !screen->heldPadKeys.empty(); }, 3000));
    juce::Component other;
    other.setBounds (0, 0, 100, 100);
    other.setWantsKeyboardFocus (true);
    other.addToDesktop (0);
    other.setVisible (true);
    testsupport::pumpFor (300); // mapped before it can take the keyboard
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", juce::String ((juce::pointer_sized_int) other.getPeer()->getNativeHandle()) }));
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return screen->heldPadKeys.empty(); }, 3000));
    // The release by loss of focus has already been seen, so this adds no note. It is there so
    // that z doesn't stay pressed on the display for whatever runs next.
    xdotool ({ "keyup", "z" });
    EXPECT_EQ (events(), "+5 -5 +13 -13");
    other.removeFromDesktop();
    // Detached while both are alive, leaving the fixture to destroy the screen.
    root.removeChildComponent (screen.get());
    root.removeFromDesktop();
}
