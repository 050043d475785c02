/*
 * Runs a screen's timer only while it is visible, judging by the visibility already in force when
 * called.
 */
#include "sampler/pages/ScreenVisibility.h"

namespace samplerui
{
void screenVisibilityChanged (juce::Component& screen, juce::Timer& timer)
{
    if (screen.isVisible())
    {
        timer.startTimer (33);
        screen.grabKeyboardFocus();
    }
    else
    {
        timer.stopTimer();
    }
}
} // namespace samplerui
