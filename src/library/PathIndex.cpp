/*
 * Finds a track's place in a list by its path, with an open-addressed hash table probed linearly.
 * Slots hold a hash and a place but no path, so add and find need the list the places refer to.
 * The capacity is a power of two, which lets a mask wrap the probe, and add keeps at least half
 * the slots empty, so each probe ends.
 */
#include "library/PathIndex.h"

#include "library/StringHash.h"

#include <functional>

namespace tunelark
{
namespace
{
    uint64_t hashOf (const juce::String& path)
    {
        return (uint64_t) std::hash<std::string_view>{}(bytesOf (path));
    }
} // namespace

void PathIndex::clear() noexcept
{
    slots = {};
    used = 0;
}

void PathIndex::reserve (size_t count)
{
    size_t capacity = 16;
    // 20 paths need 40 slots, which rounds up to 64.
    while (capacity < count * 2)
        capacity *= 2;
    if (capacity > slots.size())
        resize (capacity);
}

void PathIndex::resize (size_t capacity)
{
    std::vector<Slot> old (capacity, Slot{});
    old.swap (slots);
    const auto mask = slots.size() - 1;
    for (const auto& slot : old)
    {
        if (slot.place == none)
            continue;
        // A new mask moves the home slot: hash 21 goes from 5 of 16 to 21 of 32. The stored hash
        // spares reading the paths again.
        for (auto i = (size_t) slot.hash & mask;; i = (i + 1) & mask)
            if (slots[i].place == none)
            {
                slots[i] = slot;
                break;
            }
    }
}

void PathIndex::add (const std::vector<Track>& tracks, size_t place)
{
    jassert (place < tracks.size() && place < none);
    if (slots.empty())
        slots.assign (16, Slot{});
    else if ((used + 1) * 2 > slots.size())
        resize (slots.size() * 2);
    const auto hash = hashOf (tracks[place].path);
    const auto mask = slots.size() - 1;
    for (auto i = (size_t) hash & mask;; i = (i + 1) & mask)
        if (slots[i].place == none)
        {
            slots[i] = { hash, (uint32_t) place };
            ++used;
            return;
        }
}

int64_t PathIndex::find (const std::vector<Track>& tracks, const juce::String& path) const
{
    if (used == 0)
        return -1;
    const auto hash = hashOf (path);
    const auto mask = slots.size() - 1;
    const auto text = bytesOf (path);
    // Every place of one path lies along its probe; the earliest in the list wins.
    int64_t first = -1;
    // Stopping at the first match would be wrong: a probe that wrapped past the table's end can
    // have its duplicates reversed by resize.
    for (auto i = (size_t) hash & mask; slots[i].place != none; i = (i + 1) & mask)
    {
        const auto& slot = slots[i];
        if (slot.hash == hash && slot.place < tracks.size() && (first < 0 || slot.place < first) &&
            bytesOf (tracks[slot.place].path) == text)
            first = slot.place;
    }
    return first;
}
} // namespace tunelark
