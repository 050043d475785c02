/*
 * Builds the banks that generator tests feed in, runs the generator on them and turns what comes
 * back into text that can be compared line by line. A test makes a bank, fills in its options and
 * calls run(); resultText() then prints a header and hands the bank and each variation to
 * bankText(), which prints changed locks through lockText(). The golden tests match this text
 * against stored files, so its field order, spacing and numbering matter as much as the values.
 */
#pragma once

// Small banks for the generator tests and the "[gen]" text form of a result.

#include "sampler/generators/PatternGenerator.h"

#include <cstdio>
#include <vector>

namespace genfixtures
{
using namespace tunelark::sampler;

// Without a sample name the file name comes from the pad name, so "Hi-Hat" gets hi-hat.wav.
// Passing one lets pads with different names share a sound, as the two vocal slices do with
// vox.wav.
inline Pad soundPad (const char* name, int bus = 0, const char* sample = nullptr)
{
    Pad pad;
    pad.name = name;
    pad.sample = juce::String (sample != nullptr ? sample : name).toLowerCase() + ".wav";
    pad.bus = bus;
    return pad;
}

// Counted from zero. The bank only gives this pad its steps; a test has to lock it by setting bit
// 10 in lockedPads.
inline constexpr int lockedPad = 10;

// Named drums, a keys pad, a bass instrument, two vocal slices and a locked
// shaker that already plays, five empty pads; a plain pattern to vary.
inline Bank fixtureBank (int length)
{
    Bank bank;
    bank.length = length;
    const char* drums[] = { "Kick", "Snare", "Clap", "Hi-Hat", "Open Hat", "Conga" };
    for (int p = 0; p < 6; ++p)
        bank.pads[(size_t) p] = soundPad (drums[p]);
    bank.pads[6] = soundPad ("Keys", 2);
    bank.pads[7].name = "Sub";
    bank.pads[7].bus = 1;
    bank.pads[7].instrument = Instrument{};
    bank.pads[8] = soundPad ("Vox 1", 3, "vox");
    bank.pads[9] = soundPad ("Vox 2", 3, "vox");
    bank.pads[lockedPad] = soundPad ("Shaker");
    bank.layer = true;

    const int keyPitches[] = { 0, 3, 7, -2 };
    for (int s = 0; s < length; ++s)
    {
        // The bar repeats every 16 steps, so a length of 24 ends with half a bar.
        const int t = s % 16;
        if (t == 0 || t == 8)
            bank.steps[0][(size_t) s] = 110;
        if (t == 4 || t == 12)
            bank.steps[1][(size_t) s] = 100;
        if (t % 2 == 0)
            bank.steps[3][(size_t) s] = 80;
        if (t == 7)
            bank.steps[5][(size_t) s] = 90;
        if (t % 4 == 1)
        {
            bank.steps[lockedPad][(size_t) s] = 70;
            // A lock off its default lets a test notice changed locks on the locked pad, not only
            // changed steps.
            bank.locks[lockedPad][(size_t) s].chance = 50;
        }
        if (t == 0 || t == 3 || t == 6 || t == 10)
        {
            bank.steps[6][(size_t) s] = 96;
            bank.locks[6][(size_t) s].pitch = keyPitches[(t == 0 ? 0 : t == 3 ? 1 : t == 6 ? 2 : 3)];
        }
    }
    return bank;
}

// Sixteen sounding pads with the names of a drum kit and no pattern.
inline Bank sixteenPads (int length = 64)
{
    Bank bank;
    bank.length = length;
    const char* names[] = { "Kick",  "Snare",   "Clap",   "Hat",    "Open Hat", "Perc",  "Tom", "Ride",
                            "Conga", "Cowbell", "Shaker", "Kick 2", "Snare 2",  "Hat 2", "Rim", "Clave" };
    for (int p = 0; p < 16; ++p)
        bank.pads[(size_t) p] = soundPad (names[p]);
    return bank;
}

// Steps, step locks, length and pad names and sounds.
inline bool samePattern (const Bank& a, const Bank& b)
{
    // Whole rows are compared, so a stray step past the length counts as a difference. Bus, layer
    // and the other pad settings are left out.
    if (a.steps != b.steps || a.length != b.length)
        return false;
    for (size_t p = 0; p < 16; ++p)
    {
        if (a.locks[p] != b.locks[p] || a.pads[p].name != b.pads[p].name || a.pads[p].sample != b.pads[p].sample)
            return false;
    }
    return true;
}

inline GeneratedKit run (const Bank& bank, const GenerateOptions& options)
{
    // The vector holds a copy, so the caller's bank stays as it was and can be compared with the
    // result.
    return generate (std::vector<Bank>{ bank }, 0, options);
}

inline juce::String lockText (const StepLock& lock)
{
    // A fresh lock supplies the defaults, so only fields that differ are printed: a chance of 50
    // gives " chance 50", an untouched lock nothing.
    const StepLock d;
    juce::String t;
    const auto field = [&] (const char* name, int value, int standard)
    {
        if (value != standard)
            t << " " << name << " " << value;
    };
    field ("pitch", lock.pitch, d.pitch);
    field ("filter", lock.filter, d.filter);
    field ("pan", lock.pan, d.pan);
    field ("fx", lock.fx, d.fx);
    field ("chance", lock.chance, d.chance);
    field ("ratchet", lock.ratchet, d.ratchet);
    field ("when", lock.when, d.when);
    field ("len", lock.len, d.len);
    field ("nudge", lock.nudge, d.nudge);
    return t;
}

// One line per row that plays: each step's velocity or "."; then one line
// per step whose lock differs from the default.
inline juce::String bankText (const Bank& bank)
{
    juce::String t;
    const auto length = std::clamp (bank.length, 0, Bank::maxSteps);
    for (int p = 0; p < 16; ++p)
    {
        juce::String row;
        bool any = false;
        for (int s = 0; s < length; ++s)
        {
            const auto v = bank.steps[(size_t) p][(size_t) s];
            any = any || v != 0;
            // Each step takes four characters, hit or not, so the columns line up between rows.
            row << (v != 0 ? juce::String (v).paddedLeft (' ', 4) : juce::String ("   ."));
        }
        bool locked = false;
        // Locks are searched over all maxSteps, not just the length, so one left past the end, or
        // on a silent row, still shows up in the text.
        for (int s = 0; s < Bank::maxSteps; ++s)
            locked = locked || !bank.locks[(size_t) p][(size_t) s].isDefault();
        if (!any && !locked)
            continue;
        // Pads and steps are stored from zero and printed from one.
        t << juce::String::formatted ("[gen]   %2d", p + 1) << row << " | " << bank.pads[(size_t) p].name << "\n";
        for (int s = 0; s < Bank::maxSteps; ++s)
            if (!bank.locks[(size_t) p][(size_t) s].isDefault())
                t << juce::String::formatted ("[gen]         step %2d:", s + 1) << lockText (bank.locks[(size_t) p][(size_t) s]) << "\n";
    }
    return t;
}

// The studio's trace header, then the grids of the bank and each variation.
inline juce::String resultText (const Bank& input, const GenerateOptions& options, const GeneratedKit& result)
{
    const auto roles = assignDrumRoles (input, options.roles);
    juce::String roleText;
    for (auto r : roles)
        roleText << (int) r << " ";
    juce::String t;
    t << juce::String::formatted ("[gen] %s seed %u: ", generatorModeKey (options.mode).toRawUTF8(), (unsigned) options.seed)
      << result.message << "; roles " << roleText << "\n";
    t << "[gen] length " << result.bank.length << ", hits " << result.hits;
    if (!result.changedPads.empty())
    {
        t << ", changed pads";
        for (auto p : result.changedPads)
            t << " " << (p + 1) << " (" << result.bank.pads[(size_t) p].name << ")";
    }
    t << "\n" << bankText (result.bank);
    for (size_t v = 0; v < result.variations.size(); ++v)
        t << "[gen] variation " << (int) v + 1 << (result.variations[v].layer ? " layer" : "") << "\n" << bankText (result.variations[v]);
    return t;
}
} // namespace genfixtures
