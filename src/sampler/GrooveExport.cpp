// Stand-in: the export and the relink are still to come; the screen's buttons reach these.
#include "sampler/GrooveExport.h"

namespace grooveexport
{
juce::File exportGroove (SamplerStudio&)
{
    return {};
}

void tellExported (const juce::File&) {}

Relinker::Relinker (SamplerStudio& s) : studio (s) {}
Relinker::~Relinker() = default;

void Relinker::relink (const juce::String&) {}
} // namespace grooveexport
