#include "library/AnalysisSignal.h"

#include "library/FormatManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

std::optional<MonoAudio> decodeMono (const juce::File& file, double targetRate, const StopCheck& shouldStop)
{
    std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;

    const auto length = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    if (length < 1 || channels < 1 || length > std::numeric_limits<int>::max())
        return std::nullopt;

    // Read block by block rather than in one call: the whole multichannel
    // file never sits in memory beside its mono copy, and a stop request is
    // seen between blocks. The sums are the same as for one read.
    MonoAudio result;
    result.samples.assign ((size_t) length, 0.0f);
    juce::AudioBuffer<float> block (channels, (int) std::min<juce::int64> (length, decodeBlock));
    const auto perChannel = 1.0f / (float) channels;
    for (juce::int64 start = 0; start < length; start += decodeBlock)
    {
        if (stopped (shouldStop))
            return std::nullopt;
        const auto count = (int) std::min<juce::int64> (decodeBlock, length - start);
        block.clear();
        reader->read (&block, 0, count, start, true, true);
        auto* out = result.samples.data() + start;
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = block.getReadPointer (c);
            for (int k = 0; k < count; ++k)
                out[k] += in[k] * perChannel;
        }
    }

    const auto fileRate = reader->sampleRate;
    reader.reset();
    block.setSize (0, 0);

    if (!(fileRate > 0))
        return std::nullopt;
    if (std::abs (fileRate - targetRate) >= 0.5)
    {
        result.samples = resampleMono (std::move (result.samples), fileRate / targetRate, shouldStop);
        if (result.samples.empty())
            return std::nullopt;
    }
    result.sampleRate = targetRate;
    return result;
}

std::vector<float> resampleMono (std::vector<float> samples, double ratio, const StopCheck& shouldStop)
{
    const auto length = samples.size();
    if (!(ratio > 0) || length == 0)
        return {};
    // floor (length / ratio), except that a quotient a hair below a whole
    // number is that number: 48000 / (48000 / 44100) is 44100 exactly, but
    // the ratio's rounding makes the division give 44099.99999999999.
    const auto exact = (double) length / ratio;
    auto outLength = (size_t) std::floor (exact);
    if (exact - (double) outLength > 1.0 - 1e-7)
        ++outLength;
    if (outLength == 0 || outLength > (size_t) std::numeric_limits<int>::max())
        return {};

    // JUCE's windowed sinc gives output k the source at k * ratio - 100: it
    // delays by its 100-sample half width. Starting it with the first 100
    // samples already in its history (fed one to one) and the rest of the
    // signal as its input takes that delay away exactly. Zeros past the end
    // give the last outputs the right tail.
    constexpr int latency = (int) juce::WindowedSincInterpolator::getBaseLatency();
    constexpr size_t pad = 2 * latency + 8;
    samples.resize (length + pad, 0.0f);

    juce::WindowedSincInterpolator sinc;
    float discard[latency];
    sinc.process (1.0, samples.data(), discard, latency);

    std::vector<float> out (outLength);
    const float* in = samples.data() + latency;
    const auto* inEnd = samples.data() + samples.size();
    constexpr size_t chunk = 1 << 15;
    for (size_t done = 0; done < outLength; done += chunk)
    {
        if (stopped (shouldStop))
            return {};
        const auto count = (int) std::min (chunk, outLength - done);
        const auto available = (int) (inEnd - in);
        in += sinc.process (ratio, in, out.data() + done, count, available, 0);
    }
    return out;
}

MagnitudeSpectrum::MagnitudeSpectrum (int size)
    : n (std::max (2, size)), fft (
                                  [this]
                                  {
                                      int order = 0;
                                      while ((1 << order) < n)
                                          ++order;
                                      return order;
                                  }()),
      window ((size_t) n), buffer ((size_t) (2 * n), 0.0f)
{
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = (1.0f - std::cos ((float) i * 6.2831855f / (float) n)) * 0.5f;
}

void MagnitudeSpectrum::magnitudes (const std::vector<float>& signal, size_t start, std::vector<float>& out)
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    if (start < signal.size())
    {
        const auto m = std::min (signal.size() - start, (size_t) n);
        for (size_t i = 0; i < m; ++i)
            buffer[i] = signal[start + i] * window[i];
    }
    fft.performRealOnlyForwardTransform (buffer.data(), true);

    out.resize ((size_t) n / 2);
    const auto dc = 2.0f * buffer[0], nyquist = 2.0f * buffer[(size_t) n];
    out[0] = std::sqrt (dc * dc + nyquist * nyquist);
    for (size_t k = 1; k < (size_t) n / 2; ++k)
        out[k] = 2.0f * std::hypot (buffer[2 * k], buffer[2 * k + 1]);
}

std::vector<float> onsetEnvelope (const std::vector<float>& samples, const StopCheck& shouldStop)
{
    constexpr size_t frameSize = 1024, hop = 256, bins = frameSize / 2;
    const auto total = samples.size();
    if (total < frameSize)
        return {};
    const auto frames = (total - frameSize) / hop + 1;
    if (frames < 2)
        return {};

    MagnitudeSpectrum spectrum ((int) frameSize);
    std::vector<float> envelope (frames, 0.0f), previous (bins, 0.0f), current;
    for (size_t j = 0; j < frames; ++j)
    {
        if ((j & 255) == 0 && stopped (shouldStop))
            return {};
        spectrum.magnitudes (samples, hop * j, current);
        float flux = 0;
        for (size_t k = 0; k < bins; ++k)
        {
            current[k] = std::log (1.0f + 100.0f * current[k]);
            flux += std::max (0.0f, current[k] - previous[k]);
        }
        if (j > 0)
            envelope[j] = flux;
        std::swap (previous, current);
    }

    // The trailing mean over the frame and the 15 before it, from one running sum.
    std::vector<float> mean (frames);
    float sum = 0;
    for (size_t k = 0; k < frames; ++k)
    {
        sum += envelope[k];
        if (k >= 16)
            sum -= envelope[k - 16];
        mean[k] = sum / (float) std::min<size_t> (k + 1, 16);
    }
    for (size_t k = 0; k < frames; ++k)
        envelope[k] = std::max (0.0f, envelope[k] - mean[k]);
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
