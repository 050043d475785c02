#pragma once

#include <cstdint>
#include <vector>

namespace tunelark
{
// A stereo delay with a damped feedback path, as the deck's echo and tempo
// delay use it. Its buffers are sized when the device starts, never while it
// runs; a change of delay time glides, pitching the repeats.
class DelayLine
{
public:
    // Sizes both buffers for the longest delay (2 s, with room to spare),
    // zeroed, and sets the feedback damping for a low-pass at dampingHz.
    void prepare (double sampleRate, double dampingHz);

    // Zeroes the buffers and the feedback states; the write position stays.
    void clear();

    // In place over n samples: wet ramps from wetStart to wetEnd across the
    // block, the repeats fed back at `feedback`.
    void process (float* left, float* right, int n, float wetStart, float wetEnd, float feedback);

    std::vector<float> left, right;
    std::int32_t writeIndex = 0;
    double currentDelay = 1000; // samples now in use
    double targetDelay = 1000;  // samples being approached
    float stateLeft = 0, stateRight = 0;
    float damping = 0.5f;
};
} // namespace tunelark
