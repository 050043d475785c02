#pragma once

#include "engine/MixedRadixFft.h"

#include <cstdint>
#include <random>
#include <vector>

namespace tunelark
{
// The time-stretch and pitch kernel of the decks' key lock, the mix renderer
// and the sampler: a phase vocoder over a Kaiser-windowed STFT whose output
// phases are rebuilt from each bin's neighbours in time and in frequency, so
// that transients stay sharp and stereo channels stay coherent.
//
// process() takes any number of input frames and writes any number of output
// frames: the material is stretched by outputSamples / inputSamples, and every
// spectral peak's frequency is multiplied by the frequency factor. A stretcher
// belongs to one thread at a time; after configure() nothing allocates.
class SpectralStretcher
{
public:
    SpectralStretcher();
    ~SpectralStretcher();

    SpectralStretcher (const SpectralStretcher&) = delete;
    SpectralStretcher& operator= (const SpectralStretcher&) = delete;

    // The shape every user configures for a sample rate: 120 ms blocks, 30 ms hops.
    static int blockSamplesFor (double sampleRate) noexcept;
    static int intervalSamplesFor (double sampleRate) noexcept;
    // The transform length used for a block length.
    static int fftSizeFor (int blockSamples) noexcept;

    // Sizes everything and leaves the stretcher reset; may be called again to
    // reshape. With spreadProcessing each frame's work is spread evenly over
    // the hop that follows its start, at the cost of one more hop of latency.
    // Throws std::bad_alloc when memory runs out.
    void configure (int channels, int blockSamples, int intervalSamples, bool spreadProcessing);
    bool isConfigured() const noexcept { return channels > 0; }

    // Drops all signal state and keeps the configuration.
    void reset() noexcept;

    // Multiplies the frequency of every spectral peak (1 leaves pitch alone).
    void setFrequencyFactor (float factor) noexcept { frequencyFactor = factor; }
    float getFrequencyFactor() const noexcept { return frequencyFactor; }

    // The multiplier applies to frequencies below tonalityLimit (a fraction of
    // the Nyquist frequency); those above are shifted by the same amount as the
    // limit itself, so the map stays continuous. A limit of 1 or more
    // multiplies the whole spectrum, like setFrequencyFactor.
    void setTransposeFactor (float multiplier, float tonalityLimit) noexcept;

    // Fixes the random generator's seed (it is seeded from the system at
    // construction); only stretches above 2 use it.
    void setRandomSeed (std::uint32_t seed) noexcept { random.seed (seed); }

    // Input frames between a frame's input position and its window's centre,
    // and output frames between a frame's start and that centre's output.
    int inputLatency() const noexcept { return blockSamples - analysisPeak; }
    int outputLatency() const noexcept { return (spreadProcessing ? intervalSamples : 0) + synthesisPeak; }

    // Resets and primes the stretcher with the input at a new play position,
    // so that the next process() output starts there with no fade-in. Give it
    // outputLatency() x rate + inputLatency() frames (rate = input frames per
    // output frame) and continue feeding from the frame after them.
    void seek (const float* const* inputs, int inputSamples) noexcept;

    // Consumes inputSamples frames of every channel and writes exactly
    // outputSamples frames of every channel. Either count may be 0.
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

    int getChannelCount() const noexcept { return channels; }
    int getBlockSamples() const noexcept { return blockSamples; }
    int getIntervalSamples() const noexcept { return intervalSamples; }
    bool isSpreadProcessing() const noexcept { return spreadProcessing; }
    int getFftSize() const noexcept { return fftSize; }
    int getBinCount() const noexcept { return binCount; }
    int getAnalysisPeak() const noexcept { return analysisPeak; }
    int getSynthesisPeak() const noexcept { return synthesisPeak; }
    // The analysis window, which is also the synthesis window (blockSamples values).
    const float* getWindow() const noexcept { return window.data(); }
    // True while silent input passes straight through without spectral work.
    bool isBypassing() const noexcept { return !hasSignal; }

private:
    enum class StepKind : std::uint8_t
    {
        analysePrevious,
        storePrevious,
        analyseCurrent,
        storeCurrent,
        rotate,
        mapIdentity,
        mapEnergy,
        mapSmooth,
        mapPeaks,
        mapBins,
        predict,
        combine,
        handOver,
        copyOutput,
        synthesise
    };
    struct Step
    {
        StepKind kind;
        int argument;
    };
    struct Peak
    {
        float inputBin, outputBin;
    };

    static constexpr std::uint64_t noFrame = ~(std::uint64_t) 0;

    // Shape.
    int channels = 0, blockSamples = 0, intervalSamples = 0, fftSize = 0, binCount = 0;
    bool spreadProcessing = false;
    int analysisPeak = 0, synthesisPeak = 0;
    std::vector<float> window, windowWeight; // the window, and N x window^2 (one frame's weight)
    MixedRadixFft fft;

    // Input side: a ring of B + H + 1 frames per channel, and each frame's copy
    // of its newest B + H frames (oldest first).
    int inputRingLength = 0, inputWritePosition = 0;
    std::vector<float> inputRing, snapshot, staging;
    const float* const* currentInputs = nullptr;
    int currentInputOffset = 0, consumed = 0;

    // Output side: overlap-added frames and their summed window weights, B
    // slots each; with spread processing output is read from a copy of the
    // next H slots while the following frame is built in the live rings.
    std::vector<float> outputSums, windowSums;
    int outputReadPosition = 0;
    std::vector<float> readCopySums, readCopyWindow;
    int readCopyPosition = 0;
    std::vector<float> preOutput;
    std::vector<float*> preOutputRows;

    // Spectral state, one row of binCount values per channel (real and
    // imaginary parts apart).
    std::vector<float> currentRe, currentIm, previousRe, previousIm, outputRe, outputIm, energy;
    std::vector<float> outputEnergy, sourceRe, sourceIm; // per output bin: mapped energy and interpolated input
    std::vector<float> energySum, smoothedEnergy, smoothingScratch;
    float smoothingCarry = 0;
    std::vector<Peak> peaks;
    std::vector<float> mapSource, mapSlope;
    bool mapIsIdentity = true;
    std::vector<float> turnRe, turnIm; // per output bin: e^(2 pi i H (k - source) / N)
    std::vector<float> timeBuffer;
    // Rows that are read at fractional bins (current and previous spectra,
    // energies) have `pad` zero bins on each side, so that interpolating near
    // or beyond the edges reads zeros without a test.
    int pad = 0, paddedStride = 0, reach = 1;
    // Per output bin of a frequency map: where its source lies (a bin of a
    // padded row, pointing into the padding when outside the spectrum) and
    // the fraction towards the next bin.
    std::vector<int> mapIndex, nearIndex, farIndex;
    std::vector<float> mapFraction, nearFraction, farFraction;
    // Per bin of the phase combination: the loudest channel, and the terms
    // that don't depend on this frame's final outputs (see combinePhases).
    std::vector<int> loudest;
    std::vector<float> terms;

    // Frame bookkeeping.
    std::vector<Step> steps;
    std::uint64_t samplesSinceFrame = noFrame, stepsTotal = 0, stepsDone = 0;
    bool newInput = false, needPreviousAnalysis = false, mapActive = false;
    float stretchFactor = 0;
    int lastFramePosition = -1;
    bool fresh = false;
    bool currentIsStale = false; // the current rows hold the previous frame's previous spectra
    float firstFrameFactor = 0;
    std::uint64_t silentSamples = 0;
    bool hasSignal = true;

    float frequencyFactor = 1.0f, tonalityLimit = 1.0f;
    std::mt19937 random;

    float* row (std::vector<float>& values, int c) noexcept { return values.data() + (size_t) c * (size_t) binCount; }
    float* paddedRow (std::vector<float>& values, int c) noexcept
    {
        return values.data() + (size_t) c * (size_t) paddedStride + (size_t) pad;
    }

    void buildWindow();
    void resetRings (float seedFactor) noexcept;
    void takeReadCopy() noexcept;
    void advanceOutput (int count) noexcept;
    void clearBinStates() noexcept;
    void clearFrameState() noexcept;
    void writeInput (int target) noexcept;
    void takeSnapshot() noexcept;

    void runOutput (int inputSamples, float* const* outputs, int outputSamples) noexcept;
    void startFrame (int outputIndex, int inputSamples, int outputSamples) noexcept;
    void buildSteps() noexcept;
    void runStep (const Step& step) noexcept;

    void analyseChannel (int c, int offset, float* re, float* im) noexcept;
    void computeEnergies (bool withSum) noexcept;
    void smoothEnergies() noexcept;
    void findPeaks() noexcept;
    void buildBinMap() noexcept;
    void predictChannel (int c) noexcept;
    void combinePhases (int part) noexcept;
    void prepareTerms (int from, int to, float stretch) noexcept;
    void prepareMappedTerms (int from, int to, float stretch) noexcept;
    void prepareMappedTerms4 (int firstBin) noexcept;
    void prepareStereoIdentityTerms (int from, int to, float stretch) noexcept;
    void resolvePhases (int from, int to) noexcept;
    void synthesiseChannel (int c) noexcept;

    float drawOffset (float stretch) noexcept;
};
} // namespace tunelark
