#pragma once

#include <array>
#include <vector>

namespace tunelark::sampler
{
namespace arp
{
    // A pad's arpeggiator. For now only its switch.
    struct Settings
    {
        bool on = false;
    };
} // namespace arp

// One pad of a bank. For now only its arpeggiator.
struct Pad
{
    arp::Settings arp;
};

// Sixteen pads played together.
struct Bank
{
    std::array<Pad, 16> pads;
};

// A stored snapshot of the kit's mix. For now only whether the slot is in use.
struct Scene
{
    bool saved = false;
};

// The sampler's document: banks of pads and eight scene slots. For now only
// what the live decks read of it.
struct Kit
{
    std::vector<Bank> banks = std::vector<Bank> (1);
    std::array<Scene, 8> scenes;
};
} // namespace tunelark::sampler
