/*
 * Checks the writers and readers of the smaller parts of a kit one by one: effect chains, effect
 * racks, the master, buses and modulators, then the file of named chains. Written values are
 * compared by key list or sent through text and read back; readers are also fed wrong types, wrong
 * case and out-of-range numbers and must still return a complete record. The json helper turns
 * literals into values for the readers. The file tests each work in a temporary folder of their
 * own, so the order of tests doesn't matter.
 */
#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"
#include "sampler/documents/StoredChains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tunelark::sampler;

namespace
{
    // Tries parseDocument first and falls back to JUCE's parser only for text it refuses, so rows
    // can also hold a bare 5 or a quoted word.
    juce::var json (const char* text)
    {
        juce::var value;
        if (!parseDocument (text, value))
            juce::JSON::parse (text, value); // a plain number or text
        return value;
    }

    // Keys come back in the order the writer added them, so the comparisons below fix that order
    // too. A value that isn't an object gives an empty list instead of a crash.
    juce::StringArray keysOf (const juce::var& object)
    {
        juce::StringArray keys;
        if (auto* o = object.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }

    bool sameEffect (const Effect& a, const Effect& b)
    {
        return a.kind == b.kind && a.amount == b.amount && a.tone == b.tone && a.mix == b.mix && a.on == b.on;
    }

    // The arguments follow the order of Effect's own fields. Failures are reported at the lines in
    // here, so table tests add a SCOPED_TRACE to tell which row was running.
    void expectEffect (const Effect& e, int kind, double amount, double tone, double mix, bool on)
    {
        EXPECT_EQ (e.kind, kind);
        EXPECT_EQ (e.amount, amount);
        EXPECT_EQ (e.tone, tone);
        EXPECT_EQ (e.mix, mix);
        EXPECT_EQ (e.on, on);
    }

    // The Uuid gives each instance a folder of its own, so tests running side by side don't meet.
    // The destructor also runs when an ASSERT leaves the test early, which removes the folder then
    // too.
    struct ScopedFolder
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("stored-chains-" + juce::Uuid().toString());
        ScopedFolder() { folder.createDirectory(); }
        ~ScopedFolder() { folder.deleteRecursively(); }
    };
} // namespace

TEST (MixObjects, ChainsWriteTheirKeysAndReadBackEqual)
{
    const std::array<Effect, 3> defaults;
    const auto written = writeChain (defaults);
    ASSERT_TRUE (written.isArray());
    ASSERT_EQ (written.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (keysOf (written[i]), juce::StringArray ({ "kind", "amount", "tone", "mix", "on" }));
        EXPECT_EQ (written[i]["kind"].toString(), "none");
        // The flag has to be a real boolean in the document; reading also takes 0 as a flag, so a
        // round trip alone wouldn't notice a number.
        EXPECT_TRUE (written[i]["on"].isBool());
    }

    // Every kind and a spread of knob values come back as they were, through
    // the text (which holds 15 decimals, so the values here have six).
    juce::Random random (56);
    const auto unit = [&random] { return std::round (random.nextDouble() * 1e6) / 1e6; };
    for (int round = 0; round < 40; ++round)
    {
        std::array<Effect, 3> chain;
        for (auto& e : chain)
            e = { random.nextInt (11), unit(), unit(), unit(), random.nextBool() };
        // The string from documentText lives until the end of this statement, so the c_str pointer
        // stays valid while json parses it.
        const auto back = readChain (json (documentText (writeChain (chain)).c_str()));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE (sameEffect (back[i], chain[i])) << "round " << round << " slot " << i;
    }
}

// Each row gives one partial, overlong or malformed chain and the slots it must lead to. A field
// that is absent, or too large for a double, takes its default, whereas the text "nan" is read as
// the number 0. An unknown kind costs only the kind: the slot's other fields are still read.
TEST (MixObjects, ChainsReadAnything)
{
    struct Row
    {
        const char* what;
        const char* json;
        std::function<void (const std::array<Effect, 3>&)> check;
    };
    const std::vector<Row> rows = {
        { "five objects fill the three slots from the first three",
          R"([{"kind": "filter"}, {"kind": "drive"}, {"kind": "echo"}, {"kind": "reverb"}, {"kind": "crush"}])",
          [] (const auto& c) { EXPECT_EQ (c[0].kind, 1); EXPECT_EQ (c[1].kind, 2); EXPECT_EQ (c[2].kind, 9); } },
        { "one object fills slot 1 only", R"([{"kind": "stutter", "amount": 0.2}])",
          [] (const auto& c) {
              expectEffect (c[0], 8, 0.2, 0.5, 1.0, true);
              expectEffect (c[1], 0, 0.5, 0.5, 1.0, true);
              expectEffect (c[2], 0, 0.5, 0.5, 1.0, true);
          } },
        { "an object instead of the array", R"({"kind": "filter"})", [] (const auto& c) { expectEffect (c[0], 0, 0.5, 0.5, 1.0, true); } },
        { "a number instead of the array", "5", [] (const auto& c) { expectEffect (c[0], 0, 0.5, 0.5, 1.0, true); } },
        { "a string instead of the array", "\"filter\"", [] (const auto& c) { expectEffect (c[0], 0, 0.5, 0.5, 1.0, true); } },
        { "a capitalised kind is no kind, the rest still reads", R"([{"kind": "Filter", "tone": 0.25, "on": false}])",
          [] (const auto& c) { expectEffect (c[0], 0, 0.5, 0.25, 1.0, false); } },
        { "numbers are clamped, a missing flag is on", R"([{"kind": "echo", "amount": 1.7, "mix": -0.2}])",
          [] (const auto& c) { expectEffect (c[0], 9, 1.0, 0.5, 0.0, true); } },
        { "an element that isn't an object is a default slot", R"([7, {"kind": "phaser"}])",
          [] (const auto& c) { expectEffect (c[0], 0, 0.5, 0.5, 1.0, true); EXPECT_EQ (c[1].kind, 5); } },
        { "numbers as text and flags as numbers", R"([{"kind": "chorus", "amount": "0.3", "on": 0}])",
          [] (const auto& c) { expectEffect (c[0], 4, 0.3, 0.5, 1.0, false); } },
        { "a number too large for a double is missing", R"([{"kind": "drive", "amount": 1e999, "tone": "nan"}])",
          [] (const auto& c) { expectEffect (c[0], 2, 0.5, 0.0, 1.0, true); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        row.check (readChain (json (row.json)));
    }
    // A missing value reads as three default slots too.
    expectEffect (readChain (juce::var())[2], 0, 0.5, 0.5, 1.0, true);
}

// A rack writes its four slots even at their defaults, but its order only when it differs from 1,
// 2, 3, 0. A master leaves out the whole rack as long as it is unchanged.
TEST (MixObjects, RacksAndMastersWriteWhatDiffers)
{
    const auto rack = writeFxRack (FxRack());
    EXPECT_EQ (keysOf (rack), juce::StringArray ({ "filter", "echo", "reverb", "crush" }));
    EXPECT_FALSE ((bool) rack["filter"]["on"]);
    EXPECT_EQ ((double) rack["filter"]["amount"], 0.5);
    EXPECT_EQ ((double) rack["crush"]["amount"], 0.4);

    FxRack straight;
    straight.order = { 0, 1, 2, 3 };
    const auto written = writeFxRack (straight);
    const auto& order = *written["order"].getArray();
    EXPECT_EQ (juce::StringArray ({ order[0], order[1], order[2], order[3] }), juce::StringArray ({ "filter", "echo", "reverb", "crush" }));

    EXPECT_EQ (keysOf (writeMaster (Master())), juce::StringArray ({ "glue", "glueAmount", "limiter" }));
    // Each entry makes one small change, and each alone must be enough to get the effects key
    // written: a switch, an amount of 0.41 instead of 0.4, or a swapped order.
    const std::vector<std::pair<const char*, std::function<void (Master&)>>> changes = {
        { "one effect on", [] (Master& m) { m.effects.slots[1].on = true; } },
        { "reverb amount 0.41", [] (Master& m) { m.effects.slots[2].amount = 0.41; } },
        { "one effect moved", [] (Master& m) { std::swap (m.effects.order[0], m.effects.order[1]); } },
    };
    for (const auto& [what, change] : changes)
    {
        Master master;
        change (master);
        EXPECT_EQ (keysOf (writeMaster (master)), juce::StringArray ({ "glue", "glueAmount", "limiter", "effects" })) << what;
        const auto back = readMaster (json (documentText (writeMaster (master)).c_str()));
        EXPECT_EQ (back.effects.order, master.effects.order) << what;
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (back.effects.slots[i].on, master.effects.slots[i].on) << what;
            EXPECT_EQ (back.effects.slots[i].amount, master.effects.slots[i].amount) << what;
        }
    }
}

TEST (MixObjects, RacksAndMastersReadAnything)
{
    using Order = std::array<int, 4>;
    struct Row
    {
        const char* json;
        Order order;
    };
    // Known names are taken in the order given, repeats and unknown names are skipped, and the
    // slots still unused follow in the default order 1, 2, 3, 0. For "reverb", "reverb", "Filter",
    // "wah" only slot 2 is taken, then 1, 3 and 0 are added. That way the result holds each slot
    // exactly once.
    const std::vector<Row> orders = {
        { R"({"order": ["crush"]})", { 3, 1, 2, 0 } },
        { R"({"order": ["reverb", "reverb", "Filter", "wah"]})", { 2, 1, 3, 0 } },
        { R"({"order": []})", { 1, 2, 3, 0 } },
        { R"({"order": "filter"})", { 1, 2, 3, 0 } },
        { R"({"order": [null, 3, {}, "filter", "echo", "reverb", "crush", "filter"]})", { 0, 1, 2, 3 } },
    };
    for (const auto& row : orders)
        EXPECT_EQ (readFxRack (json (row.json)).order, row.order) << row.json;

    // Three partial slots: the filter has an amount but no flag and stays off, echo isn't an
    // object and keeps 0.4, and the reverb amount 3 is limited to 1.
    const auto rack = readFxRack (json (R"({"filter": {"amount": 0.7}, "echo": true, "reverb": {"on": true, "amount": 3}})"));
    EXPECT_FALSE (rack.slots[0].on);
    EXPECT_EQ (rack.slots[0].amount, 0.7);
    EXPECT_FALSE (rack.slots[1].on);
    EXPECT_EQ (rack.slots[1].amount, 0.4);
    EXPECT_TRUE (rack.slots[2].on);
    EXPECT_EQ (rack.slots[2].amount, 1.0);
    EXPECT_EQ (readFxRack (json ("[1]")).order, (Order{ 1, 2, 3, 0 }));

    const auto empty = readMaster (json ("{}"));
    EXPECT_FALSE (empty.glue);
    EXPECT_EQ (empty.glueAmount, 0.5);
    EXPECT_TRUE (empty.limiter);
    EXPECT_FALSE (isChangedRack (empty.effects));
    // "yes" and 1 both read as true, -4 is limited to 0, and the missing limiter key leaves the
    // limiter on.
    const auto odd = readMaster (json (R"({"glue": "yes", "glueAmount": -4, "effects": {"crush": {"on": 1}}})"));
    EXPECT_TRUE (odd.glue);
    EXPECT_EQ (odd.glueAmount, 0.0);
    EXPECT_TRUE (odd.limiter);
    EXPECT_TRUE (odd.effects.slots[3].on);
    EXPECT_TRUE (readMaster (json ("7")).limiter);
}

TEST (MixObjects, BusesAndModulatorsReadAnything)
{
    // The second argument picks the fallback name when the value has none. It is limited to 0 to
    // 3, which is why 7 gives Vox and -1 gives Drums.
    const auto music = writeBus (readBus (juce::var(), 2));
    EXPECT_EQ (keysOf (music), juce::StringArray ({ "name", "lowCut", "highCut", "low", "mid", "midHz", "high", "level", "pan", "mute", "chain" }));
    EXPECT_EQ (music["name"].toString(), "Music");

    EXPECT_EQ (readBus (json ("{}"), 3).name, "Vox");
    EXPECT_EQ (readBus (json ("{}"), 7).name, "Vox");
    EXPECT_EQ (readBus (json ("{}"), -1).name, "Drums");
    const auto bus = readBus (json (R"({"name": "abcdefghijklmnopqrstuvwxyz1234", "lowCut": 5, "midHz": 9000, "low": -20, "pan": 2})"), 0);
    EXPECT_EQ (bus.name, "abcdefghijklmnopqrstuvwx");
    EXPECT_EQ (bus.lowCut, 20);
    EXPECT_EQ (bus.midHz, 5000);
    EXPECT_EQ (bus.low, -15);
    EXPECT_EQ (bus.pan, 1);
    EXPECT_EQ (readBus (json (R"({"name": ""})"), 1).name, "Bass");

    // A duck read back from a pad source, and one without a source left unwritten.
    Bus ducked = readBus (juce::var(), 0);
    ducked.duck = { 2, 21, -30, 6, 10, 200, 9 };
    const auto back = readBus (json (documentText (writeBus (ducked)).c_str()), 0);
    EXPECT_EQ (writeBus (ducked)["duck"]["from"].toString(), "pad:21");
    EXPECT_EQ (back.duck.fromKind, 2);
    EXPECT_EQ (back.duck.fromIndex, 21);
    EXPECT_EQ (back.duck.threshold, -30);
    EXPECT_EQ (back.duck.release, 200);
    // Without a source the duck is left out even though its other fields still differ from the
    // defaults, so those settings don't survive writing.
    ducked.duck.fromKind = 0;
    EXPECT_FALSE (writeBus (ducked).getDynamicObject()->hasProperty ("duck"));
    // A bus source index ends at 3, so 7 becomes 3, and the fields not given take the duck's
    // defaults.
    const auto onlyFrom = readBus (json (R"({"duck": {"from": "bus:7"}})"), 0).duck;
    EXPECT_EQ (onlyFrom.fromKind, 1);
    EXPECT_EQ (onlyFrom.fromIndex, 3);
    EXPECT_EQ (onlyFrom.threshold, -24);
    EXPECT_EQ (onlyFrom.ratio, 4);
    EXPECT_EQ (onlyFrom.attack, 5);
    EXPECT_EQ (onlyFrom.release, 150);
    EXPECT_EQ (onlyFrom.amount, 12);

    const auto plain = readModulator (json ("{}"));
    EXPECT_EQ (documentText (writeModulator (plain)), documentText (writeModulator (Modulator())));
    EXPECT_EQ (keysOf (writeModulator (plain)), juce::StringArray ({ "shape", "sync", "beats", "hz", "depth", "retrigger", "steps", "target",
                                                                      "targetIndex", "crossFrom", "crossRate", "crossAmount" }));
    // Names match only in their exact case, so "Square" and "Bar" leave shape and retrigger at 0,
    // while numbers are limited: 0.1 beats to 0.25, 100 Hz to 20. Steps not listed stay 0.
    const auto mod = readModulator (json (R"({"shape": "Square", "retrigger": "Bar", "beats": 0.1, "hz": 100,
        "steps": [2, -3, 0.5], "target": "busLow", "targetIndex": 2, "crossFrom": 7})"));
    EXPECT_EQ (mod.shape, 0);
    EXPECT_EQ (mod.retrigger, 0);
    EXPECT_EQ (mod.beats, 0.25);
    EXPECT_EQ (mod.hz, 20);
    EXPECT_EQ (mod.steps[0], 1);
    EXPECT_EQ (mod.steps[1], -1);
    EXPECT_EQ (mod.steps[2], 0.5);
    EXPECT_EQ (mod.steps[3], 0);
    EXPECT_EQ (mod.target.kind, ModTargetKind::busLow);
    EXPECT_EQ (mod.target.index, 2);
    EXPECT_EQ (mod.crossFrom, 3);
    // The wrong case in "buslow" gives no target, and the index 5 is then replaced by -1 too, so
    // the index doesn't outlive its kind.
    const auto lower = readModulator (json (R"({"target": "buslow", "targetIndex": 5, "crossFrom": -5, "beats": 64, "hz": 0})"));
    EXPECT_EQ (lower.target.kind, ModTargetKind::none);
    EXPECT_EQ (lower.target.index, -1);
    EXPECT_EQ (lower.crossFrom, -1);
    EXPECT_EQ (lower.beats, 32);
    EXPECT_EQ (lower.hz, 0.05);
    EXPECT_EQ (modTargetKindFromName ("rackLevel"), ModTargetKind::rackLevel);
    EXPECT_EQ (modTargetKindFromName ("effectAmount"), ModTargetKind::effectAmount);
    EXPECT_EQ (modTargetKindFromName (""), ModTargetKind::none);
    EXPECT_EQ (modTargetKindFromName ("padpitch"), ModTargetKind::none);
}

TEST (StoredChains, TheChainsFileKeepsNamedChainsInOrder)
{
    ScopedFolder scoped;
    // The test never creates the Sampler folder itself, so saving has to make it first.
    const auto file = scoped.folder.getChildFile ("Sampler").getChildFile ("chains.json");

    // A missing file is an empty list; an empty list writes an empty "chains" array.
    EXPECT_TRUE (loadStoredChains (file).empty());
    ASSERT_TRUE (saveStoredChains (file, {}).ok);
    juce::var root;
    ASSERT_TRUE (parseDocument (file.loadFileAsString().toStdString(), root));
    EXPECT_EQ (keysOf (root), juce::StringArray ({ "chains" }));
    ASSERT_TRUE (root["chains"].isArray());
    EXPECT_EQ (root["chains"].size(), 0);

    // A chain saved from one bus, switched-off slots included, comes back whole.
    std::vector<StoredChain> chains (2);
    chains[0].name = juce::String::fromUTF8 ("Dub \xf0\x9f\x8e\x9b");
    chains[0].chain[0] = { 9, 0.3, 0.7, 0.6, false };
    chains[0].chain[2] = { 10, 1.0, 0.0, 0.25, true };
    chains[1].name = "Clean";
    ASSERT_TRUE (saveStoredChains (file, chains).ok);
    const auto text = file.loadFileAsString();
    EXPECT_LT (text.indexOf ("\"name\""), text.indexOf ("\"chain\""));
    const auto back = loadStoredChains (file);
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[0].name, chains[0].name);
    EXPECT_EQ (back[1].name, "Clean");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE (sameEffect (back[0].chain[i], chains[0].chain[i])) << i;

    // Unnamed entries are skipped, even with a valid chain; a short chain takes the defaults.
    const auto read = readStoredChains (json (R"({"chains": [
        {"name": "", "chain": [{"kind": "filter"}]},
        {"chain": [{"kind": "filter"}]},
        7,
        {"name": "Dub", "chain": [{"kind": "echo"}]}]})"));
    ASSERT_EQ (read.size(), 1u);
    EXPECT_EQ (read[0].name, "Dub");
    expectEffect (read[0].chain[0], 9, 0.5, 0.5, 1.0, true);
    expectEffect (read[0].chain[1], 0, 0.5, 0.5, 1.0, true);
    expectEffect (read[0].chain[2], 0, 0.5, 0.5, 1.0, true);
    // chains has to be a list: an object in its place gives no entries, and neither does a
    // document that isn't an object.
    EXPECT_TRUE (readStoredChains (json (R"({"chains": {"name": "Dub"}})")).empty());
    EXPECT_TRUE (readStoredChains (json ("[1, 2]")).empty());
}

TEST (StoredChains, ADamagedChainsFileIsKeptAsideAndAFailedSaveSaysSo)
{
    ScopedFolder scoped;
    const auto file = scoped.folder.getChildFile ("chains.json");
    ASSERT_TRUE (file.replaceWithText ("{\"chains\": [{\"name\": \"Dub\""));
    EXPECT_TRUE (loadStoredChains (file).empty());
    // The damaged file is moved out of the way, not overwritten: its text stays available under a
    // new name, and a later save can use the original name.
    EXPECT_FALSE (file.exists());
    const auto kept = scoped.folder.findChildFiles (juce::File::findFiles, false, "chains (damaged *).json");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), "{\"chains\": [{\"name\": \"Dub\"");

    // A folder where the file should be can't be replaced: the save says so.
    ASSERT_TRUE (file.createDirectory().wasOk());
    // The folder above could only be created because loading moved the damaged file away and freed
    // its name.
    const auto saved = saveStoredChains (file, { StoredChain{ "Dub", {} } });
    EXPECT_FALSE (saved.ok);
    EXPECT_TRUE (saved.message.startsWith ("Couldn't save the stored chains")) << saved.message;
}
