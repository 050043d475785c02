// The model session against the real ONNX Runtime, over small models that
// tools/make_stem_test_model writes with the stem model's names and shapes.

#include "stems/OnnxRuntime.h"
#include "stems/StemsFixture.h"

#include <thread>

using namespace stemstest;

namespace
{
// Ends without a trailing space, so the table below compares it in full and not as a prefix.
const char* const notTheExport = "The stem model file isn't the HTDemucs model Brindlemix expects: replace it with one made as the \"Stem models\" section of the README says.";

// The test models, written once per test program into one folder.
juce::File testModel (const juce::String& kind, int stems = 4)
{
    // Created at the first call and kept until the test program ends, so later tests reuse the
    // models already written.
    static testsupport::TempFolder folder;
    // Kind and count form the name, "functions" with 6 giving functions6.onnx. The refusal
    // messages expected below contain these names.
    const auto file = folder.file (kind + juce::String (stems) + ".onnx");
    if (!file.existsAsFile())
    {
        juce::String output;
        const bool made = testsupport::runProgram ({ "/usr/bin/python3", TUNELARK_SOURCE_DIR "/tools/make_stem_test_model", kind,
                                                     file.getFullPathName(), "--stems", juce::String (stems) },
                                                   &output);
        // A non-fatal check, because gtest's ASSERT macros can't be used in a function that
        // returns a value. The caller still gets a path, perhaps to no file.
        EXPECT_TRUE (made) << output << " (tools/setup installs python3-onnx)";
    }
    return file;
}

// Turns the outcome into text so that success and failure can be compared the same way. "(loaded)"
// stands for a load that threw nothing.
std::string loadError (StemService& service, int count)
{
    try
    {
        StemServiceProbe::prepareModel (service, count);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "(loaded)";
}

// Buffers of the model's shapes, the inputs filled so every element differs
// from its neighbours along each axis.
struct Buffers
{
    // The inputs hold one track segment, while the outputs hold one such block per stem, laid end
    // to end. The sizes must match what the model reads and writes, since runModel gets bare
    // pointers without lengths.
    explicit Buffers (int stems)
        : mix ((size_t) (2 * StemService::segmentSamples)), spec ((size_t) specSize()), specOut ((size_t) (stems * specSize())),
          waveOut ((size_t) (stems * 2 * StemService::segmentSamples))
    {
        // The first half, one channel, runs from 0 to 1.008 and the second from 5 to 6.008, so
        // swapped channels can't pass for each other.
        for (size_t i = 0; i < mix.size(); ++i)
            mix[i] = (float) (i % 1009) * 0.001f + (i < mix.size() / 2 ? 0.0f : 5.0f);
        // The values repeat after 7919 elements. A step along the frame, bin or channel axis isn't
        // a multiple of that, so a transposed layout shows up as a mismatch.
        for (size_t i = 0; i < spec.size(); ++i)
            spec[i] = (float) (i % 7919) * 0.01f - 3.0f;
    }
    // Elements in one spectrogram: 4 x 2048 x 336 = 2,752,512 for the shape noted in the layout
    // test below.
    static std::int64_t specSize() { return StemService::specChannels * StemService::specBins * StemService::specFrames; }

    std::vector<float> mix, spec, specOut, waveOut;
};

// The first index where the values differ from what's expected, or -1.
template <typename Expected>
std::int64_t firstMismatch (const std::vector<float>& values, Expected expected)
{
    // The tolerance grows with the expected value: 0.0001 around 0, about 0.0101 around 100. A
    // fixed one would be too strict for large values or too loose for small ones.
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (values[i] - expected (i)) > 1e-4f * (1.0f + std::abs (expected (i))))
            return (std::int64_t) i;
    return -1;
}
} // namespace

using ModelTest = StemsTest;

// Follows the load counter while one part of the key changes at a time: first the stem count, then
// the acceleration choice. Repeating a request must return the same object and leave the counter
// alone.
TEST_F (ModelTest, OneKeyLoadsOnceAndAChangedKeyLoadsAgain)
{
    testsupport::ScopedEnv fourModel ("TUNELARK_STEM_MODEL", testModel ("functions", 4).getFullPathName());
    testsupport::ScopedEnv sixModel ("TUNELARK_STEM_MODEL_6S", testModel ("functions", 6).getFullPathName());
    start();

    auto* first = &StemServiceProbe::prepareModel (*service, 4);
    EXPECT_EQ (&StemServiceProbe::prepareModel (*service, 4), first);
    EXPECT_EQ (StemServiceProbe::modelLoads (*service), 1);
    EXPECT_EQ (first->stemCount, 4);
    EXPECT_EQ (first->deviceLabel, "CPU");
    EXPECT_FALSE (first->accelerated);

    // The pointer taken above isn't used from here on, since loading under another key may replace
    // the model it points to.
    EXPECT_EQ (StemServiceProbe::prepareModel (*service, 6).stemCount, 6);
    EXPECT_EQ (StemServiceProbe::modelLoads (*service), 2);

    // Only the acceleration choice differs from the previous request, yet that alone must cause
    // the third load.
    service->accelerated = 1;
    const auto& again = StemServiceProbe::prepareModel (*service, 6);
    EXPECT_EQ (StemServiceProbe::modelLoads (*service), 3);
    EXPECT_TRUE (again.accelerated);
    EXPECT_EQ (again.deviceLabel, "CPU") << "the CPU whatever the choice";
    StemServiceProbe::prepareModel (*service, 6);
    EXPECT_EQ (StemServiceProbe::modelLoads (*service), 3);
}

// Points the service at one bad file after another and compares the reason it gives. The same
// service serves all rows, so the good load at the end also shows that a refusal doesn't block
// later loads.
TEST_F (ModelTest, ModelFilesThatArentTheExportAreRefused)
{
    models.file ("folder.onnx").createDirectory();
    models.file ("empty.onnx").create();
    models.file ("text.onnx").replaceWithText ("not a model");
    start();

    const struct
    {
        const char* what;
        juce::File file;
        int count;
        // Must not be empty, because the loop looks at its last character. Prefixes are for
        // messages whose ending comes from the runtime.
        std::string message; // a prefix when it ends with ": "
    } cases[]{
        { "a folder", models.file ("folder.onnx"), 4, "The stem separation model isn't installed." },
        { "a missing file", models.file ("missing.onnx"), 6, "The stem separation model isn't installed." },
        { "an empty file", models.file ("empty.onnx"), 4, "Couldn't load the stem model: " },
        { "not ONNX", models.file ("text.onnx"), 4, "Couldn't load the stem model: " },
        { "one input", testModel ("one-input"), 4, notTheExport },
        { "five stems", testModel ("functions", 5), 4, notTheExport },
        { "four stems asked for six", testModel ("functions", 4), 6, "functions4.onnx separates 4 stems, not 6." },
        { "six stems asked for four", testModel ("functions", 6), 4, "functions6.onnx separates 6 stems, not 4." },
        { "an open stem dimension asked for six", testModel ("dynamic"), 6, "dynamic4.onnx separates 4 stems, not 6." },
    };
    for (const auto& c : cases)
    {
        // Six stems have a variable of their own, so the row's count decides which one is set. It
        // is restored at the end of each pass, before the next row.
        testsupport::ScopedEnv env (c.count > 5 ? "TUNELARK_STEM_MODEL_6S" : "TUNELARK_STEM_MODEL", c.file.getFullPathName());
        const auto error = loadError (*service, c.count);
        if (c.message.back() == ' ')
            EXPECT_EQ (error.substr (0, c.message.size()), c.message) << c.what << ": " << error;
        else
            EXPECT_EQ (error, c.message) << c.what;
        // A refused model must not stay behind, or the next request could be answered with it.
        EXPECT_EQ (StemServiceProbe::model (*service), nullptr) << c.what << ": nothing cached";
    }

    // An open stem dimension counts as four stems.
    testsupport::ScopedEnv env ("TUNELARK_STEM_MODEL", testModel ("dynamic").getFullPathName());
    EXPECT_EQ (loadError (*service, 4), "(loaded)");
    EXPECT_EQ (StemServiceProbe::model (*service)->stemCount, 4);
}

// Copies a working model to a path with characters outside ASCII in both the folder and the file
// name, then loads it from there.
TEST_F (ModelTest, LoadsFromAPathWithAnyLetters)
{
    const auto folder = models.folder().getChildFile (juce::String::fromUTF8 ("St\xc3\xabms \xe2\x99\xab \xe6\xa8\xa1\xe5\x9e\x8b"));
    folder.createDirectory();
    // The literal is split because a hex escape takes in all hex digits that follow: the d and e
    // of the second piece would otherwise become part of the escape.
    const auto file = folder.getChildFile (juce::String::fromUTF8 ("m\xc3\xb6" "del.onnx"));
    ASSERT_TRUE (testModel ("functions").copyFileTo (file));
    testsupport::ScopedEnv env ("TUNELARK_STEM_MODEL", file.getFullPathName());
    start();
    EXPECT_EQ (loadError (*service, 4), "(loaded)");
}

// The test model computes a different linear function for each stem, so the values show whether an
// output landed at the right stem, channel and position. Running four and then six stems also
// covers the switch between models.
TEST_F (ModelTest, RunWritesEachOutputInItsLayout)
{
    testsupport::ScopedEnv fourModel ("TUNELARK_STEM_MODEL", testModel ("functions", 4).getFullPathName());
    testsupport::ScopedEnv sixModel ("TUNELARK_STEM_MODEL_6S", testModel ("functions", 6).getFullPathName());
    start();

    for (int stems : { 4, 6 })
    {
        StemServiceProbe::prepareModel (*service, stems);
        Buffers b (stems);
        StemServiceProbe::runModel (*service, b.mix.data(), b.spec.data(), b.specOut.data(), b.waveOut.data());

        // wave_out [1, S, 2, T] = mix [1, 2, T] * (s + 1) + s
        const auto T = (size_t) StemService::segmentSamples;
        // Dividing the index by one stem's length gives the stem, and the remainder is the place
        // in the input. For stem 2, an input of 0.5 must come out as 0.5 * 3 + 2 = 3.5.
        EXPECT_EQ (firstMismatch (b.waveOut,
                                  [&] (size_t i)
                                  {
                                      const auto s = (float) (i / (2 * T));
                                      return b.mix[i % (2 * T)] * (s + 1.0f) + s;
                                  }),
                   -1)
            << stems << " stems";

        // spec_out [1, S, 4, 2048, 336] = spec [1, 4, 2048, 336] * -(s + 1) + 10 s
        const auto n = (size_t) Buffers::specSize();
        // The negative slope sets this output apart from the waveform. For stem 1, an input of 2
        // must come out as 2 * -2 + 10 = 6.
        EXPECT_EQ (firstMismatch (b.specOut,
                                  [&] (size_t i)
                                  {
                                      const auto s = (float) (i / n);
                                      return b.spec[i % n] * -(s + 1.0f) + 10.0f * s;
                                  }),
                   -1)
            << stems << " stems";
    }
}

// Runs the model on a second thread and stops it from this one. Both the time it takes to end and
// the error it ends with are checked.
TEST_F (ModelTest, ACallStoppedFromAnotherThreadEndsWithinASecond)
{
    testsupport::ScopedEnv env ("TUNELARK_STEM_MODEL", testModel ("slow").getFullPathName());
    start();
    StemServiceProbe::prepareModel (*service, 4);
    Buffers b (4);

    std::string error;
    std::atomic<double> endedAt{ 0 };
    std::thread call (
        [&]
        {
            // The exception has to be caught on this thread: one that leaves a std::thread's
            // function ends the whole process.
            try
            {
                StemServiceProbe::runModel (*service, b.mix.data(), b.spec.data(), b.specOut.data(), b.waveOut.data());
            }
            catch (const std::exception& e)
            {
                error = e.what();
            }
            endedAt = juce::Time::getMillisecondCounterHiRes();
        });
    // Gives the call time to get into the model, so that the stop meets a running call.
    juce::Thread::sleep (300);
    const auto stoppedAt = juce::Time::getMillisecondCounterHiRes();
    StemServiceProbe::terminateModel (*service);
    // The join must come before the error text is read, since that string has no other
    // synchronisation.
    call.join();

    EXPECT_LT (endedAt.load() - stoppedAt, 1000.0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It also catches a call that finished before the stop: its time difference would be negative
    // and pass, but its error would be empty.
    EXPECT_EQ (error.rfind ("The stem model failed: ", 0), 0u) << error;
}

// A stop request outlives the moment it was made: it fails the next run too, until the re-arm
// clears it. The second half shows the exception, where a pending cancel keeps the model stopped
// despite the re-arm.
TEST_F (ModelTest, TheReArmClearsAStopLeftFromBefore)
{
    testsupport::ScopedEnv env ("TUNELARK_STEM_MODEL", testModel ("functions").getFullPathName());
    start();
    StemServiceProbe::prepareModel (*service, 4);
    Buffers b (4);
    const auto run = [&]() -> std::string
    {
        try
        {
            StemServiceProbe::runModel (*service, b.mix.data(), b.spec.data(), b.specOut.data(), b.waveOut.data());
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "ran";
    };

    StemServiceProbe::terminateModel (*service);
    EXPECT_EQ (run().rfind ("The stem model failed: ", 0), 0u) << "the stop request holds until cleared";
    StemServiceProbe::rearmModel (*service);
    EXPECT_EQ (run(), "ran");

    // A split cancelled while its model loaded stays stopped.
    StemServiceProbe::setCancelRequested (*service, true);
    StemServiceProbe::rearmModel (*service);
    // The earlier stop was cleared and a run succeeded in between, so this failure comes from the
    // cancel request alone.
    EXPECT_EQ (run().rfind ("The stem model failed: ", 0), 0u);
    StemServiceProbe::setCancelRequested (*service, false);
}

// The rule is cores minus one with a floor of one: 8 cores give 7 threads, while 0, 1 and 2 all
// give 1.
TEST (ModelThreads, OneFewerThanThePhysicalCoresAndAtLeastOne)
{
    const std::pair<int, int> cases[]{ { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 2 }, { 8, 7 }, { 16, 15 } };
    for (const auto& [cores, threads] : cases)
        EXPECT_EQ (tunelark::onnx::intraOpThreadsFor (cores), threads) << cores << " cores";
    EXPECT_GE (tunelark::onnx::physicalCoreCount(), 1);
}

// Goes through the ways a library can be unusable: not found, found but not loadable, loadable but
// without the entry point, and with the entry point but too old an API. Each must leave a null API
// and an explanation.
TEST (ModelRuntime, ALibraryThatIsntTheRuntimeIsNeverCalled)
{
    testsupport::TempFolder temp;
    temp.file ("libonnxruntime.so.1").replaceWithText ("not a library");
    const struct
    {
        juce::StringArray candidates;
        juce::String problem; // a prefix when it ends with ": "
    } cases[]{
        { { "/nonexistent/libonnxruntime.so.1", "libonnxruntime-missing.so.1" },
          "The ONNX Runtime library libonnxruntime.so.1 isn't installed: it belongs beside the program (the \"Stem models\" section of the README says how to get it)." },
        { { temp.file ("libonnxruntime.so.1").getFullPathName() },
          "The ONNX Runtime library " + temp.file ("libonnxruntime.so.1").getFullPathName() + " couldn't be opened: " },
        { { "libz.so.1" }, "The library libz.so.1 isn't ONNX Runtime: it has no OrtGetApiBase." },
        { { TUNELARK_FAKE_ONNXRUNTIME },
          "The ONNX Runtime library " TUNELARK_FAKE_ONNXRUNTIME " doesn't offer version 22 of its API; ONNX Runtime 1.22 or newer is needed." },
    };
    for (const auto& c : cases)
    {
        // A separate instance per row, so these failures don't touch the shared runtime checked at
        // the end.
        tunelark::onnx::Runtime runtime (c.candidates);
        EXPECT_EQ (runtime.api(), nullptr) << c.candidates[0];
        EXPECT_TRUE (runtime.version().isEmpty());
        if (c.problem.endsWith (": "))
            EXPECT_TRUE (runtime.problem().startsWith (c.problem)) << runtime.problem();
        else
            EXPECT_EQ (runtime.problem(), c.problem);
        // Asking for the environment must throw rather than go through the null API pointer.
        EXPECT_THROW (runtime.environment(), Ort::Exception);
    }

    const auto& real = tunelark::onnx::Runtime::shared();
    ASSERT_NE (real.api(), nullptr) << real.problem() << " (tools/setup installs it)";
    EXPECT_TRUE (real.version().startsWith ("1.")) << real.version();
}

// The runtime's own explanation has to reach the user inside the load error. The real model file
// rules out the file itself as the cause.
TEST_F (ModelTest, WithoutTheRuntimeTheLoadSaysWhichLibraryIsMissing)
{
    testsupport::ScopedEnv env ("TUNELARK_STEM_MODEL", testModel ("functions").getFullPathName());
    tunelark::onnx::Runtime old ({ TUNELARK_FAKE_ONNXRUNTIME });
    start();
    StemServiceProbe::useRuntime (*service, &old);
    EXPECT_EQ (loadError (*service, 4), ("Couldn't load the stem model: " + old.problem()).toStdString());
    EXPECT_EQ (StemServiceProbe::model (*service), nullptr);
    // The service holds a pointer to the local runtime above, so it must be destroyed first. The
    // fixture's own teardown would come after that local is gone.
    service.reset();
}
