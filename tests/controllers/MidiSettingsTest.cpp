// The MIDI tab's pages over the live decks and fake MIDI ports: the
// registrations, the action rows and learning, the controllers page, the
// mapping page's steps after each dialog and menu, and the layouts.

#include "controllers/MidiSettings.h"

#include "FakeMidiPorts.h"
#include "VirtualPad.h"
#include "app/Env.h"
#include "app/SettingsStore.h"
#include "controllers/GamepadInput.h"
#include "controllers/MidiController.h"
#include "controllers/MidiSettingsPages.h"
#include "decks/DecksHarness.h"
#include "settings/SettingsWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tunelark::midi;
using namespace MidiSettings;

namespace
{
// These tests work the settings sections without a mouse or MIDI hardware: a section is built
// through its registered factory, its button handlers are called, MIDI events are fed to the
// service, and texts, colours and button states are read back. The rows and buttons learn of a
// change in the service through the message loop, so deliver() stands between an action and a
// check on them. Functions such as connectedText() work out their answer when called and are
// checked straight away. The last two tests differ: one runs with no deck service, the other with
// a whole settings window.
const juce::String dash = juce::String::charToString (0x2014);

// Finds the MIDI tab's section by its group name, makes it with the registered factory and hands
// it over as a T. A group that isn't registered, or a component of another type, is reported here
// and gives a null pointer; callers use the result at once, so the group name must match the
// registry.
template <typename T>
std::unique_ptr<T> buildAs (AppState& state, const juce::String& group)
{
    std::unique_ptr<juce::Component> c;
    for (const auto& s : SettingsWindow::sections())
        if (s.tab == "MIDI" && s.group == group)
            c = s.factory (state);
    auto* t = dynamic_cast<T*> (c.get());
    EXPECT_NE (t, nullptr);
    // The typed pointer takes over ownership. Without the release both pointers would delete the
    // same component.
    c.release();
    return std::unique_ptr<T> (t);
}

void deliver()
{
    // Change messages and the hand-off from the MIDI thread arrive through the message loop.
    // Running it for 30 ms lets what is already queued reach the listeners.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

void click (juce::Button& b)
{
    // JUCE flips a toggle button before its click handler runs, so a handler that reads the state
    // must find the new one. The flip sends no notification, because that would run onClick a
    // second time. For a plain button such as "Learn" this step is skipped.
    if (b.getClickingTogglesState())
        b.setToggleState (!b.getToggleState(), juce::dontSendNotification);
    // Calls the handler directly, so the button needs no window, but onClick must be set: an empty
    // std::function throws.
    b.onClick();
}

struct CountingListener : juce::ChangeListener
{
    // Pending change messages are merged by JUCE, so this counts callbacks and not the changes
    // behind them.
    int calls = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
};

class MidiPages : public deckstest::DecksTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since midi() below reaches the service through decks.
        DecksTest::SetUp();
        registerSections();
        // deliver() runs the message loop, and running timers would fire in it. With both stopped,
        // a pad is noticed when a test calls timerCallback() and a port when it calls
        // refreshDevices().
        midi().gamepad()->stopPolling();
        midi().stopTimer();
    }

    MidiController& midi() { return *decks->midiController(); }

    template <typename T>
    std::unique_ptr<T> page (const juce::String& group)
    {
        return buildAs<T> (*state, group);
    }

    juce::PropertiesFile& settings() { return state->settings(); }

    // A control event through the MIDI thread's hand-off to the message thread.
    void send (const juce::MidiMessage& m)
    {
        // The id need not belong to a plugged port: the learning tests send from "20-0" without
        // plugging anything.
        midi().handleIncomingMidi ("20-0", m);
        deliver();
    }

    // Declared before scoped, which refers to it: members are built in this order and destroyed in
    // reverse. Both exist before SetUp() runs, so the fakes are there before the MIDI service is
    // first touched.
    miditest::FakePorts ports;
    miditest::ScopedPorts scoped{ ports };
};

// Positions in a deck section's rows. An action inserted ahead of one of them shifts it, and the
// label table in the next test has to move with it.
constexpr size_t playRow = 0, syncRow = 2, pitchRow = 5, volumeRow = 31;
} // namespace

//==============================================================================
TEST_F (MidiPages, FiveSectionsAndTheirRows)
{
    juce::StringArray groups;
    for (const auto& s : SettingsWindow::sections())
        if (s.tab == "MIDI")
            groups.add (s.group + " " + juce::String (s.order));
    // The comparison is in registry order, so a section registered out of turn fails even if its
    // number is right.
    EXPECT_EQ (groups, juce::StringArray ({ "Controllers 0", "Deck A 10", "Deck B 20", "Mixer and library 30", "Mapping 40" }));

    // Samples spread over the 47 rows. An action added or dropped shifts the labels behind it, so
    // a few positions are enough to notice it.
    const std::pair<size_t, const char*> deckLabels[]{
        { 0, "Play / Pause" },   { 3, "Sync lock (stays on)" }, { 4, "Key lock" },
        { 7, "Hot cue 1" },      { 14, "Delete hot cue 4" },    { 15, "Loop 1 beat" },
        { 19, "Loop 16 beats" }, { 20, "Stem: Vocals" },        { 23, "Stem: Guitar" },
        { 25, "Stem: Other" },   { 31, "Channel fader" },       { 36, "Effect: Crush" },
        { 37, "Effect amount" }, { 44, "Brake (vinyl stop)" },  { 46, "Echo length longer" },
    };
    // One label table serves both decks: the sections differ in the deck number their actions
    // carry, 0 for A and 1 for B.
    for (int deck = 0; deck < 2; ++deck)
    {
        auto section = page<ActionSection> (deck == 0 ? "Deck A" : "Deck B");
        ASSERT_EQ (section->rows.size(), 47u);
        for (const auto& [row, label] : deckLabels)
            EXPECT_EQ (section->getRows()[row].label, label) << row;
        for (auto* row : section->rows)
            EXPECT_EQ (row->action.deck, deck);
        // Rows of 40 pixels with nothing above, between or below them: 47 * 40 = 1880.
        EXPECT_EQ (section->getHeight(), 47 * 40);
    }

    auto mixer = page<ActionSection> ("Mixer and library");
    ASSERT_EQ (mixer->rows.size(), 53u);
    const std::pair<size_t, const char*> mixerLabels[]{
        { 0, "Crossfader" },      { 3, "Browse (encoder)" },   { 11, "Go live / end broadcast" },
        { 12, "Mic 1 on / off" }, { 15, "Mic 2 level" },       { 21, "Sound pad 2" },
        { 28, "Pads: pad 1" },    { 44, "Pads: Fill (hold)" }, { 52, "Pads: scene 8" },
    };
    for (const auto& [row, label] : mixerLabels)
        EXPECT_EQ (mixer->getRows()[row].label, label) << row;
    // Mixer actions belong to no deck but carry 0, the same number as deck A, so a deck number of
    // 0 alone doesn't mean deck A.
    for (auto* row : mixer->rows)
        EXPECT_EQ (row->action.deck, 0);

    // Three kinds are only for mapping files and built-ins.
    for (const auto& list : { deckActions (0), mixerActions() })
        for (const auto& a : list)
            EXPECT_TRUE (a.type != Action::setCue && a.type != Action::fxSelect && a.type != Action::beatFxDeck);
}

TEST_F (MidiPages, OnlyOneRowIsArmedAtATime)
{
    // Both sections follow the one MIDI service, which is what lets a click in one change a row in
    // the other.
    auto deckA = page<ActionSection> ("Deck A");
    auto deckB = page<ActionSection> ("Deck B");
    click (deckA->rows[syncRow]->learnButton);
    deliver();
    EXPECT_EQ (deckA->rows[syncRow]->learnButton.getButtonText(), "Cancel");
    EXPECT_EQ (deckA->rows[syncRow]->statusText, juce::String::fromUTF8 ("Press a button\xe2\x80\xa6"));
    EXPECT_EQ (deckA->rows[syncRow]->statusColour, juce::Colour (0xff4cf259));

    // Deck A's row is still armed here. The service holds a single learn target, so this click
    // replaces it, and deck A's row goes back to "Learn" without a click of its own.
    click (deckB->rows[syncRow]->learnButton);
    deliver();
    EXPECT_EQ (deckA->rows[syncRow]->learnButton.getButtonText(), "Learn");
    EXPECT_EQ (deckA->rows[syncRow]->statusText, dash);
    EXPECT_EQ (deckB->rows[syncRow]->learnButton.getButtonText(), "Cancel");
    // Deck index 1 is deck B, so the target is the row clicked last.
    EXPECT_EQ (midi().learnTarget(), std::optional<Action> (Action{ Action::sync, 1, 0 }));

    // "Cancel" disarms without binding.
    click (deckB->rows[syncRow]->learnButton);
    deliver();
    EXPECT_FALSE (midi().learnTarget().has_value());
    EXPECT_EQ (deckB->rows[syncRow]->learnButton.getButtonText(), "Learn");
    EXPECT_TRUE (midi().mapping().bindings.empty());
}

TEST_F (MidiPages, LearningBindsThroughTheHandOffAndRelearningMovesAControl)
{
    auto deckA = page<ActionSection> ("Deck A");
    auto deckB = page<ActionSection> ("Deck B");
    auto& pitch = *deckA->rows[pitchRow];
    click (pitch.learnButton);
    deliver();
    EXPECT_EQ (pitch.statusText, juce::String::fromUTF8 ("Move a control\xe2\x80\xa6"));

    // JUCE counts channels from 1, and the row shows the same number: channel 2, controller 7
    // gives "CC 7 · ch 2". The value 64 plays no part in the text.
    send (juce::MidiMessage::controllerEvent (2, 7, 64));
    EXPECT_EQ (pitch.statusText, juce::String::fromUTF8 ("CC 7 \xc2\xb7 ch 2"));
    EXPECT_EQ (pitch.statusColour, juce::Colour (0xffc4c7cd));
    EXPECT_TRUE (pitch.removeButton.isVisible());
    EXPECT_TRUE (pitch.reverseToggle.isVisible());
    // One event ends the learning, so the button is back to "Learn" with no second click.
    EXPECT_EQ (pitch.learnButton.getButtonText(), "Learn");

    // The same control learned for deck B's fader leaves deck A's pitch.
    click (deckB->rows[volumeRow]->learnButton);
    // Flushes the message that arming sent. Left pending, it would also reach the counter added
    // below and spoil the count.
    deliver();
    CountingListener counter;
    midi().addChangeListener (&counter);
    midi().handleIncomingMidi ("20-0", juce::MidiMessage::controllerEvent (2, 7, 10));
    deliver();
    // Taking the control from the pitch, giving it to the fader and ending the learning reach
    // listeners as one callback, so rows don't show a state in between.
    EXPECT_EQ (counter.calls, 1);
    EXPECT_EQ (pitch.statusText, dash);
    EXPECT_FALSE (pitch.removeButton.isVisible());
    EXPECT_EQ (deckB->rows[volumeRow]->statusText, juce::String::fromUTF8 ("CC 7 \xc2\xb7 ch 2"));
    // The binding has moved and not been copied: one control drives one action.
    EXPECT_EQ (midi().mapping().bindings.size(), 1u);
    // The counter is a local and the service outlives it, so it must be taken off before this body
    // ends.
    midi().removeChangeListener (&counter);
}

TEST_F (MidiPages, ReverseOnlyForFadersAndEncodersAndRemoveTakesEveryBinding)
{
    auto deckA = page<ActionSection> ("Deck A");
    auto& play = *deckA->rows[playRow];
    auto& pitch = *deckA->rows[pitchRow];
    click (play.learnButton);
    // No deliver() is needed after the click: the action is armed by the time the message thread
    // handles the note, and just the row's look has to wait.
    send (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    click (pitch.learnButton);
    send (juce::MidiMessage::controllerEvent (1, 9, 64));
    // Set through the service and not through the toggle, to show that the row follows a change it
    // didn't make itself.
    midi().setInvert (pitch.action, true);
    deliver();

    EXPECT_TRUE (play.removeButton.isVisible());
    // A button press has no direction, so a bound button can be removed but not reversed.
    EXPECT_FALSE (play.reverseToggle.isVisible());
    EXPECT_TRUE (pitch.reverseToggle.isVisible());
    EXPECT_TRUE (pitch.reverseToggle.getToggleState());
    EXPECT_EQ (pitch.reverseToggle.getTooltip(), "Flip the direction, e.g. a pitch fader with + at the top");
    // The tooltip comes from the kind of action and not from a binding: nothing is bound to this
    // row.
    EXPECT_EQ (deckA->rows[6]->reverseToggle.getTooltip(), "Turn the other way"); // the jog wheel

    // The toggle sets every binding of the action.
    click (pitch.reverseToggle);
    deliver();
    // Bindings stand in the order they were learned, play at 0 and pitch at 1. The toggle was on,
    // so the click turned it off.
    EXPECT_FALSE (midi().mapping().bindings[1].invert);

    click (pitch.removeButton);
    deliver();
    EXPECT_EQ (pitch.statusText, dash);
    EXPECT_EQ (pitch.statusColour, juce::Colour (0xff8a8e96));
    EXPECT_FALSE (pitch.removeButton.isVisible());
    EXPECT_FALSE (pitch.reverseToggle.isVisible());
    // Removing works by action, so the binding of play stays.
    ASSERT_EQ (midi().mapping().bindings.size(), 1u);
    EXPECT_EQ (midi().mapping().bindings[0].action, play.action);
}

TEST_F (MidiPages, TheBuiltInMenuTicksTheMappingInUseAndIgnoresOtherIds)
{
    const auto& table = builtInMappings();
    // Builds the menu afresh on each call, so the ticks belong to the mapping in use at that
    // moment. The item count is checked along the way.
    const auto ticked = []
    {
        juce::StringArray names;
        int items = 0;
        const auto menu = builtInMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            ++items;
            if (it.getItem().isTicked)
                names.add (it.getItem().text);
        }
        EXPECT_EQ (items, 23);
        return names;
    };
    EXPECT_TRUE (ticked().isEmpty());

    // A JUCE menu gives 0 when it is dismissed, while 24 and -1 lie outside the ids 1 to 23. None
    // of them may load a mapping or store a preset name.
    for (int nothing : { 0, 24, -1 })
    {
        chooseBuiltIn (nothing);
        EXPECT_TRUE (midi().mapping().bindings.empty()) << nothing;
        EXPECT_EQ (settings().getValue ("midi.preset"), "");
    }
    chooseBuiltIn (23);
    // Menu ids start at 1 and the table at 0, so id 23 is table[22] and id 1 is table[0]. The
    // setting holds the mapping's name and not its id.
    EXPECT_EQ (settings().getValue ("midi.preset"), table[22].name);
    EXPECT_EQ (ticked(), juce::StringArray ({ table[22].name }));
    chooseBuiltIn (1);
    EXPECT_EQ (ticked(), juce::StringArray ({ table[0].name }));
    midi().clearMapping();
    EXPECT_TRUE (ticked().isEmpty());
}

TEST_F (MidiPages, TheControllersPageFollowsTheService)
{
    ports.plug ("DDJ-400 Input", "20-0", "", "");
    ports.plug ("Inpulse", "21-0", "", "");
    // The service's timer is stopped, so the ports just plugged are found by this call.
    midi().refreshDevices();
    miditest::VirtualPad pad ("Test Pad");
    midi().gamepad()->timerCallback();
    midi().clearMapping(); // the pad brought its built-in

    auto section = page<ControllersSection> ("Controllers");
    // These rows hold a function that returns the text, so the answer is current without a
    // deliver().
    const auto value = [&section] (size_t row) { return section->getRows()[row].action(); };
    // The MIDI inputs come first, in the order plugged, then the pad with its prefix.
    EXPECT_EQ (value (0), "DDJ-400 Input, Inpulse, Gamepad: Test Pad");
    EXPECT_EQ (value (1), "None yet");
    EXPECT_EQ (value (2), dash);
    EXPECT_EQ (section->getRows()[3].label, "Light up mapped buttons");
    EXPECT_TRUE (section->lightsSwitch.getToggleState());

    chooseBuiltIn (1);
    EXPECT_EQ (value (1), builtInMappings()[0].name + " (built in)");
    auto deckA = page<ActionSection> ("Deck A");
    // Learning one control on top of a built-in mapping makes the whole mapping the user's own, so
    // the built-in's name goes from the page.
    click (deckA->rows[playRow]->learnButton);
    send (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    EXPECT_EQ (value (1), "Your own");
    EXPECT_EQ (value (2), midi().lastEvent());
    EXPECT_TRUE (value (2).startsWith ("Note 36"));
    midi().clearMapping();
    EXPECT_EQ (value (1), "None yet");

    click (section->lightsSwitch);
    EXPECT_FALSE (midi().lightsEnabled());
    // The fallback is true, so a false answer proves that the click stored the setting.
    EXPECT_FALSE (settings().getBoolValue ("midi.lights", true));
}

TEST_F (MidiPages, NoMidiAndNoPadIsNotAvailable)
{
    ports.available = false;
    midi().refreshDevices();
    EXPECT_EQ (connectedText(), "MIDI isn't available");
    // A pad doesn't come through the MIDI ports, so it counts as connected even while MIDI is
    // unavailable, and its name replaces that message.
    miditest::VirtualPad pad ("Test Pad");
    midi().gamepad()->timerCallback();
    EXPECT_EQ (connectedText(), "Gamepad: Test Pad");
    pad.detach();
    midi().gamepad()->timerCallback();
    // With MIDI back but nothing plugged in and the pad gone, the text is "None", which is
    // distinct from "isn't available".
    ports.available = true;
    midi().refreshDevices();
    EXPECT_EQ (connectedText(), "None");
}

TEST_F (MidiPages, ExportNamesAreOneFileNameInDocuments)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The name is taken from the first connected device, or from the program if there is none.
    // Characters that can't stand in a file name are dropped: "Gamepad: Test Pad" loses its colon,
    // and "../x/DDJ" becomes "..xDDJ", whose dots without slashes can't lead out of the documents
    // folder.
    const struct
    {
        juce::StringArray connected;
        juce::String name;
    } cases[]{
        { { "DDJ-400 Input", "Inpulse" }, "DDJ-400 Input mapping.json" },
        { { "Gamepad: Test Pad" }, "Gamepad Test Pad mapping.json" },
        { {}, "Tunelark mapping.json" },
        { { "../x/DDJ" }, "..xDDJ mapping.json" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (exportFileName (c.connected), c.name);
        EXPECT_EQ (defaultExportFile (c.connected).getParentDirectory(), documents) << c.name;
    }
}

TEST_F (MidiPages, ExportClearImportGivesTheSameMapping)
{
    chooseBuiltIn (1);
    // A copy, since the service's own mapping is cleared before the comparison.
    const auto before = midi().mapping();
    const auto file = temp.file ("mine.json");
    // The file exists already, so the export has to replace it.
    file.replaceWithText ("old");
    ASSERT_TRUE (exportTo (file));
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    // Hidden files are counted too, as the flag that would skip them isn't given, so a leftover
    // with a leading dot would be noticed.
    EXPECT_EQ (
        file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(),
        1)
        << "no temporary file is left";

    midi().clearMapping();
    EXPECT_EQ (importChosen (file), "");
    EXPECT_TRUE (midi().mapping() == before);
    // An imported mapping counts as the user's own, even when it equals the built-in it was
    // exported from, so no preset name is stored.
    EXPECT_EQ (settings().getValue ("midi.preset"), "");

    // A folder, a vanished file and a cancelled dialog do nothing.
    midi().clearMapping();
    // An empty juce::File is what a JUCE file chooser gives when it is cancelled.
    for (const auto& picked : { temp.file ("folder"), temp.file ("gone.json"), juce::File() })
    {
        temp.file ("folder").createDirectory();
        // An empty answer means that there is nothing to tell the user. It doesn't mean that a
        // mapping was loaded, as the next check shows.
        EXPECT_EQ (importChosen (picked), "");
        EXPECT_TRUE (midi().mapping().bindings.empty());
    }

    // Not a mapping: the service's reason, nothing changed.
    temp.file ("bad.json").replaceWithText ("{ nope");
    EXPECT_NE (importChosen (temp.file ("bad.json")), "");
    EXPECT_TRUE (midi().mapping().bindings.empty());
}

TEST_F (MidiPages, AFailedExportKeepsTheOldFile)
{
    chooseBuiltIn (1);
    const auto file = temp.file ("mine.json");
    file.replaceWithText ("the mapping from before");

    // Files may grow no larger than 64 bytes while the export writes.
    std::signal (SIGXFSZ, SIG_IGN);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the export can report.
    rlimit old{};
    getrlimit (RLIMIT_FSIZE, &old);
    // Just the soft limit is lowered. The hard limit stays as it was, because without privileges a
    // lowered hard limit can't be raised again.
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const bool written = exportTo (file);
    // The limit holds for the whole process, so it is lifted before any check can write output of
    // its own.
    setrlimit (RLIMIT_FSIZE, &old);

    EXPECT_FALSE (written);
    EXPECT_EQ (file.loadFileAsString(), "the mapping from before");
    // The old file is the one entry in the folder, so the failed attempt has left no partial file
    // beside it.
    EXPECT_EQ (temp.file ("").findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1);

    // A folder in the way can't be replaced either.
    temp.file ("taken.json").getChildFile ("inside").create();
    // Here taken.json is itself a folder with a file in it, and that file must survive the
    // attempt.
    EXPECT_FALSE (exportTo (temp.file ("taken.json")));
    EXPECT_TRUE (temp.file ("taken.json").getChildFile ("inside").existsAsFile());
}

TEST_F (MidiPages, TheMappingButtonsFollowTheMappingAndShrinkFromTheRight)
{
    auto section = page<MappingSection> ("Mapping");
    EXPECT_FALSE (section->exportButton.isEnabled());
    EXPECT_FALSE (section->clearButton.isEnabled());
    chooseBuiltIn (1);
    // The buttons change their enabled state when the service's change message arrives.
    deliver();
    EXPECT_TRUE (section->exportButton.isEnabled());
    click (section->clearButton);
    deliver();
    EXPECT_FALSE (section->clearButton.isEnabled());
    EXPECT_TRUE (midi().mapping().bindings.empty());

    // Gives the four buttons from left to right as "x+width". The margin is added on both sides,
    // so the row itself gets exactly rowWidth.
    const auto layout = [&section] (int rowWidth)
    {
        section->setSize (rowWidth + 2 * SettingsForm::margin, section->getHeight());
        EXPECT_EQ (section->buttonRow->getWidth(), rowWidth);
        juce::StringArray xs;
        for (juce::Component* c : std::initializer_list<juce::Component*>{ &section->helpButton, &section->importButton,
                                                                           &section->exportButton, &section->clearButton })
            xs.add (juce::String (c->getX()) + "+" + juce::String (c->getWidth()));
        return xs.joinIntoString (" ");
    };
    // With room to spare there are 8 pixels after help and after import: 0 + 28 + 8 = 36, then 36
    // + 140 + 8 = 184. Clear sits at the right edge, 500 - 90 = 410.
    EXPECT_EQ (layout (500), "0+28 36+140 184+140 410+90");
    // The narrowest row that holds the full widths: export ends at 184 + 140 = 324, just where
    // clear begins, 414 - 90.
    EXPECT_EQ (layout (414), "0+28 36+140 184+140 324+90");
    EXPECT_EQ (layout (380), "0+28 36+140 184+140 324+56");
    // Clear has already shrunk to nothing, and export gets what is left, 250 - 184 = 66. In the
    // row of 30 below, even the first gap is cut to 2 pixels and the last three buttons have no
    // width.
    EXPECT_EQ (layout (250), "0+28 36+140 184+66 250+0");
    EXPECT_EQ (layout (30), "0+28 30+0 30+0 30+0");
}

TEST_F (MidiPages, RowsPlaceTheirButtonsFromTheRight)
{
    MappingRow row ({ Action::pitch, 0, 0 });
    // Gives the left edges of remove, learn and reverse, then the width of the text.
    const auto at = [&row] (int w)
    {
        row.setSize (w, 40);
        return juce::String (row.removeButton.getX()) + " " + juce::String (row.learnButton.getX()) + " " +
               juce::String (row.reverseToggle.getX()) + " " + juce::String (row.textArea.getWidth());
    };
    // While there is room, the buttons start 21, 92 and 186 pixels from the right edge: 330 - 21 =
    // 309, 330 - 92 = 238, 330 - 186 = 144.
    EXPECT_EQ (at (330), "309 238 144 136");
    // The first two distances still hold, 79 and 8. The toggle has no space left and hangs over
    // the left edge at -43, and the text's width stops at 0.
    EXPECT_EQ (at (100), "79 8 -43 0");
    EXPECT_EQ (at (10), "-5 -32 -43 0");
    EXPECT_EQ (row.learnButton.getY(), 8);
    EXPECT_EQ (row.removeButton.getY(), 10);
}

//==============================================================================
TEST (MidiPagesWithoutService, ShowDashesAndDoNothing)
{
    // This test has no fixture to make the decks. If an instance were left from another test, the
    // checks below would prove nothing.
    ASSERT_EQ (LiveDecks::instance, nullptr);
    EXPECT_EQ (connectedText(), "MIDI isn't available");
    EXPECT_EQ (mappingText(), dash);
    EXPECT_EQ (lastMessageText(), dash);

    // The sections are constructed directly, because the registered factories want an AppState and
    // there is none here.
    ControllersSection controllers;
    EXPECT_TRUE (controllers.lightsSwitch.getToggleState());
    click (controllers.lightsSwitch);
    EXPECT_FALSE (controllers.lightsSwitch.getToggleState());

    ActionSection deck (deckActions (0));
    auto& row = *deck.rows[playRow];
    click (row.learnButton);
    EXPECT_EQ (row.learnButton.getButtonText(), "Learn");
    EXPECT_EQ (row.statusText, dash);
    EXPECT_FALSE (row.removeButton.isVisible());

    MappingSection mapping;
    EXPECT_FALSE (mapping.exportButton.isEnabled());
    EXPECT_FALSE (mapping.clearButton.isEnabled());
    chooseBuiltIn (1);
    const auto menu = builtInMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        EXPECT_FALSE (it.getItem().isTicked);
    // This file normally exists on Linux, so the empty answer comes from the absent service and
    // not from a file that can't be found.
    EXPECT_EQ (importChosen (juce::File ("/etc/hostname")), "");
    mapping.exportMapping(); // no dialog without the service
    EXPECT_EQ (mapping.chooser, nullptr);
}

//==============================================================================
// The MIDI tab as a user sees it: a pad connected, a learned binding and a
// last message; then the deep link to the end of the tab, the mapping page.
// With TUNELARK_PICTURES naming a folder, both are saved there.
TEST_F (MidiPages, TheTabWithAPadConnected)
{
    miditest::VirtualPad pad ("Test Pad");
    midi().gamepad()->timerCallback();
    midi().toggleLearn ({ Action::pitch, 0, 0 });
    send (juce::MidiMessage::controllerEvent (2, 7, 64));
    // Learning ended with the controller event above, so this note isn't bound to the pitch and
    // serves as the last message on the page.
    send (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));

    // The host isn't put on the desktop. The snapshot below paints it into an image, so no display
    // is needed.
    juce::Component host;
    host.setSize (1280, 800);
    const auto shoot = [&] (const juce::String& link, const juce::String& name)
    {
        SettingsWindow::show (host, *state, link);
        auto* window = SettingsWindow::current();
        EXPECT_NE (window, nullptr);
        deliver();
        // The picture is painted even when no folder is named, so the painting code runs in either
        // case.
        const auto image = host.createComponentSnapshot (host.getLocalBounds());
        const auto folder = tunelark::getEnv ("TUNELARK_PICTURES");
        if (folder.isNotEmpty())
        {
            const auto file = juce::File (folder).getChildFile (name + ".png");
            // A JUCE output stream on an existing file starts at its end, so an old picture would
            // stay in front of the new one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        return window;
    };

    auto* window = shoot ("MIDI", "midi-tab");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->currentTab(), "MIDI");
    ASSERT_EQ (window->list.getEntries().size(), 5u);
    EXPECT_EQ (connectedText(), "Gamepad: Test Pad");

    window = shoot ("MIDI:bottom", "midi-mapping");
    ASSERT_NE (window, nullptr);
    // The largest scroll position there is: the list's height less the part in view.
    EXPECT_EQ (window->viewport.getViewPositionY(), window->list.getHeight() - window->viewport.getViewHeight());
    // The window was shown inside host, a local, so it is closed while host still exists.
    SettingsWindow::closeNow();
}
