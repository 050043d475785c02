#pragma once

// A dense kit that reaches every stage of the pad engine's mix: looping
// samples through pad racks with all four units, the thirteen instruments,
// all ten bus effect kinds, bus equalisers, a duck, modulators on pads,
// buses, effects and the master rack, glue, limiter and the XY effect, then
// a stop and the tails ringing out. `render` gives a digest of every output
// sample, so a change that only makes the engine cheaper can show it gives
// the same audio.

#include "sampler/engine/PadEngine.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace padtest::heavy
{
using tunelark::sampler::ModTargetKind;
using tunelark::sampler::PadEngine;

inline PadEngine::MixSnapshot mix()
{
    PadEngine::MixSnapshot m;
    // kind, amount, tone, mix per bus slot
    const double chains[4][3][4] = { { { 10, 0.5, 0.5, 0.7 }, { 5, 0.6, 0.4, 0.8 }, { 8, 0.8, 0.3, 0.9 } },
                                     { { 1, 0.2, 0.6, 1.0 }, { 2, 0.5, 0.3, 0.6 }, { 3, 0.7, 0.4, 1.0 } },
                                     { { 4, 0.6, 0.5, 0.5 }, { 6, 0.4, 0.3, 0.7 }, { 7, 0.7, 0.6, 0.8 } },
                                     { { 9, 0.6, 0.5, 0.6 }, { 8, 0.3, 0.5, 1.0 }, { 10, 0.8, 0.7, 0.5 } } };
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 3; ++k)
        {
            auto& fx = m.buses[(size_t) l].chain[(size_t) k];
            fx.kind = (int) chains[l][k][0];
            fx.amount = chains[l][k][1];
            fx.tone = chains[l][k][2];
            fx.mix = chains[l][k][3];
        }
    m.buses[1].lowCut = 80;
    m.buses[1].mid = 3;
    m.buses[2].high = -4;
    m.buses[2].highCut = 12000;
    m.buses[3].pan = 0.3;
    m.buses[3].duck.fromKind = 2; // pad 0
    m.buses[3].duck.fromIndex = 0;
    m.buses[3].duck.threshold = -30;

    m.master.glue = true;
    m.master.glueAmount = 0.6;
    m.master.limiter = true;
    m.master.effects.slots[0] = { true, 0.35 };
    m.master.effects.slots[3] = { true, 0.15 };

    const ModTargetKind targets[4] = { ModTargetKind::padCutoff, ModTargetKind::busLow, ModTargetKind::effectAmount,
                                       ModTargetKind::rackLevel };
    const int indices[4] = { 2, 0, 1, 0 };
    for (int k = 0; k < 4; ++k)
    {
        auto& mod = m.mods[(size_t) k];
        mod.target.kind = targets[k];
        mod.target.index = indices[k];
        mod.depth = 0.6;
        mod.shape = k;
        mod.hz = 0.7 + k;
    }

    for (int slot = 0; slot < 32; ++slot)
    {
        auto& p = m.pads[(size_t) slot];
        p.bus = slot % 4;
        p.pan = (float) ((slot % 5) - 2) * 0.2f;
        p.filter = slot % 4; // 0 off, then the three filter types
        p.cutoff = 0.4 + 0.02 * slot;
        p.resonance = 0.3;
        p.envAmount = 0.4;
        p.decay = 0.2 + 0.01 * slot;
        p.sustain = slot % 3 == 0 ? 0.6 : 1.0;
        p.release = 0.05;
        p.eqLow = slot % 2 == 0 ? 3 : 0;
        p.eqMid = slot % 3 == 0 ? -2 : 0;
        p.eqHigh = slot % 5 == 0 ? 0 : -3;
        for (int k = 0; k < 8; ++k)
            p.params[(size_t) k] = (float) ((slot * 3 + k * 7) % 11) / 10.0f;
        if (slot < 16)
        {
            p.rack = slot;
            m.rackOwner[(size_t) slot] = slot;
            const double amounts[4] = { 0.3 + 0.02 * slot, 0.4, 0.45, 0.2 };
            for (int k = 0; k < 4; ++k)
                p.fxRack.slots[(size_t) k] = { k != 3 || slot % 2 == 1, amounts[k] };
        }
    }
    return m;
}

// FNV-1a over the bits of every sample, minus zero counted as zero.
inline std::uint64_t digest (std::uint64_t h, const float* data, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const float x = data[i] == 0.0f ? 0.0f : data[i];
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Plays the kit for `callbacks` blocks of 512 at `rate`, stops everything
// two thirds in, and returns the digest of both output channels. `around`
// wraps each callback (a test puts its real-time guard there).
inline std::uint64_t render (double rate, int callbacks = 360, const std::function<void (const std::function<void()>&)>& around = nullptr)
{
    std::int64_t position = 0;
    auto engine = std::make_unique<PadEngine> ([&] { return position; }, [] { return true; });
    engine->prepareToPlay (512, rate);
    engine->setMix (mix());
    engine->xyActive = true;
    engine->xyX = 0.3f;
    engine->xyY = 0.7f;
    for (int slot = 0; slot < 16; ++slot)
    {
        auto s = std::make_unique<PadEngine::Sample>();
        const int frames = 20000 + 3000 * slot;
        s->audio.setSize (slot % 3 == 0 ? 1 : 2, frames);
        for (int ch = 0; ch < s->audio.getNumChannels(); ++ch)
            for (int i = 0; i < frames; ++i)
                s->audio.setSample (ch, i, 0.3f * (float) std::sin (i * 0.011 * (slot + 1) + ch) * (float) std::exp (-i / 30000.0));
        s->sampleRate = 44100;
        s->mode = slot % 3; // one-shot, gate, loop
        s->pitch = slot % 5 - 2;
        s->choke = slot == 4 || slot == 5 ? 1 : 0;
        engine->setSample (slot, std::move (s));
    }
    for (int slot = 16; slot < 32; ++slot)
    {
        auto s = std::make_unique<PadEngine::Sample>();
        s->instrument = true;
        s->engine = (slot - 16) % 13;
        s->sampleRate = rate;
        engine->setSample (slot, std::move (s));
    }

    juce::AudioBuffer<float> out (2, 512);
    std::uint64_t h = 1469598103934665603ull;
    const int stopAt = callbacks * 2 / 3;
    for (int c = 0; c < callbacks; ++c)
    {
        if (c < stopAt && c % 8 == 0)
        {
            std::array<bool, 32> sounding{};
            for (const auto& v : engine->voiceSlots)
                if (v.load() >= 0 && v.load() < 32)
                    sounding[(size_t) v.load()] = true;
            for (int slot = 0; slot < 32; ++slot)
                if (!sounding[(size_t) slot] || (c + slot) % 40 == 0)
                    engine->trigger (slot, 0.5f + 0.015f * (float) slot, slot % 12);
        }
        if (c % 16 == 8)
            for (int slot = 1; slot < 16; slot += 3)
                engine->release (slot);
        if (c == stopAt / 2)
            engine->xyActive = false;
        if (c == stopAt)
            engine->stopAll();
        out.clear();
        const juce::AudioSourceChannelInfo info (&out, 0, 512);
        if (around)
            around ([&] { engine->getNextAudioBlock (info); });
        else
            engine->getNextAudioBlock (info);
        position += 512;
        h = digest (h, out.getReadPointer (0), 512);
        h = digest (h, out.getReadPointer (1), 512);
    }
    return h;
}
} // namespace padtest::heavy
