#include "library/TrackAnalysis.h"
#include "library/ArtworkFile.h"
#include "library/KeyDetection.h"
#include "library/TempoDetection.h"

namespace tunelark
{
std::optional<AnalysisResult> analyseTrack (const juce::String& trackId, const juce::File& audio, const juce::File& waveformTarget,
                                            const StopCheck& shouldStop)
{
    const auto stopped = [&shouldStop] { return shouldStop && shouldStop(); };

    AnalysisResult result;
    result.trackId = trackId;
    result.tags = TagReader::read (audio);
    if (!result.tags.artwork.isEmpty())
        saveArtwork (trackId, result.tags.artwork, true); // a failed write leaves the analysis going
    result.tags.artwork.reset();
    if (stopped())
        return std::nullopt;

    auto decoded = decodeMono (audio, analysisSampleRate, shouldStop);
    if (stopped())
        return std::nullopt;
    if (!decoded)
        return result; // the tags alone: the track is marked failed

    const auto& samples = decoded->samples;
    const auto rate = decoded->sampleRate;
    auto& analysis = result.analysis.emplace();
    analysis.duration = rate > 0 ? (double) samples.size() / rate : 0.0;

    // The grid needs only the onset envelope and its bands, not the samples.
    OnsetBands bands;
    const auto envelope = onsetEnvelope (samples, shouldStop, &bands);
    if (stopped())
        return std::nullopt;
    auto detected = detectGrid (envelope, bands, rate, shouldStop);
    if (stopped())
        return std::nullopt;
    analysis.key = detectKey (samples, rate, shouldStop);
    if (stopped())
        return std::nullopt;
    analysis.waveform = computeWaveform (samples, rate, shouldStop);
    if (stopped())
        return std::nullopt;
    analysis.energy = measureEnergy (samples);

    if (detected)
    {
        result.anchors = std::move (detected->anchors);
        analysis.grid = BeatGrid{ detected->bpm, detected->firstBeat, {} };
        BeatGrid bent{ analysis.grid->bpm, analysis.grid->firstBeat, result.anchors };
        result.sections = labelSections (analysis.waveform, bent, 4);
    }
    decoded.reset(); // the samples go before the file is written

    if (stopped())
        return std::nullopt;
    writeWaveformFile (waveformTarget, analysis.waveform); // a failed write leaves the analysis going
    return result;
}
} // namespace tunelark
