/*
 * Runs a chunk of one clip in place through gain, filter, crush, reverb, echo and pan, in that
 * order. process keeps the volume, reverb, echo and pan values it ended on, so the next call's
 * ramps begin where the last ones stopped. The echo outlives its clip: startClip leaves its line
 * and current amount alone, and processIdle goes on playing it without input. Both paths share
 * runEcho, which moves the echo's state on.
 */
#include "mix/MixLaneEffects.h"

#include "library/Mix.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float rest = 1e-6f;
constexpr double filterDeadZone = 0.02;
constexpr double crushRate = 7350; // held values per second
constexpr float crushSteps = 24;
constexpr float reverbShare = 0.7f;
constexpr float echoShare = 0.6f;
constexpr float echoOutSend = 0.45f;
constexpr float echoFeedback = 0.55f;
constexpr double echoLowPassHz = 6000;

inline bool atRest (float value) noexcept
{
    return std::abs (value - 1.0f) <= rest;
}

// The room every voice's reverb has.
juce::Reverb::Parameters reverbParameters()
{
    juce::Reverb::Parameters parameters;
    parameters.roomSize = 0.88f;
    parameters.damping = 0.35f;
    // juce::Reverb multiplies the wet level by 3, so a third gives the wet signal unity gain; the
    // dry level is 0 because process blends the dry signal in itself.
    parameters.wetLevel = 1.0f / 3.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    return parameters;
}
} // namespace

MixLaneEffects::MixLaneEffects (double rate) : sampleRate (rate > 0 ? rate : 44100.0)
{
    // 44100 / 7350 gives 6 frames per held value and 48000 gives 7 (6.53 rounded). Low rates end
    // at 1, never at 0, since process uses the hold length as a modulus.
    crushHoldFrames = (int) std::lround (sampleRate / crushRate);
    if (crushHoldFrames < 2)
        crushHoldFrames = 1;

    reverb.setSampleRate (sampleRate);
    reverb.setParameters (reverbParameters());
    reverb.reset();
    reverbBuffer.setSize (2, maxChunk);

    // Two seconds of frames, 88200 at 44100 Hz. This caps the delay set in process, where 45 /
    // tempo seconds is longer only below 22.5 beats per minute.
    echoLength = std::max (2, (int) (2 * sampleRate));
    for (auto& line : echoLines)
        line.assign ((size_t) echoLength, 0.0f);
    echoSmoothing = (float) std::exp (-2 * pi * echoLowPassHz / sampleRate);
}

void MixLaneEffects::startClip (float volume) noexcept
{
    previousVolume = volume;
    previousPan[0] = previousPan[1] = 1;
    activeFilter = 0;
    filterState[0][0] = filterState[0][1] = filterState[1][0] = filterState[1][1] = 0;
    reverb.reset();
    previousReverb = 0;
    echoTargetAmount = 0;
}

void MixLaneEffects::clear() noexcept
{
    for (auto& line : echoLines)
        std::fill (line.begin(), line.end(), 0.0f);
    echoWrite = 0;
    echoLowPass[0] = echoLowPass[1] = 0;
    echoTargetAmount = echoCurrentAmount = 0;
    activeFilter = 0;
    filterState[0][0] = filterState[0][1] = filterState[1][0] = filterState[1][1] = 0;
    reverb.reset();
    previousReverb = 0;
}

void MixLaneEffects::process (const tunelark::MixTimeline& timeline, int clip, double bar, float* left, float* right, int n) noexcept
{
    using namespace tunelark;
    if (n <= 0)
        return;
    // reverbBuffer holds maxChunk frames and a longer chunk would write past it, so frames beyond
    // that are left as they came.
    n = std::min (n, maxChunk);
    float* channels[2] = { left, right };

    // Volume.
    const auto volume = (float) timeline.laneValueAt (clip, volumeLane, bar);
    // The previous value counts too: on the way back to 1 the ramp still has to run, or the level
    // would jump.
    if (!atRest (volume) || !atRest (previousVolume))
        for (auto* x : channels)
            for (int i = 0; i < n; ++i)
                x[i] *= ramp (previousVolume, volume, i, n);
    previousVolume = volume;

    // Filter: a low-pass left of centre, a high-pass right of it, off near the centre.
    const auto position = timeline.laneValueAt (clip, filterLane, bar);
    if (std::abs (position) < filterDeadZone)
    {
        if (activeFilter != 0)
        {
            activeFilter = 0;
            filterState[0][0] = filterState[0][1] = filterState[1][0] = filterState[1][1] = 0;
        }
    }
    else
    {
        const int type = position < 0 ? -1 : 1;
        // Exponential sweeps: -0.5 gives a low-pass at 2000 Hz and -1 one at 200 Hz; 0.5 gives a
        // high-pass at about 447 Hz and 1 one at 10000 Hz.
        auto cutoff = position < 0 ? 20000 * std::pow (0.01, -position) : 20 * std::pow (500.0, position);
        // Kept below half the sample rate, where the sine below reaches 0 and the filter would no
        // longer settle: at 32000 Hz the top is 14400.
        cutoff = std::max (std::min (cutoff, 0.45 * sampleRate), 10.0);
        if (type != activeFilter)
        {
            filterState[0][0] = filterState[0][1] = filterState[1][0] = filterState[1][1] = 0;
            activeFilter = type;
        }
        const auto w = 2 * pi * cutoff / sampleRate;
        const auto c = std::cos (w), alpha = std::sin (w) / 1.4142;
        const auto a0 = 1 + alpha;
        if (type < 0)
        {
            fb0 = fb2 = (1 - c) / 2 / a0;
            fb1 = (1 - c) / a0;
        }
        else
        {
            fb0 = fb2 = (1 + c) / 2 / a0;
            fb1 = -(1 + c) / a0;
        }
        fa1 = -2 * c / a0;
        fa2 = (1 - alpha) / a0;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = channels[ch];
            // Transposed direct form II: two doubles per channel carry the filter into the next
            // chunk, so the coefficients can change between chunks without a restart.
            double s1 = filterState[ch][0], s2 = filterState[ch][1];
            for (int i = 0; i < n; ++i)
            {
                const double in = x[i];
                const double y = fb0 * in + s1;
                s1 = fb1 * in - fa1 * y + s2;
                s2 = fb2 * in - fa2 * y;
                x[i] = (float) y;
            }
            filterState[ch][0] = s1;
            filterState[ch][1] = s2;
        }
    }

    // Crush: sample and hold at 7350 Hz, quantised to 24 steps, mixed in.
    const auto crush = (float) timeline.laneValueAt (clip, crushLane, bar);
    if (crush > 0.001f)
    {
        if (crushCounter >= crushHoldFrames)
            crushCounter %= crushHoldFrames;
        for (int i = 0; i < n; ++i)
        {
            // The counter lives on between chunks, so a hold that begins in one chunk finishes in
            // the next. A sample of 0.3 becomes round (7.2) / 24, about 0.292.
            if (crushCounter == 0)
            {
                crushHeld[0] = std::round (left[i] * crushSteps) / crushSteps;
                crushHeld[1] = std::round (right[i] * crushSteps) / crushSteps;
            }
            // Wraps at the hold length rather than counting for ever, which
            // would overflow in a long mix; the held frames are the same.
            if (++crushCounter >= crushHoldFrames)
                crushCounter = 0;
            left[i] = left[i] * (1 - crush) + crushHeld[0] * crush;
            right[i] = right[i] * (1 - crush) + crushHeld[1] * crush;
        }
    }

    // Reverb, its share ramped; reset once it has faded out, so no old tail returns.
    const auto reverbAmount = reverbShare * (float) timeline.laneValueAt (clip, reverbLane, bar);
    if (reverbAmount > 0.001f || previousReverb > 0.001f)
    {
        auto* wetLeft = reverbBuffer.getWritePointer (0);
        auto* wetRight = reverbBuffer.getWritePointer (1);
        std::copy (left, left + n, wetLeft);
        std::copy (right, right + n, wetRight);
        reverb.processStereo (wetLeft, wetRight, n);
        for (int i = 0; i < n; ++i)
        {
            const auto m = ramp (previousReverb, reverbAmount, i, n);
            left[i] = left[i] * (1 - m) + wetLeft[i] * m;
            right[i] = right[i] * (1 - m) + wetRight[i] * m;
        }
        previousReverb = reverbAmount;
        if (reverbAmount <= 0.001f)
            reverb.reset();
    }

    // Echo: three quarters of a beat at the mix tempo. An "echoOut" hand-over
    // sends at least 0.45 from its start to the end of the clip.
    auto target = echoShare * (float) timeline.laneValueAt (clip, echoLane, bar);
    bool echoOut = false;
    if (clip >= 0 && (size_t) clip < timeline.transitions.size())
    {
        const auto& outgoing = timeline.transitions[(size_t) clip];
        echoOut = outgoing.spec.preset == TransitionSpec::echoOut && bar >= outgoing.startBar;
    }
    if (echoOut)
        target = std::max (target, echoOutSend);
    // The delay is set only while something is sent, so a fading tail keeps the spacing it had.
    if (target > 0 || echoOut)
    {
        const auto tempo = timeline.tempoAt (bar);
        // 45 / tempo is 60 / tempo * 0.75, in seconds: at 120 beats per minute and 48000 Hz, 18000
        // frames.
        const auto delay = tempo > 0 ? (double) std::lround (45 / tempo * sampleRate) : 1.0;
        echoDelayFrames = (int) std::clamp (delay, 1.0, (double) (echoLength - 1));
    }
    else
    {
        target = 0;
    }
    echoTargetAmount = target;
    // Silent, the echo passes the audio as it is (x * 1 + 0 * echo); its line
    // is kept up only while some later part of the mix may send to it.
    if (echoHeardLater || target > 0 || echoCurrentAmount > 0)
        runEcho (left, right, n, false);

    // Pan: unity at the centre, the far side falling at constant power.
    const auto pan = timeline.laneValueAt (clip, panLane, bar);
    const auto theta = (pan + 1) * pi / 4;
    // At pan 0.5 the left gain is about 0.54, and the right, 1.31 by the formula, is capped at 1.
    const auto gainLeft = (float) std::min (std::sqrt (2.0) * std::cos (theta), 1.0);
    const auto gainRight = (float) std::min (std::sqrt (2.0) * std::sin (theta), 1.0);
    if (!atRest (gainLeft) || !atRest (gainRight) || !atRest (previousPan[0]) || !atRest (previousPan[1]))
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] *= ramp (previousPan[0], gainLeft, i, n);
            right[i] *= ramp (previousPan[1], gainRight, i, n);
        }
    }
    previousPan[0] = gainLeft;
    previousPan[1] = gainRight;
}

void MixLaneEffects::processIdle (float* left, float* right, int n) noexcept
{
    // The target stays where the last process call left it, so an echo still sent at a clip's end
    // rings on at that level until startClip sets the target to 0; the next run then ramps it out.
    if (n <= 0 || !(echoTargetAmount > 0 || echoCurrentAmount > 0))
        return;
    runEcho (left, right, std::min (n, maxChunk), true);
}

void MixLaneEffects::runEcho (float* left, float* right, int n, bool silentInput) noexcept
{
    const float pole = echoSmoothing;
    float* channels[2] = { left, right };
    int write = echoWrite;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* x = channels[ch];
        auto* line = echoLines[ch].data();
        float state = echoLowPass[ch];
        // Both channels walk the same positions, so the second starts again from the stored one;
        // echoWrite and echoCurrentAmount move on only after both.
        write = echoWrite;
        for (int i = 0; i < n; ++i)
        {
            int read = write - echoDelayFrames;
            if (read < 0)
                read += echoLength;
            state += (line[read] - state) * (1 - pole);
            const float in = silentInput ? 0.0f : x[i];
            // The input goes in at full level whatever the amount, so the line already holds
            // recent audio when the amount rises. Each repeat comes back at 0.55 of the one
            // before, and duller for the low-pass.
            line[write] = state * echoFeedback + in;
            const auto g = ramp (echoCurrentAmount, echoTargetAmount, i, n);
            x[i] = in * (1 - g) + g * state;
            if (++write >= echoLength)
                write = 0;
        }
        echoLowPass[ch] = state;
    }
    echoWrite = write;
    echoCurrentAmount = echoTargetAmount;
}
