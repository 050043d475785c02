// The two microphones and the talkover ducking of the decks, on the audio
// thread: input, high-pass and EQ, gate, compressor, limiter, level, meter
// and routing into the microphone buses.

#include "engine/DeckEngine.h"

#include "engine/Biquad.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace bq = tunelark::biquad;

constexpr double highPassHz = 80, lowShelfHz = 150, peakHz = 1200, highShelfHz = 6000;
constexpr float levelScale = 1.25f;               // a fader at 0.8 is unity gain
constexpr float compressorMakeup = 1.7782794f;    // +5 dB
constexpr float compressorKnee = 0.1f;            // -20 dBFS
constexpr float limiterCeiling = 0.8912509f;      // -1 dBFS
constexpr float talkoverThreshold = 0.012589254f; // -38 dBFS
// -60 dBFS, the level above which an input counts as carrying a signal.
constexpr float signalThreshold = 0.001f;

// Leaves z1 and z2 alone, so changing a setting while the microphone is live doesn't restart the
// filter from silence.
void setCoefficients (DeckEngine::Biquad& f, const tunelark::BiquadCoefficients& k)
{
    f.b0 = k.b0;
    f.b1 = k.b1;
    f.b2 = k.b2;
    f.a1 = k.a1;
    f.a2 = k.a2;
}

// The filter's memory sits in f, so each Biquad has to serve one stage of one channel, with the
// samples in order.
inline float run (DeckEngine::Biquad& f, float x)
{
    const tunelark::BiquadCoefficients k{ f.b0, f.b1, f.b2, f.a1, f.a2 };
    return bq::tick (k, f.z1, f.z2, x);
}

// High-pass, low shelf, peak and high shelf of the microphone's settings,
// the same four for each channel.
void designFilters (DeckEngine::MicChannel& mic)
{
    const double sr = mic.sampleRate;
    // An EQ amount of 1 means +12 dB. Dividing by 40 rather than 20 gives the square root of the
    // linear gain, 10^0.3 = 1.995 for a gain of 3.98, as the usual shelf and peak formulas expect.
    // An amount of 0 gives 1, a flat stage.
    const auto gainOf = [] (float amount) { return std::pow (10.0, 12.0 * (double) juce::jlimit (-1.0f, 1.0f, amount) / 40.0); };

    const double wHp = bq::omega (highPassHz, sr);
    const double wLow = bq::omega (lowShelfHz, sr);
    const double wPeak = bq::omega (peakHz, sr);
    const double wHigh = bq::omega (highShelfHz, sr);
    // The divisors are twice the Q: about 0.707 for the high-pass and 0.9 for the peak.
    const tunelark::BiquadCoefficients stages[4] = {
        bq::highPass (wHp, std::sin (wHp) / 1.414),
        bq::lowShelf (wLow, bq::shelfAlpha (wLow), gainOf (mic.active.eqLow)),
        bq::peak (wPeak, std::sin (wPeak) / 1.8, gainOf (mic.active.eqMid)),
        bq::highShelf (wHigh, bq::shelfAlpha (wHigh), gainOf (mic.active.eqHigh)),
    };
    // Left takes filters 0 to 3 and right 4 to 7. The sample loop addresses them by fixed numbers,
    // so this layout and the order of the stages must change together with it.
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 4; ++s)
            setCoefficients (mic.filters[(size_t) (ch * 4 + s)], stages[s]);
}

// One-pole smoothing in which a coefficient nearer 1 moves more slowly; attack applies while
// rising, release while falling.
inline float follow (float envelope, float e, float attack, float release)
{
    const float c = e > envelope ? attack : release;
    return envelope * c + (1.0f - c) * e;
}

// The share of the old value kept per sample, so that about 63% of a step is covered after the
// given time. At 48000 Hz, 1 ms gives exp(-1/48) = 0.979.
inline float timeConstant (double sr, double seconds)
{
    return (float) std::exp (-1.0 / (sr * seconds));
}

// Both ends are needed, since the lowest sample may be the largest in size: -0.7 and 0.3 give 0.7.
float peakOf (const float* data, int n)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
}
} // namespace

// Runs once per chunk. n must be above zero, because the level ramp divides by it, and at most
// chunkSize, the length of each microphone's buffer.
void DeckEngine::renderMicrophones (const float* const* inputs, int numInputs, int offset, int n)
{
    // A device input channel's samples for this chunk, or null when it isn't open.
    const auto inputFor = [&] (int channel) -> const float*
    {
        if (channel < 0 || channel >= maxChannels || inputs == nullptr)
            return nullptr;
        // With only device channel 2 open, map[2] is 0 and the samples are in inputs[0].
        const int index = inputChannelMap[(size_t) channel];
        if (index < 0 || index >= numInputs || inputs[index] == nullptr)
            return nullptr;
        return inputs[index] + offset;
    };
    // The meter's fall doesn't depend on the chunk size: two chunks of 512 multiply to 0.85, just
    // as one of 1024 does.
    const float meterDecay = std::pow (0.85f, (float) n / 1024.0f);

    for (size_t m = 0; m < mics.size(); ++m)
    {
        MicChannel& mic = mics[m];

        // Never waits: a busy lock leaves the new settings to a later chunk.
        if (mic.settingsVersion.load() != mic.appliedVersion && mic.settingsLock.tryEnter())
        {
            // Copied to pending only; active changes further down, just before the filters are
            // designed, so a silent microphone puts that work off until it is heard.
            mic.pending = mic.settings;
            mic.filtersDirty = true;
            mic.appliedVersion = mic.settingsVersion.load();
            mic.settingsLock.exit();
        }

        const bool demo = m == 0 && demoMicBuffer.getNumSamples() > 0;
        const float* inLeft = demo ? nullptr : inputFor (mic.leftInput.load());
        const float* inRight = demo ? nullptr : inputFor (mic.rightInput.load());
        // The left input alone decides. A right input without a left one counts as none.
        const bool hasInput = demo || inLeft != nullptr;
        if (demo)
        {
            mic.hasSignal = true;
        }
        else if (inLeft != nullptr)
        {
            // Measured on the raw input before the on switch is looked at, so hasSignal also works
            // for a microphone that is off.
            bool signal = false;
            for (int i = 0; i < n && !signal; ++i)
                signal = inLeft[i] > signalThreshold || inLeft[i] < -signalThreshold;
            mic.hasSignal = signal;
        }
        else
        {
            mic.hasSignal = false;
        }

        // Without an open input a live microphone fades out within this chunk.
        const float target = hasInput && mic.on.load() ? mic.level.load() * levelScale : 0.0f;
        // Exact comparison works because lastLevel is set to target itself after each ramp. A
        // microphone just switched off still has a lastLevel above zero and gets one more chunk to
        // fade in.
        if (target == 0.0f && mic.lastLevel == 0.0f)
        {
            // Skipped: silent, so it must not hold the decks ducked either.
            mic.blockPeak = 0;
            mic.peakHold *= meterDecay;
            mic.meter = mic.peakHold;
            continue;
        }

        float* left = mic.buffer.getWritePointer (0);
        float* right = mic.buffer.getWritePointer (1);
        if (demo)
        {
            const int length = demoMicBuffer.getNumSamples();
            for (int done = 0; done < n;)
            {
                // Wraps as often as needed: a file of 200 samples fills a chunk of 512 as 200 +
                // 200 + 112, and the next chunk goes on at 112.
                if (demoMicPosition >= length || demoMicPosition < 0)
                    demoMicPosition = 0;
                const int count = std::min (n - done, length - demoMicPosition);
                juce::FloatVectorOperations::copy (left + done, demoMicBuffer.getReadPointer (0, demoMicPosition), count);
                juce::FloatVectorOperations::copy (right + done, demoMicBuffer.getReadPointer (1, demoMicPosition), count);
                demoMicPosition += count;
                done += count;
            }
        }
        else if (inLeft != nullptr)
        {
            juce::FloatVectorOperations::copy (left, inLeft, n);
            // A single input is heard on both sides.
            juce::FloatVectorOperations::copy (right, inRight != nullptr ? inRight : inLeft, n);
        }
        else
        {
            // The chain still runs on silence, so that the tail of the filters and the ramp to
            // zero are heard instead of a sudden cut.
            juce::FloatVectorOperations::clear (left, n);
            juce::FloatVectorOperations::clear (right, n);
        }

        if (mic.filtersDirty)
        {
            mic.active = mic.pending;
            mic.filtersDirty = false;
            designFilters (mic);
        }

        const double sr = mic.sampleRate;
        const MicSettings& s = mic.active;
        // Input gain is held between -12 and +24 dB; 6 dB, for example, multiplies by 1.995.
        const float inputGain = std::pow (10.0f, juce::jlimit (-12.0f, 24.0f, s.gainDb) / 20.0f);
        const bool highPass = s.highPass != 0;
        const bool eq = s.eqLow != 0 || s.eqMid != 0 || s.eqHigh != 0;
        const bool gate = s.gate != 0;
        const bool compressor = s.compressor != 0;
        const float gateThreshold = std::pow (10.0f, s.gateThresholdDb / 20.0f);
        // 7200 samples at 48000 Hz.
        const int gateHoldSamples = (int) (sr * 0.15);
        // The first pair smooths the level the gate listens to, the second the gain it applies, so
        // the gate neither chatters nor clicks.
        const float gateEnvAttack = timeConstant (sr, 0.001), gateEnvRelease = timeConstant (sr, 0.08);
        const float gateOpen = timeConstant (sr, 0.002), gateClose = timeConstant (sr, 0.06);
        const float compAttack = timeConstant (sr, 0.005), compRelease = timeConstant (sr, 0.12);
        const float limiterRelease = timeConstant (sr, 0.06);
        auto& f = mic.filters;
        float peak = 0;

        for (int i = 0; i < n; ++i)
        {
            float l = left[i] * inputGain;
            float r = right[i] * inputGain;
            if (highPass)
            {
                l = run (f[0], l);
                r = run (f[4], r);
            }
            if (eq)
            {
                l = run (f[3], run (f[2], run (f[1], l)));
                r = run (f[7], run (f[6], run (f[5], r)));
            }

            if (gate)
            {
                // The louder channel steers both, here and in the compressor and limiter, so the
                // stereo image doesn't shift. The gate listens after the filters, so rumble taken
                // out by the high-pass can't hold it open.
                const float e = std::max (std::abs (l), std::abs (r));
                mic.gateEnvelope = follow (mic.gateEnvelope, e, gateEnvAttack, gateEnvRelease);
                bool open = false;
                if (mic.gateEnvelope > gateThreshold)
                {
                    open = true;
                    mic.gateHold = gateHoldSamples;
                }
                else if (mic.gateHold > 0)
                {
                    // The hold is refilled by each sample above the threshold and counts down
                    // below it, bridging the short pauses between words.
                    open = --mic.gateHold > 0;
                }
                mic.gateGain = follow (mic.gateGain, open ? 1.0f : 0.0f, gateOpen, gateClose);
                l *= mic.gateGain;
                r *= mic.gateGain;
            }
            else
            {
                // Switching the gate on later then starts from open rather than from an old,
                // closed gain.
                mic.gateGain = 1;
            }

            if (compressor)
            {
                const float e = std::max (std::abs (l), std::abs (r));
                mic.compEnvelope = follow (mic.compEnvelope, e, compAttack, compRelease);
                // 3:1 above -20 dBFS: 10^(-(2/3)(L + 20)/20) with L the envelope in dB.
                float g = mic.compEnvelope > compressorKnee ? std::pow (mic.compEnvelope / compressorKnee, -2.0f / 3.0f) : 1.0f;
                // The make-up also lifts what lies below the knee. An envelope of 0.05 gets 1.778;
                // one of 0.2, twice the knee, gets 0.63 * 1.778 = 1.12.
                g *= compressorMakeup;
                l *= g;
                r *= g;
            }

            const float e = std::max (std::abs (l), std::abs (r));
            // Gain drops at once, to 0.446 for a level of 2, and climbs back towards 1 with a time
            // constant of 60 ms.
            if (e * mic.limiterGain > limiterCeiling)
                mic.limiterGain = limiterCeiling / std::max (e, 1e-9f);
            else
                mic.limiterGain = 1.0f - limiterRelease + mic.limiterGain * limiterRelease;
            mic.limiterGain = std::min (mic.limiterGain, 1.0f);
            l *= mic.limiterGain;
            r *= mic.limiterGain;

            left[i] = l;
            right[i] = r;
            peak = std::max (peak, std::max (std::abs (l), std::abs (r)));
        }
        // Taken after the dynamics but before the fader, so the talkover responds to the voice
        // however low the microphone is mixed.
        mic.blockPeak = peak;

        // A ramp over the chunk avoids clicks. The first sample has the old level and the last is
        // one step short of target, where the next chunk begins.
        const float step = (target - mic.lastLevel) / (float) n;
        for (int i = 0; i < n; ++i)
        {
            const float g = mic.lastLevel + step * (float) i;
            left[i] *= g;
            right[i] *= g;
        }
        mic.lastLevel = target;

        // Measured after the fader, so the meter shows what goes to the buses.
        mic.peakHold = std::max (mic.peakHold * meterDecay, std::max (peakOf (left, n), peakOf (right, n)));
        mic.meter = mic.peakHold;

        const auto addTo = [&] (juce::AudioBuffer<float>& bus)
        {
            // Adds instead of copying, so both microphones can share a bus.
            bus.addFrom (0, 0, left, n);
            bus.addFrom (1, 0, right, n);
        };
        addTo (micBus);
        if (mic.toSpeakers.load())
            addTo (micSpeakersBus);
        if (mic.toShow.load())
            addTo (micShowBus);
        if (mic.toPhones.load())
            addTo (micPhonesBus);
    }
}

// Uses the blockPeak left by renderMicrophones, so that has to run first for the same chunk.
// Everything in masterBus at this moment is turned down, so the order of mixing decides what is
// ducked.
void DeckEngine::applyTalkover (int n)
{
    bool anyOn = false;
    float peak = 0;
    for (auto& mic : mics)
    {
        if (mic.on.load())
        {
            anyOn = true;
            peak = std::max (peak, mic.blockPeak);
        }
    }

    const double rate = talkoverRate;
    bool ducking;
    // Holding the talkover ducks regardless of the enable switch, the microphones and the
    // threshold.
    if (talkoverHeld.load() || (talkoverEnabled.load() && anyOn && peak > talkoverThreshold))
    {
        talkoverHold = (int) (rate * 0.3);
        ducking = true;
    }
    else
    {
        // At 48000 Hz the hold of 0.3 s is 14400 samples; with chunks of 512, ducking lasts 28
        // more chunks after the voice stops.
        talkoverHold = std::max (talkoverHold - n, 0);
        ducking = talkoverHold > 0;
    }

    // The sign of the depth is ignored and its size capped at 40 dB: 12 gives a gain of 0.251, 60
    // gives 0.01.
    const float target = ducking ? std::pow (10.0f, -std::min (std::abs (talkoverDepthDb.load()), 40.0f) / 20.0f) : 1.0f;
    // Down within tens of milliseconds, back up slowly, so the music doesn't jump after a word.
    const double tau = target < duckGain ? 0.015 : 0.6;
    // Computed from the chunk's duration, so the speed stays the same whatever n is.
    const auto k = (float) std::exp (-(double) n / (rate * tau));
    duckGain = k * duckGain + (1.0f - k) * target;
    // The smoothing alone only creeps towards its target. Landing on it exactly lets the
    // comparison with 1 below skip the work once ducking is over.
    if (std::abs (duckGain - target) < 1e-4f)
        duckGain = target;

    // A cleared bus is left untouched, because asking JUCE for a write pointer would drop its
    // cleared mark.
    if (!(duckGainApplied == 1.0f && duckGain == 1.0f) && !masterBus.hasBeenCleared())
    {
        float* left = masterBus.getWritePointer (0);
        float* right = masterBus.getWritePointer (1);
        const float step = (duckGain - duckGainApplied) / (float) n;
        for (int i = 0; i < n; ++i)
        {
            const float g = duckGainApplied + step * (float) i;
            left[i] *= g;
            right[i] *= g;
        }
    }
    // Updated even when the bus was skipped, so the next ramp starts from the current gain and not
    // from a stale one.
    duckGainApplied = duckGain;
    talkoverGain = duckGain;
}
