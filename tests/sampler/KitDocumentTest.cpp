/*
 * Checks the JSON text that writeKit and documentText make of a kit. The first test compares a
 * default kit byte for byte with a golden file, runs two outside JSON parsers over that file and
 * then pins the key order of each level. The second changes single fields of a kit and looks for
 * them in the written tree, along with the fields that must stay out because they hold their
 * defaults. Nothing is read back into a Kit here; the tests work on the juce::var tree or its
 * text.
 */
#include "sampler/KitDocument.h"
#include "sampler/SamplerDocument.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;

namespace
{
    // The folder is in the source tree, so writing to this path changes the stored golden file
    // itself.
    juce::File golden (const char* name)
    {
        return juce::File (TUNELARK_SOURCE_DIR).getChildFile ("tests/sampler/golden").getChildFile (name);
    }

    // Lists the keys in the order they were added, so comparing with a StringArray checks their
    // order as well as their names. Anything but an object gives an empty list.
    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }
} // namespace

TEST (KitDocument, TheDefaultKitWritesItsGoldenBytes)
{
    const auto text = documentText (writeKit (Kit()));
    juce::MemoryBlock expected;
    ASSERT_TRUE (golden ("default-kit.json").loadFileAsData (expected)) << "regenerate with TUNELARK_WRITE_GOLDEN=1";
    if (juce::SystemStats::getEnvironmentVariable ("TUNELARK_WRITE_GOLDEN", {}).isNotEmpty())
        golden ("default-kit.json").replaceWithData (text.data(), text.size());
    EXPECT_EQ (text, expected.toString().toStdString());

    // Other programs' JSON readers take it too.
    const auto path = golden ("default-kit.json").getFullPathName();
    juce::StringArray jq, python;
    jq.addArray ({ "jq", ".", path });
    python.addArray ({ "python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", path });
    for (const auto& command : { jq, python })
    {
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (command)) << command[0];
        // Reads until the child closes its output, so the exit code is asked for after it has done
        // its work.
        child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << command[0];
    }

    const auto root = writeKit (Kit());
    EXPECT_EQ (keysOf (root), juce::StringArray ({ "bpm", "swing", "volume", "buses", "master", "effects", "mods", "scenes", "songLoop", "banks" }));
    // Scenes that aren't saved keep their slot as a null, so a scene's index in the array stays
    // its number.
    const auto& scenes = *root["scenes"].getArray();
    ASSERT_EQ (scenes.size(), 8);
    for (const auto& scene : scenes)
        EXPECT_TRUE (scene.isVoid());
    const auto& bank = root["banks"][0];
    EXPECT_EQ (keysOf (bank), juce::StringArray ({ "pads", "steps", "length" }));
    EXPECT_EQ (keysOf (bank["pads"][0]), juce::StringArray ({ "name", "sample", "start", "end", "mode", "pitch", "gain", "reverse", "choke",
                                                              "bus", "sync", "sourceBpm", "sourceKey" }));
    // Each step takes two hex digits, so an empty row of 16 steps is 32 zeros.
    EXPECT_EQ (bank["steps"][3].toString(), juce::String::repeatedString ("0", 32));
    EXPECT_EQ (keysOf (root["master"]), juce::StringArray ({ "glue", "glueAmount", "limiter" }));
}

TEST (KitDocument, KeysLeftOutAtTheirDefaultsAndWrittenOtherwise)
{
    Kit kit;
    auto& bank = kit.banks[0];
    // 110 is 6e in hex: the row must begin with "6e", followed by 30 zeros for the other 15 steps.
    bank.steps[0][0] = 110;
    // Indexed by pad, step and knob. This knob lock alone has to bring about the lock entry for
    // pad 1, step 2, checked below.
    bank.knobLocks[1][2][2] = 127;
    bank.locks[2][20].pitch = 5; // beyond the 16-step length: not written
    bank.automation.push_back ({ ModTargetKind::busLevel, 2, {} });
    bank.automation[0].values[0] = 0.12345f;
    bank.pads[3].eq.midHz = 2000; // a flat EQ isn't written
    // An order that is set is written even though the rack's effects are untouched, and as names
    // instead of numbers.
    bank.pads[4].fxRack.order = { 0, 1, 2, 3 };
    bank.pads[5].instrument = Instrument{ 6, {} };
    kit.buses[1].duck.fromKind = 2;
    kit.buses[1].duck.fromIndex = 17;
    kit.buses[2].chain[0].kind = 14;
    // A negative kind names no effect and must be written as "none".
    kit.buses[2].chain[1].kind = -3;
    kit.mods[0].target.kind = static_cast<ModTargetKind> (20);
    kit.scenes[3].saved = true;
    kit.song.push_back ({ 0, 2 });

    const auto root = writeKit (kit);
    const auto& b = root["banks"][0];
    EXPECT_TRUE (b["steps"][0].toString().startsWith ("6e"));
    EXPECT_EQ (b["steps"][0].toString().substring (2), juce::String::repeatedString ("0", 30));

    const auto* locks = b["locks"].getArray();
    ASSERT_NE (locks, nullptr);
    ASSERT_EQ (locks->size(), 1) << "the lock past the length is left out";
    const auto& lock = locks->getReference (0);
    // Only a knob was locked, yet the entry carries the full set of keys, the others at their
    // defaults, such as fx 100 and when "always".
    EXPECT_EQ (keysOf (lock), juce::StringArray ({ "pad", "step", "pitch", "filter", "pan", "fx", "chance", "ratchet", "when", "knobs" }));
    EXPECT_EQ ((int) lock["pad"], 1);
    EXPECT_EQ ((int) lock["step"], 2);
    EXPECT_EQ ((int) lock["fx"], 100);
    EXPECT_EQ (lock["when"].toString(), "always");
    // The array has a place for each of the eight knobs; -1 marks one without a lock, and the 127
    // stored for knob 2 comes out as 0.5.
    EXPECT_EQ (juce::JSON::toString (lock["knobs"], true), "[-1, -1, 0.5, -1, -1, -1, -1, -1]");

    // Values are rounded to three decimals: 0.12345 becomes 0.123, exact enough to compare as a
    // double.
    EXPECT_EQ ((double) b["automation"][0]["values"][0], 0.123);
    EXPECT_EQ (b["automation"][0]["target"].toString(), "busLevel");
    EXPECT_FALSE (b["pads"][3].hasProperty ("eq"));
    EXPECT_EQ (keysOf (b["pads"][4]["fxRack"]), juce::StringArray ({ "filter", "echo", "reverb", "crush", "order" }));
    EXPECT_EQ (juce::JSON::toString (b["pads"][4]["fxRack"]["order"], true), "[\"filter\", \"echo\", \"reverb\", \"crush\"]");
    EXPECT_EQ (b["pads"][5]["instrument"]["engine"].toString(), "kick");
    // The instrument was given no parameters of its own, but some must still be written.
    EXPECT_GT (keysOf (b["pads"][5]["instrument"]["params"]).size(), 0);

    // Kind 2 with index 17 becomes one string, the source's kind and number joined by a colon.
    EXPECT_EQ (root["buses"][1]["duck"]["from"].toString(), "pad:17");
    EXPECT_FALSE (root["buses"][0].hasProperty ("duck"));
    EXPECT_EQ (root["buses"][2]["chain"][0]["kind"].toString(), "reverb");
    EXPECT_EQ (root["buses"][2]["chain"][1]["kind"].toString(), "none");
    EXPECT_EQ (root["mods"][0]["target"].toString(), "rackLevel");
    EXPECT_EQ (keysOf (root["scenes"][3]), juce::StringArray ({ "buses", "master", "mods" }));
    EXPECT_TRUE (root["scenes"][2].isVoid());
    EXPECT_EQ (keysOf (root["song"][0]), juce::StringArray ({ "bank", "repeats" }));
}
