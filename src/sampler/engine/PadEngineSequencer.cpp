// The pad engine's callback: events, transport, steps, arpeggiators and voice
// starts. Everything here runs on the audio thread and allocates nothing.

#include "sampler/engine/PadEngine.h"
#include "sampler/engine/PadEngineHash.h"

#include "engine/RecordingWriter.h"
#include "sampler/instruments/Arpeggiator.h"

#include <cmath>
#include <limits>

namespace tunelark::sampler
{
namespace
{
    // Bit s of a mask is set when the note s semitones above the root belongs to the scale;
    // runArps snaps notes with it.
    constexpr std::array<std::uint16_t, 12> scaleMasks{ 0xFFF, 0xAB5, 0x5AD, 0x6AD, 0x5AB, 0xAD5, 0x6B5, 0x4A9, 0x295, 0x4E9, 0x9AD, 0xAAD };

    // Length of an arpeggio tick in sequencer steps: 8/3 gives three ticks in eight steps. An
    // index out of range gives one step.
    double arpRateSteps (int index)
    {
        constexpr double steps[] = { 4, 2, 1, 0.5, 8.0 / 3.0, 4.0 / 3.0, 2.0 / 3.0 };
        return index >= 0 && index < 7 ? steps[index] : 1.0;
    }

    int mod12 (int x)
    {
        // C++ keeps the sign of a remainder, so -1 % 12 is -1; this turns it into 11, a valid bit
        // number.
        return ((x % 12) + 12) % 12;
    }
} // namespace

// Samples per step, a quarter of a beat: 120 bpm at 48000 Hz gives 6000. It uses the tempo and
// rate latched by runTransport, not the live ones.
double PadEngine::stepLength() const
{
    return 60.0 / tempoInUse * 0.25 * rateInUse;
}

// Arpeggiators also run while the transport is stopped; they then follow the live tempo.
double PadEngine::currentStepLength() const
{
    if (playing.load() && anchored)
        return stepLength();
    return 60.0 / std::clamp (tempo.load(), 40.0, 250.0) * 0.25 * rate;
}

// Computed from the anchor rather than from the previous step, so rounding never builds up. Swing
// delays odd steps: with 6000-sample steps and swing 0.2, step 1 starts at 7200.
std::int64_t PadEngine::stepStart (std::int64_t k) const
{
    const double L = stepLength();
    return anchor + (std::int64_t) std::llround ((double) k * L + ((k & 1) != 0 ? swingInUse * L : 0.0));
}

bool PadEngine::isArpSlot (int slot) const
{
    return snapshots[(size_t) reader].pads[(size_t) slot].arpOn && samples[(size_t) slot].load() != nullptr;
}

//==============================================================================
void PadEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    const std::int64_t t0 = clock ? clock() : 0;
    // A refused block leaves the event ring untouched, so its events wait for the next block that
    // is accepted.
    if (n <= 0 || n > mixBuffer.getNumSamples())
        return;
    // Reverb, echo and envelope tails fade into subnormals, which cost many
    // times a normal number; flushed, they only lose what no one can hear.
    // The device callback and the offline renders flush already: this makes
    // every caller run the same arithmetic.
    const juce::ScopedNoDenormals noDenormals;

    // The 4 marks a newly published snapshot and the low two bits give its index. The exchange
    // hands the old index back without the mark, and the pads read here then stay fixed for the
    // block.
    if ((ready.load() & 4) != 0)
        reader = ready.exchange (reader) & 3;

    // Read once, so events that arrive during the loop wait for the next block.
    const int w = ringWrite.load();
    int r = ringRead.load();
    for (; r != w; r = (r + 1) % ringSize)
        handleEvent (ring[(size_t) r], t0);
    ringRead.store (r);
    // Comes after the ring, so that these releases also reach notes the ring has just started.
    takeOverflowReleases (t0);

    // A voice whose slot now holds another sample, or none, ends without a fade before anything is
    // scheduled or rendered.
    for (auto& v : voices)
        if (v.sample != nullptr && v.sample != samples[(size_t) v.slot].load())
            v.sample = nullptr;

    // The order matters: a stopped transport clears the pending hits before runPending could start
    // them, and steps hand their notes to the arpeggiators before runArps looks for ticks.
    runTransport (t0, n);
    runPending (t0, n);
    runArps (t0, n);

    mixBuffer.clear (0, n);
    for (int offset = 0; offset < n; offset += chunkSize)
        renderChunk (offset, std::min (chunkSize, n - offset), t0 + offset);

    for (int i = 0; i < numVoices; ++i)
        voiceSlots[(size_t) i].store (voices[(size_t) i].sample != nullptr ? voices[(size_t) i].slot : -1);

    juce::AudioBuffer<float> mixView (mixBuffer.getArrayOfWritePointers(), 2, n);
    // Capture and recorder get the mix before the clicks, which go straight to the output and so
    // stay out of both.
    capture.process (mixView, t0);
    if (auto* writer = recorder.load())
        writer->write (mixBuffer.getArrayOfReadPointers(), n);

    auto* out = info.buffer;
    const int channels = std::min (out->getNumChannels(), 2);
    for (int ch = 0; ch < channels; ++ch)
        out->addFrom (ch, info.startSample, mixBuffer, ch, 0, n);

    addClicks (info, t0, n);
}

void PadEngine::takeOverflowReleases (std::int64_t t0)
{
    if (overflowStop.exchange (false))
        handleEvent ({ 2, 0, 0.0f, 0.0 }, t0);
    for (int word = 0; word < (int) overflowReleases.size(); ++word)
    {
        // The exchange empties a word in one go, so a bit set meanwhile survives until the next
        // block. Bit 5 of word 1 means slot 37.
        auto bits = overflowReleases[(size_t) word].exchange (0);
        for (int b = 0; bits != 0; ++b, bits >>= 1)
            if ((bits & 1u) != 0)
                handleEvent ({ 1, word * 32 + b, 0.0f, 0.0 }, t0);
    }
}

//==============================================================================
void PadEngine::releaseVoice (Voice& v)
{
    v.gate = false;
    if (v.instrument)
    {
        // Several events can end the same note, but the instrument is told once.
        if (!v.instrumentReleased)
        {
            v.instrumentReleased = true;
            v.inst.release();
        }
        return;
    }
    if ((v.sample->mode == 1 || v.sample->mode == 2) && v.fade < 0 && v.stage != 3)
    {
        const auto& p = snapshots[(size_t) reader].pads[(size_t) v.slot];
        v.stage = 3;
        // Covers the present level in the release time: level 0.5 over 0.1 s at 48000 Hz gives
        // about 0.000104 per sample. The lower limits keep the step above zero and the divisor
        // away from it.
        v.releaseStep = (float) (std::max (0.001, (double) v.level) / (std::max (p.release, 0.002) * rate));
    }
}

// Kind 0 starts a note, 1 releases all notes of a slot, 2 fades out every voice, and 3 releases
// the one note in value, or all of the slot's when value is NaN.
void PadEngine::handleEvent (const Event& e, std::int64_t t0)
{
    if (e.kind == 2)
    {
        for (auto& v : voices)
            if (v.sample != nullptr && v.fade < 0)
                v.fade = 512;
        return;
    }
    if (e.slot < 0 || e.slot >= numSlots)
        return;
    const auto& p = snapshots[(size_t) reader].pads[(size_t) e.slot];
    const bool arpSlot = isArpSlot (e.slot);
    if (e.kind == 0)
    {
        if (arpSlot)
            arpNoteOn (e.slot, e.velocity, e.value, t0, -1);
        else
            startVoice (e.slot, e.velocity, e.value, 0, -1, StepLock{}, noKnobLocks, false);
        return;
    }
    if (e.kind != 1 && e.kind != 3)
        return;
    const bool all = e.kind == 1 || std::isnan (e.value);
    if (arpSlot)
    {
        auto& a = arps[(size_t) e.slot];
        const int note = all ? 0 : (int) std::lround (e.value);
        // Under hold a key-up clears only the key flags. The notes play on until arpNoteOn sees a
        // new key with none held and starts a fresh chord.
        if (p.arpHold)
        {
            for (int i = 0; i < a.count; ++i)
                if (all || a.notes[(size_t) i] == note)
                    a.byKey[(size_t) i] = false;
            return;
        }
        int kept = 0;
        for (int i = 0; i < a.count; ++i)
        {
            // A note with an end time set by a step stays until runArps reaches that time.
            const bool drop = (all || a.notes[(size_t) i] == note) && a.byKey[(size_t) i] && a.releaseAt[(size_t) i] < 0;
            if (drop)
                continue;
            a.notes[(size_t) kept] = a.notes[(size_t) i];
            a.releaseAt[(size_t) kept] = a.releaseAt[(size_t) i];
            a.byKey[(size_t) kept] = a.byKey[(size_t) i];
            ++kept;
        }
        // nextTick keeps running even when the list is now empty, so a key pressed before that
        // tick joins the old rhythm; otherwise runArps stops it there.
        a.count = kept;
        return;
    }
    for (auto& v : voices)
        if (v.sample != nullptr && v.slot == e.slot && v.gate && (all || std::abs (v.note - e.value) <= 1e-6))
            releaseVoice (v);
}

// Starts a note d samples into the block, after ending the voices it replaces. length is the gate
// in samples, or -1 for none.
void PadEngine::startVoice (int slot, float velocity, double offset, int d, int length, const StepLock& lock, std::uint64_t knobs,
                            bool fromArp)
{
    const Sample* s = samples[(size_t) slot].load();
    if (s == nullptr)
        return;
    velocity = std::clamp (velocity, 0.0f, 1.0f);
    const auto& p = snapshots[(size_t) reader].pads[(size_t) slot];

    if (s->instrument && s->engine == 0)
    {
        // An unreleased voice of engine 0 is retargeted instead of restarted. This acts at once,
        // so a start with d above 0 takes a new voice and cuts the old one below.
        for (auto& v : voices)
            if (v.sample == s && v.slot == slot && v.fade < 0 && v.delay == 0 && d == 0 && !v.instrumentReleased)
            {
                v.inst.retarget (lock.pitch + s->pitch + 48 + offset, velocity);
                v.velocity = velocity;
                v.gate = true;
                v.length = length;
                v.note = offset;
                v.lock = lock;
                v.knobs = knobs;
                v.age = ++startCounter;
                return;
            }
    }
    if (!s->instrument && s->audio.getNumSamples() == 0)
        return;

    Voice* oldest = nullptr;
    int own = 0;
    for (auto& v : voices)
    {
        if (v.sample == nullptr || v.fade >= 0)
            continue;
        if (s->instrument && v.slot == slot)
        {
            ++own;
            if (oldest == nullptr || v.age < oldest->age)
                oldest = &v;
            // Engines other than 0 let their own notes overlap, up to the limit of eight applied
            // after the loop.
            if (s->engine != 0)
                continue;
        }
        // Notes of one arpeggio chord share a slot and a start time and must not cut each other;
        // their gate length ends them.
        if (fromArp && v.slot == slot)
            continue;
        const bool sameSlot = v.slot == slot;
        // Choke groups work within one bank, as slot / numPads is the bank number, and group 0
        // chokes nothing.
        const bool choked = s->choke > 0 && v.slot / numPads == slot / numPads && v.sample->choke == s->choke;
        if (!sameSlot && !choked)
            continue;
        // With d at 200, a voice still waiting for sample 300 is dropped unheard, a sounding one
        // is cut at 200, and a cut already set for 100 stays. With d at 0 a sounding voice starts
        // to fade now.
        if (v.delay >= std::max (1, d))
            v.sample = nullptr;
        else if (d < 1)
            v.fade = 512;
        else if (v.cutAt < 0 || d < v.cutAt)
            v.cutAt = d;
    }
    // The oldest makes room for the new note. Its sample is checked again because the loop may
    // have dropped it.
    if (s->instrument && own >= 8 && oldest != nullptr && oldest->sample != nullptr && oldest->fade < 0)
        oldest->fade = 512;

    Voice* v = nullptr;
    for (auto& candidate : voices)
        if (candidate.sample == nullptr)
        {
            v = &candidate;
            break;
        }
    // With no voice free, the one started longest ago is overwritten without a fade.
    if (v == nullptr)
        for (auto& candidate : voices)
            if (v == nullptr || candidate.age < v->age)
                v = &candidate;

    v->sample = s;
    v->slot = slot;
    v->position = 0;
    v->note = offset;
    v->velocity = velocity;
    v->gate = true;
    v->pendingRetrigger = true;
    v->delay = d;
    v->fade = -1;
    v->cutAt = -1;
    v->length = length;
    v->age = ++startCounter;
    v->lock = lock;
    v->knobs = knobs;
    v->instrument = s->instrument;
    v->instrumentReleased = false;
    v->stage = 0;
    v->level = 0;
    v->releaseStep = 0;
    // A reused voice still holds the filter memory of its last note, which would leak into this
    // one.
    std::fill (std::begin (v->filterState), std::end (v->filterState), 0.0f);
    for (auto& q : v->eq)
        q = Voice::Biquad{};
    std::fill (std::begin (v->eqCache), std::end (v->eqCache), -1.0e9);
    v->eqActive = false;
    v->gainLeft = v->gainRight = -1;
    if (s->instrument)
    {
        std::array<float, 8> values{};
        for (int k = 0; k < 8; ++k)
        {
            // Each knob takes one byte: 255 keeps the pad's own setting, and 0 to 254 map to 0 to
            // 1, so 127 gives 0.5.
            const auto byte = (unsigned) ((knobs >> (8 * k)) & 0xFF);
            values[(size_t) k] = byte == 255 ? p.params[(size_t) k] : (float) byte / 254.0f;
        }
        const double deviceRate = rate > 0 ? rate : 48000.0;
        const double note = lock.pitch + offset + s->pitch + 48;
        const std::uint32_t seed = v->age == 0 ? 1u : v->age * 0x9E3779B1u;
        v->inst = InstrumentVoice::start ((InstrumentEngine) s->engine, values, deviceRate, note, velocity, seed);
    }
}

// Adds a note to the slot's arpeggio or refreshes it. releaseTime is -1 for a key, which holds
// until its key-up, and a sample time for a step.
void PadEngine::arpNoteOn (int slot, float velocity, double note, std::int64_t time, std::int64_t releaseTime)
{
    auto& a = arps[(size_t) slot];
    const auto& p = snapshots[(size_t) reader].pads[(size_t) slot];
    if (p.arpHold && releaseTime == -1)
    {
        bool held = false;
        for (int i = 0; i < a.count; ++i)
            held = held || a.byKey[(size_t) i] || a.releaseAt[(size_t) i] >= 0;
        if (!held)
            a.count = 0;
    }
    const int x = (int) std::lround (note);
    int i = 0;
    while (i < a.count && a.notes[(size_t) i] != x)
        ++i;
    if (i == a.count)
    {
        // A seventeenth note is dropped and leaves the velocity as it was.
        if (a.count >= 16)
            return;
        a.notes[(size_t) i] = x;
        a.releaseAt[(size_t) i] = -1;
        a.byKey[(size_t) i] = false;
        ++a.count;
    }
    if (releaseTime == -1)
    {
        a.byKey[(size_t) i] = true;
        a.releaseAt[(size_t) i] = -1;
    }
    else
    {
        // A short step cannot bring forward the end that a longer one has set for the same note.
        a.releaseAt[(size_t) i] = std::max (a.releaseAt[(size_t) i], releaseTime);
    }
    a.velocity = std::max (std::min (velocity, 1.0f), 0.05f);
    if (a.nextTick < 0)
    {
        // An idle arpeggio joins the transport's grid, with 2% of a tick of grace. With
        // 6000-sample ticks, a key 6100 samples after the anchor still counts as tick 1 and sounds
        // at once, since max keeps it out of the past; at 6200 it waits for 12000.
        const double I = arpRateSteps (p.arpRate) * currentStepLength();
        if (playing.load() && anchored && I > 1)
            time = std::max (time, anchor + (std::int64_t) std::llround (I * std::ceil ((double) (time - anchor) / I - 0.02)));
        a.nextTick = time;
        a.counter = 0;
    }
}

//==============================================================================
void PadEngine::stopTransport()
{
    // runTransport gets here in every block while stopped, so all of this must bear repeating.
    pendingTriggers = 0;
    currentStep.store (-1);
    songIndex.store (-1);
    // With no steps running there is no boundary to wait for, so queued banks become active at
    // once.
    if (queuedBanks.load() != 0)
        activeBanks.store (queuedBanks.exchange (0));
    switchStep = -1;
    anchored = false;
}

// Moves the cursor idx and start forward to the entry that covers step k and returns its bank. It
// cannot go back, so k must not lie before start. over is set only at the end of a song that does
// not loop.
int PadEngine::findSongEntry (std::int64_t k, std::int32_t& idx, std::int64_t& start, bool& over) const
{
    over = false;
    const int count = std::clamp (songLength.load(), 0, 64);
    if (count < 1)
        return -1;
    // Limits the work of one call when k lies far ahead of the cursor.
    for (int examined = 0; examined < 256; ++examined)
    {
        if (idx >= count)
        {
            if (!songLoop.load())
            {
                over = true;
                return -1;
            }
            // Only the index returns to 0; start keeps growing through each loop, as k does.
            idx = 0;
        }
        const auto entry = songEntries[(size_t) idx].load();
        // The low byte is the bank and the bits above it the repeats: 0x0201 is bank 1 played
        // twice, or 32 steps if that bank has 16.
        const int bank = std::clamp (entry & 0xFF, 0, numBanks - 1);
        const int repeats = std::clamp (entry >> 8, 1, 16);
        const auto len = (std::int64_t) std::clamp (bankLength[(size_t) bank].load(), 1, 64) * repeats;
        if (k < start + len)
            return bank;
        start += len;
        ++idx;
    }
    return -1;
}

void PadEngine::runTransport (std::int64_t t0, int n)
{
    if (!playing.load())
    {
        stopTransport();
        return;
    }
    const double b = std::clamp (tempo.load(), 40.0, 250.0);
    // Takes a start request once; -1 means none. Its value becomes the anchor, the sample time of
    // step 0.
    const auto req = startRequest.exchange (-1);
    if (req == -1)
    {
        if (!anchored)
        {
            currentStep.store (-1);
            return;
        }
        if (std::abs (b - tempoInUse) > 1e-6 || std::abs (rateInUse - rate) > 0.5)
        {
            // Keeps the musical position through a tempo change. Going from 120 to 60 bpm at 48000
            // Hz, 24000 elapsed samples are 4 steps, so the anchor moves to 48000 samples before
            // t0 and step 4 comes next.
            const double L = stepLength();
            const double L2 = 60.0 / b * 0.25 * rate;
            const auto e = (std::int64_t) std::llround (L2 * (double) (t0 - anchor) / L);
            anchor = t0 - e;
            tempoInUse = b;
            rateInUse = rate;
            auto k = std::max<std::int64_t> ((std::int64_t) std::floor ((double) e / L2) - 1, 0);
            while (stepStart (k) < t0)
                ++k;
            nextStep = k;
            // Going back here would schedule early hits a second time.
            nextEarly = std::max (nextEarly, k);
        }
    }
    else
    {
        tempoInUse = b;
        rateInUse = rate;
        swingInUse = swing.load();
        anchor = req;
        nextStep = nextEarly = 0;
        switchStep = -1;
        pendingTriggers = 0;
        songIdx = 0;
        songStart = 0;
        songEntryStart.store (0);
        anchored = true;
    }
    swingInUse = swing.load();
    patternStart.store (anchor);
    const double L = stepLength();

    // Steps already past are skipped, not played late in a bunch.
    if (stepStart (nextStep) < t0)
        while (stepStart (nextStep) < t0)
            ++nextStep;

    activeMask = activeBanks.load();
    queuedMask = queuedBanks.load();
    if (queuedMask == 0)
        switchStep = -1;
    else if (switchStep < 0)
    {
        const auto q = (std::int64_t) std::max (1, queueQuantum.load());
        // Rounds up to a multiple of the quantum: with 16, step 18 waits for 32, while step 16
        // switches right away.
        switchStep = (nextStep + q - 1) / q * q;
    }

    // A hit nudged early can fall in this block although its step starts later. With 6000-sample
    // steps the window is 2750 samples, enough for a nudge of -11 twenty-fourths; the extra 1
    // below allows for rounding.
    const auto W = (std::int64_t) std::ceil (11.0 * L / 24.0);
    nextEarly = std::max (nextEarly, nextStep);
    while (stepStart (nextEarly) - W - 1 < t0 + n)
    {
        scheduleStep (nextEarly, stepStart (nextEarly), true, t0, n);
        ++nextEarly;
    }

    bool songOver = false;
    const bool inSong = songMode.load() && songLength.load() > 0;
    while (stepStart (nextStep) < t0 + n)
    {
        const auto k = nextStep;
        if (inSong)
        {
            bool over = false;
            // The shared song cursor moves only here, in the on-time pass.
            const int bank = findSongEntry (k, songIdx, songStart, over);
            if (bank < 0)
            {
                songOver = true;
                playing.store (false);
                break;
            }
            activeMask = 1u << bank;
            if (activeBanks.load() != activeMask)
                activeBanks.store (activeMask);
            songIndex.store (songIdx);
            songEntryStart.store (songStart);
        }
        else
        {
            songIndex.store (-1);
            songEntryStart.store (0);
        }
        if (switchStep >= 0 && k >= switchStep)
        {
            activeMask = queuedMask;
            activeBanks.store (queuedMask);
            auto expected = queuedMask;
            // Clears the queue only if it still holds the mask just taken, so a newer choice from
            // another thread is kept.
            queuedBanks.compare_exchange_strong (expected, 0u);
            switchStep = -1;
        }
        scheduleStep (k, stepStart (k), false, t0, n);
        ++nextStep;
    }

    currentStep.store (nextStep - 1 >= 0 ? nextStep - 1 : -1);
    if (songOver)
    {
        songIndex.store (-1);
        stopTransport();
    }
}

// Starts the hits of step k, whose start before nudging is T. A step normally comes through twice:
// the early pass takes the hits with a negative nudge, the later one the rest.
void PadEngine::scheduleStep (std::int64_t k, std::int64_t T, bool early, std::int64_t t0, int n)
{
    std::uint32_t mask = 0;
    std::int64_t origin = 0;
    if (songMode.load() && songLength.load() > 0)
    {
        // Copies, because the early pass may look into the next song entry before the current one
        // is done.
        auto idx = songIdx;
        auto start = songStart;
        bool over = false;
        const int bank = findSongEntry (k, idx, start, over);
        if (bank < 0)
            return;
        mask = 1u << bank;
        origin = start;
    }
    else
    {
        mask = switchStep >= 0 && k >= switchStep ? queuedMask : activeMask;
    }
    const double L = stepLength();
    const bool filling = fill.load();
    for (int b = 0; b < numBanks; ++b)
    {
        if ((mask & (1u << b)) == 0)
            continue;
        const auto len = (std::int64_t) std::clamp (bankLength[(size_t) b].load(), 1, 64);
        // Banks of different lengths loop independently: step 20 is position 4 in a bank of 16 and
        // 8 in one of 12. In a song the count starts at the entry's first step.
        const int p = (int) ((k - origin) % len);
        const auto muted = bankMute[(size_t) b].load();
        for (int j = 0; j < numPads; ++j)
        {
            const int v = stepVelocity[(size_t) index (b, j, p)].load();
            if (v == 0 || (muted & (1u << j)) != 0)
                continue;
            const auto word = stepLock[(size_t) index (b, j, p)].load();
            const auto lock = unpackLock (word);
            if (early != (lock.nudge < 0))
                continue;
            // Condition 1 plays only while the fill is on, condition 2 only while it is off.
            if ((lock.when == 1 && !filling) || (lock.when == 2 && filling))
                continue;
            const int slot = b * numPads + j;
            // The roll is a hash of slot and step, not a random draw, so a given step decides
            // alike on every run. A chance of 25 passes remainders 0 to 24.
            if (lock.chance < 100
                && (lock.chance <= 0 || (int) (mix32 ((std::uint32_t) slot * 7u + (std::uint32_t) k * 131u) % 100u) >= lock.chance))
                continue;
            const Sample* s = samples[(size_t) slot].load();
            int N = -1;
            // Lengths are 24ths of a step, shared among the ratchets: length 24 with 2 ratchets
            // and 6000-sample steps gives 3000 each.
            if (s != nullptr && (s->instrument || s->mode == 1 || s->mode == 2))
                N = std::max (1, (int) ((double) lock.len * L / 24.0 / lock.ratchet));
            const auto t = T + (std::int64_t) std::llround (lock.nudge * L / 24.0);
            const float velocity = (float) v / 127.0f;
            const auto knobs = stepKnobs[(size_t) index (b, j, p)].load();
            if (isArpSlot (slot))
            {
                arpNoteOn (slot, velocity, lock.pitch, std::max (t, t0), t + std::max<std::int64_t> (1, (std::int64_t) (lock.len * L / 24.0)));
                continue;
            }
            for (int i = 0; i < lock.ratchet; ++i)
            {
                // Ratchets divide the step evenly: 3 over 6000 samples fall at 0, 2000 and 4000. A
                // hit already late starts at once; one past the block waits in pending, or is
                // dropped when that is full.
                const auto ti = t + (std::int64_t) i * (std::int64_t) L / lock.ratchet;
                if (ti < t0 + n)
                    startVoice (slot, velocity, 0, (int) std::max<std::int64_t> (0, ti - t0), N, lock, knobs, false);
                else if (pendingTriggers < maxPending)
                    pending[(size_t) pendingTriggers++] = { ti, slot, velocity, N, word, knobs };
            }
        }
    }
}

void PadEngine::runPending (std::int64_t t0, int n)
{
    for (int i = 0; i < pendingTriggers;)
    {
        // Copied before the last entry overwrites it. i stays put after a removal, so the entry
        // moved here is checked too.
        const auto p = pending[(size_t) i];
        if (p.time < t0 + n)
        {
            pending[(size_t) i] = pending[(size_t) --pendingTriggers];
            startVoice (p.slot, p.velocity, 0, (int) std::max<std::int64_t> (0, p.time - t0), p.length, unpackLock (p.lock), p.knobs, false);
        }
        else
        {
            ++i;
        }
    }
}

void PadEngine::runArps (std::int64_t t0, int n)
{
    const auto& mix = snapshots[(size_t) reader];
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& a = arps[(size_t) slot];
        if (a.count == 0 && a.nextTick < 0)
            continue;
        const auto& p = mix.pads[(size_t) slot];
        const Sample* s = samples[(size_t) slot].load();
        if (s == nullptr || !p.arpOn)
        {
            a.count = 0;
            a.nextTick = -1;
            a.counter = 0;
            continue;
        }
        // The floor of 16 samples limits how many ticks one block can hold.
        const double I = std::max (arpRateSteps (p.arpRate) * currentStepLength(), 16.0);
        const int G = std::max (1, (int) (std::clamp (p.arpGate, 1, 100) * I / 100.0));
        while (a.nextTick >= 0 && a.nextTick < t0 + n)
        {
            int kept = 0;
            for (int i = 0; i < a.count; ++i)
            {
                const auto at = a.releaseAt[(size_t) i];
                // A step's note does not sound on a tick at its release time. Under hold it loses
                // the end time and stays latched instead.
                if (at >= 0 && at <= a.nextTick)
                {
                    if (!p.arpHold)
                        continue;
                    a.releaseAt[(size_t) i] = -1;
                }
                a.notes[(size_t) kept] = a.notes[(size_t) i];
                a.releaseAt[(size_t) kept] = a.releaseAt[(size_t) i];
                a.byKey[(size_t) kept] = a.byKey[(size_t) i];
                ++kept;
            }
            a.count = kept;
            if (a.count == 0)
            {
                a.nextTick = -1;
                a.counter = 0;
                break;
            }
            std::int32_t out[16];
            const int count = arp::noteAt (a.notes.data(), a.count, p.arpPattern, std::clamp (p.arpOctaves, 1, 3), a.counter,
                                           (std::uint32_t) slot * 7919u + 1u, out);
            const int base = (int) std::lround (s->pitch) + 48;
            const auto scaleMask = scaleMasks[(size_t) std::clamp (p.arpScale, 0, 11)];
            // Note offsets count from the pad's own pitch; adding d makes them count from the
            // scale's root.
            const int d = base - p.arpRoot;
            for (int q = 0; q < std::min (count, 16); ++q)
            {
                int x = out[q];
                // Searches outward one semitone at a time and tries down first, so a note midway
                // between two scale notes goes to the lower.
                for (int c = 0; c < 12; ++c)
                {
                    if ((scaleMask >> mod12 (x + d - c) & 1) != 0)
                    {
                        x -= c;
                        break;
                    }
                    if ((scaleMask >> mod12 (x + d + c) & 1) != 0)
                    {
                        x += c;
                        break;
                    }
                }
                startVoice (slot, a.velocity, x, (int) std::max<std::int64_t> (0, a.nextTick - t0), G, StepLock{}, noKnobLocks, true);
            }
            ++a.counter;
            // Counted from the last tick, so a new tempo or rate applies from there without moving
            // ticks already played.
            a.nextTick += (std::int64_t) std::llround (I);
        }
    }
}

void PadEngine::addClicks (const juce::AudioSourceChannelInfo& info, std::int64_t t0, int n)
{
    const bool on = playing.load() && anchored;
    const auto countIn = countInStart.load();
    // A click begun before a stop may still ring out.
    if (clickLeft <= 0 && !on)
        return;
    const double D = 4.0 * stepLength();
    if (anchored && D > 1 && (countIn >= 0 || (metronome.load() && on)))
    {
        // m counts beats from the anchor; negative ones belong to the count-in. Rounding can put
        // the first just before t0, hence the test below.
        for (auto m = (std::int64_t) std::ceil ((double) (t0 - anchor) / D);; ++m)
        {
            const auto at = anchor + (std::int64_t) std::llround ((double) m * D);
            if (at >= t0 + n)
                break;
            if (at < t0)
                continue;
            const bool beat = (metronome.load() && on && m >= 0) || (m < 0 && countIn >= 0 && at >= countIn);
            if (!beat)
                continue;
            clickAt = (int) (at - t0);
            clickLength = (int) (0.03 * rate);
            clickLeft = clickLength;
            clickPhase = 0;
            // -4 % 4 is also 0, so the count-in has its higher click on every fourth beat too.
            clickHz = m % 4 == 0 ? 1760.0 : 1175.0;
            break;
        }
    }
    if (clickLeft <= 0)
        return;
    auto* out = info.buffer;
    const int channels = std::min (out->getNumChannels(), 2);
    const double step = juce::MathConstants<double>::twoPi * clickHz / rate;
    for (int i = clickAt; i < n && clickLeft > 0; ++i, --clickLeft)
    {
        const int age = clickLength - clickLeft;
        // Decays with a 6 ms constant, so at the end of its 30 ms the click is down to about 0.7%
        // and stops without a jump.
        const auto value = (float) (0.3 * std::exp (-(double) age / (0.006 * rate)) * std::sin (clickPhase));
        for (int ch = 0; ch < channels; ++ch)
            out->addSample (ch, info.startSample + i, value);
        clickPhase += step;
    }
    // A click that outlasts the block carries on from the first sample of the next.
    clickAt = 0;
}
} // namespace tunelark::sampler
