#include "mix/MixRenderer.h"

#include "library/FormatManager.h"
#include "library/Mix.h"
#include "stems/StemFilesLookup.h"

#include <algorithm>
#include <cmath>

namespace
{
// Files claiming a rate outside this range are damaged (or of no use to a
// mix): stretching from them would need absurd amounts of input per chunk.
constexpr double lowestFileRate = 1000, highestFileRate = 768000;

// Keeps damaged float files from poisoning the stretcher, the echo and the
// reverb with infinities or NaNs, which would never leave their state.
void sanitise (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto v = x[i];
        x[i] = v == v ? std::clamp (v, -64.0f, 64.0f) : 0.0f;
    }
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    if (!file.existsAsFile())
        return nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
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
        juce::AudioBuffer<float> view (pair, 2, frames);
        if (reader->read (&view, 0, frames, start, true, true))
        {
            sanitise (left, frames);
            sanitise (right, frames);
            return;
        }
    }
    std::fill (left, left + frames, 0.0f);
    std::fill (right, right + frames, 0.0f);
}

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

MixRenderer::MixRenderer (tunelark::MixTimeline timelineToPlay, std::map<std::string, juce::File> entryFiles, double rate)
    : timeline (std::move (timelineToPlay)), files (std::move (entryFiles)), sampleRate (rate > 0 && std::isfinite (rate) ? rate : 44100.0),
      blockSamples ((int) (0.12 * sampleRate)),
      intervalSamples ((int) (0.03 * sampleRate)), baseStems{ tunelark::StemKind::vocals, tunelark::StemKind::drums,
                                                              tunelark::StemKind::bass, tunelark::StemKind::other }
{
    for (auto& voice : voices)
    {
        voice = std::make_unique<Voice> (sampleRate);
        voice->fileRate = 44100;
        voice->stretcher.configure (2, blockSamples, intervalSamples, false);
        voice->input.setSize (2, 2 * chunkFrames);
        voice->stemOutput.setSize (2 * maxStems, chunkFrames);
    }
    scratch.setSize (2, chunkFrames);

    if (tunelark::stemFilesLookup)
        for (const auto& [entry, file] : files)
            if (auto list = tunelark::stemFilesLookup (file); list.has_value() && !list->empty())
                stems[entry] = std::move (*list);

    // Each clip starts sounding at its start or its cue in (a quarter-bar
    // crossfade earlier when joined), and never before the mix does.
    clipStartTimes.reserve (timeline.clips.size());
    for (int m = 0; m < (int) timeline.clips.size(); ++m)
        clipStartTimes.push_back (timeline.timeAtBar (std::max (clipStartBar (m), timeline.originBar)));
}

MixRenderer::~MixRenderer() = default;

MixRenderer::Source MixRenderer::checkSource (const juce::File& file)
{
    const auto check = [] (const juce::File& f)
    {
        if (!f.existsAsFile())
            return Source::missing;
        const auto reader = openReader (f);
        return reader != nullptr && reader->lengthInSamples > 0 ? Source::readable : Source::unreadable;
    };
    if (tunelark::stemFilesLookup)
        if (auto list = tunelark::stemFilesLookup (file); list.has_value() && !list->empty())
        {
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
    return std::max (c.startBar, c.joinedPrev ? c.fromBar - 0.125 : c.fromBar);
}

double MixRenderer::clipEndBar (int clip) const noexcept
{
    const auto& c = timeline.clips[(size_t) clip];
    return std::min (c.joinedNext ? c.toBar + 0.125 : c.toBar, c.startBar + c.lengthBars);
}

std::array<MixRenderer::VoiceStatus, 2> MixRenderer::status() const
{
    const juce::SpinLock::ScopedLockType lock (statusLock);
    return published;
}

void MixRenderer::seek (double seconds)
{
    seekBase = std::isfinite (seconds) ? std::max (0.0, seconds) : 0.0;
    framesRendered = 0;
    for (auto& voice : voices)
    {
        voice->clip = -1;
        voice->effects.clear();
        voice->stretcher.reset();
    }
}

void MixRenderer::idle (Voice& voice) noexcept
{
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
        const auto stopFrame = (juce::int64) std::clamp (std::ceil ((stop - seekBase) * sampleRate - 1e-6), -1.0, 1e15);

        while (written < numSamples && framesRendered < stopFrame)
        {
            auto n = (int) std::min<juce::int64> (std::min (chunkFrames, numSamples - written), stopFrame - framesRendered);
            const auto now = position();

            // Cut the chunk where a clip starts, so it starts on a chunk's first frame.
            for (const auto t : clipStartTimes)
            {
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
            for (int m = 0; m < (int) timeline.clips.size(); ++m)
            {
                // Started: its first frame is this chunk's first (within half a frame).
                const auto started = (clipStartTimes[(size_t) m] - now) * sampleRate < 0.5;
                auto& voice = *voices[(size_t) (timeline.clips[(size_t) m].row & 1)];
                if (started && u < clipEndBar (m) && voice.clip < 0)
                    startClip (voice, m, u);
            }

            output.clear (0, written, n);
            output.clear (1, written, n);
            for (size_t v = 0; v < voices.size(); ++v)
            {
                auto& voice = *voices[v];
                scratch.clear (0, n);
                auto* left = scratch.getWritePointer (0);
                auto* right = scratch.getWritePointer (1);
                if (voice.clip >= 0)
                {
                    renderClip (voice, u, n);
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
                    note.sourceSeconds = (double) voice.readPosition / voice.fileRate;
                }
            }

            written += n;
            framesRendered += n;
        }
    }
    if (written == 0)
        for (size_t v = 0; v < voices.size(); ++v)
            noted[v].echo = voices[v]->effects.echoTarget();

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
        if (!sameStems (wanted, voice.stems) || voice.stemReaders.empty() || voice.stemReaders.front() == nullptr)
        {
            voice.stems = wanted;
            voice.stemReaders.clear();
            for (const auto& stem : voice.stems)
                voice.stemReaders.push_back (openReader (stem.file));
        }
        return;
    }

    voice.stemsMode = false;
    const auto found = files.find (entry);
    const auto file = found != files.end() ? found->second : juce::File();
    if (file != voice.file || voice.reader == nullptr)
    {
        voice.file = file;
        voice.reader = openReader (file);
    }
}

void MixRenderer::startClip (Voice& voice, int clip, double bar)
{
    const auto& c = timeline.clips[(size_t) clip];
    voice.clip = clip;
    voice.effects.startClip ((float) timeline.laneValueAt (clip, tunelark::volumeLane, bar));
    voice.previousMeanGain = 0;
    std::fill (std::begin (voice.previousStemGains), std::end (voice.previousStemGains), 0.0f);
    voice.inputFraction = 0;

    openSources (voice, clip);

    auto* first = voice.stemsMode ? (voice.stemReaders.empty() ? nullptr : voice.stemReaders.front().get()) : voice.reader.get();
    voice.fileRate = first != nullptr && first->sampleRate > 0 ? first->sampleRate : sampleRate;

    const auto channels = voice.stemsMode ? 2 * (int) voice.stems.size() : 2;
    if (channels != voice.channels && channels > 0)
    {
        voice.stretcher.configure (channels, blockSamples, intervalSamples, false);
        voice.channels = channels;
    }

    // The frame of the file that belongs to this bar.
    const auto seconds = (bar - c.firstBeatBar) * 240 / c.bpm + c.firstBeat;
    voice.readPosition = std::llround (std::clamp (seconds * voice.fileRate, -1e15, 1e15));

    voice.stretcher.reset();
    voice.stretcher.setTransposeFactor ((float) (voice.fileRate / sampleRate), 1.0f);

    // Prime the stretcher so that its first output belongs to this bar.
    const auto r = timeline.rateFor (clip, bar);
    voice.rate = r;
    voice.gain = 0;
    const auto priming = (int) (voice.stretcher.inputLatency() + voice.stretcher.outputLatency() * r * voice.fileRate / sampleRate);
    readInput (voice, priming);
    voice.stretcher.seek (voice.input.getArrayOfReadPointers(), priming);
}

void MixRenderer::readInput (Voice& voice, int frames)
{
    frames = std::max (frames, 0);
    if (voice.input.getNumChannels() < voice.channels || voice.input.getNumSamples() < frames)
        voice.input.setSize (std::max (voice.channels, voice.input.getNumChannels()), std::max (frames, voice.input.getNumSamples()), false,
                             false, true);

    if (voice.stemsMode)
    {
        for (size_t s = 0; s < voice.stems.size(); ++s)
            readPair (voice.stemReaders[s].get(), voice.input.getWritePointer ((int) (2 * s)),
                      voice.input.getWritePointer ((int) (2 * s + 1)), voice.readPosition, frames);
    }
    else
    {
        readPair (voice.reader.get(), voice.input.getWritePointer (0), voice.input.getWritePointer (1), voice.readPosition, frames);
    }
    voice.readPosition += frames;
}

void MixRenderer::renderClip (Voice& voice, double bar, int n)
{
    const auto r = timeline.rateFor (voice.clip, bar);
    voice.rate = r;
    const auto wanted = r * n * voice.fileRate / sampleRate + voice.inputFraction;
    const auto q = (int) wanted;
    voice.inputFraction = wanted - q;
    readInput (voice, q);

    auto* left = scratch.getWritePointer (0);
    auto* right = scratch.getWritePointer (1);

    if (!voice.stemsMode)
    {
        float* outs[2] = { left, right };
        voice.stretcher.process (voice.input.getArrayOfReadPointers(), q, outs, n);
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

    voice.stretcher.process (voice.input.getArrayOfReadPointers(), q, voice.stemOutput.getArrayOfWritePointers(), n);
    double sum = 0;
    for (size_t s = 0; s < voice.stems.size(); ++s)
    {
        const auto g = (float) timeline.stemGainAt (voice.clip, voice.stems[s].kind, bar);
        const auto from = voice.previousStemGains[s];
        const auto* stemLeft = voice.stemOutput.getReadPointer ((int) (2 * s));
        const auto* stemRight = voice.stemOutput.getReadPointer ((int) (2 * s + 1));
        for (int i = 0; i < n; ++i)
        {
            const auto k = MixLaneEffects::ramp (from, g, i, n);
            left[i] += stemLeft[i] * k;
            right[i] += stemRight[i] * k;
        }
        voice.previousStemGains[s] = g;
        sum += g;
    }
    voice.gain = voice.stems.empty() ? 0.0 : sum / (double) voice.stems.size();
}
