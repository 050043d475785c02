// tools/convert_htdemucs_onnx, the tool the missing-model texts name: it
// runs, its stand-in export goes through the stem service's own runtime into
// stems that add up to the track, a failure names its step, and a copy of the
// program in another folder splits with the runtime beside it.

#include "stems/StemFolders.h"
#include "stems/StemsFixture.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"

using namespace stemstest;

namespace
{
// The path joins two string literals at compile time, so the tests run the script in the source
// tree. The README is looked up from the same path, two folders up, which ties this constant to
// where the script lives.
const juce::String tool = TUNELARK_SOURCE_DIR "/tools/convert_htdemucs_onnx";

struct ToolRun
{
    // Stays false unless runProgram reports success, and the output is kept in both cases because
    // the failure test reads its sentence from there.
    bool ok = false;
    juce::String output;
};

// Puts the script's path in front of the arguments and hands back the result without asserting,
// since one test expects the tool to fail. Environment overrides that should reach the tool have
// to be in place before this call.
ToolRun runTool (const juce::StringArray& arguments)
{
    ToolRun run;
    juce::StringArray command{ tool };
    command.addArray (arguments);
    run.ok = testsupport::runProgram (command, &run.output, 180000);
    return run;
}

// Adds to StemsTest a source track and a split that is waited for, so a test can go from an
// exported model to finished stems on disk.
class ModelToolTest : public StemsTest
{
public:
    // A 20 s stereo track of two tones at 44.1 kHz.
    juce::File track20s()
    {
        // The file is made on the first call, and later calls in the same test get the same one
        // back.
        const auto file = models.file ("twenty.wav");
        if (!file.existsAsFile())
        {
            auto audio = testsupport::makeSines (44100.0, 20 * 44100, { 220.0, 330.0 }, 0.3f);
            // Rewrites the right channel as half its tones plus a sine of 0.05 radians a sample,
            // about 351 Hz at 44.1 kHz. With the channels different, stems that swapped or merged
            // them couldn't add up to the track.
            for (int n = 0; n < audio.getNumSamples(); ++n)
                audio.setSample (1, n, audio.getSample (1, n) * 0.5f + 0.1f * (float) std::sin (n * 0.05));
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // method returns a file.
            EXPECT_TRUE (testsupport::writeWav (file, audio, 44100.0, 24));
        }
        return file;
    }

    // A fatal failure in here leaves only this helper, and the wait also ends when a split fails.
    // The caller must therefore check the track's status itself before it reads any stem.
    void splitAndWait (const juce::String& id, int count)
    {
        service->split ({ id }, count, true);
        // Both conditions have to hold: the service has no current track, and the track no longer
        // counts as splitting. Either one alone could be seen while the other is still to change.
        ASSERT_TRUE (testsupport::pumpUntil (
            [&] { return service->currentTrackId().isEmpty() && track (id).stemStatus != StemStatus::splitting; }, 120000))
            << "the split didn't end";
        testsupport::pumpFor (100);
    }

    // As a member it is in force before the test body runs and lasts as long as the fixture, so it
    // covers every start() and every run of the tool.
    testsupport::ScopedEnv noDisplay{ "DISPLAY", "" };
};
} // namespace

// The missing-model texts send a DJ to the README's "Stem models" section;
// every command that section names runs.
TEST (StemModelTool, EveryCommandTheTextsNameRuns)
{
    ASSERT_TRUE (juce::File (tool).existsAsFile());
    ASSERT_TRUE (juce::File (tool).hasReadAccess());

    testsupport::ScopedDataFolder data;
    // Both variables are overridden for the whole test, so a model named in the developer's own
    // shell can't decide what checkModel answers.
    testsupport::ScopedEnv four ("TUNELARK_STEM_MODEL", "");
    testsupport::ScopedEnv six ("TUNELARK_STEM_MODEL_6S", "");
    for (const auto& text : { StemService::checkModel (4), StemService::checkModel (6) })
    {
        EXPECT_TRUE (text.contains ("the \"Stem models\" section of its README says where to get it")) << text;
        EXPECT_FALSE (text.contains ("tools/")) << "a developer's command in a DJ's box: " << text;
    }
    // From tools/convert_htdemucs_onnx the first parent is tools and the second is the source
    // folder that holds the README.
    const auto readme = juce::File (tool).getParentDirectory().getParentDirectory().getChildFile ("README.md").loadFileAsString();
    // The section ends at the next heading of the same level. A deeper "### " heading doesn't
    // match "\n## ", so its text stays in, and a section that comes last runs to the end of the
    // file. Without the heading the result is empty and the assertion below stops the test.
    const auto section = readme.fromFirstOccurrenceOf ("## Stem models", false, false).upToFirstOccurrenceOf ("\n## ", false, false);
    ASSERT_TRUE (section.isNotEmpty()) << "the README has no \"Stem models\" section";
    juce::StringArray commands;
    // Each pass cuts the text just past the next quoted command, so the loop ends when none is
    // left. From "`tools/convert_htdemucs_onnx --install`" the rest starts at " --install", and
    // the command becomes "convert_htdemucs_onnx --install". Mentions without --install are passed
    // over, and a repeated command counts once.
    for (auto rest = section; rest.contains ("`tools/convert_htdemucs_onnx");)
    {
        rest = rest.fromFirstOccurrenceOf ("`tools/convert_htdemucs_onnx", false, false);
        const auto command = "convert_htdemucs_onnx" + rest.upToFirstOccurrenceOf ("`", false, false);
        if (command.contains ("--install"))
            commands.addIfNotAlreadyThere (command);
    }
    // The arrays are compared in order, so the README has to give the four-stem command before the
    // six-stem one.
    EXPECT_EQ (commands, juce::StringArray ({ "convert_htdemucs_onnx --install", "convert_htdemucs_onnx --model htdemucs_6s --install" }));

    // Each exactly as the README says, asked for its help: the options are the tool's own.
    for (const auto& command : commands)
    {
        SCOPED_TRACE (command);
        // The first token is the program's name and is dropped, because runTool supplies the full
        // path. The six-stem command thus runs as "--model htdemucs_6s --install --help".
        auto arguments = juce::StringArray::fromTokens (command, " ", "");
        arguments.remove (0);
        arguments.add ("--help");
        const auto run = runTool (arguments);
        EXPECT_TRUE (run.ok) << run.output;
        for (const auto* option : { "--install", "--model", "htdemucs_6s", "--out", "--stand-in" })
            EXPECT_TRUE (run.output.contains (option)) << option << "\n" << run.output;
    }
    EXPECT_FALSE (data.folder().getChildFile ("Models").exists()) << "asking for help installs nothing";
}

// Each row exports a model, lets the service find it, splits the track and adds the stems up
// again. The sum is held against the samples loadSplitInput decodes.
TEST_F (ModelToolTest, AStandInExportSplitsATrackIntoStemsThatAddUpToIt)
{
    const struct
    {
        const char* what;
        bool install; // into the data folder's Models, else --out to a file named by TUNELARK_STEM_MODEL
        int stems;
    } cases[]{
        { "--out, four stems", false, 4 },
        { "--install, four stems", true, 4 },
        { "--install, six stems", true, 6 },
    };
    const auto audioFile = track20s();
    const auto input = loadSplitInput (audioFile);
    ASSERT_TRUE (input.has_value());
    // 20 s at 44.1 kHz is 882000 frames. The exact count matters because the stems' lengths and
    // the sums below are measured against it.
    ASSERT_EQ (input->left.size(), (size_t) 20 * 44100);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every row starts from nothing: the service goes first, so it isn't there while its
        // tracks and files are removed. A model left in Models or stems left from the row before
        // could otherwise pass for this row's result.
        service.reset();
        library.tracks.clear();
        tunelark::deleteAllStems();
        data.folder().getChildFile ("Models").deleteRecursively();

        const auto out = models.file ("exported").getChildFile ("model.onnx");
        // Held by pointers declared outside the branches, so that the overrides last to the end of
        // the pass and cover the tool, the model search and the split alike.
        std::unique_ptr<testsupport::ScopedEnv> named[2];
        juce::StringArray arguments{ "--stand-in" };
        if (c.stems == 6)
            arguments.addArray ({ "--model", "htdemucs_6s" });
        if (c.install)
        {
            // The service finds the model where the tool put it, by its own search.
            named[0] = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_STEM_MODEL", "");
            named[1] = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_STEM_MODEL_6S", "");
            arguments.add ("--install");
        }
        else
        {
            // One variable is enough here, as the only --out row has four stems.
            named[0] = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_STEM_MODEL", out.getFullPathName());
            arguments.addArray ({ "--out", out.getFullPathName() });
        }

        const auto run = runTool (arguments);
        ASSERT_TRUE (run.ok) << run.output;
        const auto lines = testsupport::linesStartingWith (run.output, "[convert] ");
        for (const auto* step : { "environment: ", "load: ", "wrap: ", "export: ", "interface: ", "check: " })
            EXPECT_TRUE (lines.joinIntoString ("\n").contains (juce::String ("[convert] ") + step)) << step << "\n" << run.output;
        // Takes the text between "largest difference " and the next space. The check of its
        // characters comes before getDoubleValue, which reads as much of a text as looks like a
        // number.
        const auto difference =
            run.output.fromFirstOccurrenceOf ("largest difference ", false, false).upToFirstOccurrenceOf (" ", false, false);
        EXPECT_TRUE (difference.containsOnly ("0123456789.e-+")) << run.output;
        EXPECT_LT (difference.getDoubleValue(), 1e-4) << run.output;

        const auto expectedFile =
            c.install ? data.folder().getChildFile ("Models").getChildFile (c.stems == 6 ? "htdemucs_6s.onnx" : "htdemucs.onnx") : out;
        EXPECT_TRUE (expectedFile.existsAsFile());
        // The tool and the service each work out the path on their own, so this is where a change
        // of folder or file name in one of them shows.
        EXPECT_EQ (StemService::modelFile (c.stems), expectedFile);
        EXPECT_EQ (StemService::checkModel (c.stems), "");
        EXPECT_FALSE (expectedFile.getSiblingFile (expectedFile.getFileName() + ".partial").exists());

        auto& t = add ("T");
        t.path = audioFile.getFullPathName();
        start();
        splitAndWait ("T", c.stems);
        ASSERT_EQ (track ("T").stemStatus, StemStatus::ready);
        EXPECT_EQ (track ("T").stemCount, c.stems);

        // Whole 24-bit 44.1 kHz stereo stems, each a different part, adding up to the track.
        std::vector<double> sumL (input->left.size()), sumR (input->left.size());
        // Starting from 0 makes the first stem prove it isn't silent: its RMS must be above 0.001.
        // Each later stem is compared with the one just before it, so two equal neighbours fail.
        double previousRms = 0;
        for (int i = 0; i < c.stems; ++i)
        {
            const auto kind = StemService::modelStemOrder[i];
            const auto file = tunelark::stemFileFor ("T", kind);
            // release() gives the stream away: the reader owns it once it opens, and the true has
            // it deleted if the format can't be read.
            std::unique_ptr<juce::AudioFormatReader> reader (
                juce::FlacAudioFormat().createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr) << file.getFullPathName();
            EXPECT_EQ (reader->sampleRate, 44100.0);
            EXPECT_EQ (reader->bitsPerSample, 24u);
            EXPECT_EQ (reader->numChannels, 2u);
            // The length must match to the sample, so no padding from the model's fixed segments
            // may be left at the end.
            EXPECT_EQ (reader->lengthInSamples, (juce::int64) input->left.size());

            const auto stem = testsupport::readWhole (file);
            ASSERT_EQ (stem.getNumSamples(), (int) input->left.size());
            double squares = 0;
            for (int n = 0; n < stem.getNumSamples(); ++n)
            {
                sumL[(size_t) n] += stem.getSample (0, n);
                sumR[(size_t) n] += stem.getSample (1, n);
                squares += stem.getSample (0, n) * (double) stem.getSample (0, n);
            }
            const double rms = std::sqrt (squares / stem.getNumSamples());
            EXPECT_GT (std::abs (rms - previousRms), 1e-3) << tunelark::stemName (kind) << " is a part of its own";
            previousRms = rms;
        }
        double worst = 0;
        // Keeps the largest error of any sample in either channel. A 24-bit step is about 1.2e-7,
        // so rounding six stems stays far below the limit of 1e-4.
        for (size_t n = 0; n < sumL.size(); ++n)
            worst = std::max ({ worst, std::abs (sumL[n] - input->left[n]), std::abs (sumR[n] - input->right[n]) });
        EXPECT_LT (worst, 1e-4);
    }
}

TEST_F (ModelToolTest, AFailureSaysInOneSentenceWhichStepFailedAndLeavesNoFile)
{
    // A plain file stands where a folder would be needed, so nothing can be created below it.
    // Unlike a folder without write permission, this holds for root as well.
    const auto blocker = models.file ("a file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const struct
    {
        const char* what;
        const char* step;
        bool install;
    } cases[]{
        { "--out into a folder that can't be made", "write", false },
        { "--install with a data folder that can't be made", "install", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto inside = blocker.getChildFile ("sub").getChildFile ("htdemucs.onnx");
        // Declared outside the branch so that the override lasts through the run of the tool, and
        // ends with the pass.
        std::unique_ptr<testsupport::ScopedEnv> dataEnv;
        juce::StringArray arguments{ "--stand-in" };
        if (c.install)
        {
            dataEnv = std::make_unique<testsupport::ScopedEnv> ("TUNELARK_DATA", blocker.getChildFile ("data").getFullPathName());
            arguments.add ("--install");
        }
        else
            arguments.addArray ({ "--out", inside.getFullPathName() });

        const auto run = runTool (arguments);
        EXPECT_FALSE (run.ok);
        // Progress lines start with "[convert] ", so only the failure's own sentence is collected,
        // and there must be exactly one.
        juce::StringArray failures;
        for (const auto& line : juce::StringArray::fromLines (run.output))
            if (line.startsWith ("convert_htdemucs_onnx: "))
                failures.add (line);
        ASSERT_EQ (failures.size(), 1) << run.output;
        EXPECT_TRUE (failures[0].startsWith (juce::String ("convert_htdemucs_onnx: the ") + c.step + " step failed: ")) << failures[0];
        EXPECT_TRUE (failures[0].endsWith (".")) << failures[0];
        // The closing full stop is taken off first, and any ". " still there would begin a second
        // sentence. The dot in "htdemucs.onnx" doesn't count, as no space follows it.
        EXPECT_FALSE (failures[0].dropLastCharacters (1).contains (". ")) << "one sentence: " << failures[0];
        EXPECT_TRUE (run.output.contains ("[convert] check: largest difference")) << "the steps before it ran";
        // The tool must not have replaced the file in its way to make room for a folder.
        EXPECT_TRUE (blocker.existsAsFile());
        EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
    }
}

// Exports a model, saves a library with one track, then starts the copied program on a display and
// JACK server of its own. The program's log has to show both a good split and which runtime was
// loaded.
TEST (Program, ACopyElsewhereSplitsWithTheRuntimeBesideIt)
{
    if (!testsupport::haveProgram ("Xvfb") || !testsupport::haveProgram ("jackd"))
        GTEST_SKIP() << "needs Xvfb and jackd (tools/setup installs them)";
    const juce::File built (TUNELARK_BINARY);
    const auto builtRuntime = built.getSiblingFile ("libonnxruntime.so.1");
    ASSERT_TRUE (builtRuntime.existsAsFile()) << "the build places the runtime beside the program";

    // The program and its runtime, and nothing else of the build, in a folder of their own.
    testsupport::TempFolder elsewhere, music, logs;
    const auto program = elsewhere.file ("brindlemix");
    // cp carries over the execute permission, without which the copy couldn't be started.
    ASSERT_TRUE (testsupport::runProgram ({ "cp", built.getFullPathName(), program.getFullPathName() }));
    ASSERT_TRUE (
        testsupport::runProgram ({ "cp", builtRuntime.getFullPathName(), elsewhere.file ("libonnxruntime.so.1").getFullPathName() }));

    const auto model = music.file ("htdemucs.onnx");
    const auto exported = runTool ({ "--stand-in", "--out", model.getFullPathName() });
    ASSERT_TRUE (exported.ok) << exported.output;

    testsupport::ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const testsupport::ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();
    const testsupport::ScopedDataFolder data;
    const auto audio = music.file ("Copy Track.wav");
    ASSERT_TRUE (testsupport::writeWav (audio, testsupport::makeSines (44100.0, 10 * 44100, { 220.0, 330.0 }, 0.4f), 44100.0, 24));
    {
        // The library is saved and gone before the program starts, so the program reads the track
        // from the data folder. The duration of 10.0 matches the 10 * 44100 frames written above.
        tunelark::Library library;
        tunelark::Track t;
        t.id = "copy";
        t.title = "Copy Track";
        t.path = audio.getFullPathName();
        t.duration = 10.0;
        t.bpm = 120.0;
        t.analysis = tunelark::AnalysisState::done;
        library.tracks.push_back (t);
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    ASSERT_TRUE (testsupport::writeJackDeviceState (data.folder()));

    // The loader's own account of what it opened tells which runtime that was.
    const auto log = logs.file ("out.txt");
    // Declared after the display, the server and the data folder, so it is destroyed before them
    // and the program never outlives what it runs on.
    testsupport::ScopedProcess app;
    // The shell takes the program as $0 and the log as $1. exec replaces the shell, so the process
    // watched below is the program itself. LD_DEBUG=files makes the dynamic loader report on
    // stderr, which the redirection sends to the same log.
    ASSERT_TRUE (app.process.start (
        display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_WINDOW=1440x900", "TUNELARK_DEMO_SPLIT=1",
                           "TUNELARK_DEMO_SPLIT_STEMS=4", "TUNELARK_STEM_MODEL=" + model.getFullPathName(), "LD_DEBUG=files", "sh", "-c",
                           "exec \"$0\" > \"$1\" 2>&1", program.getFullPathName(), log.getFullPathName() }),
        0));
    // Reads the log afresh on each call, because the program is still writing it, and gives an
    // empty string until the line is there.
    const auto summary = [&]
    {
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            if (line.startsWith ("TUNELARK_DEMO_SPLIT: ") && line.contains ("stems sum to the original"))
                return line;
        return juce::String();
    };
    // Also stops waiting when the program ends, so a crash is reported at once with the end of its
    // log.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return summary().isNotEmpty() || !app.process.isRunning(); }, 120000))
        << log.loadFileAsString().getLastCharacters (4000);
    const auto line = summary();
    ASSERT_TRUE (line.isNotEmpty()) << log.loadFileAsString().getLastCharacters (4000);
    // Reads the number right after "SNR ". A line without one gives 0 and fails.
    EXPECT_GT (line.fromFirstOccurrenceOf ("SNR ", false, false).getDoubleValue(), 90.0) << line;
    EXPECT_TRUE (tunelark::stemFileFor ("copy", tunelark::StemKind::vocals).existsAsFile());

    juce::StringArray opened;
    for (const auto& entry : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        // Lines of the runtime's own dependencies name it too ("needed by ...").
        const auto file = entry.fromFirstOccurrenceOf ("file=", false, false).upToFirstOccurrenceOf (" ", false, false);
        if (file.contains ("libonnxruntime"))
            opened.add (file);
    }
    // The loader can report one library on several lines, so repeats are dropped. What is left
    // must be the copy's neighbour alone: a runtime loaded from the build or the system would add
    // another path.
    opened.removeDuplicates (false);
    EXPECT_EQ (opened, juce::StringArray (elsewhere.file ("libonnxruntime.so.1").getFullPathName())) << opened.joinIntoString ("\n");
}
