#include "mix/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
double loudnessOf (double meanSquare)
{
    return 10 * std::log10 (std::max (meanSquare, 1e-20)) - 0.691;
}
} // namespace

LoudnessMeter::LoudnessMeter (double sampleRate)
{
    const auto fs = sampleRate > 0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;

    // The K-weighting's high shelf: about +4 dB above about 1.68 kHz.
    {
        const double w = 10568.157157295256 / fs;
        const double A = 1.2589140960092773;
        const double alpha = std::sin (w) / 1.4143504739108392;
        const double c = std::cos (w), s = 2.2440268233773653 * alpha;
        const double a0 = (A + 1) - (A - 1) * c + s;
        shelf.b0 = A * ((A + 1) + (A - 1) * c + s) / a0;
        shelf.b1 = -2 * A * ((A - 1) + (A + 1) * c) / a0;
        shelf.b2 = A * ((A + 1) + (A - 1) * c - s) / a0;
        shelf.a1 = 2 * ((A - 1) - (A + 1) * c) / a0;
        shelf.a2 = ((A + 1) - (A - 1) * c - s) / a0;
    }
    // And its high-pass at about 38 Hz.
    {
        const double w = 239.6122302906118 / fs;
        const double alpha = std::sin (w) / 1.0006540746477546;
        const double c = std::cos (w), a0 = 1 + alpha;
        highPass.b0 = highPass.b2 = (1 + c) / 2 / a0;
        highPass.b1 = -(1 + c) / a0;
        highPass.a1 = -2 * c / a0;
        highPass.a2 = (1 - alpha) / a0;
    }

    subBlockFrames = std::max (1, (int) (0.1 * fs));
}

void LoudnessMeter::process (const float* const* channels, int numSamples)
{
    if (numSamples <= 0 || channels == nullptr || channels[0] == nullptr || channels[1] == nullptr)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        double frameSum = 0;
        for (int j = 0; j < 2; ++j)
        {
            const float x = channels[j][i];
            peak = std::max (peak, std::abs (x));

            auto& z = filters[j].z;
            const double y1 = shelf.b0 * x + z[0][0];
            z[0][0] = shelf.b1 * x - shelf.a1 * y1 + z[0][1];
            z[0][1] = shelf.b2 * x - shelf.a2 * y1;

            const double y2 = highPass.b0 * y1 + z[1][0];
            z[1][0] = highPass.b1 * y1 - highPass.a1 * y2 + z[1][1];
            z[1][1] = highPass.b2 * y1 - highPass.a2 * y2;

            frameSum += y2 * y2;
        }
        runningSum += frameSum;
        if (++runningCount >= subBlockFrames)
        {
            subBlocks.push_back (runningSum / runningCount);
            runningSum = 0;
            runningCount = 0;
        }
    }
}

double LoudnessMeter::integratedLoudness() const
{
    constexpr auto silent = -std::numeric_limits<double>::infinity();
    if (subBlocks.size() < 4)
        return silent;

    // 400 ms blocks every 100 ms.
    std::vector<double> blocks;
    blocks.reserve (subBlocks.size() - 3);
    for (size_t k = 0; k + 3 < subBlocks.size(); ++k)
        blocks.push_back (0.25 * (subBlocks[k] + subBlocks[k + 1] + subBlocks[k + 2] + subBlocks[k + 3]));

    std::vector<double> audible;
    audible.reserve (blocks.size());
    double sum = 0;
    for (const auto z : blocks)
        if (loudnessOf (z) > -70)
        {
            audible.push_back (z);
            sum += z;
        }
    if (audible.empty())
        return silent;

    const auto threshold = loudnessOf (sum / (double) audible.size()) - 10;
    double keptSum = 0;
    size_t kept = 0;
    for (const auto z : audible)
        if (loudnessOf (z) > threshold)
        {
            keptSum += z;
            ++kept;
        }
    if (kept == 0)
        return silent;
    return loudnessOf (keptSum / (double) kept);
}
