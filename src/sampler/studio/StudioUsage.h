#pragma once

#include "app/Analytics.h"

// A usage event from the sampler studio, sent only when reports are allowed.
inline void sendStudioUsage (const juce::String& name, const juce::NamedValueSet& params = {})
{
    if (Analytics::isEnabled())
        Analytics::send (name, params);
}
