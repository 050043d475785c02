/*
 * Turns one entry of a mix into a library track in three stages. Job::create copies the entry, the
 * track and the mix name out of the library and fixes the stretch to render; run works on the job
 * thread from those copies; threadComplete imports the file and carries the source's data over.
 * mixStart and mixEnd are seconds on the one-entry timeline, while fileStart is the matching
 * second in the source file, by which the grid and hot cues are shifted. Stems and full mix are
 * rendered over the same stretch through the same steps, so that they line up.
 */
#include "mix/Bounce.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "library/ArtworkFile.h"
#include "library/BeatGrid.h"
#include "library/DataFolder.h"
#include "mix/CheckedAudioWriter.h"
#include "mix/MixLimiter.h"
#include "mix/MixRenderer.h"
#include "ui/ErrorBox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Bounce
{
namespace
{
    constexpr double bounceRate = 44100;
    constexpr int bounceBlock = 8192;
    // Names the one entry both in the timeline item and in run's file map; the two must stay the
    // same.
    const char* const entryKey = "bounce";

    juce::String stemLabel (tunelark::StemKind kind)
    {
        switch (kind)
        {
            case tunelark::StemKind::vocals: return "Vox";
            case tunelark::StemKind::drums: return "Drums";
            case tunelark::StemKind::bass: return "Bass";
            case tunelark::StemKind::guitar: return "Guitar";
            case tunelark::StemKind::piano: return "Piano";
            case tunelark::StemKind::other: break;
        }
        return "Other";
    }

    juce::File bouncesFolder()
    {
        return tunelark::appDataFolder().getChildFile ("Bounces");
    }

    // The result points into the mix, so it holds only while the mix's entries stay unchanged.
    const tunelark::MixEntry* findEntry (const tunelark::Mix& mix, const juce::String& entryId)
    {
        for (const auto& e : mix.entries)
            if (e.id == entryId)
                return &e;
        return nullptr;
    }

    // A lane that is in the map but has no points counts as unused.
    bool hasPoints (const tunelark::MixEntry& entry, int lane)
    {
        const auto found = entry.automation.find (lane);
        return found != entry.automation.end() && !found->second.points.empty();
    }
} // namespace

// Each check relies on the one before it, from the mix to its entry, the track and the file, so
// their order matters.
juce::String checkSource (AppState& app, const juce::String& mixId, const juce::String& entryId)
{
    const auto* mix = app.library.findMix (mixId);
    if (mix == nullptr)
        return "The mix is gone.";
    const auto* entry = findEntry (*mix, entryId);
    if (entry == nullptr)
        return "That track isn't in the mix any more.";
    const auto* track = app.library.findTrack (entry->track);
    if (track == nullptr)
        return "This track is missing from the library.";
    if (!juce::File (track->path).existsAsFile())
        return "The track's file is missing: " + track->path;
    // Written as a negated "greater than" so that a NaN tempo is refused along with zero and
    // negative ones.
    if (!track->bpm.has_value() || !(*track->bpm > 0))
        return "Wait for the track to be analysed (it needs its tempo and beat grid).";
    return {};
}

// Only picks a name that is free at this moment; the file itself is made later by render.
juce::File bounceFileFor (const juce::String& title)
{
    const auto folder = bouncesFolder();
    // A title from a tag: control characters out, then one legal name of its own.
    juce::String clean;
    for (const auto ch : title)
        if (ch >= 0x20 && ch != 0x7f)
            clean += ch;
    auto name = tunelark::legalFileName (clean + " (mix edit)").trim();
    if (!tunelark::isSafeFileNameComponent (name + ".flac"))
        name = "Bounce (mix edit)";
    auto file = folder.getNonexistentChildFile (name, ".flac", false);
    // Should the name still lead outside the folder, a fixed one takes its place.
    if (!file.isAChildOf (folder))
        file = folder.getNonexistentChildFile ("Bounce (mix edit)", ".flac", false);
    return file;
}

tunelark::MixTimeline buildTimeline (const tunelark::MixEntry& entry, const tunelark::Track& track, std::optional<tunelark::StemKind> solo,
                                     const std::vector<tunelark::StemKind>& stems)
{
    tunelark::MixTimeline::Item item;
    item.entryId = entryKey;
    item.duration = track.duration + 1;
    item.bpm = track.bpm;
    item.firstBeat = track.firstBeat;
    item.offsetBars = 0;
    item.stemGains = entry.stemGains;
    item.stemAutomation = entry.stemAutomation;
    item.automation = entry.automation;
    item.cueIn = entry.cueIn;
    item.cueOut = entry.cueOut;
    // Silences the other stems by overwriting the gains the entry gave them; the solo stem keeps
    // its own gain and automation.
    if (solo.has_value())
        for (const auto kind : stems)
            if (kind != *solo)
                item.stemGains[kind] = 0.0;
    // The 120 only serves callers that haven't run checkSource, which refuses a track without a
    // tempo.
    const auto tempo = track.bpm.has_value() && *track.bpm > 0 ? *track.bpm : 120.0;
    return tunelark::MixTimeline::build ({ std::move (item) }, tempo, true);
}

bool render (const tunelark::MixTimeline& timeline, const std::map<std::string, juce::File>& files, double start, double end,
             const juce::File& out, const std::function<bool (double)>& progress, bool limit)
{
    // Stems go into a folder of their own that nothing has made before the first of them is
    // rendered.
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    juce::FlacAudioFormat flac;
    auto writer = tunelark::CheckedAudioWriter::create (flac, out, bounceRate, 24);
    if (writer == nullptr)
        return false;

    MixRenderer renderer (timeline, files, bounceRate);
    renderer.seek (std::max (start, 0.0));

    // Rounded to whole frames: 10.5 s gives 463050. An end at or before the start gives 0, and the
    // loop below is skipped.
    const auto total = end > start ? (juce::int64) std::llround ((end - start) * bounceRate) : (juce::int64) 0;
    juce::AudioBuffer<float> buffer (2, bounceBlock);
    AlignedMixLimiter limiter;
    if (limit)
        limiter.prepare (bounceRate, MixLimiter::Detect::truePeak);
    // An empty span counts as written, so a limiter call that hands nothing back isn't taken for a
    // failure.
    const auto write = [&] (AlignedMixLimiter::Span span) { return span.count < 1 || writer->write (buffer, span.offset, span.count); };

    bool ok = true;
    for (juce::int64 done = 0; done < total;)
    {
        // The last block is cut to what remains: of 463050 frames, 56 full blocks take 458752 and
        // the last one asks for 4298.
        const auto got = renderer.render (buffer, (int) std::min<juce::int64> (bounceBlock, total - done));
        if (got < 1)
            break;
        // The limiter works in the shared buffer and its span says which frames of it to write;
        // without it the whole block goes out.
        if (!write (limit ? limiter.process (buffer, got) : AlignedMixLimiter::Span{ 0, got }))
        {
            ok = false;
            break;
        }
        // Counts frames rendered, not written, since the limiter may still hold some back.
        done += got;
        if (progress && !progress ((double) done / (double) total))
        {
            ok = false;
            break;
        }
    }
    // Writes the frames the limiter still holds, without which the end would be missing. After a
    // failure or a stop there is no point in it.
    if (ok && limit && !write (limiter.flush (buffer)))
        ok = false;
    // The last block and the header are written here; a failure now is one too.
    return writer->finish() && ok;
}

Job::Job (AppState& appState, const juce::String& title, juce::Component* parent)
    : tunelark::ProgressJob ("Bouncing " + title, parent), app (appState)
{
}

Job::~Job() = default;

std::unique_ptr<Job> Job::create (AppState& app, const juce::String& mixId, const juce::String& entryId, juce::Component* parent,
                                  std::function<void (const juce::String& trackId)> onDone)
{
    if (checkSource (app, mixId, entryId).isNotEmpty())
        return nullptr;
    // The renderers find the source's stems by its file through the path index.
    app.library.rebuildPathIndex();
    // checkSource has just found the mix, the entry and the track, so these lookups aren't tested
    // again.
    const auto* mix = app.library.findMix (mixId);
    const auto* entry = findEntry (*mix, entryId);
    const auto* track = app.library.findTrack (entry->track);

    std::unique_ptr<Job> job (new Job (app, track->title, parent));
    // Copies, not pointers: the job thread must not depend on library data that the message thread
    // can change meanwhile.
    job->entry = *entry;
    job->track = *track;
    job->mixName = mix->name;
    job->onDone = std::move (onDone);
    job->stems = tunelark::availableStemKinds (track->id);
    job->outFile = bounceFileFor (track->title);
    // Named after the final file name, number included, so two bounces of one title don't share a
    // stems folder.
    job->stemsFolder = job->outFile.getSiblingFile (job->outFile.getFileNameWithoutExtension() + " stems");

    const auto timeline = buildTimeline (job->entry, job->track, std::nullopt, job->stems);
    const auto& clip = timeline.clips.front();
    // The stretch begins at the later of these two bars and, below, ends at the earlier of its
    // two, so it stays inside the clip.
    const auto firstBar = std::max (clip.fromBar, clip.startBar);
    job->mixStart = timeline.timeAtBar (firstBar);
    // Turns bars into source seconds: a bar of four beats lasts 240 / bpm seconds. Eight bars
    // after the first beat, at 120 BPM with firstBeat 0.3, gives 8 * 2 + 0.3 = 16.3. Never before
    // the start of the file.
    job->fileStart = std::max (0.0, (firstBar - clip.firstBeatBar) * 240 / clip.bpm + clip.firstBeat);
    const auto lastBar = std::min (clip.toBar, clip.startBar + clip.lengthBars);
    job->mixEnd = timeline.timeAtBar (lastBar);
    // Room for an echo or a reverb to ring out.
    if (hasPoints (job->entry, tunelark::echoLane))
        job->mixEnd += 2;
    if (hasPoints (job->entry, tunelark::reverbLane))
        job->mixEnd += 2;
    // Caps the length with its tails: 200 s of a 200 s track with both effects would come to 204 s
    // and is cut to 203.
    job->mixEnd = std::min (job->mixEnd, job->mixStart + job->track.duration + 3);
    return job;
}

void start (AppState& app, const juce::String& mixId, const juce::String& entryId, juce::Component* parent,
            std::function<void (const juce::String& trackId)> onDone)
{
    // create makes the same check but only returns null; asking here first gives the user the
    // reason.
    if (const auto problem = checkSource (app, mixId, entryId); problem.isNotEmpty())
    {
        showError (problem);
        return;
    }
    auto job = Job::create (app, mixId, entryId, parent, std::move (onDone));
    if (job == nullptr)
        return;
    // Must be set before the thread starts, since threadComplete reads it. From here the job owns
    // itself; one taken straight from create stays with its caller.
    job->deleteWhenDone = true;
    job.release()->launchThread();
}

void Job::run()
{
    const std::map<std::string, juce::File> files{ { entryKey, juce::File (track.path) } };
    // One pass for each stem plus the full mix. With 4 stems, halfway through the third pass, the
    // share is (2 + 0.5) / 5 = 0.5.
    const auto passes = (double) stems.size() + 1;
    int count = 0;
    // Its false return on a cancel is what makes render stop between blocks.
    const auto progress = [this, &count, passes] (double done)
    {
        setShare ((count + done) / passes);
        return !threadShouldExit();
    };

    for (const auto kind : stems)
    {
        setStatus ("Stem: " + stemLabel (kind));
        const auto timeline = buildTimeline (entry, track, kind, stems);
        // A stem alone can pass full scale too (a drum stem of a loud
        // master): it gets the full mix's ceiling rather than a hard clip.
        if (!render (timeline, files, mixStart, mixEnd, stemsFolder.getChildFile (tunelark::stemName (kind) + ".flac"), progress, true))
        {
            // render returns false for a cancel as well, so the thread's exit flag tells the two
            // apart. rendered stays false, and threadComplete then removes what was written.
            failed = !threadShouldExit();
            return;
        }
        ++count;
    }

    setStatus ("Full mix");
    // Comes last, so rendered can only be true when every stem has succeeded too.
    rendered = render (buildTimeline (entry, track, std::nullopt, stems), files, mixStart, mixEnd, outFile, progress, true);
    failed = !rendered && !threadShouldExit();
}

void Job::threadComplete (bool userPressedCancel)
{
    // Its destructor runs on every return path below, so none of them has to remember to delete
    // the job.
    struct PostDeletion
    {
        Job* job;
        ~PostDeletion()
        {
            if (job != nullptr)
                job->deleteLater();
        }
    } deletion{ deleteWhenDone ? this : nullptr };

    // A cancel that arrives after the last block still discards the finished files.
    if (userPressedCancel || !rendered)
    {
        outFile.deleteFile();
        stemsFolder.deleteRecursively();
        if (failed && !userPressedCancel)
            showError ("Couldn't bounce " + track.title + " (couldn't write " + outFile.getFullPathName() + ").");
        return;
    }

    auto& library = app.library;
    library.importFiles ({ outFile });
    // Points into the library's own list, as the fields below are edited in place; tracks must not
    // be added or removed until that is done.
    tunelark::Track* added = nullptr;
    for (auto& t : library.tracks)
        if (juce::File (t.path) == outFile)
            added = &t;
    // The rendered file is kept here, and the message tells the user where it is.
    if (added == nullptr)
    {
        showError ("The bounce was saved (" + outFile.getFullPathName() + ") but couldn't be added to the library.");
        return;
    }

    auto& t = *added;
    newTrackId = t.id;
    t.title = track.title + " (mix edit)";
    t.artist = track.artist;
    t.album = track.album;
    t.genre = track.genre;
    t.key = track.key;
    t.comment = "Bounced from the mix \"" + mixName + "\" with its edits";

    if (const auto grid = track.beatGrid(); grid.has_value())
    {
        t.bpm = track.bpm;
        // The first whole beat at or after the file's start, by the source's own grid.
        double v = 0;
        // On a steady 120 BPM grid with firstBeat 0.3, a fileStart of 16.5 lies at beat 32.4, so v
        // is 33, at 16.8 s, and the new firstBeat is 0.3. The 1e-9 keeps a rounding error just
        // above a whole beat from skipping to the next one.
        if (track.firstBeat < fileStart)
            v = std::max (0.0, std::ceil (grid->beatAt (fileStart) - 1e-9));
        const auto s = grid->timeAt (v);
        t.firstBeat = std::max (0.0, s - fileStart);
        t.detectedFirstBeat = t.firstBeat;
        t.gridAnchors.clear();
        // Beat v becomes beat 0 of the new file, so anchors up to it are dropped and later ones
        // renumbered: with v at 33, beat 40 becomes beat 7.
        for (const auto& [beat, seconds] : track.gridAnchors)
            if (beat > v)
                t.gridAnchors.emplace_back (beat - v, seconds - fileStart);
        t.detectedAnchors = t.gridAnchors;
        t.importedGrid = true;
    }

    const auto length = mixEnd - mixStart;
    for (int i = 0; i < tunelark::hotCueSlots; ++i)
    {
        const auto& cue = track.hotCues[(size_t) i];
        // With fileStart at 16.3, a cue at 20.3 moves to 4.0. The -1 stands for an empty slot.
        const auto moved = cue.has_value() ? *cue - fileStart : -1.0;
        if (cue.has_value() && moved >= 0 && moved < length)
        {
            t.hotCues[(size_t) i] = moved;
            t.hotCueNames[(size_t) i] = track.hotCueNames[(size_t) i];
            t.hotCueLoops[(size_t) i] = track.hotCueLoops[(size_t) i];
        }
        else
        {
            // Cues outside the bounced stretch are left out, and the slot is cleared of whatever
            // the import put there.
            t.hotCues[(size_t) i].reset();
            t.hotCueNames[(size_t) i].clear();
            t.hotCueLoops[(size_t) i].reset();
        }
    }

    if (const auto artwork = tunelark::findArtworkFile (track.id); artwork.existsAsFile())
    {
        juce::MemoryBlock bytes;
        if (artwork.loadFileAsData (bytes))
            tunelark::saveArtwork (t.id, bytes, true);
    }

    if (!stems.empty())
    {
        const auto target = tunelark::stemFolderFor (t.id);
        // Clears the folder first, so that it ends up with this bounce's stems alone.
        target.deleteRecursively();
        tunelark::appDataFolder().getChildFile ("Stems").createDirectory();
        // If the move fails, the track stays in the library with the stem fields the import gave
        // it.
        if (stemsFolder.moveFileTo (target))
        {
            t.stemStatus = tunelark::StemStatus::ready;
            t.stemProgress = 1.0;
            t.stemCount = (int) tunelark::availableStemKinds (t.id).size();
        }
    }

    // Copied before the library is saved and its listeners are told, so nothing after that reads
    // through t.
    const auto title = t.title;
    const auto stemCount = t.stemCount;
    library.rebuildPathIndex();
    library.saveAndNotify();

    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("stems", (int) stems.size());
        Analytics::send ("bounce_track", params);
    }
    std::printf ("[bounce] %s: %.1f s (mix seconds %.2f to %.2f), %d stems -> %s\n", title.toRawUTF8(), mixEnd - mixStart, mixStart, mixEnd,
                 stemCount, outFile.getFullPathName().toRawUTF8());
    std::fflush (stdout);

    if (onDone)
    {
        onDone (newTrackId);
        return;
    }
    const auto message = title + " is in your library" + (stems.empty() ? "." : ", split into its stems.") +
                         " Play it on the live decks like any other track.";
    // The box can outlive the job, so its callback captures the app state and the id instead of
    // this.
    auto& state = app;
    const auto id = newTrackId;
    tunelark::showBox (juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::InfoIcon)
                           .withTitle ("Bounced to the library")
                           .withMessage (message)
                           .withButton ("Load on deck A")
                           .withButton ("Load on deck B")
                           .withButton ("OK"),
                       [&state, id] (int result) { finish (state, id, result); });
}

void Job::finish (AppState& app, const juce::String& trackId, int result)
{
    // Buttons 1 and 2 become deck indexes 0 and 1; any other result just closes the box.
    if (result != 1 && result != 2)
        return;
    if (app.loadToDeck)
        app.loadToDeck (trackId, result - 1);
    else
        app.setScreen (2);
}
} // namespace Bounce
