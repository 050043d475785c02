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
    // Taken before anything is read: a file changed while it is read then
    // differs from its stamp at the next look.
    result.file = fileStampOf (audio);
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

    std::vector<float> lowBand;
    const auto envelope = onsetEnvelope (samples, shouldStop, &lowBand);
    if (stopped())
        return std::nullopt;
    analysis.grid = estimateTempo (envelope, rate, shouldStop, &lowBand);
    if (stopped())
        return std::nullopt;
    analysis.key = detectKey (samples, rate, shouldStop);
    if (stopped())
        return std::nullopt;
    analysis.waveform = computeWaveform (samples, rate, shouldStop);
    if (stopped())
        return std::nullopt;
    analysis.energy = measureEnergy (samples);

    if (analysis.grid)
    {
        auto detected = detectGrid (envelope, lowBand, rate, *analysis.grid, shouldStop);
        if (stopped())
            return std::nullopt;
        result.anchors = std::move (detected.anchors);
        analysis.grid = BeatGrid{ detected.bpm, detected.firstBeat, {} };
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
