// Whole splits through the stem service with the real ONNX Runtime and small
// pass-through models: the files they leave, the states the track goes
// through, and what is kept when a split is stopped or fails.

#include "library/FormatManager.h"
#include "stems/StemFolders.h"
#include "stems/StemsFixture.h"
#include "support/AudioFixtures.h"
#include "support/StemFiles.h"

#include <csignal>
#include <sys/resource.h>

using namespace stemstest;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace
{
// Wraps the shared model maker so that a failure to write a model is reported with a hint, at the
// point where it is asked for.
juce::File testModel (const juce::String& kind, int stems = 4, bool scaled = false)
{
    const auto file = testsupport::stemTestModel (kind, stems, scaled);
    EXPECT_TRUE (file.existsAsFile()) << "tools/make_stem_test_model failed (tools/setup installs python3-onnx)";
    return file;
}

// Runs an outside tool and returns its output. A failure marks the test as failed with the command
// and output, but doesn't stop it.
juce::String run (const juce::StringArray& command)
{
    juce::String output;
    EXPECT_TRUE (testsupport::runProgram (command, &output)) << command.joinIntoString (" ") << ": " << output;
    return output;
}

// Lists subfolders as well as files, so a stray folder is noticed too. The sort makes the result
// independent of the order in which the directory is read.
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// What the Stems folder holds besides the tracks' own folders: nothing.
juce::StringArray leftovers()
{
    // Looks for the two name endings a split uses for its temporary folders. An empty list means
    // that the swap cleaned up after itself.
    juce::StringArray names;
    for (const auto& name : filesIn (tunelark::stemsFolder()))
        if (name.endsWith (".partial") || name.endsWith (".previous"))
            names.add (name);
    return names;
}

// Every state the track was seen in at a change message, in order.
struct StateLog : juce::ChangeListener
{
    // Listens from construction to destruction, so it must go before the library does. Change
    // messages can be merged, which means the log may skip states but keeps their order.
    StateLog (tunelark::Library& l, juce::String id) : library (l), trackId (std::move (id)) { library.addChangeListener (this); }
    ~StateLog() override { library.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // The track may have been removed by the time a message arrives. A message that changed
        // neither status nor progress adds nothing, which lets the whole-road test demand strictly
        // rising progress.
        if (const auto* t = library.findTrack (trackId))
            if (states.empty() || states.back().first != t->stemStatus || states.back().second != t->stemProgress)
                states.emplace_back (t->stemStatus, t->stemProgress);
    }
    tunelark::Library& library;
    juce::String trackId;
    std::vector<std::pair<StemStatus, double>> states;
};

juce::AudioBuffer<float> decodeStem (const juce::String& id, tunelark::StemKind kind)
{
    return testsupport::readWhole (tunelark::stemFileFor (id, kind));
}

// One figure over all channels and samples, summed in double to keep precision over long files. An
// empty buffer gives 0, because the divisor is never below 1.
double rmsOf (const juce::AudioBuffer<float>& audio)
{
    double sum = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += audio.getSample (c, i) * (double) audio.getSample (c, i);
    return std::sqrt (sum / std::max (1, audio.getNumChannels() * audio.getNumSamples()));
}

// The place of the largest magnitude, to a fraction of a sample (a parabola
// through the peak and its neighbours).
double peakPosition (const float* samples, int count)
{
    // The search leaves out the first and last sample so that the peak has a neighbour on both
    // sides. The caller must pass at least three samples.
    int best = 1;
    for (int i = 1; i + 1 < count; ++i)
        if (std::abs (samples[i]) > std::abs (samples[best]))
            best = i;
    const double a = std::abs (samples[best - 1]), b = std::abs (samples[best]), c = std::abs (samples[best + 1]);
    // Magnitudes 0.5, 1.0 and 0.7 give a denominator of -0.8 and an offset of 0.5 * -0.2 / -0.8 =
    // 0.125, towards the larger neighbour. Three equal values give 0, which is kept out of the
    // division.
    const double denominator = a - 2 * b + c;
    return best + (denominator != 0 ? 0.5 * (a - c) / denominator : 0.0);
}

// Adds what whole splits need to the common fixture: choosing a model, tracks with real files
// behind them, and a wait for the end. The audio files are made on first use and reused within a
// test.
class PipelineTest : public StemsTest
{
public:
    void useModel (const juce::File& file, int stems = 4)
    {
        // Assigning directly would build the new setting while the old one still stands. The new
        // one would record the old model as the value to restore, and the old one's destructor
        // would then undo the new value.
        modelEnv.reset(); // the earlier one restores what it found first
        modelEnv =
            std::make_unique<testsupport::ScopedEnv> (stems > 4 ? "TUNELARK_STEM_MODEL_6S" : "TUNELARK_STEM_MODEL", file.getFullPathName());
    }

    tunelark::Track& addWithFile (const juce::String& id, const juce::File& file, StemStatus status = StemStatus::notSplit)
    {
        auto& t = add (id, status);
        t.path = file.getFullPathName();
        return t;
    }

    // Splits and waits until the worker has let the track go and its end state has arrived.
    void splitAndWait (const juce::String& id, int count, int timeoutMs = 60000)
    {
        // Both conditions are needed: the worker lets go of the track by itself, while the end
        // state reaches the track through the message thread. On a timeout the assertion leaves
        // just this helper, and the calling test goes on.
        service->split ({ id }, count, true);
        ASSERT_TRUE (
            pumpUntil ([&] { return service->currentTrackId().isEmpty() && track (id).stemStatus != StemStatus::splitting; }, timeoutMs))
            << "the split didn't end";
        pumpFor (100); // the vocal presence that follows a finished split
    }

    // A 20 s stereo tone at 44.1 kHz, two frequencies.
    juce::File stereoWav()
    {
        const auto file = models.file ("stereo.wav");
        if (!file.existsAsFile())
            run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", file.getFullPathName(), "synth", "20", "sine", "440", "sine", "660",
                   "vol", "0.5" });
        return file;
    }

    // 10 s of a quiet 48 kHz mono tone with one click at 5 s, as a FLAC made by sox.
    juce::File monoFlacWithClick()
    {
        const auto file = models.file ("mono48k.flac");
        if (!file.existsAsFile())
        {
            // The click of 0.9 towers over the tone of 0.05, so it remains the largest sample
            // after resampling and after scaling by a stem's share.
            auto audio = testsupport::makeSines (48000.0, 480000, { 200.0 }, 0.05f);
            audio.setSample (0, clickAt48k, 0.9f);
            const auto wav = models.file ("mono48k.wav");
            EXPECT_TRUE (testsupport::writeWav (wav, audio, 48000.0, 24));
            run ({ "sox", wav.getFullPathName(), file.getFullPathName() });
        }
        return file;
    }

    // In samples at 48 kHz: 240000 / 48000 = 5 s, which becomes sample 220500 at 44.1 kHz.
    static constexpr int clickAt48k = 240000;
    std::unique_ptr<testsupport::ScopedEnv> modelEnv;
    // No display: the service prints what it would show in its warning box.
    testsupport::ScopedEnv noDisplay{ "DISPLAY", "" };
};
} // namespace

// Takes three kinds of input through a complete split, then checks the result from several sides:
// the states seen on the way, the saved library, the files as outside tools see them, and the
// audio itself.
TEST_F (PipelineTest, TheWholeRoadWritesWholeFlacStemsThatAddUpToTheTrack)
{
    const struct
    {
        const char* what;
        bool monoClick; // the 48 kHz mono FLAC, else the stereo WAV
        int stems;
        // Length after conversion to 44.1 kHz: 480000 frames at 48 kHz become 441000. The product
        // before the division is about 21 billion, beyond 32 bits, hence the LL in the table.
        juce::int64 frames;
    } cases[]{
        { "a stereo WAV at 44.1 kHz", false, 4, 20 * 44100 },
        { "a mono FLAC at 48 kHz", true, 4, 480000LL * 44100 / 48000 },
        { "six stems", false, 6, 20 * 44100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        useModel (testModel ("share", 4, true), 4);
        testsupport::ScopedEnv six ("TUNELARK_STEM_MODEL_6S", testModel ("share", 6, true).getFullPathName());
        // The service goes before the tracks are cleared, so no worker from the previous row is
        // around while the library changes.
        service.reset();
        library.tracks.clear();
        const auto audioFile = c.monoClick ? monoFlacWithClick() : stereoWav();
        addWithFile ("T", audioFile);
        start();
        // Must exist before the split begins, or the queued state at the start of the log would be
        // lost.
        StateLog log (library, "T");

        splitAndWait ("T", c.stems);

        const auto& t = track ("T");
        EXPECT_EQ (t.stemStatus, StemStatus::ready);
        EXPECT_EQ (t.stemProgress, 1.0);
        EXPECT_EQ (t.stemCount, c.stems);
        EXPECT_EQ (t.vocalPresence.value_or (-1), 1.0) << "the vocals stem carries a share of the tone throughout";
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");

        // Splitting, with progress rising segment by segment, then ready; that one saved.
        ASSERT_GE (log.states.size(), 2u);
        EXPECT_EQ (log.states.back(), std::make_pair (StemStatus::ready, 1.0));
        // Leaves out the last entry, which is the ready state checked above. Nothing but splitting
        // may come before it.
        for (size_t i = 0; i + 1 < log.states.size(); ++i)
        {
            EXPECT_EQ (log.states[i].first, StemStatus::splitting);
            if (i > 0) // the first is the queued state, at 0
            {
                EXPECT_GT (log.states[i].second, log.states[i - 1].second);
            }
        }
        // A second library read from disk shows that the end state was saved, not just set in
        // memory.
        tunelark::Library reloaded;
        reloaded.load();
        ASSERT_NE (reloaded.findTrack ("T"), nullptr);
        EXPECT_EQ (reloaded.findTrack ("T")->stemStatus, StemStatus::ready);
        EXPECT_EQ (reloaded.findTrack ("T")->vocalPresence.value_or (-1), 1.0);

        // Exactly the stems, each a whole 24-bit stereo FLAC as long as the decoded track.
        juce::StringArray expected;
        for (auto kind : tunelark::stemKindsFor (c.stems))
            expected.add (tunelark::stemName (kind) + ".flac");
        expected.sort (false);
        EXPECT_EQ (filesIn (tunelark::stemFolderFor ("T")), expected);
        for (auto kind : tunelark::stemKindsFor (c.stems))
        {
            const auto file = tunelark::stemFileFor ("T", kind).getFullPathName();
            // metaflac prints one value per line in the order of the options, which is the order
            // of the expected list below.
            const auto info = run ({ "metaflac", "--show-sample-rate", "--show-channels", "--show-bps", "--show-total-samples", file });
            EXPECT_EQ (juce::StringArray::fromLines (info.trim()),
                       juce::StringArray (juce::String ("44100"), juce::String ("2"), juce::String ("24"), juce::String (c.frames)))
                << file;
            // Decodes the entire file, because the header figures above would look right even if
            // the audio were broken.
            run ({ "flac", "-t", "-s", file });
        }

        // The stems add up to the track; output i of the model went to the
        // kind in row i of the model's order, each scaled by (i + 1) / sum.
        const auto input = loadSplitInput (audioFile);
        ASSERT_TRUE (input.has_value());
        ASSERT_EQ ((juce::int64) input->left.size(), c.frames);
        std::vector<double> sumL ((size_t) c.frames, 0.0), sumR ((size_t) c.frames, 0.0);
        double inputSquares = 0;
        for (size_t n = 0; n < input->left.size(); ++n)
            inputSquares += (double) input->left[n] * input->left[n] + (double) input->right[n] * input->right[n];
        // The sum covers both channels, hence twice the number of frames. This matches how rmsOf
        // averages a decoded stem.
        const double inputRms = std::sqrt (inputSquares / (2.0 * (double) input->left.size()));
        for (int i = 0; i < c.stems; ++i)
        {
            const auto stem = decodeStem ("T", StemService::modelStemOrder[i]);
            ASSERT_EQ (stem.getNumSamples(), c.frames);
            // With four stems the shares are 0.1, 0.2, 0.3 and 0.4; with six they run from 1/21 to
            // 6/21. Because no two are equal, stems written under each other's names fail here.
            EXPECT_NEAR (rmsOf (stem) / inputRms, (i + 1) / (c.stems * (c.stems + 1) / 2.0), 1e-3)
                << tunelark::stemName (StemService::modelStemOrder[i]);
            for (int n = 0; n < stem.getNumSamples(); ++n)
            {
                sumL[(size_t) n] += stem.getSample (0, n);
                sumR[(size_t) n] += stem.getSample (1, n);
            }
        }
        // The largest error at any sample on either side. A seam between segments or a shifted
        // stem would stand out here, where an average could hide it.
        double worst = 0;
        for (size_t n = 0; n < sumL.size(); ++n)
            worst = std::max ({ worst, std::abs (sumL[n] - input->left[n]), std::abs (sumR[n] - input->right[n]) });
        EXPECT_LT (worst, 1e-4);

        // A click in the 48 kHz file lands where it belongs at 44.1 kHz.
        if (c.monoClick)
        {
            const auto vocals = decodeStem ("T", tunelark::StemKind::vocals);
            const auto expectedAt = clickAt48k * 44100.0 / 48000.0;
            // The window starts 200 samples before the expected place and is 400 long, so 220500
            // is searched from 220300. The helper's result is relative to the window, so the start
            // is added back.
            const int from = (int) expectedAt - 200;
            const auto found = from + peakPosition (vocals.getReadPointer (0) + from, 400);
            EXPECT_NEAR (found, expectedAt, 0.5);
            EXPECT_EQ (vocals.getSample (0, 1000), vocals.getSample (1, 1000)) << "a mono file gives two equal channels";
        }
    }
}

// Going from six to four is the direction that can leave files behind: the four new stems replace
// four names, and the two extra files must vanish with the old folder.
TEST_F (PipelineTest, ResplittingSixStemsIntoFourLeavesFour)
{
    useModel (testModel ("share", 4), 4);
    testsupport::ScopedEnv six ("TUNELARK_STEM_MODEL_6S", testModel ("share", 6).getFullPathName());
    addWithFile ("T", stereoWav());
    start();

    splitAndWait ("T", 6);
    EXPECT_EQ (filesIn (tunelark::stemFolderFor ("T")).size(), 6);
    splitAndWait ("T", 4);
    EXPECT_EQ (filesIn (tunelark::stemFolderFor ("T")), juce::StringArray ({ "bass.flac", "drums.flac", "other.flac", "vocals.flac" }));
    EXPECT_EQ (track ("T").stemCount, 4);
    EXPECT_TRUE (leftovers().isEmpty());
}

// Stops a split at two different moments, with and without earlier stems. Afterwards the track
// must be back where it was before the split, in its status, count, progress and files.
TEST_F (PipelineTest, AStoppedSplitKeepsTheStemsThereWere)
{
    // A minute of audio: several segments to stop between.
    const auto longWav = models.file ("long.wav");
    run ({ "sox", "-n", "-r", "44100", "-c", "2", longWav.getFullPathName(), "synth", "60", "sine", "300", "vol", "0.3" });

    const struct
    {
        const char* what;
        bool slowModel; // stopped inside the first model call, else between segments
        bool oldStems;
        StemStatus after;
    } cases[]{
        { "inside the first model call", true, true, StemStatus::ready },
        { "between segments", false, true, StemStatus::ready },
        { "between segments, no stems before", false, false, StemStatus::notSplit },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The service is reset first, so that no worker is still writing when the stems are
        // deleted. Each row then starts from an empty library and stem folder.
        service.reset();
        library.tracks.clear();
        tunelark::deleteAllStems();
        useModel (c.slowModel ? testModel ("slow") : testModel ("share"));
        addWithFile ("T", longWav, c.oldStems ? StemStatus::ready : StemStatus::notSplit);
        if (c.oldStems)
        {
            // The old stems are just 1000 samples long, so a replacement made from a minute of
            // audio would change the file size compared below.
            ASSERT_TRUE (
                testsupport::writeStemFlacs ("T", 4, 1000, [] (tunelark::StemKind, int n) { return testsupport::toneAt (0.1f, n); }));
        }
        const auto oldVocals = tunelark::stemFileFor ("T", tunelark::StemKind::vocals);
        const auto oldBytes = oldVocals.getSize();
        start();
        StateLog log (library, "T");

        service->split ({ "T" }, 4, true);
        if (c.slowModel)
        {
            // The slow model doesn't get past its first segment in time, so progress can't serve
            // as the signal. Being the current track shows that the worker has picked it up.
            ASSERT_TRUE (pumpUntil ([&] { return service->currentTrackId() == "T"; }, 5000));
            pumpFor (1500); // into the model call, which takes far longer
        }
        else
            ASSERT_TRUE (pumpUntil ([&] { return track ("T").stemProgress > 0 && track ("T").stemProgress < 1; }, 60000));
        const auto stoppedAt = juce::Time::getMillisecondCounter();
        service->cancel ({ "T" });
        ASSERT_TRUE (
            pumpUntil ([&] { return service->currentTrackId().isEmpty() && track ("T").stemStatus != StemStatus::splitting; }, 30000));
        // The limit for a prompt stop is 10 s, tighter than the 30 s wait above. The counter is
        // unsigned, so the difference holds even if it wraps round in between.
        EXPECT_LT (juce::Time::getMillisecondCounter() - stoppedAt, 10000u) << "stopped promptly";
        pumpFor (100);

        EXPECT_EQ (track ("T").stemStatus, c.after);
        EXPECT_EQ (track ("T").stemCount, c.oldStems ? 4 : 0);
        EXPECT_EQ (track ("T").stemProgress, c.oldStems ? 1.0 : 0.0);
        if (c.oldStems)
        {
            EXPECT_EQ (oldVocals.getSize(), oldBytes) << "the old stems are untouched";
        }
        else
        {
            EXPECT_FALSE (tunelark::stemFolderFor ("T").exists());
        }
        EXPECT_TRUE (leftovers().isEmpty());
        // Goes through the whole log, because a failed state shown briefly and then corrected
        // would escape the checks on the end state.
        for (const auto& [status, progress] : log.states)
            EXPECT_NE (status, StemStatus::failed) << "a stop is no failure";
    }
}

// Three unreadable inputs, a file that doesn't exist, one with the wrong content and an empty one,
// must end as failed with the track's title and the file's name in the message.
TEST_F (PipelineTest, FilesThatCantBeReadFailTheSplitWithTheirName)
{
    useModel (testModel ("share"));
    models.file ("garbage.flac").replaceWithText ("this is no FLAC file at all, only a name");
    models.file ("empty.wav").create();
    addWithFile ("missing", models.file ("gone.wav")).title = "Gone Track";
    addWithFile ("garbage", models.file ("garbage.flac")).title = "Garbage";
    addWithFile ("empty", models.file ("empty.wav")).title = "Empty";
    start();

    const struct
    {
        const char* id;
        const char* message;
    } cases[]{
        { "missing", "Couldn't split Gone Track: Couldn't read gone.wav." },
        { "garbage", "Couldn't split Garbage: Couldn't read garbage.flac." },
        { "empty", "Couldn't split Empty: Couldn't read empty.wav." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // With no display the service prints its warning, so capturing standard output is how the
        // test sees what the user would be told.
        testing::internal::CaptureStdout();
        splitAndWait (c.id, 4);
        const auto printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ (track (c.id).stemStatus, StemStatus::failed);
        EXPECT_EQ (track (c.id).stemProgress, 0.0);
        EXPECT_NE (printed.find (std::string ("[stems] ") + c.message), std::string::npos) << printed;
        EXPECT_NE (printed.find ("Stem separation failed for "), std::string::npos) << printed;
        EXPECT_TRUE (leftovers().isEmpty());
    }

    // Removed before the failure arrives: the message names the file instead.
    testing::internal::CaptureStdout();
    service->split ({ "missing" }, 4, true);
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    // Waits without running the message loop, so the worker can finish while its failure stays
    // undelivered. The deadline keeps a stuck split from hanging the test.
    while (!(service->currentTrackId().isEmpty() && !service->isSplitting ("missing")) && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5); // no messages: the failure waits on the message thread
    // Has to happen between the worker's end and the pump below. When the failure is delivered,
    // the title "Gone Track" can't be looked up any more, so the message falls back to "gone" from
    // the file name.
    library.removeTracks ({ "missing" });
    pumpFor (300);
    const auto printed = testing::internal::GetCapturedStdout();
    EXPECT_NE (printed.find ("[stems] Couldn't split gone: Couldn't read gone.wav."), std::string::npos) << printed;
}

// Lets a split do its work and then makes the writing or one step of the folder swap fail. The old
// stems must survive until the new ones are in place; after that, a failure to delete the old ones
// no longer counts against the split.
TEST_F (PipelineTest, AFailureLateInTheSplitKeepsTheOldStems)
{
    const auto audio = stereoWav();
    useModel (testModel ("share"));
    // A lambda, so the path is worked out at the point of use. The word final is special to C++
    // only in certain declarations and is an ordinary name here.
    const auto final = [] { return tunelark::stemFolderFor ("T").getFullPathName(); };

    const struct
    {
        const char* what;
        std::vector<int> failingSteps; // of the swap: 1 set aside, 2 move in, 3 put back, 4 delete the old
        bool fullDisk;
        StemStatus after;
        bool newStems; // the new stems are in place (else the old ones are)
    } cases[]{
        { "a full disk", {}, true, StemStatus::failed, false },
        { "the old stems can't be set aside", { 1 }, false, StemStatus::failed, false },
        { "the new stems can't be moved in", { 2 }, false, StemStatus::failed, false },
        { "the old stems can't be deleted afterwards", { 4 }, false, StemStatus::ready, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        service.reset();
        library.tracks.clear();
        tunelark::deleteAllStems();
        addWithFile ("T", audio, StemStatus::ready);
        // Old stems of 1000 samples against new ones of 882000 let the length alone tell which set
        // is in the folder afterwards.
        ASSERT_TRUE (testsupport::writeStemFlacs ("T", 4, 1000, [] (tunelark::StemKind, int n) { return testsupport::toneAt (0.1f, n); }));
        start();
        // The callback is asked with a step's number and answers true to make that step fail. It
        // holds its own copy of the row's list.
        StemServiceProbe::failSwapSteps (*service, [steps = c.failingSteps] (int step)
                                         { return std::find (steps.begin(), steps.end(), step) != steps.end(); });

        rlimit previous{};
        getrlimit (RLIMIT_FSIZE, &previous);
        if (c.fullDisk)
        {
            std::signal (SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
            rlimit limit = previous;
            // Lowers just the soft limit to 64 KiB per file, far below the size of a stem. With
            // the hard limit unchanged, the process may raise it again afterwards.
            limit.rlim_cur = 64 * 1024;
            setrlimit (RLIMIT_FSIZE, &limit);
        }
        testing::internal::CaptureStdout();
        splitAndWait ("T", 4);
        const auto printed = testing::internal::GetCapturedStdout();
        // The limit applies to the whole process, so it is put back before anything else is
        // written. This line runs even after a timeout, since the helper's assertion doesn't leave
        // the test.
        setrlimit (RLIMIT_FSIZE, &previous);

        EXPECT_EQ (track ("T").stemStatus, c.after) << printed;
        EXPECT_EQ (track ("T").stemCount, 4);
        const auto vocalsLength = testsupport::readWhole (tunelark::stemFileFor ("T", tunelark::StemKind::vocals)).getNumSamples();
        EXPECT_EQ (vocalsLength, c.newStems ? 20 * 44100 : 1000);
        // A failed write names the work folder where the stems are built; a failed swap names the
        // folder they were meant for.
        const auto expected = c.fullDisk ? "Couldn't split Track T: Couldn't write stem files in " +
                                               tunelark::stemWorkFolderFor ("T").getFullPathName().toStdString() + "."
                                         : "Couldn't split Track T: Couldn't move the stems to " + final().toStdString() + ".";
        // Checks both directions: the message must be there when the old stems stay and absent
        // when the new ones are in place.
        EXPECT_EQ (printed.find (expected) != std::string::npos, !c.newStems) << printed;
        // Not checked when the new stems are in, because the step made to fail there is the one
        // that deletes the old folder.
        if (!c.newStems)
        {
            EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
        }
    }
}

// Feeds the split's reader files that are unusual, damaged or untrue about themselves. Where the
// outcome is certain, the exact length is required; for the two broken FLACs either answer will
// do, as long as a result that is returned is well formed.
TEST_F (PipelineTest, AwkwardFilesAreReadOrRefusedNeverMisread)
{
    // Made by other programs where that is the point.
    const auto mono = models.file ("mono.wav");
    run ({ "sox", "-n", "-r", "44100", "-c", "1", mono.getFullPathName(), "synth", "1", "sine", "440" });
    const auto many = models.file ("six.wav");
    run ({ "sox",  "-n",  "-r",   "44100", "-c",   "6",  many.getFullPathName(), "synth", "1", "sine", "100", "sine", "200", "sine", "300",
           "sine", "400", "sine", "500",   "sine", "600" });
    const auto rate48 = models.file ("48k.flac");
    // 1.5 s at 48 kHz is 72000 frames, which must become 66150 at 44.1 kHz. The single tone fills
    // both channels, so they are expected to be equal.
    run ({ "sox", "-n", "-r", "48000", "-c", "2", rate48.getFullPathName(), "synth", "1.5", "sine", "440" });

    // A FLAC cut off halfway, one with its middle overwritten, and a WAV whose header claims far more than it holds.
    const auto whole = models.file ("whole.flac");
    run ({ "sox", "-n", "-r", "44100", "-c", "2", whole.getFullPathName(), "synth", "3", "whitenoise", "vol", "0.3" });
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    models.file ("truncated.flac").replaceWithData (bytes.getData(), bytes.getSize() / 2);
    // Overwrites 4000 bytes from a third of the way in and leaves the file's start and length
    // alone, so the damage is met only while decoding. The pattern is computed from the position
    // and is the same in each run.
    for (size_t i = bytes.getSize() / 3; i < bytes.getSize() / 3 + 4000; ++i)
        static_cast<char*> (bytes.getData())[i] = (char) (i * 7919);
    models.file ("damaged.flac").replaceWithData (bytes.getData(), bytes.getSize());
    juce::MemoryBlock wav;
    mono.loadFileAsData (wav);
    auto* header = static_cast<unsigned char*> (wav.getData());
    // In a plain 44-byte WAV header, bytes 40 to 43 hold the size of the audio data. All ones
    // claim about 4 GB, yet the reader must return the 44100 frames that are really there.
    for (int i = 0; i < 4; ++i)
        header[40 + i] = 0xFF; // the data chunk's size
    models.file ("claims.wav").replaceWithData (wav.getData(), wav.getSize());
    models.file ("garbage.flac").replaceWithText ("fLaC but nothing after it");
    models.file ("empty.flac").create();

    const struct
    {
        const char* file;
        int readable;       // 1 read, 0 refused, -1 either
        juce::int64 frames; // -1: any
        bool equalChannels;
    } cases[]{
        { "mono.wav", 1, 44100, true },      { "six.wav", 1, 44100, false },    { "48k.flac", 1, 72000LL * 44100 / 48000, true },
        { "truncated.flac", -1, -1, false }, { "damaged.flac", -1, -1, false }, { "claims.wav", 1, 44100, true },
        { "garbage.flac", 0, 0, false },     { "empty.flac", 0, 0, false },     { "nowhere.wav", 0, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto input = loadSplitInput (models.file (c.file));
        if (c.readable >= 0)
        {
            // The braces keep the macro's own if and else apart from the surrounding if.
            ASSERT_EQ (input.has_value(), c.readable == 1);
        }
        if (!input.has_value())
            continue;
        EXPECT_EQ (input->sampleRate, 44100.0);
        EXPECT_EQ (input->left.size(), input->right.size());
        EXPECT_GT (input->left.size(), 0u);
        if (c.frames >= 0)
        {
            EXPECT_EQ ((juce::int64) input->left.size(), c.frames);
            // Whole channels are compared, so a file read as two channels but filled from one
            // would be noticed. For the broken files the table makes no claim.
            EXPECT_EQ (input->left == input->right, c.equalChannels);
        }
    }

    // The six-channel file gives its first two channels: 100 Hz left, 200 Hz right.
    const auto six = loadSplitInput (many);
    ASSERT_TRUE (six.has_value());
    const auto reference = testsupport::readWhole (many);
    // Exact equality is fair here: the file is already at 44.1 kHz, so no resampling changes the
    // samples.
    EXPECT_EQ (six->left[1000], reference.getSample (0, 1000));
    EXPECT_EQ (six->right[1000], reference.getSample (1, 1000));
}

// Repeats the steps of the cache clearing while a split is halfway through. The danger is the
// worker finishing late and bringing back files or a ready state.
TEST_F (PipelineTest, ClearingTheStemCacheDuringASplitLeavesNothing)
{
    const auto longWav = models.file ("long.wav");
    run ({ "sox", "-n", "-r", "44100", "-c", "2", longWav.getFullPathName(), "synth", "60", "sine", "300", "vol", "0.3" });
    useModel (testModel ("share"));
    addWithFile ("T", longWav, StemStatus::ready);
    ASSERT_TRUE (testsupport::writeStemFlacs ("T", 4, 1000, [] (tunelark::StemKind, int n) { return testsupport::toneAt (0.1f, n); }));
    start();

    service->split ({ "T" }, 4, true);
    ASSERT_TRUE (pumpUntil ([&] { return track ("T").stemProgress > 0 && track ("T").stemProgress < 1; }, 60000));

    // What "Clear stem cache" does.
    juce::StringArray all;
    for (const auto& t : library.tracks)
        all.add (t.id);
    // The cancel comes before the deletion, so that the worker gives up instead of moving new
    // stems into a folder that was just removed.
    service->cancel (all);
    // Waits at most 50 x 20 ms = 1 s and doesn't run the message loop. The worker may therefore
    // still be busy when the stems are deleted, and its last messages are still undelivered.
    for (int i = 0; i < 50 && service->currentTrackId().isNotEmpty(); ++i)
        juce::Thread::sleep (20);
    tunelark::deleteAllStems();
    for (auto& t : library.tracks)
    {
        // Reset by hand after the files are gone. Any message from the cancelled split arrives
        // later and must not overwrite these values.
        t.stemStatus = StemStatus::notSplit;
        t.stemProgress = 0;
        t.stemCount = 0;
    }

    ASSERT_TRUE (pumpUntil ([&] { return service->currentTrackId().isEmpty(); }, 30000));
    // Delivers whatever the worker still had queued, so the checks below see the state after the
    // last late message.
    pumpFor (300);
    EXPECT_EQ (track ("T").stemStatus, StemStatus::notSplit) << "nothing said ready after the stems went";
    EXPECT_EQ (track ("T").stemCount, 0);
    // Either outcome is accepted, no Stems folder at all or an empty one, since a clean-up may
    // leave the parent folder in place.
    EXPECT_FALSE (tunelark::stemsFolder().exists() && !filesIn (tunelark::stemsFolder()).isEmpty())
        << filesIn (tunelark::stemsFolder()).joinIntoString (", ");
    EXPECT_EQ (tunelark::stemCacheBytes(), 0);
}
