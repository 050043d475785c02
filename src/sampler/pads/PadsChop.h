#pragma once

// The pure parts of chopping a track onto the pads: the chop-by lengths, the
// hits finder over a mono stretch of the track, and where each slice lies in
// the decoded audio. The screen's "Chop to pads" strings them together.

#include "sampler/generators/KeySlices.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tunelark::sampler::chop
{
// Hits are looked for in mono at this rate, in frames of hitFrame samples
// hitHop apart; two hits are at least hitSpacing frames (about 93 ms) apart.
constexpr double hitsRate = 22050;
constexpr int hitFrame = 1024;
constexpr int hitHop = 256;
constexpr int hitSpacing = 8; // ceil (0.09 * 22050 / 256)

// Slices shorter than this many samples after decoding are left out.
constexpr int shortestSlice = 64;

// The decoded stretch that feeds the pads is at most this long.
constexpr double longestDecode = 120.0;

// Beats per slice of the chop-by choices "1 beat", "2 beats", "1 bar",
// "2 bars"; 0 for "Hits" (4) and anything else.
double beatsPerSlice (int chopBy);

// How far past the start hits are looked for: 64 beats at a known tempo, else 30 s.
double hitsWindowSeconds (std::optional<double> bpm);

// A stretch of a file as one mono signal (the mean of its channels) at a
// given rate: sample k of `samples` is sample first + k of the whole file
// decoded at that rate, which holds `total` samples.
struct MonoWindow
{
    std::vector<float> samples;
    std::int64_t first = 0;
    std::int64_t total = 0;
};

// Decodes only startSeconds..endSeconds of a file (plus a short lead on both
// sides, so the resampler's edges fall outside it), however long the file.
// Nothing when no format opens the file or it holds no frames.
std::optional<MonoWindow> decodeMonoWindow (const juce::File& file, double startSeconds, double endSeconds, double rate = hitsRate);

// The start samples (indices into signal, ascending) of up to `count` hits
// between begin and end: the frames of hitFrame samples, hitHop apart, whose
// loudness rises most, strongest first, none within hitSpacing frames of a
// stronger one. A first frame that is loud already counts as a hit.
std::vector<std::size_t> findHits (const std::vector<float>& signal, std::size_t begin, std::size_t end, int count);

// Up to `count` slices by hits from `start` for `windowSeconds`, not past
// `duration`, on a window decoded at hitsRate: each runs from its hit to the
// next one, the last to the end of the searched stretch.
std::vector<Slice> hitSlices (const MonoWindow& window, double start, double windowSeconds, double duration, int count);

// Where a slice lies in audio decoded from the first slice's start: its first
// sample and its length, both within the `decoded` samples at `rate`.
struct SliceSpan
{
    std::int64_t start = 0;
    std::int64_t length = 0;
};
std::vector<SliceSpan> planSlices (const std::vector<Slice>& slices, std::int64_t decoded, double rate);

// The name a stem gives its slices after the track's title: "Vox", "Drums",
// "Bass", "Other", "Guitar" or "Piano" for the kinds 0 to 5, else "Other".
juce::String stemPadName (int kind);
} // namespace tunelark::sampler::chop
