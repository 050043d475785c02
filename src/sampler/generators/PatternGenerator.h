#pragma once

#include "sampler/documents/Kit.h"
#include "sampler/generators/DrumRoles.h"
#include "sampler/generators/GenVocabulary.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tunelark::sampler
{
// What the generate page asks for. The studio keeps one and fills in `pad`
// (and, for Drums, `roles`) for each run.
struct GenerateOptions
{
    int mode = modeDrums;
    std::uint32_t seed = 1;
    int pad = 0;                  // the selected pad 0..15
    std::uint16_t lockedPads = 0; // bit p: pad p's row is left alone
    double density = 0.5;         // 0..1
    double complexity = 0.5;      // 0..1
    int style = 0;                // drum style 0..7
    std::array<int, 16> roles{};  // drum role heard from each pad's sound
    int pulsePads = 3;            // Pulses: 2..6 pads
    juce::String key = "8A";      // Camelot key, named in the Melody message
    int scale = 0;                // 0..6
    int octaves = 1;              // 1 or 2
    bool bassline = false;
    int progression = -1; // index into progressions (scale); outside the table picks one
    int chordStyle = 0;   // 0..5
    int voices = 3;       // notes per chord, 2..4
    int variations = 1;   // variation banks, 1..3
    double amount = 0.5;  // 0..1, how far variations stray
    int chops = 8;        // Vocal chops: 2..16 pads
};

// A run's result. The studio applies it when `hits` is above 0 or there are
// variation banks, and otherwise shows `message`.
struct GeneratedKit
{
    Bank bank;                    // the new version of the bank on screen
    std::vector<Bank> variations; // banks for the ones after it
    std::vector<int> changedPads; // pads of `bank` whose sound settings were replaced
    int hits = 0;                 // set steps in `bank` and all `variations`
    juce::String message;
};

// Writes a pattern for banks[bankIndex]; never touches `banks`. The same
// options on the same bank give the same result.
GeneratedKit generate (const std::vector<Bank>& banks, int bankIndex, const GenerateOptions& options);

// Non-zero step bytes among all 16 x 64, also those past the bank's length.
int countHits (const Bank& bank);
} // namespace tunelark::sampler
