#pragma once

#include "library/MusicalKey.h"

#include <optional>
#include <string>
#include <vector>

namespace tunelark
{
// One track to put in order.
struct AutoOrderItem
{
    std::string id; // the caller's own id (a track or an entry), handed back unchanged
    std::optional<double> bpm;
    std::optional<MusicalKey> key;
    double energy = 0.5; // 0..1
};

// Puts tracks into an order that flows: the given first one (or else the
// slowest, the calmer of equally fast ones), then again and again the
// remaining track that follows the last one best by key, tempo and energy.
// Ties go to the track that came first. Every item comes back exactly once.
std::vector<AutoOrderItem> autoOrder (std::vector<AutoOrderItem> items, const std::optional<std::string>& firstId = std::nullopt);

// What it costs to play `next` after `last`: 2 per step around the circle of
// fifths (plus one step between major and minor), half a point per percent of
// speed change (half and double time are free), and 4 per unit of energy
// lost. An unknown key or tempo costs 3.
double autoOrderCost (const AutoOrderItem& last, const AutoOrderItem& next);
} // namespace tunelark
