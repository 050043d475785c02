#pragma once

#include "library/BeatGrid.h"
#include "library/StemKind.h"

#include <juce_core/juce_core.h>

#include <optional>

class SamplerStudio;

// Making the groove's phrases: cuts of a library track or stem, and the
// recordings of the master and the pads armed to start on their next bar.
// Everything here runs on the message thread; failures are told through
// SamplerStudio::showMessage and change nothing.
namespace groovephrases
{
// The phrase-length choice's bars: 1, 2, 4, 8 for indexes 0..3 (held to that range).
int phraseBars (int lengthIndex);

// "Vox", "Drums", "Bass", "Other", "Guitar", "Piano"; any other kind "Other".
juce::String stemLabel (int kind);

// The phrase file a name gets: its legal file-name form without control
// characters, cut to 40 characters, then a blank, the id and ".wav".
juce::String phraseFileName (const juce::String& name, const juce::String& id);

// Where a cut of `bars` bars from the 1-based bar `fromBar` lies on the grid,
// in seconds: from the first bar line at or after that bar's first beat.
struct CutWindow
{
    double start = 0, end = 0;
};
CutWindow cutWindow (const tunelark::BeatGrid& grid, int fromBar, int bars);

// Cuts bars of the track (or its stem) into a new phrase, selects it and
// returns its id; empty when the cut failed (and the user was told).
juce::String makePhraseFromTrack (SamplerStudio& studio, const juce::String& trackId, std::optional<tunelark::StemKind> stem,
                                  int lengthIndex, int fromBar);

// Arms the master capture on the playing deck's next bar; false (told) when no deck plays with a tempo.
bool recordMaster (SamplerStudio& studio, int lengthIndex);

// Arms the pads capture on the pattern's next bar line, or 512 samples from
// now when the pattern is stopped.
bool recordPads (SamplerStudio& studio, int lengthIndex);

// The device position the pads recording starts at, for a pattern started at
// p0 that plays (or not) at this tempo, swing and rate.
std::int64_t padsRecordingStart (std::int64_t now, bool playing, std::int64_t p0, double bpm, double swing, double rate);
} // namespace groovephrases
