#pragma once

#include "interop/ExportFiles.h"
#include "library/StemKind.h"
#include "library/Track.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class AppState;

// Stems of split tracks for Roland SP samplers: one 16-bit stereo WAV per
// stem (and the full track when asked), whole or cut to bars on the beat
// grid, in the folders and under the names the chosen model imports, with a
// read-me of pad assignments. Message thread, except the export's own thread.
namespace SpExport
{
struct Model
{
    int id;
    const char* key;   // the setting sp.model and the usage event's "model"
    const char* label; // in messages and the read-me
    double sampleRate;
    int bits;
    int padsPerBank; // 0: the unit takes no pad assignment
    int banks;
    int maxFiles;   // most files one import may hold; 0: no limit
    int nameLength; // longest file name without ".wav"
    const char* folder; // on the card, "/" between levels
};

extern const Model models[3];

// The model row of an index; an index out of range reads row 0.
const Model& modelAt (int index);

struct Options
{
    juce::File dest;   // the card or folder
    int model = 0;     // row of models
    bool full = true;  // also the full track, on the pad after its stems
    double bars = 0;   // loop length; 0 means whole tracks
    double fromBar = 1; // the bar loops start on, from 1
};

struct PlannedFile
{
    juce::String trackName; // "artist - title", or the title alone
    juce::String padName;   // "Vocals" ... "Full"
    juce::String folder;    // relative to dest, "/" between levels
    juce::String fileName;  // ending ".wav"
    int bank = -1;          // 0 = bank A; -1 without a pad
    int pad = 0;            // from 1, when bank is 0 or more
};

struct Source
{
    juce::File file;
    juce::String label;  // the file's name tag
    juce::String artist; // as stored
    double start = 0, end = 0;
    bool ranged = false; // false: the whole source
};

struct Plan
{
    std::vector<PlannedFile> files;
    std::vector<Source> sources; // one per file
    int wholeTracks = 0;         // exported whole although a length was chosen
    juce::int64 bytesNeeded = 0;
};

using StemsOf = std::function<std::vector<tunelark::StemKind> (const juce::String& trackId)>;

// The files of these tracks (all with stems) under these options: names
// through samplerFileName, one component each; on the models with a folder
// per track a name an earlier track took (ignoring case) gets " 2", " 3".
Plan planExport (const std::vector<tunelark::Track>& tracks, const Options& options, const StemsOf& stemsOf);

// The range of one track: whether it is cut, and where (seconds), counting
// into wholeTracks when a length was chosen but can't be had.
struct Range
{
    bool ranged = false;
    double start = 0, end = 0;
};
Range rangeOf (const tunelark::Track& track, const Options& options, int& wholeTracks);

// What stops a planned export (too many files for the unit, too little of
// the known free space), or empty.
juce::String exportProblem (const Plan& plan, const Options& options, juce::int64 freeBytes);

// "whole tracks", "1 bar from bar 1", "4 bars from bar 3".
juce::String rangeText (const Options& options);

// How the job writes what this reader reads for a model: the source's span
// at the model's rate, straight for a source within 0.5 Hz of it; no frames
// when the span is shorter than one.
tunelark::Interop::WavConversion wavFor (const juce::AudioFormatReader& reader, const Source& source, int model);

// The read-me's name and whole text (line feeds; written with CR LF).
juce::String readmeName (int model);
juce::String readmeText (const Plan& plan, const Options& options);

// The "from" editor's text as a bar: a leading decimal integer (blanks and
// a sign before it allowed), at least 1.
int parseFromBar (const juce::String& text);

// Opens the export dialog for these tracks and returns at once. Unsplit
// tracks go to splitting first; with none split the error box says so.
void show (AppState& app, const juce::StringArray& trackIds, juce::Component* parent);

// Plans and checks the export of those of these tracks that are split, then
// starts it with a progress window centred on the parent and returns at once.
void exportTo (AppState& app, const juce::StringArray& trackIds, const Options& options, juce::Component* parent);

// The dialog's note for a model, a card (none for a folder) and a length index.
struct CardNote
{
    juce::String text;
    juce::Colour colour;
};
CardNote cardNote (int model, const std::optional<juce::File>& card, int lengthIndex);
} // namespace SpExport
