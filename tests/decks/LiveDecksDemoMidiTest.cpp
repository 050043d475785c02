// The live decks demonstration's scripted controller on the real screen over
// a scratch data folder: the set-up lines (import, built-in mapping, learn),
// each scripted message as the controller sees it, pauses, and the mapping
// written out after the last message.

#include "decks/PanelsHarness.h"

#include "controllers/BuiltInMappings.h"
#include "controllers/MidiController.h"
#include "decks/LiveDecksScreen.h"
#include "performance/TunelarkZimo.h"
#include "support/CapturedStdout.h"

using namespace deckstest;
using tunelark::midi::Action;
using tunelark::midi::ControlKind;

namespace
{
const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");

// "[midi] CC 7 · ch 1 = 127 -> unmapped" from "[midi] CC 7 . ch 1 = 127 -> unmapped".
juce::String line (const juce::String& text)
{
    return text.replace (" . ", " " + dot + " ") + "\n";
}

juce::StringArray items (const juce::String& list)
{
    return juce::StringArray::fromTokens (list, ",", "");
}

// A mapping file with the crossfader on CC 7 and play on deck A on note 11, channel 1.
const char* const twoBindings = R"({"name": "Two", "bindings": [
  {"control": {"kind": "cc", "channel": 0, "number": 7}, "action": {"crossfader": {}}},
  {"control": {"kind": "note", "channel": 0, "number": 11}, "action": {"play": {"deck": 0}}}]})";
} // namespace

class DemoMidi : public PanelsTest
{
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        decks.reset(); // the screen builds its own controller
        screen = std::make_unique<LiveDecksScreen> (*state);
        screen->stopTimer();
        screen->decks.stopTimer();
        // The tests set environment variables, which a running plug-in scan
        // may read at the same moment; let the scan end first.
        ASSERT_TRUE (testsupport::pumpUntil ([this] { return screen->addOns == nullptr || !screen->addOns->host.isScanning(); }, 60000));
        midi().onSamplerPad = [this] (int note, int velocity) { padNotes.push_back ({ note, velocity }); };
    }

    void TearDown() override
    {
        screen.reset();
        PanelsTest::TearDown();
    }

    MidiController& midi() { return *screen->decks.midiController(); }

    // What one call prints.
    juce::String printed (const std::function<void()>& fn)
    {
        const testsupport::CapturedStdout captured (temp.file ("out" + juce::String (++captures) + ".txt"));
        fn();
        return captured.text();
    }

    juce::String inject (const juce::String& list)
    {
        return printed ([&] { screen->injectMidi (items (list), 0); });
    }

    juce::String setUp()
    {
        return printed ([&] { screen->runDemoMidiSetup(); });
    }

    juce::File mappingFile (const juce::String& name, const juce::String& text)
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    std::unique_ptr<LiveDecksScreen> screen;
    std::vector<std::pair<int, int>> padNotes;
    int captures = 0;
};

//==============================================================================
// Each item of a list with no bindings: what it becomes, or that it is
// skipped before the controller sees it.
TEST_F (DemoMidi, EachItemBecomesOneMessageOrNothing)
{
    struct Row
    {
        const char* list;
        const char* lines; // with " . " for the middle dot
        std::vector<std::pair<int, int>> padNotes;
    };
    const std::vector<Row> rows = {
        { "cc:0:7:127", "[midi] CC 7 . ch 1 = 127 -> unmapped", {} },
        // The kind is compared whole: a blank before cc makes it a note.
        { " cc:0:7:127", "[midi] Note 7 . ch 1 on -> unmapped", { { 7, 127 } } },
        { "pb:0:0:8192", "[midi] Pitch bend . ch 1 = 8192 -> unmapped", {} },
        { "note:2:36:100,note:2:36:0", "[midi] Note 36 . ch 3 on -> unmapped\n[midi] Note 36 . ch 3 off -> unmapped", { { 36, 100 }, { 36, 0 } } },
        { "cc:15:127:127,pb:15:0:16383,pb:0:0:0", "[midi] CC 127 . ch 16 = 127 -> unmapped\n[midi] Pitch bend . ch 16 = 16383 -> unmapped\n"
                                                  "[midi] Pitch bend . ch 1 = 0 -> unmapped", {} },
        // Texts that aren't numbers read as 0.
        { "x:y:z:w", "[midi] Note 0 . ch 1 off -> unmapped", { { 0, 0 } } },
        { "cc:0:07:+5", "[midi] CC 7 . ch 1 = 5 -> unmapped", {} },
        // Malformed items are skipped around the good one.
        { ",cc:0:7,cc:0:7:1:2,wait,hold:100,cc:0:3:1,", "[midi] CC 3 . ch 1 = 1 -> unmapped", {} },
        // Outside what a device can send: skipped.
        { "cc:16:7:1,cc:-1:7:1,cc:0:128:1,cc:0:-1:1,cc:0:7:128,cc:0:7:-1,note:0:36:128,pb:0:0:16384,pb:0:0:-1,pb:0:200:1", "", {} },
        { "cc:0:7:99999999999999999999,note:0:4294967332:100,cc:4294967296:7:1", "", {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.list);
        padNotes.clear();
        midi().process ({ ControlKind::cc, 9, 99, 1 }, "test"); // marks what the controller saw last
        const auto before = midi().lastEvent();

        const auto text = inject (row.list);

        EXPECT_EQ (text, juce::String (row.lines).isEmpty() ? juce::String() : line (row.lines));
        EXPECT_EQ (padNotes, row.padNotes);
        if (juce::String (row.lines).isEmpty())
        {
            EXPECT_EQ (midi().lastEvent(), before) << "a message no device can send reached the controller";
        }
    }
}

// With a mapping, messages act on the decks and their lines name the action.
TEST_F (DemoMidi, MappedMessagesActAndNameTheirAction)
{
    const auto file = mappingFile ("two.json", twoBindings);
    const testsupport::ScopedEnv map ("TUNELARK_DEMO_MIDI_MAP", file.getFullPathName());
    EXPECT_EQ (setUp(), "[midi] import " + file.getFullPathName() + ": ok (2 bindings)\n");

    EXPECT_EQ (inject ("cc:0:7:0"), line ("[midi] CC 7 . ch 1 = 0 -> Crossfader"));
    EXPECT_LT (screen->decks.crossfader, -0.9);
    EXPECT_EQ (inject ("cc:0:7:127,note:0:11:127"), line ("[midi] CC 7 . ch 1 = 127 -> Crossfader\n[midi] Note 11 . ch 1 on -> Play / Pause"));
    EXPECT_GT (screen->decks.crossfader, 0.9);
    EXPECT_TRUE (padNotes.empty()) << "a mapped note went to the pads";
    // The same control on another channel isn't bound.
    EXPECT_EQ (inject ("cc:1:7:10"), line ("[midi] CC 7 . ch 2 = 10 -> unmapped"));
    EXPECT_GT (screen->decks.crossfader, 0.9);
}

// The import line: ok with the new count, or the controller's sentence with the old one.
TEST_F (DemoMidi, ImportPrintsTheOutcomeAndTheBindingsInUse)
{
    const auto good = mappingFile ("two.json", twoBindings);
    {
        const testsupport::ScopedEnv map ("TUNELARK_DEMO_MIDI_MAP", good.getFullPathName());
        setUp();
    }
    const juce::String refused = "That file isn't a Brindlemix controller mapping.";
    const juce::File files[] = { mappingFile ("notes.txt", "shopping: eggs, milk"), mappingFile ("array.json", "[1, 2, 3]"),
                                 temp.file ("missing.json") };
    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        const testsupport::ScopedEnv map ("TUNELARK_DEMO_MIDI_MAP", file.getFullPathName());
        EXPECT_EQ (setUp(), "[midi] import " + file.getFullPathName() + ": " + refused + " (2 bindings)\n");
        EXPECT_EQ (midi().mapping().name, "Two");
    }
}

// A built-in mapping by its exact name; any other name changes nothing but still prints.
TEST_F (DemoMidi, PresetAppliesABuiltInByItsExactName)
{
    const juce::String name = "Hercules DJControl Inpulse 200";
    const auto* entry = tunelark::midi::builtInNamed (name);
    ASSERT_NE (entry, nullptr);
    const auto count = " bindings\n";
    const auto bindings = juce::String ((int) entry->mapping.bindings.size());
    {
        const testsupport::ScopedEnv preset ("TUNELARK_DEMO_MIDI_PRESET", name);
        EXPECT_EQ (setUp(), "[midi] preset " + name + ": " + bindings + count);
    }
    EXPECT_EQ (midi().preset(), name);
    EXPECT_EQ (midi().mapping(), entry->mapping);

    // Its controls name their actions (deck A's sync and fader on channel 2).
    EXPECT_EQ (inject ("note:1:5:127,cc:1:0:100,cc:0:99:1"),
               line ("[midi] Note 5 . ch 2 on -> Sync\n[midi] CC 0 . ch 2 = 100 -> Channel fader\n[midi] CC 99 . ch 1 = 1 -> unmapped"));

    for (const auto& value : { juce::String ("No Such Controller"), name.toLowerCase(), name + " ", juce::String (" ") })
    {
        SCOPED_TRACE (value);
        const testsupport::ScopedEnv preset ("TUNELARK_DEMO_MIDI_PRESET", value);
        EXPECT_EQ (setUp(), "[midi] preset " + value + ": " + bindings + count);
        EXPECT_EQ (midi().preset(), name);
    }
}

// Learning armed by the set-up binds the next message; the export holds it,
// as jq reads it and as the controller loads it back.
TEST_F (DemoMidi, LearnBindsTheNextMessageAndTheExportHoldsIt)
{
    const auto exported = temp.file ("out/learned.json");
    exported.getParentDirectory().createDirectory();
    const testsupport::ScopedEnv learn ("TUNELARK_DEMO_MIDI_LEARN", R"({"sync": {"deck": 1}})");
    const testsupport::ScopedEnv to ("TUNELARK_DEMO_MIDI_EXPORT", exported.getFullPathName());

    struct Changes : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } changes;
    midi().addChangeListener (&changes);
    EXPECT_EQ (setUp(), "") << "arming learn prints nothing";
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return changes.count > 0; }, 2000)) << "the MIDI pages weren't told";
    midi().removeChangeListener (&changes);
    ASSERT_TRUE (midi().learnTarget().has_value());
    EXPECT_EQ (midi().learnTarget()->type, Action::sync);

    EXPECT_EQ (inject ("cc:0:20:127"), line ("[midi] CC 20 . ch 1 = 127 -> Sync\n[midi] export " + exported.getFullPathName() + ": 1"));
    EXPECT_FALSE (midi().learnTarget().has_value());

    juce::String found;
    ASSERT_TRUE (testsupport::runProgram (
        { "jq", "-r", R"(.bindings[] | select(.control.kind == "cc" and .control.channel == 0 and .control.number == 20) | .action.sync.deck)",
          exported.getFullPathName() },
        &found));
    EXPECT_EQ (found.trim(), "1");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (exported.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_FALSE (text.startsWithChar ((juce::juce_wchar) 0xfeff)) << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    midi().clearMapping();
    EXPECT_EQ (midi().loadMappingFile (exported), "");
    const auto command = tunelark::midi::translate (midi().mapping().bindings, { ControlKind::cc, 0, 20, 127 });
    ASSERT_TRUE (command.has_value());
    EXPECT_EQ (command->action, (Action { Action::sync, 1, 0 }));
}

TEST_F (DemoMidi, LearnNeedsAKnownActionInJson)
{
    for (const auto* value : { "sync", R"({"sync": {"deck": 1})", R"({"nothing": {}})", R"({"sync": {}})", "[]", R"({"sync": {"deck": 0}, "cue": {"deck": 0}})" })
    {
        SCOPED_TRACE (value);
        const testsupport::ScopedEnv learn ("TUNELARK_DEMO_MIDI_LEARN", value);
        EXPECT_EQ (setUp(), "");
        EXPECT_FALSE (midi().learnTarget().has_value());
    }
}

// A pause holds back the rest of the list, the export included.
TEST_F (DemoMidi, APauseHoldsBackTheRestAndTheExport)
{
    const auto exported = temp.file ("paused.json");
    const testsupport::ScopedEnv to ("TUNELARK_DEMO_MIDI_EXPORT", exported.getFullPathName());
    const auto exportLine = "[midi] export " + exported.getFullPathName() + ": 1\n";
    const auto capture = temp.file ("paused.txt");

    struct Row
    {
        const char* list;
        const char* atOnce;
        const char* later;
    };
    const Row rows[] = {
        { "wait:300,cc:0:1:64", "", "[midi] CC 1 . ch 1 = 64 -> unmapped" },
        { "cc:0:1:1,wait:0,cc:0:1:2", "[midi] CC 1 . ch 1 = 1 -> unmapped", "[midi] CC 1 . ch 1 = 2 -> unmapped" },
        { "cc:0:1:3,wait:-50", "[midi] CC 1 . ch 1 = 3 -> unmapped", "" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.list);
        exported.deleteFile();
        const testsupport::CapturedStdout captured (capture);
        screen->injectMidi (items (row.list), 0);
        const auto atOnce = juce::String (row.atOnce).isEmpty() ? juce::String() : line (row.atOnce);
        EXPECT_EQ (captured.text(), atOnce);
        EXPECT_FALSE (exported.exists());

        const auto all = atOnce + (juce::String (row.later).isEmpty() ? juce::String() : line (row.later)) + exportLine;
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return captured.text() == all; }, 5000)) << captured.text();
        EXPECT_TRUE (exported.existsAsFile());
    }
}

TEST_F (DemoMidi, AScreenGoneDuringAPauseDropsTheRest)
{
    const auto exported = temp.file ("dropped.json");
    const testsupport::ScopedEnv to ("TUNELARK_DEMO_MIDI_EXPORT", exported.getFullPathName());
    const testsupport::CapturedStdout captured (temp.file ("dropped.txt"));
    screen->injectMidi (items ("wait:20,cc:0:1:64"), 0);
    screen.reset();
    testsupport::pumpFor (200);
    EXPECT_EQ (captured.text(), "");
    EXPECT_FALSE (exported.exists());
}

// The export replaces a file whole or not at all.
TEST_F (DemoMidi, AnExportThatCantBeWrittenKeepsWhatWasThere)
{
    const auto file = mappingFile ("two.json", twoBindings);
    {
        const testsupport::ScopedEnv map ("TUNELARK_DEMO_MIDI_MAP", file.getFullPathName());
        setUp();
    }

    const auto folder = temp.file ("exports");
    const auto old = folder.getChildFile ("old.json");
    const auto busy = folder.getChildFile ("busy.json"); // a folder with a file in it
    const auto busyContent = busy.getChildFile ("keep.txt");
    const auto missing = temp.file ("no such folder").getChildFile ("mapping.json");
    ASSERT_TRUE (busy.createDirectory());
    ASSERT_TRUE (busyContent.replaceWithText ("keep"));
    ASSERT_TRUE (old.replaceWithText ("an older export"));

    struct Row
    {
        juce::File target;
        int result;
    };
    for (const auto& row : { Row { busy, 0 }, Row { missing, 0 }, Row { old, 1 } })
    {
        SCOPED_TRACE (row.target.getFullPathName());
        const testsupport::ScopedEnv to ("TUNELARK_DEMO_MIDI_EXPORT", row.target.getFullPathName());
        EXPECT_EQ (inject (""), "[midi] export " + row.target.getFullPathName() + ": " + juce::String (row.result) + "\n");
    }

    EXPECT_TRUE (busy.isDirectory());
    EXPECT_EQ (busyContent.loadFileAsString(), "keep");
    EXPECT_FALSE (missing.getParentDirectory().exists());
    const auto back = tunelark::midi::parseMappingFile (old);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (*back, midi().mapping());
    // Nothing is left beside the targets.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}
