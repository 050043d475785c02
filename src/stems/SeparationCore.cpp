/*
 * Splits a whole track into stems by running a model on overlapping segments and cross-fading the
 * results. separateStems() normalises the track by its mean and deviation, then hands the model
 * each segment's waveform together with its spectrum from SegmentStft::forward(). The model's
 * spectrum returns to samples through inverse() and is added, with its waveform output, into
 * weighted accumulators. Frames that no later segment reaches are scaled back and written, and the
 * accumulators move on. SegmentStft works in member buffers, so one object can't serve two threads
 * at once.
 */
#include "stems/SeparationCore.h"

#include <algorithm>
#include <cmath>

namespace tunelark
{
using namespace separation;

namespace
{
    constexpr std::int64_t firstPadded = (std::int64_t) frames * hop + 2 * firstPad;          // 347136
    constexpr std::int64_t secondPadded = firstPadded + 2 * secondPad;                        // F * 1024 + 7168
    constexpr std::int64_t rightPad = (std::int64_t) frames * hop - segmentLength + firstPad; // 1620
    constexpr std::int64_t frameOffset = 2;                                                   // frames, into the double pad
    constexpr std::int64_t trim = secondPad + firstPad;                                       // 3584
    constexpr float specScale = 64.0f;                                                        // sqrt (fftSize)
    constexpr std::int64_t halfSegment = segmentLength / 2;                                   // 171990

    static_assert (rightPad == 1620);
    static_assert (secondPadded == (std::int64_t) frames * hop + 7168);

    // out = in padded by reflection (the edge sample not repeated) with
    // left samples before and right after.
    void reflectPad (const float* in, std::int64_t n, std::int64_t left, std::int64_t right, float* out)
    {
        // 1 2 3 4 with left 2 and right 1 becomes 3 2 1 2 3 4 3. Both pads must be shorter than n,
        // or the reads leave the input.
        for (std::int64_t i = 0; i < left; ++i)
            out[i] = in[left - i];
        std::copy (in, in + n, out + left);
        for (std::int64_t i = 0; i < right; ++i)
            out[left + n + i] = in[n - 2 - i];
    }
} // namespace

SegmentStft::SegmentStft()
    : hann ((size_t) fftSize), envelope ((size_t) secondPadded, 0.0f), re ((size_t) bins, 0.0f), im ((size_t) bins, 0.0f),
      padded ((size_t) secondPadded, 0.0f), once ((size_t) firstPadded, 0.0f), ola ((size_t) secondPadded, 0.0f)
{
    fft.prepare (fftSize);
    turnRe.resize ((size_t) bins);
    turnIm.resize ((size_t) bins);
    for (int k = 0; k < bins; ++k)
    {
        // turnIm takes the positive sine, so the pair is e^(2 pi i k / 4096): inverse() multiplies
        // by it as it stands, forward() by its conjugate, through the signs there.
        const auto angle = 2.0 * juce::MathConstants<double>::pi * k / fftSize;
        turnRe[(size_t) k] = (float) std::cos (angle);
        turnIm[(size_t) k] = (float) std::sin (angle);
    }

    // Dividing by 4096 and not 4095 makes the window periodic: four squared copies 1024 apart then
    // add up to 1.5 at every sample.
    for (int i = 0; i < fftSize; ++i)
        hann[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize));

    // Two padding frames on each side belong in the envelope though they
    // carry no signal, so the frequency branch fades towards both ends.
    for (int j = 0; j < frames + 4; ++j)
        for (int i = 0; i < fftSize; ++i)
            envelope[(size_t) (j * hop + i)] += hann[(size_t) i] * hann[(size_t) i];
}

void SegmentStft::forward (const float* row, float* real, float* imag)
{
    // The second pad reflects the padded row, not the row itself: padded[0] is once[2048], which
    // is row[512], where a single pad of 3584 would give row[3584]. Merging the two would change
    // the spectrum near the edges.
    reflectPad (row, segmentLength, firstPad, rightPad, once.data());
    reflectPad (once.data(), firstPadded, secondPad, secondPad, padded.data());

    for (int t = 0; t < frames; ++t)
    {
        const auto* frame = padded.data() + (t + frameOffset) * hop;
        for (int j = 0; j < bins; ++j)
        {
            re[(size_t) j] = frame[2 * j] * hann[(size_t) (2 * j)];
            im[(size_t) j] = frame[2 * j + 1] * hann[(size_t) (2 * j + 1)];
        }
        fft.transformComplex (re.data(), im.data());
        // Z = E + i O from the complex transform; X[k] = E[k] + e^(-2 pi i k / N) O[k].
        for (int k = 0; k < bins; ++k)
        {
            const auto mirror = (size_t) ((bins - k) % bins);
            const auto ar = re[(size_t) k], ai = im[(size_t) k], br = re[mirror], bi = im[mirror];
            const auto evenRe = 0.5f * (ar + br), evenIm = 0.5f * (ai - bi);
            const auto oddRe = 0.5f * (ai + bi), oddIm = -0.5f * (ar - br);
            const auto c = turnRe[(size_t) k], sn = turnIm[(size_t) k];
            // Bin k of frame t lies at k * 336 + t. Dividing by 64 makes the transform's scale
            // symmetric, and inverse() counts on it.
            real[(std::int64_t) k * frames + t] = (evenRe + c * oddRe + sn * oddIm) / specScale;
            imag[(std::int64_t) k * frames + t] = k == 0 ? 0.0f : (evenIm + c * oddIm - sn * oddRe) / specScale;
        }
    }
}

void SegmentStft::inverse (const float* real, const float* imag, float* out)
{
    // Frames are added into ola below, so what the last call left must go first.
    std::fill (ola.begin(), ola.end(), 0.0f);
    for (int t = 0; t < frames; ++t)
    {
        // Bin 0 without its imaginary part, bin 2048 (Nyquist) 0. Z[k] = E[k] + i O[k]
        // with E = (X[k] + conj X[M - k]) / 2 and O = (X[k] - conj X[M - k]) e^(2 pi i k / N) / 2.
        for (int k = 0; k < bins; ++k)
        {
            const auto xr = real[(std::int64_t) k * frames + t], xi = k == 0 ? 0.0f : imag[(std::int64_t) k * frames + t];
            const auto yr = k == 0 ? 0.0f : real[(std::int64_t) (bins - k) * frames + t];
            const auto yi = k == 0 ? 0.0f : imag[(std::int64_t) (bins - k) * frames + t];
            const auto evenRe = 0.5f * (xr + yr), evenIm = 0.5f * (xi - yi);
            const auto dr = xr - yr, di = xi + yi;
            const auto c = turnRe[(size_t) k], sn = turnIm[(size_t) k];
            const auto oddRe = 0.5f * (dr * c - di * sn), oddIm = 0.5f * (dr * sn + di * c);
            re[(size_t) k] = evenRe - oddIm;
            im[(size_t) k] = evenIm + oddRe;
        }
        // The inverse complex transform as the forward one with real and
        // imaginary parts swapped; unnormalised, so 1 / 2048 is taken here.
        fft.transformComplex (im.data(), re.data());
        // 64 / 2048 = 1/32 undoes forward()'s division by 64 and the transform's gain of 2048. The
        // swapped call leaves the even samples in re and the odd ones in im.
        constexpr float scale = specScale / (float) bins;
        auto* into = ola.data() + (t + frameOffset) * hop;
        for (int j = 0; j < bins; ++j)
        {
            into[2 * j] += re[(size_t) j] * scale * hann[(size_t) (2 * j)];
            into[2 * j + 1] += im[(size_t) j] * scale * hann[(size_t) (2 * j + 1)];
        }
    }
    for (std::int64_t j = 0; j < segmentLength; ++j)
    {
        // Across the kept samples the envelope is 1.5. At j = 0 only two of the four overlapping
        // frames carry signal, their squared windows adding up to 0.75, so that sample comes back
        // at half strength; full strength starts at j = 1536.
        const auto e = envelope[(size_t) (j + trim)];
        out[j] = e > 1e-11f ? ola[(size_t) (j + trim)] / e : 0.0f;
    }
}

bool separateStems (const SplitInput& input, int stemCount, const RunModel& runModel, const WriteStem& writeStem,
                    const SplitProgress& progress)
{
    // Counts below 6 give 4, and 8 gives 6. The model's output buffers are sized by S, not by
    // stemCount.
    const int S = stemCount >= 6 ? 6 : 4;
    const auto N = (std::int64_t) std::min (input.left.size(), input.right.size());
    const auto L = segmentLength;

    SegmentStft stft;

    // Statistics of the mono mix over the whole track (population variance).
    double sum = 0, squares = 0;
    for (std::int64_t n = 0; n < N; ++n)
    {
        const double m = ((double) input.left[(size_t) n] + (double) input.right[(size_t) n]) * 0.5;
        sum += m;
        squares += m * m;
    }
    // An empty track divides by 1 instead of 0. Rounding can take the variance slightly below 0,
    // which would make the square root NaN, and the floor on stdev lets a silent track be divided
    // by it.
    const double count = N > 0 ? (double) N : 1.0;
    const double meanD = sum / count;
    const double variance = std::max (0.0, squares / count - meanD * meanD);
    const auto mean = (float) meanD;
    const auto stdev = (float) std::max (std::sqrt (variance), 1e-8);

    std::vector<float> weight ((size_t) L);
    // A triangle from 1/171990 up to 1 in the middle and back. It never reaches 0, so a frame
    // covered by one segment can still be divided by its weight.
    for (std::int64_t i = 0; i < L; ++i)
        weight[(size_t) i] = (float) (i < halfSegment ? i + 1 : L - i) / (float) halfSegment;

    std::vector<float> mix ((size_t) (2 * L), 0.0f), spec ((size_t) specSize, 0.0f), specOut ((size_t) (S * specSize), 0.0f),
        waveOut ((size_t) (S * 2 * L), 0.0f), branch ((size_t) L, 0.0f), wsum ((size_t) (2 * L), 0.0f);
    std::vector<std::vector<float>> acc ((size_t) (2 * S), std::vector<float> ((size_t) (2 * L), 0.0f));
    std::vector<float> outLeft ((size_t) (2 * L)), outRight ((size_t) (2 * L));

    // 300000 frames take 2 segments: the first reads them all and finishes 257985, the second
    // reads and finishes the other 42015. An empty track still runs the model once, on zeros, and
    // writes nothing.
    const std::int64_t K = N > 0 ? (N + stride - 1) / stride : 1;
    std::int64_t b = 0;
    for (std::int64_t k = 0; k < K; ++k)
    {
        const auto s = k * stride;
        const auto Z = std::clamp<std::int64_t> (N - s, 0, L);

        const float* channels[2]{ input.left.data(), input.right.data() };
        for (int c = 0; c < 2; ++c)
        {
            auto* row = mix.data() + c * L;
            for (std::int64_t j = 0; j < Z; ++j)
                row[j] = (channels[c][s + j] - mean) / stdev;
            std::fill (row + Z, row + L, 0.0f);
            stft.forward (row, spec.data() + (2 * c) * specPlane, spec.data() + (2 * c + 1) * specPlane);
        }

        runModel (mix.data(), spec.data(), specOut.data(), waveOut.data());

        // Index 0 of the accumulators is track frame b, which the previous round moved to this
        // segment's start, so at is 0.
        const auto at = s - b;
        for (int st = 0; st < S; ++st)
            for (int c = 0; c < 2; ++c)
            {
                const auto* planes = specOut.data() + (std::int64_t) st * specSize;
                stft.inverse (planes + (2 * c) * specPlane, planes + (2 * c + 1) * specPlane, branch.data());
                const auto* wave = waveOut.data() + ((std::int64_t) st * 2 + c) * L;
                auto* into = acc[(size_t) (2 * st + c)].data() + at;
                for (std::int64_t j = 0; j < Z; ++j)
                    into[j] += (branch[(size_t) j] + wave[j]) * weight[(size_t) j];
            }
        for (std::int64_t j = 0; j < Z; ++j)
            wsum[(size_t) (at + j)] += weight[(size_t) j];

        // Frames before the next segment's start get no further contributions, so they are final
        // now.
        const auto e = k + 1 < K ? std::min (N, (k + 1) * stride) : N;
        const auto n = e - b;
        if (n >= 1)
        {
            const auto share = mean / (float) S; // the stems together carry the mean once
            for (int st = 0; st < S; ++st)
            {
                const auto* l = acc[(size_t) (2 * st)].data();
                const auto* r = acc[(size_t) (2 * st + 1)].data();
                for (std::int64_t j = 0; j < n; ++j)
                {
                    // The smallest sum here is a single edge weight, about 5.8e-6, so the floor
                    // doesn't alter the result.
                    const auto w = std::max (1e-8f, wsum[(size_t) j]);
                    outLeft[(size_t) j] = l[j] / w * stdev + share;
                    outRight[(size_t) j] = r[j] / w * stdev + share;
                }
                writeStem (st, outLeft.data(), outRight.data(), (int) n);
            }

            const auto keep = std::max<std::int64_t> (0, Z + s - b - n);
            const auto shift = [&] (std::vector<float>& v)
            {
                // Copying towards the front works for overlapping ranges. The rest is zeroed
                // because the next segment adds onto it.
                std::copy (v.begin() + n, v.begin() + n + keep, v.begin());
                std::fill (v.begin() + keep, v.end(), 0.0f);
            };
            for (auto& a : acc)
                shift (a);
            shift (wsum);
            b = e;
        }

        // Asked after the writes, so a stop leaves the stems complete up to frame b.
        if (progress && !progress ((double) (k + 1) / (double) K))
            return false;
    }
    return true;
}
} // namespace tunelark
