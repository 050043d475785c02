/*
 * Renders a mix, or a single entry of it, to an audio file and saves extras beside it: cue sheet
 * and tracklist, copied stems, playlists and an upload description. Job::prepare takes a snapshot
 * from the library first, and the render works from that snapshot, so later edits to the mix don't
 * reach it. In the sheet, control passes from start through startWith and exportTo to run on the
 * dialog's own thread, then back through timerCallback to complete on the message thread. The
 * outcome crosses between the threads under lock, and finished announces it. exportInBackground
 * makes the same render without a window and prints the outcome to stdout.
 */
#include "mixeditor/ExportDialog.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "library/DataFolder.h"
#include "library/FormatManager.h"
#include "library/LegalFileName.h"
#include "libraryui/WaveformPainters.h"
#include "mix/LoudnessMeter.h"
#include "mixeditor/MixEditorController.h"
#include "platform/Launcher.h"
#include "ui/ErrorBox.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
// One row of the format menu: the text shown, the code handed to the exporter and the file
// extension without its dot.
struct Format
{
    const char* text;
    int code;
    const char* extension;
};

// A row's position gives its menu id (index + 1), while its code is what goes into the export
// options. The two are independent, so moving a row changes the menu and not the meaning of a
// code. The first row is the initial choice and the fallback for an unknown code.
constexpr Format formats[]{
    { "WAV (24-bit)", 0, "wav" },
    { "AIFF (24-bit)", 1, "aiff" },
    { "FLAC (24-bit)", 2, "flac" },
    { "AAC (192 kbps)", 3, "m4a" },
};
constexpr int formatCount = (int) (sizeof (formats) / sizeof (formats[0]));

// " · ", the joint between the parts of the status line.
juce::String joint()
{
    return juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
}

const Format& formatForId (int id)
{
    // Menu ids start at 1, as a combo box keeps 0 for "nothing selected". Id 3 gives index 2, the
    // FLAC row; id 0 is clamped to the first row and an id past the end to the last.
    return formats[juce::jlimit (0, formatCount - 1, id - 1)];
}

juce::String utf8 (const std::string& s)
{
    // A juce::String made directly from char data expects plain ASCII, so text with accents has to
    // be decoded explicitly.
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

// A tag as one line of a playlist: every control character becomes a space.
juce::String oneLine (const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        // Works on whole characters, not bytes, so a multi-byte letter stays intact. A line feed
        // is 0x0a, below 0x20: a title of "A", line feed, "B" comes out as "A B".
        const auto c = *p;
        out += (c < 0x20 || c == 0x7f) ? juce::juce_wchar (' ') : c;
    }
    return out;
}

// Writes text whole or not at all: to a temporary file first, then moved over the old one.
bool replaceFileWithText (const juce::File& file, const juce::String& text)
{
    // The temporary file lies in the target's own folder and its destructor deletes it on every
    // early return, so a failed write leaves the old file as it was.
    juce::TemporaryFile temp (file);
    {
        // The inner block closes the stream before the move below; Windows won't replace a file
        // from one that is still open for writing.
        juce::FileOutputStream out (temp.getFile());
        if (!out.openedOk())
            return false;
        out.setPosition (0);
        out.truncate();
        // The length written is counted in UTF-8 bytes, which can be more than the number of
        // characters; the terminating zero isn't written.
        const auto bytes = text.toRawUTF8();
        if (!out.write (bytes, std::strlen (bytes)))
            return false;
        // A successful write may have reached only the stream's buffer. The flush forces the data
        // out, so a full disk shows up in the status and not after the old file has been replaced.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

// Copies a file and checks that all of it arrived: a full disk can cut a
// copy short while the framework's own copy still reports success.
bool copyWhole (const juce::File& from, const juce::File& to)
{
    juce::FileInputStream in (from);
    if (!in.openedOk())
        return false;
    {
        juce::FileOutputStream out (to);
        if (!out.openedOk())
            return false;
        // FileOutputStream opens an existing file at its end. Rewinding and truncating turns this
        // into an overwrite, so a longer old file leaves no tail behind.
        out.setPosition (0);
        out.truncate();
        juce::HeapBlock<char> buffer (65536);
        for (;;)
        {
            const auto n = in.read (buffer, 65536);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (!out.write (buffer, (size_t) n))
                return false;
        }
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // Compared after the inner block has closed the output, so the size is final. This catches a
    // copy that ended early without either stream reporting an error.
    return to.getSize() == from.getSize();
}

// Copies a folder's whole content into an existing folder, every file checked.
bool copyFolderWhole (const juce::File& from, const juce::File& into)
{
    // A missing source counts as a failure and not as an empty success; otherwise copyStems would
    // swap a good earlier copy for an empty folder.
    if (!from.isDirectory())
        return false;
    // The listing goes one level deep. Subfolders are handled by the recursion, each created
    // before its content is copied, and the first failure ends the whole copy.
    for (const auto& child : from.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto target = into.getChildFile (child.getFileName());
        if (child.isDirectory())
        {
            if (!target.createDirectory() || !copyFolderWhole (child, target))
                return false;
        }
        else if (!copyWhole (child, target))
            return false;
    }
    return true;
}

// The stem files a track was split into: the set its record counts, or the
// set that the files still on disk belong to (six when guitar or piano is
// there); none for a track never split.
std::vector<tunelark::StemFile> splitInto (const tunelark::Track& track)
{
    if (tunelark::stemFolderFor (track.id) == juce::File())
        return {};
    const auto there = [&track] (tunelark::StemKind kind) { return tunelark::stemFileFor (track.id, kind).existsAsFile(); };
    // The record gives the starting count only when the stems are marked ready, and the files on
    // disk can raise it but not lower it. A record of 4 with a guitar file present gives 6; no
    // ready record and a single file that is neither guitar nor piano gives 4.
    auto count = track.stemStatus == tunelark::StemStatus::ready ? track.stemCount : 0;
    for (const auto kind : tunelark::stemKindsFor (6))
        if (there (kind))
            count = std::max (count, kind == tunelark::StemKind::guitar || kind == tunelark::StemKind::piano ? 6 : 4);
    // The list names the full set for the count, without checking each file again, so a stem that
    // is gone from the disk is still listed with its path. A count below 4 leaves the list empty.
    std::vector<tunelark::StemFile> files;
    if (count >= 4)
        for (const auto kind : tunelark::stemKindsFor (count))
            files.push_back ({ kind, tunelark::stemFileFor (track.id, kind) });
    return files;
}

// The dialogs that exist, on the message thread.
juce::Array<ExportDialog*>& openDialogs()
{
    // The dialog's constructor adds to this list and its destructor removes from it, so a pointer
    // found here belongs to a dialog that still exists.
    static juce::Array<ExportDialog*> dialogs;
    return dialogs;
}

// The time of the last sounding bar, used for the printed report of the background export.
double timelineEndSeconds (const tunelark::MixTimeline& timeline)
{
    return timeline.timeAtBar (lastSoundingBar (timeline));
}

// The outermost component, or a window's content component when it has one.
juce::Component* sheetTarget (juce::Component& any)
{
    auto* top = any.getTopLevelComponent();
    // A ResizableWindow expects other components inside its content component, so the sheet goes
    // there and covers the content without the title bar.
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (top))
        if (auto* content = window->getContentComponent())
            return content;
    return top;
}
} // namespace

ExportDialog::FileChoice ExportDialog::chooseFile;
ExportDialog::ReplaceQuestion ExportDialog::confirmReplace;

// ---------------------------------------------------------------------------
// The job

ExportDialog::Job::Job() : timeline (tunelark::MixTimeline::build ({}, 124.0, false)) {}

// Fills the job with all the export needs from the library. With an entryId the mix is cut down to
// that entry; with an empty one it is taken whole. refresh and start also call this on a throwaway
// Job just to look at the stems or the title, so it must change nothing but the job.
void ExportDialog::Job::prepare (Job& job, MixEditorController& controller, const tunelark::Mix& mix, const juce::String& entryId)
{
    // The dialog uses its job again for each export, so the maps and rows of the last one have to
    // go first.
    job = Job();
    const auto& library = controller.library;
    const bool single = entryId.isNotEmpty();

    // The cuts and changes below are made on a copy, so the user's mix keeps its entries, offsets
    // and tempo.
    auto copy = mix;
    if (single)
    {
        copy.entries.erase (
            std::remove_if (copy.entries.begin(), copy.entries.end(), [&] (const tunelark::MixEntry& e) { return e.id != entryId; }),
            copy.entries.end());
        // With the neighbours gone this entry is the first and last of the mix, so its shift in
        // bars and its join no longer apply.
        for (auto& e : copy.entries)
        {
            e.offsetBars = 0;
            e.joined = false;
        }
        // The lone track sets the tempo: a 128 BPM track in a 124 BPM mix gets a timeline built at
        // 128. If its BPM isn't known, the mix's own tempo settings stay.
        if (!copy.entries.empty())
            if (const auto* track = library.findTrack (copy.entries.front().track); track != nullptr && track->bpm.has_value())
            {
                copy.masterBPM = *track->bpm;
                copy.followTempo = true;
            }
    }

    library.buildTimeline (job.timeline, copy);
    job.title = mix.name;

    if (single && !job.timeline.clips.empty())
    {
        // Limits the render to the part of the clip in use, widened by an eighth of a bar on a
        // joined side but not past the clip's own ends. For a clip from bar 0 with 64 bars, used
        // from 8 to 56, that is bars 8 to 56, or from 7.875 if it is joined to the previous one. A
        // start before time zero is moved up to 0.
        const auto& clip = job.timeline.clips.front();
        const auto startBar = std::max (clip.startBar, clip.joinedPrev ? clip.fromBar - 0.125 : clip.fromBar);
        const auto endBar = std::min (clip.startBar + clip.lengthBars, clip.joinedNext ? clip.toBar + 0.125 : clip.toBar);
        job.startSeconds = std::max (0.0, job.timeline.timeAtBar (startBar));
        job.endSeconds = job.timeline.timeAtBar (endBar);
        if (const auto* track = library.findTrack (copy.entries.front().track))
            job.title = track->title;
    }

    // An entry whose track is no longer in the library is left out of all the lists below. The
    // maps are keyed by entry id and not by track id, so a track used twice keeps separate values.
    for (const auto& entry : copy.entries)
    {
        const auto* track = library.findTrack (entry.track);
        if (track == nullptr)
            continue;
        job.entryFiles[entry.id.toStdString()] = juce::File (track->path);
        job.entryTitles[entry.id.toStdString()] = track->title;
        // The stamp needs both the size and the modification time; an entry lacking either gets
        // none.
        if (track->fileSize && track->fileModified)
            job.entryStamps[entry.id.toStdString()] = { *track->fileSize, *track->fileModified };
        // A track that was never split gets no key at all, so the map holds no empty lists.
        if (auto stems = splitInto (*track); !stems.empty())
            job.entryStems[entry.id.toStdString()] = std::move (stems);
        job.tracklistRows.push_back (
            { track->title.toStdString(), track->artist.isNotEmpty() ? track->artist.toStdString() : std::string ("Unknown artist") });
        job.stemSources.push_back ({ track->id, track->title });
        // A track that occurs twice in the mix has two tracklist rows and two stem sources, but
        // goes into the playlist once, recognised by its path.
        const auto known = std::any_of (job.rekordboxTracks.begin(), job.rekordboxTracks.end(),
                                        [&] (const tunelark::Interop::RekordboxTrack& t) { return t.path == track->path; });
        if (!known)
            job.rekordboxTracks.emplace_back (*track);
    }
}

// Sets just the options that come from the mix and leaves format, sample rate and loudness to the
// caller. It has to run after any reset of the options, which would wipe these values again.
void ExportDialog::Job::fillIn (MixExporter::Options& options) const
{
    options.startSeconds = startSeconds;
    options.endSeconds = endSeconds;
    options.titles = entryTitles;
    options.stems = entryStems;
    options.analysedFiles = entryStamps;
}

// ---------------------------------------------------------------------------
// Stems, playlists and the description

int ExportDialog::copyStems (const std::vector<StemSource>& sources, const juce::File& audioFile, int* failed)
{
    // For "Set.wav" this is a folder "Set stems" beside it. exportInBackground builds the same
    // name for its report, so the two must change together.
    const auto root = audioFile.getParentDirectory().getChildFile (audioFile.getFileNameWithoutExtension() + " stems");
    int copied = 0, notCopied = 0;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto& source = sources[i];
        // A track without stems is passed over and counts neither as copied nor as failed.
        if (tunelark::availableStemKinds (source.trackId).empty())
            continue;

        // The number is the track's place in the list, counting those passed over: if the second
        // of three has no stems, the folders start with 01 and 03. It also keeps two entries with
        // the same title in separate folders.
        const auto name = tunelark::legalFileName (juce::String ((int) i + 1).paddedLeft ('0', 2) + " " + source.title);
        const auto target = root.getChildFile (name);
        // Both working folders lie beside the target, so putting a copy in place is a rename
        // within one folder and not a second copy.
        const auto part = root.getChildFile ("." + name + ".part");
        const auto old = root.getChildFile ("." + name + ".old");
        // The title came from a tag: the folder must be one plain name inside the stems folder.
        if (name.containsAnyOf ("/\\") || target.getParentDirectory() != root || part.getParentDirectory() != root)
        {
            ++notCopied;
            continue;
        }

        // The new copy is made whole beside the old one; the old one goes only then.
        part.deleteRecursively();
        // Evaluated from left to right, so nothing is copied unless both folders exist.
        // createDirectory also succeeds for a folder that is already there, as root is from the
        // second copied track on.
        const auto whole =
            root.createDirectory() && part.createDirectory() && copyFolderWhole (tunelark::stemFolderFor (source.trackId), part);
        if (!whole)
        {
            part.deleteRecursively();
            ++notCopied;
            continue;
        }
        // A folder left here by an interrupted run would block the rename below. By this point the
        // new copy is whole, so nothing is lost even if the leftover was the last finished copy.
        old.deleteRecursively();
        const auto hadOld = target.exists();
        if (hadOld && !target.moveFileTo (old))
        {
            part.deleteRecursively();
            ++notCopied;
            continue;
        }
        // The previous copy still exists under its other name here. If the new one can't take its
        // place, the old one is moved back; it is deleted only after the new one is in place.
        if (!part.moveFileTo (target))
        {
            if (hadOld)
                old.moveFileTo (target);
            part.deleteRecursively();
            ++notCopied;
            continue;
        }
        old.deleteRecursively();
        ++copied;
    }
    // The count of failures is optional: run passes a pointer for it, while exportInBackground
    // leaves it out.
    if (failed != nullptr)
        *failed = notCopied;
    return copied;
}

// Builds an extended M3U list: for each track an #EXTINF line with length and label, then the path
// on a line of its own. Without an artist the label is the name alone, and without a title the
// name is taken from the path.
juce::String ExportDialog::m3u8Text (const Job& job)
{
    juce::String text ("#EXTM3U\n");
    for (const auto& track : job.rekordboxTracks)
    {
        // A location with a line break would add lines of its own.
        if (track.path.containsAnyOf ("\r\n"))
            continue;
        const auto name = track.title.isNotEmpty() ? track.title : tunelark::Interop::nameFromPath (track.path);
        const auto label = oneLine (track.artist.isNotEmpty() ? track.artist + " - " + name : name);
        // Whole seconds: 245.6 is written as 246. A length of 0 or less means it isn't known and
        // becomes -1, the usual M3U mark for that.
        const auto seconds = track.duration > 0 ? juce::String ((juce::int64) std::round (track.duration)) : juce::String ("-1");
        text << "#EXTINF:" << seconds << "," << label << "\n" << track.path << "\n";
    }
    return text;
}

// For "Set.wav" this writes "Set.xml" and "Set.m3u8" in the same folder. The XML goes first, and
// if it fails the M3U8 isn't tried, so false can mean that either or both weren't saved.
bool ExportDialog::writePlaylists (const Job& job, const juce::File& audioFile)
{
    tunelark::Interop::RekordboxPlaylist playlist;
    playlist.name = job.title;
    for (const auto& track : job.rekordboxTracks)
        playlist.paths.add (track.path);

    // The line ends are brought to a plain line feed, so they come out the same on each platform.
    const auto xml = tunelark::Interop::writeRekordboxXml (job.rekordboxTracks, { playlist }).replace ("\r\n", "\n");
    if (!replaceFileWithText (audioFile.withFileExtension ("xml"), xml))
        return false;
    return replaceFileWithText (audioFile.withFileExtension ("m3u8"), m3u8Text (job));
}

// Made of the title, the tracklist with start times and a closing credit. An empty title is left
// out together with its blank line, and the tracklist gets a line end if it has none, so the
// credit stays set off by a blank line.
juce::String ExportDialog::uploadDescription (const Job& job)
{
    juce::String text;
    if (job.title.isNotEmpty())
        text << job.title << "\n\n";
    text << "Tracklist\n" << utf8 (tunelark::tracklistText (job.tracklistRows, job.timeline.trackStartTimes()));
    if (!text.endsWith ("\n"))
        text << "\n";
    text << "\nMixed in Brindlemix: " << Theme::siteUrl;
    return text;
}

// An address saved in the settings takes the place of the built-in one.
juce::String ExportDialog::uploadPage (MixEditorController& controller, bool mixcloud)
{
    auto& settings = controller.app.settings();
    return mixcloud ? settings.getValue (mixcloudUploadKey, "https://www.mixcloud.com/upload/")
                    : settings.getValue (soundCloudUploadKey, "https://soundcloud.com/upload");
}

// Expects a format code, not a menu id. An unknown code gets the first row's extension.
juce::String ExportDialog::formatExtension (int format)
{
    for (const auto& f : formats)
        if (f.code == format)
            return f.extension;
    return formats[0].extension;
}

// ---------------------------------------------------------------------------
// The export without a window

juce::String ExportDialog::measureLoudness (const juce::File& file)
{
    // The same formats the library plays, m4a included.
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    // Without a reader, a sample rate or a channel there is nothing to measure. The result is text
    // for a report, so a failure reads "n/a" and can't be mistaken for a level.
    if (reader == nullptr || reader->sampleRate <= 0 || reader->numChannels < 1)
        return "n/a";
    LoudnessMeter meter (reader->sampleRate);
    juce::AudioBuffer<float> block (2, MixExporter::blockFrames);
    for (juce::int64 pos = 0; pos < reader->lengthInSamples;)
    {
        // The last block is shorter: if a block had 1000 frames, a file of 2500 would be read as
        // 1000, 1000 and 500. The minimum is taken in 64 bits and narrowed afterwards, so the
        // length of a long file can't overflow an int.
        const auto n = (int) std::min<juce::int64> (MixExporter::blockFrames, reader->lengthInSamples - pos);
        block.clear();
        if (!reader->read (&block, 0, n, pos, true, reader->numChannels > 1))
            return "n/a";
        // The meter is handed two channels, so a mono file is measured as the same signal on both
        // sides.
        if (reader->numChannels == 1)
            block.copyFrom (1, 0, block, 0, 0, n);
        meter.process (block.getArrayOfReadPointers(), n);
        pos += n;
    }
    return juce::String (meter.integratedLoudness(), 2);
}

namespace
{
// The background export's thread: asked to stop and waited for when it goes,
// never killed; the render polls for that between blocks.
class BackgroundExport : public juce::Thread
{
public:
    // The work receives the thread itself, which lets it ask threadShouldExit while it renders.
    explicit BackgroundExport (std::function<void (BackgroundExport&)> work) : juce::Thread ("Tunelark export"), body (std::move (work)) {}

    ~BackgroundExport() override
    {
        // The wait has to be in this destructor: once it returns, body is destroyed, and run could
        // still be inside it. The -1 means no time limit.
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }

    void run() override { body (*this); }

private:
    std::function<void (BackgroundExport&)> body;
};
} // namespace

// Returns the running thread, or null if there is no current mix. The caller must keep the
// pointer, since destroying the thread stops the render and waits for it. Time range, titles,
// stems and file stamps in the given options are replaced by those of the job.
std::unique_ptr<juce::Thread> ExportDialog::exportInBackground (MixEditorController& controller, const juce::File& output,
                                                                const MixExporter::Options& options, bool stems,
                                                                const juce::String& entryId)
{
    auto* mix = controller.currentMix();
    if (mix == nullptr)
    {
        std::printf ("[export] no mix\n");
        std::fflush (stdout);
        return nullptr;
    }
    // A std::function must be copyable; the shared pointer lets the lambda be copied without
    // copying the Job, and keeps the Job alive after this function has returned.
    auto job = std::make_shared<Job>();
    Job::prepare (*job, controller, *mix, entryId);
    auto opts = options;
    job->fillIn (opts);

    auto thread = std::make_unique<BackgroundExport> (
        [job, output, opts, stems] (BackgroundExport& self)
        {
            juce::String error;
            const auto began = juce::Time::getMillisecondCounterHiRes();
            const auto result = MixExporter::run (
                job->timeline, job->entryFiles, output, opts, {}, [&self] { return self.threadShouldExit(); }, error);
            const auto renderSeconds = (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0;
            if (!result.has_value())
            {
                // The render returns nothing both when it was stopped and when it failed; the
                // thread's own flag tells the two apart.
                if (self.threadShouldExit())
                    std::printf ("[export] stopped\n");
                else
                    std::printf ("[export] FAILED: %s\n", error.toRawUTF8());
                std::fflush (stdout);
                return;
            }
            // A tracklist that can't be saved is reported, but the rest of the export goes on.
            if (!MixExporter::writeCueAndTracklist (output, job->title, job->tracklistRows, job->timeline.trackStartTimes()))
                std::printf ("[export] couldn't save the tracklist beside %s\n", output.getFullPathName().toRawUTF8());
            if (stems)
            {
                const auto n = copyStems (job->stemSources, output);
                const auto root = output.getParentDirectory().getChildFile (output.getFileNameWithoutExtension() + " stems");
                std::printf ("[export] stems of %d of %d tracks copied to %s\n", n, (int) job->stemSources.size(),
                             root.getFullPathName().toRawUTF8());
            }

            // Measured by decoding the finished file, so the level printed as output includes what
            // the encoding did to it.
            const auto measured = measureLoudness (output);

            // fillIn took the range from the job, and prepare sets one only for a single entry, so
            // a start before the end marks a one-track export.
            if (opts.startSeconds < opts.endSeconds)
                std::printf ("[export] one track: %s, mix seconds %.2f to %.2f\n", job->title.toRawUTF8(), opts.startSeconds,
                             opts.endSeconds);
            // The speed is the length of the audio over the time taken: 300 seconds rendered in 12
            // give 25x. The floor of 0.001 keeps a very quick render from dividing by zero.
            std::printf ("[export] file=%s duration=%.2fs (timeline %.2fs + 2s tail) measured=%.2f LUFS gain=%+.2f dB output=%s LUFS "
                         "rendered in %.1fs (%.1fx real time)\n",
                         output.getFullPathName().toRawUTF8(), result->durationSeconds, timelineEndSeconds (job->timeline),
                         result->measuredLufs, result->gainDb, measured.toRawUTF8(), renderSeconds,
                         result->durationSeconds / std::max (0.001, renderSeconds));
            std::fflush (stdout);
        });
    thread->startThread();
    return thread;
}

// ---------------------------------------------------------------------------
// The sheet

ExportDialog* ExportDialog::show (MixEditorController& controller, juce::Component& anyComponent, const juce::String& entryId)
{
    auto* target = sheetTarget (anyComponent);
    if (target == nullptr)
        return nullptr;
    // A parent component doesn't own its children, so this new is matched by the deletes in close
    // and closeAllFor. The dialog is a member of the overlay and goes with it, so the returned
    // pointer mustn't be deleted.
    auto* overlay = new ExportSheetOverlay (controller, entryId);
    target->addAndMakeVisible (overlay);
    overlay->setBounds (target->getLocalBounds());
    // Comes last because a component can take the keyboard focus only once it is showing.
    overlay->grabKeyboardFocus();
    return &overlay->dialog;
}

// Deletes the sheets at once, unlike close, so when it returns none of them still refers to this
// controller. A dialog's destructor waits for its render, so the call can block until that has
// stopped.
void ExportDialog::closeAllFor (const MixEditorController& controller)
{
    // Runs over a copy, since each delete takes its dialog out of the real list. The contains
    // check comes before the pointer is followed and skips a dialog that has gone in the meantime.
    for (auto* dialog : juce::Array<ExportDialog*> (openDialogs()))
        if (openDialogs().contains (dialog) && &dialog->controller == &controller)
            if (auto* overlay = dynamic_cast<ExportSheetOverlay*> (dialog->getParentComponent()))
                delete overlay;
}

ExportSheetOverlay::ExportSheetOverlay (MixEditorController& controller, const juce::String& entryId) : dialog (controller, entryId)
{
    setComponentID ("ExportSheetOverlay");
    addAndMakeVisible (dialog);
    setWantsKeyboardFocus (true);
}

void ExportSheetOverlay::paint (juce::Graphics& g)
{
    // An alpha of 0x73 is 115 of 255, so the window beneath is darkened by about 45 percent.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
}

// Returns true whatever the key, so a press that reaches the overlay doesn't also trigger a
// shortcut in the window beneath. Escape closes the sheet only without Shift, Ctrl or Alt.
bool ExportSheetOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
        dialog.close();
    return true;
}

void ExportSheetOverlay::resized()
{
    // Moves the dialog and leaves its size alone: a dialog 400 wide in an overlay 1000 wide starts
    // at 500 - 200 = 300.
    dialog.setTopLeftPosition (getWidth() / 2 - dialog.getWidth() / 2, getHeight() / 2 - dialog.getHeight() / 2);
}

// The overlay keeps itself as large as its parent. A new size leads on to resized, which centres
// the dialog again.
void ExportSheetOverlay::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

// Fills the menus, sets the starting choices and connects the buttons. For a single track the
// first menu shows just that track; otherwise it lists the library's mixes with the current one
// selected. Without a current mix, mixId stays empty.
ExportDialog::ExportDialog (MixEditorController& c, const juce::String& entry)
    : juce::Thread ("Tunelark export"), controller (c), entryId (entry)
{
    setComponentID ("ExportDialog");
    auto& library = controller.library;
    if (const auto* mix = controller.currentMix())
        mixId = mix->id;

    // Id 0 means no selection in a combo box, so the mix at index i gets id i + 1; onChange takes
    // the 1 off again.
    for (size_t i = 0; i < library.mixes.size(); ++i)
        mixChoice.addItem (library.mixes[i].name + " (" + juce::String ((int) library.mixes[i].entries.size()) + " tracks)", (int) i + 1);
    for (size_t i = 0; i < library.mixes.size(); ++i)
        if (library.mixes[i].id == mixId)
            mixChoice.setSelectedId ((int) i + 1, juce::dontSendNotification);

    if (singleTrack())
    {
        mixChoice.clear (juce::dontSendNotification);
        // Stays as the label if the mix, the entry or its track can't be found.
        juce::String title ("Track");
        if (auto* mix = library.findMix (mixId))
        {
            const auto index = controller.entryIndex (mixId, entryId);
            if (index >= 0 && mix->id == mixId)
                if (const auto* track = library.findTrack (mix->entries[(size_t) index].track))
                    title = track->title;
        }
        // addItem expects a text that isn't empty, so an untitled track adds no item.
        if (title.isNotEmpty())
            mixChoice.addItem (title, 1);
        mixChoice.setSelectedId (1, juce::dontSendNotification);
    }
    mixChoice.onChange = [this]
    {
        if (singleTrack())
            return;
        const auto n = mixChoice.getSelectedId();
        // The menu was filled when the sheet opened; the check keeps an id from reaching past a
        // list that has become shorter since.
        if (n >= 1 && n <= (int) controller.library.mixes.size())
            mixId = controller.library.mixes[(size_t) n - 1].id;
        refresh();
    };

    for (int i = 0; i < formatCount; ++i)
        formatChoice.addItem (formats[i].text, i + 1);
    rateChoice.addItem ("44.1 kHz", 1);
    rateChoice.addItem ("48 kHz", 2);
    formatChoice.setSelectedId (1, juce::dontSendNotification);
    rateChoice.setSelectedId (1, juce::dontSendNotification);

    normaliseSwitch.setToggleState (true, juce::dontSendNotification);
    tracklistSwitch.setToggleState (true, juce::dontSendNotification);
    soundCloudSwitch.setTooltip (
        "When the export is done, open SoundCloud's upload page, show the file and copy a description with the tracklist");
    mixcloudSwitch.setTooltip (
        "When the export is done, open Mixcloud's upload page, show the file and copy a description with the tracklist");
    playlistsSwitch.setTooltip ("Also save the mix's tracklist as a rekordbox XML (with beat grids and hot cues) and an M3U8 playlist "
                                "(Serato, Traktor, VirtualDJ, djay), next to the exported file");

    for (auto* c : std::initializer_list<juce::Component*>{ &mixChoice, &formatChoice, &rateChoice, &normaliseSwitch, &tracklistSwitch,
                                                            &soundCloudSwitch, &mixcloudSwitch, &playlistsSwitch, &helpButton,
                                                            &cancelButton, &exportButton })
        addAndMakeVisible (c);
    // Added without being shown; refresh makes the row visible when a track has stems to copy.
    addChildComponent (stemsSwitch);
    exportButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2f7cf6));
    cancelButton.onClick = [this] { close(); };
    exportButton.onClick = [this] { start(); };

    // Setting the size runs resized, so the children are added before it. refresh may then make
    // the sheet taller for the stems row.
    setSize (width, shortHeight);
    refresh();
    openDialogs().add (this);
}

ExportDialog::~ExportDialog()
{
    openDialogs().removeFirstMatchingValue (this);
    stopTimer();
    // The render polls its cancel callback between blocks, so it ends soon;
    // nothing it reads is freed before it has.
    signalThreadShouldExit();
    while (!waitForThreadToExit (1000))
        signalThreadShouldExit();
}

void ExportDialog::close()
{
    if (auto* overlay = dynamic_cast<ExportSheetOverlay*> (getParentComponent()))
    {
        // Closing can start from this dialog's own button or the overlay's key handler, and
        // deleting on the spot would destroy objects whose methods are still running. So the
        // delete is posted for later. The safe pointer turns null if the overlay goes first, and
        // deleting null does nothing, so a second call does no harm.
        juce::Component::SafePointer<juce::Component> safe (overlay);
        juce::MessageManager::callAsync ([safe] { delete safe.getComponent(); });
    }
}

// Brings the controls in line with the chosen mix, the render and its result. exportTo calls it
// right after starting the thread, which is what locks the switches, and complete calls it after
// the thread has ended, which frees them.
void ExportDialog::refresh()
{
    auto* mix = controller.library.findMix (mixId);
    // The id is compared once more, so a mix other than the chosen one is never taken for it.
    if (mix != nullptr && mix->id != mixId)
        mix = nullptr;
    const auto idle = !isThreadRunning();

    for (auto* c : std::initializer_list<juce::Component*>{ &mixChoice, &formatChoice, &rateChoice, &normaliseSwitch, &tracklistSwitch,
                                                            &soundCloudSwitch, &mixcloudSwitch, &playlistsSwitch, &stemsSwitch })
        c->setEnabled (idle);

    const auto setStemsRow = [this] (bool shown)
    {
        // Ends here when the row is already right, so an ordinary refresh doesn't resize or move
        // the sheet.
        if (shown == stemsSwitch.isVisible())
            return;
        stemsSwitch.setVisible (shown);
        // A hidden switch is also turned off, so it doesn't come back switched on when another mix
        // with stems is chosen.
        if (!shown)
            stemsSwitch.setToggleState (false, juce::dontSendNotification);
        // Read before the resize, which keeps the top left corner in place. Putting the centre
        // back spreads the change evenly: 44 pixels more go 22 up and 22 down.
        const auto centre = getBounds().getCentre();
        setSize (width, shown ? tallHeight : shortHeight);
        if (getParentComponent() != nullptr)
            setCentrePosition (centre);
        resized();
    };

    if (mix != nullptr)
    {
        // A local job and not the member, which the render may be reading on its thread at this
        // moment.
        Job probe;
        Job::prepare (probe, controller, *mix, entryId);
        const auto anyStems = std::any_of (probe.stemSources.begin(), probe.stemSources.end(),
                                           [] (const StemSource& s) { return !tunelark::availableStemKinds (s.trackId).empty(); });
        setStemsRow (anyStems);
    }
    else
        setStemsRow (false);

    // In single-track mode the entry may have been removed from the mix since the sheet opened.
    const auto entryThere = !singleTrack() || (mix != nullptr && controller.entryIndex (mixId, entryId) >= 0);
    exportButton.setEnabled (mix != nullptr && entryThere && idle && !mix->entries.empty());
    bool haveResult = false;
    {
        const juce::ScopedLock sl (lock);
        haveResult = result.has_value();
    }
    // Just the label changes: the button closes the sheet either way, and closing during a render
    // stops it through the destructor.
    const auto buttonText = haveResult ? "Done" : "Cancel";
    if (cancelButton.getButtonText() != buttonText)
        cancelButton.setButtonText (buttonText);
    repaint();
}

// Suggests a file name and asks where to save; nothing is rendered yet. The format is read here
// and handed on by value, so the later steps agree on it even if the menu changes while the
// question is open.
void ExportDialog::start()
{
    auto* mix = controller.library.findMix (mixId);
    if (mix == nullptr || mix->id != mixId || isThreadRunning())
        return;
    const auto format = formatForId (formatChoice.getSelectedId()).code;

    Job probe;
    Job::prepare (probe, controller, *mix, entryId);
    auto name = probe.title.isNotEmpty() ? probe.title : juce::String ("Mix");
    const auto proposed = juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                              .getChildFile (tunelark::legalFileName (name) + "." + formatExtension (format));

    // The answer can arrive after the sheet has closed; the safe pointer is null then and nothing
    // happens.
    juce::Component::SafePointer<ExportDialog> safe (this);
    auto chosen = [safe, format] (const juce::File& file)
    {
        if (safe != nullptr)
            safe->startWith (file, format);
    };
    if (chooseFile)
    {
        chooseFile ("Export mix", proposed, "*." + formatExtension (format), chosen);
        return;
    }
    // The overwrite question is ours, asked once the extension is right.
    chooser = std::make_unique<juce::FileChooser> ("Export mix", proposed, "*." + formatExtension (format));
    // launchAsync returns at once and the chooser has to outlive the call, which is why it is held
    // in a member.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [chosen] (const juce::FileChooser& done) { chosen (done.getResult()); });
}

void ExportDialog::startWith (const juce::File& picked, int format)
{
    // A cancelled file dialog gives an empty result, which ends the export quietly.
    if (picked == juce::File() || picked.getFullPathName().isEmpty())
        return;
    // The extension is set before the file is looked up, so the question below is about the file
    // that will really be written: "set.mp3" picked for FLAC becomes "set.flac".
    const auto file = picked.withFileExtension (formatExtension (format));
    if (!file.exists())
    {
        exportTo (file, format);
        return;
    }
    juce::Component::SafePointer<ExportDialog> safe (this);
    auto answer = [safe, file, format] (bool replace)
    {
        if (replace && safe != nullptr)
            safe->exportTo (file, format);
    };
    if (confirmReplace)
    {
        confirmReplace (file, answer);
        return;
    }
    // Only the answer 1 leads on to the export; any other result leaves the existing file alone.
    tunelark::showBox (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::QuestionIcon)
            .withTitle ("Replace " + file.getFileName() + "?")
            .withMessage ("A file of that name already exists in " + file.getParentDirectory().getFileName() + ". Exporting replaces it.")
            .withButton ("Replace")
            .withButton ("Cancel")
            .withAssociatedComponent (this),
        [answer] (int r) { answer (r == 1); });
}

// Sets everything the render reads, then starts it; the thread check keeps these members from
// changing under a running render. The checks made in start are repeated because the mix may have
// changed while the questions were open.
void ExportDialog::exportTo (const juce::File& file, int format)
{
    auto* mix = controller.library.findMix (mixId);
    if (mix == nullptr || mix->id != mixId || isThreadRunning())
        return;
    // The track may have left the mix while the file dialog was open: a
    // render of nothing would still write a file of silence.
    if (mix->entries.empty() || (singleTrack() && controller.entryIndex (mixId, entryId) < 0))
        return;
    Job::prepare (job, controller, *mix, entryId);
    output = file;
    options = MixExporter::Options();
    options.format = format;
    // Id 2 is 48 kHz; 1, and 0 for no selection, give 44.1 kHz.
    options.sampleRate = rateChoice.getSelectedId() >= 2 ? 48000.0 : 44100.0;
    options.normalise = normaliseSwitch.getToggleState();
    options.targetLufs = -14;
    job.fillIn (options);
    {
        const juce::ScopedLock sl (lock);
        result.reset();
        // Here -1 means that no stems were copied because none were asked for or there is no
        // result; 0 would be reported as "stems of 0 tracks".
        stemsCopied = -1;
        stemsFailed = 0;
        tracklistSaved = true;
        error = {};
    }
    status = {};
    failed = false;
    // Has to be cleared before the thread and the timer start, or the first tick would take the
    // previous export's flag for this one's.
    finished = false;
    // Zero or more makes paint show the progress bar; complete sets a negative value to bring back
    // the status text.
    progress = 0.0;
    // Both switches are copied to plain fields, because components belong to the message thread
    // and run mustn't read them.
    tracklistChoice = tracklistSwitch.getToggleState();
    stemsChoice = stemsSwitch.isVisible() && stemsSwitch.getToggleState();
    startThread();
    // Every 66 ms, about 15 looks a second at the progress and at finished.
    startTimer (66);
    refresh();
}

// The render thread. It works in local variables and hands them over together under the lock at
// the end, so no half-made outcome can be seen, and it touches no component.
void ExportDialog::run()
{
    juce::String err;
    auto rendered = MixExporter::run (
        job.timeline, job.entryFiles, output, options, [this] (double f) { progress = f; }, [this] { return threadShouldExit(); }, err);

    bool cueSaved = true;
    int copied = -1, notCopied = 0;
    if (rendered.has_value() && !threadShouldExit())
    {
        if (tracklistChoice)
            cueSaved = MixExporter::writeCueAndTracklist (output, job.title, job.tracklistRows, job.timeline.trackStartTimes());
        if (stemsChoice && !threadShouldExit())
            copied = copyStems (job.stemSources, output, &notCopied);
    }
    else if (rendered.has_value())
    {
        // The audio was done, but a stop was asked for before the extras began. The result is
        // dropped, so the export counts as cancelled.
        rendered.reset();
        err = "Cancelled";
    }

    const juce::ScopedLock sl (lock);
    stemsCopied = rendered.has_value() ? copied : -1;
    stemsFailed = notCopied;
    tracklistSaved = cueSaved;
    result = rendered;
    error = err;
    // Set last, after the fields it announces, because timerCallback tests it without taking the
    // lock.
    finished = true;
}

void ExportDialog::timerCallback()
{
    if (!finished)
    {
        // During the render only the status strip changes, so only that part is painted again.
        if (!statusArea.isEmpty())
            repaint (statusArea.getIntersection (getLocalBounds()));
        return;
    }
    complete();
}

juce::String ExportDialog::loudnessSummary (const MixExporter::Result& result, const MixExporter::Options& options)
{
    // Complete silence has a loudness of minus infinity, which is given as a word and not as a
    // number.
    if (!std::isfinite (result.outputLufs))
        return "silent";
    auto text = juce::String (result.outputLufs, 1) + " LUFS";
    if (std::isfinite (result.outputPeakDb))
        text << ", true peak " << juce::String (result.outputPeakDb, 1) << " dBTP";
    // Explains a file that came out clearly below the target. At a target of -14, an output of
    // -16.2 is 2.2 short and gets the note; -14.6 is only 0.6 short and doesn't.
    if (options.normalise && options.targetLufs - result.outputLufs > 1.0)
        text << joint() << "Kept at " << juce::String (result.outputLufs, 1) << " LUFS so its peaks stay under -1 dBTP.";
    return text;
}

void ExportDialog::complete()
{
    stopTimer();
    // finished is set just before run returns, so the thread may still be ending. After this wait
    // isThreadRunning is false, and the refresh below can free the controls.
    while (!waitForThreadToExit (1000))
    {
    }
    progress = -1.0;
    // Held to the end of the method, while refresh takes the same lock again. That works because a
    // juce::CriticalSection can be entered repeatedly by the thread that holds it.
    const juce::ScopedLock sl (lock);

    if (!result.has_value())
    {
        status = error;
        failed = true;
        refresh();
        return;
    }

    status =
        "Saved " + output.getFileName() + joint() + formatTime (result->durationSeconds) + joint() + loudnessSummary (*result, options);
    if (!tracklistSaved)
        status << joint() << "couldn't save the tracklist";
    if (stemsCopied >= 0)
    {
        status << joint() << "stems of " << stemsCopied << (stemsCopied == 1 ? " track" : " tracks");
        if (stemsFailed > 0)
            status << " (" << stemsFailed << " couldn't be copied)";
    }
    failed = false;

    // The event carries the format and three yes/no values, with no title and no path. The format
    // is the bare extension, so ".wav" is sent as "wav".
    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("format", output.getFileExtension().trimCharactersAtStart (".").toLowerCase());
        params.set ("stems", stemsCopied >= 0);
        params.set ("soundcloud", soundCloudSwitch.getToggleState());
        params.set ("single_track", singleTrack());
        Analytics::send ("mix_export", params);
    }

    tunelark::Launcher::showFile (output);

    // Written from the job and not from the library, so the playlists match the rendered file even
    // if the mix has been edited since.
    if (playlistsSwitch.getToggleState())
        status << joint() << (writePlaylists (job, output) ? "rekordbox XML and M3U8 saved" : "couldn't save the playlists");
    if (mixcloudSwitch.getToggleState())
    {
        juce::SystemClipboard::copyTextToClipboard (uploadDescription (job));
        tunelark::Launcher::openLink (uploadPage (controller, true));
        status << joint() << "Mixcloud is open: drag the file in and paste the copied description";
    }
    // With both upload switches on, both pages open. The copied description is the same for each,
    // so the second copy doesn't spoil the first.
    if (soundCloudSwitch.getToggleState())
    {
        juce::SystemClipboard::copyTextToClipboard (uploadDescription (job));
        tunelark::Launcher::openLink (uploadPage (controller, false));
        status << joint() << "SoundCloud is open: drag the file in and paste the copied description";
    }
    refresh();
}

// ---------------------------------------------------------------------------
// Layout and painting

void ExportDialog::resized()
{
    // Each cut takes from what the ones before have left: title, then buttons from the bottom,
    // then options, a gap and the status strip. The buttons are cut before the options, so they
    // keep their place when the sheet is too short.
    auto content = getLocalBounds().reduced (24);
    content.removeFromTop (42);
    auto buttons = content.removeFromBottom (30);
    optionsArea = content.removeFromTop (std::min (content.getHeight(), rows() * 44));
    content.removeFromTop (12);
    statusArea = content.removeFromTop (36);

    // Taken from the real height of the panel, which may be less than 44 a row. paint divides the
    // same area by the same count, and that keeps the labels level with their controls.
    const auto rowHeight = optionsArea.getHeight() / rows();
    const auto rowTop = [&] (int row) { return optionsArea.getY() + row * rowHeight; };
    const auto combo = [&] (juce::ComboBox& box, int row, int maxWidth)
    {
        const auto w = std::min (optionsArea.getWidth() - 20, maxWidth);
        box.setBounds (optionsArea.getRight() - 10 - w, rowTop (row) + 7, w, rowHeight - 14);
    };
    combo (mixChoice, 0, 250);
    combo (formatChoice, 1, 170);
    combo (rateChoice, 2, 170);
    // The order must match the labels in paint: switch i belongs to row i + 3, below the three
    // menus. The stems switch is last, so hiding it doesn't move the others. In a row 44 high a
    // switch gets (44 - 24) / 2 = 10 pixels above it.
    juce::Component* switches[]{ &normaliseSwitch, &tracklistSwitch, &soundCloudSwitch, &mixcloudSwitch, &playlistsSwitch, &stemsSwitch };
    for (int i = 0; i < 6; ++i)
        switches[i]->setBounds (optionsArea.getRight() - 14 - 40, rowTop (i + 3) + (rowHeight - 24) / 2, 40, 24);

    helpButton.setBounds (buttons.removeFromLeft (30));
    exportButton.setBounds (buttons.removeFromRight (96));
    buttons.removeFromRight (10);
    cancelButton.setBounds (buttons.removeFromRight (84));
}

void ExportDialog::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff191a1d));
    g.fillRoundedRectangle (bounds, 14.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 14.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (20.0f, 2));
    g.drawText (singleTrack() ? "Export this track as a mix" : "Export mix", juce::Rectangle<int> (24, 24, getWidth() - 48, 26),
                juce::Justification::centredLeft, true);

    const auto panel = optionsArea.toFloat();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRoundedRectangle (panel, 8.0f);
    const auto n = rows();
    const auto rowHeight = panel.getHeight() / (float) n;
    // One label for each row, in the order resized places the controls. The loop below draws as
    // many as rows() says, so that number mustn't exceed the nine labels here.
    const juce::String labels[]{ singleTrack() ? "Track" : "Mix",
                                 "Format",
                                 "Sample rate",
                                 juce::String::fromUTF8 ("Normalise to \xe2\x88\x92"
                                                         "14 LUFS"),
                                 "Include tracklist (.cue and .txt)",
                                 "Then open SoundCloud upload",
                                 "Then open Mixcloud upload",
                                 "Also save rekordbox XML and M3U8 playlists",
                                 singleTrack() ? juce::String::fromUTF8 ("Also export the track\xe2\x80\x99s stems")
                                               : juce::String::fromUTF8 ("Also export each track\xe2\x80\x99s stems") };
    g.setFont (Theme::font (14.0f, 0));
    for (int row = 0; row < n; ++row)
    {
        const auto y = panel.getY() + row * rowHeight;
        if (row > 0)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
            g.fillRect (panel.getX() + 14.0f, y, panel.getWidth() - 28.0f, 1.0f);
        }
        g.setColour (juce::Colours::white);
        g.drawText (labels[row], juce::Rectangle<float> (panel.getX() + 14.0f, y, panel.getWidth() - 28.0f, rowHeight),
                    juce::Justification::centredLeft, true);
    }

    const auto strip = statusArea.toFloat();
    const auto* mix = controller.library.findMix (mixId);
    if (mix != nullptr && mix->id != mixId)
        mix = nullptr;
    g.setFont (Theme::font (12.0f, 0));
    g.setColour (juce::Colour (0xffc4c7cd));
    if (mix == nullptr)
        g.drawText ("Create a mix first.", strip, juce::Justification::centredLeft, true);
    else if (mix->entries.empty())
        g.drawText ("This mix has no tracks yet.", strip, juce::Justification::centredLeft, true);

    // Read once into a local, because the render thread can change it between the test and the
    // drawing.
    const auto fraction = progress.load();
    if (fraction >= 0)
    {
        const auto textHeight = std::min (16.0f, strip.getHeight());
        g.setFont (Theme::font (11.0f, 0));
        g.setColour (juce::Colour (0xffc4c7cd));
        // The cast drops the decimals, so 0.996 shows as 99% and 100% appears only at the very
        // end.
        g.drawText (juce::String::fromUTF8 ("Rendering\xe2\x80\xa6 ") + juce::String ((int) (fraction * 100)) + "%",
                    strip.withHeight (textHeight), juce::Justification::centredLeft, true);
        // The bar takes what the text leaves, up to 6 pixels; in a strip 36 high that is 16 for
        // the text and 6 for the bar.
        const auto bar = juce::Rectangle<float> (strip.getX(), strip.getY() + textHeight, strip.getWidth(),
                                                 std::min (6.0f, strip.getHeight() - textHeight));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (bar, 3.0f);
        g.setColour (juce::Colour (0xfffaa63d));
        g.fillRoundedRectangle (bar.withWidth ((float) (juce::jlimit (0.0, 1.0, fraction) * bar.getWidth())), 3.0f);
    }
    else if (status.isNotEmpty())
    {
        const auto colour = failed ? juce::Colour (0xffff291f) : juce::Colour (0xff4cf259);
        const auto iconBox = std::min (16.0f, strip.getWidth());
        Theme::drawIcon (g, failed ? Theme::Icon::warning : Theme::Icon::check,
                         juce::Rectangle<float> (strip.getX() + (iconBox - 14.0f) / 2, strip.getCentreY() - 7.0f, 14.0f, 14.0f), colour,
                         1.8f);
        g.setFont (Theme::font (12.0f, 0));
        g.setColour (colour);
        // The gap after the icon shrinks to nothing in a narrow strip, so the text never starts
        // beyond the right edge and its width can't be negative.
        const auto textX = strip.getX() + iconBox + std::min (6.0f, std::max (0.0f, strip.getWidth() - iconBox));
        // Up to two lines, as the status grows with each extra that was saved. A minimum scale of
        // 1.0 keeps the letters from being squeezed.
        g.drawFittedText (status, juce::Rectangle<float> (textX, strip.getY(), strip.getRight() - textX, strip.getHeight()).toNearestInt(),
                          juce::Justification::centredLeft, 2, 1.0f);
    }
}

void ExportDialog::Switch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto on = getToggleState();
    const auto pill = juce::Rectangle<float> (38.0f, 22.0f).withCentre (getLocalBounds().toFloat().getCentre());
    // The layer fades pill and knob as one picture; with a fainter colour on each, the pill would
    // show through the knob.
    g.beginTransparencyLayer (isEnabled() ? 1.0f : 0.5f);
    g.setColour (on ? juce::Colour (0xff2f7cf6) : juce::Colours::white.withAlpha ((juce::uint8) 0x26));
    g.fillRoundedRectangle (pill, 11.0f);
    // The knob's centre sits 11 pixels in from the end, half the pill's height of 22. With a
    // radius of 9 that leaves an even margin of 2.
    const auto knobX = on ? pill.getRight() - 11.0f : pill.getX() + 11.0f;
    g.setColour (juce::Colours::white);
    g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre ({ knobX, pill.getCentreY() }));
    g.endTransparencyLayer();
}
