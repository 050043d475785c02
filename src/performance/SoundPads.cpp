// The six sound pads' player and the recipes of their built-in sounds.

#include "performance/SoundPads.h"

#include "library/FormatManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace zimo
{
namespace
{
// Builds or loads a stereo sample for each pad and loops it into the output while the pad is held.
// makeBuiltIn and loadFile both end in setSample, which swaps the pointer that getNextAudioBlock
// reads; publishPress and publishRelease hand over the holds as numbered codes. The audio callback
// takes samples, codes and level from atomics and keeps its playing state in voices. Samples have
// to be at the player's own rate, because playback advances one frame per output frame.
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// No real audio runs faster; a header claiming more would let "30 seconds"
// mean gigabytes.
constexpr double highestFileRate = 768000.0;

double frac (double x)
{
    return x - std::floor (x);
}

// Peak 0.7, then 4 ms linear fades at both ends.
void finish (std::vector<float>& x, double sr)
{
    // Scaled by the measured peak, so the recipes' own gains set only the balance and shape within
    // a sound. Silence is left alone to avoid dividing by zero.
    float peak = 0.0f;
    for (auto v : x)
        peak = std::max (peak, std::abs (v));
    if (peak > 0.0f)
    {
        const float scale = 0.7f / peak;
        for (auto& v : x)
            v *= scale;
    }
    const int n = (int) x.size();
    // At 48 kHz each fade is 192 frames; the quarter-length cap keeps the two from overlapping in
    // a very short sound. Both ends reach zero, so the wrap from last frame to first makes no
    // click.
    const int c = std::min ((int) (0.004 * sr), n / 4);
    for (int i = 0; i < c; ++i)
    {
        const float g = (float) i / (float) c;
        x[(size_t) i] *= g;
        x[(size_t) (n - 1 - i)] *= g;
    }
}

// Synthesises one kind at the given rate, keeping oscillator phases in cycles rather than radians.
// An unknown kind gives no samples, which later leaves the pad empty.
std::vector<float> recipe (int kind, double sr)
{
    std::vector<float> x;
    juce::Random random;
    const auto noise = [&random] { return 2.0 * random.nextDouble() - 1.0; };

    switch (kind)
    {
        case airHorn:
        {
            // Only the first 0.42 of the 0.55 seconds are computed; the silent rest separates the
            // blasts when a held pad loops.
            x.assign ((size_t) (int) (0.55 * sr), 0.0f);
            const int computed = std::min ((int) (0.42 * sr), (int) x.size());
            const double freqs[4]{ 440.0, 554.4, 659.3, 443.0 };
            double phases[4]{};
            for (int i = 0; i < computed; ++i)
            {
                const double t = i / sr;
                const double v = 1.0 + 0.006 * std::sin (twoPi * 6.0 * t);
                double sum = 0;
                for (int k = 0; k < 4; ++k)
                {
                    // Accumulating the phase keeps each sawtooth continuous while v bends its
                    // pitch by 0.6 percent. The fourth, 3 Hz above the first, beats slowly against
                    // it.
                    phases[k] += v * freqs[k] / sr;
                    sum += 2.0 * frac (phases[k]) - 1.0;
                }
                const double e = std::min (t / 0.01, 1.0) * std::min ((0.42 - t) / 0.03, 1.0);
                x[(size_t) i] = (float) (0.55 * std::tanh (0.6 * sum) * e);
            }
            break;
        }
        case siren:
        {
            const int n = (int) (1.2 * sr);
            x.assign ((size_t) n, 0.0f);
            double phase = 0;
            for (int i = 0; i < n; ++i)
            {
                // Rises from 600 Hz to 1300 Hz at the halfway point and returns to 600, so the
                // pitch meets itself when the sound loops.
                const double f = 600.0 + 700.0 * (0.5 - 0.5 * std::cos (twoPi * i / n));
                phase += f / sr;
                // A triangle wave: the distance to the nearest whole cycle, 0 to 0.5, is stretched
                // to -1 to 1.
                x[(size_t) i] = (float) (0.45 * (4.0 * std::abs (phase - std::floor (phase + 0.5)) - 1.0));
            }
            break;
        }
        case laser:
        {
            x.assign ((size_t) (int) (0.28 * sr), 0.0f);
            const int n = std::min ((int) (0.2 * sr), (int) x.size());
            double phase = 0;
            for (int i = 0; i < n; ++i)
            {
                const double p = (double) i / n;
                // Falls exponentially from 2400 Hz towards 144 Hz, which is 2400 times 0.06.
                phase += 2400.0 * std::pow (0.06, p) / sr;
                const double s = frac (phase) < 0.5 ? 0.35 : -0.35;
                x[(size_t) i] = (float) (s * (1.0 - p) * std::min (i / 40.0, 1.0));
            }
            break;
        }
        case riser:
        {
            const int n = (int) (2.0 * sr);
            x.assign ((size_t) n, 0.0f);
            double phase = 0, lp = 0;
            for (int i = 0; i < n; ++i)
            {
                const double p = (double) i / n;
                // The tone climbs from 200 Hz towards 2000 Hz while the noise filter's cutoff goes
                // from 300 Hz towards 9300 Hz.
                phase += 200.0 * std::pow (10.0, p) / sr;
                const double fc = 300.0 + 9000.0 * p * p;
                // The literal is two pi times 0.45, so k stops growing once the cutoff reaches
                // 0.45 of the sample rate.
                const double k = fc / sr < 0.45 ? twoPi * fc / sr : 2.827433388230814;
                lp = lp + k * (noise() - lp);
                x[(size_t) i] = (float) ((0.3 * std::sin (twoPi * phase) + 0.9 * lp) * (0.15 + 0.55 * p)
                                         * std::min ((1.0 - p) / 0.01, 1.0));
            }
            break;
        }
        case noiseSweep:
        {
            const int n = (int) (1.6 * sr);
            x.assign ((size_t) n, 0.0f);
            double low = 0, band = 0;
            for (int i = 0; i < n; ++i)
            {
                const double fc = noiseSweepCentre (i, n, sr);
                // The centre is capped at a sixth of the rate, and two times the sine of pi / 6 is
                // 1, so f never exceeds 1.
                const double f = 2.0 * std::sin (juce::MathConstants<double>::pi * fc / sr);
                low = low + f * band;
                // Uses the low value just updated above; swapping the two lines would change the
                // filter.
                band = band + f * (noise() - low - 0.5 * band);
                x[(size_t) i] = (float) (0.5 * band);
            }
            break;
        }
        case boom:
        {
            const int n = (int) (1.4 * sr);
            x.assign ((size_t) n, 0.0f);
            double phase = 0;
            for (int i = 0; i < n; ++i)
            {
                const double t = i / sr;
                // The pitch drops from 90 Hz towards 35 Hz while the level decays, and the
                // 64-frame ramp softens the start.
                phase += (35.0 + 55.0 * std::exp (-3.0 * t)) / sr;
                x[(size_t) i] = (float) (0.75 * std::tanh (1.8 * std::sin (twoPi * phase)) * std::exp (-1.6 * t)
                                         * std::min (i / 64.0, 1.0));
            }
            break;
        }
        default: return {};
    }
    finish (x, sr);
    return x;
}
} // namespace

// Sweeps from 300 Hz up to 9000 Hz at the midpoint and back. At 48 kHz the cap of 8000 Hz flattens
// the top.
double noiseSweepCentre (int i, int frames, double sampleRate)
{
    return std::min (sampleRate / 6.0, 300.0 * std::pow (30.0, 0.5 - 0.5 * std::cos (twoPi * i / frames)));
}

// Gives one channel, which setSample copies to both sides. A rate of zero or less gives an empty
// buffer.
juce::AudioBuffer<float> synthesiseBuiltIn (int kind, double sampleRate)
{
    const auto x = sampleRate > 0 ? recipe (kind, sampleRate) : std::vector<float>{};
    juce::AudioBuffer<float> out (1, (int) x.size());
    if (!x.empty())
        juce::FloatVectorOperations::copy (out.getWritePointer (0), x.data(), (int) x.size());
    return out;
}

SoundPads::SoundPads (double startRate) : sampleRate (startRate)
{
    for (auto& s : liveSamples)
        s.store (nullptr);
    for (auto& c : holdCodes)
        c.store (0);
}

SoundPads::~SoundPads() = default;

juce::String SoundPads::unreadableText()
{
    return "That file couldn't be read as audio.";
}

juce::String SoundPads::tooLongText()
{
    return "Pad sounds can be up to " + juce::String ((int) longestSeconds) + " seconds long.";
}

// Only reports the new rate; sampleRate and the loaded samples stay as they are here. Differences
// up to half a hertz count as the same rate.
void SoundPads::prepareToPlay (int, double rate)
{
    if (rate > 0 && std::abs (rate - sampleRate) > 0.5 && onRateChange)
        onRateChange (rate);
}

void SoundPads::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    auto* buffer = info.buffer;
    const int n = info.numSamples;
    const int start = info.startSample;
    // The fade lost per frame after a release, for a fade-out of 18 ms: 864 frames at 48 kHz.
    const float r = (float) (1.0 / (sampleRate * 0.018));
    const float target = level.load();
    const float from = rampLevel;
    const int channels = buffer != nullptr ? buffer->getNumChannels() : 0;
    // JUCE reports a magnitude of zero for a buffer still flagged as cleared, which would spoil
    // the peak reading below.
    if (buffer != nullptr)
        buffer->setNotClear();

    for (int pad = 0; pad < padCount; ++pad)
    {
        auto& v = voices[(size_t) pad];
        auto* p = liveSamples[(size_t) pad].load();
        // A swapped sample stops the voice at once, since its position belonged to the old length.
        // The new one waits for the next press.
        if (p != v.sample)
        {
            v.sample = p;
            v.active = false;
        }
        const int c = holdCodes[(size_t) pad].load();
        // Comparing whole codes catches a release and new press that fall between two blocks:
        // going from 3 to 7 restarts the sound, though both mean held.
        if (c != v.lastCode)
        {
            v.lastCode = c;
            if ((c & 1) != 0 && p != nullptr)
            {
                v.active = true;
                v.releasing = false;
                v.position = 0;
                v.fade = 1.0f;
            }
            else if ((c & 1) == 0 && v.active)
                v.releasing = true;
        }
        if (p == nullptr || !v.active || channels < 1 || n <= 0)
            continue;

        const int length = p->audio.getNumSamples();
        const float* left = p->audio.getReadPointer (0);
        const float* right = p->audio.getReadPointer (1);
        float* out0 = buffer->getWritePointer (0, start);
        float* out1 = channels >= 2 ? buffer->getWritePointer (1, start) : nullptr;
        for (int j = 0; j < n; ++j)
        {
            if (v.releasing)
            {
                v.fade -= r;
                if (v.fade <= 0.0f)
                {
                    v.active = false;
                    v.fade = 0.0f;
                    break;
                }
            }
            // The level moves in a straight line from the previous block's value to the new one,
            // so turning the knob doesn't click.
            const float g = from + (float) j * (target - from) / (float) n;
            // Added to what the buffer already holds, so pads mix with each other and with earlier
            // sound.
            out0[j] += v.fade * left[v.position] * g;
            if (out1 != nullptr)
                out1[j] += v.fade * right[v.position] * g;
            if (++v.position >= length)
                v.position = 0;
        }
    }
    rampLevel = target;

    if (channels >= 1 && n > 0)
    {
        // Measured on the first channel after mixing, and it only ever raises peak.
        const float m = buffer->getMagnitude (0, start, n);
        if (m > peak.load())
            peak.exchange (m);
    }
}

// Odd codes mean pressed and even ones released, with a count that makes each differ from the
// last: a first press gives 3, its release 4, the next press 7.
void SoundPads::publishPress (int pad)
{
    const int t = ++presses[(size_t) pad];
    holdCodes[(size_t) pad].store (2 * t + 1);
}

void SoundPads::publishRelease (int pad)
{
    const int t = ++presses[(size_t) pad];
    holdCodes[(size_t) pad].store (2 * t);
}

void SoundPads::setSample (juce::AudioBuffer<float> audio, int pad)
{
    if (pad < 0 || pad >= padCount)
        return;
    // The hold ends before the swap, so the pad isn't left marked as held with a sample nobody
    // pressed.
    if (held[(size_t) pad])
    {
        held[(size_t) pad] = false;
        publishRelease (pad);
    }

    std::shared_ptr<Sample> fresh;
    const int frames = audio.getNumSamples();
    if (frames > 0 && audio.getNumChannels() > 0)
    {
        fresh = std::make_shared<Sample>();
        // The callback reads channels 0 and 1 without checking, so each stored sample needs two:
        // mono is copied to both sides and channels past the second are dropped.
        if (audio.getNumChannels() == 2)
            fresh->audio = std::move (audio);
        else
        {
            fresh->audio.setSize (2, frames);
            fresh->audio.copyFrom (0, 0, audio, 0, 0, frames);
            fresh->audio.copyFrom (1, 0, audio, audio.getNumChannels() > 1 ? 1 : 0, 0, frames);
        }
    }

    // The order matters: the live pointer changes first, then waitForAudio runs if set, and only
    // then does the old sample lose its owner here. Releasing it earlier could free frames the
    // callback is still reading.
    liveSamples[(size_t) pad].exchange (fresh.get());
    if (waitForAudio)
        waitForAudio();
    samples[(size_t) pad] = std::move (fresh);
}

void SoundPads::makeBuiltIn (int kind, int pad)
{
    setSample (synthesiseBuiltIn (kind, sampleRate), pad);
}

// Returns an empty string on success or the text to show. Each failure returns before setSample,
// so the pad's current sound stays.
juce::String SoundPads::loadFile (const juce::File& file, int pad)
{
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        return unreadableText();

    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return unreadableText();
    const double fileRate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    // Written as a negated comparison so that a rate that isn't a number is refused too.
    if (!(fileRate > 0) || fileRate > highestFileRate || length < 1 || reader->numChannels < 1)
        return unreadableText();
    // Checked before any buffer is allocated; together with the rate limit it bounds the frame
    // count.
    if ((double) length / fileRate > longestSeconds)
        return tooLongText();

    // Only the first two channels are ever used, so only they are read.
    const int frames = (int) length;
    const bool stereoFile = reader->numChannels >= 2;
    juce::AudioBuffer<float> stereo (2, frames);
    if (!reader->read (&stereo, 0, frames, 0, true, stereoFile))
        return unreadableText();
    if (!stereoFile)
        stereo.copyFrom (1, 0, stereo, 0, 0, frames);

    if (std::abs (fileRate - sampleRate) > 0.5)
    {
        const auto newLength = (juce::int64) std::llround ((double) length * sampleRate / fileRate);
        // The interpolator delays its output by 100 input frames, which is 109 output frames from
        // 44.1 to 48 kHz. That many extra are made and then skipped, so the sound starts on time.
        const auto lead = (juce::int64) std::llround (100.0 * sampleRate / fileRate);
        if (newLength < 1)
            return unreadableText();
        const double ratio = fileRate / sampleRate;
        juce::AudioBuffer<float> resampled (2, (int) newLength);
        // Producing the lead reads past the end of the file, so the input carries zeros after it.
        std::vector<float> input ((size_t) frames + 4296, 0.0f);
        std::vector<float> output ((size_t) (newLength + lead), 0.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::fill (input.begin(), input.end(), 0.0f);
            juce::FloatVectorOperations::copy (input.data(), stereo.getReadPointer (ch), frames);
            // A new one for each channel, as it keeps history that would otherwise carry over from
            // the left into the right.
            juce::WindowedSincInterpolator interpolator;
            interpolator.process (ratio, input.data(), output.data(), (int) output.size());
            juce::FloatVectorOperations::copy (resampled.getWritePointer (ch), output.data() + lead, (int) newLength);
        }
        stereo = std::move (resampled);
    }

    setSample (std::move (stereo), pad);
    return {};
}
} // namespace zimo
