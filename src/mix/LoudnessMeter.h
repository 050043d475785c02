#pragma once

#include <vector>

// The integrated loudness of a stereo signal in LUFS, gated as BS.1770 says
// (400 ms blocks every 100 ms, an absolute gate at -70 LUFS and a relative
// gate 10 LU below the gated mean), and the sample peak of what went in.
//
// The K-weighting is a high shelf and a high-pass designed for the meter's
// own sample rate with the Audio EQ Cookbook formulas, not the standard's
// 48 kHz table, so readings differ from a meter that uses the table by a
// fraction of a dB (about 0.25 dB low at 1 kHz).
//
// Every 100 ms sub-block is kept (one double each), so loudness can be asked
// for at any time. One thread at a time; no lock.
class LoudnessMeter
{
public:
    explicit LoudnessMeter (double sampleRate);

    // Frames of channels 0 and 1 (both must exist); nothing for numSamples <= 0.
    void process (const float* const* channels, int numSamples);

    // The gated loudness of every completed sub-block so far, or minus
    // infinity when nothing passes the gates (or less than 400 ms came in).
    double integratedLoudness() const;

    // The largest absolute input sample on either channel.
    float samplePeak() const { return peak; }

    int subBlockLength() const { return subBlockFrames; }

private:
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    struct ChannelFilter
    {
        double z[2][2] = { { 0, 0 }, { 0, 0 } }; // per section
    };

    Section shelf, highPass;
    ChannelFilter filters[2];
    int subBlockFrames;
    std::vector<double> subBlocks;
    double runningSum = 0;
    int runningCount = 0;
    float peak = 0;
};
