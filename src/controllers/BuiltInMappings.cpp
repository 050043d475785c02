/*
 * Builds the table of ready-made controller mappings once, on first use, and looks entries up by
 * device name or by entry name. An entry is filled in one of three ways: a filler writes bindings
 * into the Mapping that entry() has prepared, a row table goes through litRows, which adds lights
 * too, or a shared Denon builder fills a blank BuiltInMapping. Decks count from 0, and the fillers
 * here derive channels or notes from the deck index. The order in buildTable matters twice: it is
 * the menu order, and findBuiltIn stops at the first entry that fits.
 */
#include "controllers/BuiltInMappings.h"

#include "controllers/BuiltInLayouts.h"

namespace tunelark::midi
{
namespace
{
    using namespace layouts;

    // The meaning of param depends on the type: loop takes a length in beats, so 4 is a four-beat
    // loop, while hotCue, stem, effect and soundPad take an index from 0. Actions without a deck,
    // such as crossfader or shift, keep deck 0.
    Action act (Action::Type type, int deck = 0, int param = 0)
    {
        return { type, deck, param };
    }

    // Callers set SysEx data on the returned entry, after assemble has run; assemble clears those
    // extras, so bytes stored before it would be lost.
    BuiltInMapping entry (const juce::String& name, const juce::StringArray& matches, const juce::StringArray& excludes = {})
    {
        BuiltInMapping e;
        e.mapping.name = name;
        e.mapping.multi = true;
        assemble (e, name, matches, excludes);
        return e;
    }

    // The values go by position and must follow the field order of DenonMcProfile. The closing
    // flags are playLight, headphoneMixControls and initMessage, and swapping two of them still
    // compiles. In dnMc6000, for instance, the decks are on channels 0 and 2 and the first mixer
    // controls are 7 and 12. The vectors are filled during static initialisation, so the table
    // must not be requested from another file's static initialiser, which may run earlier.
    const DenonMcProfile mc6000mk2{ { 0, 1 }, { 0, 1, 2, 3 }, { 1, 7 }, { 1, 2 }, { 69, 75 }, { 81, 82 }, { 96, 97 }, true, true, false };
    const DenonMcProfile dnMc6000{ { 0, 2 }, { 0, 1, 2, 3 }, { 7, 12 }, { 2, 5 }, { 75, 81 }, { 81 }, { 96, 97 }, true, true, true };
    const DenonMcProfile mc3000{ { 0, 2 }, { 0, 1, 2, 3 }, { 1, 12 }, { 1, 5 }, { 69, 81 }, { 81 }, { 96, 97 }, true, false, true };
    const DenonMcProfile mc2000{ { 0, 1 }, { 0, 1 }, { 1, 12 }, { 1, 5 }, { 69, 81 }, { 81, 82, 83 }, { 96 }, false, true, true };

    void inpulse200 (Mapping& m)
    {
        for (int d = 0; d < 2; ++d)
        {
            // Deck 0 uses channels 1, 4 and 6, deck 1 uses 2, 5 and 7. As these don't overlap, one
            // note number can serve twice: note 6 is cue on main and setCue on shifted. Channel 0
            // is left for the shared controls after the loop.
            const int main = 1 + d, shifted = 4 + d, pads = 6 + d;
            note (m, main, 7, act (Action::play, d));
            note (m, main, 6, act (Action::cue, d));
            note (m, shifted, 6, act (Action::setCue, d));
            note (m, main, 5, act (Action::sync, d));
            note (m, shifted, 5, act (Action::syncLock, d));
            cc (m, main, 8, act (Action::pitch, d));
            // Controls 9 and 10 both drive the jog. They differ in number, so add keeps both
            // bindings.
            cc (m, main, 9, act (Action::jog, d), Encoding::relativeTwosComplement);
            cc (m, main, 10, act (Action::jog, d), Encoding::relativeTwosComplement);
            cc (m, main, 0, act (Action::volume, d));
            cc (m, main, 1, act (Action::filter, d));
            cc (m, main, 2, act (Action::eqLow, d));
            cc (m, main, 4, act (Action::eqHigh, d));
            cc (m, main, 5, act (Action::gain, d));
            note (m, main, 12, act (Action::headphoneCue, d));
            note (m, main, 13, act (Action::load, d));
            note (m, main, 11, act (Action::loop, d, 4));
            const int loops[]{ 1, 2, 4, 8 };
            for (int i = 0; i < 4; ++i)
            {
                // The pad modes share a channel and are told apart by note range: 0 to 3, 8 to 11,
                // 16 to 19, 48 to 51, and 32 to 34 for the effects. With d = 1 and i = 2, channel
                // 7 gets note 2 for hot cue index 2 and note 18 for a loop of loops[2] = 4 beats.
                note (m, pads, i, act (Action::hotCue, d, i));
                note (m, pads, 8 + i, act (Action::hotCueDelete, d, i));
                note (m, pads, 16 + i, act (Action::loop, d, loops[i]));
                note (m, pads, 48 + i, act (Action::stem, d, i));
            }
            for (int k = 0; k < 3; ++k)
                note (m, pads, 32 + k, act (Action::effect, d, k));
        }
        cc (m, 0, 0, act (Action::crossfader));
        cc (m, 0, 1, act (Action::browse), Encoding::relativeTwosComplement);
        cc (m, 0, 4, act (Action::headphoneVolume));
    }

    void ddj200 (Mapping& m)
    {
        // The shared block comes first because add drops an earlier binding on the same control:
        // where the block and this model's own notes meet, the later one stays.
        pioneerDeckBlock (m, false);
        for (int d = 0; d < 2; ++d)
        {
            note (m, d, 92, act (Action::syncLock, d));
            note (m, d, 96, act (Action::syncLock, d));
            // Shift carries no deck, so the buttons on channels 0 and 1 yield the same action.
            note (m, d, 63, act (Action::shift));
            // Deletes have their own channel, 8 for deck 0 and 10 for deck 1, so their notes can
            // start at 0 without meeting those on pad channels 7 and 9.
            hotCuePadBlock (m, d, 7 + 2 * d, 8 + 2 * d, 0);
        }
    }

    void ddjFlx2 (Mapping& m)
    {
        pioneerDeckBlock (m, true);
        for (int d = 0; d < 2; ++d)
        {
            note (m, d, 42, act (Action::syncLock, d));
            note (m, d, 63, act (Action::shift));
            hotCuePadBlock (m, d, 7 + 2 * d, 8 + 2 * d, 0);
            // These pads share the hot cue pads' channel, so their notes, from 96 up, must stay
            // clear of the hot cue notes or add would replace the bindings made just before.
            loopAndStemPadBlock (m, d, 7 + 2 * d, 96);
        }
    }

    void ddjSb3 (Mapping& m)
    {
        pioneerDeckBlock (m, true);
        for (int d = 0; d < 2; ++d)
        {
            note (m, d, 92, act (Action::syncLock, d));
            note (m, d, 26, act (Action::keyLock, d));
            note (m, d, 63, act (Action::shift));
            note (m, d, 20, act (Action::loop, d, 4));
            cc (m, d, 4, act (Action::gain, d));
            note (m, 6, 70 + d, act (Action::load, d));
            // The pad and delete channels are the same here, 7 for deck 0 and 8 for deck 1, so
            // only the note separates them and the deletes begin at 8 instead of 0.
            hotCuePadBlock (m, d, 7 + d, 7 + d, 8);
            loopAndStemPadBlock (m, d, 7 + d, 80);
            const int fx = 4 + d;
            note (m, fx, 71, act (Action::effect, d, 0));
            // Controls 2, 4 and 6 send the same action: effectAmount carries the deck but no
            // effect index, unlike the buttons beside them.
            cc (m, fx, 2, act (Action::effectAmount, d));
            note (m, fx, 72, act (Action::effect, d, 1));
            cc (m, fx, 4, act (Action::effectAmount, d));
            note (m, fx, 73, act (Action::effect, d, 2));
            cc (m, fx, 6, act (Action::effectAmount, d));
        }
        cc (m, 6, 64, act (Action::browse), Encoding::relativeTwosComplement);
    }

    void ddjRev1 (Mapping& m)
    {
        pioneerDeckBlock (m, true);
        note (m, 6, 63, act (Action::shift));
        for (int d = 0; d < 2; ++d)
        {
            note (m, d, 92, act (Action::syncLock, d));
            note (m, d, 20, act (Action::loop, d, 4));
            cc (m, d, 4, act (Action::gain, d));
            note (m, 6, 70 + d, act (Action::load, d));
            hotCuePadBlock (m, d, 7 + 2 * d, 8 + 2 * d, 0);
            loopAndStemPadBlock (m, d, 7 + 2 * d, 16);
            const int fx = 4 + d;
            // The four buttons carry param 3, which actionLabel shows as "Selected (FX select)",
            // not the fixed effects 0 to 2 that ddjSb3 binds.
            for (int n : { 80, 71, 72, 73 })
                note (m, fx, n, act (Action::effect, d, 3));
            for (int n : { 2, 4, 6 })
                cc (m, fx, n, act (Action::effectAmount, d));
        }
        cc (m, 6, 64, act (Action::browse), Encoding::relativeTwosComplement);
    }

    // The MC4000 and MCX8000 share a channel plan: main 0/1, pads 4/5,
    // effects 8/9, shared controls and the load buttons on 15.
    void mcEffectsAndLoad (Mapping& m, int d)
    {
        for (int i = 0; i < 3; ++i)
        {
            // Note i and control change i can share channel and number because the kind tells them
            // apart. On deck 1, channel 9, note 2 is effect 2 and control 2 is the amount.
            note (m, 8 + d, i, act (Action::effect, d, i));
            cc (m, 8 + d, i, act (Action::effectAmount, d));
        }
        // Channel 15 is common to both decks, so the note carries the deck: 2 loads deck 0, 3
        // loads deck 1.
        note (m, 15, 2 + d, act (Action::load, d));
    }

    void mc4000 (Mapping& m)
    {
        for (int d = 0; d < 2; ++d)
        {
            const int c = d, pads = 4 + d;
            note (m, c, 0, act (Action::play, d));
            note (m, c, 1, act (Action::cue, d));
            note (m, c, 2, act (Action::sync, d));
            note (m, c, 13, act (Action::keyLock, d));
            note (m, c, 27, act (Action::headphoneCue, d));
            cc (m, c, 6, act (Action::jog, d), Encoding::relativeTwosComplement);
            cc (m, c, 41, act (Action::pitch, d));
            cc (m, c, 22, act (Action::gain, d));
            cc (m, c, 23, act (Action::eqHigh, d));
            cc (m, c, 24, act (Action::eqMid, d));
            cc (m, c, 25, act (Action::eqLow, d));
            cc (m, c, 26, act (Action::filter, d));
            cc (m, c, 28, act (Action::volume, d));
            note (m, pads, 50, act (Action::loop, d, 4));
            note (m, pads, 51, act (Action::reloop, d));
            for (int i = 0; i < 4; ++i)
            {
                // Hot cues take notes 20 to 23 and deletes 28 to 31; mcx8000 puts its stems in the
                // gap, 24 to 27.
                note (m, pads, 20 + i, act (Action::hotCue, d, i));
                note (m, pads, 28 + i, act (Action::hotCueDelete, d, i));
            }
            mcEffectsAndLoad (m, d);
        }
        note (m, 15, 50, act (Action::shift));
        cc (m, 15, 0, act (Action::browse), Encoding::relativeTwosComplement);
        cc (m, 15, 8, act (Action::crossfader));
        cc (m, 15, 12, act (Action::headphoneVolume));
        cc (m, 15, 13, act (Action::cueMix));
        for (int i = 0; i < 4; ++i)
            note (m, 15, 33 + i, act (Action::soundPad, 0, i));
    }

    void mcx8000 (Mapping& m)
    {
        for (int d = 0; d < 2; ++d)
        {
            const int c = d, pads = 4 + d;
            note (m, c, 0, act (Action::play, d));
            note (m, c, 1, act (Action::cue, d));
            note (m, c, 2, act (Action::sync, d));
            note (m, c, 13, act (Action::keyLock, d));
            note (m, c, 15, act (Action::slip, d));
            note (m, c, 27, act (Action::headphoneCue, d));
            // The mixer numbers 22 to 28 equal those of mc4000, but pitch is on 119 instead of 41,
            // so a change to one layout does not carry over to the other.
            cc (m, c, 119, act (Action::pitch, d));
            cc (m, c, 22, act (Action::gain, d));
            cc (m, c, 23, act (Action::eqHigh, d));
            cc (m, c, 24, act (Action::eqMid, d));
            cc (m, c, 25, act (Action::eqLow, d));
            cc (m, c, 26, act (Action::filter, d));
            cc (m, c, 28, act (Action::volume, d));
            note (m, pads, 50, act (Action::loop, d, 4));
            note (m, pads, 51, act (Action::reloop, d));
            note (m, pads, 56, act (Action::loopIn, d));
            note (m, pads, 57, act (Action::loopOut, d));
            for (int i = 0; i < 4; ++i)
            {
                note (m, pads, 20 + i, act (Action::hotCue, d, i));
                note (m, pads, 28 + i, act (Action::hotCueDelete, d, i));
                note (m, pads, 24 + i, act (Action::stem, d, i));
            }
            mcEffectsAndLoad (m, d);
        }
        cc (m, 15, 8, act (Action::crossfader));
    }

    // The DN-HC4500 and DN-SC2000: one channel per deck, lights by number.
    struct LitRow
    {
        ControlKind kind;
        int number;
        Action::Type type;
        int param;
        // For actions without a deck: litRows then passes deck 0, though the binding still goes on
        // both channels.
        bool deckless;
        Encoding encoding;
        bool invert;
        int light; // -1: none
    };

    // The deck index doubles as the channel, so one row gives two bindings: the play row with note
    // 67 and light 39 binds channel 0 to deck 0 and channel 1 to deck 1, with light 39 on both.
    // Two rows with the same kind and number would leave just the later one.
    void litRows (BuiltInMapping& e, std::initializer_list<LitRow> rows)
    {
        for (int d = 0; d < 2; ++d)
            for (const auto& r : rows)
            {
                add (e.mapping, r.kind, d, r.number, act (r.type, r.deckless ? 0 : d, r.param), r.encoding, r.invert);
                // addLight takes a note number, so a light belongs on a note row; on another kind
                // it would attach to the note of that number. Testing against 0 keeps 0 usable as
                // a light number.
                if (r.light >= 0)
                    addLight (e, d, r.number, r.light);
            }
    }

    constexpr auto N = ControlKind::note;
    constexpr auto C = ControlKind::cc;
    constexpr auto P = ControlKind::pitchBend;
    constexpr auto plain = Encoding::absolute;
    constexpr auto off64 = Encoding::relativeOffset64;
    constexpr auto twos = Encoding::relativeTwosComplement;

    void dnHc4500 (BuiltInMapping& e)
    {
        // Pitch bend messages carry no control number, hence the 0 in that row. Its invert flag is
        // true here and false in dnSc2000.
        litRows (e, {
                        { N, 67, Action::play, 0, false, plain, false, 39 },
                        { N, 66, Action::cue, 0, false, plain, false, 38 },
                        { N, 23, Action::hotCue, 0, false, plain, false, 17 },
                        { N, 24, Action::hotCue, 1, false, plain, false, 19 },
                        { N, 25, Action::hotCue, 2, false, plain, false, 21 },
                        { N, 32, Action::hotCue, 3, false, plain, false, 23 },
                        { N, 55, Action::loopIn, 0, false, plain, false, 36 },
                        { N, 57, Action::loopOut, 0, false, plain, false, -1 },
                        { N, 64, Action::reloop, 0, false, plain, false, -1 },
                        { C, 81, Action::jog, 0, false, off64, false, -1 },
                        { P, 0, Action::pitch, 0, false, plain, true, -1 },
                        { C, 84, Action::browse, 0, true, twos, false, -1 },
                    });
        // One control change per deck channel, 0xb0 for channel 0 and 0xb1 for channel 1, in the
        // form of a light's on message with code 0x4a.
        e.initMessages = { { 0xb0, 0x4a, 0x3c }, { 0xb1, 0x4a, 0x3c } };
    }

    void dnSc2000 (BuiltInMapping& e)
    {
        litRows (e, {
                        { N, 67, Action::play, 0, false, plain, false, 39 },
                        { N, 66, Action::cue, 0, false, plain, false, 38 },
                        { N, 107, Action::sync, 0, false, plain, false, 9 },
                        { N, 6, Action::keyLock, 0, false, plain, false, 8 },
                        { N, 55, Action::loopIn, 0, false, plain, false, 36 },
                        { N, 57, Action::loopOut, 0, false, plain, false, 64 },
                        { N, 29, Action::loop, 4, false, plain, false, 43 },
                        { N, 23, Action::hotCue, 0, false, plain, false, 17 },
                        { N, 24, Action::hotCue, 1, false, plain, false, 19 },
                        { N, 25, Action::hotCue, 2, false, plain, false, 21 },
                        { N, 32, Action::hotCue, 3, false, plain, false, 23 },
                        { N, 96, Action::shift, 0, true, plain, false, -1 },
                        { C, 81, Action::jog, 0, false, off64, false, -1 },
                        { P, 0, Action::pitch, 0, false, plain, false, -1 },
                        { C, 84, Action::browse, 0, true, twos, false, -1 },
                    });
    }

    std::vector<BuiltInMapping> buildTable()
    {
        std::vector<BuiltInMapping> table;
        // Equals the number of entries pushed below, which avoids moving them as the vector grows;
        // it is no limit.
        table.reserve (23);

        auto ddj400 = entry ("Pioneer DDJ-400", { "DDJ-400" });
        pioneerDdj400 (ddj400.mapping, ddj400.name, false);
        ddj400.connectSysEx = { 0xf0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x02, 0x06, 0x00, 0x03, 0x01, 0xf7 };
        // The move comes last, since the filler and the SysEx assignment still need the entry.
        table.push_back (std::move (ddj400));

        auto flx4 = entry ("Pioneer DDJ-FLX4", { "DDJ-FLX4" });
        pioneerDdj400 (flx4.mapping, flx4.name, true);
        flx4.connectSysEx = { 0xf0, 0x00, 0x40, 0x05, 0x00, 0x00, 0x04, 0x05, 0x00, 0x50, 0x02, 0xf7 };
        // Copied once connectSysEx is set, or it would be empty. The interval is needed too, as 0
        // means no keep-alive.
        flx4.keepAliveSysEx = flx4.connectSysEx;
        flx4.keepAliveMs = 200;
        table.push_back (std::move (flx4));

        // Takes a plain function on a Mapping, so it suits layouts that need no lights, name or
        // profile.
        const auto withMapping = [&table] (BuiltInMapping e, void (*fill) (Mapping&))
        {
            fill (e.mapping);
            table.push_back (std::move (e));
        };
        // "Inpulse 200 MK2" also holds "Inpulse 200"; the excludes keep this layout off such a
        // unit.
        withMapping (entry ("Hercules DJControl Inpulse 200", { "Inpulse 200" }, { "MK2", "MkII" }), inpulse200);
        withMapping (entry ("Pioneer DDJ-200", { "DDJ-200" }), ddj200);
        withMapping (entry ("AlphaTheta DDJ-FLX2", { "DDJ-FLX2" }), ddjFlx2);
        withMapping (entry ("Pioneer DDJ-SB3", { "DDJ-SB3" }), ddjSb3);
        withMapping (entry ("Pioneer DDJ-REV1", { "DDJ-REV1" }), ddjRev1);

        for (const bool is500 : { false, true })
        {
            auto e = entry (is500 ? "Hercules DJControl Inpulse 500" : "Hercules DJControl Inpulse 300", { is500 ? "Inpulse 500" : "Inpulse 300" },
                            is500 ? juce::StringArray() : juce::StringArray ({ "MK2", "MkII" }));
            herculesInpulse (e.mapping, is500);
            table.push_back (std::move (e));
        }

        withMapping (entry ("Denon DJ MC4000", { "MC4000" }), mc4000);
        withMapping (entry ("Denon DJ MCX8000", { "MCX8000" }), mcx8000);

        const auto denon = [&table] (const juce::String& name, const juce::StringArray& matches, const juce::StringArray& excludes,
                                     const DenonMcProfile& profile)
        {
            // Starts blank instead of from entry(), because denonMc receives the name and patterns
            // itself.
            BuiltInMapping e;
            denonMc (e, name, matches, excludes, profile);
            table.push_back (std::move (e));
        };
        denon ("Denon DJ MC6000MK2", { "MC6000MK2", "MC6000 MK2", "MC6000 MKII", "MC6000MKII" }, {}, mc6000mk2);
        // "MC6000" is also part of "MC6000MK2", so the excludes keep MK2 names off this entry
        // whatever its place in the table.
        denon ("Denon DJ DN-MC6000", { "MC6000" }, { "MK2", "MKII", "MK 2" }, dnMc6000);
        denon ("Denon DJ MC3000", { "MC3000" }, {}, mc3000);
        denon ("Denon DJ MC2000", { "MC2000" }, {}, mc2000);

        auto hc4500 = entry ("Denon DJ DN-HC4500", { "HC4500" });
        dnHc4500 (hc4500);
        table.push_back (std::move (hc4500));
        auto sc2000 = entry ("Denon DJ DN-SC2000", { "SC2000" });
        dnSc2000 (sc2000);
        table.push_back (std::move (sc2000));

        for (const bool sc3900 : { false, true })
        {
            BuiltInMapping e;
            denonScPlayer (e, sc3900);
            table.push_back (std::move (e));
        }
        // Starts with true, the reverse of the loop above, so the dns3700 entry comes first in
        // menu and search.
        for (const bool dns3700 : { true, false })
        {
            BuiltInMapping e;
            denonDnsPlayer (e, dns3700);
            table.push_back (std::move (e));
        }

        // Must precede the general entry: a name such as "Gamepad: Joy-Con" holds fragments of
        // both, and the first fit wins.
        auto nintendo = entry ("Nintendo Switch controllers", { "Nintendo Switch", "Joy-Con" });
        gameController (nintendo.mapping, nintendo.name);
        table.push_back (std::move (nintendo));
        auto pad = entry ("Game controller", { "Gamepad: " });
        gameController (pad.mapping, pad.name);
        table.push_back (std::move (pad));
        return table;
    }
} // namespace

const std::vector<BuiltInMapping>& builtInMappings()
{
    // A local static is initialised once even if two threads arrive together. The const vector is
    // not resized afterwards, so pointers from findBuiltIn and builtInNamed stay valid until the
    // program exits.
    static const std::vector<BuiltInMapping> table = buildTable();
    return table;
}

const BuiltInMapping* findBuiltIn (const juce::String& deviceName)
{
    const auto holdsAny = [&deviceName] (const juce::StringArray& fragments)
    {
        for (const auto& f : fragments)
            if (deviceName.containsIgnoreCase (f))
                return true;
        return false;
    };
    for (const auto& e : builtInMappings())
    {
        // Passes over this entry alone; a later one may still fit. An empty excludes list holds
        // nothing and so skips nothing.
        if (holdsAny (e.excludes))
            continue;
        if (holdsAny (e.matches))
            return &e;
    }
    return nullptr;
}

// Since the name is the saved identity, renaming an entry makes values saved under the old name
// return null here.
const BuiltInMapping* builtInNamed (const juce::String& name)
{
    for (const auto& e : builtInMappings())
        if (e.name == name)
            return &e;
    return nullptr;
}
} // namespace tunelark::midi
