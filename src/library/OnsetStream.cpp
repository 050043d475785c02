/*
 * Works out onset values in overlapping windows. add gathers samples until a window is full, run
 * passes them to onsetEnvelope, keeps the values past the overlap and drops the samples no longer
 * needed, and finish runs what is left. Once stopped, run does nothing more.
 */
#include "library/OnsetStream.h"

#include <algorithm>

namespace tunelark
{
void OnsetStream::reserveFor (juce::int64 samples)
{
    if (samples < (juce::int64) frameSize)
        return;
    // 1024 samples make one frame and each further 256 another, so 1280 make two.
    const auto frames = (size_t) (samples - (juce::int64) frameSize) / hop + 1;
    envelope.reserve (frames);
    for (auto* band : { &bands.low, &bands.mid, &bands.high })
        band->reserve (frames);
    bands.loudness.reserve (frames / 2);
}

void OnsetStream::add (const float* samples, size_t count)
{
    window.insert (window.end(), samples, samples + count);
    if (window.size() >= windowSamples)
        run (false);
}

bool OnsetStream::finish (const StopCheck& shouldStop)
{
    stop = shouldStop;
    run (true);
    return !stopped;
}

void OnsetStream::run (bool last)
{
    if (stopped)
        return;
    // 1024 + 17 * 256 = 5376 samples are the fewest that hold an 18th frame, the first new one.
    if (!first && window.size() < frameSize + leadFrames * hop)
        return; // no frame beyond those already kept
    auto values = onsetEnvelope (window, stop, windowBands);
    // An empty result alone isn't taken for a stop; the check itself has to confirm it.
    if (values.empty() && stop && stop())
    {
        stopped = true;
        return;
    }
    // Each window after the first starts leadFrames early; those frames were
    // kept from the window before.
    const auto skip = first ? size_t{ 0 } : leadFrames;
    if (values.size() > skip)
    {
        envelope.insert (envelope.end(), values.begin() + (std::ptrdiff_t) skip, values.end());
        const auto keep = [skip] (PackedSeries& to, const std::vector<float>& from)
        {
            if (from.size() > skip)
                to.append (from.data() + skip, from.size() - skip);
        };
        keep (bands.low, windowBands.low);
        keep (bands.mid, windowBands.mid);
        keep (bands.high, windowBands.high);
        if (windowBands.loudness.size() > skip)
            bands.appendLoudness (windowBands.loudness.data() + skip, windowBands.loudness.size() - skip);
    }
    first = false;
    if (last)
    {
        window = {};
        windowBands = {};
        return;
    }
    // The next window starts leadFrames before the next frame to keep.
    const auto nextFrame = envelope.size();
    const auto startFrame = nextFrame >= leadFrames ? nextFrame - leadFrames : 0;
    // Counted from the window's own first frame, as earlier samples are already gone. If the first
    // window gives 4093 values, the next starts at frame 4076, and skipping 17 resumes at 4093.
    const auto drop = (startFrame - windowFirstFrame) * hop;
    window.erase (window.begin(), window.begin() + (std::ptrdiff_t) std::min (drop, window.size()));
    windowFirstFrame = startFrame;
}
} // namespace tunelark
