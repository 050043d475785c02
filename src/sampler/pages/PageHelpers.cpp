/*
 * Finds the selected pad and tells whether a pad has a sound; both indexes are checked before use,
 * so callers must test for null rather than rely on a valid selection.
 */
#include "sampler/pages/PageHelpers.h"

#include "sampler/studio/SamplerStudio.h"

namespace samplerui::pages
{
tunelark::sampler::Pad* selectedPad (SamplerStudio& studio)
{
    if (studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size() || studio.selectedPad < 0 || studio.selectedPad > 15)
        return nullptr;
    return &studio.kit.banks[(size_t) studio.currentBank].pads[(size_t) studio.selectedPad];
}

bool hasSound (const tunelark::sampler::Pad& pad)
{
    return pad.sample.isNotEmpty() || pad.instrument.has_value();
}
} // namespace samplerui::pages
