// The MIDI controller service on fake ports: devices and built-in detection,
// the hand-over from the MIDI thread, learning, the mapping's operations and
// storage, and the lights, partly over the live decks themselves.

#include "controllers/MidiController.h"

#include "FakeMidiPorts.h"
#include "app/Analytics.h"
#include "app/RecordingHttpServer.h"
#include "app/ScopedAnalytics.h"
#include "app/SettingsStore.h"
#include "decks/DecksHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace tunelark::midi;
using miditest::FakePorts;

namespace
{
// The fake ports are told apart by these ids, not by name: sentTo (ddjOut) picks out what went to
// the controller, and ddjIn is passed as the source of the events fed in.
const juce::String ddjIn = "20-0", ddjOut = "20-1";

void plugDdj400 (FakePorts& ports)
{
    ports.plug ("DDJ-400 Input", ddjIn, "DDJ-400 Output", ddjOut);
}

// The controller on its own, over a settings store in a folder of its own.
class MidiService : public ::testing::Test
{
protected:
    void SetUp() override { settings = tunelark::makeSettingsStore (folder.file ("settings.xml")); }

    // Builds the controller; its timer is the test's to drive.
    MidiController& build()
    {
        midi = std::make_unique<MidiController> (*settings, ports);
        // The tests count timer callbacks exactly, so a real one slipping in while messages are
        // pumped would shift the device scans and the keep-alive beat.
        midi->stopTimer();
        return *midi;
    }

    // One tick stands for 100 ms of the controller's time: ten of them cover a device scan, two of
    // them a 200 ms keep-alive period.
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            midi->timerCallback();
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // controller goes while the settings and ports it was built on still exist.
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder folder;
    FakePorts ports;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<MidiController> midi;
};

// Counts whole-string matches; each comparison adds 0 or 1.
int countOf (const juce::StringArray& list, const juce::String& item)
{
    int n = 0;
    for (const auto& s : list)
        n += s == item;
    return n;
}

// Channels count from 0 here, as in ControlEvent. Binding fields that aren't passed in, such as
// the encoding, keep their defaults.
Binding binding (ControlKind kind, int channel, int number, Action action)
{
    Binding b;
    b.kind = kind;
    b.channel = channel;
    b.number = number;
    b.action = action;
    return b;
}
} // namespace

//==============================================================================
TEST_F (MidiService, WithoutMidiItRunsWithNoInputsAndSaysSo)
{
    // Set before build(), with a device already plugged in: the empty device list then comes from
    // MIDI being unavailable and not from having nothing to find.
    ports.available = false;
    plugDdj400 (ports);
    build();
    EXPECT_FALSE (midi->isMidiAvailable());
    EXPECT_TRUE (midi->connectedDevices().isEmpty());
    EXPECT_TRUE (midi->mapping().bindings.empty());
    // Thirty ticks reach about three device scans, so the later scans must stay quiet as well as
    // the first.
    ticks (30);
    EXPECT_TRUE (ports.sent.empty());
}

TEST_F (MidiService, InputsThatCantBeOpenedAreSkipped)
{
    // An empty output name and id make a device with an input only.
    ports.plug ("Launchpad", "24-0", "", {});
    ports.plug ("Broken", "25-0", "", {});
    ports.plug ("Network Session 1", "26-0", "", {});
    ports.plug ("Keys", "27-0", "", {});
    // Only 25-0 is made to fail. The network session isn't marked unopenable, yet its id is
    // missing from the opened list below as well, so it is passed over for another reason.
    ports.unopenable.add ("25-0");
    build();
    EXPECT_TRUE (midi->isMidiAvailable());
    EXPECT_EQ (midi->connectedDevices(), juce::StringArray ({ "Launchpad", "Keys" }));
    EXPECT_EQ (ports.opened, juce::StringArray ({ "24-0", "27-0" }));
}

TEST_F (MidiService, PortNamesAreComparedWithoutTheirDirection)
{
    // A direction is dropped only as a whole word at the end: "MC4000 MIDI In" loses its "In",
    // while "Interface" keeps its first two letters. Case and outer spaces go too, which lets an
    // input and its output compare equal.
    const std::pair<const char*, const char*> names[]{
        { "DDJ-400 Input", "ddj-400" }, { "DDJ-400 Output", "ddj-400" }, { "MC4000 MIDI In", "mc4000 midi" },
        { "MC4000 MIDI OUT", "mc4000 midi" }, { "  Keys  ", "keys" }, { "Interface", "interface" },
    };
    for (const auto& [name, normal] : names)
        EXPECT_EQ (MidiController::normalisePortName (name), normal) << name;
}

// A DDJ-400 plugged in while nothing is mapped gets its built-in mapping and
// its start-up message once; a replug sends the message again.
TEST_F (MidiService, AControllerWithABuiltInIsMappedAndGreetedOncePerPlug)
{
    testsupport::ScopedAnalytics analytics (*settings);
    // With reports off, the wait for the first request further down would only run into its
    // timeout, so the test stops here instead.
    ASSERT_TRUE (Analytics::isEnabled());

    build();
    EXPECT_TRUE (midi->mapping().bindings.empty());

    // Plugged in after build(), so it is the timer's scan that has to find the device, not the
    // constructor.
    plugDdj400 (ports);
    ticks (10); // the device list is looked at about once a second
    const auto* ddj = builtInNamed ("Pioneer DDJ-400");
    EXPECT_TRUE (midi->mapping() == ddj->mapping);
    // The built-in is stored as well as used: its name under one key, and under the other the full
    // mapping as JSON that parses back to an equal one.
    EXPECT_EQ (settings->getValue ("midi.preset"), "Pioneer DDJ-400");
    EXPECT_EQ (parseMapping (settings->getValue ("midi.mapping")), std::optional<Mapping> (ddj->mapping));
    EXPECT_EQ (midi->connectedDevices(), juce::StringArray ({ "DDJ-400 Input" }));
    const juce::String greeting = "F0 00 40 05 00 00 02 06 00 03 01 F7";
    EXPECT_EQ (ports.sentTo (ddjOut), juce::StringArray ({ greeting }));

    // The report arrives over HTTP from outside this thread's control, hence a wait of up to ten
    // seconds.
    ASSERT_TRUE (analytics.collector.waitForRequests (1, 10000));
    const auto report = juce::JSON::parse (analytics.collector.requests().front().body)["events"][0];
    EXPECT_EQ (report["name"].toString(), "midi_preset");
    EXPECT_EQ (report["params"]["controller"].toString(), "Pioneer DDJ-400");

    // Staying connected across a refresh: no second greeting.
    const auto greetings = [&] { return countOf (ports.sentTo (ddjOut), greeting); };
    // One scan on request and about two more by timer, all with the device still there.
    midi->refreshDevices();
    ticks (20);
    EXPECT_EQ (greetings(), 1);

    // Unplugged and plugged in again: greeted again. With reports switched
    // off and a mapping in place, no second report and the mapping stays.
    Analytics::setEnabled (false);
    // The ten ticks before the replug matter: they let a scan see the device gone. It comes back
    // under the same ids, so a scan made only afterwards would have no absence to go by.
    ports.unplugAll();
    ticks (10);
    EXPECT_TRUE (midi->connectedDevices().isEmpty());
    plugDdj400 (ports);
    ticks (10);
    EXPECT_EQ (greetings(), 2);
    // A report that must not come can't be waited for, so a stray one gets 300 ms to show up.
    // Switching reports off sends one of its own, which is why the list below has two names.
    juce::Thread::sleep (300);
    juce::StringArray names;
    for (const auto& r : analytics.collector.requests())
        names.add (juce::JSON::parse (r.body)["events"][0]["name"].toString());
    EXPECT_EQ (names, juce::StringArray ({ "midi_preset", "analytics_off" }));
}

TEST_F (MidiService, BuiltInsAreAppliedOnlyWhenThereAreNoBindingsOfYourOwn)
{
    Mapping mine;
    mine.bindings.push_back (binding (ControlKind::note, 0, 60, { Action::play, 0, 0 }));
    // Stored before build(), because the constructor is what reads the mapping back.
    settings->setValue ("midi.mapping", mappingToJson (mine));
    plugDdj400 (ports);
    build();
    EXPECT_TRUE (midi->mapping() == mine);
    EXPECT_EQ (settings->getValue ("midi.preset"), "");
    EXPECT_EQ (ports.sentTo (ddjOut), juce::StringArray ({ "F0 00 40 05 00 00 02 06 00 03 01 F7" })) << "greeted all the same";

    // A Denon player gets its start-up messages in order.
    ports.plug ("DN-HC4500 MIDI 1", "30-0", "DN-HC4500 MIDI 1", "30-1");
    // The greeting depends on the device and not on the mapping: this one is found by a later
    // scan, while the user's own binding is still in place.
    ticks (10);
    EXPECT_EQ (ports.sentTo ("30-1"), juce::StringArray ({ "B0 4A 3C", "B1 4A 3C" }));
}

TEST_F (MidiService, ADamagedStoredMappingLeavesTheDefaultsAndIsKept)
{
    // JSON that breaks off in the middle of a binding, so it can't be parsed at all.
    const juce::String damaged = "{\"bindings\": [{\"control\": ";
    settings->setValue ("midi.mapping", damaged);
    // A preset name is stored too, to show that it is emptied along with the mapping it belonged
    // to; otherwise the defaults would carry a built-in's name.
    settings->setValue ("midi.preset", "Pioneer DDJ-400");
    build();
    EXPECT_TRUE (midi->mapping() == Mapping());
    EXPECT_EQ (midi->mapping().name, "My controller");
    EXPECT_EQ (settings->getValue ("midi.preset"), "");
    // The key itself is removed, so the next start finds no stored mapping rather than the same
    // damaged text.
    EXPECT_FALSE (settings->containsKey ("midi.mapping"));

    // The text is moved to a file in the data folder, unchanged. Part of the file's name varies,
    // hence the wildcard, and the load notice has to give the actual name.
    const auto kept = data.folder().findChildFiles (juce::File::findFiles, false, "midi mapping (damaged *).json");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), damaged);
    EXPECT_TRUE (midi->loadNotice().contains (kept[0].getFileName()));
}

//==============================================================================
// Messages fed on another thread reach the command hook on the message
// thread, decoded; what isn't a complete note, CC or bend is dropped there.
TEST_F (MidiService, MessagesFromTheMidiThreadReachTheCommandHookOnTheMessageThread)
{
    // Note 13 is bound only as a trap: the aftertouch and the program change below both carry the
    // number 13, and a sync command would show that one of them had been taken for a note.
    Mapping m;
    m.multi = true;
    m.bindings = { binding (ControlKind::note, 0, 11, { Action::play, 0, 0 }), binding (ControlKind::note, 1, 12, { Action::cue, 1, 0 }),
                   binding (ControlKind::cc, 2, 19, { Action::volume, 1, 0 }), binding (ControlKind::pitchBend, 3, 0, { Action::pitch, 0, 0 }),
                   binding (ControlKind::note, 0, 13, { Action::sync, 0, 0 }) };
    const auto file = folder.file ("m.json");
    ASSERT_TRUE (file.replaceWithText (mappingToJson (m)));
    build();
    // An empty string means that the file was loaded; otherwise the result is the message for the
    // user.
    ASSERT_EQ (midi->loadMappingFile (file), "");

    struct Seen
    {
        Command command;
        bool onMessageThread;
    };
    std::vector<Seen> seen;
    // The hook records which thread it runs on. The vector needs no lock as long as that is the
    // message thread, which is also the one running this test.
    midi->onCommand = [&] (const Command& c) { seen.push_back ({ c, juce::MessageManager::existsAndIsCurrentThread() }); };
    std::vector<std::pair<int, int>> pads;
    midi->onSamplerPad = [&] (int note, int velocity) { pads.emplace_back (note, velocity); };

    std::thread feeder (
        [this]
        {
            // A note on for the bound note 11 with its velocity byte missing.
            const juce::uint8 shortNote[]{ 0x90, 0x0b };
            // JUCE counts channels from 1 and the bindings from 0, so noteOn (1, 11) meets the
            // binding for channel 0, note 11.
            midi->handleIncomingMidi ("9-0", juce::MidiMessage::noteOn (1, 11, (juce::uint8) 100));
            midi->handleIncomingMidi ("9-0", juce::MidiMessage::noteOn (1, 11, (juce::uint8) 0));
            midi->handleIncomingMidi ("9-0", juce::MidiMessage::noteOff (2, 12, (juce::uint8) 64));
            midi->handleIncomingMidi ("9-0", juce::MidiMessage::controllerEvent (3, 19, 64));
            // A bend sends its low seven bits first: 0x00 + 0x40 * 128 = 8192. The raw status 0xe3
            // has channel 3 in its low half, already counted from 0.
            midi->handleIncomingMidi ("9-0", juce::MidiMessage (0xe3, 0x00, 0x40));
            midi->handleIncomingMidi ("9-0", juce::MidiMessage::aftertouchChange (1, 13, 100));
            midi->handleIncomingMidi ("9-0", juce::MidiMessage::channelPressureChange (1, 100));
            midi->handleIncomingMidi ("9-0", juce::MidiMessage::programChange (1, 13));
            midi->handleIncomingMidi ("9-0", juce::MidiMessage (shortNote, 2));
        });
    // Nothing is delivered before the pumping starts, so all nine messages have been handed over
    // by then and five of them should become commands.
    feeder.join();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return seen.size() == 5; }, 5000));
    // Waiting for five would end before a sixth showed itself; the extra pumping gives a wrongly
    // accepted message time to arrive.
    testsupport::pumpFor (50);

    ASSERT_EQ (seen.size(), 5u);
    for (const auto& s : seen)
        EXPECT_TRUE (s.onMessageThread);
    EXPECT_EQ (seen[0].command.type, Command::press);
    EXPECT_EQ (seen[0].command.action, (Action{ Action::play, 0, 0 }));
    EXPECT_EQ (seen[1].command.type, Command::release) << "a note on with velocity 0 is a note off";
    EXPECT_EQ (seen[2].command.type, Command::release);
    EXPECT_EQ (seen[2].command.action, (Action{ Action::cue, 1, 0 }));
    EXPECT_EQ (seen[3].command.type, Command::absolute);
    // A CC is scaled by its highest value, 127, and a bend by 16383, so the middle positions come
    // out slightly above one half: 64 / 127 is about 0.504.
    EXPECT_NEAR (seen[3].command.value, 64.0 / 127.0, 1e-9);
    EXPECT_EQ (seen[4].command.type, Command::absolute);
    EXPECT_NEAR (seen[4].command.value, 8192.0 / 16383.0, 1e-9) << "bend 00 40 is 8192";
    // Notes that have a binding don't go to the pad hook as well.
    EXPECT_TRUE (pads.empty());
    // The text counts channels from 1, so channel 3 reads "ch 4". Four ignored messages came after
    // the bend, and it is still the last event.
    EXPECT_EQ (midi->lastEvent(), juce::String::fromUTF8 ("Pitch bend \xc2\xb7 ch 4 = 8192")) << "ignored messages leave no trace";

    // Messages still queued when the controller goes do nothing.
    std::thread late ([this] { midi->handleIncomingMidi ("9-0", juce::MidiMessage::noteOn (1, 11, (juce::uint8) 100)); });
    late.join();
    midi.reset();
    testsupport::pumpFor (100);
    EXPECT_EQ (seen.size(), 5u);
}

TEST_F (MidiService, LearningGuessesTheEncodingAndMovesControlsAndActions)
{
    build();
    const Action jog{ Action::jog, 0, 0 };
    struct Guess
    {
        ControlEvent event;
        Encoding encoding;
    };
    // The first value a knob sends decides. Near 64 it reads as an offset: 65 is +1, and the
    // outermost cases 33 and 95 are -31 and +31. Near the ends it reads as two's complement: 1 is
    // +1, 127 is 127 - 128 = -1, and 96 is -32. Notes and bends stay absolute whatever their
    // value.
    const Guess guesses[]{
        { { ControlKind::cc, 0, 33, 65 }, Encoding::relativeOffset64 },
        { { ControlKind::cc, 0, 33, 33 }, Encoding::relativeOffset64 },
        { { ControlKind::cc, 0, 33, 95 }, Encoding::relativeOffset64 },
        { { ControlKind::cc, 0, 33, 1 }, Encoding::relativeTwosComplement },
        { { ControlKind::cc, 0, 33, 127 }, Encoding::relativeTwosComplement },
        { { ControlKind::cc, 0, 33, 96 }, Encoding::relativeTwosComplement },
        { { ControlKind::note, 0, 33, 100 }, Encoding::absolute },
        { { ControlKind::pitchBend, 0, 0, 8192 }, Encoding::absolute },
    };
    for (const auto& g : guesses)
    {
        // Each round learns the same action again, and the new binding replaces the last, so the
        // list stays at one entry. process() acts at once, with no pumping, and a successful learn
        // disarms itself.
        midi->toggleLearn (jog);
        midi->process (g.event, "1-0");
        ASSERT_EQ (midi->mapping().bindings.size(), 1u);
        EXPECT_EQ (midi->mapping().bindings[0].encoding, g.encoding) << describeEvent (g.event);
        EXPECT_FALSE (midi->learnTarget().has_value());
    }
    // Only jog and browse guess an encoding.
    midi->toggleLearn ({ Action::volume, 0, 0 });
    // The value 65 would make a jog binding relative; for volume it is just a fader position. New
    // bindings go to the end of the list.
    midi->process ({ ControlKind::cc, 0, 7, 65 }, "1-0");
    EXPECT_EQ (midi->mapping().bindings.back().encoding, Encoding::absolute);

    // In a multi mapping too: learning play onto the volume fader's control
    // removes the fader's binding and every other play binding.
    midi->applyMapping (*builtInNamed ("Pioneer DDJ-400"));
    const auto before = midi->mapping().bindings.size();
    const Action play{ Action::play, 0, 0 };
    midi->toggleLearn (play);
    EXPECT_EQ (midi->learnTarget(), std::optional<Action> (play));
    // Velocity 0 is the release of a button. Learning from it would bind whatever was let go just
    // after arming, so the target stays armed for the next event.
    midi->process ({ ControlKind::note, 0, 30, 0 }, "1-0");
    EXPECT_TRUE (midi->learnTarget().has_value()) << "a note off makes no binding";
    EXPECT_EQ (midi->mapping().bindings.size(), before);
    midi->process ({ ControlKind::cc, 0, 19, 90 }, "1-0");
    const auto& list = midi->mapping().bindings;
    // Two bindings go, the fader's and the old play button's, and one is added: before - 2 + 1.
    EXPECT_EQ (list.size(), before - 1);
    EXPECT_TRUE (list.back() == binding (ControlKind::cc, 0, 19, play));
    EXPECT_EQ (std::count_if (list.begin(), list.end(), [&] (const Binding& b) { return b.action == play; }), 1);
    EXPECT_EQ (std::count_if (list.begin(), list.end(), [] (const Binding& b) { return b.action.type == Action::volume && b.action.deck == 0; }), 0);
    EXPECT_EQ (settings->getValue ("midi.preset"), "") << "the mapping is now the user's own";
    // The learned mapping is in the settings straight away, without a tick in between.
    EXPECT_EQ (parseMapping (settings->getValue ("midi.mapping")), std::optional<Mapping> (midi->mapping()));

    // Learning the same action twice disarms; another action replaces it.
    midi->toggleLearn (play);
    midi->toggleLearn ({ Action::cue, 1, 0 });
    EXPECT_EQ (midi->learnTarget(), std::optional<Action> (Action{ Action::cue, 1, 0 }));
    midi->toggleLearn ({ Action::cue, 1, 0 });
    EXPECT_FALSE (midi->learnTarget().has_value());
}

TEST_F (MidiService, AnUnboundNoteReachesThePadHookAndAnUnboundControlNothing)
{
    build();
    std::vector<std::pair<int, int>> pads;
    int commands = 0;
    midi->onSamplerPad = [&] (int note, int velocity) { pads.emplace_back (note, velocity); };
    midi->onCommand = [&] (const Command&) { ++commands; };
    // No device is plugged in, so nothing is bound. The release reaches the pad hook too, as
    // velocity 0.
    midi->process ({ ControlKind::note, 0, 52, 100 }, "1-0");
    midi->process ({ ControlKind::note, 0, 52, 0 }, "1-0");
    midi->process ({ ControlKind::cc, 0, 52, 100 }, "1-0");
    EXPECT_EQ (pads, (std::vector<std::pair<int, int>>{ { 52, 100 }, { 52, 0 } }));
    EXPECT_EQ (commands, 0);
    // An unbound control triggers nothing but still counts as the last event, unlike the kinds of
    // message that are dropped on arrival.
    EXPECT_EQ (midi->lastEvent(), juce::String::fromUTF8 ("CC 52 \xc2\xb7 ch 1 = 100"));
}

// Export, clear, import; and the mapping comes back in a controller built anew.
TEST_F (MidiService, AMappingSurvivesExportClearImportAndARestart)
{
    build();
    midi->applyMapping (*builtInNamed ("Denon DJ MC4000"));
    midi->setInvert ({ Action::pitch, 1, 0 }, true);
    // A copy, not a reference, so that clearing the mapping below leaves something to compare
    // with. The inverted pitch binding is in it, so the flag has to survive the round trip as
    // well.
    const auto mapped = midi->mapping();
    const auto exported = folder.file ("MC4000 mapping.json");
    ASSERT_TRUE (exported.replaceWithText (mappingToJson (midi->mapping())));

    midi->clearMapping();
    EXPECT_TRUE (midi->mapping().bindings.empty());
    EXPECT_EQ (midi->mapping().name, "Denon DJ MC4000") << "name and multi stay";
    EXPECT_EQ (settings->getValue ("midi.preset"), "");

    // Files that aren't mappings change nothing.
    const auto junk = folder.file ("junk.json");
    // Three ways to fail: no text at all, valid JSON that isn't an object, and an object whose
    // bindings aren't a list.
    for (const juce::String& text : { juce::String(), juce::String ("[[[[[[[[]]]]]]]]"), juce::String ("{\"bindings\": 1}") })
    {
        junk.replaceWithText (text);
        EXPECT_EQ (midi->loadMappingFile (junk), "That file isn't a Brindlemix controller mapping.");
    }
    // Apart from its encoding this would be a mapping with no bindings: the lone byte e9 is an é
    // in Latin-1 but not valid UTF-8. The - 1 below keeps the closing zero byte out of the file.
    const char latin1[] = "{\"bindings\": [], \"name\": \"Caf\xe9\"}";
    junk.replaceWithData (latin1, sizeof (latin1) - 1);
    EXPECT_EQ (midi->loadMappingFile (junk), "That file isn't a Brindlemix controller mapping.");
    EXPECT_TRUE (midi->mapping().bindings.empty());

    EXPECT_EQ (midi->loadMappingFile (exported), "");
    EXPECT_TRUE (midi->mapping() == mapped);

    // The old controller goes first, so two never share the ports. The settings object stays, and
    // the new controller takes the mapping from there.
    midi.reset();
    build();
    EXPECT_TRUE (midi->mapping() == mapped);

    midi->removeBindings ({ Action::pitch, 1, 0 });
    EXPECT_EQ (std::count_if (midi->mapping().bindings.begin(), midi->mapping().bindings.end(),
                              [] (const Binding& b) { return b.action.type == Action::pitch && b.action.deck == 1; }),
               0);
    EXPECT_EQ (midi->mapping().bindings.size(), mapped.bindings.size() - 1);
}

//==============================================================================
// Lights on the controller's own protocol, the keep-alive, and the switch.
TEST_F (MidiService, ADenonPlayerLightsItsButtonsWithItsOwnMessages)
{
    ports.plug ("DN-HC4500 MIDI 1", "30-0", "DN-HC4500 MIDI 1", "30-1");
    build();
    ASSERT_EQ (settings->getValue ("midi.preset"), "Denon DJ DN-HC4500");
    bool playing = false;
    // The hook has three answers: lit, dark, or no state for this action, in which case no light
    // is sent. It reads the local flag by reference, so changing the flag is enough to change the
    // light.
    midi->lightState = [&] (const Action& a) -> std::optional<bool>
    {
        if (a.type == Action::play && a.deck == 0)
            return playing;
        if (a.type == Action::loopOut)
            return true; // bound, but without a light of its own
        return std::nullopt;
    };
    // Drops the start-up messages, so that the exact comparisons below see only lights.
    ports.sent.clear();
    ticks (1);
    // A single message, although loopOut is reported as lit too: on this protocol only buttons
    // with a light of their own are sent. Dark and lit differ in the middle byte, 4B against 4A.
    EXPECT_EQ (ports.sentTo ("30-1"), juce::StringArray ({ "B0 4B 27" }));
    playing = true;
    ports.sent.clear();
    ticks (1);
    EXPECT_EQ (ports.sentTo ("30-1"), juce::StringArray ({ "B0 4A 27" }));
    ports.sent.clear();
    ticks (3);
    EXPECT_TRUE (ports.sent.empty()) << "a steady state sends nothing";

    // With the preset emptied the same controller gets the plain echo.
    midi->toggleLearn ({ Action::cue, 0, 0 });
    midi->process ({ ControlKind::note, 0, 66, 127 }, "30-0");
    ports.sent.clear();
    ticks (1);
    EXPECT_EQ (ports.sentTo ("30-1"), juce::StringArray ({ "90 43 7F", "90 39 7F", "91 39 7F" }));
}

TEST_F (MidiService, TheFlx4KeepAliveGoesEvery200MsAlsoWithTheLightsOff)
{
    ports.plug ("DDJ-FLX4 MIDI 1", "40-0", "DDJ-FLX4 MIDI 1", "40-1");
    build();
    midi->lightState = [] (const Action&) -> std::optional<bool> { return false; };
    const juce::String keepAlive = "F0 00 40 05 00 00 04 05 00 50 02 F7";
    const auto keepAlives = [&] { return countOf (ports.sentTo ("40-1"), keepAlive); };
    ports.sent.clear();
    // At 100 ms a tick the message is due on every second one: none after tick 1, one after ticks
    // 2 and 3, four after tick 8.
    for (int i = 1; i <= 8; ++i)
    {
        ticks (1);
        EXPECT_EQ (keepAlives(), i / 2) << "tick " << i;
    }
    midi->setLightsEnabled (false);
    // The fallback passed in is true, so a false can only come from the stored value.
    EXPECT_FALSE (settings->getBoolValue ("midi.lights", true));
    ports.sent.clear();
    ticks (10);
    // The tick count runs on from 8, so ticks 9 to 18 contain five even ones.
    EXPECT_EQ (keepAlives(), 5);
    EXPECT_EQ (ports.sent.size(), 5u) << "no lights while they are off";

    // It keeps its beat after 25 days, where tick x 100 no longer fits an int.
    const juce::int64 pastAnInt = std::numeric_limits<int>::max() / 100 + 1;
    const std::pair<juce::int64, bool> due[]{
        { pastAnInt, (pastAnInt % 2) == 0 }, { pastAnInt + 1, (pastAnInt % 2) != 0 },
        { 30LL * 24 * 36000, true },         { 365LL * 24 * 36000 + 1, false },
    };
    for (const auto& [tick, expected] : due)
        EXPECT_EQ (MidiController::keepAliveDue (tick, 200), expected) << "tick " << tick;
    // Tick 2 would be due with a period of 200 ms, so it is the zero period that makes the answer
    // false.
    EXPECT_FALSE (MidiController::keepAliveDue (2, 0)) << "no period, no keep-alive";
}

//==============================================================================
// The controller as the live decks own it: a DDJ-400 drives deck A and its
// play button follows the deck.
class MidiDecks : public deckstest::DecksTest
{
protected:
    void SetUp() override
    {
        // The device and the fake ports have to be in place before the base class sets up the
        // decks: their controller is created there and finds the DDJ-400 straight away.
        plugDdj400 (ports);
        scoped = std::make_unique<miditest::ScopedPorts> (ports);
        DecksTest::SetUp();
        midi = decks->midiController();
        midi->stopTimer();
    }

    void TearDown() override
    {
        // The reverse of SetUp: the decks and their controller go while the fake ports are still
        // installed.
        DecksTest::TearDown();
        scoped.reset();
    }

    // A controller tick after the decks' own.
    juce::StringArray lightTick()
    {
        // Whatever was sent earlier is dropped, so the result holds this tick's messages only. The
        // decks run and tick first, because the lights are worked out from the state they show.
        ports.sent.clear();
        run();
        tick();
        midi->timerCallback();
        return ports.sentTo (ddjOut);
    }

    FakePorts ports;
    std::unique_ptr<miditest::ScopedPorts> scoped;
    // Owned by the decks, so it must not be used after the base class's TearDown.
    MidiController* midi = nullptr;
};

TEST_F (MidiDecks, PlayLightsFollowTheDeckThatTheControllerStartsAndStops)
{
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (state->settings().getValue ("midi.preset"), "Pioneer DDJ-400");
    addTrack ("a", 10.0, 120.0);
    loadAndWait ("a", 0);

    // The first pass sends the state of all the lights, so the test looks for single messages;
    // later passes send changes only and can be compared whole. 0B is note 11, play, and 0C is
    // note 12, cue; a status of 90 with 7F lights a button and 80 with 00 darkens it.
    const auto first = lightTick();
    EXPECT_TRUE (first.contains ("80 0B 00")) << first.joinIntoString (", ");
    EXPECT_TRUE (first.contains ("90 0C 7F")) << "cue lit: loaded, not playing";
    EXPECT_TRUE (lightTick().isEmpty()) << "a steady deck sends nothing";

    // The press toggles play and the release must not toggle it back: the deck is still playing
    // after both.
    midi->process ({ ControlKind::note, 0, 11, 127 }, ddjIn);
    midi->process ({ ControlKind::note, 0, 11, 0 }, ddjIn);
    const auto started = lightTick();
    ASSERT_TRUE (shown (0).playing);
    EXPECT_EQ (started, juce::StringArray ({ "90 0B 7F", "80 0C 00" }));
    EXPECT_TRUE (lightTick().isEmpty());

    midi->process ({ ControlKind::note, 0, 11, 127 }, ddjIn);
    const auto stopped = lightTick();
    EXPECT_FALSE (shown (0).playing);
    EXPECT_EQ (stopped, juce::StringArray ({ "80 0B 00", "90 0C 7F" }));

    // Switched off: every button's light off once, then nothing; on again: all anew.
    size_t buttons = 0;
    // The number of lights to expect: bindings whose action is a button, except those on a pitch
    // bend, which has no note or CC to answer on. Each match adds 1.
    for (const auto& b : midi->mapping().bindings)
        buttons += isButton (b.action.type) && b.kind != ControlKind::pitchBend;
    ports.sent.clear();
    // The off messages go out inside this call, with no tick needed, so they are read before
    // lightTick() clears the list.
    midi->setLightsEnabled (false);
    const auto off = ports.sentTo (ddjOut);
    EXPECT_EQ ((size_t) off.size(), buttons);
    for (const auto& m : off)
        EXPECT_TRUE (m.startsWith ("8")) << m;
    EXPECT_TRUE (lightTick().isEmpty());
    midi->setLightsEnabled (true);
    // Play is dark and cue is lit, just as before the switch-off, yet both are sent again:
    // switching on doesn't rely on what was last sent.
    const auto again = lightTick();
    EXPECT_TRUE (again.contains ("80 0B 00"));
    EXPECT_TRUE (again.contains ("90 0C 7F"));
    EXPECT_GT (again.size(), 10);
}

TEST_F (MidiDecks, TheControllerDrivesTheMixerThroughTheDecks)
{
    // CC 19 on channel 0 is deck A's volume fader in the built-in mapping. Its ends must give
    // exactly 0 / 127 = 0 and 127 / 127 = 1.
    midi->process ({ ControlKind::cc, 0, 19, 0 }, ddjIn);
    run();
    tick();
    EXPECT_NEAR (shown (0).volume, 0.0, 1e-9);
    midi->process ({ ControlKind::cc, 0, 19, 127 }, ddjIn);
    EXPECT_NEAR (shown (0).volume, 1.0, 1e-9);
}
