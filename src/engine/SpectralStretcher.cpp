#include "engine/SpectralStretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tunelark
{
namespace
{
    constexpr float silenceThreshold = 1e-15f;
    constexpr float tinyWeight = 1e-30f;
    constexpr float tinyEnergy = 1e-15f;

    // Bessel I0 by its power series, stopping at the first term of 1e-4 or less.
    double besselI0 (double z)
    {
        double sum = 1, term = 1;
        const double quarterSquare = z * z / 4;
        for (int k = 1; k < 1000; ++k)
        {
            term *= quarterSquare / ((double) k * (double) k);
            if (term <= 1e-4)
                break;
            sum += term;
        }
        return sum;
    }

    // A float bound for a bin index, clamped to [0, limit] (NaN counts as 0).
    int clampIndex (float x, int limit) noexcept
    {
        if (!(x > 0.0f))
            return 0;
        if (x >= (float) limit)
            return limit;
        return (int) x;
    }
} // namespace

SpectralStretcher::SpectralStretcher()
{
    std::uint32_t seed = 5489u;
    try
    {
        std::random_device device;
        seed = device();
    }
    catch (...)
    {
    }
    random.seed (seed);
}

SpectralStretcher::~SpectralStretcher() = default;

int SpectralStretcher::blockSamplesFor (double sampleRate) noexcept
{
    return (int) ((double) (float) sampleRate * 0.12);
}

int SpectralStretcher::intervalSamplesFor (double sampleRate) noexcept
{
    return (int) ((double) (float) sampleRate * 0.03);
}

int SpectralStretcher::fftSizeFor (int blockSamples) noexcept
{
    // Four times c x m, with c a power of two and m one of 1, 2, 3, 4, 5, 6, 8,
    // so that half the size is a power of two times 1, 3 or 5.
    const int d = ((std::max (blockSamples, 1) + 1) / 2 + 1) / 2;
    int c = 1;
    while (c < std::min (d, 16))
        c *= 2;
    while (8 * c < d)
        c *= 2;
    int m = (d + c - 1) / c;
    if (m == 7)
        m = 8;
    return 4 * c * std::max (m, 1);
}

void SpectralStretcher::setTransposeFactor (float multiplier, float limit) noexcept
{
    frequencyFactor = multiplier;
    tonalityLimit = limit;
}

void SpectralStretcher::configure (int newChannels, int newBlockSamples, int newIntervalSamples, bool spread)
{
    channels = 0; // unconfigured until everything is sized
    const int c = std::max (1, newChannels);
    blockSamples = std::max (4, newBlockSamples);
    intervalSamples = std::clamp (newIntervalSamples, 1, blockSamples);
    spreadProcessing = spread;
    fftSize = fftSizeFor (blockSamples);
    binCount = fftSize / 2;
    fft.prepare (fftSize);

    const int b = blockSamples, h = intervalSamples, bins = binCount;
    const auto perChannel = [c] (int n) { return (size_t) c * (size_t) n; };

    inputRingLength = b + h + 1;
    inputRing.assign (perChannel (inputRingLength), 0.0f);
    snapshot.assign (perChannel (b + h), 0.0f);
    staging.assign ((size_t) (b + h), 0.0f);
    outputSums.assign (perChannel (b), 0.0f);
    windowSums.assign ((size_t) b, 0.0f);
    readCopySums.assign (perChannel (h), 0.0f);
    readCopyWindow.assign ((size_t) h, tinyWeight);

    for (auto* values : { &currentRe, &currentIm, &previousRe, &previousIm, &outputRe, &outputIm, &energy, &outputEnergy, &sourceRe,
                          &sourceIm, &termRe, &termIm })
        values->assign (perChannel (bins), 0.0f);
    energySum.assign ((size_t) bins, 0.0f);
    smoothedEnergy.assign ((size_t) bins, 0.0f);
    mapSource.assign ((size_t) bins, 0.0f);
    mapSlope.assign ((size_t) bins, 1.0f);
    loudestChannel.assign ((size_t) bins, 0);
    peaks.clear();
    peaks.reserve ((size_t) bins / 2 + 1);
    timeBuffer.assign ((size_t) std::max (b, fftSize), 0.0f);
    steps.clear();
    steps.reserve ((size_t) (5 * c + 17));

    turnRe.assign ((size_t) bins, 1.0f);
    turnIm.assign ((size_t) bins, 0.0f);

    buildWindow();
    channels = c;
    preOutput.assign (perChannel (outputLatency()), 0.0f);
    preOutputRows.resize ((size_t) c);
    for (int i = 0; i < c; ++i)
        preOutputRows[(size_t) i] = preOutput.data() + (size_t) i * (size_t) outputLatency();

    resetRings (0.1f);
    takeSnapshot();
    takeReadCopy();
    samplesSinceFrame = noFrame;
    stepsTotal = stepsDone = 0;
    newInput = needPreviousAnalysis = mapActive = false;
    stretchFactor = 0;
    mapIsIdentity = true;
}

void SpectralStretcher::buildWindow()
{
    // A Kaiser window whose beta follows the overlap, power-normalised so that
    // the squares of the windows overlapping at any sample sum to 1.
    const int b = blockSamples, h = intervalSamples;
    const double r = (double) b / (double) h;
    double q = 0.25 * std::max (0.0, 3.0 - r) + 8.0 / ((r + 3.0) * (r + 3.0)) + r;
    q = std::max (2.0, q);
    const double beta = M_PI * std::sqrt (q * q / 4.0 - 1.0);
    const double scale = besselI0 (beta);

    window.resize ((size_t) b);
    for (int i = 0; i < b; ++i)
    {
        const double x = (double) (2 * i + (b % 2)) / (double) b - 1.0;
        window[(size_t) i] = (float) (besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - x * x))) / scale);
    }
    for (int j = 0; j < h && j < b; ++j)
    {
        double sum = 0;
        for (int i = j; i < b; i += h)
            sum += (double) (window[(size_t) i] * window[(size_t) i]);
        const double gain = 1.0 / std::sqrt (sum);
        for (int i = j; i < b; i += h)
            window[(size_t) i] = (float) ((double) window[(size_t) i] * gain);
    }

    int peak = b / 2;
    for (int i = 0; i < b; ++i)
        if (window[(size_t) i] > window[(size_t) peak])
            peak = i;
    analysisPeak = synthesisPeak = peak;

    windowWeight.resize ((size_t) b);
    for (int i = 0; i < b; ++i)
        windowWeight[(size_t) i] = (float) fftSize * window[(size_t) i] * window[(size_t) i];
}

void SpectralStretcher::resetRings (float seedFactor) noexcept
{
    const int b = blockSamples, h = intervalSamples;
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputSums.begin(), outputSums.end(), 0.0f);
    inputWritePosition = b;
    outputReadPosition = 0;

    // One frame's weight, folded into the steady state of frames every H
    // samples and scaled down: the first frames are divided by their own
    // weight plus a tenth of that.
    std::copy (windowWeight.begin(), windowWeight.end(), windowSums.begin());
    for (int i = b - h - 1; i >= 0; --i)
        windowSums[(size_t) i] += windowSums[(size_t) (i + h)];
    for (auto& w : windowSums)
        w = w * seedFactor + tinyWeight;
    advanceOutput (h);
}

void SpectralStretcher::advanceOutput (int count) noexcept
{
    const int b = blockSamples;
    int p = outputReadPosition;
    for (int i = 0; i < count; ++i)
    {
        for (int c = 0; c < channels; ++c)
            outputSums[(size_t) c * (size_t) b + (size_t) p] = 0.0f;
        windowSums[(size_t) p] = tinyWeight;
        if (++p == b)
            p = 0;
    }
    outputReadPosition = p;
}

void SpectralStretcher::takeReadCopy() noexcept
{
    const int b = blockSamples, h = intervalSamples;
    for (int i = 0, p = outputReadPosition; i < h; ++i)
    {
        for (int c = 0; c < channels; ++c)
            readCopySums[(size_t) c * (size_t) h + (size_t) i] = outputSums[(size_t) c * (size_t) b + (size_t) p];
        readCopyWindow[(size_t) i] = windowSums[(size_t) p];
        if (++p == b)
            p = 0;
    }
    readCopyPosition = 0;
}

void SpectralStretcher::clearBinStates() noexcept
{
    for (auto* values : { &currentRe, &currentIm, &previousRe, &previousIm, &outputRe, &outputIm, &energy })
        std::fill (values->begin(), values->end(), 0.0f);
}

void SpectralStretcher::clearFrameState() noexcept
{
    samplesSinceFrame = noFrame;
    stepsTotal = stepsDone = 0;
    newInput = needPreviousAnalysis = mapActive = false;
    stretchFactor = 0;
    clearBinStates();
}

void SpectralStretcher::reset() noexcept
{
    if (!isConfigured())
        return;
    resetRings (0.1f);
    takeSnapshot();
    takeReadCopy();
    lastFramePosition = -1;
    fresh = false;
    clearFrameState();
    silentSamples = 0;
}

void SpectralStretcher::writeInput (int target) noexcept
{
    const int span = blockSamples + intervalSamples;
    const int n = std::min (target - consumed, span);
    if (n > 0)
    {
        const int length = inputRingLength;
        for (int c = 0; c < channels; ++c)
        {
            const float* from = currentInputs[c] + currentInputOffset + target - n;
            float* ring = inputRing.data() + (size_t) c * (size_t) length;
            const int first = std::min (n, length - inputWritePosition);
            std::memcpy (ring + inputWritePosition, from, sizeof (float) * (size_t) first);
            std::memcpy (ring, from + first, sizeof (float) * (size_t) (n - first));
        }
        inputWritePosition = (inputWritePosition + n) % length;
    }
    consumed = std::max (consumed, target);
}

void SpectralStretcher::takeSnapshot() noexcept
{
    const int span = blockSamples + intervalSamples, length = inputRingLength;
    const int start = (inputWritePosition + length - span) % length;
    const int first = std::min (span, length - start);
    for (int c = 0; c < channels; ++c)
    {
        const float* ring = inputRing.data() + (size_t) c * (size_t) length;
        float* to = snapshot.data() + (size_t) c * (size_t) span;
        std::memcpy (to, ring + start, sizeof (float) * (size_t) first);
        std::memcpy (to + first, ring, sizeof (float) * (size_t) (span - first));
    }
}

//==============================================================================
void SpectralStretcher::process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    const int n = std::max (0, inputSamples), m = std::max (0, outputSamples);
    if (!isConfigured())
    {
        for (int c = 0; c < std::max (channels, 0); ++c)
            std::fill (outputs[c], outputs[c] + m, 0.0f);
        return;
    }
    currentInputs = inputs;
    currentInputOffset = 0;
    consumed = 0;

    float sum = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            sum += inputs[c][i] * inputs[c][i];

    if (sum < silenceThreshold)
    {
        if (silentSamples >= 2 * (std::uint64_t) blockSamples)
        {
            // Long silence: pass it straight through without spectral work.
            if (hasSignal)
            {
                hasSignal = false;
                clearFrameState();
            }
            for (int c = 0; c < channels; ++c)
            {
                if (n > 0)
                    for (int i = 0; i < m; ++i)
                        outputs[c][i] = inputs[c][i % n];
                else
                    std::fill (outputs[c], outputs[c] + m, 0.0f);
            }
            writeInput (n);
            return;
        }
        silentSamples += (std::uint64_t) n;
    }
    else
    {
        silentSamples = 0;
        hasSignal = true;
    }

    runOutput (n, outputs, m);
    writeInput (n);
    lastFramePosition -= n;
}

void SpectralStretcher::runOutput (int inputSamples, float* const* outputs, int outputSamples) noexcept
{
    const int b = blockSamples, h = intervalSamples;
    for (int i = 0; i < outputSamples; ++i)
    {
        if (samplesSinceFrame >= (std::uint64_t) h)
            startFrame (i, inputSamples, outputSamples);

        std::uint64_t due = stepsTotal;
        if (spreadProcessing)
        {
            const float f = ((float) stepsTotal + 0.999f) * (float) (samplesSinceFrame + 1) / (float) h;
            due = std::min (stepsTotal, (std::uint64_t) f);
        }
        while (stepsDone < due)
            runStep (steps[(size_t) stepsDone++]);
        ++samplesSinceFrame;

        if (spreadProcessing)
        {
            const int p = std::min (readCopyPosition, h - 1);
            const float weight = readCopyWindow[(size_t) p];
            for (int c = 0; c < channels; ++c)
            {
                float& slot = readCopySums[(size_t) c * (size_t) h + (size_t) p];
                outputs[c][i] = slot / weight;
                slot = 0.0f;
            }
            readCopyWindow[(size_t) p] = tinyWeight;
            ++readCopyPosition;
        }
        else
        {
            const int p = outputReadPosition;
            const float weight = windowSums[(size_t) p];
            for (int c = 0; c < channels; ++c)
            {
                float& slot = outputSums[(size_t) c * (size_t) b + (size_t) p];
                outputs[c][i] = slot / weight;
                slot = 0.0f;
            }
            windowSums[(size_t) p] = tinyWeight;
            outputReadPosition = p + 1 == b ? 0 : p + 1;
        }
    }
}

void SpectralStretcher::startFrame (int outputIndex, int inputSamples, int outputSamples) noexcept
{
    const int h = intervalSamples;
    const int pos = (int) std::roundf ((float) outputIndex * (float) inputSamples / (float) outputSamples);
    samplesSinceFrame = stepsTotal = stepsDone = 0;
    const int advance = pos - lastFramePosition;
    lastFramePosition = pos;

    writeInput (pos);
    takeSnapshot();
    if (spreadProcessing)
    {
        takeReadCopy();
        advanceOutput (h);
    }

    newInput = fresh || advance > 0;
    mapActive = !(frequencyFactor == 1.0f);
    if (newInput)
        needPreviousAnalysis = fresh || std::abs (h - advance) >= 2;
    stretchFactor = fresh ? firstFrameFactor : (float) h / (float) std::max (advance, 1);
    fresh = false;

    buildSteps();
    stepsTotal = steps.size();
}

void SpectralStretcher::buildSteps() noexcept
{
    steps.clear();
    const auto add = [this] (StepKind kind, int argument = 0) { steps.push_back ({ kind, argument }); };
    if (newInput && needPreviousAnalysis)
    {
        for (int c = 0; c < channels; ++c)
            add (StepKind::analysePrevious, c);
        add (StepKind::storePrevious);
    }
    if (newInput)
    {
        for (int c = 0; c < channels; ++c)
            add (StepKind::analyseCurrent, c);
        add (StepKind::storeCurrent);
        for (int c = 0; c < channels; ++c)
            add (StepKind::rotate, c);
    }
    if (mapActive)
    {
        add (StepKind::mapEnergy);
        add (StepKind::mapSmooth);
        add (StepKind::mapSmooth);
        add (StepKind::mapPeaks);
        add (StepKind::mapBins);
    }
    else
    {
        add (StepKind::mapIdentity);
    }
    for (int c = 0; c < channels; ++c)
        add (StepKind::predict, c);
    for (int part = 0; part < 8; ++part)
        add (StepKind::combine, part);
    if (newInput)
        add (StepKind::handOver);
    add (StepKind::copyOutput);
    for (int c = 0; c < channels; ++c)
        add (StepKind::synthesise, c);
}

void SpectralStretcher::runStep (const Step& step) noexcept
{
    const int c = step.argument;
    switch (step.kind)
    {
        // Analysis writes straight into the bin records and synthesis reads
        // straight from them, so the store and copy steps have nothing to do.
        case StepKind::analysePrevious: analyseChannel (c, intervalSamples, row (previousRe, c), row (previousIm, c)); break;
        case StepKind::analyseCurrent: analyseChannel (c, 0, row (currentRe, c), row (currentIm, c)); break;
        case StepKind::storePrevious:
        case StepKind::storeCurrent:
        case StepKind::copyOutput: break;
        // The phase advance that a moved bin needs is applied per bin by the
        // time prediction (see buildBinMap), so the rotation step is empty.
        case StepKind::rotate: break;
        case StepKind::mapIdentity:
            computeEnergies (false);
            mapIsIdentity = true;
            break;
        case StepKind::mapEnergy: computeEnergies (true); break;
        case StepKind::mapSmooth: smoothEnergies(); break;
        case StepKind::mapPeaks: findPeaks(); break;
        case StepKind::mapBins: buildBinMap(); break;
        case StepKind::predict: predictChannel (c); break;
        case StepKind::combine: combinePhases (c); break;
        case StepKind::handOver:
            std::copy (currentRe.begin(), currentRe.end(), previousRe.begin());
            std::copy (currentIm.begin(), currentIm.end(), previousIm.begin());
            break;
        case StepKind::synthesise: synthesiseChannel (c); break;
    }
}

//==============================================================================
void SpectralStretcher::seek (const float* const* inputs, int inputSamples) noexcept
{
    if (!isConfigured())
        return;
    const int a = std::max (0, inputSamples);
    const int b = blockSamples, h = intervalSamples, span = b + h, latency = outputLatency();
    reset();

    const int e = std::max (0, analysisPeak + a - b); // the input beyond the input latency
    const int lead = a - e;

    // The input latency's worth before the sought position goes straight into
    // the analysis ring, after zeros.
    float prefixSum = 0;
    const int count = std::min (lead, span);
    for (int c = 0; c < channels; ++c)
    {
        std::fill (staging.begin(), staging.end(), 0.0f);
        for (int i = 0; i < count; ++i)
        {
            const float v = inputs[c][lead - count + i];
            staging[(size_t) (span - count + i)] = v;
            prefixSum += v * v;
        }
        float* ring = inputRing.data() + (size_t) c * (size_t) inputRingLength;
        for (int i = 0, p = inputWritePosition; i < span; ++i)
        {
            ring[p] = staging[(size_t) i];
            if (++p == inputRingLength)
                p = 0;
        }
    }
    inputWritePosition = (inputWritePosition + span) % inputRingLength;

    const float rate = (float) e / (float) latency;
    fresh = true;
    firstFrameFactor = rate * (float) h > 1.0f ? 1.0f / rate : (float) h;

    if (!(prefixSum < silenceThreshold))
    {
        silentSamples = 0;
        hasSignal = true;
    }
    if (e > 0)
    {
        float restSum = 0;
        for (int c = 0; c < channels; ++c)
            for (int i = lead; i < a; ++i)
                restSum += inputs[c][i] * inputs[c][i];
        if (!(restSum < silenceThreshold))
        {
            silentSamples = 0;
            hasSignal = true;
        }
        else
        {
            silentSamples += (std::uint64_t) e;
        }
    }

    // Run the output latency's worth of frames over the rest of the input, to
    // a side buffer the caller never sees.
    currentInputs = inputs;
    currentInputOffset = lead;
    consumed = 0;
    runOutput (e, preOutputRows.data(), latency);
    writeInput (e);
    lastFramePosition -= e;

    // Subtract the pre-roll's output, mirrored in time, from the first output
    // samples that follow: what the frames spread before the sought position
    // cancels, so the output starts there without a fade-in. With spread
    // processing the next samples may still come from the read copy.
    const int folded = std::min (latency, b);
    const int fromCopy = spreadProcessing && samplesSinceFrame < (std::uint64_t) h ? h - (int) samplesSinceFrame : 0;
    for (int c = 0; c < channels; ++c)
    {
        const float* pre = preOutput.data() + (size_t) c * (size_t) latency;
        for (int k = 0; k < folded; ++k)
        {
            const float v = -pre[latency - 1 - k];
            if (k < fromCopy)
            {
                const int p = readCopyPosition + k;
                readCopySums[(size_t) c * (size_t) h + (size_t) p] += v * readCopyWindow[(size_t) p];
            }
            else
            {
                const int p = (outputReadPosition + k - fromCopy) % b;
                outputSums[(size_t) c * (size_t) b + (size_t) p] += v * windowSums[(size_t) p];
            }
        }
    }
}

//==============================================================================
void SpectralStretcher::analyseChannel (int c, int offset, float* re, float* im) noexcept
{
    const int b = blockSamples, h = intervalSamples, n = fftSize, pa = analysisPeak;
    const float* x = snapshot.data() + (size_t) c * (size_t) (b + h) + (h - offset);
    const float* w = window.data();
    float* t = timeBuffer.data();

    // Windowed and rotated so that the window's peak falls on time 0, with the
    // sign flip that the half-bin grid's anti-periodic wrap needs.
    for (int j = pa; j < b; ++j)
        t[j - pa] = w[j] * x[j];
    std::fill (t + (b - pa), t + (n - pa), 0.0f);
    for (int j = 0; j < pa; ++j)
        t[n - pa + j] = -(w[j] * x[j]);
    fft.forward (t, re, im);
}

void SpectralStretcher::computeEnergies (bool withSum) noexcept
{
    const int bins = binCount;
    for (int c = 0; c < channels; ++c)
    {
        const float* re = row (currentRe, c);
        const float* im = row (currentIm, c);
        float* e = row (energy, c);
        for (int k = 0; k < bins; ++k)
            e[k] = re[k] * re[k] + im[k] * im[k];
    }
    if (!withSum)
        return;
    std::copy (energy.begin(), energy.begin() + bins, energySum.begin());
    for (int c = 1; c < channels; ++c)
    {
        const float* e = row (energy, c);
        for (int k = 0; k < bins; ++k)
            energySum[(size_t) k] += e[k];
    }
    std::copy (energySum.begin(), energySum.end(), smoothedEnergy.begin());
    smoothingCarry = 0;
}

void SpectralStretcher::smoothEnergies() noexcept
{
    const float alpha = 1.0f / (0.5f * (float) fftSize / (float) intervalSamples + 1.0f);
    float v = smoothingCarry;
    float* s = smoothedEnergy.data();
    for (int k = binCount - 1; k >= 0; --k)
    {
        v += (s[k] - v) * alpha;
        s[k] = v;
    }
    for (int k = 0; k < binCount; ++k)
    {
        v += (s[k] - v) * alpha;
        s[k] = v;
    }
    smoothingCarry = v;
}

void SpectralStretcher::findPeaks() noexcept
{
    peaks.clear();
    const int bins = binCount;
    const float n = (float) fftSize;
    const float* e = energySum.data();
    const float* s = smoothedEnergy.data();
    // Frequencies above the limit move by the shift the limit itself gets.
    const float limitFrequency = tonalityLimit * 0.5f;
    const bool limited = tonalityLimit < 1.0f;

    for (int k = 0; k < bins;)
    {
        if (!(e[k] > s[k]))
        {
            ++k;
            continue;
        }
        int j = k;
        float weighted = 0, total = 0;
        for (; j < bins && e[j] > s[j]; ++j)
        {
            weighted += (float) j * e[j];
            total += e[j];
        }
        const float u = weighted / total;
        const float frequency = (u + 0.5f) / n;
        const float mapped =
            limited && frequency > limitFrequency ? frequency + (frequencyFactor - 1.0f) * limitFrequency : frequencyFactor * frequency;
        if (peaks.size() < peaks.capacity())
            peaks.push_back ({ u, n * mapped - 0.5f });
        k = j + 1;
    }
}

void SpectralStretcher::buildBinMap() noexcept
{
    const int bins = binCount;
    mapIsIdentity = peaks.empty();
    for (int k = 0; k < bins; ++k)
    {
        mapSource[(size_t) k] = (float) k;
        mapSlope[(size_t) k] = 1.0f;
    }
    if (peaks.empty())
        return;

    const auto offset = [] (const Peak& p) { return p.inputBin - p.outputBin; };
    const auto& first = peaks.front();
    for (int k = 0, end = clampIndex (std::ceil (first.outputBin), bins); k < end; ++k)
        mapSource[(size_t) k] = (float) k + offset (first);

    for (size_t p = 0; p + 1 < peaks.size(); ++p)
    {
        const auto& a = peaks[p];
        const auto& b = peaks[p + 1];
        const float width = b.outputBin - a.outputBin;
        const float delta = offset (b) - offset (a);
        for (int k = clampIndex (std::ceil (a.outputBin), bins), end = clampIndex (std::ceil (b.outputBin), bins); k < end; ++k)
        {
            // A smoothstep from one peak's offset to the next one's.
            const float t = ((float) k - a.outputBin) / width;
            mapSource[(size_t) k] = (float) k + offset (a) + t * t * (3.0f - 2.0f * t) * delta;
            mapSlope[(size_t) k] = 1.0f + 6.0f * t * (1.0f - t) * delta / width;
        }
    }

    const auto& last = peaks.back();
    for (int k = clampIndex (std::trunc (last.outputBin), bins); k < bins; ++k)
    {
        mapSource[(size_t) k] = (float) k + offset (last);
        mapSlope[(size_t) k] = 1.0f;
    }

    // A partial moved from source bin F to output bin k must advance its phase
    // by 2 pi H (k - F) / N per hop more than the input did. Turning each bin
    // by that exact amount (rather than interpolating bin-wise turned spectra,
    // whose neighbours differ by 2 pi H / N, more than a radian) keeps the
    // moved partial's frequency exact.
    const float step = (float) (2.0 * M_PI * (double) intervalSamples / (double) fftSize);
    float lastShift = 0, lastRe = 1, lastIm = 0;
    for (int k = 0; k < bins; ++k)
    {
        const float shift = (float) k - mapSource[(size_t) k];
        if (shift != lastShift)
        {
            lastShift = shift;
            lastRe = std::cos (step * shift);
            lastIm = std::sin (step * shift);
        }
        turnRe[(size_t) k] = lastRe;
        turnIm[(size_t) k] = lastIm;
    }
}

namespace
{
    // Linear interpolation of a row at a fractional bin; bins outside the row read as zero.
    struct Interpolated
    {
        int index;
        float fraction;
        bool inside;
    };

    inline Interpolated locate (float x, int bins) noexcept
    {
        if (!(x >= -1.0f && x < (float) bins))
            return { 0, 0.0f, false };
        const float f = std::floor (x);
        return { (int) f, x - f, true };
    }

    inline float at (const float* values, int i, int bins) noexcept
    {
        return i >= 0 && i < bins ? values[i] : 0.0f;
    }

    inline float lerp (const float* values, const Interpolated& where, int bins) noexcept
    {
        if (!where.inside)
            return 0.0f;
        const float a = at (values, where.index, bins), b = at (values, where.index + 1, bins);
        return a + (b - a) * where.fraction;
    }
} // namespace

void SpectralStretcher::predictChannel (int c) noexcept
{
    // Each output bin keeps turning by the input's phase advance at its source.
    const int bins = binCount;
    const float* cr = row (currentRe, c);
    const float* ci = row (currentIm, c);
    const float* pr = row (previousRe, c);
    const float* pi = row (previousIm, c);
    const float* en = row (energy, c);
    float* orr = row (outputRe, c);
    float* oi = row (outputIm, c);
    float* oe = row (outputEnergy, c);
    float* sr = row (sourceRe, c);
    float* si = row (sourceIm, c);
    // Without new input the prediction keeps each bin's phase.
    const bool turn = newInput && !mapIsIdentity;

    for (int k = 0; k < bins; ++k)
    {
        const auto where = locate (mapIsIdentity ? (float) k : mapSource[(size_t) k], bins);
        const float slope = mapIsIdentity ? 1.0f : mapSlope[(size_t) k];
        const float e = std::max (slope, 0.0f) * lerp (en, where, bins);
        const float s0 = lerp (cr, where, bins), s1 = lerp (ci, where, bins);
        const float p0 = lerp (pr, where, bins), p1 = lerp (pi, where, bins);
        // output x S x conj (P), turned for a moved bin
        const float ar = orr[k] * s0 - oi[k] * s1, ai = orr[k] * s1 + oi[k] * s0;
        float br = ar * p0 + ai * p1, bi = ai * p0 - ar * p1;
        if (turn)
        {
            const float tr = turnRe[(size_t) k], ti = turnIm[(size_t) k];
            const float r = br * tr - bi * ti;
            bi = br * ti + bi * tr;
            br = r;
        }
        const float d = std::max (e, oe[k]) + tinyEnergy;
        orr[k] = br / d;
        oi[k] = bi / d;
        oe[k] = e;
        sr[k] = s0;
        si[k] = s1;
    }
}

float SpectralStretcher::drawOffset (float stretch) noexcept
{
    if (stretch <= 2.0f)
        return stretch;
    const float rho = (float) (random() >> 8) * (1.0f / 16777216.0f);
    return 4.0f - stretch + (2.0f * stretch - 4.0f) * rho;
}

void SpectralStretcher::combinePhases (int part) noexcept
{
    // Each bin's phase is the sum of its neighbours' predictions (one bin and
    // `a` bins away, below and above) turned by the input's phase difference
    // across the stretched distance; its magnitude is the mapped input energy.
    // The other channels keep their phase relation to the loudest one.
    const int bins = binCount;
    const int k0 = (int) ((long long) part * bins / 8), k1 = (int) ((long long) (part + 1) * bins / 8);
    const float w = std::max (0.5f, stretchFactor);
    const float a = std::roundf ((float) fftSize / (float) intervalSamples);
    const int reach = (int) a;

    for (int k = k0; k < k1; ++k)
    {
        int e = 0;
        for (int c = 1; c < channels; ++c)
            if (outputEnergy[(size_t) c * (size_t) bins + (size_t) k] > outputEnergy[(size_t) e * (size_t) bins + (size_t) k])
                e = c;

        const float* gr = row (currentRe, e);
        const float* gi = row (currentIm, e);
        float* orr = row (outputRe, e);
        float* oi = row (outputIm, e);
        const float* sr = row (sourceRe, e);
        const float* si = row (sourceIm, e);
        const auto source = [this] (int j) { return mapIsIdentity ? (float) j : mapSource[(size_t) j]; };

        float rr = 0, ri = 0;
        // o x s x conj (g)
        const auto addBelow = [&] (int j, float x)
        {
            const auto where = locate (x, bins);
            const float g0 = lerp (gr, where, bins), g1 = lerp (gi, where, bins);
            const float ar = orr[j] * sr[k] - oi[j] * si[k], ai = orr[j] * si[k] + oi[j] * sr[k];
            rr += ar * g0 + ai * g1;
            ri += ai * g0 - ar * g1;
        };
        // o x g x conj (s)
        const auto addAbove = [&] (int j, float x)
        {
            const auto where = locate (x, bins);
            const float g0 = lerp (gr, where, bins), g1 = lerp (gi, where, bins);
            const float ar = orr[j] * g0 - oi[j] * g1, ai = orr[j] * g1 + oi[j] * g0;
            rr += ar * sr[j] + ai * si[j];
            ri += ai * sr[j] - ar * si[j];
        };

        if (k >= 1)
        {
            const float q = drawOffset (w);
            addBelow (k - 1, source (k) - q);
            if (k >= reach)
                addBelow (k - reach, source (k) - a * q);
        }
        if (k < bins - 1)
        {
            const float q = drawOffset (w);
            addAbove (k + 1, source (k + 1) - q);
            if (k < bins - reach)
                addAbove (k + reach, source (k + reach) - a * q);
        }

        const float ee = outputEnergy[(size_t) e * (size_t) bins + (size_t) k];
        float vr = rr, vi = ri, d = rr * rr + ri * ri;
        if (!(d > tinyEnergy))
        {
            vr = sr[k];
            vi = si[k];
            d = vr * vr + vi * vi + tinyEnergy;
        }
        const float g = std::sqrt (ee / d);
        orr[k] = vr * g;
        oi[k] = vi * g;

        for (int c = 0; c < channels; ++c)
        {
            if (c == e)
                continue;
            const float cr = sourceRe[(size_t) c * (size_t) bins + (size_t) k];
            const float cim = sourceIm[(size_t) c * (size_t) bins + (size_t) k];
            // O_e x source_c x conj (S_k)
            const float ar = orr[k] * cr - oi[k] * cim, ai = orr[k] * cim + oi[k] * cr;
            float xr = ar * sr[k] + ai * si[k], xi = ai * sr[k] - ar * si[k];
            float dx = xr * xr + xi * xi;
            if (!(dx > tinyEnergy))
            {
                xr = cr;
                xi = cim;
                dx = xr * xr + xi * xi + tinyEnergy;
            }
            const float gc = std::sqrt (outputEnergy[(size_t) c * (size_t) bins + (size_t) k] / dx);
            outputRe[(size_t) c * (size_t) bins + (size_t) k] = xr * gc;
            outputIm[(size_t) c * (size_t) bins + (size_t) k] = xi * gc;
        }
    }
}

void SpectralStretcher::synthesiseChannel (int c) noexcept
{
    const int b = blockSamples, n = fftSize, ps = synthesisPeak, p = outputReadPosition;
    if (c == 0)
    {
        // This frame's weight, so that the read divides by what was added.
        float* ws = windowSums.data();
        const float* ww = windowWeight.data();
        for (int i = 0; i < b - p; ++i)
            ws[p + i] += ww[i];
        for (int i = b - p; i < b; ++i)
            ws[p + i - b] += ww[i];
    }

    float* y = timeBuffer.data();
    fft.inverse (row (outputRe, c), row (outputIm, c), y);

    // Undo the rotation (and its sign flip), window, and add at the read position.
    const float* w = window.data();
    float* sums = outputSums.data() + (size_t) c * (size_t) b;
    for (int j = 0; j < b; ++j)
    {
        const float v = j >= ps ? w[j] * y[j - ps] : -(w[j] * y[n - ps + j]);
        int slot = p + j;
        if (slot >= b)
            slot -= b;
        sums[slot] += v;
    }
}
} // namespace tunelark
