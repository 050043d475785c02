/*
 * Decides which drum each of a bank's 16 pads plays. A pad's name is tried first, then the role
 * its sound was heard as, and finally missing core roles are handed to pads still without one. The
 * order matters, since each stage only fills what the earlier ones left as roleNone.
 */
#include "sampler/generators/DrumRoles.h"

#include <algorithm>

namespace tunelark::sampler
{
namespace
{
    // A role and the lower-case fragments that point to it. A space in a fragment marks a word
    // edge: " oh " needs the whole word, " tom" only a word's start, and "hat" matches anywhere.
    struct RoleWords
    {
        DrumRole role;
        std::vector<const char*> words;
    };

    // In the order they are tried: "open hat" must win over "hat".
    const std::vector<RoleWords>& roleWords()
    {
        static const std::vector<RoleWords> table{
            { roleOpenHat, { "open hat", "open hh", " oh ", "openhat", "open hi" } },
            { roleKick, { "kick", " bd ", "bass drum", " kik" } },
            { roleSnare, { "snare", " sd ", " snr", " rim" } },
            { roleClap, { "clap", " cp ", " clp" } },
            { roleHat, { "hat", " hh ", "cymbal", "ride", "shaker", " ch " } },
            { rolePerc, { "perc", " tom", "conga", "bongo", "cowbell", "tamb", "clave", "block", "shk" } },
        };
        return table;
    }

    DrumRole roleFromName (const juce::String& name)
    {
        // Digits and separators read as word breaks: "BD_01" is " bd    ".
        auto text = name.toLowerCase();
        for (auto c : juce::String ("-_.0123456789"))
            text = text.replaceCharacter (c, ' ');
        // The added spaces let the first and last words match fragments with edges, so a name that
        // is just "BD" is found.
        text = " " + text + " ";
        // The first group with a match wins: "Snare Clap" becomes a snare.
        for (const auto& group : roleWords())
            for (auto word : group.words)
                if (text.contains (word))
                    return group.role;
        return roleNone;
    }
} // namespace

std::array<DrumRole, 16> assignDrumRoles (const Bank& bank, const std::array<int, 16>& analysed)
{
    std::array<DrumRole, 16> roles;
    roles.fill (roleNone);

    for (int p = 0; p < 16; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        if (!padHasSound (pad))
            continue;
        roles[(size_t) p] = roleFromName (pad.name);
        if (roles[(size_t) p] == roleNone && pad.bus == 0 && pad.mode != 2)
        {
            const auto heard = analysed[(size_t) p];
            // The range test keeps a stray number such as 9 from being cast to a role that doesn't
            // exist.
            roles[(size_t) p] = heard >= roleNone && heard <= rolePerc ? (DrumRole) heard : roleNone;
        }
    }

    // The core roles nobody has go to the first free pads, Drums-bus pads first.
    static const DrumRole core[] = { roleKick, roleSnare, roleHat, roleOpenHat, rolePerc };
    for (int pass = 0; pass < 2; ++pass)
        for (auto role : core)
        {
            // Checked again in the second pass, so a role placed in the first isn't given out
            // twice.
            if (std::find (roles.begin(), roles.end(), role) != roles.end())
                continue;
            for (int p = 0; p < 16; ++p)
            {
                const auto& pad = bank.pads[(size_t) p];
                if (padHasSound (pad) && roles[(size_t) p] == roleNone && (pass == 1 || pad.bus == 0))
                {
                    roles[(size_t) p] = role;
                    break;
                }
            }
        }
    return roles;
}
} // namespace tunelark::sampler
