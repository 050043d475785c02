// Sampling from the decks and resampling the pads onto a pad, bar-synchronised.
#include "sampler/studio/SamplerStudio.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "library/DataFolder.h"
#include "library/LegalFileName.h"
#include "sampler/generators/KeySlices.h"
#include "sampler/studio/SamplerStudioFiles.h"

#include <cmath>

using namespace tunelark::sampler;

namespace
{
// Arms timed captures and, once they are full, turns them into a pad sample or a groove phrase.
// sampleFromDeck and resample work out a start and a length in samples, arm a capture and describe
// the job in pendingCapture. watchPendingCapture has to be called repeatedly to collect the
// result, while recordingStatus reads the same state for display. The job counts as pending as
// long as its label is set, and its source number selects which capture is read. matchKey stands
// apart: it retunes a pad to the key of the playing deck.
double deviceRate (AppState& app)
{
    auto* device = app.engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    return rate > 0 ? rate : 44100.0;
}

juce::String barsText (int bars)
{
    return juce::String (bars) + (bars == 1 ? " bar" : " bars");
}

const char* sourceName (int source)
{
    switch (source)
    {
        case 1: return "the pads";
        case 2: return "the groove";
        case 3: return "MIC 1";
        default: return "the master";
    }
}

std::int32_t captureLength (double samples)
{
    // Rounds to whole samples and keeps at least one, with a ceiling that still fits 32 bits.
    return (std::int32_t) juce::jlimit<long long> (1, std::numeric_limits<std::int32_t>::max(), std::llround (samples));
}
} // namespace

void SamplerStudio::sampleFromDeck (int pad, int bars)
{
    const auto start = deckBeatInfo();
    const auto bpm = deckTempo();
    if (!start.has_value() || !bpm.has_value())
    {
        tell ("Play a deck first: sampling starts on its next bar.");
        return;
    }
    // Two bars at 120 BPM on a 48000 Hz device are 8 beats of 24000 samples, 192000 in all.
    const auto length = captureLength (bars * 4 * 60.0 / *bpm * deviceRate (state));
    if (!captureA.arm (*start, length))
    {
        tell ("Couldn't start sampling: not enough memory.");
        return;
    }
    // Bank, pad and tempo are stored now, so choosing another bank while the capture waits or runs
    // doesn't move its destination.
    pendingCapture = PendingCapture{ 0, 0, currentBank, pad, bars, *bpm, "Sampled " + barsText (bars) };
    sendChangeMessage();
}

void SamplerStudio::resample (int pad, int bars)
{
    const double bpm = kit.bpm;
    const double rate = padEngine.deviceRate.load();
    const auto length = captureLength (bars * 4 * 60.0 / bpm * rate);
    const auto clock = (std::int64_t) state.engine.sampleCounter.load();

    // With the pads stopped there is no bar to wait for, so the capture starts 512 samples ahead
    // of the clock.
    std::int64_t start = clock + 512;
    if (padEngine.playing.load())
    {
        const auto origin = padEngine.patternStart.load();
        const auto target = clock + 256;
        const double step = 60.0 / bpm * 0.25 * rate;
        const auto o = (std::int64_t) std::floor ((double) (target - origin) / step);
        // Begins one step before the estimate, since swing can shift a step's real time, and lets
        // the loop below walk forward. At 120 BPM and 48000 Hz a step is 6000 samples; with the
        // origin at 0 and a target of 100000, o is 16 and s starts at 15.
        std::int64_t s = o >= 2 ? o - 1 : 0;
        // Odd steps come late by the swing fraction of a step; even steps stay on the grid.
        const auto at = [&] (std::int64_t k)
        { return origin + std::llround ((double) k * step + ((k & 1) != 0 ? kit.swing * step : 0.0)); };
        // Stops at the first step not before the target. In the example without swing, step 16 at
        // 96000 is too early and step 17 at 102000 is taken.
        while (at (s) < target)
            ++s;
        // Rounds up to a multiple of 16, the next bar line, and keeps a step already on one. Step
        // 17 becomes 32, so the capture starts at 192000; the result is even, so no swing applies.
        s = (s + 15) / 16 * 16;
        start = origin + std::llround (step * (double) s);
    }

    if (!padEngine.capture.arm (start, length))
    {
        tell ("Couldn't start sampling: not enough memory.");
        return;
    }
    pendingCapture = PendingCapture{ 1, 0, currentBank, pad, bars, bpm, "Resampled " + barsText (bars) };
    sendChangeMessage();
}

void SamplerStudio::matchKey (int pad)
{
    if (pad < 0 || pad >= 16 || currentBank < 0 || currentBank >= (int) kit.banks.size())
        return;
    const int deck = playingDeck (state);
    juce::String deckKey;
    if (deck >= 0 && LiveDecks::instance != nullptr)
    {
        const auto id = LiveDecks::instance->decks[(size_t) deck].trackId;
        // The deck knows only its track's id, so the key is looked up in the library. An empty id
        // matches no track.
        for (const auto& track : state.library.tracks)
            if (id.isNotEmpty() && track.id == id)
            {
                deckKey = track.key;
                break;
            }
    }
    if (deckKey.isEmpty())
    {
        tell ("Play a deck with a detected key first.");
        return;
    }
    auto& target = kit.banks[(size_t) currentBank].pads[(size_t) pad];
    if (target.sourceKey.isEmpty())
    {
        tell ("This pad's key isn't known (only sounds from your library have one).");
        return;
    }
    const auto deckClass = parseKey (deckKey);
    const auto padClass = parseKey (target.sourceKey);
    // Keys that can't be parsed end here without a message, and the pad keeps its pitch.
    if (!deckClass.has_value() || !padClass.has_value())
        return;
    // The second modulo makes a negative difference positive, giving 0 to 11 semitones upwards.
    const int d = ((*deckClass - *padClass) % 12 + 12) % 12;
    // Takes the shorter way round, from -6 to 5. Deck class 2 and pad class 9 give 5, so the pad
    // goes up 5; swapped, they give 7, so it goes down 5.
    const int semitones = d < 6 ? d : d - 12;

    editPad (pad, [semitones] (tunelark::sampler::Pad& p) { p.pitch = semitones; });
}

juce::String SamplerStudio::recordingStatus() const
{
    if (!pendingCapture.label.has_value())
        return {};
    const TimedCapture* capture = &captureA;
    switch (pendingCapture.source)
    {
        case 1: capture = &padEngine.capture; break;
        case 2: capture = &grooveEngine.capture; break;
        case 3: capture = &captureB; break;
        default: break;
    }
    if (!capture->isArmed())
        return {};
    // The lower bound of 1 keeps a capture of length zero from dividing by zero.
    const double progress = capture->isDone() ? 0.0 : (double) capture->written() / std::max (capture->length(), 1);
    const juce::String name = sourceName (pendingCapture.source);
    if (progress <= 0)
        return "Waiting for the next bar to record " + name + juce::String::fromUTF8 ("\xe2\x80\xa6");
    return "Recording " + name + " " + juce::String (juce::roundToInt (100 * progress)) + "%";
}

//==============================================================================
// The finished capture (one of the timer's duties)

void SamplerStudio::watchPendingCapture()
{
    if (!pendingCapture.label.has_value())
        return;
    TimedCapture* capture = &captureA;
    // The rate has to belong to whatever filled the capture, or the result would play at the wrong
    // speed. The two engines report their own; the other sources use the device's.
    double rate = deviceRate (state);
    switch (pendingCapture.source)
    {
        case 1:
            capture = &padEngine.capture;
            rate = padEngine.deviceRate.load();
            break;
        case 2:
            capture = &grooveEngine.capture;
            rate = grooveEngine.sampleRate.load();
            break;
        case 3: capture = &captureB; break;
        default: break;
    }
    // A capture that is no longer armed will never finish, so the job is dropped and the status
    // text goes with it.
    if (!capture->isArmed())
    {
        pendingCapture.label.reset();
        sendChangeMessage();
        return;
    }
    if (!capture->isDone())
        return;
    auto taken = capture->take();
    const auto pending = pendingCapture;
    // The label is cleared before anything is saved, so a save that fails is reported once and not
    // tried again on the next call.
    pendingCapture.label.reset();
    if (!taken.has_value())
        return;

    Audio audio;
    audio.buffer = std::move (taken->buffer);
    audio.sampleRate = rate;
    const auto label = *pending.label;

    if (pending.toGroove != 0)
    {
        Phrase phrase;
        phrase.id = newPhraseId();
        phrase.name = label;
        // The id in the name keeps phrases with the same label, such as two captures of equal
        // length, in separate files.
        phrase.file = tunelark::legalFileName (label) + " " + phrase.id + ".wav";
        phrase.bpm = pending.bpm;
        phrase.bars = pending.bars;
        phrase.gain = 1;
        const auto file = studiofiles::fileIn (studiofiles::phrasesFolder(), phrase.file);
        if (file == juce::File() || !writeWav (file, audio.buffer, rate))
        {
            // Nothing was added, so nothing is reported as made.
            tell ("Couldn't save the captured phrase: " +
                  studiofiles::writeFailureReason ((std::int64_t) audio.buffer.getNumSamples() * 6) + ".");
            sendChangeMessage();
            return;
        }
        phraseCache[phrase.file] = audio;
        pushGrooveUndo ({});
        groove.phrases.push_back (phrase);
        selectedPhrase = phrase.id;
        if (Analytics::isEnabled())
            Analytics::send ("groove_phrase", { { "source", pending.source == 0 ? "master" : "pads" }, { "bars", pending.bars } });
    }
    else
    {
        // The sample is written before the pad is touched, so a failed write leaves the pad as it was.
        const auto file = saveSample (audio, label);
        if (file.isEmpty())
        {
            // The size given for the failure message counts 6 bytes per sample: 192000 samples
            // make 1152000 bytes.
            tell ("Couldn't save the sampled audio: " + studiofiles::writeFailureReason ((std::int64_t) audio.buffer.getNumSamples() * 6) +
                  ".");
            sendChangeMessage();
            return;
        }
        // Comes after the save, so a failed one adds no undo entry, and before the pad changes, so
        // the entry holds its old content.
        pushUndo ({});
        // The kit may have lost banks since the capture was armed; the index is then pulled back
        // to the last one.
        const int bank = juce::jlimit (0, (int) kit.banks.size() - 1, pending.bank);
        const int padIndex = juce::jlimit (0, 15, pending.pad);

        bool sampled = true;
        if (pending.source == 1)
        {
            // A resample counts as sampled only if some pad marked so has content and at least one
            // step within its bank's length. Every bank of the kit is searched, not just the one
            // being played.
            sampled = false;
            for (const auto& b : kit.banks)
                for (int p = 0; p < 16 && !sampled; ++p)
                {
                    const auto& other = b.pads[(size_t) p];
                    if (!other.sampled || (other.sample.isEmpty() && !other.instrument.has_value()))
                        continue;
                    const int steps = std::min (b.length, 64);
                    for (int s = 0; s < steps; ++s)
                        if (b.steps[(size_t) p][(size_t) s] != 0)
                        {
                            sampled = true;
                            break;
                        }
                }
        }

        auto& pad = kit.banks[(size_t) bank].pads[(size_t) padIndex];
        // Resets the whole pad first, so an instrument or pitch it had before doesn't affect the
        // new sample.
        pad = Pad{};
        pad.name = label;
        pad.sample = file;
        pad.sourceBpm = pending.bpm;
        pad.sync = true;
        pad.sampled = sampled;
        padEngine.setSample (bank * 16 + padIndex, makePadSample (pad, padEngine.deviceRate.load()));
        if (Analytics::isEnabled())
            Analytics::send ("pads_sample", { { "source", pending.source == 0 ? "master" : pending.source == 3 ? "input" : "resample" } });
    }
    // Reached for a new phrase as well as a new pad sample, but not after a failed save, which
    // changes nothing in the kit.
    dirty = true;
    sendChangeMessage();
}
