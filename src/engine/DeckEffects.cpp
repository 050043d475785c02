// The deck's built-in EQ, filter and effects chain, run in place on the
// deck's two channels every chunk. Every control change is smoothed: wet
// amounts ramp across one chunk, EQ gains and the filter cutoff glide over
// several, so no knob move clicks.

#include "engine/Deck.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace bq = tunelark::biquad;

constexpr double lowHz = 120, midHz = 1000, highHz = 6000;
constexpr double midBandwidthOctaves = 1.5;
constexpr double eqGlide = 0.35;        // share of the remaining distance per chunk
constexpr double eqJumpDb = 30;         // further apart than this, the EQ jumps
constexpr float filterDeadZone = 0.02f; // knob this close to centre: filter off
constexpr double filterGlide = 0.35;    // in the log domain, per chunk
constexpr double tempoDelayFeedback = 0.55;
constexpr double crusherRate = 7350; // held values per second
constexpr float crusherSteps = 24;
constexpr double maxDelaySeconds = 2;

tunelark::BiquadCoefficients eqBand (int band, double dB, double sr)
{
    const double A = std::pow (10.0, dB / 40.0);
    if (band == 0)
    {
        const double w0 = bq::omega (lowHz, sr);
        return bq::lowShelf (w0, bq::shelfAlpha (w0), A);
    }
    if (band == 1)
    {
        const double w0 = bq::omega (midHz, sr);
        const double alpha = std::sin (w0) * std::sinh (std::log (2.0) / 2 * midBandwidthOctaves * w0 / std::sin (w0));
        return bq::peak (w0, alpha, A);
    }
    const double w0 = bq::omega (highHz, sr);
    return bq::highShelf (w0, bq::shelfAlpha (w0), A);
}

// The beat length in seconds at the deck's audible tempo, or 0 without one.
double secondsPerBeat (double bpm, double tempoRatio)
{
    const double b = bpm * tempoRatio;
    return b > 0 ? 60.0 / b : 0.0;
}
} // namespace

void Deck::prepareEffects (double rate)
{
    tempoDelay.prepare (rate, 6000);
    echo.prepare (rate, 9000);

    reverb.setSampleRate (rate);
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.88f;
    parameters.damping = 0.35f;
    parameters.wetLevel = 1.0f / 3.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);

    for (auto& band : eqBands)
        band.clear();
    filterBiquad.clear();
    eqLowNow = eqMidNow = eqHighNow = 99;
}

void Deck::clearTempoDelay()
{
    tempoDelay.clear();
    tempoDelay.currentDelay = tempoDelay.targetDelay;
}

void Deck::processEq (float* left, float* right, int n)
{
    const double sr = deviceSampleRate;
    const float targets[3] = { eqLowDb.load(), eqMidDb.load(), eqHighDb.load() };
    double* now[3] = { &eqLowNow, &eqMidNow, &eqHighNow };

    for (int band = 0; band < 3; ++band)
    {
        double& current = *now[band];
        const double target = targets[band];
        double next = std::abs (current - target) > eqJumpDb ? target : current + (target - current) * eqGlide;
        if (std::abs (next - current) > 0.001 || current == 99)
        {
            if (std::abs (next - target) < 0.01)
                next = target;
            current = next;
            eqBands[(size_t) band].k = eqBand (band, current, sr);
        }
    }

    if (eqLowNow == 0 && eqMidNow == 0 && eqHighNow == 0)
        return;
    for (auto& band : eqBands)
        band.process (left, right, n);
}

void Deck::processEffects (float* left, float* right, int n)
{
    const double sr = deviceSampleRate;

    // Filter: low-pass left of centre, high-pass right of it.
    const float f = filter.load();
    if (std::abs (f) < filterDeadZone)
    {
        if (filterActive)
        {
            filterBiquad.clear();
            filterActive = false;
        }
    }
    else
    {
        const double target = f < 0 ? -20000.0 * std::pow (0.01, (double) -f) : 20.0 * std::pow (500.0, (double) f);
        if (!filterActive || (filterCutoffNow < 0) != (target < 0))
        {
            // Off before, or the other type: start clean, at the target, without a sweep.
            filterBiquad.clear();
            filterActive = true;
            filterCutoffNow = target;
        }
        else
        {
            const double from = std::abs (filterCutoffNow), to = std::abs (target);
            const double moved = std::exp (std::log (from) + (std::log (to) - std::log (from)) * filterGlide);
            filterCutoffNow = target < 0 ? -moved : moved;
        }
        const double magnitude = std::abs (filterCutoffNow);
        const double hz = magnitude < 10 ? 10.0 : std::min (magnitude, 0.45 * sr);
        const double w0 = bq::omega (hz, sr);
        const double alpha = std::sin (w0) / 1.4142;
        filterBiquad.k = filterCutoffNow < 0 ? bq::lowPass (w0, alpha) : bq::highPass (w0, alpha);
        filterBiquad.process (left, right, n);
    }

    // With an effects stem mask the tempo delay runs on the whole deck instead.
    if (activeFxMask == 0)
        processTempoDelay (left, right, n);

    if (crusherOn.load())
    {
        const int hold = std::max (1, (int) std::lround (sr / crusherRate));
        const float m = crusherAmount.load() * 0.8f + 0.2f;
        // The counter runs modulo the hold so it never overflows in a long set.
        if (crusherCounter >= hold)
            crusherCounter %= hold;
        for (int i = 0; i < n; ++i)
        {
            if (crusherCounter == 0)
            {
                crusherHeldLeft = std::round (left[i] * crusherSteps) / crusherSteps;
                crusherHeldRight = std::round (right[i] * crusherSteps) / crusherSteps;
            }
            if (++crusherCounter >= hold)
                crusherCounter = 0;
            left[i] = left[i] * (1.0f - m) + crusherHeldLeft * m;
            right[i] = right[i] * (1.0f - m) + crusherHeldRight * m;
        }
    }

    // Echo: repeats in beats of the deck's tempo (120 BPM without a grid).
    const float echoAmountNow = echoAmount.load();
    const float echoWet = echoOn.load() ? echoAmountNow * 0.45f + 0.15f : 0.0f;
    if (echoWet > 0 || lastEchoWet > 0)
    {
        double beat = secondsPerBeat (bpm.load(), tempoRatio.load());
        if (beat <= 0)
            beat = 60.0 / 120.0;
        const double delay = std::min (std::max (echoBeats.load() * beat, 0.01), maxDelaySeconds) * sr;
        if (lastEchoWet == 0)
        {
            // Switching on: the tail of the last time is not heard again.
            echo.clear();
            echo.currentDelay = delay;
        }
        echo.targetDelay = delay;
        echo.process (left, right, n, lastEchoWet, echoWet, echoAmountNow * 0.45f + 0.25f);
        lastEchoWet = echoWet;
    }

    // Reverb, crossfaded in and out over one chunk.
    const float reverbWet = reverbOn.load() ? reverbAmount.load() * 0.7f + 0.1f : 0.0f;
    if (!(reverbWet > 0) && !(lastReverbWet > 0))
        return;
    if (lastReverbWet == 0)
        reverb.reset();
    float* wetLeft = scratch.getWritePointer (0);
    float* wetRight = scratch.getWritePointer (1);
    juce::FloatVectorOperations::copy (wetLeft, left, n);
    juce::FloatVectorOperations::copy (wetRight, right, n);
    reverb.processStereo (wetLeft, wetRight, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = lastReverbWet + (reverbWet - lastReverbWet) * (float) (i + 1) / (float) n;
        left[i] = left[i] * (1.0f - v) + wetLeft[i] * v;
        right[i] = right[i] * (1.0f - v) + wetRight[i] * v;
    }
    lastReverbWet = reverbWet;
}

void Deck::processTempoDelay (float* left, float* right, int n)
{
    const float amount = tempoDelayAmount.load() / 100.0f;
    if (amount > 0 || lastTempoDelayAmount > 0)
    {
        // Without a tempo the delay keeps the time it had.
        if (const double beat = secondsPerBeat (bpm.load(), tempoRatio.load()); beat > 0)
            tempoDelay.targetDelay = std::min (tempoDelayBeats.load() * beat, maxDelaySeconds) * deviceSampleRate;
        if (lastTempoDelayAmount == 0)
            tempoDelay.currentDelay = tempoDelay.targetDelay;
        tempoDelay.process (left, right, n, lastTempoDelayAmount, amount, (float) tempoDelayFeedback);
    }
    lastTempoDelayAmount = amount;
}
