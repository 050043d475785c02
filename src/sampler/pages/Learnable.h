#pragma once

#include "sampler/documents/Kit.h"
#include "ui/Controls.h"

#include <functional>

class SamplerStudio;

namespace samplerui
{
// Makes a knob learnable as a modulation target and recordable as automation.
// While a modulator waits for a target, the knob's next move gives it the
// knob's target and leaves the parameter alone; every other move goes to
// `apply` and, while automation is recorded and the pattern plays, is also
// written into the current bank's lane for the target. `target` is asked
// at every move, so it follows the page's bank, pad or bus.
void learnable (Knob& knob, SamplerStudio& studio, std::function<tunelark::sampler::ModTarget()> target,
                std::function<void (double)> apply);
} // namespace samplerui
