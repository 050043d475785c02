#include "sampler/pages/Learnable.h"

#include "sampler/studio/SamplerStudio.h"

namespace samplerui
{
void learnable (Knob& knob, SamplerStudio& studio, std::function<tunelark::sampler::ModTarget()> target, std::function<void (double)> apply)
{
    using tunelark::sampler::ModTarget;

    knob.onChange = [&studio, target = std::move (target), apply = std::move (apply)] (double v)
    {
        const auto current = [&target] { return target ? target() : ModTarget{}; };
        if (studio.learningMod >= 0)
        {
            // Only this first move is learnt: the next one turns the knob again.
            studio.learn (current());
            return;
        }
        if (apply)
            apply (v);
        studio.touchAutomation (current());
    };
}
} // namespace samplerui
