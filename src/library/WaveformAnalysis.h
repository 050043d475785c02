#pragma once

#include "library/AnalysisSignal.h"
#include "library/Waveform.h"

#include <vector>

namespace tunelark
{
// The overview of a mono signal: 50 points a second, each the peak of the
// signal below 200 Hz, between 200 and 2500 Hz and above 2500 Hz (one-pole
// splits), all scaled by the loudest value of the track so that it reaches 1.
// A signal shorter than one point gives 1 point a second and no points.
Waveform computeWaveform (const std::vector<float>& samples, double sampleRate, const StopCheck& shouldStop = {});
} // namespace tunelark
