#pragma once

// Tracks made with sox and whole renders of a mix, for the renderer's tests.

#include "mix/MixRenderer.h"
#include "stems/StemFilesLookup.h"
#include "support/TestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <optional>
#include <vector>

namespace mixtest
{
using Channels = std::vector<std::vector<float>>;

// Runs sox with no dither, so silence stays exactly zero.
inline bool sox (const juce::StringArray& arguments)
{
    juce::StringArray command{ "sox", "-D" };
    command.addArray (arguments);
    return testsupport::runProgram (command);
}

// A stereo click on every beat: a 200-frame square burst at 1500 Hz, then
// silence up to the next beat. The beat length must be a whole number of
// frames at the rate (120 BPM at 44100 Hz, 128 BPM at 48000 Hz).
inline bool makeClicks (const juce::File& file, double rate, double bpm, int beats)
{
    const auto period = (int) std::lround (60.0 / bpm * rate);
    return sox ({ "-n", "-r", juce::String ((int) rate), "-c", "2", "-b", "24", file.getFullPathName(), "synth", "200s", "square", "1500",
                  "gain", "-3", "pad", "0", juce::String (period - 200) + "s", "repeat", juce::String (beats - 1) });
}

// A stereo sine of `seconds` at `level` dB below full scale.
inline bool makeTone (const juce::File& file, double rate, double hz, double seconds, double levelDb = -12, int channels = 2)
{
    return sox ({ "-n", "-r", juce::String ((int) rate), "-c", juce::String (channels), "-b", "24", file.getFullPathName(), "synth",
                  juce::String (seconds), "sine", juce::String (hz), "gain", juce::String (levelDb) });
}

// A track of a mix: its tempo and length in bars.
inline tunelark::MixTimeline::Item item (const char* id, double bpm, double bars, double firstBeat = 0)
{
    tunelark::MixTimeline::Item it;
    it.entryId = id;
    it.bpm = bpm;
    it.firstBeat = firstBeat;
    it.duration = firstBeat + bars * 240 / bpm;
    return it;
}

// Renders everything the renderer gives, `block` frames a call.
inline Channels renderAll (MixRenderer& renderer, int block = 512, std::vector<int>* counts = nullptr)
{
    Channels out (2);
    juce::AudioBuffer<float> buffer (2, block);
    for (;;)
    {
        const int got = renderer.render (buffer, block);
        if (counts != nullptr)
            counts->push_back (got);
        if (got == 0)
            break;
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + got);
    }
    return out;
}

// Renders `frames` frames (or fewer at the end).
inline Channels renderFrames (MixRenderer& renderer, int frames, int block = 512)
{
    Channels out (2);
    juce::AudioBuffer<float> buffer (2, block);
    while ((int) out[0].size() < frames)
    {
        const int got = renderer.render (buffer, std::min (block, frames - (int) out[0].size()));
        if (got == 0)
            break;
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + got);
    }
    return out;
}

// The first frame at or after `from` whose level passes the threshold.
inline std::optional<size_t> onset (const std::vector<float>& x, size_t from = 0, float threshold = 0.05f)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return i;
    return std::nullopt;
}

// The lookup of stem files for the scope of a test, and empty again after.
class ScopedStemLookup
{
public:
    explicit ScopedStemLookup (tunelark::StemFilesLookup lookup) { tunelark::stemFilesLookup = std::move (lookup); }
    ~ScopedStemLookup() { tunelark::stemFilesLookup = nullptr; }
};
} // namespace mixtest
