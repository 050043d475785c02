// The 23 built-in mappings: their table, their extras, the bindings that tell
// the layouts apart, and the rule that picks one for a device name.

#include "controllers/BuiltInMappings.h"

#include "FakeMidiPorts.h"

#include <gtest/gtest.h>

#include <set>

using namespace tunelark::midi;

// The rows are compared by position, so a new, removed or moved mapping has to be changed here at
// the same index.
TEST (BuiltInMappings, TheTableHoldsEveryEntryWithItsCounts)
{
    struct Row
    {
        const char* name;
        size_t bindings, lights, initMessages;
    };
    const Row rows[]{
        { "Pioneer DDJ-400", 100, 0, 0 },
        { "Pioneer DDJ-FLX4", 100, 0, 0 },
        { "Hercules DJControl Inpulse 200", 73, 0, 0 },
        { "Pioneer DDJ-200", 59, 0, 0 },
        { "AlphaTheta DDJ-FLX2", 80, 0, 0 },
        { "Pioneer DDJ-SB3", 101, 0, 0 },
        { "Pioneer DDJ-REV1", 100, 0, 0 },
        { "Hercules DJControl Inpulse 300", 73, 0, 0 },
        { "Hercules DJControl Inpulse 500", 74, 0, 0 },
        { "Denon DJ MC4000", 69, 0, 0 },
        { "Denon DJ MCX8000", 73, 0, 0 },
        { "Denon DJ MC6000MK2", 132, 54, 0 },
        { "Denon DJ DN-MC6000", 130, 54, 2 },
        { "Denon DJ MC3000", 122, 54, 2 },
        { "Denon DJ MC2000", 80, 36, 2 },
        { "Denon DJ DN-HC4500", 24, 14, 2 },
        { "Denon DJ DN-SC2000", 30, 22, 0 },
        { "Denon DJ SC2900", 38, 24, 2 },
        { "Denon DJ SC3900", 32, 22, 2 },
        { "Denon DJ DN-S3700", 34, 18, 2 },
        { "Denon DJ DN-S1200", 18, 8, 2 },
        { "Nintendo Switch controllers", 20, 0, 0 },
        { "Game controller", 20, 0, 0 },
    };
    const auto& table = builtInMappings();
    // An ASSERT, because the loop below uses the table's index on rows as well.
    ASSERT_EQ (table.size(), std::size (rows));
    // Both calls must give the same object, as the lookup check below compares addresses inside
    // this table.
    EXPECT_EQ (&table, &builtInMappings()) << "built once";

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& e = table[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (e.name, rows[i].name);
        EXPECT_EQ (e.mapping.name, e.name);
        EXPECT_TRUE (e.mapping.multi);
        EXPECT_EQ (e.mapping.bindings.size(), rows[i].bindings);
        EXPECT_EQ (e.lights.size(), rows[i].lights);
        EXPECT_EQ (e.initMessages.size(), rows[i].initMessages);
        // The lookup must return this very entry and not a copy. Two entries sharing a name would
        // fail here too, since one name can lead to only one address.
        EXPECT_EQ (builtInNamed (e.name), &e);

        // No control twice, every light on a note binding of the same mapping.
        std::set<Control> controls;
        // A control is its kind, channel and number together, so equal numbers may recur across
        // kinds: the DN-MC6000 has both note 67 and cc 67 on channel 2, bound to different
        // actions. insert() returns false in .second when the control is already in the set.
        for (const auto& b : e.mapping.bindings)
        {
            EXPECT_TRUE (controls.insert (b.control()).second) << "note/cc/bend " << (int) b.kind << " ch " << b.channel << " #" << b.number;
            // Channels count from 0, so 15 is the sixteenth MIDI channel.
            EXPECT_GE (b.channel, 0);
            EXPECT_LE (b.channel, 15);
            // Each action type has to belong to at least one of the three groups: button, absolute
            // or relative.
            EXPECT_TRUE (isButton (b.action.type) || isAbsolute (b.action.type) || isRelative (b.action.type));
        }
        // Lights are keyed by the control they belong to, and this loop needs the set filled
        // above. A light shares its control's channel, but its number may differ, so the number is
        // not compared.
        for (const auto& [control, light] : e.lights)
        {
            EXPECT_EQ (control.kind, ControlKind::note);
            EXPECT_TRUE (controls.count (control) == 1) << "light without a binding: ch " << control.channel << " #" << control.number;
            EXPECT_EQ (light.channel, control.channel);
        }
        for (const auto& message : e.initMessages)
        {
            // The size is asserted first because the next lines read single bytes.
            ASSERT_EQ (message.size(), 3u);
            // The mask drops the channel from the status byte: 0xB1 & 0xf0 gives 0xB0, a control
            // change, whichever channel it is sent on.
            EXPECT_EQ (message[0] & 0xf0, 0xb0);
            EXPECT_EQ (message[1], 0x4a);
        }
        // Indexes 0 and 1 are the DDJ-400 and the DDJ-FLX4, whose messages have a test of their
        // own. From the third entry on, nothing is sent on connecting and the keep-alive interval
        // is 0.
        if (i >= 2)
        {
            EXPECT_TRUE (e.connectSysEx.empty());
            EXPECT_EQ (e.keepAliveMs, 0);
        }
    }
    // This differs from findBuiltIn(), which does accept a device name in another case, such as
    // "PIONEER DDJ-400".
    EXPECT_EQ (builtInNamed ("pioneer ddj-400"), nullptr) << "names are compared whole, case and all";
}

TEST (BuiltInMappings, ThePioneerEntriesCarryTheirSysExAndOnlyTheFlx4AKeepAlive)
{
    const auto* ddj400 = builtInNamed ("Pioneer DDJ-400");
    const auto* flx4 = builtInNamed ("Pioneer DDJ-FLX4");
    ASSERT_NE (ddj400, nullptr);
    ASSERT_NE (flx4, nullptr);
    // The whole message is compared, with the F0 that opens a SysEx and the F7 that closes it.
    EXPECT_EQ (miditest::hex (ddj400->connectSysEx), "F0 00 40 05 00 00 02 06 00 03 01 F7");
    EXPECT_TRUE (ddj400->keepAliveSysEx.empty());
    EXPECT_EQ (ddj400->keepAliveMs, 0);
    EXPECT_EQ (miditest::hex (flx4->connectSysEx), "F0 00 40 05 00 00 04 05 00 50 02 F7");
    // The FLX4's keep-alive is the same message as the one it gets on connecting, so a change to
    // one has to be weighed for the other.
    EXPECT_EQ (miditest::hex (flx4->keepAliveSysEx), "F0 00 40 05 00 00 04 05 00 50 02 F7");
    EXPECT_EQ (flx4->keepAliveMs, 200);

    // The two differ only in shared rows 93 to 96.
    for (size_t i = 0; i < 100; ++i)
    {
        // Here i counts from 0 and the rows from 1: i = 92 to 95 are rows 93 to 96, the ones left
        // out.
        if (i < 92 || i > 95)
        {
            EXPECT_TRUE (ddj400->mapping.bindings[i] == flx4->mapping.bindings[i]) << "row " << i + 1;
        }
    }
    // Two samples from the rows skipped above: row 95 of the DDJ-400 and row 96 of the FLX4. They
    // hold only while the order of the bindings stays as it is.
    EXPECT_EQ (ddj400->mapping.bindings[94].action, (Action{ Action::beatFxDeck, 0, 2 }));
    EXPECT_EQ (flx4->mapping.bindings[95].channel, 5);
    EXPECT_EQ (flx4->mapping.bindings[95].action, (Action{ Action::effect, 2, 3 }));
}

// A few bindings of each family, where a slip in a layout would show.
TEST (BuiltInMappings, LayoutsBindTheirControlsToTheirActions)
{
    // The first four fields say where to look, the last three what must be found there. An action
    // is written as type, deck and param.
    struct Probe
    {
        const char* entry;
        ControlKind kind;
        int channel, number;
        Action action;
        Encoding encoding;
        bool invert;
    };
    const auto n = ControlKind::note, c = ControlKind::cc, p = ControlKind::pitchBend;
    const auto plain = Encoding::absolute, off64 = Encoding::relativeOffset64, twos = Encoding::relativeTwosComplement;
    // Read { "Pioneer DDJ-400", c, 6, 24, { Action::filter, 1, 0 }, plain, false } as: cc 24 on
    // channel 6 moves the filter of deck 1, with an absolute value that is not inverted. Decks and
    // channels both count from 0.
    const Probe probes[]{
        { "Pioneer DDJ-400", n, 1, 63, { Action::shift, 0, 0 }, plain, false },
        { "Pioneer DDJ-400", c, 1, 34, { Action::jog, 1, 0 }, off64, false },
        { "Pioneer DDJ-400", n, 10, 3, { Action::hotCueDelete, 1, 3 }, plain, false },
        { "Pioneer DDJ-400", n, 9, 53, { Action::stem, 1, 3 }, plain, false },
        { "Pioneer DDJ-400", c, 6, 24, { Action::filter, 1, 0 }, plain, false },
        { "Hercules DJControl Inpulse 200", n, 7, 19, { Action::loop, 1, 8 }, plain, false },
        { "Hercules DJControl Inpulse 200", n, 5, 5, { Action::syncLock, 1, 0 }, plain, false },
        { "Pioneer DDJ-200", n, 10, 3, { Action::hotCueDelete, 1, 3 }, plain, false },
        { "AlphaTheta DDJ-FLX2", n, 9, 100, { Action::loop, 1, 16 }, plain, false },
        { "Pioneer DDJ-SB3", n, 8, 11, { Action::hotCueDelete, 1, 3 }, plain, false },
        { "Pioneer DDJ-SB3", c, 5, 6, { Action::effectAmount, 1, 0 }, plain, false },
        { "Pioneer DDJ-REV1", n, 5, 80, { Action::effect, 1, 3 }, plain, false },
        { "Hercules DJControl Inpulse 300", n, 2, 0, { Action::effect, 1, 3 }, plain, false },
        { "Hercules DJControl Inpulse 500", n, 5, 6, { Action::setCue, 1, 0 }, plain, false },
        { "Hercules DJControl Inpulse 500", c, 0, 5, { Action::cueMix, 0, 0 }, plain, false },
        { "Denon DJ MC4000", n, 15, 36, { Action::soundPad, 0, 3 }, plain, false },
        { "Denon DJ MC4000", c, 9, 2, { Action::effectAmount, 1, 0 }, plain, false },
        { "Denon DJ MCX8000", n, 5, 27, { Action::stem, 1, 3 }, plain, false },
        { "Denon DJ MC6000MK2", c, 3, 11, { Action::volume, 1, 0 }, plain, false },
        { "Denon DJ MC6000MK2", p, 1, 0, { Action::pitch, 1, 0 }, plain, false },
        { "Denon DJ DN-MC6000", n, 2, 67, { Action::play, 1, 0 }, plain, false },
        { "Denon DJ DN-MC6000", c, 2, 67, { Action::cueMix, 0, 0 }, plain, false },
        { "Denon DJ MC2000", c, 1, 83, { Action::jog, 1, 0 }, off64, false },
        { "Denon DJ DN-HC4500", p, 1, 0, { Action::pitch, 1, 0 }, plain, true },
        { "Denon DJ DN-HC4500", c, 1, 84, { Action::browse, 0, 0 }, twos, false },
        { "Denon DJ DN-SC2000", p, 0, 0, { Action::pitch, 0, 0 }, plain, false },
        { "Denon DJ SC2900", c, 1, 80, { Action::jog, 1, 0 }, off64, false },
        { "Denon DJ DN-S3700", n, 1, 28, { Action::hotCueDelete, 1, 2 }, plain, false },
        { "Nintendo Switch controllers", n, 0, 0, { Action::loop, 1, 4 }, plain, false },
        { "Game controller", c, 0, 2, { Action::jog, 1, 0 }, twos, false },
    };
    for (const auto& probe : probes)
    {
        SCOPED_TRACE (juce::String (probe.entry) + " " + juce::String ((int) probe.kind) + "/" + juce::String (probe.channel) + "/" +
                      juce::String (probe.number));
        const auto* e = builtInNamed (probe.entry);
        ASSERT_NE (e, nullptr);
        const auto& list = e->mapping.bindings;
        // The search stops at the first binding with this control. The table test rules out
        // duplicates, so there is no second one to miss.
        const auto found = std::find_if (list.begin(), list.end(), [&] (const Binding& b)
                                         { return b.control() == Control{ probe.kind, probe.channel, probe.number }; });
        // Ends the test when the control is unbound, before the end iterator would be
        // dereferenced.
        ASSERT_NE (found, list.end());
        EXPECT_EQ (found->action, probe.action) << actionName (found->action.type) << " " << found->action.deck << " " << found->action.param;
        EXPECT_EQ (found->encoding, probe.encoding);
        // Inversion belongs to the single binding, not to the kind of control: the DN-HC4500's
        // pitch bend is inverted, the DN-SC2000's is not.
        EXPECT_EQ (found->invert, probe.invert);
    }

    // Lights: the MC layout's headphone cues alone use codes 80 and 81; the
    // MC2000's play buttons have none; reloop and hot-cue delete never light.
    for (const auto& e : builtInMappings())
        for (const auto& [control, light] : e.lights)
        {
            // The init-capture copies the control under a new name, because C++17 does not let a
            // lambda capture a structured binding directly.
            const auto b = std::find_if (e.mapping.bindings.begin(), e.mapping.bindings.end(),
                                         [&, cc = control] (const Binding& x) { return x.control() == cc; });
            const bool cue = b->action.type == Action::headphoneCue;
            // In decimal, the headphone cues use 80 for on and 81 for off, and all other lights 74
            // and 75.
            EXPECT_EQ (light.onCode, cue ? 0x50 : 0x4a) << e.name;
            EXPECT_EQ (light.offCode, cue ? 0x51 : 0x4b) << e.name;
            EXPECT_NE (b->action.type, Action::reloop) << e.name;
            EXPECT_NE (b->action.type, Action::hotCueDelete) << e.name;
            if (e.name == "Denon DJ MC2000")
            {
                EXPECT_NE (b->action.type, Action::play);
            }
        }
    const auto& hc = builtInNamed ("Denon DJ DN-HC4500")->lights;
    // An example of a light whose number is not its button's: play is note 67 on channel 1, and
    // its light is number 39 on the same channel.
    const auto play = hc.find ({ ControlKind::note, 1, 67 });
    ASSERT_NE (play, hc.end());
    EXPECT_EQ (play->second.number, 39);
    EXPECT_EQ (play->second.channel, 1);
    // The low half of the status byte is the channel counted from 0, so B1 goes to channel 1 and
    // B2 to channel 2. Index 1 is the second of the two messages the table test counts for each of
    // these entries.
    EXPECT_EQ (miditest::hex (builtInNamed ("Denon DJ DN-HC4500")->initMessages[1]), "B1 4A 3C");
    EXPECT_EQ (miditest::hex (builtInNamed ("Denon DJ DN-MC6000")->initMessages[1]), "B2 4A 39");
}

TEST (BuiltInMappings, ADeviceNameFitsTheFirstEntryThatMatchesAndExcludesNot)
{
    // Each pair is a device name and the entry it must get, or null for none. A longer model name
    // can still fit, as "DDJ-2000" gets the DDJ-200 mapping. Exclusions work the other way:
    // "DJControl Inpulse 200" fits, but with "MK2" added it fits nothing. Joy-Cons must reach the
    // Switch entry, which stands before the general "Game controller" one in the table.
    const std::pair<const char*, const char*> cases[]{
        { "PIONEER DDJ-400", "Pioneer DDJ-400" },
        { "DDJ-2000", "Pioneer DDJ-200" },
        { "DJControl Inpulse 200 MK2", nullptr },
        { "DJControl Inpulse 300 mkii", nullptr },
        { "DJControl Inpulse 200", "Hercules DJControl Inpulse 200" },
        { "Denon DJ MC6000 MK2", "Denon DJ MC6000MK2" },
        { "MC6000 MK2", "Denon DJ MC6000MK2" },
        { "DN-MC6000", "Denon DJ DN-MC6000" },
        { "Gamepad: Nintendo Switch Joy-Con (L)", "Nintendo Switch controllers" },
        { "Gamepad: Game controller", "Game controller" },
        { "USB MIDI Gamepad: thing", "Game controller" },
        { "DDJ-FLX4 MIDI 1", "Pioneer DDJ-FLX4" },
        { "Launchpad", nullptr },
        { "", nullptr },
    };
    for (const auto& [device, entry] : cases)
    {
        const auto* found = findBuiltIn (device);
        // A device that must fit nothing needs its own branch, as there is no found name to
        // compare. If some entry does claim it, the message says which.
        if (entry == nullptr)
            EXPECT_EQ (found, nullptr) << device << " fits " << (found ? found->name : juce::String());
        else
        {
            ASSERT_NE (found, nullptr) << device;
            EXPECT_EQ (found->name, entry) << device;
        }
    }
}
