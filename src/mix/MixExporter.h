#pragma once

#include "mix/Tracklist.h"

#include <juce_core/juce_core.h>

#include <vector>

// Writes a mix to audio files, and the CUE sheet and tracklist beside them.
class MixExporter
{
public:
    // Writes the CUE sheet (the audio file's name with ".cue") and, only
    // when that worked, the tracklist (".txt") beside an exported mix file,
    // each replacing an older file whole and ending its lines in CR LF.
    // True when both were written; a file that couldn't be written is left
    // as it was.
    static bool writeCueAndTracklist (const juce::File& audioFile, const juce::String& mixTitle,
                                      const std::vector<tunelark::TracklistRow>& rows, const std::vector<double>& startTimes);
};
