#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tunelark::sampler
{
// Plays the kit's pads on the audio thread. For now nothing renders: the
// message thread queues note events into the ring and nothing takes them yet;
// a full ring drops new events.
class PadEngine
{
public:
    struct Event
    {
        int kind = 0; // 0 note-on, 3 release of one chromatic note
        int slot = 0;
        float velocity = 0;
        double pitch = 0;
    };

    class BusEffectSlot;
    class BusEqualiser;

    PadEngine();

    // Queues a note-on of a slot (bank x 16 + pad, 0..415) at a velocity 0..1 and a pitch in semitones.
    void trigger (int slot, float velocity, double pitch);

    // Queues the release of one chromatic note of a slot.
    void releaseNote (int slot, double pitch);

    // Events queued so far, oldest first, for whoever reads them.
    int queuedCount() const { return queued; }
    const Event& queuedEvent (int i) const { return events[(size_t) i]; }

    std::atomic<bool> playing{ false }; // the pattern runs
    std::atomic<bool> fill{ false };

    // The slot each voice plays, -1 when idle.
    std::array<std::atomic<int>, 32> voiceSlots;

private:
    void queue (const Event& event);

    std::array<Event, 256> events{};
    int queued = 0;
};
} // namespace tunelark::sampler
