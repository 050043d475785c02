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

    // Resamples a signal fed in blocks into a signal of a known length,
    // handed out as it comes. libsoxr's linear-phase filter has its delay
    // taken off inside: output k is the source at k * ratio from the first
    // sample on. Its flush gives the last outputs their tail, as if zeros
    // followed the signal. One thread: the analysis pool already runs jobs
    // side by side. Its output depends only on the samples, not on how they
    // are split into blocks.
    class BlockResampler
    {
    public:
        BlockResampler (double ratio, size_t outLengthToUse) : outLength (outLengthToUse)
        {
            const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const auto quality = soxr_quality_spec (SOXR_HQ, 0);
            const auto runtime = soxr_runtime_spec (1);
            soxr_error_t error = nullptr;
            resampler.reset (soxr_create (ratio, 1.0, 1, &error, &io, &quality, &runtime));
            if (error != nullptr)
                resampler.reset();
            // Room for what one input block can give at once, and a little more.
            room = (size_t) std::ceil ((double) decodeBlock / ratio) + 64;
        }

        bool ready() const { return resampler != nullptr; }
        bool full() const { return done >= outLength; }

        // Appends what these samples give to `out`, never past the length.
        bool push (const float* samples, size_t count, std::vector<float>& out)
        {
            while (count > 0 && !full())
            {
                size_t used = 0;
                if (!produce (samples, count, &used, out))
                    return false;
                samples += used;
                count -= used;
            }
            return true;
        }

        // End of input: the samples still inside the filter come out.
        bool finish (std::vector<float>& out)
        {
            while (!full())
            {
                const auto before = done;
                if (!produce (nullptr, 0, nullptr, out))
                    return false;
                if (done == before)
                    break;
            }
            return true;
        }

    private:
        bool produce (const float* in, size_t count, size_t* used, std::vector<float>& out)
        {
            const auto at = out.size();
            const auto most = std::min (room, outLength - done);
            out.resize (at + most);
            size_t made = 0;
            const auto error = soxr_process (resampler.get(), in, count, used, out.data() + at, most, &made);
            out.resize (at + made);
            done += made;
            return error == nullptr;
        }

        struct Deleter
        {
            void operator() (soxr* s) const { soxr_delete (s); }
        };
        std::unique_ptr<soxr, Deleter> resampler;
        size_t outLength, room = 0, done = 0;
    };
} // namespace

juce::String unreadableFileReason (const juce::File& file)
{
    // Only what the file system says at once: a tooltip asks again and again while it shows.
    if (file == juce::File() || !file.existsAsFile())
        return "Can't read: the file is missing" + (file != juce::File() ? " (" + file.getFullPathName() + ")." : juce::String ("."));
    if (!file.hasReadAccess())
        return "Can't read: this computer doesn't let Brindlemix open " + file.getFileName() + ".";
    if (file.getSize() == 0)
        return "Can't read: " + file.getFileName() + " is empty.";
    return "Can't read: " + file.getFileName() + " is damaged, or isn't audio in a format Brindlemix can decode.";
}

struct MonoDecoder::Source
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::optional<BlockResampler> resampler;
    juce::AudioBuffer<float> block;
    std::vector<float> mixed, mono; // one block mixed down; what is decoded and not yet handed out
};

namespace
{
    // Sample positions are whole numbers of 32 bits in the analysis and the
    // players alike: at 44.1 kHz that is 13.5 hours.
    juce::String tooLong (const juce::File& file, double hours)
    {
        return "Can't analyse: " + file.getFileName() + " is too long (" + juce::String (hours, 1) +
               " hours). Brindlemix analyses tracks of up to 13 hours.";
    }
} // namespace

MonoDecoder::MonoDecoder (const juce::File& fileToRead, double targetRate) : file (fileToRead), source (std::make_unique<Source>())
{
    takeRefusedLength();
    source->reader.reset (sharedFormatManager().createReaderFor (file));
    auto* reader = source->reader.get();
    if (reader == nullptr)
    {
        // A file too long for any reader is no damaged one.
        const auto refused = takeRefusedLength();
        whyNot = refused && refused->sampleRate > 0 ? tooLong (file, (double) refused->frames / refused->sampleRate / 3600.0)
                                                    : unreadableFileReason (file);
        return;
    }

    inputLength = reader->lengthInSamples;
    channels = (int) reader->numChannels;
    const auto fileRate = reader->sampleRate;
    if (inputLength < 1 || channels < 1 || !(fileRate > 0))
    {
        whyNot = "Can't read: " + file.getFileName() + " holds no audio.";
        source->reader.reset();
        return;
    }
    if (inputLength > std::numeric_limits<int>::max() || (double) inputLength / fileRate * targetRate > std::numeric_limits<int>::max())
    {
        whyNot = tooLong (file, (double) inputLength / fileRate / 3600.0);
        source->reader.reset();
        return;
    }

    // A file at another rate is resampled block by block as it is decoded:
    // its mono signal at the file's rate never exists whole.
    outputLength = inputLength;
    if (std::abs (fileRate - targetRate) >= 0.5)
    {
        outputLength = (juce::int64) resampledLength ((size_t) inputLength, fileRate / targetRate);
        if (outputLength > 0)
            source->resampler.emplace (fileRate / targetRate, (size_t) outputLength);
        if (outputLength == 0 || !source->resampler->ready())
        {
            whyNot = "Can't read: " + file.getFileName() + " couldn't be resampled.";
            source->reader.reset();
            return;
        }
    }
    source->block.setSize (channels, (int) std::min<juce::int64> (inputLength, decodeBlock));
    source->mono.reserve ((size_t) decodeBlock * 2 + 128);
}

MonoDecoder::~MonoDecoder() = default;

bool MonoDecoder::decodeMore()
{
    auto& s = *source;
    if (inputRead >= inputLength || (s.resampler && s.resampler->full()))
    {
        if (!s.resampler || flushed)
            return false;
        flushed = true;
        if (!s.resampler->finish (s.mono))
        {
            fail();
            return false;
        }
        return !s.mono.empty();
    }

    // Read block by block rather than in one call: the whole multichannel
    // file never sits in memory beside its mono copy. The sums are the same
    // as for one read.
    const auto count = (int) std::min<juce::int64> (decodeBlock, inputLength - inputRead);
    s.block.clear();
    if (!s.reader->read (&s.block, 0, count, inputRead, true, true))
    {
        fail();
        return false;
    }
    s.mixed.assign ((size_t) count, 0.0f);
    auto* out = s.mixed.data();
    const auto perChannel = 1.0f / (float) channels;
    for (int c = 0; c < channels; ++c)
    {
        const auto* in = s.block.getReadPointer (c);
        for (int k = 0; k < count; ++k)
            out[k] += in[k] * perChannel;
    }
    inputRead += count;
    if (!s.resampler)
    {
        s.mono.insert (s.mono.end(), s.mixed.begin(), s.mixed.end());
        return true;
    }
    if (!s.resampler->push (out, (size_t) count, s.mono))
    {
        fail();
        return false;
    }
    return true;
}

void MonoDecoder::fail()
{
    failedRead = true;
    whyNot = file.existsAsFile()
                 ? "Can't read: " + file.getFileName() + " couldn't be read to its end (a drive removed, or a damaged file)."
                 : "Can't read: the file is missing (" + file.getFullPathName() + ").";
    source->reader.reset();
}

int MonoDecoder::read (float* dest, int count)
{
    if (source->reader == nullptr)
        return 0;
    auto& mono = source->mono;
    int given = 0;
    while (given < count && produced + given < outputLength)
    {
        if (taken >= mono.size())
        {
            mono.clear();
            taken = 0;
            if (!decodeMore())
            {
                if (failedRead)
                    return 0;
                // A filter's tail that runs short ends in silence, to the length promised.
                const auto rest = (int) std::min<juce::int64> (count - given, outputLength - produced - given);
                std::fill (dest + given, dest + given + rest, 0.0f);
                given += rest;
                break;
            }
            continue;
        }
        const auto n = (int) std::min<juce::int64> (
            { (juce::int64) (mono.size() - taken), (juce::int64) (count - given), outputLength - produced - given });
        std::copy (mono.begin() + (std::ptrdiff_t) taken, mono.begin() + (std::ptrdiff_t) (taken + (size_t) n), dest + given);
        taken += (size_t) n;
        given += n;
    }
    produced += given;
    return given;
}

std::optional<MonoAudio> decodeMono (const juce::File& file, double targetRate, const StopCheck& shouldStop, juce::String* problem)
{
    MonoDecoder decoder (file, targetRate);
    const auto failed = [&]() -> std::optional<MonoAudio>
    {
        if (problem != nullptr)
            *problem = decoder.problem();
        return std::nullopt;
    };
    if (!decoder.opened())
        return failed();

    MonoAudio result;
    result.samples.assign ((size_t) decoder.length(), 0.0f);
    size_t done = 0;
    while (done < result.samples.size())
    {
        if (stopped (shouldStop))
            return std::nullopt;
        const auto n = decoder.read (result.samples.data() + done, (int) std::min<size_t> (decodeBlock, result.samples.size() - done));
        if (decoder.failed())
            return failed();
        if (n == 0)
            break;
        done += (size_t) n;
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
    std::vector<float> out;
    out.reserve (outLength);
    // The same blocks as decodeMono feeds it.
    for (size_t read = 0; read < length && !resampler.full(); read += decodeBlock)
    {
        if (stopped (shouldStop))
            return {};
        if (!resampler.push (samples.data() + read, std::min<size_t> (decodeBlock, length - read), out))
            return {};
    }
    if (!resampler.finish (out))
        return {};
    out.resize (outLength, 0.0f);
    return out;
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

void PackedSeries::reserve (size_t count)
{
    codes.reserve (count);
    scales.reserve ((count + blockSize - 1) / blockSize);
}

void PackedSeries::append (const float* values, size_t count)
{
    while (count > 0)
    {
        if (open.empty())
            scales.push_back (0.0f);
        const auto taken = std::min (count, blockSize - open.size());
        open.insert (open.end(), values, values + taken);
        values += taken;
        count -= taken;
        packLastBlock();
        if (open.size() == blockSize)
            open.clear();
    }
}

// The block being filled, packed again with all it holds so far: the series
// reads whole after every append, and a full block ends packed from all its
// values, whatever pieces they came in.
void PackedSeries::packLastBlock()
{
    const auto start = (scales.size() - 1) * blockSize;
    float top = 0;
    for (const auto v : open)
        top = std::max (top, v);
    const auto inverse = top > 0 && std::isfinite (top) ? 65535.0f / top : 0.0f;
    codes.resize (start + open.size());
    for (size_t k = 0; k < open.size(); ++k)
    {
        const auto x = open[k] * inverse;
        codes[start + k] = x > 0 ? (juce::uint16) std::min (65535.0f, x + 0.5f) : juce::uint16{ 0 };
    }
    scales.back() = inverse > 0 ? top / 65535.0f : 0.0f;
}

void PackedSeries::unpack (size_t from, size_t count, float* out) const
{
    // A block at a time, so the loop over its values runs in vector lanes.
    for (auto i = from; i < from + count;)
    {
        const auto end = std::min (from + count, ((i >> blockBits) + 1) << blockBits);
        const auto scale = scales[i >> blockBits];
        const auto* c = codes.data();
        for (auto j = i; j < end; ++j)
            out[j - from] = (float) c[j] * scale;
        i = end;
    }
}

std::vector<float> PackedSeries::values (size_t from, size_t to) const
{
    to = std::min (to, size());
    std::vector<float> out (from < to ? to - from : 0);
    unpack (from, out.size(), out.data());
    return out;
}

static std::vector<float> envelopeAndBands (const std::vector<float>& samples, const StopCheck& shouldStop, OnsetBandValues* bands)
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
        previous (bins, 0.0f), current, rise (bins), loudness (bandFrames, 0.0f);
    for (size_t j = 0; j < frames; ++j)
    {
        if ((j & 255) == 0 && stopped (shouldStop))
            return {};
        spectrum.magnitudes (samples, hop * j, current);
        logCompress (current.data(), bins);
        for (size_t k = 0; k < bins; ++k)
            rise[k] = std::max (0.0f, current[k] - previous[k]);
        if (bands != nullptr)
        {
            float sum = 0;
            for (size_t k = lowFrom; k < midTo; ++k)
                sum += current[k];
            loudness[j] = sum / (float) (midTo - lowFrom);
        }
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

    // Less the trailing mean over the frame and the 15 before it, each mean
    // summed afresh from those 16 values in order: a running sum would carry
    // its rounding along the whole track, so that a track worked out a window
    // at a time (OnsetStream) would come out slightly unlike the whole.
    const auto subtractTrailingMean = [frames] (std::vector<float>& values)
    {
        std::vector<float> mean (frames);
        for (size_t k = 0; k < frames; ++k)
        {
            const auto from = k >= 15 ? k - 15 : 0;
            float sum = 0;
            for (size_t i = from; i <= k; ++i)
                sum += values[i];
            mean[k] = sum / (float) (k + 1 - from);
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
        bands->loudness = std::move (loudness);
    }
    return envelope;
}

void OnsetBands::appendLoudness (const float* values, size_t count)
{
    std::vector<float> pairs;
    pairs.reserve (count / 2 + 1);
    for (size_t i = 0; i < count; ++i)
    {
        if (loudnessPending)
            pairs.push_back (0.5f * (pendingLoudness + values[i]));
        else
            pendingLoudness = values[i];
        loudnessPending = !loudnessPending;
    }
    loudness.append (pairs.data(), pairs.size());
}

std::vector<float> onsetEnvelope (const std::vector<float>& samples, const StopCheck& shouldStop, OnsetBands* bands)
{
    if (bands == nullptr)
        return envelopeAndBands (samples, shouldStop, nullptr);
    *bands = {};
    OnsetBandValues values;
    auto envelope = envelopeAndBands (samples, shouldStop, &values);
    const std::pair<PackedSeries*, std::vector<float>*> parts[] = { { &bands->low, &values.low },
                                                                    { &bands->mid, &values.mid },
                                                                    { &bands->high, &values.high } };
    for (const auto& [to, from] : parts)
    {
        to->append (from->data(), from->size());
        *from = {};
    }
    bands->appendLoudness (values.loudness.data(), values.loudness.size());
    return envelope;
}

std::vector<float> onsetEnvelope (const std::vector<float>& samples, const StopCheck& shouldStop, OnsetBandValues& bands)
{
    return envelopeAndBands (samples, shouldStop, &bands);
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
