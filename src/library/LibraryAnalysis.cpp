#include "library/Library.h"

namespace tunelark
{
void Library::startAnalysis (const juce::String& trackId)
{
    // No analysis runs yet: the track waits, pending, for it.
    if (auto* track = findTrack (trackId))
        track->analysis = AnalysisState::pending;
}
} // namespace tunelark
