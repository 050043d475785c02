// The pattern's transport and its steps: toggles, velocities, clearing,
// start on the deck's next bar with count-in and metronome, tempo, fill and
// the two follow settings.

#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "app/AppState.h"

#include <cmath>

using tunelark::sampler::PadEngine;

// Switches a step between silent and 110. An earlier velocity isn't remembered, so off and on
// again gives 110. All steps share one undo label, so toggles in quick succession are undone
// together.
void SamplerStudio::toggleStep (int pad, int step)
{
    // Only 16 pads to a bank: anything else would index past it.
    if (pad < 0 || pad > 15 || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    auto& b = kit.banks[(size_t) currentBank];
    if (step < 0 || step >= b.length || step >= tunelark::sampler::Bank::maxSteps)
        return;
    pushUndo ("steps");
    auto& velocity = b.steps[(size_t) pad][(size_t) step];
    velocity = velocity == 0 ? 110 : 0;
    // Banks beyond the engine's own number are kept in the kit only.
    if (currentBank < PadEngine::numBanks)
        padEngine.stepVelocity[(size_t) PadEngine::index (currentBank, pad, step)] = velocity;
    dirty = true;
    sendChangeMessage();
}

// Changes only a step that already sounds. Velocities above 127 become 127, and 0 silences the
// step, after which this method ignores it.
void SamplerStudio::editStepDetail (int pad, int step, unsigned int velocity)
{
    if (pad < 0 || pad > 15 || step < 0 || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    auto& b = kit.banks[(size_t) currentBank];
    if (step >= b.length || step >= tunelark::sampler::Bank::maxSteps || b.steps[(size_t) pad][(size_t) step] == 0)
        return;
    pushUndo ("velocity");
    const auto v = (std::uint8_t) std::min (velocity, 127u);
    b.steps[(size_t) pad][(size_t) step] = v;
    if (currentBank < PadEngine::numBanks)
        padEngine.stepVelocity[(size_t) PadEngine::index (currentBank, pad, step)] = v;
    logFeature ("step_detail");
    dirty = true;
    sendChangeMessage();
}

// Empties steps, locks, knob locks and mutes but keeps the bank's length and pads. The whole
// pattern is then pushed, since every row has changed.
void SamplerStudio::clearPattern()
{
    if (currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    pushUndo ({});
    auto& b = kit.banks[(size_t) currentBank];
    for (auto& row : b.steps)
        row.fill (0);
    for (auto& row : b.locks)
        row.fill (tunelark::sampler::StepLock{});
    for (auto& row : b.knobLocks)
        for (auto& knobs : row)
            knobs.fill (tunelark::sampler::Bank::knobUnlocked);
    b.muted = 0;
    pushPatternToEngine();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::startPattern()
{
    auto& settings = state.settings();
    padEngine.songMode = false;
    publishActiveBanks();

    std::int64_t start = 0;
    // Starts on the bar deckBeatInfo gives when following is on and there is one. Otherwise the
    // start lies 1024 samples ahead of the engine's present position.
    const auto bar = settings.getBoolValue ("pads.follow", true) ? deckBeatInfo() : std::optional<std::int64_t>();
    if (bar.has_value())
        start = *bar;
    else
        start = (std::int64_t) state.engine.sampleCounter.load() + 1024;

    const int countIn = settings.getIntValue ("pads.countIn", 0);
    if (recordArmed && countIn > 0)
    {
        padEngine.countInStart = start;
        const double bpm = juce::jlimit (40.0, 250.0, kit.bpm);
        // The count-in takes the place of the original start and the pattern moves back behind it,
        // by two bars at most. One bar at 120 bpm and 48000 Hz delays it by 96000 samples.
        start += (std::int64_t) std::llround (std::min (countIn, 2) * 240.0 / bpm * padEngine.deviceRate.load());
    }
    else
    {
        padEngine.countInStart = -1;
    }

    const int metronome = juce::jlimit (0, 2, settings.getIntValue ("pads.metronome", 0));
    // Setting 1 sounds the metronome on every start, 2 only while recording is armed.
    padEngine.metronome = metronome == 1 || (metronome == 2 && recordArmed);

    // playing comes last, once the start, count-in and metronome are in place for the engine to
    // use.
    padEngine.startRequest = start;
    padEngine.playing = true;

    if (Analytics::isEnabled() && currentBank >= 0 && currentBank < (int) kit.banks.size())
    {
        juce::NamedValueSet params;
        params.set ("steps", kit.banks[(size_t) currentBank].length);
        params.set ("banks", juce::countNumberOfBits (activeBanksMask()));
        Analytics::send ("pads_play", params);
    }
    sendChangeMessage();
}

void SamplerStudio::stopPattern()
{
    padEngine.playing = false;
    padEngine.currentStep = -1;
    padEngine.songMode = false;
    publishActiveBanks();
    sendChangeMessage();
}

// Holds the tempo to 40 to 250, so 300 becomes 250. No undo step is taken.
void SamplerStudio::setBpm (double bpm)
{
    kit.bpm = juce::jlimit (40.0, 250.0, bpm);
    padEngine.tempo = kit.bpm;
    padEngine.swing = kit.swing;
    tempoChangedAt = clock();
    dirty = true;
    sendChangeMessage();
}

void SamplerStudio::setFill (bool on)
{
    // Fill is a playing state and not part of the kit, so dirty isn't set.
    padEngine.fill = on;
    if (on)
        logFeature ("fill");
    sendChangeMessage();
}

// startPattern reads this setting, so a pattern already running isn't moved by the change.
void SamplerStudio::setFollowDecks (bool on)
{
    state.settings().setValue ("pads.follow", on);
    sendChangeMessage();
}

void SamplerStudio::setGrooveFollow (bool on)
{
    state.settings().setValue ("groove.follow", on);
    sendChangeMessage();
}
