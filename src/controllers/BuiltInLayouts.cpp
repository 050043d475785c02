/*
 * Fills mappings that tie a controller's notes, control changes and pitch bends to deck actions.
 * Functions for a whole device first reset their target, through newMapping or a fresh
 * BuiltInMapping, and then bind control by control; the block functions just append, so their
 * caller must prepare the mapping beforehand. Lights are stored beside the bindings, under the
 * note they belong to. The Denon functions end with assemble(), which adds the name and the texts
 * the device is matched by.
 */
#include "controllers/BuiltInLayouts.h"

namespace tunelark::midi::layouts
{
namespace
{
    // Deck comes before param, so an action that needs a param but no deck still has to pass the
    // 0, as beatFxDeck does.
    Action act (Action::Type type, int deck = 0, int param = 0)
    {
        return { type, deck, param };
    }

    // The loop action's param, looked up by pad index. A block with four loop pads stops at 8.
    constexpr int padLoops[]{ 1, 2, 4, 8, 16 };
    // The param differs from the pad index after the third pad. Blocks with four stem pads pass
    // the index itself, so their last pad is 3, other, and not guitar.
    constexpr int padStems[]{ 0, 1, 2, 4, 5, 3 }; // vocals, drums, bass, guitar, piano, other

    // Wipes the bindings too, so it has to come before a layout's first control.
    void newMapping (Mapping& m, const juce::String& name)
    {
        m = Mapping();
        m.name = name;
        m.multi = true;
    }
} // namespace

// The general form. Pitch bend goes through it directly: such a message carries no controller
// number, so those callers pass 0.
void add (Mapping& m, ControlKind kind, int channel, int number, Action action, Encoding encoding, bool invert)
{
    Binding b;
    b.kind = kind;
    b.channel = channel;
    b.number = number;
    b.action = action;
    b.encoding = encoding;
    b.invert = invert;
    addReplacingControl (m.bindings, b);
}

void addLight (BuiltInMapping& entry, int channel, int note, int number, int onCode, int offCode)
{
    // Creates the light on first use and finds it again later, so a second call for the same
    // channel and note overwrites the first. The key is the button's note, while number is the
    // light's own and may differ: denonMc's play button is note 67 with light 39.
    auto& light = entry.lights[Control{ ControlKind::note, channel, note }];
    light.channel = channel;
    light.number = number;
    light.onCode = onCode;
    light.offCode = offCode;
}

// Leaves bindings, lights and initMessages as they are, so it can run after they have been filled
// in. SysEx and keep-alive settings are cleared, so a device that needs them must set them after
// this call.
void assemble (BuiltInMapping& entry, const juce::String& name, const juce::StringArray& matches, const juce::StringArray& excludes)
{
    entry.name = name;
    entry.mapping.name = name;
    entry.mapping.multi = true;
    entry.matches = matches;
    entry.excludes = excludes;
    entry.connectSysEx.clear();
    entry.keepAliveSysEx.clear();
    entry.keepAliveMs = 0;
}

//==============================================================================
void pioneerDdj400 (Mapping& m, const juce::String& name, bool flx4)
{
    newMapping (m, name);
    for (int d = 0; d < 2; ++d)
    {
        // Deck 0 uses channel 0 with pads on 7 and 8, deck 1 uses channel 1 with pads on 9 and 10.
        const int c = d, pads = d == 0 ? 7 : 9, shifted = d == 0 ? 8 : 10;
        note (m, c, 11, act (Action::play, d));
        note (m, c, 12, act (Action::cue, d));
        note (m, c, 72, act (Action::setCue, d));
        note (m, c, 88, act (Action::sync, d));
        note (m, c, 92, act (Action::syncLock, d));
        note (m, c, 96, act (Action::syncLock, d));
        cc (m, c, 0, act (Action::pitch, d));
        for (int n : { 33, 34, 35 })
            cc (m, c, n, act (Action::jog, d), Encoding::relativeOffset64);
        cc (m, c, 4, act (Action::gain, d));
        cc (m, c, 7, act (Action::eqHigh, d));
        cc (m, c, 11, act (Action::eqMid, d));
        cc (m, c, 15, act (Action::eqLow, d));
        cc (m, c, 19, act (Action::volume, d));
        note (m, c, 84, act (Action::headphoneCue, d));
        note (m, c, 63, act (Action::shift));
        // Both notes ask for the same loop as the third loop pad, note 100, where padLoops[2] is
        // 4.
        note (m, c, 20, act (Action::loop, d, 4));
        note (m, c, 77, act (Action::loop, d, 4));
        // Both decks share channel 6 here, so the deck is part of the number: filter is 23 or 24,
        // load 70 or 71.
        cc (m, 6, 23 + d, act (Action::filter, d));
        note (m, 6, 70 + d, act (Action::load, d));
        for (int i = 0; i < 4; ++i)
        {
            // Setting and deleting a hot cue use the same notes 0 to 3, and just the channel tells
            // them apart. Notes 4 to 7 on the plain pad channel are the four stems.
            note (m, pads, i, act (Action::hotCue, d, i));
            note (m, shifted, i, act (Action::hotCueDelete, d, i));
            note (m, pads, 4 + i, act (Action::stem, d, i));
        }
        // Notes 98 to 102 give loops of 1, 2, 4, 8 and 16.
        for (int i = 0; i < 5; ++i)
            note (m, pads, 98 + i, act (Action::loop, d, padLoops[i]));
        // Notes 48 to 53 give the stem params 0, 1, 2, 4, 5 and 3.
        for (int i = 0; i < 6; ++i)
            note (m, pads, 48 + i, act (Action::stem, d, padStems[i]));
    }

    cc (m, 6, 31, act (Action::crossfader));
    cc (m, 6, 64, act (Action::browse), Encoding::relativeTwosComplement);
    cc (m, 6, 12, act (Action::cueMix));
    cc (m, 6, 13, act (Action::headphoneVolume));
    note (m, 4, 16, act (Action::beatFxDeck, 0, 0));
    // The two variants differ in where the effect deck choice arrives: with flx4, param 1 comes on
    // channel 5, and note 71 is bound on both channels. Without it everything is on channel 4,
    // which also has a third choice, param 2.
    if (flx4)
    {
        note (m, 5, 17, act (Action::beatFxDeck, 0, 1));
        note (m, 4, 71, act (Action::effect, 2, 3));
        note (m, 5, 71, act (Action::effect, 2, 3));
    }
    else
    {
        note (m, 4, 17, act (Action::beatFxDeck, 0, 1));
        note (m, 4, 20, act (Action::beatFxDeck, 0, 2));
        note (m, 4, 71, act (Action::effect, 2, 3));
    }
    note (m, 4, 99, act (Action::fxSelect));
    // The echo, effect and amount bindings share deck value 2, which is neither of the loop's two
    // decks.
    note (m, 4, 74, act (Action::echoShorter, 2));
    note (m, 4, 75, act (Action::echoLonger, 2));
    cc (m, 4, 2, act (Action::effectAmount, 2));
}

// Doesn't call newMapping, so it adds to what m already holds and can be combined with the pad
// blocks. Unlike pioneerDdj400 it binds no pads, gain, browse, load or effects, so a layout that
// has these must add them itself.
void pioneerDeckBlock (Mapping& m, bool withHeadphoneVolume)
{
    for (int c = 0; c < 2; ++c)
    {
        note (m, c, 11, act (Action::play, c));
        note (m, c, 12, act (Action::cue, c));
        note (m, c, 72, act (Action::setCue, c));
        note (m, c, 88, act (Action::sync, c));
        cc (m, c, 0, act (Action::pitch, c));
        for (int n : { 33, 34, 35 })
            cc (m, c, n, act (Action::jog, c), Encoding::relativeOffset64);
        cc (m, c, 7, act (Action::eqHigh, c));
        cc (m, c, 11, act (Action::eqMid, c));
        cc (m, c, 15, act (Action::eqLow, c));
        cc (m, c, 19, act (Action::volume, c));
        note (m, c, 84, act (Action::headphoneCue, c));
        cc (m, 6, 23 + c, act (Action::filter, c));
    }
    cc (m, 6, 31, act (Action::crossfader));
    if (withHeadphoneVolume)
        cc (m, 6, 13, act (Action::headphoneVolume));
}

// Notes 0 to 7 on padChannel are taken by cues and stems. If deleteChannel is the same channel,
// firstDeleteNote has to be 8 or higher to stay clear of them.
void hotCuePadBlock (Mapping& m, int deck, int padChannel, int deleteChannel, int firstDeleteNote)
{
    for (int i = 0; i < 4; ++i)
    {
        note (m, padChannel, i, act (Action::hotCue, deck, i));
        note (m, padChannel, 4 + i, act (Action::stem, deck, i));
        note (m, deleteChannel, firstDeleteNote + i, act (Action::hotCueDelete, deck, i));
    }
}

// Takes five notes from firstLoopNote and the fixed notes 48 to 53 on the same channel, so
// firstLoopNote must be at most 43 or at least 54 to keep the two groups apart.
void loopAndStemPadBlock (Mapping& m, int deck, int channel, int firstLoopNote)
{
    for (int i = 0; i < 5; ++i)
        note (m, channel, firstLoopNote + i, act (Action::loop, deck, padLoops[i]));
    for (int i = 0; i < 6; ++i)
        note (m, channel, 48 + i, act (Action::stem, deck, padStems[i]));
}

//==============================================================================
void herculesInpulse (Mapping& m, bool inpulse500)
{
    newMapping (m, inpulse500 ? "Hercules DJControl Inpulse 500" : "Hercules DJControl Inpulse 300");
    for (int d = 0; d < 2; ++d)
    {
        // Deck 0 gets channels 1, 4 and 6, deck 1 gets 2, 5 and 7; channel 0 is left to the
        // controls both decks share.
        const int c = 1 + d, layer = 4 + d, pads = 6 + d;
        note (m, c, 7, act (Action::play, d));
        note (m, c, 6, act (Action::cue, d));
        note (m, c, 5, act (Action::sync, d));
        if (inpulse500)
        {
            // The layer channel repeats the notes of cue and sync: 6 there is setCue and 5 is
            // syncLock, so the channels mustn't be merged.
            note (m, layer, 6, act (Action::setCue, d));
            note (m, layer, 5, act (Action::syncLock, d));
        }
        cc (m, c, 8, act (Action::pitch, d));
        cc (m, c, 9, act (Action::jog, d), Encoding::relativeTwosComplement);
        cc (m, c, 10, act (Action::jog, d), Encoding::relativeTwosComplement);
        cc (m, c, 0, act (Action::volume, d));
        cc (m, c, 1, act (Action::filter, d));
        cc (m, c, 2, act (Action::eqLow, d));
        cc (m, c, 3, act (Action::eqMid, d));
        cc (m, c, 4, act (Action::eqHigh, d));
        cc (m, c, 5, act (Action::gain, d));
        note (m, c, 12, act (Action::headphoneCue, d));
        note (m, c, 13, act (Action::load, d));
        note (m, c, 11, act (Action::loop, d, 4));
        if (!inpulse500)
        {
            // A control is told apart by its kind as well as its number, so note 0 doesn't clash
            // with the volume on control 0, nor control 7 with the play note 7.
            note (m, c, 0, act (Action::effect, d, 3));
            cc (m, c, 7, act (Action::effectAmount, d));
        }
        for (int i = 0; i < 4; ++i)
        {
            note (m, pads, i, act (Action::hotCue, d, i));
            note (m, pads, 8 + i, act (Action::hotCueDelete, d, i));
            // Just four loop pads here: notes 16 to 19 give 1, 2, 4 and 8.
            note (m, pads, 16 + i, act (Action::loop, d, padLoops[i]));
        }
        for (int i = 0; i < 6; ++i)
            note (m, pads, 48 + i, act (Action::stem, d, padStems[i]));
    }
    cc (m, 0, 0, act (Action::crossfader));
    cc (m, 0, 1, act (Action::browse), Encoding::relativeTwosComplement);
    cc (m, 0, 4, act (Action::headphoneVolume));
    if (inpulse500)
        cc (m, 0, 5, act (Action::cueMix));
}

//==============================================================================
void denonMc (BuiltInMapping& entry, const juce::String& name, const juce::StringArray& matches, const juce::StringArray& excludes,
              const DenonMcProfile& profile)
{
    // Starts from an empty entry, so name, matches and excludes must not refer to parts of the
    // entry passed in: they are read at the very end, after this has wiped it.
    entry = BuiltInMapping();
    auto& m = entry.mapping;
    for (int d = 0; d < 2; ++d)
    {
        // Used for bindings, lights and the init message's status byte, so it has to be a channel
        // counted from 0, at most 15.
        const int c = profile.deckChannels[d];
        note (m, c, 67, act (Action::play, d));
        // The play note is bound either way; the profile just decides whether it has a light.
        if (profile.playLight)
            addLight (entry, c, 67, 39);
        note (m, c, 66, act (Action::cue, d));
        addLight (entry, c, 66, 38);
        note (m, c, 107, act (Action::sync, d));
        addLight (entry, c, 107, 9);
        note (m, c, 6, act (Action::keyLock, d));
        addLight (entry, c, 6, 8);
        // Note and light belong together by index, as in 32 with 23. The notes have a gap after
        // 25, so they can't be computed from the first one.
        const int hotCueNotes[]{ 23, 24, 25, 32 }, hotCueLights[]{ 17, 19, 21, 23 };
        for (int i = 0; i < 4; ++i)
        {
            note (m, c, hotCueNotes[i], act (Action::hotCue, d, i));
            addLight (entry, c, hotCueNotes[i], hotCueLights[i]);
        }
        note (m, c, 55, act (Action::loopIn, d));
        addLight (entry, c, 55, 36);
        note (m, c, 57, act (Action::loopOut, d));
        addLight (entry, c, 57, 64);
        note (m, c, 29, act (Action::loop, d, 4));
        addLight (entry, c, 29, 43);
        for (int n : profile.jogControls)
            cc (m, c, n, act (Action::jog, d), Encoding::relativeOffset64);
        add (m, ControlKind::pitchBend, c, 0, act (Action::pitch, d));
        // 0xb0 plus the channel is a control change status byte, so channel 1 gives 0xb1. One
        // message is added for either deck's channel.
        if (profile.initMessage)
            entry.initMessages.push_back ({ (juce::uint8) (0xb0 + c), 0x4a, 57 });
    }

    // The whole mixer section is bound once per listed channel, so a control works on whichever of
    // them it arrives. An empty list leaves the layout without mixer controls.
    for (int mc : profile.mixerChannels)
    {
        for (int d = 0; d < 2; ++d)
        {
            const int f = profile.mixerFirstControl[d];
            // The order is that of the controls, counted up from the deck's first: with f = 1,
            // gain is 1, the three EQ bands 2, 3 and 4, and volume 5. Reordering the array would
            // move the actions to other knobs.
            const Action::Type strip[]{ Action::gain, Action::eqHigh, Action::eqMid, Action::eqLow, Action::volume };
            for (int i = 0; i < 5; ++i)
                cc (m, mc, f + i, act (strip[i], d));
            note (m, mc, profile.headphoneCueNotes[d], act (Action::headphoneCue, d));
            // These lights bring their own on and off codes, where the deck lights above rely on
            // the defaults.
            addLight (entry, mc, profile.headphoneCueNotes[d], profile.headphoneCueLights[d], 0x50, 0x51);
            note (m, mc, 98 + d, act (Action::load, d));
        }
        // Position k is the effect slot in all four tables: k = 0 is note 21 with light 92 for
        // deck 0 and note 85 with light 96 for deck 1.
        const int notesA[]{ 21, 18, 19 }, notesB[]{ 85, 82, 83 }, lightsA[]{ 92, 93, 94 }, lightsB[]{ 96, 97, 98 };
        for (int k = 0; k < 3; ++k)
        {
            note (m, mc, notesA[k], act (Action::effect, 0, k));
            addLight (entry, mc, notesA[k], lightsA[k]);
            note (m, mc, notesB[k], act (Action::effect, 1, k));
            addLight (entry, mc, notesB[k], lightsB[k]);
        }
        cc (m, mc, 22, act (Action::crossfader));
        cc (m, mc, 84, act (Action::browse), Encoding::relativeTwosComplement);
        if (profile.headphoneMixControls)
        {
            cc (m, mc, 67, act (Action::cueMix));
            cc (m, mc, 68, act (Action::headphoneVolume));
        }
        for (int n : profile.shiftNotes)
            note (m, mc, n, act (Action::shift));
    }
    assemble (entry, name, matches, excludes);
}

void denonScPlayer (BuiltInMapping& entry, bool sc3900)
{
    entry = BuiltInMapping();
    auto& m = entry.mapping;
    for (int d = 0; d < 2; ++d)
    {
        const int c = d;
        // Binds a note and its light in one step, so both are stored under the same channel and
        // note.
        const auto lit = [&] (int n, Action a, int light)
        {
            note (m, c, n, a);
            addLight (entry, c, n, light);
        };
        lit (67, act (Action::play, d), 39);
        lit (66, act (Action::cue, d), 38);
        // Same note as in denonMc but another light, 82 instead of 9, so the two tables can't be
        // shared.
        lit (107, act (Action::sync, d), 82);
        lit (6, act (Action::keyLock, d), 8);
        lit (55, act (Action::loopIn, d), 36);
        lit (57, act (Action::loopOut, d), 64);
        // Bound without a light, hence note and not lit.
        note (m, c, 64, act (Action::reloop, d));
        lit (29, act (Action::loop, d, 4), 43);
        if (!sc3900)
            lit (69, act (Action::slip, d), 41);
        const int hotCueNotes[]{ 23, 24, 25, 32 }, hotCueLights[]{ 17, 19, 21, 23 };
        for (int i = 0; i < 4; ++i)
            lit (hotCueNotes[i], act (Action::hotCue, d, i), hotCueLights[i]);
        note (m, c, 96, act (Action::shift));
        // Pitch is an ordinary control here, where denonMc and denonDnsPlayer take it from pitch
        // bend.
        cc (m, c, 122, act (Action::pitch, d));
        if (sc3900)
            cc (m, c, 81, act (Action::jog, d), Encoding::relativeOffset64);
        else
            for (int n : { 81, 87, 80 })
                cc (m, c, n, act (Action::jog, d), Encoding::relativeOffset64);
        // Bound on both deck channels, so either player can scroll the same list.
        cc (m, c, 84, act (Action::browse), Encoding::relativeTwosComplement);
        entry.initMessages.push_back ({ (juce::uint8) (0xb0 + c), 0x4a, 60 });
    }
    assemble (entry, sc3900 ? "Denon DJ SC3900" : "Denon DJ SC2900", { sc3900 ? "SC3900" : "SC2900" }, {});
}

void denonDnsPlayer (BuiltInMapping& entry, bool dns3700)
{
    entry = BuiltInMapping();
    auto& m = entry.mapping;
    for (int d = 0; d < 2; ++d)
    {
        const int c = d;
        const auto lit = [&] (int n, Action a, int light)
        {
            note (m, c, n, a);
            addLight (entry, c, n, light);
        };
        lit (67, act (Action::play, d), 39);
        lit (66, act (Action::cue, d), 38);
        lit (68, act (Action::brake, d), 40);
        lit (55, act (Action::loopIn, d), 36);
        note (m, c, 57, act (Action::loopOut, d));
        note (m, c, 64, act (Action::reloop, d));
        // Without dns3700 the layout has no key lock, no fixed loop and no hot cues.
        if (dns3700)
        {
            lit (6, act (Action::keyLock, d), 8);
            lit (29, act (Action::loop, d, 4), 43);
            const int hotCueLights[]{ 17, 19, 21 };
            // Notes 23 to 25 are the three cues and 26 to 28 delete them in the same order. A
            // fourth cue at 23 + 3 would land on the first delete note.
            for (int i = 0; i < 3; ++i)
                lit (23 + i, act (Action::hotCue, d, i), hotCueLights[i]);
            for (int i = 0; i < 3; ++i)
                note (m, c, 26 + i, act (Action::hotCueDelete, d, i));
        }
        cc (m, c, 81, act (Action::jog, d), Encoding::relativeOffset64);
        add (m, ControlKind::pitchBend, c, 0, act (Action::pitch, d));
        cc (m, c, 84, act (Action::browse), Encoding::relativeTwosComplement);
        entry.initMessages.push_back ({ (juce::uint8) (0xb0 + c), 0x4a, 60 });
    }
    assemble (entry, dns3700 ? "Denon DJ DN-S3700" : "Denon DJ DN-S1200", { dns3700 ? "S3700" : "S1200" }, {});
}

//==============================================================================
void gameController (Mapping& m, const juce::String& name)
{
    newMapping (m, name);
    // Written out one by one because the decks have no fixed distance: play is 20 and 21, sync 4
    // and 6, loop 3 and 0. Everything is on channel 0, so a new button needs a note that isn't
    // used yet.
    note (m, 0, 20, act (Action::play, 0));
    note (m, 0, 21, act (Action::play, 1));
    note (m, 0, 9, act (Action::cue, 0));
    note (m, 0, 10, act (Action::cue, 1));
    note (m, 0, 4, act (Action::sync, 0));
    note (m, 0, 6, act (Action::sync, 1));
    note (m, 0, 7, act (Action::headphoneCue, 0));
    note (m, 0, 8, act (Action::headphoneCue, 1));
    note (m, 0, 2, act (Action::load, 0));
    note (m, 0, 1, act (Action::load, 1));
    note (m, 0, 3, act (Action::loop, 0, 4));
    note (m, 0, 0, act (Action::loop, 1, 4));
    note (m, 0, 11, act (Action::browseUp));
    note (m, 0, 12, act (Action::browseDown));
    note (m, 0, 15, act (Action::record));
    // Controls 0 and 1 are deck 0's jog and volume, 2 and 3 deck 1's. The same numbers are also
    // used as notes above, but as another kind of control.
    cc (m, 0, 0, act (Action::jog, 0), Encoding::relativeTwosComplement);
    cc (m, 0, 2, act (Action::jog, 1), Encoding::relativeTwosComplement);
    cc (m, 0, 1, act (Action::volume, 0));
    cc (m, 0, 3, act (Action::volume, 1));
    cc (m, 0, 10, act (Action::crossfader));
}
} // namespace tunelark::midi::layouts
