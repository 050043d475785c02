/*
 * Checks how a Kit turns into document text and back. Writing is compared with stored golden text
 * and with exact key lists, so key order, left-out defaults and rounding are all fixed. Reading is
 * checked from two sides: randomly filled kits go through writeKit, documentText, parseDocument
 * and readKit and must produce the same text again, and a table of odd or older inputs shows which
 * value each one falls back to or is limited to. The tests share no state; the golden file is read
 * from the source tree.
 */
#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "support/TestSupport.h"

#include "sampler/instruments/InstrumentEngines.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tunelark::sampler;

namespace
{
    // The path starts at the TUNELARK_SOURCE_DIR macro, so a rewritten golden file lands in the
    // source tree whatever the working directory is.
    juce::File golden (const char* name)
    {
        return juce::File (TUNELARK_SOURCE_DIR).getChildFile ("tests/sampler/documents/golden").getChildFile (name);
    }

    // Lists the keys in the order they were added, so comparing with a StringArray checks order as
    // well as presence. A value that isn't an object gives an empty list.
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
    // With -c, sys.argv[0] is "-c" itself and the path arrives as sys.argv[1]. The encoding is
    // named because open() would otherwise use the locale's.
    python.addArray ({ "python3", "-c", "import json,sys; json.load(open(sys.argv[1], encoding='utf-8'))", path });
    for (const auto& command : { jq, python })
    {
        juce::String output;
        EXPECT_TRUE (testsupport::runProgram (command, &output)) << command[0] << ": " << output;
    }

    const auto root = writeKit (Kit());
    EXPECT_EQ (keysOf (root), juce::StringArray ({ "bpm", "swing", "volume", "buses", "master", "effects", "mods", "scenes", "songLoop", "banks" }));
    const auto& scenes = *root["scenes"].getArray();
    ASSERT_EQ (scenes.size(), 8);
    // An unsaved scene is written as an empty value rather than left out, so the eight slots keep
    // their positions.
    for (const auto& scene : scenes)
        EXPECT_TRUE (scene.isVoid());
    const auto& bank = root["banks"][0];
    EXPECT_EQ (keysOf (bank), juce::StringArray ({ "pads", "steps", "length" }));
    EXPECT_EQ (keysOf (bank["pads"][0]), juce::StringArray ({ "name", "sample", "start", "end", "mode", "pitch", "gain", "reverse", "choke",
                                                              "bus", "sync", "sourceBpm", "sourceKey" }));
    // One step takes two hex digits, so the default length of 16 steps gives 32 characters.
    EXPECT_EQ (bank["steps"][3].toString(), juce::String::repeatedString ("0", 32));
    EXPECT_EQ (keysOf (root["master"]), juce::StringArray ({ "glue", "glueAmount", "limiter" }));
}

// The assignments pair up with the expectations further down: some make an optional key appear,
// some must stay unwritten, and some are out of range and have to be brought back by the writer.
TEST (KitDocument, KeysLeftOutAtTheirDefaultsAndWrittenOtherwise)
{
    Kit kit;
    auto& bank = kit.banks[0];
    // 110 is 6e in hex, which is what the row must start with; the other 15 steps give the 30
    // zeros after it.
    bank.steps[0][0] = 110;
    // Knob locks are stored as 0 to 254 with 255 for unlocked, so 127 is written as 127 / 254 =
    // 0.5 and the other seven knobs as -1.
    bank.knobLocks[1][2][2] = 127;
    bank.locks[2][20].pitch = 5; // beyond the 16-step length: not written
    bank.automation.push_back ({ ModTargetKind::busLevel, 2, {} });
    bank.automation[0].values[0] = 0.12345f;
    bank.pads[3].eq.midHz = 2000; // a flat EQ isn't written
    // The default order is 1, 2, 3, 0, so slots in plain order count as a change and the order key
    // gets written.
    bank.pads[4].fxRack.order = { 0, 1, 2, 3 };
    bank.pads[5].instrument = Instrument{ 6, {} };
    kit.buses[1].duck.fromKind = 2;
    kit.buses[1].duck.fromIndex = 17;
    // Kinds outside the known range go to its nearest end: 14 comes out as reverb and -3 as none.
    kit.buses[2].chain[0].kind = 14;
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
    // Only a knob was locked on this step, but an entry is written whole, so the untouched fields
    // show their defaults, such as fx 100 and when "always".
    EXPECT_EQ (keysOf (lock), juce::StringArray ({ "pad", "step", "pitch", "filter", "pan", "fx", "chance", "ratchet", "when", "knobs" }));
    EXPECT_EQ ((int) lock["pad"], 1);
    EXPECT_EQ ((int) lock["step"], 2);
    EXPECT_EQ ((int) lock["fx"], 100);
    EXPECT_EQ (lock["when"].toString(), "always");
    EXPECT_EQ (juce::JSON::toString (lock["knobs"], true), "[-1, -1, 0.5, -1, -1, -1, -1, -1]");

    EXPECT_EQ ((double) b["automation"][0]["values"][0], 0.123);
    EXPECT_EQ (b["automation"][0]["target"].toString(), "busLevel");
    EXPECT_FALSE (b["pads"][3].hasProperty ("eq"));
    EXPECT_EQ (keysOf (b["pads"][4]["fxRack"]), juce::StringArray ({ "filter", "echo", "reverb", "crush", "order" }));
    EXPECT_EQ (juce::JSON::toString (b["pads"][4]["fxRack"]["order"], true), "[\"filter\", \"echo\", \"reverb\", \"crush\"]");
    EXPECT_EQ (b["pads"][5]["instrument"]["engine"].toString(), "kick");
    EXPECT_GT (keysOf (b["pads"][5]["instrument"]["params"]).size(), 0);

    EXPECT_EQ (root["buses"][1]["duck"]["from"].toString(), "pad:17");
    EXPECT_FALSE (root["buses"][0].hasProperty ("duck"));
    EXPECT_EQ (root["buses"][2]["chain"][0]["kind"].toString(), "reverb");
    EXPECT_EQ (root["buses"][2]["chain"][1]["kind"].toString(), "none");
    EXPECT_EQ (root["mods"][0]["target"].toString(), "rackLevel");
    EXPECT_EQ (keysOf (root["scenes"][3]), juce::StringArray ({ "buses", "master", "mods" }));
    EXPECT_TRUE (root["scenes"][2].isVoid());
    EXPECT_EQ (keysOf (root["song"][0]), juce::StringArray ({ "bank", "repeats" }));
}

namespace
{
    // A kit with every part away from its defaults, values inside their ranges.
    Kit seededKit (int seed)
    {
        // The same seed gives the same draws in the same order, so a failure can be repeated from
        // the seed it names. Adding or moving a draw shifts the values drawn after it.
        juce::Random r (seed);
        // Gives 0 to 1 in steps of 0.001. That fits the three decimals automation values are
        // written with, so they lose nothing in the text.
        const auto unit = [&r] { return std::round (r.nextDouble() * 1000.0) / 1000.0; };
        Kit kit;
        kit.bpm = 40 + r.nextInt (210);
        kit.swing = unit() / 2;
        kit.volume = unit();
        for (int b = 0; b < 4; ++b)
        {
            auto& bus = kit.buses[(size_t) b];
            bus.name = juce::String::fromUTF8 ("Bus \xf0\x9f\x8e\x9b ") + juce::String (b);
            bus.low = -15 + 30 * unit();
            bus.midHz = 200 + r.nextInt (4800);
            bus.level = unit();
            bus.mute = r.nextBool();
            for (auto& e : bus.chain)
                e = { r.nextInt (11), unit(), unit(), unit(), r.nextBool() };
            // The index stays within 0 to 3 so that it is valid for both source kinds: a bus index
            // is limited to 3 on reading, a pad index only to 415.
            bus.duck = { 1 + r.nextInt (2), r.nextInt (4), -40 * unit(), 1 + 19 * unit(), 0.1 + 40 * unit(), 10.0 + r.nextInt (790), 24 * unit() };
        }
        kit.master.glue = true;
        kit.master.effects.slots[2] = { true, unit() };
        kit.master.effects.order = { 3, 0, 2, 1 };
        for (auto& m : kit.mods)
        {
            m.shape = r.nextInt (5);
            m.retrigger = r.nextInt (3);
            m.steps[3] = -unit();
            m.target = { static_cast<ModTargetKind> (1 + r.nextInt (13)), r.nextInt (40) };
            m.crossFrom = r.nextInt (4);
        }
        kit.scenes[1].saved = true;
        // Copied after the loops above have filled the buses and modulators; earlier, the scene
        // would hold the defaults.
        kit.scenes[1].buses = kit.buses;
        kit.scenes[1].mods = kit.mods;
        kit.scenes[1].master.limiter = false;
        // 26 banks of 16 pads give pad indexes 0 to 415. The song below plays bank 25, and readKit
        // drops song entries whose bank doesn't exist.
        kit.banks.resize (26);
        for (int i = 0; i < 26; ++i)
        {
            auto& bank = kit.banks[(size_t) i];
            bank.length = 16 * (1 + r.nextInt (4));
            bank.layer = r.nextBool();
            bank.muted = (std::uint16_t) r.nextInt (65536);
            bank.solo = (std::uint16_t) r.nextInt (65536);
            for (int p = 0; p < 16; ++p)
            {
                // Only steps inside the length are filled, because a row is written just up to the
                // length and later steps would not come back in the comparison of steps.
                for (int s = 0; s < bank.length; ++s)
                    bank.steps[(size_t) p][(size_t) s] = (std::uint8_t) r.nextInt (128);
                auto& pad = bank.pads[(size_t) p];
                pad.name = juce::String::fromUTF8 ("Pad \xf0\x9f\xa5\x81 ") + juce::String (p);
                pad.sample = "s" + juce::String (p) + ".wav";
                pad.start = unit() / 2;
                pad.end = 0.5 + unit() / 2;
                pad.bus = r.nextInt (4);
                pad.pan = -unit();
                pad.shape.decay = 0.01 + unit();
                pad.eq = { 3, -2, 2000, 1.5, 4 };
                pad.arp = { true, r.nextBool(), r.nextInt (11), r.nextInt (7), 1 + r.nextInt (100), 1 + r.nextInt (3), r.nextInt (12), r.nextInt (12) };
                pad.fxRack.slots[0] = { true, unit() };
                if (p % 3 == 0)
                {
                    pad.instrument = Instrument{ r.nextInt (13), {} };
                    const auto count = tunelark::sampler::engineParams (pad.instrument->engine).size();
                    for (size_t k = 0; k < count; ++k)
                        pad.instrument->params[k] = (float) unit();
                }
                // Drawn inside the length, because a lock beyond it isn't written.
                const auto s = r.nextInt (bank.length);
                // No field has its default here (0, 0, 0, 100, 100, 1, 0, 24, 0), so a field lost
                // on the way shows up.
                bank.locks[(size_t) p][(size_t) s] = { -5, 30, -40, 70, 50, 3, 2, 48, -4 };
                // 0 to 254; 255 would mean an unlocked knob.
                bank.knobLocks[(size_t) p][(size_t) s][3] = (std::uint8_t) r.nextInt (255);
            }
            AutomationLane lane{ ModTargetKind::busPan, 1, {} };
            for (auto& v : lane.values)
                v = (float) unit();
            bank.automation.push_back (lane);
        }
        kit.song = { { 3, 2 }, { 25, 16 } };
        kit.songLoop = false;
        return kit;
    }
} // namespace

TEST (KitDocument, ASeededFullKitReadsBackAndRewritesTheSameBytes)
{
    for (int seed = 1; seed <= 3; ++seed)
    {
        const auto kit = seededKit (seed);
        const auto text = documentText (writeKit (kit));
        juce::var parsed;
        ASSERT_TRUE (parseDocument (text, parsed));
        const auto read = readKit (parsed);
        // Comparing text covers the written fields at once, but a value the writer drops would be
        // missing from both texts. The comparisons with the original kit below catch that for the
        // parts they name.
        EXPECT_EQ (documentText (writeKit (read)), text) << "seed " << seed;
        ASSERT_EQ (read.banks.size(), 26u);
        EXPECT_EQ (read.buses[2].name, kit.buses[2].name) << "emoji names come back whole";
        EXPECT_EQ (read.banks[25].pads[7].name, kit.banks[25].pads[7].name);
        EXPECT_EQ (read.banks[4].locks, kit.banks[4].locks);
        EXPECT_EQ (read.banks[4].knobLocks, kit.banks[4].knobLocks);
        EXPECT_EQ (read.banks[4].steps, kit.banks[4].steps);
        EXPECT_EQ (read.master.effects.order, kit.master.effects.order);
        EXPECT_TRUE (read.scenes[1].saved);
        EXPECT_FALSE (read.scenes[0].saved);
    }
}

TEST (KitDocument, ReadingTakesAnythingAndKeepsItInRange)
{
    struct Row
    {
        const char* what;
        const char* json;
        std::function<void (const Kit&)> check;
    };
    const std::vector<Row> rows = {
        { "a number gives the default kit", "5", [] (const Kit& k) { EXPECT_EQ (k.bpm, 120); EXPECT_EQ (k.buses[0].chain[0].kind, 0); } },
        { "an empty object reads the older effect as a filter", "{}",
          [] (const Kit& k) {
              // Without a buses key the kit is read as an older one with a single effect: no fx
              // gives a filter, fx 2 an echo whose mix is fxAmount. Even an empty buses list turns
              // this off, and so does a document that is a plain number.
              const auto& e = k.buses[0].chain[0];
              EXPECT_EQ (e.kind, 1); EXPECT_EQ (e.amount, 0.5); EXPECT_EQ (e.tone, 0.16); EXPECT_TRUE (e.on);
          } },
        { "an array counts as an object without keys", "[1, 2]", [] (const Kit& k) { EXPECT_EQ (k.buses[0].chain[0].kind, 1); } },
        { "a bus list keeps the chains", "{\"buses\": []}", [] (const Kit& k) { EXPECT_EQ (k.buses[0].chain[0].kind, 0); } },
        { "older echo", "{\"fx\": 2, \"fxAmount\": 0.8}",
          [] (const Kit& k) { EXPECT_EQ (k.buses[0].chain[0].kind, 9); EXPECT_EQ (k.buses[0].chain[0].mix, 0.8); } },
        { "bpm above the range", "{\"bpm\": 300}", [] (const Kit& k) { EXPECT_EQ (k.bpm, 250); } },
        { "bpm as text", "{\"bpm\": \"90\"}", [] (const Kit& k) { EXPECT_EQ (k.bpm, 90); } },
        { "bpm null reads as 0", "{\"bpm\": null}", [] (const Kit& k) { EXPECT_EQ (k.bpm, 40); } },
        { "bpm too large for a double is missing", "{\"bpm\": 1e999}", [] (const Kit& k) { EXPECT_EQ (k.bpm, 120); } },
        { "bpm nan text reads as 0", "{\"bpm\": \"nan\"}", [] (const Kit& k) { EXPECT_EQ (k.bpm, 40); } },
        { "a song entry past the banks is dropped", "{\"song\": [{\"bank\": 30, \"repeats\": 0}, {\"bank\": 0}], \"banks\": [{}, {}]}",
          [] (const Kit& k) { ASSERT_EQ (k.song.size(), 1u); EXPECT_EQ (k.song[0].bank, 0); EXPECT_EQ (k.song[0].repeats, 1); } },
        { "two null banks are two new banks", "{\"banks\": [null, null]}", [] (const Kit& k) { EXPECT_EQ (k.banks.size(), 2u); } },
        { "banks that aren't a list keep the one bank", "{\"banks\": 5}", [] (const Kit& k) { EXPECT_EQ (k.banks.size(), 1u); } },
        { "one scene object is a saved default scene", "{\"scenes\": [{}]}",
          [] (const Kit& k) { EXPECT_TRUE (k.scenes[0].saved); EXPECT_EQ (k.scenes[0].buses[3].name, "Vox"); } },
        { "lengths snap to whole bars", "{\"banks\": [{\"length\": 40}, {\"length\": 100}, {\"length\": -8}, {\"length\": 1e999}]}",
          [] (const Kit& k) {
              EXPECT_EQ (k.banks[0].length, 32); EXPECT_EQ (k.banks[1].length, 64); EXPECT_EQ (k.banks[2].length, 16);
              // 1e999 overflows a double and counts as missing, which leaves the default 16.
              EXPECT_EQ (k.banks[3].length, 16);
          } },
        { "a huge integer saturates before clamping", "{\"banks\": [{\"pads\": [{\"choke\": 1e300, \"mode\": -1e300}]}]}",
          [] (const Kit& k) { EXPECT_EQ (k.banks[0].pads[0].choke, 4); EXPECT_EQ (k.banks[0].pads[0].mode, 0); } },
        { "the mask keeps its low 16 bits", "{\"banks\": [{\"muted\": 65537}]}", [] (const Kit& k) { EXPECT_EQ (k.banks[0].muted, 1); } },
        { "knob locks", "{\"banks\": [{\"locks\": [{\"pad\": 3, \"step\": 5, \"knobs\": [0.5, -1, 2, null]}, {\"pad\": 3, \"step\": 64}]}]}",
          [] (const Kit& k) {
              // Knob values 0 to 1 become 0 to 254: 0.5 gives 127 and 2 is first limited to 1. -1
              // becomes 255, unlocked, while null reads as 0 and so locks the knob at 0.
              const auto& knobs = k.banks[0].knobLocks[3][5];
              EXPECT_EQ (knobs[0], 127); EXPECT_EQ (knobs[1], 255); EXPECT_EQ (knobs[2], 254); EXPECT_EQ (knobs[3], 0);
          } },
        { "step rows", "{\"banks\": [{\"steps\": [\"6eFFzz1\"]}]}",
          [] (const Kit& k) { EXPECT_EQ (k.banks[0].steps[0][0], 110); EXPECT_EQ (k.banks[0].steps[0][1], 127); EXPECT_EQ (k.banks[0].steps[0][2], 0); } },
        { "samples that aren't one plain file name read empty",
          "{\"banks\": [{\"pads\": [{\"sample\": \"../../x.wav\"}, {\"sample\": \"/etc/passwd\"}, {\"sample\": \"..\"}, {\"sample\": \"k.wav\"}]}]}",
          [] (const Kit& k) {
              EXPECT_EQ (k.banks[0].pads[0].sample, ""); EXPECT_EQ (k.banks[0].pads[1].sample, "");
              // ".." has no slash in it and is refused all the same; only a bare file name such as
              // k.wav is kept.
              EXPECT_EQ (k.banks[0].pads[2].sample, ""); EXPECT_EQ (k.banks[0].pads[3].sample, "k.wav");
          } },
        { "a pad without a bus takes the older flag", "{\"banks\": [{\"pads\": [{}, {\"fx\": true}]}]}",
          [] (const Kit& k) { EXPECT_EQ (k.banks[0].pads[0].bus, 1); EXPECT_EQ (k.banks[0].pads[1].bus, 0); } },
        { "ducks", "{\"buses\": [{\"duck\": {\"from\": \"pad:999\"}}, {\"duck\": {\"from\": \"bus:-2\"}}, {\"duck\": {\"from\": \"Bus:1\"}}]}",
          [] (const Kit& k) {
              // 999 is limited to 415, the last pad of 26 banks with 16 pads each.
              EXPECT_EQ (k.buses[0].duck.fromKind, 2); EXPECT_EQ (k.buses[0].duck.fromIndex, 415);
              EXPECT_EQ (k.buses[1].duck.fromKind, 1); EXPECT_EQ (k.buses[1].duck.fromIndex, 0);
              EXPECT_EQ (k.buses[2].duck.fromKind, 0);
          } },
        { "a rack order is always a permutation", "{\"effects\": {\"order\": [\"crush\", \"crush\", \"Echo\", 5]}}",
          [] (const Kit& k) { EXPECT_EQ (k.master.effects.order, (std::array<int, 4>{ 3, 1, 2, 0 })); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::var doc;
        juce::JSON::parse (row.json, doc);
        row.check (readKit (doc));
    }
}
