/*
 * Holds a kit of pads and a groove of phrases, and keeps both in step with two audio engines and
 * with JSON files. Construction reads the documents, pushes them to the engines, hooks up the
 * audio taps and then starts a 50 ms timer; the destructor undoes this in a fixed order. For
 * sound, data flows from the kit through padParams, makePadSample and fillMix, and from the groove
 * through buildArrangement. An edit such as setLayered changes the kit, publishes the affected
 * part and sets dirty, and the timer saves later. The timer also brings engine state back, such as
 * a finished bank switch, and follows the playing deck's tempo.
 */
#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/Deck.h"
#include "library/BeatGrid.h"
#include "library/DataFolder.h"
#include "library/LegalFileName.h"
#include "sampler/documents/GrooveDocument.h"
#include "sampler/documents/KitDocument.h"
#include "ui/ErrorBox.h"

#include <cmath>
#include <cstdio>
#include <limits>

using namespace tunelark::sampler;

SamplerStudio* SamplerStudio::instance = nullptr;
std::function<void (const juce::String&)> SamplerStudio::showMessage = [] (const juce::String& message) { showError (message); };

namespace tunelark::sampler
{
juce::File sessionsFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Sessions");
}

juce::File sessionFile (const juce::String& name)
{
    // Checked before the path is built, because getChildFile resolves ".." and accepts absolute
    // paths. "Beat 2" gives Sessions/Beat 2.json.
    if (!tunelark::isSafeFileNameComponent (name))
        return {};
    const auto folder = sessionsFolder();
    const auto file = folder.getChildFile (name + ".json");
    // A second guard on the finished path: the result has to sit directly in the sessions folder,
    // or the caller gets a default File, which it must test for.
    return file.getParentDirectory() == folder ? file : juce::File();
}
} // namespace tunelark::sampler

namespace
{
// These complete sentences for the user, as in "The file of the sampler's kit was damaged", hence
// the article and the lower case.
const juce::String kitWhat = "the sampler's kit";
const juce::String sessionWhat = "the sampler's session";
const juce::String grooveWhat = "the groove";

juce::File samplerFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler");
}

juce::File grooveFolder()
{
    return tunelark::appDataFolder().getChildFile ("Groove");
}

juce::File phrasesFolder()
{
    return grooveFolder().getChildFile ("Phrases");
}

juce::File kitFile()
{
    return samplerFolder().getChildFile ("kit.json");
}

juce::File grooveFile()
{
    return grooveFolder().getChildFile ("groove.json");
}

// A file named by text read from a document: only one plain file name, and
// only inside its folder.
juce::File fileIn (const juce::File& folder, const juce::String& name)
{
    if (!tunelark::isSafeFileNameComponent (name))
        return {};
    const auto file = folder.getChildFile (name);
    return file.getParentDirectory() == folder ? file : juce::File();
}

// Deletes the phrase files trash.txt lists, keeping those the groove still
// uses; only regular files right inside the folder, never through a link.
void emptyPhraseTrash (const Groove& groove)
{
    const auto folder = phrasesFolder();
    const auto trash = folder.getChildFile ("trash.txt");
    // A folder that is a link leads elsewhere: nothing there is ours to delete.
    if (folder.isSymbolicLink() || grooveFolder().isSymbolicLink() || !trash.existsAsFile())
        return;

    // A phrase can refer to several files, its main one and its layers, and both kinds have to
    // count as in use or a layer could be deleted from under the groove.
    std::set<juce::String> inUse;
    for (const auto& phrase : groove.phrases)
    {
        inUse.insert (phrase.file);
        for (const auto& layer : phrase.layers)
            inUse.insert (layer);
    }

    juce::StringArray lines;
    lines.addLines (trash.loadFileAsString());
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isEmpty() || inUse.count (line) > 0 || line.containsChar ('/') || line.containsChar ('\\'))
            continue;
        // A name listed twice does no harm: the second time existsAsFile is false and the line is
        // passed over.
        const auto file = fileIn (folder, line);
        if (file != juce::File() && file.existsAsFile() && !file.isSymbolicLink())
            file.deleteFile();
    }
    // The list goes as a whole, so a file that was kept because the groove uses it is no longer
    // marked for deletion.
    trash.deleteFile();
}

// The kit's values as the engine reads them for one pad.
PadEngine::PadParams padParams (const Pad& pad)
{
    PadEngine::PadParams p;
    p.bus = pad.bus;
    p.pan = (float) pad.pan;
    const auto& s = pad.shape;
    p.attack = s.attack;
    p.decay = s.decay;
    p.sustain = s.sustain;
    p.release = s.release;
    p.filter = s.filter;
    p.cutoff = s.cutoff;
    p.resonance = s.resonance;
    p.envAmount = s.envAmount;
    p.velLevel = s.velLevel;
    p.velFilter = s.velFilter;
    p.velDecay = s.velDecay;
    if (pad.instrument.has_value())
    {
        p.engine = pad.instrument->engine;
        p.params = pad.instrument->params;
    }
    else
    {
        p.engine = 1;
        p.params.fill (0.0f);
    }
    p.eqLow = pad.eq.low;
    p.eqMid = pad.eq.mid;
    p.eqMidHz = pad.eq.midHz;
    p.eqMidQ = pad.eq.midQ;
    p.eqHigh = pad.eq.high;
    p.arpOn = pad.arp.on;
    p.arpHold = pad.arp.hold;
    p.arpPattern = pad.arp.pattern;
    p.arpRate = pad.arp.rate;
    p.arpGate = pad.arp.gate;
    p.arpOctaves = pad.arp.octaves;
    p.arpScale = pad.arp.scale;
    p.arpRoot = pad.arp.root;
    p.fxRack = pad.fxRack;
    // -1 means no rack processor. The number can't be chosen here, since it depends on the pads
    // before this one; fillMix assigns it afterwards.
    p.rack = -1;
    return p;
}

bool hasActiveRack (const Pad& pad)
{
    for (const auto& slot : pad.fxRack.slots)
        if (slot.on)
            return true;
    return false;
}

// Packs a step's eight knob bytes into one word, so that pushPatternToEngine can replace them in a
// single exchange and the engine never sees half of a change. Knob 0 is the lowest byte: knobs 1,
// 2 and then zeros give 1 + 2 * 256 = 513. The cast comes before the shift because knob 7 moves by
// 56 bits, more than an int holds.
std::uint64_t knobWord (const std::array<std::uint8_t, 8>& knobs)
{
    std::uint64_t word = 0;
    for (int k = 0; k < 8; ++k)
        word |= (std::uint64_t) knobs[(size_t) k] << (8 * k);
    return word;
}

void sendEvent (const juce::String& name, const juce::NamedValueSet& params)
{
    if (Analytics::isEnabled())
        Analytics::send (name, params);
}
} // namespace

// The lambdas keep a reference to the engine inside the AppState, so the AppState must outlive the
// studio. The body depends on its order: the documents are read first, then the engines are filled
// from them, then the taps, the recorder thread and the timer start.
SamplerStudio::SamplerStudio (AppState& s)
    : state (s), padEngine ([&engine = s.engine] { return (std::int64_t) engine.chunkPosition.load(); },
                            [&engine = s.engine] { return engine.waitForCallbacks(); }),
      grooveEngine ([&engine = s.engine] { return (std::int64_t) engine.chunkPosition.load(); },
                    [&engine = s.engine] { return engine.waitForCallbacks(); })
{
    auto& engine = s.engine;
    instance = this;

    const auto wait = [&engine] { engine.waitForCallbacks(); };
    padEngine.capture.wait = wait;
    grooveEngine.capture.wait = wait;
    captureA.wait = wait;
    captureB.wait = wait;

    engine.addSource (&padEngine);
    engine.addSource (&grooveEngine);

    // A damaged document is set aside before anything could save over it.
    const auto kitRead = readDocument (kitFile(), kitWhat, DocumentTop::objectOnly);
    // When nothing usable was read, the kit stays as it was default-constructed.
    if (kitRead.value.isObject())
        kit = readKit (kitRead.value);

    auto& settings = s.settings();
    sessionName = settings.getValue ("pads.session");
    // A name that can't be a file name inside the sessions folder names no session.
    if (sessionFile (sessionName) == juce::File())
        sessionName = {};

    // With the kit damaged, the session it was saved as holds the last intact
    // copy: it is reopened, so that the first edit can't save the empty kit
    // over it. A session that can't be read is set aside and named no more.
    auto kitMessage = kitRead.message;
    if (kitRead.damaged && sessionName.isNotEmpty() && sessionFile (sessionName).existsAsFile())
    {
        const auto sessionRead = readDocument (sessionFile (sessionName), sessionWhat, DocumentTop::objectOnly);
        if (sessionRead.value.isObject())
        {
            kit = readKit (sessionRead.value);
            if (kitRead.keptAs != juce::File())
                kitMessage = "The file of " + kitWhat + " was damaged. It was kept as \"" + kitRead.keptAs.getFileName() +
                             "\", and the kit was reopened from the session \"" + sessionName + "\".";
        }
        else
        {
            if (sessionRead.damaged)
                kitMessage += " " + sessionRead.message;
            sessionName = {};
        }
    }
    if (kitRead.damaged)
        tell (kitMessage);
    // Makes sure the session has a name and, if the disk allows, a file. A remembered name whose
    // file is gone is written again under that name. Without a name the first free one is taken:
    // with "My kit" and "My kit 2" on disk, the loop tries 2, then 3, and stops at "My kit 3".
    if (sessionName.isEmpty() || !sessionFile (sessionName).existsAsFile())
    {
        if (sessionName.isEmpty())
        {
            // A new name never takes over a session file that is there.
            sessionName = "My kit";
            for (int n = 2; sessionFile (sessionName).existsAsFile(); ++n)
                sessionName = "My kit " + juce::String (n);
        }
        const auto written = writeDocument (sessionFile (sessionName), writeKit (kit), sessionWhat);
        if (!written.ok)
            std::printf ("[sampler] %s\n", written.message.toRawUTF8());
        // Remembered even when the write failed; the next start then finds the name without a file
        // and writes it again.
        settings.setValue ("pads.session", sessionName);
    }

    const auto grooveRead = readDocument (grooveFile(), grooveWhat, DocumentTop::objectOnly);
    if (grooveRead.value.isObject())
        groove = readGroove (grooveRead.value);
    if (grooveRead.damaged)
        tell (grooveRead.message);
    else
        emptyPhraseTrash (groove); // with the groove unread, the files it uses aren't known

    padEngine.tempo = kit.bpm;
    padEngine.swing = kit.swing;
    padEngine.masterVolume = (float) kit.volume;

    padEngine.xyActive = false;
    padEngine.xyX = 0.5f;
    padEngine.xyY = 0.0f;
    // The setting may hold any number, so it is held to -1..3 before the engine uses it.
    padEngine.xyBus = juce::jlimit (-1, 3, settings.getIntValue ("pads.xyBus", -1));

    // The tempo that synced samples were last fitted to. It must equal kit.bpm when
    // pushSamplesToEngine runs below, since makePadSample fits to kit.bpm; the timer later
    // compares the two to decide whether a refit is due.
    syncedBpm = kit.bpm;

    pushPatternToEngine();
    pushMixToEngine();
    pushSamplesToEngine();
    rebuildArrangement();

    // The tap callbacks run on the audio thread and capture this, so the destructor has to take
    // them out before the captures and the groove engine go away.
    engine.setTap (2, [this] (const juce::AudioBuffer<float>& block, juce::int64 position) { captureA.process (block, position); });
    engine.setMicTap (1,
                      [this] (const juce::AudioBuffer<float>& block, juce::int64 position)
                      {
                          captureB.process (block, position);
                          // The microphone block feeds both capture B and the groove engine, where
                          // it is input 0; the input tap below delivers input 1.
                          grooveEngine.pushInput (block, position, 0);
                      });
    engine.setInputTap ([this] (const juce::AudioBuffer<float>& block, juce::int64 position)
                        { grooveEngine.pushInput (block, position, 1); });

    grooveEngine.takeSlot.handOver = [&engine] { return engine.waitForCallbacks(); };

    recorderThread.startThread (juce::Thread::Priority::normal);
    // Started last, since a tick relies on the documents, engines and taps set up above.
    startTimer (50);
}

// The order is what keeps this sound. The timer stops first so no tick runs on a half-dismantled
// studio, and unsaved edits get one last save, with no retry after it. Then the recorder pointers,
// taps and sources are withdrawn from the audio side, and only after that are the recordings they
// led to destroyed.
SamplerStudio::~SamplerStudio()
{
    stopTimer();
    if (dirty)
        saveNow();

    padEngine.recorder = nullptr;
    grooveEngine.recorder = nullptr;

    auto& engine = state.engine;
    engine.setTap (2, {});
    engine.setMicTap (1, {});
    engine.setInputTap ({});

    engine.removeSource (&padEngine);
    engine.removeSource (&grooveEngine);

    padRecording.reset();
    grooveRecording.reset();
    // Asked, then waited for: a block being written is finished, never cut off.
    recorderThread.stopThread (-1);

    // A studio created later has already put itself here, and an older one going away must not
    // clear that pointer.
    if (instance == this)
        instance = nullptr;
}

void SamplerStudio::tell (const juce::String& message)
{
    // Calling an empty std::function throws, so a cleared handler is treated as nobody listening.
    if (message.isNotEmpty() && showMessage)
        showMessage (message);
}

juce::uint32 SamplerStudio::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

//==============================================================================
// Saving

bool SamplerStudio::saveNow()
{
    // Set before the outcome is known, so that a failing save is also tried only once a second and
    // not on every 50 ms tick.
    lastSaveTime = now();

    // One tree serves both kit.json and the session file, so the two are written with the same
    // content.
    const auto kitTree = writeKit (kit);
    DocumentSave failure{ true, {} };
    // Keeps the first failure and lets the remaining writes go ahead: a full or locked place for
    // one document doesn't stop the others from being saved.
    const auto note = [&failure] (const DocumentSave& result)
    {
        if (!result.ok && failure.ok)
            failure = result;
    };

    note (writeDocument (kitFile(), kitTree, kitWhat));
    if (sessionName.isNotEmpty())
    {
        const auto file = sessionFile (sessionName);
        if (file != juce::File())
            note (writeDocument (file, kitTree, sessionWhat));
    }
    note (writeDocument (grooveFile(), writeGroove (groove), grooveWhat));

    if (failure.ok)
    {
        dirty = false;
        saveFailureTold = false;
        return true;
    }
    // Still dirty: the timer tries again a second later; the user hears of it once.
    if (!saveFailureTold)
    {
        saveFailureTold = true;
        tell (failure.message);
    }
    return false;
}

//==============================================================================
// The timer

void SamplerStudio::timerCallback()
{
    // The duties below compare against this one reading, so they agree on what time the tick
    // happened.
    const auto t = now();

    watchRecordings();

    // Automation recording while a knob is held.
    if (autoRecord && autoTouched)
        recordAutomation();

    // Song following.
    if (padEngine.songMode.load())
    {
        const bool running = padEngine.playing.load();
        const int index = padEngine.songIndex.load();
        // The index comes from the engine while the song belongs to the studio and may have been
        // shortened since, so it is checked before use.
        if (running && index >= 0 && index < (int) kit.song.size())
        {
            const int bank = kit.song[(size_t) index].bank;
            if (bank != currentBank && bank >= 0 && bank < (int) kit.banks.size())
            {
                currentBank = bank;
                sendChangeMessage();
            }
        }
        else if (!running)
        {
            // When the transport stops, song mode ends with it. The bank mask is published again
            // because the pattern is now played from the current and layered banks instead of the
            // song.
            padEngine.songMode = false;
            publishActiveBanks();
            sendChangeMessage();
        }
    }

    // A bank switch the engine has applied at its boundary.
    if (pendingBank >= 0 && padEngine.queuedBanks.load() == 0)
    {
        // The kit may hold fewer banks now than when the switch was queued, so the index is held
        // to the last one.
        currentBank = juce::jmin (pendingBank, (int) kit.banks.size() - 1);
        pendingBank = -1;
        sendChangeMessage();
    }

    // Following the decks' tempo; the clamped tempo is what is compared, so
    // a deck beyond the range doesn't restart the settle on every tick.
    if (const auto deck = deckTempo())
    {
        const double target = juce::jlimit (40.0, 250.0, *deck);
        auto& settings = state.settings();
        // Differences up to 0.01 BPM are ignored, so tiny wobbles in the deck's tempo don't cause
        // refits. With a deck at 260 the target is 250 on every tick; after the first, kit.bpm is
        // 250 too and the settle below can run out.
        if (settings.getBoolValue ("pads.follow", true) && std::abs (target - kit.bpm) > 0.01)
        {
            kit.bpm = target;
            padEngine.tempo = kit.bpm;
            padEngine.swing = kit.swing;
            // Zero means that no tempo change is pending, and the wrapping counter can itself read
            // 0, so the stored time is at least 1.
            tempoChangedAt = juce::jmax (t, (juce::uint32) 1);
            sendChangeMessage();
        }
        if (settings.getBoolValue ("groove.follow", true) && std::abs (target - groove.bpm) > 0.01)
        {
            groove.bpm = target;
            tempoChangedAt = juce::jmax (t, (juce::uint32) 1);
            sendChangeMessage();
        }
    }

    watchGrooveTake(); // groove: the armed take, once finished

    // The exchange reads and clears the flag in one step, so a rate change raised at that moment
    // isn't lost. The arrangement is built for one sample rate and has to be made again for
    // another.
    if (grooveEngine.rateChanged.exchange (false))
        rebuildArrangement();

    // The tempo settle: once it has been still for half a second.
    if (tempoChangedAt != 0 && (juce::uint32) (t - tempoChangedAt) > 500)
    {
        tempoChangedAt = 0;
        // The settle is shared with the groove's tempo, so pads are refitted only when the kit's
        // tempo really differs from the one they were fitted to. A tempo that moved and came back
        // costs nothing.
        if (std::abs (syncedBpm - kit.bpm) > 0.01)
        {
            syncedBpm = kit.bpm;
            const double rate = padEngine.deviceRate.load();
            for (size_t b = 0; b < kit.banks.size(); ++b)
                for (int p = 0; p < 16; ++p)
                {
                    const auto& pad = kit.banks[b].pads[(size_t) p];
                    if (pad.sync)
                        padEngine.setSample ((int) b * 16 + p, makePadSample (pad, rate), false);
                }
            // One purge after the loop, for the same reason as in pushSamplesToEngine.
            padEngine.purgeRetired();
        }
        rebuildArrangement();
        dirty = true;
    }

    watchPendingCapture(); // groove: the sampling capture, once full

    if (dirty && (juce::uint32) (t - lastSaveTime) > 1000)
        saveNow();
}

//==============================================================================
// Hand-over to the pad engine

std::uint32_t SamplerStudio::activeBanksMask() const
{
    // Bit i stands for bank i. With bank 2 current and bank 0 layered the mask is 4 + 1 = 5. The
    // limit keeps the shift within the banks a kit may have.
    std::uint32_t mask = 0;
    const int banks = juce::jmin ((int) kit.banks.size(), Kit::maxBanks);
    for (int i = 0; i < banks; ++i)
        if (i == currentBank || kit.banks[(size_t) i].layer)
            mask |= 1u << (unsigned) i;
    return mask;
}

void SamplerStudio::publishActiveBanks()
{
    padEngine.activeBanks.exchange (activeBanksMask());
}

void SamplerStudio::pushPatternToEngine()
{
    static const std::array<float, 64> silence{};
    // Only banks the kit has are written. The tables of higher banks keep their old values, but
    // activeBanksMask sets no bit for them.
    const int banks = juce::jmin ((int) kit.banks.size(), PadEngine::numBanks);
    for (int b = 0; b < banks; ++b)
    {
        const auto& bank = kit.banks[(size_t) b];
        padEngine.bankLength[(size_t) b].exchange (bank.length);
        padEngine.bankMute[(size_t) b].exchange (bank.muted);
        padEngine.mixMute[(size_t) b].exchange (bank.mixMute);
        padEngine.bankSolo[(size_t) b].exchange (bank.solo);

        // All 16 lanes are written, also those the bank has no automation for. These get no target
        // and zeros, so a lane from an earlier kit or edit doesn't go on moving a knob.
        for (int lane = 0; lane < 16; ++lane)
        {
            if (lane < (int) bank.automation.size())
            {
                const auto& a = bank.automation[(size_t) lane];
                padEngine.setPadParams (b, lane, ModTarget{ a.target, a.index }, a.values.data());
            }
            else
            {
                padEngine.setPadParams (b, lane, ModTarget{ ModTargetKind::none, -1 }, silence.data());
            }
        }

        for (int p = 0; p < 16; ++p)
            for (int s = 0; s < PadEngine::numSteps; ++s)
            {
                const auto i = (size_t) PadEngine::index (b, p, s);
                padEngine.stepVelocity[i].exchange (bank.steps[(size_t) p][(size_t) s]);
                padEngine.setStep (b, p, s, bank.locks[(size_t) p][(size_t) s]);
                padEngine.stepKnobs[i].exchange (knobWord (bank.knobLocks[(size_t) p][(size_t) s]));
            }
    }

    publishActiveBanks();
    pushSongToEngine();
}

void SamplerStudio::pushSongToEngine()
{
    const int entries = juce::jmin ((int) kit.song.size(), Kit::maxSongSteps);
    for (int i = 0; i < entries; ++i)
    {
        const auto& step = kit.song[(size_t) i];
        // Bank and repeats share one integer, so the engine reads a matching pair: bank 3 played 4
        // times is 3 + 4 * 256 = 1027. The shift binds tighter than the bitwise or. The limits
        // keep the bank within its low byte and make a repeat count of 0 play once.
        padEngine.songEntries[(size_t) i].exchange (juce::jlimit (0, 25, step.bank) | juce::jlimit (1, 16, step.repeats) << 8);
    }
    // Published after the entries, so when a song grows the new entries are in place before the
    // length admits them.
    padEngine.songLength.exchange (entries);
    padEngine.songLoop.exchange (kit.songLoop);
}

void SamplerStudio::pushMixToEngine()
{
    if (mixScratch == nullptr)
        mixScratch = std::make_unique<PadEngine::MixSnapshot>();
    fillMix (*mixScratch, kit.banks);
    padEngine.setMix (*mixScratch);
}

// The pads come from the banks passed in, while buses, master and modulators come from the kit.
// Each pad slot is written, with a default pad past the last bank, because the snapshot may be
// reused and would otherwise carry over old pads.
void SamplerStudio::fillMix (PadEngine::MixSnapshot& mix, const std::vector<Bank>& banks) const
{
    mix.buses = kit.buses;
    mix.master = kit.master;
    mix.mods = kit.mods;

    static const Pad defaultPad;
    for (int b = 0; b < PadEngine::numBanks; ++b)
        for (int p = 0; p < 16; ++p)
        {
            const auto& pad = b < (int) banks.size() ? banks[(size_t) b].pads[(size_t) p] : defaultPad;
            mix.pads[(size_t) (b * 16 + p)] = padParams (pad);
        }

    // The 16 rack processors go to the first pads that use one, in bank and pad order.
    mix.rackOwner.fill (-1);
    int next = 0;
    // Links the two directions. Bank 1, pad 3 is slot 19; if it is the second pad with an active
    // rack, its rack becomes 1 and rackOwner[1] becomes 19. Once the processors are used up the
    // search ends, and later pads keep -1.
    for (int slot = 0; slot < PadEngine::numSlots && next < PadEngine::numRacks; ++slot)
    {
        const int b = slot / 16;
        if (b >= (int) banks.size())
            break;
        if (hasActiveRack (banks[(size_t) b].pads[(size_t) (slot % 16)]))
        {
            mix.pads[(size_t) slot].rack = next;
            mix.rackOwner[(size_t) next] = slot;
            ++next;
        }
    }
}

void SamplerStudio::pushSamplesToEngine()
{
    // Every slot is exchanged first and the old samples freed after one wait,
    // not one wait per replaced sample.
    const double rate = padEngine.deviceRate.load();
    const int banks = juce::jmin ((int) kit.banks.size(), PadEngine::numBanks);
    for (int b = 0; b < PadEngine::numBanks; ++b)
        for (int p = 0; p < 16; ++p)
        {
            const int slot = b * 16 + p;
            // Slots the kit covers are replaced even when the new sample is null, which silences
            // the pad. Slots past it are emptied only if something is left there from a larger
            // kit.
            if (b < banks)
                padEngine.setSample (slot, makePadSample (kit.banks[(size_t) b].pads[(size_t) p], rate), false);
            else if (padEngine.samples[(size_t) slot].load() != nullptr)
                padEngine.setSample (slot, nullptr, false);
        }
    padEngine.purgeRetired();
}

// Builds what the engine plays for one pad. An instrument pad needs no audio and returns early
// with the engine's rate; a sample pad is loaded, cut to its start and end, and stretched if it
// follows the tempo. Null means the pad stays silent, because its file can't be had or memory ran
// out.
std::unique_ptr<PadEngine::Sample> SamplerStudio::makePadSample (const Pad& pad, double targetRate)
{
    auto sample = std::make_unique<PadEngine::Sample>();
    sample->gain = (float) pad.gain;
    sample->pitch = pad.pitch;
    sample->mode = pad.mode;
    sample->choke = pad.choke;

    if (pad.instrument.has_value())
    {
        sample->instrument = true;
        sample->engine = pad.instrument->engine;
        sample->sampleRate = targetRate;
        return sample;
    }

    const auto* audio = loadSample (pad.sample);
    if (audio == nullptr)
        return {};

    auto slice = sliceAudio (audio->buffer, pad.start, pad.end, pad.reverse);
    sample->sampleRate = audio->sampleRate;
    // Without a known source tempo there is nothing to scale from, and at practically the same
    // tempo the untouched cut is kept, at the file's own rate.
    if (pad.sync && pad.sourceBpm > 0 && std::abs (pad.sourceBpm - kit.bpm) > 0.01)
    {
        const double seconds = audio->sampleRate > 0 ? slice.getNumSamples() / audio->sampleRate : 0.0;
        // Keeps the number of beats and changes the time they take. A 2 s cut at 120 BPM holds 4
        // beats; at a kit tempo of 100 they last 120 * 2 / 100 = 2.4 s, which is 115200 samples at
        // 48 kHz.
        const auto length = std::llround (pad.sourceBpm * seconds / kit.bpm * targetRate);
        Audio source;
        source.buffer = std::move (slice);
        source.sampleRate = audio->sampleRate;
        try
        {
            // Audio buffers count samples in an int, so the length is held to that range and to at
            // least one sample. A length that large can still exhaust memory, and the catch turns
            // that into a silent pad.
            slice = fitAudio (source, (int) juce::jlimit<long long> (1, std::numeric_limits<int>::max(), length), targetRate, 0.0);
        }
        catch (const std::bad_alloc&)
        {
            return {};
        }
        // The fitted audio is already at the target rate; keeping the file's rate here would make
        // it play at the wrong speed and pitch.
        sample->sampleRate = targetRate;
    }
    sample->audio = std::move (slice);
    return sample;
}

//==============================================================================
// The sample store

const Audio* SamplerStudio::loadSample (const juce::String& name)
{
    if (name.isEmpty())
        return nullptr;
    // The pointer leads into the map, whose entries stay where they are as others are added, so it
    // holds until this entry is erased or overwritten. A failed decode isn't cached, so a file
    // that turns up later is found on the next call.
    if (const auto found = sampleCache.find (name); found != sampleCache.end())
        return &found->second;
    const auto file = fileIn (samplerFolder().getChildFile ("Samples"), name);
    if (file == juce::File())
        return nullptr;
    auto audio = decodeAudio (file, 0.0, 1.0e9, 60.0);
    if (audio.buffer.getNumSamples() < 1)
        return nullptr;
    return &(sampleCache[name] = std::move (audio));
}

const Audio* SamplerStudio::loadPhraseAudio (const juce::String& name)
{
    if (name.isEmpty())
        return nullptr;
    // Phrases have a cache of their own, since the same file name may exist in both folders.
    if (const auto found = phraseCache.find (name); found != phraseCache.end())
        return &found->second;
    const auto file = fileIn (phrasesFolder(), name);
    if (file == juce::File())
        return nullptr;
    auto audio = decodeAudio (file, 0.0, 1.0e9, 1536.0);
    if (audio.buffer.getNumSamples() < 1)
        return nullptr;
    return &(phraseCache[name] = std::move (audio));
}

juce::String SamplerStudio::saveSample (const Audio& audio, const juce::String& name)
{
    // Cutting at 40 characters can leave a space at the end, hence the trim. Eight characters of a
    // fresh UUID follow, so saving "Kick" twice makes two files, like "Kick 1a2b3c4d.wav", instead
    // of overwriting the first.
    const auto base = tunelark::legalFileName (name).substring (0, 40).trim();
    const auto fileName = base + " " + juce::Uuid().toString().substring (0, 8) + ".wav";
    const auto file = fileIn (samplerFolder().getChildFile ("Samples"), fileName);
    if (file == juce::File() || !writeWav (file, audio.buffer, audio.sampleRate))
        return {};
    // Cached only once the file is written, so that the pad can play it without decoding it again.
    sampleCache[fileName] = audio;
    return fileName;
}

void SamplerStudio::setLayered (int bank, bool on)
{
    if (bank < 0 || bank >= (int) kit.banks.size())
        return;
    // Comes after the range check, so a refused call leaves no empty undo step, and before the
    // change, so the snapshot holds the old state. With an empty label it isn't merged into an
    // earlier step.
    pushUndo ({});
    kit.banks[(size_t) bank].layer = on;
    publishActiveBanks();
    sendEvent ("pads_layer", { { "on", on ? 1 : 0 }, { "banks", juce::countNumberOfBits (activeBanksMask()) } });
    dirty = true;
    sendChangeMessage();
}

//==============================================================================
// Usage events

void SamplerStudio::logFeature (const juce::String& feature)
{
    // The insert reports whether the name was new, so each feature is sent once per studio.
    if (loggedFeatures.insert (feature).second)
        sendEvent ("pads_lab", { { "feature", feature } });
}

void SamplerStudio::logNotesUsed()
{
    if (notesUsedLogged)
        return;
    notesUsedLogged = true;
    sendEvent ("pads_notes", {});
}

//==============================================================================
// The groove's arrangement and transport

void SamplerStudio::rebuildArrangement()
{
    const PhraseLoader loader = [this] (const Phrase& phrase) { return loadPhraseAudio (phrase.file); };
    std::unique_ptr<GrooveEngine::Arrangement> arrangement;
    GrooveArranger::Options options;
    options.track = -1;
    options.unity = false;
    buildArrangement (arrangementCache, arrangement, groove, grooveEngine.sampleRate.load(), loader, options);

    missingPhrases = arrangementCache.missing;
    const auto folder = phrasesFolder();
    // The arranger's list isn't enough: loadPhraseAudio answers from its cache even after a file
    // has gone from the disk. Looking at the files themselves catches that as well.
    for (const auto& phrase : groove.phrases)
    {
        const auto file = fileIn (folder, phrase.file);
        if (file == juce::File() || !file.existsAsFile())
            missingPhrases.insert (phrase.id);
    }

    grooveEngine.masterVolume = (float) groove.masterVolume;
    grooveEngine.limiterOn = groove.limiter;
    grooveEngine.setArrangement (arrangement);
}

void SamplerStudio::publishMonitoring()
{
    // The lane may have been removed since it was armed, and the index must be valid before the
    // tracks are read below.
    if (armedTrack >= (int) groove.tracks.size())
        armedTrack = -1;
    if (armedTrack < 0 || !groove.tracks[(size_t) armedTrack].monitor)
    {
        grooveEngine.monitorSource = 0;
        grooveEngine.monitorStereo = false;
        grooveEngine.monitorLane = -1;
        return;
    }
    const auto& lane = groove.tracks[(size_t) armedTrack];
    grooveEngine.monitorSource = lane.input;
    grooveEngine.monitorStereo = lane.stereo;
    grooveEngine.monitorLane = armedTrack; // last: the engine reads a whole setting once the lane shows
}

void SamplerStudio::startGroove()
{
    std::optional<std::int64_t> start;
    if (state.settings().getBoolValue ("groove.follow", true))
        start = deckBeatInfo();
    // With no deck to follow, the start lies 1024 samples ahead, about 21 ms at 48 kHz, so that it
    // isn't already past when the engine reads it.
    if (!start.has_value())
        start = (std::int64_t) state.engine.sampleCounter.load() + 1024;

    // The start position is written before playing is set, so an engine that sees the groove
    // playing also finds where it begins.
    grooveEngine.startRequest = *start;
    grooveEngine.playing = true;
    sendEvent ("groove_play", { { "bars", groove.bars }, { "tracks", (int) groove.tracks.size() } });
    sendChangeMessage();
}

void SamplerStudio::stopGroove()
{
    grooveEngine.playing = false;
    sendChangeMessage();
}

//==============================================================================
// Deck timing

int SamplerStudio::playingDeck (AppState& app)
{
    const auto qualifies = [&app] (int d)
    {
        const Deck& deck = *app.engine.decks[(size_t) d];
        return deck.shownPlaying() && deck.beatGrid.has_value();
    };
    // When both decks qualify the crossfader decides: deck 1 if it is past the centre towards that
    // side, otherwise deck 0, also at the exact centre or without LiveDecks.
    const bool a = qualifies (0), b = qualifies (1);
    if (a && b)
        return LiveDecks::instance != nullptr && LiveDecks::instance->crossfader > 0 ? 1 : 0;
    return a ? 0 : b ? 1 : -1;
}

namespace
{
// The playing deck's transport and grid, when it has both and moves forward.
struct DeckTiming
{
    // Transport and grid are held by value, so the sums made from them don't change if the deck
    // does.
    Deck::Transport transport;
    tunelark::BeatGrid grid;
};

std::optional<DeckTiming> deckTiming (AppState& app)
{
    const int d = SamplerStudio::playingDeck (app);
    if (d < 0)
        return std::nullopt;
    const Deck& deck = *app.engine.decks[(size_t) d];
    const auto transport = deck.readTransport();
    // A deck standing still or running backwards has no tempo to follow.
    if (!transport.has_value() || !deck.beatGrid.has_value() || !(transport->tempoRatio > 0))
        return std::nullopt;
    return DeckTiming{ *transport, *deck.beatGrid };
}

double openDeviceRate (AppState& app)
{
    auto* device = app.engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    return rate > 0 ? rate : 44100.0;
}
} // namespace

std::optional<double> SamplerStudio::deckTempo() const
{
    const auto timing = deckTiming (state);
    if (!timing.has_value())
        return std::nullopt;
    // The grid gives the track's own tempo at this position and the ratio makes it the one heard:
    // 0.5 s per beat is 120 BPM, and at a ratio of 1.05 that is 126.
    const double beat = timing->grid.secondsPerBeatAt (timing->transport.position);
    const double tempo = beat > 0 ? 60.0 / beat * timing->transport.tempoRatio : 0.0;
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // values.
    if (!(tempo > 0) || !std::isfinite (tempo))
        return std::nullopt;
    return tempo;
}

std::optional<std::int64_t> SamplerStudio::deckBeatInfo() const
{
    const auto timing = deckTiming (state);
    if (!timing.has_value())
        return std::nullopt;
    const auto& grid = timing->grid;
    const double p = timing->transport.position;
    const double e = grid.beatAt (p);
    // Rounds up to a beat and then to a multiple of four. At beat 5.3 this gives 6, then 8. At
    // 7.97 the margin of 0.05 beats lifts it to 8.02, so the result is 12: a bar that close is
    // skipped instead of started late.
    const double n = 4.0 * std::ceil (std::ceil (e + 0.05) * 0.25);
    const double t = grid.timeAt (n);
    // Track seconds become device samples: a bar 1 s ahead at a ratio of 1.25 arrives after 0.8 s,
    // or 38400 samples at 48 kHz. A bar time before the position counts as now.
    const double delay = std::max (t - p, 0.0) / timing->transport.tempoRatio * openDeviceRate (state);
    // Rounding an infinite or NaN value to an integer has no defined result, so it has to be ruled
    // out first.
    if (!std::isfinite (delay))
        return std::nullopt;
    // The delay is counted from the sample time read along with the position, not from the moment
    // of this call, so the time spent in between doesn't shift the start.
    return (std::int64_t) timing->transport.sampleTime + std::llround (delay);
}
