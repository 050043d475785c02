// One split: the model, the track decoded at 44100 Hz, the segmented core,
// FLAC stems written into a work folder, and the swap into the track's stem
// folder. Runs on the stem service's worker; the track is only ever touched
// by closures posted to the message thread.

#include "stems/StemService.h"

#include "app/Analytics.h"
#include "library/AnalysisSignal.h"
#include "library/DataFolder.h"
#include "library/FormatManager.h"
#include "stems/StemFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

namespace
{
using tunelark::StemStatus;

std::runtime_error failure (const juce::String& message)
{
    return std::runtime_error (message.toStdString());
}

void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

// A file stream that remembers any write, seek or flush that failed, even
// after the writer that owns it has deleted it: a FLAC writer reports nothing
// when its last blocks or its header can't be written on closing.
class CheckedFileStream final : public juce::OutputStream
{
public:
    // The flag is shared with the StemWriter, which can still read it after the format writer has
    // deleted this stream.
    CheckedFileStream (std::unique_ptr<juce::FileOutputStream> s, std::shared_ptr<bool> failedFlag)
        : stream (std::move (s)), failed (std::move (failedFlag))
    {
    }

    // The last buffered bytes go out here, while stream and failed are still alive, so an error in
    // that final write still reaches the flag.
    ~CheckedFileStream() override { flush(); }

    void flush() override
    {
        stream->flush();
        if (stream->getStatus().failed())
            *failed = true;
    }
    bool setPosition (juce::int64 position) override { return check (stream->setPosition (position)); }
    juce::int64 getPosition() override { return stream->getPosition(); }
    bool write (const void* data, size_t bytes) override { return check (stream->write (data, bytes)); }

private:
    // Passes the result through unchanged and only ever raises the flag: one failed call marks the
    // file as bad even when later calls succeed.
    bool check (bool ok)
    {
        if (!ok || stream->getStatus().failed())
            *failed = true;
        return ok;
    }

    std::unique_ptr<juce::FileOutputStream> stream;
    std::shared_ptr<bool> failed;
};

// One stem file being written.
struct StemWriter
{
    std::shared_ptr<bool> failed = std::make_shared<bool> (false);
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

std::unique_ptr<StemWriter> openStemWriter (const juce::File& file)
{
    // FileOutputStream appends to a file that already exists, so this counts on process having
    // emptied the work folder.
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    if (!stream->openedOk())
        return nullptr;
    auto result = std::make_unique<StemWriter>();
    auto checked = std::make_unique<CheckedFileStream> (std::move (stream), result->failed);
    juce::FlacAudioFormat flac;
    // indexOf gives -1 if this option name isn't in the list; jmax then makes it 0, the first
    // option, instead of passing a bad index.
    const int defaultQuality = flac.getQualityOptions().indexOf ("5 (Default)");
    result->writer.reset (flac.createWriterFor (checked.get(), 44100.0, 2, 24, {}, juce::jmax (0, defaultQuality)));
    if (result->writer == nullptr)
        return nullptr; // the stream is still ours and goes with `checked`
    checked.release();  // now the writer's
    return result;
}

// √(Σ(l² + r²) / (2 frames)) over the first `frames` frames.
double rmsOf (const std::vector<float>& left, const std::vector<float>& right, size_t frames)
{
    // Both vectors must hold at least `frames` values. Channels constant at 0.5 add 0.5 a frame;
    // halved that is 0.25, whose root is 0.5.
    double sum = 0;
    for (size_t n = 0; n < frames; ++n)
        sum += (double) left[n] * left[n] + (double) right[n] * right[n];
    return frames > 0 ? std::sqrt (sum / (2.0 * (double) frames)) : 0.0;
}

double dbfs (double rms)
{
    // The floor keeps log10 away from 0: silence gives -180 dB, while 0.5 gives about -6.0 and 0.1
    // gives -20.
    return 20.0 * std::log10 (std::max (rms, 1e-9));
}
} // namespace

// Frames read at a time; the many-channel block stays small beside the result.
static constexpr int splitReadBlock = 1 << 16;

// Gives two channels of equal length at 44100 Hz, or nothing for a file it can't use.
// printDemoReport reads the finished stems through it too, so both sides of its comparison have
// the same form.
std::optional<StemService::SplitInput> loadSplitInput (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return std::nullopt;
    const auto length = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    const auto rate = reader->sampleRate;
    // Buffers and the core count frames in ints: a longer file can't be split.
    if (length < 1 || length > std::numeric_limits<int>::max() || channels < 1 || !(rate > 0))
        return std::nullopt;

    StemService::SplitInput input;
    input.left.assign ((size_t) length, 0.0f);
    input.right.assign ((size_t) length, 0.0f);
    juce::AudioBuffer<float> block (channels, (int) std::min<juce::int64> (length, splitReadBlock));
    for (juce::int64 start = 0; start < length; start += splitReadBlock)
    {
        // The last block is shorter: 150000 frames are read as 65536, 65536 and 18928.
        const auto count = (int) std::min<juce::int64> (splitReadBlock, length - start);
        block.clear();
        if (!reader->read (&block, 0, count, start, true, true))
            return std::nullopt;
        // A mono file gives two equal channels; more than two give their first two.
        std::copy_n (block.getReadPointer (0), count, input.left.data() + start);
        std::copy_n (block.getReadPointer (channels > 1 ? 1 : 0), count, input.right.data() + start);
    }
    reader.reset();
    block.setSize (0, 0);

    // A rate within half a hertz counts as 44100 and is left alone. Otherwise the ratio is source
    // frames per output frame: 48000 / 44100 is about 1.088.
    if (std::abs (rate - 44100.0) >= 0.5)
    {
        // The same delay-free resampling as every other decode, so stems line
        // up with the track to the sample and keep its tail.
        const auto ratio = rate / 44100.0;
        input.left = tunelark::resampleMono (std::move (input.left), ratio);
        input.right = tunelark::resampleMono (std::move (input.right), ratio);
        if (input.left.empty() || input.left.size() != input.right.size())
            return std::nullopt;
    }
    input.sampleRate = 44100.0;
    return input;
}

// Called on the worker, but its work happens in the closure on the message thread. The track is
// looked up by id there, because it may have been removed in the meantime.
void StemService::postStatus (const juce::String& trackId, tunelark::StemStatus status, double progress, bool save)
{
    post (
        [this, trackId, status, progress, save]
        {
            auto finalStatus = status;
            auto finalProgress = progress;
            if (auto* track = library.findTrack (trackId))
            {
                const auto onDisk = (int) tunelark::availableStemKinds (trackId).size();
                // "Ready" stands only while the stems are there: the cache may
                // have been cleared since the split ended.
                if (status == StemStatus::ready && onDisk == 0)
                {
                    finalStatus = StemStatus::notSplit;
                    finalProgress = 0.0;
                }
                track->stemStatus = finalStatus;
                track->stemProgress = finalProgress;
                if (finalStatus != StemStatus::splitting)
                    track->stemCount = onDisk;
            }
            if (finalStatus != StemStatus::splitting)
                library.rebuildPathIndex();
            if (save)
                library.save();
            library.sendChangeMessage();
        });
}

// For a split that ended without new stems and without an error. A cancelled re-split comes out
// ready, as its old stems haven't been moved yet; a cancelled first split comes out not split.
void StemService::postStopped (const juce::String& trackId)
{
    // Ready when the track's stems are on disk (checked when it arrives), else not split.
    postStatus (trackId, StemStatus::ready, 1.0, true);
}

// Moves old to aside, then new to final, then deletes aside. A throw means the new stems aren't in
// place; after the second move nothing throws any more. Should the program end between the two
// moves, restoreSetAsideStems brings the old folder back at the next start.
void StemService::swapIntoPlace (const juce::String& trackId, const juce::File& workFolder, const juce::File& finalFolder)
{
    const auto cannotMove = [&] { return failure ("Couldn't move the stems to " + finalFolder.getFullPathName() + "."); };
    const auto stepFails = [this] (int step) { return swapStepFails && swapStepFails (step); };

    // The old stems are set aside, not deleted, until the new ones are in place.
    // Every folder moved is one directly inside Stems, whatever the id held.
    const auto aside = tunelark::stemAsideFolderFor (trackId);
    const auto stems = tunelark::stemsFolder();
    if (aside == juce::File())
        throw cannotMove();
    for (const auto& folder : { aside, workFolder, finalFolder })
        if (folder.getParentDirectory() != stems)
            throw cannotMove();
    tunelark::deleteStemFolder (aside); // left over from a run that ended midway
    // Must be read before the first move, after which finalFolder is gone. It is false for a first
    // split, which has nothing to set aside, put back or delete.
    const bool hadOld = finalFolder.exists();
    if (hadOld && (stepFails (1) || !finalFolder.moveFileTo (aside)))
        throw cannotMove();
    if (stepFails (2) || !workFolder.moveFileTo (finalFolder))
    {
        // The old stems go back before the throw, so a failed re-split normally leaves the track
        // with the set it had.
        if (hadOld && (stepFails (3) || !aside.moveFileTo (finalFolder)))
            printLine ("[stems] couldn't put the earlier stems back; they are in " + aside.getFullPathName());
        throw cannotMove();
    }
    // Only printed, not thrown: the new stems are already in place, so the split has succeeded.
    if (hadOld && (stepFails (4) || !tunelark::deleteStemFolder (aside)))
        printLine ("[stems] couldn't delete the earlier stems in " + aside.getFullPathName());
}

// Takes one queue entry from audio file to finished stem folder. Helpers report trouble by
// throwing; the catches at the end hand it to `handle`, so an error in one track doesn't end the
// worker's loop and the next track still gets its turn.
void StemService::process (const juce::String& trackId, const juce::File& audioFile, int count)
{
    if (splitStarting)
    {
        // A test stands in for the split; it ends as a stopped one does.
        splitStarting (trackId, audioFile, count);
        postStopped (trackId);
        return;
    }

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    const auto workFolder = tunelark::stemWorkFolderFor (trackId);
    const auto finalFolder = tunelark::stemFolderFor (trackId);

    // By the time this runs, unwinding has destroyed the writers, so no stem file is open when the
    // work folder is deleted.
    const auto handle = [&] (const juce::String& message)
    {
        tunelark::deleteStemFolder (workFolder);
        // An error that comes up after a stop was asked for counts as the stop, so a cancelled
        // split brings up no error box.
        if (splitShouldStop())
        {
            postStopped (trackId);
            return;
        }
        postStatus (trackId, StemStatus::failed, 0.0, true);
        if (Analytics::isEnabled())
            Analytics::send ("app_error", { { "code", "split_failed" }, { "stems", count } });
        post (
            [this, trackId, name = audioFile.getFileNameWithoutExtension(), message]
            {
                const auto* track = library.findTrack (trackId);
                reportError ("Couldn't split " + (track != nullptr ? track->title : name) + ": " + message);
            });
        printLine ("Stem separation failed for " + audioFile.getFileName() + ": " + message);
    };

    try
    {
        auto& loaded = prepareModel (count);
        rearmModel();
        const auto t1 = juce::Time::getMillisecondCounterHiRes();

        auto input = loadSplitInput (audioFile);
        if (!input.has_value())
            throw failure ("Couldn't read " + audioFile.getFileName() + ".");

        if (workFolder == juce::File() || finalFolder == juce::File())
            throw failure ("Couldn't create " + workFolder.getFullPathName() + ".");
        // Leftovers must go: a broken-off 6-stem run has two files more than a 4-stem one, and the
        // swap would move them in with the new stems.
        tunelark::deleteStemFolder (workFolder);
        if (!workFolder.createDirectory() || !workFolder.isDirectory())
            throw failure ("Couldn't create " + workFolder.getFullPathName() + ".");

        const auto cannotWrite = [&] { return failure ("Couldn't write stem files in " + workFolder.getFullPathName() + "."); };
        bool completed = false;
        {
            // The writers live in this inner scope so that every file is closed before the folder
            // is moved; Windows won't rename a folder with open files in it.
            std::vector<std::unique_ptr<StemWriter>> writers;
            for (int i = 0; i < count; ++i)
            {
                auto writer = openStemWriter (workFolder.getChildFile (tunelark::stemName (modelStemOrder[i]) + ".flac"));
                if (writer == nullptr)
                    throw cannotWrite();
                writers.push_back (std::move (writer));
            }

            completed = tunelark::separateStems (
                *input, count,
                [this] (const float* mix, const float* spec, float* specOut, float* waveOut) { runModel (mix, spec, specOut, waveOut); },
                [&] (int stem, const float* left, const float* right, int frames)
                {
                    const float* channels[]{ left, right };
                    auto& w = *writers[(size_t) stem];
                    // The flag is read besides the result, so a disk error the stream has noted
                    // ends the split at this block rather than after the last one.
                    if (!w.writer->writeFromFloatArrays (channels, 2, frames) || *w.failed)
                        throw cannotWrite();
                },
                [&] (double fraction)
                {
                    if (splitShouldStop())
                        return false;
                    postStatus (trackId, StemStatus::splitting, fraction, false);
                    return true;
                });

            // Closing finishes the files; a stream that fails now fails the split.
            bool closeFailed = false;
            // Every writer is reset, also after one has failed. Deleting it writes the last blocks
            // and flushes, so its flag is final only once the reset is done.
            for (auto& w : writers)
            {
                w->writer.reset();
                closeFailed = closeFailed || *w->failed;
            }
            if (closeFailed && completed)
                throw cannotWrite();
        }

        if (!completed)
        {
            tunelark::deleteStemFolder (workFolder);
            postStopped (trackId);
            return;
        }

        // The order counts: the posted ready status looks for stems on disk, so the swap has to be
        // done first. The stop flag isn't asked here, so a cancel arriving this late still ends
        // with the new stems in place.
        swapIntoPlace (trackId, workFolder, finalFolder);
        postStatus (trackId, StemStatus::ready, 1.0, true);

        if (const auto presence = measureVocalPresence (trackId))
            post (
                [this, trackId, value = *presence]
                {
                    if (auto* track = library.findTrack (trackId))
                    {
                        track->vocalPresence = value;
                        library.save();
                        library.sendChangeMessage();
                    }
                });

        if (Analytics::isEnabled())
            Analytics::send ("stems_split",
                             { { "stems", count }, { "seconds", (int) ((juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0) } });

        if (demoCount.load() > 0)
            printDemoReport (trackId, audioFile, *input, loaded.deviceLabel, t0, t1);
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc derives from std::exception, so its catch has to stand first; its own what()
        // would tell a user nothing.
        handle ("There isn't enough memory to split this track.");
    }
    catch (const std::exception& e)
    {
        handle (juce::String::fromUTF8 (e.what()));
    }
}

// Reads the finished stems back from disk, adds them up and compares the sum with the decoded
// original, which takes in the FLAC writing as well as the split.
void StemService::printDemoReport (const juce::String& trackId, const juce::File& audioFile, const SplitInput& input,
                                   const juce::String& deviceLabel, double t0, double t1)
{
    // Taken before the stems are read back, so the report's own decoding doesn't count as split
    // time.
    const auto t2 = juce::Time::getMillisecondCounterHiRes();
    const auto name = audioFile.getFileName();
    const auto frames = input.left.size();
    std::vector<double> sumL (frames, 0.0), sumR (frames, 0.0);

    juce::StringArray names;
    const auto kinds = tunelark::availableStemKinds (trackId);
    for (auto kind : kinds)
    {
        names.add (tunelark::stemName (kind));
        const auto stem = loadSplitInput (tunelark::stemFileFor (trackId, kind));
        if (!stem.has_value())
            continue;
        const auto added = std::min (frames, stem->left.size());
        for (size_t n = 0; n < added; ++n)
        {
            sumL[n] += stem->left[n];
            sumR[n] += stem->right[n];
        }
        const auto rms = rmsOf (stem->left, stem->right, added);
        std::printf ("TUNELARK_DEMO_SPLIT: %s: %s.flac %.1f s, RMS %.4f (%.1f dBFS)\n", name.toRawUTF8(),
                     tunelark::stemName (kind).toRawUTF8(), (double) stem->left.size() / 44100.0, rms, dbfs (rms));
    }

    const auto rms = rmsOf (input.left, input.right, frames);
    std::printf ("TUNELARK_DEMO_SPLIT: %s: %d stems (%s); original RMS %.4f (%.1f dBFS)\n", name.toRawUTF8(), (int) kinds.size(),
                 names.joinIntoString (", ").toRawUTF8(), rms, dbfs (rms));

    // Noise is the squared error of the summed stems over both channels. An original at 0.1 and a
    // sum off by 0.01 throughout give a power ratio of 100, so 20 dB, and a largest difference of
    // 0.01.
    double signal = 0, noise = 0, worst = 0;
    for (size_t n = 0; n < frames; ++n)
    {
        const double l = input.left[n], r = input.right[n];
        signal += l * l + r * r;
        noise += (sumL[n] - l) * (sumL[n] - l) + (sumR[n] - r) * (sumR[n] - r);
        worst = std::max ({ worst, std::abs (sumL[n] - l), std::abs (sumR[n] - r) });
    }
    const auto seconds = (double) frames / 44100.0;
    // 240 s of audio split in 60 s after the model load prints as 4.00x. The small lower limits
    // keep silence, a perfect sum or a zero time from dividing by 0 or taking log10 of 0.
    std::printf ("TUNELARK_DEMO_SPLIT: %s: %.1f s of audio split in %.1f s (model load %.1f s, %.2fx real time) on %s; stems sum to the "
                 "original with SNR %.1f dB, max difference %.4f\n",
                 name.toRawUTF8(), seconds, (t2 - t0) / 1000.0, (t1 - t0) / 1000.0, seconds / std::max ((t2 - t1) / 1000.0, 1e-9),
                 deviceLabel.toRawUTF8(), 10.0 * std::log10 (std::max (signal, 1e-300) / std::max (noise, 1e-20)), worst);
    std::fflush (stdout);
}
