/*
 * Appends note-ons and releases to one fixed array in the order they arrive.
 */
#include "sampler/PadEngine.h"

namespace tunelark::sampler
{
PadEngine::PadEngine()
{
    // Idle must be -1, since 0 is a real slot: bank 0, pad 0.
    for (auto& v : voiceSlots)
        v = -1;
}

void PadEngine::trigger (int slot, float velocity, double pitch)
{
    queue ({ 0, slot, velocity, pitch });
}

void PadEngine::releaseNote (int slot, double pitch)
{
    queue ({ 3, slot, 0.0f, pitch });
}

void PadEngine::queue (const Event& event)
{
    if (queued < (int) events.size())
        events[(size_t) queued++] = event;
}
} // namespace tunelark::sampler
