// Hits played while recording is armed land in the current bank's pattern,
// quantised, with a nudge that keeps the timing finer than a step.

#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "app/AppState.h"

#include <cmath>

using tunelark::sampler::PadEngine;

namespace
{
// The quantise grid in sixteenth-note steps; 0 leaves the position as played.
double quantiseGrid (int option)
{
    // Values outside the range are clamped, so -1 acts as 0 and 9 acts as 4.
    switch (juce::jlimit (0, 4, option))
    {
        case 1: return 1.0;
        case 2: return 2.0;
        case 3: return 0.5;
        // Three grid points fall in the space of two steps, which gives triplets.
        case 4: return 2.0 / 3.0;
        default: return 0.0;
    }
}
} // namespace

void SamplerStudio::recordHit (int button, int pad, float velocity, int pitch)
{
    if (button < 0 || button > 15)
        return;
    // Cleared before the checks, so a press that isn't recorded can't leave an older hit for padUp
    // to lengthen.
    pendingHits[(size_t) button] = PendingHit{};

    if (!recordArmed || pad < 0 || pad > 15 || !padEngine.playing.load())
        return;
    const int bank = currentBank;
    if (bank < 0 || bank >= (int) kit.banks.size())
        return;
    auto& b = kit.banks[(size_t) bank];
    const auto& p = b.pads[(size_t) pad];
    if (p.sample.isEmpty() && !p.instrument.has_value())
        return;

    const double x = padEngine.stepPosition (state.engine.sampleCounter.load());
    if (x < 0 || padEngine.currentStep.load() < 0)
        return;

    pushUndo ("record");

    const double grid = quantiseGrid (state.settings().getIntValue ("pads.recQuantise", 1));
    const double q = grid > 0 ? grid * std::round (x / grid) : x;
    const int length = b.length < 2 ? 1 : std::min (b.length, (int) tunelark::sampler::Bank::maxSteps);
    // Folds the running position into the pattern: with 16 steps, position 33 becomes 1.
    double e = std::fmod (q, (double) length);
    if (e < 0)
        e += length;
    // There are 24 ticks to a step. Unquantised in a 16-step pattern, 15.75 is 378 ticks; the
    // nearest step is 16, which wraps to step 0 with a nudge of -6, so the hit lands just ahead of
    // the loop start.
    const auto ticks = (long) std::lround (e * 24.0);
    const long nearest = (ticks + 12) / 24;
    const int step = (int) (nearest % length);
    // Exactly halfway rounds up to the next step and would need -12, which the limit turns into
    // -11.
    const int nudge = (int) juce::jlimit (-11L, 11L, ticks - 24 * nearest);

    int v = 100;
    if (!state.settings().getBoolValue ("pads.recFixedVelocity", false))
    {
        v = (int) std::lround (velocity * 127.0f);
        // Zero marks an empty step, so the softest recorded hit is 1.
        v = v <= 0 ? 1 : v >= 127 ? 127 : v;
    }

    b.steps[(size_t) pad][(size_t) step] = (std::uint8_t) v;
    auto& lock = b.locks[(size_t) pad][(size_t) step];
    // One full step, kept unless padUp replaces it with the held length.
    lock.len = 24;
    lock.nudge = nudge;
    // The other modes leave a pitch already locked on this step as it is.
    if (chromaticMode)
        lock.pitch = juce::jlimit (-12, 12, pitch);

    if (bank < PadEngine::numBanks && step < PadEngine::numSteps)
        padEngine.stepVelocity[(size_t) PadEngine::index (bank, pad, step)] = (std::uint8_t) v;
    padEngine.setStep (bank, pad, step, lock);

    // Keeps the position as played, not the quantised one, so padUp measures the real hold time.
    pendingHits[(size_t) button] = PendingHit{ pad, step, x };
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::setRecordMode (int mode)
{
    // Any mode other than 1 or 2 clears both flags, which means normal play.
    chromaticMode = mode == 1;
    velocitiesMode = mode == 2;
    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("mode", mode == 1 ? "chromatic" : mode == 2 ? "velocities" : "normal");
        Analytics::send ("pads_record_mode", params);
    }
    sendChangeMessage();
}

void SamplerStudio::setRecordFixed (bool velocity, bool value)
{
    state.settings().setValue (velocity ? "pads.recFixedVelocity" : "pads.recFixedLength", value);
    sendChangeMessage();
}
