#pragma once

#include "sampler/pages/SamplerControls.h"

#include <functional>

namespace samplerui
{
// A key that acts while it is held down: onHold (true) on the press, onHold
// (false) on the release, each once.
class HoldKey : public Toggle
{
public:
    HoldKey (const juce::String& caption, juce::Colour colour);

    std::function<void (bool)> onHold;
    bool held = false; // as last reported

    void buttonStateChanged() override;
};
} // namespace samplerui
