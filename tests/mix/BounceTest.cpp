// Bouncing one mix entry into a new library track: the job's body without a
// window, the texts it shows, its files, and (under Xvfb) the windows.

#include "mix/Bounce.h"

#include "app/AppState.h"
#include "app/RootComponent.h"
#include "app/TunelarkApplication.h"
#include "engine/StretchTestSupport.h"
#include "library/ArtworkFile.h"
#include "library/DataFolder.h"
#include "library/FormatManager.h"
#include "mix/MixRenderSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace mixtest;
using namespace testsupport;
using tunelark::StemKind;

namespace
{
// The tones are made at this rate, the bounce is expected to come out at it, and seconds turn into
// frames by multiplying with it, so a change here also needs a new "44100" in the expected
// metaflac text.
constexpr double sr = 44100;

// The tones of the four stems, far apart and of no common harmonic.
const std::map<StemKind, double> stemTones{
    { StemKind::vocals, 300 }, { StemKind::drums, 470 }, { StemKind::bass, 730 }, { StemKind::other, 1130 }
};

// Decodes the whole file and returns its left channel. A file that can't be opened gives an empty
// vector, so callers assert the length before they measure anything.
std::vector<float> readLeft (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (2, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// metaflac prints one value per line in the order of its options: rate, bits, channels, frames. A
// 14.75-second bounce therefore reads "44100\n24\n2\n650475" once the last line break is trimmed.
juce::String metaflac (const juce::File& file)
{
    juce::String output;
    EXPECT_TRUE (runProgram (
        { "metaflac", "--show-sample-rate", "--show-bps", "--show-channels", "--show-total-samples", file.getFullPathName() }, &output));
    return output.trim();
}

// The alert boxes open with this title.
std::vector<juce::AlertWindow*> boxes (const juce::String& title)
{
    // The visibility check matters because a dismissed box can stay in JUCE's window list for a
    // while before it is deleted. Tests wait for this list to fill or to empty rather than
    // expecting a box at once.
    std::vector<juce::AlertWindow*> found;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (alert->getName() == title && alert->isVisible())
                found.push_back (alert);
    return found;
}

// The fixture builds a library with real audio on disk. Tests call addTrack, then addMix with its
// result, and hand the two ids to Bounce, then drive the job by hand or on its own thread.
class BounceTest : public ::testing::Test
{
protected:
    // A skip returns from here before the state is made, so the test body doesn't run and TearDown
    // finds an empty pointer, which it can reset without harm.
    void SetUp() override
    {
        for (const auto* program : { "sox", "metaflac" })
            if (!haveProgram (program))
                GTEST_SKIP() << program << " is not installed";
        // JUCE takes a program for a standalone app when this function pointer is set. The lambda
        // returns null, so the test counts as one without an application object being made.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        state = std::make_unique<AppState>();
    }

    // The state goes here, while the data and temp folders still exist. It may be empty already:
    // the main window test resets it early.
    void TearDown() override { state.reset(); }

    // The helpers reach the library only through this, so they work on the main window's state as
    // soon as root is set. With root null, state must not have been reset.
    AppState& app() { return root != nullptr ? root->state : *state; }
    juce::File bounces() const { return data.folder().getChildFile ("Bounces"); }

    // A 16-second track at 120 BPM whose four stems are tones of their own,
    // with tags, an anchored grid, hot cues and artwork.
    tunelark::Track& addTrack (const juce::String& title, bool withStems, double seconds = 16)
    {
        // The beat grid and cues are chosen so that a start at 4.25 s splits them: one anchor and
        // one cue lie before it, one of each after it, and one cue lies past the end of the 16
        // seconds.
        tunelark::Track t;
        t.id = tunelark::newRecordId();
        t.title = title;
        t.artist = "Mara Vey";
        t.album = "Late Lines";
        t.genre = "House";
        t.key = "8A";
        t.duration = seconds;
        t.bpm = 120;
        // With a cue in of two bars, the bounce starts at 0.25 + 2 x 4 x 0.5 = 4.25 s, counted at
        // the plain 120 BPM and not by the anchors below.
        t.firstBeat = 0.25;
        // Beats run a little fast after the first anchor: 0.45 s apart.
        t.gridAnchors = { { 4, 2.05 }, { 20, 9.25 } };
        t.hotCues[0] = 1.0; // before the cue in: dropped
        t.hotCues[1] = 10.0;
        t.hotCueNames[1] = "Drop";
        t.hotCueLoops[1] = 4.0;
        t.hotCues[2] = 40.0; // past the end: dropped
        t.hotCueNames[2] = "Gone";
        t.analysis = tunelark::AnalysisState::done;

        // The arguments for sox are the inputs in turn and then the output, so the whole track's
        // path has to be added after the loop.
        juce::StringArray mixArgs{ "-m" };
        for (const auto& [kind, hz] : stemTones)
        {
            // Stems written to the library's own place for this id can be found by the job.
            // Without stems the same tones go to the temp folder, only to be mixed into the whole
            // track.
            const auto stem = withStems ? tunelark::stemFileFor (t.id, kind) : temp.file (t.id + tunelark::stemName (kind) + ".flac");
            stem.getParentDirectory().createDirectory();
            EXPECT_TRUE (makeTone (stem, sr, hz, seconds, -18));
            mixArgs.add (stem.getFullPathName());
        }
        const auto whole = temp.file (t.id + ".wav");
        mixArgs.add (whole.getFullPathName());
        EXPECT_TRUE (sox (mixArgs));
        // This can only happen after sox has read the tones.
        if (!withStems)
            for (const auto& [kind, hz] : stemTones)
                temp.file (t.id + tunelark::stemName (kind) + ".flac").deleteFile();
        t.path = whole.getFullPathName();
        if (withStems)
        {
            t.stemStatus = tunelark::StemStatus::ready;
            t.stemCount = 4;
        }

        juce::MemoryOutputStream jpeg;
        juce::Image picture (juce::Image::RGB, 16, 16, true);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        juce::JPEGImageFormat().writeImageToStream (picture, jpeg);
        // Kept in the fixture so that a test can compare the new track's artwork with it byte for
        // byte.
        artwork = jpeg.getMemoryBlock();
        EXPECT_TRUE (tunelark::saveArtwork (t.id, artwork, true));

        app().library.tracks.push_back (t);
        // The reference is to the library's own element, not to the local t, so its id and path
        // are the ones the job will look up.
        return app().library.tracks.back();
    }

    // A mix of one entry with a cue in two bars after the first beat, the
    // drums at half, and an echo lane.
    std::pair<juce::String, juce::String> addMix (const tunelark::Track& track)
    {
        // Ids are returned instead of references because Bounce takes the ids, and a test may use
        // one of them with a made-up other.
        tunelark::Mix mix;
        mix.id = tunelark::newRecordId();
        mix.name = "Sunday \"warm-up\"";
        tunelark::MixEntry entry;
        entry.id = tunelark::newRecordId();
        entry.track = track.id;
        entry.cueIn = 2.0;
        // The bass keeps its default gain, so the drums' level can later be judged against it.
        entry.stemGains[StemKind::drums] = 0.5;
        entry.automation[tunelark::echoLane].points = { { 1.0, 0.0 }, { 3.0, 0.5 } };
        mix.entries.push_back (entry);
        app().library.mixes.push_back (mix);
        return { mix.id, entry.id };
    }

    // Members are destroyed in reverse order, so the folders declared first outlive the state.
    ScopedDataFolder data;
    TempFolder temp;
    std::unique_ptr<AppState> state;
    // Not owned: the window deletes the component, so this pointer must be cleared before the
    // window goes.
    RootComponent* root = nullptr; // when the main window holds the state
    juce::MemoryBlock artwork;
};
} // namespace

TEST_F (BounceTest, CheckSourceSaysWhyAnEntryCantBeBounced)
{
    // Each step breaks one thing and expects its own text. The path is put back before the tempo
    // is removed, so the answer about the missing file can't hide the next one. No display is
    // needed, since no job gets made here.
    auto& track = addTrack ("Night Drive", false);
    const auto [mixId, entryId] = addMix (track);
    EXPECT_EQ (Bounce::checkSource (app(), mixId, entryId), "");

    EXPECT_EQ (Bounce::checkSource (app(), "no such mix", entryId), "The mix is gone.");
    EXPECT_EQ (Bounce::checkSource (app(), mixId, "no such entry"), "That track isn't in the mix any more.");

    const auto path = track.path;
    app().library.findTrack (track.id)->path = temp.file ("moved.wav").getFullPathName();
    EXPECT_EQ (Bounce::checkSource (app(), mixId, entryId), "The track's file is missing: " + temp.file ("moved.wav").getFullPathName());
    app().library.findTrack (track.id)->path = path;

    app().library.findTrack (track.id)->bpm.reset();
    EXPECT_EQ (Bounce::checkSource (app(), mixId, entryId), "Wait for the track to be analysed (it needs its tempo and beat grid).");
    // create refuses the same entry that checkSource has a complaint about, and answers with null.
    EXPECT_EQ (Bounce::Job::create (app(), mixId, entryId, nullptr, {}), nullptr);

    app().library.mixes.front().entries.front().track = "gone";
    EXPECT_EQ (Bounce::checkSource (app(), mixId, entryId), "This track is missing from the library.");
}

TEST_F (BounceTest, FileNamesFromTitlesStayInsideBounces)
{
    // Slashes and control characters are dropped, not replaced: "../../etc/passwd" keeps its four
    // dots and becomes "....etcpasswd". An empty title leaves no space before "(mix edit)".
    for (const auto& [title, expected] : std::vector<std::pair<juce::String, juce::String>>{
             { "Night Drive", "Night Drive (mix edit).flac" },
             { "..", ".. (mix edit).flac" },
             { "a/b", "ab (mix edit).flac" },
             { "../../etc/passwd", "....etcpasswd (mix edit).flac" },
             { juce::String ("x") + juce::String::charToString (10) + "y" + juce::String::charToString (27), "xy (mix edit).flac" },
             { "", "(mix edit).flac" },
         })
    {
        const auto file = Bounce::bounceFileFor (title);
        EXPECT_EQ (file.getFileName(), expected) << title;
        // The exact parent is compared, so a title that led into a subfolder or out of the folder
        // would fail even if the file's last name were right.
        EXPECT_EQ (file.getParentDirectory(), bounces()) << title;
        EXPECT_TRUE (tunelark::isSafeFileNameComponent (file.getFileName())) << title;
    }
}

TEST_F (BounceTest, TheJobRendersEveryStemAndTheMixIntoANewTrack)
{
    // The job's progress window needs a display.
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    auto& source = addTrack ("Night Drive", true);
    const auto [mixId, entryId] = addMix (source);
    juce::String done;
    // The callback gets the new track's id, and only once threadComplete has done the import.
    auto job = Bounce::Job::create (app(), mixId, entryId, nullptr, [&] (const juce::String& id) { done = id; });
    ASSERT_NE (job, nullptr);
    // The order counts too: vocals first, then drums. The cancel test relies on it.
    EXPECT_EQ (job->stems, (std::vector<StemKind>{ StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other }));
    EXPECT_EQ (job->outFile, bounces().getChildFile ("Night Drive (mix edit).flac"));
    EXPECT_EQ (job->stemsFolder, bounces().getChildFile ("Night Drive (mix edit) stems"));
    // 0.25 s to the first beat, then 8 beats of 0.5 s each.
    EXPECT_NEAR (job->fileStart, 4.25, 1e-9) << "the cue in, two bars after the first beat";
    // The sum is 14.75 s, longer than the 11.75 s of the file that follow the cue in.
    EXPECT_NEAR (job->mixEnd - job->mixStart, 16 + 1 - 4.25 + 2, 1e-6) << "the rest of the file and room for the echo";

    // Called directly, run() renders on the test's own thread and has finished when it returns.
    // Nothing then calls threadComplete, so the test does that itself further down.
    job->run();
    EXPECT_TRUE (job->rendered);
    EXPECT_FALSE (job->failed);

    // Four stems and the mix, all FLAC at 44100 Hz, 24 bits, stereo, of one length.
    const auto frames = juce::String (std::llround ((job->mixEnd - job->mixStart) * sr));
    const auto format = "44100\n24\n2\n" + frames;
    for (const auto& [kind, hz] : stemTones)
        EXPECT_EQ (metaflac (job->stemsFolder.getChildFile (tunelark::stemName (kind) + ".flac")), format) << tunelark::stemName (kind);
    EXPECT_EQ (metaflac (job->outFile), format);

    // The soloed vocals hold their own tone and none of the others.
    const auto vocals = readLeft (job->stemsFolder.getChildFile ("vocals.flac"));
    const auto mixed = readLeft (job->outFile);
    // The levels are measured within the first ten seconds, so a shorter or unreadable file has to
    // stop the test here.
    ASSERT_GT (vocals.size(), (size_t) (10 * sr));
    // Measuring starts one second in, away from the very start of the audio.
    const auto level = [&] (const std::vector<float>& x, double hz)
    { return stretchtest::toneAmplitude (x, (size_t) sr, (size_t) (9 * sr), hz, sr); };
    const auto tone = level (vocals, 300);
    EXPECT_GT (tone, 0.05);
    // The limits are relative to the vocals' own tone. A leak of 1% fails the solo, while 0.3 for
    // the mix leaves room for the drums, which play at only half.
    for (const auto hz : { 470.0, 730.0, 1130.0 })
    {
        EXPECT_LT (level (vocals, hz), tone * 0.01) << hz << " Hz in the vocals";
        EXPECT_GT (level (mixed, hz), tone * 0.3) << hz << " Hz in the mix";
    }
    // The drums are compared with the bass in the same file, so a gain applied to the whole mix
    // cancels out and only the entry's stem gain shows.
    EXPECT_NEAR (level (mixed, 470) / level (mixed, 730), 0.5, 0.05) << "the drums at half";

    // False stands for a job that wasn't cancelled. This is the step that adds the track to the
    // library, moves the stems and reports the id; run() only writes files.
    job->threadComplete (false);
    ASSERT_TRUE (done.isNotEmpty());
    EXPECT_EQ (done, job->newTrackId);
    const auto* t = app().library.findTrack (done);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (juce::File (t->path), job->outFile);
    EXPECT_EQ (t->title, "Night Drive (mix edit)");
    EXPECT_EQ (t->artist, "Mara Vey");
    EXPECT_EQ (t->album, "Late Lines");
    EXPECT_EQ (t->genre, "House");
    EXPECT_EQ (t->key, "8A");
    EXPECT_EQ (t->comment, "Bounced from the mix \"Sunday \"warm-up\"\" with its edits");

    // The grid: the first whole beat at or after the start by the source's
    // anchored grid (beat 9 at 4.30 s), and the anchors after it, moved.
    ASSERT_TRUE (t->bpm.has_value());
    // The tempo is carried over as it was, though the anchors space the beats 0.45 s apart and not
    // 0.5 s.
    EXPECT_EQ (*t->bpm, 120.0);
    // Beat 9 lies at 2.05 + 5 x 0.45 = 4.30 s in the source, which is 0.05 s after the start at
    // 4.25 s. It becomes beat 0 of the new track.
    EXPECT_NEAR (t->firstBeat, 0.05, 1e-9);
    EXPECT_GE (t->firstBeat, 0.0);
    EXPECT_LT (t->firstBeat, 0.5) << "within one beat of the start";
    ASSERT_TRUE (t->detectedFirstBeat.has_value());
    EXPECT_NEAR (*t->detectedFirstBeat, 0.05, 1e-9);
    // The anchor at beat 4 lies before the start and is left out. The one at beat 20 and 9.25 s
    // becomes beat 20 - 9 = 11 at 9.25 - 4.25 = 5.0 s.
    ASSERT_EQ (t->gridAnchors.size(), 1u);
    EXPECT_NEAR (t->gridAnchors[0].first, 11, 1e-9);
    EXPECT_NEAR (t->gridAnchors[0].second, 5.0, 1e-9);
    EXPECT_EQ (t->detectedAnchors, t->gridAnchors);
    EXPECT_TRUE (t->importedGrid);
    // The rebuilt grid must keep the source's spacing: from 0.05 s to the anchor at 5.0 s are 11
    // beats of 0.45 s, so beat 1 falls at 0.5 s.
    const auto grid = t->beatGrid();
    ASSERT_TRUE (grid.has_value());
    EXPECT_NEAR (grid->timeAt (1), 0.5, 1e-9) << "beat 10 of the source, at 4.75 s";

    // Hot cues: the one before the start and the one past the end are gone.
    EXPECT_FALSE (t->hotCues[0].has_value());
    ASSERT_TRUE (t->hotCues[1].has_value());
    // The cue moves with the start to 5.75 s. Its loop is a length and not a position, so it stays
    // 4.0.
    EXPECT_NEAR (*t->hotCues[1], 10.0 - 4.25, 1e-9);
    EXPECT_EQ (t->hotCueNames[1], "Drop");
    EXPECT_EQ (t->hotCueLoops[1], std::optional<double> (4.0));
    EXPECT_FALSE (t->hotCues[2].has_value());
    // The name has to go with its cue, or an empty slot would still carry "Gone".
    EXPECT_TRUE (t->hotCueNames[2].isEmpty());

    // Artwork and stems.
    juce::MemoryBlock copied;
    ASSERT_TRUE (tunelark::findArtworkFile (t->id).loadFileAsData (copied));
    EXPECT_TRUE (copied == artwork);
    EXPECT_EQ (t->stemStatus, tunelark::StemStatus::ready);
    EXPECT_EQ (t->stemCount, 4);
    EXPECT_EQ (t->stemProgress, 1.0);
    // The stems are now found under the new track's id, and the folder they were rendered into is
    // gone.
    EXPECT_EQ (tunelark::availableStemKinds (t->id).size(), 4u);
    EXPECT_FALSE (job->stemsFolder.exists());

    // A second bounce of the entry gets a number, and so does its stems folder.
    auto second = Bounce::Job::create (app(), mixId, entryId, nullptr, [] (const juce::String&) {});
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->outFile.getFileName(), "Night Drive (mix edit)(2).flac");
    EXPECT_EQ (second->stemsFolder.getFileName(), "Night Drive (mix edit)(2) stems");
}

TEST_F (BounceTest, ACancelInAStemPassLeavesNothing)
{
    // The job's progress window needs a display.
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // A minute of audio makes the passes long enough for the cancel to land while the job is still
    // rendering.
    auto& source = addTrack ("Long Night", true, 60);
    const auto [mixId, entryId] = addMix (source);
    auto job = Bounce::Job::create (app(), mixId, entryId, nullptr, {});
    ASSERT_NE (job, nullptr);
    // Here the job runs on its own thread, since a cancel needs something to interrupt.
    job->startThread();
    // The drums are the second pass, so by now the vocals have been rendered and there is
    // something to clean up.
    ASSERT_TRUE (pumpUntil ([&] { return job->stemsFolder.getChildFile ("drums.flac").exists(); }, 60000));
    job->signalThreadShouldExit();
    ASSERT_TRUE (job->waitForThreadToExit (20000));
    EXPECT_FALSE (job->rendered);
    EXPECT_FALSE (job->failed) << "a cancel is no failure";
    EXPECT_FALSE (job->outFile.exists()) << "the mix pass never ran";
    // True stands for a cancel. It has to come after the thread has ended, because it removes
    // files the thread was writing.
    job->threadComplete (true);
    // Folders are counted as well, so a stems folder left behind empty would fail too.
    EXPECT_EQ (bounces().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (app().library.tracks.size(), 1u);
}

TEST_F (BounceTest, AWriteFailureLeavesNothingAndIsShown)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;

    auto& source = addTrack ("Night Drive", true);
    // Copied now because the expected message needs it after the jobs have run.
    const auto title = source.title;
    const auto [mixId, entryId] = addMix (source);
    // The first value is a limit in bytes that the first stem already exceeds. The 0 is no limit
    // but selects the second case, where the limit comes from the size of the finished mix.
    for (const auto limit : { (rlim_t) 40000, (rlim_t) 0 })
    {
        auto job = Bounce::Job::create (app(), mixId, entryId, nullptr, {});
        ASSERT_NE (job, nullptr);
        {
            // The disk fills up: in the first stem, or (0) only for the full mix's last block.
            rlimit saved{};
            // The limit holds for the whole process. Only the soft value is lowered and the hard
            // one kept, so it can be raised again afterwards without special rights.
            getrlimit (RLIMIT_FSIZE, &saved);
            // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
            // ignored, the write fails with an error instead, as the job would see with a full
            // disk.
            const auto previous = std::signal (SIGXFSZ, SIG_IGN);
            if (limit > 0)
            {
                auto l = saved;
                l.rlim_cur = limit;
                setrlimit (RLIMIT_FSIZE, &l);
                job->run();
            }
            else
            {
                // Render once to learn the mix file's size, then again with all but its end fitting.
                job->run();
                ASSERT_TRUE (job->rendered);
                const auto size = job->outFile.getSize();
                auto l = saved;
                // The stems are rendered again under this limit too, so the case depends on each
                // of them being smaller than the mix.
                l.rlim_cur = (rlim_t) size - 100;
                setrlimit (RLIMIT_FSIZE, &l);
                // The first run left this true. It is cleared so that the check below sees the
                // second run's result.
                job->rendered = false;
                job->run();
            }
            // Restored before threadComplete, so that the clean-up and the box run under normal
            // limits.
            setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, previous);
        }
        EXPECT_FALSE (job->rendered);
        EXPECT_TRUE (job->failed);
        job->threadComplete (false);
        EXPECT_EQ (bounces().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << limit;
        EXPECT_EQ (app().library.tracks.size(), 1u) << "nothing half-written is imported";

        ASSERT_TRUE (pumpUntil ([] { return !boxes ("Something went wrong").empty(); }, 5000));
        auto* box = boxes ("Something went wrong").front();
        // The text names the bounce's own file in both cases, even when a stem was being written.
        EXPECT_EQ (box->getDescription(),
                   "Something went wrong. Couldn't bounce " + title + " (couldn't write " + job->outFile.getFullPathName() + ").");
        // The box has to be gone before the next round, which would otherwise find this one and
        // take it for its own.
        box->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([] { return boxes ("Something went wrong").empty(); }, 5000));
    }
}

TEST_F (BounceTest, ATrackWithoutStemsRendersOnePassAndOffersTheDecks)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;

    auto& source = addTrack ("Plain", false);
    const auto [mixId, entryId] = addMix (source);
    auto job = Bounce::Job::create (app(), mixId, entryId, nullptr, {});
    ASSERT_NE (job, nullptr);
    EXPECT_TRUE (job->stems.empty());
    job->run();
    EXPECT_TRUE (job->rendered);
    EXPECT_FALSE (job->stemsFolder.exists()) << "no stem passes";

    std::vector<std::pair<juce::String, int>> loads;
    // Stands in for the deck controller and notes each request, with deck 0 for A and 1 for B.
    app().loadToDeck = [&] (const juce::String& id, int deck) { loads.emplace_back (id, deck); };
    job->threadComplete (false);
    const auto* t = app().library.findTrack (job->newTrackId);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->stemStatus, tunelark::StemStatus::notSplit);
    EXPECT_EQ (t->stemCount, 0);

    // The box is shown through the message loop, so it has to be waited for.
    ASSERT_TRUE (pumpUntil ([] { return !boxes ("Bounced to the library").empty(); }, 5000));
    auto* box = boxes ("Bounced to the library").front();
    EXPECT_EQ (box->getDescription(),
               "Bounced to the library. Plain (mix edit) is in your library. Play it on the live decks like any other track.");
    ASSERT_EQ (box->getNumButtons(), 3);
    // "Load on deck B" is the second button.
    juce::Button* deckB = nullptr;
    // The button is found by its text because the box has other children too, and a changed order
    // would then still press the right one.
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Load on deck B")
            deckB = button;
    ASSERT_NE (deckB, nullptr);
    deckB->triggerClick();
    // triggerClick only posts the click. Nothing reaches loadToDeck until the loop has run.
    ASSERT_TRUE (pumpUntil ([&] { return !loads.empty(); }, 5000));
    EXPECT_EQ (loads, (std::vector<std::pair<juce::String, int>>{ { job->newTrackId, 1 } }));

    // The other answers: deck A, "OK", and no deck controller to ask.
    Bounce::Job::finish (app(), "t", 1);
    Bounce::Job::finish (app(), "t", 0);
    EXPECT_EQ (loads.back(), (std::pair<juce::String, int>{ "t", 0 }));
    EXPECT_EQ (loads.size(), 2u);
    // With nobody to load the track, the answer changes the screen instead.
    app().loadToDeck = nullptr;
    Bounce::Job::finish (app(), "t", 2);
    EXPECT_EQ (app().screen, 2) << "the live decks, to load it there";
}

// Pictures of the progress window and of the box over the main window, for a
// person to look at: saved in TUNELARK_SNAPSHOTS when set.
TEST_F (BounceTest, WindowsOverTheMainWindow)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    if (!haveProgram ("import"))
        GTEST_SKIP() << "needs ImageMagick";

    // The program's own window and state.
    state.reset();
    TunelarkApplication::MainWindow window ("Brindlemix");
    // setContentOwned hands the component to the window, which deletes it. The fixture only keeps
    // the pointer so that app() finds the state.
    root = new RootComponent();
    root->setSize (1280, 800);
    window.setContentOwned (root, true);
    window.centreWithSize (1280, 800);
    window.setVisible (true);
    // Declared after the window and so destroyed before it: the pointer is cleared on every way
    // out, a failed ASSERT included, before the window deletes the component.
    struct Forget
    {
        RootComponent*& root;
        ~Forget() { root = nullptr; }
    } forget{ root };

    auto& source = addTrack ("Night Drive", true, 45);
    const auto [mixId, entryId] = addMix (source);

    const auto folderName = juce::SystemStats::getEnvironmentVariable ("TUNELARK_SNAPSHOTS", {});
    const auto folder = folderName.isNotEmpty() ? juce::File (folderName) : temp.folder();
    folder.createDirectory();
    // The pause lets the windows paint first. For import, "root" is the whole screen, so the box
    // and the window behind it are both in the picture.
    const auto snap = [&] (const juce::String& name)
    {
        pumpFor (300);
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (runProgram ({ "import", "-window", "root", file.getFullPathName() })) << name;
        return file;
    };

    // The one test that goes through start, so the thread, the import and the boxes follow each
    // other without the test calling run or threadComplete.
    Bounce::start (app(), mixId, entryId, &window);
    ASSERT_TRUE (pumpUntil ([] { return !boxes ("Bouncing Night Drive").empty(); }, 10000));
    EXPECT_TRUE (snap ("bounce-progress.png").existsAsFile());
    // The long wait covers four stem passes and the mix pass of a 45-second track.
    ASSERT_TRUE (pumpUntil ([] { return !boxes ("Bounced to the library").empty(); }, 280000));
    EXPECT_TRUE (snap ("bounce-done.png").existsAsFile());
    auto* box = boxes ("Bounced to the library").front();
    EXPECT_EQ (box->getDescription(), "Bounced to the library. Night Drive (mix edit) is in your library, split into its stems. Play it on "
                                      "the live decks like any other track.");
    box->exitModalState (0);
    // Lets the box close before the main window it lies over is destroyed.
    pumpFor (200);
}

// The full mix of a bounce goes through the player's limiter: stems that sum
// past full scale don't clip it, and a quiet one comes out exactly as
// rendered, not a frame late.
TEST (BounceRender, TheFullMixIsLimitedInPlace)
{
    if (!haveProgram ("sox"))
        GTEST_SKIP() << "sox is not installed";
    TempFolder temp;
    // The track's own tone is 440 Hz, which no stem has. The stems are what gets rendered, found
    // through the lookup below.
    const auto track = temp.file ("track.wav");
    ASSERT_TRUE (makeTone (track, sr, 440, 6));
    for (const auto levelDb : { -24.0, -2.0 })
    {
        SCOPED_TRACE (levelDb);
        std::vector<tunelark::StemFile> stems;
        for (const auto& [kind, hz] : stemTones)
        {
            const auto stem = temp.file (juce::String (levelDb) + tunelark::stemName (kind) + ".flac");
            ASSERT_TRUE (makeTone (stem, sr, hz, 6, levelDb));
            stems.push_back ({ kind, stem });
        }
        // Only this track has stems. The lookup holds until the end of the round, so it must live
        // through both renders.
        const ScopedStemLookup lookup ([&] (const juce::File& f) { return f == track ? std::optional (stems) : std::nullopt; });
        // The item's id has to match the key in files, or the renderer couldn't find the audio.
        const auto timeline = tunelark::MixTimeline::build ({ item ("bounce", 120, 3) }, 120, true);
        const std::map<std::string, juce::File> files{ { "bounce", track } };
        const auto plain = temp.file ("plain.flac"), limited = temp.file ("limited.flac");
        // Both renders share the timeline and range and differ only in the last argument, which
        // turns the limiter on.
        ASSERT_TRUE (Bounce::render (timeline, files, 0, 6, plain, {}));
        ASSERT_TRUE (Bounce::render (timeline, files, 0, 6, limited, {}, true));

        const auto a = readLeft (plain), b = readLeft (limited);
        ASSERT_EQ (a.size(), (size_t) (6 * sr));
        // Equal lengths show that the limiter neither adds frames nor cuts any off.
        ASSERT_EQ (b.size(), a.size());
        float peakA = 0, peakB = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            peakA = std::max (peakA, std::abs (a[i]));
            peakB = std::max (peakB, std::abs (b[i]));
        }
        if (levelDb < -6)
        {
            // Exact equality of every sample: a slight change of gain or a shift by one frame
            // would fail.
            EXPECT_EQ (a, b) << "a quiet mix passes unchanged and in place";
        }
        else
        {
            // A FLAC file can't hold samples past full scale, so a sum that is too loud shows up
            // as a peak at about 1.
            EXPECT_GE (peakA, 0.999f) << "the stems' sum clips unlimited";
            // The two bounds hold the peak between 0.88 and about 0.8913: the limiter must keep it
            // down, but not turn the mix down further than it needs to.
            EXPECT_LE (peakB, 0.8912509f + 1.0f / 8388608.0f);
            EXPECT_GT (peakB, 0.88f);
        }
    }
}
