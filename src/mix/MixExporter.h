#pragma once

#include "library/StemKind.h"
#include "library/Track.h"
#include "mix/MixTimeline.h"
#include "mix/Tracklist.h"

#include <juce_core/juce_core.h>

namespace juce
{
class AudioFormatReader;
}

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Writes a mix to an audio file (24-bit WAV, AIFF or FLAC, or 192 kbit/s AAC
// in .m4a) as the mix player plays it: through the same look-ahead limiter,
// here holding the true peak (between the samples too) under -1 dBTP. When
// normalising, one gain before the limiter brings the file to the target
// loudness. The mix is rendered once into a temporary float WAV, measured,
// then written with the gain. An AAC file is held lower for the encoder's
// own peaks, and aimed higher by the loudness the encoder takes off
// (measured on excerpts encoded once); not normalised, it is brought to the
// loudness the WAV file of the mix has. The written file is measured as a player decodes it (an AAC file
// decoded), and a file the encoder still took over the aim is written once
// more with the limiter's ceiling lowered.
//
// The new file is written beside the output under a temporary name and moved
// into place only once it is whole, so an older export stays as it was
// until then, and a run that fails or is cancelled leaves no partial file.
//
// Also writes the CUE sheet and the tracklist beside an exported file.
class MixExporter
{
public:
    struct Options
    {
        int format = 0; // 0 WAV, 1 AIFF, 2 FLAC, 3 AAC
        double sampleRate = 44100;
        bool normalise = false;
        double targetLufs = -14;
        double startSeconds = 0; // 0 or less: the start of the mix
        double endSeconds = 0;   // used only when after startSeconds
        // Entry id -> its track's title, to name a track that can't be read
        // (an entry without one is named by its file).
        std::map<std::string, juce::String> titles;
        // Entry id -> the stem files its track was split into: each must be
        // there, since the mix plays a split track stem by stem.
        std::map<std::string, std::vector<tunelark::StemFile>> stems;
        // Entry id -> the size and modification time of the file its track's
        // analysis was made from, where the library keeps them: a file that
        // no longer has them is another recording.
        std::map<std::string, tunelark::FileStamp> analysedFiles;
    };

    struct Result
    {
        juce::File file;
        double durationSeconds = 0; // the rendered frames (the tail included) over the rate
        double measuredLufs = 0;    // of the render, before the gain; minus infinity when nothing passed the gates
        double gainDb = 0;          // before the limiter
        double outputLufs = 0;      // of the file as written (for AAC, as decoded); minus infinity as above
        double outputPeakDb = 0;    // its true peak in dBTP, measured the same way; minus infinity when silent
    };

    // A file's loudness and true peak as a player decodes it.
    struct FileMeasure
    {
        double lufs = 0;
        double truePeakDb = 0;
        double seconds = 0;
    };
    // Nothing when the file can't be read (or `cancelled` answers true);
    // `progress` gets the fraction decoded.
    static std::optional<FileMeasure> measureFile (const juce::File& file);
    static std::optional<FileMeasure> measureFile (const juce::File& file, const std::function<bool()>& cancelled,
                                                   const std::function<void (double)>& progress);

    // Blocking; everything happens on the calling thread, callbacks included.
    // `files` maps each entry id to its track's file. `progress` (may be
    // empty) gets a fraction that never decreases; `cancelled` (may be empty)
    // is asked before every block. On failure or cancellation there is no
    // result and `error` holds a sentence for the user.
    static std::optional<Result> run (const tunelark::MixTimeline& timeline, const std::map<std::string, juce::File>& files,
                                      const juce::File& out, const Options& options, const std::function<void (double)>& progress,
                                      const std::function<bool()>& cancelled, juce::String& error);

    // Empty when the audio of every entry of the timeline (its stems, or its
    // file) is there, is still the audio its track's analysis was made of (as
    // long as it was then, and with its size and modification time where they
    // are known) and can be read to the end of what the mix plays
    // of it within the options' span; otherwise the sentence that stops the
    // export, naming the tracks: "Can't export: 'Night Drive' is missing.
    // Relink or remove it.", "... 'Chaos Fog' can't be read to its end. ...",
    // "... 'Intro' has changed since it was analysed. ...", "... 'Intro' is
    // missing its drums stem. ..."
    static juce::String checkSources (const tunelark::MixTimeline& timeline, const std::map<std::string, juce::File>& files,
                                      const Options& options);
    // How much a file's decoded length may differ from what the mix takes
    // it to be: listed lengths and decoders differ by a few milliseconds.
    static constexpr double readToEndTolerance = 0.25;

    // The first guess of the gain in dB for a render of this loudness: toward
    // the target when normalising, none when the loudness isn't a number.
    // The limiter after it holds the peaks.
    static double gainDbFor (double measuredLufs, bool normalise, double targetLufs);

    // Writes the CUE sheet (the audio file's name with ".cue") and, only
    // when that worked, the tracklist (".txt") beside an exported mix file,
    // each replacing an older file whole and ending its lines in CR LF.
    // True when both were written; a file that couldn't be written is left
    // as it was.
    static bool writeCueAndTracklist (const juce::File& audioFile, const juce::String& mixTitle,
                                      const std::vector<tunelark::TracklistRow>& rows, const std::vector<double>& startTimes);

    static constexpr double tailSeconds = 2.0;
    static constexpr int blockFrames = 32768;
    static constexpr int aacBlockFrames = 8192;
    static constexpr double ceilingDb = -1.0; // true peak, dBTP
    // Files aim this far under the ceiling by our own (fine, 4x) meter: the
    // waveform between its points, which 8x-oversampling meters see, goes a
    // little higher, and other 4x meters' interpolators read a little apart.
    static constexpr double truePeakMargin = 0.2;
    // An AAC file's limiter holds it this much lower again: the decoded
    // waveform passes the encoder's input by 0.4 to 0.85 dB on loud real
    // mixes normalised to -14 LUFS, with the encoder's settings (see AacWriter).
    static constexpr double encoderMargin = 1.0;
    // A file whose measured true peak passes its aim by more than this (a
    // float's rounding) is written again, the limiter's ceiling lowered by
    // the excess and this much more, up to this many writes in all.
    static constexpr double ceilingTolerance = 0.01;
    static constexpr double rewriteMargin = 0.02;
    static constexpr int maxWrites = 3;
    // How far from the target a limited file may land before the gain is
    // changed and measured again, and how often that is done at most (see
    // searchLoudness).
    static constexpr double loudnessTolerance = 0.1;
    static constexpr int maxLoudnessProbes = 4;
    // The part of a gain raise of the limiter's input that reached its
    // output's loudness, from two probes: between minRaiseReaching (a limiter
    // working hard, where a raise would crush the file) and 1.
    static double raiseReaching (double gainRaiseDb, double loudnessRaise);
    static constexpr double minRaiseReaching = 0.25;

    // The search for the normalising gain through the limiter. From the
    // probes so far (a gain and the loudness it gave, in the order made):
    // done, with the file's gain, once the last landed within the tolerance
    // of the target, or fell short at mostGainDb, or mostProbes were made (then
    // the loudest gain found short of the target: a file never goes past its
    // target on a gain nobody measured); else the next probe's gain, by the
    // part of the last raise that reached the file until one probe has gone
    // over the target, and between the closest under and over it from then on.
    struct LoudnessProbe
    {
        double gainDb = 0, lufs = 0;
    };
    struct SearchStep
    {
        bool done = true;
        double gainDb = 0;
    };
    static SearchStep searchLoudness (const std::vector<LoudnessProbe>& probes, double targetLufs, double mostGainDb,
                                      int mostProbes = maxLoudnessProbes);

    // The loudness in LU the AAC encoder takes off a render (`render`, at
    // `rate`) with this gain before a limiter at this ceiling (dBTP), as
    // FFmpeg decodes the file: measured on lossExcerpts excerpts of
    // lossExcerptSeconds spread over it (all of a render too short for them),
    // encoded together. Within plus or minus mostEncoderLoss; 0 when it
    // couldn't be measured or `cancelled` answers true.
    static double encoderLoss (juce::AudioFormatReader& render, double rate, double gainDb, double ceilingDb,
                               const std::function<bool()>& cancelled);
    static constexpr int lossExcerpts = 16;
    static constexpr double lossExcerptSeconds = 1.5;
    // White noise, as bright as a mix gets, loses 1.1 LU at 44.1 kHz and 1.6 at 48.
    static constexpr double mostEncoderLoss = 3.0;
};
