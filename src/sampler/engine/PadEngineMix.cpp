// The pad engine's chunk renderer: modulators, automation, voices, pad racks,
// ducking, buses, the XY effect, the master section and the meters.
// Audio thread only; nothing here allocates or locks.

#include "sampler/engine/PadEngine.h"
#include "sampler/engine/PadEngineHash.h"

#include "sampler/engine/PadEngineBus.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tunelark::sampler
{
namespace
{
    constexpr double pi = juce::MathConstants<double>::pi;
    // The scale spans log2(1000) = 9.97 octaves, and 4 / 9.97 = 0.401.
    constexpr double filterEnvScale = 0.4013733275519749; // four octaves on the 20 Hz .. 20 kHz cutoff scale

    using Biquad = PadEngine::Voice::Biquad;

    // Writes the coefficients only and leaves the states z alone; a caller replacing a running
    // filter has to carry those over itself.
    void normalise (Biquad& q, double b0, double b1, double b2, double a0, double a1, double a2)
    {
        q.b0 = b0 / a0;
        q.b1 = b1 / a0;
        q.b2 = b2 / a0;
        q.a1 = a1 / a0;
        q.a2 = a2 / a0;
    }

    // A shelf of slope 1 whose far side reaches dB and which has half of that gain, in dB, at f.
    void shelf (Biquad& q, bool high, double f, double dB, double r)
    {
        const double A = std::pow (10.0, dB / 40.0), w = 2 * pi * f / r, cs = std::cos (w);
        const double alpha = std::sin (w) / 2 * std::sqrt (2.0), sa = 2 * std::sqrt (A) * alpha;
        if (high)
            normalise (q, A * ((A + 1) + (A - 1) * cs + sa), -2 * A * ((A - 1) + (A + 1) * cs), A * ((A + 1) + (A - 1) * cs - sa),
                       (A + 1) - (A - 1) * cs + sa, 2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - sa);
        else
            normalise (q, A * ((A + 1) - (A - 1) * cs + sa), 2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - sa),
                       (A + 1) + (A - 1) * cs + sa, -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - sa);
    }

    // A bell that reaches dB at f; Q sets its width, and at 0 dB numerator and denominator are
    // equal.
    void peak (Biquad& q, double f, double Q, double dB, double r)
    {
        const double A = std::pow (10.0, dB / 40.0), w = 2 * pi * f / r, cs = std::cos (w), alpha = std::sin (w) / (2 * Q);
        normalise (q, 1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A);
    }

    // One sample of one channel in transposed direct form II. The vector build does the same sums
    // in lanes and does not call this, hence the attribute.
    [[maybe_unused]] float runBiquad (Biquad& q, int ch, float in)
    {
        const double x = in;
        const double y = q.b0 * x + q.z[ch][0];
        q.z[ch][0] = q.b1 * x - q.a1 * y + q.z[ch][1];
        q.z[ch][1] = q.b2 * x - q.a2 * y;
        return (float) y;
    }

    // The pad filter's coefficients for a chunk; type 0 is no filter.
    struct VoiceFilter
    {
        // 1 is low-pass, 2 is high-pass and any other non-zero value is band-pass.
        int type;
        float a1, a2, a3, k;
    };

    // Runs a voice's filter and the equaliser bands in `Bands` (bit q for
    // band q) over samples [from, to) of both sides, adds the result into the
    // effects and direct paths and returns its peak. Both sides go through
    // side by side in vector lanes with the states held in registers; every
    // lane computes exactly what the one-sample-at-a-time form computes.
    template <int Bands>
    float filterAndSend (PadEngine::Voice& v, const VoiceFilter& f, const float* const* source, float* const* wet, float* const* dry,
                         float send, int from, int to)
    {
        // Stays 0 when from equals to, so an empty range is allowed and changes no audio.
        float peakValue = 0;
#if defined(__SSE2__)
        // Lane 0 is left and lane 1 is right; the upper two lanes carry zeros. The array holds
        // both states of the left side, then both of the right.
        __m128 z1 = _mm_setr_ps (v.filterState[0], v.filterState[2], 0, 0);
        __m128 z2 = _mm_setr_ps (v.filterState[1], v.filterState[3], 0, 0);
        const __m128 a1 = _mm_set1_ps (f.a1), a2 = _mm_set1_ps (f.a2), a3 = _mm_set1_ps (f.a3), k = _mm_set1_ps (f.k);
        const __m128 two = _mm_set1_ps (2.0f);
        struct Band
        {
            __m128d b0, b1, b2, a1, a2, z0, z1;
        };
        // Pairs the same state of both channels in one register, since z is indexed by channel
        // first and state second.
        const auto load = [&v] (int q)
        {
            const auto& e = v.eq[(size_t) q];
            return Band{ _mm_set1_pd (e.b0),
                         _mm_set1_pd (e.b1),
                         _mm_set1_pd (e.b2),
                         _mm_set1_pd (e.a1),
                         _mm_set1_pd (e.a2),
                         _mm_setr_pd (e.z[0][0], e.z[1][0]),
                         _mm_setr_pd (e.z[0][1], e.z[1][1]) };
        };
        // The reverse of load for the states; the coefficients cannot have changed.
        const auto store = [&v] (int q, const Band& b)
        {
            auto& z = v.eq[(size_t) q].z;
            _mm_storel_pd (&z[0][0], b.z0);
            _mm_storeh_pd (&z[1][0], b.z0);
            _mm_storel_pd (&z[0][1], b.z1);
            _mm_storeh_pd (&z[1][1], b.z1);
        };
        // In float, out float, the arithmetic in double: the band's output
        // is rounded to float before the next band, as one sample at a time.
        const auto run = [] (Band& b, __m128 in)
        {
            // Widens the two lower lanes to double, which is why two channels fit a register
            // exactly.
            const __m128d x = _mm_cvtps_pd (in);
            const __m128d y = _mm_add_pd (_mm_mul_pd (b.b0, x), b.z0);
            b.z0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b.b1, x), _mm_mul_pd (b.a1, y)), b.z1);
            b.z1 = _mm_sub_pd (_mm_mul_pd (b.b2, x), _mm_mul_pd (b.a2, y));
            return _mm_cvtpd_ps (y);
        };
        // Bands that are not in Bands stay zero and unused; their code is left out at compile
        // time.
        Band low{}, mid{}, high{};
        if constexpr ((Bands & 1) != 0)
            low = load (0);
        if constexpr ((Bands & 2) != 0)
            mid = load (1);
        if constexpr ((Bands & 4) != 0)
            high = load (2);
        for (int i = from; i < to; ++i)
        {
            __m128 x = _mm_setr_ps (source[0][i], source[1][i], 0, 0);
            if (f.type != 0)
            {
                const __m128 t3 = _mm_sub_ps (x, z2);
                const __m128 t1 = _mm_add_ps (_mm_mul_ps (a1, z1), _mm_mul_ps (a2, t3));
                const __m128 t2 = _mm_add_ps (_mm_add_ps (z2, _mm_mul_ps (a2, z1)), _mm_mul_ps (a3, t3));
                // Each integrator moves to twice its output less its old state, as in the scalar
                // form below.
                z1 = _mm_sub_ps (_mm_mul_ps (two, t1), z1);
                z2 = _mm_sub_ps (_mm_mul_ps (two, t2), z2);
                // The band-pass is multiplied by k, which holds its gain at the centre frequency
                // to 1 whatever the resonance.
                x = f.type == 1 ? t2 : f.type == 2 ? _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, t1)), t2) : _mm_mul_ps (k, t1);
            }
            if constexpr ((Bands & 1) != 0)
                x = run (low, x);
            if constexpr ((Bands & 2) != 0)
                x = run (mid, x);
            if constexpr ((Bands & 4) != 0)
                x = run (high, x);
            const float l = _mm_cvtss_f32 (x), r = _mm_cvtss_f32 (_mm_shuffle_ps (x, x, 1));
            // The two paths share each sample: with a send of 0.25, a quarter goes to the effects
            // and three quarters go direct, and the parts add up to the whole.
            wet[0][i] += l * send;
            wet[1][i] += r * send;
            dry[0][i] += l * (1 - send);
            dry[1][i] += r * (1 - send);
            peakValue = std::max (peakValue, std::max (std::abs (l), std::abs (r)));
        }
        // With no filter the registers only hold what was loaded, so nothing needs to go back.
        if (f.type != 0)
        {
            float z[4];
            _mm_storeu_ps (z, _mm_unpacklo_ps (z1, z2)); // z1 left, z2 left, z1 right, z2 right
            std::copy (z, z + 4, v.filterState);
        }
        if constexpr ((Bands & 1) != 0)
            store (0, low);
        if constexpr ((Bands & 2) != 0)
            store (1, mid);
        if constexpr ((Bands & 4) != 0)
            store (2, high);
#else
        for (int i = from; i < to; ++i)
        {
            float out[2] = { source[0][i], source[1][i] };
            for (int ch = 0; ch < 2; ++ch)
            {
                float& in = out[ch];
                if (f.type != 0)
                {
                    // References into the voice, so the states carry on to the next sample and the
                    // next chunk without a separate store.
                    float& z1 = v.filterState[ch * 2];
                    float& z2 = v.filterState[ch * 2 + 1];
                    const float t3 = in - z2;
                    const float t1 = f.a1 * z1 + f.a2 * t3;
                    const float t2 = z2 + f.a2 * z1 + f.a3 * t3;
                    z1 = 2 * t1 - z1;
                    z2 = 2 * t2 - z2;
                    in = f.type == 1 ? t2 : f.type == 2 ? in - f.k * t1 - t2 : f.k * t1;
                }
                // The bands run in the fixed order low, mid, high, each one fed by the one before.
                for (int q = 0; q < 3; ++q)
                    if ((Bands & (1 << q)) != 0)
                        in = runBiquad (v.eq[(size_t) q], ch, in);
                wet[ch][i] += in * send;
                dry[ch][i] += in * (1 - send);
            }
            peakValue = std::max (peakValue, std::max (std::abs (out[0]), std::abs (out[1])));
        }
#endif
        return peakValue;
    }

    // How far a modulator at full depth moves its target, in the target's own unit: 12 semitones,
    // 12 dB, or a part of a 0..1 or -1..1 setting. Kinds not listed give 0 and so have no effect.
    double modScale (ModTargetKind kind)
    {
        switch (kind)
        {
            case ModTargetKind::padPitch: return 12;
            case ModTargetKind::padCutoff:
            case ModTargetKind::padResonance: return 0.5;
            case ModTargetKind::padPan:
            case ModTargetKind::padLevel: return 1;
            case ModTargetKind::busLow:
            case ModTargetKind::busMid:
            case ModTargetKind::busHigh: return 12;
            case ModTargetKind::busLevel: return 0.5;
            case ModTargetKind::busPan: return 1;
            case ModTargetKind::effectAmount:
            case ModTargetKind::instParam:
            case ModTargetKind::rackLevel: return 0.5;
            default: return 0;
        }
    }

    // The span onto which a lane's 0..1 value is stretched. For pad pitch, 0.5 is no shift and
    // 0.75 is 12 semitones up; kinds not listed keep 0..1.
    void automationRange (int kind, float& lo, float& hi)
    {
        lo = 0;
        hi = 1;
        switch ((ModTargetKind) kind)
        {
            case ModTargetKind::padPitch: lo = -24, hi = 24; break;
            case ModTargetKind::padPan:
            case ModTargetKind::busPan: lo = -1, hi = 1; break;
            case ModTargetKind::busLow:
            case ModTargetKind::busMid:
            case ModTargetKind::busHigh: lo = -15, hi = 15; break;
            default: break;
        }
    }

    float peakOf (const float* p, int n)
    {
        float m = 0;
        for (int i = 0; i < n; ++i)
            m = std::max (m, std::abs (p[i]));
        return m;
    }
} // namespace

// Adds the modulators' offsets for a target to `add`; an automation value for
// it replaces the setting (its difference from the setting is added).
void PadEngine::offsetsFor (int kind, int index, double setting, double& add) const
{
    // All of a chunk's settings come from the snapshot that reader selects.
    const auto& mix = snapshots[(size_t) reader];
    for (int m = 0; m < 4; ++m)
        if ((int) mix.mods[(size_t) m].target.kind == kind && mix.mods[(size_t) m].target.index == index)
            add += modOffset[(size_t) m];
    // With a setting of 3 and an automation value of 5 this adds 2, so the caller's setting + add
    // gives 5, and the modulators still swing around that.
    for (int i = 0; i < autoCount; ++i)
        if (autoOut[(size_t) i].kind == kind && autoOut[(size_t) i].index == index)
            add += autoOut[(size_t) i].value - setting;
}

// Renders c samples into the mix buffer from offset on, with e as the sample time of the first
// one. The order carries the data: modulators and automation come first because voices and buses
// read their results, voices fill racks and buses, racks feed buses, and ducking must measure the
// buses before runBus changes them in place.
void PadEngine::renderChunk (int offset, int c, std::int64_t e)
{
    const double B = std::clamp (tempo.load(), 40.0, 250.0);
    const bool transport = playing.load() && anchored;
    // Four steps make a beat. Without a running transport the beat is derived from the sample time
    // and the tempo, so modulators keep moving while stopped.
    beatNow = transport ? (double) (e - anchor) / stepLength() / 4.0 : (double) e * B / 60.0 / rate;

    const auto& mix = snapshots[(size_t) reader];
    // A new voice restarts modulators in the chunk where it first sounds, not while its delay
    // still reaches beyond the chunk.
    for (auto& v : voices)
        if (v.sample != nullptr && v.pendingRetrigger && v.delay < c)
        {
            v.pendingRetrigger = false;
            for (int m = 0; m < 4; ++m)
            {
                const auto& M = mix.mods[(size_t) m];
                const int kind = (int) M.target.kind;
                // Targets of kinds 1 to 5 restart only for a voice of the slot they point at;
                // other kinds restart for any voice.
                if (M.retrigger == 1 && (kind < 1 || kind > 5 || M.target.index == v.slot))
                    modRetrigger[(size_t) m] = true;
            }
        }
    runModulators (c, beatNow);
    runAutomation (e);

    // The peaks and the bus flags are gathered afresh each chunk: voices only ever raise them, and
    // the ducks and buses read them afterwards.
    std::fill (slotPeak.begin(), slotPeak.end(), 0.0f);
    meterPadPeak = 0;
    for (int l = 0; l < 4; ++l)
    {
        busFx[(size_t) l].clear (0, c);
        busDirect[(size_t) l].clear (0, c);
        busSignal[(size_t) l] = false;
    }
    // Racks without an owner are skipped, here and in runRacks, so their buffers need no clearing.
    for (int k = 0; k < numRacks; ++k)
        if (mix.rackOwner[(size_t) k] >= 0)
        {
            racks[(size_t) k].wetIn.clear (0, c);
            racks[(size_t) k].dryIn.clear (0, c);
        }

    for (auto& v : voices)
        if (v.sample != nullptr)
            renderVoice (v, offset, c);

    runRacks (c);
    runDucks (c);
    for (int l = 0; l < 4; ++l)
        runBus (l, offset, c, beatNow);
    // A negative XY bus means the whole mix, processed after all buses are summed and before the
    // master section.
    if (xyBus.load() < 0)
        runXy (mixBuffer.getWritePointer (0, offset), mixBuffer.getWritePointer (1, offset), c);
    runMaster (offset, c);
    runMeters (offset, c);
}

// Works out one value per modulator for the whole chunk and leaves it in modOut for cross
// modulation and in modOffset, scaled to the target's unit, for voices, buses and effects. P is
// the position in beats.
void PadEngine::runModulators (int c, double P)
{
    const auto& mix = snapshots[(size_t) reader];
    const double B = std::clamp (tempo.load(), 40.0, 250.0);
    for (int m = 0; m < 4; ++m)
    {
        const auto& M = mix.mods[(size_t) m];
        double factor = 1, depth = M.depth;
        // A modulator naming itself or an index outside 0..3 as its source runs without cross
        // modulation.
        const bool cross = M.crossFrom >= 0 && M.crossFrom < 4 && M.crossFrom != m;
        if (cross)
        {
            // A source with a lower number has been updated in this chunk already; one with a
            // higher number still gives its value from the chunk before.
            const double o = std::clamp ((double) modOut[(size_t) M.crossFrom], -1.0, 1.0);
            const double a = std::clamp (M.crossAmount, 0.0, 1.0);
            if (M.crossRate)
                factor = std::pow (2.0, 2 * a * o);
            else
                depth = std::clamp ((a * o + 1) * M.depth, 0.0, 1.0);
        }
        auto& phase = modPhase[(size_t) m];
        if (modRetrigger[(size_t) m])
        {
            phase = 0;
            modRetrigger[(size_t) m] = false;
        }
        const double beats = std::clamp (M.beats, 0.25, 32.0);
        // A locked phase is read straight from the beat. Rate modulation and restarting on a note
        // both need a phase of their own, so they run free even when synced.
        const bool locked = M.sync && !(cross && M.crossRate) && M.retrigger != 1;
        // Mode 2 counts from the start of each group of four beats: at beat 9 the position is 1,
        // so a 3-beat cycle restarts with every group.
        if (locked)
            phase = (M.retrigger == 2 ? P - 4 * std::floor (P / 4) : P) / beats;
        const double f = phase - std::floor (phase);
        double value = 0;
        bool smooth = false;
        switch (M.shape)
        {
            case 0: value = std::sin (2 * pi * f); break;
            // A triangle from 0 up to 1 at a quarter, down to -1 at three quarters and back to 0.
            case 1: value = f < 0.25 ? 4 * f : f < 0.75 ? 2 - 4 * f : 4 * f - 4; break;
            case 2:
                value = f < 0.5 ? 1 : -1;
                smooth = true;
                break;
            case 3:
                // The cycle number feeds the hash, so one value holds for a whole cycle and the
                // same cycle of the same modulator gives the same value again. The division maps
                // 0..4294967295 onto -1..1.
                value = mix32 (1u + 1013u * (std::uint32_t) m + (std::uint32_t) (std::int64_t) std::floor (phase) * 7919u) / 2147483647.5 - 1;
                smooth = true;
                break;
            case 4:
                // Sixteen steps per cycle: at f = 0.3, 16 * 0.3 = 4.8 picks step 4.
                value = std::clamp (M.steps[(size_t) std::clamp ((int) (16 * f), 0, 15)], -1.0, 1.0);
                smooth = true;
                break;
            default: break;
        }
        // Shapes that jump are eased with a 4 ms time constant to avoid clicks. The chunk length
        // is part of the exponent, so the easing takes the same time for any c.
        if (smooth)
            value = modOut[(size_t) m] + (value - modOut[(size_t) m]) * (1 - std::exp (-c / (0.004 * rate)));
        modOut[(size_t) m] = (float) value;
        modValues[(size_t) m].store ((float) value);
        modOffset[(size_t) m] = M.target.kind != ModTargetKind::none && M.depth > 0 ? depth * value * modScale (M.target.kind) : 0.0;
        // A locked phase is set from the beat again next chunk; only a free one has to be moved
        // on, after it has been used.
        if (!locked)
        {
            // A synced but free-running modulator turns its length into a rate: 2 beats at 120 bpm
            // is 1 Hz.
            const double hz = M.sync ? (B / 60.0) / beats : std::clamp (M.hz, 0.05, 20.0);
            phase += factor * hz * c / rate;
        }
    }
}

// Reads each active bank's lanes at the current step position and lists the resulting values in
// autoOut for this chunk. The list is emptied first, so a stopped transport leaves every setting
// at its own value.
void PadEngine::runAutomation (std::int64_t e)
{
    autoCount = 0;
    if (!playing.load() || !anchored || e < anchor)
    {
        // -1 tells readers that there is no play position.
        playPosition.store (-1);
        return;
    }
    const double pos = (double) (e - anchor) / stepLength();
    playPosition.store (pos);
    const auto banks = activeBanks.load();
    const auto entryStart = (double) songEntryStart.load();
    for (int b = 0; b < numBanks; ++b)
    {
        if ((banks & (1u << b)) == 0)
            continue;
        const int len = std::clamp (bankLength[(size_t) b].load(), 1, 64);
        // Each bank wraps at its own length, counted from the song entry's start: position 37 with
        // a start of 32 and 16 steps gives 5. Positions before the start are held at 0.
        const double q = std::fmod (std::max (0.0, pos - entryStart), (double) len);
        const int i = std::min ((int) q, len - 1);
        for (int lane = 0; lane < numPads; ++lane)
        {
            // One word holds the target kind in its top 8 bits and the index in the lower 24; 0 is
            // a lane without a target. Lanes beyond the list's 64 places are left out.
            const auto word = laneTarget[(size_t) (b * numPads + lane)].load();
            if (word == 0 || autoCount >= 64)
                continue;
            const float a = laneValues[(size_t) index (b, lane, i)].load();
            // The value glides from this step to the next, and from the last step to the first, so
            // the loop point has no jump.
            const float z = laneValues[(size_t) index (b, lane, (i + 1) % len)].load();
            const float v = a + (z - a) * (float) (q - i);
            float lo, hi;
            const int kind = (int) (word >> 24);
            automationRange (kind, lo, hi);
            autoOut[(size_t) autoCount++] = { kind, (int) (word & 0xFFFFFFu), lo + (hi - lo) * std::clamp (v, 0.0f, 1.0f) };
        }
    }
}

// Renders one voice for a chunk in stages: gather the offsets, derive pitch, gain and filter, make
// the source with its envelope in sourceL and sourceR, then filter, equalise and send it to its
// rack or bus. A voice that ends here gives up its sample, which marks it as free.
void PadEngine::renderVoice (Voice& v, int, int c)
{
    // The delay counts samples until the voice starts. A delay of 100 in a chunk of 64 uses up 64
    // and returns; the next chunk starts at sample 36.
    const int s0 = std::min (v.delay, c);
    v.delay -= s0;
    if (s0 >= c)
        return;
    const auto& mix = snapshots[(size_t) reader];
    const Sample& smp = *v.sample;
    const int slot = v.slot;
    const auto& p = mix.pads[(size_t) slot];

    double pitchOff = 0, cutOff = 0, resOff = 0, panOff = 0, levelOff = 0;
    std::array<double, 8> knobOff{}, knobSet{};
    // -1 marks a knob without automation, since 0 is a valid knob value.
    knobSet.fill (-1);
    for (int m = 0; m < 4; ++m)
    {
        const auto& t = mix.mods[(size_t) m].target;
        const double o = modOffset[(size_t) m];
        switch (t.kind)
        {
            case ModTargetKind::padPitch: pitchOff += t.index == slot ? o : 0; break;
            case ModTargetKind::padCutoff: cutOff += t.index == slot ? o : 0; break;
            case ModTargetKind::padResonance: resOff += t.index == slot ? o : 0; break;
            case ModTargetKind::padPan: panOff += t.index == slot ? o : 0; break;
            case ModTargetKind::padLevel: levelOff += t.index == slot ? o : 0; break;
            // Instrument targets pack slot and knob into one index, eight per slot: 19 is knob 3
            // of slot 2.
            case ModTargetKind::instParam:
                if (t.index / 8 == slot)
                    knobOff[(size_t) (t.index % 8)] += o;
                break;
            default: break;
        }
    }
    for (int i = 0; i < autoCount; ++i)
    {
        const auto& a = autoOut[(size_t) i];
        const double value = a.value;
        switch ((ModTargetKind) a.kind)
        {
            // Differences from the setting, so that adding the setting further down gives the
            // automated value plus any modulation.
            case ModTargetKind::padPitch: pitchOff += a.index == slot ? value - smp.pitch : 0; break;
            case ModTargetKind::padCutoff: cutOff += a.index == slot ? value - p.cutoff : 0; break;
            case ModTargetKind::padResonance: resOff += a.index == slot ? value - p.resonance : 0; break;
            case ModTargetKind::padPan: panOff += a.index == slot ? value - p.pan : 0; break;
            // The level offset is a factor on the gain: a value of 0.6 over a gain of 0.8 gives
            // -0.25, and 0.8 * 0.75 is 0.6. A gain of 0 cannot be scaled, so it is left alone.
            case ModTargetKind::padLevel: levelOff += a.index == slot && smp.gain > 0 ? value / smp.gain - 1 : 0; break;
            case ModTargetKind::instParam:
                if (a.index / 8 == slot)
                    knobSet[(size_t) (a.index % 8)] = value;
                break;
            default: break;
        }
    }

    // The pitch ratio and the filter's coefficients are pure functions of
    // their inputs, which mostly hold from chunk to chunk: each is made again
    // only when an input differs.
    const double semitones = (v.lock.pitch + smp.pitch + v.note + pitchOff) / 12.0;
    // Written as a negated equality so that a key that is not a number also counts as different
    // and is replaced.
    if (!(semitones == v.ratioKey))
    {
        v.ratioKey = semitones;
        v.ratio = std::pow (2.0, semitones);
    }
    // Source frames per output sample: a 48 kHz sample an octave up on a 48 kHz output moves 2
    // frames at a time.
    const double step = smp.sampleRate / rate * v.ratio;
    const int pad = slot % numPads, bank = slot / numPads;
    const auto bit = (std::uint16_t) (1u << pad);
    const auto solo = bankSolo[(size_t) bank].load();
    const auto hold = soloHold.load();
    // Mute wins over solo. The held solo has one bit per pad for all banks, while mute and solo
    // are kept per bank.
    const bool audible = (mixMute[(size_t) bank].load() & bit) == 0 && (solo == 0 || (solo & bit) != 0) && (hold == 0 || (hold & bit) != 0);
    // With velLevel 0.5 and a velocity of 0.6 the gain is scaled by 0.8. An inaudible pad gets a
    // gain of 0 but still runs, so it is in place when it is heard again.
    const double amp = smp.gain * (1 - p.velLevel * (1 - v.velocity)) * std::max (0.0, 1 + levelOff) * (audible ? 1 : 0);
    const double pan = std::clamp (p.pan + v.lock.pan / 100.0 + panOff, -1.0, 1.0);
    // Panning only turns the opposite side down; the side panned to stays at full gain.
    const auto gl = (float) (amp * (pan > 0 ? 1 - pan : 1)), gr = (float) (amp * (pan < 0 ? 1 + pan : 1));
    // A negative gain marks a voice that has not sounded yet: it starts at its target gain, as a
    // ramp from elsewhere would soften the attack.
    if (v.gainLeft < 0)
    {
        v.gainLeft = gl;
        v.gainRight = gr;
    }

    v.eqActive = p.eqLow != 0 || p.eqMid != 0 || p.eqHigh != 0;
    if (v.eqActive)
    {
        const double settings[5] = { p.eqLow, p.eqMid, p.eqMidHz, p.eqMidQ, p.eqHigh };
        if (!std::equal (std::begin (settings), std::end (settings), std::begin (v.eqCache)))
        {
            std::copy (std::begin (settings), std::end (settings), std::begin (v.eqCache));
            // Carries the running filter states into the new coefficients, so turning a band's
            // control does not click.
            const auto keep = [] (Biquad& q, const Biquad& from)
            {
                std::copy (&from.z[0][0], &from.z[0][0] + 4, &q.z[0][0]);
            };
            Biquad lo, mid, hi;
            shelf (lo, false, 120, p.eqLow, rate);
            // The centre is kept away from 0 and from half the sample rate, and Q away from 0, by
            // which peak() divides.
            peak (mid, std::clamp (p.eqMidHz, 40.0, 0.45 * rate), std::clamp (p.eqMidQ, 0.3, 10.0), p.eqMid, rate);
            shelf (hi, true, std::min (0.4 * rate, 8000.0), p.eqHigh, rate);
            keep (lo, v.eq[0]);
            keep (mid, v.eq[1]);
            keep (hi, v.eq[2]);
            v.eq = { lo, mid, hi };
        }
    }

    int type = 0;
    double x = 0;
    if (p.filter >= 1 && p.filter <= 3)
    {
        // All parts add on a 0..1 scale that is logarithmic in frequency. v.level is the envelope
        // as the previous chunk left it, so the filter follows it in steps of a chunk; an envelope
        // amount of 1 opens it by up to four octaves.
        x = std::clamp (p.cutoff + cutOff + v.lock.filter / 200.0 + v.level * p.envAmount * filterEnvScale
                            - (1 - v.velocity) * p.velFilter * filterEnvScale,
                        0.0, 1.0);
        type = p.filter;
    }
    else if (v.lock.filter != 0 || cutOff != 0)
    {
        const double y = std::clamp (2 * cutOff + v.lock.filter / 100.0, -1.0, 1.0);
        if (y > 0)
        {
            type = 2;
            x = std::min (0.7 * y, 1.0);
        }
        else
        {
            type = 1;
            x = std::clamp (1 + 0.7 * y, 0.0, 1.0);
        }
    }
    float a1 = 0, a2 = 0, a3 = 0, k = 0;
    if (type != 0)
    {
        // The rate belongs to the key because the coefficients depend on it as much as on cutoff
        // and resonance.
        const double key[3] = { x, std::clamp (p.resonance + resOff, 0.0, 1.0), rate };
        if (!std::equal (std::begin (key), std::end (key), std::begin (v.filterKey)))
        {
            std::copy (std::begin (key), std::end (key), std::begin (v.filterKey));
            // The middle of the scale, 0.5, is 20 * 1000^0.5, about 632 Hz.
            const double fc = std::clamp (20 * std::pow (1000.0, x), 20.0, 0.45 * rate);
            // From 0.6 without resonance to 12 at full resonance.
            const double Q = 0.6 * std::pow (20.0, key[1]);
            const double g = std::tan (pi * fc / rate);
            // k is stored first because a1 is computed from the stored float, and a2 and a3 follow
            // from a1.
            v.filterCoefficients[3] = (float) (1 / Q);
            v.filterCoefficients[0] = (float) (1 / (1 + g * (g + v.filterCoefficients[3])));
            v.filterCoefficients[1] = (float) (g * v.filterCoefficients[0]);
            v.filterCoefficients[2] = (float) (g * v.filterCoefficients[1]);
        }
        a1 = v.filterCoefficients[0];
        a2 = v.filterCoefficients[1];
        a3 = v.filterCoefficients[2];
        k = v.filterCoefficients[3];
    }

    float* scratch = instScratch.getWritePointer (0);
    if (v.instrument)
    {
        std::array<float, 8> values{};
        for (int q = 0; q < 8; ++q)
        {
            // Eight locked knob values, one byte each, where 255 means not locked and 0..254
            // covers 0..1. A lock wins over automation, automation over the pad's setting, and
            // modulation is added to whichever applies.
            const auto byte = (unsigned) ((v.knobs >> (8 * q)) & 0xFF);
            const double base = byte != 255 ? byte / 254.0 : knobSet[(size_t) q] >= 0 ? knobSet[(size_t) q] : p.params[(size_t) q];
            values[(size_t) q] = (float) std::clamp (base + knobOff[(size_t) q], 0.0, 1.0);
        }
        v.inst.values = values;
        // An instrument's note length is handled per chunk: it is released before rendering the
        // chunk in which the length runs out. The flag keeps release() from being called twice,
        // and -1 stands for no length pending.
        if (v.length >= 0 && v.length <= c - s0)
        {
            if (!v.instrumentReleased)
            {
                v.instrumentReleased = true;
                v.inst.release();
            }
            v.length = -1;
        }
        else if (v.length > 0)
        {
            v.length -= c - s0;
        }
        // The scratch buffer is shared by all instrument voices, so what the last one left must go
        // before this one renders.
        std::fill (scratch, scratch + c, 0.0f);
        v.inst.render (scratch + s0, c - s0);
    }

    const int bus = std::clamp (p.bus, 0, 3);
    // Only the slot that owns a rack plays through it; any other pad naming that rack goes
    // straight to its bus.
    const bool racked = p.rack >= 0 && p.rack < numRacks && mix.rackOwner[(size_t) p.rack] == slot;
    auto& wetBuf = racked ? racks[(size_t) p.rack].wetIn : busFx[(size_t) bus];
    auto& dryBuf = racked ? racks[(size_t) p.rack].dryIn : busDirect[(size_t) bus];
    float* wetL = wetBuf.getWritePointer (0);
    float* wetR = wetBuf.getWritePointer (1);
    float* dryL = dryBuf.getWritePointer (0);
    float* dryR = dryBuf.getWritePointer (1);
    const float send = (float) std::clamp (v.lock.fx, 0, 100) / 100.0f;
    const int frames = smp.audio.getNumSamples();
    const float* srcL = v.instrument || frames == 0 ? nullptr : smp.audio.getReadPointer (0);
    // A mono sample has no second channel, so its only one is read for both sides.
    const float* srcR = srcL == nullptr ? nullptr : smp.audio.getReadPointer (std::min (1, smp.audio.getNumChannels() - 1));
    const bool meterThis = slot == meterPad.load();
    // Length of the decay in samples, at least 1 so that the division below holds. With velDecay 1
    // and velocity 0.5 the decay takes half its time.
    const double decaySteps = std::max (1.0, rate * p.decay * std::max (0.05, 1 - (1 - v.velocity) * p.velDecay));
    const float glFrom = v.gainLeft, grFrom = v.gainRight;
    bool ended = false;
    float peakValue = 0;
    float sourceL[chunkSize], sourceR[chunkSize];
    // One past the last sample written. The filter stage stops here, as the source arrays hold
    // nothing valid beyond it.
    int produced = s0;

    // A voice holding its sustain with no cut, fade or length pending does
    // the same few steps each sample until its sample's end: those run in a
    // loop of their own, with the same operations as the full one below,
    // which takes over from the first sample that needs anything else.
    const auto sustainLevel = (float) p.sustain;
    // The second limit is the one at which the full loop ends a sustaining voice, so a sustain
    // that low must not take the short path.
    const bool steady = sustainLevel > 0 && sustainLevel > 0.0005f;
    const float* steadyScratch = scratch;
    // Fills samples from i on and returns the first index it did not make, either c or the sample
    // at which the position has reached the last frame.
    const auto steadyRun = [&] (int i)
    {
        v.level = sustainLevel;
        const float level = sustainLevel;
        if (srcL == nullptr)
        {
            for (; i < c; ++i)
            {
                // The ramp reaches 1 on the chunk's last sample, where the next chunk's ramp picks
                // up.
                const float ramp = (float) (i + 1) / (float) c;
                sourceL[i] = steadyScratch[i] * (level * (glFrom + (gl - glFrom) * ramp));
                sourceR[i] = steadyScratch[i] * (level * (grFrom + (gr - grFrom) * ramp));
            }
            return i;
        }
        const double last = frames - 1;
        // A local copy for the loop; it is written back before returning, since the full loop goes
        // on from v.position.
        double position = v.position;
        for (; i < c && !(position >= last); ++i)
        {
            const int i0 = (int) position;
            const int i1 = std::min (i0 + 1, frames - 1);
            const auto f = (float) (position - i0);
            const float l = srcL[i0] + (srcL[i1] - srcL[i0]) * f;
            const float r = srcR[i0] + (srcR[i1] - srcR[i0]) * f;
            const float ramp = (float) (i + 1) / (float) c;
            sourceL[i] = l * (level * (glFrom + (gl - glFrom) * ramp));
            sourceR[i] = r * (level * (grFrom + (gr - grFrom) * ramp));
            position += step;
        }
        v.position = position;
        return i;
    };

    for (int i = s0; i < c; ++i)
    {
        // An instrument's length was dealt with above for the whole chunk, so only sample voices
        // need it to be run out here.
        if (steady && v.stage == 2 && v.cutAt < 0 && v.fade < 0 && (v.instrument || v.length <= 0))
        {
            const int next = steadyRun (i);
            if (next > i)
                produced = next;
            // If samples are left, the body below handles this one in full, which is where the
            // loop wrap or the end of the sample takes place.
            i = next;
            if (i >= c)
                break;
        }
        // A pending cut counts down and then starts a fade of 512 samples; a fade already running
        // is not started again. A count of 0 cuts at once.
        if (v.cutAt >= 0 && --v.cutAt <= 0)
        {
            if (v.fade < 0)
                v.fade = 512;
            v.cutAt = -1;
        }
        if (!v.instrument)
        {
            if (v.length > 0 && --v.length == 0)
            {
                v.length = -1;
                if (v.stage != 3)
                {
                    v.stage = 3;
                    // The release falls in a straight line from the current level: 0.8 over 0.1 s
                    // at 48 kHz is 0.8 / 4800 per sample. The lower limits keep the step above 0
                    // and the time from being 0.
                    v.releaseStep = (float) (std::max (0.001, (double) v.level) / (std::max (p.release, 0.002) * rate));
                }
            }
            // Interpolation needs the next frame, so the sample counts as over at its last frame.
            if (v.position >= frames - 1)
            {
                // A loop wraps however far a pitched-up step overshoots; a
                // sample of under two frames has no loop to wrap into.
                if (smp.mode == 2 && v.fade < 0 && frames >= 2)
                    v.position = std::fmod (v.position, (double) (frames - 1));
                else
                {
                    ended = true;
                    break;
                }
            }
        }
        switch (v.stage)
        {
            case 0:
                // The attack rises in a straight line and takes p.attack seconds from 0 to 1; a
                // time of 0 jumps to full level.
                v.level = p.attack > 0 ? v.level + (float) (1 / (p.attack * rate)) : 1.0f;
                if (v.level >= 1)
                {
                    v.level = 1;
                    v.stage = 1;
                }
                break;
            case 1:
                // Also a straight line, from 1 to the sustain level in decaySteps samples.
                v.level -= (float) ((1 - p.sustain) / decaySteps);
                if (v.level <= (float) p.sustain)
                {
                    v.level = (float) p.sustain;
                    v.stage = 2;
                }
                break;
            // The level is read from the pad again each sample, so a change of the sustain setting
            // reaches held notes.
            case 2: v.level = (float) p.sustain; break;
            default: v.level -= v.releaseStep; break;
        }
        // Ends the voice before this sample is written, so produced stays at the last one that
        // sounded.
        if (v.level <= 0 || (v.stage == 2 && v.level <= 0.0005f))
        {
            ended = true;
            break;
        }
        if (v.fade >= 0)
        {
            if (v.fade == 0)
            {
                ended = true;
                break;
            }
            v.level *= (float) v.fade / 512.0f;
            --v.fade;
        }
        float l, r;
        if (srcL != nullptr)
        {
            const int i0 = (int) v.position;
            const int i1 = std::min (i0 + 1, frames - 1);
            const auto f = (float) (v.position - i0);
            l = srcL[i0] + (srcL[i1] - srcL[i0]) * f;
            r = srcR[i0] + (srcR[i1] - srcR[i0]) * f;
        }
        else
        {
            l = r = scratch[i];
        }
        const float ramp = (float) (i + 1) / (float) c;
        l *= v.level * (glFrom + (gl - glFrom) * ramp);
        r *= v.level * (grFrom + (gr - grFrom) * ramp);
        sourceL[i] = l;
        sourceR[i] = r;
        produced = i + 1;
        if (!v.instrument)
            v.position += step;
    }

    // The filter and the equaliser over what the voice produced. An
    // equaliser band at 0 dB whose states are clear passes every sample
    // unchanged (its coefficients make y = x exactly), so it is skipped.
    bool eqOn[3] = {};
    // Without an active equaliser all three stay false, and the band states are neither read nor
    // changed.
    if (v.eqActive)
    {
        const double eqGain[3] = { p.eqLow, p.eqMid, p.eqHigh };
        for (int q = 0; q < 3; ++q)
        {
            const auto& z = v.eq[(size_t) q].z;
            eqOn[q] = eqGain[q] != 0 || z[0][0] != 0 || z[0][1] != 0 || z[1][0] != 0 || z[1][1] != 0;
        }
    }
    const VoiceFilter filter{ type, a1, a2, a3, k };
    // One bit per band chooses a version compiled for just those bands, so the sample loop has no
    // band tests.
    const int mask = (eqOn[0] ? 1 : 0) | (eqOn[1] ? 2 : 0) | (eqOn[2] ? 4 : 0);
    const float* source[2] = { sourceL, sourceR };
    float* wet[2] = { wetL, wetR };
    float* dry[2] = { dryL, dryR };
    switch (mask)
    {
        case 0: peakValue = filterAndSend<0> (v, filter, source, wet, dry, send, s0, produced); break;
        case 1: peakValue = filterAndSend<1> (v, filter, source, wet, dry, send, s0, produced); break;
        case 2: peakValue = filterAndSend<2> (v, filter, source, wet, dry, send, s0, produced); break;
        case 3: peakValue = filterAndSend<3> (v, filter, source, wet, dry, send, s0, produced); break;
        case 4: peakValue = filterAndSend<4> (v, filter, source, wet, dry, send, s0, produced); break;
        case 5: peakValue = filterAndSend<5> (v, filter, source, wet, dry, send, s0, produced); break;
        case 6: peakValue = filterAndSend<6> (v, filter, source, wet, dry, send, s0, produced); break;
        default: peakValue = filterAndSend<7> (v, filter, source, wet, dry, send, s0, produced); break;
    }
    // Wakes the voice's bus even when the sound goes through a rack first.
    busSignal[(size_t) bus] = true;
    slotPeak[(size_t) slot] = std::max (slotPeak[(size_t) slot], peakValue);
    if (peakValue > padPeaks[(size_t) slot].load())
        padPeaks[(size_t) slot].store (peakValue);
    if (meterThis)
        meterPadPeak = std::max (meterPadPeak, peakValue);
    v.gainLeft = gl;
    v.gainRight = gr;
    // Done last: the samples made before the end have already been filtered and sent.
    if (ended || (v.instrument && v.inst.finished))
        v.sample = nullptr;
}

// Runs each owned rack over its pad's sound and passes the result on to the pad's bus. Effects and
// direct sound go through the units as one signal, and the output is divided between the bus's two
// paths in the proportion in which it came in.
void PadEngine::runRacks (int c)
{
    const auto& mix = snapshots[(size_t) reader];
    const double bpm = tempo.load();
    const auto hold = soloHold.load();
    for (int k = 0; k < numRacks; ++k)
    {
        auto& rack = racks[(size_t) k];
        const int owner = mix.rackOwner[(size_t) k];
        // A rack that changes hands must not play the former pad's tail. The gain of -1 makes the
        // new owner start at its target gain without a ramp.
        if (owner != rack.owner)
        {
            for (auto& u : rack.units)
                u.reset();
            rack.wasOn.fill (false);
            rack.silence = 0;
            rack.gain = -1;
            rack.owner = owner;
        }
        if (owner < 0 || owner >= numSlots)
            continue;
        float* wl = rack.wetIn.getWritePointer (0);
        float* wr = rack.wetIn.getWritePointer (1);
        const float* dl = rack.dryIn.getReadPointer (0);
        const float* dr = rack.dryIn.getReadPointer (1);
        double E = 0, D = 0;
        for (int i = 0; i < c; ++i)
        {
            E += std::abs (wl[i]) + std::abs (wr[i]);
            D += std::abs (dl[i]) + std::abs (dr[i]);
        }
        // With 3 units of effects input and 1 of direct input, the wet share is 0.75. During
        // silence the last share is kept, so tails stay divided as the sound was.
        if (E + D > 1e-5)
        {
            rack.silence = 0;
            rack.wet = (float) (E / (E + D));
        }
        else if (rack.silence > (std::int64_t) (4 * rate))
        {
            continue;
        }
        for (int i = 0; i < c; ++i)
        {
            wl[i] += dl[i];
            wr[i] += dr[i];
        }
        const auto& p = mix.pads[(size_t) owner];
        for (int q = 0; q < 4; ++q)
        {
            // The order lists slot numbers. State and settings belong to the slot, so reordering
            // does not mix them up, and the slot number plus 1 is the kind of effect.
            const int s = std::clamp (p.fxRack.order[(size_t) q], 0, 3);
            const auto& fx = p.fxRack.slots[(size_t) s];
            if (fx.on)
                rack.units[(size_t) s].process (wl, wr, c, s + 1, (float) fx.amount, bpm, false);
            else if (rack.wasOn[(size_t) s])
                rack.units[(size_t) s].reset();
            rack.wasOn[(size_t) s] = fx.on;
        }
        // A held solo also acts on the rack's output; muting only the voices would leave the tails
        // of other pads sounding.
        const float target = hold == 0 || (hold & (1u << (owner % numPads))) != 0 ? 1.0f : 0.0f;
        const float from = rack.gain < 0 ? target : rack.gain;
        const int bus = std::clamp (p.bus, 0, 3);
        float* fl = busFx[(size_t) bus].getWritePointer (0);
        float* fr = busFx[(size_t) bus].getWritePointer (1);
        float* ol = busDirect[(size_t) bus].getWritePointer (0);
        float* orr = busDirect[(size_t) bus].getWritePointer (1);
        float peakValue = 0;
        for (int i = 0; i < c; ++i)
        {
            const float g = from + (target - from) * (float) (i + 1) / (float) c;
            const float l = wl[i] * g, r = wr[i] * g;
            fl[i] += rack.wet * l;
            fr[i] += rack.wet * r;
            ol[i] += (1 - rack.wet) * l;
            orr[i] += (1 - rack.wet) * r;
            peakValue = std::max (peakValue, std::max (std::abs (l), std::abs (r)));
        }
        rack.gain = target;
        // An audible tail keeps both the rack and its bus awake after the input has stopped.
        if (peakValue > 1e-5f)
        {
            rack.silence = 0;
            busSignal[(size_t) bus] = true;
        }
        else
        {
            rack.silence += c;
        }
    }
}

// Sets one gain per bus from the level of a pad or of another bus; runBus applies it. It measures
// before any bus has run, so the result does not depend on the order of the buses.
void PadEngine::runDucks (int c)
{
    const auto& mix = snapshots[(size_t) reader];
    for (int l = 0; l < 4; ++l)
    {
        const auto& d = mix.buses[(size_t) l].duck;
        // A bus cannot duck itself; such a setting counts as no ducking.
        const bool selfSource = d.fromKind == 1 && std::clamp (d.fromIndex, 0, 3) == l;
        if (d.fromKind < 1 || d.fromKind > 2 || selfSource || d.amount <= 0)
        {
            duckGain[(size_t) l] = 1;
            duckEnv[(size_t) l] = 0;
            duckReductionDb[(size_t) l].store (0);
            // The same -100 dB that the floor of 0.00001 gives for silence further down.
            duckLevelDb[(size_t) l].store (-100);
            continue;
        }
        float x = 0;
        if (d.fromKind == 2)
            x = slotPeak[(size_t) std::clamp (d.fromIndex, 0, numSlots - 1)];
        else
        {
            const int b = std::clamp (d.fromIndex, 0, 3);
            // A bus as source is measured on both of its paths as the voices and racks left them,
            // before its effects, equaliser and level.
            for (int ch = 0; ch < 2; ++ch)
                x = std::max ({ x, peakOf (busFx[(size_t) b].getReadPointer (ch), c), peakOf (busDirect[(size_t) b].getReadPointer (ch), c) });
        }
        auto& env = duckEnv[(size_t) l];
        // Times in milliseconds, attack while the source rises above the envelope and release
        // while it falls. The lower limits keep the divisor above 0.
        const double t = x > env ? std::max (d.attack, 0.1) : std::max (d.release, 10.0);
        env = (float) (x + (env - x) * std::exp (-c / (t * 0.001 * rate)));
        const double level = 20 * std::log10 (std::max ((double) env, 0.00001));
        duckLevelDb[(size_t) l].store ((float) level);
        double reduction = 0;
        // With threshold -20, ratio 4 and a level of -8 dB, the 12 dB above the threshold give 9
        // dB of reduction, capped at the amount.
        if (level > d.threshold)
            reduction = std::min ((level - d.threshold) * (1 - 1 / std::max (d.ratio, 1.0)), d.amount);
        // From 100 dB on the bus is silenced outright instead of being left at a very small gain.
        duckGain[(size_t) l] = reduction >= 100 ? 0.0f : (float) std::pow (10.0, -reduction / 20);
        duckReductionDb[(size_t) l].store ((float) -reduction);
    }
}

// Takes a bus from its two input paths to the mix: effect chain, direct path added, equaliser,
// level and pan, meter, XY effect.
void PadEngine::runBus (int l, int offset, int c, double beat)
{
    const auto& mix = snapshots[(size_t) reader];
    const auto& bus = mix.buses[(size_t) l];
    auto& silence = busSilence[(size_t) l];
    // Counts samples since the bus last had a signal. The cap keeps the count bounded however long
    // the silence lasts.
    silence = busSignal[(size_t) l] ? 0 : std::min<std::int64_t> (silence + c, 1 << 30);
    const bool xyHere = xyBus.load() == l && xyActive.load();
    // Five more seconds of processing let echoes and reverb ring out before the bus rests. An
    // active XY effect keeps its bus running.
    if (silence > (std::int64_t) (5 * rate) && !xyHere)
        return;

    double lowOff = 0, midOff = 0, highOff = 0, levelOff = 0, panOff = 0;
    offsetsFor ((int) ModTargetKind::busLow, l, bus.low, lowOff);
    offsetsFor ((int) ModTargetKind::busMid, l, bus.mid, midOff);
    offsetsFor ((int) ModTargetKind::busHigh, l, bus.high, highOff);
    offsetsFor ((int) ModTargetKind::busLevel, l, bus.level, levelOff);
    offsetsFor ((int) ModTargetKind::busPan, l, bus.pan, panOff);

    float* fl = busFx[(size_t) l].getWritePointer (0);
    float* fr = busFx[(size_t) l].getWritePointer (1);
    const double B = std::clamp (tempo.load(), 40.0, 250.0);
    for (int k = 0; k < 3; ++k)
    {
        // A copy, because the offset is written into it and the snapshot's setting must stay as it
        // is.
        Effect fx = bus.chain[(size_t) k];
        if (!fx.on || fx.kind == 0)
            continue;
        double amountOff = 0;
        // Effects are numbered across all buses, three per bus: the second effect of bus 2 is 7.
        offsetsFor ((int) ModTargetKind::effectAmount, l * 3 + k, fx.amount, amountOff);
        fx.amount = std::clamp (fx.amount + amountOff, 0.0, 1.0);
        busSlots[(size_t) (l * 3 + k)]->process (fl, fr, c, fx, B, beat);
    }
    // The direct path skips the effect chain but joins before the equaliser, so level, pan and
    // equaliser apply to both.
    busFx[(size_t) l].addFrom (0, 0, busDirect[(size_t) l], 0, 0, c);
    busFx[(size_t) l].addFrom (1, 0, busDirect[(size_t) l], 1, 0, c);
    busEq[(size_t) l]->process (fl, fr, c, bus, lowOff, midOff, highOff);

    const double gain = bus.mute ? 0.0 : std::clamp (bus.level + levelOff, 0.0, 1.5) * duckGain[(size_t) l];
    const double pan = std::clamp (bus.pan + panOff, -1.0, 1.0);
    const auto gl = (float) (gain * (pan > 0 ? 1 - pan : 1)), gr = (float) (gain * (pan < 0 ? 1 + pan : 1));
    float& pl = busGains[(size_t) (l * 2)];
    float& pr = busGains[(size_t) (l * 2 + 1)];
    // A negative value means that no gain has been applied yet, so the first chunk starts at its
    // target.
    if (pl < 0)
    {
        pl = gl;
        pr = gr;
    }
    float peakValue = 0;
    for (int i = 0; i < c; ++i)
    {
        const float ramp = (float) (i + 1) / (float) c;
        fl[i] *= pl + (gl - pl) * ramp;
        fr[i] *= pr + (gr - pr) * ramp;
        peakValue = std::max (peakValue, std::max (std::abs (fl[i]), std::abs (fr[i])));
    }
    pl = gl;
    pr = gr;
    // Measured after level, ducking and pan but before the XY effect, which the bus meter
    // therefore leaves out.
    if (peakValue > busPeaks[(size_t) l].load())
        busPeaks[(size_t) l].store (peakValue);
    if (xyBus.load() == l)
        runXy (fl, fr, c);
    mixBuffer.addFrom (0, offset, fl, c);
    mixBuffer.addFrom (1, offset, fr, c);
}

// Crossfades the signal with a copy run through filter, echo and reverb. The fade takes one chunk
// either way, so switching does not click.
void PadEngine::runXy (float* left, float* right, int c)
{
    const bool active = xyActive.load();
    // After a release one more chunk fades the effect out; from then on nothing is processed until
    // it is active again.
    if (!active && xyWet <= 0.0001f)
    {
        xyWet = 0;
        return;
    }
    float* xl = xyScratch.getWritePointer (0);
    float* xr = xyScratch.getWritePointer (1);
    // The units change their buffers in place, so they work on a copy and the dry signal stays
    // available for the crossfade.
    std::copy (left, left + c, xl);
    std::copy (right, right + c, xr);
    const double bpm = tempo.load();
    const float x = xyX.load(), y = xyY.load();
    xyUnits[0].process (xl, xr, c, RackEffect::filter, x, bpm, false);
    // x steers the filter alone; y raises echo and reverb together, up to 0.8 and 0.6.
    xyUnits[1].process (xl, xr, c, RackEffect::echo, 0.8f * y, bpm, false);
    xyUnits[2].process (xl, xr, c, RackEffect::reverb, 0.6f * y, bpm, false);
    const float target = active ? 1.0f : 0.0f;
    for (int i = 0; i < c; ++i)
    {
        const float w = xyWet + (target - xyWet) * (float) (i + 1) / (float) c;
        left[i] += (xl[i] - left[i]) * w;
        right[i] += (xr[i] - right[i]) * w;
    }
    xyWet = target;
}

// Finishes the mix in a fixed order: effects, glue compressor, volume, limiter. The limiter has to
// be last so that nothing after it can lift the signal over its ceiling.
void PadEngine::runMaster (int offset, int c)
{
    const auto& master = snapshots[(size_t) reader].master;
    float* l = mixBuffer.getWritePointer (0, offset);
    float* r = mixBuffer.getWritePointer (1, offset);
    const double bpm = tempo.load();
    for (int q = 0; q < 4; ++q)
    {
        const int s = std::clamp (master.effects.order[(size_t) q], 0, 3);
        const auto& fx = master.effects.slots[(size_t) s];
        if (fx.on)
        {
            double off = 0;
            // Modulators and automation move the amount of the effect in slot s; the sum is
            // clamped because offsets can take it out of 0..1.
            offsetsFor ((int) ModTargetKind::rackLevel, s, fx.amount, off);
            masterUnits[(size_t) s].process (l, r, c, s + 1, (float) std::clamp (fx.amount + off, 0.0, 1.0), bpm, false);
        }
        else if (masterWasOn[(size_t) s])
        {
            masterUnits[(size_t) s].reset();
        }
        masterWasOn[(size_t) s] = fx.on;
    }
    if (master.glue)
    {
        const double a = std::clamp (master.glueAmount, 0.0, 1.0);
        // The amount lowers the threshold from -6 to -24 dB and raises the ratio from 2 to 4. The
        // makeup is 0.4 of the reduction at 0 dB, 7.2 dB at full amount.
        const double T = -6 - 18 * a, S = 1 - 1 / (2 * a + 2), M = -0.4 * S * T;
        const auto up = (float) std::exp (-1 / (0.01 * rate)), down = (float) std::exp (-1 / (0.2 * rate));
        for (int i = 0; i < c; ++i)
        {
            const float pk = std::max (std::abs (l[i]), std::abs (r[i]));
            // A 10 ms time constant while the level rises and 200 ms while it falls, with one
            // envelope for both sides so that the image stays put.
            const float k = pk > glueEnv ? up : down;
            glueEnv = glueEnv * k + (1 - k) * pk;
            const double level = glueEnv <= 1e-9f ? -180.0 : 20 * std::log10 ((double) glueEnv);
            const auto g = (float) std::pow (10.0, (M - (level > T ? (level - T) * S : 0.0)) / 20);
            l[i] *= g;
            r[i] *= g;
        }
    }
    const float volume = masterVolume.load();
    juce::FloatVectorOperations::multiply (l, volume, c);
    juce::FloatVectorOperations::multiply (r, volume, c);
    if (master.limiter)
    {
        constexpr float ceiling = 0.8912509f;
        const auto k = (float) std::exp (-1 / (0.06 * rate));
        for (int i = 0; i < c; ++i)
        {
            const float pk = std::max (std::abs (l[i]), std::abs (r[i]));
            // A peak over the ceiling lowers the gain on that same sample: a peak of 1.2 gives
            // about 0.743. There is no look-ahead.
            if (limiterGain * pk > ceiling)
                limiterGain = ceiling / std::max (pk, 1e-9f);
            else
            {
                // Otherwise the gain recovers towards 1 with a 60 ms time constant; the step up
                // can itself pass the ceiling, so it is tested again.
                limiterGain = std::min (1.0f, 1 - k + limiterGain * k);
                if (limiterGain * pk > ceiling)
                    limiterGain = ceiling / std::max (pk, 1e-9f);
            }
            // g x p can round a hair above the ceiling in float.
            while (limiterGain * pk > ceiling)
                limiterGain = std::nextafter (limiterGain, 0.0f);
            l[i] *= limiterGain;
            r[i] *= limiterGain;
        }
    }
}

// Gathers the highest peaks of the mix and of the chosen pad and writes a pair of them to a ring
// of 400 entries about 200 times a second, which is some 2 s of history.
void PadEngine::runMeters (int offset, int c)
{
    meterAcc[0] = std::max (meterAcc[0], peakOf (mixBuffer.getReadPointer (0, offset), c));
    // The pad was measured before the master volume, so that is applied here to match the mix's
    // reading.
    meterAcc[1] = std::max (meterAcc[1], meterPadPeak * masterVolume.load());
    meterCount += c;
    const int every = std::max (1, (int) (rate / 200));
    if (meterCount >= every)
    {
        const int at = std::clamp (meterIndex.load(), 0, 399);
        meterHistory[0][(size_t) at].store (std::min (meterAcc[0], 1.0f));
        meterHistory[1][(size_t) at].store (std::min (meterAcc[1], 1.0f));
        // Moved on only after both values are stored, so the index names the oldest entry, the
        // next to be overwritten.
        meterIndex.store ((at + 1) % 400);
        meterAcc[0] = meterAcc[1] = 0;
        // Subtracting the interval instead of setting 0 carries the remainder over, so the rate
        // stays right when chunks do not divide the interval evenly.
        meterCount -= every;
    }
}
} // namespace tunelark::sampler
