/*
 * Runs a stereo echo on a ring buffer whose read point lies a fractional, gliding distance behind
 * the write point. The buffers must be sized by prepare() before process() has any effect; each
 * sample is then read, low-passed, written back with feedback and mixed. Filter states, glide and
 * write position carry over between blocks, so successive calls form one continuous stream.
 */
#include "engine/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace tunelark
{
void DelayLine::prepare (double sampleRate, double dampingHz)
{
    const auto size = (size_t) (sampleRate * 2.1) + 4;
    left.assign (size, 0.0f);
    right.assign (size, 0.0f);
    writeIndex = 0;
    damping = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * dampingHz / sampleRate));
}

void DelayLine::clear()
{
    std::fill (left.begin(), left.end(), 0.0f);
    std::fill (right.begin(), right.end(), 0.0f);
    stateLeft = stateRight = 0;
}

void DelayLine::process (float* inOutLeft, float* inOutRight, int n, float wetStart, float wetEnd, float feedback)
{
    const auto size = (std::int32_t) left.size();
    if (size < 4 || (std::int32_t) right.size() != size || n <= 0)
        return;
    // The buffer is read before the current sample is written, so a delay under 1 would blend in
    // the slot about to be overwritten, which is a whole lap old.
    targetDelay = std::clamp (targetDelay, 1.0, (double) size - 3);
    float* bufLeft = left.data();
    float* bufRight = right.data();

    for (int i = 0; i < n; ++i)
    {
        // Each sample closes 0.05% of the gap, so after 2000 samples about 37% of a change
        // remains.
        currentDelay += (targetDelay - currentDelay) * 0.0005;
        const float v = wetStart + (wetEnd - wetStart) * (float) (i + 1) / (float) n;
        double p = (double) writeIndex - currentDelay;
        if (p < 0)
            p += size;
        if (p >= size || p < 0) // a current delay taken over before the target was clamped
            p = std::clamp (p - std::floor (p / size) * size, 0.0, (double) size - 1);
        auto i0 = (std::int32_t) p;
        auto i1 = i0 + 1;
        if (i1 >= size)
            i1 = 0;
        const auto u = (float) (p - i0);

        const float tapLeft = bufLeft[i0] + (bufLeft[i1] - bufLeft[i0]) * u;
        const float tapRight = bufRight[i0] + (bufRight[i1] - bufRight[i0]) * u;
        stateLeft += (tapLeft - stateLeft) * damping;
        stateRight += (tapRight - stateRight) * damping;
        const float xl = inOutLeft[i], xr = inOutRight[i];
        // The filtered tap is what goes back in, so each further repeat is duller.
        bufLeft[writeIndex] = stateLeft * feedback + xl;
        bufRight[writeIndex] = stateRight * feedback + xr;
        inOutLeft[i] = xl * (1.0f - v) + stateLeft * v;
        inOutRight[i] = xr * (1.0f - v) + stateRight * v;

        if (++writeIndex >= size)
            writeIndex = 0;
    }
}
} // namespace tunelark
