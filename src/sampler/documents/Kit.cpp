/*
 * Gives new banks and kits their starting state. Knob locks must be filled with 255, since zero is
 * a locked value, and a kit begins with one bank.
 */
#include "sampler/documents/Kit.h"

namespace tunelark::sampler
{
Bank::Bank()
{
    for (auto& row : knobLocks)
        for (auto& step : row)
            step.fill (knobUnlocked);
}

void resetBuses (std::array<Bus, 4>& buses)
{
    static const char* const names[] = { "Drums", "Bass", "Music", "Vox" };
    for (size_t i = 0; i < buses.size(); ++i)
    {
        buses[i] = Bus{};
        buses[i].name = names[i];
    }
}

Kit::Kit()
{
    banks.emplace_back();
    resetBuses (buses);
}
} // namespace tunelark::sampler
