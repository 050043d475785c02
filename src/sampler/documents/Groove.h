#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tunelark::sampler
{
// One piece of audio that clips play: a WAV file in the groove's phrases folder.
struct Phrase
{
    juce::String id;
    juce::String name;
    juce::String file; // file name only, inside the phrases folder
    double bpm = 120;  // tempo the phrase was made at
    int bars = 1;
    double gain = 1.0;                // linear, 0..2
    std::vector<juce::String> layers; // the passes of a layered take; file names in the same folder
};

// A phrase placed on a track. Lengths in beats; L = 4 x bars.
struct Clip
{
    juce::String phrase; // id of the phrase it plays
    int bar = 0;
    int bars = 1;
    double trimStart = 0;
    double trimEnd = 0;
    double offset = 0; // beats into the phrase where the clip starts playing
    double gainDb = 0;
    double fadeIn = 0;
    double fadeOut = 0;
    bool reverse = false;
    int semitones = 0; // -24..24, the length stays
    int cents = 0;     // -50..50
};

// One lane of the groove.
struct GrooveTrack
{
    juce::String name;
    std::vector<Clip> clips; // sorted by bar, never overlapping
    double volume = 0.8;
    double pan = 0; // left x min(1 - pan, 1), right x min(1 + pan, 1)
    bool mute = false;
    bool solo = false;
    bool recording = false;
    int input = 0; // 0 the microphones, 1 the device's first two inputs
    bool stereo = false;
    bool monitor = false;
};

// The groove document: phrases arranged on tracks over a fixed number of bars.
struct Groove
{
    Groove()
    {
        for (int i = 1; i <= 4; ++i)
        {
            GrooveTrack track;
            track.name = "Track " + juce::String (i);
            tracks.push_back (track);
        }
    }

    // Puts a copy of the clip on the track, clamped into the arrangement; it
    // shortens the clip that starts before it and overlaps, and removes those
    // that start under it. An index out of range changes nothing.
    void placeClip (int track, Clip clip);
    // The first clip of the track covering the bar; null when none does.
    const Clip* clipAt (int track, int bar) const;

    double bpm = 120;
    int bars = 16;
    double masterVolume = 0.85;
    bool limiter = true;
    std::vector<Phrase> phrases;
    std::vector<GrooveTrack> tracks;
};
} // namespace tunelark::sampler
