#pragma once

#include "sampler/Audio.h"

#include <juce_core/juce_core.h>

#include <array>

namespace samplerui
{
// The synth page's one note: two oscillators and a sub, a saturating
// four-stage low-pass with its own envelope, and an amplitude envelope.
struct SynthPatch
{
    int osc1Wave = 2; // 0 sine, 1 triangle, 2 saw, 3 square, 4 noise
    int osc2Wave = 3;
    double osc2Level = 0.4; // 0..1
    double detune = 0;      // semitones, -24..24
    double fine = -6;       // cents, -50..50
    double sub = 0.6;       // 0..1
    double cutoff = 380;    // Hz, 20..20000
    double resonance = 0.35;
    double envAmount = 0.45; // -1..1: six octaves of filter envelope either way
    double ampAttack = 0.003, ampDecay = 0.4, ampSustain = 0.8, ampRelease = 0.12;
    double filterAttack = 0.002, filterDecay = 0.22, filterSustain = 0.15, filterRelease = 0.12;
    double drive = 0.35;
    int note = 36;       // MIDI note, 24..96
    double length = 0.8; // seconds held, 0.2..8
};

struct SynthPreset
{
    const char* name;
    SynthPatch patch;
};

// Bass, Sub bass, Lead, Pluck, Pad, Keys, Brass, Noise hit.
extern const std::array<SynthPreset, 8> synthPresets;

// The sample rate every synth note is rendered at, whatever the device runs at.
constexpr double synthRate = 48000.0;

// The note as the synth voice plays it, before any level is set: mono, held
// for the patch's length and then released over its amplitude release.
// Pure double arithmetic from one fixed start state, so the same patch gives
// the same samples on every call, noise included.
juce::AudioBuffer<float> renderSynthVoice (const SynthPatch& patch);

// Brings the loudest sample to 0.891 (about -1 dBFS) unless the voice is
// silent, then ramps the last 5 ms down so the sample ends without a click.
void finishSynthVoice (juce::AudioBuffer<float>& mono);

// The note ready to go on a pad: the finished voice on both channels at 48 kHz.
tunelark::sampler::Audio renderSynthNote (const SynthPatch& patch);

// The Camelot code of the major key whose root is the note's pitch class.
juce::String synthSourceKey (int note);

// A preset's word in usage reports: lower case, blanks as "_" ("sub_bass").
juce::String synthPresetKey (int preset);
} // namespace samplerui
