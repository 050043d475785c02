#include "sampler/generators/DrumRoles.h"

#include "GenFixtures.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using genfixtures::soundPad;

namespace
{
std::array<DrumRole, 16> rolesOf (const Bank& bank, std::array<int, 16> analysed = {})
{
    return assignDrumRoles (bank, analysed);
}
} // namespace

TEST (DrumRoles, FromPadNames)
{
    const std::pair<const char*, DrumRole> cases[] = {
        { "Kick 808", roleKick },    { "BD_01", roleKick },       { "Kick snare", roleKick }, { "Open-HH", roleOpenHat },
        { "OH", roleOpenHat },       { "Open Hat", roleOpenHat }, { "Hi-Hat", roleHat },      { "HH", roleHat },
        { "Rimshot", roleSnare },    { "CP", roleClap },          { "Shaker", roleHat },      { "Shk", rolePerc },
        { "Crash cymbal", roleHat }, { "Conga.wav", rolePerc },   { "808", roleNone },        { "Bottom", roleNone },
    };
    for (const auto& [name, role] : cases)
    {
        // The name decides before any analysed role, and every pad here is on
        // a loop so that a missing match can't fall back to one.
        Bank bank;
        bank.pads[0] = soundPad (name);
        bank.pads[0].mode = 2;
        std::array<int, 16> analysed{};
        analysed[0] = roleSnare;
        const auto roles = rolesOf (bank, analysed);
        // A pad without a match is handed the missing kick instead.
        EXPECT_EQ (roles[0], role == roleNone ? roleKick : role) << name;
    }
}

TEST (DrumRoles, AnalysedRoleOnlyForOneShotsOnTheDrumsBus)
{
    Bank bank;
    for (int p = 0; p < 4; ++p)
        bank.pads[(size_t) p] = soundPad ("808");
    bank.pads[0].bus = 0;                 // takes its analysed role
    bank.pads[1].bus = 1;                 // a Bass-bus pad stays none
    bank.pads[2].mode = 2;                // a loop stays none
    bank.pads[3].sample = juce::String(); // no sound: none whatever its name
    bank.pads[4].name = "Kick";           // nameless of a sound too
    std::array<int, 16> analysed{};
    analysed.fill (roleKick);
    analysed[0] = roleClap;

    const auto roles = rolesOf (bank, analysed);
    EXPECT_EQ (roles[0], roleClap);
    // Kick goes to the first free Drums-bus pad (the loop, pad 3), snare then
    // to the Bass-bus pad in the second pass; nothing is left for the rest.
    EXPECT_EQ (roles[2], roleKick);
    EXPECT_EQ (roles[1], roleSnare);
    EXPECT_EQ (roles[3], roleNone);
    EXPECT_EQ (roles[4], roleNone);
}

TEST (DrumRoles, MissingCoreRolesAreHandedOutInTwoPasses)
{
    Bank unnamed;
    for (auto& pad : unnamed.pads)
        pad = soundPad ("Thing");
    const auto roles = rolesOf (unnamed);
    const DrumRole firstFive[] = { roleKick, roleSnare, roleHat, roleOpenHat, rolePerc };
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ (roles[(size_t) p], p < 5 ? firstFive[p] : roleNone) << p;

    // The first pass wants the Drums bus; the second takes any free pad.
    Bank mixed;
    mixed.pads[0] = soundPad ("Snare");
    mixed.pads[1] = soundPad ("Pad", 2);
    mixed.pads[2] = soundPad ("Thing");
    mixed.pads[3] = soundPad ("Loop", 1);
    const auto handed = rolesOf (mixed);
    EXPECT_EQ (handed[0], roleSnare);
    EXPECT_EQ (handed[2], roleKick);
    EXPECT_EQ (handed[1], roleHat);
    EXPECT_EQ (handed[3], roleOpenHat);

    // A lone clap gets nothing else: no pad is free.
    Bank clap;
    clap.pads[5] = soundPad ("Clap");
    const auto lone = rolesOf (clap);
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ (lone[(size_t) p], p == 5 ? roleClap : roleNone);
}
