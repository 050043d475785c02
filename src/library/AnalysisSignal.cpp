#include "library/AnalysisSignal.h"

#include "library/FormatManager.h"
#include "library/LogCompression.h"

#include <juce_core/juce_core.h>

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tunelark
{
namespace
{
    bool stopped (const StopCheck& shouldStop)
    {
        return shouldStop && shouldStop();
    }

    // Frames read and mixed down at a time: small enough to notice a stop
    // request soon, large enough that the per-call cost of a reader is nothing.
    constexpr int decodeBlock = 1 << 16;
} // namespace

namespace
{
    // floor (length / ratio), except that a quotient a hair below a whole
    // number is that number: 48000 / (48000 / 44100) is 44100 exactly, but
    // the ratio's rounding makes the division give 44099.99999999999.
    // 0 when the result would not fit an int.
    size_t resampledLength (size_t length, double ratio)
    {
        const auto exact = (double) length / ratio;
        auto outLength = (size_t) std::floor (exact);
        if (exact - (double) outLength > 1.0 - 1e-7)
            ++outLength;
        return outLength > (size_t) std::numeric_limits<int>::max() ? 0 : outLength;
    }

    // Resamples a signal fed in blocks into a buffer of its final length.
    // libsoxr's linear-phase filter has its delay taken off inside: output k
    // is the source at k * ratio from the first sample on. Its flush gives the
    // last outputs their tail, as if zeros followed the signal. One thread:
    // the analysis pool already runs jobs side by side. Its output depends
    // only on the samples, not on how they are split into blocks.
    class BlockResampler
    {
    public:
        BlockResampler (double ratio, size_t outLength)
        {
            const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const auto quality = soxr_quality_spec (SOXR_HQ, 0);
            const auto runtime = soxr_runtime_spec (1);
            soxr_error_t error = nullptr;
            resampler.reset (soxr_create (ratio, 1.0, 1, &error, &io, &quality, &runtime));
            if (error != nullptr)
                resampler.reset();
            if (resampler != nullptr)
                out.assign (outLength, 0.0f);
        }

        bool ready() const { return resampler != nullptr; }
        bool full() const { return done >= out.size(); }

        bool push (const float* samples, size_t count)
        {
            size_t used = 0, made = 0;
            if (soxr_process (resampler.get(), samples, count, &used, out.data() + done, out.size() - done, &made) != nullptr)
                return false;
            done += made;
            return true;
        }

        // End of input: the samples still inside the filter come out.
        bool finish()
        {
            while (done < out.size())
            {
                size_t made = 0;
                if (soxr_process (resampler.get(), nullptr, 0, nullptr, out.data() + done, out.size() - done, &made) != nullptr)
                    return false;
                if (made == 0)
                    break;
                done += made;
            }
            return true;
        }

        std::vector<float> take() { return std::move (out); }

    private:
        struct Deleter
        {
            void operator() (soxr* s) const { soxr_delete (s); }
        };
        std::unique_ptr<soxr, Deleter> resampler;
        std::vector<float> out;
        size_t done = 0;
    };
} // namespace

std::optional<MonoAudio> decodeMono (const juce::File& file, double targetRate, const StopCheck& shouldStop)
{
    std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;

    const auto length = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const auto fileRate = reader->sampleRate;
    if (length < 1 || channels < 1 || length > std::numeric_limits<int>::max() || !(fileRate > 0))
        return std::nullopt;

    // A file at another rate is resampled block by block as it is decoded:
    // its mono signal at the file's rate never exists whole.
    std::optional<BlockResampler> resampler;
    if (std::abs (fileRate - targetRate) >= 0.5)
    {
        const auto outLength = resampledLength ((size_t) length, fileRate / targetRate);
        if (outLength == 0)
            return std::nullopt;
        resampler.emplace (fileRate / targetRate, outLength);
        if (!resampler->ready())
            return std::nullopt;
    }

    // Read block by block rather than in one call: the whole multichannel
    // file never sits in memory beside its mono copy, and a stop request is
    // seen between blocks. The sums are the same as for one read.
    MonoAudio result;
    std::vector<float> mono;
    if (resampler)
        mono.resize ((size_t) std::min<juce::int64> (length, decodeBlock));
    else
        result.samples.assign ((size_t) length, 0.0f);
    juce::AudioBuffer<float> block (channels, (int) std::min<juce::int64> (length, decodeBlock));
    const auto perChannel = 1.0f / (float) channels;
    for (juce::int64 start = 0; start < length; start += decodeBlock)
    {
        if (stopped (shouldStop))
            return std::nullopt;
        if (resampler && resampler->full())
            break;
        const auto count = (int) std::min<juce::int64> (decodeBlock, length - start);
        block.clear();
        reader->read (&block, 0, count, start, true, true);
        auto* out = resampler ? mono.data() : result.samples.data() + start;
        if (resampler)
            std::fill (out, out + count, 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = block.getReadPointer (c);
            for (int k = 0; k < count; ++k)
                out[k] += in[k] * perChannel;
        }
        if (resampler && !resampler->push (out, (size_t) count))
            return std::nullopt;
    }

    reader.reset();
    if (resampler)
    {
        if (!resampler->finish())
            return std::nullopt;
        result.samples = resampler->take();
    }
    result.sampleRate = targetRate;
    return result;
}

std::vector<float> resampleMono (std::vector<float> samples, double ratio, const StopCheck& shouldStop)
{
    const auto length = samples.size();
    if (!(ratio > 0) || length == 0)
        return {};
    const auto outLength = resampledLength (length, ratio);
    if (outLength == 0)
        return {};
    BlockResampler resampler (ratio, outLength);
    if (!resampler.ready())
        return {};
    // The same blocks as decodeMono feeds it.
    for (size_t read = 0; read < length && !resampler.full(); read += decodeBlock)
    {
        if (stopped (shouldStop))
            return {};
        if (!resampler.push (samples.data() + read, std::min<size_t> (decodeBlock, length - read)))
            return {};
    }
    if (!resampler.finish())
        return {};
    return resampler.take();
}

MagnitudeSpectrum::MagnitudeSpectrum (int size) : n (std::max (2, size)), window ((size_t) n)
{
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = (1.0f - std::cos ((float) i * 6.2831855f / (float) n)) * 0.5f;

    // The real transform of N from the program's N / 2-point complex FFT:
    // even samples as real parts, odd ones as imaginary parts, then the two
    // halves parted again with e^(-2 pi i k / N).
    const auto m = (size_t) n / 2;
    re.assign (std::max<size_t> (m, 1), 0.0f);
    im.assign (re.size(), 0.0f);
    if (fft.prepare (n))
    {
        turnRe.resize (m);
        turnIm.resize (m);
        mirrorRe.resize (m);
        mirrorIm.resize (m);
        for (size_t k = 0; k < m; ++k)
        {
            const auto angle = 2.0 * juce::MathConstants<double>::pi * (double) k / (double) n;
            turnRe[k] = (float) std::cos (angle);
            turnIm[k] = (float) std::sin (angle);
        }
    }
}

void MagnitudeSpectrum::magnitudes (const std::vector<float>& signal, size_t start, std::vector<float>& out, size_t bins)
{
    const auto half = (size_t) n / 2;
    out.resize (half);
    const auto m = start < signal.size() ? std::min (signal.size() - start, (size_t) n) : size_t{ 0 };
    const float* x = signal.data() + (m > 0 ? start : 0);

    if (fft.getSize() == 0)
    {
        // Too small for the FFT: the two bins directly.
        double sum = 0, alternating = 0;
        for (size_t i = 0; i < m; ++i)
        {
            const auto v = (double) (x[i] * window[i]);
            sum += v;
            alternating += (i % 2 == 0) ? v : -v;
        }
        out[0] = (float) std::sqrt (4.0 * sum * sum + 4.0 * alternating * alternating);
        return;
    }

    // Even samples into the real parts, odd ones into the imaginary parts;
    // zeros past the end of the signal. Plain strided loops the compiler
    // turns into vector code.
    const auto pairs = m / 2;
    float* __restrict r = re.data();
    float* __restrict q = im.data();
    const float* __restrict w = window.data();
    for (size_t j = 0; j < pairs; ++j)
    {
        r[j] = x[2 * j] * w[2 * j];
        q[j] = x[2 * j + 1] * w[2 * j + 1];
    }
    if (m % 2 == 1)
    {
        r[pairs] = x[m - 1] * w[m - 1];
        q[pairs] = 0.0f;
    }
    std::fill (re.begin() + (std::ptrdiff_t) ((m + 1) / 2), re.end(), 0.0f);
    std::fill (im.begin() + (std::ptrdiff_t) ((m + 1) / 2), im.end(), 0.0f);
    fft.transformComplex (re.data(), im.data());

    const auto dc = 2.0f * (re[0] + im[0]), nyquist = 2.0f * (re[0] - im[0]);
    out[0] = std::sqrt (dc * dc + nyquist * nyquist);
    // Bin k pairs with bin half - k: that half read from a reversed copy, so
    // that every array walks forwards.
    const auto end = std::min (half, std::max<size_t> (bins, 1));
    float* __restrict br = mirrorRe.data();
    float* __restrict bi = mirrorIm.data();
    for (size_t k = 1; k < end; ++k)
    {
        br[k] = r[half - k];
        bi[k] = q[half - k];
    }
    const float* __restrict c = turnRe.data();
    const float* __restrict sn = turnIm.data();
    float* __restrict o = out.data();
    for (size_t k = 1; k < end; ++k)
    {
        const auto ar = r[k], ai = q[k];
        const auto evenRe = 0.5f * (ar + br[k]), evenIm = 0.5f * (ai - bi[k]);
        const auto oddRe = 0.5f * (ai + bi[k]), oddIm = -0.5f * (ar - br[k]);
        const auto xr = evenRe + c[k] * oddRe + sn[k] * oddIm;
        const auto xi = evenIm + c[k] * oddIm - sn[k] * oddRe;
        o[k] = 2.0f * std::sqrt (xr * xr + xi * xi);
    }
}

std::vector<float> onsetEnvelope (const std::vector<float>& samples, const StopCheck& shouldStop, OnsetBands* bands)
{
    constexpr size_t frameSize = 1024, hop = 256, bins = frameSize / 2;
    // Band edges in bins of 43 Hz: [1, 5) up to 190 Hz (a kick's attack sweeps
    // down from there), [5, 47) to 2 kHz, [93, 512) above 4 kHz.
    constexpr size_t lowFrom = 1, midFrom = 5, midTo = 47, highFrom = 93;
    const auto total = samples.size();
    if (bands != nullptr)
        *bands = {};
    if (total < frameSize)
        return {};
    const auto frames = (total - frameSize) / hop + 1;
    if (frames < 2)
        return {};

    MagnitudeSpectrum spectrum ((int) frameSize);
    const auto bandFrames = bands != nullptr ? frames : 0;
    std::vector<float> envelope (frames, 0.0f), low (bandFrames, 0.0f), mid (bandFrames, 0.0f), high (bandFrames, 0.0f),
        previous (bins, 0.0f), current, rise (bins);
    for (size_t j = 0; j < frames; ++j)
    {
        if ((j & 255) == 0 && stopped (shouldStop))
            return {};
        spectrum.magnitudes (samples, hop * j, current);
        logCompress (current.data(), bins);
        for (size_t k = 0; k < bins; ++k)
            rise[k] = std::max (0.0f, current[k] - previous[k]);
        if (j > 0)
        {
            // Added in bin order, one at a time: the envelope's values stay those
            // of a plain sum. Each band's sum runs beside it in the same pass.
            float flux = 0;
            if (bands != nullptr)
            {
                float l = 0, m = 0, h = 0;
                size_t k = 0;
                for (; k < lowFrom; ++k)
                    flux += rise[k];
                for (; k < midFrom; ++k)
                {
                    flux += rise[k];
                    l += rise[k];
                }
                for (; k < midTo; ++k)
                {
                    flux += rise[k];
                    m += rise[k];
                }
                for (; k < highFrom; ++k)
                    flux += rise[k];
                for (; k < bins; ++k)
                {
                    flux += rise[k];
                    h += rise[k];
                }
                low[j] = l;
                mid[j] = m;
                high[j] = h;
            }
            else
                for (size_t k = 0; k < bins; ++k)
                    flux += rise[k];
            envelope[j] = flux;
        }
        std::swap (previous, current);
    }

    // Less the trailing mean over the frame and the 15 before it, from one running sum.
    const auto subtractTrailingMean = [frames] (std::vector<float>& values)
    {
        std::vector<float> mean (frames);
        float sum = 0;
        for (size_t k = 0; k < frames; ++k)
        {
            sum += values[k];
            if (k >= 16)
                sum -= values[k - 16];
            mean[k] = sum / (float) std::min<size_t> (k + 1, 16);
        }
        for (size_t k = 0; k < frames; ++k)
            values[k] = std::max (0.0f, values[k] - mean[k]);
    };
    subtractTrailingMean (envelope);
    if (bands != nullptr)
    {
        for (auto* band : { &low, &mid, &high })
            subtractTrailingMean (*band);
        bands->low = std::move (low);
        bands->mid = std::move (mid);
        bands->high = std::move (high);
    }
    return envelope;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}
} // namespace tunelark
