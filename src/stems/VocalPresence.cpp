// Vocal presence: how much of a split track has audible singing, from its stems.

#include "stems/StemService.h"

#include "library/AnalysisSignal.h"
#include "library/DataFolder.h"

#include <cmath>

namespace
{
// The root mean square of samples from "from" up to, but not including, "to". A range past the end
// is cut short or gives 0, so a stem shorter than the mix reads as silence there.
double rms (const std::vector<float>& samples, size_t from, size_t to)
{
    to = std::min (to, samples.size());
    if (from >= to)
        return 0.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / (double) (to - from));
}
} // namespace

// Adds the stems up to get the mix back, so the track's own file isn't needed, then compares
// vocals and mix window by window.
std::optional<double> StemService::measureVocalPresence (const juce::String& trackId)
{
    const auto kinds = tunelark::availableStemKinds (trackId);
    if (kinds.empty())
        return std::nullopt;

    std::vector<float> mix;
    std::optional<std::vector<float>> vocals;
    double rate = 0;
    for (auto kind : kinds)
    {
        // One rate for all stems, so the same index is the same moment in each.
        auto decoded = tunelark::decodeMono (tunelark::stemFileFor (trackId, kind), 44100.0);
        // A mix lacking one stem would be too quiet and make the vocals seem stronger, so no value
        // is given.
        if (!decoded.has_value())
            return std::nullopt;
        if (mix.size() < decoded->samples.size())
            mix.resize (decoded->samples.size(), 0.0f);
        for (size_t i = 0; i < decoded->samples.size(); ++i)
            mix[i] += decoded->samples[i];
        rate = decoded->sampleRate;
        // Moved only after the samples were added to the mix.
        if (kind == tunelark::StemKind::vocals)
            vocals = std::move (decoded->samples);
    }

    if (!vocals.has_value())
        return std::nullopt;
    // An empty vocals stem is a result, 0; returning nothing would have it measured again on each
    // request.
    if (vocals->empty() || rate <= 0)
        return 0.0;
    const auto n = std::max (vocals->size(), mix.size());
    if (n == 0)
        return 0.0;

    // One-second windows; a last one shorter than half a window is left out.
    const auto window = (size_t) std::max (1.0, std::round (rate));
    int counted = 0, vocal = 0;
    for (size_t position = 0; position < n; position += window)
    {
        // With 100000 samples at 44100 Hz, the 11800 left after two windows are under 22050 and
        // are dropped. The first window is kept however short it is.
        if (position > 0 && n - position < window / 2)
            break;
        const auto mixLevel = rms (mix, position, position + window);
        // Near-silent windows count neither for nor against the vocals.
        if (mixLevel < 0.001)
            continue;
        ++counted;
        const auto vocalsLevel = rms (*vocals, position, position + window);
        // Two tests: an absolute floor, and a tenth of the mix. Vocals at 0.015 against a mix of
        // 0.2 pass the first but miss the 0.02 of the second.
        if (vocalsLevel > 0.01 && vocalsLevel >= 0.1 * mixLevel)
            ++vocal;
    }
    return counted > 0 ? (double) vocal / counted : 0.0;
}

// The in-flight list is changed here and in the posted function, both on the message thread, so it
// has no lock.
void StemService::measureVocals (const juce::StringArray& trackIds)
{
    for (const auto& id : trackIds)
    {
        const auto* track = library.findTrack (id);
        if (track == nullptr || track->vocalPresence.has_value() || track->stemStatus != tunelark::StemStatus::ready ||
            vocalsInFlight.contains (id))
            continue;
        vocalsInFlight.add (id);
        // The job takes the id, not the track, which may be gone by the time it ends; hence the
        // second lookup.
        vocalsPool.addJob (
            [this, id]
            {
                const auto presence = measureVocalPresence (id);
                post (
                    [this, id, presence]
                    {
                        // Done before the early return, or a failed track could not be measured
                        // again.
                        vocalsInFlight.removeString (id);
                        auto* measured = library.findTrack (id);
                        if (measured == nullptr || !presence.has_value())
                            return; // tried again on the next request
                        measured->vocalPresence = *presence;
                        library.save();
                        library.sendChangeMessage();
                    });
            });
    }
}
