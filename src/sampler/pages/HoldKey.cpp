/*
 * Turns button state callbacks into onHold calls, comparing isDown with held so that hover changes
 * report nothing.
 */
#include "sampler/pages/HoldKey.h"

namespace samplerui
{
HoldKey::HoldKey (const juce::String& caption, juce::Colour colour) : Toggle (caption, colour) {}

void HoldKey::buttonStateChanged()
{
    Toggle::buttonStateChanged();
    const bool down = isDown();
    if (down == held)
        return;
    held = down;
    if (onHold)
        onHold (down);
}
} // namespace samplerui
