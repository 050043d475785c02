#pragma once

// The builders of the built-in mappings' layouts: one per controller family,
// and three blocks the Pioneer entries share.

#include "controllers/BuiltInMappings.h"

namespace tunelark::midi::layouts
{
// A binding as a built-in layout adds it: any earlier one on the same control goes.
void add (Mapping& m, ControlKind kind, int channel, int number, Action action, Encoding encoding = Encoding::absolute,
          bool invert = false);
inline void note (Mapping& m, int channel, int number, Action action) { add (m, ControlKind::note, channel, number, action); }
inline void cc (Mapping& m, int channel, int number, Action action, Encoding encoding = Encoding::absolute)
{
    add (m, ControlKind::cc, channel, number, action, encoding);
}

// A light for a note control, on the control's own channel.
void addLight (BuiltInMapping& entry, int channel, int note, int number, int onCode = 0x4a, int offCode = 0x4b);

// Gives the entry its name, patterns and multi flag, and clears the SysEx extras.
void assemble (BuiltInMapping& entry, const juce::String& name, const juce::StringArray& matches, const juce::StringArray& excludes);

void pioneerDdj400 (Mapping& m, const juce::String& name, bool flx4);
void pioneerDeckBlock (Mapping& m, bool withHeadphoneVolume);
void hotCuePadBlock (Mapping& m, int deck, int padChannel, int deleteChannel, int firstDeleteNote);
void loopAndStemPadBlock (Mapping& m, int deck, int channel, int firstLoopNote);
void herculesInpulse (Mapping& m, bool inpulse500);

struct DenonMcProfile
{
    int deckChannels[2];
    std::vector<int> mixerChannels;
    int mixerFirstControl[2];
    int headphoneCueNotes[2];
    int headphoneCueLights[2];
    std::vector<int> jogControls;
    std::vector<int> shiftNotes;
    bool playLight;
    bool headphoneMixControls;
    bool initMessage;
};
void denonMc (BuiltInMapping& entry, const juce::String& name, const juce::StringArray& matches, const juce::StringArray& excludes,
              const DenonMcProfile& profile);
void denonScPlayer (BuiltInMapping& entry, bool sc3900);
void denonDnsPlayer (BuiltInMapping& entry, bool dns3700);
void gameController (Mapping& m, const juce::String& name);
} // namespace tunelark::midi::layouts
