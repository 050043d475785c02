/*
 * Turns a kit into a tree of juce::var objects and arrays, from the whole kit down to a single
 * step lock. writeKit drives the walk: it writes the mix, the scenes and the song, then gives each
 * bank to bankObject, which gives its pads to padObject. Many numbers that stand for a choice go
 * out as text keys, looked up by position in the tables at the top. Several parts are written only
 * when they differ from their defaults, so a plain kit gives a short tree. The functions take
 * their input by const reference and keep no state between calls.
 */
#include "sampler/documents/KitDocument.h"

#include "sampler/instruments/InstrumentEngines.h"

#include <cmath>

namespace tunelark::sampler
{
namespace
{
    // In these tables the position is the stored number, so entries must stay in the order Kit.h
    // gives for the field. Swapping two would write the wrong key for both.
    const char* const arpPatternKeys[] = { "up", "down", "updown", "random", "played", "chord",
                                           "converge", "diverge", "pinky", "thumb", "updown_ends" };
    const char* const arpRateKeys[] = { "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/16T" };
    const char* const scaleKeys[] = { "chromatic", "major", "minor", "dorian", "phrygian", "lydian", "mixolydian",
                                      "minor_pentatonic", "major_pentatonic", "blues", "harmonic_minor", "melodic_minor" };
    const char* const effectKindKeys[] = { "none", "filter", "drive", "compressor", "chorus", "phaser",
                                           "crush", "wobble", "stutter", "echo", "reverb" };
    const char* const rackSlotKeys[] = { "filter", "echo", "reverb", "crush" };
    const char* const modShapeKeys[] = { "sine", "triangle", "square", "random", "steps" };
    const char* const retriggerKeys[] = { "free", "pad", "bar" };
    // Follows the declaration order of ModTargetKind, because the enum is cast to int to index it.
    // A new kind needs its key at the same position.
    const char* const targetKeys[] = { "none", "padPitch", "padCutoff", "padResonance", "padPan", "padLevel", "busLow",
                                       "busMid", "busHigh", "busLevel", "busPan", "effectAmount", "instParam", "rackLevel" };
    const char* const whenKeys[] = { "always", "fill", "notFill" };

    // A value outside its table writes the nearest key: the readers and
    // editors keep these fields in range, so this only guards the writer.
    template <size_t N>
    juce::String keyOf (const char* const (&keys)[N], int value)
    {
        // With the seven arp rates, 9 gives "1/16T" and -1 gives "1/4".
        return keys[juce::jlimit (0, (int) N - 1, value)];
    }

    // Builds one object through chained calls. set returns the builder itself, so a temporary can
    // be filled and ended with var() in a single expression.
    struct Object
    {
        juce::DynamicObject::Ptr object{ new juce::DynamicObject() };
        Object& set (const char* key, const juce::var& value)
        {
            object->setProperty (key, value);
            return *this;
        }
        // The var takes its own counted reference to the same object, so the object outlives a
        // temporary builder. It is shared, not copied: a later set on this builder would show in
        // the var too.
        juce::var var() const { return juce::var (object.get()); }
    };

    // A float written to three decimal places: the product in single
    // precision rounded half away from zero, the division in double.
    double thousandths (float value) { return (double) std::round (value * 1000.0f) / 1000.0; }

    juce::var slotObject (const FxRack::Slot& slot) { return Object().set ("on", slot.on).set ("amount", slot.amount).var(); }

    juce::var effectObject (const Effect& effect)
    {
        return Object()
            .set ("kind", keyOf (effectKindKeys, effect.kind))
            .set ("amount", effect.amount)
            .set ("tone", effect.tone)
            .set ("mix", effect.mix)
            .set ("on", effect.on)
            .var();
    }

    juce::var duckObject (const Duck& duck)
    {
        // Kind and index are joined into one string: kind 2 with index 17 gives "pad:17". A kind
        // other than 1 or 2 gives an empty string.
        const juce::String from = duck.fromKind == 1 ? "bus:" + juce::String (duck.fromIndex)
                                  : duck.fromKind == 2 ? "pad:" + juce::String (duck.fromIndex)
                                                       : juce::String();
        return Object()
            .set ("from", from)
            .set ("threshold", duck.threshold)
            .set ("ratio", duck.ratio)
            .set ("attack", duck.attack)
            .set ("release", duck.release)
            .set ("amount", duck.amount)
            .var();
    }

    bool isDefaultShape (const PadShape& s)
    {
        const PadShape d;
        // Compares with a freshly built PadShape, so it follows changes to the defaults in Kit.h.
        // A new field has to be added here and in padObject, or a pad that differs only in that
        // field is written without a shape.
        return s.attack == d.attack && s.decay == d.decay && s.sustain == d.sustain && s.release == d.release && s.filter == d.filter &&
               s.cutoff == d.cutoff && s.resonance == d.resonance && s.envAmount == d.envAmount && s.velLevel == d.velLevel &&
               s.velFilter == d.velFilter && s.velDecay == d.velDecay;
    }

    bool isDefaultArp (const arp::Settings& a)
    {
        // These numbers repeat the initial values of arp::Settings and must change along with
        // them, or a default arpeggiator would be written out and one with the old values left
        // out.
        return !a.on && !a.hold && a.pattern == 0 && a.scale == 0 && a.root == 0 && a.rate == 2 && a.gate == 50 && a.octaves == 1;
    }

    // The basic fields, the tempo sync and the source details are written for every pad. Pan,
    // shape, sampled, instrument, eq, fxRack and arp appear only when they carry something.
    juce::var padObject (const Pad& pad)
    {
        Object o;
        o.set ("name", pad.name)
            .set ("sample", pad.sample)
            .set ("start", pad.start)
            .set ("end", pad.end)
            .set ("mode", pad.mode)
            .set ("pitch", pad.pitch)
            .set ("gain", pad.gain)
            .set ("reverse", pad.reverse)
            .set ("choke", pad.choke)
            .set ("bus", pad.bus);
        if (pad.pan != 0)
            o.set ("pan", pad.pan);
        if (!isDefaultShape (pad.shape))
        {
            const auto& s = pad.shape;
            o.set ("shape", Object()
                                .set ("attack", s.attack)
                                .set ("decay", s.decay)
                                .set ("sustain", s.sustain)
                                .set ("release", s.release)
                                .set ("filter", s.filter)
                                .set ("cutoff", s.cutoff)
                                .set ("resonance", s.resonance)
                                .set ("envAmount", s.envAmount)
                                .set ("velLevel", s.velLevel)
                                .set ("velFilter", s.velFilter)
                                .set ("velDecay", s.velDecay)
                                .var());
        }
        o.set ("sync", pad.sync).set ("sourceBpm", pad.sourceBpm).set ("sourceKey", pad.sourceKey);
        if (pad.sampled)
            o.set ("sampled", true);
        if (pad.instrument)
        {
            // The clamped number picks both the parameter list and the engine key, so the two
            // always belong to the same engine.
            const auto engine = juce::jlimit (0, (int) engineCount - 1, (int) pad.instrument->engine);
            Object params;
            const auto& list = engineParams (engine);
            // Stops at the shorter of the engine's list and the eight stored values, so neither is
            // read past its end. Each value is stored under a key made from its label, not by
            // position.
            for (size_t i = 0; i < list.size() && i < pad.instrument->params.size(); ++i)
                params.object->setProperty (paramKey (list[i].label), (double) pad.instrument->params[i]);
            o.set ("instrument", Object().set ("engine", engineKey (engine)).set ("params", params.var()).var());
        }
        // The three gains alone decide this: midHz and midQ are written only along with a gain
        // that isn't zero.
        if (pad.eq.low != 0 || pad.eq.mid != 0 || pad.eq.high != 0)
            o.set ("eq", Object()
                             .set ("low", pad.eq.low)
                             .set ("mid", pad.eq.mid)
                             .set ("midHz", pad.eq.midHz)
                             .set ("midQ", pad.eq.midQ)
                             .set ("high", pad.eq.high)
                             .var());
        if (isChangedRack (pad.fxRack))
            o.set ("fxRack", writeFxRack (pad.fxRack));
        if (!isDefaultArp (pad.arp))
        {
            const auto& a = pad.arp;
            o.set ("arp", Object()
                              .set ("on", a.on)
                              .set ("hold", a.hold)
                              .set ("pattern", keyOf (arpPatternKeys, a.pattern))
                              .set ("rate", keyOf (arpRateKeys, a.rate))
                              .set ("gate", a.gate)
                              .set ("octaves", a.octaves)
                              .set ("scale", keyOf (scaleKeys, a.scale))
                              .set ("root", a.root)
                              .var());
        }
        return o.var();
    }

    juce::var bankObject (const Bank& bank)
    {
        // Bounds the loops below, which index arrays of 64 steps. Notes and locks from this step
        // on are not written.
        const auto length = juce::jlimit (0, Bank::maxSteps, bank.length);
        juce::Array<juce::var> pads, steps;
        for (const auto& pad : bank.pads)
            pads.add (padObject (pad));
        for (const auto& row : bank.steps)
        {
            juce::String text;
            // Each step takes two hex digits, so a 16-step row is 32 characters.
            text.preallocateBytes ((size_t) length * 2);
            // Velocity 100 gives "64", 10 gives "0a" and an off step "00". Without the padding, 10
            // would take one character and shift every step after it.
            for (int s = 0; s < length; ++s)
                text += juce::String::toHexString ((int) row[(size_t) s]).paddedLeft ('0', 2);
            steps.add (text);
        }

        Object o;
        o.set ("pads", pads).set ("steps", steps).set ("length", bank.length);
        if (bank.layer)
            o.set ("layer", true);
        // The three pad sets are written as plain integers, and a set with no pads is left out.
        if (bank.muted != 0)
            o.set ("muted", (int) bank.muted);
        if (bank.mixMute != 0)
            o.set ("mixMute", (int) bank.mixMute);
        if (bank.solo != 0)
            o.set ("solo", (int) bank.solo);
        if (!bank.automation.empty())
        {
            juce::Array<juce::var> lanes;
            for (const auto& lane : bank.automation)
            {
                // All 64 values go out whatever the bank's length. For example 0.12345 becomes
                // 0.123.
                juce::Array<juce::var> values;
                for (auto v : lane.values)
                    values.add (thousandths (v));
                lanes.add (Object()
                               .set ("target", keyOf (targetKeys, (int) lane.target))
                               .set ("index", lane.index)
                               .set ("values", values)
                               .var());
            }
            o.set ("automation", lanes);
        }

        // A sparse list: each entry carries its own pad and step, so steps without locks need no
        // placeholder.
        juce::Array<juce::var> locks;
        for (int p = 0; p < Bank::numPads; ++p)
            for (int s = 0; s < length; ++s)
            {
                const auto& lock = bank.locks[(size_t) p][(size_t) s];
                const auto& knobs = bank.knobLocks[(size_t) p][(size_t) s];
                const auto knobsLocked = std::any_of (knobs.begin(), knobs.end(), [] (auto b) { return b != Bank::knobUnlocked; });
                // Both tests are needed: a step whose StepLock is at its defaults may still have a
                // locked knob, and must be kept.
                if (lock.isDefault() && !knobsLocked)
                    continue;
                Object l;
                // Here an unknown "when" falls back to "always". keyOf would instead turn a 5 into
                // the nearest key, "notFill".
                l.set ("pad", p)
                    .set ("step", s)
                    .set ("pitch", lock.pitch)
                    .set ("filter", lock.filter)
                    .set ("pan", lock.pan)
                    .set ("fx", lock.fx)
                    .set ("chance", lock.chance)
                    .set ("ratchet", lock.ratchet)
                    .set ("when", lock.when == 1 || lock.when == 2 ? whenKeys[lock.when] : whenKeys[0]);
                // 24 and 0 are the defaults in StepLock; the two fields are written only when they
                // differ.
                if (lock.len != 24)
                    l.set ("len", lock.len);
                if (lock.nudge != 0)
                    l.set ("nudge", lock.nudge);
                if (knobsLocked)
                {
                    // All eight knobs are listed, so position tells which is which, and -1 marks
                    // an unlocked one because real values lie in 0..1. Byte 127 gives 0.5. Three
                    // decimals are enough to recover the byte: 80 gives 0.315, and 0.315 x 254 is
                    // 80.01.
                    juce::Array<juce::var> list;
                    for (auto b : knobs)
                        list.add (b == Bank::knobUnlocked ? juce::var (-1) : juce::var (thousandths ((float) b / 254.0f)));
                    l.set ("knobs", list);
                }
                locks.add (l.var());
            }
        if (!locks.isEmpty())
            o.set ("locks", locks);
        return o.var();
    }

    // Serves both the kit's own buses and those of a saved scene, so the two have the same form.
    juce::var busArray (const std::array<Bus, 4>& buses)
    {
        juce::Array<juce::var> list;
        for (const auto& bus : buses)
            list.add (writeBus (bus));
        return list;
    }

    juce::var modArray (const std::array<Modulator, 4>& mods)
    {
        juce::Array<juce::var> list;
        for (const auto& mod : mods)
            list.add (writeModulator (mod));
        return list;
    }
} // namespace

// True when a slot is on, its amount has moved or the order differs. Amounts are compared slot by
// slot because the defaults differ: 0.4 is unchanged for the echo but a change for the filter,
// which starts at 0.5.
bool isChangedRack (const FxRack& rack)
{
    const FxRack fresh;
    for (size_t i = 0; i < 4; ++i)
        if (rack.slots[i].on || rack.slots[i].amount != fresh.slots[i].amount)
            return true;
    return rack.order != FxRack::defaultOrder;
}

// Writes the four slots under their names even when they are at their defaults; callers that want
// to skip an untouched rack ask isChangedRack first.
juce::var writeFxRack (const FxRack& rack)
{
    Object o;
    for (size_t i = 0; i < 4; ++i)
        o.set (rackSlotKeys[i], slotObject (rack.slots[i]));
    // The order is written as slot names, first processed first: { 0, 1, 2, 3 } gives filter,
    // echo, reverb, crush. It is left out when it equals the default.
    if (rack.order != FxRack::defaultOrder)
    {
        juce::Array<juce::var> order;
        for (auto slot : rack.order)
            order.add (keyOf (rackSlotKeys, slot));
        o.set ("order", order);
    }
    return o.var();
}

// An empty slot is written too, with kind "none", so the effects after it keep their places in the
// chain.
juce::var writeChain (const std::array<Effect, 3>& chain)
{
    juce::Array<juce::var> list;
    for (const auto& effect : chain)
        list.add (effectObject (effect));
    return list;
}

juce::var writeBus (const Bus& bus)
{
    Object o;
    o.set ("name", bus.name)
        .set ("lowCut", bus.lowCut)
        .set ("highCut", bus.highCut)
        .set ("low", bus.low)
        .set ("mid", bus.mid)
        .set ("midHz", bus.midHz)
        .set ("high", bus.high)
        .set ("level", bus.level)
        .set ("pan", bus.pan)
        .set ("mute", bus.mute)
        .set ("chain", writeChain (bus.chain));
    // With no source the whole duck object is left out, its threshold, ratio and times included.
    if (bus.duck.fromKind != 0)
        o.set ("duck", duckObject (bus.duck));
    return o.var();
}

juce::var writeMaster (const Master& master)
{
    Object o;
    o.set ("glue", master.glue).set ("glueAmount", master.glueAmount).set ("limiter", master.limiter);
    // An untouched rack is left out here, for the kit's master and for a scene's alike.
    if (isChangedRack (master.effects))
        o.set ("effects", writeFxRack (master.effects));
    return o.var();
}

// The sixteen steps and the cross-modulation fields are written whatever the shape or source, so
// settings not in use at the moment are kept.
juce::var writeModulator (const Modulator& m)
{
    juce::Array<juce::var> steps;
    for (auto v : m.steps)
        steps.add (v);
    return Object()
        .set ("shape", keyOf (modShapeKeys, m.shape))
        .set ("sync", m.sync)
        .set ("beats", m.beats)
        .set ("hz", m.hz)
        .set ("depth", m.depth)
        .set ("retrigger", keyOf (retriggerKeys, m.retrigger))
        .set ("steps", steps)
        .set ("target", keyOf (targetKeys, (int) m.target.kind))
        .set ("targetIndex", m.target.index)
        .set ("crossFrom", m.crossFrom)
        .set ("crossRate", m.crossRate)
        .set ("crossAmount", m.crossAmount)
        .var();
}

juce::var writeKit (const Kit& kit)
{
    Object root;
    root.set ("bpm", kit.bpm).set ("swing", kit.swing).set ("volume", kit.volume);
    const auto buses = busArray (kit.buses);
    const auto mods = modArray (kit.mods);
    juce::Array<juce::var> scenes;
    // An unsaved scene becomes a null entry, which keeps each saved one at its slot's index. With
    // only slot 3 saved, the list still has eight entries, seven of them null.
    for (const auto& scene : kit.scenes)
        scenes.add (scene.saved ? Object()
                                      .set ("buses", busArray (scene.buses))
                                      .set ("master", writeMaster (scene.master))
                                      .set ("mods", modArray (scene.mods))
                                      .var()
                                : juce::var());
    // The master's rack is written here at the top level even when it is at its defaults. A
    // changed rack therefore appears twice, here and inside "master", and both copies come from
    // the same kit.master.effects.
    root.set ("buses", buses)
        .set ("master", writeMaster (kit.master))
        .set ("effects", writeFxRack (kit.master.effects))
        .set ("mods", mods)
        .set ("scenes", scenes);
    // An empty song is left out, while songLoop below is written either way.
    if (!kit.song.empty())
    {
        juce::Array<juce::var> song;
        for (const auto& step : kit.song)
            song.add (Object().set ("bank", step.bank).set ("repeats", step.repeats).var());
        root.set ("song", song);
    }
    root.set ("songLoop", kit.songLoop);
    juce::Array<juce::var> banks;
    for (const auto& bank : kit.banks)
        banks.add (bankObject (bank));
    root.set ("banks", banks);
    return root.var();
}
} // namespace tunelark::sampler
