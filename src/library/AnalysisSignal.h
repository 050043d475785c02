#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/MixedRadixFft.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tunelark
{
// Asked between steps and inside long loops of the analysis; once it says
// true the work gives up and returns what it has (callers then discard it).
// An empty function never stops.
using StopCheck = std::function<bool()>;

// A whole file as one mono signal.
struct MonoAudio
{
    std::vector<float> samples; // the mean of the file's channels, in its own scale
    double sampleRate = 0;      // always the rate that was asked for
};

// Why a file can't be read, from what the file system says of it: a
// sentence for the user that starts "Can't read: ".
juce::String unreadableFileReason (const juce::File& file);

// A file's audio through the shared format manager as the mean of its
// channels at `targetRate`, handed out a block at a time, so that a long
// track never sits in memory whole. A file whose rate differs from it by
// 0.5 Hz or more is resampled (libsoxr, high quality) with its delay made up
// for, so that a sound at time t of the file is at time t of the result.
class MonoDecoder
{
public:
    MonoDecoder (const juce::File& file, double targetRate);
    ~MonoDecoder();

    // False when no format opens the file, it has no frames, or it is too
    // long for sample positions of 32 bits; problem() says which.
    bool opened() const { return outputLength > 0 && !failedRead && whyNot.isEmpty(); }
    // The number of samples read() gives in all.
    juce::int64 length() const { return outputLength; }

    // The next samples, up to `count`, into `dest`; how many. 0 at the end,
    // and 0 with failed() once a read of the file fails (a drive pulled out,
    // the file gone): then problem() says so.
    int read (float* dest, int count);
    bool failed() const { return failedRead; }
    const juce::String& problem() const { return whyNot; }

private:
    struct Source;
    juce::File file;
    std::unique_ptr<Source> source;
    juce::int64 inputLength = 0, inputRead = 0, outputLength = 0, produced = 0;
    int channels = 0;
    size_t taken = 0;
    bool failedRead = false, flushed = false;
    juce::String whyNot;

    bool decodeMore();
    void fail();
};

// Decodes a whole file with MonoDecoder into one signal. Nothing when it
// doesn't open, a read fails (with the sentence in `problem`, when given),
// or the work was stopped.
std::optional<MonoAudio> decodeMono (const juce::File& file, double targetRate, const StopCheck& shouldStop = {},
                                     juce::String* problem = nullptr);

// Resamples a whole signal by `ratio` (source rate over target rate) into
// floor(size / ratio) samples: output k is the source at position k * ratio,
// to the sample. Empty when stopped.
std::vector<float> resampleMono (std::vector<float> samples, double ratio, const StopCheck& shouldStop = {});

// The magnitude spectrum of windowed frames: a periodic Hann window, the
// unnormalised real FFT, and n / 2 magnitudes of which bin 0 joins DC and
// Nyquist and the others are twice the bin's magnitude. Not for sharing
// between threads: it keeps its work area.
class MagnitudeSpectrum
{
public:
    explicit MagnitudeSpectrum (int size); // a power of two, 2 or more

    int size() const { return n; }

    // The spectrum of the frame starting at `start`, zero-padded past the end
    // of the signal, into `out` (resized to size() / 2). Only the first
    // `bins` magnitudes are worked out (bin 0 always); the rest of `out` is
    // left as it was.
    void magnitudes (const std::vector<float>& signal, size_t start, std::vector<float>& out, size_t bins = (size_t) -1);

private:
    int n;
    MixedRadixFft fft;
    std::vector<float> window, re, im, turnRe, turnIm, mirrorRe, mirrorIm;
};

// A long series of values of 0 or more in 16 bits each, with one scale for
// each block of 1024 (the block's largest value is 65535 of it): half the
// memory of floats, each value within 1/128000 of its block's largest. Blocks
// lie at fixed places from the first value, so a series appended in pieces
// holds exactly what it holds appended whole.
class PackedSeries
{
public:
    void reserve (size_t count);
    void append (const float* values, size_t count);

    size_t size() const { return codes.size(); }
    bool empty() const { return codes.empty(); }
    float operator[] (size_t i) const { return (float) codes[i] * scales[i >> blockBits]; }
    // `count` values from `from` as floats into `out`, each as operator[] gives it.
    void unpack (size_t from, size_t count, float* out) const;
    // Values [from, to) as floats.
    std::vector<float> values (size_t from, size_t to) const;
    std::vector<float> values() const { return values (0, size()); }

    bool operator== (const PackedSeries& other) const { return codes == other.codes && scales == other.scales; }

private:
    static constexpr size_t blockBits = 10, blockSize = (size_t) 1 << blockBits;
    std::vector<juce::uint16> codes;
    std::vector<float> scales;
    std::vector<float> open; // the last block's values while it is not yet full

    void packLastBlock();
};

// The onset strength of a signal in three bands besides the whole: each the
// same measure as the whole envelope over part of the spectrum. A kick stands
// out in the low band, snares, claps, chords and melody in the middle one,
// hats and cymbals in the high one. Every value is worked out from one
// 1024-sample frame and the frames before it, so the bands can be made as a
// signal is decoded. Held packed: over hours of audio they are much of what
// an analysis keeps, and the grid reads them only as sums over many frames.
struct OnsetBands
{
    PackedSeries low;  // up to 190 Hz (bins 1 to 4: a kick, from the top of its sweep down)
    PackedSeries mid;  // 190 Hz to 2 kHz (bins 5 to 46)
    PackedSeries high; // above 4 kHz (bins 93 up)
    // How loud the music is up to 2 kHz (bass, chords, melody, the snare's
    // body), not how it rises: the mean log magnitude of bins 1 to 46, one
    // value for each two frames (value i of frames 2i and 2i + 1). The flux
    // can't tell a note that rings on from a short one; this can.
    PackedSeries loudness;

    size_t size() const { return low.size(); }
    // Appends the loudness of the next frames, one value a frame, pairing them.
    void appendLoudness (const float* values, size_t count);

private:
    float pendingLoudness = 0; // the first frame of a pair whose second is still to come
    bool loudnessPending = false;
};

// The same bands as floats, before they are packed; loudness one value a frame.
struct OnsetBandValues
{
    std::vector<float> low, mid, high, loudness;
};

// The onset strength of a signal: the half-wave rectified spectral flux of
// 1024-sample frames 256 apart (log-compressed magnitudes), less its trailing
// mean over 16 frames, floored at 0. Value k is the frame that starts at
// sample 256 k. Empty for fewer than 1280 samples or when stopped.
// `bands`, when given, gets the same measure in each of its bands.
std::vector<float> onsetEnvelope (const std::vector<float>& samples, const StopCheck& shouldStop = {}, OnsetBands* bands = nullptr);
// The same, with the bands as floats (a window of a longer signal, whose bands
// are packed as part of the whole).
std::vector<float> onsetEnvelope (const std::vector<float>& samples, const StopCheck& shouldStop, OnsetBandValues& bands);

// The element at index size / 2 of the sorted values (the upper middle one
// for an even count); 0 for none.
double median (std::vector<double> values);
} // namespace tunelark
