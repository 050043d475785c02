#pragma once

#include "library/Track.h"

#include <cstdint>
#include <vector>

namespace tunelark
{
// Tracks by the exact path of their file, as their places in a list of
// tracks, kept in one open-addressed table: one block of memory however many
// tracks. A set of path strings takes two small blocks a track, and letting
// 50,000 of them go (and the allocator merging them at its next large
// request) held the message thread for tens of milliseconds at an import's
// end. The table holds places, not paths: it is only as good as the list
// it was made from, so its users make it again when that list changes other
// than at its end.
class PathIndex
{
public:
    bool empty() const noexcept { return used == 0; }
    size_t size() const noexcept { return used; }

    // Forgets every place and lets the table's memory go.
    void clear() noexcept;
    void reserve (size_t count);

    // Takes in the track at this place in the list.
    void add (const std::vector<Track>& tracks, size_t place);

    // The first place taken in whose track (in this list) has exactly this
    // path, or -1 when there is none.
    int64_t find (const std::vector<Track>& tracks, const juce::String& path) const;

private:
    static constexpr uint32_t none = 0xffffffffu;
    struct Slot
    {
        uint64_t hash = 0; // kept, so growing reads no track and most misses compare no text
        uint32_t place = none;
    };
    std::vector<Slot> slots; // a power of two, never more than half used
    size_t used = 0;

    void resize (size_t capacity); // a power of two, at least twice what is used
};
} // namespace tunelark
