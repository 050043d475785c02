// Stand-in: making phrases is still to come; the screen's buttons reach these.
#include "sampler/GroovePhrases.h"

namespace groovephrases
{
juce::String makePhraseFromTrack (SamplerStudio&, const juce::String&, std::optional<tunelark::StemKind>, int, int)
{
    return {};
}

void recordMaster (SamplerStudio&, int) {}
void recordPads (SamplerStudio&, int) {}
} // namespace groovephrases
