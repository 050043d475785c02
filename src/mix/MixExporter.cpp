#include "mix/MixExporter.h"

#include "library/DataFolder.h"
#include "library/FormatManager.h"
#include "mix/CheckedAudioWriter.h"
#include "mix/LoudnessMeter.h"
#include "mix/MixLimiter.h"
#include "mix/MixRenderer.h"
#include "mix/TruePeakMeter.h"
#include "platform/AacWriter.h"
#include "stems/StemFilesLookup.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <set>

namespace
{
// Deletes a file when the run leaves, on every path. Declared before the
// writer or reader of the file, so that one has closed it by then.
struct DeleteOnExit
{
    juce::File file;
    ~DeleteOnExit()
    {
        if (file != juce::File())
            file.deleteFile();
    }
};

juce::File temporaryRenderFile (const juce::String& prefix)
{
    // A random (version 4) UUID, 32 lowercase hex digits without dashes.
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + juce::Uuid().toString() + ".wav");
}

// Progress that never goes back.
class Progress
{
public:
    explicit Progress (const std::function<void (double)>& callback) : report (callback) {}

    void operator() (double fraction)
    {
        fraction = std::isfinite (fraction) ? std::clamp (fraction, 0.0, 1.0) : last;
        last = std::max (last, fraction);
        if (report)
            report (last);
    }

    double now() const noexcept { return last; }

private:
    const std::function<void (double)>& report;
    double last = 0;
};

// What is done with each block once it is made (metering it, writing or
// encoding it) runs on a thread of its own, a block or two behind, while the
// next block is made: in order, no more than two blocks waiting or being
// worked on. Asked to stop and waited for when it goes, never killed.
class BlockWorker : private juce::Thread
{
public:
    static constexpr int buffers = 3; // the blocks in use at once: two here, one being made

    BlockWorker() : juce::Thread ("Tunelark export") { startThread(); }

    ~BlockWorker() override
    {
        {
            const std::scoped_lock hold (lock);
            jobs.clear();
        }
        signalThreadShouldExit();
        changed.notify_all();
        waitForThreadToExit (-1);
    }

    // Queues the work, first waiting while two are queued or under way.
    // False once any of it has failed (the job is then dropped).
    bool add (std::function<bool()> job)
    {
        std::unique_lock hold (lock);
        changed.wait (hold, [this] { return failed || (int) jobs.size() + working < buffers - 1; });
        if (failed)
            return false;
        jobs.push_back (std::move (job));
        changed.notify_all();
        return true;
    }

    // Waits until everything queued has been done; false when any of it failed.
    bool finish()
    {
        std::unique_lock hold (lock);
        changed.wait (hold, [this] { return failed || (jobs.empty() && working == 0); });
        return !failed;
    }

private:
    void run() override
    {
        for (;;)
        {
            std::function<bool()> job;
            {
                std::unique_lock hold (lock);
                changed.wait (hold, [this] { return threadShouldExit() || !jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move (jobs.front());
                jobs.pop_front();
                ++working;
            }
            const auto ok = job();
            const std::scoped_lock hold (lock);
            --working;
            if (!ok)
            {
                failed = true;
                jobs.clear();
            }
            changed.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<bool()>> jobs;
    int working = 0;
    bool failed = false;
};

// Runs one job on a thread of its own from its construction; waited for
// when it goes, never killed.
class VoiceThread : private juce::Thread
{
public:
    explicit VoiceThread (std::function<void()> work) : juce::Thread ("Tunelark export voice"), job (std::move (work)) { startThread(); }
    ~VoiceThread() override { waitForThreadToExit (-1); }

    // True once the job has ended; waits up to the milliseconds for it.
    bool waitForEnd (int milliseconds) { return waitForThreadToExit (milliseconds); }

private:
    void run() override { job(); }
    std::function<void()> job;
};

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (!stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr || reader->numChannels < 1)
        return nullptr;
    return reader;
}

std::int16_t toInt16 (float x)
{
    if (!(x == x))
        return 0;
    return (std::int16_t) std::clamp (std::lround ((double) x * 32767.0), -32768L, 32767L);
}

// An AAC file being written from float frames, turned into the encoder's
// 16-bit samples as they come.
class AacSink
{
public:
    AacSink (const juce::File& target, const juce::String& fileName)
        : stream (target, tunelark::CheckedAudioWriter::bufferSize, failed), encoder (stream, fileName), name (fileName)
    {
    }

    // Empty when the encoder is ready, else the sentence for the user.
    juce::String open (int rate)
    {
        if (!stream.openedOk())
            return "Couldn't create " + name;
        switch (encoder.open (rate))
        {
            case tunelark::AacWriter::Opened::ok: return {};
            case tunelark::AacWriter::Opened::noEncoder: return "The AAC encoder isn't available on this computer";
            case tunelark::AacWriter::Opened::unsupportedRate:
                return "This computer's AAC encoder doesn't support " + juce::String (rate) + " Hz";
            case tunelark::AacWriter::Opened::cannotCreate: return "Couldn't create " + name;
            case tunelark::AacWriter::Opened::setupFailed: break;
        }
        return "AAC encoder setup failed";
    }

    bool write (const float* left, const float* right, int n)
    {
        for (int done = 0; done < n;)
        {
            const auto k = std::min (n - done, MixExporter::aacBlockFrames);
            for (int i = 0; i < k; ++i)
            {
                samples[(size_t) (2 * i)] = toInt16 (left[done + i]);
                samples[(size_t) (2 * i + 1)] = toInt16 (right[done + i]);
            }
            if (!encoder.write (samples.data(), k))
                return false;
            done += k;
        }
        return true;
    }

    // Completes the file; true when all of it reached the disk.
    bool finish()
    {
        const auto ok = encoder.finish();
        stream.flush();
        return ok && !*failed;
    }

private:
    std::shared_ptr<bool> failed = std::make_shared<bool> (false);
    tunelark::CheckedFileStream stream;
    tunelark::AacWriter encoder;
    juce::String name;
    std::vector<std::int16_t> samples = std::vector<std::int16_t> ((size_t) MixExporter::aacBlockFrames * 2);
};

// Replaces a file whole with the text, its line feeds turned into CR LF: the
// text goes to a temporary file beside it that is then moved over it.
bool replaceWithCrLf (const juce::File& target, const std::string& text)
{
    // A folder of that name is never replaced.
    if (target.isDirectory())
        return false;

    std::string bytes;
    bytes.reserve (text.size() + text.size() / 16);
    for (const auto ch : text)
    {
        if (ch == '\n')
            bytes += '\r';
        bytes += ch;
    }

    const juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (!out.openedOk() || !out.write (bytes.data(), bytes.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool MixExporter::writeCueAndTracklist (const juce::File& audioFile, const juce::String& mixTitle,
                                        const std::vector<tunelark::TracklistRow>& rows, const std::vector<double>& startTimes)
{
    const auto cue = tunelark::cueSheetText (audioFile.getFileName().toStdString(), mixTitle.toStdString(), rows, startTimes);
    if (!replaceWithCrLf (audioFile.withFileExtension ("cue"), cue))
        return false;
    return replaceWithCrLf (audioFile.withFileExtension ("txt"), tunelark::tracklistText (rows, startTimes));
}

juce::String MixExporter::checkSources (const tunelark::MixTimeline& timeline, const std::map<std::string, juce::File>& files,
                                        const Options& options)
{
    const auto fromSeconds = std::isfinite (options.startSeconds) ? std::max (0.0, options.startSeconds) : 0.0;
    const auto toSeconds = std::isfinite (options.endSeconds) && options.endSeconds > fromSeconds ? options.endSeconds
                                                                                                  : std::numeric_limits<double>::infinity();
    const auto fromBar = timeline.barAtTime (fromSeconds);
    const auto toBar = std::isfinite (toSeconds) ? timeline.barAtTime (toSeconds) : std::numeric_limits<double>::infinity();

    // What is wrong with an entry's audio, worst first; each entry is named once.
    enum class Problem
    {
        none,
        missing,
        missingStems,
        unreadable,
        cutShort,
        changed
    };
    struct Found
    {
        Problem problem = Problem::none;
        double seconds = 0;
        juce::StringArray stems; // the missing stems' names
    };
    std::map<std::string, Found> looked;
    const auto look = [&] (const std::string& entryId)
    {
        Found found;
        const auto file = files.find (entryId);
        if (file == files.end())
        {
            found.problem = Problem::missing;
            return found;
        }
        // A split track plays its stems: each of them must be there.
        if (const auto stems = options.stems.find (entryId); stems != options.stems.end())
            for (const auto& stem : stems->second)
                if (!stem.file.existsAsFile())
                    found.stems.addIfNotAlreadyThere (tunelark::stemName (stem.kind));
        if (!found.stems.isEmpty())
        {
            found.problem = Problem::missingStems;
            return found;
        }
        const auto source = MixRenderer::checkSource (file->second, found.seconds);
        found.problem = source == MixRenderer::Source::missing      ? Problem::missing
                        : source == MixRenderer::Source::unreadable ? Problem::unreadable
                                                                    : Problem::none;
        // The file is the music only where the track isn't played by its
        // stems (which stand in for it, gone or not).
        const auto playsStems = [&]
        {
            if (options.stems.count (entryId) != 0)
                return true;
            if (!tunelark::stemFilesLookup)
                return false;
            const auto list = tunelark::stemFilesLookup (file->second);
            return list.has_value() && !list->empty();
        }();
        if (found.problem == Problem::none && !playsStems)
            if (const auto stamp = options.analysedFiles.find (entryId); stamp != options.analysedFiles.end())
                if (tunelark::fileStampOf (file->second) != stamp->second)
                    found.problem = Problem::changed;
        return found;
    };

    std::vector<std::pair<std::string, Found>> problems;
    for (const auto& clip : timeline.clips)
    {
        auto known = looked.find (clip.entryId);
        if (known == looked.end())
            known = looked.emplace (clip.entryId, look (clip.entryId)).first;
        auto found = known->second;

        if (found.problem == Problem::none && clip.bpm > 0)
        {
            // The file seconds the export plays of this clip: a file that ends
            // before them would play as silence.
            const auto first = std::max ({ clip.startBar, clip.joinedPrev ? clip.fromBar - 0.125 : clip.fromBar, fromBar });
            const auto last = std::min ({ clip.joinedNext ? clip.toBar + 0.125 : clip.toBar, clip.startBar + clip.lengthBars, toBar });
            const auto needed = (last - clip.startBar) * 240 / clip.bpm;
            // The audio the analysis measured: another length is another
            // recording, whose beats and sections aren't where the mix has them.
            const auto analysed = clip.lengthBars * 240 / clip.bpm;
            if (last > first && found.seconds < needed - readToEndTolerance)
                found.problem = Problem::cutShort;
            else if (last > first && analysed > 0 && std::abs (found.seconds - analysed) > readToEndTolerance)
                found.problem = Problem::changed;
        }
        if (found.problem == Problem::none)
            continue;
        const auto named = std::any_of (problems.begin(), problems.end(), [&] (const auto& p) { return p.first == clip.entryId; });
        if (!named)
            problems.emplace_back (clip.entryId, found);
    }
    if (problems.empty())
        return {};

    const auto titleOf = [&] (const std::string& entryId)
    {
        auto title = options.titles.count (entryId) != 0 ? options.titles.at (entryId).trim() : juce::String();
        if (title.isEmpty())
        {
            const auto file = files.find (entryId);
            title = file != files.end() ? file->second.getFileNameWithoutExtension() : juce::String (entryId);
        }
        return "'" + title + "'";
    };
    const auto joined = [] (const juce::StringArray& list)
    {
        if (list.size() < 2)
            return list[0];
        juce::StringArray head (list);
        head.remove (head.size() - 1);
        return head.joinIntoString (", ") + " and " + list[list.size() - 1];
    };

    // One clause per kind of problem, in this order, naming its tracks.
    juce::StringArray clauses;
    int count = 0;
    bool relink = false, reanalyse = false, split = false;
    for (const auto kind : { Problem::missing, Problem::missingStems, Problem::unreadable, Problem::cutShort, Problem::changed })
    {
        juce::StringArray titles, stemClauses;
        for (const auto& [entryId, found] : problems)
        {
            if (found.problem != kind)
                continue;
            const auto title = titleOf (entryId);
            if (titles.contains (title))
                continue;
            titles.add (title);
            if (kind == Problem::missingStems)
                stemClauses.add (title + " is missing its " + joined (found.stems) + (found.stems.size() == 1 ? " stem" : " stems"));
        }
        if (titles.isEmpty())
            continue;
        count += titles.size();
        const auto one = titles.size() == 1;
        switch (kind)
        {
            case Problem::missing:
                clauses.add (joined (titles) + (one ? " is missing" : " are missing"));
                relink = true;
                break;
            case Problem::missingStems:
                clauses.add (joined (stemClauses));
                split = true;
                break;
            case Problem::unreadable:
                clauses.add (joined (titles) + " can't be read");
                relink = true;
                break;
            case Problem::cutShort:
                clauses.add (joined (titles) + (one ? " can't be read to its end" : " can't be read to their ends"));
                relink = true;
                break;
            case Problem::changed:
                clauses.add (joined (titles) + (one ? " has changed since it was analysed" : " have changed since they were analysed"));
                reanalyse = true;
                break;
            case Problem::none: break;
        }
    }
    juce::StringArray remedies;
    if (relink)
        remedies.add ("relink");
    if (reanalyse)
        remedies.add ("re-analyse");
    if (split)
        remedies.add ("split again");
    remedies.add ("remove");
    auto advice = joined (remedies).replace (" and remove", " or remove");
    advice = advice.substring (0, 1).toUpperCase() + advice.substring (1);
    return "Can't export: " + clauses.joinIntoString (" and ") + ". " + advice + (count == 1 ? " it." : " them.");
}

double MixExporter::gainDbFor (double measuredLufs, bool normalise, double targetLufs)
{
    const auto towardTarget = normalise ? targetLufs - measuredLufs : 0.0;
    return std::isfinite (towardTarget) ? towardTarget : 0.0;
}

double MixExporter::raiseReaching (double gainRaiseDb, double loudnessRaise)
{
    if (!(gainRaiseDb > 0) || !std::isfinite (loudnessRaise))
        return 1.0;
    return std::clamp (loudnessRaise / gainRaiseDb, minRaiseReaching, 1.0);
}

MixExporter::SearchStep MixExporter::searchLoudness (const std::vector<LoudnessProbe>& probes, double targetLufs, double mostGainDb,
                                                     int mostProbes)
{
    if (probes.empty())
        return { true, 0 };
    const auto& last = probes.back();
    const auto shortfall = targetLufs - last.lufs;
    if (!std::isfinite (shortfall) || std::abs (shortfall) <= loudnessTolerance || (shortfall > 0 && last.gainDb >= mostGainDb))
        return { true, last.gainDb };

    // The loudest gain found short of the target and the quietest found over it.
    const LoudnessProbe* under = nullptr;
    const LoudnessProbe* over = nullptr;
    for (const auto& p : probes)
    {
        if (p.lufs < targetLufs && (under == nullptr || p.gainDb > under->gainDb))
            under = &p;
        if (p.lufs > targetLufs && (over == nullptr || p.gainDb < over->gainDb))
            over = &p;
    }

    double next = 0;
    if (under != nullptr && over != nullptr)
    {
        // Between the two, where the line through them meets the target;
        // halfway where that isn't strictly between.
        next = under->gainDb + (targetLufs - under->lufs) * (over->gainDb - under->gainDb) / (over->lufs - under->lufs);
        if (!(next > under->gainDb && next < over->gainDb))
            next = 0.5 * (under->gainDb + over->gainDb);
    }
    else if (shortfall > 0)
    {
        const auto slope = probes.size() < 2
                               ? 1.0
                               : raiseReaching (last.gainDb - probes[probes.size() - 2].gainDb, last.lufs - probes[probes.size() - 2].lufs);
        next = std::min (last.gainDb + shortfall / slope, mostGainDb);
    }
    else
    {
        // Over and nothing under yet: down by the excess, which the limiter
        // gives back no more of.
        next = last.gainDb + shortfall;
    }

    // Out of probes, the file takes a gain that was measured: the loudest
    // short of the target, never one past it unmeasured.
    if ((int) probes.size() >= mostProbes)
        return { true, under != nullptr ? under->gainDb : next };
    return { false, next };
}

std::optional<MixExporter::FileMeasure> MixExporter::measureFile (const juce::File& file)
{
    return measureFile (file, {}, {});
}

std::optional<MixExporter::FileMeasure> MixExporter::measureFile (const juce::File& file, const std::function<bool()>& cancelled,
                                                                  const std::function<void (double)>& progress)
{
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0)
        return std::nullopt;
    LoudnessMeter loudness (reader->sampleRate);
    FileTruePeakMeter peak;
    juce::AudioBuffer<float> buffer (2, blockFrames);
    const auto length = reader->lengthInSamples;
    for (juce::int64 pos = 0; pos < length;)
    {
        if (cancelled && cancelled())
            return std::nullopt;
        const auto k = (int) std::min<juce::int64> (length - pos, blockFrames);
        if (!reader->read (&buffer, 0, k, pos, true, true))
            return std::nullopt;
        if (reader->numChannels == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, k);
        loudness.process (buffer.getArrayOfReadPointers(), k);
        peak.process (buffer.getArrayOfReadPointers(), 2, k);
        pos += k;
        if (progress)
            progress ((double) pos / (double) length);
    }
    peak.flush();
    return FileMeasure{ loudness.integratedLoudness(), peak.truePeakDb(), (double) length / reader->sampleRate };
}

double MixExporter::encoderLoss (juce::AudioFormatReader& render, double rate, double gainDb, double ceilingDb,
                                 const std::function<bool()>& cancelled)
{
    const auto total = render.lengthInSamples;
    if (total < 1)
        return 0;
    // Evenly spread, each faded in and out so that the cuts add no clicks;
    // a short render is taken whole.
    auto count = (juce::int64) lossExcerpts;
    auto length = std::min ((juce::int64) std::lround (lossExcerptSeconds * rate), total / count);
    if (length < (juce::int64) rate)
    {
        count = 1;
        length = total;
    }
    const auto fade = std::min ((juce::int64) std::lround (0.01 * rate), length / 4);

    const DeleteOnExit excerptFile{ temporaryRenderFile ("tunelark-aac-excerpts-").withFileExtension ("m4a") };
    double inputLufs = 0;
    {
        AacSink encoder (excerptFile.file, excerptFile.file.getFileName());
        if (encoder.open ((int) rate).isNotEmpty())
            return 0;
        LoudnessMeter input (rate);
        AlignedMixLimiter limiter;
        juce::AudioBuffer<float> block (2, blockFrames);
        const auto gain = (float) std::pow (10.0, gainDb / 20);
        for (juce::int64 e = 0; e < count; ++e)
        {
            if (cancelled && cancelled())
                return 0;
            limiter.prepare (rate, MixLimiter::Detect::fineTruePeak);
            limiter.inner().setCeiling ((float) std::pow (10.0, ceilingDb / 20));
            const auto first =
                count == 1 ? 0 : std::clamp ((2 * e + 1) * total / (2 * count) - length / 2, (juce::int64) 0, total - length);
            juce::int64 out = 0; // frames of this excerpt out of the limiter so far
            const auto take = [&] (AlignedMixLimiter::Span span)
            {
                float* channels[] = { block.getWritePointer (0, span.offset), block.getWritePointer (1, span.offset) };
                for (int i = 0; i < span.count; ++i)
                {
                    const auto at = out + i;
                    const auto edge = std::min (at, length - 1 - at);
                    if (edge < fade)
                    {
                        const auto k =
                            (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * ((double) edge + 0.5) / (double) fade));
                        channels[0][i] *= k;
                        channels[1][i] *= k;
                    }
                }
                out += span.count;
                const float* reading[] = { channels[0], channels[1] };
                input.process (reading, span.count);
                return encoder.write (channels[0], channels[1], span.count);
            };
            for (juce::int64 pos = 0; pos < length;)
            {
                const auto k = (int) std::min<juce::int64> (length - pos, blockFrames);
                if (!render.read (&block, 0, k, first + pos, true, true))
                    return 0;
                block.applyGain (0, k, gain);
                if (!take (limiter.process (block, k)))
                    return 0;
                pos += k;
            }
            if (!take (limiter.flush (block)))
                return 0;
        }
        if (!encoder.finish())
            return 0;
        inputLufs = input.integratedLoudness();
    }
    const auto decoded = measureFile (excerptFile.file);
    if (!decoded)
        return 0;
    const auto lost = inputLufs - decoded->lufs;
    return std::isfinite (lost) ? std::clamp (lost, -mostEncoderLoss, mostEncoderLoss) : 0.0;
}

std::optional<MixExporter::Result> MixExporter::run (const tunelark::MixTimeline& timeline, const std::map<std::string, juce::File>& files,
                                                     const juce::File& out, const Options& options,
                                                     const std::function<void (double)>& progressCallback,
                                                     const std::function<bool()>& cancelled, juce::String& error)
{
    const auto name = out.getFileName();
    const auto fail = [&error] (const juce::String& text) -> std::optional<Result>
    {
        error = text;
        return std::nullopt;
    };
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    Progress progress (progressCallback);

    const auto rate = options.sampleRate;
    const auto aac = options.format == 3;
    if (!(rate >= 1000 && rate <= 768000) || options.format < 0 || options.format > 3)
        return fail ("Couldn't create " + name);
    if (aac && !tunelark::AacWriter::encoderAvailable())
        return fail ("The AAC encoder isn't available on this computer");
    if (aac && !tunelark::AacWriter::supportsRate ((int) rate))
        return fail ("This computer's AAC encoder doesn't support " + juce::String ((int) rate) + " Hz");

    // A track that can't be read, or isn't what was analysed, would render
    // wrong under its name: nothing is written then.
    if (const auto unreadable = checkSources (timeline, files, options); unreadable.isNotEmpty())
        return fail (unreadable);

    // Render pass: the mix into a float WAV in the temporary folder,
    // measured on the way. Its two voices render apart at once, each into a
    // float WAV of its own, voice 1 on a thread of its own: their sum is the
    // mix to the bit, and a mix's clips alternate between the voices, so the
    // work halves.
    const auto start = std::isfinite (options.startSeconds) ? options.startSeconds : 0.0;
    const auto mixEnd = timeline.timeAtBar (timeline.endBar());
    const auto stop =
        (std::isfinite (options.endSeconds) && options.endSeconds > start ? std::min (options.endSeconds, mixEnd) : mixEnd) + tailSeconds;
    juce::WavAudioFormat wav;
    const DeleteOnExit voiceFiles[] = { { temporaryRenderFile ("tunelark-voice-") }, { temporaryRenderFile ("tunelark-voice-") } };
    std::atomic<double> voiceDone[2] = { 0.0, 0.0 }; // the fraction each voice has rendered
    std::atomic<bool> stopVoices{ false };
    enum class Rendered
    {
        whole,
        stopped,
        failed
    };
    const auto renderVoice = [&] (int v, const std::function<bool()>& goOn)
    {
        MixRenderer renderer (timeline, files, rate);
        renderer.tailSeconds = tailSeconds;
        renderer.onlyVoice = v;
        if (start > 0)
            renderer.seek (start);
        const auto from = renderer.position();
        auto writer = tunelark::CheckedAudioWriter::create (wav, voiceFiles[v].file, rate, 32);
        if (writer == nullptr)
            return Rendered::failed;
        juce::AudioBuffer<float> block (2, blockFrames);
        for (;;)
        {
            if (!goOn())
                return Rendered::stopped;
            const auto n = std::llround ((stop - renderer.position()) * rate);
            if (n < 1)
                break;
            const auto got = renderer.render (block, (int) std::min<long long> (n, blockFrames));
            if (got == 0)
                break;
            if (!writer->write (block, 0, got))
                return Rendered::failed;
            voiceDone[v] = (renderer.position() - from) / std::max (stop - from, 0.001);
        }
        return writer->finish() ? Rendered::whole : Rendered::failed;
    };
    const auto renderProgress = [&] { progress (std::min (0.75, 0.75 * std::min (voiceDone[0].load(), voiceDone[1].load()))); };
    {
        std::atomic<Rendered> second{ Rendered::failed };
        VoiceThread thread (
            [&]
            {
                second = renderVoice (1, [&] { return !stopVoices.load(); });
                if (second != Rendered::whole)
                    stopVoices = true;
            });
        const auto first = renderVoice (0,
                                        [&]
                                        {
                                            renderProgress();
                                            return !isCancelled() && !stopVoices.load();
                                        });
        if (first != Rendered::whole)
            stopVoices = true;
        while (!thread.waitForEnd (20))
        {
            renderProgress();
            if (isCancelled())
                stopVoices = true;
        }
        // A voice that failed stops the other: that one's stop is no cancel.
        if (first == Rendered::failed || second == Rendered::failed)
            return fail ("Couldn't write the temporary file (disk full?)");
        if (first != Rendered::whole || second != Rendered::whole || isCancelled())
            return fail ("Cancelled");
    }

    // Their sum, measured and written into the render file a block behind.
    const DeleteOnExit renderFile{ temporaryRenderFile ("tunelark-render-") };
    auto renderWriter = tunelark::CheckedAudioWriter::create (wav, renderFile.file, rate, 32);
    if (renderWriter == nullptr)
        return fail ("Couldn't create a temporary file");
    LoudnessMeter meter (rate);
    FileTruePeakMeter renderPeak;

    // The blocks being made and worked on, in turn: a pass also reads one ahead.
    std::vector<juce::AudioBuffer<float>> blocks ((size_t) BlockWorker::buffers + 1, juce::AudioBuffer<float> (2, blockFrames));
    size_t next = 0;
    const auto nextBlock = [&]() -> juce::AudioBuffer<float>&
    {
        auto& block = blocks[next];
        next = (next + 1) % blocks.size();
        return block;
    };
    {
        auto voice0 = openWav (voiceFiles[0].file), voice1 = openWav (voiceFiles[1].file);
        if (voice0 == nullptr || voice1 == nullptr || voice0->lengthInSamples != voice1->lengthInSamples)
            return fail ("Couldn't read the rendered audio back");
        const auto length = voice0->lengthInSamples;
        juce::AudioBuffer<float> other (2, blockFrames);
        BlockWorker worker;
        for (juce::int64 pos = 0; pos < length;)
        {
            if (isCancelled())
                return fail ("Cancelled");
            const auto got = (int) std::min<juce::int64> (length - pos, blockFrames);
            auto& block = nextBlock();
            if (!voice0->read (&block, 0, got, pos, true, true) || !voice1->read (&other, 0, got, pos, true, true))
                return fail ("Couldn't read the rendered audio back");
            block.addFrom (0, 0, other, 0, 0, got);
            block.addFrom (1, 0, other, 1, 0, got);
            const auto queued = worker.add (
                [&, got]
                {
                    meter.process (block.getArrayOfReadPointers(), got);
                    renderPeak.process (block.getArrayOfReadPointers(), 2, got);
                    return renderWriter->write (block, 0, got);
                });
            if (!queued)
                return fail ("Couldn't write the temporary file (disk full?)");
            pos += got;
            progress (0.75 + 0.05 * (double) pos / (double) std::max<juce::int64> (length, 1));
        }
        if (!worker.finish())
            return fail ("Couldn't write the temporary file (disk full?)");
    }
    if (!renderWriter->finish())
        return fail ("Couldn't write the temporary file (disk full?)");
    renderPeak.flush();
    for (const auto& voice : voiceFiles)
        voice.file.deleteFile();

    // The gain: toward the target when normalising, and the player's
    // limiter after it holds the peaks, so the file sounds as the mix
    // played. Where the gain drives the limiter, part of the loudness it
    // adds is taken off again, so the gain is measured through the limiter
    // and raised by what was lost (a pass over the render file, no encoding).
    const auto loudness = meter.integratedLoudness();
    auto gainDb = gainDbFor (loudness, options.normalise, options.targetLufs);

    auto rendered = openWav (renderFile.file);
    if (rendered == nullptr)
        return fail ("Couldn't read the rendered audio back");
    const auto total = rendered->lengthInSamples;

    struct Measure
    {
        double lufs = 0;
        double truePeakDb = 0;
    };
    // Where the limited frames go: the file's writer or encoder.
    using Sink = std::function<bool (const float* left, const float* right, int n)>;
    AlignedMixLimiter limiter;
    // One pass over the render with the gain and the limiter at this
    // ceiling, measured (its true peak only when asked: a probe needs only
    // the loudness, and an AAC file is measured as it decodes), and handed to
    // the sink when there is one. Fails with the text for the user.
    const auto pass = [&] (double passGainDb, double ceilingDb, const Sink& sink, bool peakToo, double progressFrom, double progressTo,
                           juce::String& failure) -> std::optional<Measure>
    {
        const auto gain = (float) std::pow (10.0, passGainDb / 20);
        limiter.prepare (rate, MixLimiter::Detect::fineTruePeak);
        limiter.inner().setCeiling ((float) std::pow (10.0, ceilingDb / 20));
        LoudnessMeter output (rate);
        FileTruePeakMeter outputPeak;
        // What comes out of the limiter is measured, and handed to the sink
        // on a thread of its own beside that, a block behind.
        BlockWorker worker, writing;
        const auto emit = [&] (const juce::AudioBuffer<float>& block, AlignedMixLimiter::Span span)
        {
            if (span.count < 1)
                return true;
            const auto measured = worker.add (
                [&, span]
                {
                    const float* channels[] = { block.getReadPointer (0, span.offset), block.getReadPointer (1, span.offset) };
                    output.process (channels, span.count);
                    if (peakToo)
                        outputPeak.process (channels, 2, span.count);
                    return true;
                });
            return measured &&
                   (!sink || writing.add (
                                 [&, span] {
                                     return sink (block.getReadPointer (0, span.offset), block.getReadPointer (1, span.offset), span.count);
                                 }));
        };
        // Each block is read, its gain applied and its true-peak targets
        // (the limiter's costliest part, which needs the input alone) worked
        // out on a thread of their own, a block ahead of the limiter.
        MixLimiter::Targets targets (limiter.inner());
        std::vector<float> targetBlocks[2] = { std::vector<float> ((size_t) blockFrames), std::vector<float> ((size_t) blockFrames) };
        BlockWorker ahead;
        const auto prepareBlock = [&] (juce::AudioBuffer<float>& block, juce::int64 at, int k, std::vector<float>& into)
        {
            return ahead.add (
                [&, at, k]
                {
                    if (!rendered->read (&block, 0, k, at, true, true))
                        return false;
                    block.applyGain (0, k, gain);
                    targets.make (block.getReadPointer (0), block.getReadPointer (1), k, into.data());
                    return true;
                });
        };
        juce::int64 pos = 0;
        auto k = (int) std::min<juce::int64> (total, blockFrames);
        auto* block = &nextBlock();
        if (total > 0 && (!prepareBlock (*block, 0, k, targetBlocks[0]) || !ahead.finish()))
        {
            failure = "Couldn't read the rendered audio back";
            return std::nullopt;
        }
        for (int which = 0; pos < total; which ^= 1)
        {
            if (isCancelled())
            {
                failure = "Cancelled";
                return std::nullopt;
            }
            const auto after = pos + k;
            const auto nextK = (int) std::min<juce::int64> (total - after, blockFrames);
            auto* following = nextK > 0 ? &nextBlock() : nullptr;
            if (following != nullptr && !prepareBlock (*following, after, nextK, targetBlocks[which ^ 1]))
            {
                failure = "Couldn't read the rendered audio back";
                return std::nullopt;
            }
            if (!emit (*block, limiter.process (*block, k, targetBlocks[which].data())))
            {
                failure = "Couldn't write " + name;
                return std::nullopt;
            }
            if (!ahead.finish())
            {
                failure = "Couldn't read the rendered audio back";
                return std::nullopt;
            }
            pos = after;
            k = nextK;
            block = following;
            if (sink)
                progress (progressFrom + (progressTo - progressFrom) * (double) pos / (double) std::max<juce::int64> (total, 1));
        }
        auto& last = nextBlock();
        if (!emit (last, limiter.flush (last)) || !worker.finish() || !writing.finish())
        {
            failure = "Couldn't write " + name;
            return std::nullopt;
        }
        outputPeak.flush();
        return Measure{ output.integratedLoudness(), outputPeak.truePeakDb() };
    };

    // The output goes beside it under a temporary name until it is whole.
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::AudioFormat* format = options.format == 1 ? (juce::AudioFormat*) &aiff : options.format == 2 ? (juce::AudioFormat*) &flac : &wav;

    out.getParentDirectory().createDirectory();
    tunelark::removeStaleTemporaryFiles (out); // what an export cut off by a crash left
    const juce::TemporaryFile sibling (out);
    const auto target = sibling.getFile();

    std::unique_ptr<tunelark::CheckedAudioWriter> writer;
    std::unique_ptr<AacSink> encoder;
    Sink sink;
    // A new file in the temporary's place; empty when it was started, else the sentence.
    const auto startFile = [&]() -> juce::String
    {
        writer.reset();
        encoder.reset();
        if (aac)
        {
            encoder = std::make_unique<AacSink> (target, name);
            if (const auto problem = encoder->open ((int) rate); problem.isNotEmpty())
                return problem;
            sink = [&] (const float* left, const float* right, int n) { return encoder->write (left, right, n); };
            return {};
        }
        writer = tunelark::CheckedAudioWriter::create (*format, target, rate, 24);
        if (writer == nullptr)
            return "Couldn't create " + name;
        sink = [&] (const float* left, const float* right, int n)
        {
            const float* channels[] = { left, right };
            const juce::AudioBuffer<float> frames (const_cast<float* const*> (channels), 2, n);
            return writer->write (frames, 0, n);
        };
        return {};
    };
    const auto finishFile = [&]
    {
        const auto ok = aac ? encoder->finish() : writer->finish();
        writer.reset();
        encoder.reset();
        return ok;
    };

    // The file's true peak aims under the ceiling by the margin; an AAC
    // file's limiter holds it lower again by what the encoder adds.
    const auto aimDb = MixExporter::ceilingDb - truePeakMargin;
    auto limitDb = aimDb - (aac ? encoderMargin : 0.0);
    std::optional<Measure> written; // what went into the file, when a probe wrote it
    juce::String failure;
    const auto limiterWorks = [&] { return renderPeak.truePeak() * std::pow (10.0, (gainDb - limitDb) / 20) > 1.0; };

    // Not normalised, an AAC file's lower hold would take loudness off
    // wherever the limiter works, so that the AAC file of a mix played
    // quieter than its WAV file: it is brought to the loudness the WAV file
    // has (a pass through the limiter at the WAV file's aim, no encoding).
    // It gets back no more gain than the hold took off: a master driven hard
    // into the limiter would be crushed for the last tenths of a LU.
    auto targetLufs = options.targetLufs;
    auto searching = options.normalise;
    auto mostGainDb = std::numeric_limits<double>::infinity();
    if (aac && !options.normalise && std::isfinite (loudness) && limiterWorks())
    {
        const auto asPcm = pass (gainDb, aimDb, Sink(), false, 0.8, 0.8, failure);
        if (!asPcm)
            return fail (failure);
        targetLufs = asPcm->lufs;
        searching = std::isfinite (targetLufs);
        mostGainDb = gainDb + encoderMargin;
    }

    // Probes through the limiter from the gain so far, until the search for
    // this loudness is done (see searchLoudness); empty, or the sentence.
    std::vector<LoudnessProbe> probes;
    const auto searchTo = [&] (double aimLufs, int mostProbes) -> juce::String
    {
        if (!probes.empty())
        {
            const auto step = searchLoudness (probes, aimLufs, mostGainDb, mostProbes);
            gainDb = step.gainDb;
            if (step.done)
                return {};
        }
        for (;;)
        {
            // A probe after a raise usually lands within the tolerance and is
            // then the file itself: such a probe writes it as it goes, which
            // saves a pass when it does and costs only the writing when not
            // (FLAC at its fastest level included: the writing runs beside the
            // limiter). Not AAC, whose encoding costs several passes.
            const auto writing = !probes.empty() && !aac;
            if (writing)
                if (const auto problem = startFile(); problem.isNotEmpty())
                    return problem;
            const auto measured = pass (gainDb, limitDb, writing ? sink : Sink(), writing, 0.8, 0.98, failure);
            if (!measured)
                return failure;
            probes.push_back ({ gainDb, measured->lufs });
            const auto step = searchLoudness (probes, aimLufs, mostGainDb, mostProbes);
            if (step.done && writing && step.gainDb == gainDb)
                written = measured;
            gainDb = step.gainDb;
            if (step.done)
                return {};
        }
    };
    if (std::isfinite (loudness) && searching)
    {
        if (limiterWorks())
            if (const auto problem = searchTo (targetLufs, maxLoudnessProbes); problem.isNotEmpty())
                return fail (problem);

        // The encoder takes loudness off, mostly the treble over the top of
        // its band (about 18 kHz at this bit rate): much from a bright mix,
        // next to nothing from a dark one, and where the limiter works, more
        // or less as the gain moves the unheld parts against the held ones.
        // Excerpts of the file at the gain found are encoded and decoded
        // once, and the file aims higher by what they lost, so that it lands
        // at its loudness as decoded.
        if (aac && std::isfinite (targetLufs))
        {
            const auto lostDb = encoderLoss (*rendered, rate, gainDb, limitDb, isCancelled);
            targetLufs += lostDb;
            mostGainDb += lostDb;
            if (probes.empty())
                gainDb += lostDb;
            if (!probes.empty() || limiterWorks())
                if (const auto problem = searchTo (targetLufs, (int) probes.size() + maxLoudnessProbes); problem.isNotEmpty())
                    return fail (problem);
        }
    }

    // Writes, each measured as a player decodes it: one in the common case.
    // One that still comes out over its aim (the encoder's own peaks, or a
    // hair of the limiter's) is written again with the limiter's ceiling
    // lowered by that much, at the same gain.
    std::optional<Measure> file;
    for (int attempt = 0;; ++attempt)
    {
        const auto now = progress.now();
        const auto writeEnd = attempt == 0 ? (aac ? 0.95 : 0.98) : now + (1.0 - now) * 0.7;
        if (!written)
        {
            if (const auto problem = startFile(); problem.isNotEmpty())
                return fail (problem);
            written = pass (gainDb, limitDb, sink, !aac, attempt == 0 ? 0.8 : now, writeEnd, failure);
            if (!written)
                return fail (failure);
        }
        if (!finishFile())
            return fail ((aac ? "Couldn't finish " : "Couldn't write ") + name);
        file = written;

        if (aac)
        {
            const auto measureFrom = progress.now(), measureTo = measureFrom + (1.0 - measureFrom) * 0.8;
            const auto decoded =
                measureFile (target, isCancelled, [&] (double f) { progress (measureFrom + (measureTo - measureFrom) * f); });
            if (!decoded)
                return fail (isCancelled() ? "Cancelled" : "Couldn't read back " + name);
            file = Measure{ decoded->lufs, decoded->truePeakDb };
        }

        const auto excess = file->truePeakDb - aimDb;
        if (!(excess > ceilingTolerance) || attempt + 1 >= maxWrites)
            break;
        limitDb -= excess + rewriteMargin;
        written.reset();
    }
    rendered.reset();

    // Only now does an older file of that name go.
    if (!sibling.overwriteTargetFileWithTemporary())
        return fail ("Couldn't write " + name);

    progress (1.0);
    Result result;
    result.file = out;
    result.durationSeconds = (double) total / rate;
    result.measuredLufs = loudness;
    result.gainDb = gainDb;
    result.outputLufs = file->lufs;
    result.outputPeakDb = file->truePeakDb;
    return result;
}
