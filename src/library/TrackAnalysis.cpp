#include "library/TrackAnalysis.h"
#include "library/ArtworkFile.h"
#include "library/KeyDetection.h"
#include "library/OnsetStream.h"
#include "library/TempoDetection.h"

#include <algorithm>

namespace tunelark
{
namespace
{
    // The share of sound that counts as heard: a block whose loudest sample
    // is below -60 dBFS is silence (digital silence, dither, a hiss floor).
    constexpr float audibleLevel = 0.001f;

    // Whether the audio holds anything a beat could be heard in: at least
    // as many frames with sound as a tempo needs, and an onset among them.
    bool hasOnsets (const std::vector<float>& envelope, size_t audibleFrames)
    {
        return audibleFrames > 64 && std::any_of (envelope.begin(), envelope.end(), [] (float v) { return v > 0.0f; });
    }
} // namespace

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

    // One pass over the decoded audio, a block at a time, feeds every
    // measure: what is kept grows with the track only by the onset
    // envelopes and the overview, never by the samples themselves.
    MonoDecoder decoder (audio, analysisSampleRate);
    if (!decoder.opened())
    {
        result.problem = result.file ? decoder.problem() : unreadableFileReason (audio);
        return result; // the tags alone: the track is marked failed
    }
    const auto rate = analysisSampleRate;
    // The envelope is worked out a window at a time, each window starting
    // OnsetStream::leadFrames (17) frames early: onsetEnvelope looks back 16
    // frames from each value. A change to onsetEnvelope that looks back
    // further must raise that constant (OnsetStream.h), or every window's
    // first values come out wrong; OnsetStream's test compares the two.
    OnsetStream onsets;
    onsets.setStop (shouldStop);
    onsets.reserveFor (decoder.length());
    KeyProfile key (rate);
    WaveformBuilder overview (rate);
    EnergyMeter energy;
    size_t audibleFrames = 0;
    std::vector<float> block ((size_t) 1 << 16);
    juce::int64 total = 0;
    for (;;)
    {
        if (stopped())
            return std::nullopt;
        const auto n = decoder.read (block.data(), (int) block.size());
        if (decoder.failed())
        {
            result.problem = decoder.problem();
            return result;
        }
        if (n == 0)
            break;
        total += n;
        onsets.add (block.data(), (size_t) n);
        if (onsets.wasStopped())
            return std::nullopt;
        key.add (block.data(), (size_t) n);
        overview.add (block.data(), (size_t) n);
        energy.add (block.data(), (size_t) n);
        for (int start = 0; start < n; start += 256)
        {
            const auto end = std::min (n, start + 256);
            float peak = 0;
            for (int k = start; k < end; ++k)
                peak = std::max (peak, std::abs (block[(size_t) k]));
            if (peak >= audibleLevel)
                ++audibleFrames;
        }
    }
    block = {};

    // A file that went, or changed, while it was read wasn't analysed as it is.
    if (const auto now = fileStampOf (audio); now != result.file)
    {
        result.problem =
            !now ? "Can't read: the file is missing (" + audio.getFullPathName() + ")."
                 : "Can't read: " + audio.getFileName() + " changed while it was being analysed. Choose Re-analyse once it is complete.";
        return result;
    }

    if (!onsets.finish (shouldStop) || stopped())
        return std::nullopt;
    auto& analysis = result.analysis.emplace();
    analysis.duration = (double) total / rate;

    // The grid needs only the onset envelope and its bands, not the samples.
    const auto& envelope = onsets.envelope;
    std::optional<BeatGrid> detected;
    if (hasOnsets (envelope, audibleFrames))
        detected = detectGrid (envelope, onsets.bands, rate, shouldStop);
    if (stopped())
        return std::nullopt;
    analysis.key = key.finish();
    analysis.waveform = overview.finish();
    analysis.energy = energy.finish();

    if (detected)
    {
        result.anchors = std::move (detected->anchors);
        analysis.grid = BeatGrid{ detected->bpm, detected->firstBeat, {} };
        BeatGrid bent{ analysis.grid->bpm, analysis.grid->firstBeat, result.anchors };
        result.sections = labelSections (analysis.waveform, bent, 4);
    }
    onsets = {};

    if (stopped())
        return std::nullopt;
    writeWaveformFile (waveformTarget, analysis.waveform); // a failed write leaves the analysis going
    return result;
}
} // namespace tunelark
