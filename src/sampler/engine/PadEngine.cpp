/*
 * Sets up the pad engine and hands it new state from the message thread. Samples are swapped as
 * atomic pointers, note events go through a ring with flags as the fallback for releases, step
 * locks travel as single packed words, and whole mixes rotate through three snapshots. The ring's
 * write index and the writer snapshot are updated without a compare, so these calls must come from
 * one thread.
 */
#include "sampler/engine/PadEngine.h"

#include "sampler/engine/PadEngineBus.h"

#include <cmath>

namespace tunelark::sampler
{
namespace
{
    // Clamps first, so that a value out of range can't spill into neighbouring bits of a packed
    // word. The bias then makes it non-negative: pitch -3 with bias 12 is stored as 9.
    std::uint64_t field (int value, int low, int high, int bias)
    {
        return (std::uint64_t) (std::clamp (value, low, high) + bias);
    }
} // namespace

PadEngine::MixSnapshot::MixSnapshot()
{
    rackOwner.fill (-1);
}

PadEngine::PadEngine (std::function<std::int64_t()> clockFunction, std::function<bool()> waitFunction)
    : clock (std::move (clockFunction)), wait (std::move (waitFunction))
{
    capture.wait = [this]
    {
        if (wait)
            wait();
    };
    // Zero isn't neutral here: a lock word of 0 would unpack to pitch -12, pan -100 and chance 0.
    for (auto& w : stepLock)
        w.store (defaultLockWord);
    for (auto& w : stepKnobs)
        w.store (noKnobLocks);
    for (auto& l : bankLength)
        l.store (16);
    for (auto& v : voiceSlots)
        v.store (-1);
    for (auto& d : duckLevelDb)
        d.store (-100.0f);
    duckGain.fill (1.0f);
    busGains.fill (-1.0f);
    for (auto& b : busFx)
        b.setSize (2, chunkSize);
    for (auto& b : busDirect)
        b.setSize (2, chunkSize);
    for (auto& r : racks)
    {
        r.wetIn.setSize (2, chunkSize);
        r.dryIn.setSize (2, chunkSize);
    }
    instScratch.setSize (1, chunkSize);
    xyScratch.setSize (2, chunkSize);
    for (auto& s : busSlots)
        s = std::make_unique<BusEffectSlot>();
    for (auto& q : busEq)
        q = std::make_unique<BusEqualiser>();
    // Has to come after the bus slots and equalisers are made, because it prepares them through
    // their pointers.
    prepareToPlay (512, 44100.0);
}

// Doesn't ask wait, so no callback may still be running.
PadEngine::~PadEngine()
{
    for (auto& s : samples)
        delete s.exchange (nullptr);
    retired.clear();
}

void PadEngine::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    rate = sampleRate > 0 ? sampleRate : 44100.0;
    deviceRate = rate;
    mixBuffer.setSize (2, std::max (samplesPerBlockExpected, 4096));
    mixBuffer.clear();
    for (auto& s : busSlots)
        s->prepare (rate);
    for (auto& q : busEq)
        q->prepare (rate);
    for (auto& u : xyUnits)
        u.prepare (rate, true);
    for (int k = 0; k < 4; ++k)
        masterUnits[(size_t) k].prepare (rate, k == FxRack::echoSlot);
    masterWasOn.fill (false);
    for (auto& r : racks)
    {
        for (int k = 0; k < 4; ++k)
        {
            r.units[(size_t) k].prepare (rate, k == FxRack::echoSlot);
            r.units[(size_t) k].saturate = k == FxRack::filterSlot || k == FxRack::echoSlot;
        }
        r.wasOn.fill (false);
        r.owner = -1;
    }
    glueEnv = 0;
    limiterGain = 1;
}

//==============================================================================
void PadEngine::setSample (int slot, std::unique_ptr<Sample> sample, bool freeNow)
{
    if (slot < 0 || slot >= numSlots)
        return;
    // The slot owns what its raw pointer points to, and the exchange passes ownership both ways. A
    // null sample empties the slot.
    std::unique_ptr<Sample> old (samples[(size_t) slot].exchange (sample.release()));
    if (old == nullptr)
        return;
    // Voices still reading the old sample are dropped by the next callback;
    // when the wait can't say that has happened, the sample waits with the
    // others for a later hand-over.
    retired.push_back (std::move (old));
    if (freeNow)
        purgeRetired();
}

void PadEngine::purgeRetired()
{
    // One true answer covers the whole list, as each sample left its slot before the call.
    if (!retired.empty() && (!wait || wait()))
        retired.clear();
}

bool PadEngine::post (const Event& e, int keepFree)
{
    const int w = ringWrite.load();
    const int r = ringRead.load();
    const int used = (w - r + ringSize) % ringSize;
    // One place stays empty so that equal indices can only mean an empty ring. With 64 kept free,
    // an event is refused once 191 are waiting; with 0, at 255.
    if (ringSize - 1 - used <= keepFree)
        return false;
    ring[(size_t) w] = e;
    // Moved on after the event is written, so a reader that sees the new index finds a complete
    // event.
    ringWrite.store ((w + 1) % ringSize);
    return true;
}

bool PadEngine::releaseWaiting (int slot) const
{
    if (slot < 0 || slot >= numSlots)
        return false;
    return (overflowReleases[(size_t) (slot / 32)].load() >> (slot % 32) & 1u) != 0;
}

bool PadEngine::postRelease (const Event& e)
{
    if (post (e, 0))
        return true;
    // No place at all: the audio thread lets go of the whole pad after the ring.
    if (e.kind == 2)
        overflowStop.store (true);
    else if (e.slot >= 0 && e.slot < numSlots)
        overflowReleases[(size_t) (e.slot / 32)].fetch_or (1u << (e.slot % 32));
    return false;
}

void PadEngine::trigger (int slot, float velocity, double semitones)
{
    // A note-on behind a release that waits outside the ring would be let go at once.
    if (releaseWaiting (slot) || overflowStop.load())
        return;
    post ({ 0, slot, velocity, semitones }, releaseReserve);
}

void PadEngine::release (int slot)
{
    postRelease ({ 1, slot, 0.0f, 0.0 });
}

void PadEngine::releaseNote (int slot, double semitones)
{
    postRelease ({ 3, slot, 0.0f, semitones });
}

void PadEngine::stopAll()
{
    postRelease ({ 2, 0, 0.0f, 0.0 });
}

std::uint64_t PadEngine::packLock (const StepLock& l)
{
    return field (l.pitch, -12, 12, 12) | field (l.filter, -100, 100, 100) << 5 | field (l.pan, -100, 100, 100) << 13
           | field (l.fx, 0, 100, 0) << 21 | field (l.chance, 0, 100, 0) << 28 | field (l.ratchet, 1, 4, -1) << 35
           | field (l.when, 0, 2, 0) << 37 | field (l.len, 1, 384, -1) << 39 | field (l.nudge, -11, 11, 11) << 48;
}

StepLock PadEngine::unpackLock (std::uint64_t w)
{
    const auto bits = [w] (int shift, int count) { return (int) ((w >> shift) & ((1ULL << count) - 1)); };
    StepLock l;
    // Clamped again because a field can hold more than its range: five bits reach 31, pitch needs
    // only 24.
    l.pitch = std::clamp (bits (0, 5) - 12, -12, 12);
    l.filter = std::clamp (bits (5, 8) - 100, -100, 100);
    l.pan = std::clamp (bits (13, 8) - 100, -100, 100);
    l.fx = std::min (bits (21, 7), 100);
    l.chance = std::min (bits (28, 7), 100);
    l.ratchet = bits (35, 2) + 1;
    l.when = std::min (bits (37, 2), 2);
    l.len = bits (39, 9) + 1;
    l.len = std::min (l.len, 384);
    l.nudge = std::clamp (bits (48, 5) - 11, -11, 11);
    return l;
}

void PadEngine::setStep (int bank, int pad, int step, const StepLock& lock)
{
    // The casts turn negative numbers into huge ones, so one comparison rejects both ends.
    if ((unsigned) bank >= (unsigned) numBanks || (unsigned) pad >= (unsigned) numPads || (unsigned) step >= (unsigned) numSteps)
        return;
    stepLock[(size_t) index (bank, pad, step)].exchange (packLock (lock));
}

void PadEngine::setPadParams (int bank, int lane, const ModTarget& target, const float* values)
{
    if ((unsigned) bank >= (unsigned) numBanks || (unsigned) lane >= (unsigned) numPads)
        return;
    auto& word = laneTarget[(size_t) (bank * numPads + lane)];
    if (target.kind == ModTargetKind::none || target.index < 0 || values == nullptr)
    {
        word.store (0);
        return;
    }
    for (int i = 0; i < numSteps; ++i)
        laneValues[(size_t) index (bank, lane, i)].store (values[i]);
    // Stored after the values, so that whoever reads this target finds them in place. The kind
    // sits above the low 24 bits, which hold the index.
    word.store ((std::uint32_t) target.kind << 24 | ((std::uint32_t) target.index & 0xFFFFFFu));
}

void PadEngine::setMix (const MixSnapshot& mix)
{
    snapshots[(size_t) writer] = mix;
    // Adding 4 sets a bit above the two index bits, and the mask strips it from the value handed
    // back. On the first call writer 2 stores 6 and, with ready still 1, gets snapshot 1 to fill
    // next.
    writer = ready.exchange (writer + 4) & 3;
}

double PadEngine::stepPosition (std::int64_t a) const
{
    const auto c = patternStart.load();
    const double bpm = std::clamp (tempo.load(), 40.0, 250.0);
    const double w = swing.load();
    const double S = deviceRate.load() * 60.0 / bpm * 0.25;
    // Odd steps start late by the swing's share of a step: at 48000 Hz, 120 bpm and swing 0.2 a
    // step is 6000 samples, and step 1 starts at 7200.
    const auto start = [&] (std::int64_t k) { return (std::int64_t) std::llround ((double) k * S + ((k & 1) != 0 ? w * S : 0.0)); };
    if (a < c)
        return 0;
    const auto e = (std::int64_t) std::floor ((double) (a - c) / S);
    // Starts one before the unswung estimate, since swing may have put that step after the time
    // asked for. In the same example, 6600 samples in, the estimate is 1 but step 0 is still
    // current, giving 6600 / 7200, about 0.92.
    auto k = std::max<std::int64_t> (e, 1) - 1;
    while (c + start (k) < a)
        ++k;
    const auto step = c + start (k) == a ? k : k - 1;
    if (step < 0)
        return 0;
    const auto t = start (step), u = start (step + 1);
    return (double) step + (u > t ? (double) (a - c - t) / (double) (u - t) : 0.0);
}
} // namespace tunelark::sampler
