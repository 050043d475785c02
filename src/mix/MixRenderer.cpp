/*
 * Renders the clips of two rows into one stereo stream, in chunks of at most 512 frames. For each
 * chunk, render frees the voices whose clip has ended, starts the clips that are due, then has
 * each voice read file frames, stretch them, apply gains and effects and add the result to the
 * output. A starting voice opens its readers, places its read position and primes a stretcher;
 * later chunks read on from there. Time is the last seek plus a frame count, and rates and gains
 * are looked up from it anew for each chunk.
 */
#include "mix/MixRenderer.h"

#include "library/FormatManager.h"
#include "library/Mix.h"
#include "stems/StemFilesLookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Files claiming a rate outside this range are damaged (or of no use to a
// mix): stretching from them would need absurd amounts of input per chunk.
constexpr double lowestFileRate = 1000, highestFileRate = 768000;

// A voice moves between its stems stretched apart and their sum in an
// equal-power cross-fade of this length (the two stretchers' phases don't
// match); it takes the sum only for at least `pairLeastSeconds` more.
constexpr double pairFadeSeconds = 0.1, pairLeastSeconds = 1;

// Keeps damaged float files from poisoning the stretcher, the echo and the
// reverb with infinities or NaNs, which would never leave their state.
void sanitise (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto v = x[i];
        // Only a NaN differs from itself, so it becomes 0; infinities pass the test and are
        // clamped to 64 or -64.
        x[i] = v == v ? std::clamp (v, -64.0f, 64.0f) : 0.0f;
    }
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    if (!file.existsAsFile())
        return nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    // The rate tests are negated so that a NaN rate, for which both comparisons are false, is
    // refused too. readPair turns the null result into silence.
    if (reader == nullptr || reader->numChannels < 1 || !(reader->sampleRate >= lowestFileRate) || !(reader->sampleRate <= highestFileRate))
        return nullptr;
    return reader;
}

// Reads frames of a file's first two channels (a mono file on both) into a
// channel pair; whatever can't be read (before the start, past the end, no
// reader, a failed read) is silence.
void readPair (juce::AudioFormatReader* reader, float* left, float* right, juce::int64 start, int frames)
{
    if (frames <= 0)
        return;
    if (reader != nullptr)
    {
        float* pair[2] = { left, right };
        // The buffer only refers to the caller's memory, so the reader decodes straight into left
        // and right, which must both hold that many frames.
        juce::AudioBuffer<float> view (pair, 2, frames);
        if (reader->read (&view, 0, frames, start, true, true))
        {
            sanitise (left, frames);
            sanitise (right, frames);
            return;
        }
    }
    // Also reached after a failed read, which may have filled part of the block.
    std::fill (left, left + frames, 0.0f);
    std::fill (right, right + frames, 0.0f);
}

// Order counts, since readers and stretcher channels are matched to stems by index.
bool sameStems (const std::vector<tunelark::StemFile>& a, const std::vector<tunelark::StemFile>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].file != b[i].file)
            return false;
    return true;
}
} // namespace

// The lengths are worked out from the checked sampleRate, not the raw argument, which relies on
// sampleRate being declared before them in the class. At 48000 Hz they are 5760 and 1440 frames,
// and the pair fade is 4800.
MixRenderer::MixRenderer (tunelark::MixTimeline timelineToPlay, std::map<std::string, juce::File> entryFiles, double rate)
    : timeline (std::move (timelineToPlay)), files (std::move (entryFiles)), sampleRate (rate > 0 && std::isfinite (rate) ? rate : 44100.0),
      blockSamples ((int) (0.12 * sampleRate)),
      intervalSamples ((int) (0.03 * sampleRate)), baseStems{ tunelark::StemKind::vocals, tunelark::StemKind::drums,
                                                              tunelark::StemKind::bass, tunelark::StemKind::other },
      pairFadeFrames (std::max (1, (int) (pairFadeSeconds * sampleRate)))
{
    for (auto& voice : voices)
    {
        voice = std::make_unique<Voice> (sampleRate);
        voice->fileRate = 44100;
        // Two channels match the initial Voice::channels, so startClip reconfigures only for a
        // clip with another count. The pair stretcher stays at two for good.
        voice->stretcher.configure (2, blockSamples, intervalSamples, false);
        // A starting size: growInput enlarges it when priming, a fast clip or more stems need
        // more.
        voice->input.setSize (2, 2 * chunkFrames);
        voice->stemOutput.setSize (2 * maxStems, chunkFrames);
        voice->pairStretcher.configure (2, blockSamples, intervalSamples, false);
        voice->pairInput.setSize (2, 2 * chunkFrames);
        voice->pairOutput.setSize (2, chunkFrames);
    }
    scratch.setSize (2, chunkFrames);

    // A file without stems gets no entry here, and that absence is what later sends openSources to
    // the whole file.
    if (tunelark::stemFilesLookup)
        for (const auto& [entry, file] : files)
            if (auto list = tunelark::stemFilesLookup (file); list.has_value() && !list->empty())
                stems[entry] = std::move (*list);

    // Each clip starts sounding at its start or its cue in (a quarter-bar
    // crossfade earlier when joined), and never before the mix does.
    clipStartTimes.reserve (timeline.clips.size());
    for (int m = 0; m < (int) timeline.clips.size(); ++m)
        clipStartTimes.push_back (timeline.timeAtBar (std::max (clipStartBar (m), timeline.originBar)));

    // A clip with an echo lane, or handing over with an echo, may send to
    // its voice's echo until it ends.
    echoUntilBar[0] = echoUntilBar[1] = -std::numeric_limits<double>::infinity();
    // A voice without such a clip keeps minus infinity, so render's test against the current bar
    // fails for it throughout.
    for (int m = 0; m < (int) timeline.clips.size(); ++m)
    {
        const auto& c = timeline.clips[(size_t) m];
        const auto echoOut =
            (size_t) m < timeline.transitions.size() && timeline.transitions[(size_t) m].spec.preset == tunelark::TransitionSpec::echoOut;
        if (c.automation.count (tunelark::echoLane) != 0 || echoOut)
        {
            auto& until = echoUntilBar[c.row & 1];
            until = std::max (until, clipEndBar (m));
        }
    }

    unevenSpans.resize (timeline.clips.size());
    for (size_t m = 0; m < timeline.clips.size(); ++m)
        if (const auto found = stems.find (timeline.clips[m].entryId); found != stems.end())
        {
            // Cut to the same leading stems that openSources plays, so the spans are judged on
            // just what is heard. Clips without stems keep an empty list.
            std::vector<tunelark::StemKind> kinds;
            for (size_t s = 0; s < std::min (found->second.size(), (size_t) maxStems); ++s)
                kinds.push_back (found->second[s].kind);
            unevenSpans[m] = timeline.unevenStemSpans ((int) m, kinds);
        }
}

MixRenderer::~MixRenderer() = default;

MixRenderer::Source MixRenderer::checkSource (const juce::File& file)
{
    double seconds = 0;
    return checkSource (file, seconds);
}

MixRenderer::Source MixRenderer::checkSource (const juce::File& file, double& seconds)
{
    // The starting value for the minimum taken below: stems of 180 and 179.5 seconds give 179.5.
    // After a missing or unreadable result the value is not a playable length.
    seconds = std::numeric_limits<double>::infinity();
    const auto check = [&seconds] (const juce::File& f)
    {
        if (!f.existsAsFile())
            return Source::missing;
        const auto reader = openReader (f);
        if (reader == nullptr || reader->lengthInSamples <= 0)
            return Source::unreadable;
        if (reader->sampleRate > 0)
            seconds = std::min (seconds, (double) reader->lengthInSamples / reader->sampleRate);
        return Source::readable;
    };
    if (tunelark::stemFilesLookup)
        if (auto list = tunelark::stemFilesLookup (file); list.has_value() && !list->empty())
        {
            // The first stem that fails decides the result for the whole track. Stems past the
            // limit are never played, so they aren't checked.
            for (size_t i = 0; i < std::min (list->size(), (size_t) maxStems); ++i)
                if (const auto s = check ((*list)[i].file); s != Source::readable)
                    return s;
            return Source::readable;
        }
    return check (file);
}

double MixRenderer::clipStartBar (int clip) const noexcept
{
    const auto& c = timeline.clips[(size_t) clip];
    // Half of the quarter-bar cross-fade lies before the cue: a joined clip with fromBar 20 starts
    // at 19.875. With startBar 20 as well it starts at 20, since a clip can't sound before its own
    // start.
    return std::max (c.startBar, c.joinedPrev ? c.fromBar - 0.125 : c.fromBar);
}

double MixRenderer::clipEndBar (int clip) const noexcept
{
    const auto& c = timeline.clips[(size_t) clip];
    // The mirror of clipStartBar: with toBar 32 and a joined next clip the end is 32.125, unless
    // the clip's own length runs out sooner.
    return std::min (c.joinedNext ? c.toBar + 0.125 : c.toBar, c.startBar + c.lengthBars);
}

std::array<MixRenderer::VoiceStatus, 2> MixRenderer::status() const
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return published;
}

void MixRenderer::seek (double seconds)
{
    // A NaN or infinite time becomes 0. Counting whole frames from this base, instead of adding up
    // seconds, keeps rounding errors from piling up in position().
    seekBase = std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0;
    framesRendered = 0;
    for (auto& voice : voices)
    {
        // With no clip set, the next render call starts whichever clip spans the new position,
        // partway in if need be. Readers stay open so they can be reused.
        voice->clip = -1;
        voice->effects.clear();
        voice->stretcher.reset();
        voice->pairStretcher.reset();
    }
}

void MixRenderer::idle (Voice& voice) noexcept
{
    // The effects keep their state, so the clip's echo can ring out through processIdle.
    voice.clip = -1;
}

int MixRenderer::render (juce::AudioBuffer<float>& output, int numSamples)
{
    const juce::ScopedNoDenormals noDenormals;
    std::array<VoiceStatus, 2> noted;
    int written = 0;

    if (numSamples > 0 && output.getNumChannels() >= 2)
    {
        numSamples = std::min (numSamples, output.getNumSamples());
        // The last frame is the one that starts before the mix end plus the tail.
        const auto tail = std::isfinite (tailSeconds) ? std::max (0.0, tailSeconds) : 0.0;
        const auto stop = timeline.timeAtBar (timeline.endBar()) + tail;
        // Counted from seekBase, like framesRendered. Taking off 1e-6 keeps a rounding error from
        // adding a frame: 480000.0000000001 gives 480000, not 480001. The lower bound makes a seek
        // past the end render nothing, and the upper one keeps the cast in range.
        const auto stopFrame = (juce::int64) std::clamp (std::ceil ((stop - seekBase) * sampleRate - 1e-6), -1.0, 1e15);

        while (written < numSamples && framesRendered < stopFrame)
        {
            auto n = (int) std::min<juce::int64> (std::min (chunkFrames, numSamples - written), stopFrame - framesRendered);
            const auto now = position();

            // Cut the chunk where a clip starts, so it starts on a chunk's first frame.
            for (const auto t : clipStartTimes)
            {
                // Rounding agrees with the test for started below: a clip 0.4 frames away gives 0
                // and starts now, one 0.5 away gives 1 and cuts the chunk. Clips of a voice left
                // out by onlyVoice count too, so that chunks fall alike when the voices are
                // rendered apart and their sum stays exact.
                const auto k = std::llround ((t - now) * sampleRate);
                if (k >= 1 && k < n)
                    n = (int) k;
            }

            const auto u = timeline.barAtTime (now);

            // A voice keeps its clip until that clip's span ends, even when the
            // next clip of its row has already begun (a very short clip between
            // two long transitions); that one then starts at the bar reached.
            for (auto& voice : voices)
                if (voice->clip >= 0 && u >= clipEndBar (voice->clip))
                    idle (*voice);
            // Ended clips were released just before, so a clip can take over its row's voice in
            // the same chunk. When several clips of a row qualify, the lowest index wins.
            for (int m = 0; m < (int) timeline.clips.size(); ++m)
            {
                // Started: its first frame is this chunk's first (within half a frame).
                const auto started = (clipStartTimes[(size_t) m] - now) * sampleRate < 0.5;
                const auto v = timeline.clips[(size_t) m].row & 1;
                auto& voice = *voices[(size_t) v];
                if (started && u < clipEndBar (m) && voice.clip < 0 && (onlyVoice < 0 || v == onlyVoice))
                    startClip (voice, m, u, now);
            }

            output.clear (0, written, n);
            output.clear (1, written, n);
            for (size_t v = 0; v < voices.size(); ++v)
            {
                if (onlyVoice >= 0 && (int) v != onlyVoice)
                    continue;
                auto& voice = *voices[v];
                // renderStems adds to scratch, and an idle voice passes it on as silent input, so
                // the previous voice's chunk must be gone.
                scratch.clear (0, n);
                auto* left = scratch.getWritePointer (0);
                auto* right = scratch.getWritePointer (1);
                voice.effects.setEchoHeardLater (u < echoUntilBar[v]);
                if (voice.clip >= 0)
                {
                    renderClip (voice, u, now, n);
                    voice.effects.process (timeline, voice.clip, u, left, right, n);
                }
                else
                {
                    voice.effects.processIdle (left, right, n);
                }
                output.addFrom (0, written, scratch, 0, 0, n);
                output.addFrom (1, written, scratch, 1, 0, n);

                auto& note = noted[v];
                note.clip = voice.clip;
                note.echo = voice.effects.echoTarget();
                if (voice.clip >= 0)
                {
                    note.rate = voice.rate;
                    note.gain = voice.gain;
                    // readPosition includes the frames read ahead to prime the stretcher, so this
                    // runs ahead of what is heard.
                    note.sourceSeconds = (double) voice.readPosition / voice.fileRate;
                }
            }

            written += n;
            framesRendered += n;
        }
    }
    // No chunk ran, so both clips are reported as -1, but the echo targets are still filled in.
    if (written == 0)
        for (size_t v = 0; v < voices.size(); ++v)
            noted[v].echo = voices[v]->effects.echoTarget();

    // Held only for the copy, so a thread asking for status never waits for a chunk to render.
    const juce::SpinLock::ScopedLockType lock (statusLock);
    published = noted;
    return written;
}

void MixRenderer::openSources (Voice& voice, int clip)
{
    const auto& entry = timeline.clips[(size_t) clip].entryId;
    if (const auto found = stems.find (entry); found != stems.end())
    {
        voice.stemsMode = true;
        const auto& list = found->second;
        const std::vector<tunelark::StemFile> wanted (list.begin(),
                                                      list.begin() + (std::ptrdiff_t) std::min (list.size(), (size_t) maxStems));
        // Readers are kept when the next clip plays the same stems, as with a track cut into
        // several clips. A null first reader forces another attempt to open them.
        if (!sameStems (wanted, voice.stems) || voice.stemReaders.empty() || voice.stemReaders.front() == nullptr)
        {
            voice.stems = wanted;
            voice.stemReaders.clear();
            for (const auto& stem : voice.stems)
                voice.stemReaders.push_back (openReader (stem.file));
        }
        return;
    }

    // The stem list and its readers stay in the voice for a later clip, so other code must go by
    // stemsMode, not by whether the list is empty.
    voice.stemsMode = false;
    const auto found = files.find (entry);
    // An unknown entry gives an empty File, which openReader refuses, so the clip plays silence.
    const auto file = found != files.end() ? found->second : juce::File();
    if (file != voice.file || voice.reader == nullptr)
    {
        voice.file = file;
        voice.reader = openReader (file);
    }
}

// The order of steps matters: pairFits needs the clip set and pairWanted cleared, the read
// position needs the rate of the opened reader, and the priming length needs both that rate and
// the configured stretcher.
void MixRenderer::startClip (Voice& voice, int clip, double bar, double now)
{
    const auto& c = timeline.clips[(size_t) clip];
    voice.clip = clip;
    voice.effects.startClip ((float) timeline.laneValueAt (clip, tunelark::volumeLane, bar));
    // Starting at 0 makes the gains ramp up over the first chunk, so a clip entered in the middle
    // of a sound doesn't click.
    voice.previousMeanGain = 0;
    voice.previousPairGain = 0;
    voice.pairWanted = false;
    voice.pairWeight = 0;
    std::fill (std::begin (voice.previousStemGains), std::end (voice.previousStemGains), 0.0f);
    voice.inputFraction = 0;

    openSources (voice, clip);

    auto* first = voice.stemsMode ? (voice.stemReaders.empty() ? nullptr : voice.stemReaders.front().get()) : voice.reader.get();
    // The first stem's rate stands for all of them, since they are read at the same frame numbers.
    // Without a reader the output rate keeps the divisions by fileRate valid.
    voice.fileRate = first != nullptr && first->sampleRate > 0 ? first->sampleRate : sampleRate;

    const auto channels = voice.stemsMode ? 2 * (int) voice.stems.size() : 2;
    // Four stems need 8 channels. An unchanged count skips the configuring; the reset below clears
    // the old clip's sound either way.
    if (channels != voice.channels && channels > 0)
    {
        voice.stretcher.configure (channels, blockSamples, intervalSamples, false);
        voice.channels = channels;
    }

    // The frame of the file that belongs to this bar.
    const auto seconds = (bar - c.firstBeatBar) * 240 / c.bpm + c.firstBeat;
    // A bar of four beats lasts 240 / bpm seconds. Bar 8 with firstBeatBar 4, 120 bpm and
    // firstBeat 0.5 gives 4 * 2 + 0.5 = 8.5 seconds, frame 374850 at 44100 Hz. A negative frame is
    // allowed and reads as silence; the clamp keeps llround in range.
    voice.readPosition = std::llround (std::clamp (seconds * voice.fileRate, -1e15, 1e15));

    for (auto* stretcher : { &voice.stretcher, &voice.pairStretcher })
    {
        stretcher->reset();
        // File frames go in without resampling, so a 44100 Hz file would sound too high at 48000
        // Hz; the factor 0.91875 brings the pitch back down.
        stretcher->setTransposeFactor ((float) (voice.fileRate / sampleRate), 1.0f);
    }

    // Prime the stretcher so that its first output belongs to this bar.
    const auto r = timeline.rateFor (clip, bar);
    voice.rate = r;
    voice.gain = 0;
    const auto priming = primingFrames (voice, r);
    // This moves readPosition past the priming frames, so the first chunk reads on exactly where
    // they end.
    readInput (voice, priming);
    if (voice.stemsMode && pairFits (voice, bar, now))
    {
        // The sum begins at full weight, as there is nothing yet to fade from; the other stretcher
        // stays unprimed until primePath is needed.
        voice.pairWanted = true;
        voice.pairWeight = 1;
        sumPairs (voice, priming);
        voice.pairStretcher.seek (voice.pairInput.getArrayOfReadPointers(), priming);
    }
    else
    {
        voice.stretcher.seek (voice.input.getArrayOfReadPointers(), priming);
    }
}

int MixRenderer::primingFrames (const Voice& voice, double rate) const noexcept
{
    // The output latency counts output frames, so it is converted to file frames. With latencies
    // of 2880 each, say, rate 1 and a 44100 Hz file at 48000 Hz, this is 2880 + 2646 = 5526.
    return (int) (voice.stretcher.inputLatency() + voice.stretcher.outputLatency() * rate * voice.fileRate / sampleRate);
}

bool MixRenderer::pairFits (const Voice& voice, double bar, double now) const
{
    if (voice.stems.size() < 2 || voice.clip < 0)
        return false;
    // The next bar from which the stems may differ, if any.
    auto next = std::numeric_limits<double>::infinity();
    // Relies on the spans being in bar order, as the first one not yet over decides. A span ending
    // exactly at this bar still counts as running.
    for (const auto& span : unevenSpans[(size_t) voice.clip])
    {
        if (span.to < bar)
            continue;
        if (span.from <= bar)
            return false;
        next = span.from;
        break;
    }
    if (!std::isfinite (next))
        return true;
    // Room to fade back to the stems apart before they differ; to take the
    // sum at all, a while more.
    const auto lead = (timeline.timeAtBar (next) - now) * sampleRate;
    // At 48000 Hz, taking the sum needs 4800 + 48000 frames of room, but keeping it only 4800 +
    // 1024. The gap stops a voice from flipping between the paths, and the two spare chunks are
    // there because this is decided only once per chunk.
    return lead >= pairFadeFrames + (voice.pairWanted ? 2.0 * chunkFrames : pairLeastSeconds * sampleRate);
}

void MixRenderer::primePath (Voice& voice, bool pair, double rate)
{
    // The path faded to starts from the frames the other one was fed last,
    // so both put out the same instant.
    const auto priming = primingFrames (voice, rate);
    // Reads again the frames just before readPosition and leaves readPosition alone, so the next
    // readInput follows without a gap. It overwrites voice.input, so it must run before the
    // chunk's own input is read.
    readStems (voice, voice.readPosition - priming, priming);
    if (pair)
    {
        sumPairs (voice, priming);
        voice.pairStretcher.seek (voice.pairInput.getArrayOfReadPointers(), priming);
    }
    else
    {
        voice.stretcher.seek (voice.input.getArrayOfReadPointers(), priming);
    }
}

void MixRenderer::sumPairs (Voice& voice, int frames)
{
    if (voice.pairInput.getNumSamples() < frames)
        voice.pairInput.setSize (2, frames, false, false, true);
    // The sum isn't scaled: when all stems share one gain, that gain times the sum equals the
    // stems scaled one by one. The stems' frames must already be in voice.input.
    for (int c = 0; c < 2; ++c)
    {
        auto* sum = voice.pairInput.getWritePointer (c);
        std::copy (voice.input.getReadPointer (c), voice.input.getReadPointer (c) + frames, sum);
        for (size_t s = 1; s < voice.stems.size(); ++s)
        {
            const auto* stem = voice.input.getReadPointer ((int) (2 * s) + c);
            for (int i = 0; i < frames; ++i)
                sum[i] += stem[i];
        }
    }
}

void MixRenderer::readInput (Voice& voice, int frames)
{
    frames = std::max (frames, 0);
    if (voice.stemsMode)
        readStems (voice, voice.readPosition, frames);
    else
    {
        growInput (voice, frames);
        readPair (voice.reader.get(), voice.input.getWritePointer (0), voice.input.getWritePointer (1), voice.readPosition, frames);
    }
    // Moves on even when the read failed, so a damaged passage costs silence but not sync.
    voice.readPosition += frames;
}

void MixRenderer::readStems (Voice& voice, juce::int64 start, int frames)
{
    frames = std::max (frames, 0);
    growInput (voice, frames);
    // All stems are read from the same frame to stay aligned, each into its own channel pair:
    // index 2 fills channels 4 and 5.
    for (size_t s = 0; s < voice.stems.size(); ++s)
        readPair (voice.stemReaders[s].get(), voice.input.getWritePointer ((int) (2 * s)), voice.input.getWritePointer ((int) (2 * s + 1)),
                  start, frames);
}

void MixRenderer::growInput (Voice& voice, int frames)
{
    // Only ever grows, and doesn't keep the contents, so it has to run before frames are read into
    // the buffer.
    if (voice.input.getNumChannels() < voice.channels || voice.input.getNumSamples() < frames)
        voice.input.setSize (std::max (voice.channels, voice.input.getNumChannels()), std::max (frames, voice.input.getNumSamples()), false,
                             false, true);
}

void MixRenderer::renderClip (Voice& voice, double bar, double now, int n)
{
    const auto r = timeline.rateFor (voice.clip, bar);
    voice.rate = r;
    // The fraction of a frame left over is carried on, so the clip doesn't drift from the
    // timeline. At rate 1.02 with a 44100 Hz file at 48000 Hz, 512 frames need 479.808: 479 are
    // read now, and the next chunk's 480.616 gives 480.
    const auto wanted = r * n * voice.fileRate / sampleRate + voice.inputFraction;
    const auto q = (int) wanted;
    voice.inputFraction = wanted - q;

    if (voice.stemsMode)
        if (const auto fits = pairFits (voice, bar, now); fits != voice.pairWanted)
        {
            // The path faded to starts where the other one is, unless it still sounds.
            if (fits ? voice.pairWeight <= 0 : voice.pairWeight >= 1)
                primePath (voice, fits, r);
            // A fade turned round midway keeps its weight and goes back from there, since both
            // stretchers were being fed all along.
            voice.pairWanted = fits;
        }
    readInput (voice, q);

    auto* left = scratch.getWritePointer (0);
    auto* right = scratch.getWritePointer (1);

    if (!voice.stemsMode)
    {
        float* outs[2] = { left, right };
        voice.stretcher.process (voice.input.getArrayOfReadPointers(), q, outs, n);
        // A whole file can't follow the gains of single stems, so it takes their mean over the
        // four base kinds.
        const auto g = (float) timeline.meanStemGainAt (voice.clip, bar, baseStems);
        const auto from = voice.previousMeanGain;
        for (int i = 0; i < n; ++i)
        {
            const auto k = MixLaneEffects::ramp (from, g, i, n);
            left[i] *= k;
            right[i] *= k;
        }
        voice.previousMeanGain = g;
        voice.gain = g;
        return;
    }

    renderStems (voice, bar, q, n);
}

void MixRenderer::renderStems (Voice& voice, double bar, int q, int n)
{
    auto* left = scratch.getWritePointer (0);
    auto* right = scratch.getWritePointer (1);

    float gains[maxStems] = {};
    double sum = 0;
    for (size_t s = 0; s < voice.stems.size(); ++s)
    {
        gains[s] = (float) timeline.stemGainAt (voice.clip, voice.stems[s].kind, bar);
        sum += gains[s];
    }
    // This is the gain of the summed path. Where the sum plays alone the stems' gains are equal,
    // so the mean is their common value.
    const auto mean = voice.stems.empty() ? 0.0 : sum / (double) voice.stems.size();

    // Which paths sound, and in a cross-fade each one's share frame by frame.
    const auto apart = !(voice.pairWanted && voice.pairWeight >= 1);
    // Weight 0 and not wanted plays the stems alone, weight 1 and wanted the sum alone. In the
    // other cases both run, including weight 1 just after the sum is given up.
    const auto paired = voice.pairWanted || voice.pairWeight > 0;
    // The arrays hold one chunk, so n must not exceed chunkFrames; render sees to that.
    float apartShare[chunkFrames], pairShare[chunkFrames];
    const auto fading = apart && paired;
    if (fading)
    {
        // At 48000 Hz each frame moves the weight by 1/4800, so a fade spans about ten full
        // chunks. At weight 0.5 both shares are about 0.707, and their squares add up to 1.
        const auto step = (voice.pairWanted ? 1.0f : -1.0f) / (float) pairFadeFrames;
        auto w = voice.pairWeight;
        for (int i = 0; i < n; ++i)
        {
            w = std::clamp (w + step, 0.0f, 1.0f);
            pairShare[i] = std::sin (w * juce::MathConstants<float>::halfPi);
            apartShare[i] = std::cos (w * juce::MathConstants<float>::halfPi);
        }
        // Carried into the next chunk. The clamp lets it land on exactly 0 or 1, which the tests
        // for a finished fade rely on.
        voice.pairWeight = w;
    }

    if (apart)
    {
        voice.stretcher.process (voice.input.getArrayOfReadPointers(), q, voice.stemOutput.getArrayOfWritePointers(), n);
        for (size_t s = 0; s < voice.stems.size(); ++s)
        {
            const auto g = gains[s];
            const auto from = voice.previousStemGains[s];
            const auto* stemLeft = voice.stemOutput.getReadPointer ((int) (2 * s));
            const auto* stemRight = voice.stemOutput.getReadPointer ((int) (2 * s + 1));
            for (int i = 0; i < n; ++i)
            {
                const auto k = MixLaneEffects::ramp (from, g, i, n) * (fading ? apartShare[i] : 1.0f);
                left[i] += stemLeft[i] * k;
                right[i] += stemRight[i] * k;
            }
        }
    }
    if (paired)
    {
        // Both paths take the same q frames and put out n, which keeps them in step through a
        // fade. The sum is made only here, so stems playing apart don't pay for it.
        sumPairs (voice, q);
        voice.pairStretcher.process (voice.pairInput.getArrayOfReadPointers(), q, voice.pairOutput.getArrayOfWritePointers(), n);
        const auto g = (float) mean;
        const auto from = voice.previousPairGain;
        const auto* pairLeft = voice.pairOutput.getReadPointer (0);
        const auto* pairRight = voice.pairOutput.getReadPointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto k = MixLaneEffects::ramp (from, g, i, n) * (fading ? pairShare[i] : 1.0f);
            left[i] += pairLeft[i] * k;
            right[i] += pairRight[i] * k;
        }
    }

    // Both paths keep their gains, so either can take over without a jump.
    for (size_t s = 0; s < voice.stems.size(); ++s)
        voice.previousStemGains[s] = gains[s];
    voice.previousPairGain = (float) mean;
    voice.gain = mean;
}
