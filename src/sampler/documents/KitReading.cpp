/*
 * Builds a Kit from a parsed JSON tree, giving defaults for what is missing and clamping most of
 * what is out of range, so a partial or odd document still loads. readKit drives the work down
 * through buses, master, modulators, scenes and banks, and readBank goes on to automation, step
 * locks, pads and steps. The public readers each fill a fresh record and return it by value; they
 * share nothing but constant key tables, so one can be called alone for a part of a kit. The order
 * of steps matters in readKit, where later steps replace or check what earlier ones stored.
 */
#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"

#include "interop/ImportedFiles.h"
#include "sampler/instruments/InstrumentEngines.h"

#include <cmath>

namespace tunelark::sampler
{
namespace
{
    // A key's position is the number the model stores, so a new key belongs at the end. One put
    // before "echo" would move it from 9 to 10, while readOlderEffect writes these positions as
    // plain numbers and would then pick the wrong effect.
    const char* const effectKindKeys[] = { "none", "filter", "drive", "compressor", "chorus", "phaser",
                                           "crush", "wobble", "stutter", "echo", "reverb" };
    const char* const rackSlotKeys[] = { "filter", "echo", "reverb", "crush" };
    const char* const modShapeKeys[] = { "sine", "triangle", "square", "random", "steps" };
    // This order has to follow ModTargetKind, because modTargetKindFromName casts the position
    // straight to the enum.
    const char* const targetKeys[] = { "none", "padPitch", "padCutoff", "padResonance", "padPan", "padLevel", "busLow",
                                       "busMid", "busHigh", "busLevel", "busPan", "effectAmount", "instParam", "rackLevel" };
    const char* const arpPatternKeys[] = { "up", "down", "updown", "random", "played", "chord",
                                           "converge", "diverge", "pinky", "thumb", "updown_ends" };
    const char* const arpRateKeys[] = { "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T" };
    const char* const scaleKeys[] = { "chromatic", "major", "minor", "dorian", "phrygian", "lydian", "mixolydian",
                                      "minor_pentatonic", "major_pentatonic", "blues", "harmonic_minor", "melodic_minor" };

    // The position of text in a key table, compared exactly; the fallback otherwise.
    template <size_t N>
    int indexOf (const char* const (&keys)[N], const juce::String& text, int fallback)
    {
        for (size_t i = 0; i < N; ++i)
            if (text == keys[i])
                return (int) i;
        return fallback;
    }

    // True even when the key holds null, which at can't show: it returns an empty var for both a
    // null and a missing key. readPad uses this to tell an older layout from a newer one.
    bool has (const juce::var& object, const char* key)
    {
        const auto* o = object.getDynamicObject();
        return o != nullptr && o->hasProperty (key);
    }

    // A missing key and a parent that isn't an object both give an empty var, so nested reads can
    // follow one another without checks in between.
    juce::var at (const juce::var& object, const char* key)
    {
        const auto* o = object.getDynamicObject();
        return o != nullptr ? o->getProperty (key) : juce::var();
    }

    juce::String textAt (const juce::var& object, const char* key) { return readText (at (object, key)); }

    // The fallback covers a missing key or a number that isn't finite. A key that holds null, a
    // list or an object reads as 0 and is then clamped: a null "ratio" with limits 1 to 20 gives
    // 1, not the fallback 4.
    double number (const juce::var& object, const char* key, double fallback, double low, double high)
    {
        return juce::jlimit (low, high, readNumber (object, key, fallback));
    }

    // Conversion comes before the limits: with limits 0 to 4, 2.9 is cut to 2 and 7 becomes 4.
    int integer (const juce::var& object, const char* key, int fallback, int low, int high)
    {
        return juce::jlimit (low, high, readInteger (object, key, fallback));
    }

    // False for a list as well as for plain values, since a list has no DynamicObject behind it.
    bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

    // Null when the key is missing or holds something other than a list. The var returned by at is
    // a temporary, but a copied var shares its array, so the pointer stays good as long as the
    // document itself holds the list.
    const juce::Array<juce::var>* listAt (const juce::var& object, const char* key) { return at (object, key).getArray(); }

    // Reads the source as a prefix and a number: "bus:2" gives kind 1 and index 2, and "pad:500"
    // gives kind 2 with the index held at 415. Text with neither prefix leaves the source at
    // Duck's defaults, yet the other settings are still read.
    Duck readDuck (const juce::var& value)
    {
        Duck duck;
        if (!isObject (value))
            return duck;
        const auto from = textAt (value, "from");
        const auto index = tunelark::Interop::leadingInteger (from.fromFirstOccurrenceOf (":", false, false));
        if (from.startsWith ("bus:"))
            duck.fromKind = 1, duck.fromIndex = juce::jlimit (0, 3, index);
        else if (from.startsWith ("pad:"))
            duck.fromKind = 2, duck.fromIndex = juce::jlimit (0, 415, index);
        duck.threshold = number (value, "threshold", -24, -40, 0);
        duck.ratio = number (value, "ratio", 4, 1, 20);
        duck.attack = number (value, "attack", 5, 0.1, 50);
        duck.release = number (value, "release", 150, 10, 800);
        duck.amount = number (value, "amount", 12, 0, 24);
        return duck;
    }

    // Translates the single effect of an older layout into one chain slot. The kinds are positions
    // in effectKindKeys, so "fx" 2 with "fxAmount" 0.7 becomes echo (9) with tone 0.4 and mix 0.7,
    // its amount staying at Effect's default. A missing "fx" counts as 1, the filter; 0 leaves the
    // slot on with the default kind.
    void readOlderEffect (const juce::var& doc, Effect& slot)
    {
        const auto a = number (doc, "fxAmount", 0.5, 0, 1);
        slot = Effect{};
        slot.on = true;
        switch (integer (doc, "fx", 1, 0, 4))
        {
            case 1: slot.kind = 1, slot.amount = a, slot.tone = 0.16; break;
            case 2: slot.kind = 9, slot.tone = 0.4, slot.mix = a; break;
            case 3: slot.kind = 10, slot.amount = a, slot.tone = 0.4, slot.mix = a; break;
            case 4: slot.kind = 6, slot.amount = a, slot.tone = a; break;
            default: break;
        }
    }

    // Marks the scene as saved whatever the value holds, so the caller decides first whether there
    // is a scene at all; readKit does so by passing only objects.
    Scene readScene (const juce::var& value)
    {
        Scene scene;
        scene.saved = true;
        // Needed before the list is read, because a list shorter than four leaves the remaining
        // buses as they are here.
        resetBuses (scene.buses);
        if (const auto* buses = listAt (value, "buses"))
            for (int k = 0; k < 4 && k < buses->size(); ++k)
                scene.buses[(size_t) k] = readBus (buses->getReference (k), k);
        scene.master = readMaster (at (value, "master"));
        if (const auto* mods = listAt (value, "mods"))
            for (int k = 0; k < 4 && k < mods->size(); ++k)
                scene.mods[(size_t) k] = readModulator (mods->getReference (k));
        return scene;
    }

    // Returns -1 for a character that isn't a hex digit, which readBank uses to skip it.
    int hexDigit (juce::juce_wchar c)
    {
        if (c >= '0' && c <= '9')
            return (int) (c - '0');
        if (c >= 'a' && c <= 'f')
            return (int) (c - 'a') + 10;
        if (c >= 'A' && c <= 'F')
            return (int) (c - 'A') + 10;
        return -1;
    }
} // namespace

// Position 0 is "none", so unknown, empty and missing names all end there, and callers test for
// none to drop or disable a target.
ModTargetKind modTargetKindFromName (const juce::String& name)
{
    return static_cast<ModTargetKind> (indexOf (targetKeys, name, 0));
}

// Slots keep their place in the list, and those past its end stay at Effect's defaults. An entry
// without "kind" or with an unknown one takes up its slot as "none", and a missing "on" counts as
// on.
std::array<Effect, 3> readChain (const juce::var& value)
{
    std::array<Effect, 3> chain;
    const auto* list = value.getArray();
    if (list == nullptr)
        return chain;
    for (int i = 0; i < 3 && i < list->size(); ++i)
    {
        const auto& e = list->getReference (i);
        auto& slot = chain[(size_t) i];
        slot.kind = indexOf (effectKindKeys, textAt (e, "kind"), 0);
        slot.amount = number (e, "amount", 0.5, 0, 1);
        slot.tone = number (e, "tone", 0.5, 0, 1);
        slot.mix = number (e, "mix", 1.0, 0, 1);
        slot.on = readFlag (e, "on", true);
    }
    return chain;
}

// The index picks which bus's defaults apply, mainly its name, and is clamped so that any number
// can be passed.
Bus readBus (const juce::var& value, int index)
{
    std::array<Bus, 4> defaults;
    resetBuses (defaults);
    auto bus = defaults[(size_t) juce::jlimit (0, 3, index)];
    if (!isObject (value))
        return bus;
    const auto name = textAt (value, "name");
    // An empty or missing name keeps the one resetBuses gave this bus; longer names are cut to 24
    // characters.
    if (name.isNotEmpty())
        bus.name = name.substring (0, 24);
    bus.lowCut = number (value, "lowCut", 20, 20, 20000);
    bus.highCut = number (value, "highCut", 20000, 20, 20000);
    bus.low = number (value, "low", 0, -15, 15);
    bus.mid = number (value, "mid", 0, -15, 15);
    bus.midHz = number (value, "midHz", 1000, 200, 5000);
    bus.high = number (value, "high", 0, -15, 15);
    bus.level = number (value, "level", 1, 0, 1);
    bus.pan = number (value, "pan", 0, -1, 1);
    bus.mute = readFlag (value, "mute", false);
    bus.chain = readChain (at (value, "chain"));
    bus.duck = readDuck (at (value, "duck"));
    return bus;
}

// A slot missing from the value keeps its own default amount, which is why the fallback below is
// taken from a new rack at the same position instead of one shared number.
FxRack readFxRack (const juce::var& value)
{
    FxRack rack;
    if (!isObject (value))
        return rack;
    for (size_t i = 0; i < 4; ++i)
    {
        const auto slot = at (value, rackSlotKeys[i]);
        if (isObject (slot))
        {
            rack.slots[i].on = readFlag (slot, "on", false);
            rack.slots[i].amount = number (slot, "amount", FxRack().slots[i].amount, 0, 1);
        }
    }
    if (const auto* order = listAt (value, "order"))
    {
        // Makes the order a full permutation whatever the list holds. Unknown names and repeats
        // are dropped, then the absent slots follow in default order: "reverb", "echo", "reverb"
        // gives 2, 1 and then filter and crush as defaultOrder ranks them. The copy at the end
        // reads four entries without a check, so defaultOrder must name every slot.
        std::vector<int> taken;
        for (const auto& entry : *order)
        {
            const auto slot = indexOf (rackSlotKeys, readText (entry), -1);
            if (slot >= 0 && std::find (taken.begin(), taken.end(), slot) == taken.end())
                taken.push_back (slot);
        }
        for (auto slot : FxRack::defaultOrder)
            if (std::find (taken.begin(), taken.end(), slot) == taken.end())
                taken.push_back (slot);
        for (size_t i = 0; i < 4; ++i)
            rack.order[i] = taken[i];
    }
    return rack;
}

// The limiter counts as on when its key is missing, while the glue counts as off.
Master readMaster (const juce::var& value)
{
    Master master;
    if (!isObject (value))
        return master;
    master.glue = readFlag (value, "glue", false);
    master.glueAmount = number (value, "glueAmount", 0.5, 0, 1);
    master.limiter = readFlag (value, "limiter", true);
    master.effects = readFxRack (at (value, "effects"));
    return master;
}

// Steps beyond the sixteenth are ignored, and a shorter list leaves the later steps at Modulator's
// defaults.
Modulator readModulator (const juce::var& value)
{
    Modulator m;
    if (!isObject (value))
        return m;
    m.shape = indexOf (modShapeKeys, textAt (value, "shape"), 0);
    m.sync = readFlag (value, "sync", true);
    m.beats = number (value, "beats", 4, 0.25, 32);
    m.hz = number (value, "hz", 1, 0.05, 20);
    m.depth = number (value, "depth", 0.5, 0, 1);
    const auto retrigger = textAt (value, "retrigger");
    // Stored as a number: 1 for "pad", 2 for "bar" and 0 for other or missing text.
    m.retrigger = retrigger == "pad" ? 1 : retrigger == "bar" ? 2 : 0;
    if (const auto* steps = listAt (value, "steps"))
        for (int i = 0; i < 16 && i < steps->size(); ++i)
            m.steps[(size_t) i] = juce::jlimit (-1.0, 1.0, readNumber (steps->getReference (i), 0.0));
    m.target.kind = modTargetKindFromName (textAt (value, "target"));
    // The index is not limited here, because its range depends on the kind and, for some kinds, on
    // the banks present. Code that uses it has to check it; Kit::targetName, for one, bounds it
    // before looking anything up. Without a target it is held at -1.
    m.target.index = m.target.kind == ModTargetKind::none ? -1 : readInteger (value, "targetIndex", -1);
    m.crossFrom = integer (value, "crossFrom", -1, -1, 3);
    m.crossRate = readFlag (value, "crossRate", false);
    m.crossAmount = number (value, "crossAmount", 0.5, 0, 1);
    return m;
}

// Starts from the first pad of a new Bank instead of a bare Pad, so a value that isn't an object
// gives the pad a new bank would have. For an object, a missing name becomes empty and doesn't
// keep that pad's name.
Pad readPad (const juce::var& value)
{
    Pad pad = Bank().pads[0];
    if (!isObject (value))
        return pad;
    pad.name = textAt (value, "name").substring (0, maxNameLength);
    // The name of a file in the samples folder, never a path.
    pad.sample = readFileName (at (value, "sample"));
    pad.start = number (value, "start", 0, 0, 1);
    // The end can't fall before the start, which has already been clamped: start 0.6 with end 0.2
    // gives 0.6 for both, an empty range.
    pad.end = juce::jmax (pad.start, juce::jmin (1.0, readNumber (value, "end", 1)));
    pad.mode = integer (value, "mode", 0, 0, 2);
    pad.pitch = number (value, "pitch", 0, -24, 24);
    pad.gain = number (value, "gain", 0.8, 0, 1);
    pad.reverse = readFlag (value, "reverse", false);
    pad.choke = integer (value, "choke", 0, 0, 4);
    // Without "bus", the older "fx" flag chooses: true sends the pad to bus 0, the one whose first
    // chain slot readOlderEffect fills, and false or missing sends it to bus 1.
    pad.bus = has (value, "bus") ? integer (value, "bus", 0, 0, 3) : (readFlag (value, "fx", false) ? 0 : 1);
    pad.pan = number (value, "pan", 0, -1, 1);

    // Without a shape object the pad gets a plain PadShape, replacing whatever the starting pad
    // carried.
    const auto shape = at (value, "shape");
    if (isObject (shape))
    {
        auto& s = pad.shape;
        s.attack = number (shape, "attack", 0, 0, 2);
        s.decay = number (shape, "decay", 0.3, 0.01, 4);
        s.sustain = number (shape, "sustain", 1, 0, 1);
        s.release = number (shape, "release", 0.01, 0.005, 4);
        s.filter = integer (shape, "filter", 0, 0, 3);
        s.cutoff = number (shape, "cutoff", 1, 0, 1);
        s.resonance = number (shape, "resonance", 0, 0, 1);
        s.envAmount = number (shape, "envAmount", 0, -1, 1);
        s.velLevel = number (shape, "velLevel", 1, 0, 1);
        s.velFilter = number (shape, "velFilter", 0, 0, 1);
        s.velDecay = number (shape, "velDecay", 0, 0, 1);
    }
    else
        pad.shape = PadShape{};

    pad.sync = readFlag (value, "sync", false);
    // Negative tempos become 0; there is no upper limit.
    pad.sourceBpm = juce::jmax (0.0, readNumber (value, "sourceBpm", 0));
    pad.sourceKey = textAt (value, "sourceKey");
    pad.sampled = readFlag (value, "sampled", false);

    const auto instrument = at (value, "instrument");
    if (isObject (instrument))
    {
        // The engine is stored by its key, not its number. An unknown key leaves the pad's
        // instrument as the starting pad had it, and the parameters are then ignored.
        const auto engineText = textAt (instrument, "engine");
        for (InstrumentEngine e = 0; e < engineCount; ++e)
            if (engineText.isNotEmpty() && engineText == engineKey (e))
            {
                Instrument inst;
                inst.engine = e;
                // The engine's defaults go in first, so parameters missing from the document keep
                // them.
                inst.params = engineDefaults (e);
                const auto params = at (instrument, "params");
                const auto& list = engineParams (e);
                for (size_t i = 0; i < list.size() && i < inst.params.size(); ++i)
                {
                    // Parameters are looked up by a key made from their label, not by position.
                    // They can therefore be reordered, but changing a label can change its key,
                    // and saved values would then no longer be found.
                    const auto key = paramKey (list[i].label);
                    if (isObject (params) && params.getDynamicObject()->hasProperty (key))
                        inst.params[i] = (float) juce::jlimit (0.0, 1.0, readNumber (params, key, (double) inst.params[i]));
                }
                pad.instrument = inst;
                break;
            }
    }

    const auto eq = at (value, "eq");
    pad.eq = PadEq{};
    if (isObject (eq))
    {
        pad.eq.low = number (eq, "low", 0, -15, 15);
        pad.eq.mid = number (eq, "mid", 0, -15, 15);
        pad.eq.midHz = number (eq, "midHz", 1000, 100, 10000);
        pad.eq.midQ = number (eq, "midQ", 0.7, 0.3, 10);
        pad.eq.high = number (eq, "high", 0, -15, 15);
    }
    pad.fxRack = readFxRack (at (value, "fxRack"));

    const auto arpValue = at (value, "arp");
    pad.arp = arp::Settings{};
    if (isObject (arpValue))
    {
        auto& a = pad.arp;
        a.on = readFlag (arpValue, "on", false);
        a.hold = readFlag (arpValue, "hold", false);
        a.pattern = indexOf (arpPatternKeys, textAt (arpValue, "pattern"), 0);
        // Both a missing and an unknown rate end at position 2, "1/16".
        a.rate = has (arpValue, "rate") ? indexOf (arpRateKeys, textAt (arpValue, "rate"), 2) : 2;
        a.gate = integer (arpValue, "gate", 50, 1, 100);
        a.octaves = integer (arpValue, "octaves", 1, 1, 3);
        a.scale = indexOf (scaleKeys, textAt (arpValue, "scale"), 0);
        a.root = integer (arpValue, "root", 0, 0, 11);
    }
    return pad;
}

Bank readBank (const juce::var& value)
{
    Bank bank;
    if (!isObject (value))
        return bank;
    const auto length = readInteger (value, "length", 16);
    // Rounds down to a multiple of 16 between 16 and 64: 40 gives 32, 100 gives 64 and 5 gives 16.
    bank.length = length < 16 ? 16 : juce::jmin (64, length / 16 * 16);
    bank.layer = readFlag (value, "layer", false);
    // Masks keep their low 16 bits and are not clamped: 65537 becomes 1, and -1 sets all sixteen.
    bank.muted = (std::uint16_t) (readInteger (value, "muted", 0) & 0xffff);
    bank.mixMute = (std::uint16_t) (readInteger (value, "mixMute", 0) & 0xffff);
    bank.solo = (std::uint16_t) (readInteger (value, "solo", 0) & 0xffff);

    if (const auto* lanes = listAt (value, "automation"))
        for (const auto& element : *lanes)
        {
            // Counts the lanes kept, not the entries seen, so lanes without a known target don't
            // use up any of the sixteen places.
            if (bank.automation.size() >= 16)
                break;
            AutomationLane lane;
            lane.target = modTargetKindFromName (textAt (element, "target"));
            if (lane.target == ModTargetKind::none)
                continue;
            lane.index = readInteger (element, "index", -1);
            // A list shorter than 64 leaves the rest of the lane at 0.
            lane.values.fill (0.0f);
            if (const auto* values = listAt (element, "values"))
                for (int i = 0; i < 64 && i < values->size(); ++i)
                    lane.values[(size_t) i] = (float) juce::jlimit (0.0, 1.0, readNumber (values->getReference (i), 0.0));
            bank.automation.push_back (lane);
        }

    if (const auto* locks = listAt (value, "locks"))
        for (const auto& element : *locks)
        {
            const auto p = readInteger (element, "pad", -1);
            const auto s = readInteger (element, "step", -1);
            // Entries outside the grid are dropped and not clamped, since clamping would put the
            // lock on a step it wasn't made for. A missing pad or step reads as -1 and is dropped
            // too.
            if (p < 0 || p > 15 || s < 0 || s > 63)
                continue;
            StepLock lock;
            lock.pitch = integer (element, "pitch", 0, -12, 12);
            lock.filter = integer (element, "filter", 0, -100, 100);
            lock.pan = integer (element, "pan", 0, -100, 100);
            lock.fx = integer (element, "fx", 100, 0, 100);
            lock.chance = integer (element, "chance", 100, 0, 100);
            lock.ratchet = integer (element, "ratchet", 1, 1, 4);
            const auto when = textAt (element, "when");
            // Text other than "fill" or "notFill", including none, gives 0.
            lock.when = when == "fill" ? 1 : when == "notFill" ? 2 : 0;
            lock.len = integer (element, "len", 24, 1, 384);
            lock.nudge = integer (element, "nudge", 0, -11, 11);
            bank.locks[(size_t) p][(size_t) s] = lock;
            if (const auto* knobs = listAt (element, "knobs"))
                for (int i = 0; i < 8 && i < knobs->size(); ++i)
                {
                    // A knob value from 0 to 1 is stored as 0 to 254: 0.5 becomes 127, and 1 or
                    // more becomes 254, so 255 is not written here. A negative number leaves the
                    // knob's entry untouched.
                    const auto v = readNumber (knobs->getReference (i), -1.0);
                    if (v >= 0)
                        bank.knobLocks[(size_t) p][(size_t) s][(size_t) i] = (std::uint8_t) std::nearbyint (juce::jmin (v, 1.0) * 254.0);
                }
        }

    if (const auto* pads = listAt (value, "pads"))
        for (int p = 0; p < 16 && p < pads->size(); ++p)
            bank.pads[(size_t) p] = readPad (pads->getReference (p));

    if (const auto* rows = listAt (value, "steps"))
        for (int r = 0; r < 16 && r < rows->size(); ++r)
        {
            const auto text = readText (rows->getReference (r));
            // Two hex characters make one step, so "407f" gives 64 and 127. A leftover odd
            // character is ignored, as is anything past 64 steps, and steps are read up to 64 even
            // when the bank's length is shorter.
            const auto n = juce::jmin (64, text.length() / 2);
            for (int j = 0; j < n; ++j)
            {
                int v = 0;
                // A character that isn't a hex digit is skipped, so "4g" reads as 4. Pairs above
                // 7f are held at 127.
                for (auto c : { text[2 * j], text[2 * j + 1] })
                    if (const auto d = hexDigit (c); d >= 0)
                        v = v * 16 + d;
                bank.steps[(size_t) r][(size_t) j] = (std::uint8_t) juce::jmin (127, v);
            }
        }
    return bank;
}

// A list at the top is let through as well; it has no keys, so the lookups below give their
// fallbacks.
Kit readKit (const juce::var& doc)
{
    Kit kit;
    if (!isObject (doc) && !doc.isArray())
        return kit;
    kit.bpm = number (doc, "bpm", 120, 40, 250);
    kit.swing = number (doc, "swing", 0, 0, 0.5);
    kit.volume = number (doc, "volume", 0.85, 0, 1);

    // The presence of "buses" decides the layout. Only a document with neither a bus list nor a
    // top-level "effects" object has its single older effect moved into the first slot of bus 0.
    if (const auto* buses = listAt (doc, "buses"))
    {
        for (int j = 0; j < 4 && j < buses->size(); ++j)
            kit.buses[(size_t) j] = readBus (buses->getReference (j), j);
    }
    else if (!isObject (at (doc, "effects")))
        readOlderEffect (doc, kit.buses[0].chain[0]);

    // The top-level "effects" must be read after the master: readMaster replaces the whole record,
    // and a rack stored earlier would be lost. When both places hold a rack, the top-level one
    // wins.
    kit.master = readMaster (at (doc, "master"));
    if (const auto effects = at (doc, "effects"); isObject (effects))
        kit.master.effects = readFxRack (effects);
    if (const auto* mods = listAt (doc, "mods"))
        for (int j = 0; j < 4 && j < mods->size(); ++j)
            kit.mods[(size_t) j] = readModulator (mods->getReference (j));
    // Scenes keep their position. An entry that isn't an object leaves its place as a new Kit has
    // it, so an empty place isn't turned into a saved scene.
    if (const auto* scenes = listAt (doc, "scenes"))
        for (int j = 0; j < 8 && j < scenes->size(); ++j)
            if (isObject (scenes->getReference (j)))
                kit.scenes[(size_t) j] = readScene (scenes->getReference (j));
    if (const auto* song = listAt (doc, "song"))
        for (const auto& element : *song)
        {
            if (kit.song.size() >= (size_t) Kit::maxSongSteps)
                break;
            kit.song.push_back ({ integer (element, "bank", 0, 0, 25), integer (element, "repeats", 1, 1, 16) });
        }
    kit.songLoop = readFlag (doc, "songLoop", true);
    // The starting banks are cleared only when the list has something to replace them with, so an
    // empty or missing list can't leave a kit without the banks it began with.
    if (const auto* banks = listAt (doc, "banks"); banks != nullptr && !banks->isEmpty())
    {
        kit.banks.clear();
        for (int i = 0; i < Kit::maxBanks && i < banks->size(); ++i)
            kit.banks.push_back (readBank (banks->getReference (i)));
    }
    // Has to wait until the banks are read, because only then is their number known. With two
    // banks, song steps for bank 2 and above are removed, including those clamped to 25 earlier;
    // the remaining steps keep their order.
    const auto bankCount = (int) kit.banks.size();
    kit.song.erase (std::remove_if (kit.song.begin(), kit.song.end(), [bankCount] (const SongStep& s) { return s.bank >= bankCount; }),
                    kit.song.end());
    return kit;
}
} // namespace tunelark::sampler
