#pragma once

// The live decks' panels over the controller harness, with a track that
// looks analysed: tempo, key, artist, hot cues and an overview.

#include "decks/DecksHarness.h"

#include "app/Env.h"

#include <cmath>

namespace deckstest
{
// A 30-second overview at 120 BPM: kicks on the beats, snares on 2 and 4,
// hats between, and a quiet breakdown from 16 s to 20 s.
inline tunelark::Waveform demoWaveform (double seconds)
{
    tunelark::Waveform w;
    w.pointsPerSecond = 50.0;
    const int n = (int) (seconds * 50);
    for (int i = 0; i < n; ++i)
    {
        const auto t = i / 50.0;
        const auto beatPhase = std::fmod (t, 0.5) / 0.5;
        const auto beat = (int) (t / 0.5);
        const auto breakdown = std::fmod (t, 32.0) >= 16.0 && std::fmod (t, 32.0) < 20.0;
        const auto kick = breakdown ? 0.0 : std::exp (-6.0 * beatPhase);
        const auto snare = (beat % 2 == 1 && !breakdown) ? 0.7 * std::exp (-9.0 * beatPhase) : 0.0;
        const auto hat = std::abs (std::sin (juce::MathConstants<double>::twoPi * 2.0 * t)) * 0.35;
        const auto pad = breakdown ? 0.35 + 0.1 * std::sin (t * 3.0) : 0.15;
        w.low.push_back ((float) (0.15 + 0.8 * kick));
        w.mid.push_back ((float) juce::jmax (pad, snare));
        w.high.push_back ((float) (0.1 + hat * (breakdown ? 0.3 : 1.0) + 0.4 * snare));
    }
    return w;
}

class PanelsTest : public DecksTest
{
protected:
    // A library track with everything the analysis gives, not yet loaded.
    tunelark::Track& addAnalysedTrack (const juce::String& id, double seconds, double bpm, const juce::String& key)
    {
        auto& t = addTrack (id, seconds, bpm, 0.0);
        t.artist = "Artist " + id;
        t.key = key;
        state->library.waveforms[id] = std::make_shared<const tunelark::Waveform> (demoWaveform (seconds));
        return t;
    }

    // Where the pictures go: TUNELARK_SNAPSHOTS when set, else the test's temporary folder.
    juce::File snapshotFile (const juce::String& name)
    {
        const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
        const auto dir = folder.isNotEmpty() ? juce::File (folder) : temp.file ("snapshots");
        dir.createDirectory();
        return dir.getChildFile (name);
    }

    bool writePng (const juce::Image& image, const juce::String& name)
    {
        const auto file = snapshotFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
};
} // namespace deckstest
